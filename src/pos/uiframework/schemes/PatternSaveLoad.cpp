/*
 * Shows the schemes of one folder in a modal dialog and either stores the manager's document under
 * a name or fills it from a stored scheme or a file. Exec creates the dialog, Open fills it before
 * it is shown, and the chosen name travels back through FPatternName. OkClick is the common way
 * out for the button and the grid, and branches on FSave. The document and the visibility flags
 * belong to the manager. Since the user may browse to another folder, a row has two short names:
 * RNAME below the folder shown, and ManagerName below the manager's own folder.
 */
#include "PatternSaveLoad.h"

#include "PatternManager.h"
#include "PatternXml.h"

#include "foundation/KelExcept.h"
#include "foundation/db/Connect.h"
#include "foundation/dict/DicList.h"
#include "foundation/forms/MixFuncWin.h"
#include "uiframework/grid/DBGridEh.h"
#include "uiframework/highlight/UiGuard.h"
#include "uiframework/printforms/FolderTree.h"
#include "uiframework/printforms/FullFolder.h"
#include "uiframework/printforms/StoredNamesParts.h"

#include <QDomDocument>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSaveFile>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

namespace kel::pos {

namespace {

// A function-local static is constructed on first use, so the hook can be set at any time. It
// starts empty, and AskFile then opens the real file dialog.
TfrmPatternSaveLoad::TFileDialogFn& FileDialogHook()
{
    static TfrmPatternSaveLoad::TFileDialogFn fn;
    return fn;
}

QString AskFile(QWidget* parent, bool save, const QString& title, const QString& initDir, const QString& filter,
                const QString& defExt)
{
    if (const auto& hook = FileDialogHook())
        return hook(save, title, initDir, filter, defExt);
    return ExecFileDialog(parent, save, title, initDir, filter, defExt);
}

const QColor kReferenceBack(0xDB, 0xFF, 0xEE);   // the light green of reference rows

} // namespace

void TfrmPatternSaveLoad::SetFileDialogHook(TFileDialogFn fn) { FileDialogHook() = std::move(fn); }

TfrmPatternSaveLoad::TfrmPatternSaveLoad(TPatternManager* manager, bool save, QWidget* parent)
    : TfrmAnketa(parent), FPatternManager(manager), FSave(save)
{
    setObjectName(QStringLiteral("frmPatternSaveLoad"));
    setWindowTitle(save ? QStringLiteral("Сохранить схему настройки ") : QStringLiteral("Загрузить схему настройки "));

    // Lists one level only: a name that still holds a backslash after the folder is cut off lies
    // in a sub-folder and is left out. REP_XML is fetched with the list, so loading a row needs no
    // second query. Rows are sorted by creator first, then by short name.
    qrPatterns = NewDicQuery(this, QStringLiteral("qrPatterns"),
                             {QStringLiteral("select f.creator, f.rep_name,  trim(leading :folder from f.rep_name) as rname,"),
                              QStringLiteral("  f.rep_xml"), QStringLiteral("from print_forms f"),
                              QStringLiteral("where f.rep_name starting with :folder"),
                              QStringLiteral("and not trim(leading :folder from f.rep_name) containing '\\'"),
                              QStringLiteral("and f.deleted=0"), QStringLiteral("order by  1, 3")});
    const QString upsert = QStringList{QStringLiteral("UPDATE OR INSERT INTO PRINT_FORMS"),
                                       QStringLiteral("  (REP_NAME, REP_XML, CHANGE_TIME, DELETED)"),
                                       QStringLiteral("VALUES"),
                                       QStringLiteral("  (:REP_NAME, :REP_XML, current_timestamp(0), 0)")}
                               .join(QLatin1Char('\n'));
    // Insert and update share one statement, so posting an appended row whose name already exists
    // replaces the stored scheme. Save relies on this.
    qrPatterns->SetSQLInsert(upsert);
    qrPatterns->SetSQLUpdate(upsert);
    qrPatterns->SetSQLDelete(StoredNameDeleteSql());
    qrFolders = NewStoredFoldersQuery(this);

    auto* v = new QVBoxLayout(CPanel);
    v->setContentsMargins(4, 4, 4, 4);
    ToolBar = new QToolBar(CPanel);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    actLoadFromFile = NewToolAction(this, "actLoadFromFile", QStringLiteral("Загрузить из файла"), 15);
    actSaveToFile = NewToolAction(this, "actSaveToFile", QStringLiteral("Сохранить в файл"), 20);
    actDelete = NewToolAction(this, "actDelete", QStringLiteral("Удалить форму"), 13);
    actInvisible = NewToolAction(this, "actInvisible", QStringLiteral("Не показывать в списке"), 83);
    actVisible = NewToolAction(this, "actVisible", QStringLiteral("Показывать в списке"), 84);
    ToolBar->addAction(actLoadFromFile);
    ToolBar->addAction(actSaveToFile);
    ToolBar->addSeparator();
    ToolBar->addAction(actDelete);
    ToolBar->addSeparator();
    ToolBar->addAction(actInvisible);
    ToolBar->addAction(actVisible);
    v->addWidget(ToolBar);

    edFolder = AddFolderRow(CPanel, v, actFolder);

    Grid = new TDBGridEh(CPanel);
    ShowStoredNames(Grid, qrPatterns);
    // Schemes the manager hides in silver, reference schemes on light green.
    Grid->OnGetCellParams = [this](TGridColumn*, int row, QColor& font, QColor& back) {
        // Reads the values of the row being painted; RowIsReference makes the same test but on the
        // current record, which would colour the whole grid alike.
        const QVariant creator = qrPatterns->ValueAt(row, qrPatterns->FindField(u"CREATOR"));
        if (creator.isNull() || creator.toInt() == 0)
            back = kReferenceBack;
        if (RowHidden(row))
            font = QColor(0xC0, 0xC0, 0xC0);
    };
    Grid->OnKeyPress = [this](QKeyEvent* e, bool& handled) {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            handled = true;
            GridDblClick();
        }
    };
    // The grid callbacks are not wrapped in RunUiAction here, because the part that can fail on
    // loading or saving goes through OkClick, which wraps itself.
    Grid->OnDblClick = [this] { GridDblClick(); };
    connect(Grid->View(), &QTableView::clicked, this, [this] { GridClick(); });
    v->addWidget(Grid, 1);

