/*
 * Runs the current executable again as a child process, blocks until it ends or 60 seconds pass,
 * and returns its exit state with both output streams.
 */
#include "SimChildRun.h"

#include <QCoreApplication>

namespace kel::pos::fiscalsim {

TSimChildRun RunSimChild(const QString& childSwitch, const QStringList& args)
{
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments(QStringList{childSwitch} + args);
    child.start();
    TSimChildRun run;
    // After a timeout Finished stays false, and QProcess's destructor kills the child on return.
    run.Finished = child.waitForFinished(60000);
    run.ExitCode = child.exitCode();
    run.Status = child.exitStatus();
    run.Output = QString::fromUtf8(child.readAllStandardOutput());
    run.Errors = QString::fromUtf8(child.readAllStandardError());
    return run;
}

} // namespace kel::pos::fiscalsim
