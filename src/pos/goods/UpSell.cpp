/*
 * Fills a docked list of replacement goods for the master row and hands the chosen party to a sale
 * or to the master form. The constructor builds the queries, columns, actions and highlighting.
 * Before the list opens, ItemsBeforeOpen puts the score filter into the SQL, looks up the master's
 * price segment for the sort, and stores the master's international name and score. EventItemTrue
 * compares the current row with those two stored values, so they must belong to the same master as
 * the open list. UpdateActions decides whether the row can be added, and actAddItemExecute asks it
 * again before acting.
 */
#include "UpSell.h"

#include "ListColumns.h"

#include "foundation/db/IBCQueryEx.h"
#include "foundation/dict/DepsDM.h"
#include "foundation/dict/MedDM.h"
#include "foundation/forms/FrmStorage.h"
#include "receipt/SaleWindow.h"
#include "uiframework/grid/DBGridEh.h"
#include "uiframework/grid/GridExFrame.h"
#include "uiframework/highlight/PaintGrid.h"
#include "uiframework/highlight/PaintItem.h"
#include "uiframework/highlight/UiGuard.h"
#include "uiframework/props/PropsDM.h"
#include "uiframework/reportwin/GridWindowParts.h"

#include "GoodsProcs.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>

namespace kel::pos {

namespace {

constexpr TColor kSynonymBack = 0xFFDFFF;               // $00BBGGRR: RGB 255, 223, 255
constexpr TColor kGrayText = TColor(0xFF000011);        // clGrayText
constexpr int kCheckedImage = 10;
const QString kScoreOnly = QStringLiteral("ScoreOnly");

} // namespace

TdfUpSell::TdfUpSell(QWidget* owner) : TfrmDockGridBase(owner)
{
    setObjectName(QStringLiteral("dfUpSell"));
    setWindowTitle(QStringLiteral("Замены"));

    // The inner select numbers the parties of a goods and num=1 keeps the best one. Parties with
    // stock below their divisor, or dated today or earlier, drop out before the numbering; a party
    // without a date stays. With bounds 200 and 500, a price of 199.99 gives segment 1, 200 gives
    // 2 and 500 gives 3. Without a TK_PRICES row both comparisons are unknown, so the result is 2.
    // The left join on 1=1 keeps a party for which the score procedure returns no row. A phrase
    // stored for this pair of goods wins over POS_INFO.
    qrItems->SetSQL(QStringList{
        QStringLiteral("select x.*, coalesce(s.KEY_PHRASE, md.POS_INFO) as key_phrase, md.VENDOR_ID"),
        QStringLiteral("from ("),
        QStringLiteral("  select i.IID, md.MED_ID, md.MED_NAME, md.INTER_ID, i.RPRICE, st.QTTY, i.DIVISOR, i.VALID_DATE,"),
        QStringLiteral("    st.PLACE_ID, iif(i.RPRICE>=tp.HIGH_BOUND, 3, iif(i.RPRICE<tp.MIDDLE_BOUND, 1, 2)) as price_segment,"),
        QStringLiteral("    sc.SCORE, i.RPRICE-i.SALLPRICE as ratesum,"),
        QStringLiteral("    ROW_NUMBER() OVER (partition by md.MED_ID"),
        QStringLiteral("      order by sc.score desc, i.VALID_DATE, i.PART_CLOSEDATE) as num"),
        QStringLiteral("  from medicine md"),
        QStringLiteral("    inner join TRADEKIND tk on tk.TK_ID=md.TK_ID"),
        QStringLiteral("    inner join STOCK st on st.MED_ID=md.MED_ID and st.DEP_ID=:DEP_ID"),
        QStringLiteral("    inner join ITEMS i on i.IID=st.IID"),
        QStringLiteral("    left outer join TK_PRICES tp on tp.TK_ID=md.TK_ID"),
        QStringLiteral("    left outer join PR_ITEM_SCORE_ALL(st.iid, st.DEP_ID) sc on 1=1"),
        QStringLiteral("  where md.TK_ID=:TK_ID and tk.UP_SELL=1"),
        QStringLiteral("    and md.MED_ID<>:MED_ID"),
        QStringLiteral("    and st.QTTY>=i.DIVISOR"),
        QStringLiteral("    and (i.VALID_DATE is null or i.VALID_DATE>current_date)"),
        QStringLiteral(") x"),
        QStringLiteral("  inner join medicine md on md.MED_ID=x.MED_ID"),
        QStringLiteral("  left outer join MED_SUBSTITUTE s on s.MED_ID=:MED_ID and s.SUB_ID=x.MED_ID"),
        QStringLiteral("where x.num=1"),
        QStringLiteral("&SCORE_ONLY"),
        QStringLiteral("order by iif(x.price_segment=:price_segment, 0, 1), x.score desc, x.ratesum desc,  x.MED_NAME, x.MED_ID")});
    qrItems->SetMacro(QStringLiteral("SCORE_ONLY"), QString());
    DeclareItemsFields({
        {"IID", ftLargeint, 0, "Штрих-код", false},
        {"MED_ID", ftInteger, 0, "Код товара", false},
        {"MED_NAME", ftString, 250, "Товар", true},
        {"INTER_ID", ftInteger, 0, "МНН", false},
        {"RPRICE", ftBCD, 0, "Цена розн", true, "#,##0.00"},
        {"QTTY", ftInteger, 0, "Кол-во", true},
        {"DIVISOR", ftInteger, 0, "Делитель", false},
        {"VALID_DATE", ftDate, 0, "Срок годн", true},
        {"PLACE_ID", ftInteger, 0, "МХ", false},
        {"PRICE_SEGMENT", ftInteger, 0, "Ценовой сегмент", false},
        {"SCORE", ftBCD, 0, "Баллы", true, "#0.00"},
        {"RATESUM", ftBCD, 0, "Наценка руб", false, "#,##0.00"},
        {"NUM", ftLargeint, 0, "Номер", false},
        {"KEY_PHRASE", ftString, 250, "Ключевая фраза", false},
        {"VENDOR_ID", ftInteger, 0, "Код производителя", false},
    });
    ShowQttyWithDivisor(QStringLiteral("QTTY"));
    // The dictionary modules are global pointers that can be null, hence the tests before their
    // datasets are taken.
    AddLookupIfLoaded(qrItems, "VendorName", 60, dmMed ? dmMed->qrVendor : nullptr, "VENDOR_ID", "VENDOR_NAME",
                      "VENDOR_ID");
    AddLookupIfLoaded(qrItems, "PlaceName", 60, dmDeps ? dmDeps->qrPlaces : nullptr, "PLACE_ID", "PLACE_NAME",
                      "PLACE_ID");
    AddDesignedColumns(frGrid->Grid->Columns(), qrItems,
                       {{"MED_NAME", "Товар", true}, {"SCORE", "Баллы", true}, {"RPRICE", "Цена розн", true},
                        {"QTTY", "Кол-во", true}, {"VALID_DATE", "Срок годн", true}, {"PlaceName", "МХ", true},
                        {"IID", "Штрих-код", false}, {"MED_ID", "Код товара", false},
                        {"KEY_PHRASE", "Ключевая фраза", false}, {"VendorName", "Производитель", false},
                        {"DIVISOR", "Делитель", false}, {"PRICE_SEGMENT", "Ценовой сегмент", false},
                        {"RATESUM", "Наценка руб", false}});

    qrMainItem = new TIBCQueryEx(this);
    qrMainItem->setObjectName(QStringLiteral("qrMainItem"));
    UseMainConnection(qrMainItem);
    qrMainItem->SetReadOnly(true);
    // OpenWP gets its values by position, so ItemsBeforeOpen must pass them in the order in which
    // the names first appear here: dep_id, then IID. The segment formula must stay the same as in
    // the list query, because the sort compares the two results for equality.
    qrMainItem->SetSQL(QStringList{
        QStringLiteral("select iif(i.RPRICE>=tp.HIGH_BOUND, 3, iif(i.RPRICE<tp.MIDDLE_BOUND, 1, 2)) as price_segment,"),
        QStringLiteral("  sc.SCORE"),
        QStringLiteral("from items i"),
        QStringLiteral("  inner join medicine md on md.MED_ID=i.MED_ID"),
        QStringLiteral("  left outer join TK_PRICES tp on tp.TK_ID=md.TK_ID"),
        QStringLiteral("  left outer join PR_ITEM_SCORE_ALL(i.iid, :dep_id) sc on 1=1"),
        QStringLiteral("where i.IID=:IID")});
    qrMainMed = new TIBCQueryEx(this);
    qrMainMed->setObjectName(QStringLiteral("qrMainMed"));
    UseMainConnection(qrMainMed);
    qrMainMed->SetReadOnly(true);
    // Rates a bare price instead of a party, so it returns no score. RPRICE is named twice but
    // takes one value, followed by MED_ID.
    qrMainMed->SetSQL(QStringList{
        QStringLiteral("select iif(:RPRICE>=tp.HIGH_BOUND, 3, iif(:RPRICE<tp.MIDDLE_BOUND, 1, 2)) as price_segment"),
        QStringLiteral("from medicine md"), QStringLiteral("  left outer join TK_PRICES tp on tp.TK_ID=md.TK_ID"),
        QStringLiteral("where md.MED_ID=:MED_ID")});

    // ---- header (fixed panels only) and the key-phrase status bar
    auto* lay = qobject_cast<QVBoxLayout*>(centralWidget()->layout());
    plHeader = new QWidget(centralWidget());
    plHeader->setObjectName(QStringLiteral("plHeader"));
    plHeader->setAutoFillBackground(true);
    auto* h = new QHBoxLayout(plHeader);
    h->setContentsMargins(4, 2, 4, 2);
    lbHeader = new QLabel(plHeader);
    lbHeader->setObjectName(QStringLiteral("lbHeader"));
    QFont bold = lbHeader->font();
    bold.setBold(true);
    lbHeader->setFont(bold);
    h->addWidget(lbHeader, 1);
    lay->insertWidget(0, plHeader);
    plHeader->hide();
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    sbKeyPhrase = new QLabel(StatusBar);
    sbKeyPhrase->setObjectName(QStringLiteral("sbKeyPhrase"));
    sbKeyPhrase->setStyleSheet(QStringLiteral("color: blue"));
    StatusBar->addWidget(sbKeyPhrase, 1);
    setStatusBar(StatusBar);
    ColorHeader(plHeader, lbHeader, false);

    // ---- actions and the pop-up menu
    actAddItem = new QAction(QStringLiteral("Добавить в чек"), this);
    actAddItem->setObjectName(QStringLiteral("actAddItem"));
    connect(actAddItem, &QAction::triggered, this, [this] { RunUiAction([this] { actAddItemExecute(); }); });
    actScoreOnly = new QAction(QStringLiteral("Только с баллами"), this);
    actScoreOnly->setObjectName(QStringLiteral("actScoreOnly"));
    actScoreOnly->setCheckable(true);
    // QAction emits triggered for a user's click but not for setChecked, so restoring the tick in
    // FormShow neither writes the setting back nor refreshes the list.
    connect(actScoreOnly, &QAction::triggered, this, [this] { RunUiAction([this] { actScoreOnlyExecute(); }); });
    // The new actions go before the menu's first entry and the separator follows them. With an
    // empty menu value(0) is null, and Qt then appends instead.
    QAction* first = PopupMenu->actions().value(0);
    PopupMenu->insertActions(first, {actAddItem, actScoreOnly, actSaveFormProfile});
    PopupMenu->insertSeparator(first);
    frGrid->SetDefAction(actAddItem);
    // The status bar follows the column set.
    connect(frGrid->actColumnSet, &QAction::triggered, this, [this] { UpdateStatusBarVisible(); });

    // ---- highlighting: synonyms tinted, goods no better than the master greyed
    TPaintGrid* paint = frGrid->PaintGrid;
    paint->OnPopulateDefItems = [this](TPaintGrid& g, TPaintItemList& items) { PopulateDefItems(g, items); };
    // These entries carry no colours of their own, unlike those of PopulateDefItems. The ids must
    // match the strings tested in EventItemTrue, since an unknown id is false for every row.
    paint->OnPopulateAllItems = [](TPaintGrid& g, TPaintItemList& items) {
        items.Add(TEventItem::CreateDef(&g, QStringLiteral("Синоним"), QStringLiteral("SYNONIM")));
        items.Add(TEventItem::CreateDef(&g, QStringLiteral("Не лучше"), QStringLiteral("BAD")));
        if (dmProps)
            dmProps->AddPropPaintItems(&g, items);
    };
    paint->OnEventItem = [this](TPaintGrid&, const QString& id, bool& isTrue) { isTrue = EventItemTrue(id); };
    // The key phrase keeps its own blue, whatever the row's colours.
    TGetCellParamsEvent frameColors = frGrid->Grid->OnGetCellParams;
    // The handler already set on the grid is copied before it is replaced and is called for the
    // other columns. KEY_PHRASE returns before that call, so row colours cannot overwrite its
    // blue.
    frGrid->Grid->OnGetCellParams = [frameColors](TGridColumn* column, int row, QColor& font, QColor& back) {
        if (column && column->FieldName().compare(QStringLiteral("KEY_PHRASE"), Qt::CaseInsensitive) == 0) {
            font = QColor(Qt::blue);
            return;
        }
        if (frameColors)
            frameColors(column, row, font, back);
    };
    // Routes the grid view's events through eventFilter, which needs plHeader and lbHeader to
    // exist by now.
    frGrid->Grid->View()->installEventFilter(this);
    UpdateActions();
}

TdfUpSell::~TdfUpSell() = default;

void TdfUpSell::PopulateDefItems(TPaintGrid& grid, TPaintItemList& items)
{
    items.Add(TEventItem::CreateDef(&grid, QStringLiteral("Синоним"), QStringLiteral("SYNONIM")))
        ->SetBackColor(kSynonymBack);
    items.Add(TEventItem::CreateDef(&grid, QStringLiteral("Не лучше"), QStringLiteral("BAD")))->SetFontColor(kGrayText);
}

bool TdfUpSell::ScoreOnly() const { return actScoreOnly->isChecked(); }

bool TdfUpSell::EventItemTrue(const QString& itemID)
{
    if (!qrItems->Active() || qrItems->IsEmpty())
        return false;
    if (itemID == u"SYNONIM") {
        // A master without an international name has no synonyms.
        const TField* inter = qrItems->FBN(u"INTER_ID");
        // An empty INTER_ID in the row counts as 0 and so never equals a master's non-zero name.
        return FMInterID != 0 && (inter->IsNull() ? 0 : inter->AsInteger()) == FMInterID;
    }
    // Only the row's score is rounded before the comparison. With a master score of 5, a row at
    // 5.4 rounds to 5 and is greyed, while one at 5.6 rounds to 6 and is not. When the master
    // score stays zero, rows that round to zero or below are greyed.
    if (itemID == u"BAD")
        return FMainScore >= qrItems->FBN(u"SCORE")->AsMoney().round(0);
    return false;
}

// Prepares what the SQL and the highlighting need for the coming rows. The base class goes first,
// and its parameters are then read here: a null MED_ID skips the lookup of the master altogether.
void TdfUpSell::ItemsBeforeOpen()
{
    TfrmDockGridBase::ItemsBeforeOpen();
    // The filter works on the parties already numbered. As num=1 is the goods' highest-scored
    // party, it removes a goods only when none of its parties scores above zero. A missing score
    // fails the test too.
    qrItems->SetMacro(QStringLiteral("SCORE_ONLY"), ScoreOnly() ? QStringLiteral(" and x.score>0") : QString());
    const QVariant inter = GetParam(QStringLiteral("INTER_ID"));
    FMInterID = inter.isNull() ? 0 : inter.toInt();
    // Cleared first, because several paths below never assign it and the previous master's score
    // would otherwise grey the new rows.
    FMainScore = Money();
    const auto closeAux = [this] {
        qrMainItem->Close();
        qrMainMed->Close();
    };
    try {
        if (!qrItems->ParamByName(u"MED_ID")->IsNull()) {
            TParam* segment = qrItems->ParamByName(u"price_segment");
            // A master form of this class is looked up by price and goods rather than by party.
            // FMainScore therefore stays zero on this path.
            if (MasterForm() && ShortClassName(MasterForm()) == u"TfrmDeficit") {
                qrMainMed->OpenWP({ToFbValue(GetParam(QStringLiteral("RPRICE"))),
                                   ToFbValue(GetParam(QStringLiteral("MED_ID")))});
                segment->SetValue(qrMainMed->IsEmpty() ? QVariant() : qrMainMed->FBN(u"PRICE_SEGMENT")->Value());
            } else {
                qrMainItem->OpenWP({ToFbValue(GetParam(QStringLiteral("DEP_ID"))),
                                    ToFbValue(GetParam(QStringLiteral("IID")))});
                if (qrMainItem->IsEmpty()) {
                    // With a null segment the sort's equality test holds for no row, so all rows
                    // rank the same there and the score decides the order.
                    segment->SetValue(QVariant());
                } else {
                    segment->SetValue(qrMainItem->FBN(u"PRICE_SEGMENT")->Value());
                    FMainScore = qrMainItem->FBN(u"SCORE")->AsMoney();
                }
            }
        }
    } catch (...) {
        // Both helper queries are closed on failure as well, and the exception goes on so that the
        // caller learns the opening failed.
        closeAux();
        throw;
    }
    closeAux();
}

void TdfUpSell::UpdateActions()
{
    TfrmDockGridBase::UpdateActions();
    // The header starts actAddItem as null, so a call that arrives before the constructor has
    // created the actions stops here. The same test covers actScoreOnly, which is created right
    // after it.
    if (!actAddItem)
        return;
    ISaleWindow* sale = SaleWindow();
    // Adding needs a current row and a sale window that both grants the stock choice right and can
    // take an item now.
    actAddItem->setEnabled(qrItems->Active() && !qrItems->IsEmpty() && sale && sale->StockChoiceRight()
                           && sale->CanAddItem());
    actScoreOnly->setProperty("ImageIndex", actScoreOnly->isChecked() ? kCheckedImage : -1);
}

void TdfUpSell::actAddItemExecute()
{
    // The enabled state may be out of date, as the action is also the grid's default action, so it
    // is worked out again for the current row.
    UpdateActions();
    if (!actAddItem->isEnabled())
        return;
    // The key is copied before the hand-over, so the call does not depend on the list staying on
    // this row. The master's sale window comes first; otherwise a master form that implements
    // IAltChoiceMaster gets the key, and with neither nothing happens.
    const qint64 iid = qrItems->FBN(u"IID")->AsLargeInt();
    if (ISaleWindow* sale = MasterSaleWindow())
        sale->AltChoice(iid);
    else if (auto* master = dynamic_cast<IAltChoiceMaster*>(MasterForm()))
        master->AltChoice(iid);
}

void TdfUpSell::actScoreOnlyExecute()
{
    const bool on = actScoreOnly->isChecked();
    // The tick is stored as 1 or 0 for FormShow to restore. The list must then be refreshed,
    // because the filter is part of the SQL text and reaches it only through ItemsBeforeOpen.
    Storage()->WriteInt(kScoreOnly, on ? 1 : 0, 0);
    UpdateActions();
    RefreshItems();
}

void TdfUpSell::UpdateStatusBarVisible()
{
    const TGridColumn* col = frGrid->Grid->Columns().ColumnByField(QStringLiteral("KEY_PHRASE"));
    // A missing column counts as hidden, so the phrase can still be read in the status bar.
    StatusBar->setVisible(!col || !col->Visible());
}

void TdfUpSell::GridTimer()
{
    TfrmDockGridBase::GridTimer();
    // The text is cleared when there is no current row, so the phrase of an earlier row does not
    // linger.
    sbKeyPhrase->setText(qrItems->Active() && !qrItems->IsEmpty() ? qrItems->FBN(u"KEY_PHRASE")->AsString() : QString());
}

void TdfUpSell::FormShow()
{
    // A fixed panel has no border and shows its caption in the header.
    const bool fixed = !Dockable();
    plHeader->setVisible(fixed);
    if (fixed)
        lbHeader->setText(windowTitle());
    // Restored before the base FormShow, so that an opening of the list started there already sees
    // the right filter through ScoreOnly.
    actScoreOnly->setChecked(Storage()->ReadInt(kScoreOnly, 0) == 1);
    UpdateStatusBarVisible();
    TfrmDockGridBase::FormShow();
}

bool TdfUpSell::eventFilter(QObject* o, QEvent* e)
{
    // Events that the header helper reports as handled stop here and reach neither the base filter
    // nor the grid view.
    if (HeaderGridEvent(o, e, plHeader, lbHeader))
        return true;
    return TfrmDockGridBase::eventFilter(o, e);
}

} // namespace kel::pos
