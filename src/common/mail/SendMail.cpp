/*
 * Hands a message to the desktop's mail program through xdg-email, or puts it on the clipboard as
 * text when there is no such program. The launch waits for xdg-email for a limited time, then
 * turns its exit code into a result: handed over, fall back to the clipboard, or an error with the
 * last lines it printed. The same message feeds both routes, and attachment paths are made
 * absolute for each.
 */
#include "mail/SendMail.h"

#include "clock/BlockingWait.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QWindow>

namespace kel::mail {

namespace {

// xdg-email's exit code when it found no mail program to hand the message to.
constexpr int kXdgNoTool = 3;

// Relative paths would depend on the working directory of whichever program reads them.
QStringList absoluteFiles(const QStringList& files)
{
    QStringList out;
    for (const QString& f : files)
        out << QFileInfo(f).absoluteFilePath();
    return out;
}

// The window active before the mail program came up gets the focus back, however it ended.
class ActiveWindowKeeper {
public:
    // Without a GUI application there is no window to remember, so the pointer stays null and the
    // destructor does nothing.
    ActiveWindowKeeper() : m_window(qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                                        ? QGuiApplication::focusWindow() : nullptr) {}
    ~ActiveWindowKeeper()
    {
        if (m_window && m_window->isVisible()) {
            m_window->raise();
            m_window->requestActivate();
        }
    }
    ActiveWindowKeeper(const ActiveWindowKeeper&) = delete;
    ActiveWindowKeeper& operator=(const ActiveWindowKeeper&) = delete;

private:
    // QPointer turns null if the window is destroyed during the wait, so the destructor does not
    // touch a dead object.
    QPointer<QWindow> m_window;
};

Delivery toClipboard(const MailMessage& message)
{
    // A console program has no clipboard, so here the missing mail program becomes an error.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw MailError(QStringLiteral("Программа электронной почты (xdg-email) не найдена."));
    QGuiApplication::clipboard()->setText(ClipboardText(message));
    return Delivery::Clipboard;
}

QString lastLines(const QByteArray& output)
{
    const QStringList lines = QString::fromLocal8Bit(output).trimmed().split(u'\n', Qt::SkipEmptyParts);
    // Keeps at most five non-empty lines: of 8 it skips 3, and of 4 the maximum turns -1 into 0 so
    // that all stay.
    return lines.mid(std::max<qsizetype>(0, lines.size() - 5)).join(u'\n');
}

} // namespace

QString FindXdgEmail() { return QStandardPaths::findExecutable(QStringLiteral("xdg-email")); }

QStringList XdgEmailArguments(const MailMessage& message)
{
    // "--utf8": every text that follows is UTF-8, whatever the locale says.
    QStringList args{QStringLiteral("--utf8"), QStringLiteral("--subject"), message.subject,
                     QStringLiteral("--body"), message.body};
    for (const QString& f : absoluteFiles(message.attachments))
        args << QStringLiteral("--attach") << f;
    // The address follows all the options as a plain argument. The list goes to the process
    // without a shell, so spaces and quotes in the texts need no escaping.
    args << message.to;
    return args;
}

QString ClipboardText(const MailMessage& message)
{
    QString text = QStringLiteral("To: ") + message.to + QStringLiteral("\r\nSubject: ") + message.subject;
    for (const QString& f : absoluteFiles(message.attachments))
        text += QStringLiteral("\r\nAttachment: ") + f;
    // An empty line separates the headers from the body, as in a mail message.
    return text + QStringLiteral("\r\n\r\n") + message.body;
}

QString ClipboardNotice(const MailMessage& message)
{
    QString text = QStringLiteral("Программа электронной почты не найдена.\r\n"
                                  "Текст письма скопирован в буфер обмена: вставьте его в письмо по адресу %1")
                       .arg(message.to);
    const QStringList files = absoluteFiles(message.attachments);
    // The clipboard holds only text, so the files are listed for the user to attach by hand.
    if (!files.isEmpty())
        text += QStringLiteral(" и приложите к письму:\r\n") + files.join(QStringLiteral("\r\n"));
    else
        text += u'.';
    return text;
}

Delivery SendMail(const MailMessage& message, qint64 timeoutMs)
{
    // Created before the program starts, while the focus is still on our own window. Its
    // destructor runs on every way out, exceptions included.
    ActiveWindowKeeper keeper;
    const QString program = FindXdgEmail();
    if (program.isEmpty())
        return toClipboard(message);

    // Owned by the application: a mail program still busy at the time-out keeps running.
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(program);
    process->setArguments(XdgEmailArguments(message));
    process->setProcessChannelMode(QProcess::MergedChannels);
    // A program that reads its input gets end of file at once instead of waiting for an answer.
    process->setStandardInputFile(QProcess::nullDevice());
    process->start();
    if (!process->waitForStarted(30'000)) {
        delete process;
        return toClipboard(message);
    }

    BlockingWait wait(timeoutMs);
    QObject::connect(process, &QProcess::finished, &wait, &BlockingWait::wake);
    // Running past the time-out is not a failure: the program may still have the message open. The
    // process object then deletes itself when the program ends.
    if (wait.run([process] { return process->state() == QProcess::NotRunning; }) != BlockingWait::Result::Done) {
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        return Delivery::MailProgram;
    }
    // Code, status and output must all be read before the process is deleted.
    const int code = process->exitCode();
    const bool normal = process->exitStatus() == QProcess::NormalExit;
    const QString printed = lastLines(process->readAll());
    delete process;
    if (normal && code == 0)
        return Delivery::MailProgram;
    // The exit code has meaning only after a normal exit, hence the test of both.
    if (normal && code == kXdgNoTool)
        return toClipboard(message);
    QString text = normal ? QStringLiteral("Программа электронной почты завершилась с ошибкой (код %1).").arg(code)
                          : QStringLiteral("Программа электронной почты завершилась аварийно.");
    if (!printed.isEmpty())
        text += u'\n' + printed;
    throw MailError(text);
}

Delivery SendMail(const QString& to, const QString& subject, const QString& body, const QStringList& attachments)
{
    return SendMail(MailMessage{to, subject, body, attachments});
}

} // namespace kel::mail
