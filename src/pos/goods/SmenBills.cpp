/*
 * Shows the bills of one cash shift in a report grid and lets the user open a bill, print its
 * goods bill or cancel it. The constructor builds the query, columns, parameters and actions;
 * FormCreate then reads the user's rights and fills the shift list. Changing the shift or the
 * check box calls RefreshRep, and whenever qrMain opens, BeforeOpenMain puts the current choice
 * into it and FitColumns follows once the rows are there. UpdateActions derives the enabled
 * actions from the current row, and the action handlers call it again before acting. Closing goes
 * through FModal, which carries the result back to ShowModal's caller.
 */
#include "SmenBills.h"

#include "ListColumns.h"
#include "RecipeDM.h"

#include "BillDetail.h"

#include "foundation/KelConst.h"
#include "foundation/KelExcept.h"
#include "foundation/db/Connect.h"
#include "foundation/db/DataFormat.h"
#include "foundation/dict/DepsDM.h"
#include "foundation/dict/MixPosDM.h"
#include "foundation/dict/PartnersDM.h"
#include "foundation/dict/SaleDM.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/logon/UserDM.h"
#include "receipt/BillDM.h"
#include "receipt/KkmBase.h"
#include "sale/PosDM.h"
#include "receipt/SaleWindow.h"
#include "uiframework/highlight/PaintColors.h"
#include "uiframework/highlight/PaintGrid.h"
#include "uiframework/highlight/PaintItem.h"
#include "uiframework/grid/DBGridEh.h"
#include "uiframework/grid/GridViewParts.h"
#include "uiframework/printforms/PrintManager.h"
#include "uiframework/reportwin/GridWindowParts.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

