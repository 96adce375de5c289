#pragma once
// The cash register's sale window "Zorvel Касса". It always holds one current bill: the header,
// its lines and its cards, three queries opened on one document id. The window starts the
// program log, makes the scanner module and the start-up window, runs the sale module's start at
// its first show, is the program's exception handler, and its close ends the run.
//
// Its members are kept in one file per area:
//   PosMainForm.cpp    creation, first show, close, the bill datasets and the bill's life cycle
//   PosMainLayout.cpp  the arrangement, the status bar, control states, the action catalogue
//   PosMainScan.cpp    scanned codes (goods, marking codes, cards, gift cards, agents), cards
//   PosMainLines.cpp   the bill lines and their actions, the stock choice
//   PosMainBill.cpp    registering, clearing, annulling, returning and reserving bills
//   PosMainSide.cpp    the side actions, the panels, the exception handler, the back office
#include "foundation/forms/FrmBase.h"
#include "goods/GoodsProcs.h"
#include "receipt/Bill.h"
#include "receipt/SaleWindow.h"

#include <QColor>
#include <QHash>
#include <QPointer>
#include <QVariant>

#include <exception>
#include <functional>
#include <vector>

class QAction;
class QDockWidget;
class QKeyEvent;
class QLabel;
class QKeySequence;
class QMenu;
class QTimer;
class QToolBar;
class QWidget;

namespace kel::pos {

class TDataSet;
class TDataSource;
struct TSaleDialogArgs;
class TField;
class TDBEditEh;
class TDBGridEh;
class TDBLookupComboboxEh;
class TfrGridEx;
class TIBCQueryEx;
class TIBCStoredProc;
class TdfBase;
class TDockingHolder;
class TfrmStockPos;
class ScannerBusEndpoint;

enum TScoreUpdateLevel { ulBill = 0, ulSmen = 1, ulAll = 2 };

class TfrmPosMain : public TfrmBase, public ISaleWindow, public IAltChoiceMaster {
    Q_OBJECT
public:
    // Shows an exception to the user; the error dialog by default.
    using ExceptionPresenter = std::function<void(const std::exception&)>;

    explicit TfrmPosMain(QWidget* parent = nullptr);
    ~TfrmPosMain() override;

    // ---------------------------------------------------------------- start, datasets, life cycle
    // (PosMainForm.cpp)

    // The start-up work of the first show, behind the start-up window: the program's module
    // wiring gives the sale module's start (dmPos->Init()); tests give their own.
    using StartWork = std::function<void()>;
    void setStartWork(StartWork work) { m_startWork = std::move(work); }
    bool StartDone() const { return FStartDone; }
    void setExceptionPresenter(ExceptionPresenter presenter) { m_presenter = std::move(presenter); }
    bool AbnormalClosing() const { return FAbnormalClosing; }
    // The window has been closed: the run is over (also when that came before the event loop).
    bool Closed() const { return FClosed; }

    TIBCQueryEx* qrBill = nullptr;
    TIBCQueryEx* qrItems = nullptr;
    TIBCQueryEx* qrCards = nullptr;
    TBill& Bill() { return FBill; }
    TBillItem& Items() { return FItems; }

    // The current bill's DOC_ID and STATUS; 0 while the bill is closed or not yet stored.
    qint64 DocID() const;
    int DocStatus() const;
    // Drops the current bill and opens a new one of the type.
    void NewBill(int BillType);
    // Closes the current bill, deleting a stored open one; a bill holding a payment is refused
    // (EUserError) and stays: its payment is cancelled first ("Очистить чек").
    void ClearBill();
    // A new sale bill while a cashier shift is open (a stored open bill stays current), no bill
    // otherwise.
    void UpdateBillState();
    // The current bill is stored, open and holds money: paid and not prepaid.
    bool BillHoldsPayment() const;
    // "Необходимо очистить текущий чек!" while a stored bill holding anything is current.
    void CheckEmptyBill();
    // A stored open bill with no line, payment, card, prescription or document it refers to.
    bool BillIsEmpty() const;
    // Posts pending edits of the bill and its lines.
    void CheckBrowse();

