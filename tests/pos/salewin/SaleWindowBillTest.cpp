// The sale window's current bill over the sale module: a new bill and its first stored line,
// clearing, the cash rule of the bill row, the department right, the predicates, the close
// refusals, the next-bill pause, and the bill read again inside its own datasets' events.
#include "SaleWindowFixture.h"

#include "EventWait.h"

#include "Isql.h"
#include "discount/ExtDiscountBase.h"
#include "discount/ExtDiscountManager.h"
#include "foundation/KelConst.h"
#include "foundation/dict/SaleDM.h"
#include "receipt/SaleWindow.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

namespace kel::pos {

// Lets Predicates_Table put the window into its registering state without running a registration.
// It stands outside the unnamed namespace below, because a class of the same name declared in
// there would be a different type.
class TfrmPosMainTestPeer {
public:
    static void SetInRegBill(TfrmPosMain& w, bool v) { w.FInRegBill = v; }
};

namespace test {
namespace {

// The parse result is dereferenced unchecked, so the text must be a valid amount. An empty string
// must not reach it, which is why the cash table handles "" with Clear() instead.
Money M2(const char* text) { return *Money::parse(QString::fromLatin1(text)); }

// An external discount system whose calculation writes a discount straight into the database
// and then asks the window to read the bill again, as the loyalty modules do.
class TCalcHookSystem : public TdmExtDiscountBase {
public:
    using TdmExtDiscountBase::TdmExtDiscountBase;
    // Static, so the counter and the hook are shared by all instances and outlive a test. A test
    // that uses them has to reset Calls before counting and empty OnCalc when it ends.
    static inline int Calls = 0;
    static inline std::function<void(qint64)> OnCalc;
    void ValidateCard(TCardInfo&) override {}
    void CalcDiscount(qint64 DocID) override
    {
        // Counted before the hook runs, so a calculation started again from inside the hook would
        // show up as an extra call.
        ++Calls;
        // Calling an empty std::function throws, so a system without a hook only counts.
        if (OnCalc)
            OnCalc(DocID);
    }
};

class SaleWindowBillTest : public SaleWindowFixture {
protected:
    TBill bill() const { return TBill(window->qrBill); }
    int docsOfUser() const
    {
        // Counts by the shift's SMEN_ID, not by a user. The join leaves out documents without a
        // BILLS row, and STATUS = 0 leaves out registered bills, so the result is the number of
        // open sale bills stored in this shift.
        return int(serverInt(QStringLiteral("select count(*) from DOCS d inner join BILLS b on b.DOC_ID = d.DOC_ID "
                                            "where d.SUBTYPE = 40 and d.STATUS = 0 and b.SMEN_ID = ?"),
                             {pos->SmenID()}));
    }
};

TEST_F(SaleWindowBillTest, NewBill_DocIDStaysZeroUntilTheFirstLine_ClearingItDeletesNothing)
{
    ASSERT_TRUE(shown.isEmpty()) << shown.join(u'\n').toStdString();
    TIBCQueryEx* qrBill = window->qrBill;
    ASSERT_TRUE(qrBill->Active());
    // The new bill exists only as an unposted row in the dataset. That is why DocID() is 0 and the
    // server count below is still 0.
    EXPECT_EQ(qrBill->State(), dsInsert);
    EXPECT_EQ(window->DocID(), 0);
    EXPECT_EQ(window->DocStatus(), 0);
    EXPECT_EQ(qrBill->FBN(u"BILLTYPE")->AsInteger(), btSale);
    EXPECT_EQ(qrBill->FBN(u"DEP_ID")->AsInteger(), 11);
    EXPECT_EQ(qrBill->FBN(u"USER_ID")->AsInteger(), kCashier);
    EXPECT_TRUE(window->qrItems->Active() && window->qrItems->IsEmpty());
    EXPECT_TRUE(window->qrCards->Active() && window->qrCards->IsEmpty());
    EXPECT_TRUE(window->CanAddItem());
    EXPECT_EQ(docsOfUser(), 0);

    // Clearing a bill not stored yet: nothing in the database, a new bill again.
    window->ClearBill();
    // ClearBill leaves the dataset closed. The new bill row appears only with the UpdateBillState
    // call that follows, so the two calls belong together in this order.
    EXPECT_FALSE(qrBill->Active());
    EXPECT_EQ(window->DocID(), 0);
    window->UpdateBillState();
    EXPECT_EQ(qrBill->State(), dsInsert);
    EXPECT_EQ(docsOfUser(), 0);

    // addLine posts the waiting bill row first, which gives the bill its DocID, and only then
    // appends the line that refers to it.
    addLine(kCitramon, 5);
    ASSERT_TRUE(shown.isEmpty()) << shown.join(u'\n').toStdString();
    const qint64 doc = window->DocID();
    // The id is above the 32-bit signed maximum, 2147483647, so code that passed it through an int
    // would lose it. The tests bind it as long long for the same reason.
    EXPECT_GT(doc, 0x7fffffffLL);
    EXPECT_EQ(window->DocStatus(), 0);
    // The query's own parameter must follow the new id, or reopening the dataset would not find
    // the bill just stored.
    EXPECT_EQ(qrBill->ParamByName(u"doc_id")->Value().toLongLong(), doc);
    EXPECT_EQ(docsOfUser(), 1);
    EXPECT_EQ(window->qrItems->RecordCount(), 1);
    EXPECT_EQ(window->qrItems->FBN(u"QTTY")->AsInteger(), 5);
    // The stock figure is the full 25 parts, not 20: the 5 parts of this open bill are not taken
    // off it.
    EXPECT_EQ(window->qrItems->FBN(u"SQTTY")->AsInteger(), 25);
    EXPECT_EQ(window->qrItems->FBN(u"MED_NAME")->AsString(), QStringLiteral("Цитрамон П табл. №10"));
    // A pack of 10 parts costs 50.00, so a part costs 5.00 and 5 parts make 25.00.
    EXPECT_EQ(bill().ASum(), M2("25.00"));
    EXPECT_EQ(window->BillStateText(), QStringLiteral("Новый"));
}

// Cash handed over against what is left to pay (ASUM 320.00) after the electronic and advance
// parts: the cash part, the change and the rest.
TEST_F(SaleWindowBillTest, CashRule_Table)
{
    // The price is changed before the line is added, so that the line is built with it and the
    // bill comes to a round 320.00.
    execServer(QStringLiteral("update ITEMS set RPRICE = 320 where IID = ?"), {(long long)kAscorbic});
    addLine(kAscorbic, 1);
    ASSERT_EQ(bill().ASum(), M2("320.00"));
    struct Case {
        const char* name;
        // The steps are applied in the order given, and the order matters: cash 500 followed by
        // E_PAY 320 shows that a later change of the electronic part also recomputes the cash
        // part.
        std::vector<std::pair<const char*, const char*>> steps;   // field, value ("" = Null)
        // The smaller of the cash given and the sum left after E_PAY. With E_PAY 100 and cash 500,
        // 220 is left to pay, so the cash part is 220, the change 280, the rest 0 and the whole
        // input 600.
        const char* cachePay;
        const char* change;
        const char* rest;
        const char* allInput;
    } cases[] = {
        {"500 in cash", {{"CACHE_INPUT", "500"}}, "320", "180", "0", "500"},
        {"200 in cash", {{"CACHE_INPUT", "200"}}, "200", "0", "120", "200"},
        {"exact cash", {{"CACHE_INPUT", "320"}}, "320", "0", "0", "320"},
        {"electronic raised to the whole sum after cash", {{"CACHE_INPUT", "500"}, {"E_PAY", "320"}}, "0", "500", "0",
         "820"},
        {"part electronic, then cash", {{"E_PAY", "100"}, {"CACHE_INPUT", "500"}}, "220", "280", "0", "600"},
        {"cash emptied", {{"CACHE_INPUT", "500"}, {"CACHE_INPUT", ""}}, "0", "0", "320", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIBCQueryEx* q = window->qrBill;
        q->Edit();
        // Every case runs on the same stored bill and posts its result, so both amounts are zeroed
        // first. Otherwise a case would start from the sums of the one before.
        q->FBN(u"CACHE_INPUT")->SetAsMoney(Money());
        q->FBN(u"E_PAY")->SetAsMoney(Money());
        for (const auto& [field, value] : c.steps) {
            TField* f = q->FBN(QString::fromLatin1(field));
            if (*value)
                f->SetAsMoney(M2(value));
            else
                f->Clear();
        }
        EXPECT_EQ(q->FBN(u"CACHE_PAY")->AsMoney(), M2(c.cachePay));
        EXPECT_EQ(q->FBN(u"ChangeSum")->AsMoney(), M2(c.change));
        EXPECT_EQ(q->FBN(u"RestPay")->AsMoney(), M2(c.rest));
        EXPECT_EQ(q->FBN(u"AllInput")->AsMoney(), M2(c.allInput));
        // Clearing the cash field must not leave it Null: in the last case the emptied input reads
        // back as a zero amount.
        EXPECT_FALSE(q->FBN(u"CACHE_INPUT")->IsNull());
        // Posting shows that the computed sums survive the store. The server value is compared in
        // hundredths, so 320 is expected as 32000.
        q->Post();
        // Stored as computed.
        EXPECT_EQ(serverInt(QStringLiteral("select cast(CACHE_PAY * 100 as bigint) from BILLS where DOC_ID = ?"),
                            {(long long)window->DocID()}),
                  M2(c.cachePay).toScaled(-2));
    }
    // A return bill keeps what it is given.
    window->qrBill->Edit();
    // The type is changed before the sums, so the cash rule is already off when they are set. On a
    // sale, cash of 500 would turn the cash part into 320; here it stays 10.
    window->qrBill->FBN(u"BILLTYPE")->SetAsInteger(btReturn);
    window->qrBill->FBN(u"CACHE_PAY")->SetAsMoney(M2("10"));
    window->qrBill->FBN(u"CACHE_INPUT")->SetAsMoney(M2("500"));
    EXPECT_EQ(window->qrBill->FBN(u"CACHE_PAY")->AsMoney(), M2("10"));
    // The return type was only tried out in the edited row and is not stored.
    window->qrBill->Cancel();
}

TEST_F(SaleWindowBillTest, BeforePost_ADepartmentWithoutFullRightStopsThePost_AnUnknownEPaymentIsRefused)
{
    addLine(kCitramon, 1);
    TIBCQueryEx* q = window->qrBill;
    q->Edit();
    // The fixture grants full right on department 11, the one the bill was opened in. Assigning 12
    // is accepted by the field; the refusal comes only at Post.
    q->FBN(u"DEP_ID")->SetAsInteger(12);
    try {
        q->Post();
        // Reached only if Post went through. FAIL records the failure and returns from the test,
        // so the steps below do not run on a wrongly stored bill.
        FAIL() << "posted";
    } catch (const EWarning& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Нет полномочий на продажу из отдела Оптика"));
    }
    // Drops the refused department, so the next Edit starts from the stored row. The query after
    // it confirms that the server still has 11.
    q->Cancel();
    EXPECT_EQ(serverInt(QStringLiteral("select DEP_ID from DOCS where DOC_ID = ?"), {(long long)window->DocID()}), 11);

    q->Edit();
    try {
        // Unlike the department, an unknown code is refused at the assignment itself, before any
        // Post.
        q->FBN(u"EPAYMENT")->SetAsInteger(77);
        FAIL() << "accepted";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Поле \"Код электронного платежа\" имеет недопустимое значение 77"));
    }
    // The same edit goes on after the refused code. Post then fills the empty PAYMENT with 1 and
    // empties the BONUS_LIMIT of 50, as the checks after it show.
    q->FBN(u"PAYMENT")->Clear();
    q->FBN(u"BONUS_LIMIT")->SetAsInteger(50);
    q->Post();
    EXPECT_EQ(q->FBN(u"PAYMENT")->AsInteger(), 1);
    EXPECT_TRUE(q->FBN(u"BONUS_LIMIT")->IsNull());
}

// ClearBill removes an unfinished bill with its lines and cards; a registered bill stays.
TEST_F(SaleWindowBillTest, ClearBill_DeletesOnlyAStoredOpenBill)
{
    addLine(kCitramon, 2);
    // This line is needed for its points: it gives the bill the BILL_SCORE row whose removal is
    // checked at the end.
    addLine(kAscorbic, 1);
    const qint64 open = window->DocID();
    window->qrCards->Append();
    window->qrCards->FBN(u"CARD_NUM")->SetAsString(QStringLiteral("2900000000017"));
    window->qrCards->FBN(u"DOC_ID")->SetAsLargeInt(open);
    window->qrCards->FBN(u"CARDTYPE")->SetAsInteger(1);
    window->qrCards->Post();
    // The test sets no NUM, so the card's number 1 was assigned on the way to the stored row.
    EXPECT_EQ(window->qrCards->FBN(u"NUM")->AsInteger(), 1);
    EXPECT_EQ(serverCount(QStringLiteral("BILL_CARDS"), open), 1);
    EXPECT_EQ(serverCount(QStringLiteral("BILL_SCORE"), open), 1);   // ascorbic acid scores

    window->ClearBill();
    window->UpdateBillState();
    EXPECT_EQ(window->DocID(), 0);

    addLine(kPlaster, 1);
    const qint64 closed = window->DocID();
    // The status is changed in the database behind the window's back, which stands in for a
    // registration. The window learns of it only through the InternalRefreshBill call that
    // follows.
    execServer(QStringLiteral("update DOCS set STATUS = 2 where DOC_ID = ?"), {(long long)closed});
    window->InternalRefreshBill();
    EXPECT_EQ(window->DocStatus(), dsClose);
    EXPECT_EQ(window->BillStateText(), QStringLiteral("Пробит"));
    // For a registered bill this only lets the window go of it: DocID() becomes 0 while the
    // document and its line stay stored.
    window->ClearBill();
    EXPECT_EQ(window->DocID(), 0);

    // The final counts are read through isql after the test's connection is closed, so they show
    // what was really committed and not what one open transaction sees.
    disconnect();
    EXPECT_EQ(isqlServer(QStringLiteral("select count(*) from DOCS where DOC_ID = %1").arg(open)), QStringList{"0"});
    EXPECT_EQ(isqlServer(QStringLiteral("select count(*) from DOCITEM where DOC_ID = %1").arg(open)), QStringList{"0"});
    EXPECT_EQ(isqlServer(QStringLiteral("select count(*) from BILL_CARDS where DOC_ID = %1").arg(open)), QStringList{"0"});
    EXPECT_EQ(isqlServer(QStringLiteral("select count(*) from BILL_SCORE where DOC_ID = %1").arg(open)), QStringList{"0"});
    EXPECT_EQ(isqlServer(QStringLiteral("select STATUS from DOCS where DOC_ID = %1").arg(closed)), QStringList{"2"});
    EXPECT_EQ(isqlServer(QStringLiteral("select count(*) from DOCITEM where DOC_ID = %1").arg(closed)), QStringList{"1"});
}

TEST_F(SaleWindowBillTest, Predicates_Table)
{
    addLine(kCitramon, 1);
    struct Case {
        const char* name;
        int type;
        int status;
        // Each row departs from the open sale in one respect. Being packed blocks the lines but
        // not the header, while prepaid, paid, registered and registering block both.
        bool prepaid, paid, packed, inReg;
        // A return is the case that separates the last two: its existing lines may be edited, but
        // no line may be added.
        bool header, item, add;
    } cases[] = {
        {"open sale", 40, 0, false, false, false, false, true, true, true},
        {"annulment", 41, 0, false, false, false, false, false, false, false},
        {"return", 42, 0, false, false, false, false, false, true, false},
        {"prepaid", 40, 0, true, false, false, false, false, false, false},
        {"paid", 40, 0, false, true, false, false, false, false, false},
        {"packed", 40, 0, false, false, true, false, true, false, false},
        {"registered", 40, 2, false, false, false, false, false, false, false},
        {"registering", 40, 0, false, false, false, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIBCQueryEx* q = window->qrBill;
        // The values are set only in the edited row and never posted, so the predicates are tested
        // on the current row and Cancel brings the stored bill back for the next case.
        q->Edit();
        q->FBN(u"BILLTYPE")->SetAsInteger(c.type);
        q->FBN(u"STATUS")->SetAsInteger(c.status);
        q->FBN(u"PREPAID")->SetAsBoolean(c.prepaid);
        q->FBN(u"PAID")->SetAsBoolean(c.paid);
        q->FBN(u"PACKED")->SetAsBoolean(c.packed);
        TfrmPosMainTestPeer::SetInRegBill(*window, c.inReg);
        // True in every row: the right to sell depends on none of the bill's fields varied here.
        EXPECT_TRUE(window->CanSale());
        EXPECT_EQ(window->CanEditHeader(), c.header);
        EXPECT_EQ(window->CanEditItem(), c.item);
        EXPECT_EQ(window->CanAddItem(), c.add);
        // The flag belongs to the window and not to the row, so Cancel does not undo it.
        TfrmPosMainTestPeer::SetInRegBill(*window, false);
        q->Cancel();
    }
}

// Without a cashier shift the window holds no bill.
class SaleWindowNoShiftTest : public SaleWindowFixture {
protected:
    // SetUp then skips opening both the cashier shift and the register shift before it creates the
    // window.
    bool openShifts() const override { return false; }
};

TEST_F(SaleWindowNoShiftTest, NoBillAndNothingMayBeEdited)
{
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u'\n').toStdString();
    // With the dataset closed there is no row to read, so every query below has to answer 0, false
    // or an empty string by itself.
    EXPECT_FALSE(window->qrBill->Active());
    EXPECT_EQ(window->DocID(), 0);
    EXPECT_EQ(window->DocStatus(), 0);
    EXPECT_FALSE(window->CanSale());
    EXPECT_FALSE(window->CanEditHeader());
    EXPECT_FALSE(window->CanEditItem());
    EXPECT_FALSE(window->CanAddItem());
    EXPECT_EQ(window->BillDepID(), 0);
    EXPECT_NO_THROW(window->CheckEmptyBill());
    EXPECT_EQ(window->BillStateText(), QString());
    // Opening the cashier shift starts a sale bill.
    OnDialog<TfrmOpenUserSmen>([](TfrmOpenUserSmen* d) { d->btnOk->click(); });
    // The shift dialog is answered while trigger() runs, so its handler has to be set beforehand.
    // The checks right after it rely on the shift being open by then.
    window->actOpenUserSmen->trigger();
    EXPECT_TRUE(pos->USmenOpen());
    EXPECT_TRUE(window->qrBill->Active());
    EXPECT_EQ(window->qrBill->State(), dsInsert);
    EXPECT_TRUE(window->CanSale());
}

// A stored bill refuses the close; without one the register is asked about receipts waiting
// for the fiscal data operator: Yes keeps the window open, No closes it.
TEST_F(SaleWindowBillTest, Close_RefusedWithAStoredBill_AskedAboutTheOperator)
{
    addLine(kCitramon, 1);
    EXPECT_FALSE(window->close());
    // The refusal arrives as an exception given to the window's presenter, so it is collected in
    // shown and not among the message boxes.
    EXPECT_EQ(shown, QStringList{QStringLiteral("Необходимо очистить текущий чек!")});
    EXPECT_FALSE(window->Closed());

    // With the stored bill gone, the next close gets past the first refusal and reaches the
    // question about unsent receipts.
    window->ClearBill();
    window->UpdateBillState();
    KkmScript().OFDOk = false;
    KkmScript().OFDText = QStringLiteral("Не отправлено чеков: 3");
    answer = QMessageBox::Yes;
    // Emptied so that the comparison below sees only the question of this close. Its text is the
    // register's own message followed by the question on a new line.
    messages.clear();
    EXPECT_FALSE(window->close());
    EXPECT_EQ(messages, QStringList{QStringLiteral("Не отправлено чеков: 3\r\nПодождать завершения отправки чеков в ОФД?")});
    answer = QMessageBox::No;
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(window->Closed());
}

// After a registered bill the next sale bill opens after 5 s or at the cashier's first input.
TEST_F(SaleWindowBillTest, NextBillPause_EndsAtAKeyACloseRequestOrTheTimer)
{
    EXPECT_EQ(window->tmrBill->interval(), 5000);
    // Close has to stay last, since it ends with a closed window that no further round could use.
    enum Trigger { Key, Timer, Command, Close } triggers[] = {Key, Timer, Command, Close};
    for (Trigger t : triggers) {
        SCOPED_TRACE(int(t));
        addLine(kPlaster, 1);
        const qint64 doc = window->DocID();
        execServer(QStringLiteral("update DOCS set STATUS = 2 where DOC_ID = ?"), {(long long)doc});
        window->InternalRefreshBill();
        window->StartNextBillPause();
        EXPECT_TRUE(window->NextBillPauseRunning());
        // Runs whatever was queued by starting the pause, so the check after it proves that the
        // registered bill stays in view until one of the triggers comes.
        ASSERT_TRUE(kel::test::DeliverPostedEvents());
        EXPECT_EQ(window->DocID(), doc);   // nothing happens by itself at once
        switch (t) {
        case Key:
            QTest::keyClick(static_cast<QWidget*>(window.data()), Qt::Key_A);
            break;
        case Timer:
            // Shortened to 100 ms to avoid the full wait, then put back to 5000 so that in the
            // following rounds the timer does not fire ahead of the trigger under test.
            window->tmrBill->setInterval(100);
            window->tmrBill->start();
            ASSERT_TRUE(waitFor([&] { return !window->NextBillPauseRunning(); }, 2000));
            window->tmrBill->setInterval(5000);
            break;
        case Command:
            window->FinishNextBillPause();
            break;
        case Close:
            window->ClearBill();   // the registered bill stays in the database
            window->close();       // refused only by the next bill's question: it has none
            break;
        }
        // Leaves the loop, because the checks below expect a new bill in an open window.
        if (t == Close) {
            EXPECT_TRUE(window->Closed());
            break;
        }
        EXPECT_FALSE(window->NextBillPauseRunning());
        EXPECT_EQ(window->DocID(), 0);
        EXPECT_EQ(window->qrBill->State(), dsInsert);
        EXPECT_EQ(serverInt(QStringLiteral("select STATUS from DOCS where DOC_ID = ?"), {(long long)doc}), 2);
    }
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u'\n').toStdString();
}

// The bill is read again from inside its own datasets' events: what is read after the post
// that triggered it is the new data, and the line kept current is the one asked for.
TEST_F(SaleWindowBillTest, RefreshInsideEvents_ReadsTheNewRows)
{
    addLine(kCitramon, 2);
    addLine(kAscorbic, 1);
    addLine(kPlaster, 3);
    TIBCQueryEx* items = window->qrItems;
    int refreshes = 0;
    // Set after the three lines are added, so those posts are not counted. The line number is read
    // before RefreshBill starts, so rereading the rows cannot change it.
    items->AfterPost = [&](TDataSet& ds) {
        ++refreshes;
        window->RefreshBill(ds.FBN(u"NUM")->AsInteger());
    };
    items->AfterDelete = [&](TDataSet&) {
        ++refreshes;
        window->RefreshBill(0);
    };
    ASSERT_TRUE(items->Locate(QStringLiteral("NUM"), 2));
    items->Edit();
    // At least 1, so the division is valid for goods without a divisor. The new quantity of 4
    // splits into packs and parts: with divisor 1 that is 4 and 0, with 10 it would be 0 and 4.
    const int divisor = std::max(1, items->FBN(u"DIVISOR")->AsInteger());
    items->FBN(u"IQTTY")->SetAsInteger(4 / divisor);
    items->FBN(u"RQTTY")->SetAsInteger(4 % divisor);
    items->Post();
    // Exactly one: the refresh inside the event does not post a line again, which would call the
    // handler recursively.
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(items->FBN(u"NUM")->AsInteger(), 2);
    EXPECT_EQ(items->FBN(u"QTTY")->AsInteger(), 4);
    // 4 packs at 89.90. The bill total then adds 2 parts of the first line, 10.00, and 3 packs of
    // the third, 22.50, giving 392.10.
    EXPECT_EQ(items->FBN(u"ASUM")->AsMoney(), M2("359.60"));
    EXPECT_EQ(TBill(window->qrBill).ASum(), M2("10.00") + M2("359.60") + M2("22.50"));

    // A line that no longer exists: the locate leaves the cursor where it was.
    ASSERT_TRUE(items->Locate(QStringLiteral("NUM"), 1));
    // Deleted past the dataset, so AfterDelete does not run and the window still holds three lines
    // until the refresh. The count of 2 proves that the rows were really read again.
    execServer(QStringLiteral("delete from DOCITEM where DOC_ID = ? and NUM = 3"), {(long long)window->DocID()});
    window->RefreshBill(3);
    EXPECT_EQ(items->RecordCount(), 2);
    EXPECT_EQ(items->FBN(u"NUM")->AsInteger(), 1);

    ASSERT_TRUE(items->Locate(QStringLiteral("NUM"), 2));
    items->Delete();
    EXPECT_EQ(refreshes, 2);
    EXPECT_EQ(items->RecordCount(), 1);
    EXPECT_EQ(items->FBN(u"NUM")->AsInteger(), 1);
    EXPECT_EQ(TBill(window->qrBill).ASum(), M2("10.00"));
    EXPECT_EQ(serverCount(QStringLiteral("DOCITEM"), window->DocID()), 1);
    // The handlers hold references to local variables, while the window lives until TearDown. They
    // must be removed before this function returns.
    items->AfterPost = {};
    items->AfterDelete = {};
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u'\n').toStdString();
}

