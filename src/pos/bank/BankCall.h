#pragma once
// The wait window of a terminal operation: borderless and modal, shown and painted before the
// call starts; its timer's first tick starts dmBank's InternalRun on the module thread, and the
// window stays until the call returns, however long that takes (an abandoned call may still be
// approved by the bank). OK when the call succeeded; a failure is shown once, after the window
// has closed, by the application's error display.
//   if (!TfrmBankCall::StartBankPay()) throw EAbort("Abort");
#include <QDialog>

#include <exception>
#include <functional>
#include <thread>

class QLabel;
class QProgressBar;
class QTimer;

namespace kel::pos {

class TfrmBankCall : public QDialog {
    Q_OBJECT
public:
    explicit TfrmBankCall(QWidget* parent = nullptr);
    ~TfrmBankCall() override;

    // Creates the window, shows it modally, frees it; true when the operation succeeded.
    static bool StartBankPay();

    // Where a failed operation is shown: tests put their own; an empty function brings back the
    // application's error display.
    using TErrorDisplay = std::function<void(std::exception_ptr)>;
    static void SetErrorDisplay(TErrorDisplay display);
    // Called on the UI thread while the call runs (tests look at the window then).
    static void SetCallWatcher(std::function<void(TfrmBankCall*)> watcher);

    bool Running() const { return FRunning; }
    // Esc and the like: refused while the call runs.
    void reject() override;

    QLabel* lbMess;
    QLabel* lbTime;
    QProgressBar* pb;
    QTimer* tm;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void tmTimer();
    void Finished();

    std::thread FThread;
    std::exception_ptr FError;
    bool FRunning = false;
};

} // namespace kel::pos
