/*
 * Drives a two-line customer display over a COM port or a USB library, following an XML scheme
 * stored in the database. Init must run first: it reads the settings and the scheme, opens the
 * port and runs the start lists. Later output goes through OutputLine or ShowBand, which reopen
 * the port if needed, run a named command list item by item and end in Send. A cache of both lines
 * and the advert flag avoid sending what is already shown. Failures of these calls end in
 * ErrorHandle, where the cashier decides whether to go on without the display. Apart from this,
 * BillToFile writes the current bill as XML.
 */
#include "DisplayDM.h"

#include "clock/BlockingWait.h"
#include "clock/Clock.h"
#include "foundation/CommandLine.h"
#include "foundation/KelConst.h"
#include "foundation/Logger.h"
#include "foundation/StringFunc.h"
#include "foundation/TrustedLibrary.h"
#include "foundation/dict/DicList.h"
#include "foundation/forms/FrmStorage.h"
#include "foundation/forms/MixFuncWin.h"
#include "receipt/KkmBase.h"
#include "receipt/KkmSaleModule.h"
#include "text/CodePage.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScrollBar>
#include <QSerialPort>
#include <QTextBlock>

#include <cerrno>

#include <dlfcn.h>

namespace kel::pos {

TDisplay* Display = nullptr;

// Either all three functions are resolved or the constructor raises with the library unloaded
// again, so an existing object has no null pointers.
TUsbPdLib::TUsbPdLib(const QString& folder)
{
    const TOpenedLibrary opened = OpenTrustedLibrary(QDir(folder).absoluteFilePath(UsbPdFileName));
    if (!opened.Handle)
        throw EDisplay(QStringLiteral("Ошибка загрузки USBPD.DLL :\r\n") + opened.Error());
    FHandle = opened.Handle;
    // The pending dlerror text is cleared first, so the message read after a failed dlsym belongs
    // to this lookup.
    const auto resolve = [this](const char* name) {
        ::dlerror();
        void* f = ::dlsym(FHandle, name);
        if (!f) {
            const char* why = ::dlerror();
            const QString text = QStringLiteral("В USBPD.DLL не найдена функция ") + QString::fromLatin1(name)
                                 + QStringLiteral(" :\r\n") + (why ? QString::fromLocal8Bit(why) : QString());
            ::dlclose(FHandle);   // the destructor does not run for a half-built object
            throw EDisplay(text);
        }
        return f;
    };
    OpenUSBpd = reinterpret_cast<int (*)()>(resolve("OpenUSBpd"));
    CloseUSBpd = reinterpret_cast<void (*)()>(resolve("CloseUSBpd"));
    WritePD = reinterpret_cast<int (*)(const char*, int)>(resolve("WritePD"));
}

TUsbPdLib::~TUsbPdLib() { ::dlclose(FHandle); }

std::unique_ptr<TUsbPdLib> TUsbPdLib::BesideProgram()
{
    return std::make_unique<TUsbPdLib>(QCoreApplication::applicationDirPath());
}

namespace {

// A missing element has empty text, so an absent flag reads as false and StrToBoolean is not asked
// about an empty string.
bool XmlBool(const QString& text)
{
    const QString t = text.trimmed();
    return !t.isEmpty() && StrToBoolean(t);
}

// A missing or blank element gives the default, but text that is no number raises with the
// element's name: "9600" gives 9600, "9600x" is refused.
int XmlInt(const QDomElement& e, int def)
{
    if (e.isNull() || e.text().trimmed().isEmpty())
        return def;
    bool ok = false;
    const int v = e.text().trimmed().toInt(&ok);
    if (!ok)
        throw EDisplay(QStringLiteral("Неверное число в элементе ") + e.tagName() + QStringLiteral(": ") + e.text());
    return v;
}

// Only an absent attribute gives the default; one that is present but empty raises, unlike an
// empty element in XmlInt.
int AttrInt(const QDomElement& e, const QString& name, int def)
{
    if (!e.hasAttribute(name))
        return def;
    bool ok = false;
    const int v = e.attribute(name).trimmed().toInt(&ok);
    if (!ok)
        throw EDisplay(QStringLiteral("Неверное число в атрибуте ") + name + QStringLiteral(": ") + e.attribute(name));
    return v;
}

QString Num2(Money m) { return m.toString(2, u'.'); }

} // namespace

// ------------------------------------------------------------------ screen mirror

TfrmDisplayScreen::TfrmDisplayScreen(QWidget* owner) : TfrmBase(owner)
{
    setObjectName(QStringLiteral("frmDisplayScreen"));
    setWindowTitle(QStringLiteral("Дисплей покупателя"));
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    SetBorderStyle(bsDialog);
    FNotScale = true;
    Memo = new QPlainTextEdit(this);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setReadOnly(true);
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo->setStyleSheet(QStringLiteral("QPlainTextEdit { background: navy; color: white; }"));
    QFont font(QStringLiteral("Monospace"));
    font.setStyleHint(QFont::TypeWriter);
    font.setPointSize(14);
    Memo->setFont(font);
    const QFontMetrics fm(font);
    // Sized for LINE_SIZE of the letter W and two text rows, plus 16 pixels for the margins; both
    // scroll bars are off, so the window shows just what fits.
    Memo->setFixedSize(fm.horizontalAdvance(QString(LINE_SIZE, u'W')) + 16, fm.lineSpacing() * 2 + 16);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setCentralWidget(Memo);
    adjustSize();
}

// Num 0 or less replaces the whole text, otherwise only row Num, counted from 1. Missing rows are
// added empty: "ABC" for row 2 of an empty memo gives an empty first row and "ABC" below it.
void TfrmDisplayScreen::ShowLine(int Num, const QString& Line)
{
    if (Num <= 0) {
        Memo->setPlainText(Line);
    } else {
        QStringList lines = Memo->toPlainText().split(u'\n');
        while (lines.size() < Num)
            lines << QString();
        lines[Num - 1] = Line;
        Memo->setPlainText(lines.join(u'\n'));
    }
    Memo->verticalScrollBar()->setValue(0);
}

// ------------------------------------------------------------------ display

TDisplay::TDisplay(QObject* owner) : QObject(owner)
{
    setObjectName(QStringLiteral("Display"));
    // The first display created becomes the global one, and the destructor clears the pointer only
    // if it is still this object.
    if (!Display)
        Display = this;
    qrParams = NewDicQuery(this, QStringLiteral("qrParams"), {
        QStringLiteral("select p.DISP_ACTIVE, p.DISP_CFG, p.DISP_PORT, p.DISP_RATE, p.DISP_REKLAMA, p.DISP_BILL_TO_FILE"),
        QStringLiteral("from POSES p"), QStringLiteral("where p.POS_ID=:pos_id")});
    qrCfg = NewDicQuery(this, QStringLiteral("qrCfg"), {
        QStringLiteral("select f.REP_XML"), QStringLiteral("from PRINT_FORMS f"),
        QStringLiteral("where f.REP_NAME=:cfg_name and f.DELETED=0")});
    // Starts as an identity table, so each byte stands for itself until the scheme's Symbols
    // replace it.
    for (std::size_t i = 0; i < FSymbols.size(); ++i)
        FSymbols[i] = char(i);
}

TDisplay::~TDisplay()
{
    // Closed here, while FUsbLib is still a living member: closing the USB device calls a function
    // inside that library.
    ClosePort();
    // The mirror window is created without an owner, so it is deleted here; the tracked pointer is
    // null if the window has already gone.
    delete frmScreen.data();
    if (Display == this)
        Display = nullptr;
}

QString TDisplay::BillFileName() { return TLogger::GetAppDir() + QStringLiteral("bill.xml"); }

bool TDisplay::PortOpen() const
{
    return (FHandle && FHandle->isOpen()) || FUsbOpen;
}

// Turns a scheme's command text into raw bytes: # with two hex digits is one byte, and anything
// else goes through code page 1251. "#1B@" gives the two bytes 1B and 40, while "#ZZ" stays three
// characters.
QByteArray TDisplay::DecodeCmd(const QString& text)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{2}$"));
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The # needs two more characters after it, so a # at the end of the text, or with a
        // single digit behind it, is sent as it stands.
        if (text[i] == u'#' && i + 2 < text.size() + 0 && hex.match(text.mid(i + 1, 2)).hasMatch()) {
            out.append(char(text.mid(i + 1, 2).toInt(nullptr, 16)));
            i += 2;
        } else {
            out.append(toCp1251(QStringView(text).mid(i, 1)));
        }
    }
    return out;
}

