#pragma once
// The barcode scanner of the workstation: a keyboard wedge announced by the Insert key, or a
// scanner on a serial port. Windows that take scans have a QAction named "actScanner"
// (shortcut Insert) whose handler calls ReadBarCode, and subscribe it for the serial mode.
//   dmScanner->Subscribe(actScanner);
//   QString code; if (dmScanner->ReadBarCode(code)) AddBarCode(code, false);
// Settings: application store, sub-key "Scanner", values "Mode" and "ComPort".
// No scanned code is ever logged: a logon badge holds a password.
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QAction;
class QWidget;

namespace kel {
struct ScanKeyMessage;
}

namespace kel::pos {

enum TScannerMode { smKeyboard = 0, smCOM = 1 };

// Port names: "COMn" is the serial device /dev/ttyS(n-1) (so the designed "COM1" is ttyS0);
// any other name is a device, given as "ttyUSB0" or "/dev/ttyUSB0".
QString ScannerDesignPort();                              // "COM1"
QString ScannerPortDevice(const QString& portName);       // "COM2" -> "/dev/ttyS1", "ttyACM0" -> "/dev/ttyACM0"
QString ScannerPortName(const QString& device);           // the offered form: "/dev/ttyS1", "ttyS1", "com2" -> "COM2"; others "/dev/..."
// The serial ports present (by ScannerPortName, sorted) plus the stored one when it is not
// among them: the choice the workstation settings offer. The stored name is offered in the
// same form ("com3", "ttyS2" and "/dev/ttyS2" are all "COM3"), so no device is offered twice.
QStringList ScannerPortList(const QString& storedPort);

class TdmScanner : public QObject {
    Q_OBJECT
public:
    // Reads the stored mode and port; in COM mode opens the port, and a failure goes to the
    // application's exception handler ("Ошибка открытия COM порта сканера ..."), the module
    // staying in COM mode with the port closed. Sets dmScanner when it is empty.
    explicit TdmScanner(QObject* owner = nullptr);
    ~TdmScanner() override;

    TScannerMode Mode() const;
    void SetMode(TScannerMode mode);         // closes the port first
    QString ComPort() const;
    void SetComPort(const QString& port);    // closes the port first
    bool PortOpen() const;

    // Closes the port, reopens it in COM mode (a failure raises to the caller, nothing stored),
    // then stores "Mode" and "ComPort".
    void SaveParams();

    // COM mode: the code just received on the port (taken). Keyboard mode: reads one scan from
    // the key input (and the scan bus's queued messages) up to Enter, 200 ms without a key
    // ending it without a code. False leaves BarCode as it was; with OnlyEAN the code must be
    // an EAN code and comes back in its EAN-8/EAN-13 form.
    bool ReadBarCode(QString& BarCode, bool OnlyEAN = false);

    // Adds a scanner action once; a destroyed action leaves the list by itself.
    void Subscribe(QAction* action);
    QList<QAction*> Subscribers() const;

    // The scan bus's receiving side: the messages a sender posted to window, as one queue.
    // An Insert key-down runs the window's enabled "actScanner" (no modal dialog over the
    // window, keyboard mode), whose ReadBarCode reads the messages after it; everything else
    // is dropped, so no character reaches a control. True when an action ran. Called from the
    // event loop, never inside a socket's signal (ScannerBusEndpoint queues what arrives).
    bool TakeKeyMessages(QWidget* window, const QList<kel::ScanKeyMessage>& msgs);

    // A keyboard scan announced by Insert (no modifier) in a window without an enabled scanner
    // action (a dialog, a question box, the sale window with its action off) is read whole and
    // refused with a beep: none of its characters reaches a control and its Enter no button.
    bool eventFilter(QObject* watched, QEvent* event) override;

    static constexpr int KeyGapMs = 200;     // a scan ends without a code after this long without a key
    static constexpr int SerialGapMs = 50;   // a serial code is complete after this long without a byte
    static constexpr int MinCodeLength = 7;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// A window's scanner action "actScanner": the Insert key within the window, added to it.
QAction* CreateScannerAction(QWidget* window);
// The window's own "actScanner" (not one of a dialog it owns); null when it has none.
QAction* ScannerAction(QWidget* window);

// The scanner module of the program, created by the main window (owner: the application).
extern TdmScanner* dmScanner;

} // namespace kel::pos
