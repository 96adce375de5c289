#include "scanner/DmScanner.h"

#include "scanner/KeyboardScanReader.h"

#include "db/MixFuncSys.h"

#include "KelApplication.h"
#include "KelExcept.h"
#include "MixFunc.h"
#include "forms/FrmStorage.h"
#include "scanbus/ScanKeyMessage.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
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
    std::deque<QString> received;        // serial codes waiting for their delivery
    TdmScanner* owner;
    bool destroying = false;
    bool refusingScan = false;           // a scan without a window to take it is being read

    explicit Impl(TdmScanner* o) : Port(new QSerialPort(o)), rxIdle(new QTimer(o)), owner(o)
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

    // Takes what the port holds.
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
        Absorb();
        for (;;) {
            qsizetype end = -1;
            for (qsizetype i = 0; i < rxBuffer.size() && end < 0; ++i)
                if (rxBuffer.at(i) == '\r' || rxBuffer.at(i) == '\n')
                    end = i;
            if (end < 0)
                break;
            const QByteArray line = rxBuffer.left(end);
            rxBuffer.remove(0, end + 1);
            if (!line.isEmpty())
                Deliver(line);
        }
        // Bytes left over wait for their line end or the pause.
        if (rxBuffer.isEmpty())
            rxIdle->stop();
        else
            rxIdle->start();
    }

    void OnPause()
    {
        if (Absorb()) {   // fresh bytes: the pause starts again after them
            DeliverLines();
            return;
        }
        const QByteArray rest = std::exchange(rxBuffer, {});
        if (!rest.isEmpty())
            Deliver(rest);
    }

    // One complete reception. It is only noted here, inside the port's signal or the pause
    // timer: the action (which may show a box or ask) runs from the event loop afterwards.
    void Deliver(const QByteArray& raw)
    {
        const QString code = StripScanControls(QString::fromLatin1(raw));
        if (code.isEmpty())
            return;
        received.push_back(code);
        QMetaObject::invokeMethod(
            owner, [self = QPointer<TdmScanner>(owner)] { if (self) self->d->DeliverReceived(); },
            Qt::QueuedConnection);
    }

    // The first subscribed action of the active window takes the oldest code received. A code
    // that no action takes (a dialog without scanner action is in front) is dropped with a beep.
    void DeliverReceived()
    {
        if (received.empty())
            return;
        FLastCode = received.front();
        received.pop_front();
        struct Clear {
            QString& code;
            ~Clear() { code.clear(); }
        } clear{FLastCode};
        QWidget* active = QApplication::activeWindow();
        const auto subscribers = FSubscribers;   // a handler may subscribe or destroy actions
        for (const QPointer<QAction>& a : subscribers) {
            QWidget* form = a ? ActionForm(a) : nullptr;
            if (form && form->isEnabled() && form == active) {
                try {
                    a->trigger();
                } catch (...) {
                    if (auto* app = KelApplication::instance())
                        app->handleException(std::current_exception());
                    else
                        throw;
                }
                return;
            }
        }
        Beep(true);
    }
};

TdmScanner::TdmScanner(QObject* owner) : QObject(owner), d(std::make_unique<Impl>(this))
{
    if (!dmScanner)
        dmScanner = this;
    connect(d->Port, &QSerialPort::readyRead, this, [this] { d->OnReadyRead(); });
    connect(d->rxIdle, &QTimer::timeout, this, [this] { d->OnPause(); });
    if (qApp)
        qApp->installEventFilter(this);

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
    if (qApp)
        qApp->removeEventFilter(this);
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
        QAction* action = ScannerAction(window);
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

bool TdmScanner::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::ShortcutOverride && type != QEvent::KeyPress) || d->FMode != smKeyboard || d->refusingScan)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    constexpr Qt::KeyboardModifiers held = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if (key->key() != Qt::Key_Insert || (key->modifiers() & held) || key->isAutoRepeat())
        return QObject::eventFilter(watched, event);
    QWidget* front = QApplication::activeModalWidget();
    if (!front)
        front = QApplication::activeWindow();
    if (!front)
        return QObject::eventFilter(watched, event);
    if (QAction* a = ScannerAction(front); a && a->isEnabled() && front->isEnabled())
        return QObject::eventFilter(watched, event);   // the window's own action reads the scan
    if (type == QEvent::ShortcutOverride) {
        event->accept();   // no shortcut of the window takes the prefix key; the press follows
        return true;
    }
    // Read to its Enter so that nothing of it acts as the cashier's keys, then refused.
    d->refusingScan = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{d->refusingScan};
    std::deque<ScanKeyMessage> none;
    KeyboardScanReader(none).read();
    Beep(true);
    return true;
}

QAction* ScannerAction(QWidget* window)
{
    if (!window)
        return nullptr;
    for (QAction* a : window->findChildren<QAction*>(QStringLiteral("actScanner")))
        if (ActionForm(a) == window)   // not the action of a dialog the window owns
            return a;
    return nullptr;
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
