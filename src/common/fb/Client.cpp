#include "Client.h"

#include "LocalTime.h"

#include <QMutex>

#include <cerrno>

namespace kel::fb::detail {

Firebird::IMaster* master()
{
    static Firebird::IMaster* m = [] {
        // Before fbclient runs: once the engine has threads, setting TZ is no longer safe.
        pinLocalTimeZone();
        return Firebird::fb_get_master_interface();
    }();
    return m;
}

Firebird::IUtil* util()
{
    static Firebird::IUtil* u = master()->getUtilInterface();
    return u;
}

Firebird::IProvider* provider()
{
    static Firebird::IProvider* p = master()->getDispatcher();
    return p;
}

Status::Status() : m_status(master()->getStatus()), m_wrapper(m_status)
{
    // Made right before each call into the engine. Some of the engine's file calls are retried
    // while errno reads EINTR, whatever they returned: left over from a call of this thread
    // that a signal interrupted (the event loop's poll), it would have the engine loop for good
    // (a detach that never ends).
    errno = 0;
}
Status::~Status() { m_status->dispose(); }

bool Status::failed() const
{
    return (m_wrapper.getState() & Firebird::IStatus::STATE_ERRORS) != 0;
}

void Status::check()
{
    if (failed()) {
        Error e = error();
        m_wrapper.init();
        throw e;
    }
}

Error Status::error() const
{
    return makeError(m_wrapper.getErrors());
}

Error makeError(const std::intptr_t* vector)
{
    std::vector<std::intptr_t> codes;
    for (const std::intptr_t* p = vector; p && *p != isc_arg_end;) {
        switch (*p) {
        case isc_arg_gds:
            codes.push_back(p[1]);
            p += 2;
            break;
        case isc_arg_cstring:
            p += 3;
            break;
        default:            // string, number, interpreted, sql_state, warning ...: one argument
            p += 2;
            break;
        }
    }

    QStringList lines;
    char buf[1024];
    const ISC_STATUS* pvector = vector;
    while (pvector && fb_interpret(buf, sizeof buf, &pvector) > 0)
        lines << QString::fromUtf8(buf);

    char state[FB_SQLSTATE_SIZE] = {};
    fb_sqlstate(state, vector);
    const int sqlCode = int(isc_sqlcode(vector));
    return Error(lines, codes, sqlCode, QString::fromLatin1(state));
}

Xpb::Xpb(unsigned kind)
{
    Status st;
    m_b = util()->getXpbBuilder(&st, kind, nullptr, 0);
    st.check();
}

Xpb::~Xpb() { m_b->dispose(); }

void Xpb::str(unsigned char tag, const QString& v)
{
    if (v.isEmpty())
        return;
    Status st;
    m_b->insertString(&st, tag, v.toUtf8().constData());
    st.check();
}

void Xpb::num(unsigned char tag, int v)
{
    Status st;
    m_b->insertInt(&st, tag, v);
    st.check();
}

void Xpb::tag(unsigned char t)
{
    Status st;
    m_b->insertTag(&st, t);
    st.check();
}

unsigned Xpb::length()
{
    Status st;
    const unsigned n = m_b->getBufferLength(&st);
    st.check();
    return n;
}

const unsigned char* Xpb::buffer()
{
    Status st;
    const unsigned char* p = m_b->getBuffer(&st);
    st.check();
    return p;
}

QByteArray toUtf8Path(const QString& s) { return s.toUtf8(); }

} // namespace kel::fb::detail

namespace kel::fb {

Error::Error(QStringList lines, std::vector<std::intptr_t> codes, int sqlCode, QString sqlState)
    : std::runtime_error(lines.join('\n').toStdString()),
      m_lines(std::move(lines)),
      m_codes(std::move(codes)),
      m_sqlCode(sqlCode),
      m_sqlState(std::move(sqlState))
{
}

Error::Error(const QString& clientMessage)
    : std::runtime_error(clientMessage.toStdString()), m_lines{clientMessage}
{
}

bool Error::hasCode(std::intptr_t code) const
{
    for (auto c : m_codes)
        if (c == code)
            return true;
    return false;
}

} // namespace kel::fb
