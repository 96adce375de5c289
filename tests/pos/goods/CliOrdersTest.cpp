// "Предзаказы": one row per open line of this pharmacy's orders of the last 30 days (each line
// with its own order and goods), the annulment refusals in their order, the annulment through
// PR_CLI_DELETE, and a recorded order shown and printed again.
#include "CliOrdersFixture.h"

#include "DialogDriver.h"
#include "goods/CliOrderPosDlg.h"
#include "goods/CliOrders.h"
#include "uiframework/dbctrls/DBEditsEh.h"

#include <QPushButton>

namespace kel::pos::test {
namespace {

// Seeds orders and lines straight into the tables, opens the list form on them, and checks which
// lines it shows, when a line may be annulled and how a stored order is displayed and printed. The
// orders differ in age, node, creator and advance, and the lines in status, so that each of these
// decides some expectation. Tests move with GoTo and trigger the form's actions, then read the
// dataset, the recorded messages and the server's tables. The form is closed before IsqlRows,
// which drops the attachments.
constexpr qint64 kCashAvans = 2900000002001;    // 300 in cash, 100 used: rest 200
constexpr qint64 kOtherAvans = 2900000001001;   // taken in pharmacy 2: no rest here

class CliOrdersTest : public CliOrdersFixture {
protected:
    void SetUp() override
    {
        CliOrdersFixture::SetUp();
        if (HasFatalFailure())
            return;
        const QDateTime now = clock.now();
        struct Order {
            qint64 id;
            int user;
            qint64 ageSecs;
            QVariant avans;
            int noClient;
            int node;
        };
        // Order 4 is 40 days old and order 6 belongs to node 2, so both must stay out of the list.
        // Order 2 was made by another employee, and orders 2, 3 and 5 carry an advance. Changing a
        // row here shifts the expectations of several tests.
        const Order orders[] = {
            {7200000001, 21, 3600, {}, 0, 1},
            {7200000002, 22, 2 * 3600, kCashAvans, 0, 1},
            {7200000003, 21, 3 * 3600, kCashAvans, 0, 1},
            {7200000004, 21, 40 * 86400, {}, 0, 1},
            {7200000005, 21, 4 * 3600, kOtherAvans, 1, 1},
            {7200000006, 21, 5 * 3600, {}, 0, 2},
        };
        // Only the creation time is a bound parameter; the rest is put into the text, where a
        // missing value becomes the word null. The client's name comes from the last digit of the
        // id: 7200000003 gives 'Клиент 3'.
        for (const Order& o : orders)
            execServer(QStringLiteral("insert into CLI_ORDERS (ORD_ID, CREATE_TIME, USER_ID, DEP_ID, NODE_ID, FIO, PHONE, "
                                      "PRESUM, NO_CLIENT, AVANS_ID) values (%1, ?, %2, 11, %3, %4, '9161234567', %5, %6, %7)")
                           .arg(o.id)
                           .arg(o.user)
                           .arg(o.node)
                           .arg(o.noClient ? QStringLiteral("null") : QStringLiteral("'Клиент %1'").arg(o.id % 10))
                           .arg(o.avans.isValid() ? QStringLiteral("100") : QStringLiteral("null"))
                           .arg(o.noClient)
                           .arg(o.avans.isValid() ? QString::number(o.avans.toLongLong()) : QStringLiteral("null")),
                       {now.addSecs(-o.ageSecs)});
        struct Line {
            qint64 ord;
            int num;
            int med;
            const char* status;
        };
        // Order 1 has one line in each of the four statuses: N and O are listed, F and D are not.
        const Line lines[] = {
            {7200000001, 1, 3440001, "N"}, {7200000001, 2, 3440002, "O"}, {7200000001, 3, 3440003, "F"},
            {7200000001, 4, 3440001, "D"}, {7200000002, 1, 3440003, "N"}, {7200000002, 2, 3440001, "O"},
            {7200000003, 1, 3440002, "N"}, {7200000004, 1, 3440001, "N"}, {7200000005, 1, 3440001, "N"},
            {7200000005, 2, 3440003, "N"}, {7200000006, 1, 3440001, "N"},
        };
        for (const Line& l : lines)
            execServer(QStringLiteral("insert into CLI_ITEMS (ORD_ID, NUM, MED_ID, QTTY, SPRICE, RPRICE, PLID, PLNUM, STATUS) "
                                      "values (%1, %2, %3, 2, 100, 125.5, 341, 1, '%4')")
                           .arg(l.ord)
                           .arg(l.num)
                           .arg(l.med)
                           .arg(QString::fromLatin1(l.status)));
    }
    TfrmCliOrders* Open()
    {
        auto* w = CreateForm<TfrmCliOrders>();
        w->show();
        QCoreApplication::processEvents();
        w->frGrid->OpenDS();
        // Works out the enabled state of the actions at once, so a test can trigger them without
        // waiting for the form to do it.
        w->UpdateActions();
        return w;
    }
    // "ORD_ID|NUM|MED_NAME|STATUS" of every row.
    static QStringList Rows(TfrmCliOrders* w)
    {
        QStringList rows;
        TDataSet* q = w->qrMain;
        for (int r = 0; r < q->RecordCount(); ++r) {
            // While the scope lives, the field reads below give the values of row r; a new one is
            // made for each row.
            TDataSet::TViewRowScope s(*q, r);
            rows << QStringLiteral("%1|%2|%3|%4").arg(q->FBN(u"ORD_ID")->AsString(), q->FBN(u"NUM")->AsString(),
                                                      q->FBN(u"MED_NAME")->AsString(), q->FBN(u"STATUS")->AsString());
        }
        return rows;
    }
    // The assertion ends only this helper. After a failed search the test is marked failed but the
    // caller goes on, on whatever row is current.
    static void GoTo(TfrmCliOrders* w, qint64 ord, int num)
    {
        ASSERT_TRUE(w->qrMain->Locate(QStringLiteral("ORD_ID;NUM"), QVariantList{ord, num}));
    }
};

TEST_F(CliOrdersTest, RowsAreTheOpenLinesOfThisPharmacy)
{
    auto* w = Open();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Предзаказы"));
    // Seven of the eleven seeded lines: order 1 loses its F and D lines, and orders 4 and 6 lose
    // their single line each, so 11 - 2 - 1 - 1 = 7. The comparison also fixes the sequence, by
    // order and then by line number.
    const QStringList expected = {
        QStringLiteral("7200000001|1|Аспаркам табл. №50|N"), QStringLiteral("7200000001|2|Беродуал р-р 20мл|O"),
        QStringLiteral("7200000002|1|Вольтарен гель 50г|N"), QStringLiteral("7200000002|2|Аспаркам табл. №50|O"),
        QStringLiteral("7200000003|1|Беродуал р-р 20мл|N"), QStringLiteral("7200000005|1|Аспаркам табл. №50|N"),
        QStringLiteral("7200000005|2|Вольтарен гель 50г|N")};
    EXPECT_EQ(Rows(w), expected);
    GoTo(w, 7200000005, 1);
    // The line stores only the status N and the price list 341; the readable names are what the
    // form's dataset makes of them.
    EXPECT_EQ(w->qrMain->FBN(u"StatusName")->AsString(), QStringLiteral("Новый"));
    EXPECT_EQ(w->qrMain->FBN(u"PLName")->AsString(), QStringLiteral("Протек"));
    w->close();
    // The same lines as isql counts them.
    EXPECT_EQ(IsqlRows(QStringLiteral("select count(*) from CLI_ITEMS i join CLI_ORDERS o on o.ORD_ID = i.ORD_ID "
                                      "where o.NODE_ID = 1 and o.CREATE_TIME > current_date - 30 and i.STATUS not in ('F', 'D')")),
              QStringList{QString::number(expected.size())});
}

TEST_F(CliOrdersTest, AnnulmentRefusalsInTheirOrderThenAnnul)
{
    StartShift();
    auto* w = Open();
    ASSERT_TRUE(w->CanEdit());
    struct Case {
        qint64 ord;
        int num;
        const char* message;
    };
    // Another employee's ordered line with an advance: the status first; another employee's new
    // line with an advance: the employee before the advance.
    const Case cases[] = {
        {7200000002, 2, "Нельзя аннулировать - предзаказ уже заказан."},
        {7200000001, 2, "Нельзя аннулировать - предзаказ уже заказан."},
        {7200000002, 1, "Нельзя аннулировать предзаказ, созданный другим сотрудником."},
        {7200000003, 1, "Нельзя аннулировать - надо сначала произвести возврат аванса."},
    };
    for (const Case& c : cases) {
        messages.clear();
        GoTo(w, c.ord, c.num);
        w->actAnnul->trigger();
        // The whole list is compared, so a refusal must be the only message: no second refusal and
        // no confirmation question after it.
        EXPECT_EQ(messages, QStringList{QString::fromUtf8(c.message)}) << c.ord << " " << c.num;
    }
    const int rows = w->qrMain->RecordCount();
    // The advance was taken elsewhere (no rest here): the question, No keeps the line.
    messages.clear();
    GoTo(w, 7200000005, 1);
    answers = {QMessageBox::No};
    w->actAnnul->trigger();
    EXPECT_EQ(messages, QStringList{QStringLiteral("Аннулировать позицию предзаказа?")});
    EXPECT_EQ(w->qrMain->RecordCount(), rows);
    // Counting the calls shows that No stopped the annulment before the server procedure, not only
    // that the row stayed on the screen.
    EXPECT_EQ(serverInt(QStringLiteral("select count(*) from CLI_DELETE_CALLS")), 0);
    answers = {QMessageBox::Yes};
    // The line is still current after the No, so the action is triggered again without a new GoTo.
    w->actAnnul->trigger();
    EXPECT_EQ(w->qrMain->RecordCount(), rows - 1);
    EXPECT_FALSE(w->qrMain->Locate(QStringLiteral("ORD_ID;NUM"), QVariantList{7200000005LL, 1}));
    w->close();
    // A single row: neither the four refusals nor the No reached the procedure, and the Yes
    // reached it once.
    EXPECT_EQ(IsqlRows(QStringLiteral("select ORD_ID || '|' || NUM || '|' || NEW_ONLY from CLI_DELETE_CALLS")),
              QStringList{QStringLiteral("7200000005|1|1")});
    EXPECT_EQ(isqlServer(QStringLiteral("select STATUS from CLI_ITEMS where ORD_ID = 7200000005 order by NUM")),
              (QStringList{QStringLiteral("D"), QStringLiteral("N")}));
}

TEST_F(CliOrdersTest, AnnulNeedsTheFullRight)
{
    // The partial right has to be stored before the form is opened. The line used below is the one
    // a cashier with the full right can annul, so the right alone is the reason for the refusal.
    SetRight(tskCliOrders, 1);
    auto* w = Open();
    EXPECT_FALSE(w->CanEdit());
    GoTo(w, 7200000005, 1);
    w->UpdateActions();
    EXPECT_TRUE(w->actShow->isEnabled());
    EXPECT_FALSE(w->actAnnul->isEnabled());
    // Called directly, past the disabled action: the method has to check the right itself and stop
    // before it asks its question.
    w->actAnnulExecute();
    EXPECT_TRUE(messages.isEmpty());
    w->close();
    EXPECT_EQ(serverInt(QStringLiteral("select count(*) from CLI_DELETE_CALLS")), 0);
}

TEST_F(CliOrdersTest, ShownOrderPrintsItsTwoCopiesAgain)
{
    auto* w = Open();
    GoTo(w, 7200000001, 1);
    bool shown = false;
    OnDialog<TfrmCliOrderPosDlg>([&](TfrmCliOrderPosDlg* d) {
        shown = true;
        EXPECT_TRUE(d->ShowOnly());
        EXPECT_EQ(d->qrOrder->FBN(u"ORD_ID")->AsLargeInt(), 7200000001);
        // The annulled line is not part of the order any more.
        EXPECT_EQ(d->qrItems->RecordCount(), 3);
        EXPECT_EQ(d->edPHONE->text(), QStringLiteral("(916)123-4567"));
        EXPECT_TRUE(d->actPrint->isEnabled());
        d->actPrint->trigger();
        d->btnOk->click();
        if (d->isVisible())
            d->btnCancel->click();
    });
    w->actShow->trigger();
    EXPECT_TRUE(shown);
    // The order was put in by SQL and never printed before, so both copies come from the one
    // trigger in the dialog.
    EXPECT_EQ(kkmCount("PrintCliOrder"), 2);
    EXPECT_TRUE(KkmScript().Calls.contains(QStringLiteral("PrintCliOrder 1 3")));
    w->close();
}

} // namespace
} // namespace kel::pos::test
