/*
 * Lists the goods of the day that are in stock for the current point of sale and puts the chosen
 * row into the receipt. The constructor sets up the statement, its fields, the grid columns and
 * the add action. RefreshItems reloads only when another document id arrives, and ItemsBeforeOpen
 * then binds the point of sale. The add action depends on both the list and the sale window, so
 * its state is worked out again just before it runs.
 */
#include "ProAptDayMeds.h"

#include "ListColumns.h"

#include "foundation/db/IBCQueryEx.h"
#include "sale/PosDM.h"
#include "receipt/SaleWindow.h"
#include "uiframework/grid/DBGridEh.h"
#include "uiframework/grid/GridExFrame.h"
#include "uiframework/highlight/UiGuard.h"

#include <QHeaderView>
#include <QTableView>

namespace kel::pos {

// The header style sheet in the constructor spells out the same three numbers; change both
// together.
QColor MoneyGreen() { return QColor(192, 220, 192); }

TdfProAptDayMeds::TdfProAptDayMeds(QWidget* owner) : TfrmDockGridBase(owner)
{
    setObjectName(QStringLiteral("dfProAptDayMeds"));
    setWindowTitle(QStringLiteral("Товары дня"));
    // One row per stock item, so the same goods can appear several times, lowest PRIORITY first.
    // The quantity must exceed the divisor: with DIVISOR 10 a QTTY of 10 is left out and 11 is
    // listed.
    qrItems->SetSQL(QStringList{
        QStringLiteral("select i.IID, md.MED_ID, md.MED_NAME, md.VENDOR_ID, md.COUNTRY_ID, st.QTTY, i.DIVISOR, i.RPRICE,"),
        QStringLiteral("  em.PRIORITY, em.PLAN_QTTY_PROVISOR"),
        QStringLiteral("from PRO_EVENTS e"),
        QStringLiteral("  inner join PRO_EVENT_MEDS em on em.EVENT_ID=e.EVENT_ID"),
        QStringLiteral("  inner join EXT_MEDICINE ex on ex.CODETYPE=5044 and ex.EXT_CODE=em.EXT_CODE"),
        QStringLiteral("  inner join PRO_EVENT_DEPS_MEDS dm on dm.EVENT_ID=e.EVENT_ID+0 and dm.EXT_GUID=em.EXT_GUID||''"),
        QStringLiteral("  inner join PRO_DEPARTMENT ed on ed.EXT_ID=dm.EXT_DEP_ID"),
        QStringLiteral("  inner join ORGANIZATION o on o.NODE_ID=ed.NODE_ID"),
        QStringLiteral("  inner join DEPARTMENT dp on dp.NODE_ID=o.NODE_ID"),
        QStringLiteral("  inner join KM_DEPS pd on pd.DEP_ID=dp.DEP_ID and pd.POS_ID=:pos_id"),
        QStringLiteral("  inner join medicine md on md.MED_ID=ex.MED_ID"),
        QStringLiteral("  inner join STOCK st on st.DEP_ID=dp.DEP_ID and st.MED_ID=md.MED_ID"),
        QStringLiteral("  inner join ITEMS i on i.IID=st.IID"),
        QStringLiteral("where e.IS_DELETED=0 and current_date between e.START_DATE and e.END_DATE"),
        QStringLiteral("  and e.EVENT_TYPE=60"),
        QStringLiteral("  and st.QTTY>i.DIVISOR"),
        QStringLiteral("order by em.PRIORITY")});
    // The names must match the columns selected above. IID is declared as a large integer because
    // actAddItemExecute reads it as one.
    DeclareItemsFields({
        {"IID", ftLargeint, 0, "Штрих-код", false},
        {"MED_ID", ftInteger, 0, "Код товара", false},
        {"MED_NAME", ftString, 250, "Товар дня", true},
        {"VENDOR_ID", ftInteger, 0, "Производитель", false},
        {"COUNTRY_ID", ftInteger, 0, "Страна", false},
        {"QTTY", ftInteger, 0, "Кол-во", true},
        {"DIVISOR", ftInteger, 0, "Делитель", false},
        {"RPRICE", ftBCD, 0, "Цена розничная", true, "#,##0.00"},
        {"PRIORITY", ftInteger, 0, "Приоритет", false},
        {"PLAN_QTTY_PROVISOR", ftInteger, 0, "План сотрудника шт", true},
    });
    ShowQttyWithDivisor(QStringLiteral("QTTY"));
    AddDesignedColumns(frGrid->Grid->Columns(), qrItems,
                       {{"MED_NAME", "Товар дня", true}, {"QTTY", "Кол-во", true}, {"RPRICE", "Цена розничная", true},
                        {"PLAN_QTTY_PROVISOR", "План сотрудника шт", true}, {"IID", "Штрих-код", false},
                        {"MED_ID", "Код товара", false}, {"VENDOR_ID", "Производитель", false},
                        {"COUNTRY_ID", "Страна", false}, {"DIVISOR", "Делитель", false},
                        {"PRIORITY", "Приоритет", false}});
    // Titles and row indicator in money green; the whole row is highlighted.
    QTableView* view = frGrid->Grid->View();
    const QString green = QStringLiteral("QHeaderView::section { background-color: rgb(192, 220, 192); }");
    view->horizontalHeader()->setStyleSheet(green);
    view->verticalHeader()->setStyleSheet(green);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);

