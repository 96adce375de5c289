/*
 * Builds the exceptions of the program and answers questions about them: message, class name,
 * Firebird number, fatal or not, user error or not. One string carries both the user's text and
 * the technical text, and the first separator in it divides them; the Add functions rewrite that
 * string in place and the Get functions cut it. The database tests start from the technical half,
 * so they still work after a display text has been put in front. Bare fb::Error objects and the
 * program's own EFbError are handled side by side, because both can reach a catch block.
 */
#include "KelExcept.h"

#include "StackTrace.h"
#include "fb/Error.h"
#include "fb/ErrorText.h"

#include <QRegularExpression>

#include <cxxabi.h>
#include <dlfcn.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace kel::pos {

namespace {

// A name that cannot be demangled comes back as it was. The demangler allocates its result with
// malloc, so it is released with free and not delete.
QString demangle(const char* name)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> d(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return QString::fromLatin1(status == 0 && d ? d.get() : name);
}

// Leading frames that belong to the making of the exception object, not to the throw site.
bool isExceptionConstructor(void* frame)
{
    // A frame without a symbol name counts as no constructor, which ends the trimming in
    // Exception's constructor at that frame.
    Dl_info info{};
    if (!::dladdr(frame, &info) || !info.dli_sname)
        return false;
    static const QRegularExpression ctor(QStringLiteral(R"(^kel::pos::(E\w*|Exception)::(E\w*|Exception)\()"));
    return ctor.match(demangle(info.dli_sname)).hasMatch();
}

qsizetype separatorPos(const QString& message) { return message.indexOf(EXCEPT_ORIGINAL_HEADER); }

} // namespace

// The stack is taken while the object is being made, so its first frames are the constructors of
// Exception and the derived E classes. They are dropped one by one until another frame leads, and
// address() then gives the place that made the object.
Exception::Exception(const QString& message) : m_stack(CaptureStack(0))
{
    setMessage(message);
    while (!m_stack.empty() && isExceptionConstructor(m_stack.front()))
        m_stack.erase(m_stack.begin());
}

Exception::~Exception() = default;

// m_what is the UTF-8 copy that what() points into, so both strings change together. A pointer
// taken from what() earlier must not be used after this call.
void Exception::setMessage(const QString& message)
{
    m_message = message;
    m_what = message.toStdString();
}

EFbError::EFbError(const fb::Error& error)
    : EDatabaseError(error.lines().join(u'\r')),
      m_codes(error.codes()),
      m_sqlCode(error.sqlCode()),
      m_lines(error.lines())
{
}

EFbError::EFbError(const QString& message, std::intptr_t errorCode, int sqlCode, QStringList lines)
    : EDatabaseError(message), m_sqlCode(sqlCode), m_lines(std::move(lines))
{
    // Code 0 means no number: the list stays empty and errorCode() answers 0.
    if (errorCode)
        m_codes.push_back(errorCode);
}

QString ExceptionMessage(const std::exception& e)
{
    if (auto* own = dynamic_cast<const Exception*>(&e))
        return own->message();
    if (auto* db = dynamic_cast<const fb::Error*>(&e))
        return db->lines().join(u'\r');
    return QString::fromUtf8(e.what());
}

QString ExceptionClassName(const std::exception& e)
{
    QString name = demangle(typeid(e).name());
    // The prefix "kel::pos::" is 10 characters long, so "kel::pos::EFatal" is shown as "EFatal".
    if (name.startsWith(u"kel::pos::"))
        name.remove(0, 10);
    return name;
}

std::intptr_t DbErrorNumber(const std::exception& e)
{
    if (auto* own = dynamic_cast<const EFbError*>(&e))
        return own->errorCode();
    if (auto* db = dynamic_cast<const fb::Error*>(&e))
        return db->iscCode();
    return 0;
}

namespace {
bool isDbError(const std::exception& e)
{
    return dynamic_cast<const EFbError*>(&e) || dynamic_cast<const fb::Error*>(&e);
}
int dbSqlCode(const std::exception& e)
{
    if (auto* own = dynamic_cast<const EFbError*>(&e))
        return own->sqlCode();
    if (auto* db = dynamic_cast<const fb::Error*>(&e))
        return db->sqlCode();
    return 0;
}
} // namespace

void SetFatal(Exception& e) { e.markFatal(); }

void RethrowAsFatal(std::exception_ptr e)
{
    try {
        // Rethrowing inside the try gives access to the object by its type. An exception of ours
        // is marked through a reference and sent on with a bare throw, which keeps its class and
        // its stack.
        std::rethrow_exception(e);
    } catch (Exception& own) {
        SetFatal(own);
        throw;
    } catch (const std::exception& other) {
        // The new object's stack begins here, since the foreign exception carries none. The mark
        // is set before the throw because the throw copies the object, mark included.
        EFatal fatal(ExceptionMessage(other));
        SetFatal(fatal);
        throw fatal;
    }
}

bool IsFatalException(const std::exception& e)
{
    if (dynamic_cast<const EFatal*>(&e))
        return true;
    auto* own = dynamic_cast<const Exception*>(&e);
    return own && own->markedFatal();
}

