#pragma once
// A restart asked for during the run (after a new program file was written). It is carried out
// at the very end of the process, after the single-instance lock has been released, so the new
// copy is never refused by the old one.
#include <QString>
#include <QStringList>

namespace kel::pos {

void RequestRestart(const QString& program, const QStringList& arguments);
bool RestartRequested();
// Starts the requested program detached; false when none was requested or it did not start.
bool RunPendingRestart();

} // namespace kel::pos
