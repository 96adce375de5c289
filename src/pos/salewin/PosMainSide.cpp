// The sale window's side: the actions that open other windows on the bill or the register, the
// goods-of-the-day panel and the docked panels' hooks, the start of the back office, the
// program's exception handler and the end request of the session.
#include "PosMainForm.h"

#include "bank/BankCall.h"
#include "bank/BankDM.h"
#include "bank/BankDlg.h"
#include "discount/BonusDlg.h"
#include "discount/ExtDiscountBase.h"
#include "discount/ExtDiscountManager.h"
#include "foundation/AppGlobals.h"
#include "foundation/KelApplication.h"
#include "foundation/KelConst.h"
#include "foundation/KelExcept.h"
#include "foundation/Logger.h"
#include "foundation/db/Connect.h"
#include "foundation/db/IBCConnection.h"
#include "foundation/db/IBCQueryEx.h"
#include "foundation/db/MixFuncSys.h"
#include "foundation/forms/FrmBase.h"
#include "foundation/forms/FrmStorage.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/logon/ParamDM.h"
#include "foundation/logon/UserDM.h"
#include "foundation/workstation/LocalParams.h"
#include "goods/RecipeChoice.h"
#include "goods/SmenBills.h"
#include "receipt/KkmBase.h"
#include "sale/PosDM.h"
#include "receipt/SaleDialogs.h"
#include "salewin/LocalParamsForm.h"
#include "salewin/PayComboDlg.h"
#include "salewin/PayReturnDlg.h"
#include "uiframework/about/AboutPos.h"
#include "uiframework/docking/DfBase.h"
#include "uiframework/lookup/DBLookupComboboxEh.h"
#include "uiframework/docking/DockingHolder.h"
#include "uiframework/errordlg/ErrorDlg.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QDockWidget>
#include <QEvent>
#include <QFileInfo>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QToolBar>

#include <sys/stat.h>
#include <unistd.h>

namespace kel::pos {

namespace {

// The least room HostResize tries to leave the rest of the window, once the docked host's own
// width or height is taken off.
constexpr int kMinWidth = 800;
constexpr int kMinHeight = 600;
// The dynamic property holding an external-discount action's system number.
constexpr const char* kSystemProperty = "ExtDiscountSystem";

bool OnServerDB() { return dmPos && !dmPos->LocalMode(); }

// Only urFull counts; a lesser right is the same as none here. Without dmUsers or dmPos the answer
// is false, so the actions that ask stay disabled.
bool FullRight(int task)
{
    return dmUsers && dmPos && dmUsers->GetTaskRight(task, dmPos->UserID()) == urFull;
}

// A process of this user whose program file is `file`.
bool UserRunsProgram(const QString& file)
{
    const QString wanted = QFileInfo(file).canonicalFilePath();
    // The path is empty when the file does not exist. It must not go further: a process whose exe
    // link cannot be read also gives an empty path and would count as a match.
    if (wanted.isEmpty())
        return false;
    const uid_t me = ::getuid();
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        // /proc also holds directories that are not processes, such as "sys"; only the numeric
        // names are process numbers.
        bool number = false;
        pid.toInt(&number);
        if (!number)
            continue;
        const QString dir = QStringLiteral("/proc/") + pid;
        struct stat st {};
        // The directory's owner tells whose process it is. stat can also fail because the process
        // ended after the listing was made; such an entry is skipped.
        if (::stat(QFile::encodeName(dir).constData(), &st) != 0 || st.st_uid != me)
            continue;
        if (QFileInfo(dir + QStringLiteral("/exe")).canonicalFilePath() == wanted)
            return true;
        // A program run by an interpreter or loader names its file as the first argument.
        QFile cmd(dir + QStringLiteral("/cmdline"));
        if (cmd.open(QIODevice::ReadOnly)) {
            // The arguments are separated by zero bytes. For a loader started with
            // "/opt/KelOffice.exe" the file is found at index 1. qMin keeps the loop in range when
            // there is only one piece, as with a process whose command line is empty.
            const QList<QByteArray> args = cmd.readAll().split('\0');
            for (int i = 0; i < qMin<int>(args.size(), 2); ++i)
                if (!args[i].isEmpty() && QFileInfo(QFile::decodeName(args[i])).canonicalFilePath() == wanted)
                    return true;
        }
    }
    return false;
}

// The docking holder places a panel into a host the first time it sizes it: the host then makes
// room for itself (the host's resize handler, run with the panel as the caller).
class HostPlacedWatch : public QObject {
public:
    // The host is the parent, so the watch is deleted together with it; ConnectSideActions relies
    // on this and keeps no pointer.
    HostPlacedWatch(QWidget* host, std::function<void(QObject*)> placed) : QObject(host), FPlaced(std::move(placed))
    {
        host->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // ChildPolished is awaited instead of ChildAdded because at ChildAdded the child may not
        // be fully constructed, and HostResize asks for its class. The false result lets the event
        // go on to the host.
        if (watched == parent() && event->type() == QEvent::ChildPolished)
            FPlaced(static_cast<QChildEvent*>(event)->child());
        return false;
    }

private:
    std::function<void(QObject*)> FPlaced;
};

// A terminal operation's wait window is up.
bool BankCallRunning()
{
    // A wait window that merely exists does not count; Running() decides.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* call = qobject_cast<TfrmBankCall*>(w); call && call->Running())
            return true;
    return false;
}

// The registration waits in its payment window ("Оплата", "Возврат оплаты") for the cashier:
// nothing is paid or printed while it waits, and a terminal call it starts counts on its own.
bool PaymentAsked()
{
    // Visibility is tested because a payment window can still exist after it was closed or hidden.
    for (QWidget* w : QApplication::topLevelWidgets())
        if ((qobject_cast<TfrmPayComboDlg*>(w) || qobject_cast<TfrmPayReturnDlg*>(w)) && w->isVisible())
            return true;
    return false;
}

} // namespace

