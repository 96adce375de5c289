#pragma once
// A restart asked for during the run (after a new program file was written). It is carried out
// at the very end of the process, after the single-instance lock has been released, so the new
// copy is never refused by the old one.
#include <QString>
#include <QStringList>

namespace kel::pos {

void RequestRestart(const QString& program, const QStringList& arguments);
bool RestartRequested();
// Forgets a requested restart (tests).
void CancelRestart();
// Starts the requested program detached; false when none was requested or it did not start
// (then the log has "Ошибка запуска процесса <command line>: <reason>").
bool RunPendingRestart();

} // namespace kel::pos
