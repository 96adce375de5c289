#include "PosMainForm.h"

#include "discount/ExtDiscountManager.h"
#include "display/DisplayDM.h"
#include "foundation/KelApplication.h"
#include "foundation/KelConst.h"
#include "foundation/KelExcept.h"
#include "foundation/Logger.h"
#include "foundation/MixFunc.h"
#include "foundation/db/Connect.h"
#include "foundation/db/DataSource.h"
#include "foundation/db/IBCQueryEx.h"
#include "foundation/dict/DepsDM.h"
#include "foundation/dict/DicList.h"
#include "foundation/dict/MedDM.h"
#include "foundation/dict/MixPosDM.h"
#include "foundation/dict/PartnersDM.h"
#include "foundation/dict/SaleDM.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/logon/LogoForm.h"
#include "foundation/logon/ParamDM.h"
#include "foundation/logon/UserDM.h"
#include "foundation/scanner/DmScanner.h"
#include "goods/RecipeDM.h"
#include "receipt/KkmBase.h"
#include "receipt/MainWindowHooks.h"
#include "sale/PosDM.h"
#include "sale/SaleBillRules.h"
#include "receipt/SaleDialogs.h"
#include "uiframework/errordlg/ErrorDlg.h"
#include "uiframework/grid/GridExFrame.h"
#include "uiframework/grid/DBGridEh.h"

#include <QAction>
#include <QTableView>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QToolBar>
#include <QWidget>