// ---------------------------------------------------------------- the exception handler

void TfrmPosMain::AppEventsException(std::exception_ptr e)
{
    try {
        // Rethrowing brings back the exception's real type, which both the fatal test and the cast
        // to ECloseApp need.
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        const bool fatal = IsFatalException(ex);
        const bool closeApp = dynamic_cast<const ECloseApp*>(&ex) != nullptr;
        // The exit status before anything is shown: the run may end while the message is up.
        if (auto* app = KelApplication::instance(); app && (fatal || closeApp))
            app->noteEndingException(ex);
        // Once closing has begun, further exceptions are neither logged nor shown, so a chain of
        // follow-up errors does not bury the first one. FAbnormalClosing is set only after that
        // first message has been shown.
        if (!FAbnormalClosing && !FClosed) {
            if (closeApp)
                TLogger::LogStr(QStringLiteral("Досрочное завершение: ") + ExceptionMessage(ex));
            else
                TLogger::LogExcept(ex);
            if (m_presenter)
                m_presenter(ex);
        }
        if (closeApp || fatal) {
            if (!FAbnormalClosing) {
                QPointer<TfrmPosMain> self(this);
                // The close is queued so that the handler returns before the window starts to
                // close. FAbnormalClosing lets this happen once, and the QPointer covers a window
                // that is gone by then.
                QMetaObject::invokeMethod(this, [self] { if (self) self->close(); }, Qt::QueuedConnection);
            }
            FAbnormalClosing = true;
            // An ECloseApp that is not fatal is logged with true, a fatal exception with false.
            TLogger::LogAppFinish(!fatal);
        }
    } catch (...) {
        // Not a std::exception: nothing can be told about it but that it happened.
        AppEventsException(std::make_exception_ptr(Exception(QStringLiteral("Неизвестная ошибка"))));
    }
}

// ---------------------------------------------------------------- the session's end request

bool TfrmPosMain::EndWaits() const { return BankCallRunning() || (FInRegBill && !PaymentAsked()); }

