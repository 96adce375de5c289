// The card journal: entries written before the call and answered before the caller sees the
// result, the approved payment of a bill and its cancel, and what Init settles of the entries an
// earlier run left.
#include "BankFixture.h"
#include "OtherDatabaseEntries.h"
#include "ReadOnlyFolder.h"
#include "clock/Clock.h"
#include "foundation/KelExcept.h"
#include "registry/RegStore.h"

using namespace kel::pos;
using namespace kel::pos::test;

namespace {

class CardJournal : public BankFixture {
protected:
    void start(TTerminal t, const QJsonObject& s = {})
    {
        useTerminal(t, s);
        bank->Init();
        ASSERT_TRUE(bank->Active()) << messages.join(u'|').toStdString();
    }
    QString pay(int type, const char* sum, qint64 docId, const QString& tran = {})
    {
        QString t = tran;
        bank->Pay(bill(type, M(sum), docId, tran), t);
        return t;
    }
    // An entry as an earlier run left it.
    QString left(qint64 doc, int type, int op, const char* sum, const QString& tran, bool answered, const QString& answer,
                 const QString& database = {})
    {
        TCardEntry e;
        e.DocID = doc;
        e.BillType = type;
        e.Operation = op;
        e.Sum = M(sum);
        e.BankTran = tran;
        e.Database = database.isEmpty() ? TdmBank::DatabaseName() : database;
        e.Time = QDateTime(QDate(2026, 12, 1), QTime(10, 15, 0));
        const QString key = bank->Journal().Begin(e);
        if (answered)
            bank->Journal().Answer(key, answer);
        return key;
    }
    // A new start of the module on the same database, folder and store.
    void restart()
    {
        messages.clear();
        delete bank;
        bank = new TdmBank(owner.get());
        bank->Journal().SetStorage(store);
        bank->Init();
    }
    // The journal's bills, each as "<doc id>" or "<doc id> settled" (its money given back by a start).
    QStringList entries() const
    {
        QStringList out;
        for (const TCardEntry& e : bank->Journal().Entries())
            out << QString::number(e.DocID) + (e.Settled.isValid() ? QStringLiteral(" settled") : QString());
        return out;
    }
    // count entries of another database, as many starts there would leave them; told: when a
    // start here reported them (invalid: never). Oldest first, doc ids from first.
    void othersEntries(int count, qint64 first, const QDateTime& told)
    {
        QString error;
        ASSERT_TRUE(WriteOtherDatabaseEntries(store->Registry(), store->GetRegKey(TCardJournal::RootKey()), count, first,
                                              QDateTime(QDate(2026, 1, 5), QTime(10, 0)), told, &error))
            << error.toStdString();
    }
    int cancels() const
    {
        int n = 0;
        for (const QJsonObject& j : journal())
            n += j["op"].toString() == u"cancel" || j["op"].toString() == u"refund" ? 1 : 0;
        return n;
    }
};

} // namespace

TEST_F(CardJournal, EntryWrittenBeforeTheCallAndAnsweredAfterIt)
{
    start(TTerminal::Arcus, {{"default", QJsonObject{{"delayMs", 300}}}});
    bool looked = false;
    TfrmBankCall::SetCallWatcher([&](TfrmBankCall*) {
        looked = true;
        // A second view of the store file, as the next start would read it.
        TFrmStorage other;
        other.SetForceWrite(true);
        other.SetFormKey(QStringLiteral("AppParams"));
        const std::vector<TCardEntry> entries = TCardJournal(&other).Entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_FALSE(entries[0].Answered);
        EXPECT_EQ(entries[0].DocID, 2700000010LL);
        EXPECT_EQ(entries[0].BillType, btSale);
        EXPECT_EQ(entries[0].Operation, otPay);
        EXPECT_EQ(entries[0].Sum, M("12.5"));
        EXPECT_EQ(entries[0].Database, db->path());
        EXPECT_TRUE(entries[0].Time.isValid());
    });
    const QString tran = pay(btSale, "12.5", 2700000010LL);
    EXPECT_TRUE(looked);
    const std::vector<TCardEntry> entries = bank->Journal().Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].Answered);
    EXPECT_EQ(entries[0].Answer, tran);
}

