#pragma once
// The dialog through which the designer saves a print form into PRINT_FORMS or exports it to a
// ".fr3" file with its ".dsc" descriptor, and loads one from the database or imports a file.
// Forms made at a more central level (creator below the organisation's) are reference forms:
// they can be loaded, never overwritten or deleted.
//   if (TfrmPrintSaveLoad::Exec(pm, "Отчеты", true, hint, sort, name)) report.SetFileName(name);
#include "ReportDesc.h"
#include "TreeNode.h"

#include "foundation/forms/FrmBase.h"

#include <functional>
#include <memory>

class QCheckBox;
class QLineEdit;
class QToolBar;

namespace kel::pos {

class TDBGridEh;
class TfrmFolderTree;
class TIBCQueryEx;
class TPrintManager;

class TfrmPrintSaveLoad : public TfrmAnketa {
    Q_OBJECT
public:
    TfrmPrintSaveLoad(TPrintManager* owner, bool save, QWidget* parent = nullptr);
    ~TfrmPrintSaveLoad() override;

    // True on OK; RepName and SortFields then hold the name (relative to the folder shown)
    // and the sort text of the form saved, loaded or imported.
    static bool Exec(TPrintManager* owner, const QString& folder, bool save, const QString& sortHint,
                     QString& sortFields, QString& repName);

    // The file dialogs; tests answer them. The function gets whether a file is to be written,
    // the title and the proposed name, and returns the chosen file ("" on cancel).
    using TFileDialogFn = std::function<QString(bool save, const QString& title, const QString& proposed)>;
    static void SetFileDialogHook(TFileDialogFn fn);

    // The sort of an older ".srt" file: field names separated by ";" on the first line, one
    // direction character per field on the second ("0" descending); empty when the counts
    // differ or the file is not there.
    static QString SortFromSrtFile(const QString& fileName);

    QToolBar* ToolBar;
    QAction* actLoadFromFile;
    QAction* actSaveToFile;
    QAction* actDelete;
    QLineEdit* edFolder;
    QAction* actFolder;   // the edit button of edFolder
    TDBGridEh* Grid;
    TIBCQueryEx* qrReps;
    TIBCQueryEx* qrFolders;
    QWidget* pnlBottom;
    QLineEdit* edName;
    QCheckBox* cbSaveSort;

    const TReportDesc& Rep() const { return *FRep; }
    // Whether the current row may be overwritten and deleted.
    bool RowEditable() const;
    void OpenReps();
    void FolderClick();
    void DeleteClick();
    void SaveToFileClick();
    void LoadFromFileClick();
    void GridClick();
    void GridEnter();
    TfrmFolderTree* FolderTree() const { return FFolderTree; }

protected:
    void OkClick() override;
    void FormShow() override;

private:
    void Open(const QString& folder, const QString& sortHint, const QString& sortFields, const QString& repName);
    // The descriptor of the form to save from the name typed and the folder shown.
    void FillDesc();
    void Save();
    void Load();
    void UpdateActions();
    int OrgCreator() const;

    TPrintManager* FOwner;
    bool FSave;
    QString FSortFields;
    std::unique_ptr<TReportDesc> FRep;
    QString FHomeFolder;
    std::unique_ptr<TTreeNode> FTree;
    TfrmFolderTree* FFolderTree = nullptr;
};

} // namespace kel::pos