    actAddItem = new QAction(QStringLiteral("Добавить в чек"), this);
    actAddItem->setObjectName(QStringLiteral("actAddItem"));
    connect(actAddItem, &QAction::triggered, this, [this] { RunUiAction([this] { actAddItemExecute(); }); });
    // Goes in before the menu's first action; for an empty menu value(0) is null and insertAction
    // appends instead.
    PopupMenu->insertAction(PopupMenu->actions().value(0), actAddItem);
    frGrid->SetDefAction(actAddItem);
    // Gives the new action its starting state, so it has to come after the action is created.
    UpdateActions();
}

void TdfProAptDayMeds::ItemsBeforeOpen()
{
    TfrmDockGridBase::ItemsBeforeOpen();
    // Bound at each opening, so the list follows the current point of sale; 0 is used when there
    // is no dmPos.
    qrItems->ParamByName(u"pos_id")->SetAsInteger(dmPos ? dmPos->PosID() : 0);
}

// A missing or zero DOC_ID and a repeated one change nothing: after 15 is loaded, the ids 15, 0,
// 16 cause one reload, at 16.
void TdfProAptDayMeds::RefreshItems()
{
    const qint64 docId = GetParamDef(QStringLiteral("DOC_ID"), 0).toLongLong();
    if (docId == 0 || docId == FLastDocID)
        return;
    // Remembered before the reload, so one that throws is not repeated for the same document.
    FLastDocID = docId;
    TfrmDockGridBase::RefreshItems();
}

void TdfProAptDayMeds::UpdateActions()
{
    TfrmDockGridBase::UpdateActions();
    // The action is created late in the constructor; a call before that does only the base part.
    if (!actAddItem)
        return;
    ISaleWindow* sale = SaleWindow();
    actAddItem->setEnabled(qrItems->Active() && !qrItems->IsEmpty() && sale && sale->StockChoiceRight());
}

void TdfProAptDayMeds::actAddItemExecute()
{
    // The stock list, the sale window or the right may have changed since the last update, so the
    // state is refreshed and tested before anything is added.
    UpdateActions();
    if (!actAddItem->isEnabled())
        return;
    // The row's IID is passed, not MED_ID, since several rows may share the same goods. Without a
    // master sale window nothing happens.
    if (ISaleWindow* sale = MasterSaleWindow())
        sale->AltChoice(qrItems->FBN(u"IID")->AsLargeInt());
}

} // namespace kel::pos
