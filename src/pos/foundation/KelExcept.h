#pragma once
// KelPos's exception classes and the two-part message: the text for the user, the separator,
// then the technical text. Every text shown to the user is GetDisplayMessage(e); the log and
// error reports keep the whole message.
//   catch (Exception& e) { AddDisplayMessage(e, "Не удалось открыть смену"); SetFatal(e); throw; }
//   QString shown = GetDisplayMessage(e);
#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace kel::fb { class Error; }

namespace kel::pos {

// The run time's base exception: a message that may be rewritten in place, the fatal mark, and
// the call stack of the place where the object was made (the throw site, for the log).
class Exception : public std::exception {
public:
    explicit Exception(const QString& message = {});
    Exception(const Exception&) = default;
    Exception& operator=(const Exception&) = default;
    ~Exception() override;

    const QString& message() const { return m_message; }
    void setMessage(const QString& message);
    const char* what() const noexcept override { return m_what.c_str(); }

    // The mark of SetFatal: on the object itself, so no later exception can inherit it.
    bool markedFatal() const { return m_fatal; }
    void markFatal() { m_fatal = true; }

    const std::vector<void*>& stack() const { return m_stack; }
    void* address() const { return m_stack.empty() ? nullptr : m_stack.front(); }

private:
    QString m_message;
    std::string m_what;
    bool m_fatal = false;
    std::vector<void*> m_stack;
};

// Ends the program after its message has been shown and logged.
class ECloseApp : public Exception { using Exception::Exception; };
// Ends the program without a message (refused logon, program update).
class ECloseAppSilent : public ECloseApp { using ECloseApp::ECloseApp; };
// The program must not go on after it.
class EFatal : public Exception { using Exception::Exception; };
// A refusal caused by the user's input; shown, never logged.
class EUserError : public Exception { using Exception::Exception; };
class EWarning : public EUserError { using EUserError::EUserError; };
class EPayCardError : public Exception { using Exception::Exception; };
// The silent cancel: ends an action without a message.
class EAbort : public Exception { using Exception::Exception; };
// The generic error of the data-access layer (required field, wrong state...).
class EDatabaseError : public Exception { using Exception::Exception; };

// A Firebird error as the server reported it. The message is the server's lines joined by CR,
// the line separator the user-exception parser works with.
class EFbError : public EDatabaseError {
public:
    explicit EFbError(const fb::Error& error);
    EFbError(const QString& message, std::intptr_t errorCode, int sqlCode = 0,
             QStringList lines = {});

    std::intptr_t errorCode() const { return m_codes.empty() ? 0 : m_codes.front(); }
    const std::vector<std::intptr_t>& codes() const { return m_codes; }
    int sqlCode() const { return m_sqlCode; }
    const QStringList& lines() const { return m_lines; }

private:
    std::vector<std::intptr_t> m_codes;
    int m_sqlCode = 0;
    QStringList m_lines;
};

// An error of the HTTP client of the outside services. The text carries the transport code in
// brackets: "(12007)" host name not resolved, "(12029)" cannot connect.
class ERESTException : public Exception { using Exception::Exception; };
constexpr int RestErrorHostNotResolved = 12007;
constexpr int RestErrorCannotConnect = 12029;

// "\r\n--original--\r\n": separates the user's text from the technical one.
inline const QString EXCEPT_ORIGINAL_HEADER = QStringLiteral("\r\n--original--\r\n");

// Firebird error numbers the program tests, and the offsets within Firebird's range.
constexpr std::intptr_t isc_base = 335544320;
constexpr int isc_dbfile_error = 24;
constexpr int isc_foreign_key = 146;
constexpr int isc_shutdown = 208;
constexpr std::intptr_t iscDeadlock = 335544336;
constexpr std::intptr_t iscDbFileError = isc_base + isc_dbfile_error;   // 335544344
constexpr std::intptr_t iscLockConflict = 335544345;
constexpr std::intptr_t iscForeignKey = isc_base + isc_foreign_key;     // 335544466
constexpr std::intptr_t iscLoginRefused = 335544472;
constexpr std::intptr_t iscShutdown = isc_base + isc_shutdown;          // 335544528
constexpr std::intptr_t iscUniqueKey = 335544665;
constexpr std::intptr_t iscNetworkError = 335544721;
constexpr std::intptr_t iscConnectionShutdown = 335544856;
// SQL code of a user exception raised by a procedure or trigger.
constexpr int SqlCodeUserException = -836;

struct TDbExcept {
    QString Name;    // upper case
    QString Text;
    QString Params;  // "&..." tail, empty when none
};

// The message of any exception: ours, a Firebird error (lines joined by CR) or what().
QString ExceptionMessage(const std::exception& e);
// The class name the log and the error report show ("EUserError", "std::bad_alloc").
QString ExceptionClassName(const std::exception& e);
// The Firebird error number of a database error; 0 for anything else.
std::intptr_t DbErrorNumber(const std::exception& e);

void SetFatal(Exception& e);
// For steps whose failure ends the program, called from a catch block:
//   try { Steps(); } catch (...) { RethrowAsFatal(std::current_exception()); }
// our exception goes on marked fatal, any other one as an EFatal with its text.
[[noreturn]] void RethrowAsFatal(std::exception_ptr e);
bool IsFatalException(const std::exception& e);
bool IsUserError(const std::exception& e);

void AddDisplayMessage(Exception& e, const QString& displayMessage);
void AddOriginalMessage(Exception& e, const QString& originalMessage);
QString GetDisplayMessage(const std::exception& e);
QString GetOriginalMessage(const std::exception& e);
// The same on a bare message text.
QString GetDisplayMessage(const QString& message);
QString GetOriginalMessage(const QString& message);

bool IsDbExcept(const std::exception& e, TDbExcept& exRec);
bool IsDbWarning(const std::exception& e);
// The parser behind IsDbExcept, on the technical text of a user exception.
TDbExcept ParseDbExcept(const QString& originalMessage);

// The Russian text of a database error; also put in front of the message as its display part.
// Empty, and e unchanged, for other exceptions and numbers without a text.
QString DbErrorDisplayText(Exception& e);
// The text alone, for an error that cannot be rewritten (a bare Firebird error).
QString DbErrorText(const std::exception& e);

bool InternetError(const std::exception& e);

} // namespace kel::pos
