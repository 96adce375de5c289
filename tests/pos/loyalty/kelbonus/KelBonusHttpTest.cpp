// The own bonus module with the real signed client against the fake bonus server on 127.0.0.1:
// what reaches the server for a sale, an annulment, a return and a card replacement, every
// request signed and marked "NeedConfirm: 1"; a lost link and a time-out at each call; a
// certificate TLS refuses, as the cashier's box shows it.
#include "BonusTestKeys.h"
#include "DialogAnswers.h"
#include "FakeBonusServer.h"
#include "KelBonusFixture.h"
#include "OwnCaServer.h"
#include "foundation/db/MixFuncSys.h"
#include "loyalty/rest/HttpExchange.h"

#include <QSslError>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

using namespace kel::pos;
using namespace kel::pos::test;
using kel::test::FakeBonusServer;

namespace {

constexpr qint64 kHttpCard = 4'300'000'001;
constexpr qint64 kHttpSale = 8'700'000'001;
constexpr qint64 kBack = 8'700'000'002;

const kel::test::TTestBonusKey& Key()
{
    static const kel::test::TTestBonusKey key = kel::test::MakeTestBonusKey(QStringLiteral("Фраза аптеки 12"));
    return key;
}

// Advances like a ManualClock but lets the loopback's packets through between slices: 30 s of
// this clock last at least 3 s of the machine's. A call the fake server holds unanswered on
// purpose never gets its answer: its time-out passes without the machine's waits but for its last
// seconds, so that whatever comes after it finds the usual pace.
class TickingClock : public kel::ManualClock {
public:
    using ManualClock::ManualClock;
    void sleep(int ms) override
    {
        advance(ms);
        if (monotonicMs() < quickUntil)
            return;
        QThread::usleep(2000);
    }
    // The server has just read a call it will not answer.
    void Hung() { quickUntil = monotonicMs() + TBonusClient::DefaultTimeoutMs - 5000; }

private:
    qint64 quickUntil = 0;
};

class KelBonusHttpTest : public KelBonusFixture {
protected:
    void SetUp() override
    {
        KelBonusFixture::SetUp();
        auto ticking = std::make_unique<TickingClock>(QDateTime(QDate(2026, 12, 14), QTime(15, 45, 10)));
        tick = ticking.get();
        clock = std::move(ticking);
        SetClock(clock.get());
        SetSleeper(clock.get());
        NewServer();
    }
    // A server of its own; calls planted with Plant(op, Hang) hang on it.
    void NewServer()
    {
        server = std::make_unique<FakeBonusServer>(Key(), 12);
        server->SetBalance(kHttpCard, 100);
        Settings(server->Url(), QString(), 12, Key().Base64, 2);
        hangs.clear();
        server->OnCall([this](const FakeBonusServer::Call& call) {
            if (hangs.removeOne(call.Operation))
                tick->Hung();
        });
    }
    // The failure for the next call of the operation.
    void Plant(const QString& operation, FakeBonusServer::Failure failure)
    {
        server->Fail(operation, failure);
        if (failure == FakeBonusServer::Failure::Hang)
            hangs << operation;
    }
    void TearDown() override
    {
        module.reset();
        server.reset();
        KelBonusFixture::TearDown();
    }
    TdmKelBonus& MakeReal(const QString& passPhrase = Key().PassPhrase)
    {
        module.reset();
        auto* c = new TBonusClient();
        c->SetKeyPassPhrase(passPhrase);
        module = std::make_unique<TdmKelBonus>(nullptr, c);
        return *module;
    }
    // The balance of the card kHttpCard asked for, which must fail: check judges the error.
    void BalanceFails(const std::function<void(const std::exception&)>& check)
    {
        TCardInfo card;
        card.CardID = kHttpCard;
        try {
            module->GetCardBalance(card);
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            check(e);
        }
    }
    // Every request reached the server signed with the pharmacy's key and asking for confirmation.
    void AllSigned()
    {
        for (const FakeBonusServer::Call& call : server->Calls()) {
            EXPECT_TRUE(call.SignatureOk) << call.Operation.toStdString();
            EXPECT_EQ(call.NeedConfirm, QStringLiteral("1")) << call.Operation.toStdString();
        }
    }

    std::unique_ptr<FakeBonusServer> server;
    TickingClock* tick = nullptr;
    QStringList hangs;   // operations whose next call hangs
};

TEST_F(KelBonusHttpTest, SaleReturnAndAnnulment_OverTheWire_EachOperationOnce)
{
    MakeReal();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'|').toStdString();
    TCardInfo card;
    card.CardID = kHttpCard;
    module->GetCardBalance(card);
    EXPECT_EQ(card.BonusSumAll, 100);

