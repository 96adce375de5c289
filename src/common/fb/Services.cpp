/*
 * Talks to the Firebird service manager to fetch the server's log and version. The constructor
 * attaches and the Impl keeps that connection until it is destroyed. The log needs a service
 * started first and is then collected by repeated queries, while the version is answered by a
 * single query.
 */
#include "Services.h"

#include "Client.h"

#include <vector>

namespace kel::fb {

using detail::Status;

struct Services::Impl {
    Firebird::IService* svc = nullptr;
    ~Impl()
    {
        // The pointer is still null when attaching failed and the constructor threw.
        if (!svc)
            return;
        Status st;
        svc->detach(&st);
        // A successful detach() frees the interface itself; release() is for the failed case only.
        if (st.failed())
            svc->release();
    }

    // Runs one query loop and gathers the text the server sends for the given item.
    QString readText(unsigned char item)
    {
        QByteArray text;
        const unsigned char receive[] = {item};
        std::vector<unsigned char> out(32000);   // the length travels in 16 bits
        // Each round is one query. The loop ends when a reply brings neither text nor a sign that
        // more will follow; the limit keeps it from running forever.
        for (int round = 0; round < 100000; ++round) {
            Status st;
            svc->query(&st, 0, nullptr, sizeof receive, receive, unsigned(out.size()), out.data());
            st.check();
            const unsigned char* p = out.data();
            bool more = false;
            bool any = false;
            while (p < out.data() + out.size() && *p != isc_info_end) {
                const unsigned char tag = *p++;
                if (tag == isc_info_truncated) {
                    more = true;
                    break;
                }
                // The server has nothing ready yet, which is not the end of the text, so another
                // round is due.
                if (tag == isc_info_svc_timeout || tag == isc_info_data_not_ready) {
                    more = true;
                    continue;
                }
                if (tag != item)
                    break;
                // The length is sent low byte first: 2C 01 is 0x012C, or 300 bytes.
                const unsigned len = unsigned(p[0]) | (unsigned(p[1]) << 8);
                p += 2;
                text.append(reinterpret_cast<const char*>(p), int(len));
                p += len;
                any = len > 0;
            }
            if (!more && !any)
                break;
        }
        // Decoded only when complete, because a multi-byte character may be split between two
        // replies.
        return QString::fromUtf8(text);
    }
};

Services::Services(const ConnectParams& params) : m_impl(std::make_unique<Impl>())
{
    detail::Xpb spb(Firebird::IXpbBuilder::SPB_ATTACH);
    spb.tag(isc_spb_utf8_filename);
    spb.str(isc_spb_user_name, params.user);
    spb.str(isc_spb_password, params.password);
    spb.str(isc_spb_sql_role_name, params.role);
    // A non-empty database setting is used as the host part: "srv" gives "srv:service_mgr".
    const QString name = params.database.isEmpty() ? QStringLiteral("service_mgr")
                                                   : params.database + QStringLiteral(":service_mgr");
    Status st;
    m_impl->svc = detail::provider()->attachServiceManager(&st, name.toUtf8().constData(), spb.length(), spb.buffer());
    st.check();
}

Services::~Services() = default;

QString Services::serverLog()
{
    detail::Xpb spb(Firebird::IXpbBuilder::SPB_START);
    spb.tag(isc_action_svc_get_fb_log);
    Status st;
    m_impl->svc->start(&st, spb.length(), spb.buffer());
    st.check();
    return m_impl->readText(isc_info_svc_to_eof);
}

QString Services::serverVersion()
{
    const unsigned char receive[] = {isc_info_svc_server_version};
    unsigned char out[512] = {};
    Status st;
    m_impl->svc->query(&st, 0, nullptr, sizeof receive, receive, sizeof out, out);
    st.check();
    if (out[0] != isc_info_svc_server_version)
        return {};
    const unsigned len = unsigned(out[1]) | (unsigned(out[2]) << 8);
    // The length is capped at the 509 bytes that follow the tag and the two length bytes.
    return QString::fromUtf8(reinterpret_cast<const char*>(out + 3), int(std::min(len, unsigned(sizeof out - 3))));
}

} // namespace kel::fb
