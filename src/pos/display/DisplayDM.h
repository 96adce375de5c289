#pragma once
// The customer display (global Display): the current goods line and the bill total, the change
// after payment, and an advertising text between bills, on a two-line display of any make. A
// make is described by an XML scheme stored beside the print forms ("DisplayCfg\<name>"): per
// operation the bytes, texts and variables to send, the port settings, the code page and a
// character substitution table. The display is reached through a serial port or the vendor's
// USB library (USBPD.so beside the program, under the trust rule). Independently the module
// writes the current bill to "bill.xml" in the program's data folder for other programs. With the
// switch "debug" a window mirrors the two lines.
//   Display->Init();                                  // the sale module's initialisation
//   Display->OutputSum(1, "ИТОГ", total);  Display->ShowBand();  Display->BillToFile(bill, items);
// No display failure stops a sale: each one asks whether to go on without the display.
#include "foundation/KelExcept.h"
#include "foundation/forms/FrmBase.h"
#include "money/Money.h"
#include "receipt/Bill.h"

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>

class QPlainTextEdit;
class QSerialPort;

namespace kel::pos {

class TIBCQueryEx;

class EDisplay : public Exception { using Exception::Exception; };

enum TPortKind { pkUnknown = 0, pkCOM = 1, pkUSBPD = 2 };

inline constexpr int LINE_SIZE = 20;   // characters per display line
// The vendor library's name in the schemes, and its file beside the program.
inline const QString UsbPdPortName = QStringLiteral("USBPD.DLL");
inline const QString UsbPdFileName = QStringLiteral("USBPD.so");
// Settings key of the workstation's serial devices: the value named like a scheme's COM port
// ("COM2") holds the device it means here; without one COMn is /dev/ttyS(n-1).
inline const QString DisplayPortsKey = QStringLiteral("DisplayPorts");

// The display vendor's USB library and its three calls, from one folder only, when the file, its
// folders and the libraries it needs pass the trust rule (OpenTrustedLibrary). A refusal, a
// loader's error or a missing call raises EDisplay naming it; nothing stays loaded then.
//   const auto usb = TUsbPdLib::BesideProgram();  if (usb->OpenUSBpd() == 0) usb->WritePD(bytes, n);
class TUsbPdLib {
public:
    explicit TUsbPdLib(const QString& folder);
    ~TUsbPdLib();
    // The library beside the program: the one place the display takes it from.
    static std::unique_ptr<TUsbPdLib> BesideProgram();
    TUsbPdLib(const TUsbPdLib&) = delete;
    TUsbPdLib& operator=(const TUsbPdLib&) = delete;

    int (*OpenUSBpd)() = nullptr;
    void (*CloseUSBpd)() = nullptr;
    int (*WritePD)(const char* buffer, int length) = nullptr;

private:
    void* FHandle = nullptr;
};

// The screen mirror of the two lines.
class TfrmDisplayScreen : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmDisplayScreen(QWidget* owner = nullptr);
    // Num 0 replaces the whole text, 1 and 2 that line (lines added as needed).
    void ShowLine(int Num, const QString& Line);
    QPlainTextEdit* Memo;
};

class TDisplay : public QObject {
    Q_OBJECT
public:
    explicit TDisplay(QObject* owner = nullptr);
    ~TDisplay() override;

    TIBCQueryEx* qrParams;
    TIBCQueryEx* qrCfg;

    // Reads the node's settings and the scheme, opens the display, runs "Init" and
    // "ShowReklama". Failures are asked about (ErrorHandle), never raised.
    void Init();
    // Num 0 both lines (Line may hold both), 1 the first, 2 the second.
    void OutputLine(int Num, const QString& Line);
    // A 20-character line: the name on the left, the amount on the right.
    void OutputSum(int Num, const QString& Name, Money Sum);
    void ShowBand();
    // Writes "bill.xml" when the node asks for it; a write failure is raised to the caller. A
    // caller that has already saved the bill treats that failure as the file's, never as a
    // failed registration of the bill.
    void BillToFile(const TBill& Bill, const TBillItem& Items);

    bool Active() const { return FActive; }
    bool SwitchedOff() const { return FError; }
    bool IsBand() const { return FIsBand; }
    TPortKind PortKind() const { return FPortKind; }
    const QString& Port() const { return FPort; }
    const QString& DisplayName() const { return FDisplayName; }
    bool PortOpen() const;
    TfrmDisplayScreen* Screen() const { return frmScreen; }
    static QString BillFileName();

    // "#" and two hexadecimal digits give that byte; any other character its cp1251 byte.
    static QByteArray DecodeCmd(const QString& text);
    // The text in the scheme's code page (DOS866, SYMBOLS through the table, else cp1251).
    QByteArray DecodeText(const QString& text) const;
    // The line OutputSum sends: name cut to 19 minus the amount's length, padded to 20.
    static QString SumLine(const QString& Name, Money Sum);
    // The bill file's text, as BillToFile writes it (lines joined by CR LF).
    static QString BillText(const TBill& Bill, const TBillItem& Items);

private:
    void ReadCfg();
    void DropCfg();
    void Open();
    void OpenCom();
    void OpenUsb();
    void ClosePort();
    // The port reopened and "Init" run again after an error the cashier chose to retry.
    void Reopen();
    void OutputCmdList(const QString& name);
    void RunItem(const QDomElement& item);
    void Send(const QByteArray& bytes);
    void ReadReply(int timeoutMs);
    void ShowOnScreen(int Num, const QString& Line);
    void ErrorHandle(const std::exception& e);
    QString VarValue(const QString& name) const;

    bool FActive = false;
    bool FError = false;
    bool FReopen = false;
    QString FDisplayName;
    TPortKind FPortKind = pkUnknown;
    QString FPort;
    QString FDevice;
    int FBaudRate = 0;
    std::unique_ptr<QSerialPort> FHandle;
    int FReadTimeOut = 0;
    int FWaitTimeout = 0;
    QByteArray FReplyStr;
    QString FCodePage;
    bool FUpperCase = false;
    bool FIsBand = false;
    std::array<QString, 2> FCache;
    std::array<char, 256> FSymbols{};
    std::unique_ptr<TUsbPdLib> FUsbLib;
    int (*FOpenUSB)() = nullptr;
    void (*FCloseUSB)() = nullptr;
    int (*FWriteUSB)(const char* buffer, int length) = nullptr;
    bool FUsbOpen = false;
    bool FOnScreen = false;
    bool FScreenShown = false;
    bool FBillToFileOn = false;
    QString FLastBill;
    QDomDocument FCfg;
    QDomElement FRN, FCommands, FVars, FParams;
    QStringList FReklama;
    QPointer<TfrmDisplayScreen> frmScreen;
};

extern TDisplay* Display;

} // namespace kel::pos
