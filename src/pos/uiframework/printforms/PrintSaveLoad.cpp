/*
 * Runs one dialog in two modes, fixed at construction by FSave: storing the designer's report or
 * replacing it with a stored or imported one. Open sets the folder and runs qrReps, whose current
 * row then drives the buttons, the proposed name and the load. FRep collects the descriptor of the
 * form handled, and Exec copies its name and sort text to the caller after OK. The report itself
 * belongs to the print manager and is reached through FOwner. Database work is accepted through
 * OkClick, while a file import closes the dialog directly.
 */
#include "PrintSaveLoad.h"

#include "FolderTree.h"
#include "PrintManager.h"
#include "StoredNamesParts.h"

#include "foundation/KelExcept.h"
#include "foundation/db/Connect.h"
#include "foundation/dict/DicList.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/logon/ParamDM.h"
#include "uiframework/grid/DBGridEh.h"
#include "uiframework/highlight/UiGuard.h"
#include "uiframework/report/KelReport.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

namespace kel::pos {

namespace {

// One hook shared by all dialogs, returned by reference so that SetFileDialogHook can assign to
// it. While it is empty, AskFile shows the real dialog.
TfrmPrintSaveLoad::TFileDialogFn& FileDialogHook()
{
    static TfrmPrintSaveLoad::TFileDialogFn fn;
    return fn;
}

QString AskFile(QWidget* parent, bool save, const QString& title, const QString& proposed)
{
    if (const auto& hook = FileDialogHook())
        return hook(save, title, proposed);
    return ExecFileDialog(parent, save, title, proposed, QStringLiteral("Fast Report (*.fr3)"), QStringLiteral("fr3"),
                          proposed);
}

// The path with its last extension replaced (or added).
QString ChangeFileExt(const QString& path, const QString& ext)
{
    // Only the last extension goes: "Чек.v2.fr3" with ".dsc" loses four characters and gives
    // "Чек.v2.dsc", and "Чек" gives "Чек.dsc". An empty ext just strips the extension.
    const QFileInfo fi(path);
    const QString suffix = fi.suffix();
    return (suffix.isEmpty() ? path : path.left(path.size() - suffix.size() - 1)) + ext;
}

} // namespace

void TfrmPrintSaveLoad::SetFileDialogHook(TFileDialogFn fn) { FileDialogHook() = std::move(fn); }

QString TfrmPrintSaveLoad::SortFromSrtFile(const QString& fileName)
{
    if (!QFileInfo::exists(fileName))
        return {};
    const QStringList lines = ReadAnsiTextFile(fileName);
    if (lines.size() < 2)
        return {};
    const QStringList fields = lines[0].split(QLatin1Char(';'));
    const QString dirs = lines[1];
    // Equal lengths also keep dirs[i] below within range.
    if (fields.size() != dirs.size())
        return {};
    // Fields "NAME;SUMMA" with directions "10" give "NAME;SUMMA DESC"; any character other than
    // "0" means ascending.
    QStringList items;
    for (int i = 0; i < fields.size(); ++i)
        items << fields[i] + (dirs[i] == QLatin1Char('0') ? QStringLiteral(" DESC") : QString());
    return items.join(QLatin1Char(';'));
}

TfrmPrintSaveLoad::TfrmPrintSaveLoad(TPrintManager* owner, bool save, QWidget* parent)
    : TfrmAnketa(parent), FOwner(owner), FSave(save), FRep(std::make_unique<TReportDesc>())
{
    setObjectName(QStringLiteral("frmPrintSaveLoad"));
    setWindowTitle(save ? QStringLiteral("Сохранить печатную форму") : QStringLiteral("Загрузить печатную форму"));

    // Lists only forms lying directly in the folder: a remainder that still contains "\" belongs
    // to a sub-folder. Ordering by columns 1 and 3 sorts by creator first, then by the short name.
    qrReps = NewDicQuery(this, QStringLiteral("qrReps"),
                         {QStringLiteral("select f.creator, f.rep_name,  trim(leading :folder from f.rep_name) as rname,"),
                          QStringLiteral("  f.rep_xml, f.sort_fields"), QStringLiteral("from print_forms f"),
                          QStringLiteral("where f.rep_name starting with :folder"),
                          QStringLiteral("and not trim(leading :folder from f.rep_name) containing '\\'"),
                          QStringLiteral("and f.deleted=0"), QStringLiteral("order by  1, 3")});
    // One statement serves insert and update. Having no MATCHING clause, it lets Firebird find the
    // existing row by primary key. DELETED is written as 0, so a matched row that was flagged as
    // deleted becomes live again. CREATOR is not among the columns, so this statement never sets
    // it explicitly.
    const QString upsert = QStringList{QStringLiteral("UPDATE OR INSERT INTO PRINT_FORMS"),
                                       QStringLiteral("  (REP_NAME, REP_XML, SORT_FIELDS, CHANGE_TIME, DELETED)"),
                                       QStringLiteral("VALUES"),
                                       QStringLiteral("  (:REP_NAME, :REP_XML, :SORT_FIELDS, current_timestamp(0), 0)")}
                               .join(QLatin1Char('\n'));
    qrReps->SetSQLInsert(upsert);
    qrReps->SetSQLUpdate(upsert);
    // Deleting a row in the dataset only flags it in the table; see StoredNameDeleteSql.
    qrReps->SetSQLDelete(StoredNameDeleteSql());
    qrFolders = NewStoredFoldersQuery(this);

    auto* v = new QVBoxLayout(CPanel);
    v->setContentsMargins(4, 4, 4, 4);
    ToolBar = new QToolBar(CPanel);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    actLoadFromFile = NewToolAction(this, "actLoadFromFile", QStringLiteral("Загрузить из файла"), 15);
    actSaveToFile = NewToolAction(this, "actSaveToFile", QStringLiteral("Сохранить в файл"), 20);
    actDelete = NewToolAction(this, "actDelete", QStringLiteral("Удалить форму"), 13);
    ToolBar->addAction(actLoadFromFile);
    ToolBar->addAction(actSaveToFile);
    ToolBar->addSeparator();
    ToolBar->addAction(actDelete);
    v->addWidget(ToolBar);

    edFolder = AddFolderRow(CPanel, v, actFolder);

    Grid = new TDBGridEh(CPanel);
    ShowStoredNames(Grid, qrReps);
    // Reference forms in blue.
    Grid->OnGetCellParams = [this](TGridColumn*, int row, QColor& font, QColor&) {
        const QVariant creator = qrReps->ValueAt(row, qrReps->FindField(u"CREATOR"));
        // The null test matters because toInt() of a null value is 0, which would paint a form
        // without a creator as a reference form.
        if (!creator.isNull() && creator.toInt() == 0)
            font = Qt::blue;
    };
    Grid->OnKeyPress = [this](QKeyEvent* e, bool& handled) {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            handled = true;
            GridEnter();
        }
    };
    connect(Grid->View(), &QTableView::clicked, this, [this] { GridClick(); });
    v->addWidget(Grid, 1);