// Closes the window now or as soon as EndWaits allows it. A running terminal call holds it back in
// every case; a registration holds it back unless its payment window is showing. So with that
// window open and no terminal call, the close goes ahead at once.
void TfrmPosMain::EndRequest()
{
    FEndRequested = true;
    // A registration or a terminal call runs to its end first (the receipt and the card
    // operation must not be cut in half); its end comes back here.
    if (EndWaits()) {
        // The timer is made once and used again for later requests. It asks every 100 ms and is
        // stopped before EndRequest runs again, which starts it anew if something else has begun
        // in the meantime.
        if (!FEndWaitTimer) {
            FEndWaitTimer = new QTimer(this);
            FEndWaitTimer->setInterval(100);
            connect(FEndWaitTimer, &QTimer::timeout, this, [this] {
                if (!EndWaits()) {
                    FEndWaitTimer->stop();
                    EndRequest();
                }
            });
        }
        FEndWaitTimer->start();
        return;
    }
    if (FStartDone)
        TLogger::LogStrTime(QStringLiteral("Запрос завершения работы"));
    close();
}

// ---------------------------------------------------------------- the back office

void TfrmPosMain::TryStartOffice()
{
    const QString office = QCoreApplication::applicationDirPath() + QStringLiteral("/KelOffice.exe");
    // The tests run from left to right, so the walk through /proc in UserRunsProgram happens only
    // when the setting, the server database and the file are all in place. An office that is
    // already running is not started a second time.
    if (!glParams || !glParams->PosStartOffice() || !OnServerDB() || !QFileInfo::exists(office)
        || UserRunsProgram(office) || !dmConnect)
        return;
    // The back office's own command line (" -r_notify -user %s -pass %s"): the password is part
    // of that interface and shows in the process list; it is never logged.
    RunExtProcess(office,
                  {QStringLiteral("-r_notify"), QStringLiteral("-user"), dmConnect->Connect->Username(),
                   QStringLiteral("-pass"), dmConnect->Connect->PasswordForPeer()},
                  rp_NoWait);
    // Brings this window back to the front a second after the start, when the new program may have
    // covered it.
    QPointer<TfrmPosMain> self(this);
    QTimer::singleShot(1000, this, [self] {
        if (self) {
            self->raise();
            self->activateWindow();
        }
    });
}

// ---------------------------------------------------------------- panels

void TfrmPosMain::CreateDayMedsPanel()
{
    // Without the DayMedsAuto setting, the host or the DayMedsPanelProc hook the panel is never
    // made, and ShowDayMedsPanel then changes nothing.
    if (FDayMedsPanel || !plDayMeds || !DayMedsPanelProc || !glParams || !glParams->DayMedsAuto())
        return;
    FDayMedsPanel = DayMedsPanelProc(plDayMeds);
    FDayMedsPanelWidget = FDayMedsPanel ? FDayMedsPanel->Widget() : nullptr;
}

// isVisibleTo asks whether the panel would show if the window did, so the answer stays true while
// the window itself is hidden. actDayMeds switches on this answer.
bool TfrmPosMain::DayMedsPanelVisible() const { return FDayMedsPanel && plDayMeds && plDayMeds->isVisibleTo(this); }

void TfrmPosMain::ShowDayMedsPanel(bool Visible)
{
    // Made on its first showing (the first show or a new bill), once.
    if (Visible)
        CreateDayMedsPanel();
    // Leaves before the bill lines or the right dock are touched, so the scan and gift card code
    // can ask to hide the panel without knowing whether it exists.
    if (!FDayMedsPanel || !FDayMedsPanelWidget || !plDayMeds)
        return;
    // The bill lines and the panel take turns: showing one hides the other. The right dock goes
    // away with the lines and comes back with them.
    if (plLines)
        plLines->setVisible(!Visible);
    plDayMeds->setVisible(Visible);
    QDockWidget* right = RightDockArea();
    if (Visible) {
        FDayMedsPanelWidget->setVisible(true);
        FDayMedsPanel->RefreshItems();
        if (right)
            right->hide();
        FDayMedsPanel->FocusGrid();
    } else if (right) {
        right->show();
    }
}

