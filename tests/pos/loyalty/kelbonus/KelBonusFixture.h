#pragma once
// The own bonus module over an embedded database (the loyalty frameworks' areas and the bonus
// server's settings) and a fake server's ledger in the test process; register 7, the program log
// in a folder of its own, the warning boxes and shown errors recorded.
#include "DiscountDbFixture.h"
#include "FakeBonusClient.h"
#include "FakeBonusLedger.h"
#include "clock/Clock.h"
#include "foundation/Logger.h"
#include "foundation/db/Connect.h"
#include "foundation/forms/MixFuncWin.h"
#include "loyalty/kelbonus/KelBonusDM.h"

#include <QFile>
#include <QStringDecoder>

namespace kel::pos::test {

inline QStringList KelBonusAreas()
{
    QStringList areas = DiscountAreas();
    areas << QStringLiteral("31-pos-kelbonus");
    return areas;
}

class KelBonusFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        static int run = 0;
        dir = kel::test::TestEnv::tempDir() + QStringLiteral("/kelbonus-%1").arg(++run);
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        clock = std::make_unique<ManualClock>(QDateTime(QDate(2026, 12, 14), QTime(15, 45, 10)));
        SetClock(clock.get());
        SetSleeper(clock.get());
        TLogger::Reset();
        TLogger::SetProgramName(QStringLiteral("KelPos"));
        TLogger::SetConfig({}, dir + QStringLiteral("/logs"));
        TLogger::Init(3, false);

        db = kel::test::TestDatabase::create(KelBonusAreas());
        owner = std::make_unique<QObject>();
        con = OpenEmbeddedConnect(owner.get(), db->path());
        pos.posId = 7;
        ClearBonusRegistry();
        Settings(QStringLiteral("https://bonus1.example/soap"), QStringLiteral("https://bonus2.example/soap"), 12,
                 QStringLiteral("S0VZ"), 3);
        exec(QStringLiteral("update ORGANIZATION set NODE_ID = 101"));
        SetMessageBoxHook([this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons,
                                 QMessageBox::StandardButton) {
            boxes << text;
            return QMessageBox::Ok;
        });
    }
    void TearDown() override
    {
        module.reset();
        SetMessageBoxHook({});
        owner.reset();
        ClearBonusRegistry();
        db.reset();
        TLogger::Reset();
        SetClock(nullptr);
        SetSleeper(nullptr);
    }

    void exec(const QString& sql, const kel::fb::Params& params = {}) { db->execute(sql, params); }
    void Settings(const QString& url, const QString& url2, int predId, const QString& key, int delay)
    {
        exec(QStringLiteral("update INTEGRATION set BONUS_SYSTEM = 'KEL', BONUS_URL = ?, BONUS_URL2 = ?, "
                            "BONUS_PRED_ID = ?, BONUS_KEY = ?"),
             {url, url2, predId, key});
        exec(QStringLiteral("update DIS_OPTIONS set BONUS_DELAY = ?"), {delay});
    }

    // The module as the factory makes it, with the fake client.
    TdmKelBonus& Make(bool badKey = false)
    {
        module.reset();
        client = new TFakeBonusClient(&ledger);
        client->BadKey = badKey;
        module = std::make_unique<TdmKelBonus>(nullptr, client);
        return *module;
    }

    // A bill row as the sale window's query holds it, in memory.
    std::unique_ptr<TMemTable> Bill(qint64 docId, int billType, int cardKind, int add, int pay, qint64 refId = 0,
                                    qint64 cardId = 4'100'000'001)
    {
        auto t = std::make_unique<TMemTable>();
        t->AddField(QStringLiteral("DOC_ID"), ftLargeint);
        t->AddField(QStringLiteral("BILLTYPE"), ftInteger);
        t->AddField(QStringLiteral("REF_ID"), ftLargeint);
        t->AddField(QStringLiteral("DCARD"), ftLargeint);
        t->AddField(QStringLiteral("CARD_KIND"), ftInteger);
        t->AddField(QStringLiteral("BONUS_ADD"), ftInteger);
        t->AddField(QStringLiteral("BONUS_PAY"), ftInteger);
        t->Open();
        t->AppendRecord({docId, billType, refId == 0 ? QVariant() : QVariant(refId), cardId,
                         cardKind == 0 ? QVariant() : QVariant(cardKind), add, pay});
        return t;
    }
    // A document of the database in that status (0 open, 2 closed, 3 deleted).
    void Doc(qint64 docId, int status, int billType = 40)
    {
        exec(QStringLiteral("update or insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, STATUS) values (?, 40, ?, ?) matching (DOC_ID)"),
             {(long long)docId, billType, status});
    }
    // A queue row as another program run or register left it.
    void Row(qint64 docId, qint64 tid, int op, int posId = 7, const QString& tag = QStringLiteral("KEL"),
             const QString& time = QStringLiteral("2026-12-14 10:00:00"))
    {
        exec(QStringLiteral("insert into BONUS_DELAY_OPS (DOC_ID, TID, OP, POS_ID, BS_ID, CREATE_TIME) values (?, ?, ?, ?, ?, ?)"),
             {(long long)docId, (long long)tid, op, posId, tag, time});
    }
    // The queue as an attachment of its own sees it (committed rows only), by creation.
    QStringList Queue()
    {
        QStringList rows;
        auto att = db->attach();
        kel::fb::Transaction tr(att);
        for (const auto& r : tr.query(QStringLiteral("select DOC_ID, TID, OP, POS_ID, BS_ID from BONUS_DELAY_OPS "
                                                     "order by CREATE_TIME, DOC_ID, TID")))
            rows << QStringLiteral("%1/%2 op%3 pos%4 %5").arg(r[0].asInt64()).arg(r[1].asInt64()).arg(r[2].asInt())
                        .arg(r[3].asInt()).arg(r[4].asString());
        return rows;
    }
    QStringList Log() const
    {
        QFile f(TLogger::GetLogFile());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        // The program log is written in UTF-8.
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    bool Logged(const QString& part) const
    {
        for (const QString& l : Log())
            if (l.contains(part))
                return true;
        return false;
    }

    QString dir;
    std::unique_ptr<ManualClock> clock;
    std::unique_ptr<kel::test::TestDatabase> db;
    std::unique_ptr<QObject> owner;
    TdmConnect* con = nullptr;
    TFakeSaleModule pos;
    TFakeBonusLedger ledger;
    TFakeBonusClient* client = nullptr;
    std::unique_ptr<TdmKelBonus> module;
    QStringList boxes;
};

} // namespace kel::pos::test
