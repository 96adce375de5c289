#pragma once
// The expected transcript of a Shtrih-M driver test in transcripts/<name>.txt, line by line;
// with KEL_WRITE_TRANSCRIPTS set the file is written from what the driver did instead (for
// review before it is committed). The register file's path reads "<register>". A day's steps
// collect their calls under "# <title>" lines with TranscriptStep.
//   TranscriptStep(*this, all, "sale", [&] { kkm().RegBill(...); });
//   ExpectTranscript(all, "online_day", sim().Path());
#include "../TranscriptFile.h"
#include "StrihFixture.h"
#include "foundation/KelExcept.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <exception>
#include <functional>

namespace kel::pos::test {

inline void ExpectTranscript(const QStringList& actual, const QString& name, const QString& registerFile)
{
    QStringList lines = actual;
    lines.replaceInStrings(registerFile, QStringLiteral("<register>"));
    ExpectTranscriptFile(lines, QStringLiteral(STRIH_TRANSCRIPTS "/") + name + QStringLiteral(".txt"));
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
