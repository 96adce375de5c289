#include "PosMainForm.h"

#include "foundation/KelApplication.h"
#include "foundation/KelExcept.h"
#include "foundation/Logger.h"

#include "foundation/db/Connect.h"
#include "foundation/logon/LogoForm.h"
#include "foundation/scanner/DmScanner.h"
#include "uiframework/about/RemoteAssist.h"
#include "uiframework/errordlg/ErrorDlg.h"

#include <QAction>
#include <QCloseEvent>
#include <QPointer>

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

void ShowExceptionDialog(const std::exception& e) { TfrmErrorDlg::ShowException(e); }

} // namespace kel::pos
