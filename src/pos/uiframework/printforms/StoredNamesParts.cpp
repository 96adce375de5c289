/*
 * Supplies the building blocks for dialogs that browse stored form names: toolbar actions, the
 * folder row, the searchable grid, the SQL and the file dialog. Widgets and actions are given Qt
 * parents, whereas the folder tree is handed to the caller as a unique_ptr. The delete statement
 * and the folder query work together through the deleted flag: what the first marks, the second no
 * longer lists.
 */
#include "StoredNamesParts.h"

#include "FullFolder.h"
#include "TreeNode.h"

#include "foundation/dict/DicList.h"
#include "uiframework/grid/DBGridEh.h"

#include <QAction>
#include <QBoxLayout>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>

namespace kel::pos {

QAction* NewToolAction(QObject* owner, const char* name, const QString& caption, int image)
{
    auto* a = new QAction(caption, owner);
    a->setObjectName(QString::fromLatin1(name));
    a->setToolTip(caption);
    // Only the number is stored as a dynamic property; no icon is set on the action here.
    a->setProperty("ImageIndex", image);
    return a;
}

QLineEdit* AddFolderRow(QWidget* parent, QBoxLayout* layout, QAction*& button)
{
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("Папка"), parent);
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QStringLiteral("edFolder"));
    // Read-only, so the folder cannot be typed; code such as the folder button's handler has to
    // set it.
    edit->setReadOnly(true);
    label->setBuddy(edit);
    // The action is created and owned by the line edit; the caller receives only a pointer through
    // the reference.
    button = edit->addAction(parent->style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
    button->setObjectName(QStringLiteral("actFolder"));
    row->addWidget(label);
    row->addWidget(edit, 1);
    layout->addLayout(row);
    return edit;
}

void ShowStoredNames(TDBGridEh* grid, TIBCQueryEx* query)
{
    grid->setObjectName(QStringLiteral("Grid"));
    grid->SetReadOnly(true);
    grid->SetDataSet(query);
    grid->Columns().SetFromFields(false);
    // Leaves RNAME as the sole column, so the query's other fields, such as the template, are not
    // shown.
    grid->Columns().Clear();
    grid->Columns().Add(QStringLiteral("RNAME"))->SetTitle(QStringLiteral("Название формы"));
    grid->SetSearchPanelVisible(true);
    grid->SearchPanel()->SetFilterOnTyping(true);
    // The search text is copied into a new filter on each apply, so typing "чек" keeps "Кассовый
    // Чек". The handler holds plain pointers, so grid and query must both exist whenever it runs.
    grid->SearchPanel()->OnApplyFilter = [grid, query](bool applied) {
        const QString text = grid->SearchPanel()->SearchingText();
        query->OnFilterRecord = TFilterRecordEvent([text](TDataSet& ds, bool& accept) {
            accept = ds.FBN(u"RNAME")->AsString().contains(text, Qt::CaseInsensitive);
        });
        query->SetFiltered(applied);
    };
}

QString StoredNameDeleteSql()
{
    // Old_REP_NAME takes the name the row had when it was read. The row stays in the table with
    // its change time updated, which is why the queries test deleted=0.
    return QStringList{QStringLiteral("update PRINT_FORMS f set f.deleted=1, "),
                       QStringLiteral("  f.change_time=current_timestamp(0)"),
                       QStringLiteral("WHERE REP_NAME = :Old_REP_NAME")}
        .join(QLatin1Char('\n'));
}

TIBCQueryEx* NewStoredFoldersQuery(QObject* owner)
{
    return NewDicQuery(owner, QStringLiteral("qrFolders"),
                       {QStringLiteral("select trim(leading :root from f.rep_name) as rep_name"),
                        QStringLiteral("from print_forms f"), QStringLiteral("where f.rep_name starting with :root"),
                        QStringLiteral("and f.deleted=0"), QStringLiteral("order by  1")});
}

std::unique_ptr<TTreeNode> BuildFolderTree(TIBCQueryEx& qrFolders, const QString& homeFolder)
{
    QStringList paths;
    qrFolders.ParamByName(u"root")->SetAsString(RootFolder());
    qrFolders.Open();
    for (qrFolders.First(); !qrFolders.Eof(); qrFolders.Next())
        paths << qrFolders.FBN(u"REP_NAME")->AsString();
    qrFolders.Close();
    // Added by hand so that the home folder is in the tree even if no form is stored there. The
    // closing "\" makes the path end as a folder, not as a form name.
    paths << homeFolder + QLatin1Char('\\');
    // Sorted again because the home folder was appended after the ordered query rows.
    paths.sort();
    auto tree = std::make_unique<TTreeNode>();
    for (const QString& p : std::as_const(paths))
        tree->Build(p);
    return tree;
}

QString ExecFileDialog(QWidget* parent, bool save, const QString& title, const QString& dir, const QString& filter,
                       const QString& defExt, const QString& selected)
{
    QFileDialog dlg(parent, title, dir, filter);
    if (!defExt.isEmpty())
        dlg.setDefaultSuffix(defExt);
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving accepts a name that does not exist yet; opening requires an existing file.
    dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!selected.isEmpty())
        dlg.selectFile(selected);
    // Cancelling yields an empty string, which the callers treat as "do nothing".
    return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().first() : QString();
}

} // namespace kel::pos
