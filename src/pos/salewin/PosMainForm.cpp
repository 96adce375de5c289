#include "PosMainForm.h"

#include "foundation/KelApplication.h"
#include "foundation/KelExcept.h"
#include "foundation/Logger.h"

#include "foundation/db/Connect.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/logon/LogoForm.h"
#include "foundation/logon/UserDM.h"
#include "foundation/scanner/DmScanner.h"
#include "sale/KkmBase.h"
#include "sale/MainWindowHooks.h"
#include "sale/PosDM.h"
#include "uiframework/about/RemoteAssist.h"
#include "uiframework/errordlg/ErrorDlg.h"

#include <QAction>
#include <QCloseEvent>
#include <QPointer>
#include <QTimer>

namespace kel::pos {

TfrmPosMain* frmPosMain = nullptr;

TfrmPosMain::TfrmPosMain(QWidget* parent) : QMainWindow(parent), m_presenter(&TfrmErrorDlg::ShowException)
{
    setObjectName(QStringLiteral("frmPosMain"));
    setWindowTitle(QStringLiteral("Zorvel Касса"));
    frmPosMain = this;
    if (auto* app = KelApplication::instance())
        app->setExceptionHandler([this](std::exception_ptr e) { AppEventsException(e); });

    TLogger::Init(3, false);
    TLogger::LogAppStart(true);

    if (!dmScanner)
        (new TdmScanner(QCoreApplication::instance()))->setObjectName(QStringLiteral("dmScanner"));
    actScanner = CreateScannerAction(this);
    connect(actScanner, &QAction::triggered, this, [this] {
        QString code;
        if (dmScanner && dmScanner->ReadBarCode(code) && OnBarCode)
            OnBarCode(code);
    });
    dmScanner->Subscribe(actScanner);

    actAmmyAdmin = CreateRemoteAssistAction(raAmmyAdmin, this);
    actTeamViewerQS = CreateRemoteAssistAction(raTeamViewerQS, this);
    addAction(actAmmyAdmin);
    addAction(actTeamViewerQS);
    CreateShiftActions();

    // The start-up window: the logon now, the progress of the start-up later.
    auto* logo = new TfrmLogo(this);
    logo->setWindowTitle(windowTitle());
    logo->show();
    QCoreApplication::processEvents();
}

TfrmPosMain::~TfrmPosMain()
{
    if (frmPosMain == this)
        frmPosMain = nullptr;
    if (auto* app = KelApplication::instance())
        app->setExceptionHandler({});
}

void TfrmPosMain::AppEventsException(std::exception_ptr e)
{
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        const bool fatal = IsFatalException(ex);
        const bool closeApp = dynamic_cast<const ECloseApp*>(&ex) != nullptr;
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
                QMetaObject::invokeMethod(this, [self] { if (self) self->close(); }, Qt::QueuedConnection);
            }
            FAbnormalClosing = true;
            TLogger::LogAppFinish(!fatal);
        }
    } catch (...) {
        // Not a std::exception: nothing can be told about it but that it happened.
        AppEventsException(std::make_exception_ptr(Exception(QStringLiteral("Неизвестная ошибка"))));
    }
}

void TfrmPosMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (FFirstShown)
        return;
    FFirstShown = true;
    QPointer<TfrmPosMain> self(this);
    QMetaObject::invokeMethod(this, [self] { if (self) self->FirstShow(); }, Qt::QueuedConnection);
}