// DOS866 is encoded directly. Any other code page name gives 1251 bytes, which SYMBOLS then maps
// through the table.
QByteArray TDisplay::DecodeText(const QString& text) const
{
    if (FCodePage == QStringLiteral("DOS866"))
        return toCp866(text);
    QByteArray bytes = toCp1251(text);
    // The index is taken as unsigned: Cyrillic letters lie above 127 in code page 1251 and would
    // be negative where char is signed.
    if (FCodePage == QStringLiteral("SYMBOLS"))
        for (char& b : bytes)
            b = FSymbols[std::size_t(quint8(b))];
    return bytes;
}

QString TDisplay::SumLine(const QString& Name, Money Sum)
{
    const QString amount = Num2(Sum);
    // The name gives way to the amount: with "125.50", 6 characters, it keeps at most 13. The
    // lower bound of 0 matters because left() with a negative length returns the whole string.
    const QString name = Name.left(std::max<qsizetype>(0, 19 - amount.size()));
    return MiddlePad(name, amount, LINE_SIZE);
}

// Returns to the state before any scheme was read, so nothing of an earlier one survives a reload
// or a load that failed half way. With FActive off, the output methods send nothing to the device.
void TDisplay::DropCfg()
{
    FActive = false;
    FCfg = QDomDocument();
    FRN = FCommands = FVars = FParams = QDomElement();
    FReklama.clear();
    FDisplayName.clear();
    FPortKind = pkUnknown;
    FPort.clear();
    FReplyStr.clear();
    FCodePage.clear();
    FUpperCase = false;
    FReadTimeOut = FWaitTimeout = FBaudRate = 0;
    for (std::size_t i = 0; i < FSymbols.size(); ++i)
        FSymbols[i] = char(i);
}

