#pragma once
// The start-up window: the logon panel where the employee gives his name and password (typed or
// from his logon badge), then the wait panel with the progress of the later start-up steps.
//   QString user = last, pass;
//   if (frmLogo->Exec(dbName, user, pass)) ...;   // waits for OK or Cancel
//   ProgressStart(10, QStringLiteral("Синхронизация ..."));   // see StartProgress.h
#include "StartProgress.h"
#include "foundation/forms/FrmBase.h"

#include <functional>

class QEventLoop;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace kel::pos {

// The keyboard's Caps Lock toggle and active layout (1033, 1049, ...) as the system reports
// them; false when the system cannot tell (no X11 display).
struct TKeyboardIndicators {
    bool capsLock = false;
    int layout = 0;
};
bool ReadSystemKeyboardIndicators(TKeyboardIndicators& indicators);

class TfrmLogo : public TfrmBase, public IStartProgress {
    Q_OBJECT
public:
    explicit TfrmLogo(QWidget* owner = nullptr);
    ~TfrmLogo() override;

    // Shows the logon panel and waits; true with the edits' texts (not trimmed) on OK. Cancel,
    // or the program ending meanwhile, gives false.
    bool Exec(const QString& DbPath, QString& UserName, QString& APass);
    bool Waiting() const { return FLoop != nullptr && FModalResult == 0; }
    // Ends a waiting Exec as Cancel.
    void CancelWait();
    // The program is ending: a waiting Exec ends as Cancel, and a later one returns false at once.
    void EndRequested();

    void ProgressStart(int MaxCount, const QString& WaitCaption) override;
    void ProgressStep() override;

    // A logon badge: "NAME@" and the password's cp1251 bytes as hexadecimal pairs (an odd last
    // digit ignored). False, and nothing set, for any other code, and for a pair that is "00"
    // or not hexadecimal.
    static bool DecodeBadge(const QString& code, QString& user, QString& pass);
    // A scanned code: a badge fills both edits, focuses the name and presses OK; any other
    // code is dropped unused. Only while the logon panel shows.
    void TakeBadge(const QString& code);

    // The indicators while the logon panel waits; tests replace the system's reading.
    using TIndicatorSource = std::function<bool(TKeyboardIndicators&)>;
    void SetIndicatorSource(TIndicatorSource source) { FIndicators = std::move(source); }
    void UpdateIndicators();

    QWidget* plLogin;
    QLabel* Database;
    QLineEdit* edUser;
    QLineEdit* edPass;
    QLabel* lbUser;
    QLabel* lbPass;
    QLabel* CapsLock;
    QLabel* Lang;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    QWidget* plWait;
    QLabel* lbWait;
    QProgressBar* PBar;
    QAction* actScanner;
    QTimer* trLang;

    // The first show places the window once, at its final size, before the window system
    // knows it: centred on the pointer's screen, or over the main window once that is on show.
    void setVisible(bool visible) override;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void OkClick();
    void SetModalResult(int result);
    void ShowWaitPanel();
    void actScannerExecute();
    // The window's one size, room for either panel: showing the other one resizes nothing.
    void SettleSize();
    // The database path shown whole where it fits, else shortened in the middle (whole in its tip).
    void ShowDatabase(const QString& DbPath);

    int FStepSize = 1;
    int FStepCount = 0;
    int FModalResult = 0;
    bool FEndRequested = false;
    bool FPlaced = false;
    QEventLoop* FLoop = nullptr;
    TIndicatorSource FIndicators;
};

// The start-up window, created by the main window.
extern TfrmLogo* frmLogo;

} // namespace kel::pos
