#pragma once
// A prepared statement with positional parameters ("?"), reusable across executions.
//   kel::fb::Statement st(tr, "execute procedure BILL_ADD(?, ?)");
//   kel::fb::Row out = st.execute(tr, {billId, qty}); int id = out["ID"].asInt();
#include "Result.h"
#include "Transaction.h"

namespace Firebird { class IStatement; }

namespace kel::fb {

class Statement {
public:
    enum class Type { Select, SelectForUpdate, Insert, Update, Delete, Ddl, ExecProcedure, SetGenerator, Savepoint, Other };

    Statement(Transaction& tr, const QString& sql);
    ~Statement();
    Statement(Statement&&) noexcept;
    Statement& operator=(Statement&&) noexcept;

    Type type() const;
    const Columns& params() const;     // parameter metadata as the server describes it
    const Columns& columns() const;    // output columns (select list or procedure outputs)
    const QString& sql() const;

    Cursor open(Transaction& tr, const Params& params = {});
    Row execute(Transaction& tr, const Params& params = {}); // empty Row when the statement has no output
    // Whether parameter i can take the row's field fields[i] byte for byte: the same type,
    // length, scale, sub-type and character set. Asked once per source, not per row.
    bool takesMessageOf(const Columns& source, const std::vector<int>& fields) const;
    // Executes with each parameter i copied from the row's field fields[i] as it lies in the
    // row's message, nothing decoded (blobs are read and written anew in this statement's
    // database). Only after takesMessageOf answered true for the row's columns and fields.
    void executeFrom(Transaction& tr, const Row& row, const std::vector<int>& fields);
    std::uint64_t affectedRows() const;                      // of the last execute, asked of the engine when called
    QString plan() const;

    struct Impl;
private:
    std::shared_ptr<Impl> m_impl;
};

} // namespace kel::fb
