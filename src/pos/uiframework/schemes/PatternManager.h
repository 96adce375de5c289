#pragma once
// The setting schemes of one folder: named XML documents kept in PRINT_FORMS under
// "POS\<folder>\". The manager lists them, offers them in a menu, loads one into the document
// its owner supplies, saves that document under a name, hides schemes per user and opens the
// save/load dialog.
//   TPatternManager* pm = new TPatternManager(form);  pm->SetFolder("Display");  pm->SetPattern(&doc);
//   pm->LoadPatternN("Основная");   pm->SavePatternN("Копия", true);
#include "PatternList.h"

#include "uiframework/printforms/FolderMenu.h"

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QDomDocument;

namespace kel::pos {

class TdmPatternMenu;
class TFrmStorage;

class TPatternManager : public QObject {
    Q_OBJECT
public:
    // With a TfrmBase owner the manager takes its settings store and builds its list when the
    // form shows.
    explicit TPatternManager(QObject* owner = nullptr);
    ~TPatternManager() override;

    // Leading and trailing "\" and blanks are dropped; the list is not reloaded.
    const QString& Folder() const { return FFolder; }
    void SetFolder(const QString& folder);
    QMenu* Menu() const { return FMenu.data(); }
    void SetMenu(QMenu* menu) { FMenu = menu; }
    QDomDocument* Pattern() const { return FPattern; }
    void SetPattern(QDomDocument* pattern) { FPattern = pattern; }
    QString LastLoadPattern;
    TFrmStorage* Storage() const { return FStorage.data(); }
    void SetStorage(TFrmStorage* storage) { FStorage = storage; }
    TPatternList& PatternList() { return FPatternList; }
    QString DlgDefExt;
    QString DlgFilter;
    const QString& DlgInitDir() const { return FDlgInitDir; }
    void SetDlgInitDir(const QString& dir);

    std::function<void(TPatternManager& sender)> OnAfterPatternList;
    std::function<void(TPatternManager& sender, int index)> OnAfterLoadPattern;

    // Reloads the list (sub-folders included, by name), applies the stored hidden list, then
    // rebuilds the menu and calls OnAfterPatternList.
    void BuildPatternList();
    // The scheme menu under parent: the manager's old items go, a separator below existing
    // items, sub-menus per "\" level, one item per visible scheme (data = its index).
    void BuildMenu(QMenu* parent);
    // Loads the scheme into Pattern; false for an empty name.
    bool LoadPatternN(const QString& name);
    bool LoadPatternI(int index);
    // The dialog in load mode / save mode; the list is rebuilt afterwards.
    bool LoadPattern();
    bool SavePattern(const QString& name);
    // Stores Pattern under the name without a dialog and shows or hides it; true.
    bool SavePatternN(const QString& name, bool isVisible);
    // Only with a store, for a listed scheme whose visibility differs: the hidden list is
    // rewritten and stored, and the list rebuilt.
    void SetPatternVisible(const QString& name, bool visible);

    // "POS\" + folder + "\"; the folder must be set.
    QString FullFolder() const;
    static QString GetFullFolder(const QString& shortFolder);
    static QString RootFolder();

    TdmPatternMenu* dm();

private:
    QString FFolder;
    QPointer<QMenu> FMenu;
    QDomDocument* FPattern = nullptr;
    QPointer<TFrmStorage> FStorage;
    TPatternList FPatternList;
    QString FDlgInitDir;
    TdmPatternMenu* FDM = nullptr;
    TFolderMenu FMenuItems;
};

} // namespace kel::pos
