#pragma once
// A kill test's child: the test program run again with the switch its main knows (a sale on a
// simulated register, killed by a planted fault or ending by itself), waited for up to a minute.
//   const TSimChildRun run = RunSimChild(SaleChildSwitch, {registerFile, alias});
//   EXPECT_TRUE(run.Finished);  EXPECT_EQ(run.Status, QProcess::CrashExit);
#include <QProcess>
#include <QString>
#include <QStringList>

namespace kel::pos::fiscalsim {

struct TSimChildRun {
    bool Finished = false;   // ended within the minute
    int ExitCode = -1;
    QProcess::ExitStatus Status = QProcess::NormalExit;
    QString Output;          // standard output
    QString Errors;          // standard error

    QStringList OutputLines() const { return Output.split(u'\n'); }
};

TSimChildRun RunSimChild(const QString& childSwitch, const QStringList& args);

} // namespace kel::pos::fiscalsim
