/*
 * Builds a mail about an exception and hands it to mail::SendMail. ErrorReportMessage gathers
 * address, subject, body and log, and SendErrorReport delivers the result, so the message can be
 * had without sending anything. The only state kept between calls is the settings file name, which
 * takes effect at the next reading of the address.
 */
#include "ErrorReport.h"

#include "foundation/IniReader.h"
#include "foundation/KelExcept.h"
#include "foundation/Logger.h"
#include "foundation/MixFunc.h"
#include "foundation/forms/MixFuncWin.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSysInfo>

namespace kel::pos {

namespace {
QString& iniFileName()
{
    // Built on first use, so the name can be set even from another unit's static initializer.
    static QString name;
    return name;
}
} // namespace

void SetErrorReportIniFile(const QString& iniFile) { iniFileName() = iniFile; }

QString ErrorReportAddress()
{
    const QString file = iniFileName().isEmpty() ? QStringLiteral("KelDB.ini") : iniFileName();
    // Trimmed before the test for empty, so a value of blanks counts as missing and the default
    // address is used.
    const QString address = TIniReader::ReadString(file, ErrorReportSection, ErrorReportKey).trimmed();
    return address.isEmpty() ? ErrorReportDefaultAddress : address;
}

QString ErrorReportBody(const std::exception& e)
{
    const QString program = QCoreApplication::applicationFilePath();
    return ExceptionClassName(e) + QStringLiteral(": ") + ExceptionMessage(e) + QStringLiteral("\r\n") +
           QFileInfo(program).fileName() + u' ' + GetFileVersion(program) + QStringLiteral("\r\n") +
           QStringLiteral("Computer: ") + QSysInfo::machineHostName();
}

mail::MailMessage ErrorReportMessage(const std::exception& e)
{
    mail::MailMessage m{ErrorReportAddress(), ErrorReportSubject, ErrorReportBody(e), {}};
    // A log not (yet) written has nothing to attach, and the mail program would refuse it.
    const QString log = TLogger::GetLogFile();
    if (!log.isEmpty() && QFileInfo(log).isFile())
        m.attachments << log;
    return m;
}

void SendErrorReport(const std::exception& e)
{
    const mail::MailMessage m = ErrorReportMessage(e);
    // The message is built once, before the try, so the notice describes the very text that went
    // to the clipboard.
    try {
        if (mail::SendMail(m) == mail::Delivery::Clipboard)
            MessageBox(QMessageBox::Information, mail::ClipboardNotice(m), QMessageBox::Ok);
    } catch (const mail::MailError& error) {
        Exception failure(error.text());
        AddDisplayMessage(failure, QStringLiteral("Не удалось отправить отчет об ошибке."));
        throw failure;
    }
}

} // namespace kel::pos
