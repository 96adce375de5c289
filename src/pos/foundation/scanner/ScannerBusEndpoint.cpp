#include "scanner/ScannerBusEndpoint.h"

#include "scanner/DmScanner.h"
#include "scanner/KeyboardScanReader.h"

#include "Logger.h"
#include "db/MixFuncSys.h"
#include "scanbus/ScanBusServer.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QWidget>

#include <utility>

namespace kel::pos {

struct ScannerBusEndpoint::Pending {
    QList<kel::ScanKeyMessage> msgs;
    kel::ScanBusReply reply;
};

namespace {

// Whole words up to about a line of a message box: a long question is known by its start.
QString ShortText(const QString& text)
{
    constexpr qsizetype kMost = 120;
    const QString flat = text.simplified();
    if (flat.size() <= kMost)
        return flat;
    qsizetype cut = flat.lastIndexOf(QLatin1Char(' '), kMost);
    if (cut < kMost / 2)
        cut = kMost;
    return flat.left(cut) + QStringLiteral("…");
}

} // namespace

QString ScannerBusEndpoint::OpenWindowText(const QWidget* w)
{
    QString name = w->windowTitle().trimmed();
    // What a box says is what is wrong ("Ошибка" says nothing of it); a window that shows a
    // message of its own carries it as its "messageText".
    const auto* box = qobject_cast<const QMessageBox*>(w);
    QString text = ShortText(box ? box->text() : w->property("messageText").toString());
    // The register's boxes carry the program's name as their title, as every box of a Windows
    // program did: the name that tells one box from another is its text.
    if (name.isEmpty() || name == QGuiApplication::applicationDisplayName())
        name = std::exchange(text, QString());
    if (name.isEmpty())
        return QStringLiteral("Открыто другое окно");
    return text.isEmpty() ? QStringLiteral("Открыто окно \"%1\"").arg(name)
                          : QStringLiteral("Открыто окно \"%1\": %2").arg(name, text);
}

ScannerBusEndpoint::ScannerBusEndpoint(QWidget* window, const QString& windowClass, const QString& exeSuffix,
                                       TdmScanner* scanner, const QString& folder)
    : QObject(window), m_window(window), m_scanner(scanner),
      m_server(new kel::ScanBusServer(windowClass, exeSuffix, this, folder))
{
    m_server->setKeysHandler([this](const QList<kel::ScanKeyMessage>& msgs, kel::ScanBusReply reply) {
        m_pending.push_back({msgs, std::move(reply)});
        schedule();
    });
    // Once a burst: the first peer that finds the bus full says what became of it and the rest.
    connect(m_server, &kel::ScanBusServer::idleGaveWay, this, [](int inARow) {
        if (inARow == 1)
            TLogger::LogStrTime(QStringLiteral("Шина сканера: открыто %1 соединений, простаивающие закрываются ради новых")
                                    .arg(kel::ScanBusMaxConnections));
    });
    connect(m_server, &kel::ScanBusServer::connectionRefused, this, [](int inARow) {
        if (inARow == 1)
            TLogger::LogStrTime(QStringLiteral("Шина сканера: открыто %1 соединений, все ждут ответа, новые закрываются")
                                    .arg(kel::ScanBusMaxConnections));
    });
}

ScannerBusEndpoint::~ScannerBusEndpoint()
{
    for (Pending& p : m_pending)
        p.reply.refuse(QStringLiteral("Окно закрыто"));
}

bool ScannerBusEndpoint::listen()
{
    // Where the bus is, when it is not where the other programs' users would look first.
    if (const QString note = m_server->folderNote(); !note.isEmpty()) {
        const QString endpoint = m_server->endpoint();
        TLogger::LogStrTime(endpoint.isEmpty() ? QStringLiteral("Шина сканера: ") + note
                                               : QStringLiteral("Шина сканера: %1, её папка — %2").arg(note, QFileInfo(endpoint).path()));
    }
    return m_server->listen();
}

QString ScannerBusEndpoint::errorString() const { return m_server->errorString(); }

QString ScannerBusEndpoint::endpoint() const { return m_server->endpoint(); }

QString ScannerBusEndpoint::refusal() const
{
    TdmScanner* s = m_scanner ? m_scanner.data() : dmScanner;
    if (!m_window || !s)
        return QStringLiteral("Окно не принимает коды");
    if (s->Mode() != smKeyboard)
        return QStringLiteral("Сканер настроен на COM-порт: коды с клавиатуры не читаются");
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != m_window)
        return OpenWindowText(modal);
    QAction* action = ScannerAction(m_window);
    if (!action || !m_window->isEnabled())
        return QStringLiteral("Окно не принимает коды");
    if (!action->isEnabled()) {
        const QString why = m_actionOff ? m_actionOff() : QString();
        return why.isEmpty() ? QStringLiteral("Сейчас коды не принимаются") : why;
    }
    return {};
}

void ScannerBusEndpoint::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(this, [this] { deliver(); }, Qt::QueuedConnection);
}

void ScannerBusEndpoint::deliver()
{
    m_scheduled = false;
    if (m_pending.empty())
        return;
    Pending p = std::move(m_pending.front());
    m_pending.pop_front();
    if (!m_pending.empty())
        schedule();   // one frame a turn: a frame waiting behind a scan's dialog is answered in it
    if (m_delivering) {
        // A scan's own dialog runs: this frame is not kept waiting behind it.
        QWidget* modal = QApplication::activeModalWidget();
        p.reply.refuse(modal ? OpenWindowText(modal) : QStringLiteral("Предыдущий код ещё обрабатывается"));
        return;
    }
    if (m_beforeScan)
        m_beforeScan();
    if (const QString why = refusal(); !why.isEmpty()) {
        p.reply.refuse(why);
        return;
    }
    // "ok" means the window takes the code: a frame without one, or with a code the window would
    // pass over in silence, is refused here, before anything of it reaches the window.
    const auto codes = KeyboardScanReader::CodesOf(p.msgs);
    if (!codes) {
        p.reply.refuse(QStringLiteral("Код не распознан: ожидаются Insert, не менее 7 символов кода и Enter"));
        return;
    }
    if (m_codeRefusal)
        for (const QString& code : *codes)
            if (const QString why = m_codeRefusal(code); !why.isEmpty()) {
                p.reply.refuse(why);
                return;
            }
    if (m_window->isMinimized())
        m_window->showNormal();
    m_window->raise();
    m_window->activateWindow();
    // Answered before the action runs: what it shows (a refusal, a question) is the register's
    // own, and the sender is not kept waiting on it.
    p.reply.accept();
    QPointer<ScannerBusEndpoint> self(this);
    m_delivering = true;
    TdmScanner* s = m_scanner ? m_scanner.data() : dmScanner;
    bool ran = false;
    try {
        ran = s && s->TakeKeyMessages(m_window, p.msgs);
    } catch (...) {
        if (self)
            m_delivering = false;
        throw;
    }
    if (!self)
        return;
    m_delivering = false;
    if (!ran)
        Beep(true);
}

} // namespace kel::pos