    bool CanSale() const;
    bool CanEditHeader() const;
    bool CanEditItem() const;

    // ISaleWindow
    void AddCard(TCardInfo& Card, bool ShowDlg) override;          // PosMainScan.cpp
    void DeleteCard(const QString& CardNum) override;               // PosMainScan.cpp
    void RefreshBill(int ItemNum) override;
    void InternalRefreshBill() override;
    void AltChoice(qint64 IID) override;                            // PosMainLines.cpp
    bool CanAddItem() override;
    bool StockChoiceRight() override { return FStockChoiceRight; }
    int BillDepID() override;
    void CancelBill(int BillType, qint64 RefID) override;           // PosMainBill.cpp
    TDataSet* BillDataSet() override { return qrBill; }

    // The next-bill pause after a registered bill: a new sale bill after 5 s or at the first
    // key, command or close request.
    QTimer* tmrBill = nullptr;
    void StartNextBillPause();
    bool NextBillPauseRunning() const;
    void FinishNextBillPause();

    // ---------------------------------------------------------------- layout, status bar, actions
    // (PosMainLayout.cpp)

    void UpdateStatusBar();
    QString BillStateText() const;
    QColor BillStateColor() const;
    void SetBillWarn(const QString& Text);
    QString BillWarn() const;
    void UpdateCtrls();
    void UpdateScore(TScoreUpdateLevel Level);
    void FocusGrid();
    // Runs every action's update handler once (the window does so whenever it idles).
    void UpdateActions();
    // Gives an action its own update handler, run by the common one unless a bill registers or a
    // dialog is open (then every action is disabled).
    void SetActionUpdate(QAction* Action, std::function<void(QAction*)> Update);
    // The user's right on the task named as the action's caption: 0 full, -1 partial, -2 none.
    int ActionRight(const QAction* Action) const;
    // "Нет полномочий на операцию "<caption>"".
    static QString NoRightText(const QAction* Action);
    // Raises the refusal above unless the user holds the action's task fully; guarded actions
    // call it in their work, so no road to them skips their right.
    void CheckActionRight(const QAction* Action) const;
    // Runs an action's work; an error goes to the exception handler.
    void RunAction(const std::function<void()>& Work);

    // The controls (named as their objects are).
    TDataSource* dsBill = nullptr;
    TDataSource* dsItems = nullptr;      // the line grid's own source
    TDataSource* dsCards = nullptr;
    TfrGridEx* frGrid = nullptr;         // the bill lines
    TDBGridEh* grCards = nullptr;         // the bill's cards
    TDBEditEh* edSQTTY = nullptr;
    TDBEditEh* edIQTTY = nullptr;
    TDBEditEh* edRQTTY = nullptr;
    TDBEditEh* edDIVISOR = nullptr;
    TDBLookupComboboxEh* lcPaymentName = nullptr;
    TDBLookupComboboxEh* lcDep = nullptr;
    TDBLookupComboboxEh* lcAgent = nullptr;
    QLabel* lbPosInfo = nullptr;          // the goods hint of the current line
    // Status bar panel 1 to 7.
    QLabel* StatusPanel(int Index) const;
    QMenu* mnBill = nullptr;              // "Чек"
    QMenu* mnDiscount = nullptr;          // "Дисконт"
    QMenu* mnService = nullptr;           // "Сервис"
    QMenu* mnSmen = nullptr;              // "Смены"
    QMenu* mnReports = nullptr;           // "Отчеты"
    QMenu* mnInfo = nullptr;              // "Информация"
    QMenu* mnSettings = nullptr;          // "Настройки"
    QMenu* mnHelp = nullptr;              // "Помощь"

