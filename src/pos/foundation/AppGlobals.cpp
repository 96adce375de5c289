#include "AppGlobals.h"
#include "KelConst.h"

namespace kel::pos {

QString glAppKey;
QString glAppPrintRoot;
int glFontHeight = 13;
bool glOpenOffice = false;
TProgID glProgID = pidOffice;

} // namespace kel::pos