QDockWidget* TfrmPosMain::RightDockArea() const
{
    // Hidden docks are found too, because the area does not depend on visibility; ShowDayMedsPanel
    // needs that to show again the dock it hid. Floating docks are passed over, and only the first
    // match is returned.
    for (QDockWidget* d : findChildren<QDockWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (dockWidgetArea(d) == Qt::RightDockWidgetArea && !d->isFloating())
            return d;
    return nullptr;
}

void TfrmPosMain::DockHolderGetParam(TdfBase* DockForm, const QString& ParamName, QVariant& Value)
{
    Q_UNUSED(DockForm);
    // The department comes from the open bill, whatever the case of the name. Other names are
    // looked up in the docking holder, and without a holder Value stays as it came.
    if (ParamName.compare(QStringLiteral("DEP_ID"), Qt::CaseInsensitive) == 0)
        Value = BillDepID();
    else if (FDockingHolder)
        Value = FDockingHolder->GetParamValueDef(ParamName);
}

// Widens or heightens the window when a docked panel leaves too little room beside it. With a
// window 1000 wide and a host of 300, 700 remain, so it grows by 800 + 300 - 1000 = 100. If the
// desktop has only 40 left on the right, it grows by 40.
void TfrmPosMain::HostResize(QWidget* Host, QObject* Caller, bool Right)
{
    // Only a visible host and a panel derived from TfrmBase count, so other children that get
    // polished do not resize the window. A maximized window is left as it is. The qobject_cast
    // comes first because the static_cast after it is valid only for a widget.
    if (!Host || !qobject_cast<QWidget*>(Caller) || !static_cast<QWidget*>(Caller)->inherits("kel::pos::TfrmBase")
        || !Host->isVisibleTo(this) || isMaximized())
        return;
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s)
        return;
    const QRect desktop = s->availableGeometry();
    const QRect g = geometry();
    if (Right) {
        const int hostWidth = Host->width();
        // A window whose right edge is already past the desktop is not widened.
        if (g.width() - hostWidth < kMinWidth && g.x() + g.width() <= desktop.x() + desktop.width()) {
            const int grow = qMin(kMinWidth + hostWidth - g.width(), desktop.x() + desktop.width() - g.x() - g.width());
            if (grow > 0)
                resize(g.width() + grow, g.height());
        }
    } else {
        // The same calculation for a host that takes height, against the lower edge of the
        // desktop.
        const int hostHeight = Host->height();
        if (g.height() - hostHeight < kMinHeight && g.y() + g.height() <= desktop.y() + desktop.height()) {
            const int grow =
                qMin(kMinHeight + hostHeight - g.height(), desktop.y() + desktop.height() - g.y() - g.height());
            if (grow > 0)
                resize(g.width(), g.height() + grow);
        }
    }
}

// The last argument picks the direction: plCrossSell takes width, plUpSell below takes height.
void TfrmPosMain::plCrossSellResize(QObject* Sender) { HostResize(plCrossSell, Sender, true); }

void TfrmPosMain::plUpSellResize(QObject* Sender) { HostResize(plUpSell, Sender, false); }

// ---------------------------------------------------------------- external discounts

void TfrmPosMain::ExtDiscountVisible(QAction* Action, int System)
{
    // The number is kept on the action itself, where ExtDiscountEnable and the click handler in
    // ConnectSideActions read it.
    Action->setProperty(kSystemProperty, System);
    Action->setVisible(dmExtDiscount && dmExtDiscount->FindByID(System));
}

// Keeps a bill to one external system: a null EDS_ID leaves every system open, while a bill with
// EDS_ID 5 keeps only the action whose number is 5. A recipe on the bill shuts them all out.
bool TfrmPosMain::ExtDiscountEnable(QAction* Action)
{
    if (!Action->isVisible() || !CanEditHeader() || DocID() == 0)
        return false;
    const TField* eds = qrBill->FBN(u"EDS_ID");
    if (!eds->IsNull() && eds->AsInteger() != Action->property(kSystemProperty).toInt())
        return false;
    return qrBill->FBN(u"RECIPE_ID")->IsNull();
}

// ---------------------------------------------------------------- the side actions

namespace {

// A closed bill gives false as well, so an action that should also work without an open bill has
// to test that separately, as actDisCardNew does.
bool NoRecipe(TIBCQueryEx* bill) { return bill && bill->Active() && bill->FBN(u"RECIPE_ID")->IsNull(); }

} // namespace

