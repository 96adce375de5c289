// Bill registration: the order of its steps and calls, what a failure at each stage leaves, the
// recovery record at each point, and the start's handling of the record.
#include "RegBillFixture.h"

#include "DialogDriver.h"
#include "display/DisplayDM.h"
#include "salewin/AvansBackDlg.h"
#include "salewin/PayComboDlg.h"
#include "uiframework/dbctrls/DBEditsEh.h"
#include "foundation/CommandLine.h"
#include "foundation/Logger.h"
#include "receipt/BillDM.h"

#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>


namespace kel::pos::test {

namespace {

// The parse result is dereferenced without a check, so the text must be a valid amount such as
// "123.45".
Money Rub(const char* text) { return *Money::parse(QString::fromLatin1(text)); }

// Builds the step numbers expected from Steps() as text, both ends included, without those in
// skip. Seq(1, 25, {18}) gives 24 strings: "1" to "17", then "19" to "25".
QStringList Seq(int from, int to, std::initializer_list<int> skip = {})
{
    QStringList s;
    for (int i = from; i <= to; ++i)
        if (std::find(skip.begin(), skip.end(), i) == skip.end())
            s << QString::number(i);
    return s;
}

// Gives the id in plain decimal digits, the form in which it stands in the recorded calls, the
// record text and the query results.
QString Doc(qint64 id) { return QString::number(id); }

} // namespace

// ---------------------------------------------------------------- kopecks

TEST(MoneyToKopecks, TruncatesTheScaledInteger)
{
    struct Case {
        const char* sum;
        qint64 kopecks;
    };
    // Digits beyond the second decimal are cut off, not rounded: 10.0099 gives 1000 kopecks, not
    // 1001, and 0.0099 gives 0. The negative case is exact in kopecks, so it fixes the sign and
    // the scale but not the direction of the cut.
    for (const Case& c : {Case{"19.99", 1999}, Case{"10.0099", 1000}, Case{"123.45", 12345}, Case{"0", 0},
                          Case{"0.0099", 0}, Case{"100000.01", 10000001}, Case{"-5.5", -550}})
        EXPECT_EQ(MoneyToKopecks(*Money::parse(QString::fromLatin1(c.sum))), c.kopecks) << c.sum;
}

// ---------------------------------------------------------------- the road of a bill

TEST_F(RegBillFixture, PrepaidSale_RunsEveryStepInOrder)
{
    // Lines are left at the fixture's default, whose total is the 123.45 expected below. EDS_ID 7
    // brings in the external discount system, whose calls appear with the prefix "7"; those of the
    // bonus system carry "bonus".
    TFixtureBillRow b;
    b.Prepaid = true;
    b.EDS_ID = 7;
    MakeBill(b);
    Register();

    const QString d = Doc(b.DocID);
    // Step 18 is not reported on this road, so it is left out of the expected sequence.
    EXPECT_EQ(Steps(), Seq(1, 25, {18}));
    // The whole list is compared, so an extra, missing or moved call fails the test. The order
    // matters: both systems prepare the bill before the register is asked for its next number,
    // that number is asked before the print, and the confirmations follow the print.
    EXPECT_EQ(Calls(), (QStringList{
        QStringLiteral("BeforeRegBill 40"),
        QStringLiteral("bonus BeforeBill ") + d,
        QStringLiteral("7 BeforeBill ") + d + QStringLiteral(" normal"),
        QStringLiteral("GetNextBillNo 40"),
        QStringLiteral("RegBill 40 ") + d + QStringLiteral(" 123.45 1"),
        QStringLiteral("bonus ConfirmBill ") + d,
        QStringLiteral("7 ConfirmBill ") + d + QStringLiteral(" normal"),
        QStringLiteral("7 SendEveryBill ") + d + QStringLiteral(" normal"),
        QStringLiteral("AfterRegBill")}));
    // The row reads: document status, fiscal number, fiscal sign, fiscal date, and closed or open.
    // Status 0 is an open bill and 2 a closed one; a value that is NULL shows as a dash.
    EXPECT_EQ(BillRow(b.DocID), QStringLiteral("2 77 3141592653 2026-12-14 12:00:05 closed"));
    // The ids are joined into one string, so this also proves that the procedure ran once for the
    // bill: a second row would give the id twice, with a comma between.
    EXPECT_EQ(Scalar(QStringLiteral("select list(DOC_ID) from KM_BEFORE_CLOSE_CALLS")), d);
    EXPECT_EQ(window->qrBill->State(), dsBrowse);
    EXPECT_EQ(pos->GetBillTotal(40).Count, 1);
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u'|').toStdString();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'|').toStdString();
    // The record stays (the next start posts it again, which changes nothing); its loyalty mark
    // is gone.
    EXPECT_EQ(RecordInFile(), QStringLiteral("DocID=%1 ASum=12345 BillType=40 FiscNum=77 FiscSign=3141592653 "
                                             "FiscDate=14.12.2026 12:00:05").arg(d));
}