    pnlBottom = new QWidget(CPanel);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    auto* b = new QHBoxLayout(pnlBottom);
    b->setContentsMargins(0, 0, 0, 0);
    auto* lbName = new QLabel(QStringLiteral("Имя схемы"), pnlBottom);
    edName = new QLineEdit(pnlBottom);
    edName->setObjectName(QStringLiteral("edName"));
    lbName->setBuddy(edName);
    b->addWidget(lbName);
    b->addWidget(edName, 1);
    v->addWidget(pnlBottom);
    // A name is typed only when saving; in load mode it comes from the row or the file.
    pnlBottom->setVisible(save);

    // Whether a scheme may be deleted depends on the current row, so the actions are refreshed on
    // each move.
    qrPatterns->AfterScroll = TDataSetNotifyEvent([this](TDataSet&) { UpdateActions(); });
    qrPatterns->AfterOpen = TDataSetNotifyEvent([this](TDataSet& ds) {
        if (TField* f = ds.FindField(u"RNAME"))
            f->SetDisplayLabel(QStringLiteral("Название формы"));
        UpdateActions();
    });
    // The handlers report failure by throwing, and Qt does not support exceptions passing through
    // its event loop, so each one runs inside RunUiAction.
    connect(actFolder, &QAction::triggered, this, [this] { RunUiAction([this] { FolderClick(); }); });
    connect(actDelete, &QAction::triggered, this, [this] { RunUiAction([this] { DeleteClick(); }); });
    connect(actInvisible, &QAction::triggered, this, [this] { RunUiAction([this] { VisibleClick(false); }); });
    connect(actVisible, &QAction::triggered, this, [this] { RunUiAction([this] { VisibleClick(true); }); });
    connect(actSaveToFile, &QAction::triggered, this, [this] { RunUiAction([this] { SaveToFileClick(); }); });
    connect(actLoadFromFile, &QAction::triggered, this, [this] { RunUiAction([this] { LoadFromFileClick(); }); });
    resize(450, 400);
}