    pnlBottom = new QWidget(CPanel);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    auto* b = new QHBoxLayout(pnlBottom);
    b->setContentsMargins(0, 0, 0, 0);
    auto* lbName = new QLabel(QStringLiteral("Имя формы"), pnlBottom);
    edName = new QLineEdit(pnlBottom);
    edName->setObjectName(QStringLiteral("edName"));
    lbName->setBuddy(edName);
    cbSaveSort = new QCheckBox(QStringLiteral("Сохранить сортировку"), pnlBottom);
    cbSaveSort->setObjectName(QStringLiteral("cbSaveSort"));
    b->addWidget(lbName);
    b->addWidget(edName, 1);
    b->addWidget(cbSaveSort);
    v->addWidget(pnlBottom);
    pnlBottom->setVisible(save);

    // Whether a form may be deleted depends on the current row, so the buttons are refreshed on
    // each move.
    qrReps->AfterScroll = TDataSetNotifyEvent([this](TDataSet&) { UpdateActions(); });
    qrReps->AfterOpen = TDataSetNotifyEvent([this](TDataSet& ds) {
        if (TField* f = ds.FindField(u"RNAME"))
            f->SetDisplayLabel(QStringLiteral("Название формы"));
        UpdateActions();
    });
    connect(actFolder, &QAction::triggered, this, [this] { RunUiAction([this] { FolderClick(); }); });
    connect(actDelete, &QAction::triggered, this, [this] { RunUiAction([this] { DeleteClick(); }); });
    connect(actSaveToFile, &QAction::triggered, this, [this] { RunUiAction([this] { SaveToFileClick(); }); });
    connect(actLoadFromFile, &QAction::triggered, this, [this] { RunUiAction([this] { LoadFromFileClick(); }); });
    resize(450, 400);
}

