#pragma once
// An embedded database with the logon and receipt fixtures, the connection module attached as
// SYSDBA, and the dictionary modules the receipt model looks names up in.
#include "../foundation/db/EmbeddedConnect.h"
#include "TestDatabase.h"
#include "foundation/db/Connect.h"
#include "foundation/dict/DepsDM.h"
#include "foundation/dict/MedDM.h"
#include "foundation/dict/MixPosDM.h"
#include "foundation/dict/PartnersDM.h"
#include "foundation/dict/SaleDM.h"
#include "foundation/logon/UserDM.h"
#include "fb/Transaction.h"

#include <gtest/gtest.h>

#include <memory>

namespace kel::pos::test {

inline QStringList SaleAreas()
{
    return {QStringLiteral("00-organization"), QStringLiteral("12-pos-logon"), QStringLiteral("20-pos-sale")};
}

class SaleDbFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = kel::test::TestDatabase::create(SaleAreas());
        owner = std::make_unique<QObject>();
        con = kel::pos::test::OpenEmbeddedConnect(owner.get(), db->path());
        if (withDictionaries()) {
            new TdmUsers(owner.get());
            new TdmDeps(owner.get());
            new TdmSale(owner.get());
            new TdmPartners(owner.get());
            new TdmMed(owner.get());
            new TdmMixPos(owner.get());
        }
    }
    void TearDown() override
    {
        owner.reset();
        db.reset();
    }
    virtual bool withDictionaries() const { return true; }

    // Closes the connection module, so that another process may open the database.
    void disconnect() { con->Connect->Close(); }

    void exec(const QString& sql, const kel::fb::Params& params = {}) { db->execute(sql, params); }

    std::unique_ptr<kel::test::TestDatabase> db;
    std::unique_ptr<QObject> owner;
    TdmConnect* con = nullptr;
};

} // namespace kel::pos::test