void TfrmPosMain::FirstShow()
{
    // After a refused or cancelled logon the close request is on its way: nothing to start.
    if (!FAbnormalClosing && !FClosed && dmConnect && dmConnect->Connected()) {
        if (frmLogo)
            frmLogo->raise();
        try {
            if (m_startWork)
                m_startWork();
            FStartDone = true;
            UpdateShiftActions();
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
}

void TfrmPosMain::closeEvent(QCloseEvent* event)
{
    // While the logon waits, closing is the cashier's Cancel: the logon ends the program.
    if (frmLogo && frmLogo->Waiting()) {
        frmLogo->EndRequested();
        event->ignore();
        return;
    }
    if (!FAbnormalClosing)
        TLogger::LogAppFinish(true);
    event->accept();
    FClosed = true;
    // Closed before the logon asked (an end request during the start): it asks no more.
    if (frmLogo)
        frmLogo->EndRequested();
    QCoreApplication::quit();
}

namespace {

// Runs the action's work, then its closing step also when the work failed; a failing closing
// step after a failed work is logged, so that the work's error is the one shown.
template <class Work, class Closing> void RunThen(Work work, Closing closing)
{
    try {
        work();
    } catch (...) {
        try {
            closing();
        } catch (const std::exception& e) {
            TLogger::LogExcept(e);
        }
        throw;
    }
    closing();
}

QAction* NewAction(QWidget* owner, const char* name, const QString& caption, const QKeySequence& shortcut = {})
{
    auto* a = new QAction(caption, owner);
    a->setObjectName(QString::fromLatin1(name));
    a->setShortcut(shortcut);
    a->setShortcutContext(Qt::WindowShortcut);
    a->setEnabled(false);
    owner->addAction(a);
    return a;
}

} // namespace

void TfrmPosMain::CreateShiftActions()
{
    actOpenUserSmen = NewAction(this, "actOpenUserSmen", QStringLiteral("Открыть смену кассира"), QKeySequence(Qt::CTRL | Qt::Key_Home));
    actCloseUserSmen = NewAction(this, "actCloseUserSmen", QStringLiteral("Закрыть смену кассира"), QKeySequence(Qt::CTRL | Qt::Key_End));
    actCloseSmen = NewAction(this, "actCloseSmen", QStringLiteral("Закрыть кассовую смену"),
                             QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_End));
    actReportX = NewAction(this, "actReportX", QStringLiteral("Суточный отчет без гашения"));
    actPutCache = NewAction(this, "actPutCache", QStringLiteral("Внести сумму"), QKeySequence(Qt::CTRL | Qt::Key_F1));
    actGetCache = NewAction(this, "actGetCache", QStringLiteral("Изъять сумму"), QKeySequence(Qt::CTRL | Qt::Key_F2));
    connect(actOpenUserSmen, &QAction::triggered, this, [this] { actOpenUserSmenExecute(); });
    connect(actCloseUserSmen, &QAction::triggered, this, [this] { actCloseUserSmenExecute(); });
    connect(actCloseSmen, &QAction::triggered, this, [this] { actCloseSmenExecute(); });
    connect(actReportX, &QAction::triggered, this, [this] { actReportXExecute(); });
    connect(actPutCache, &QAction::triggered, this, [this] { actPutGetCacheExecute(false); });
    connect(actGetCache, &QAction::triggered, this, [this] { actPutGetCacheExecute(true); });
    // The actions' update handlers, run while the window idles.
    auto* idle = new QTimer(this);
    idle->setObjectName(QStringLiteral("tmActionsUpdate"));
    idle->setInterval(250);
    connect(idle, &QTimer::timeout, this, [this] { UpdateShiftActionsEnabled(); });
    idle->start();
}

void TfrmPosMain::UpdateShiftActions()
{
    UpdateShiftActionsEnabled();
    const TdmPos* pos = FStartDone ? dmPos : nullptr;
    actReportX->setVisible(pos && KkmCreated() && Kkm().ReportSet().Contains(repX) && dmUsers
                           && dmUsers->GetTaskRight(415, pos->UserID()) == urFull);
}

void TfrmPosMain::UpdateShiftActionsEnabled()
{
    const TdmPos* pos = FStartDone ? dmPos : nullptr;
    const bool userSmen = pos && pos->USmenOpen();
    actOpenUserSmen->setEnabled(pos && !userSmen);
    actCloseUserSmen->setEnabled(userSmen);
    actCloseSmen->setEnabled(pos && pos->SmenOpen() && !userSmen);
    actReportX->setEnabled(pos && pos->SmenOpen());
    actPutCache->setEnabled(userSmen);
    actGetCache->setEnabled(userSmen);
}

void TfrmPosMain::actOpenUserSmenExecute()
{
    RunThen([] { NeedPos().OpenUserSmen(); }, [this] {
        UpdateBillState();
        UpdateShiftActions();
    });
}

void TfrmPosMain::actCloseUserSmenExecute()
{
    RunThen(
        [] {
            CheckEmptyBill();
            ConfirmAbort(QStringLiteral("Закрыть смену кассира?"), QMessageBox::Yes);
            NeedPos().CloseUserSmen();
        },
        [this] {
            UpdateBillState();
            UpdateShiftActions();
        });
}

void TfrmPosMain::actCloseSmenExecute()
{
    RunThen(
        [] {
            CheckEmptyBill();
            ConfirmAbort(QStringLiteral("Закрыть кассовую смену?"), QMessageBox::Yes);
            NeedPos().CloseSmen();
            RefreshScorePanel();
        },
        [this] {
            UpdateBillState();
            UpdateShiftActions();
        });
}

void TfrmPosMain::actReportXExecute()
{
    CheckEmptyBill();
    Kkm().PrintReport(repX);
}

void TfrmPosMain::actPutGetCacheExecute(bool DoGet)
{
    RunThen(
        [DoGet] {
            CheckEmptyBill();
            TdmPos& pos = NeedPos();
            pos.CheckRight(DoGet ? 429 : 405, true);
            pos.PutGetCache(DoGet, Money());
        },
        [this] {
            UpdateStatusBar();
            UpdateShiftActions();
        });
}

void ShowExceptionDialog(const std::exception& e) { TfrmErrorDlg::ShowException(e); }

} // namespace kel::pos