    // The window actions are the base window's FormActs (its profile saving among them).
    QList<QAction*> BillActs;
    // Bill actions.
    QAction* actRegBill = nullptr;
    QAction* actClearBill = nullptr;
    QAction* actStockChoice = nullptr;
    QAction* actDelItem = nullptr;
    QAction* actQtty = nullptr;
    QAction* actRQtty = nullptr;
    QAction* actQttyInc = nullptr;
    QAction* actQttyDec = nullptr;
    QAction* actDep = nullptr;
    QAction* actScanner = nullptr;
    QAction* actBarCodeDlg = nullptr;
    QAction* actDeleteCard = nullptr;
    QAction* actEAddress = nullptr;
    QAction* actCompPrice = nullptr;
    QAction* actPayment = nullptr;
    // Window actions.
    QAction* actSaleType = nullptr;
    QAction* actDisCardShow = nullptr;
    QAction* actDisCardNew = nullptr;
    QAction* actRecipeChoice = nullptr;
    QAction* actAptekaLoyalty = nullptr;
    QAction* actBonusDlg = nullptr;
    QAction* actInSystems = nullptr;
    QAction* actCloudLoyalty = nullptr;
    QAction* actSailPlayDlg = nullptr;
    QAction* actExtDiscountCalc = nullptr;
    QAction* actAvansRep = nullptr;
    QAction* actReserveBill = nullptr;
    QAction* actRetBill = nullptr;
    QAction* actReserveChoice = nullptr;
    QAction* actOpenDrawer = nullptr;
    QAction* actCliOrders = nullptr;
    QAction* actGiftCardSale = nullptr;
    QAction* actGiftCardPay = nullptr;
    QAction* actBankCloseDay = nullptr;
    QAction* actShowOFDStatus = nullptr;
    QAction* actCorrectBill = nullptr;
    QAction* actOpenUserSmen = nullptr;    // "Открыть смену кассира", Ctrl+Home
    QAction* actCloseUserSmen = nullptr;   // "Закрыть смену кассира", Ctrl+End
    QAction* actCloseSmen = nullptr;       // "Закрыть кассовую смену", Ctrl+Alt+End
    QAction* actPutCache = nullptr;        // "Внести сумму", Ctrl+F1
    QAction* actGetCache = nullptr;        // "Изъять сумму", Ctrl+F2
    QAction* actSmenBills = nullptr;
    QAction* actReportX = nullptr;         // "Суточный отчет без гашения"
    QAction* actUserPlans = nullptr;
    QAction* actDayMeds = nullptr;
    QAction* actUserScoreAndPlan = nullptr;
    QAction* actToolBarOn = nullptr;
    QAction* actLocalParams = nullptr;
    QAction* actBonusDlgAuto = nullptr;
    QAction* actBankDlg = nullptr;
    QAction* actShowKKTParams = nullptr;
    QAction* actAbout = nullptr;
    QAction* actAmmyAdmin = nullptr;
    QAction* actTeamViewerQS = nullptr;

    // Enables the shift and cash actions by the shift state; the X report shows only where the
    // register offers it to a user holding task 415. Each shift and cash action shows the sale
    // module's refusals through the exception handler; the first three re-create the current
    // bill by the shift state at their end, the cash ones refresh the status bar.
    void UpdateShiftActions();

    // ---------------------------------------------------------------- scanned codes and cards
    // (PosMainScan.cpp)

    // A scanned (Manual false) or typed code: marking code, gift card, card, agent or goods.
    void AddBarCode(const QString& BarCode, bool Manual);

    // ---------------------------------------------------------------- bill lines
    // (PosMainLines.cpp)

    // Adds the current stock row of StockDS (the stock choice window's dataset) to the bill.
    void AddItem(TDataSet* StockDS);
    // The stock choice window of this window, created on first use.
    TfrmStockPos* StockChoice();

    // ---------------------------------------------------------------- registering and clearing
    // (PosMainBill.cpp)

    bool InRegBill() const { return FInRegBill; }
    void TryExtDiscountForAll();
    // The return's lines from the sold bill: EXECUTE PROCEDURE PR_KM_RETURN_ITEMS(:DOC_ID, :REF_ID,
    // :RETURN_TAGS) on the write transaction, made on first use.
    TIBCStoredProc* spRetItems();

    // ---------------------------------------------------------------- side actions, panels, errors
    // (PosMainSide.cpp)

