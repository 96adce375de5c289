#pragma once
// A message handed to the user's mail program: "xdg-email" (found on PATH) opens its compose
// window with the recipient, subject, body and attachments filled in; the user sends it there.
// The program is started with an argument list, never through a shell, so no text of the
// message is ever read as a command. Without a mail program the message text goes to the
// clipboard and the caller tells the user (ClipboardNotice), who pastes it into any mail.
//   mail::MailMessage m{"support@zorvel.ru", "Error", body, {logFile}};
//   if (mail::SendMail(m) == mail::Delivery::Clipboard) ShowMessage(mail::ClipboardNotice(m));
// Failures (the mail program refused the message, did not finish) raise MailError. The window
// that was active before is activated again afterwards in every case.
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace kel::mail {

struct MailMessage {
    QString to;
    QString subject;
    QString body;
    QStringList attachments;   // files; made absolute when handed over
};

class MailError : public std::runtime_error {
public:
    explicit MailError(const QString& text) : std::runtime_error(text.toStdString()), m_text(text) {}
    const QString& text() const { return m_text; }

private:
    QString m_text;
};

enum class Delivery {
    MailProgram,   // the mail program took the message
    Clipboard,     // no mail program: the text is on the clipboard
};

// The first "xdg-email" on PATH, or an empty text.
QString FindXdgEmail();
// xdg-email's arguments: --utf8, --subject, --body, one --attach per file, the address.
QStringList XdgEmailArguments(const MailMessage& message);
// What goes to the clipboard: the address, the subject, the files to attach and the body.
QString ClipboardText(const MailMessage& message);
// The message telling the user where the text went and what to do with it.
QString ClipboardNotice(const MailMessage& message);

// Waits for xdg-email to hand the message over (the window keeps painting, input held back).
// A mail program that is still busy after the time-out keeps running on its own.
inline constexpr qint64 kDefaultTimeoutMs = 60'000;
Delivery SendMail(const MailMessage& message, qint64 timeoutMs = kDefaultTimeoutMs);
Delivery SendMail(const QString& to, const QString& subject, const QString& body,
                  const QStringList& attachments = {});

} // namespace kel::mail
