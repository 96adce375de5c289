#include "FirebirdDatabase.h"

#include "fb/Error.h"
#include "fb/ErrorText.h"
#include "registry/RegStore.h"

namespace kel::deskdb {

namespace {

// The text a failure leaves in last_error: what failed and the server's lines as a second
// paragraph, else the exception's own text, else the generic word the callers show.
QString failure_text(const std::exception& e)
{
    if (const auto* fe = dynamic_cast<const fb::Error*>(&e)) {
        const QString text = fb::errorMessage(*fe);
        if (!text.isEmpty())
            return text;
    }
    const QString text = QString::fromUtf8(e.what());
    return text.isEmpty() ? QStringLiteral("Ошибка") : text;
}

QString read_or(const RegStore& store, const QString& key, const QString& name, const QString& def)
{
    return store.valueExists(key, name) ? store.readString(key, name, def) : def;
}

} // namespace

CredentialSets CredentialSets::defaults()
{
    return {{QStringLiteral("sysdba"), QStringLiteral("plumfrost")},
            {QStringLiteral("SYSDBA"), QStringLiteral("Windmoles")}};
}

CredentialSets CredentialSets::read(const RegStore& store, const QString& key)
{
    CredentialSets c = defaults();
    if (!store.keyExists(key))
        return c;
    c.set1.user_name = read_or(store, key, QStringLiteral("User1"), c.set1.user_name);
    c.set1.password = read_or(store, key, QStringLiteral("Password1"), c.set1.password);
    c.set2.user_name = read_or(store, key, QStringLiteral("User2"), c.set2.user_name);
    c.set2.password = read_or(store, key, QStringLiteral("Password2"), c.set2.password);
    return c;
}

FirebirdDatabase::FirebirdDatabase(CredentialSets credentials, Options options)
    : credentials_(std::move(credentials)), options_(options)
{
}

FirebirdDatabase::~FirebirdDatabase() { disconnect(); }

void FirebirdDatabase::set_database(const QString& path, int credential_set)
{
    disconnect();
    path_ = path;
    credential_set_ = credential_set;
}

bool FirebirdDatabase::connect()
{
    try {
        if (attachment_.connected()) {
            // The wrapper reads in one snapshot; ending it lets the next select see new commits.
            // On a dead link the rollback fails quietly and the ping below releases the handle.
            close_result();
            if (transaction_)
                transaction_->rollbackQuietly();
            if (attachment_.ping())
                return true;
            transaction_.reset();
        }
        const DatabaseCredentials& c = credentials_.choose(credential_set_);
        fb::ConnectParams params;
        params.database = path_;
        params.user = c.user_name;
        params.password = c.password;
        attachment_ = fb::Attachment::attach(params);
        fb::TxOptions tx = fb::TxOptions::snapshot();
        tx.readOnly = options_.read_only;
        transaction_ = std::make_unique<fb::Transaction>(attachment_, tx);
    } catch (const std::exception& e) {
        report(failure_text(e));
    }
    return attachment_.connected();
}

void FirebirdDatabase::disconnect()
{
    close_result();
    transaction_.reset();   // rolls back an open transaction
    try {
        attachment_.detach();
    } catch (const fb::Error&) {
        // The handle is released even when the server could not be told.
    }
}

void FirebirdDatabase::close_result() noexcept { cursor_.close(); }

bool FirebirdDatabase::select(const QString& sql, const fb::Params& params)
{
    auto run = [&] {
        close_result();
        if (!transaction_ || !attachment_.connected())
            throw fb::Error(QStringLiteral("Нет подключения к базе данных"));
        cursor_ = transaction_->open(sql, params);
        cursor_.next();   // at the end the cursor closes, which eof() reports
        return !eof();
    };
    if (options_.select_errors == SelectErrors::Raise)
        return run();
    try {
        const bool found = run();
        last_error.clear();
        return found;
    } catch (const std::exception& e) {
        report(failure_text(e));
    } catch (...) {
        report(QStringLiteral("Ошибка"));
    }
    return false;
}

QString FirebirdDatabase::select_value(const QString& sql, const fb::Params& params)
{
    if (!select(sql, params))
        return {};
    return field(0).asString();
}

std::pair<QString, QString> FirebirdDatabase::select_pair(const QString& sql, const fb::Params& params)
{
    if (!select(sql, params))
        return {};
    return {field(0).asString(), field(1).asString()};
}

bool FirebirdDatabase::exec(const QString& sql, const fb::Params& params)
{
    close_result();
    if (transaction_)
        transaction_->rollbackQuietly();
    last_error.clear();
    try {
        if (!transaction_ || !attachment_.connected())
            throw fb::Error(QStringLiteral("Нет подключения к базе данных"));
        transaction_->start();
        transaction_->execute(sql, params);
        transaction_->commit();
        return true;
    } catch (const std::exception& e) {
        report(failure_text(e));
    } catch (...) {
        report(QStringLiteral("Ошибка"));
    }
    // Nothing of a failed statement stays pending, and the next select reads a fresh snapshot.
    if (transaction_)
        transaction_->rollbackQuietly();
    return false;
}

void FirebirdDatabase::next()
{
    if (cursor_.isOpen())
        cursor_.next();
}

} // namespace kel::deskdb
