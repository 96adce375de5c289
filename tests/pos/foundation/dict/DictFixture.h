/*
 * Each test gets its own database and open connection; a derived SetUp calls this one first and
 * then creates its modules under owner.
 */
#pragma once
// An embedded database with the logon fixture and a connection module attached to it as SYSDBA.
#include "foundation/db/Connect.h"

#include "TestDatabase.h"
#include "fb/Transaction.h"

#include <gtest/gtest.h>

#include <memory>

namespace kel::pos::test {

class DictFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = kel::test::TestDatabase::create({QStringLiteral("00-organization"), QStringLiteral("12-pos-logon")});
        owner = std::make_unique<QObject>();
        con = new TdmConnect(owner.get());
        con->Connect->SetServer(QString());
        con->Connect->SetDatabase(db->path());
        // Virtual, so a derived fixture can connect as another user.
        con->Connect->SetUsername(login());
        con->Connect->Open();
    }
    void TearDown() override
    {
        // The owner goes first: deleting it deletes the connection and modules, its children,
        // while the database they use still exists.
        owner.reset();
        db.reset();
    }
    virtual QString login() const { return QStringLiteral("SYSDBA"); }

    void exec(const QString& sql) { db->execute(sql); }

    std::unique_ptr<kel::test::TestDatabase> db;
    std::unique_ptr<QObject> owner;
    TdmConnect* con = nullptr;
};

} // namespace kel::pos::test