// Gives each action its work and the rule that enables it. Many of the rules also set the action's
// visibility, because they run again at each update; where a rule reads isVisible after that, the
// order of its statements matters.
void TfrmPosMain::ConnectSideActions()
{
    // An action that does not exist is skipped here, so its rule, which may use the same pointer,
    // is never called. Work and rule are captured by value because they are called long after this
    // method's locals are gone.
    const auto on = [this](QAction* a, std::function<void()> work, std::function<bool()> enabled) {
        if (!a)
            return;
        connect(a, &QAction::triggered, this, [this, work] { RunAction(work); });
        SetActionUpdate(a, [enabled](QAction* act) { act->setEnabled(enabled()); });
    };
    // An action guarded by its task's right: its work checks the right and its rule again, so no
    // road to it (a stale enabled state, a call from another action) skips them.
    const auto guarded = [this, on](QAction* a, std::function<void()> work, std::function<bool()> enabled) {
        on(a, [this, a, work, enabled] {
            CheckActionRight(a);
            if (!enabled())
                throw EUserError(QStringLiteral("Операция \"%1\" сейчас недоступна").arg(a->text()));
            work();
        }, enabled);
    };
    const auto header = [this] { return CanEditHeader() && DocID() != 0; };

    // External-discount systems by number.
    for (auto [a, system] : {std::pair{actCloudLoyalty, 3}, {actInSystems, 5}, {actAptekaLoyalty, 6}, {actSailPlayDlg, 7}}) {
        if (!a)
            continue;
        a->setProperty(kSystemProperty, system);
        connect(a, &QAction::triggered, this, [this, a] {
            RunAction([this, a] { dmExtDiscount->ShowDlg(a->property(kSystemProperty).toInt(), DocID()); });
        });
        SetActionUpdate(a, [this](QAction* act) { act->setEnabled(ExtDiscountEnable(act)); });
    }
    // A bill already tied to an external system only has its discounts worked out again; otherwise
    // the systems that work without a card are tried.
    on(actExtDiscountCalc, [this] {
        if (!qrBill->FBN(u"EDS_ID")->IsNull())
            RefreshBill(0);
        else
            TryExtDiscountForAll();
    }, header);

    // AddCard triggers this action for a bonus card when the automatic showing is on. The dialog
    // gets the refresh as a callback, so it can have the bill worked out again itself.
    on(actBonusDlg, [this] {
        CheckBrowse();
        TfrmBonusDlg::Execute(qrBill, [this] { RefreshBill(0); });
    }, [this] { return CanEditHeader() && qrBill->FBN(u"CARD_KIND")->AsInteger() == 3; });
    if (actBonusDlgAuto) {
        actBonusDlgAuto->setCheckable(true);
        // Qt flips a checkable action before it emits triggered, so isChecked is already the new
        // state when it is stored.
        connect(actBonusDlgAuto, &QAction::triggered, this, [this] {
            RunAction([this] { Storage()->WriteInt(QStringLiteral("BonusDlgAuto"), actBonusDlgAuto->isChecked() ? 1 : 0); });
        });
    }

    // Discount cards (the card module of the refunds-and-cards issue).
    on(actDisCardShow, [this] {
        DisCardModule()->ShowDisCard(qrCards->FBN(u"CARD_NUM")->AsString(), FBill.ASum());
    }, [this] {
        actDisCardShow->setVisible(DisCardModule() != nullptr);
        return DisCardModule() && qrCards && qrCards->Active() && !qrCards->IsEmpty() && qrBill->Active()
               && FBill.BillType() == btSale;
    });
    // With no bill open a new card may be issued; an open bill must be without a recipe.
    on(actDisCardNew, [] { DisCardModule()->NewDisCard(QString()); }, [this] {
        actDisCardNew->setVisible(DisCardModule() != nullptr);
        return DisCardModule() && CanSale() && OnServerDB() && (!qrBill->Active() || NoRecipe(qrBill));
    });

    guarded(actSaleType, [this] { actSaleTypeExecute(); }, [this, header] {
        actSaleType->setVisible(SaleDialogRegistered(QString::fromLatin1(kSaleTypeChoiceDlg)));
        // A result of 0 from ActionRight is what lets the action through, here and in the other
        // guarded rules.
        return ActionRight(actSaleType) == 0 && header() && NoRecipe(qrBill);
    });
    on(actRecipeChoice, [this] {
        CheckBrowse();
        // The bill is put into edit before the choice, whose result then decides between Post and
        // Cancel. After a Post the card list is reopened as well, so that it is read together with
        // the changed bill.
        qrBill->Edit();
        if (TfrmRecipeChoice::Choose(qrBill)) {
            qrBill->Post();
            RefreshBill(0);
            qrCards->CloseOpen();
        } else {
            qrBill->Cancel();
        }
    }, [this] { return CanEditHeader() && OnServerDB() && FullRight(410); });
    on(actCompPrice, [this] {
        CheckBrowse();
        // The bill is refreshed only when the hook returns true. The rule below hides the action
        // while no hook is set, so the call is not reached without one.
        if (CompPriceProc(this, qrItems->FBN(u"NUM")->AsInteger(), DocID()))
            RefreshBill(0);
    }, [this] {
        actCompPrice->setVisible(bool(CompPriceProc));
        return bool(CompPriceProc) && CanEditHeader() && qrItems->Active() && !qrItems->IsEmpty() && FullRight(430)
               && NoRecipe(qrBill);
    });
    on(actPayment, [this] {
        qrBill->Edit();
        // A two-way switch: pmtCache becomes pmtCard, and any other value becomes pmtCache.
        qrBill->FBN(u"PAYMENT")->SetAsInteger(qrBill->FBN(u"PAYMENT")->AsInteger() == pmtCache ? pmtCard : pmtCache);
        qrBill->Post();
        RefreshBill(0);
    }, [this, header] { return header() && NoRecipe(qrBill); });
    // The payment kind chosen in its box is written at once when the list closes.
    if (lcPaymentName)
        lcPaymentName->OnCloseUp = [this](bool) {
            RunAction([this] {
                // A list that closes while the bill is not in edit has nothing to store, so the
                // state is tested and not the flag that the event passes.
                if (qrBill->Active() && qrBill->State() == dsEdit && !lcPaymentName->ReadOnly()) {
                    qrBill->Post();
                    RefreshBill(0);
                }
            });
        };
    on(actEAddress, [this] { actEAddressExecute(); }, [this] {
        actEAddress->setVisible(SaleDialogRegistered(QString::fromLatin1(kEAddressDlg)));
        return CanEditHeader();
    });

    // Gift cards.
    on(actGiftCardSale, [this] {
        CheckBrowse();
        ShowDayMedsPanel(false);
        FocusGrid();
        TSaleDialogArgs args;
        args.DocID = DocID();
        args.Bill = qrBill;
        ExecGiftCardSale(args);
    }, [this] {
        actGiftCardSale->setVisible(SaleDialogRegistered(QString::fromLatin1(kGiftCardSaleDlg)));
        return CanEditItem() && FBill.BillType() == btSale && FGiftCardRights && OnServerDB();
    });
    on(actGiftCardPay, [this] {
        CheckBrowse();
        TSaleDialogArgs args;
        args.DocID = DocID();
        args.Bill = qrBill;
        ExecSaleDialog(QString::fromLatin1(kGiftCardPayDlg), this, args);
        // Reads back what the payment window changed in the bill, as AddBarCode does after the
        // same window.
        qrBill->CloseOpen();
    }, [this, header] {
        actGiftCardPay->setVisible(SaleDialogRegistered(QString::fromLatin1(kGiftCardPayDlg)));
        return header() && FGiftCardRights && OnServerDB();
    });

    // The register and the bank.
    guarded(actCorrectBill, [this] {
        TSaleDialogArgs args;
        ExecSaleDialog(QString::fromLatin1(kCorrectBillDlg), this, args);
    }, [this] {
        // KkmCreated comes before Kkm() so that the report set is asked only of a register that
        // exists. The visibility set here is then part of the enabling rule.
        actCorrectBill->setVisible(SaleDialogRegistered(QString::fromLatin1(kCorrectBillDlg)) && KkmCreated()
                                   && Kkm().ReportSet().Contains(repCorrectBill));
        return actCorrectBill->isVisible() && dmPos && dmPos->SmenOpen() && ActionRight(actCorrectBill) == 0;
    });
    guarded(actShowKKTParams, [this] {
        CheckEmptyBill();
        Kkm().ShowKKTParams();
    }, [this] { return actShowKKTParams->isVisible() && ActionRight(actShowKKTParams) == 0; });
    on(actShowOFDStatus, [] {
        QString text;
        // A failed check shows its text as a warning, a successful one as information, and a
        // successful one with an empty text shows nothing.
        if (!Kkm().CheckOFDStatus(text))
            MessageBox(QMessageBox::Warning, text, QMessageBox::Ok);
        else if (!text.isEmpty())
            MessageBox(QMessageBox::Information, text, QMessageBox::Ok);
    }, [] { return true; });
    on(actOpenDrawer, [] { Kkm().OpenDrawer(); }, [] { return true; });
    on(actBankCloseDay, [this] {
        // Neither call's result is tested, so only an exception from one of them can stop the day
        // from being closed. No is the default answer.
        CheckEmptyBill();
        ConfirmAbort(QStringLiteral("Выполнить операцию ") + actBankCloseDay->text() + u'?', QMessageBox::No);
        dmBank->CloseDay();
    }, [] { return dmBank && dmBank->Active() && !dmBank->Offline(); });
    on(actBankDlg, [this] {
        CheckEmptyBill();
        if (!TfrmBankDlg::Exec())
            return;
        if (WarningBeep(QStringLiteral("Для вступления в силу настройки надо перезагрузить программу. Закрыть программу сейчас?"),
                        QMessageBox::Yes | QMessageBox::No)
            == QMessageBox::Yes)
            close();
    }, [] { return true; });
    on(actAvansRep, [this] {
        CheckEmptyBill();
        TSaleDialogArgs args;
        ExecSaleDialog(QString::fromLatin1(kAvansRepDlg), this, args);
    }, [this] {
        actAvansRep->setVisible(SaleDialogRegistered(QString::fromLatin1(kAvansRepDlg)));
        return CanSale() && dmPos->SmenOpen() && OnServerDB();
    });

    // Lists and panels of other modules.
    on(actCliOrders, [this] { CliOrdersProc(this); }, [this] {
        const bool cliOn = glParams && glParams->CliOn();
        actCliOrders->setVisible(cliOn && bool(CliOrdersProc));
        return cliOn && bool(CliOrdersProc) && OnServerDB();
    });
    on(actSmenBills, [this] {
        CheckEmptyBill();
        CreateForm<TfrmSmenBills>()->ShowModal();
        UpdateScore(ulSmen);
    }, [] { return true; });
    on(actUserPlans, [this] {
        qrItems->TryPost();
        UserPlansProc(this);
    }, [this] {
        actUserPlans->setVisible(bool(UserPlansProc));
        return bool(UserPlansProc) && OnServerDB();
    });
    on(actUserScoreAndPlan, [this] {
        qrItems->TryPost();
        UserScoreProc(this);
    }, [this] {
        actUserScoreAndPlan->setVisible(bool(UserScoreProc));
        return bool(UserScoreProc) && OnServerDB();
    });
    // While no panel exists DayMedsPanelVisible is false, so the first use asks for showing and
    // thereby creates it.
    on(actDayMeds, [this] { ShowDayMedsPanel(!DayMedsPanelVisible()); }, [this] { return actDayMeds->isVisible(); });

    // The window itself.
    if (actToolBarOn) {
        actToolBarOn->setCheckable(true);
        connect(actToolBarOn, &QAction::triggered, this, [this] {
            RunAction([this] {
                // The new state is taken from the toolbar and not from the click: Qt has already
                // flipped the check mark, and setChecked brings it in line. Without a toolbar it
                // goes back to off.
                const bool on = tbTools && !tbTools->isVisible();
                if (tbTools)
                    tbTools->setVisible(on);
                actToolBarOn->setChecked(on);
                Storage()->WriteInt(QStringLiteral("ToolBarOn"), on ? 1 : 0);
            });
        });
        // Each update takes the mark from the toolbar again, so it stays right when the bar is
        // shown or hidden in some other way.
        SetActionUpdate(actToolBarOn, [this](QAction* a) {
            a->setEnabled(true);
            a->setChecked(tbTools && tbTools->isVisible());
        });
    }
    on(actLocalParams, [] {
        // The values in use are kept before the dialog, because ReadLocalParams overwrites the
        // globals. If the stored height goes from 12 to 14, changed becomes true, the message is
        // shown and glFontHeight returns to 12 for the rest of this run.
        const int fontHeight = glFontHeight;
        const bool scaleDPI = glScaleDPI;
        if (!TfrmLocalParams::Exec(false))
            return;
        // What was stored, read back without applying it to this run.
        const bool office = glOpenOffice;
        ReadLocalParams();
        const bool changed = glFontHeight != fontHeight || glScaleDPI != scaleDPI;
        glFontHeight = fontHeight;
        glScaleDPI = scaleDPI;
        glOpenOffice = office;
        if (changed)
            MessageBox(QMessageBox::Information,
                       QStringLiteral("Для вступленния в силу измененных размеров шрифтов надо перезапустить программу."),
                       QMessageBox::Ok);
    }, [] { return true; });
    on(actAbout, [this] {
        auto* about = new TfrmAboutPos(nullptr, dmPos ? dmPos->PosID() : 0);
        // The window has no parent to delete it, so the unique_ptr does so after ShowModal
        // returns.
        std::unique_ptr<TfrmAboutPos> owned(about);
        about->ShowModal();
    }, [] { return true; });

    // The docked panels' parameters and their hosts' room.
    if (FDockingHolder)
        FDockingHolder->OnGetParam = [this](TdfBase* form, const QString& name, QVariant& value) {
            // The holder asks the window first, and DockHolderGetParam turns back to the holder
            // for every name but DEP_ID.
            DockHolderGetParam(form, name, value);
        };
    if (plCrossSell)
        new HostPlacedWatch(plCrossSell, [this](QObject* caller) { plCrossSellResize(caller); });
    if (plUpSell)
        new HostPlacedWatch(plUpSell, [this](QObject* caller) { plUpSellResize(caller); });
}

