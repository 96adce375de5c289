// The own bonus module against a fake server's ledger: settings and start, balances, the bill's
// transaction and its confirmation, annulments and returns, card replacements, and the replay of
// the queue settled by the bills.
#include "KelBonusFixture.h"

using namespace kel::pos;
using namespace kel::pos::test;

namespace {

// The card exceeds the signed 32-bit range and the documents exceed 2^32, so an id narrowed
// anywhere would break the comparisons.
constexpr qint64 kCard = 4'100'000'001;
constexpr qint64 kSale = 8'500'000'001;
constexpr qint64 kAnnul = 8'500'000'002;

// Queue() gives each row as "DOC_ID/TID op pos system", and the meaning of TID depends on the
// operation. For op 1 it is the server's transaction, with DOC_ID 0 for a card replacement. For op
// 41 and 42 DOC_ID is the sale being taken back and TID is the document of the annulment or
// return.
class KelBonusTest : public KelBonusFixture {};

// ---- creation ----

TEST_F(KelBonusTest, Create_InitGetsTheSettings_LogsOnOnce_NoBox)
{
    Make();
    EXPECT_TRUE(client->InitArgs.Called);
    EXPECT_EQ(client->InitArgs.PredID, 12);
    EXPECT_EQ(client->InitArgs.NodeID, 101);
    EXPECT_EQ(client->InitArgs.FirstURL, QStringLiteral("https://bonus1.example/soap"));
    EXPECT_EQ(client->InitArgs.SecondURL, QStringLiteral("https://bonus2.example/soap"));
    EXPECT_EQ(client->InitArgs.PrivKey, QStringLiteral("S0VZ"));
    EXPECT_EQ(client->InitArgs.BonusDelay, 3);
    EXPECT_FALSE(module->DemoMode());
    // The whole list is compared, so a second logon or any other request at the start would fail
    // here.
    EXPECT_EQ(ledger.Requests(), QStringList{QStringLiteral("Logon  -> applied")});
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'|').toStdString();
}

