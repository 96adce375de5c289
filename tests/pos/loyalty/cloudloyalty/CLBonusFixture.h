#pragma once
// The CloudLoyalty bonus module over an embedded database: the registration fixture's register
// node 2950 with its sale module and scriptable register, the module as dmBonus with its
// settings pointing at the fake processing service on 127.0.0.1, a clock that lets the
// loopback's packets through, and the service's error dialogs answered and recorded.
#include "FakeCloudServer.h"
#include "RegBillFixture.h"
#include "discount/ExtErrorDlg.h"
#include "fbscript/ScriptRunner.h"
#include "foundation/Logger.h"
#include "foundation/LoggerExt.h"
#include "loyalty/cloudloyalty/CLBonusDM.h"
#include "loyalty/rest/RestClient.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>

namespace kel::pos::test {

// Advances like a ManualClock but lets the loopback's packets through between slices.
class CLTickingClock : public ManualClock {
public:
    using ManualClock::ManualClock;
    void sleep(int ms) override
    {
        advance(ms);
        QThread::usleep(1000);
    }
};

// The module's own area, run over the registration fixture's database.
inline const QStringList CLBonusExtraAreas = {QStringLiteral("36a-pos-cloudloyalty")};

constexpr qint64 kCLCard = 4000000001LL;
inline const QString kCLCardNum = QStringLiteral("2900000000017");
inline const QString kCLPhone = QStringLiteral("+79001234567");
constexpr qint64 kCLCard2 = 4000000002LL;
inline const QString kCLCardNum2 = QStringLiteral("2900000000024");
inline const QString kCLPhone2 = QStringLiteral("+79001112233");
inline const QString kCLKey = QStringLiteral("cl-secret-key-5f3a");

class CLBonusFixture : public RegBillFixture {
protected:
    void SetUp() override
    {
        RegBillFixture::SetUp();
        {
            auto att = db->attach();
            kel::fb::ScriptRunner runner(att);
            for (const QString& area : CLBonusExtraAreas)
                runner.runFile(kel::test::TestDatabase::testdbDir() + QLatin1Char('/') + area + QStringLiteral(".sql"));
            att.detach();
        }
        ticking = std::make_unique<CLTickingClock>(QDateTime(QDate(2026, 12, 14), QTime(12, 0)));
        SetClock(ticking.get());
        SetSleeper(ticking.get());
        TLogger::Reset();
        TLogger::SetProgramName(QStringLiteral("KelPos"));
        TLogger::SetConfig({}, dir + QStringLiteral("/logs"));
        TLogger::Init(3, false);

        cloud = std::make_unique<kel::test::FakeCloudServer>();
        Settings(cloud->Url());
        // A second bonus card the service does not know yet.
        exec(QStringLiteral("update or insert into DIS_CARD (CARD_ID, CARD_NUM, CARDTYPE, CARD_KIND, PHONE) "
                            "values (?, ?, 1, 3, ?) matching (CARD_ID)"),
             {(long long)kCLCard2, kCLCardNum2, kCLPhone2});
        kel::test::FakeCloudServer::Client c;
        c.Card = kCLCardNum;
        c.Phone = kCLPhone;
        c.FullName = QStringLiteral("Иванов Иван");
        c.Email = QStringLiteral("ivanov@example.ru");
        c.Bonuses = 300;
        c.PendingBonuses = 25;
        cloud->AddClient(c);

        // The service's error dialogs: the text is recorded and the dialog closed with OK.
        dialogs.clear();
        watcher = std::make_unique<QTimer>();
        watcher->setInterval(5);
        QObject::connect(watcher.get(), &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = dynamic_cast<TfrmExtErrorDlg*>(w); d && d->isVisible()) {
                    dialogs << d->windowTitle() + QStringLiteral(": ") + d->ErrText->toPlainText();
                    supports << d->SupportText->toPlainText();
                    d->SetModalResult(mrOk);
                }
        });
        watcher->start();
    }
    void TearDown() override
    {
        watcher.reset();
        dmBonus = bonus;
        module.reset();
        cloud.reset();
        RegBillFixture::TearDown();
        TLogger::Reset();
        ticking.reset();
    }

    void Settings(const QString& url, const QString& key = kCLKey, const QString& shopCode = QStringLiteral("A-17"),
                  const QString& shopName = QStringLiteral("Аптека на Ленина"), const QVariant& clKey = {})
    {
        exec(QStringLiteral("update INTEGRATION set BONUS_SYSTEM = 'CloudLoyalty', BONUS_URL = ?, BONUS_KEY = ?, "
                            "BONUS_SHOP_CODE = ?, BONUS_SHOP_NAME = ?, BONUS_SUPPORT = ?, CL_KEY = ?"),
             {url, key, shopCode, shopName, QStringLiteral("8-800-000-00-00"),
              clKey.isNull() ? kel::fb::Value() : kel::fb::Value(clKey.toString())});
    }

    // The module as the factory makes it, made dmBonus for the registration.
    TdmBonusCL& Make()
    {
        dmBonus = bonus;
        module.reset();
        module = std::make_unique<TdmBonusCL>(nullptr);
        module->RestClient()->SetTimeoutMs(3000);
        dmBonus = module.get();
        return *module;
    }

    // A paid bill of the fixture's shift with the bonus card, the points spent spread on its
    // first line as BONSUM; its lines at 123.45 and 10.05.
    void MakeCardBill(qint64 docId, int billType, int add, int pay, std::optional<qint64> refId = {},
                      std::optional<qint64> card = kCLCard)
    {
        TFixtureBillRow row;
        row.DocID = docId;
        row.BillType = billType;
        row.RefID = refId;
        row.Paid = true;
        row.Lines = {{3000000002LL, 1, Money::fromScaled(12345, -2)}, {3000000002LL, 2, Money::fromScaled(1005, -2)}};
        row.CachePay = Money::fromScaled(14355, -2);
        MakeBill(row);
        exec(QStringLiteral("update BILLS set DCARD = ?, BONUS_ADD = ?, BONUS_PAY = ? where DOC_ID = ?"),
             {card ? kel::fb::Value((long long)*card) : kel::fb::Value(), add, pay, (long long)docId});
        if (pay > 0)
            exec(QStringLiteral("update DOCITEM set BONSUM = ? where DOC_ID = ? and NUM = 1"), {pay, (long long)docId});
        window->Open(docId);
    }
    // A bill as the replay finds it: the document in that status (2 closed, 0 open, 3 removed).
    void SetStatus(qint64 docId, int status)
    {
        exec(QStringLiteral("update DOCS set STATUS = ?, CLOSEDATE = iif(? = 2, timestamp '2026-12-14 12:00:05', null) "
                             "where DOC_ID = ?"), {status, status, (long long)docId});
    }
    // A queue row as another run or register left it, made minutesAgo before now.
    void Row(qint64 docId, int op, int minutesAgo, int posId = kRegPos, const QString& tag = QStringLiteral("CloudLoyalty"),
             qint64 tid = -1)
    {
        exec(QStringLiteral("insert into BONUS_DELAY_OPS (DOC_ID, TID, OP, POS_ID, BS_ID, CREATE_TIME) "
                            "values (?, ?, ?, ?, ?, dateadd(-%1 minute to current_timestamp))").arg(minutesAgo),
             {(long long)docId, (long long)(tid < 0 ? docId : tid), op, posId, tag});
    }
    // The queue as an attachment of its own sees it (committed rows only).
    QStringList Queue()
    {
        QStringList rows;
        auto att = db->attach();
        kel::fb::Transaction tr(att);
        for (const auto& r : tr.query(QStringLiteral("select DOC_ID, TID, OP, POS_ID, BS_ID from BONUS_DELAY_OPS "
                                                     "order by DOC_ID, TID")))
            rows << QStringLiteral("%1/%2 op%3 pos%4 %5").arg(r[0].asInt64()).arg(r[1].asInt64()).arg(r[2].asInt())
                        .arg(r[3].asInt()).arg(r[4].asString());
        return rows;
    }
    // The module's log file, whole (written in UTF-8 like the program log).
    QString ModuleLog() const
    {
        if (!module)
            return {};
        QFile f(module->Logger()->LogFile());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll());
    }
    // A request body as Python's json reads it: the values at the given paths, one per line.
    QStringList PyJson(const QByteArray& body, const QStringList& paths)
    {
        QString script = QStringLiteral(
            "import json,sys\n"
            "from decimal import Decimal\n"
            "d=json.loads(sys.stdin.read(), parse_float=Decimal)\n"
            "for p in sys.argv[1:]:\n"
            "    v=d\n"
            "    for k in p.split('.'):\n"
            "        v=v[int(k)] if isinstance(v,list) else v[k]\n"
            "    print(json.dumps(v, ensure_ascii=False, default=str) if not isinstance(v,Decimal) else str(v))\n");
        QProcess py;
        QStringList args{QStringLiteral("-c"), script};
        args << paths;
        // Debian's own python: a python3 found first on PATH may be a version manager's shim that
        // takes seconds to start, and this runs for most requests.
        py.start(QStringLiteral("/usr/bin/python3"), args);
        py.write(body);
        py.closeWriteChannel();
        py.waitForFinished(20000);
        EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
        return QString::fromUtf8(py.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }

    std::unique_ptr<CLTickingClock> ticking;
    std::unique_ptr<kel::test::FakeCloudServer> cloud;
    std::unique_ptr<TdmBonusCL> module;
    std::unique_ptr<QTimer> watcher;
    QStringList dialogs;
    QStringList supports;
};

} // namespace kel::pos::test
