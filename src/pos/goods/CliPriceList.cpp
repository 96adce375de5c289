/*
 * Shows the pre-order price list above an editable basket and hands the filled basket to the order
 * dialog. Rows are copied from qrMain to qrItems by field name, and qrItems lives in memory, so
 * closing it discards the basket. Ordering goes through NewCliOrderProc, which must be set for the
 * action to be enabled; a true result empties the basket, and on false this window leaves it
 * alone. FOrderRight and the presence of rows decide what UpdateActions enables. Methods that scan
 * or hand over the basket first post the edit in progress.
 */
#include "CliPriceList.h"

#include "CliOrderDM.h"
#include "ListColumns.h"
#include "MedInfo.h"

#include "clock/Clock.h"
#include "foundation/KelConst.h"
#include "foundation/KelExcept.h"
#include "foundation/db/Connect.h"
#include "foundation/db/DataFormat.h"
#include "foundation/dict/MedDM.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/logon/UserDM.h"
#include "uiframework/grid/DBGridEh.h"
#include "uiframework/highlight/PaintColors.h"
#include "uiframework/highlight/PaintGrid.h"
#include "uiframework/highlight/PaintItem.h"
#include "uiframework/highlight/UiGuard.h"
#include "uiframework/printforms/PrintManager.h"
#include "uiframework/props/PropsDM.h"
#include "uiframework/reportwin/GridWindowParts.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace kel::pos {

namespace {

const QString kMoneyFormat = QStringLiteral("#,##0.00");
const QString kStaleQuestion =
    QStringLiteral("Прайс-лист предзаказа устарел более чем на 24 часа. Сделать заказ по старому прайс-листу?");

// Lookup fields over the dictionaries of the goods that are there.
void AddGoodsLookups(TDataSet* q, bool withKind)
{
    // A missing data module passes null as the source. The basket leaves out the goods kind
    // because its query selects no KIND_ID to look up by.
    AddLookupIfLoaded(q, "VendorName", 60, dmMed ? dmMed->qrVendor : nullptr, "VENDOR_ID", "VENDOR_NAME", "VENDOR_ID");
    AddLookupIfLoaded(q, "CountryName", 30, dmMed ? dmMed->qrCountry : nullptr, "COUNTRY_ID", "COUNTRY_NAME",
                      "COUNTRY_ID");
    if (withKind)
        AddLookupIfLoaded(q, "KindName", 40, dmMed ? dmMed->qrMedKind : nullptr, "KIND_ID", "KIND_NAME", "KIND_ID");
    AddLookupIfLoaded(q, "PLName", 100, dmCliOrder ? dmCliOrder->qrPListSupplier : nullptr, "PLID", "PL_NAME", "PLID");
}

bool FieldIs(const TField* f, const char* name) { return f->FieldName().compare(QLatin1String(name), Qt::CaseInsensitive) == 0; }

} // namespace

// The markup of the retail price over the purchase price in percent: 80 and 100 give (100 - 80) *
// 100 / 80 = 25, and a retail price below the purchase price gives a negative rate. The result is
// empty when either price is null or the purchase price is not above zero, which also rules out
// dividing by zero.
QVariant CliRate(const QVariant& SPrice, const QVariant& RPrice)
{
    if (VarIsNull(SPrice) || VarIsNull(RPrice))
        return {};
    const double s = VarToDouble(SPrice);
    if (!(s > 0))
        return {};
    return (VarToDouble(RPrice) - s) * 100.0 / s;
}