// Reads the register's settings and, for an active display, its scheme. A register without a row,
// or with the display switched off, returns quietly; an error in the scheme raises with the
// configuration's name in the text.
void TDisplay::ReadCfg()
{
    FOnScreen = FindCmdLineSwitchN(QStringLiteral("debug")) > 0;
    qrParams->ParamByName(u"pos_id")->SetValue(NeedKkmSaleModule().PosID());
    qrParams->Open();
    TCloseAfter closeParams(qrParams);
    if (qrParams->Eof())
        return;
    // Read before the active flag is tested, so the bill file also works on a register without a
    // display.
    FBillToFileOn = qrParams->FBN(u"DISP_BILL_TO_FILE")->AsBoolean();
    FActive = qrParams->FBN(u"DISP_ACTIVE")->AsBoolean();
    if (!FActive)
        return;
    const QString cfgName = qrParams->FBN(u"DISP_CFG")->AsString();
    // Everything from the name check to the symbol table is covered, so any error in it drops the
    // half-read scheme.
    try {
        if (cfgName.isEmpty())
            throw EDisplay(QStringLiteral("Название конфигурации пусто"));
        qrCfg->ParamByName(u"cfg_name")->SetAsString(QStringLiteral("DisplayCfg\\") + cfgName);
        qrCfg->Open();
        TCloseAfter closeCfg(qrCfg);
        if (qrCfg->Eof())
            throw EDisplay(QStringLiteral("Конфигурация не найдена в списке конфигураций"));
        const QString xml = QString::fromUtf8(qrCfg->FBN(u"REP_XML")->AsBytes());
        QString parseError;
        int line = 0;
        if (!FCfg.setContent(xml, &parseError, &line))
            throw EDisplay(QStringLiteral("Ошибка разбора XML в строке %1: %2").arg(line).arg(parseError));
        FRN = FCfg.documentElement();
        FDisplayName = FRN.attribute(QStringLiteral("Name"));
        FCommands = FRN.firstChildElement(QStringLiteral("CommandList"));
        FVars = FRN.firstChildElement(QStringLiteral("Vars"));
        FParams = FRN.firstChildElement(QStringLiteral("Params"));
        FReklama = qrParams->FBN(u"DISP_REKLAMA")->AsString().split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
        // Splitting an empty text gives one empty string, which would otherwise count as one
        // advert line.
        if (FReklama.size() == 1 && FReklama[0].isEmpty())
            FReklama.clear();

        const QString dbPort = qrParams->FBN(u"DISP_PORT")->AsString();
        // The register's own port goes before the scheme's. It is put in upper case because Open
        // compares it with the USB name and matches it against COM followed by a number.
        FPort = (dbPort.isEmpty() ? FParams.firstChildElement(QStringLiteral("Port")).text() : dbPort).trimmed().toUpper();
        const int dbRate = qrParams->FBN(u"DISP_RATE")->IsNull() ? 0 : qrParams->FBN(u"DISP_RATE")->AsInteger();
        // A null, zero or negative rate in the database falls back to the scheme's; if that is
        // missing too, the rate is 0 and OpenCom does not set one.
        FBaudRate = dbRate >= 1 ? dbRate : XmlInt(FParams.firstChildElement(QStringLiteral("BaudRate")), 0);
        FWaitTimeout = XmlInt(FParams.firstChildElement(QStringLiteral("WaitTimeout")), 0);
        FReadTimeOut = XmlInt(FParams.firstChildElement(QStringLiteral("ReadTimeOut")), 0);
        FReplyStr = DecodeCmd(FParams.firstChildElement(QStringLiteral("ReplyStr")).text());
        // The answer is read into 256 bytes.
        if (FReplyStr.size() > 255)
            throw EDisplay(QStringLiteral("Ответ дисплея ReplyStr длиннее 255 байт (%1)").arg(FReplyStr.size()));
        // Upper case again, since DecodeText compares the name exactly.
        FCodePage = FParams.firstChildElement(QStringLiteral("CodePage")).text().trimmed().toUpper();
        FUpperCase = XmlBool(FParams.firstChildElement(QStringLiteral("UpperCase")).text());
        const QDomElement symbols = FRN.firstChildElement(QStringLiteral("Symbols"));
        // Each child maps one character to one byte, and only the first of each side counts: From
        // "A" with To "#80" puts 80 hex at index 65. Entries lacking either side, or with an empty
        // one, are skipped.
        for (QDomElement s = symbols.firstChildElement(); !s.isNull(); s = s.nextSiblingElement()) {
            if (!s.hasAttribute(QStringLiteral("From")) || !s.hasAttribute(QStringLiteral("To")))
                continue;
            const QString from = s.attribute(QStringLiteral("From"));
            const QByteArray to = DecodeCmd(s.attribute(QStringLiteral("To")));
            if (from.isEmpty() || to.isEmpty())
                continue;
            FSymbols[std::size_t(quint8(toCp1251(QStringView(from).left(1)).at(0)))] = to.at(0);
        }
    } catch (const std::exception& e) {
        // Dropped before the new exception leaves, so the display is inactive by the time
        // ErrorHandle sees the error.
        DropCfg();
        throw EDisplay(QStringLiteral("Ошибка загрузки конфигурации  дисплея покупателя ") + cfgName
                       + QStringLiteral(".\r\n") + GetDisplayMessage(e));
    }
}

