#pragma once
// The sale window, so far as the start and the end of the program need it: it starts the program
// log, makes the scanner module and the start-up window, runs the start-up work it is given at
// its first show, is the program's exception handler, and its close ends the run.
#include <QMainWindow>

class QAction;

#include <exception>
#include <functional>

namespace kel::pos {

class TfrmPosMain : public QMainWindow {
    Q_OBJECT
public:
    // Shows an exception to the user; the error dialog by default.
    using ExceptionPresenter = std::function<void(const std::exception&)>;

    explicit TfrmPosMain(QWidget* parent = nullptr);
    ~TfrmPosMain() override;

    // The application's exception handler: logs, shows, and ends the program after ECloseApp
    // or a fatal error. Once ending, later exceptions are neither logged nor shown.
    void AppEventsException(std::exception_ptr e);
    bool AbnormalClosing() const { return FAbnormalClosing; }
    // The window has been closed: the run is over (also when that came before the event loop).
    bool Closed() const { return FClosed; }

    void setExceptionPresenter(ExceptionPresenter presenter) { m_presenter = std::move(presenter); }

    // The scanner action (Insert): a scanned code goes to OnBarCode.
    QAction* actScanner;
    std::function<void(const QString&)> OnBarCode;
    // Remote assistance ("AmmyAdmin", "TeamViewerQS"): download, check and start the support
    // program beside the program file. The help menu that shows them is the main window's layout's.
    QAction* actAmmyAdmin;
    QAction* actTeamViewerQS;

    // The shift and cash actions. Each shows the sale module's refusals through the application's
    // exception handler; the first three re-create the current bill by the shift state at their
    // end, the cash ones refresh the status bar (the main window's hooks, MainWindowHooks.h).
    QAction* actOpenUserSmen;    // "Открыть смену кассира", Ctrl+Home
    QAction* actCloseUserSmen;   // "Закрыть смену кассира", Ctrl+End
    QAction* actCloseSmen;       // "Закрыть кассовую смену", Ctrl+Alt+End
    QAction* actReportX;         // "Суточный отчет без гашения"
    QAction* actPutCache;        // "Внести сумму", Ctrl+F1
    QAction* actGetCache;        // "Изъять сумму", Ctrl+F2
    // Enables the shift and cash actions by the shift state and shows the X report only where
    // the register offers it to a user holding task 415. While the window idles only the
    // enabled states are brought up to date (no database or register call).
    void UpdateShiftActions();

    // The start-up work of the first show, behind the start-up window: the program's module
    // wiring gives the sale module's first steps (without one the first show starts nothing).
    // Tests give their own.
    using StartWork = std::function<void()>;
    void setStartWork(StartWork work) { m_startWork = std::move(work); }
    bool StartDone() const { return FStartDone; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Runs once after the first show: the start-up work, then the start-up window hides.
    void FirstShow();
    void CreateShiftActions();
    void UpdateShiftActionsEnabled();
    void actOpenUserSmenExecute();
    void actCloseUserSmenExecute();
    void actCloseSmenExecute();
    void actReportXExecute();
    void actPutGetCacheExecute(bool DoGet);

    bool FAbnormalClosing = false;
    bool FFirstShown = false;
    bool FClosed = false;
    bool FStartDone = false;
    ExceptionPresenter m_presenter;
    StartWork m_startWork;
};

extern TfrmPosMain* frmPosMain;

// The window's default presenter: the error dialog (TfrmErrorDlg::ShowException).
void ShowExceptionDialog(const std::exception& e);

} // namespace kel::pos
