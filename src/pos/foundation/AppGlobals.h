#pragma once
// Process-wide values the program body sets at its start and many windows read.
#include <QString>

namespace kel::pos {

extern QString glAppKey;        // application key of the per-user settings store
extern QString glAppPrintRoot;  // root folder of the program's print forms and setting schemes
extern int glFontHeight;        // font height windows are scaled to: 13 (as designed) until the start sets it
extern bool glOpenOffice;       // grid export goes to the office suite's spreadsheet, not Excel

} // namespace kel::pos
