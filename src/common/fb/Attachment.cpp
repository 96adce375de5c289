/*
 * Opens, checks and closes a connection to a Firebird database. attach() and create() fill a
 * parameter block, make the client call and keep the resulting handle in an Impl held by shared
 * pointer. A null handle means disconnected, and the other methods test for it before they use the
 * handle. The Impl's destructor closes a handle that is still open.
 */
#include "Attachment.h"

#include "Client.h"

namespace kel::fb {

struct Attachment::Impl {
    Firebird::IAttachment* att = nullptr;
    QString database;

    ~Impl() { release(); }
    void release() noexcept
    {
        if (!att)
            return;
        detail::Status st;
        att->detach(&st);
        // A successful detach already gives up the interface, so release() is called on failure
        // only.
        if (st.failed())
            att->release();   // the link is gone: drop the handle anyway
        att = nullptr;
    }
};

namespace {

void fillCommon(detail::Xpb& dpb, const ConnectParams& p)
{
    // Tells the client that the file name is UTF-8, which is what attach() and create() pass.
    dpb.tag(isc_dpb_utf8_filename);
    dpb.str(isc_dpb_user_name, p.user);
    dpb.str(isc_dpb_password, p.password);
    dpb.str(isc_dpb_sql_role_name, p.role);
    dpb.str(isc_dpb_lc_ctype, QStringLiteral("UTF8"));
    dpb.num(isc_dpb_sql_dialect, 3);
}

} // namespace

Attachment::Attachment() = default;
Attachment::Attachment(std::shared_ptr<Impl> impl) : m_impl(std::move(impl)) {}

Attachment Attachment::attach(const ConnectParams& params)
{
    detail::Xpb dpb(Firebird::IXpbBuilder::DPB);
    fillCommon(dpb, params);
    detail::Status st;
    const QByteArray name = params.database.toUtf8();
    auto impl = std::make_shared<Impl>();
    impl->att = detail::provider()->attachDatabase(&st, name.constData(), dpb.length(), dpb.buffer());
    st.check();
    impl->database = params.database;
    return Attachment(std::move(impl));
}

Attachment Attachment::create(const ConnectParams& params)
{
    detail::Xpb dpb(Firebird::IXpbBuilder::DPB);
    fillCommon(dpb, params);
    dpb.num(isc_dpb_page_size, params.pageSize);
    dpb.str(isc_dpb_set_db_charset, params.defaultCharset);
    detail::Status st;
    const QByteArray name = params.database.toUtf8();
    auto impl = std::make_shared<Impl>();
    impl->att = detail::provider()->createDatabase(&st, name.constData(), dpb.length(), dpb.buffer());
    st.check();
    impl->database = params.database;
    return Attachment(std::move(impl));
}

bool Attachment::connected() const { return m_impl && m_impl->att; }

bool Attachment::ping()
{
    if (!connected())
        return false;
    detail::Status st;
    m_impl->att->ping(&st);
    if (!st.failed())
        return true;
    // A dead link is dropped at once, so connected() is false afterwards and the caller can attach
    // anew.
    m_impl->release();
    return false;
}

void Attachment::detach()
{
    if (!connected())
        return;
    detail::Status st;
    m_impl->att->detach(&st);
    if (st.failed()) {
        // The error is taken first and thrown last, so the handle is already null when the caller
        // gets the exception.
        Error e = st.error();
        m_impl->att->release();
        m_impl->att = nullptr;
        throw e;
    }
    m_impl->att = nullptr;
}

void Attachment::dropDatabase()
{
    if (!connected())
        throw Error(QStringLiteral("Нет подключения к базе данных"));
    detail::Status st;
    m_impl->att->dropDatabase(&st);
    st.check();
    // Cleared only after check(), so a refused drop keeps the connection; a successful one leaves
    // nothing to detach.
    m_impl->att = nullptr;
}

const QString& Attachment::database() const
{
    static const QString none;
    return m_impl ? m_impl->database : none;
}

// The pointer is borrowed: the Impl still owns it, and it must not be used after a detach.
Firebird::IAttachment* Attachment::raw() const
{
    if (!connected())
        throw Error(QStringLiteral("Нет подключения к базе данных"));
    return m_impl->att;
}

} // namespace kel::fb
