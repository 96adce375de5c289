/*
 * Ties one Firebird attachment to everything that depends on it: transactions, statement clients,
 * a private transaction for catalogue reads and three catalogue caches. Open attaches, and a
 * transaction then starts lazily in Handle, when a statement first needs it. The connection and
 * its transactions point at each other, and SetDefaultConnection keeps both sides in step. Close
 * tears down in a fixed order: clients, transactions, catalogue transaction, caches, attachment.
 * Calls made inside Run turn a Firebird error into EFbError after OnError has seen it, while the
 * quiet rollbacks bypass that route.
 */
#include "IBCConnection.h"

#include "fb/Result.h"

#include <algorithm>

namespace kel::pos {

// Compares ASCII ranges by hand because QChar::isLetter also accepts Cyrillic letters, which
// Firebird takes only in a quoted name. A leading digit, underscore or dollar sign also makes a
// name not plain.
bool IsPlainIdent(const QString& name)
{
    if (name.isEmpty() || name.size() > 63)
        return false;
    const QChar c0 = name[0];
    if (!((c0 >= u'A' && c0 <= u'Z') || (c0 >= u'a' && c0 <= u'z')))
        return false;
    for (const QChar c : name)
        if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'$'))
            return false;
    return true;
}

// A plain name stays unquoted, so Firebird folds it to upper case; a quoted one keeps its exact
// case. Inner quotes are doubled: a"b becomes "a""b".
QString QuoteIdent(const QString& name)
{
    if (IsPlainIdent(name))
        return name;
    QString q = name;
    q.replace(u'"', QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

namespace {

// How the catalogue spells a name the program wrote: plain names in upper case.
QString catalogName(const QString& name)
{
    // Quoted text loses its outer quotes and keeps its case, so "My""T" gives My"T, while plain
    // goods gives GOODS. Unquoted text that is not plain is passed on as written.
    const QString t = name.trimmed();
    if (t.size() >= 2 && t.startsWith(u'"') && t.endsWith(u'"'))
        return t.mid(1, t.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    return IsPlainIdent(t) ? t.toUpper() : t;
}

} // namespace

// ---- TIBCTransaction

TIBCTransaction::TIBCTransaction(QObject* owner) : QObject(owner) {}

// The connection's list is left alone: its QPointer entry turns null, and the loops over
// FTransactions skip null entries.
TIBCTransaction::~TIBCTransaction()
{
    RollbackQuietly();
    FTr.reset();
}

void TIBCTransaction::SetDefaultConnection(TIBCConnection* connection)
{
    if (FConnection == connection)
        return;
    // The Firebird transaction belongs to the old attachment, so it is rolled back and dropped
    // before the move; Handle builds a new one on the new connection.
    if (FConnection) {
        RollbackQuietly();
        FTr.reset();
        auto& list = FConnection->FTransactions;
        list.erase(std::remove(list.begin(), list.end(), QPointer<TIBCTransaction>(this)), list.end());
    }
    FConnection = connection;
    if (FConnection)
        FConnection->FTransactions.push_back(this);
}

// Passed on only when Handle builds the fb::Transaction. Commit and rollback keep that object, so
// a level set later takes effect once FTr has been dropped, by Close or by a change of connection.
fb::TxOptions TIBCTransaction::Options() const
{
    fb::TxOptions o;
    // No waiting on a locked record: the user gets "Запись блокирована..." instead of a hang.
    o.wait = false;
    switch (FIsolation) {
    case iblSnapshot: o.isolation = fb::TxOptions::Isolation::Snapshot; break;
    case iblReadCommitted: o.isolation = fb::TxOptions::Isolation::ReadCommitted; break;
    case iblReadOnlyReadCommitted:
        o.isolation = fb::TxOptions::Isolation::ReadCommitted;
        o.readOnly = true;
        break;
    case iblTableStability: o.isolation = fb::TxOptions::Isolation::Consistency; break;
    }
    return o;
}

bool TIBCTransaction::Active() const { return FTr && FTr->active(); }

// Builds the object on first use and starts it whenever it is inactive, so a statement after a
// commit gets a new transaction without asking for one.
fb::Transaction& TIBCTransaction::Handle()
{
    if (!FConnection)
        throw EDatabaseError(QStringLiteral("%1: не задано подключение транзакции").arg(objectName()));
    FConnection->CheckConnected();
    if (!FTr)
        FTr = std::make_unique<fb::Transaction>(FConnection->Attachment(), Options());
    if (!FTr->active()) {
        FConnection->Run([&] { FTr->start(); });
        // A start from here counts as implicit; StartTransaction sets the flag to true only after
        // Handle has returned.
        FExplicit = false;
    }
    return *FTr;
}

void TIBCTransaction::StartTransaction()
{
    if (Active())
        throw EDatabaseError(QStringLiteral("%1: транзакция уже активна").arg(objectName()));
    Handle();
    FExplicit = true;
}

void TIBCTransaction::Commit()
{
    if (!Active())
        return;
    // If the commit fails, Run raises and FExplicit keeps its value, so a transaction that is
    // still active is still reported as explicitly started.
    FConnection->Run([&] { FTr->commit(); });
    FExplicit = false;
}

void TIBCTransaction::Rollback()
{
    if (!Active())
        return;
    FConnection->Run([&] { FTr->rollback(); });
    FExplicit = false;
}

void TIBCTransaction::CommitRetaining()
{
    if (!Active())
        return;
    // The transaction stays active after a retaining commit, so FExplicit is left as it was.
    FConnection->Run([&] { FTr->commitRetaining(); });
}

void TIBCTransaction::RollbackRetaining()
{
    if (!Active())
        return;
    FConnection->Run([&] { FTr->rollbackRetaining(); });
}

// Does not go through Run, so OnError is not called, and a handler may use it without re-entering
// itself. Having nothing to roll back counts as success.
bool TIBCTransaction::RollbackQuietly() noexcept
{
    FExplicit = false;
    if (!FTr || !FTr->active())
        return true;
    return FTr->rollbackQuietly();
}

// FConnection is kept, so after the connection is opened again Handle can build a new transaction
// on it.
void TIBCTransaction::ConnectionClosing() noexcept
{
    RollbackQuietly();
    FTr.reset();
}

// ---- TIBCConnection

TIBCConnection::TIBCConnection(QObject* owner) : QObject(owner) {}

// Close must run first, while the members it uses are alive. The back pointers are cleared by hand
// because QPointer would turn null only later, in the QObject destructor, after those members are
// gone.
TIBCConnection::~TIBCConnection()
{
    Close();
    for (auto& tr : FTransactions)
        if (tr)
            tr->FConnection = nullptr;
}

// Server and port are trimmed, the database is not. A port without a server is ignored.
QString TIBCConnection::ConnectString() const
{
    if (FServer.trimmed().isEmpty())
        return FDatabase;
    QString s = FServer.trimmed();
    if (!FPort.trimmed().isEmpty())
        s += u'/' + FPort.trimmed();
    return s + u':' + FDatabase;
}

bool TIBCConnection::Connected() const { return FAtt.connected(); }

void TIBCConnection::CheckConnected() const
{
    if (!FAtt.connected())
        throw EDatabaseError(QStringLiteral("Нет подключения к базе данных"));
}

const fb::Attachment& TIBCConnection::Attachment() const
{
    CheckConnected();
    return FAtt;
}

void TIBCConnection::Open()
{
    if (Connected())
        return;
    fb::ConnectParams p;
    p.database = ConnectString();
    p.user = FUsername;
    p.password = FPassword;
    p.role = FRole;
    Run([&] { FAtt = fb::Attachment::attach(p); });
}

void TIBCConnection::Close()
{
    // A client may remove itself or another client while it is being told, so the loop runs over a
    // copy and checks that each one is still registered before calling it.
    for (TConnectionClient* c : std::vector<TConnectionClient*>(FClients))
        if (std::find(FClients.begin(), FClients.end(), c) != FClients.end())
            c->ConnectionClosing();
    // Comes after the clients, so that prepared statements are let go before their transactions
    // end.
    for (auto& tr : FTransactions)
        if (tr)
            tr->ConnectionClosing();
    if (FMeta) {
        FMeta->rollbackQuietly();
        FMeta.reset();
    }
    // The next Open may reach another database, where the remembered names would be wrong.
    ClearSchemaCache();
    if (FAtt.connected()) {
        try {
            FAtt.detach();
        } catch (const fb::Error&) {
            // A dead link cannot be detached cleanly; the handle is let go all the same.
        }
    }
    FAtt = fb::Attachment();
}

// The handler gets the exception by reference and the throw comes afterwards, so a message it
// rewrites is what the caller sees.
void TIBCConnection::RaiseError(const fb::Error& error)
{
    EFbError e(error);
    bool fail = true;
    if (OnError)
        OnError(*this, e, fail);
    throw e;
}

// Separate from the callers' transactions, so reading the catalogue neither starts nor prolongs
// them. It is kept until Close.
fb::Transaction& TIBCConnection::MetaTransaction()
{
    CheckConnected();
    if (!FMeta)
        FMeta = std::make_unique<fb::Transaction>(FAtt, fb::TxOptions::readCommittedReadOnly());
    return *FMeta;
}

void TIBCConnection::ClearSchemaCache()
{
    FProcParams.clear();
    FDomains.clear();
    FPrimaryKeys.clear();
}

// The returned reference points into FProcParams; a later lookup that inserts, or
// ClearSchemaCache, may invalidate it.
const std::vector<TIBCConnection::TProcParam>& TIBCConnection::ProcedureParams(const QString& procName)
{
    const QString name = catalogName(procName);
    auto it = FProcParams.find(name);
    if (it != FProcParams.end())
        return *it;
    std::vector<TProcParam> params;
    // Tells an unknown procedure from one without parameters. The unknown one raises before the
    // insert, so it is looked up again next time.
    bool exists = false;
    Run([&] {
        fb::Transaction& tr = MetaTransaction();
        exists = !tr.query(QStringLiteral("select 1 from RDB$PROCEDURES where RDB$PROCEDURE_NAME = ? and RDB$PACKAGE_NAME is null"),
                           {name})
                      .empty();
        const fb::Result r = tr.query(QStringLiteral("select trim(p.RDB$PARAMETER_NAME), p.RDB$PARAMETER_TYPE "
                                                     "from RDB$PROCEDURE_PARAMETERS p "
                                                     "where p.RDB$PROCEDURE_NAME = ? and p.RDB$PACKAGE_NAME is null "
                                                     "order by p.RDB$PARAMETER_TYPE, p.RDB$PARAMETER_NUMBER"),
                                      {name});
        for (const fb::Row& row : r)
            params.push_back({row[0].asString(), row[1].asInt() == 1});
    });
    if (!exists)
        throw EDatabaseError(QStringLiteral("Хранимая процедура %1 не найдена").arg(procName));
    return *FProcParams.insert(name, std::move(params));
}

// Both names must already be in catalogue spelling, since they are not converted here. One query
// loads all columns of the relation; an unknown relation is remembered as empty, and an unknown
// column gives an empty string.
QString TIBCConnection::FieldDomain(const QString& relation, const QString& column)
{
    if (relation.isEmpty() || column.isEmpty())
        return {};
    auto it = FDomains.find(relation);
    if (it == FDomains.end()) {
        QHash<QString, QString> domains;
        Run([&] {
            fb::Transaction& tr = MetaTransaction();
            fb::Result r = tr.query(QStringLiteral("select trim(RDB$FIELD_NAME), trim(RDB$FIELD_SOURCE) "
                                                   "from RDB$RELATION_FIELDS where RDB$RELATION_NAME = ?"),
                                    {relation});
            // No such table or view: the name may be a selectable procedure, whose output
            // parameters serve as its columns.
            if (r.empty())
                r = tr.query(QStringLiteral("select trim(RDB$PARAMETER_NAME), trim(RDB$FIELD_SOURCE) "
                                            "from RDB$PROCEDURE_PARAMETERS "
                                            "where RDB$PROCEDURE_NAME = ? and RDB$PARAMETER_TYPE = 1 and RDB$PACKAGE_NAME is null"),
                             {relation});
            for (const fb::Row& row : r)
                domains.insert(row[0].asString(), row[1].asString());
        });
        it = FDomains.insert(relation, std::move(domains));
    }
    return it->value(column);
}

// A composite key comes back in index order. A table without a primary key is cached as an empty
// list.
QStringList TIBCConnection::PrimaryKeyFields(const QString& table)
{
    const QString name = catalogName(table);
    auto it = FPrimaryKeys.find(name);
    if (it != FPrimaryKeys.end())
        return *it;
    QStringList keys;
    Run([&] {
        const fb::Result r = MetaTransaction().query(
            QStringLiteral("select trim(s.RDB$FIELD_NAME) from RDB$RELATION_CONSTRAINTS c "
                           "join RDB$INDEX_SEGMENTS s on s.RDB$INDEX_NAME = c.RDB$INDEX_NAME "
                           "where c.RDB$RELATION_NAME = ? and c.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' "
                           "order by s.RDB$FIELD_POSITION"),
            {name});
        for (const fb::Row& row : r)
            keys << row[0].asString();
    });
    FPrimaryKeys.insert(name, keys);
    return keys;
}

// A second registration is ignored, so a client is told of closing once. The list holds bare
// pointers, so a client must be removed before it is destroyed.
void TIBCConnection::AddClient(TConnectionClient* client)
{
    if (std::find(FClients.begin(), FClients.end(), client) == FClients.end())
        FClients.push_back(client);
}

void TIBCConnection::RemoveClient(TConnectionClient* client)
{
    FClients.erase(std::remove(FClients.begin(), FClients.end(), client), FClients.end());
}

} // namespace kel::pos