TEST_F(CardJournal, ApprovedPayment_AfterPayCancelAndRefund)
{
    start(TTerminal::Arcus);
    EXPECT_FALSE(bank->ApprovedPayment(2700000010LL).has_value());
    const QString tran = pay(btSale, "30", 2700000010LL);
    ASSERT_TRUE(bank->ApprovedPayment(2700000010LL).has_value());
    EXPECT_EQ(bank->ApprovedPayment(2700000010LL)->Sum, M("30"));
    EXPECT_EQ(bank->ApprovedPayment(2700000010LL)->BankTran, tran);
    EXPECT_FALSE(bank->ApprovedPayment(2700000011LL).has_value());

    EXPECT_TRUE(bank->CancelPayment(2700000010LL));
    const QJsonObject got = requests().last();
    EXPECT_EQ(got["operType"].toInt(), 8);
    EXPECT_EQ(got["rrn"].toString(), tran.section(u'#', 0, 0));
    EXPECT_EQ(got["amount"].toString(), QStringLiteral("3000"));
    EXPECT_EQ(KkmScript().Slips.size(), 1);
    EXPECT_FALSE(bank->ApprovedPayment(2700000010LL).has_value());
    EXPECT_FALSE(bank->CancelPayment(2700000010LL));   // nothing left to cancel
    EXPECT_EQ(requests().size(), 2);

    // A return refunding the sale's reference undoes it too.
    const QString tran2 = pay(btSale, "40", 2700000012LL);
    pay(btReturn, "40", 2700000013LL, tran2);
    EXPECT_FALSE(bank->ApprovedPayment(2700000012LL).has_value());
}

TEST_F(CardJournal, CancelPayment_RefusalRaisesAndThePaymentStays)
{
    start(TTerminal::Arcus, {{"answers", QJsonArray{QJsonObject{}, QJsonObject{{"code", "005"}, {"message", "ОТКАЗ"}}}}});
    pay(btSale, "30", 2700000010LL);
    EXPECT_THROW(bank->CancelPayment(2700000010LL), EAbort);
    EXPECT_EQ(shownErrors.size(), 1);
    EXPECT_TRUE(bank->ApprovedPayment(2700000010LL).has_value());
}

TEST_F(CardJournal, Init_HeldPaymentsAreLeftAlone)
{
    useTerminal(TTerminal::Sber);
    left(2700000001LL, btSale, otPay, "300", {}, true, QStringLiteral("000000000101#AUTH01"));   // closed bill, its reference
    left(2700000003LL, btAvansPay, otPay, "150.5", {}, true, {});                                // stored advance, by sum
    left(2700000005LL, btReturn, otRemove, "100", {}, true, {});                                 // closed return, by sum
    bank->Init();
    EXPECT_TRUE(requests().isEmpty());
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    EXPECT_TRUE(bank->Journal().Entries().empty());
}

TEST_F(CardJournal, Init_ApprovedPaymentNeverRecordedIsCancelledOnce)
{
    useTerminal(TTerminal::Arcus);
    left(2700000002LL, btSale, otPay, "77.7", {}, true, QStringLiteral("000000000042#A00042"));   // open bill: holds nothing
    left(2700000001LL, btSale, otPay, "300", {}, true, QStringLiteral("999#OTHER"));            // closed with another reference
    bank->Init();
    ASSERT_EQ(requests().size(), 2);
    EXPECT_EQ(requests()[0]["operType"].toInt(), 8);
    EXPECT_EQ(requests()[0]["rrn"].toString(), QStringLiteral("000000000042"));
    EXPECT_EQ(requests()[0]["amount"].toString(), QStringLiteral("7770"));
    EXPECT_EQ(requests()[1]["rrn"].toString(), QStringLiteral("999"));
    EXPECT_EQ(KkmScript().Slips.size(), 2);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("не была учтена и отменена: чек ИД 2700000002")));
    EXPECT_TRUE(programLog().contains(QStringLiteral("не была учтена и отменена: чек ИД 2700000002")));
    EXPECT_TRUE(payCardLog().contains(QStringLiteral("не была учтена и отменена: чек ИД 2700000002")));
    // Each payment stays as given back while its bill may still be told as unfinished: the
    // closed bill's goes at the next start, the open one's once the bill is gone.
    EXPECT_EQ(entries(), (QStringList{"2700000002 settled", "2700000001 settled"}));
    ASSERT_TRUE(bank->SettledOperation(2700000002LL).has_value());
    EXPECT_EQ(bank->SettledOperation(2700000002LL)->Sum, M("77.7"));
    EXPECT_EQ(bank->SettledOperation(2700000002LL)->Operation, int(otPay));
    EXPECT_FALSE(bank->ApprovedPayment(2700000002LL).has_value());
    restart();
    EXPECT_EQ(requests().size(), 2);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(entries(), QStringList{"2700000002 settled"});
    db->execute(QStringLiteral("delete from BILLS where DOC_ID = 2700000002"));
    db->execute(QStringLiteral("delete from DOCS where DOC_ID = 2700000002"));
    restart();
    EXPECT_EQ(requests().size(), 2);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(entries().isEmpty()) << entries().join(u'|').toStdString();
}

