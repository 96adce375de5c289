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