// A bill of an external discount system is recalculated at every RefreshBill, one without
// never; the system's own request to read the bill again inside its calculation is served.
TEST_F(SaleWindowBillTest, RefreshBill_RecalculatesOnlyABillOfAnExternalSystem)
{
    // The registry is global, so it is emptied here to leave only the test's system in it, and
    // again at the end to keep that system out of other tests.
    ClearExtDiscountRegistry();
    RegistryExtDiscount(QStringLiteral("TCalcHookSystem"),
                        [](QObject* owner) -> TdmExtDiscountBase* { return new TCalcHookSystem(owner); }, 9);
    execServer(QStringLiteral("update or insert into SALETYPES (SALETYPE_ID, SALETYPE_NAME, EXT_CALC) "
                              "values (9, 'Система 9', 1) matching (SALETYPE_ID)"));
    // Created only after the class is registered and its SALETYPES row is stored; the check that
    // follows confirms that system 9 can be found.
    auto* manager = new TdmExtDiscount(owner.get());
    ASSERT_NE(manager->FindByID(9), nullptr);
    TCalcHookSystem::Calls = 0;
    TCalcHookSystem::OnCalc = [this](qint64 doc) {
        execServer(QStringLiteral("update BILLS set DISCOUNT = 10 where DOC_ID = ?"), {(long long)doc});
        // Sets each line to its own quantity. No quantity changes, but the update runs the table's
        // triggers, through which the bill's new discount can reach the lines.
        execServer(QStringLiteral("update DOCITEM set QTTY = QTTY where DOC_ID = ?"), {(long long)doc});
        // A second read of the bill starts here while RefreshBill is still running. It must work
        // when nested and must not start another calculation, or Calls would exceed 1 below.
        NeedSaleWindow().InternalRefreshBill();
    };

    addLine(kCitramon, 10);
    window->RefreshBill(0);
    // No external system is set on this bill yet, so neither addLine's own refresh nor this one
    // calls the calculation.
    EXPECT_EQ(TCalcHookSystem::Calls, 0);
    EXPECT_EQ(TBill(window->qrBill).ASum(), M2("50.00"));

    window->qrBill->Edit();
    // Ties the bill to system 9. Storing it does not calculate anything by itself: the one call
    // counted below comes from RefreshBill.
    window->qrBill->FBN(u"EDS_ID")->SetAsInteger(9);
    window->qrBill->Post();
    window->RefreshBill(1);
    EXPECT_EQ(TCalcHookSystem::Calls, 1);
    // 10 percent of 50.00 is 5.00, so 45.00 is left. The sum is right only if the window shows
    // what the hook wrote during the refresh.
    EXPECT_EQ(TBill(window->qrBill).ASum(), M2("45.00"));
    EXPECT_EQ(window->qrItems->FBN(u"DISCSUM")->AsMoney(), M2("5.00"));
    EXPECT_EQ(window->qrItems->FBN(u"NUM")->AsInteger(), 1);
    window->RefreshBill(0);
    // Nothing was changed since the last refresh, yet the calculation runs again.
    EXPECT_EQ(TCalcHookSystem::Calls, 2);
    // The hook captures this test object, so it must not outlive the test in a static member.
    TCalcHookSystem::OnCalc = {};
    ClearExtDiscountRegistry();
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u'\n').toStdString();
}

} // namespace
} // namespace test
} // namespace kel::pos
