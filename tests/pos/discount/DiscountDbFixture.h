/*
 * Gives the loyalty tests their common ground: a database, a parent object for the modules, bill
 * rows in memory and a list of the messages shown. SetUp resets the global registries and the
 * recording plan, which would otherwise carry over between tests, and TearDown takes things down
 * from the modules to the database. A derived fixture that overrides either one must call it here
 * too, first in SetUp and last in TearDown.
 */
#pragma once
// An embedded database with the sale and loyalty fixtures, the connection module attached as
// SYSDBA, a fake sale module (register 7) and a fresh recording plan with its log file. Each
// test starts with empty registries and no manager or bonus module.
#include "../foundation/db/EmbeddedConnect.h"
#include "FakeSaleModule.h"
#include "RecordingModules.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "fb/Transaction.h"
#include "discount/BonusBaseDM.h"
#include "discount/DiscountErrors.h"
#include "discount/ExtDiscountManager.h"
#include "foundation/db/MemTable.h"

#include <QDir>
#include <QStringList>
#include <gtest/gtest.h>

#include <memory>

namespace kel::pos::test {

inline QStringList DiscountAreas()
{
    return {QStringLiteral("00-organization"), QStringLiteral("12-pos-logon"), QStringLiteral("16-pos-startup"),
            QStringLiteral("18b-pos-sync-bills"), QStringLiteral("20-pos-sale"), QStringLiteral("22-print-forms"),
            QStringLiteral("28-pos-loyalty-display")};
}

// A bill row as the sale window's query holds it, in memory.
inline std::unique_ptr<TMemTable> MakeBill(qint64 docId, QVariant edsId, int billType = 40, int cardKind = 0,
                                           int bonusAdd = 0, int bonusPay = 0)
{
    // DOC_ID is a 64-bit field because the tests use numbers such as 5000000101. An empty edsId
    // makes a bill without an external system.
    auto t = std::make_unique<TMemTable>();
    t->AddField(QStringLiteral("DOC_ID"), ftLargeint);
    t->AddField(QStringLiteral("BILLTYPE"), ftInteger);
    t->AddField(QStringLiteral("EDS_ID"), ftInteger);
    t->AddField(QStringLiteral("CARD_KIND"), ftInteger);
    t->AddField(QStringLiteral("BONUS_ADD"), ftInteger);
    t->AddField(QStringLiteral("BONUS_PAY"), ftInteger);
    t->Open();
    // Card kind 0 is stored as NULL, while zero points stay zero. The values must keep the order
    // of the fields above.
    t->AppendRecord({docId, billType, edsId, cardKind == 0 ? QVariant() : QVariant(cardKind), bonusAdd, bonusPay});
    return t;
}

class DiscountDbFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = kel::test::TestDatabase::create(DiscountAreas());
        owner = std::make_unique<QObject>();
        con = OpenEmbeddedConnect(owner.get(), db->path());
        pos.posId = 7;
        // The counter lives as long as the process, so each test gets a folder and a call log of
        // its own.
        static int run = 0;
        const QString dir = kel::test::TestEnv::tempDir() + QStringLiteral("/discount-%1").arg(++run);
        QDir().mkpath(dir);
        // The plan is global: replacing it whole drops the faults and prefixes of the last test.
        // The log path is set afterwards because this wipes it too.
        RecordingPlan() = TRecordingPlan();
        RecordingPlan().log = dir + QStringLiteral("/calls.log");
        ClearExtDiscountRegistry();
        ClearBonusRegistry();
        // The presenter holds this fixture, so TearDown removes it before anything else.
        SetDiscountErrorPresenter([this](const std::exception& e) { shown << GetDisplayMessage(e); });
    }
    void TearDown() override
    {
        SetDiscountErrorPresenter({});
        // The connection and the modules parented here go while the database still exists.
        owner.reset();
        ClearExtDiscountRegistry();
        ClearBonusRegistry();
        db.reset();
    }
    void exec(const QString& sql, const kel::fb::Params& params = {}) { db->execute(sql, params); }
    void SaleTypes(std::initializer_list<std::pair<int, int>> rows)
    {
        // Existing rows are removed, so a system left out of the list has no sale type at all; the
        // second number of a pair is its EXT_CALC mark.
        exec(QStringLiteral("delete from SALETYPES"));
        for (auto [id, ext] : rows)
            exec(QStringLiteral("insert into SALETYPES (SALETYPE_ID, SALETYPE_NAME, EXT_CALC) values (?, ?, ?)"),
                 {id, QStringLiteral("Система %1").arg(id), ext});
    }
    // The (DOC_ID, BS_ID) pairs of the queue table, by DOC_ID.
    QStringList QueueRows()
    {
        QStringList rows;
        // A separate attachment sees only committed rows, so a row left in an open transaction
        // does not show up.
        auto att = db->attach();
        kel::fb::Transaction tr(att);
        // A row reads like "100/100 REC7 op1 pos7"; a missing CREATE_TIME adds " no-time" and so
        // breaks an exact comparison.
        for (const auto& r : tr.query(QStringLiteral("select DOC_ID, TID, BS_ID, OP, POS_ID, CREATE_TIME from BONUS_DELAY_OPS order by DOC_ID, TID")))
            rows << QStringLiteral("%1/%2 %3 op%4 pos%5%6").arg(r[0].asInt64()).arg(r[1].asInt64()).arg(r[2].asString())
                        .arg(r[3].asInt()).arg(r[4].asInt()).arg(r[5].isNull() ? QStringLiteral(" no-time") : QString());
        return rows;
    }

    std::unique_ptr<kel::test::TestDatabase> db;
    std::unique_ptr<QObject> owner;
    TdmConnect* con = nullptr;
    TFakeSaleModule pos;
    QStringList shown;
};

} // namespace kel::pos::test