TEST_F(CardJournal, Init_RefusedCancelIsRetriedAtTheNextStart)
{
    useTerminal(TTerminal::Arcus, {{"answers", QJsonArray{QJsonObject{{"code", "096"}, {"message", "СИСТЕМНАЯ ОШИБКА"}}}}});
    left(2700000002LL, btSale, otPay, "10", {}, true, QStringLiteral("000000000042#A00042"));
    bank->Init();
    EXPECT_EQ(shownErrors.size(), 1);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("не отменена")));
    ASSERT_EQ(bank->Journal().Entries().size(), 1u);
    EXPECT_TRUE(bank->ApprovedPayment(2700000002LL).has_value());
    restart();
    EXPECT_EQ(requests().size(), 2);
    EXPECT_EQ(cancels(), 1);
    EXPECT_EQ(entries(), QStringList{"2700000002 settled"});
}

// Killed without an answer: reported once, nothing cancelled blindly. An answered refund no
// stored bill holds: cancelled at the terminal by its own reference, once.
TEST_F(CardJournal, Init_UnansweredReportedOnceAndUnheldRefundCancelledByItsReference)
{
    useTerminal(TTerminal::Arcus);
    left(2700000002LL, btSale, otPay, "55", {}, false, {});                                      // killed in the call
    left(2700000004LL, btSale, otPay, "66", {}, true, {});                                       // paid ...
    left(2700000004LL, btSale, otCancel, "66", {}, false, {});                                   // ... its cancel killed
    left(2700000001LL, btSale, otPay, "300", {}, true, QStringLiteral("000000000101#AUTH01"));   // closed sale ...
    left(2700000006LL, btReturn, otRemove, "20", QStringLiteral("000000000101#AUTH01"), true,
         QStringLiteral("000000000102#AUTH02"));   // ... its return never saved
    left(2700000007LL, btSale, otPay, "12", {}, true, QStringLiteral("X#1"), QStringLiteral("/elsewhere/KelPos.fdb"));
    bank->Init();
    // Only the refund goes back: a cancel by the refund's reference and sum.
    ASSERT_EQ(requests().size(), 1);
    EXPECT_EQ(requests()[0]["operType"].toInt(), 8);
    EXPECT_EQ(requests()[0]["rrn"].toString(), QStringLiteral("000000000102"));
    EXPECT_EQ(requests()[0]["amount"].toString(), QStringLiteral("2000"));
    ASSERT_EQ(journal().size(), 1);
    EXPECT_EQ(journal()[0]["op"].toString(), QStringLiteral("cancel"));
    EXPECT_EQ(KkmScript().Slips.size(), 1);
    ASSERT_EQ(messages.size(), 1);
    const QString m = messages[0];
    EXPECT_TRUE(m.contains(QStringLiteral("прервана без ответа терминала: чек ИД 2700000002, оплата на сумму 55,00, 01.12.2026 10:15:00")));
    EXPECT_TRUE(m.contains(QStringLiteral("прервана без ответа терминала: чек ИД 2700000004, отмена на сумму 66,00")));
    EXPECT_TRUE(m.contains(QStringLiteral("Возврат по карте не был учтён и отменён: чек ИД 2700000006, возврат на сумму 20,00")))
        << m.toStdString();
    EXPECT_TRUE(m.contains(QStringLiteral("ссылка \"000000000102#AUTH02\"")));
    EXPECT_FALSE(m.contains(QStringLiteral("Обратной операции нет")));
    EXPECT_TRUE(m.contains(QStringLiteral("в другой базе данных (/elsewhere/KelPos.fdb)")));
    EXPECT_EQ(m.count(QStringLiteral("чек ИД")), 4);
    EXPECT_TRUE(programLog().contains(QStringLiteral("прервана без ответа терминала: чек ИД 2700000002")));
    EXPECT_TRUE(payCardLog().contains(QStringLiteral("не был учтён и отменён: чек ИД 2700000006")));
    // The other database's entry stays, and the refund given back while its bill (in no
    // database) may be told; nothing is reported or cancelled twice.
    EXPECT_EQ(entries(), (QStringList{"2700000006 settled", "2700000007"}));
    restart();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    EXPECT_EQ(entries(), QStringList{"2700000007"});
    EXPECT_EQ(requests().size(), 1);
}

