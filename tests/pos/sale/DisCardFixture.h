#pragma once
// The card module over an embedded database with the sale, loyalty and card fixtures: the
// connection module as SYSDBA, the sale dictionaries, a fake sale module (register 101), the
// recording external system 9 (claiming numbers from "5555") and bonus client, every question
// answered by the test and every beep counted.
#include "../foundation/db/EmbeddedConnect.h"
#include "FakeSaleModule.h"
#include "RecordingModules.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "fb/Transaction.h"
#include "discount/BonusBaseDM.h"
#include "discount/ExtDiscountManager.h"
#include "foundation/db/MixFuncSys.h"
#include "foundation/dict/SaleDM.h"
#include "foundation/forms/MixFuncWin.h"
#include "sale/DisCardDM.h"
#include "receipt/PosSaleHooks.h"

#include <QDir>
#include <QStringList>
#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace kel::pos::test {

inline QStringList DisCardAreas()
{
    return {QStringLiteral("00-organization"), QStringLiteral("11-pos-forms"), QStringLiteral("12-pos-logon"),
            QStringLiteral("16-pos-startup"),
            QStringLiteral("18b-pos-sync-bills"), QStringLiteral("20-pos-sale"), QStringLiteral("28-pos-loyalty-display"),
            QStringLiteral("35b-pos-discards")};
}

// The external system the fixture makes active, and the numbers it claims.
inline constexpr int kClaimingSystem = 9;
inline const QString kClaimPrefix = QStringLiteral("5555");

struct TAsked {
    QMessageBox::Icon Icon;
    QString Text;
    QMessageBox::StandardButtons Buttons;
    QMessageBox::StandardButton Default;
};

class DisCardFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = kel::test::TestDatabase::create(DisCardAreas());
        exec(QStringLiteral("update or insert into SALETYPES (SALETYPE_ID, SALETYPE_NAME, EXT_CALC) values (9, 'Система 9', 1) "
                            "matching (SALETYPE_ID)"));
        owner = std::make_unique<QObject>();
        con = OpenEmbeddedConnect(owner.get(), db->path());
        pos.posId = 101;
        static int run = 0;
        const QString dir = kel::test::TestEnv::tempDir() + QStringLiteral("/discard-%1").arg(++run);
        QDir().mkpath(dir);
        RecordingPlan() = TRecordingPlan();
        RecordingPlan().log = dir + QStringLiteral("/calls.log");
        RecordingPlan().claimPrefix[kClaimingSystem] = kClaimPrefix;
        ClearExtDiscountRegistry();
        ClearBonusRegistry();
        RegisterRecordingExtDiscount(kClaimingSystem);
        SetBeepHandler([this](int, int) { ++beeps; });
        SetMessageBoxHook([this](QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons,
                                 QMessageBox::StandardButton def) {
            asked.push_back({icon, text, buttons, def});
            if (answers.empty())
                return QMessageBox::No;
            const QMessageBox::StandardButton a = answers.front();
            answers.pop_front();
            return a;
        });
        new TdmSale(owner.get());
        new TdmExtDiscount(owner.get());
        if (withBonus())
            dmBonus = new TRecordingBonus(owner.get());
        else
            TdmBonusBase::Init(owner.get());   // no bonus server set: the base refuses
        module = new TdmDisCard(owner.get());
    }
    void TearDown() override
    {
        SetDisCardDialog({});
        SetMessageBoxHook({});
        SetBeepHandler({});
        owner.reset();
        ClearExtDiscountRegistry();
        ClearBonusRegistry();
        db.reset();
    }
    virtual bool withBonus() const { return true; }
    void exec(const QString& sql, const kel::fb::Params& params = {}) { db->execute(sql, params); }
    // The rows of a select through an attachment of the test's own, as text joined by "|".
    QStringList rows(const QString& sql, const kel::fb::Params& params = {})
    {
        QStringList out;
        auto att = db->attach();
        kel::fb::Transaction tr(att);
        for (const auto& r : tr.query(sql, params)) {
            QStringList cells;
            for (int i = 0; i < r.size(); ++i)
                cells << r[i].asString();
            out << cells.join(u'|');
        }
        return out;
    }
    // Closes the module's connection, so that isql may open the database.
    void disconnect() { con->Connect->Close(); }
    // The lines of the recording log that name one of the hooks.
    static QStringList Calls(const QStringList& hooks)
    {
        QStringList out;
        for (const QString& line : RecordingLog())
            for (const QString& h : hooks)
                if (line.contains(h)) {
                    out << line;
                    break;
                }
        return out;
    }

    std::unique_ptr<kel::test::TestDatabase> db;
    std::unique_ptr<QObject> owner;
    TdmConnect* con = nullptr;
    TFakeSaleModule pos;
    TdmDisCard* module = nullptr;
    int beeps = 0;
    std::vector<TAsked> asked;
    std::deque<QMessageBox::StandardButton> answers;
};

} // namespace kel::pos::test
