/*
 * Keeps one attachment, one transaction and one dataset, and runs queries on them one at a time.
 * connect() must succeed before OpenQuery(), which replaces the previous result, so a DataSet
 * reference taken earlier then shows the new rows. Wherever things are torn down, the dataset is
 * closed first, then the transaction, then the attachment.
 */
#include "marking/core/MainConnection.h"

#include "fb/Error.h"
#include "registry/RegStore.h"
#include "text/RuFormat.h"

namespace kel::marking {

const QString kDatabaseSettingsKey = QStringLiteral("SOFTWARE\\KEL\\KelShowDataMatrix\\Database");

void DataSet::open(fb::Transaction& transaction, const QString& sql, const fb::Params& params)
{
    close();
    cursor_ = transaction.open(sql, params);
    cursor_.next();   // at the end the cursor closes, which eof() reports
}

void DataSet::next()
{
    // A call at the end does nothing, so eof() stays true.
    if (cursor_.isOpen())
        cursor_.next();
}

QString DisplayText(const fb::Field& field)
{
    if (field.isNull())
        return {};
    switch (field.column().kind) {
    case fb::Column::Kind::Date:
        return RuFormat::formatDate(field.asDate());
    case fb::Column::Kind::Timestamp:
        return RuFormat::formatDateTime(field.asDateTime());
    case fb::Column::Kind::Int16:
    case fb::Column::Kind::Int32:
    case fb::Column::Kind::Int64:
        // Firebird keeps NUMERIC values as scaled integers, so the text of an integer column can
        // hold a decimal point.
        return field.asString().replace(QLatin1Char('.'), RuFormat::decimalSeparator());
    case fb::Column::Kind::Float:
    case fb::Column::Kind::Double:
        // Fifteen significant digits hide binary rounding: 0.30000000000000004 shows as 0.3.
        return QString::number(field.asDouble(), 'g', 15).replace(QLatin1Char('.'), RuFormat::decimalSeparator());
    default:
        return field.asString();
    }
}

int IntOrZero(const fb::Field& field) { return field.isNull() ? 0 : field.asInt(); }

MainCredentials MainCredentials::read(const RegStore& store)
{
    MainCredentials c;
    // Each value is looked up by itself, so a missing one leaves its own default in place.
    if (store.valueExists(kDatabaseSettingsKey, QStringLiteral("User")))
        c.user_name = store.readString(kDatabaseSettingsKey, QStringLiteral("User"), c.user_name);
    if (store.valueExists(kDatabaseSettingsKey, QStringLiteral("Password")))
        c.password = store.readString(kDatabaseSettingsKey, QStringLiteral("Password"), c.password);
    return c;
}

MainConnection::MainConnection(const QString& database_name, const MainCredentials& credentials)
{
    params.database = database_name;
    params.user = credentials.user_name;
    params.password = credentials.password;
}

MainConnection::~MainConnection()
{
    ib_dataset.close();
    ib_transaction.reset();   // rolls back what is still open
    // An exception leaving a destructor would end the program.
    try {
        ib_database.detach();
    } catch (const fb::Error&) {
        // The handle is released even when the server could not be told.
    }
}

void MainConnection::connect()
{
    if (ib_database.connected()) {
        ib_dataset.close();
        if (ib_database.ping()) {
            EndTransaction();
            return;
        }
        // The link is dead and its handle already released: start over.
        if (ib_transaction)
            ib_transaction->rollbackQuietly();
        // The old transaction was made on the old attachment and must go before that is replaced.
        // If attaching then throws, the empty optional makes OpenQuery() report that there is no
        // connection.
        ib_transaction.reset();
    }
    ib_database = fb::Attachment::attach(params);
    ib_transaction.emplace(ib_database);
}

DataSet& MainConnection::OpenQuery(const QString& sql, const fb::Params& params_)
{
    if (!ib_transaction || !ib_database.connected())
        throw fb::Error(QStringLiteral("Нет подключения к базе данных"));
    ib_dataset.open(*ib_transaction, sql, params_);
    return ib_dataset;
}

void MainConnection::EndTransaction()
{
    // The cursor reads within the transaction, so it is closed before the rollback. The
    // transaction object itself stays for the next query.
    ib_dataset.close();
    if (ib_transaction && ib_transaction->active())
        ib_transaction->rollback();
}

} // namespace kel::marking
