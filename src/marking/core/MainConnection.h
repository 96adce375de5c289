#pragma once
// The main window's connection to the pharmacy database: one attachment, one transaction and
// one dataset that every select of the program runs on, one result at a time.
//   kel::marking::MainConnection c(params);  c.connect();
//   for (DataSet& ds = c.OpenQuery("select ... where DEP_ID = ?", {dep}); !ds.eof(); ds.next()) ...
#include "fb/Attachment.h"
#include "fb/Result.h"
#include "fb/Transaction.h"

#include <QString>

#include <optional>

namespace kel {
class RegStore;
}

namespace kel::marking {

// The rows of the last query: stands on its first row after opening, at its end when it has none.
class DataSet {
public:
    void open(fb::Transaction& transaction, const QString& sql, const fb::Params& params);
    void close() noexcept { cursor_.close(); }
    bool eof() const { return !cursor_.isOpen(); }
    void next();
    fb::Field field(QStringView name) const { return cursor_[name]; }
    fb::Field field(const char* name) const { return cursor_[name]; }

private:
    fb::Cursor cursor_;
};

// How a field shows in the windows: NULL as "", numbers with a decimal comma, dates dd.MM.yyyy.
QString DisplayText(const fb::Field& field);
// A field read as a 32-bit integer; NULL reads as 0.
int IntOrZero(const fb::Field& field);

// The log-on of the main connection. Settings, never constants of the code: the values "User"
// and "Password" under SOFTWARE\KEL\KelShowDataMatrix\Database override the defaults.
struct MainCredentials {
    QString user_name = QStringLiteral("sysdba");
    QString password = QStringLiteral("Windmoles");

    static MainCredentials read(const RegStore& store);
};
extern const QString kDatabaseSettingsKey;

class MainConnection {
public:
    MainConnection(const QString& database_name, const MainCredentials& credentials);
    ~MainConnection();
    MainConnection(const MainConnection&) = delete;
    MainConnection& operator=(const MainConnection&) = delete;

    bool connected() const { return ib_database.connected(); }
    // Connects; on a live connection ends the open (reading) transaction, on a dead one connects
    // again. Throws fb::Error when no connection can be made.
    void connect();
    // Closes the previous result and opens this one on the transaction (started when needed).
    DataSet& OpenQuery(const QString& sql, const fb::Params& params = {});
    // Rolls the transaction back when it is active: what it held were reads.
    void EndTransaction();

    fb::ConnectParams params;
    fb::Attachment ib_database;
    std::optional<fb::Transaction> ib_transaction;
    DataSet ib_dataset;
};

} // namespace kel::marking