// Can be called again to reload the settings: it clears the error state and closes the old port
// before the new scheme may name another. Its errors go to ErrorHandle and not to the caller.
void TDisplay::Init()
{
    try {
        FError = false;
        FReopen = false;
        FScreenShown = false;
        ClosePort();
        DropCfg();
        ReadCfg();
        if (FOnScreen && !frmScreen)
            frmScreen = CreateForm<TfrmDisplayScreen>(nullptr);
        // A bill left by an earlier run is removed, so a reader does not take it for the current
        // one.
        if (FBillToFileOn && QFile::exists(BillFileName()))
            QFile::remove(BillFileName());
        if (FActive) {
            // The order matters: the port has to be open before a list can send, and the scheme's
            // Init list goes before the adverts.
            Open();
            OutputCmdList(QStringLiteral("Init"));
            OutputCmdList(QStringLiteral("ShowReklama"));
        }
    } catch (const std::exception& e) {
        ErrorHandle(e);
    }
}

void TDisplay::Open()
{
    if (FPort == UsbPdPortName) {
        FPortKind = pkUSBPD;
        OpenUsb();
        return;
    }
    // The database names a port only as COMn; the workstation says which device that is.
    static const QRegularExpression com(QStringLiteral("^COM([1-9][0-9]{0,2})$"));
    // COM1 to COM999 match; COM0, COM01 and COM1000 do not and are reported as an unknown port.
    const auto m = com.match(FPort);
    if (!m.hasMatch())
        throw EDisplay(QStringLiteral("Неизвестный тип порта <Port>") + FPort + QStringLiteral("</Port>\r\n")
                       + QStringLiteral("Поддерживаемые порты: COMx, USBPD.DLL"));
    FPortKind = pkCOM;
    // Asked before opening, so that the printer's port is not disturbed and the cashier reads the
    // real cause.
    if (KkmCreated() && Kkm().ComIsBusy(FPort))
        throw EDisplay(QStringLiteral("Порт ") + FPort + QStringLiteral(" занят принтером!"));
    // The workstation's stored setting wins. Without one COMn becomes serial device n-1, so COM3
    // is /dev/ttyS2.
    FDevice = AppStorage()->ReadStrKey(DisplayPortsKey, FPort,
                                       QStringLiteral("/dev/ttyS") + QString::number(m.captured(1).toInt() - 1));
    OpenCom();
}