// A refund the start's cancel was refused for stays and is cancelled at the next start; the bill's
// approved refund shows until then.
TEST_F(CardJournal, Init_RefusedRefundCancelIsRetriedAtTheNextStart)
{
    useTerminal(TTerminal::Arcus, {{"answers", QJsonArray{QJsonObject{{"code", "096"}, {"message", "СИСТЕМНАЯ ОШИБКА"}}}}});
    left(2700000006LL, btReturn, otRemove, "20", QStringLiteral("000000000101#AUTH01"), true,
         QStringLiteral("000000000102#AUTH02"));
    EXPECT_TRUE(bank->ApprovedRefund(2700000006LL).has_value());
    EXPECT_FALSE(bank->ApprovedPayment(2700000006LL).has_value());
    bank->Init();
    EXPECT_EQ(shownErrors.size(), 1);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("Возврат по карте не был учтён и не отменён: чек ИД 2700000006")))
        << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains(QStringLiteral("будет повторена")));
    ASSERT_EQ(bank->Journal().Entries().size(), 1u);
    ASSERT_TRUE(bank->ApprovedRefund(2700000006LL).has_value());
    EXPECT_EQ(bank->ApprovedRefund(2700000006LL)->BankTran, QStringLiteral("000000000102#AUTH02"));
    restart();
    ASSERT_EQ(requests().size(), 2);
    EXPECT_EQ(requests()[1]["rrn"].toString(), QStringLiteral("000000000102"));
    EXPECT_EQ(cancels(), 1);
    EXPECT_EQ(entries(), QStringList{"2700000006 settled"});
    EXPECT_FALSE(bank->ApprovedRefund(2700000006LL).has_value());
    EXPECT_EQ(bank->SettledOperation(2700000006LL)->Operation, int(otRemove));
}

// A refund its bill's own cancel undid (the advance return's cancel after a failed store), or whose
// cancel at an earlier start was killed without an answer: never cancelled again.
TEST_F(CardJournal, Init_RefundUndoneOrItsCancelUnansweredIsNotCancelledAgain)
{
    struct Case { int op; bool answered; bool reported; };
    useTerminal(TTerminal::Arcus);
    for (const Case c : {Case{otAlertCancel, true, false}, Case{otCancel, true, false}, Case{otCancel, false, true}}) {
        SCOPED_TRACE(c.op * 10 + int(c.answered));
        left(2700000008LL, btAvansBack, otRemove, "25", QStringLiteral("000000000101#AUTH01"), true,
             QStringLiteral("000000000103#AUTH03"));
        left(2700000008LL, btAvansBack, c.op, "25", QStringLiteral("000000000103#AUTH03"), c.answered,
             c.answered ? QStringLiteral("000000000104#AUTH04") : QString());
        EXPECT_EQ(bank->ApprovedRefund(2700000008LL).has_value(), !c.answered);
        restart();
        EXPECT_TRUE(requests().isEmpty());
        EXPECT_TRUE(bank->Journal().Entries().empty());
        if (c.reported) {
            ASSERT_EQ(messages.size(), 1);
            EXPECT_TRUE(messages[0].contains(QStringLiteral("прервана без ответа терминала: чек ИД 2700000008")));
        } else {
            EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
        }
    }
}

// An annulment's card cancel the terminal approved (Sberbank: no reference) and no stored bill
// holds: reported once, nothing sent back, and no empty reference in the text.
TEST_F(CardJournal, Init_ACardAnnulmentNeverStored_ReportedOnceWithoutAnEmptyReference)
{
    useTerminal(TTerminal::Sber);
    left(2700000009LL, btCancel, otCancel, "50", {}, true, {});
    bank->Init();
    EXPECT_TRUE(requests().isEmpty());
    EXPECT_EQ(messages, QStringList{QStringLiteral("Операция по карте проведена терминалом, но чек не сохранён: чек ИД 2700000009, "
                                                   "отмена на сумму 50,00, 01.12.2026 10:15:00. Обратной операции нет.")});
    EXPECT_TRUE(bank->Journal().Entries().empty());
}

