/*
 * Keeps each filter name in a QObject owned by the dialog, so the object's name is the value that
 * is listed, chosen and handed back. Deleting and choosing change the dialog alone; Exec copies
 * the remaining names and the chosen one to its caller after OK and touches neither argument
 * otherwise. The save flag given at construction decides whether the chosen name comes from the
 * edit box or from the current row.
 */
#include "FilterListDlg.h"

#include "foundation/KelExcept.h"
#include "foundation/db/MemTable.h"
#include "foundation/forms/ProfileDlg.h"
#include "uiframework/highlight/UiGuard.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

namespace kel::pos {

TfrmFilterList::TfrmFilterList(const QStringList& names, bool save, QWidget* owner) : TfrmAnketa(owner), FSave(save)
{
    setObjectName(QStringLiteral("frmFilterList"));
    setWindowTitle(save ? QStringLiteral("Сохранить фильтр как") : QStringLiteral("Загрузить фильтр"));
    auto* v = new QVBoxLayout(CPanel);

    auto* tools = new QToolBar(CPanel);
    actDelete = new QAction(QStringLiteral("Удалить фильтр"), this);
    actDelete->setObjectName(QStringLiteral("actDelete"));
    tools->addAction(actDelete);
    v->addWidget(tools);

    // The name box is built in both modes and hidden when loading, so edName is a valid pointer
    // either way.
    plName = new QWidget(CPanel);
    plName->setObjectName(QStringLiteral("plName"));
    auto* h = new QHBoxLayout(plName);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(new QLabel(QStringLiteral("Название"), plName));
    edName = new QLineEdit(plName);
    edName->setObjectName(QStringLiteral("edName"));
    h->addWidget(edName);
    v->addWidget(plName);
    plName->setVisible(save);

    frList = new TfrGridList(CPanel);
    frList->setObjectName(QStringLiteral("frList"));
    frList->Grid->setColumnHidden(0, true);
    frList->Grid->verticalHeader()->setVisible(false);
    frList->Items->FBN(u"Name")->SetDisplayLabel(QStringLiteral("Название"));
    for (const QString& name : names) {
        auto* item = new QObject(this);
        item->setObjectName(name);
        frList->AddItem(name, item, false);
    }
    frList->SortByColumn(1, true);
    // Puts the cursor on the first name after sorting, so that OK without a click in load mode
    // takes that name.
    frList->Items->First();
    v->addWidget(frList);

    connect(actDelete, &QAction::triggered, this, [this] { RunUiAction([this] { DeleteClick(); }); });
    connect(frList->Grid, &QTableView::clicked, this, [this] { RunUiAction([this] { NameClick(); }); });
    UpdateActions();
    resize(360, 420);
}

QStringList TfrmFilterList::Names()
{
    QStringList names;
    frList->ForEachItem([&](QObject* item, int, bool) { names << item->objectName(); });
    return names;
}

void TfrmFilterList::UpdateActions() { actDelete->setEnabled(!frList->Items->IsEmpty()); }

void TfrmFilterList::NameClick()
{
    const QObject* item = frList->CurItem();
    if (!item)
        return;
    if (FSave)
        edName->setText(item->objectName());
    else
        OkClick();
}

void TfrmFilterList::DeleteClick()
{
    // The row is taken out of the list before its object is deleted, so no row is left pointing to
    // a freed object.
    if (QObject* item = frList->TakeCurrent())
        delete item;
    UpdateActions();
}

void TfrmFilterList::OkClick()
{
    RunUiAction([this] {
        if (FSave) {
            const QString name = edName->text().trimmed();
            // Blanks alone count as no name. The throw skips both the assignment of FFilterName
            // and the base OkClick.
            if (name.isEmpty())
                throw EWarning(QStringLiteral("Не указано название фильтра"));
            FFilterName = name;
        } else {
            const QObject* item = frList->CurItem();
            if (!item) {
                // Exec then returns false, so names deleted here stay in the caller's list.
                SetModalResult(mrCancel);   // nothing to load
                return;
            }
            FFilterName = item->objectName();
        }
        TfrmAnketa::OkClick();
    });
}

bool TfrmFilterList::Exec(QStringList& filterList, QString& filterName, bool save)
{
    TfrmFilterList dlg(filterList, save);
    if (dlg.ShowModal() != mrOk)
        return false;
    filterList = dlg.Names();
    filterName = dlg.FilterName();
    return true;
}

} // namespace kel::pos