// Bills that go to the register without a payment dialog (the dialog is never shown here).
TEST_F(RegBillFixture, BillsWithoutPaymentDialog_AreRegistered)
{
    struct Case {
        const char* name;
        int type;
        bool prepaid, paid;
        Money price;
    };
    // A bill goes past the dialog when it is prepaid, when it is already paid, or when its sum is
    // 0. In the two zero-sum cases both flags are false, so the sum alone decides.
    const Case cases[] = {
        {"prepaid sale", 40, true, false, Rub("50")},
        {"paid sale", 40, false, true, Rub("50")},
        {"sale of sum 0", 40, false, false, Rub("0")},
        {"paid return", 42, false, true, Rub("50")},
        {"annulment of sum 0", 41, false, false, Rub("0")},
    };
    // The id is raised before use, so the first bill is 8200000101. A separate id for each case
    // keeps a bill closed by one case from being met by the next.
    qint64 id = 8200000100LL;
    for (const Case& c : cases) {
        TFixtureBillRow b;
        b.DocID = ++id;
        b.BillType = c.type;
        b.Prepaid = c.prepaid;
        b.Paid = c.paid;
        b.Lines = {{3000000002LL, 1, c.price}};
        MakeBill(b);
        EXPECT_NO_THROW(Register()) << c.name;
        EXPECT_TRUE(BillRow(b.DocID).startsWith(QStringLiteral("2 77 "))) << c.name << " " << BillRow(b.DocID).toStdString();
    }
    // One print for each of the five cases, so the bills with sum 0 are printed too and not merely
    // closed in the database.
    EXPECT_EQ(KkmScript().CountOf(QStringLiteral("RegBill")), 5);
}

// A failure from step 7 to the print undoes the external-discount preparation; the bill stays
// open and its pending edit is cancelled. Before step 7 nothing is undone.
TEST_F(RegBillFixture, FailureBeforeThePrint_AbortsAndLeavesTheBillOpen)
{
    struct Case {
        const char* name;
        // Called after the common values are set (prepaid, EDS_ID 7) and before the bill is
        // created, so a case can change the bill as well as plant a fault in the register script
        // or the call plan.
        std::function<void(TFixtureBillRow&)> setup;
        QString error;
        bool abort;   // AbortBill expected
    };
    // The abort flag follows the order of the calls. The register's BeforeRegBill and the bonus
    // system's BeforeBill come before the external system's BeforeBill, so their failure leaves
    // nothing to undo there. When system 7 itself fails in BeforeBill, it still gets AbortBill.
    const Case cases[] = {
        {"preparation refused", [](TFixtureBillRow& b) { b.Lines.clear(); }, QStringLiteral("Чек не содержит ни одной строки"), false},
        {"register refuses the bill", [](TFixtureBillRow&) {
             KkmScript().FailAt = QStringLiteral("BeforeRegBill");
             KkmScript().Fault = TKkmFault::KkmError; }, QStringLiteral("Ошибка ККМ"), false},
        {"bonus refuses", [](TFixtureBillRow&) { RecordingPlan().faults[{0, QStringLiteral("BeforeBill")}] = rfError; },
         QStringLiteral("Ошибка модуля в BeforeBill бонусной системы"), false},
        {"external system refuses", [](TFixtureBillRow&) { RecordingPlan().faults[{7, QStringLiteral("BeforeBill")}] = rfRest; },
         QStringLiteral("Сервис недоступен (12029) в BeforeBill системы 7"), true},
        {"unpaid return, no refund module", [](TFixtureBillRow& b) { b.BillType = 42; }, QStringLiteral("Чек не оплачен!"), true},
        {"no paper", [](TFixtureBillRow&) {
             KkmScript().FailAt = QStringLiteral("RegBill");
             KkmScript().Fault = TKkmFault::NoLenta; }, errNoLenta, true},
        {"next number unknown", [](TFixtureBillRow&) {
             KkmScript().FailAt = QStringLiteral("GetNextBillNo");
             KkmScript().Fault = TKkmFault::ConnectLost; }, QStringLiteral("Потеряна связь с ККМ"), true},
    };
    qint64 id = 8200000200LL;
    for (const Case& c : cases) {
        // The script and the plan outlive a single case. Without this reset the fault of the
        // previous case would strike again and hide the one under test.
        KkmScript().FailAt.clear();
        KkmScript().Fault = TKkmFault::None;
        KkmScript().Calls.clear();
        RecordingPlan().faults.clear();
        TFixtureBillRow b;
        b.DocID = ++id;
        b.Prepaid = true;
        b.EDS_ID = 7;
        c.setup(b);
        // The default is a prepaid bill, which would go past the payment check. Dropping the flag
        // for the return lets the road reach the "not paid" error that the case expects.
        if (b.BillType != 40)
            b.Prepaid = false;
        MakeBill(b);
        // Calls() reads from this file. Emptying it after the bill is made limits the checks below
        // to the calls of this registration.
        QFile::resize(timeline, 0);
        try {
            Register();
            ADD_FAILURE() << c.name << ": no error";
        } catch (const std::exception& e) {
            EXPECT_TRUE(GetDisplayMessage(e).contains(c.error)) << c.name << ": " << GetDisplayMessage(e).toStdString();
            // Nothing has been printed yet, so the cashier can go on working; compare the failed
            // save after the print, where the error is fatal.
            EXPECT_FALSE(IsFatalException(e)) << c.name;
        }
        const bool aborted = Calls().contains(QStringLiteral("7 AbortBill %1 normal").arg(b.DocID));
        EXPECT_EQ(aborted, c.abort) << c.name << ": " << Calls().join(u'|').toStdString();
        EXPECT_EQ(BillRow(b.DocID).left(2), QStringLiteral("0 ")) << c.name;
        EXPECT_EQ(window->qrBill->State(), dsBrowse) << c.name;
        EXPECT_FALSE(Calls().contains(QStringLiteral("AfterRegBill"))) << c.name;
        // The calls are joined into one string so that a single search covers the confirmation of
        // the bonus system as well as that of system 7.
        EXPECT_FALSE(Calls().join(u'|').contains(QStringLiteral("ConfirmBill"))) << c.name;
    }
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u'|').toStdString();
}