void TDisplay::OpenCom()
{
    FHandle = std::make_unique<QSerialPort>();
    FHandle->setPortName(FDevice);
    // Cleared so that a code left by an earlier call is not reported as the cause; if open sets
    // none, the port object's own error number is used.
    errno = 0;
    if (!FHandle->open(QIODevice::ReadWrite)) {
        const int code = errno ? errno : int(FHandle->error());
        EDisplay e(FHandle->errorString());
        AddDisplayMessage(e, QStringLiteral("Ошибка открытия порта+%1 %2.").arg(FPort).arg(code));
        // Reset after the error text was taken from the port, and before raising, so PortOpen does
        // not see a half-opened port.
        FHandle.reset();
        throw e;
    }
    // Eight data bits, no parity, one stop bit and no flow control are fixed; only the rate comes
    // from the settings. The chain stops at the first setting the port refuses.
    const bool ok = (FBaudRate <= 0 || FHandle->setBaudRate(FBaudRate)) && FHandle->setDataBits(QSerialPort::Data8)
                    && FHandle->setParity(QSerialPort::NoParity) && FHandle->setStopBits(QSerialPort::OneStop)
                    && FHandle->setFlowControl(QSerialPort::NoFlowControl);
    if (!ok) {
        const int code = int(FHandle->error());
        FHandle.reset();
        throw EDisplay(QStringLiteral("Ошибка записи настроек порта %1.").arg(code));
    }
}

void TDisplay::OpenUsb()
{
    // Only the file beside the program: the library search path is never asked.
    if (!FUsbLib) {
        // The function pointers lead into the loaded library and are valid only while FUsbLib
        // holds it. It is loaded once and kept, so a reopen repeats only the device call below.
        auto lib = TUsbPdLib::BesideProgram();
        FOpenUSB = lib->OpenUSBpd;
        FCloseUSB = lib->CloseUSBpd;
        FWriteUSB = lib->WritePD;
        FUsbLib = std::move(lib);
    }
    if (FOpenUSB() != 0)
        throw EDisplay(QStringLiteral("Ошибка открытия USB"));
    FUsbOpen = true;
}

// May be called with nothing open, as Init and ErrorHandle do: each part is closed only if it was
// open, and the library itself stays loaded.
void TDisplay::ClosePort()
{
    if (FHandle) {
        FHandle->close();
        FHandle.reset();
    }
    if (FUsbOpen && FCloseUSB)
        FCloseUSB();
    FUsbOpen = false;
}

// Does nothing unless ErrorHandle asked for another try. The flag is cleared only after Open
// succeeded, and Init is run again because the device may have lost its settings with the port.
void TDisplay::Reopen()
{
    if (!FReopen)
        return;
    ClosePort();
    Open();
    FReopen = false;
    OutputCmdList(QStringLiteral("Init"));
}