// Builds the window but opens neither the header nor the basket; FormCreate does that. Order
// matters within it: lookup fields come before the columns that name them, and actions before the
// menus and toolbar that hold them.
TfrmCliPriceList::TfrmCliPriceList(QWidget* owner) : TfrmReport(owner)
{
    setObjectName(QStringLiteral("frmCliPriceList"));
    setWindowTitle(QStringLiteral("Прайс-лист предзаказа"));
    PrintMan->SetFolder(QStringLiteral("Предзаказы\\Прайс-лист предзаказа"));
    TdmCliOrder::TryCreate();

    // ---- the header: when the back office assembled the price list
    qrHeader = new TIBCQuery(this);
    qrHeader->setObjectName(QStringLiteral("qrHeader"));
    UseMainConnection(qrHeader);
    qrHeader->SetSQL(QStringList{QStringLiteral("select o.CLI_PRICE_TIME"), QStringLiteral("from ORGANIZATION o")});
    qrHeader->SetReadOnly(true);

    auto* lay = new QHBoxLayout(plParams);
    auto* lbTime = new QLabel(QStringLiteral("Дата прайс-листа предзаказа"), plParams);
    edPriceTime = new QLineEdit(plParams);
    edPriceTime->setObjectName(QStringLiteral("edPriceTime"));
    edPriceTime->setReadOnly(true);
    edPriceTime->setMinimumWidth(160);
    kel::pos::SetReadOnly(edPriceTime, true, false);
    lbTime->setBuddy(edPriceTime);
    lay->addWidget(lbTime);
    lay->addWidget(edPriceTime);
    lay->addStretch(1);

    // ---- the price list
    qrMain->SetSQL(QStringList{
        QStringLiteral("select cp.*,"),
        QStringLiteral("  md.MED_NAME, md.VENDOR_ID, md.COUNTRY_ID, md.KIND_ID"),
        QStringLiteral("from CLI_PRICE cp, MEDICINE md"),
        QStringLiteral("where md.MED_ID=cp.MED_ID"),
        QStringLiteral("order by md.MED_NAME, md.MED_ID, cp.SPRICE")});
    qrMain->SetReadOnly(true);
    AddGoodsLookups(qrMain, true);
    qrMain->AfterOpen = [](TDataSet& ds) {
        for (TField* f : ds.FieldList()) {
            if (f->DataType() == ftBCD)
                f->SetDisplayFormat(kMoneyFormat);
            if (FieldIs(f, "PLDATE"))
                f->SetDisplayFormat(QStringLiteral("dd.mm.yyyy hh:nn"));
        }
    };
    AddDesignedColumns(Grid()->Columns(), qrMain, {
        {"PLID", "Прайс-лист", false},
        {"PLName", "Прайс-лист", false},
        {"NUM", "№ позиции", false},
        {"PLDATE", "Дата прайс-листа", false},
        {"MED_ID", "Код товара", false},
        {"MED_NAME", "Товар", true},
        {"VendorName", "Производитель", false},
        {"CountryName", "Страна", false},
        {"KindName", "Вид товара", false},
        {"SPRICE", "Цена закупки", false},
        {"RPRICE", "Цена розничная", true},
        {"PLQTTY", "Кол-во в прайсе", true},
        {"VALID_DATE", "Срок годности", true},
        {"SHORT_VALID", "Короткий срок годности?", false},
        {"PACKQTTY", "Кратность заказа", false},
        {"MINQTTY", "Мин заказ", false},
    });
    // The price list name is shown by default.
    if (TGridColumn* c = Grid()->Columns().ColumnByField(QStringLiteral("PLName")))
        c->SetVisible(true);
    else if (TGridColumn* id = Grid()->Columns().ColumnByField(QStringLiteral("PLID")))
        id->SetVisible(true);
    frGrid->Grid->SetReadOnly(true);
    // A short expiry with the tooltip background; the full list is the goods-property items.
    frGrid->PaintGrid->OnPopulateDefItems = [](TPaintGrid& g, TPaintItemList& items) {
        auto shortValid = TFieldItem::CreateDef(&g, QStringLiteral("="), QStringLiteral("1"), QStringLiteral("SHORT_VALID"));
        shortValid->SetBackColor(SysColor(24));   // the tooltip background
        items.Add(std::move(shortValid));
    };
    frGrid->PaintGrid->OnPopulateAllItems = [](TPaintGrid& g, TPaintItemList& items) {
        if (dmProps)
            dmProps->AddPropPaintItems(&g, items);
    };

    // ---- the basket: the structure of the order lines, nothing written to the database
    qrItems = new TIBCQueryEx(this);
    qrItems->setObjectName(QStringLiteral("qrItems"));
    UseMainConnection(qrItems);
    // Additions, edits and deletions stay in memory, which is what lets ReopenItems empty the
    // basket by a close and an open.
    qrItems->Options().LocalUpdate = true;
    qrItems->Options().CacheCalcFields = false;
    // The null PLQTTY, PACKQTTY and MINQTTY columns give the basket fields of those names, which
    // adding goods fills from the price list fields named alike. PLNUM holds the row's number in
    // the price list, while NUM numbers the basket line.
    qrItems->SetSQL(QStringList{
        QStringLiteral("select i.ORD_ID, i.NUM, i.MED_ID, i.QTTY, i.SPRICE, i.RPRICE, i.VALID_DATE, i.SHORT_VALID,"),
        QStringLiteral("  i.PLID, i.PLNUM, cast(null as integer) as PLQTTY, cast(null as integer) as PACKQTTY,"),
        QStringLiteral("  cast(null as integer) as MINQTTY, md.MED_NAME, md.VENDOR_ID, md.COUNTRY_ID"),
        QStringLiteral("from CLI_ITEMS i, MEDICINE md"),
        QStringLiteral("where i.ORD_ID is null and md.MED_ID=i.MED_ID")});
    {
        // These fields are declared by hand to carry limits: a quantity from 1 to 1000000 and a
        // retail price from 0.01 to 1000000000.
        TField* num = qrItems->AddField(QStringLiteral("NUM"), ftInteger);
        num->SetDisplayLabel(QStringLiteral("№"));
        TField* qtty = qrItems->AddField(QStringLiteral("QTTY"), ftInteger);
        qtty->SetDisplayLabel(QStringLiteral("Кол-во заказа"));
        qtty->SetRequired(true);
        qtty->SetDefaultExpression(QStringLiteral("1"));
        qtty->SetMinValue(1);
        qtty->SetMaxValue(1000000);
        TField* rprice = qrItems->AddField(QStringLiteral("RPRICE"), ftBCD);
        rprice->SetDisplayLabel(QStringLiteral("Цена розничная"));
        rprice->SetRequired(true);
        rprice->SetMinValue(0.01);
        rprice->SetMaxValue(1000000000.0);
        rprice->SetDisplayFormat(kMoneyFormat);
        qrItems->AddField(QStringLiteral("PLNUM"), ftInteger)->SetVisible(false);
        TField* rate = qrItems->AddCalcField(QStringLiteral("Rate"), ftFloat);
        rate->SetDisplayLabel(QStringLiteral("Наценка %"));
        rate->SetDisplayFormat(QStringLiteral("0.00"));
    }
    AddGoodsLookups(qrItems, false);
    qrItems->OnCalcFields = [](TDataSet& ds) {
        ds.FBN(u"Rate")->SetValue(CliRate(ds.FBN(u"SPRICE")->Value(), ds.FBN(u"RPRICE")->Value()));
    };
    // Runs at each open and makes the retail price writable again whatever the user's right is, so
    // whoever reopens the basket has to put that flag back. Only data fields are marked read-only;
    // for lookup and calculated ones the condition is false.
    qrItems->AfterOpen = [](TDataSet& ds) {
        for (TField* f : ds.FieldList()) {
            if (f->DataType() == ftBCD)
                f->SetDisplayFormat(kMoneyFormat);
            // Only the quantity and the retail price are edited in the basket.
            f->SetReadOnly(!FieldIs(f, "QTTY") && !FieldIs(f, "RPRICE") && f->FieldKind() == fkData);
        }
    };
    dsItems = new TDataSource(this);
    dsItems->setObjectName(QStringLiteral("dsItems"));
    dsItems->SetDataSet(qrItems);

    plItems = new QWidget(plClient);
    plItems->setObjectName(QStringLiteral("plItems"));
    auto* itemsLay = new QVBoxLayout(plItems);
    itemsLay->setContentsMargins(0, 2, 0, 0);
    itemsLay->setSpacing(2);
    auto* lbItems = new QLabel(QStringLiteral("Предзаказ"), plItems);
    lbItems->setObjectName(QStringLiteral("lbItems"));
    QFont bold = lbItems->font();
    bold.setBold(true);
    lbItems->setFont(bold);
    itemsLay->addWidget(lbItems);
    grItems = new TDBGridEh(plItems);
    grItems->setObjectName(QStringLiteral("grItems"));
    grItems->SetDataSet(qrItems);
    AddDesignedColumns(grItems->Columns(), qrItems, {
        {"NUM", "№", true},
        {"MED_NAME", "Товар", true},
        {"VendorName", "Производитель", true},
        {"CountryName", "Страна", false},
        {"QTTY", "Кол-во заказа", true},
        {"RPRICE", "Цена розничная", true},
        {"SPRICE", "Цена закупки", false},
        {"Rate", "Наценка %", false},
        {"VALID_DATE", "Срок годности", true},
        {"SHORT_VALID", "Короткий срок годности?", false},
        {"PLName", "Прайс-лист", true},
        {"PLQTTY", "Кол-во в прайсе", false},
        {"PACKQTTY", "Кратность заказа", false},
        {"MINQTTY", "Мин заказ", false},
    });
    grItems->SetReadOnly(false);
    itemsLay->addWidget(grItems, 1);
    plItems->setFixedHeight(FDesignedItemsHeight);
    static_cast<QVBoxLayout*>(plClient->layout())->addWidget(plItems);
    // Enter in the basket posts the edit and leaves the cell editor.
    grItems->OnKeyPress = [this](QKeyEvent* e, bool& handled) {
        // Only an Enter without modifiers is taken, which leaves Ctrl+Enter to the order action.
        // TryUpdateRecord comes first to bring the text still in the cell editor into the record
        // that TryPost then posts.
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && e->modifiers() == Qt::NoModifier) {
            handled = true;
            RunUiAction([this] {
                qrItems->TryUpdateRecord();
                qrItems->TryPost();
            });
        }
    };

    // ---- actions
    auto make = [this](const char* name, const char* caption, QKeySequence key, void (TfrmCliPriceList::*handler)()) {
        auto* a = new QAction(QString::fromUtf8(caption), this);
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty())
            a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, [this, handler] {
            RunUiAction([this, handler] { (this->*handler)(); });
            UpdateActions();
        });
        addAction(a);
        return a;
    };
    actItemAdd = make("actItemAdd", "Добавить товар", QKeySequence(Qt::CTRL | Qt::Key_A), &TfrmCliPriceList::actItemAddExecute);
    actItemDel = make("actItemDel", "Удалить товар", QKeySequence(Qt::CTRL | Qt::Key_D), &TfrmCliPriceList::actItemDelExecute);
    // The keypad modifier ties this shortcut and the plus below to the numeric keypad, leaving the
    // same characters on the main keys for typing.
    actItemQtty = make("actItemQtty", "Количество", QKeySequence(Qt::KeypadModifier | Qt::Key_Asterisk),
                       &TfrmCliPriceList::actItemQttyExecute);
    actItemPlus = make("actItemPlus", "Количество +1", QKeySequence(Qt::KeypadModifier | Qt::Key_Plus),
                       &TfrmCliPriceList::actItemPlusExecute);
    actNewOrder = make("actNewOrder", "Оформить предзаказ", QKeySequence(Qt::CTRL | Qt::Key_Return),
                       &TfrmCliPriceList::actNewOrderExecute);
    // Qt tells the main Return key from the keypad Enter, so both are listed; this replaces the
    // single shortcut given to make.
    actNewOrder->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    actItemsClear = make("actItemsClear", "Очистить предзаказ", QKeySequence(Qt::CTRL | Qt::Key_Escape),
                         &TfrmCliPriceList::actItemsClearExecute);
    actMedInfo = make("actMedInfo", "Описание товара", QKeySequence(Qt::Key_F2), &TfrmCliPriceList::actMedInfoExecute);
    actEscape = new QAction(QStringLiteral("Выход"), this);
    actEscape->setObjectName(QStringLiteral("actEscape"));
    actEscape->setShortcut(QKeySequence(Qt::Key_Escape));
    actEscape->setShortcutContext(Qt::WindowShortcut);
    addAction(actEscape);
    connect(actEscape, &QAction::triggered, this, [this] { RunUiAction([this] { actEscapeExecute(); }); });

    miPriceList = new QMenu(QStringLiteral("Прайс-лист"), this);
    miPriceList->setObjectName(QStringLiteral("miPriceList"));
    miPriceList->addActions({actItemAdd, actMedInfo});
    miOrder = new QMenu(QStringLiteral("Предзаказ"), this);
    miOrder->setObjectName(QStringLiteral("miOrder"));
    miOrder->addActions({actItemDel, actItemQtty, actItemPlus});
    miOrder->addSeparator();
    miOrder->addActions({actNewOrder, actItemsClear});
    menuBar()->insertMenu(miTable->menuAction(), miPriceList);
    menuBar()->insertMenu(miTable->menuAction(), miOrder);
    for (QMenu* m : {miPriceList, miOrder})
        connect(m, &QMenu::aboutToShow, this, [this] { UpdateActions(); });
    QToolBar* orderBar = AddListToolBar(this, QStringLiteral("OrderToolBar"));
    orderBar->addActions({actItemAdd, actItemDel, actNewOrder, actItemsClear, actMedInfo});

    frGrid->SetDefAction(actItemAdd);
    // Refreshing the price list reads the header again and empties the basket.
    connect(frGrid->actRefresh, &QAction::triggered, this, [this] {
        RunUiAction([this] {
            // Reading the header again also renews FOldPriceWarn, so a stale list is asked about
            // once more after a refresh.
            OpenHeader();
            ReopenItems();
        });
        UpdateActions();
    });
    frGrid->OnGridTimer = [this] {
        frGrid->GridTimerTimer();
        UpdateActions();
    };
    qrItems->AfterScroll = [this](TDataSet&) { UpdateActions(); };
}

