// The pre-order dialog from the price list's basket: the order with its lines written together,
// the telephone kept as digits, the department remembered, an order without a client stored
// empty and not printable, the required data and the negative advance refused with the dialog
// left open, a cash advance registered once and linked, and the two printed copies.
#include "CliOrdersFixture.h"

#include "DialogDriver.h"
#include "goods/CliOrderPosDlg.h"
#include "uiframework/dbctrls/DBEditsEh.h"

#include <QPushButton>
#include <QTest>

namespace kel::pos::test {
namespace {

// Runs the pre-order dialog the way the price list opens it: RunOrder fills a basket, triggers the
// new-order action and lets a callback work on the open dialog. What happened is read from the
// basket (empty afterwards means recorded), from the errors and messages the fixture collects,
// from the scripted register's call counts, and from the rows on the server. Where a test reads
// tables through isql, IsqlRows comes first because it closes the attachments, and plain
// isqlServer calls may follow it.
class CliOrderPosDlgTest : public CliOrdersFixture {
protected:
    void SetUp() override
    {
        CliOrdersFixture::SetUp();
        // The new-order action reaches the dialog through this hook; the fixture's TearDown
        // empties it again, so each test has to install it anew.
        NewCliOrderProc = TfrmCliOrderPosDlg::NewOrderProc;
    }
    // The basket of two lines handed to the order dialog, which steps drives; true: recorded.
    bool RunOrder(const std::function<void(TfrmCliOrderPosDlg*)>& steps,
                  std::initializer_list<std::pair<int, int>> positions = {{341, 1}, {342, 8}})
    {
        auto* w = PriceListWith(positions);
        bool ran = false;
        // The handler must be in place before the action is triggered: the dialog is worked
        // through inside that call, and ran is checked straight after it.
        OnDialog<TfrmCliOrderPosDlg>([&](TfrmCliOrderPosDlg* d) {
            ran = true;
            steps(d);
            // A step that left the dialog open must not hang the test.
            if (d->isVisible())
                d->btnCancel->click();
        });
        w->actNewOrder->trigger();
        EXPECT_TRUE(ran);
        // Read before the form closes, since the basket is the only sign of the outcome: a
        // cancelled order leaves its lines there. The No is then put at the front of the queue, so
        // an answer that the steps left unused cannot be taken for the closing question.
        const bool emptied = w->qrItems->IsEmpty();
        // A basket left over is dropped on the way out.
        if (!emptied)
            answers.push_front(QMessageBox::No);
        w->close();
        // Deferred deletions wait for an event loop, and none runs between two RunOrder calls of
        // one test. Carrying them out here keeps a closed form from living on beside the next one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return emptied;
    }
    // The telephone is typed with key events from position 0 so that the edit's mask takes part,
    // while the other values go straight into the dataset. With dep 0 the department is not
    // touched and keeps whatever the dialog gave it.
    static void Fill(TfrmCliOrderPosDlg* d, const QString& fio, const QString& typedPhone, int dep = 11)
    {
        TDataSet* q = d->qrOrder;
        q->FBN(u"FIO")->SetAsString(fio);
        if (dep)
            q->FBN(u"DEP_ID")->SetAsInteger(dep);
        d->edPHONE->setFocus();
        d->edPHONE->setCursorPosition(0);
        QTest::keyClicks(d->edPHONE, typedPhone);
    }
    // In SQL a null joined with || makes the whole string null, so the columns that may be empty
    // are replaced by '-'. An order without client and advance reads 7100000001|-|-|11|21|1|-|-.
    QString Orders()
    {
        return QStringLiteral("select o.ORD_ID || '|' || coalesce(o.FIO, '-') || '|' || coalesce(o.PHONE, '-') || '|' || "
                              "o.DEP_ID || '|' || o.USER_ID || '|' || o.NO_CLIENT || '|' || coalesce(o.PRESUM, '-') || '|' || "
                              "coalesce(o.AVANS_ID, '-') from CLI_ORDERS o order by o.ORD_ID");
    }
    // No coalesce here: a null in one of these columns would blank the whole row, so a matching
    // string also proves that each of them was written.
    QString Items()
    {
        return QStringLiteral("select i.ORD_ID || '|' || i.NUM || '|' || i.MED_ID || '|' || i.QTTY || '|' || i.RPRICE || '|' || "
                              "i.PLID || '|' || i.PLNUM || '|' || i.STATUS from CLI_ITEMS i order by i.ORD_ID, i.NUM");
    }
};

TEST_F(CliOrderPosDlgTest, OrderWithItsLinesIsRecordedAndPrintedTwice)
{
    const bool recorded = RunOrder([&](TfrmCliOrderPosDlg* d) {
        EXPECT_EQ(d->qrItems->RecordCount(), 2);
        EXPECT_EQ(d->qrOrder->FBN(u"USER_ID")->AsInteger(), kCashier);
        EXPECT_EQ(d->qrOrder->FBN(u"PAYMENT")->AsInteger(), 1);
        EXPECT_TRUE(d->qrOrder->FBN(u"DEP_ID")->IsNull());   // nothing remembered yet
        Fill(d, QStringLiteral("Петров Пётр"), QStringLiteral("9161234567"));
        d->btnOk->click();
    });
    EXPECT_TRUE(recorded);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    EXPECT_EQ(kkmCount("PrintCliOrder"), 2);
    EXPECT_EQ(kkmCount("RegAvans"), 0);
    // The department is remembered for the next order.
    RunOrder([&](TfrmCliOrderPosDlg* d) {
        EXPECT_EQ(d->qrOrder->FBN(u"DEP_ID")->AsInteger(), 11);
        d->btnCancel->click();
    });
    // The second run was cancelled, so exactly one order may exist although the dialog was opened
    // twice.
    EXPECT_EQ(IsqlRows(Orders()), QStringList{QStringLiteral("7100000001|Петров Пётр|9161234567|11|21|0|-|-")});
    EXPECT_EQ(isqlServer(Items()), (QStringList{QStringLiteral("7100000001|1|3440001|1|125.50|341|1|N"),
                                                QStringLiteral("7100000001|2|3440003|1|260.00|342|8|N")}));
}

TEST_F(CliOrderPosDlgTest, PhoneShowsTheMaskAndStoresDigits)
{
    RunOrder([&](TfrmCliOrderPosDlg* d) {
        Fill(d, QStringLiteral("Иванов"), QStringLiteral("4957654321"));
        // Moves what was typed in the edit into the record, so the field can be checked before OK
        // is pressed.
        d->qrOrder->UpdateRecord();
        EXPECT_EQ(d->qrOrder->FBN(u"PHONE")->AsString(), QStringLiteral("4957654321"));
        // The mask belongs to the display only: the ten digits 4957654321 are the value, and
        // (495)765-4321 is what the field and the edit show for it.
        EXPECT_EQ(d->qrOrder->FBN(u"PHONE")->DisplayText(), QStringLiteral("(495)765-4321"));
        EXPECT_EQ(d->edPHONE->text(), QStringLiteral("(495)765-4321"));
        d->btnOk->click();
    });
    EXPECT_EQ(IsqlRows(QStringLiteral("select PHONE from CLI_ORDERS")), QStringList{QStringLiteral("4957654321")});
}

TEST_F(CliOrderPosDlgTest, OrderWithoutClientIsStoredEmptyAndNotPrintable)
{
    execServer(QStringLiteral("update ORGANIZATION set AVANS_ON = 1"));
    // Name, telephone and advance are filled in on purpose. The row read at the end has '-' in all
    // three columns, which shows that the dialog drops them and not merely that nobody entered
    // them.
    RunOrder([&](TfrmCliOrderPosDlg* d) {
        Fill(d, QStringLiteral("Кто-то"), QStringLiteral("9000000000"));
        d->qrOrder->FBN(u"NO_CLIENT")->SetAsBoolean(true);
        d->qrOrder->FBN(u"PRESUM")->SetAsMoney(M("100"));
        // No: nothing is written, the dialog stays.
        answers = {QMessageBox::No};
        d->btnOk->click();
        EXPECT_TRUE(d->isVisible());
        // The queued No is used up, so the fixture's hook now answers Yes and the order is
        // recorded. That is why the question is counted twice below.
        d->btnOk->click();
    });
    EXPECT_EQ(messages.filter(QStringLiteral("Создать предзаказ без клиента ?")).size(), 2);
    EXPECT_EQ(kkmCount("PrintCliOrder"), 0);
    EXPECT_EQ(kkmCount("RegAvans"), 0);
    // Shown again: no printing for it.
    const qint64 ordId = serverInt(QStringLiteral("select max(ORD_ID) from CLI_ORDERS"));
    OnDialog<TfrmCliOrderPosDlg>([&](TfrmCliOrderPosDlg* d) {
        EXPECT_TRUE(d->ShowOnly());
        EXPECT_FALSE(d->actPrint->isEnabled());
        // Triggering the disabled action must change nothing; the print count after ShowOrderProc
        // is still 0.
        d->actPrint->trigger();
        d->btnOk->click();
        EXPECT_FALSE(d->isVisible());
        if (d->isVisible())
            d->btnCancel->click();
    });
    TfrmCliOrderPosDlg::ShowOrderProc(ordId);
    EXPECT_EQ(kkmCount("PrintCliOrder"), 0);
    EXPECT_EQ(IsqlRows(Orders()), QStringList{QStringLiteral("7100000001|-|-|11|21|1|-|-")});
}

TEST_F(CliOrderPosDlgTest, MissingDataAndNegativeAdvanceKeepTheDialogOpen)
{
    struct Case {
        const char* fio;
        const char* phone;
        int dep;
        const char* presum;
        // A fragment looked for inside the shown error, also used as the trace label that tells
        // which case failed.
        const char* error;
    };
    // Each case spoils one thing and keeps the rest valid, so the error can have one cause only.
    // The case with dep 0 relies on no order having been recorded earlier in this test: a recorded
    // one would be remembered and fill the department in.
    const Case cases[] = {
        {"", "9161234567", 11, nullptr, "ФИО клиента"},
        {"Петров", "", 11, nullptr, "Телефон"},
        {"Петров", "9161234567", 0, nullptr, "Отдел"},
        {"Петров", "9161234567", 11, "-5", "Аванс не может быть меньше 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // Errors pile up over the whole test, and each case expects exactly one of its own.
        errors.clear();
        const bool recorded = RunOrder([&](TfrmCliOrderPosDlg* d) {
            Fill(d, QString::fromUtf8(c.fio), QString::fromLatin1(c.phone), c.dep);
            if (c.presum)
                d->qrOrder->FBN(u"PRESUM")->SetAsMoney(M(c.presum));
            d->btnOk->click();
            EXPECT_TRUE(d->isVisible());
            d->btnCancel->click();
        });
        EXPECT_FALSE(recorded);
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors[0].contains(QString::fromUtf8(c.error))) << errors[0].toStdString();
    }
    EXPECT_EQ(kkmCount("RegAvans"), 0);
    // Checked once after the loop, so it covers all the cases: a refused order leaves neither a
    // header nor lines.
    EXPECT_EQ(serverInt(QStringLiteral("select count(*) from CLI_ORDERS")), 0);
    EXPECT_EQ(serverInt(QStringLiteral("select count(*) from CLI_ITEMS")), 0);
}

TEST_F(CliOrderPosDlgTest, CashAdvanceIsRegisteredOnceAndLinked)
{
    StartShift();
    RunOrder([&](TfrmCliOrderPosDlg* d) {
        EXPECT_TRUE(d->AvansAllowed());
        Fill(d, QStringLiteral("Сидорова"), QStringLiteral("9031112233"));
        d->qrOrder->FBN(u"PRESUM")->SetAsMoney(M("150"));
        d->btnOk->click();
    });
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    EXPECT_EQ(kkmCount("RegAvans"), 1);
    EXPECT_EQ(kkmCount("PrintCliOrder"), 2);
    const qint64 avans = serverInt(QStringLiteral("select AVANS_ID from CLI_ORDERS"));
    // The id has to exceed 2^31 = 2147483648, so a link squeezed into 32 bits anywhere on the way
    // would not match below. The assertion also stops the test if no advance was linked, before
    // the id goes into the queries.
    ASSERT_GT(avans, qint64(1) << 31);
    // Nothing has been drawn from the advance, so its rest is the full 150. This must be asked
    // before IsqlRows closes the connections.
    EXPECT_EQ(pos->GetAvansRest(avans), M("150"));
    EXPECT_EQ(IsqlRows(QStringLiteral("select d.SUBTYPE || '|' || b.CACHE_PAY || '|' || d.DEP_ID from DOCS d "
                                      "join BILLS b on b.DOC_ID = d.DOC_ID where d.DOC_ID = %1").arg(avans)),
              QStringList{QStringLiteral("47|150.00|11")});
    EXPECT_EQ(isqlServer(Orders()), QStringList{QStringLiteral("7100000001|Сидорова|9031112233|11|21|0|150.00|%1").arg(avans)});
}

TEST_F(CliOrderPosDlgTest, AdvancesOffWithoutTheSwitchOrTheRegistersReceipt)
{
    struct Case {
        bool avansOn;
        TKkmReports reports;
        bool allowed;
    };
    // Both conditions are needed: the first case has the switch on and a register with the right
    // reports, and each of the others takes one of the two away.
    const Case cases[] = {{true, KkmReports961, true}, {false, KkmReports961, false}, {true, KkmReports193, false}};
    for (const Case& c : cases) {
        execServer(QStringLiteral("update ORGANIZATION set AVANS_ON = ?"), {c.avansOn ? 1 : 0});
        // The parameters object is built again after the update so that it starts from the changed
        // switch. Its start also sets the current user from the database login, hence the cashier
        // is put back afterwards.
        delete params;
        params = new TglParams(owner.get());
        glUserID = kCashier;
        // The reports are set before CreateKKM so that the new driver is made with this case's
        // set.
        KkmScript().Reports = c.reports;
        CreateKKM(ScriptKkmDriver);
        RunOrder([&](TfrmCliOrderPosDlg* d) {
            EXPECT_EQ(d->AvansAllowed(), c.allowed);
            // The advance field follows the permission: when advances are not allowed it can be
            // seen but not edited.
            EXPECT_EQ(d->edPRESUM->ReadOnly(), !c.allowed);
            d->btnCancel->click();
        });
    }
}

} // namespace
} // namespace kel::pos::test
