#pragma once
// How a finished export (a workbook, a Calc document) is shown to the user: the desktop's own
// handler, unless a test set its own so that no viewer starts.
//   if (!OpenDocument(file)) ...;   SetOpenDocumentHook([](const QString& f) { return true; });
#include <QString>

#include <functional>

namespace kel::pos {

// Returns whether something took the file. Empty restores the desktop's handler.
using TOpenDocumentHook = std::function<bool(const QString& fileName)>;
void SetOpenDocumentHook(TOpenDocumentHook hook);

bool OpenDocument(const QString& fileName);

} // namespace kel::pos
