#pragma once
// Codes typed into other programs' windows as a keyboard-wedge scanner would, over the scan
// bus: which windows take them, and one scan sent as one "keys" frame (the receiver raises its
// window). Windows of programs that do not serve the bus cannot be seen or reached.
//   ScanBusTargets bus(folder);
//   if (const TagsWindow w = bus.FindTagsWindow(); w.found) bus.send(w.window_class, text, 45);
#include <QList>
#include <QObject>
#include <QString>

namespace kel::marking {

// A marking-code window of the back-office program: its class, how the code list's menu names
// it, and how the scanner emulator's status line names it.
struct BackOfficeWindow {
    QString window_class;
    QString target_text;
    QString status_suffix;
};
// The ten, in search order.
const QList<BackOfficeWindow>& BackOfficeWindows();

extern const QString kRegisterWindowClass;   // "TfrmPosMain", the register's sale window
extern const QString kBarCodeDlgClass;       // "TfrmBarCodeDlg", the register's manual barcode dialog
extern const QString kBarCodeDlgCaption;     // "Ручной ввод штрих-кода"
extern const QString kWarningCaption;        // "Предупреждение", of any program and class
extern const QString kRegisterBusyText;      // the register runs, but its bus gave no answer

// The first open back-office marking-code window, or none ("???").
struct TagsWindow {
    bool found = false;
    QString target_text = QStringLiteral("???");
    QString window_class;
};

// The pause between codes of a run as it is used: the loaded value brought into 200..10000.
int ScanDelayInRange(int delay);

class ScanBusTargets {
public:
    // folder: the bus folder of the user's runtime folder when empty.
    explicit ScanBusTargets(const QString& folder = {}, int timeout_ms = 2000);

    // A class is open when one of its endpoints answers the "windows" frame; busy when none does
    // but one of them is served (its program runs, but its bus took the connection and gave no
    // answer); absent when no program serves it.
    enum class Reach { Open, Busy, Absent };
    Reach reach(const QString& window_class) const;
    bool isOpen(const QString& window_class) const { return reach(window_class) == Reach::Open; }
    TagsWindow FindTagsWindow() const;
    // A window of that class (any when empty) and caption (any when empty) in the "windows"
    // answer of any endpoint.
    bool hasWindow(const QString& window_class, const QString& caption) const;
    // Prefix key down and up, one character per UTF-16 unit, Enter down and up, as one frame
    // to the first answering endpoint of the class. False, with the reason, when no endpoint
    // answers or the frame is not answered "ok"; refusal receives the receiver's own reason
    // when it answered that it does not take the scan now.
    bool send(const QString& window_class, const QString& text, int prefix_key, QString* error = nullptr,
              QString* refusal = nullptr) const;

private:
    QString folder_;
    int timeout_ms_;
};

// Whether a key is held down now, from the press and release events the application sees
// (auto-repeat releases do not count). Installs itself on the application.
class HeldKeyWatch : public QObject {
public:
    explicit HeldKeyWatch(int qt_key, QObject* parent = nullptr);
    ~HeldKeyWatch() override;
    bool isHeld() const { return held_; }
    void reset() { held_ = false; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int key_;
    bool held_ = false;
};

} // namespace kel::marking
