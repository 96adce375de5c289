#pragma once
// The error report: the exception's class and whole message, the program file with its version
// and the computer's name, mailed to the maker's support with the current program log attached,
// through the mail stand-in (the desktop's mail program, or the clipboard when there is none).
// Setting: the support mailbox is "ReportMail" in section "Support" of KelDB.ini beside the
// program; without it the report goes to ErrorReportDefaultAddress.
//   SendErrorReport(e);     // raises when the mail program refused the message
#include "mail/SendMail.h"

#include <QString>

#include <exception>

namespace kel::pos {

inline const QString ErrorReportDefaultAddress = QStringLiteral("support@zorvel.ru");
inline const QString ErrorReportSection = QStringLiteral("Support");
inline const QString ErrorReportKey = QStringLiteral("ReportMail");
inline const QString ErrorReportSubject = QStringLiteral("Error");

// The settings file the address is read from; empty: KelDB.ini beside the program.
void SetErrorReportIniFile(const QString& iniFile);
QString ErrorReportAddress();

// "<class>: <whole message>\r\n<program file> <version>\r\nComputer: <computer name>".
QString ErrorReportBody(const std::exception& e);
// The whole report: address, subject, body and the current log file when there is one.
mail::MailMessage ErrorReportMessage(const std::exception& e);
// Hands the report to the mail stand-in. When the text went to the clipboard, the user is told
// so (through the message-box hook). A failure of the mail program raises an Exception.
void SendErrorReport(const std::exception& e);

} // namespace kel::pos