// The hook stands in for the refund dialog: false means the cashier cancelled, true that the
// payment has been written into the bill. The same bill is tried twice, first cancelled and then
// accepted, which shows that a cancelled attempt leaves it fit for another.
TEST_F(RegBillFixture, RefundDialog_CancelledEndsSilently_AcceptedRegisters)
{
    bool accept = false;
    QStringList dialogs;
    SaleHooks().PayReturnExec = [&](TDataSet* ds) {
        dialogs << ds->FBN(u"DOC_ID")->AsString();
        if (!accept)
            return false;
        // An accepted refund has to leave the bill marked as paid, with the whole sum in cash. The
        // edit is posted here, so the road gets the data set back without a pending change.
        ds->Edit();
        ds->FBN(u"PAID")->SetAsBoolean(true);
        ds->FBN(u"CACHE_PAY")->SetAsMoney(ds->FBN(u"ASUM")->AsMoney());
        ds->Post();
        return true;
    };
    TFixtureBillRow b;
    b.BillType = 42;
    b.EDS_ID = 7;
    MakeBill(b);
    // EAbort is the silent way out: the registration stops without an error for the cashier, but
    // the preparation in system 7 is still undone.
    EXPECT_THROW(Register(), EAbort);
    EXPECT_TRUE(Calls().contains(QStringLiteral("7 AbortBill %1 normal").arg(b.DocID)));
    EXPECT_EQ(BillRow(b.DocID).left(2), QStringLiteral("0 "));

    accept = true;
    // The bill is loaded into the window again before the second attempt; the hook reads accept by
    // reference and now agrees.
    window->Open(b.DocID);
    Register();
    // The id stands twice because the second attempt asks again: the refusal was not remembered.
    EXPECT_EQ(dialogs, (QStringList{Doc(b.DocID), Doc(b.DocID)}));
    EXPECT_EQ(BillRow(b.DocID).left(5), QStringLiteral("2 77 "));
}

// ---------------------------------------------------------------- the cold-storage reminder

TEST_F(RegBillFixture, ColdStorageReminder_OnlyForAnOrderWithColdGoods)
{
    struct Case {
        const char* name;
        std::optional<qint64> refId;
        qint64 iid;
        bool shown;
    };
    // Both conditions are needed, the reference to an order and an item with property 72 or 73.
    // The last two cases take away one condition each, and no reminder may appear.
    const Case cases[] = {
        {"order, property 72", std::optional<qint64>(6000000001LL), 3000002951LL, true},
        {"order, property 73", std::optional<qint64>(6000000001LL), 3000002952LL, true},
        {"no order, property 72", std::nullopt, 3000002951LL, false},
        {"order, goods kept warm", std::optional<qint64>(6000000001LL), 3000000002LL, false},
    };
    qint64 id = 8200000300LL;
    const QString text = QStringLiteral("В заказе могут быть товары, хранящиеся в холодильнике. Не забудьте отдать их покупателю.");
    for (const Case& c : cases) {
        boxes.clear();
        QFile::resize(timeline, 0);
        TFixtureBillRow b;
        b.DocID = ++id;
        b.Prepaid = true;
        b.RefID = c.refId;
        b.Lines = {{c.iid, 1, Rub("10")}};
        MakeBill(b);
        // Writing the number of boxes shown so far at each step puts the reminder in time relative
        // to the steps, which the boxes list alone could not tell.
        SaleHooks().StepHook = [this](int step) { Note(QStringLiteral("step %1 boxes %2").arg(step).arg(boxes.size())); };
        Register();
        EXPECT_EQ(boxes, c.shown ? QStringList{text} : QStringList{}) << c.name;
        if (c.shown) {
            // Before anything else of the road: no question yet at step 2, asked by step 3.
            const QStringList t = Timeline();
            // Index 1 is the note of step 2, as the list starts at 0. value() gives an empty
            // string when the list is too short, so a road that stopped early fails the comparison
            // instead of reading past the end.
            EXPECT_EQ(t.value(1), QStringLiteral("step 2 boxes 0")) << c.name;
            EXPECT_EQ(t.value(2), QStringLiteral("step 3 boxes 1")) << c.name;
        }
        // The query behind the reminder has to be closed again whether or not it found goods.
        EXPECT_FALSE(pos->qrWarnCool->Active()) << c.name;
    }
}

// ---------------------------------------------------------------- the recovery record

TEST_F(RegBillFixture, Record_BeforeThePrint_AfterIt_AndAfterTheConfirmations)
{
    // The number the register would give the next receipt. It goes into the record as "Pending",
    // so a later start can compare it with the register's number and tell whether the print took
    // place.
    KkmScript().NextBillNo = 318;
    TFixtureBillRow b;
    b.Prepaid = true;
    // The sum 19.99 is sensitive to the conversion: multiplied by 100 as a binary double it falls
    // just below 1999 and would be cut to 1998.
    b.Lines = {{3000000002LL, 1, Rub("19.99")}};
    MakeBill(b);
    QStringList seen;
    SaleHooks().StepHook = [&](int step) {
        if (step == 15 || step == 16 || step == 17 || step == 21)
            seen << QStringLiteral("%1: %2").arg(step).arg(RecordInFile());
    };
    Register();
    const QString d = Doc(b.DocID);
    // At step 15 the record has "Pending" and no fiscal values. By step 16 the print is done: the
    // fiscal values have taken the place of "Pending", while "Confirm" stays as long as the
    // loyalty systems have not been told. By step 21 "Confirm" is gone too.
    EXPECT_EQ(seen, (QStringList{
        QStringLiteral("15: DocID=%1 ASum=1999 BillType=40 Pending=318 Confirm=1").arg(d),
        QStringLiteral("16: DocID=%1 ASum=1999 BillType=40 Confirm=1 FiscNum=77 FiscSign=3141592653 FiscDate=14.12.2026 12:00:05").arg(d),
        QStringLiteral("17: DocID=%1 ASum=1999 BillType=40 Confirm=1 FiscNum=77 FiscSign=3141592653 FiscDate=14.12.2026 12:00:05").arg(d),
        QStringLiteral("21: DocID=%1 ASum=1999 BillType=40 FiscNum=77 FiscSign=3141592653 FiscDate=14.12.2026 12:00:05").arg(d)}));
    const TLastBillRecord r = TLastBillRecord::Read();
    EXPECT_EQ(r.DocID, b.DocID);
    EXPECT_EQ(r.ASum, 1999);
    // A record without "Pending" is read back as -1, so the missing key cannot be confused with a
    // register number.
    EXPECT_EQ(r.Pending, -1);
    EXPECT_FALSE(r.Confirm);
}

