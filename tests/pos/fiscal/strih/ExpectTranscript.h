#pragma once
// The expected transcript of a Shtrih-M driver test in transcripts/<name>.txt, line by line;
// with KEL_WRITE_TRANSCRIPTS set the file is written from what the driver did instead (for
// review before it is committed). The register file's path reads "<register>". A day's steps
// collect their calls under "# <title>" lines with TranscriptStep.
//   TranscriptStep(*this, all, "sale", [&] { kkm().RegBill(...); });
//   ExpectTranscript(all, "online_day", sim().Path());
#include "StrihFixture.h"
#include "foundation/KelExcept.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <functional>

namespace kel::pos::test {

inline void ExpectTranscript(const QStringList& actual, const QString& name, const QString& registerFile)
{
    const QString path = QStringLiteral(STRIH_TRANSCRIPTS "/") + name + QStringLiteral(".txt");
    QString text = actual.join(u'\n') + u'\n';
    text.replace(registerFile, QStringLiteral("<register>"));
    if (qEnvironmentVariableIsSet("KEL_WRITE_TRANSCRIPTS")) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
        return;
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "no transcript " << path.toStdString();
    const QStringList expected = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    const QStringList got = text.split(u'\n', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < std::min(expected.size(), got.size()); ++i)
        ASSERT_EQ(got[i], expected[i]) << "line " << i + 1 << " of " << name.toStdString();
    EXPECT_EQ(got.size(), expected.size()) << name.toStdString();
}

// Runs one step of a day on the register: "# Title" and the calls the step made go to All. A
// failure names the step, the exception and the errors shown, and goes on to the test.
inline void TranscriptStep(StrihFixture& Fixture, QStringList& All, const char* Title, const std::function<void()>& Step)
{
    try {
        Step();
    } catch (const std::exception& e) {
        ADD_FAILURE() << Title << ": " << ExceptionClassName(e).toStdString() << " " << ExceptionMessage(e).toStdString()
                      << " shown: " << Fixture.shown.join(u'|').toStdString();
        throw;
    }
    All << QStringLiteral("# ") + QString::fromUtf8(Title);
    All << Fixture.takeTranscript();
}

} // namespace kel::pos::test
