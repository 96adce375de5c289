/*
 * Joins the program root and a window folder into a prefix that ends in a backslash, so a caller
 * such as PrintReport appends the bare form name directly.
 */
#include "FullFolder.h"

#include "foundation/AppGlobals.h"
#include "foundation/KelExcept.h"

namespace kel::pos {

QString GetFullFolder(const QString& shortFolder)
{
    if (glAppPrintRoot.isEmpty())
        throw Exception(QStringLiteral("Не инициализирована глобальная переменная %1").arg(QStringLiteral("glAppPrintRoot")));
    QString folder = glAppPrintRoot + QLatin1Char('\\');
    if (!shortFolder.isEmpty())
        folder += shortFolder + QLatin1Char('\\');
    return folder;
}

QString RootFolder() { return GetFullFolder({}); }

} // namespace kel::pos
