/*
 * Shows, beside a master form, the trade categories linked to the master's goods and the
 * department's stock in the selected category, and hands the picked party back to that master.
 * RefreshItems reads the master's parameters and reopens the group list; scrolling that list runs
 * GroupsScrolled, which is what opens the item list. The groups therefore have to be opened after
 * the items are closed, and the items are never opened on their own. A choice travels back as an
 * IID through AltChoice.
 */
#include "TKChains.h"

#include "GoodsProcs.h"
#include "ListColumns.h"
#include "StockPos.h"

#include "foundation/MoneyFunc.h"
#include "foundation/db/IBCQueryEx.h"
#include "foundation/dict/DepsDM.h"
#include "foundation/dict/MedDM.h"
#include "receipt/SaleWindow.h"
#include "uiframework/grid/DBGridEh.h"
#include "uiframework/grid/GridExFrame.h"
#include "uiframework/highlight/PaintGrid.h"
#include "uiframework/highlight/PaintItem.h"
#include "uiframework/highlight/UiGuard.h"
#include "uiframework/props/PropsDM.h"
#include "uiframework/reportwin/GridWindowParts.h"

#include <QKeyEvent>
#include <QMenu>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

namespace kel::pos {

TdfTKChains::TdfTKChains(QWidget* owner) : TdfBase(owner)
{
    setObjectName(QStringLiteral("dfTKChains"));
    setWindowTitle(QStringLiteral("Замены и допродажи"));
    resize(600, 250);

    qrGroups = new TIBCQueryEx(this);
    qrGroups->setObjectName(QStringLiteral("qrGroups"));
    UseMainConnection(qrGroups);
    qrGroups->SetReadOnly(true);
    // The join yields the master's category once per chain row, hence the distinct: master 5
    // chained to 7 and 9 gives 5 twice, then 5, 7 and 9 once each. Linked categories are listed
    // regardless of UP_SELL, the master's own only when its UP_SELL is 1; the iif puts it first.
    qrGroups->SetSQL(QStringList{QStringLiteral("select distinct t.TK_ID, t.TK_NAME"),
                                 QStringLiteral("from TRADEKIND m"),
                                 QStringLiteral("  left outer join TK_CHAIN c on c.MAIN_ID=m.TK_ID"),
                                 QStringLiteral("  left outer join TRADEKIND t on t.TK_ID in (m.TK_ID, c.CHAIN_ID)"),
                                 QStringLiteral("where m.TK_ID=:tk_id and (t.UP_SELL=1 or t.TK_ID<>m.TK_ID) "),
                                 QStringLiteral("order by iif(t.TK_ID=:TK_ID, 0, 1), t.TK_NAME")});
    qrGroups->AddField(QStringLiteral("TK_ID"), ftInteger)->SetVisible(false);
    qrGroups->AddField(QStringLiteral("TK_NAME"), ftString, 200)->SetDisplayLabel(QStringLiteral("Группа"));
    // The category parameter is the master's, the same value in both places.
    qrGroups->BeforeOpen = [this](TDataSet&) { qrGroups->ParamByName(u"TK_ID")->SetValue(GetParam(QStringLiteral("TK_ID"))); };
    qrGroups->AfterScroll = [this](TDataSet&) { GroupsScrolled(); };

    qrItems = new TIBCQueryEx(this);
    qrItems->setObjectName(QStringLiteral("qrItems"));
    UseMainConnection(qrItems);
    qrItems->SetReadOnly(true);
    // The 17 in the order by is a column position, here ratesum, so a column added or removed
    // before it means changing the number. The condition on PROP_ID sits in the join, not in the
    // where, so goods without that property stay in the list, sorted last. The join on 1=1
    // likewise keeps a stock row for which PR_ITEM_SCORE returns nothing.
    qrItems->SetSQL(QStringList{
        QStringLiteral("select i.IID, md.MED_ID, md.MED_NAME, md.VENDOR_ID, md.inter_id, st.qtty as sqtty, i.RPRICE,"),
        QStringLiteral("  i.LPRICE, i.DIVISOR, iif(i.BAD=1, i.BAD, 0) as BAD, i.VALID_DATE, md.vbarcode, i.PART_CLOSEDATE,"),
        QStringLiteral("  i.PROMO, st.PLACE_ID, sc.SCORE, i.RPRICE-i.SALLPRICE as ratesum"),
        QStringLiteral("from STOCK st"),
        QStringLiteral("  inner join ITEMS i on i.IID=st.IID"),
        QStringLiteral("  inner join medicine md on md.MED_ID=st.MED_ID"),
        QStringLiteral("  left outer join MEDPROPS mp on mp.MED_ID=md.MED_ID and mp.PROP_ID=52"),
        QStringLiteral("  left outer join PR_ITEM_SCORE(st.IID, st.DEP_ID) sc on 1=1"),
        QStringLiteral("where st.DEP_ID=:dep_id and st.qtty>0 and md.TK_ID=:TK_ID"),
        QStringLiteral("  and not md.KIND_ID in (3, 16)"),
        QStringLiteral("order by mp.VAL_NUM nulls last, sc.SCORE desc, 17 desc")});
    const struct {
        const char* name;
        TFieldType type;
        int size;
        const char* label;
        const char* format;
    } fields[] = {
        {"IID", ftLargeint, 0, "Штрих-код", nullptr},
        {"MED_ID", ftInteger, 0, "Код товара", nullptr},
        {"MED_NAME", ftString, 250, "Товар", nullptr},
        {"VENDOR_ID", ftInteger, 0, "Код производителя", nullptr},
        {"INTER_ID", ftInteger, 0, "Код МНН", nullptr},
        {"SQTTY", ftInteger, 0, "Кол-во в отделе", nullptr},
        {"RPRICE", ftBCD, 0, "Цена розничная", "#,##0.00"},
        {"LPRICE", ftBCD, 0, "Цена льготная ", "#,##0.00"},
        {"DIVISOR", ftInteger, 0, "Делитель", nullptr},
        {"BAD", ftSmallint, 0, "Брак", nullptr},
        {"VALID_DATE", ftDate, 0, "Срок годности", nullptr},
        {"VBARCODE", ftString, 13, "ШКП", nullptr},
        {"PART_CLOSEDATE", ftDate, 0, "Дата поставки", nullptr},
        {"PROMO", ftString, 50, "Рекламная  акция", nullptr},
        {"PLACE_ID", ftInteger, 0, "Код МХ", nullptr},
        {"SCORE", ftBCD, 0, "Баллы сотрудника", "#0.00"},
        {"RATESUM", ftBCD, 0, "Наценка руб", "#,##0.00"},
    };
    for (const auto& d : fields) {
        TField* f = qrItems->AddField(QString::fromLatin1(d.name), d.type, d.size);
        f->SetDisplayLabel(QString::fromUtf8(d.label));
        if (d.format)
            f->SetDisplayFormat(QString::fromLatin1(d.format));
    }
    // Only the displayed text depends on DIVISOR; the field's value stays the plain integer from
    // STOCK. DIVISOR must remain in the select for this to work.
    qrItems->FBN(u"SQTTY")->OnGetText = [](TField& f, QString& text, bool) {
        text = FieldQttyGetText(f.Value(), f.DataSet()->FBN(u"DIVISOR")->Value());
    };
    // The dictionary modules may be absent, so each one is tested before its dataset is taken. The
    // item columns further down refer to these lookup fields by name.
    AddLookupIfLoaded(qrItems, "VendorName", 60, dmMed ? dmMed->qrVendor : nullptr, "VENDOR_ID", "VENDOR_NAME",
                      "VENDOR_ID");
    AddLookupIfLoaded(qrItems, "InterName", 100, dmMed ? dmMed->qrMNN : nullptr, "INTER_ID", "INTER_NAME", "INTER_ID");
    AddLookupIfLoaded(qrItems, "PlaceName", 60, dmDeps ? dmDeps->qrPlaces : nullptr, "PLACE_ID", "PLACE_NAME",
                      "PLACE_ID");

    // ---- the two lists side by side
    auto* central = new QWidget(this);
    auto* lay = new QVBoxLayout(central);
    lay->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(central);
    Splitter = new QSplitter(Qt::Horizontal, central);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    lay->addWidget(Splitter);
    frGroups = new TfrGridEx(this, QStringLiteral("frGroups"));
    frGroups->setParent(Splitter);
    frItems = new TfrGridEx(this, QStringLiteral("frItems"));
    frItems->setParent(Splitter);
    Splitter->addWidget(frGroups);
    Splitter->addWidget(frItems);
    // Index 1 is the item list, so it takes the extra width when the panel grows.
    Splitter->setStretchFactor(1, 3);
    for (TfrGridEx* fr : {frGroups, frItems}) {
        fr->SetLoadingStatus(false);
        // Opening is left to RefreshItems and GroupsScrolled, which set the parameters and keep
        // the order of the two queries.
        fr->SetAutoOpenDS(false);
        fr->Grid->SetReadOnly(true);
        fr->Grid->SetFooterRowCount(0);
        fr->Grid->SetSearchPanelVisible(false);
        // Both frames exist by this point, which eventFilter relies on, as it reads both views on
        // every event.
        fr->Grid->View()->installEventFilter(this);
    }
    frGroups->dsGrid->SetDataSet(qrGroups);
    AddDesignedColumns(frGroups->Grid->Columns(), qrGroups, {{"TK_NAME", "Группа", true}});
    frItems->dsGrid->SetDataSet(qrItems);
    AddDesignedColumns(frItems->Grid->Columns(), qrItems,
                       {{"MED_NAME", "Товар", true}, {"VendorName", "Производитель", true},
                        {"RPRICE", "Цена розничная", true}, {"SQTTY", "Кол-во в отделе", true},
                        {"InterName", "МНН", false}, {"VBARCODE", "ШКП", false}, {"LPRICE", "Цена льготная ", false},
                        {"DIVISOR", "Делитель", false}, {"VALID_DATE", "Срок годности", false},
                        {"PlaceName", "МХ", false}, {"PART_CLOSEDATE", "Дата поставки", false},
                        {"SCORE", "Баллы сотрудника", false}, {"PROMO", "Рекламная  акция", false},
                        {"RATESUM", "Наценка руб", false}, {"IID", "Штрих-код", false},
                        {"MED_ID", "Код товара", false}, {"INTER_ID", "Код МНН", false}});

    // The master's own category in green.
    TGetCellParamsEvent groupColors = frGroups->Grid->OnGetCellParams;
    // The handler found on the grid runs first, so the green replaces its font colour while its
    // background is kept.
    frGroups->Grid->OnGetCellParams = [this, groupColors](TGridColumn* column, int row, QColor& font, QColor& back) {
        if (groupColors)
            groupColors(column, row, font, back);
        // The field must be read for the row being painted, not for the current one.
        const TDataSet::TViewRowScope scope(*qrGroups, row);
        const QVariant master = GetParam(QStringLiteral("TK_ID"));
        // Without the null test an absent category would turn into 0 and could match a real TK_ID
        // of 0.
        if (!master.isNull() && qrGroups->FBN(u"TK_ID")->AsInteger() == master.toInt())
            font = QColor(0, 128, 0);
    };
    // Items: synonyms of the master in blue; the goods-property items.
    TPaintGrid* paint = frItems->PaintGrid;
    // The id SYNONIM is the one EventItemTrue compares with, so the spelling has to stay the same
    // in all three places.
    paint->OnPopulateDefItems = [](TPaintGrid& g, TPaintItemList& items) {
        items.Add(TEventItem::CreateDef(&g, QStringLiteral("Синоним"), QStringLiteral("SYNONIM")))
            ->SetFontColor(clBlue);
    };
    paint->OnPopulateAllItems = [](TPaintGrid& g, TPaintItemList& items) {
        items.Add(TEventItem::CreateDef(&g, QStringLiteral("Синоним"), QStringLiteral("SYNONIM")));
        if (dmProps)
            dmProps->AddPropPaintItems(&g, items);
    };
    // Any id other than SYNONIM is answered false here.
    paint->OnEventItem = [this](TPaintGrid&, const QString& id, bool& isTrue) { isTrue = EventItemTrue(id); };
    // Runs the frame's own tick work first, then renews the state of the choice. The master's
    // status panels are touched only while the item list has the focus, so ticks do not overwrite
    // them from a list the cashier is not in.
    frItems->OnGridTimer = [this] {
        frItems->GridTimerTimer();
        UpdateActions();
        if (frItems->Grid->View()->hasFocus())
            ItemsFocusedOrTicked();
    };

    // One action object serves as the item list's default action and in both menus, so enabling it
    // in UpdateActions covers every way of choosing.
    actChoice = new QAction(QStringLiteral("Выбор"), this);
    actChoice->setObjectName(QStringLiteral("actChoice"));
    connect(actChoice, &QAction::triggered, this, [this] { RunUiAction([this] { actChoiceExecute(); }); });
    frItems->SetDefAction(actChoice);
    // With an empty menu value(0) gives nullptr, and insertAction then appends.
    PopupMenu->insertAction(PopupMenu->actions().value(0), actChoice);
    auto* itemsMenu = new QMenu(this);
    itemsMenu->setObjectName(QStringLiteral("ItemsMenu"));
    itemsMenu->addActions({actChoice, frItems->actGridCopy, frItems->actColumnSet, frItems->actColumnAutoWidth,
                           frItems->actPaintGrid});
    QTableView* view = frItems->Grid->View();
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    // The action's state is renewed before the menu opens, without waiting for the next tick. The
    // position comes in viewport coordinates, so it is the viewport that maps it.
    connect(view, &QWidget::customContextMenuRequested, this, [this, itemsMenu, view](const QPoint& pos) {
        UpdateActions();
        itemsMenu->popup(view->viewport()->mapToGlobal(pos));
    });
    UpdateActions();
}

TdfTKChains::~TdfTKChains() = default;

void TdfTKChains::FormShow()
{
    // The lists are bound by their frames when the panel shows; the refresh that follows opens them.
    TdfBase::FormShow();
}

// Reopens the lists only when the master's party changes: 501 after 501 keeps the selected group
// and row, 502 reloads. An IID of 0 identifies no party, so it reloads each time. FMNN is renewed
// in either case and before the opening, so that synonyms are judged against the new master.
void TdfTKChains::RefreshItems()
{
    const qint64 iid = GetParamDef(QStringLiteral("IID"), 0).toLongLong();
    FMNN = GetParamDef(QStringLiteral("INTER_ID"), -1).toInt();
    if (iid != FIID || iid == 0) {
        FIID = iid;
        // Closing the items first keeps GroupsScrolled from taking its early return on rows of the
        // previous master. If the new group list is empty, the items simply stay closed.
        qrItems->Close();
        qrGroups->Close();
        qrGroups->Open();
    }
    UpdateActions();
}

// Loads the items of the current group. A scroll that ends on the same category while the items
// are open does nothing; going from 5 to 7 closes the query, sets both parameters and opens it
// again. The department is read from the master at each such reload.
void TdfTKChains::GroupsScrolled()
{
    if (!qrGroups->Active() || qrGroups->IsEmpty())
        return;
    const QVariant tk = qrGroups->FBN(u"TK_ID")->Value();
    TParam* p = qrItems->ParamByName(u"TK_ID");
    if (qrItems->Active() && p->Value() == tk)
        return;
    qrItems->Close();
    p->SetValue(tk);
    qrItems->ParamByName(u"dep_id")->SetValue(GetParam(QStringLiteral("DEP_ID")));
    qrItems->Open();
    UpdateActions();
}

// An item is a synonym when its INTER_ID equals the master's: with FMNN 310 a row with 310 is
// true, one with 311 or null is false. The fallback of -1 set in RefreshItems stands for a master
// that supplies no INTER_ID.
bool TdfTKChains::EventItemTrue(const QString& itemID)
{
    if (itemID != u"SYNONIM" || !qrItems->Active() || qrItems->IsEmpty())
        return false;
    const TField* inter = qrItems->FBN(u"INTER_ID");
    return !inter->IsNull() && inter->AsInteger() == FMNN;
}

void TdfTKChains::UpdateActions()
{
    TdfBase::UpdateActions();
    // Guards against a call that arrives before the constructor has created the action.
    if (!actChoice)
        return;
    ISaleWindow* sale = SaleWindow();
    // Choosing needs a current item, an existing sale window and its right to choose from stock.
    actChoice->setEnabled(qrItems->Active() && !qrItems->IsEmpty() && sale && sale->StockChoiceRight());
}

void TdfTKChains::actChoiceExecute()
{
    // The state may have gone stale since the last tick, so it is computed again before it is
    // trusted.
    UpdateActions();
    if (!actChoice->isEnabled())
        return;
    // The IID is copied out before the call, because AltChoice may close the master window, as the
    // stock list does.
    const qint64 iid = qrItems->FBN(u"IID")->AsLargeInt();
    ISaleWindow* sale = SaleWindow();
    QWidget* master = MasterForm();
    // The master is a QWidget, so it is cast to the interface before being compared with the sale
    // window. The sale window is tried first, then any other master that implements
    // IAltChoiceMaster; with neither, nothing happens.
    if (sale && master && dynamic_cast<ISaleWindow*>(master) == sale)
        sale->AltChoice(iid);
    else if (auto* choice = dynamic_cast<IAltChoiceMaster*>(master))
        choice->AltChoice(iid);
}

void TdfTKChains::ItemsFocusedOrTicked()
{
    // The cast gives null for any other kind of master, which has no such status panels to update.
    if (auto* stock = qobject_cast<TfrmStockPos*>(MasterForm()))
        stock->UpdateStatusBar();
}

bool TdfTKChains::eventFilter(QObject* o, QEvent* e)
{
    QTableView* groups = frGroups->Grid->View();
    QTableView* items = frItems->Grid->View();
    // Updates the panels as soon as the focus arrives. The event is not consumed and still reaches
    // the base class.
    if (o == items && e->type() == QEvent::FocusIn)
        ItemsFocusedOrTicked();
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Returning true keeps the grid from also handling the key. With a modifier such as Shift
        // the arrow is left to the grid.
        if (o == groups && k->key() == Qt::Key_Right && k->modifiers() == Qt::NoModifier) {
            items->setFocus(Qt::OtherFocusReason);
            return true;
        }
        if (o == items && k->key() == Qt::Key_Left && k->modifiers() == Qt::NoModifier) {
            const std::vector<TGridColumn*> visible = frItems->Grid->Columns().VisibleInOrder();
            // Left leaves the list only from the first visible column in the present order; from
            // the second one it moves a cell as usual.
            if (!visible.empty() && frItems->Grid->CurrentGridColumn() == visible.front()) {
                groups->setFocus(Qt::OtherFocusReason);
                return true;
            }
        }
    }
    return TdfBase::eventFilter(o, e);
}

} // namespace kel::pos