TfrmCliPriceList::~TfrmCliPriceList() = default;

// The basket is opened before its price field gets the user's right, because the open itself makes
// that field writable. Later reopenings carry the flag over, so the right is read only here. A
// missing user module counts as having neither right.
void TfrmCliPriceList::FormCreate()
{
    TfrmReport::FormCreate();
    OpenHeader();
    FOrderRight = dmUsers && dmUsers->GetTaskRight(tskCliOrders) == urFull;
    const bool priceRight = dmUsers && dmUsers->GetTaskRight(tskCliRPrice) == urFull;
    ReopenItems();
    qrItems->FBN(u"RPRICE")->SetReadOnly(!priceRight);
    UpdateActions();
}

// Closes first so that the time is read anew. The list turns stale strictly after one day:
// assembled at 09:00, it raises no question at 09:00 the next day but does a second later.
void TfrmCliPriceList::OpenHeader()
{
    qrHeader->Close();
    qrHeader->Open();
    const TField* f = qrHeader->FBN(u"CLI_PRICE_TIME");
    if (f->IsNull()) {
        edPriceTime->setText(QStringLiteral("Не указано"));
        FOldPriceWarn = true;   // no time: very old
    } else {
        const QDateTime t = f->AsDateTime();
        edPriceTime->setText(FormatDateTime(u"dd.mm.yyyy hh:nn:ss", t));
        FOldPriceWarn = kel::CurrentClock().now() > t.addDays(1);
    }
}

