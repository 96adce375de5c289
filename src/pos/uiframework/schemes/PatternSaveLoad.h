#pragma once
// The dialog through which a scheme manager saves its document under a name of a folder, or
// loads one; it also exports the document to a file and imports one, shows or hides schemes
// and deletes them. Schemes with CREATOR 0 (or none) are reference schemes: loaded, never
// overwritten or deleted.
//   QString name = "Основная";
//   if (TfrmPatternSaveLoad::Exec(pm, "Display", "xml", filter, {}, true, name)) ...
#include "uiframework/printforms/TreeNode.h"

#include "foundation/forms/FrmBase.h"

#include <functional>
#include <memory>

class QLineEdit;
class QToolBar;

namespace kel::pos {

class TDBGridEh;
class TfrmFolderTree;
class TIBCQueryEx;
class TPatternManager;

class TfrmPatternSaveLoad : public TfrmAnketa {
    Q_OBJECT
public:
    TfrmPatternSaveLoad(TPatternManager* manager, bool save, QWidget* parent = nullptr);
    ~TfrmPatternSaveLoad() override;

    // True on OK; patternName then holds the name saved, loaded or imported (relative to the
    // folder shown).
    static bool Exec(TPatternManager* manager, const QString& folder, const QString& defExt, const QString& filter,
                     const QString& initDir, bool save, QString& patternName);

    // The file dialogs; tests answer them. The function gets whether a file is to be written,
    // the title, the initial folder, the filter and the default extension, and returns the
    // chosen file ("" on cancel).
    using TFileDialogFn = std::function<QString(bool save, const QString& title, const QString& initDir,
                                                const QString& filter, const QString& defExt)>;
    static void SetFileDialogHook(TFileDialogFn fn);

    QToolBar* ToolBar;
    QAction* actLoadFromFile;
    QAction* actSaveToFile;
    QAction* actDelete;
    QAction* actInvisible;
    QAction* actVisible;
    QLineEdit* edFolder;
    QAction* actFolder;   // the edit button of edFolder
    TDBGridEh* Grid;
    TIBCQueryEx* qrPatterns;
    TIBCQueryEx* qrFolders;
    QWidget* pnlBottom;
    QLineEdit* edName;

    const QString& PatternName() const { return FPatternName; }
    // Whether the current row is a reference scheme (CREATOR 0 or empty).
    bool RowIsReference() const;
    // Whether the manager hides the scheme of the row.
    bool RowHidden(int row) const;
    void OpenPatterns();
    void FolderClick();
    void DeleteClick();
    void VisibleClick(bool visible);
    void SaveToFileClick();
    void LoadFromFileClick();
    void GridClick();
    void GridDblClick();
    TfrmFolderTree* FolderTree() const { return FFolderTree; }

protected:
    void OkClick() override;
    void FormShow() override;

private:
    void Open(const QString& folder, const QString& defExt, const QString& filter, const QString& initDir,
              const QString& patternName);
    bool HasRow() const;
    // The name of the current row relative to the manager's folder; empty when outside it.
    QString ManagerName() const;
    void Save();
    void Load();
    void UpdateActions();

    TPatternManager* FPatternManager;
    bool FSave;
    QString FDefExt;
    QString FFilter;
    QString FinitDir;
    QString FPatternName;
    QString FHomeFolder;
    std::unique_ptr<TTreeNode> FTree;
    TfrmFolderTree* FFolderTree = nullptr;
};

} // namespace kel::pos
