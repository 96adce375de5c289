#pragma once
// The scanner emulator: a small stay-on-top window that types a typed, pasted or scanned code,
// as a keyboard-wedge scanner would, into the first open back-office marking-code window or
// else the register; it also sends every clipboard line in turn and sends again, or copies, the
// goods and codes of a deleted sale receipt. Opened by Ctrl+F1 through RunScannerEmulator.
//   RunScannerEmulator(mainWindow);   // hides the main window while the emulator is shown
#include <QDialog>
#include <QList>
#include <QMessageBox>
#include <QString>

#include <functional>

class QLineEdit;
class QStatusBar;
class QTimer;
class QToolButton;
class QWidget;

namespace kel::marking {

class TFormKelShowDataMatrix;

// A window the emulator types into, in search order, with what the status line says of it.
struct EmulatorTarget {
    QString window_class;
    QString status_suffix;
};
// The ten back-office windows, then the register (" - Касса").
const QList<EmulatorTarget>& EmulatorTargets();

class TFormScannerEmulator : public QDialog {
public:
    // bus_folder: the scan bus folder (the system's when empty).
    explicit TFormScannerEmulator(QWidget* parent = nullptr, const QString& bus_folder = {});
    ~TFormScannerEmulator() override;

    QWidget* Panel1 = nullptr;
    QToolButton* sb_paste = nullptr;
    QToolButton* sb_restore_bill = nullptr;
    QToolButton* sb_copy = nullptr;
    QToolButton* sb_clear = nullptr;
    QToolButton* sb_send = nullptr;
    QToolButton* sb_paste_and_send = nullptr;
    QToolButton* sb_exit = nullptr;
    QLineEdit* e_kiz = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QTimer* Timer1 = nullptr;

    quint16 prefix_key = 0;
    bool dragging = false;
    int drag_x = 0;
    int drag_y = 0;

    // Message boxes of the window ("Эмулятор сканера штрих-кода", error icon); tests replace it.
    std::function<void(QWidget* owner, const QString& text)> show_error;

    // False when there was a code to send and it did not go (no window, or not taken): the
    // status line then says why, for a whole timer interval.
    bool SendCodeToWindow(const QString& text, int pause);
    QString statusText() const;

    void FormCreate();
    void e_kizChange();
    void Timer1Timer();
    void sb_sendClick();
    void sb_pasteClick();
    void sb_paste_and_sendClick();
    void sb_clearClick();
    void sb_copyClick();
    void sb_exitClick();
    // clipboard_mode: the entries go to the clipboard instead of being sent.
    void sb_restore_billClick(bool clipboard_mode = false);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setStatus(const QString& text);
    // Shows the text for a whole timer interval.
    void holdStatus(const QString& text);
    QString bus_folder_;
};

extern TFormScannerEmulator* FormScannerEmulator;

// Ctrl+F1: creates the emulator, hides the main window, shows the emulator modally, shows the
// main window again and destroys the emulator.
void RunScannerEmulator(TFormKelShowDataMatrix* main);

} // namespace kel::marking