// The register refuses the print: the record loses "Pending" at once, so a later start whose
// register numbering moved meanwhile (a Z report) neither judges the receipt printed nor posts it.
TEST_F(RegBillFixture, Record_PrintRefused_NoLongerPending)
{
    KkmScript().NextBillNo = 318;
    TFixtureBillRow b;
    b.Prepaid = true;
    MakeBill(b);
    KkmScript().FailAt = QStringLiteral("RegBill");
    KkmScript().Fault = TKkmFault::NoLenta;
    EXPECT_THROW(Register(), EKkmNoLenta);
    // "ASum" goes together with "Pending", so there is nothing left to post. "DocID" and "Confirm"
    // stay for the loyalty settling, which needs to know which bill to settle.
    EXPECT_EQ(RecordInFile(), QStringLiteral("DocID=%1 BillType=40 Confirm=1").arg(b.DocID));

    // A later start, with the program's log in the case's folder.
    TLogger::Reset();
    TLogger::SetConfig({}, dir + QStringLiteral("/logs"));
    TLogger::Init(3, false);
    // The destructor puts the logger back on every way out, also when the ASSERT below leaves the
    // test early. Otherwise later tests would go on logging into this case's folder.
    struct LoggerOff {
        ~LoggerOff()
        {
            TLogger::Reset();
            TLogger::SetConfig({}, {});
        }
    } loggerOff;
    TLogger::LogAppStart(true);
    KkmScript().FailAt.clear();
    // The refused print was numbered 318. Had "Pending" stayed in the record, 320 would differ
    // from it and the bill would be taken as printed.
    KkmScript().NextBillNo = 320;
    // True means that nothing remains to be judged. Here it comes without any posting, as the
    // bill's status 0 below shows.
    EXPECT_TRUE(TPosRegBillTestPeer::TryCloseLast(*pos));
    TPosRegBillTestPeer::JudgePendingBill(*pos);
    EXPECT_EQ(BillRow(b.DocID).left(2), QStringLiteral("0 "));
    EXPECT_EQ(RecordInFile(), QStringLiteral("DocID=%1 BillType=40 Confirm=1").arg(b.DocID));
    QFile log(TLogger::GetLogFile());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << TLogger::GetLogFile().toStdString();
    const QString logged = QString::fromUtf8(log.readAll());
    // This check gives the next one its value: the absence of the "printed" message would prove
    // nothing if the log were empty or a different file had been read.
    EXPECT_TRUE(logged.contains(QStringLiteral(" started"))) << logged.toStdString();
    EXPECT_FALSE(logged.contains(QStringLiteral("напечатан ККМ"))) << logged.toStdString();
}

// A register that returns no fiscal data does not stop the sale. The empty values are missing from
// the record instead of standing there as empty keys, and they reach the database as NULL, shown
// as dashes.
TEST_F(RegBillFixture, Record_EmptyFiscalValuesAreLeftOut)
{
    KkmScript().Fisc = TFiscInfo();
    TFixtureBillRow b;
    b.Prepaid = true;
    MakeBill(b);
    Register();
    EXPECT_EQ(RecordInFile(), QStringLiteral("DocID=%1 ASum=12345 BillType=40").arg(b.DocID));
    EXPECT_EQ(BillRow(b.DocID), QStringLiteral("2 - - - closed"));
}