TfrmPrintSaveLoad::~TfrmPrintSaveLoad() = default;

// Falls back to level 0 while glParams is not set.
int TfrmPrintSaveLoad::OrgCreator() const { return glParams ? glParams->PrintFormCreator() : 0; }

// Judges the current row only, so callers must position qrReps first. With an organisation level
// of 3, a creator of 1 is locked, while 3, 5 or null is editable. A closed or empty query gives
// false.
bool TfrmPrintSaveLoad::RowEditable() const
{
    if (!qrReps->Active() || qrReps->IsEmpty())
        return false;
    const TField* creator = qrReps->FBN(u"CREATOR");
    return creator->IsNull() || creator->AsInteger() >= OrgCreator();
}

void TfrmPrintSaveLoad::UpdateActions()
{
    actDelete->setEnabled(RowEditable());
    actSaveToFile->setEnabled(FSave);
    actLoadFromFile->setEnabled(!FSave);
}

// Reruns the query for the folder now shown in edFolder, so that text must be set before the call.
void TfrmPrintSaveLoad::OpenReps()
{
    qrReps->Close();
    qrReps->ParamByName(u"folder")->SetAsString(GetFullFolder(edFolder->text()));
    qrReps->Open();
    UpdateActions();
}

void TfrmPrintSaveLoad::Open(const QString& folder, const QString& sortHint, const QString& sortFields,
                             const QString& repName)
{
    FHomeFolder = folder;
    edFolder->setText(folder);
    // FRep starts with the caller's name; FillDesc, Load or the import replaces it later.
    FRep->RepName = repName;
    // Kept apart from FRep because the sort text is stored only if cbSaveSort is still checked
    // when the descriptor is filled.
    FSortFields = sortFields;
    OpenReps();
    if (FSave) {
        cbSaveSort->setToolTip(sortHint);
        cbSaveSort->setChecked(!FSortFields.isEmpty());
        // The name is proposed only if it already exists in this folder and may be overwritten.
        // Otherwise edName stays empty, and FormShow puts the focus there. Locate must come before
        // RowEditable, which looks at the current row.
        if (!repName.isEmpty() && qrReps->Locate(QStringLiteral("RNAME"), repName) && RowEditable())
            edName->setText(repName);
    }
}

void TfrmPrintSaveLoad::FormShow()
{
    TfrmAnketa::FormShow();
    if (FSave && edName->text().isEmpty())
        edName->setFocus();
    else
        Grid->View()->setFocus();
}

// The caller's strings change only on OK; after any other result they keep their values.
bool TfrmPrintSaveLoad::Exec(TPrintManager* owner, const QString& folder, bool save, const QString& sortHint,
                             QString& sortFields, QString& repName)
{
    TfrmPrintSaveLoad dlg(owner, save);
    dlg.Open(folder, sortHint, sortFields, repName);
    if (dlg.ShowModal() != mrOk)
        return false;
    repName = dlg.FRep->RepName;
    sortFields = dlg.FRep->SortFields;
    return true;
}