bool IsUserError(const std::exception& e)
{
    // typeid asks for exactly EDatabaseError. A dynamic_cast would also accept EFbError and turn
    // every server error into a user error.
    return dynamic_cast<const EUserError*>(&e) || IsDbWarning(e) || typeid(e) == typeid(EDatabaseError);
}

void AddDisplayMessage(Exception& e, const QString& displayMessage)
{
    e.setMessage(displayMessage + EXCEPT_ORIGINAL_HEADER + e.message());
}

void AddOriginalMessage(Exception& e, const QString& originalMessage)
{
    QString message = e.message();
    // Without a separator the text is doubled first, so the user's half stays as it was. "X" with
    // "Y" added becomes "X", separator, "XY".
    if (separatorPos(message) < 0)
        message = message + EXCEPT_ORIGINAL_HEADER + message;
    e.setMessage(message + originalMessage);
}

QString GetDisplayMessage(const QString& message)
{
    const auto pos = separatorPos(message);
    return pos < 0 ? message : message.left(pos);
}

QString GetOriginalMessage(const QString& message)
{
    const auto pos = separatorPos(message);
    // A message without a separator serves as both halves, so it is returned whole here and in
    // GetDisplayMessage.
    return pos < 0 ? message : message.mid(pos + EXCEPT_ORIGINAL_HEADER.size());
}

QString GetDisplayMessage(const std::exception& e) { return GetDisplayMessage(ExceptionMessage(e)); }
QString GetOriginalMessage(const std::exception& e) { return GetOriginalMessage(ExceptionMessage(e)); }

// Takes apart lines joined by CR. "exception 12", "EX_STOCK", "No stock &5" gives the name
// EX_STOCK, the text "No stock" and the parameters "&5".
TDbExcept ParseDbExcept(const QString& originalMessage)
{
    TDbExcept rec;
    QString text = originalMessage;

    // The server's call trace follows the message; drop it.
    const QString upper = text.toUpper();
    auto trace = upper.indexOf(u"\rAT PROCEDURE ");
    if (trace < 0)
        trace = upper.indexOf(u"\rAT TRIGGER ");
    if (trace >= 0)
        text.truncate(trace);

    // "exception 12": the line with the exception's number.
    if (text.startsWith(u"exception ")) {
        if (const auto cr = text.indexOf(u'\r'); cr >= 0)
            text.remove(0, cr + 1);
    }

    // What precedes the next CR is the exception's name. Text without a CR leaves Name empty and
    // goes into Text as a whole.
    if (const auto cr = text.indexOf(u'\r'); cr >= 0) {
        rec.Name = text.left(cr).toUpper();
        if (rec.Name.endsWith(u'.'))
            rec.Name.chop(1);
        text.remove(0, cr + 1);
    }

    if (const auto amp = text.indexOf(u'&'); amp >= 0) {
        rec.Params = text.mid(amp).trimmed();
        text = text.left(amp).trimmed();
    }

    // A closing dot after another mark is dropped: "Stop!." becomes "Stop!", while "Stop." keeps
    // its dot.
    if (text.size() > 1 && text.endsWith(u'.')) {
        const QChar before = text.at(text.size() - 2);
        if (before == u'!' || before == u'.')
            text.chop(1);
    }
    rec.Text = text;
    return rec;
}

bool IsDbExcept(const std::exception& e, TDbExcept& exRec)
{
    // Cleared first, so a caller never reads an earlier result after false.
    exRec = {};
    if (!isDbError(e) || dbSqlCode(e) != SqlCodeUserException)
        return false;
    exRec = ParseDbExcept(GetOriginalMessage(e));
    return true;
}

bool IsDbWarning(const std::exception& e)
{
    TDbExcept rec;
    return IsDbExcept(e, rec) && rec.Name.compare(u"EX_WARNING", Qt::CaseInsensitive) == 0;
}

QString DbErrorText(const std::exception& e)
{
    if (!isDbError(e))
        return {};
    TDbExcept rec;
    // A user exception brings its own sentence and must be tried before the number table.
    if (IsDbExcept(e, rec))
        return rec.Text;
    // Firebird's numbers to the user's sentence: the one table of the Firebird layer.
    if (auto* own = dynamic_cast<const EFbError*>(&e)) {
        // An EFbError built without lines gets them by splitting its technical text; runs of CR
        // and LF count as one break.
        const QStringList lines = own->lines().isEmpty()
                                      ? GetOriginalMessage(e).split(QRegularExpression(QStringLiteral("[\r\n]+")))
                                      : own->lines();
        return fb::errorSentence(own->codes(), lines);
    }
    if (auto* db = dynamic_cast<const fb::Error*>(&e))
        return fb::errorSentence(*db);
    return {};
}

QString DbErrorDisplayText(Exception& e)
{
    const QString text = DbErrorText(e);
    if (!text.isEmpty())
        AddDisplayMessage(e, text);
    return text;
}

bool InternetError(const std::exception& e)
{
    auto* rest = dynamic_cast<const ERESTException*>(&e);
    if (!rest)
        return false;
    // The brackets are part of the search, so the code does not match inside a longer number.
    return rest->message().contains(QStringLiteral("(%1)").arg(RestErrorHostNotResolved))
        || rest->message().contains(QStringLiteral("(%1)").arg(RestErrorCannotConnect));
}

} // namespace kel::pos