// A refund the Sberbank terminal approved (no reference; a cancel there is one more refund) and
// no stored bill holds: never sent back. While its return bill is open the entry stays, silent,
// for the sale module's start to register the return by it; with the bill gone it is reported
// once as a refund that stands.
TEST_F(CardJournal, Init_ARefundWithoutAReference_NeverSentBack_KeptWhileItsReturnIsOpen)
{
    useTerminal(TTerminal::Sber);
    db->execute(QStringLiteral("insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, STATUS) values (2700000012, 40, 42, 0)"));
    left(2700000011LL, btReturn, otRemove, "20", {}, true, {});
    left(2700000012LL, btReturn, otRemove, "30", {}, true, {});
    EXPECT_FALSE(bank->ApprovedRefund(2700000012LL).has_value());
    ASSERT_TRUE(bank->StandingRefund(2700000012LL).has_value());
    bank->Init();
    EXPECT_TRUE(requests().isEmpty());
    EXPECT_EQ(messages, QStringList{QStringLiteral("Возврат по карте выполнен терминалом и не может быть отменён, но чек возврата не "
                                                   "сохранён: чек ИД 2700000011, возврат на сумму 20,00, 01.12.2026 10:15:00. "
                                                   "Повторно по карте не возвращайте, сообщите администратору.")});
    EXPECT_EQ(entries(), QStringList{"2700000012"});
    EXPECT_EQ(bank->StandingRefund(2700000012LL)->Sum, M("30"));
    restart();
    EXPECT_TRUE(requests().isEmpty());
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    EXPECT_EQ(entries(), QStringList{"2700000012"});
}

TEST_F(CardJournal, Init_AnsweredCancelNetsThePayment)
{
    useTerminal(TTerminal::Arcus);
    left(2700000002LL, btSale, otPay, "10", {}, true, QStringLiteral("000000000042#A00042"));
    left(2700000002LL, btSale, otCancel, "10", QStringLiteral("000000000042#A00042"), true, QStringLiteral("000000000043#A00043"));
    bank->Init();
    EXPECT_TRUE(requests().isEmpty());
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(bank->Journal().Entries().empty());
}

TEST_F(CardJournal, Init_OfflineOrUnsetNodeLeavesTheJournal)
{
    useTerminal(TTerminal::Arcus);
    db->execute(QStringLiteral("update POSES set BANK_OFFLINE=1 where POS_ID=2701"));
    left(2700000002LL, btSale, otPay, "10", {}, true, QStringLiteral("1#2"));
    bank->Init();
    EXPECT_EQ(bank->Journal().Entries().size(), 1u);
    EXPECT_TRUE(requests().isEmpty());
}

TEST_F(CardJournal, EmergencyCancelBeforeAnyOperationLeavesNothingToJudge)
{
    start(TTerminal::Arcus);
    const auto before = requests().size();
    bank->AlertCancel();
    EXPECT_EQ(requests().size(), before + 1);   // the terminal was asked
    EXPECT_TRUE(bank->Journal().Entries().empty());
    restart();
    EXPECT_TRUE(bank->Active());
    for (const QString& m : messages)
        EXPECT_FALSE(m.contains(QStringLiteral("чек не сохранён"))) << m.toStdString();
    EXPECT_EQ(requests().size(), before + 1);   // and nothing was sent back at the start

    // After a payment the emergency cancel names that bill and is journalled as before.
    pay(btSale, "25", 2700000020LL);
    bank->AlertCancel();
    const std::vector<TCardEntry> entries = bank->Journal().Entries();
    EXPECT_FALSE(entries.empty());
    for (const TCardEntry& e : entries)
        EXPECT_EQ(e.DocID, 2700000020LL);
}