namespace kel::pos {

TfrmPosMain* frmPosMain = nullptr;

namespace {

// The lines with their goods, party, stock left in the department, marking code and score.
const QStringList kItemsSQL = {
    QStringLiteral("select bi.DOC_ID, bi.NUM, bi.IID,"),
    QStringLiteral("  md.MED_ID, md.MED_NAME, md.VENDOR_ID, md.KIND_ID, md.TK_ID, md.POS_INFO, md.INTER_ID,"),
    QStringLiteral("  bi.QTTY, bi.IQTTY, bi.RQTTY, bi.FLOATQTTY, i.DIVISOR, i.HAS_TAGS, dt.SGTIN,"),
    QStringLiteral("  bi.EPRICE, i.RPRICE, i.LPRICE,  i.NDS, i.VALID_DATE,"),
    QStringLiteral("  coalesce(oi.sqtty, 0) as sqtty,  oi.PLACE_ID,"),
    QStringLiteral("  bi.RSUM, bi.DISCSUM, bi.BONSUM, bi.ASUM, bi.NDSSUM, bi.RATESUM, bi.DIS_MATRIX_ID,"),
    QStringLiteral("  s.SCORE,"),
    QStringLiteral("  cast(bi.EPRICE/i.DIVISOR as numeric(15,2)) as DIVPRICE,"),
    QStringLiteral("  cast(bi.DISCSUM * 100/nullif(bi.RSUM, 0) as numeric(15,2)) as DISCOUNT,"),
    QStringLiteral("  p.PARTNER_ID as supplier_id,"),
    QStringLiteral("  nmt.NO_MED_TAG,"),
    QStringLiteral("  nkmi.VAL_STR as NKMI_CODE"),
    QStringLiteral("from DOCITEM_V bi"),
    QStringLiteral("  inner join Items i on i.IID=bi.IID"),
    QStringLiteral("  inner join PARTIES p on p.PART_ID=i.PART_ID"),
    QStringLiteral("  inner join Medicine MD on md.MED_ID=i.MED_ID"),
    QStringLiteral("  left outer join BILL_SCORE s on s.DOC_ID=bi.DOC_ID and s.NUM=bi.NUM"),
    QStringLiteral("  left outer join DOCITEM_TAGS dt on dt.DOC_ID=bi.DOC_ID and dt.NUM=bi.NUM"),
    QStringLiteral("  left outer join KM_ONE_BILL_ITEM oi on oi.NUM=bi.NUM"),
    QStringLiteral("  left outer join pr_no_med_tag(i.IID) nmt on 1=1"),
    QStringLiteral("  left outer join MEDPROPS nkmi on nkmi.MED_ID=i.MED_ID and nkmi.PROP_ID=34"),
    QStringLiteral("where bi.DOC_ID=:doc_id"),
    QStringLiteral("order by bi.NUM")};

const QStringList kCardsSQL = {QStringLiteral("select c.*"), QStringLiteral("from BILL_CARDS c"),
                               QStringLiteral("where c.DOC_ID=:doc_id"), QStringLiteral("order by c.NUM")};

// A lookup field over a dictionary; without the dictionary (a module not made) the field
// still exists and stays empty.
void AddLookup(TDataSet* ds, const char* name, int size, TDataSet* source, const char* sourceKey,
               const char* sourceResult, const char* key)
{
    if (ds->FindField(QString::fromLatin1(name)))
        return;
    ds->AddLookupField(QString::fromLatin1(name), size > 0 ? ftString : ftInteger, size, source,
                       QString::fromLatin1(sourceKey), QString::fromLatin1(sourceResult), QString::fromLatin1(key));
}

} // namespace

// ---------------------------------------------------------------- creation

TfrmPosMain::TfrmPosMain(QWidget* parent) : TfrmBase(parent), m_presenter(&TfrmErrorDlg::ShowException)
{
    setObjectName(QStringLiteral("frmPosMain"));
    setWindowTitle(QStringLiteral("Zorvel Касса"));
    frmPosMain = this;
    SetSaleWindow(this);
    if (auto* app = KelApplication::instance())
        app->setExceptionHandler([this](std::exception_ptr e) { AppEventsException(e); });
    MainWindowHooks() = TMainWindowHooks{
        [this] { UpdateBillState(); },
        [this] { CheckEmptyBill(); },
        [this] { UpdateStatusBar(); },
        [this] { UpdateScore(ulAll); },
    };

    CreateDatasets();
    FBill = TBill(qrBill);
    FItems = TBillItem(qrItems);

    TLogger::Init(3, false);
    TLogger::LogAppStart(true);

    if (!dmScanner)
        (new TdmScanner(QCoreApplication::instance()))->setObjectName(QStringLiteral("dmScanner"));
    CreateLayout();
    CreateActions();
    dmScanner->Subscribe(actScanner);

    tmrBill = new QTimer(this);
    tmrBill->setObjectName(QStringLiteral("tmrBill"));
    tmrBill->setInterval(5000);
    tmrBill->setSingleShot(false);
    connect(tmrBill, &QTimer::timeout, this, [this] { RunAction([this] { tmrBillTimer(); }); });

    // The start-up window: the logon now, the progress of the start-up later.
    auto* logo = new TfrmLogo(this);
    logo->setWindowTitle(windowTitle());
    logo->show();
    QCoreApplication::processEvents();
}

TfrmPosMain::~TfrmPosMain()
{
    if (qApp)
        qApp->removeEventFilter(this);
    if (SaleWindow() == this)
        SetSaleWindow(nullptr);
    if (frmPosMain == this) {
        frmPosMain = nullptr;
        MainWindowHooks() = TMainWindowHooks();
    }
    if (auto* app = KelApplication::instance())
        app->setExceptionHandler({});
    // The window hears nothing more from its datasets while its parts go.
    for (QObject* source : {static_cast<QObject*>(dsBill), static_cast<QObject*>(dsCards), static_cast<QObject*>(dsItems)})
        if (source)
            source->disconnect(this);
    tmrBill->stop();
    for (TIBCQueryEx* q : {qrItems, qrCards, qrBill}) {
        q->BeforeOpen = {};
        q->AfterOpen = {};
        q->AfterScroll = {};
    }
}

void TfrmPosMain::CreateDatasets()
{
    qrBill = NewDicQuery(this, QStringLiteral("qrBill"), {SaleBillSQL()});
    qrItems = NewDicQuery(this, QStringLiteral("qrItems"), kItemsSQL);
    qrCards = NewDicQuery(this, QStringLiteral("qrCards"), kCardsSQL);
    // One line read again: the query's own text and bill, narrowed to the line's number.
    qrItems->SetSQLRefresh(QStringLiteral("where bi.num=:num"));

    // Lines and cards always follow the bill's document.
    const auto followBill = [this](TDataSet& ds) {
        static_cast<TIBCQueryEx&>(ds).ParamByName(u"doc_id")->SetValue(QVariant::fromValue<qlonglong>(DocID()));
    };
    qrItems->BeforeOpen = followBill;
    qrCards->BeforeOpen = followBill;
    qrItems->AfterOpen = [](TDataSet& ds) {
        for (TField* f : ds.FieldList())
            if (f->DataType() == ftBCD)
                f->SetDisplayFormat(QStringLiteral("#,##0.00"));
        ds.FBN(u"FLOATQTTY")->SetDisplayFormat(QStringLiteral("#,##0.###"));
        for (const char* name : {"QTTY", "SQTTY"})
            ds.FBN(QString::fromLatin1(name))->OnGetText = [](TField& f, QString& text, bool) {
                text = FieldQttyGetText(f.Value(), f.DataSet()->FBN(u"DIVISOR")->Value());
            };
    };
}

// The lookups and the update procedures need the dictionaries and the open connection: both
// exist from the first show on.
void TfrmPosMain::AssignUpdateProcedures()
{
    for (TIBCQueryEx* q : {qrBill, qrItems, qrCards})
        if (dmConnect) {
            q->SetConnection(dmConnect->Connect);
            q->SetTransaction(dmConnect->trRead);
            q->SetUpdateTransaction(dmConnect->trWrite);
        }
    // The bill row's fields and rules, shared with the payment dialog; then this window's checks.
    if (!qrBill->FindField(u"AllInput")) {
        SetupSaleBillFields(qrBill, {dmSale ? dmSale->qrPayments : nullptr, dmMixPos ? dmMixPos->qrEPayments : nullptr});
        qrBill->OnCalcFields = [this](TDataSet& ds) { qrBillCalcFields(ds); };
        qrBill->BeforePost = [this](TDataSet& ds) { qrBillBeforePost(ds); };
        qrBill->AfterPost = [this](TDataSet& ds) { qrBillAfterPost(ds); };
        qrBill->FBN(u"DEP_ID")->OnChange = [this](TField&) {
            if (DayMedsPanelVisible() && FDayMedsPanel)
                FDayMedsPanel->RefreshItems();
        };
    }
    AddLookup(qrBill, "UserName", 40, dmUsers ? dmUsers->qrUsers : nullptr, "USER_ID", "USER_NAME", "USER_ID");
    AddLookup(qrBill, "ChiefName", 40, dmUsers ? dmUsers->qrUsers : nullptr, "USER_ID", "USER_NAME", "CHIEF_ID");
    AddLookup(qrBill, "DepName", 100, dmDeps ? dmDeps->qrDeps : nullptr, "DEP_ID", "DEP_NAME", "DEP_ID");
    AddLookup(qrBill, "SaleTypeName", 40, dmSale ? dmSale->qrSaleTypes : nullptr, "SALETYPE_ID", "SALETYPE_NAME",
              "SALETYPE");
    AddLookup(qrBill, "AgentName", 250, dmPartners ? dmPartners->qrAgents : nullptr, "PARTNER_ID", "PARTNER_NAME",
              "AGENT_ID");
    AddLookup(qrBill, "KkmNo", 0, dmSale ? dmSale->qrKkms : nullptr, "KKM_ID", "KKMNO", "KKM_ID");
    AddLookup(qrBill, "RecipeTypeName", 40, dmRecipe ? dmRecipe->qrRecipeType : nullptr, "RECIPE_TYPE",
              "RECIPE_TYPE_NAME", "RECIPE_TYPE");
    AddLookup(qrBill, "EDSName", 40, dmSale ? dmSale->qrExtDiscSys : nullptr, "EDS_ID", "EDS_NAME", "EDS_ID");
    AddLookup(qrItems, "VendorName", 60, dmMed ? dmMed->qrVendor : nullptr, "VENDOR_ID", "VENDOR_NAME", "VENDOR_ID");
    AddLookup(qrItems, "PlaceName", 60, dmDeps ? dmDeps->qrPlaces : nullptr, "PLACE_ID", "PLACE_NAME", "PLACE_ID");
    AddLookup(qrItems, "SupplierName", 100, dmPartners ? dmPartners->qrSuppliers : nullptr, "PARTNER_ID",
              "PARTNER_NAME", "SUPPLIER_ID");
    AddLookup(qrCards, "CardTypeName", 40, dmSale ? dmSale->qrDisCardTypes : nullptr, "CARDTYPE",
              "CARDTYPE_NAME", "CARDTYPE");
    BindLineGrid();
    qrBill->SetUpdateProcName(QStringLiteral("PR_KM_BILL"));
    qrItems->SetUpdateProcName(QStringLiteral("PR_KM_BILLITEM"));
    qrCards->SetUpdateProcName(QStringLiteral("PR_KM_BILL_CARDS"));
}

// ---------------------------------------------------------------- show and close

void TfrmPosMain::showEvent(QShowEvent* event)
{
    TfrmBase::showEvent(event);
    if (FFirstShown)
        return;
    FFirstShown = true;
    QPointer<TfrmPosMain> self(this);
    QMetaObject::invokeMethod(this, [self] { if (self) self->FirstShow(); }, Qt::QueuedConnection);
}

void TfrmPosMain::FirstShow()
{
    SetBtnCaption();
    if (tbTools) {
        tbTools->setVisible(Storage()->ReadInt(QStringLiteral("ToolBarOn"), 0) == 1);
        actToolBarOn->setChecked(Storage()->ReadInt(QStringLiteral("ToolBarOn"), 0) == 1);
    }
    // After a refused or cancelled logon the close request is on its way: nothing to start.
    const bool connected = dmConnect && dmConnect->Connected();
    if (!FAbnormalClosing && !FClosed && connected) {
        if (frmLogo)
            frmLogo->raise();
        try {
            if (m_startWork)
                m_startWork();
            FStartDone = true;
        } catch (Exception& e) {
            SetFatal(e);
            AppEventsException(std::current_exception());
        } catch (const std::exception& e) {
            AppEventsException(std::make_exception_ptr(EFatal(ExceptionMessage(e))));
        } catch (...) {
            AppEventsException(std::make_exception_ptr(EFatal(QStringLiteral("Неизвестная ошибка"))));
        }
    }
    if (frmLogo && !FAbnormalClosing)
        frmLogo->hide();
    if (FAbnormalClosing || FClosed || !FStartDone)
        return;
    UpdateShiftActions();
    // Without the sale module (a window started for itself) there is no bill to keep.
    if (!dmPos)
        return;
    RunAction([this] {
        AssignUpdateProcedures();
        actBonusDlgAuto->setChecked(Storage()->ReadInt(QStringLiteral("BonusDlgAuto"), 0) == 1);
        ReadActionsRight();
        const auto full = [](int task) { return dmUsers && dmUsers->GetTaskRight(task) == urFull; };
        FStockChoiceRight = full(422);
        FVBarRight = full(423);
        FGiftCardRights = full(416);
        FTagManualInput = full(254) && glParams && glParams->TAG_MANUAL_INPUT();
        actCliOrders->setVisible(glParams && glParams->CliOn() && bool(CliOrdersProc));
        actCorrectBill->setVisible(KkmCreated() && Kkm().ReportSet().Contains(repCorrectBill)
                                   && SaleDialogRegistered(QString::fromLatin1(kCorrectBillDlg)));
        actShowKKTParams->setVisible(KkmCreated() && Kkm().ReportSet().Contains(repShowKKTParams));
        // The external-discount actions by their systems; without the manager no system is active.
        const std::pair<QAction*, int> systems[] = {
            {actCloudLoyalty, 3}, {actInSystems, 5}, {actAptekaLoyalty, 6}, {actSailPlayDlg, 7}};
        for (const auto& [action, system] : systems) {
            if (dmExtDiscount)
                ExtDiscountVisible(action, system);
            else
                action->setVisible(false);
        }
        UpdateShiftActions();
        UpdateBillState();
        if (plUserScore)
            plUserScore->setVisible(glParams && glParams->ScoreOn());
        UpdateScore(ulAll);
        actDayMeds->setVisible(glParams && glParams->DayMedsAuto() && bool(DayMedsPanelProc));
        if (actDayMeds->isVisible())
            ShowDayMedsPanel(true);
        // The panels made just now bring grids of their own: the window's keys stay its own.
        GiveWindowKeysPrecedence();
        FocusGrid();
        TryStartOffice();
    });
}

bool TfrmPosMain::CloseQuery()
{
    if (FAbnormalClosing)
        return true;
    try {
        if (NextBillPauseRunning())
            FinishNextBillPause();
        // An end requested from outside (a terminate signal) asks nothing: the open bill is
        // left to the next start.
        if (EndRequested())
            return true;
        CheckEmptyBill();
    } catch (...) {
        AppEventsException(std::current_exception());
        return false;
    }
    if (FStartDone && KkmCreated()) {
        QString text;
        bool ok = true;
        try {
            ok = Kkm().CheckOFDStatus(text);
        } catch (...) {
            AppEventsException(std::current_exception());
            ok = true;
        }
        if (!ok && WarningBeep(text + QStringLiteral("\r\nПодождать завершения отправки чеков в ОФД?"),
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
            return false;
    }
    return true;
}

void TfrmPosMain::closeEvent(QCloseEvent* event)
{
    // While the logon waits, closing is the cashier's Cancel: the logon ends the program.
    if (frmLogo && frmLogo->Waiting()) {
        frmLogo->EndRequested();
        event->ignore();
        return;
    }
    if (FClosed) {
        event->accept();
        return;
    }
    if (!CloseQuery()) {
        event->ignore();
        return;
    }
    if (!FAbnormalClosing) {
        TfrmBase::closeEvent(event);
        TLogger::LogAppFinish(true);
    }
    tmrBill->stop();
    event->accept();
    FClosed = true;
    // Closed before the logon asked (an end request during the start): it asks no more.
    if (frmLogo)
        frmLogo->EndRequested();
    // An end requested from outside first closes the windows that wait for the cashier, each
    // left as its Cancel leaves it (an unpaid bill stays for the next start): none of them holds
    // the end up. One that refuses to close ends with every event loop at once.
    if (FEndRequested) {
        while (QWidget* modal = QApplication::activeModalWidget()) {
            if (!modal->close()) {
                QCoreApplication::exit(0);
                return;
            }
        }
    }
    QCoreApplication::quit();
}

// ---------------------------------------------------------------- the current bill

qint64 TfrmPosMain::DocID() const
{
    if (!qrBill->Active() || (qrBill->IsEmpty() && qrBill->State() != dsInsert))
        return 0;
    const TField* f = qrBill->FindField(u"DOC_ID");
    return f && !f->IsNull() ? f->AsLargeInt() : 0;
}

int TfrmPosMain::DocStatus() const
{
    if (DocID() == 0)
        return 0;
    return qrBill->FBN(u"STATUS")->AsInteger();
}

void TfrmPosMain::NewBill(int BillType)
{
    ClearBill();
    qrBill->ParamByName(u"doc_id")->SetValue(QVariant::fromValue<qlonglong>(0));
    qrBill->Open();
    qrItems->Open();
    qrCards->Open();
    qrBill->Append();
    NeedPos().InitBill(BillType, qrBill);
    UpdateStatusBar();
    UpdateScore(ulSmen);
    ShowDayMedsPanel(true);
    if (Display) {
        Display->BillToFile(FBill, FItems);
        Display->ShowBand();
    }
}

bool TfrmPosMain::BillHoldsPayment() const
{
    if (!qrBill->Active() || qrBill->IsEmpty() || DocID() == 0 || DocStatusOfRow() != dsNew)
        return false;
    // A prepaid bill's money is held by its order; the payment dialogs post PAID with the money.
    return qrBill->FBN(u"PAID")->AsBoolean() && !qrBill->FBN(u"PREPAID")->AsBoolean();
}

void TfrmPosMain::ClearBill()
{
    // Only a stored bill still open goes from the database (a pending edit of it with it). One
    // holding a payment never goes: the money it records would be left without its bill.
    if (DocID() != 0 && DocStatus() == dsNew && qrBill->State() != dsInsert) {
        if (BillHoldsPayment()) {
            const int type = qrBill->FBN(u"BILLTYPE")->AsInteger();
            if (type == btCancel || type == btReturn)
                throw EUserError(QStringLiteral("Оплата возвращена, чек нельзя очистить, можно только пробить!"));
            throw EUserError(QStringLiteral("Чек оплачен, но не пробит: его нельзя удалить. Пробейте чек (F9) "
                                            "или отмените оплату (F7)."));
        }
        qrBill->Delete();
    }
    qrBill->Close();
    qrItems->Close();
    qrCards->Close();
}

void TfrmPosMain::UpdateBillState()
{
    if (dmPos && dmPos->USmenOpen()) {
        // The shift goes on: a stored bill still open is the cashier's current bill and stays
        // as it is (an action refused beside it changes nothing).
        if (!(DocID() != 0 && DocStatus() == dsNew))
            NewBill(btSale);
    } else {
        ClearBill();
    }
    UpdateStatusBar();
}

void TfrmPosMain::CheckEmptyBill()
{
    if (DocID() != 0 && !BillIsEmpty())
        throw EWarning(QStringLiteral("Необходимо очистить текущий чек!"));
}

bool TfrmPosMain::BillIsEmpty() const
{
    // A scan refused after the bill was stored, or the prescriptions left with Esc, leave such a
    // bill: nothing of it would be lost.
    if (DocID() == 0 || DocStatus() != dsNew || qrBill->State() == dsInsert)
        return false;
    const bool noCards = !qrCards || !qrCards->Active() || qrCards->IsEmpty();
    return !HasLines() && noCards && !qrBill->FBN(u"PAID")->AsBoolean() && qrBill->FBN(u"RECIPE_ID")->IsNull()
           && qrBill->FBN(u"REF_ID")->IsNull();
}

void TfrmPosMain::CheckBrowse()
{
    qrBill->TryPost();
    qrItems->TryPost();
}

bool TfrmPosMain::CanSale() const { return dmPos && dmPos->USmenOpen(); }

bool TfrmPosMain::CanEditHeader() const
{
    return CanSale() && qrBill->Active() && !qrBill->IsEmpty() && DocStatusOfRow() == dsNew && !FInRegBill
           && !qrBill->FBN(u"PREPAID")->AsBoolean() && !qrBill->FBN(u"PAID")->AsBoolean()
           && qrBill->FBN(u"BILLTYPE")->AsInteger() == btSale;
}

bool TfrmPosMain::CanEditItem() const
{
    return CanSale() && qrBill->Active() && !qrBill->IsEmpty() && DocStatusOfRow() == dsNew && !FInRegBill
           && !qrBill->FBN(u"PREPAID")->AsBoolean() && !qrBill->FBN(u"PAID")->AsBoolean()
           && !qrBill->FBN(u"PACKED")->AsBoolean() && qrBill->FBN(u"BILLTYPE")->AsInteger() != btCancel;
}

bool TfrmPosMain::CanAddItem() { return CanEditItem() && qrBill->FBN(u"BILLTYPE")->AsInteger() == btSale; }

int TfrmPosMain::BillDepID()
{
    if (!qrBill->Active() || qrBill->IsEmpty())
        return 0;
    return qrBill->FBN(u"DEP_ID")->AsInteger();
}

int TfrmPosMain::DocStatusOfRow() const { return qrBill->FBN(u"STATUS")->AsInteger(); }

// Reads again the header, lets its external system recalculate it, then the lines, keeping a line.
void TfrmPosMain::RefreshBill(int ItemNum)
{
    if (!qrBill->Active())
        return;
    // A new bill not stored yet has nothing to read again; a pending edit is written first.
    if (qrBill->State() == dsInsert)
        return;
    qrBill->TryPost();
    qrBill->CloseOpen();
    if (!qrBill->FBN(u"EDS_ID")->IsNull() && dmExtDiscount) {
        dmExtDiscount->CalcDiscount(qrBill->FBN(u"EDS_ID")->AsInteger(), DocID());
        qrBill->CloseOpen();
    }
    int keep = ItemNum;
    if (keep == 0 && qrItems->Active() && !qrItems->IsEmpty())
        keep = qrItems->FBN(u"NUM")->AsInteger();
    qrItems->CloseOpen();
    qrCards->CloseOpen();
    if (Display)
        Display->BillToFile(FBill, FItems);
    if (keep != 0)
        qrItems->Locate(QStringLiteral("NUM"), keep);
    if (Display) {
        Display->OutputSum(1, QStringLiteral("ИТОГ"), FBill.ASum());
        if (ItemNum != 0 && !qrItems->IsEmpty() && qrItems->FBN(u"NUM")->AsInteger() == ItemNum)
            Display->OutputSum(2, qrItems->FBN(u"MED_NAME")->AsString(), qrItems->FBN(u"ASUM")->AsMoney());
    }
    UpdateStatusBar();
}

// Reads again header and lines without any recalculation.
void TfrmPosMain::InternalRefreshBill()
{
    if (!qrBill->Active() || qrBill->State() == dsInsert)
        return;
    qrBill->TryPost();
    const Money before = qrBill->Active() && !qrBill->IsEmpty() ? FBill.ASum() : Money();
    const int keep = qrItems->Active() && !qrItems->IsEmpty() ? qrItems->FBN(u"NUM")->AsInteger() : 0;
    qrBill->CloseOpen();
    qrItems->CloseOpen();
    if (keep != 0)
        qrItems->Locate(QStringLiteral("NUM"), keep);
    if (Display) {
        Display->BillToFile(FBill, FItems);
        const Money after = qrBill->IsEmpty() ? Money() : FBill.ASum();
        if (after != before)
            Display->OutputSum(1, QStringLiteral("ИТОГ"), after);
    }
    UpdateStatusBar();
}

// ---------------------------------------------------------------- bill events

void TfrmPosMain::qrBillBeforePost(TDataSet& ds)
{
    const int dep = ds.FBN(u"DEP_ID")->AsInteger();
    if (!dmDeps || !dmDeps->qrUDepsFull->Active() || !dmDeps->qrUDepsFull->Locate(QStringLiteral("DEP_ID"), dep))
        throw EWarning(QStringLiteral("Нет полномочий на продажу из отдела %1").arg(ds.FBN(u"DepName")->AsString()));
    SaleBillBeforePost(ds);
}

void TfrmPosMain::qrBillAfterPost(TDataSet& ds)
{
    if (qrBill->ParamByName(u"doc_id")->Value().toLongLong() == 0) {
        qrBill->ParamByName(u"doc_id")->SetValue(QVariant::fromValue<qlonglong>(ds.FBN(u"DOC_ID")->AsLargeInt()));
        const int type = ds.FBN(u"BILLTYPE")->AsInteger();
        if (type == btCancel || type == btReturn) {
            // The database filled the lines: read everything again once this post is over.
            QPointer<TfrmPosMain> self(this);
            QMetaObject::invokeMethod(this, [self] { if (self) self->RunAction([self] { self->RefreshBill(0); }); },
                                      Qt::QueuedConnection);
        }
    }
    UpdateStatusBar();
}

void TfrmPosMain::qrBillCalcFields(TDataSet& ds) { CalcSaleBillFields(ds); }

// ---------------------------------------------------------------- the next-bill pause

void TfrmPosMain::StartNextBillPause()
{
    tmrBill->start();
    qApp->installEventFilter(this);
}

bool TfrmPosMain::NextBillPauseRunning() const { return tmrBill->isActive(); }

void TfrmPosMain::FinishNextBillPause()
{
    if (tmrBill->isActive())
        tmrBillTimer();
}

void TfrmPosMain::tmrBillTimer()
{
    tmrBill->stop();
    qApp->removeEventFilter(this);
    NewBill(btSale);
    // The key that ended the pause is judged by the new bill: a scan's Insert finds the scanner
    // action enabled already.
    UpdateActions();
    if (isActiveWindow() && dmExtDiscount)
        dmExtDiscount->ConfirmDelay(false);
}

bool TfrmPosMain::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && frGrid
        && (watched == frGrid->Grid->View()->viewport() || (grCards && watched == grCards->View()->viewport())))
        FitColumnsLater();
    if (tmrBill && tmrBill->isActive()) {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::Close:
            RunAction([this] { FinishNextBillPause(); });
            break;
        default:
            break;
        }
    }
    return TfrmBase::eventFilter(watched, event);
}

} // namespace kel::pos