namespace kel::pos {

namespace {

// Put on the BCD fields in BeforeOpenMain: two decimals and at least one digit before them, so a
// half reads 0.50.
const QString kMoneyFormat = QStringLiteral("#,##0.00");

} // namespace

// Opens no query itself: the shift list is loaded in FormCreate, because it needs the till's id
// and the user's rights. The order inside matters in places: the lookups come before the columns
// that name them, and the actions exist before UpdateActions touches them.
TfrmSmenBills::TfrmSmenBills(QWidget* owner) : TfrmReport(owner)
{
    setObjectName(QStringLiteral("frmSmenBills"));
    setWindowTitle(QStringLiteral("Чеки смены"));
    PrintMan->SetFolder(QStringLiteral("Отчеты\\Чеки смены"));

    qrSmens = new TIBCQueryEx(this);
    qrSmens->setObjectName(QStringLiteral("qrSmens"));
    UseMainConnection(qrSmens);
    // Newest shift first, which is also the order of the combo box, as FormCreate adds the rows as
    // they come.
    qrSmens->SetSQL(QStringList{QStringLiteral("select s.SMEN_ID, s.STARTDATE"), QStringLiteral("from KM_SMEN s"),
                                QStringLiteral("where s.POS_ID=:pos_id"), QStringLiteral("order by s.STARTDATE desc")});
    qrSmens->SetReadOnly(true);

    // Item sums are negated: lines holding -100 and -50 show as 150. The left join keeps a bill
    // without items, with zero for rsum, discsum and PCOUNT but null for ASUM. Payments take their
    // sign from the document type's PAY_ZNAK, except the cash of subtype 45 with USMEN=1, which
    // stays as stored. &STATUS stands on a line of its own inside the where clause, so its
    // replacement must be empty or begin with "and".
    qrMain->SetSQL(QStringList{
        QStringLiteral("select b.DOC_ID, d.SUBTYPE as BILLTYPE, d.DOCNO as BILLNO, b.BILLSMENNO, d.CREATEDATE,"),
        QStringLiteral("  d.CLOSEDATE, d.DOCDATE as SMENDATE, b.SMEN_ID, s.SMENNO, d.USER_ID, b.CHIEF_ID, d.DEP_ID,"),
        QStringLiteral("  d.REF_ID, s.POS_ID, s.KKM_ID, b.SALETYPE, b.EDS_ID, b.DISCOUNT, b.USMEN, d.STATUS,"),
        QStringLiteral("  coalesce(di.rsum, 0) as rsum, coalesce(di.DISCSUM, 0) as discsum, di.ASUM,"),
        QStringLiteral("  coalesce(di.pcount, 0) as PCOUNT,"),
        QStringLiteral("  iif(d.SUBTYPE = 45 and b.USMEN=1, b.CACHE_PAY, b.CACHE_PAY * dt.PAY_ZNAK) as CACHE_PAY,"),
        QStringLiteral("  b.E_PAY * dt.PAY_ZNAK as E_PAY, b.AVANS_PAY * dt.PAY_ZNAK as AVANS_PAY,"),
        QStringLiteral("  b.PAYMENT, b.EPAYMENT, b.BONUS_ADD, b.BONUS_PAY, b.RECIPE_ID, r.RECIPE_TYPE,"),
        QStringLiteral("  d.PARTNER_ID as AGENT_ID, b.FISC_NUM, b.FISC_SIGN, b.FISC_DATE, s.FN_SERIAL"),
        QStringLiteral("from bills B"),
        QStringLiteral("  inner join DOCS d on d.doc_id=b.doc_id"),
        QStringLiteral("  inner join DOCTYPES dt on dt.DOCTYPE=d.SUBTYPE"),
        QStringLiteral("  inner join km_smen s on s.smen_id=b.smen_id"),
        QStringLiteral("  left join RECIPE r on r.RECIPE_ID=b.RECIPE_ID"),
        QStringLiteral("  left join (select DOC_ID, -sum(rsum) as rsum, -sum(discsum) as discsum, -sum(asum) as asum,"),
        QStringLiteral("      count(num) as PCOUNT from docitem group by doc_id) di on di.DOC_ID=d.DOC_ID"),
        QStringLiteral("where b.SMEN_ID=:smen_id"),
        QStringLiteral("&STATUS"),
        QStringLiteral("order by d.CREATEDATE desc")});
    // Each dictionary module is tested before its query is taken, so the window can be built while
    // some of them are absent. The field names given here must match those in SetupColumns, and
    // StatusName is also what the highlighting tests.
    AddLookupIfLoaded(qrMain, "BillTypeName", 100, dmMixPos ? dmMixPos->qrBillTypes : nullptr,
                      "DOCTYPE", "TYPE_NAME", "BILLTYPE");
    AddLookupIfLoaded(qrMain, "UserName", 40, dmUsers ? dmUsers->qrUsers : nullptr,
                      "USER_ID", "USER_NAME", "USER_ID");
    AddLookupIfLoaded(qrMain, "ChiefName", 40, dmUsers ? dmUsers->qrUsers : nullptr,
                      "USER_ID", "USER_NAME", "CHIEF_ID");
    AddLookupIfLoaded(qrMain, "DepName", 100, dmDeps ? dmDeps->qrDeps : nullptr, "DEP_ID", "DEP_NAME", "DEP_ID");
    AddLookupIfLoaded(qrMain, "KkmName", 60, dmSale ? dmSale->qrKkms : nullptr, "KKM_ID", "KKM_NAME", "KKM_ID");
    AddLookupIfLoaded(qrMain, "SaleTypeName", 40, dmSale ? dmSale->qrSaleTypes : nullptr,
                      "SALETYPE_ID", "SALETYPE_NAME", "SALETYPE");
    AddLookupIfLoaded(qrMain, "StatusName", 40, dmMixPos ? dmMixPos->qrDocStatus : nullptr, "ID", "NAME", "STATUS");
    AddLookupIfLoaded(qrMain, "PaymentName", 10, dmSale ? dmSale->qrPayments : nullptr,
                      "PAYMENT_ID", "SHORT_NAME", "PAYMENT");
    // The payment dictionary serves two lookups: PAYMENT shows its short name, EPAYMENT its full
    // one.
    AddLookupIfLoaded(qrMain, "EPaymentName", 60, dmSale ? dmSale->qrPayments : nullptr,
                      "PAYMENT_ID", "PAYMENT_NAME", "EPAYMENT");
    AddLookupIfLoaded(qrMain, "AgentName", 250, dmPartners ? dmPartners->qrAgents : nullptr,
                      "PARTNER_ID", "PARTNER_NAME", "AGENT_ID");
    AddLookupIfLoaded(qrMain, "RecipeTypeName", 40, dmRecipe ? dmRecipe->qrRecipeType : nullptr,
                      "RECIPE_TYPE", "RECIPE_TYPE_NAME",
           "RECIPE_TYPE");
    // Setting the macro and parameter here means that any reopening picks up the current shift and
    // check box, whoever starts it.
    qrMain->BeforeOpen = [this](TDataSet&) { BeforeOpenMain(); };
    // Opened or reopened (the footers summed with the rows), the list's texts decide the widths.
    qrMain->AfterOpen = [this](TDataSet&) { FitColumns(); };
    SetupColumns();
    SetupHighlighting();

    // ---- parameters: the shift and "only closed bills"
    auto* lay = new QHBoxLayout(plParams);
    auto* lbSmen = new QLabel(QStringLiteral("Кассовая смена"), plParams);
    lcSmen = new QComboBox(plParams);
    lcSmen->setObjectName(QStringLiteral("lcSmen"));
    lcSmen->setPlaceholderText(QStringLiteral("Текущая смена"));
    lcSmen->setMinimumWidth(180);
    lbSmen->setBuddy(lcSmen);
    cbClosed = new QCheckBox(QStringLiteral("Только пробитые чеки"), plParams);
    cbClosed->setObjectName(QStringLiteral("cbClosed"));
    // Ticked before the signal is connected below, so building the window does not start a
    // refresh.
    cbClosed->setChecked(true);
    lay->addWidget(lbSmen);
    lay->addWidget(lcSmen);
    lay->addSpacing(16);
    lay->addWidget(cbClosed);
    lay->addStretch(1);
    connect(lcSmen, &QComboBox::currentIndexChanged, this, [this] { GuardDataSlot([this] { RefreshRep(); }); });
    connect(cbClosed, &QCheckBox::toggled, this, [this] { GuardDataSlot([this] { RefreshRep(); }); });

    // ---- actions
    auto make = [this](const char* name, const char* caption, QKeySequence key, void (TfrmSmenBills::*handler)()) {
        auto* a = new QAction(QString::fromUtf8(caption), this);
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
        // The handler is captured by value because the action outlives this call of the lambda; a
        // reference to the parameter would dangle.
        connect(a, &QAction::triggered, this, [this, handler] { GuardDataSlot([this, handler] { (this->*handler)(); }); });
        // Adding the action to the window itself keeps its shortcut working apart from the menu
        // and toolbar that show it.
        addAction(a);
        return a;
    };
    actBillDetail = make("actBillDetail", "Показать чек", QKeySequence(Qt::Key_F1), &TfrmSmenBills::actBillDetailExecute);
    actPrintGoodBill = make("actPrintGoodBill", "Печать товарного чека", QKeySequence(Qt::Key_F3),
                            &TfrmSmenBills::actPrintGoodBillExecute);
    actCancelBill = make("actCancelBill", "Аннулировать чек", QKeySequence(Qt::Key_F7), &TfrmSmenBills::actCancelBillExecute);
    actQuit = new QAction(QStringLiteral("Выход"), this);
    actQuit->setObjectName(QStringLiteral("actQuit"));
    actQuit->setShortcut(QKeySequence(Qt::Key_Escape));
    addAction(actQuit);
    // The result is set before close(), since closing is what hands it over to the modal run.
    connect(actQuit, &QAction::triggered, this, [this] { SetModalResult(mrCancel); close(); });

    miOperations = new QMenu(QStringLiteral("Операции"), this);
    miOperations->setObjectName(QStringLiteral("miOperations"));
    miOperations->addActions({actBillDetail, actPrintGoodBill, actCancelBill});
    miOperations->addSeparator();
    miOperations->addAction(actQuit);
    menuBar()->insertMenu(miTable->menuAction(), miOperations);
    // Refreshed as the menu opens, so it does not show the state of the row that was current
    // before the timer fired.
    connect(miOperations, &QMenu::aboutToShow, this, [this] { UpdateActions(); });
    OperToolBar = AddListToolBar(this, QStringLiteral("OperToolBar"));
    OperToolBar->addActions({actBillDetail, actPrintGoodBill, actCancelBill});

    frGrid->SetDefAction(actBillDetail);
    // The actions follow the current row; the frame's timer tells when it has settled.
    frGrid->OnGridTimer = [this] {
        // The frame's own timer work is called explicitly, as this handler does not do it by
        // itself; UpdateActions then sees the settled row.
        frGrid->GridTimerTimer();
        UpdateActions();
    };
    UpdateActions();
}

TfrmSmenBills::~TfrmSmenBills() = default;

void TfrmSmenBills::SetupColumns()
{
    // An id and its looked-up name share a caption, such as BILLTYPE and BillTypeName, and the
    // first flag is never set on both. The last flag is set on the money columns alone. A bar in a
    // caption splits off a common heading, as in the three payment columns.
    AddDesignedColumns(Grid()->Columns(), qrMain, {
        {"DOC_ID", "Чек ИД", true, false},
        {"BILLTYPE", "Тип чека", false, false},
        {"BillTypeName", "Тип чека", true, false},
        {"BILLNO", "Чек №", false, false},
        {"BILLSMENNO", "№ чека в смене", false, false},
        {"CREATEDATE", "Дата создания", false, false},
        {"CLOSEDATE", "Дата закрытия", true, false},
        {"SMENDATE", "Дата смены", false, false},
        {"SMEN_ID", "Смена ИД", false, false},
        {"SMENNO", "Смена №", false, false},
        {"USER_ID", "Кассир", false, false},
        {"UserName", "Кассир", true, false},
        {"CHIEF_ID", "Старший кассир", false, false},
        {"ChiefName", "Старший кассир", false, false},
        {"DEP_ID", "Отдел", false, false},
        {"DepName", "Отдел", false, false},
        {"REF_ID", "Связан с документом", false, false},
        {"POS_ID", "Код кассы", false, false},
        {"KKM_ID", "ККМ", false, false},
        {"KkmName", "ККМ", false, false},
        {"SALETYPE", "Тип отпуска", false, false},
        {"SaleTypeName", "Тип отпуска", false, false},
        {"EDS_ID", "Внешняя дисконтная система", false, false},
        {"DISCOUNT", "Скидка %", true, false},
        {"USMEN", "Код смены кассира", false, false},
        {"STATUS", "Статус", false, false},
        {"StatusName", "Статус", false, false},
        {"RSUM", "Сумма|розничная", false, true},
        {"DISCSUM", "Сумма|скидки", false, true},
        {"ASUM", "Сумма|с уч скидки", true, true},
        {"PCOUNT", "Число позиций", false, false},
        {"CACHE_PAY", "Оплата|наличными", true, true},
        {"E_PAY", "Оплата|электронными", true, true},
        {"AVANS_PAY", "Оплата|авансом", true, true},
        {"PAYMENT", "Средство платежа", false, false},
        {"PaymentName", "Средство платежа", true, false},
        {"EPAYMENT", "Электронное средство платежа", false, false},
        {"EPaymentName", "Электронное средство платежа", false, false},
        {"BONUS_ADD", "Начислено бонусов", false, false},
        {"BONUS_PAY", "Списано бонусов", false, false},
        {"RECIPE_ID", "Рецепт ИД", false, false},
        {"RECIPE_TYPE", "Тип рецепта", false, false},
        {"RecipeTypeName", "Тип рецепта", false, false},
        {"AGENT_ID", "Агент", false, false},
        {"AgentName", "Агент", false, false},
        {"FISC_NUM", "Фиск док №", false, false},
        {"FISC_SIGN", "Фиск признак", false, false},
        {"FISC_DATE", "Фиск дата", false, false},
        {"FN_SERIAL", "Фиск накопитель", false, false},
    });
    // HideCashFigures sets this back to zero for users who may not see the totals.
    Grid()->SetFooterRowCount(1);
}

void TfrmSmenBills::SetupHighlighting()
{
    frGrid->PaintGrid->OnPopulateDefItems = [](TPaintGrid& g, TPaintItemList& items) {
        // The test is on the looked-up status name, not on the code, so this text and the one for
        // new bills must equal the dictionary's wording exactly.
        auto deleted = TFieldItem::CreateDef(&g, QStringLiteral("="), QStringLiteral("Удален"), QStringLiteral("StatusName"));
        deleted->SetFontColor(0x808080);   // clGray
        items.Add(std::move(deleted));
        auto created = TFieldItem::CreateDef(&g, QStringLiteral("="), QStringLiteral("Новый"), QStringLiteral("StatusName"));
        created->SetFontColor(clBlue);
        items.Add(std::move(created));
        for (const char* type : {"41", "42", "48"}) {
            auto refund = TFieldItem::CreateDef(&g, QStringLiteral("="), QString::fromLatin1(type), QStringLiteral("BILLTYPE"));
            // Colours hold red in the lowest byte: 0xDFDFFF is red FF (255), green DF (223), blue
            // DF (223), a light pink. Written in the usual web order it would come out light blue.
            refund->SetBackColor(0xDFDFFF);   // RGB 255,223,223
            items.Add(std::move(refund));
        }
        // Type 48 also exceeds 42, so such a bill meets the conditions of two items that set the
        // background; the refund one is added first.
        auto service = TFieldItem::CreateDef(&g, QStringLiteral(">"), QStringLiteral("42"), QStringLiteral("BILLTYPE"));
        service->SetBackColor(SysColor(24));   // the tooltip background
        items.Add(std::move(service));
    };
}

void TfrmSmenBills::FormCreate()
{
    TfrmReport::FormCreate();
    // Partial rights are enough here. The value is read once and kept for UpdateActions, while
    // actCancelBillExecute asks for the right anew.
    FCancelRight = dmUsers && dmUsers->GetTaskRight(tskCancelBill) >= urPartial;
    qrSmens->Close();
    qrSmens->OpenWP({dmPos ? dmPos->PosID() : 0});
    {
        // Clearing and filling the box can move its current index, and each move would call
        // RefreshRep. The blocker lasts to the closing brace, so it covers the reset to -1 too.
        const QSignalBlocker block(lcSmen);
        lcSmen->clear();
        // The shift's id travels as the item's data, where ShiftID reads it back; the date is only
        // the visible text.
        for (qrSmens->First(); !qrSmens->Eof(); qrSmens->Next())
            lcSmen->addItem(FormatDateTime(u"dd.mm.yyyy hh:nn", qrSmens->FBN(u"STARTDATE")->AsDateTime()),
                            qrSmens->FBN(u"SMEN_ID")->AsInteger());
        // No selection shows the placeholder and makes ShiftID fall back to the till's current
        // shift.
        lcSmen->setCurrentIndex(-1);
    }
    // Only the full right keeps the totals: a partial right, or no user module at all, hides them.
    if (!dmUsers || dmUsers->GetTaskRight(tskCacheVisible) != urFull)
        HideCashFigures();
    UpdateActions();
}

// Removes the footer totals and disables export, copying, printing and the settings menu, by which
// the figures could be summed or shown elsewhere. It works one way: nothing here switches them on
// again, so it is called once the rights are known.
void TfrmSmenBills::HideCashFigures()
{
    Grid()->SetFooterRowCount(0);
    for (QAction* a : {frGrid->actExportExcel, frGrid->actGridCopy, frGrid->actPrintGrid})
        a->setEnabled(false);
    // Without its menu and with delayed popup the button no longer drops down a list of print
    // forms.
    tbPrint->setMenu(nullptr);
    tbPrint->setPopupMode(QToolButton::DelayedPopup);
    miPrint->setEnabled(false);
    miPrint->menuAction()->setEnabled(false);
    miSettings->setEnabled(false);
    miSettings->menuAction()->setEnabled(false);
}

// The picked shift wins over the till's current one. With nothing picked and no till module the
// answer is 0, which UpdateActions treats as no shift.
int TfrmSmenBills::ShiftID() const
{
    if (lcSmen->currentIndex() >= 0)
        return lcSmen->currentData().toInt();
    return dmPos ? dmPos->SmenID() : 0;
}

void TfrmSmenBills::BeforeOpenMain()
{
    // The macro changes the query's text, so it is set before Prepare. Ticked, the condition
    // becomes "and d.status=2"; unticked, the shift alone limits the bills.
    qrMain->SetMacro(QStringLiteral("STATUS"), cbClosed->isChecked() ? QStringLiteral("and d.status=2") : QString());
    // Preparing makes the field list available before any row is fetched, which the format loops
    // below rely on.
    qrMain->Prepare();
    // The formats stand before the rows arrive: the footers are summed as the rows come.
    for (TField* f : qrMain->FieldList())
        if (f->DataType() == ftBCD)
            f->SetDisplayFormat(kMoneyFormat);
    for (const char* name : {"STARTDATE", "FISC_DATE"})
        if (TField* f = qrMain->FindField(QString::fromLatin1(name)))
            f->SetDisplayFormat(QStringLiteral("dd.mm.yyyy hh:nn"));
    qrMain->ParamByName(u"smen_id")->SetValue(ShiftID());
}

void TfrmSmenBills::FitColumns()
{
    WidenColumnsToContents(Grid());
}

// Without a current row it answers dsDelete, so that UpdateActions finds no closed sale and
// callers need no check of their own.
int TfrmSmenBills::CurrentStatus() const
{
    if (!qrMain->Active() || qrMain->IsEmpty())
        return dsDelete;
    return qrMain->FBN(u"STATUS")->AsInteger();
}

int TfrmSmenBills::CurrentType() const
{
    if (!qrMain->Active() || qrMain->IsEmpty())
        return 0;
    return qrMain->FBN(u"BILLTYPE")->AsInteger();
}

// Viewing needs just a row, the goods bill a closed sale, and cancelling also the right and the
// till's own open shift. With shift 12 current, a closed sale from shift 11 can be viewed and
// printed but not cancelled.
void TfrmSmenBills::UpdateActions()
{
    const bool hasRow = qrMain->Active() && !qrMain->IsEmpty();
    const bool closedSale = CurrentStatus() == dsClose && CurrentType() == btSale;
    actBillDetail->setEnabled(hasRow);
    actPrintGoodBill->setEnabled(closedSale);
    // The conditions run left to right: fields are read only when there is a row, and currentShift
    // being true proves dmPos is set, which the SmenOpen() call below depends on.
    const bool currentShift = hasRow && dmPos && dmPos->SmenID() != 0
        && qrMain->FBN(u"SMEN_ID")->AsInteger() == dmPos->SmenID();
    actCancelBill->setEnabled(FCancelRight && currentShift && dmPos->SmenOpen() && closedSale);
}

// The state is worked out again first, because a key can arrive after the row has changed but
// before the grid timer has updated the actions. The print and cancel handlers do the same.
void TfrmSmenBills::actBillDetailExecute()
{
    UpdateActions();
    if (!actBillDetail->isEnabled())
        return;
    TfrmBillDetail::Exec(qrMain->FBN(u"DOC_ID")->AsLargeInt());
}

void TfrmSmenBills::actPrintGoodBillExecute()
{
    UpdateActions();
    if (!actPrintGoodBill->isEnabled())
        return;
    // Freed again on every way out, the failed print's too.
    TdmBill dm;
    // The bill is loaded by its id into a data module of its own, so printing does not depend on
    // the fields or position of the list.
    dm.OpenBill(qrMain->FBN(u"DOC_ID")->AsLargeInt());
    Kkm().PrintGoodBill(dm.Bill, dm.Items);
}

void TfrmSmenBills::actCancelBillExecute()
{
    UpdateActions();
    if (!actCancelBill->isEnabled())
        return;
    // Taken before the question: the message box runs its own event loop, and the bill cancelled
    // must be the one that was current when the action started.
    const qint64 docID = qrMain->FBN(u"DOC_ID")->AsLargeInt();
    NeedPos().CheckRight(tskCancelBill, true);
    // No is the default button, so a stray Enter cancels nothing. Any answer but Yes leaves
    // through EAbort, which skips the lines below and keeps the window open.
    if (MessageBox(QMessageBox::Question, QStringLiteral("Аннулировать чек продажи?"),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        throw EAbort();
    // The result and the closing come after this call, so if it throws, the window stays open and
    // mrOk is not reported.
    NeedSaleWindow().CancelBill(btCancel, docID);
    SetModalResult(mrOk);
    close();
}

// EnsureCreated comes before the modal run, so that the window is set up by the time it is shown.
// The return value is the last result set, mrOk after a cancelled bill or mrCancel from the quit
// action.
int TfrmSmenBills::ShowModal()
{
    EnsureCreated();
    return FModal.Run(this);
}

void TfrmSmenBills::SetModalResult(int r) { FModal.SetResult(this, r); }

// The base class handles the event first, so FModal receives it with the base's decision to accept
// or ignore already made.
void TfrmSmenBills::closeEvent(QCloseEvent* e)
{
    TfrmReport::closeEvent(e);
    FModal.Closed(e);
}

} // namespace kel::pos