    // The application's exception handler: logs, shows, and ends the program after ECloseApp
    // or a fatal error. Once ending, later exceptions are neither logged nor shown.
    void AppEventsException(std::exception_ptr e);
    void TryStartOffice();
    void ShowDayMedsPanel(bool Visible);
    bool DayMedsPanelVisible() const;
    void ExtDiscountVisible(QAction* Action, int System);
    bool ExtDiscountEnable(QAction* Action);
    // Creates the goods-of-the-day panel in its host once (DAYMEDS_AUTO and its module there);
    // ShowDayMedsPanel(true) calls it.
    void CreateDayMedsPanel();
    // The docked panels' parameters: "DEP_ID" is the bill's department.
    void DockHolderGetParam(TdfBase* DockForm, const QString& ParamName, QVariant& Value);
    // A docked panel placed in the cross-sell (right) or substitutes (bottom) host: the window
    // grows to keep its minimum size beside the host, never past the desktop.
    void plCrossSellResize(QObject* Sender);
    void plUpSellResize(QObject* Sender);
    // The session's end request (SIGTERM): a registration or a terminal call runs to its end
    // first; then the window closes without the close questions, an open bill left in the
    // database for the next start.
    void EndRequest();
    bool EndRequested() const { return FEndRequested; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // ---- PosMainForm.cpp
    // Tests set the states the registration and the start leave.
    friend class TfrmPosMainTestPeer;
    void FirstShow();
    bool CloseQuery();
    void CreateDatasets();
    void AssignUpdateProcedures();
    void qrBillBeforePost(TDataSet& ds);
    void qrBillAfterPost(TDataSet& ds);
    void qrBillCalcFields(TDataSet& ds);
    int DocStatusOfRow() const;
    void tmrBillTimer();

    bool FAbnormalClosing = false;
    bool FFirstShown = false;
    bool FClosed = false;
    bool FStartDone = false;
    bool FInRegBill = false;
    bool FInStock = false;
    bool FStockChoiceRight = false;
    bool FVBarRight = false;
    bool FGiftCardRights = false;
    bool FTagManualInput = false;
    TBill FBill;
    TBillItem FItems;
    ExceptionPresenter m_presenter;
    StartWork m_startWork;

    // ---- PosMainLayout.cpp
    void CreateLayout();
    void CreateActions();
    void CreateShiftActions();
    void ReadActionsRight();
    void BillActsUpdate(QAction* Action);
    // A key that an action of the window holds goes to the action, not to the focused control
    // of the window that would take it as its own (the shortcut-override question); true when
    // the key was handed on.
    bool WindowKeyOverride(QObject* Watched, QKeyEvent* Event);
    void SetBtnCaption();
    void UpdateShiftActionsEnabled();
    QAction* NewAction(const char* Name, const QString& Caption, const QKeySequence& Shortcut, QMenu* Menu,
                       bool BillAct = false);
    void UpdateBillLabels();
    void BindLineGrid();
    // The bill's columns sized to their texts, the goods name taking the room they leave; the
    // card list's likewise. Runs after the rows or the grid's size changed (coalesced).
    void FitLineColumns();
    void FitColumnsLater();
    QTimer* tmrFitColumns = nullptr;
    // Every text the status panel (1-based) can show in this run; its room is the widest.
    QStringList StatusPanelTexts(int Index) const;
    mutable QString FLongestUserName;   // of the employees' list, read once
    // The window's minimum width made need, but no wider than the screen; a window it widens
    // keeps its frame on the screen.
    void KeepWidthWithinScreen(int need);
    QList<QLabel*> FStatusPanels;
    QLabel* lbASum = nullptr;
    QLabel* lbAllInput = nullptr;
    QLabel* lbChange = nullptr;
    QLabel* lbDiscount = nullptr;
    QLabel* lbRecipeType = nullptr;
    QLabel* lbScoreMonth = nullptr;
    QLabel* lbScoreSmen = nullptr;
    QLabel* lbScoreBill = nullptr;
    TIBCQueryEx* qrScoreMonth = nullptr;
    TIBCQueryEx* qrScoreSmen = nullptr;
    void actOpenUserSmenExecute();
    void actCloseUserSmenExecute();
    void actCloseSmenExecute();
    void actReportXExecute();
    void actPutGetCacheExecute(bool DoGet);
    QHash<QAction*, std::function<void(QAction*)>> FActionUpdates;
    QToolBar* tbTools = nullptr;
    QLabel* lbWarn = nullptr;
    QWidget* plUserScore = nullptr;
    QWidget* plLines = nullptr;
    QWidget* plUpSell = nullptr;
    QWidget* plCrossSell = nullptr;
    QWidget* plDayMeds = nullptr;
    TDockingHolder* FDockingHolder = nullptr;

    // ---- PosMainScan.cpp
    // Connects the scan and card actions (actScanner, actBarCodeDlg, actDeleteCard).
    void ConnectScanActions();
    void AddTag(const QString& BarCode, bool Manual);
    ScannerBusEndpoint* FScanBus = nullptr;

    // ---- PosMainLines.cpp
    // Connects the line actions and the line events.
    void ConnectLineActions();
    friend class TLinesKeyFilter;
    bool HasCurrentLine() const;
    // The lines' highlighting events "NEED_TAG" and "SHORT" for the current line.
    bool LineEventTrue(const QString& ItemID) const;
    void RQttyChange(TField& Field);
    void ItemsBeforePost(TDataSet& ds);
    void QttyExecute();
    void RQttyExecute();
    void QttyStep(int Delta);
    void DelItemExecute();
    void StockChoiceExecute();
    // Enter in the quantity edits, Up and Down between the lines; true when the key is taken.
    bool LinesKeyPress(QObject* Watched, QKeyEvent* Event);
    // The numeric keypad's * / + - in any control of the window; true when the key is taken.
    bool KeypadKeyPress(QObject* Watched, int Key);
    QPointer<TfrmStockPos> FStockChoice;

    // ---- PosMainBill.cpp
    // Connects actRegBill, actClearBill, actRetBill, actReserveBill, actReserveChoice.
    void ConnectBillActions();
    void actRegBillExecute();
    // After the register's call, also a failed one: the paid-but-not-registered warning, the
    // next-bill pause, a deferred end request.
    void AfterRegBill();
    void CheckTags();
    void WarnReturnTags();
    void actClearBillExecute();
    void actRetBillExecute();
    void actReserveBillExecute();
    // Why "Бронировать чек" may not run now (its right, the server, the bill); empty: it may.
    QString ReserveBillRefusal() const;
    void actReserveChoiceExecute();
    bool BillOpen() const;
    bool HasLines() const;
    bool OnServer() const;
    TIBCStoredProc* FspRetItems = nullptr;
    // The reservation a sale bill holds, taken from it ("бронь № …, клиент …"); empty for any
    // other bill, and for one whose reservation the database did not take.
    QString BillReserveText();
    TIBCQueryEx* FqrBillReserve = nullptr;

    // ---- PosMainSide.cpp
    // Connects the side actions, the external-discount and help actions, the panels' hosts.
    void ConnectSideActions();
    QPointer<QWidget> FDayMedsPanelWidget;
    IDayMedsPanel* FDayMedsPanel = nullptr;
    void actSaleTypeExecute();
    // "Активация подарочных карт" for the bill; the bill is read again when it closes.
    void ExecGiftCardSale(TSaleDialogArgs& Args);
    void actEAddressExecute();
    // A bill registered past its payment window, or a terminal call: an end request waits for it.
    bool EndWaits() const;
    QDockWidget* RightDockArea() const;
    void HostResize(QWidget* Host, QObject* Caller, bool Right);
    bool FEndRequested = false;
    QTimer* FEndWaitTimer = nullptr;
};

extern TfrmPosMain* frmPosMain;

// The window's default presenter: the error dialog (TfrmErrorDlg::ShowException).
void ShowExceptionDialog(const std::exception& e);

} // namespace kel::pos