TfrmPatternSaveLoad::~TfrmPatternSaveLoad() = default;

bool TfrmPatternSaveLoad::HasRow() const { return qrPatterns->Active() && !qrPatterns->IsEmpty(); }

// A row counts as a reference scheme when its creator is null or 0. Such rows can be loaded, but
// this dialog neither deletes them nor saves over them under the same name.
bool TfrmPatternSaveLoad::RowIsReference() const
{
    if (!HasRow())
        return false;
    const TField* creator = qrPatterns->FBN(u"CREATOR");
    return creator->IsNull() || creator->AsInteger() == 0;
}

// The name as the manager's list knows it. With manager folder "POS\Display\" and "Display\Old" on
// show, the row "POS\Display\Old\Main" gives "Old\Main", while its RNAME is "Main". Outside the
// manager's folder the result is empty.
QString TfrmPatternSaveLoad::ManagerName() const
{
    if (!HasRow())
        return {};
    const QString full = qrPatterns->FBN(u"REP_NAME")->AsString();
    const QString folder = FPatternManager->FullFolder();
    return full.startsWith(folder) ? full.mid(folder.size()) : QString();
}

// Looks the row up in the manager's list by the same cut as ManagerName. A row outside that
// folder, or one the list does not hold, counts as shown.
bool TfrmPatternSaveLoad::RowHidden(int row) const
{
    const QString full = qrPatterns->ValueAt(row, qrPatterns->FindField(u"REP_NAME")).toString();
    const QString folder = FPatternManager->FullFolder();
    if (!full.startsWith(folder))
        return false;
    const TPatternDesc* d = FPatternManager->PatternList().Find(full.mid(folder.size()));
    return d && !d->Visible;
}

void TfrmPatternSaveLoad::UpdateActions()
{
    // Saving to a file needs save mode and a document; loading from one belongs to load mode, so
    // the two file actions are never enabled together.
    actDelete->setEnabled(HasRow() && !RowIsReference());
    actSaveToFile->setEnabled(FSave && FPatternManager->Pattern());
    actLoadFromFile->setEnabled(!FSave);
}

void TfrmPatternSaveLoad::OpenPatterns()
{
    // The folder parameter takes effect on opening, so the query is closed and opened again for
    // each change of folder.
    qrPatterns->Close();
    qrPatterns->ParamByName(u"folder")->SetAsString(GetFullFolder(edFolder->text()));
    qrPatterns->Open();
    UpdateActions();
}

void TfrmPatternSaveLoad::Open(const QString& folder, const QString& defExt, const QString& filter,
                               const QString& initDir, const QString& patternName)
{
    // Kept apart from the edit, whose text changes while browsing; the folder tree is built from
    // this one.
    FHomeFolder = folder;
    edFolder->setText(folder);
    FPatternName = patternName;
    FDefExt = defExt;
    FFilter = filter;
    FinitDir = initDir;
    OpenPatterns();
    // Locate also moves the grid to the scheme. The name is offered only if it exists here and is
    // not a reference scheme; otherwise the edit stays empty and FormShow puts the focus there.
    if (FSave && !patternName.isEmpty() && qrPatterns->Locate(QStringLiteral("RNAME"), patternName)
        && !RowIsReference())
        edName->setText(patternName);
}

