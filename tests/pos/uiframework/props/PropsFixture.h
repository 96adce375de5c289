#pragma once
// An embedded database with the logon parameters and the goods properties (testdb
// 21-pos-props), a connection module as the logon leaves it, the logon parameters and the
// properties module.
#include "../../foundation/db/EmbeddedConnect.h"
#include "uiframework/props/PropsDM.h"

#include "foundation/KelConst.h"
#include "foundation/db/Connect.h"
#include "foundation/logon/ParamDM.h"

#include "TestDatabase.h"
#include "fb/Transaction.h"

#include <gtest/gtest.h>

#include <memory>

namespace kel::pos::test {

class PropsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        glProgID = pidPOS;
        db = kel::test::TestDatabase::create(
            {QStringLiteral("00-organization"), QStringLiteral("12-pos-logon"), QStringLiteral("21-pos-props")});
        owner = std::make_unique<QObject>();
        con = kel::pos::test::OpenEmbeddedConnect(owner.get(), db->path());
        params = new TglParams(owner.get());
        props = new TdmProps(owner.get());
    }
    void TearDown() override
    {
        owner.reset();
        db.reset();
    }

    // Written and committed through a connection of its own (what another workstation does).
    void exec(const QString& sql) { db->execute(sql); }

    std::unique_ptr<kel::test::TestDatabase> db;
    std::unique_ptr<QObject> owner;
    TdmConnect* con = nullptr;
    TglParams* params = nullptr;
    TdmProps* props = nullptr;
};

} // namespace kel::pos::test
