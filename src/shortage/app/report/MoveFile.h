#pragma once
// Moves a finished file to its place, replacing a file that is there. A rename when both sit
// on one file system; otherwise a copy that appears at the target whole (written beside it,
// then renamed over it), after which the source goes.
//   QString why;  if (!MoveFileReplacing(tmp, path, &why)) throw ReportError(why);
#include <QString>

namespace kel::shortage {

bool MoveFileReplacing(const QString& from, const QString& to, QString* error = nullptr);

} // namespace kel::shortage