void TfrmPatternSaveLoad::FormShow()
{
    TfrmAnketa::FormShow();
    if (FSave && edName->text().isEmpty())
        edName->setFocus();
    else
        Grid->View()->setFocus();
}

bool TfrmPatternSaveLoad::Exec(TPatternManager* manager, const QString& folder, const QString& defExt,
                               const QString& filter, const QString& initDir, bool save, QString& patternName)
{
    TfrmPatternSaveLoad dlg(manager, save);
    dlg.Open(folder, defExt, filter, initDir, patternName);
    // On any other result patternName keeps the caller's value, so a cancel changes nothing in it.
    if (dlg.ShowModal() != mrOk)
        return false;
    patternName = dlg.FPatternName;
    return true;
}

void TfrmPatternSaveLoad::Save()
{
    // One leading slash is removed after trimming: " \Main" becomes "\Main", then "Main". The
    // folder already ends in a backslash, so keeping it would store a doubled one.
    QString name = edName->text().trimmed();
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')))
        name.remove(0, 1);
    if (name.isEmpty())
        throw EWarning(QStringLiteral("Не указано имя схемы"));
    // A search text may hide the row of that name: it must be seen to be checked.
    Grid->SearchPanel()->CancelSearchFilter();
    // Locate goes first because RowIsReference judges the current row. An ordinary scheme of the
    // same name passes and is replaced without a question.
    if (qrPatterns->Locate(QStringLiteral("RNAME"), name) && RowIsReference())
        throw EWarning(QStringLiteral("Имя занято эталонной схемой"));
    QDomDocument* doc = FPatternManager->Pattern();
    if (!doc)
        throw Exception(QStringLiteral("Не инициализировано свойство %1").arg(QStringLiteral("TPatternManager.Pattern")));
    // The document is turned into bytes before Append, so a failure there leaves no half-filled
    // row in the dataset.
    const QByteArray xml = XmlDocumentBytes(*doc);
    // Appended even when the name exists; the shared upsert statement turns that into a
    // replacement.
    qrPatterns->Append();
    try {
        qrPatterns->FBN(u"REP_NAME")->SetAsString(GetFullFolder(edFolder->text()) + name);
        qrPatterns->FBN(u"REP_XML")->SetValue(xml);
        qrPatterns->Post();
        Commit();
    } catch (...) {
        // A failed Post leaves the new row in insert state, and it must be dropped before the user
        // can try again. If only Commit failed, the row is already posted and there is nothing to
        // cancel.
        if (qrPatterns->State() == dsInsert)
            qrPatterns->Cancel();
        throw;
    }
    // Set after the commit, so Exec's caller gets a name that has been stored. It is relative to
    // the folder on show.
    FPatternName = name;
}

void TfrmPatternSaveLoad::Load()
{
    if (!HasRow())
        throw EWarning(QStringLiteral("Не выбрано ни одной схемы настройки "));
    QDomDocument* doc = FPatternManager->Pattern();
    if (!doc)
        throw Exception(QStringLiteral("Ошибка загрузки шаблона : Хранилище не определено"));
    LoadXmlDocument(*doc, qrPatterns->FBN(u"REP_XML")->AsBytes());
    // Set last: a row whose text cannot be read throws above and leaves the earlier name in place.
    FPatternName = qrPatterns->FBN(u"RNAME")->AsString();
}

void TfrmPatternSaveLoad::OkClick()
{
    // The base OkClick is inside the action so that it runs only if Save or Load did not throw.
    const bool ok = RunUiAction([this] {
        if (FSave)
            Save();
        else
            Load();
        TfrmAnketa::OkClick();
    });
    // Clearing the result keeps the dialog open after a failure, so the user can correct the name
    // or pick another row.
    if (!ok)
        SetModalResult(mrNone);
}