    auto sale = Bill(kHttpSale, 40, 3, 10, 4, 0, kHttpCard);
    module->BeforeBill(TBill(sale.get()), TBillItem());
    const qint64 tid = module->TID();
    ASSERT_NE(tid, 0);
    EXPECT_EQ(Queue(), QStringList{QStringLiteral("%1/%2 op1 pos7 KEL").arg(kHttpSale).arg(tid)});
    module->ConfirmBill(TBill(sale.get()), TBillItem());
    EXPECT_TRUE(Queue().isEmpty());
    EXPECT_EQ(server->Confirmations(tid), 1);
    EXPECT_EQ(server->Balance(kHttpCard), 106);

    // The return gives back the accrued points only.
    auto back = Bill(kBack, 42, 3, 0, 0, kHttpSale, kHttpCard);
    module->BeforeBill(TBill(back.get()), TBillItem());
    EXPECT_EQ(Queue(), QStringList{QStringLiteral("%1/%2 op42 pos7 KEL").arg(kHttpSale).arg(kBack)});
    module->ConfirmBill(TBill(back.get()), TBillItem());
    EXPECT_TRUE(Queue().isEmpty());
    EXPECT_EQ(server->Cancellations(tid), 1);
    EXPECT_EQ(server->Balance(kHttpCard), 96);
    const FakeBonusServer::Call& cancel = server->Calls().last();
    EXPECT_EQ(cancel.Operation, QStringLiteral("CancelTransact"));
    EXPECT_EQ(cancel.Args.value(QStringLiteral("DocID")), QString::number(kHttpSale));
    EXPECT_EQ(cancel.Args.value(QStringLiteral("TID")), QStringLiteral("0"));
    EXPECT_EQ(cancel.Args.value(QStringLiteral("AddOnly")), QStringLiteral("true"));
    EXPECT_EQ(server->Operations(), (QStringList{"Logon", "GetBonusSum2", "BillTransact2", "Confirm", "CancelTransact"}));
    AllSigned();
}

TEST_F(KelBonusHttpTest, AbandonedAttemptWhileTheServerIsDown_TheBillClosesWithoutBonus_TheReplayCancelsIt)
{
    MakeReal();
    Doc(kHttpSale, 0);
    auto sale = Bill(kHttpSale, 40, 3, 10, 4, 0, kHttpCard);
    module->BeforeBill(TBill(sale.get()), TBillItem());
    const qint64 tid = module->TID();
    ASSERT_NE(tid, 0);
    // The print failed (no confirmation); the server is out of reach now; the card is taken off.
    server->Fail(QStringLiteral("CancelTransact"), FakeBonusServer::Failure::Offline);
    auto plain = Bill(kHttpSale, 40, 0, 0, 0);
    EXPECT_NO_THROW(module->BeforeBill(TBill(plain.get()), TBillItem()));
    module->ConfirmBill(TBill(plain.get()), TBillItem());
    Doc(kHttpSale, 2);
    EXPECT_EQ(Queue(), QStringList{QStringLiteral("%1/%2 op3 pos7 KEL").arg(kHttpSale).arg(tid)});
    EXPECT_EQ(server->Confirmations(tid), 0);
    // The next replay cancels the transaction although its bill is closed: it never confirms it.
    module->CheckQueue(false);
    EXPECT_TRUE(Queue().isEmpty());
    EXPECT_EQ(server->Confirmations(tid), 0);
    EXPECT_EQ(server->Cancellations(tid), 1);
    EXPECT_EQ(server->Balance(kHttpCard), 100);
    AllSigned();
}

TEST_F(KelBonusHttpTest, Replacement_OverTheWire_ConfirmedAfterTheSavesCommit)
{
    MakeReal();
    const qint64 tid = module->CardReplace(kHttpCard, kHttpCard + 1);
    EXPECT_TRUE(Queue().isEmpty());
    Commit();
    EXPECT_EQ(Queue(), QStringList{QStringLiteral("0/%1 op1 pos7 KEL").arg(tid)});
    module->ConfirmReplace(tid);
    EXPECT_TRUE(Queue().isEmpty());
    EXPECT_EQ(server->Confirmations(tid), 1);
    EXPECT_EQ(server->Balance(kHttpCard + 1), 100);
    AllSigned();
}