// Shared by saving to the database and to a file. It moves the current row of qrReps to the form
// of that name, if there is one.
void TfrmPrintSaveLoad::FillDesc()
{
    const QString name = edName->text().trimmed();
    if (name.isEmpty())
        throw EWarning(QStringLiteral("Не указано имя формы"));
    FRep->RepName = name;
    // The name is appended directly, so the full folder has to bring its own closing separator.
    FRep->FullName = GetFullFolder(edFolder->text()) + name;
    FRep->SortFields = cbSaveSort->isChecked() ? FSortFields : QString();
    // A search text may hide the row of that name: it must be seen to be checked.
    Grid->SearchPanel()->CancelSearchFilter();
    // An existing form keeps its creator in the descriptor; a new name gets the organisation's
    // level.
    if (qrReps->Locate(QStringLiteral("RNAME"), name))
        FRep->Creator = qrReps->FBN(u"CREATOR")->AsInteger();
    else
        FRep->Creator = OrgCreator();
}

// Stores the designer's report under the typed name, overwriting an editable form of the same name
// without asking.
void TfrmPrintSaveLoad::Save()
{
    FillDesc();
    // Locate comes first because RowEditable then judges the row that would be overwritten, not
    // the one the user last stood on.
    if (qrReps->Locate(QStringLiteral("RNAME"), FRep->RepName) && !RowEditable())
        throw EWarning(QStringLiteral("Имя занято эталонной формой"));
    // Serialised before Append, so a failure here leaves no half-filled new row in the dataset.
    const QByteArray xml = FOwner->FindReport().SaveToBytes();
    // Append is used for an existing name too: the UPDATE OR INSERT statement turns it into an
    // overwrite.
    qrReps->Append();
    try {
        qrReps->FBN(u"REP_NAME")->SetAsString(FRep->FullName);
        qrReps->FBN(u"SORT_FIELDS")->SetAsString(FRep->SortFields);
        qrReps->FBN(u"REP_XML")->SetValue(xml);
        qrReps->Post();
        Commit();
    } catch (...) {
        // A failure before the row is posted leaves the dataset inserting, and that row must be
        // dropped before the user can try again. Once it is posted there is nothing to cancel. The
        // rethrow lets OkClick keep the dialog open.
        if (qrReps->State() == dsInsert)
            qrReps->Cancel();
        throw;
    }
}

void TfrmPrintSaveLoad::Load()
{
    // Tested before Clear, so the designer's report survives when no form is selected.
    if (!qrReps->Active() || qrReps->IsEmpty())
        throw EWarning(QStringLiteral("Не выбрано ни одной печатной формы"));
    TKelReport& report = FOwner->FindReport();
    report.Clear();
    report.LoadFromBytes(qrReps->FBN(u"REP_XML")->AsBytes(), qrReps->FBN(u"REP_NAME")->AsString());
    FRep->RepName = qrReps->FBN(u"RNAME")->AsString();
    FRep->FullName = qrReps->FBN(u"REP_NAME")->AsString();
    FRep->SortFields = qrReps->FBN(u"SORT_FIELDS")->AsString();
    FRep->Creator = qrReps->FBN(u"CREATOR")->AsInteger();
}

// The inherited OkClick runs only after Save or Load has finished without an exception. On failure
// the modal result is reset so that the dialog stays open for another attempt.
void TfrmPrintSaveLoad::OkClick()
{
    const bool ok = RunUiAction([this] {
        if (FSave)
            Save();
        else
            Load();
        TfrmAnketa::OkClick();
    });
    if (!ok)
        SetModalResult(mrNone);
}

