#pragma once
// A driver test's calls against the expected transcript file, line by line; with
// KEL_WRITE_TRANSCRIPTS set the file is written from what the driver did instead (for review
// before it is committed). Every fiscal family's tests may compare their transcripts with it.
//   ExpectTranscriptFile(all, QStringLiteral(PIRIT_TRANSCRIPTS "/day.txt"));
#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>

namespace kel::pos::test {

inline void ExpectTranscriptFile(const QStringList& actual, const QString& path)
{
    const QString text = actual.join(u'\n') + u'\n';
    if (qEnvironmentVariableIsSet("KEL_WRITE_TRANSCRIPTS")) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        f.write(text.toUtf8());
        return;
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "no transcript " << path.toStdString();
    const QStringList expected = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    const QStringList got = text.split(u'\n', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < std::min(expected.size(), got.size()); ++i)
        ASSERT_EQ(got[i], expected[i]) << "line " << i + 1 << " of " << path.toStdString();
    EXPECT_EQ(got.size(), expected.size()) << path.toStdString();
}

} // namespace kel::pos::test
