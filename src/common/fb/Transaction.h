#pragma once
// A transaction on an attachment. Several may run on one attachment. A statement run on an
// inactive transaction starts it; leaving scope while active rolls back.
//   kel::fb::Transaction tr(att, kel::fb::TxOptions::snapshot());
//   tr.execute("update t set a = ?", {1}); tr.commit();
#include "Attachment.h"
#include "Value.h"

namespace Firebird { class ITransaction; }

namespace kel::fb {

class Cursor;
class Result;
class Row;

struct TxOptions {
    enum class Isolation { ReadCommitted, Snapshot, Consistency };
    Isolation isolation = Isolation::Snapshot;
    bool readOnly = false;
    bool wait = true;
    int lockTimeout = 0;          // seconds; 0 waits without limit (only with wait)

    static TxOptions readCommittedReadOnly() { return {Isolation::ReadCommitted, true, true, 0}; }
    static TxOptions readCommitted() { return {Isolation::ReadCommitted, false, true, 0}; }
    static TxOptions snapshot() { return {Isolation::Snapshot, false, true, 0}; }
};

class Transaction {
public:
    explicit Transaction(const Attachment& att, TxOptions options = {});
    ~Transaction();
    Transaction(Transaction&&) noexcept;
    Transaction& operator=(Transaction&&) noexcept;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void start();                 // error when already active
    bool active() const;
    void commit();
    void commitRetaining();
    void rollback();
    void rollbackRetaining();
    // Ends the transaction without raising (used after a failure); false when the rollback failed.
    bool rollbackQuietly() noexcept;

    const Attachment& attachment() const { return m_att; }
    const TxOptions& options() const { return m_options; }
    Firebird::ITransaction* raw();  // starts the transaction when needed

    // One-call helpers over Statement.
    Cursor open(const QString& sql, const Params& params = {});
    Result query(const QString& sql, const Params& params = {});
    Row execute(const QString& sql, const Params& params = {}); // output values of EXECUTE PROCEDURE / RETURNING

private:
    Attachment m_att;
    TxOptions m_options;
    Firebird::ITransaction* m_tra = nullptr;
};

} // namespace kel::fb