// In load mode one click already loads the row and closes the dialog. In save mode it only copies
// the name, and not that of a reference scheme, which Save would refuse.
void TfrmPatternSaveLoad::GridClick()
{
    if (!HasRow())
        return;
    if (!FSave)
        OkClick();
    else if (!RowIsReference())
        edName->setText(qrPatterns->FBN(u"RNAME")->AsString());
}

// Unlike a single click, this copies a reference scheme's name too, as a start for a new one; Save
// rejects it if left unchanged.
void TfrmPatternSaveLoad::GridDblClick()
{
    if (!HasRow())
        return;
    if (FSave)
        edName->setText(qrPatterns->FBN(u"RNAME")->AsString());
    else
        OkClick();
}

void TfrmPatternSaveLoad::DeleteClick()
{
    // Repeats the condition that enables the action, so a call by another route cannot delete a
    // reference scheme either.
    if (!HasRow() || RowIsReference())
        return;
    // Read before the delete, while the row is still current.
    const QString name = qrPatterns->FBN(u"RNAME")->AsString();
    if (MessageBox(QMessageBox::Question, QStringLiteral("Удалить схему настройки  \"%1\" ?").arg(name),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // The manager's own list still holds the scheme at this point; it is rebuilt when the dialog
    // returns to the manager.
    qrPatterns->Delete();
    Commit();
    UpdateActions();
}

void TfrmPatternSaveLoad::VisibleClick(bool visible)
{
    const QString name = ManagerName();
    if (!name.isEmpty())
        FPatternManager->SetPatternVisible(name, visible);
    // Changing the flag does not touch this dialog's query, so the grid has to be told to repaint;
    // RowHidden then reads the new flag.
    Grid->View()->viewport()->update();
}

void TfrmPatternSaveLoad::SaveToFileClick()
{
    QDomDocument* doc = FPatternManager->Pattern();
    if (!FSave || !doc)
        return;
    const QString file = AskFile(this, true, QStringLiteral("Сохранить в файл"), FinitDir, FFilter, FDefExt);
    // An empty name means that no file was chosen.
    if (file.isEmpty())
        return;
    const QByteArray bytes = XmlDocumentBytes(*doc);
    QSaveFile out(file);
    // QSaveFile writes to a temporary file and replaces the target in commit, so a failed or short
    // write leaves an existing file as it was. The tests run left to right, and commit is not
    // reached after a failure.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw Exception(QStringLiteral("Не удалось записать файл %1: %2").arg(file, out.errorString()));
}

void TfrmPatternSaveLoad::LoadFromFileClick()
{
    if (FSave)
        return;
    QDomDocument* doc = FPatternManager->Pattern();
    if (!doc)
        throw Exception(QStringLiteral("Ошибка загрузки шаблона : Хранилище не определено"));
    const QString file = AskFile(this, false, QStringLiteral("Загрузить из файла"), FinitDir, FFilter, FDefExt);
    if (file.isEmpty())
        return;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Файл %1 не найден").arg(file));
    // Fills the manager's document directly; nothing is written to PRINT_FORMS.
    LoadXmlDocument(*doc, in.readAll());
    // Only the last suffix is dropped: "Main.v2.xml" gives "Main.v2".
    FPatternName = QFileInfo(file).completeBaseName();
    // Ends the dialog without OkClick, which would load the current grid row over the document
    // just read.
    SetModalResult(mrOk);
}

void TfrmPatternSaveLoad::FolderClick()
{
    if (qrPatterns->Active())
        qrPatterns->First();
    // The tree and its window are built on first use and reused by later clicks in the same
    // dialog.
    if (!FTree)
        FTree = BuildFolderTree(*qrFolders, FHomeFolder);
    if (!FFolderTree)
        FFolderTree = new TfrmFolderTree(this);
    // The tree window is given the folder edit, and OpenPatterns reads the folder from that edit,
    // so the list is reloaded only when a choice was confirmed.
    if (FFolderTree->Exec(*FTree, edFolder))
        OpenPatterns();
}

} // namespace kel::pos