TEST_F(KelBonusHttpTest, LinkLostOrTimedOut_AtEachCall_NothingLostNothingDoubled)
{
    using F = FakeBonusServer::Failure;
    for (F failure : {F::Offline, F::Hang, F::Http500}) {
        SCOPED_TRACE(int(failure));
        exec(QStringLiteral("delete from BONUS_DELAY_OPS"));
        NewServer();

        // Logon: the box, the module kept.
        boxes.clear();
        Plant(QStringLiteral("Logon"), failure);
        MakeReal();
        EXPECT_EQ(boxes, QStringList{KelBonusUnavailableText});

        // Balance: the card refused with the client's display text.
        Plant(QStringLiteral("GetBonusSum2"), failure);
        BalanceFails([](const std::exception& e) { EXPECT_EQ(GetDisplayMessage(e), BonusOfflineText); });

        // BillTransact2: no print, no row.
        Plant(QStringLiteral("BillTransact2"), failure);
        auto sale = Bill(kHttpSale, 40, 3, 10, 0, 0, kHttpCard);
        EXPECT_THROW(module->BeforeBill(TBill(sale.get()), TBillItem()), std::exception);
        EXPECT_TRUE(Queue().isEmpty());

        // Confirm: the row stays; the next balance query confirms it first, once.
        module->BeforeBill(TBill(sale.get()), TBillItem());
        const qint64 tid = module->TID();
        Doc(kHttpSale, 2);
        Plant(QStringLiteral("Confirm"), failure);
        module->ConfirmBill(TBill(sale.get()), TBillItem());
        EXPECT_EQ(Queue().size(), 1);
        TCardInfo card;
        card.CardID = kHttpCard;
        module->GetCardBalance(card);
        EXPECT_TRUE(Queue().isEmpty());
        EXPECT_EQ(server->Confirmations(tid), 1);
        EXPECT_EQ(card.BonusSumAll, 110);

        // CancelTransact: the row stays until a replay.
        auto back = Bill(kBack, 41, 3, 0, 0, kHttpSale, kHttpCard);
        module->BeforeBill(TBill(back.get()), TBillItem());
        Doc(kBack, 2, 41);
        Plant(QStringLiteral("CancelTransact"), failure);
        module->ConfirmBill(TBill(back.get()), TBillItem());
        EXPECT_EQ(Queue().size(), 1);
        module->CheckQueue(false);
        EXPECT_TRUE(Queue().isEmpty());
        EXPECT_EQ(server->Cancellations(tid), 1);
        EXPECT_EQ(server->Balance(kHttpCard), 100);

        // CardReplace: the save is refused.
        Plant(QStringLiteral("CardReplace"), failure);
        EXPECT_THROW(module->CardReplace(kHttpCard, kHttpCard + 1), std::exception);
        Rollback();
        EXPECT_TRUE(Queue().isEmpty());
    }
}

TEST_F(KelBonusHttpTest, WrongPassPhrase_StartSaysServerNotAvailable_EveryCallNamesTheKey)
{
    MakeReal(QStringLiteral("не та фраза"));
    EXPECT_EQ(boxes, QStringList{KelBonusUnavailableText});
    EXPECT_TRUE(Logged(QStringLiteral("TdmKelBonus.InitError: ")));
    BalanceFails([](const std::exception& e) { EXPECT_EQ(GetDisplayMessage(e), BonusNoKeyText); });
    EXPECT_TRUE(server->Calls().isEmpty());
}

// A certificate TLS refuses is no fault of the network: the box the sale window raises when the
// card's balance fails reads the refusal on its first line, then "Бонус-сервер недоступен!";
// what TLS said is behind "Подробно".
TEST_F(KelBonusHttpTest, ACertificateRefused_TheCardsBoxNamesTheRefusalOnItsFirstLine)
{
    ASSERT_TRUE(QSslSocket::supportsSsl());
    QTemporaryDir tmp;
    kel::test::OwnCaServer tls(tmp.path());
    ASSERT_TRUE(tls.ok());
    ASSERT_TRUE(tls.present(kel::test::OwnCaServer::Cert::Expired));
    // The authority is trusted through CAFile: only the date is wrong.
    const QString ini = tmp.filePath(QStringLiteral("KelDB.ini"));
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Net]\r\nCAFile=" + tls.caFile().toUtf8() + "\r\n");
    }
    THttpExchange::SetIniFile(ini);
    SetBeepHandler([](int, int) {});
    struct Restore {
        ~Restore()
        {
            THttpExchange::SetIniFile(QStringLiteral("KelDB.ini"));
            SetBeepHandler({});
        }
    } restore;
    const QString url = tls.url(QStringLiteral("/soap/IBonusServer"));
    Settings(url, QString(), 12, Key().Base64, 2);
    MakeReal();
    EXPECT_EQ(boxes, QStringList{KelBonusUnavailableText});
    BalanceFails([&](const std::exception& e) {
        DialogAnswers answers;
        QString text;
        QString details;
        answers.Box([&](QMessageBox* box) {
            text = box->text();
            details = box->detailedText();
            box->button(QMessageBox::Ok)->click();
        });
        TfrmErrorDlg::ShowException(e);
        EXPECT_TRUE(answers.AllAnswered());
        EXPECT_EQ(text.split(QStringLiteral("\r\n")),
                  (QStringList{QStringLiteral("Бонус-сервер %1 не вызван: сертификат сервера 127.0.0.1 отклонён: срок его действия истёк 02.01.2020")
                                   .arg(url),
                               BonusOfflineText}));
        EXPECT_TRUE(details.contains(QSslError(QSslError::CertificateExpired).errorString())) << details.toStdString();
    });
    EXPECT_EQ(tls.served, 0);
}

} // namespace
