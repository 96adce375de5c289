#pragma once
// The sale window, so far as the start and the end of the program need it: it starts the program
// log, is the program's exception handler, and its close ends the run.
#include <QMainWindow>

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

    void setExceptionPresenter(ExceptionPresenter presenter) { m_presenter = std::move(presenter); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool FAbnormalClosing = false;
    ExceptionPresenter m_presenter;
};

extern TfrmPosMain* frmPosMain;

// The error dialog: the user's part of the message, the technical part behind "Подробно", the
// warning look for warnings and the closing notice for fatal errors. Nothing for an empty text
// or ECloseAppSilent.
void ShowExceptionDialog(const std::exception& e);

} // namespace kel::pos
