#pragma once
// The stored name of a print form or setting scheme is the program's root folder, the window
// folder and the name, joined by "\" ("POS\Отчеты\Авансы\Реестр"). These give the prefix of a
// window folder; the root is glAppPrintRoot, which the program sets at its start.
//   GetFullFolder("Отчеты")  == "POS\Отчеты\"        RootFolder() == "POS\"
#include <QString>

namespace kel::pos {

// Root + "\" + ShortFolder + "\" (no second "\" for an empty ShortFolder); raises
// "Не инициализирована глобальная переменная glAppPrintRoot" while the root is empty.
QString GetFullFolder(const QString& shortFolder);
QString RootFolder();

} // namespace kel::pos
