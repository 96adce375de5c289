/*
 * Moves fields between a list of free fields and the sort order, passing the same QObject from one
 * to the other: its name is the field, its "Label" property the shown text. The dialog neither
 * reads nor applies a sort; its user fills both lists before showing it and reads SortCols and the
 * check boxes afterwards. The place in SortCols is the sort priority, so a drag has to move the
 * rows themselves and not just their headers.
 */
#include "SortDlg.h"

#include "foundation/db/DataSource.h"
#include "foundation/db/MemTable.h"
#include "foundation/forms/ProfileDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace kel::pos {

TfrmSortDlg::TfrmSortDlg(QWidget* owner) : TfrmAnketa(owner)
{
    setObjectName(QStringLiteral("frmSortDlg"));
    setWindowTitle(QStringLiteral("Сортировка"));
    auto* v = new QVBoxLayout(CPanel);
    auto* lists = new QHBoxLayout;
    AllCols = new TfrGridList(CPanel);
    AllCols->setObjectName(QStringLiteral("AllCols"));
    AllCols->Grid->setColumnHidden(0, true);
    AllCols->Grid->verticalHeader()->setVisible(false);
    AllCols->Items->FBN(u"Name")->SetDisplayLabel(QStringLiteral("Поле"));
    SortCols = new TfrGridList(CPanel);
    SortCols->setObjectName(QStringLiteral("SortCols"));
    SortCols->Items->FBN(u"Name")->SetDisplayLabel(QStringLiteral("Поле"));
    SortCols->Items->FBN(u"Checked")->SetDisplayLabel(QStringLiteral("По убыванию"));
    SortCols->Grid->verticalHeader()->setVisible(true);
    SortCols->Grid->verticalHeader()->setSectionsMovable(true);

    auto* buttons = new QVBoxLayout;
    auto makeButton = [this](const char* name, QStyle::StandardPixmap icon, const QString& hint) {
        auto* b = new QToolButton(CPanel);
        b->setObjectName(QLatin1String(name));
        b->setIcon(style()->standardIcon(icon));
        b->setToolTip(hint);
        return b;
    };
    btnAdd = makeButton("btnAdd", QStyle::SP_ArrowRight, QStringLiteral("Добавить"));
    btnDelete = makeButton("btnDelete", QStyle::SP_ArrowLeft, QStringLiteral("Убрать"));
    btnClear = makeButton("btnClear", QStyle::SP_DialogResetButton, QStringLiteral("Убрать все"));
    buttons->addStretch();
    buttons->addWidget(btnAdd);
    buttons->addWidget(btnDelete);
    buttons->addWidget(btnClear);
    buttons->addStretch();
    lists->addWidget(AllCols);
    lists->addLayout(buttons);
    lists->addWidget(SortCols);
    v->addLayout(lists);

    cbSaveSort = new QCheckBox(QStringLiteral("Сохранить сортировку"), CPanel);
    cbSaveSort->setObjectName(QStringLiteral("cbSaveSort"));
    cbSaveSort->setToolTip(QStringLiteral("Включать при входе в форму"));
    cbResetSort = new QCheckBox(QStringLiteral("Сортировка по-умолчанию"), CPanel);
    cbResetSort->setObjectName(QStringLiteral("cbResetSort"));
    cbResetSort->setToolTip(QStringLiteral("Сбросит сортировку в значение по-умолчанию"));
    v->addWidget(cbSaveSort);
    v->addWidget(cbResetSort);

    connect(btnAdd, &QToolButton::clicked, this, [this] { AddClick(); });
    connect(btnDelete, &QToolButton::clicked, this, [this] { DeleteClick(); });
    connect(btnClear, &QToolButton::clicked, this, [this] { ClearClick(); });
    // Each box clears the other when switched on. Switching off does nothing, so the nested
    // toggled signal ends there and both boxes may be off.
    connect(cbSaveSort, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            cbResetSort->setChecked(false);
    });
    connect(cbResetSort, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            cbSaveSort->setChecked(false);
    });
    connect(SortCols->Grid->verticalHeader(), &QHeaderView::sectionMoved, this, &TfrmSortDlg::RowDragged);
    resize(640, 440);
}

QObject* TfrmSortDlg::FieldItem(const QString& fieldName)
{
    // Owned by the dialog, whichever list holds it. "Label" is not set here: the caller must set
    // it, since a move between the lists takes the shown text from it.
    auto* item = new QObject(this);
    item->setObjectName(fieldName);
    return item;
}

void TfrmSortDlg::AddClick()
{
    QObject* item = AllCols->TakeCurrent();
    if (item)
        SortCols->AddItem(item->property("Label").toString(), item, false);
}

void TfrmSortDlg::BackToAll(QObject* item)
{
    // The descending check is dropped, so a field added again starts ascending. Sorting puts it
    // back in its place by name.
    AllCols->AddItem(item->property("Label").toString(), item, false);
    AllCols->SortByColumn(1, true);
}

void TfrmSortDlg::DeleteClick()
{
    if (QObject* item = SortCols->TakeCurrent())
        BackToAll(item);
}

void TfrmSortDlg::ClearClick()
{
    std::vector<QObject*> items;
    SortCols->ForEachItem([&](QObject* item, int, bool) { items.push_back(item); });
    // The pointers are copied out first, because the rows that lead to the objects are gone after
    // Clear().
    SortCols->Clear();
    for (QObject* item : items)
        BackToAll(item);
}

// A row dragged by its number moves in the order; the header goes back to plain numbering.
void TfrmSortDlg::RowDragged(int logical, int oldVisual, int newVisual)
{
    QHeaderView* header = SortCols->Grid->verticalHeader();
    {
        // Undoes the visual move so that row numbers and header positions agree again. Signals are
        // blocked because moveSection would emit sectionMoved and call this method once more.
        const QSignalBlocker block(header);
        header->moveSection(newVisual, oldVisual);
    }
    Q_UNUSED(logical);
    SortCols->Grid->selectRow(oldVisual);
    SortCols->dsItems->SetCurrentRow(oldVisual);
    const int step = newVisual > oldVisual ? 1 : -1;
    // One step per row passed: a drag from 1 to 4 runs for i = 1, 2, 3 with step 1, a drag from 4
    // to 1 for i = 4, 3, 2 with step -1.
    for (int i = oldVisual; i != newVisual; i += step)
        SortCols->MoveCurrent(step);
}

} // namespace kel::pos
