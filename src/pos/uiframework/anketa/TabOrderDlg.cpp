/*
 * Turns a tab container's states into grid rows the user can reorder and check, then turns the
 * rows back into states. The constructor builds the grid, buttons and reset box; Exec loads the
 * rows, waits in ShowModal and rebuilds the container on OK. The grid's list holds the order, so a
 * header drag is replayed on it as single-row moves. No control's focus policy or place in the
 * focus chain changes here: applying the result, or honouring the reset flag, is left to the
 * caller.
 */
#include "TabOrderDlg.h"

#include "foundation/db/MemTable.h"
#include "uiframework/dbctrls/DBEditsEh.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace kel::pos {

namespace {

// "&Name" shows as "Name"; "&&" stays one "&".
QString StripMnemonic(QString s)
{
    // Doubled ampersands are parked as a control character first, or the removal below would take
    // them too: "Save && &Close" becomes "Save & Close".
    s.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    s.remove(QLatin1Char('&'));
    s.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return s;
}

QString CaptionOf(QWidget* control)
{
    const QVariant caption = control->property("Caption");
    // A valid Caption property wins even when its text is empty; the type checks below are then
    // skipped.
    if (caption.isValid())
        return caption.toString();
    if (auto* b = qobject_cast<QAbstractButton*>(control))
        return b->text();
    if (auto* g = qobject_cast<QGroupBox*>(control))
        return g->title();
    if (QTabWidget* tabs = TabPageOwner(control))
        return tabs->tabText(tabs->indexOf(control));
    return {};
}

} // namespace

QString TabDisplayName(QWidget* control)
{
    if (!control)
        return {};
    if (TDBControlEh* db = AsDBControl(control); db && db->ControlLabel()->Visible()
                                                 && !db->ControlLabel()->Caption().isEmpty())
        return db->ControlLabel()->Caption();
    // An empty caption falls through to the field's label and finally the object name. Mnemonics
    // are stripped only here; the attached label's caption above is returned as it is.
    if (const QString c = StripMnemonic(CaptionOf(control)); !c.isEmpty())
        return c;
    const QVariant field = control->property("DataField");
    const QVariant source = control->property("DataSource");
    if (field.isValid() && source.isValid())
        if (auto* ds = qobject_cast<TDataSource*>(source.value<QObject*>()); ds && ds->DataSet())
            if (const TField* f = ds->DataSet()->FindField(field.toString()))
                return f->DisplayLabel();
    return control->objectName();
}

TfrmTabOrderDlg::TfrmTabOrderDlg(QWidget* owner) : TfrmAnketa(owner)
{
    setObjectName(QStringLiteral("frmTabOrderDlg"));
    setWindowTitle(QStringLiteral("Порядок обхода полей"));
    SetBorderStyle(bsSizeable);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setMinimumSize(420, 500);
    // Closing destroys the dialog, so it must be created with new, not on the stack.
    setAttribute(Qt::WA_DeleteOnClose);

    auto* v = new QVBoxLayout(CPanel);
    frGrid = new TfrGridList(CPanel);
    frGrid->setObjectName(QStringLiteral("frGrid"));
    TMemTable* items = frGrid->Items;
    items->FieldByName(u"Name")->SetDisplayLabel(QStringLiteral("Поле\\Группа"));
    items->FieldByName(u"Checked")->SetDisplayLabel(QStringLiteral("TabStop"));
    QTableView* grid = frGrid->Grid;
    // The name first, then the check box; the row numbers are the handle for dragging.
    grid->horizontalHeader()->moveSection(1, 0);
    grid->verticalHeader()->setVisible(true);
    grid->verticalHeader()->setSectionsMovable(true);
    connect(grid->verticalHeader(), &QHeaderView::sectionMoved, this,
            [this](int logical, int oldVisual, int newVisual) { RowDragged(logical, oldVisual, newVisual); });
    v->addWidget(frGrid, 1);

    auto* h = new QHBoxLayout;
    btnUp = new QToolButton(CPanel);
    btnUp->setObjectName(QStringLiteral("btnUp"));
    // setDefaultAction copies the action's tool tip to the button, so the button's own hint has to
    // be set after it.
    btnUp->setDefaultAction(frGrid->actUp);
    btnUp->setToolTip(QStringLiteral("Поле вверх (можно тащить за номер)"));
    btnDown = new QToolButton(CPanel);
    btnDown->setObjectName(QStringLiteral("btnDown"));
    btnDown->setDefaultAction(frGrid->actDown);
    btnDown->setToolTip(QStringLiteral("Поле вниз (можно тащить за номер)"));
    cbReset = new QCheckBox(QStringLiteral("Сброс в настройку по-умолчанию"), CPanel);
    cbReset->setObjectName(QStringLiteral("cbReset"));
    h->addWidget(btnUp);
    h->addWidget(btnDown);
    h->addStretch(1);
    h->addWidget(cbReset);
    v->addLayout(h);
    // The buttons carry the actions, whose own hints would replace the buttons' on change.
    for (QToolButton* b : {btnUp, btnDown}) {
        const QString hint = b->toolTip();
        connect(b->defaultAction(), &QAction::changed, b, [b, hint] { b->setToolTip(hint); });
    }
}

void TfrmTabOrderDlg::RowDragged(int /*logical*/, int oldVisual, int newVisual)
{
    // The header only carries the gesture: the list itself moves and the header goes back to
    // one row per place.
    QHeaderView* header = frGrid->Grid->verticalHeader();
    {
        // Moving the section back emits sectionMoved again, which would re-enter this method.
        const QSignalBlocker block(header);
        header->moveSection(newVisual, oldVisual);
    }
    // The header is restored after every drag, so a visual index is also a row number. Dragging
    // row 1 to place 3 makes two moves down; 3 to 1 makes two moves up.
    frGrid->dsItems->SetCurrentRow(oldVisual);
    const int step = newVisual > oldVisual ? 1 : -1;
    for (int i = oldVisual; i != newVisual; i += step)
        frGrid->MoveCurrent(step);
}

bool TfrmTabOrderDlg::Exec(TTabContainer& container, bool& reset)
{
    // Rows follow the order of Items, not the TabOrder numbers, so the list must come in sorted.
    // States whose control has been destroyed get no row and drop out of the container on OK.
    for (const TTabState& s : container.Items)
        if (s.Control)
            frGrid->AddItem(TabDisplayName(s.Control), s.Control, s.TabStop);
    frGrid->Items->First();
    const int result = ShowModal();
    frGrid->edSearch->clear();
    // Without OK neither container nor reset is written, so the caller must not read an
    // uninitialised reset.
    if (result != mrOk)
        return false;
    reset = cbReset->isChecked();
    // The states are rebuilt even when reset is checked; each row's index becomes its TabOrder.
    container.Clear();
    frGrid->ForEachItem([&container](QObject* item, int index, bool checked) {
        container.AddItem(qobject_cast<QWidget*>(item), index, checked);
    });
    return true;
}

} // namespace kel::pos