void TfrmPosMain::ExecGiftCardSale(TSaleDialogArgs& Args)
{
    // What the database changed in the bill while the window was open is read again when it
    // closes, also after an error.
    try {
        ExecSaleDialog(QString::fromLatin1(kGiftCardSaleDlg), this, Args);
    } catch (...) {
        // An error of the refresh is only logged, so that the throw below passes on the dialog's
        // own error and not a later one.
        try {
            RefreshBill(0);
        } catch (const std::exception& e) {
            TLogger::LogExcept(e);
        }
        throw;
    }
    RefreshBill(0);
}

void TfrmPosMain::actSaleTypeExecute()
{
    if (qrCards->Active() && !qrCards->IsEmpty()) {
        ConfirmAbort(QStringLiteral("Для выбора скидки из списка необходимо удалить дисконтные карты из чека. Удалить?"),
                     QMessageBox::Yes);
        // The numbers are collected first because each deletion fires AfterDelete, which moves
        // through the list and refreshes the bill; deleting during the walk would lose the place.
        QStringList cards;
        for (qrCards->First(); !qrCards->Eof(); qrCards->Next())
            cards << qrCards->FBN(u"CARD_NUM")->AsString();
        for (const QString& card : cards)
            DeleteCard(card);
    }
    TSaleDialogArgs args;
    args.DocID = DocID();
    args.Bill = qrBill;
    if (!ExecSaleDialog(QString::fromLatin1(kSaleTypeChoiceDlg), this, args))
        return;
    qrBill->Post();
    RefreshBill(0);
}

void TfrmPosMain::actEAddressExecute()
{
    CheckBrowse();
    TSaleDialogArgs args;
    args.DocID = DocID();
    args.Bill = qrBill;
    if (ExecSaleDialog(QString::fromLatin1(kEAddressDlg), this, args))
        return;
    // Cancel takes back an address set before.
    if (qrBill->State() != dsBrowse)
        qrBill->Cancel();
    if (!qrBill->FBN(u"EADDR")->IsNull()) {
        qrBill->Edit();
        qrBill->FBN(u"EADDR")->Clear();
        qrBill->Post();
    }
}

void ShowExceptionDialog(const std::exception& e) { TfrmErrorDlg::ShowException(e); }

} // namespace kel::pos