// The settings file cannot be written: nothing is printed, the preparation is undone.
TEST_F(RegBillFixture, Record_NotWritten_NothingPrinted)
{
    TFixtureBillRow b;
    b.Prepaid = true;
    b.EDS_ID = 7;
    MakeBill(b);
    // The settings file's folder is a plain file: nothing can be saved there.
    const QString good = StorageRegFile();
    QFile blocker(dir + QStringLiteral("/blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The path leads through a plain file as if it were a folder, so the write fails whatever
    // rights the user has.
    SetStorageRegFile(dir + QStringLiteral("/blocked/settings.reg"));
    try {
        Register();
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_TRUE(GetDisplayMessage(e).contains(QStringLiteral("Не удалось сохранить данные последнего чека")))
            << GetDisplayMessage(e).toStdString();
    }
    // The good path has to be back before the end of the test, because the setting is not tied to
    // this test's scope.
    SetStorageRegFile(good);
    // The record is written before the print, so a failed write stops the road while no receipt
    // exists and the bill can still be undone.
    EXPECT_EQ(KkmScript().CountOf(QStringLiteral("RegBill")), 0);
    EXPECT_TRUE(Calls().contains(QStringLiteral("7 AbortBill %1 normal").arg(b.DocID)));
    EXPECT_EQ(BillRow(b.DocID).left(2), QStringLiteral("0 "));
}

// The database refuses the save after the print: the record holds the fiscal data, the error is
// fatal, nothing after the save runs and nothing is aborted.
TEST_F(RegBillFixture, SaveFails_RecordHoldsTheReceipt_Fatal)
{
    exec(QStringLiteral("create exception E_TEST_SAVE 'Соединение с сервером потеряно'"));
    // The trigger refuses only an update that leaves a fiscal number in the row. Earlier updates
    // of the bill, with FISC_NUM still NULL, go through, so the failure falls on the save after
    // the print.
    exec(QStringLiteral("create trigger TEST_SAVE_FAILS for BILLS before update as begin "
                        "if (new.FISC_NUM is not null) then exception E_TEST_SAVE; end"));
    TFixtureBillRow b;
    b.Prepaid = true;
    b.EDS_ID = 7;
    b.Lines = {{3000000002LL, 1, Rub("123.45")}};
    MakeBill(b);
    try {
        Register();
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_TRUE(IsFatalException(e));
        // The database text may sit in the original error or in the message made for display, so
        // either place is accepted.
        EXPECT_TRUE(GetOriginalMessage(e).contains(QStringLiteral("Соединение с сервером потеряно")) ||
                    GetDisplayMessage(e).contains(QStringLiteral("Соединение с сервером потеряно")))
            << GetDisplayMessage(e).toStdString();
    }
    // This is what the next start needs to close the bill: the sum and the fiscal data without
    // "Pending", so it can be posted without asking the register. "Confirm" is still set because
    // the confirmations were not reached.
    EXPECT_EQ(RecordInFile(), QStringLiteral("DocID=%1 ASum=12345 BillType=40 Confirm=1 FiscNum=77 FiscSign=3141592653 "
                                             "FiscDate=14.12.2026 12:00:05").arg(b.DocID));
    EXPECT_EQ(BillRow(b.DocID).left(2), QStringLiteral("0 "));
    const QString calls = Calls().join(u'|');
    // The receipt is already printed, so undoing the preparation would be wrong; confirming would
    // be too early, as the bill is still open in the database.
    EXPECT_FALSE(calls.contains(QStringLiteral("AbortBill")));
    EXPECT_FALSE(calls.contains(QStringLiteral("ConfirmBill")));
    EXPECT_FALSE(calls.contains(QStringLiteral("AfterRegBill")));
    // The save belongs to step 16: that step is reported, and step 17 is not reached.
    EXPECT_EQ(Steps().last(), QStringLiteral("16"));
    EXPECT_EQ(window->qrBill->State(), dsBrowse);
    EXPECT_EQ(pos->GetBillTotal(40).Count, 0);
}

// ---------------------------------------------------------------- after the save

TEST_F(RegBillFixture, DisplayFileFails_ShownOnly_TheRestRuns)
{
    exec(QStringLiteral("update POSES set DISP_BILL_TO_FILE = 1, DISP_ACTIVE = 0 where POS_ID = ?"), {kRegPos});
    auto* display = new TDisplay(owner.get());
    display->Init();
    // A folder under the file's own name makes opening the file for writing fail, while the rest
    // of the display code runs as usual.
    QDir().mkpath(TDisplay::BillFileName());   // a folder where the file should go
    TFixtureBillRow b;
    b.Prepaid = true;
    b.EDS_ID = 7;
    MakeBill(b);
    Register();
    // Removed before the ASSERT, which could leave the test, so that the folder does not block the
    // bill file for later tests.
    QDir(TDisplay::BillFileName()).removeRecursively();
    ASSERT_EQ(shown.size(), 1) << shown.join(u'|').toStdString();
    EXPECT_TRUE(shown[0].contains(QStringLiteral("Ошибка записи файла"))) << shown[0].toStdString();
    EXPECT_EQ(BillRow(b.DocID).left(5), QStringLiteral("2 77 "));
    // The full sequence, the same as for a sale without errors: the failed file cuts no step
    // short.
    EXPECT_EQ(Steps(), Seq(1, 25, {18}));
    EXPECT_TRUE(Calls().contains(QStringLiteral("7 ConfirmBill %1 normal").arg(b.DocID)));
    EXPECT_FALSE(Calls().join(u'|').contains(QStringLiteral("AbortBill")));
}

TEST_F(RegBillFixture, ChangeShownOnTheDisplay_BillWrittenToItsFile)
{
    exec(QStringLiteral("update POSES set DISP_BILL_TO_FILE = 1, DISP_ACTIVE = 0 where POS_ID = ?"), {kRegPos});
    // The switch is present only while the display initializes and is taken away right after. The
    // test expects a screen window to exist then, although DISP_ACTIVE is 0.
    SetCmdLineArgs({QStringLiteral("KelPos"), QStringLiteral("-debug")});
    auto* display = new TDisplay(owner.get());
    display->Init();
    SetCmdLineArgs({QStringLiteral("KelPos")});
    TFixtureBillRow b;
    b.Paid = true;
    // The cash handed over less the cash due gives the change expected on the display: 200 -
    // 123.45 = 76.55.
    b.CacheInput = Rub("200");
    b.CachePay = Rub("123.45");
    MakeBill(b);
    Register();
    ASSERT_NE(display->Screen(), nullptr);
    EXPECT_TRUE(display->Screen()->Memo->toPlainText().contains(TDisplay::SumLine(QStringLiteral("СДАЧА"), Rub("76.55"))))
        << display->Screen()->Memo->toPlainText().toStdString();
    EXPECT_TRUE(QFileInfo(TDisplay::BillFileName()).isFile());
    display->Screen()->close();
}

// Both confirmations run even when the first fails; each failure is shown; the bill stays
// closed and counted.
TEST_F(RegBillFixture, ConfirmationFails_ShownEachInItsOwnGuard)
{
    // Key 0 in the plan stands for the bonus system and 7 for the external one. The bonus system
    // confirms first, so its failure shows whether the second confirmation still runs.
    RecordingPlan().faults[{0, QStringLiteral("ConfirmBill")}] = rfRest;
    TFixtureBillRow b;
    b.Prepaid = true;
    b.EDS_ID = 7;
    MakeBill(b);
    Register();
    const QString d = Doc(b.DocID);
    EXPECT_EQ(shown, QStringList{QStringLiteral("Сервис недоступен (12029) в ConfirmBill бонусной системы")});
    EXPECT_TRUE(Calls().contains(QStringLiteral("7 ConfirmBill %1 normal").arg(d)));
    EXPECT_EQ(BillRow(b.DocID).left(5), QStringLiteral("2 77 "));
    EXPECT_EQ(pos->GetBillTotal(40).Count, 1);
    // The mark is cleared even though one confirmation failed, so the next start does not repeat
    // the confirmations for this bill.
    EXPECT_FALSE(TLastBillRecord::Read().Confirm);
    EXPECT_EQ(Steps(), Seq(1, 25, {18}));
}

// Steps 21 to 25 each run; an error of one is shown and the next goes on.
TEST_F(RegBillFixture, StepsAfterTheConfirmations_EachRunsErrorsShown)
{
    // Two separate sources of error after the save: the register's AfterRegBill and the warning
    // hook, which throws. Both messages must be shown, in this order, and neither may leave
    // Register().
    KkmScript().FailAt = QStringLiteral("AfterRegBill");
    KkmScript().Fault = TKkmFault::KkmError;
    int after = 0;
    SaleHooks().WarningAfterBill = [&] {
        ++after;
        throw Exception(QStringLiteral("Совет по карте недоступен"));
    };
    qint64 before = 0;
    SaleHooks().WarningBeforeBill = [&](qint64 docId) { before = docId; };
    TFixtureBillRow b;
    b.Prepaid = true;
    MakeBill(b);
    EXPECT_NO_THROW(Register());
    EXPECT_EQ(before, b.DocID);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Ошибка ККМ"), QStringLiteral("Совет по карте недоступен")}));
    EXPECT_EQ(BillRow(b.DocID).left(5), QStringLiteral("2 77 "));
}

// ---------------------------------------------------------------- the start

TEST_F(RegBillFixture, SettleLastBill_ClosedBillConfirmed_OpenBillAborted_ThenCleared)
{
    TFixtureBillRow closed;
    closed.DocID = 8200000401LL;
    closed.Prepaid = true;
    closed.EDS_ID = 7;
    MakeBill(closed);
    // The bill is closed directly in the database, not through Register(), so the calls seen below
    // come from the settling alone.
    exec(QStringLiteral("update DOCS set STATUS = 2 where DOC_ID = ?"), {(long long)closed.DocID});
    TFixtureBillRow open;
    open.DocID = 8200000402LL;
    open.EDS_ID = 7;
    MakeBill(open);

    struct Case {
        qint64 docId;
        bool confirm;
        QStringList calls;
    };
    const QString c = Doc(closed.DocID), o = Doc(open.DocID);
    // The status of the bill decides: a closed bill gets the confirmations and SendEveryBill that
    // the interrupted road still owed, an open one gets AbortBill in system 7 and no call to the
    // bonus system. Without "Confirm" no system is called, even for a closed bill.
    const Case cases[] = {
        {closed.DocID, true, {QStringLiteral("bonus ConfirmBill ") + c, QStringLiteral("7 ConfirmBill %1 normal").arg(c),
                              QStringLiteral("7 SendEveryBill %1 normal").arg(c)}},
        {open.DocID, true, {QStringLiteral("7 AbortBill %1 normal").arg(o)}},
        {closed.DocID, false, {}},
    };
    for (const Case& k : cases) {
        QFile::resize(timeline, 0);
        TLastBillRecord r;
        r.DocID = k.docId;
        r.ASum = 12345;
        r.BillType = 40;
        r.Confirm = k.confirm;
        r.Write();
        TPosRegBillTestPeer::SettleLastBill(*pos);
        EXPECT_EQ(Calls(), k.calls) << k.docId;
        // The mark goes but "DocID" stays, so a second start finds nothing to settle while the
        // record still names its bill.
        EXPECT_FALSE(TLastBillRecord::Read().Confirm);
        EXPECT_EQ(TLastBillRecord::Read().DocID, k.docId);
    }
}

TEST_F(RegBillFixture, JudgePendingBill_UnchangedNumberDropsTheRecord)
{
    // The register still offers number 5, the same as "Pending", so no receipt was printed since
    // the record was written.
    KkmScript().NextBillNo = 5;
    TLastBillRecord r;
    r.DocID = 8200000501LL;
    r.ASum = 500;
    r.BillType = 40;
    r.Pending = 5;
    r.Confirm = true;
    r.Write();
    // False means the record is still pending: it cannot be posted until the register's number has
    // been compared.
    EXPECT_FALSE(TPosRegBillTestPeer::TryCloseLast(*pos));
    TPosRegBillTestPeer::JudgePendingBill(*pos);
    // Only what the loyalty settling needs stays; nothing to post any more.
    EXPECT_EQ(RecordInFile(), QStringLiteral("DocID=8200000501 BillType=40 Confirm=1"));
    EXPECT_TRUE(TPosRegBillTestPeer::TryCloseLast(*pos));

    // With neither a sum to post nor a loyalty mark to settle, nothing in the record is of use, so
    // after the judging it is gone entirely.
    r.Confirm = false;
    r.ASum = 500;
    r.Pending = 5;
    r.Write();
    TPosRegBillTestPeer::JudgePendingBill(*pos);
    EXPECT_EQ(RecordInFile(), QString());
}

} // namespace kel::pos::test

namespace kel::pos::test {

// ---------------------------------------------------------------- with the payment dialog

TEST_F(RegBillFixture, PaymentDialog_CancelledEndsSilentlyAndUndoes_OkRegisters)
{
    // Neither prepaid nor paid, and with a sum above 0, so this bill does go through the payment
    // dialog.
    TFixtureBillRow b;
    b.EDS_ID = 7;
    MakeBill(b);
    // Has to be set before Register(), which does not return until the dialog is closed; the
    // handler clicks from inside that wait.
    OnDialog<TfrmPayComboDlg>([](TfrmPayComboDlg* d) { d->btnCancel->click(); });
    EXPECT_THROW(Register(), EAbort);
    EXPECT_TRUE(Calls().contains(QStringLiteral("7 AbortBill %1 normal").arg(b.DocID)));
    EXPECT_EQ(KkmScript().CountOf(QStringLiteral("RegBill")), 0);
    EXPECT_EQ(BillRow(b.DocID).left(2), QStringLiteral("0 "));
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u'|').toStdString();

    // The bill is loaded again after the cancelled attempt. The timeline is emptied as well, since
    // the AbortBill of the first attempt would otherwise fail the last check of this test.
    window->Open(b.DocID);
    QFile::resize(timeline, 0);
    OnDialog<TfrmPayComboDlg>([](TfrmPayComboDlg* d) {
        // Focus set in a window not yet active arrives only with the activation.
        EXPECT_TRUE(QTest::qWaitForWindowActive(d));
        d->edCACHE_IN->setFocus(Qt::TabFocusReason);
        // The field may already hold an amount, so its text is selected and deleted first;
        // otherwise the typed 200 could be joined to it.
        d->edCACHE_IN->selectAll();
        QTest::keyClick(d->edCACHE_IN, Qt::Key_Delete);
        QTest::keyClicks(d->edCACHE_IN, QStringLiteral("200"));
        d->btnOk->click();
    });
    Register();
    EXPECT_EQ(BillRow(b.DocID).left(5), QStringLiteral("2 77 "));
    // The cash handed over and the cash due are stored apart: 200.00 as input and 123.45 as
    // payment, the change of 76.55 not counted in the payment.
    EXPECT_EQ(Scalar(QStringLiteral("select PAID || ' ' || CACHE_INPUT || ' ' || CACHE_PAY from BILLS where DOC_ID=?"),
                     {(long long)b.DocID}),
              QStringLiteral("1 200.00 123.45"));
    EXPECT_FALSE(Calls().join(u'|').contains(QStringLiteral("AbortBill")));
}

// ---------------------------------------------------------------- the shift and the advance

// The shift row not yet started: the first receipt marks it open, after the receipt is saved.
TEST_F(RegBillFixture, FirstReceipt_OpensTheShiftInTheDatabaseAfterTheSave)
{
    // The row is changed behind the program's back, so ReadSmen() is needed to bring the new state
    // into pos before the bill is registered.
    exec(QStringLiteral("update KM_SMEN set STARTDATE = null where SMEN_ID = ?"), {kRegSmen});
    pos->ReadSmen();
    ASSERT_FALSE(pos->SmenOpen());
    TFixtureBillRow b;
    b.Prepaid = true;
    MakeBill(b);
    QString atConfirm;
    SaleHooks().StepHook = [&](int step) {
        // Taken at step 21, after the save: the bill already has status 2 while STARTDATE is still
        // NULL, so the shift is opened later than the receipt is stored.
        if (step == 21)
            atConfirm = BillRow(b.DocID).left(1) + u' '
                        + (Scalar(QStringLiteral("select STARTDATE from KM_SMEN where SMEN_ID=?"), {kRegSmen}).isEmpty()
                               ? QStringLiteral("not started") : QStringLiteral("started"));
    };
    Register();
    EXPECT_EQ(atConfirm, QStringLiteral("2 not started"));
    // Both places are checked, the state held by pos and the row in the database, since one could
    // change without the other.
    EXPECT_TRUE(pos->SmenOpen());
    EXPECT_FALSE(Scalar(QStringLiteral("select STARTDATE from KM_SMEN where SMEN_ID=?"), {kRegSmen}).isEmpty());
}

// A sale paid in part from an advance: the advance's rest is paid back at once.
TEST_F(RegBillFixture, SaleFromAnAdvance_ReturnsTheRest)
{
    const qint64 avans = 8200000601LL;
    // The advance is a closed document of subtype 47 with 800 paid in cash. The sale below takes
    // 300 of it, which leaves 800 - 300 = 500 to give back.
    exec(QStringLiteral("insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCDATE, CLOSEDATE, USER_ID, DEP_ID, STATUS) "
                        "values (?, 40, 47, '2026-12-14', '2026-12-14 09:00:00', 21, 11, 2)"), {(long long)avans});
    exec(QStringLiteral("insert into BILLS (DOC_ID, SMEN_ID, USMEN, PAYMENT, SALETYPE, PAID, PAY_SUM, CACHE_PAY, E_PAY, AVANS_PAY) "
                        "values (?, ?, 1, 1, 1, 1, 800, 800, 0, 0)"), {(long long)avans, kRegSmen});
    TFixtureBillRow b;
    b.Paid = true;
    b.AvansPay = Rub("300");
    b.AvansID = avans;
    b.Lines = {{3000000002LL, 1, Rub("300")}};
    MakeBill(b);
    // The return of the rest asks for confirmation in its own dialog, opened during Register();
    // the handler must be waiting by then.
    OnDialog<TfrmAvansBackDlg>([](TfrmAvansBackDlg* d) { d->btnOk->click(); });
    Register();
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u'|').toStdString();
    // The rest goes out as a document of its own, type 48, which passes through the register like
    // any other bill.
    EXPECT_TRUE(Calls().contains(QStringLiteral("BeforeRegBill 48"))) << Calls().join(u'|').toStdString();
    // Count and sum in one value: exactly one closed return that refers to this advance, for
    // 500.00. A second return or a wrong amount would change the string.
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) || ' ' || sum(b.CACHE_PAY) from DOCS d join BILLS b on b.DOC_ID=d.DOC_ID "
                                    "where d.SUBTYPE=48 and d.STATUS=2 and b.AVANS_ID=?"), {(long long)avans}),
              QStringLiteral("1 500.00"));
    // The advance is used up: 800 - 300 - 500 = 0.
    EXPECT_EQ(pos->GetAvansRest(avans), Money());
}

} // namespace kel::pos::test

