#pragma once
// The scheme manager's statements on PRINT_FORMS: the schemes under a folder and one scheme's
// text on the read transaction, and the store on the write transaction, committed at once.
//   dm->LoadPatternList("POS\Display\", list);   dm->LoadPattern("POS\Display\Основная", doc);
#include <QObject>
#include <QString>

class QDomDocument;

namespace kel::pos {

class TIBCQueryEx;
class TPatternList;

class TdmPatternMenu : public QObject {
public:
    explicit TdmPatternMenu(QObject* owner = nullptr);

    TIBCQueryEx* qrPatternList;
    TIBCQueryEx* qrPattern;
    TIBCQueryEx* qrInsertPattern;

    // Every live scheme under the full folder (sub-folders too) in name order: the name
    // without the folder, the creator as stored, all visible.
    void LoadPatternList(const QString& fullFolder, TPatternList& list);
    // Fills doc from the row; none (or deleted): "Схема настройки <full name> не найдена".
    void LoadPattern(const QString& fullName, QDomDocument& doc);
    // Writes (or replaces and undeletes) the row with the document as UTF-8 text.
    void SavePattern(const QString& fullName, const QDomDocument& doc);
};

} // namespace kel::pos