// Puts bytes on the open device and returns once they are written out, or raises. Empty input
// returns before any check, so an empty text is no error even on a closed port.
void TDisplay::Send(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    if (FPortKind == pkUSBPD) {
        if (!FUsbOpen || !FWriteUSB)
            throw EDisplay(QStringLiteral("Ошибка вывода в USB: устройство не открыто"));
        const int rc = FWriteUSB(bytes.constData(), int(bytes.size()));
        if (rc != 0)
            throw EDisplay(QStringLiteral("Ошибка вывода в USB %1").arg(rc));
        return;
    }
    if (!FHandle || !FHandle->isOpen())
        throw EDisplay(QStringLiteral("Ошибка вывода в порт:\r\nпорт закрыт"));
    for (char b : bytes) {
        if (FHandle->write(&b, 1) != 1)
            throw EDisplay(QStringLiteral("Ошибка вывода в порт:\r\n") + FHandle->errorString());
    }
    // Written out before the pause or the answer, with a firm limit.
    QSerialPort* port = FHandle.get();
    // Two seconds plus 10 ms a byte: a line of 20 bytes may take at most 2200 ms.
    BlockingWait wait(2000 + bytes.size() * 10);
    const auto rc = wait.run([port] {
        port->flush();
        return port->bytesToWrite() == 0 || port->error() != QSerialPort::NoError;
    });
    // Both tests are needed: the wait also ends as done when the port reports an error, and a
    // timeout leaves the port without one.
    if (port->error() != QSerialPort::NoError || rc != BlockingWait::Result::Done)
        throw EDisplay(QStringLiteral("Ошибка вывода в порт:\r\n") + port->errorString());
}

// Waits for exactly as many bytes as the expected answer has and compares them. A port error, too
// few bytes in time and a wrong answer each raise with their own text.
void TDisplay::ReadReply(int timeoutMs)
{
    QSerialPort* port = FHandle.get();
    const qsizetype need = FReplyStr.size();
    QByteArray got;
    BlockingWait wait(timeoutMs);
    wait.run([&] {
        // Asks only for what is still missing: after one byte of a two-byte answer the next read
        // takes at most one. The result of the wait is not needed, since the length of got tells
        // whether it was enough.
        got += port->read(need - got.size());
        return got.size() >= need || port->error() == QSerialPort::ReadError
               || port->error() == QSerialPort::ResourceError;
    });
    if (port->error() == QSerialPort::ReadError || port->error() == QSerialPort::ResourceError)
        throw EDisplay(QStringLiteral("Ошибкa чтения порта\r\n") + port->errorString());
    if (got.size() < need)
        throw EDisplay(QStringLiteral("Ошибкa чтения порта, получено символов %1").arg(got.size()));
    if (got != FReplyStr)
        throw EDisplay(QStringLiteral("Код возврата отличен от ожидаемого"));
}

// REKLAMA1 to REKLAMA9 are taken from the advert lines and never from the scheme's Vars. With two
// advert lines REKLAMA3 is empty, as is any unknown name, and nothing is sent for it.
QString TDisplay::VarValue(const QString& name) const
{
    static const QRegularExpression reklama(QStringLiteral("^REKLAMA([1-9])$"), QRegularExpression::CaseInsensitiveOption);
    if (const auto m = reklama.match(name); m.hasMatch()) {
        const int n = m.captured(1).toInt();
        return n <= FReklama.size() ? FReklama[n - 1] : QString();
    }
    for (QDomElement v = FVars.firstChildElement(); !v.isNull(); v = v.nextSiblingElement())
        if (v.tagName().compare(name, Qt::CaseInsensitive) == 0)
            return v.text();
    return {};
}

// The first letter of the tag, in either case, selects the action: C sends command bytes, S runs
// another list by name, T sends its text and V the value of a variable. Other tags are ignored.
void TDisplay::RunItem(const QDomElement& item)
{
    const QChar kind = item.tagName().isEmpty() ? QChar() : item.tagName().at(0).toUpper();
    if (kind == u'C') {
        Send(DecodeCmd(item.text()));
        // The item's own attribute goes before the scheme's value, so WaitTimeOut="0" switches the
        // pause off for one command.
        const int readTimeout = AttrInt(item, QStringLiteral("ReadTimeOut"), FReadTimeOut);
        // An answer is awaited only on a COM port, with a positive timeout and a configured reply;
        // without a reply there would be nothing to compare.
        if (readTimeout > 0 && !FReplyStr.isEmpty() && FPortKind == pkCOM)
            ReadReply(readTimeout);
        const int pause = AttrInt(item, QStringLiteral("WaitTimeOut"), FWaitTimeout);
        if (pause > 0)
            SleepMs(pause);
    } else if (kind == u'S') {
        OutputCmdList(item.text());
    } else if (kind == u'T' || kind == u'V') {
        const QString text = kind == u'T' ? item.text() : VarValue(item.text().trimmed());
        Send(DecodeText(text));
        if (FWaitTimeout > 0)
            SleepMs(FWaitTimeout);
    }
}

