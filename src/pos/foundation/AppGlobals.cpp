/*
 * Holds the process-wide settings with their start values and turns a bill type code into its
 * Russian display name. The names are indexed from btSale, so their order must follow the codes up
 * to btAvansBack; a code outside that range gives an empty text.
 */
#include "AppGlobals.h"
#include "KelConst.h"

namespace kel::pos {

QString glAppKey;
QString glAppPrintRoot;
int glFontHeight = 13;
bool glOpenOffice = false;
TProgID glProgID = pidOffice;

QString BillTypeName(int billType)
{
    static const char* const names[] = {"Продажа", "Аннулирование", "Возврат", "Внесение", "Выплата",
                                        "Открытие смены кассира", "Закрытие смены кассира", "Внесение аванса",
                                        "Возврат аванса"};
    if (billType < btSale || billType > btAvansBack)
        return {};
    return QString::fromUtf8(names[billType - btSale]);
}

} // namespace kel::pos
