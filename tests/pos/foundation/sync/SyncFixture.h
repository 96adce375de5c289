#pragma once
// A server database on the loopback Firebird server and a register's local file on the embedded
// engine, both made from testdb/, with the connections and the transaction set of the copies
// (server read; local read and write). isql-fb reads either as the independent check.
#include "foundation/db/IBCConnection.h"
#include "foundation/sync/SyncTable.h"

#include "FbServer.h"
#include "Isql.h"
#include "TestDatabase.h"
#include "fb/Transaction.h"

#include <QObject>

#include <gtest/gtest.h>

#include <memory>

namespace kel::pos::test {

class SyncFixture : public ::testing::Test {
protected:
    void MakeDatabases(const QStringList& areas)
    {
        auto& srv = kel::test::FbServer::instance();
        if (!srv.running())
            srv.resume();
        // isql-fb takes the server's password from the environment; the embedded file needs none.
        qputenv("ISC_PASSWORD", srv.password().toUtf8());
        serverDb = kel::test::TestDatabase::create(areas);
        localDb = kel::test::TestDatabase::create(areas);
        owner = std::make_unique<QObject>();
        srcCon = new TIBCConnection(owner.get());
        srcCon->SetServer(QStringLiteral("127.0.0.1"));
        srcCon->SetPort(QString::number(srv.port()));
        srcCon->SetDatabase(serverDb->path());
        srcCon->SetUsername(QStringLiteral("SYSDBA"));
        srcCon->SetPassword(srv.password());
        dstCon = new TIBCConnection(owner.get());
        dstCon->SetDatabase(localDb->path());
        dstCon->SetUsername(QStringLiteral("SYSDBA"));
        srcRead = Tr(srcCon, iblReadOnlyReadCommitted);
        dstRead = Tr(dstCon, iblReadOnlyReadCommitted);
        dstWrite = Tr(dstCon, iblSnapshot);
        srcCon->SetDefaultTransaction(srcRead);
        dstCon->SetDefaultTransaction(dstRead);
        srcCon->Open();
        dstCon->Open();
        down = {srcRead, dstRead, dstWrite};
    }
    void TearDown() override
    {
        owner.reset();
        localDb.reset();
        serverDb.reset();
    }

    TIBCTransaction* Tr(TIBCConnection* con, TIBCIsolationLevel level)
    {
        auto* tr = new TIBCTransaction(owner.get());
        tr->SetDefaultConnection(con);
        tr->SetIsolationLevel(level);
        return tr;
    }

    // What another workstation writes on the server, committed.
    void Server(const QString& sql, const fb::Params& params = {})
    {
        auto att = fb::Attachment::attach(kel::test::FbServer::instance().params(serverDb->path()));
        fb::Transaction tr(att);
        tr.execute(sql, params);
        tr.commit();
        att.detach();
    }
    void Local(const QString& sql, const fb::Params& params = {}) { localDb->execute(sql, params); }

    // isql-fb's rows; the local file is let go first (the embedded engine holds it exclusively).
    QStringList ServerRows(const QString& select)
    {
        return kel::test::isqlRowsUtf8(kel::test::FbServer::instance().connectionString(serverDb->path()), select);
    }
    QStringList LocalRows(const QString& select)
    {
        if (dstCon->Connected())
            dstCon->Close();
        return kel::test::isqlRowsUtf8(localDb->path(), select);
    }

    std::unique_ptr<kel::test::TestDatabase> serverDb, localDb;
    std::unique_ptr<QObject> owner;
    TIBCConnection* srcCon = nullptr;   // the server
    TIBCConnection* dstCon = nullptr;   // the register's file
    TIBCTransaction *srcRead = nullptr, *dstRead = nullptr, *dstWrite = nullptr;
    TTranSet down;   // server to local
};

} // namespace kel::pos::test