// Empties the basket by closing and reopening its in-memory set. The retail price's flag is saved
// before the close because AfterOpen resets it: without the restore, a user lacking the price
// right could edit prices once the basket had been cleared. On the first call the set is not open
// yet, so nothing is carried over and FormCreate sets the flag itself.
void TfrmCliPriceList::ReopenItems()
{
    const bool rpriceReadOnly = qrItems->FindField(QStringLiteral("RPRICE")) && qrItems->FBN(u"RPRICE")->ReadOnly();
    const bool wasOpen = qrItems->Active();
    qrItems->Close();
    qrItems->Open();
    // The open marks the data fields again; the price keeps what the right gave it.
    if (wasOpen)
        qrItems->FBN(u"RPRICE")->SetReadOnly(rpriceReadOnly);
}

bool TfrmCliPriceList::HasPriceRow() const { return qrMain->Active() && !qrMain->IsEmpty(); }

bool TfrmCliPriceList::HasBasketRow() const { return qrItems->Active() && !qrItems->IsEmpty(); }

// Mirrors the checks at the top of the handlers. The two quantity actions are not switched here;
// their handlers return at once on an empty basket.
void TfrmCliPriceList::UpdateActions()
{
    actItemAdd->setEnabled(FOrderRight && HasPriceRow());
    const bool basket = FOrderRight && HasBasketRow();
    actItemDel->setEnabled(basket);
    actNewOrder->setEnabled(basket && bool(NewCliOrderProc));
    actItemsClear->setEnabled(basket);
    actMedInfo->setEnabled(HasPriceRow());
}

