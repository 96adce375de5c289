#pragma once
// The workstation's own settings in the application store ("AppParams"): the font height windows
// are scaled to, DPI scaling and the office suite grids export to. The start reads them before
// the application object exists; the dialog "Локальные настройки" (salewin) edits them, and the
// scanner module keeps the scanner's mode and port itself.
//   ReadLocalParams();                                  // at start-up, before any window is made
//   WriteLocalParams(16, false, true);                  // what the dialog's OK stores
#include <QtGlobal>

namespace kel::pos {

// Applies the stored settings to glFontHeight (brought into 11..19), glScaleDPI and
// glOpenOffice, and returns the office switch. The values of the first two at the first call are
// the defaults of the stored values from then on. DPI scaling is fixed when the application
// object is made: a start-up that wants the stored switch calls this first.
bool ReadLocalParams();
// Stores the settings; a value equal to its default is not kept. The globals stay as they are.
void WriteLocalParams(int fontHeight, bool scaleDPI, bool openOffice);
// The defaults of "FontHeight" and "ScaleDPI" (taken at the first ReadLocalParams).
int LocalParamsStartFontHeight();
bool LocalParamsStartScaleDPI();

constexpr int MinFontHeight = 11;
constexpr int MaxFontHeight = 19;

} // namespace kel::pos