void TDisplay::OutputCmdList(const QString& name)
{
    const QDomElement list = FCommands.firstChildElement(name);
    if (list.isNull()) {
        // A scheme without "Init" simply has nothing to initialise.
        if (name == QStringLiteral("Init"))
            return;
        throw EDisplay(QStringLiteral("Не найдена команда ") + name);
    }
    // Items run in document order and the first failure ends the list. Each level adds its list
    // name and item to the message, so an error in a nested list shows the whole path.
    for (QDomElement item = list.firstChildElement(); !item.isNull(); item = item.nextSiblingElement()) {
        try {
            RunItem(item);
        } catch (const std::exception& e) {
            throw EDisplay(QStringLiteral("Команда ") + name + QStringLiteral(" = \"") + item.text()
                           + QStringLiteral("\"\r\n") + GetDisplayMessage(e));
        }
    }
}

void TDisplay::ShowOnScreen(int Num, const QString& Line)
{
    if (!frmScreen)
        return;
    // The mirror is updated before it is first shown, so it appears with its text, and it goes on
    // being updated while hidden.
    frmScreen->ShowLine(Num, Line);
    // Shown once, at the first output after Init; closed by the cashier it stays hidden.
    if (FOnScreen && !FScreenShown) {
        FScreenShown = true;
        frmScreen->show();
    }
}

// Writes row 1 or 2, or with Num 0 the whole display. The mirror gets each line first, even when
// the device is inactive or was given up after an error.
void TDisplay::OutputLine(int Num, const QString& Line)
{
    const QString line = FUpperCase ? Line.toUpper() : Line;
    ShowOnScreen(Num, line);
    if (!FActive || FError)
        return;
    try {
        // Whole-display output, an empty line and the first line after the adverts are always
        // sent; rows 1 and 2 otherwise only when they differ from the cache. Num 0 is settled
        // first and the bound tested before the index, so the cache is read only at 0 or 1.
        const bool changed = Num == 0 || FIsBand || line.isEmpty() || (Num <= 2 && FCache[std::size_t(Num - 1)] != line);
        if (!changed)
            return;
        Reopen();
        // The cache entry is emptied before sending and filled only after success. If sending
        // "Milk" fails, the entry stays empty and the same "Milk" is sent at the next call instead
        // of being taken for shown.
        if (Num == 0)
            FCache = {};
        else if (Num <= 2)
            FCache[std::size_t(Num - 1)].clear();
        OutputCmdList(Num == 0 ? QStringLiteral("LineBoth") : Num == 1 ? QStringLiteral("LineFirst") : QStringLiteral("LineSecond"));
        FIsBand = false;
        // For an empty line only the command list is run and no text follows.
        if (!line.isEmpty())
            Send(DecodeText(line));
        if (Num == 1 || Num == 2)
            FCache[std::size_t(Num - 1)] = line;
    } catch (const std::exception& e) {
        ErrorHandle(e);
    }
}

void TDisplay::OutputSum(int Num, const QString& Name, Money Sum)
{
    // An empty name passes an empty line on, whatever the sum is.
    OutputLine(Num, Name.isEmpty() ? QString() : SumLine(Name, Sum));
}

void TDisplay::ShowBand()
{
    ShowOnScreen(0, QStringLiteral("  ....реклама....  "));
    // While the adverts are on, further calls send nothing to the device.
    if (!FActive || FError || FIsBand)
        return;
    try {
        Reopen();
        // The adverts replace both rows, so a later line must be sent even if it equals the one
        // shown before them.
        FCache = {};
        OutputCmdList(QStringLiteral("ShowReklama"));
        // Set only after the whole list ran, so a failed attempt is not taken for adverts on
        // display.
        FIsBand = true;
    } catch (const std::exception& e) {
        ErrorHandle(e);
    }
}

// Both answers close the port. Yes silences the device until the next Init; No leaves the error
// flag alone and asks for a reopen, but only with an active scheme, since without one there is no
// port to open.
void TDisplay::ErrorHandle(const std::exception& e)
{
    const auto answer = MessageBox(QMessageBox::Warning,
                                   QStringLiteral("Ошибка дисплея покупателя.\r\n") + GetDisplayMessage(e)
                                       + QStringLiteral("\r\nПродолжить работу без дисплея?"),
                                   QMessageBox::Yes | QMessageBox::No);
    ClosePort();
    if (answer == QMessageBox::Yes) {
        FError = true;
        FReopen = false;
    } else {
        // Tried again at the next output: the port opened anew and "Init" run first.
        FReopen = FActive;
    }
}