// Puts the current price list row into the basket or raises its quantity by one. Rows are the same
// when goods, price list and position number all match. If the basket holds one of goods 7 from
// list 2, position 15, adding that row again makes the quantity 2, while goods 7 from position 16
// or from another list gets the warning. A basket thus takes each goods from a single position.
void TfrmCliPriceList::actItemAddExecute()
{
    if (!FOrderRight || !HasPriceRow())
        return;
    if (FOldPriceWarn) {
        if (MessageBox(QMessageBox::Warning, kStaleQuestion, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            != QMessageBox::Yes)
            return;
        // Yes silences the question until OpenHeader sets the flag again; after No it comes back
        // at the next attempt.
        FOldPriceWarn = false;
    }
    // An edit in progress is posted first, so the scan and the quantity increase below work on
    // what the user has typed.
    qrItems->TryUpdateRecord();
    qrItems->TryPost();
    const QVariant medId = qrMain->FBN(u"MED_ID")->Value();
    const QVariant plId = qrMain->FBN(u"PLID")->Value();
    const QVariant plNum = qrMain->FBN(u"NUM")->Value();
    int maxNum = 0;
    TBookmark same = 0;
    bool otherPosition = false;
    // One pass finds the highest line number, the matching line and other positions of the same
    // goods. It does not stop at a match; a bookmark left at 0 means none was found.
    for (int row = 0; row < qrItems->RecordCount(); ++row) {
        TDataSet::TViewRowScope scope(*qrItems, row);
        maxNum = std::max(maxNum, qrItems->FBN(u"NUM")->AsInteger());
        if (VarCompare(qrItems->FBN(u"MED_ID")->Value(), medId) != 0)
            continue;
        if (VarCompare(qrItems->FBN(u"PLID")->Value(), plId) == 0
            && VarCompare(qrItems->FBN(u"PLNUM")->Value(), plNum) == 0)
            same = qrItems->BookmarkAt(row);
        else
            otherPosition = true;
    }
    if (same) {
        qrItems->GotoBookmark(same);
        qrItems->Edit();
        qrItems->FBN(u"QTTY")->SetAsInteger(qrItems->FBN(u"QTTY")->AsInteger() + 1);
        qrItems->Post();
        return;
    }
    if (otherPosition)
        throw EWarning(QStringLiteral("Данный товар уже есть в предзаказе"));
    qrItems->Append();
    // Copies values where both sets have a data field of the same name; lookup and calculated
    // fields are passed over, as they follow from the copied values. The read-only mark from
    // AfterOpen is lifted for each assignment and put back, so the user still can't edit these
    // cells.
    for (TField* f : qrItems->FieldList()) {
        if (f->FieldKind() != fkData)
            continue;
        if (const TField* src = qrMain->FindField(f->FieldName()); src && src->FieldKind() == fkData) {
            const bool ro = f->ReadOnly();
            f->SetReadOnly(false);
            f->SetValue(src->Value());
            f->SetReadOnly(ro);
        }
    }
    const bool ro = qrItems->FBN(u"NUM")->ReadOnly();
    qrItems->FBN(u"NUM")->SetReadOnly(false);
    qrItems->FBN(u"PLNUM")->SetReadOnly(false);
    qrItems->FBN(u"NUM")->SetAsInteger(maxNum + 1);
    qrItems->FBN(u"PLNUM")->SetValue(plNum);
    qrItems->FBN(u"NUM")->SetReadOnly(ro);
    qrItems->FBN(u"PLNUM")->SetReadOnly(ro);
    qrItems->Post();
}

void TfrmCliPriceList::actItemDelExecute()
{
    if (!FOrderRight || !HasBasketRow())
        return;
    if (MessageBox(QMessageBox::Question, QStringLiteral("Удалить товар из предзаказа?"),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    // The edit is dropped rather than posted, since a value that fails its limits would otherwise
    // block the deletion. Cancelling an unposted insert can empty the basket, hence the second
    // check.
    if (qrItems->State() == dsEdit || qrItems->State() == dsInsert)
        qrItems->Cancel();
    if (!qrItems->IsEmpty())
        qrItems->Delete();
}

void TfrmCliPriceList::actItemQttyExecute()
{
    if (!HasBasketRow())
        return;
    grItems->View()->setFocus(Qt::OtherFocusReason);
    if (TGridColumn* c = grItems->Columns().ColumnByField(QStringLiteral("QTTY")))
        grItems->SetCurrentColumn(c->ID());
}

// Builds on an edit in progress: a quantity typed as 5 but not yet posted becomes 6, because the
// cell text is taken over first and Edit is called only when the row is not being edited already.
void TfrmCliPriceList::actItemPlusExecute()
{
    if (!HasBasketRow())
        return;
    qrItems->TryUpdateRecord();
    if (qrItems->State() != dsEdit && qrItems->State() != dsInsert)
        qrItems->Edit();
    qrItems->FBN(u"QTTY")->SetAsInteger(qrItems->FBN(u"QTTY")->AsInteger() + 1);
    qrItems->Post();
}

void TfrmCliPriceList::actNewOrderExecute()
{
    if (!FOrderRight || !HasBasketRow() || !NewCliOrderProc)
        return;
    // Posting first makes the last typed quantity or price part of what the dialog receives. The
    // dialog gets the basket itself, so it is emptied only after the call, and only on true;
    // otherwise the lines stay for another attempt.
    qrItems->TryUpdateRecord();
    qrItems->TryPost();
    if (NewCliOrderProc(qrItems))
        ReopenItems();
}

void TfrmCliPriceList::actItemsClearExecute()
{
    if (!FOrderRight || !HasBasketRow())
        return;
    if (MessageBox(QMessageBox::Question, QStringLiteral("Очистить предзаказ?"), QMessageBox::Yes | QMessageBox::No,
                   QMessageBox::No) != QMessageBox::Yes)
        return;
    // The lines exist only in memory, so reopening drops them without deleting row by row.
    ReopenItems();
}

void TfrmCliPriceList::actMedInfoExecute()
{
    if (!HasPriceRow())
        return;
    TfrmMedInfo::ShowInfo(qrMain->FBN(u"MED_ID")->AsLargeInt(), this);
}

// Undoes one thing per key press: the basket edit first, then the search mode, and only then does
// it leave the window. The last step applies to a modal window only.
void TfrmCliPriceList::actEscapeExecute()
{
    // A row edited in the basket: Escape drops the edit.
    if (grItems->View()->hasFocus() && (qrItems->State() == dsEdit || qrItems->State() == dsInsert)) {
        qrItems->Cancel();
        return;
    }
    // The price list in search-typing mode: Escape ends it.
    if (Grid()->SearchPanel()->EditorMode()) {
        frGrid->CancelSearchMode();
        Grid()->View()->setFocus();
        return;
    }
    if (IsModal())
        SetModalResult(mrCancel);
}

void TfrmCliPriceList::FormShow()
{
    TfrmReport::FormShow();
    // The designed height serves when none is stored, and values below 161 become 160: a stored 90
    // shows as 160, while 200 stays 200.
    qint64 h = Storage()->ReadIntKey(QStringLiteral("Size"), QStringLiteral("ItemsHeight"), FDesignedItemsHeight);
    if (h < 161)
        h = 160;
    plItems->setFixedHeight(int(h));
    // A modal window starts with the goods name as the current column and the search already
    // triggered, so the cashier can type a name straight away.
    if (IsModal()) {
        if (TGridColumn* c = Grid()->Columns().ColumnByField(QStringLiteral("MED_NAME")))
            Grid()->SetCurrentColumn(c->ID());
        Grid()->setFocus(Qt::OtherFocusReason);
        frGrid->actSearchStart->trigger();
    }
    UpdateActions();
}

void TfrmCliPriceList::FormClose()
{
    TfrmReport::FormClose();
    Storage()->WriteIntKey(QStringLiteral("Size"), QStringLiteral("ItemsHeight"), plItems->height());
}

// Decides whether the window may close. An edit that can't be posted or the answer Cancel keeps it
// open; No gives up the basket along with the window, and an empty basket closes without a
// question.
void TfrmCliPriceList::closeEvent(QCloseEvent* e)
{
    bool stay = false;
    RunUiAction([&] {
        qrItems->TryUpdateRecord();
        qrItems->TryPost();
    });
    if (qrItems->State() == dsEdit || qrItems->State() == dsInsert)
        stay = true;   // the edit could not be posted: its message was shown
    else if (HasBasketRow()) {
        switch (WarningBeep(QStringLiteral("Оформить предзаказ?"),
                            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)) {
        case QMessageBox::Yes:
            // The zero timer starts the order from the event loop, once this close has been
            // refused and has returned. The window stays open behind the dialog, and a recorded
            // order empties the basket, so the next close asks nothing.
            QTimer::singleShot(0, actNewOrder, [a = actNewOrder] { a->trigger(); });
            stay = true;
            break;
        case QMessageBox::No:
            break;
        default:
            stay = true;
            break;
        }
    }
    if (stay) {
        e->ignore();
        // Takes back a result such as the mrCancel from Escape, so that a refused close does not
        // count as the window's answer.
        FModal.SetResult(this, mrNone);
        return;
    }
    TfrmReport::closeEvent(e);
    FModal.Closed(e);
}

int TfrmCliPriceList::ShowModal()
{
    EnsureCreated();
    return FModal.Run(this);
}

void ShowCliPriceList(QWidget*)
{
    auto* w = CreateForm<TfrmCliPriceList>();
    w->ShowModal();
}

// Besides the ShowCliPriceList hook, the window is registered as an item under "Заказы" with
// tskCliPriceList as its task.
TMMItemForm* RegistryCliPriceList()
{
    return TfrmReport::RegistryMMRep<TfrmCliPriceList>(QStringLiteral("Прайс-лист предзаказа"), QStringLiteral("Заказы"),
                                                      tskCliPriceList, 0);
}

} // namespace kel::pos