// The settings folder read-only, as for a cashier who may not write there: the card operation is
// refused before its request reaches the terminal, in a box naming the settings file and why,
// and leaves nothing in the journal; with the folder writable again the payment goes.
TEST_F(CardJournal, AnEntryThatCannotBeSavedStopsTheOperationBeforeTheTerminal)
{
    const struct {
        const char* what;
        TTerminal terminal;
        int type;
        const char* tran;
    } cases[] = {
        {"Sberbank payment", TTerminal::Sber, btSale, ""},
        {"Arcus payment", TTerminal::Arcus, btSale, ""},
        {"Arcus refund", TTerminal::Arcus, btReturn, "000000000101#AUTH01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        useTerminal(c.terminal);
        restart();
        ASSERT_TRUE(bank->Active()) << messages.join(u'|').toStdString();
        const qsizetype asked = requests().size();
        const qsizetype moved = journal().size();
        {
            kel::test::ReadOnlyFolder readOnly(tmp);
            ASSERT_TRUE(readOnly.holds());
            QString tran = QString::fromLatin1(c.tran);
            EXPECT_THROW(bank->Pay(bill(c.type, M("12.5"), 2700000010LL, tran), tran), EAbort);
        }
        EXPECT_EQ(requests().size(), asked);
        EXPECT_EQ(journal().size(), moved);
        EXPECT_TRUE(shownErrors.isEmpty()) << shownErrors.join(u'|').toStdString();
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Операция по карте не выполнена: терминал не вызывался.")));
        EXPECT_TRUE(messages[0].contains(QStringLiteral("в файле настроек программы ") + StorageRegFile()))
            << messages[0].toStdString();
        EXPECT_TRUE(messages[0].contains(QStringLiteral("папка или файл только для чтения")));
        EXPECT_TRUE(bank->Journal().Entries().empty());
        EXPECT_TRUE(payCardLog().contains(QStringLiteral("read-only")));
    }
    messages.clear();
    const QString tran = pay(btSale, "12.5", 2700000011LL);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    EXPECT_EQ(journal().last()["op"].toString(), QStringLiteral("pay"));
    // The entry refused before is not saved with this one.
    EXPECT_EQ(entries(), QStringList{"2700000011"});
    EXPECT_EQ(TCardJournal(store).Entries().front().Answer, tran);
}

// Entries of another database stay ReportedDays days after a start here told them, and only the
// ReportedKept newest of them; one never told is told and stays.
TEST_F(CardJournal, Init_OtherDatabasesEntriesGoSomeTimeAfterTheyWereTold)
{
    const QDateTime now = kel::Now();
    const struct {
        const char* what;
        int count;
        QDateTime told;
        int kept;
        bool toldNow;
    } cases[] = {
        {"told 31 days ago", 1, now.addDays(-31), 0, false},
        {"told 29 days ago", 1, now.addDays(-29), 1, false},
        {"never told", 1, QDateTime(), 1, true},
        {"more than are kept, told an hour ago", TCardJournal::ReportedKept + 3, now.addSecs(-3600), TCardJournal::ReportedKept, false},
    };
    useTerminal(TTerminal::Arcus);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        store->DeleteSubKey(TCardJournal::RootKey());
        othersEntries(c.count, 2700100001LL, c.told);
        restart();
        const std::vector<TCardEntry> left = bank->Journal().Entries();
        ASSERT_EQ(int(left.size()), c.kept);
        if (c.kept > 0) {   // the oldest go first
            EXPECT_EQ(left.front().DocID, 2700100001LL + c.count - c.kept);
        }
        for (const TCardEntry& e : left)
            EXPECT_TRUE(e.Reported);
        EXPECT_EQ(messages.size(), c.toldNow ? 1 : 0) << messages.join(u'|').toStdString();
        EXPECT_TRUE(requests().isEmpty());
        // What a start told is not told again, and what it kept is kept.
        restart();
        EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
        EXPECT_EQ(int(bank->Journal().Entries().size()), c.kept);
    }
}

// The journal read once is read again when another program changed the file.
TEST_F(CardJournal, EntriesFollowWhatAnotherProgramWrote)
{
    useTerminal(TTerminal::Arcus);
    bank->Init();
    pay(btSale, "30", 2700000010LL);
    ASSERT_EQ(entries(), QStringList{"2700000010"});
    {
        // Another process's store over the same file.
        kel::RegStore other(kel::RegFile{StorageRegFile()});
        other.deleteKey(store->GetRegKey(TCardJournal::RootKey()) + QStringLiteral("\\0000000001"));
    }
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_FALSE(bank->ApprovedPayment(2700000010LL).has_value());
}