// Builds the bill with its rows as one XML text. The rows are collected first because the header
// states their number. An inactive dataset gives a bill with no items.
QString TDisplay::BillText(const TBill& Bill, const TBillItem& Items)
{
    // The copy allows navigation although Items is const, but it moves the same dataset, hence the
    // return to the old row below.
    TBillItem items = Items;
    QStringList rows;
    int count = 0;
    if (items.DS() && items.DS()->Active()) {
        // The window's current line stays where it was.
        const int recNo = items.DS()->RecNo();
        for (items.First(); !items.Eof(); items.Next()) {
            // Counts rows, not pieces: two rows of three packs each give an item_count of 2.
            ++count;
            // All values go into a single arg call, so a %1 inside a medicine's name is not taken
            // for a placeholder. Quantities have three decimals and amounts two.
            rows << QStringLiteral("  <item name=\"%1\" qtty=\"%2\" price=\"%3\" sum=\"%4\" discount_sum=\"%5\" total_sum=\"%6\"/>")
                        .arg(RemoveXmlChars(items.MedName(), u' '), items.Qtty().toString(3, u'.'), Num2(items.Price()),
                             Num2(items.RSum()), Num2(items.DiscSum()), Num2(items.ASum()));
        }
        if (recNo > 0)
            items.DS()->SetRecNo(recNo);
    }
    QStringList lines;
    // The declared encoding has to match the toCp1251 call with which BillToFile writes this text.
    lines << QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\" standalone=\"yes\"?>");
    lines << QStringLiteral("<bill bill_type=\"%1\" sum=\"%2\" discount_sum=\"%3\" discount_percent=\"%4\" total_sum=\"%5\" "
                            "pay_sum=\"%6\" change_sum=\"%7\" item_count=\"%8\" closed=\"%9\">")
                 .arg(QString::number(Bill.BillType()), Num2(Bill.RSum()), Num2(Bill.DiscSum()), Num2(Bill.Discount()),
                      Num2(Bill.ASum()), Num2(Bill.AllInput()), Num2(Bill.ChangeSum()), QString::number(count),
                      Bill.Status() == dsClose ? QStringLiteral("1") : QStringLiteral("0"));
    lines << rows;
    lines << QStringLiteral("</bill>");
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

void TDisplay::BillToFile(const TBill& Bill, const TBillItem& Items)
{
    if (!FBillToFileOn)
        return;
    const QString text = BillText(Bill, Items);
    const QString name = BillFileName();
    // An unchanged bill is not written again, unless its file has gone in the meantime.
    if (text == FLastBill && QFile::exists(name))
        return;
    // The buyer's goods are the user's own: the file is readable by the user only, in a folder
    // closed to others (a folder of someone else's, or a link, is refused).
    const QString folder = QFileInfo(name).absolutePath();
    if (!PrivateFolder(folder)) {
        EDisplay e(QStringLiteral("папка %1 недоступна или открыта другим пользователям").arg(QDir::toNativeSeparators(folder)));
        AddDisplayMessage(e, QStringLiteral("Ошибка записи файла ") + QDir::toNativeSeparators(name));
        throw e;
    }
    // Written whole or not at all: a reader (or a kill) never meets half a bill.
    QSaveFile f(name);
    bool written = f.open(QIODevice::WriteOnly);
    if (written)
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);   // the new file's, before its text
    // Each step runs only if the one before it succeeded. Until commit renames the temporary file,
    // the previous bill stays in place, and a failure leaves it there.
    written = written && f.write(toCp1251(text)) >= 0 && f.commit();
    if (!written || !QFile::setPermissions(name, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        EDisplay e(f.errorString());
        AddDisplayMessage(e, QStringLiteral("Ошибка записи файла ") + QDir::toNativeSeparators(name));
        throw e;
    }
    // Remembered only after a complete write, so a bill that could not be written is tried again
    // at the next call.
    FLastBill = text;
}

} // namespace kel::pos