TEST_F(KelBonusTest, Create_FailedStart_ShowsServerNotAvailable_ModuleKept_LaterCallsTryAgain)
{
    struct Case {
        const char* name;
        int predId;
        QString key;
        bool badKey;
        bool offline;
        QString laterError;   // a balance query after the start; empty: it works
    };
    // All four show the same box at the start, and the particular reason comes out only at the
    // next call. The last case has no later error: its fault is spent on the start's Logon, so the
    // balance query can log on again and succeed.
    const Case cases[] = {
        {"company code 0", 0, QStringLiteral("S0VZ"), false, false, BonusNoUrlText},
        {"no key", 12, QString(), false, false, BonusNoKeyText},
        {"key fails its test", 12, QStringLiteral("S0VZ"), true, false, BonusNoKeyText},
        {"server out of reach", 12, QStringLiteral("S0VZ"), false, true, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        // Written before Make, because the module takes its settings while it is being created.
        Settings(QStringLiteral("https://bonus1.example/soap"), QString(), c.predId, c.key, 0);
        if (c.offline)
            ledger.Fail(QStringLiteral("Logon"), TFakeFault::Offline);
        Make(c.badKey);
        EXPECT_EQ(boxes, QStringList{KelBonusUnavailableText});
        EXPECT_FALSE(module->DemoMode());
        EXPECT_TRUE(Logged(QStringLiteral("TdmKelBonus.InitError: ")));
        TCardInfo card;
        card.CardID = kCard;
        if (c.laterError.isEmpty()) {
            ledger.SetBalance(kCard, 40);
            module->GetCardBalance(card);
            EXPECT_EQ(card.BonusSumAll, 40);
        } else {
            try {
                module->GetCardBalance(card);
                ADD_FAILURE() << "no error";
            } catch (const std::exception& e) {
                EXPECT_EQ(GetDisplayMessage(e), c.laterError);
            }
        }
    }
}

TEST_F(KelBonusTest, Demo_AnyCase_BalanceEqualSumsBelow300_NothingSentOrQueued_ReplacementRefused)
{
    Settings(QStringLiteral("demo"), QString(), 12, QStringLiteral("S0VZ"), 0);
    Make();
    EXPECT_TRUE(module->DemoMode());
    EXPECT_FALSE(client->InitArgs.Called);
    EXPECT_EQ(boxes, QStringList{KelBonusDemoText});
    EXPECT_TRUE(Logged(KelBonusDemoText));
    // The demo sum is only bounded, not fixed, so it is asked for repeatedly: each answer must lie
    // in 0..299 and be wholly available.
    for (int i = 0; i < 20; ++i) {
        TCardInfo card;
        card.CardID = kCard;
        module->GetCardBalance(card);
        EXPECT_GE(card.BonusSumAll, 0);
        EXPECT_LT(card.BonusSumAll, 300);
        EXPECT_EQ(card.BonusSumEnable, card.BonusSumAll);
    }
    // A row with a closed bill is one that the replay would confirm outside demo mode. Here it has
    // to survive CheckQueue.
    Row(kSale, 77, 1);
    Doc(kSale, 2);
    module->CheckQueue(false);
    // Bill takes the document, its type (40 sale, 41 annulment, 42 return), the card kind (3 is a
    // bonus card), the points added and paid, the sale referred to and the card.
    auto sale = Bill(kSale + 1, 40, 3, 10, 5);
    module->BeforeBill(TBill(sale.get()), TBillItem());
    module->ConfirmBill(TBill(sale.get()), TBillItem());
    auto annul = Bill(kAnnul, 41, 3, 0, 0, kSale);
    module->BeforeBill(TBill(annul.get()), TBillItem());
    module->ConfirmBill(TBill(annul.get()), TBillItem());
    EXPECT_TRUE(ledger.Requests().isEmpty()) << ledger.Requests().join(u'|').toStdString();
    // Only the row put in by hand is left: neither the sale nor the annulment added one.
    EXPECT_EQ(Queue(), QStringList{QStringLiteral("8500000001/77 op1 pos7 KEL")});
    try {
        module->CardReplace(kCard, kCard + 1);
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_EQ(GetDisplayMessage(e), BonusNoUrlText);
    }
}

// ---- balances ----

TEST_F(KelBonusTest, Balance_ReplaysTheQueueFirst_AsksForToday_Logs)
{
    Make();
    ledger.SetBalance(kCard, 100);
    // A sale of an earlier run whose confirmation failed.
    auto sale = Bill(kSale, 40, 3, 7, 0, 0, kCard);
    module->BeforeBill(TBill(sale.get()), TBillItem());
    const qint64 tid = module->TID();
    // Status 2 marks the bill as closed, which is what lets the replay confirm its row; with the
    // bill open the row would be left.
    Doc(kSale, 2);
    // The fault hits one request. ConfirmBill uses it up, and the replay before the balance then
    // gets through.
    ledger.Fail(QStringLiteral("Confirm"), TFakeFault::Offline);
    module->ConfirmBill(TBill(sale.get()), TBillItem());
    EXPECT_EQ(Queue(), QStringList{QStringLiteral("8500000001/%1 op1 pos7 KEL").arg(tid)});
    EXPECT_TRUE(Logged(QStringLiteral("TdmKelBonus.ConfirmBillError: Connection refused")));

    TCardInfo card;
    card.CardID = kCard;
    module->GetCardBalance(card);
    // The 100 at the server plus the 7 of the replayed sale. Had the balance been asked for first,
    // it would have shown 100.
    EXPECT_EQ(card.BonusSumAll, 107);
    EXPECT_EQ(card.BonusSumEnable, 107);
    // The balance is asked for by date, with the time at midnight, unlike the bill's transaction,
    // which carries its time.
    EXPECT_EQ(client->LastBalanceDate, QDateTime(QDate(2026, 12, 14), QTime(0, 0)));
    EXPECT_TRUE(Queue().isEmpty());
    const QStringList requests = ledger.Requests();
    ASSERT_GE(requests.size(), 2);
    // The order matters as much as the content: the confirmation must come directly before the
    // balance request.
    EXPECT_EQ(requests[requests.size() - 2], QStringLiteral("Confirm tid=%1 -> applied").arg(tid));
    EXPECT_EQ(requests.last(), QStringLiteral("GetBonusSum2 card=%1 -> applied").arg(kCard));
    EXPECT_TRUE(Logged(QStringLiteral("TdmKelBonus.GetBonusSum CardID=%1 Sum=107, SumEnable=107").arg(kCard)));
}

TEST_F(KelBonusTest, Balance_RefusedRowOrServerOutOfReach_CardRefused)
{
    Make();
    Row(0, 5'000'000'999, 1);   // a replacement the server does not know
    TCardInfo card;
    card.CardID = kCard;
    try {
        module->GetCardBalance(card);
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_TRUE(GetDisplayMessage(e).contains(QStringLiteral("5000000999"))) << GetDisplayMessage(e).toStdString();
    }
    // A refused row stays in the queue, and the balance is not even requested: a sum that leaves
    // out waiting operations would be wrong.
    EXPECT_EQ(Queue().size(), 1);
    EXPECT_TRUE(Logged(QStringLiteral("TdmKelBonus.CheckQueue (DOC_ID 0 TID 5000000999 OP 1)Error: ")));
    EXPECT_EQ(ledger.Requests().filter(QStringLiteral("GetBonusSum2")).size(), 0);

    // With the queue emptied the replay has nothing to send, so the fault below meets the balance
    // request itself.
    exec(QStringLiteral("delete from BONUS_DELAY_OPS"));
    ledger.Fail(QStringLiteral("GetBonusSum2"), TFakeFault::Offline);
    try {
        module->GetCardBalance(card);
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_EQ(GetDisplayMessage(e), BonusOfflineText);
    }
}

// ---- sale ----

TEST_F(KelBonusTest, Sale_RowCommittedBeforeThePrint_ConfirmedAndDeletedAfter)
{
    Make();
    auto sale = Bill(kSale, 40, 3, 12, 30, 0, kCard);
    module->BeforeBill(TBill(sale.get()), TBillItem());
    const qint64 tid = module->TID();
    // The fake server's numbers lie above 2^32, which shows that the transaction keeps its 64 bits
    // in the module and in the row.
    EXPECT_GT(tid, qint64(1) << 32);
    EXPECT_EQ(client->LastBillDate, QDateTime(QDate(2026, 12, 14), QTime(15, 45, 10)));
    // Seen by another attachment: committed, not only posted.
    EXPECT_EQ(Queue(), QStringList{QStringLiteral("8500000001/%1 op1 pos7 KEL").arg(tid)});
    // Still open at this moment: the receipt has not been printed, and until then the transaction
    // must remain one that can be cancelled.
    EXPECT_EQ(ledger.Find(tid)->State, QStringLiteral("open"));
    EXPECT_TRUE(Logged(QStringLiteral("TdmKelBonus.BeforeBill CardID=%1 BonusAdd=12 BonusPay=30 DocID=%2").arg(kCard).arg(kSale)));

    module->ConfirmBill(TBill(sale.get()), TBillItem());
    // Cleared together with the row, which is why the second ConfirmBill below has nothing to
    // send.
    EXPECT_EQ(module->TID(), 0);
    EXPECT_EQ(ledger.Find(tid)->State, QStringLiteral("confirmed"));
    EXPECT_TRUE(Queue().isEmpty());
    EXPECT_TRUE(Logged(QStringLiteral("TdmKelBonus.ConfirmBillOk")));
    // The confirmation of a bill that the start's replay settled: nothing sent again.
    module->ConfirmBill(TBill(sale.get()), TBillItem());
    EXPECT_EQ(ledger.Applied(QStringLiteral("Confirm")), 1);
    // Counts the requests as well as the applied ones, since a repeated confirmation would change
    // nothing in the ledger and so escape the first check.
    EXPECT_EQ(ledger.Requests().filter(QStringLiteral("Confirm ")).size(), 1);
}

TEST_F(KelBonusTest, Sale_NotABonusBill_SendsNothing)
{
    Make();
    // Each entry is an offset for the document id, then card kind, points added and points paid. A
    // bill needs both a bonus card and some points to reach the server.
    const std::pair<int, std::array<int, 3>> cases[] = {
        {1, {3, 0, 0}},    // bonus card, no points
        {2, {2, 10, 0}},   // a discount card
        {3, {0, 10, 0}},   // no card
    };
    for (const auto& [n, c] : cases) {
        auto sale = Bill(kSale + n, 40, c[0], c[1], c[2]);
        module->BeforeBill(TBill(sale.get()), TBillItem());
        module->ConfirmBill(TBill(sale.get()), TBillItem());
    }
    EXPECT_EQ(ledger.Requests(), QStringList{QStringLiteral("Logon  -> applied")});
    EXPECT_TRUE(Queue().isEmpty());
}

TEST_F(KelBonusTest, Sale_ServerRefusesOrOutOfReach_BillStops_NoRow)
{
    Make();
    // One fault is set for each round. The same document can serve twice because a failed
    // BeforeBill leaves no row behind.
    for (TFakeFault fault : {TFakeFault::Offline, TFakeFault::Fault}) {
        ledger.Fail(QStringLiteral("BillTransact2"), fault);
        auto sale = Bill(kSale, 40, 3, 5, 0);
        try {
            module->BeforeBill(TBill(sale.get()), TBillItem());
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            if (fault == TFakeFault::Offline)
                EXPECT_EQ(GetDisplayMessage(e), BonusOfflineText);
            else
                EXPECT_TRUE(GetDisplayMessage(e).contains(QStringLiteral("отклонена")));
        }
        // With no transaction held and no row written, there is nothing to settle later; the error
        // itself is what stops the bill before the print.
        EXPECT_EQ(module->TID(), 0);
        EXPECT_TRUE(Queue().isEmpty());
    }
}

TEST_F(KelBonusTest, Sale_SecondAttemptAfterAFailedPrint_CancelsTheFirstTransaction_OneRowLeft)
{
    Make();
    Doc(kSale, 0);
    auto sale = Bill(kSale, 40, 3, 5, 2);
    module->BeforeBill(TBill(sale.get()), TBillItem());
    const qint64 first = module->TID();
    // The register failed: no ConfirmBill. The cashier tries again.
    module->BeforeBill(TBill(sale.get()), TBillItem());
    const qint64 second = module->TID();
    EXPECT_NE(first, second);
    EXPECT_EQ(ledger.Find(first)->State, QStringLiteral("cancelled"));
    EXPECT_EQ(Queue(), QStringList{QStringLiteral("8500000001/%1 op1 pos7 KEL").arg(second)});
    // A cancellation that cannot be made stops the next attempt; the row stays for it.
    ledger.Fail(QStringLiteral("CancelTransact"), TFakeFault::Offline);
    EXPECT_THROW(module->BeforeBill(TBill(sale.get()), TBillItem()), std::exception);
    EXPECT_EQ(Queue(), QStringList{QStringLiteral("8500000001/%1 op1 pos7 KEL").arg(second)});
    // Still 2: the third attempt broke off at the cancellation and did not ask for another
    // transaction while the old one stood.
    EXPECT_EQ(ledger.Requests().filter(QStringLiteral("BillTransact2")).size(), 2);
    // The bill, now without points, still takes the old transaction back before it prints.
    auto plain = Bill(kSale, 40, 3, 0, 0);
    // A bill without points normally sends nothing, but the row from the earlier attempt must
    // still be settled. Skipping it would leave a row that the replay confirms once this bill is
    // closed.
    module->BeforeBill(TBill(plain.get()), TBillItem());
    EXPECT_EQ(ledger.Find(second)->State, QStringLiteral("cancelled"));
    EXPECT_TRUE(Queue().isEmpty());
}

// ---- annulment and return ----

TEST_F(KelBonusTest, AnnulmentAndReturn_RowBeforeThePrint_CancelAfter_AddOnlyForTheReturn)
{
    struct Case {
        int billType;
        bool addOnly;
        int balanceAfter;   // 100 before, the sale added 10 and paid 4
    };
    // The sale makes 100 + 10 - 4 = 106. An annulment undoes both parts, 106 - 10 + 4 = 100; a
    // return takes back only the accrued points, 106 - 10 = 96.
    for (const Case c : {Case{41, false, 100}, Case{42, true, 96}}) {
        SCOPED_TRACE(c.billType);
        exec(QStringLiteral("delete from BONUS_DELAY_OPS"));
        // Both rounds use the same document ids, so the ledger and the queue start empty each
        // time; otherwise the first round's cancellation would count in the second.
        ledger = TFakeBonusLedger();
        ledger.SetBalance(kCard, 100);
        Make();
        auto sale = Bill(kSale, 40, 3, 10, 4, 0, kCard);
        module->BeforeBill(TBill(sale.get()), TBillItem());
        module->ConfirmBill(TBill(sale.get()), TBillItem());
        ASSERT_EQ(ledger.Balance(kCard), 106);

        auto back = Bill(kAnnul, c.billType, 3, 0, 0, kSale, kCard);
        module->BeforeBill(TBill(back.get()), TBillItem());
        EXPECT_EQ(Queue(), QStringList{QStringLiteral("8500000001/8500000002 op%1 pos7 KEL").arg(c.billType)});
        // Nothing may be cancelled before the print: if the register fails, the sale still stands
        // and its points with it. The row alone records the intention.
        EXPECT_EQ(ledger.Requests().filter(QStringLiteral("CancelTransact")).size(), 0);
        module->ConfirmBill(TBill(back.get()), TBillItem());
        EXPECT_EQ(ledger.Requests().filter(QStringLiteral("CancelTransact")),
                  QStringList{QStringLiteral("CancelTransact doc=%1 tid=0 addOnly=%2 -> applied").arg(kSale).arg(c.addOnly ? 1 : 0)});
        EXPECT_EQ(ledger.Balance(kCard), c.balanceAfter);
        EXPECT_TRUE(Queue().isEmpty());
        // Confirmed once more (the start's settling of the last bill): nothing sent.
        module->ConfirmBill(TBill(back.get()), TBillItem());
        EXPECT_EQ(ledger.Requests().filter(QStringLiteral("CancelTransact")).size(), 1);
    }
}

TEST_F(KelBonusTest, Return_CancellationFails_RowKept_NoErrorOut_ReplayedWhenTheReturnIsClosed)
{
    Make();
    auto back = Bill(kAnnul, 42, 3, 0, 0, kSale, kCard);
    module->BeforeBill(TBill(back.get()), TBillItem());
    ledger.Fail(QStringLiteral("CancelTransact"), TFakeFault::Offline);
    // The error is only logged, because the receipt is already printed at this point and the
    // waiting row is enough to finish the job.
    EXPECT_NO_THROW(module->ConfirmBill(TBill(back.get()), TBillItem()));
    EXPECT_TRUE(Logged(QStringLiteral("TdmKelBonus.ReturnBonusError: Connection refused")));
    EXPECT_EQ(Queue(), QStringList{QStringLiteral("8500000001/8500000002 op42 pos7 KEL")});
    // The return has to be closed for the replay to send its cancellation; an open one is left
    // waiting.
    Doc(kAnnul, 2, 42);
    module->CheckQueue(false);
    EXPECT_TRUE(Queue().isEmpty());
    // This ledger holds no sale for the document, so the replayed request may be recorded as
    // applied or as a repeat, and either counts. The failed first attempt is neither, which leaves
    // 1.
    EXPECT_EQ(ledger.Requests().filter(QStringLiteral("-> applied")).filter(QStringLiteral("CancelTransact")).size() +
                  ledger.Requests().filter(QStringLiteral("-> repeat")).filter(QStringLiteral("CancelTransact")).size(),
              1);
}

TEST_F(KelBonusTest, AnnulmentWithoutBonusCard_SendsAndQueuesNothing)
{
    Make();
    // Card kind 2 is not a bonus card, so the sale it refers to has no points to take back.
    auto back = Bill(kAnnul, 41, 2, 0, 0, kSale);
    module->BeforeBill(TBill(back.get()), TBillItem());
    module->ConfirmBill(TBill(back.get()), TBillItem());
    EXPECT_TRUE(Queue().isEmpty());
    EXPECT_EQ(ledger.Requests(), QStringList{QStringLiteral("Logon  -> applied")});
}

// ---- card replacement ----

TEST_F(KelBonusTest, CardReplace_RowRidesTheCardSave_CommitKeepsRollbackDrops_ConfirmDeletes)
{
    Make();
    ledger.SetBalance(kCard, 50);
    // The save rolled back: no row, the server's transaction stays unconfirmed.
    const qint64 dropped = module->CardReplace(kCard, kCard + 1);
    EXPECT_TRUE(Logged(QStringLiteral("TdmKelBonus.CardReplace OldCard=%1 NewCard=%2").arg(kCard).arg(kCard + 1)));
    EXPECT_TRUE(Queue().isEmpty());   // not committed yet
    Rollback();
    EXPECT_TRUE(Queue().isEmpty());
    // The number is gone from the register along with the row, so nothing here can confirm this
    // transaction any more.
    EXPECT_EQ(ledger.Find(dropped)->State, QStringLiteral("open"));

    // The save committed: the row came with it.
    const qint64 tid = module->CardReplace(kCard, kCard + 2);
    Commit();
    EXPECT_EQ(Queue(), QStringList{QStringLiteral("0/%1 op1 pos7 KEL").arg(tid)});
    module->ConfirmReplace(tid);
    EXPECT_TRUE(Queue().isEmpty());
    EXPECT_TRUE(Logged(QStringLiteral("TdmKelBonus.ConfirmReplaceOk")));
    // The confirmation moves the whole balance from the old card to the new one.
    EXPECT_EQ(ledger.Balance(kCard + 2), 50);
    EXPECT_EQ(ledger.Balance(kCard), 0);
    // A transaction number of 0 stands for no replacement and sends nothing, so the count below
    // stays at 1.
    module->ConfirmReplace(0);
    EXPECT_EQ(ledger.Requests().filter(QStringLiteral("Confirm ")).size(), 1);
}

TEST_F(KelBonusTest, CardReplace_Failures_RefusedSaveOrRowWaits_SeveralWaitSideBySide)
{
    Make();
    ledger.Fail(QStringLiteral("CardReplace"), TFakeFault::Offline);
    try {
        module->CardReplace(kCard, kCard + 1);
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_EQ(GetDisplayMessage(e), BonusOfflineText);
    }
    Rollback();
    EXPECT_TRUE(Queue().isEmpty());

    const qint64 a = module->CardReplace(kCard, kCard + 1);
    Commit();
    // Both rows have DOC_ID 0 and differ only by transaction, so the second must neither replace
    // the first nor be taken for a second attempt of the same bill.
    const qint64 b = module->CardReplace(kCard + 5, kCard + 6);
    Commit();
    // Two faults, one for each ConfirmReplace; the replay that follows meets none.
    ledger.Fail(QStringLiteral("Confirm"), TFakeFault::Offline, 2);
    module->ConfirmReplace(a);
    module->ConfirmReplace(b);
    EXPECT_TRUE(Logged(QStringLiteral("TdmKelBonus.ConfirmReplaceError: Connection refused")));
    EXPECT_EQ(Queue().size(), 2);
    module->CheckQueue(false);
    EXPECT_TRUE(Queue().isEmpty());
    EXPECT_EQ(ledger.Find(a)->State, QStringLiteral("confirmed"));
    EXPECT_EQ(ledger.Find(b)->State, QStringLiteral("confirmed"));
}

// ---- the replay ----

TEST_F(KelBonusTest, CheckQueue_SettlesEachRowByItsBill_OtherTagsAndRegistersUntouched)
{
    Make();
    // Transactions the server holds for the rows below.
    const qint64 tClosed = ledger.BillTransact(kCard, 9'000'000'001, 5, 0);
    const qint64 tGone = ledger.BillTransact(kCard, 9'000'000'002, 5, 0);
    const qint64 tOpen = ledger.BillTransact(kCard, 9'000'000'003, 5, 0);
    const qint64 tSale = ledger.BillTransact(kCard, 9'000'000'004, 5, 0);
    // Sales 4 and 5 are confirmed beforehand, as the rows for them are about taking back a
    // finished sale.
    ledger.Confirm(tSale);
    const qint64 tSale2 = ledger.BillTransact(kCard, 9'000'000'005, 5, 0);
    ledger.Confirm(tSale2);
    const qint64 tReplace = ledger.CardReplace(kCard, kCard + 1);
    // Setting up the ledger left requests of its own; mid(before) cuts them off, so that only
    // those of the replay are compared.
    const int before = int(ledger.Requests().size());

    // Status 2 is closed, 0 open and 3 deleted. Bill 9000000002 gets no document at all, which is
    // how a bill that is gone looks to the replay.
    Doc(9'000'000'001, 2);
    Doc(9'000'000'003, 0);
    Doc(9'000'000'011, 2, 41);   // the annulment of sale 4, registered
    Doc(9'000'000'012, 3, 42);   // a return of sale 5, deleted: never registered
    Doc(9'000'000'013, 0, 42);   // a return of sale 5, still open
    struct RowCase {
        qint64 doc, tid;
        int op;
    };
    const RowCase rows[] = {
        {9'000'000'001, tClosed, 1},           // closed bill: confirmed
        {9'000'000'002, tGone, 1},             // bill gone: its transaction cancelled
        {9'000'000'003, tOpen, 1},             // bill open: left
        {9'000'000'004, 9'000'000'011, 41},    // registered annulment: cancelled
        {9'000'000'005, 9'000'000'012, 42},    // return never registered: dropped
        {9'000'000'005, 9'000'000'013, 42},    // return open: left
        {9'000'000'005, 0, 42},                // written without its bill: cancelled as it is
        {0, tReplace, 1},                      // a replacement: confirmed
        {9'000'000'006, 0, 9},                 // an unknown operation: dropped
    };
    int minute = 0;
    // Each row is a minute younger than the one before, 10:01 to 10:09, which fixes the order of
    // the requests expected below.
    for (const RowCase& r : rows)
        Row(r.doc, r.tid, r.op, 7, QStringLiteral("KEL"), QStringLiteral("2026-12-14 10:%1:00").arg(++minute, 2, 10, QChar(u'0')));
    Row(9'000'000'001, 1, 1, 8);                                         // another register
    Row(9'000'000'001, 2, 40, 7, QStringLiteral("CloudLoyalty"));        // another system

    module->CheckQueue(false);
    // Nine rows give five requests: two rows are left for their open bills, and two are dropped
    // without asking the server. A lost sale is cancelled by its own transaction, an annulment or
    // return by the sale's document with tid 0.
    EXPECT_EQ(ledger.Requests().mid(before), (QStringList{
        QStringLiteral("Confirm tid=%1 -> applied").arg(tClosed),
        QStringLiteral("CancelTransact doc=9000000002 tid=%1 addOnly=0 -> applied").arg(tGone),
        QStringLiteral("CancelTransact doc=9000000004 tid=0 addOnly=0 -> applied"),
        QStringLiteral("CancelTransact doc=9000000005 tid=0 addOnly=1 -> applied"),
        QStringLiteral("Confirm tid=%1 -> applied").arg(tReplace)}));
    // The two open bills wait for a later replay. The other register's row and the other system's
    // row would have been settled too if the replay selected by document alone.
    EXPECT_EQ(Queue(), (QStringList{
        QStringLiteral("9000000001/1 op1 pos8 KEL"),
        QStringLiteral("9000000001/2 op40 pos7 CloudLoyalty"),
        QStringLiteral("9000000003/%1 op1 pos7 KEL").arg(tOpen),
        QStringLiteral("9000000005/9000000013 op42 pos7 KEL")}));
}

TEST_F(KelBonusTest, CheckQueue_OldestFirst_StopsAtTheFirstFailure_AtStartQuietly_BeforeBalanceRaising)
{
    Make();
    const qint64 t1 = ledger.CardReplace(kCard, kCard + 1);
    const qint64 t2 = ledger.CardReplace(kCard + 3, kCard + 4);
    // Written in the other order, the older one by its time.
    Row(0, t2, 1, 7, QStringLiteral("KEL"), QStringLiteral("2026-12-14 10:05:00"));
    Row(0, t1, 1, 7, QStringLiteral("KEL"), QStringLiteral("2026-12-14 10:01:00"));
    const int before = int(ledger.Requests().size());
    ledger.Fail(QStringLiteral("Confirm"), TFakeFault::Fault);
    EXPECT_NO_THROW(module->CheckQueue(false));
    // One request only: after the older row fails, the younger one is not tried, so operations
    // cannot overtake each other.
    EXPECT_EQ(ledger.Requests().mid(before), QStringList{QStringLiteral("Confirm tid=%1 -> fault").arg(t1)});
    EXPECT_EQ(Queue().size(), 2);
    EXPECT_TRUE(Logged(QStringLiteral("TdmKelBonus.CheckQueue (DOC_ID 0 TID %1 OP 1)Error: ").arg(t1)));

    ledger.Fail(QStringLiteral("Confirm"), TFakeFault::Offline);
    // The argument decides what happens to a failure: with false it stays in the log, with true it
    // reaches the caller, which is how a balance query comes to be refused.
    EXPECT_THROW(module->CheckQueue(true), std::exception);
    EXPECT_EQ(Queue().size(), 2);

    // The faults are used up and both rows are still there, so this run sends them in order of
    // their time, t1 before t2, although t2 was written first.
    module->CheckQueue(true);
    EXPECT_EQ(ledger.Requests().mid(ledger.Requests().size() - 2), (QStringList{
        QStringLiteral("Confirm tid=%1 -> applied").arg(t1), QStringLiteral("Confirm tid=%1 -> applied").arg(t2)}));
    EXPECT_TRUE(Queue().isEmpty());
}

// ---- the factory ----

TEST_F(KelBonusTest, Factory_MakesTheModuleForABonusServer_NotForCloudLoyalty)
{
    // Registers a maker that puts the fake client into the module, so Init goes through the real
    // choice by settings without needing a server.
    RegistryBonusClass(BonusClassKel, [this](QObject* o) -> TdmBonusBase* {
        client = new TFakeBonusClient(&ledger);
        return new TdmKelBonus(o, client);
    });
    TdmBonusBase::Init(owner.get());
    EXPECT_NE(dynamic_cast<TdmKelBonus*>(dmBonus), nullptr);
    // Deleting the module also clears dmBonus, as the next line checks; the second Init thus
    // starts with no module in place.
    delete dmBonus;
    ASSERT_EQ(dmBonus, nullptr);

    exec(QStringLiteral("update INTEGRATION set BONUS_SYSTEM = 'cloudLOYALTY'"));
    // Takes any error that this Init presents, since only the choice of the class is of interest
    // here. It is reset afterwards so that other tests do not inherit it.
    SetDiscountErrorPresenter([](const std::exception&) {});
    TdmBonusBase::Init(owner.get());
    EXPECT_EQ(dynamic_cast<TdmKelBonus*>(dmBonus), nullptr);
    SetDiscountErrorPresenter({});
    // Works whether or not the second Init made a module, as deleting a null pointer does nothing.
    delete dmBonus;
}

} // namespace
