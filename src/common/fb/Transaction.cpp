/*
 * Holds one Firebird transaction handle and controls when it starts and ends. A non-null m_tra
 * means active: raw() starts a transaction on demand, commit() and rollback() clear the handle,
 * and the retaining variants keep it. Whatever is still active on destruction or move assignment
 * is rolled back without raising. The helpers at the end prepare a Statement for a single call.
 */
#include "Transaction.h"

#include "Client.h"
#include "Result.h"
#include "Statement.h"

namespace kel::fb {

namespace {

// Builds the parameter block: the version byte first, then one tag per option. Read committed
// takes two tags; rec_version lets readers see the last committed version instead of stopping at
// an uncommitted one.
std::vector<unsigned char> makeTpb(const TxOptions& o)
{
    std::vector<unsigned char> tpb{isc_tpb_version3};
    tpb.push_back(o.readOnly ? isc_tpb_read : isc_tpb_write);
    switch (o.isolation) {
    case TxOptions::Isolation::ReadCommitted:
        tpb.push_back(isc_tpb_read_committed);
        tpb.push_back(isc_tpb_rec_version);
        break;
    case TxOptions::Isolation::Snapshot:
        tpb.push_back(isc_tpb_concurrency);
        break;
    case TxOptions::Isolation::Consistency:
        tpb.push_back(isc_tpb_consistency);
        break;
    }
    tpb.push_back(o.wait ? isc_tpb_wait : isc_tpb_nowait);
    if (o.wait && o.lockTimeout > 0) {
        // Tag, length 4, then the seconds in little-endian order: 300 becomes 2C 01 00 00.
        tpb.push_back(isc_tpb_lock_timeout);
        tpb.push_back(4);
        const auto t = std::uint32_t(o.lockTimeout);
        for (int i = 0; i < 4; ++i)
            tpb.push_back(static_cast<unsigned char>(t >> (8 * i)));
    }
    return tpb;
}

} // namespace

Transaction::Transaction(const Attachment& att, TxOptions options) : m_att(att), m_options(options) {}

Transaction::~Transaction() { rollbackQuietly(); }

// The source is left inactive, so its destructor does not roll back the transaction that moved
// here.
Transaction::Transaction(Transaction&& o) noexcept
    : m_att(std::move(o.m_att)), m_options(o.m_options), m_tra(std::exchange(o.m_tra, nullptr))
{
}

Transaction& Transaction::operator=(Transaction&& o) noexcept
{
    if (this != &o) {
        // Must come before m_att is replaced, as the running transaction belongs to the old
        // attachment.
        rollbackQuietly();
        m_att = std::move(o.m_att);
        m_options = o.m_options;
        m_tra = std::exchange(o.m_tra, nullptr);
    }
    return *this;
}

void Transaction::start()
{
    if (m_tra)
        throw Error(QStringLiteral("Транзакция уже активна"));
    const auto tpb = makeTpb(m_options);
    detail::Status st;
    m_tra = m_att.raw()->startTransaction(&st, unsigned(tpb.size()), tpb.data());
    if (st.failed())
        m_tra = nullptr;
    st.check();
}

bool Transaction::active() const { return m_tra != nullptr; }

// Statements get their handle here, so the first one after a commit or rollback starts a new
// transaction.
Firebird::ITransaction* Transaction::raw()
{
    if (!m_tra)
        start();
    return m_tra;
}

void Transaction::commit()
{
    if (!m_tra)
        return;
    detail::Status st;
    m_tra->commit(&st);
    // A failed commit keeps the handle, so the caller can still roll back.
    if (!st.failed())
        m_tra = nullptr;
    st.check();
}

void Transaction::commitRetaining()
{
    if (!m_tra)
        return;
    detail::Status st;
    m_tra->commitRetaining(&st);
    st.check();
}

void Transaction::rollback()
{
    if (!m_tra)
        return;
    detail::Status st;
    m_tra->rollback(&st);
    if (st.failed()) {
        // A rollback that fails leaves nothing to resume (lost link): drop the handle.
        Error e = st.error();
        m_tra->release();
        m_tra = nullptr;
        throw e;
    }
    m_tra = nullptr;
}

void Transaction::rollbackRetaining()
{
    if (!m_tra)
        return;
    detail::Status st;
    m_tra->rollbackRetaining(&st);
    st.check();
}

bool Transaction::rollbackQuietly() noexcept
{
    if (!m_tra)
        return true;
    detail::Status st;
    m_tra->rollback(&st);
    const bool ok = !st.failed();
    if (!ok)
        m_tra->release();
    m_tra = nullptr;
    return ok;
}

Cursor Transaction::open(const QString& sql, const Params& params)
{
    // The local Statement ends on return, but the cursor shares its Impl and keeps the prepared
    // statement alive.
    Statement st(*this, sql);
    return st.open(*this, params);
}

Result Transaction::query(const QString& sql, const Params& params)
{
    return Result(open(sql, params));
}

Row Transaction::execute(const QString& sql, const Params& params)
{
    Statement st(*this, sql);
    return st.execute(*this, params);
}

} // namespace kel::fb
