#pragma once
// Qt's own texts (the standard buttons "Да", "Нет", "Отмена", its file and print dialogs) in
// Russian, whatever the machine's locale: the translation Debian ships in qt6-translations-l10n.
//   QApplication app(argc, argv);
//   kel::LoadQtRussianTranslation(app);
#include <QString>

class QCoreApplication;

namespace kel {

// Installs qtbase_ru from Qt's translations folder into the application; false (and Qt's
// English texts stay) when the file is missing or unreadable.
bool LoadQtRussianTranslation(QCoreApplication& app);

// The folder the translation is looked for in (Qt's own translations folder).
QString QtTranslationsFolder();

} // namespace kel