namespace kel::pos::test {

// A record without "Pending" is posted: the bill closed with the record's fiscal data; the sum
// goes back from kopecks; an empty date goes as NULL; posting it again changes nothing.
TEST_F(RegBillFixture, TryCloseLast_PostsTheRecordAndLeavesIt)
{
    struct Case {
        const char* name;
        qint64 docId;
        QString fiscDate;
        QString row;
    };
    // A fiscal date that is missing or does not convert must not keep the bill open. The number
    // and the sign are stored all the same, and the date shows as a dash.
    const Case cases[] = {
        {"with its date", 8200000701LL, QStringLiteral("14.12.2026 12:00:05"), QStringLiteral("2 88 1234567 2026-12-14 12:00:05 closed")},
        {"date not converting", 8200000702LL, QStringLiteral("вчера"), QStringLiteral("2 88 1234567 - closed")},
        {"no date", 8200000703LL, QString(), QStringLiteral("2 88 1234567 - closed")},
    };
    for (const Case& c : cases) {
        TFixtureBillRow b;
        b.DocID = c.docId;
        MakeBill(b);
        TLastBillRecord r;
        r.DocID = c.docId;
        r.ASum = 12345;
        r.BillType = 40;
        r.FiscNum = QStringLiteral("88");
        r.FiscSign = QStringLiteral("1234567");
        r.FiscDate = c.fiscDate;
        r.Write();
        EXPECT_TRUE(TPosRegBillTestPeer::TryCloseLast(*pos)) << c.name;
        EXPECT_EQ(BillRow(c.docId), c.row) << c.name;
        // The record survives a successful posting, so each later start posts the same bill again.
        // The second call has to succeed and leave the row as it was.
        EXPECT_TRUE(TPosRegBillTestPeer::TryCloseLast(*pos)) << c.name;
        EXPECT_EQ(BillRow(c.docId), c.row) << c.name;
        EXPECT_EQ(TLastBillRecord::Read().DocID, c.docId) << c.name;
    }
    // Nothing to post: no record, or "DocID" 0.
    TLastBillRecord none;
    // Zero means no bill. The call still returns true, because it tells that nothing is left
    // pending, not that something was posted.
    none.DocID = 0;
    none.Write();
    EXPECT_TRUE(TPosRegBillTestPeer::TryCloseLast(*pos));
}

// The register went on numbering since the record was written: the receipt was printed, the bill
// is posted without fiscal data and the record becomes an ordinary one.
TEST_F(RegBillFixture, JudgePendingBill_ChangedNumberPostsWithoutFiscalData)
{
    TFixtureBillRow b;
    b.DocID = 8200000801LL;
    MakeBill(b);
    TLastBillRecord r;
    r.DocID = b.DocID;
    r.ASum = 12345;
    r.BillType = 40;
    r.Pending = 7;
    r.Confirm = true;
    r.Write();
    // The record was written with 7 expected next and the register now offers 8, so number 7 was
    // used up and the receipt counts as printed.
    KkmScript().NextBillNo = 8;
    EXPECT_FALSE(TPosRegBillTestPeer::TryCloseLast(*pos));
    // A pending record is not posted by TryCloseLast; the bill stays open until JudgePendingBill
    // has compared the numbers.
    EXPECT_EQ(BillRow(b.DocID), QStringLiteral("0 - - - open"));
    TPosRegBillTestPeer::JudgePendingBill(*pos);
    // The bill is closed, but its fiscal number, sign and date remain NULL: the program stopped
    // before it had them from the register.
    EXPECT_EQ(BillRow(b.DocID), QStringLiteral("2 - - - closed"));
    // "Pending" is dropped and the sum kept, so later starts post the record in the ordinary way.
    // "Confirm" stays too: judging the print does not settle the loyalty systems.
    EXPECT_EQ(RecordInFile(), QStringLiteral("DocID=%1 ASum=12345 BillType=40 Confirm=1").arg(b.DocID));
    EXPECT_TRUE(TPosRegBillTestPeer::TryCloseLast(*pos));
}

} // namespace kel::pos::test
