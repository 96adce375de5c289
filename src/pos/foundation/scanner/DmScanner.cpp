#include "scanner/DmScanner.h"

#include "scanner/KeyboardScanReader.h"

#include "KelApplication.h"
#include "KelExcept.h"
#include "MixFunc.h"
#include "forms/FrmStorage.h"
#include "scanbus/ScanKeyMessage.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <deque>

namespace kel::pos {

TdmScanner* dmScanner = nullptr;

namespace {

const QString kScannerKey = QStringLiteral("Scanner");
const QString kModeValue = QStringLiteral("Mode");
const QString kComPortValue = QStringLiteral("ComPort");
const QString kDevPrefix = QStringLiteral("/dev/");

// The window an action belongs to: its first owner that is a window.
QWidget* ActionForm(QAction* action)
{
    for (QObject* o = action ? action->parent() : nullptr; o; o = o->parent()) {
        if (auto* w = qobject_cast<QWidget*>(o); w && w->isWindow())
            return w;
    }
    return nullptr;
}

QString OpenErrorText(const QString& port, const QString& error)
{
    return QStringLiteral("Ошибка открытия COM порта сканера ") + port + QStringLiteral(": ") + error;
}

} // namespace

QString ScannerDesignPort() { return QStringLiteral("COM1"); }

QString ScannerPortDevice(const QString& portName)
{
    static const QRegularExpression com(QStringLiteral("^COM([1-9][0-9]{0,2})$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QString name = portName.trimmed();
    if (name.isEmpty())
        return {};
    if (const auto m = com.match(name); m.hasMatch())
        return kDevPrefix + QStringLiteral("ttyS") + QString::number(m.captured(1).toInt() - 1);
    if (name.startsWith(QLatin1Char('/')))
        return name;
    return kDevPrefix + name;
}

QString ScannerPortName(const QString& device)
{
    static const QRegularExpression ttyS(QStringLiteral("^/dev/ttyS([0-9]{1,3})$"));
    const QString path = ScannerPortDevice(device);   // a COM name comes back as itself
    if (const auto m = ttyS.match(path); m.hasMatch())
        return QStringLiteral("COM") + QString::number(m.captured(1).toInt() + 1);
    return path;
}

QStringList ScannerPortList(const QString& storedPort)
{
    QStringList ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        const QString name = ScannerPortName(info.systemLocation());
        if (!name.isEmpty() && !ports.contains(name))
            ports.append(name);
    }
    // COM names in their number's order first, then the other devices by name.
    std::sort(ports.begin(), ports.end(), [](const QString& a, const QString& b) {
        const bool ca = a.startsWith(QStringLiteral("COM")), cb = b.startsWith(QStringLiteral("COM"));
        if (ca != cb)
            return ca;
        if (ca)
            return a.mid(3).toInt() < b.mid(3).toInt();
        return a < b;
    });
    const QString stored = ScannerPortName(storedPort);
    if (!stored.isEmpty() && !ports.contains(stored))
        ports.append(stored);
    return ports;
}

struct TdmScanner::Impl {
    QSerialPort* Port;
    QTimer* rxIdle;
    TScannerMode FMode = smKeyboard;
    QString FComPort;
    QString FLastCode;
    QByteArray rxBuffer;   // bytes received and not yet part of a delivered code
    QList<QPointer<QAction>> FSubscribers;
    std::deque<ScanKeyMessage> queued;   // scan-bus messages the keyboard reader drains first
    bool destroying = false;

    explicit Impl(TdmScanner* owner) : Port(new QSerialPort(owner)), rxIdle(new QTimer(owner))
    {
        rxIdle->setSingleShot(true);
        rxIdle->setInterval(SerialGapMs);
    }

    void ClosePort()
    {
        rxIdle->stop();
        rxBuffer.clear();
        if (Port->isOpen())
            Port->close();
    }

    // Opens the port with the designed settings; the error text when it fails.
    QString OpenPort()
    {
        ClosePort();
        Port->setPortName(ScannerPortDevice(FComPort));
        Port->setBaudRate(QSerialPort::Baud9600);
        Port->setDataBits(QSerialPort::Data8);
        Port->setParity(QSerialPort::NoParity);
        Port->setStopBits(QSerialPort::OneStop);
        Port->setFlowControl(QSerialPort::NoFlowControl);
        if (!Port->open(QIODevice::ReadWrite)) {
            const QString error = Port->errorString();
            Port->clearError();
            return error.isEmpty() ? QStringLiteral("?") : error;
        }
        // Modem lines off; a device without them (a pseudo terminal) is fine as it is.
        Port->setDataTerminalReady(false);
        Port->setRequestToSend(false);
        Port->clearError();
        return {};
    }

    // A code is complete at CR or LF, or when no byte has come for SerialGapMs: a code that
    // arrives in several reads is still one code.
    void OnReadyRead() { DeliverLines(); }

    // Takes what the port holds. Bytes that came while a handler ran a nested event loop raise
    // no second readyRead, so every delivery looks again.
    bool Absorb()
    {
        if (!Port->isOpen() || Port->bytesAvailable() <= 0)
            return false;
        QByteArray data = Port->readAll();
        data.replace('\0', QByteArray());   // null characters are discarded
        rxBuffer += data;
        return true;
    }

    void DeliverLines()
    {
        // Whatever a handler does (a nested event loop, an error), bytes left over wait for
        // their line end or the pause.
        struct Rearm {
            Impl* d;
            ~Rearm()
            {
                if (d->rxBuffer.isEmpty() && !(d->Port->isOpen() && d->Port->bytesAvailable() > 0))
                    d->rxIdle->stop();
                else
                    d->rxIdle->start();
            }
        } rearm{this};
        for (;;) {
            Absorb();
            qsizetype end = -1;
            for (qsizetype i = 0; i < rxBuffer.size() && end < 0; ++i)
                if (rxBuffer.at(i) == '\r' || rxBuffer.at(i) == '\n')
                    end = i;
            if (end < 0)
                return;
            const QByteArray line = rxBuffer.left(end);
            rxBuffer.remove(0, end + 1);   // taken before the handler runs: later bytes come after it
            if (!line.isEmpty())
                Deliver(line);
        }
    }

    void OnPause()
    {
        if (Absorb()) {   // fresh bytes: the pause starts again after them
            DeliverLines();
            return;
        }
        const QByteArray rest = std::exchange(rxBuffer, {});
        if (rest.isEmpty())
            return;
        struct Rearm {   // bytes that came while the handler ran are looked at after a pause
            Impl* d;
            ~Rearm()
            {
                if (d->Port->isOpen() && d->Port->bytesAvailable() > 0)
                    d->rxIdle->start();
            }
        } rearm{this};
        Deliver(rest);
    }

    // One complete reception: the first subscribed action of the active window takes it.
    void Deliver(const QByteArray& raw)
    {
        FLastCode = StripScanControls(QString::fromLatin1(raw));
        struct Clear {
            QString& code;
            ~Clear() { code.clear(); }
        } clear{FLastCode};
        if (FLastCode.isEmpty())
            return;
        QWidget* active = QApplication::activeWindow();
        const auto subscribers = FSubscribers;   // a handler may subscribe or destroy actions
        for (const QPointer<QAction>& a : subscribers) {
            QWidget* form = a ? ActionForm(a) : nullptr;
            if (form && form->isEnabled() && form == active) {
                // The handler's error goes to the application here: passing it up through the
                // serial port's read notification could leave the port without a further
                // readyRead, and the codes after it would wait unread.
                try {
                    a->trigger();
                } catch (...) {
                    if (auto* app = KelApplication::instance())
                        app->handleException(std::current_exception());
                    else
                        throw;
                }
                break;
            }
        }
    }
};

TdmScanner::TdmScanner(QObject* owner) : QObject(owner), d(std::make_unique<Impl>(this))
{
    if (!dmScanner)
        dmScanner = this;
    connect(d->Port, &QSerialPort::readyRead, this, [this] { d->OnReadyRead(); });
    connect(d->rxIdle, &QTimer::timeout, this, [this] { d->OnPause(); });

    TFrmStorage* st = AppStorage();
    d->FMode = st->ReadIntKey(kScannerKey, kModeValue, 0) == smCOM ? smCOM : smKeyboard;
    d->FComPort = st->ReadStrKey(kScannerKey, kComPortValue, ScannerDesignPort());
    if (d->FMode == smCOM) {
        const QString error = d->OpenPort();
        if (!error.isEmpty()) {
            auto e = std::make_exception_ptr(Exception(OpenErrorText(d->FComPort, error)));
            if (auto* app = KelApplication::instance())
                app->handleException(e);
            else
                qWarning("%s", qUtf8Printable(OpenErrorText(d->FComPort, error)));
        }
    }
}

TdmScanner::~TdmScanner()
{
    d->destroying = true;
    for (const QPointer<QAction>& a : std::as_const(d->FSubscribers))
        if (a)
            disconnect(a, nullptr, this, nullptr);
    d->ClosePort();
    if (dmScanner == this)
        dmScanner = nullptr;
}

TScannerMode TdmScanner::Mode() const { return d->FMode; }

void TdmScanner::SetMode(TScannerMode mode)
{
    d->ClosePort();
    d->FMode = mode;
}

QString TdmScanner::ComPort() const { return d->FComPort; }

void TdmScanner::SetComPort(const QString& port)
{
    d->ClosePort();
    d->FComPort = port;
}

bool TdmScanner::PortOpen() const { return d->Port->isOpen(); }

void TdmScanner::SaveParams()
{
    d->ClosePort();
    if (d->FMode == smCOM) {
        const QString error = d->OpenPort();
        if (!error.isEmpty())
            throw Exception(OpenErrorText(d->FComPort, error));
    }
    TFrmStorage* st = AppStorage();
    st->WriteIntKey(kScannerKey, kModeValue, int(d->FMode), 0);
    st->WriteStrKey(kScannerKey, kComPortValue, d->FComPort, QString());
}

bool TdmScanner::ReadBarCode(QString& BarCode, bool OnlyEAN)
{
    QString code;
    if (d->FMode == smCOM) {
        code = std::exchange(d->FLastCode, {});
    } else {
        KeyboardScanReader reader(d->queued);
        code = reader.read();
    }
    if (code.isEmpty())
        return false;
    if (OnlyEAN) {
        QString code13;
        if (!IsEanCode(code, code13))
            return false;
        code = code13;
    }
    BarCode = code;
    return true;
}

void TdmScanner::Subscribe(QAction* action)
{
    if (!action)
        return;
    for (const QPointer<QAction>& a : d->FSubscribers)
        if (a == action)
            return;
    d->FSubscribers.append(action);
    connect(action, &QObject::destroyed, this, [this](QObject* gone) {
        if (d->destroying)
            return;
        d->FSubscribers.removeIf([gone](const QPointer<QAction>& a) { return a.isNull() || a == gone; });
    });
}

QList<QAction*> TdmScanner::Subscribers() const
{
    QList<QAction*> list;
    for (const QPointer<QAction>& a : d->FSubscribers)
        if (a)
            list.append(a);
    return list;
}

bool TdmScanner::TakeKeyMessages(QWidget* window, const QList<ScanKeyMessage>& msgs)
{
    // Nothing of a sender's messages reaches a control: what no scan takes is dropped.
    std::deque<ScanKeyMessage> rest(msgs.begin(), msgs.end());
    struct Drop {
        std::deque<ScanKeyMessage>& queued;
        ~Drop() { queued.clear(); }
    } drop{d->queued};
    if (!window || d->FMode != smKeyboard)
        return false;
    bool ran = false;
    while (!rest.empty()) {
        const ScanKeyMessage m = rest.front();
        rest.pop_front();
        if (m.kind != ScanKeyMessage::Down || m.code != VkInsert)
            continue;
        QAction* action = nullptr;
        for (QAction* a : window->findChildren<QAction*>(QStringLiteral("actScanner")))
            if (ActionForm(a) == window) {   // not the action of a dialog the window owns
                action = a;
                break;
            }
        QWidget* modal = QApplication::activeModalWidget();
        if (!action || !action->isEnabled() || !window->isEnabled() || (modal && modal != window))
            continue;
        d->queued = std::move(rest);
        rest.clear();
        try {
            action->trigger();
        } catch (...) {
            // As any action's failure: shown, and the messages after the scan still go on.
            auto* app = KelApplication::instance();
            if (!app)
                throw;
            app->handleException(std::current_exception());
        }
        ran = true;
        rest = std::move(d->queued);
        d->queued.clear();
    }
    return ran;
}

QAction* CreateScannerAction(QWidget* window)
{
    auto* action = new QAction(window);
    action->setObjectName(QStringLiteral("actScanner"));
    action->setShortcut(QKeySequence(Qt::Key_Insert));
    action->setShortcutContext(Qt::WindowShortcut);
    window->addAction(action);
    return action;
}

} // namespace kel::pos
