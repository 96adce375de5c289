#pragma once
// The database wrapper of ruzirizir and KelShowDataMatrix: one connection, one transaction and
// one forward-only result, read one row at a time.
//   FirebirdDatabase db(CredentialSets::read(store, key));  db.set_database(path, 2);
//   if (db.connect() && db.select("select a, b from t where c = ?", {7}))
//       for (; !db.eof(); db.next()) use(db.field(0).asInt(), db.field("B").asString());
//
// Credentials. The two log-on sets (user and password) are settings, never constants of the
// code: CredentialSets::read() takes the values "User1", "Password1", "User2", "Password2"
// found under the program's own key of its RegStore (ruzirizir: "SOFTWARE\KEL\Ruzirizir\Database")
// and falls back to the built-in defaults for each one that is absent. Nothing here writes,
// logs or shows a password; the server's refusal text never contains it. The connection's
// character set is always UTF8 (the layer sets it), so the sets carry no lc_ctype.
//
// Failures. connect() never raises for database errors: it answers false and keeps the reason
// in last_error. What select() does with an SQL error depends on the program: ruzirizir lets
// it propagate (SelectErrors::Raise, last_error untouched); KelShowDataMatrix wants false and
// the message in last_error (SelectErrors::Report, last_error cleared by a success).
#include "fb/Attachment.h"
#include "fb/Result.h"
#include "fb/Transaction.h"

#include <QString>

#include <memory>
#include <utility>

namespace kel {
class RegStore;
}

namespace kel::deskdb {

struct DatabaseCredentials {
    QString user_name;
    QString password;
};

struct CredentialSets {
    DatabaseCredentials set1;
    DatabaseCredentials set2;

    static CredentialSets defaults();
    // Values present under key override the defaults one by one; the store is only read.
    static CredentialSets read(const RegStore& store, const QString& key);
    // Set 2 for 2, set 1 for every other number.
    const DatabaseCredentials& choose(int set) const { return set == 2 ? set2 : set1; }
};

enum class SelectErrors { Raise, Report };

struct DatabaseOptions {
    SelectErrors select_errors = SelectErrors::Raise;
    bool read_only = true;         // ruzirizir only reads; exec() needs read_only false
};

class FirebirdDatabase {
public:
    using SelectErrors = kel::deskdb::SelectErrors;
    using Options = DatabaseOptions;

    explicit FirebirdDatabase(CredentialSets credentials = CredentialSets::defaults(), Options options = {});
    ~FirebirdDatabase();
    FirebirdDatabase(const FirebirdDatabase&) = delete;
    FirebirdDatabase& operator=(const FirebirdDatabase&) = delete;

    // Disconnects and takes the connection string (embedded path or host/port:path) and the
    // credential set; does not connect. An empty path is accepted (the next connect fails).
    void set_database(const QString& path, int credential_set);
    void set_credentials(CredentialSets credentials) { credentials_ = std::move(credentials); }
    // Connects, or checks a live link and ends its open transaction; true when connected.
    bool connect();
    void disconnect();
    bool connected() const { return attachment_.connected(); }
    const QString& database_name() const { return path_; }

    // Runs one query and stands on its first row; true when it has one.
    bool select(const QString& sql, const fb::Params& params = {});
    // First column of the first row as text; "" without a row.
    QString select_value(const QString& sql, const fb::Params& params = {});
    // First two columns of the first row as texts; two "" without a row.
    std::pair<QString, QString> select_pair(const QString& sql, const fb::Params& params = {});
    // Runs one statement in a transaction of its own and commits it; false with last_error
    // on failure. The current result is closed first.
    bool exec(const QString& sql, const fb::Params& params = {});

    // The current row of the last select: valid while !eof().
    bool eof() const { return !cursor_.isOpen(); }
    void next();
    fb::Field field(int index) const { return cursor_[index]; }
    fb::Field field(QStringView name) const { return cursor_[name]; }
    fb::Field field(const char* name) const { return cursor_[name]; }
    int index_of(QStringView name) const { return cursor_.indexOf(name); }

    QString last_error;

private:
    void close_result() noexcept;
    void report(const QString& message) { last_error = message; }

    CredentialSets credentials_;
    Options options_;
    QString path_;
    int credential_set_ = 1;
    fb::Attachment attachment_;
    std::unique_ptr<fb::Transaction> transaction_;
    fb::Cursor cursor_;
};

} // namespace kel::deskdb