// When loading, a single click accepts the form at once. When saving, it only copies the name,
// even that of a reference form, which Save then refuses.
void TfrmPrintSaveLoad::GridClick()
{
    if (!qrReps->Active() || qrReps->IsEmpty())
        return;
    if (FSave)
        edName->setText(qrReps->FBN(u"RNAME")->AsString());
    else
        OkClick();
}

// When saving, Enter takes over the name and saves immediately, so it does nothing on a row that
// may not be overwritten.
void TfrmPrintSaveLoad::GridEnter()
{
    if (!FSave) {
        OkClick();
        return;
    }
    if (RowEditable()) {
        edName->setText(qrReps->FBN(u"RNAME")->AsString());
        OkClick();
    }
}

void TfrmPrintSaveLoad::DeleteClick()
{
    // Repeats the test behind the button state, because the method is public and can be called
    // without the action.
    if (!RowEditable())
        return;
    const QString name = qrReps->FBN(u"RNAME")->AsString();
    if (MessageBox(QMessageBox::Question, QStringLiteral("Удалить печатную форму \"%1\" ?").arg(name),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // Delete runs the flagging SQL set in the constructor, and Commit makes it permanent. The
    // buttons are then refreshed for whichever row became current.
    qrReps->Delete();
    Commit();
    UpdateActions();
}

void TfrmPrintSaveLoad::SaveToFileClick()
{
    if (!FSave)
        return;
    // Runs before the file dialog, so a missing name is reported without asking for a file.
    FillDesc();
    QString file = AskFile(this, true, QStringLiteral("Сохранить в файл"), FRep->RepName + QStringLiteral(".fr3"));
    if (file.isEmpty())
        return;
    // Guarantees an extension even when the answer came from the hook, which bypasses the dialog's
    // default suffix.
    if (QFileInfo(file).suffix().isEmpty())
        file += QStringLiteral(".fr3");
    FOwner->FindReport().SaveToFile(file);
    // The descriptor lands beside the template: "Чек.fr3" gets "Чек.dsc", the name
    // LoadFromFileClick looks for.
    FRep->SaveToFile(ChangeFileExt(file, TReportDesc::FileExt()));
}

void TfrmPrintSaveLoad::LoadFromFileClick()
{
    if (FSave)
        return;
    const QString file = AskFile(this, false, QStringLiteral("Загрузить из файла"), {});
    if (file.isEmpty())
        return;
    FOwner->FindReport().LoadFromFile(file);
    const QString dsc = ChangeFileExt(file, TReportDesc::FileExt());
    if (QFileInfo::exists(dsc)) {
        FRep->LoadFromFile(dsc);
    } else {
        // Without a descriptor the data comes from the path: "/tmp/Чек.v2.fr3" gives FullName
        // "/tmp/Чек.v2" and RepName "Чек.v2". The sort is read from "/tmp/Чек.v2.srt" and is empty
        // if that file is absent.
        const QFileInfo fi(file);
        FRep->FullName = ChangeFileExt(file, QString());
        FRep->RepName = fi.completeBaseName();
        FRep->Creator = OrgCreator();
        FRep->SortFields = SortFromSrtFile(ChangeFileExt(file, QStringLiteral(".srt")));
    }
    // Closes directly instead of through OkClick, which would call Load and replace the imported
    // report with the current database row.
    SetModalResult(mrOk);
}

void TfrmPrintSaveLoad::FolderClick()
{
    if (qrReps->Active())
        qrReps->First();
    // The tree is built once per dialog and then reused, so folders added meanwhile do not appear
    // until the dialog is created again.
    if (!FTree)
        FTree = BuildFolderTree(*qrFolders, FHomeFolder);
    // Parented to this dialog, which therefore deletes it.
    if (!FFolderTree)
        FFolderTree = new TfrmFolderTree(this);
    if (FFolderTree->Exec(*FTree, edFolder))
        OpenReps();
}

} // namespace kel::pos
