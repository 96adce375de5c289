#pragma once
// A fresh embedded database from testdb (organization and the data layer's tables) with a
// connection module attached to it, as the logon leaves it.
#include "EmbeddedConnect.h"
#include "foundation/db/Connect.h"

#include "TestDatabase.h"

#include <gtest/gtest.h>

#include <memory>

namespace kel::pos::test {

class DbFixture : public ::testing::Test {
protected:
    // The testdb areas the database is made of.
    virtual QStringList Areas() const { return {QStringLiteral("00-organization"), QStringLiteral("10-pos-core")}; }

    void SetUp() override
    {
        db = kel::test::TestDatabase::create(Areas());
        owner = std::make_unique<QObject>();
        owner->setObjectName(QStringLiteral("dmTest"));
        con = kel::pos::test::OpenEmbeddedConnect(owner.get(), db->path());
    }

    void TearDown() override
    {
        owner.reset();
        db.reset();
    }

    // A query of the module on the read transaction, written through the write transaction.
    template <class Q = TIBCQueryEx> Q* query(const QString& name, const QString& sql)
    {
        auto* q = new Q(owner.get());
        q->setObjectName(name);
        q->SetConnection(con->Connect);
        q->SetTransaction(con->trRead);
        q->SetUpdateTransaction(con->trWrite);
        q->SetSQL(sql);
        return q;
    }

    // One value read through a fresh read-committed transaction (what others see).
    QVariant scalar(const QString& sql)
    {
        TIBCQuery q;
        q.SetConnection(con->Connect);
        TIBCTransaction tr;
        tr.SetIsolationLevel(iblReadOnlyReadCommitted);
        tr.SetDefaultConnection(con->Connect);
        q.SetTransaction(&tr);
        q.SetSQL(sql);
        q.Open();
        const QVariant v = q.IsEmpty() ? QVariant() : q.Fields(0)->Value();
        q.Close();
        tr.Commit();
        return v;
    }

    std::unique_ptr<kel::test::TestDatabase> db;
    std::unique_ptr<QObject> owner;
    TdmConnect* con = nullptr;
};

} // namespace kel::pos::test
