// A marking code is in one open bill, reservation or sale at a time, whatever the road, as the
// cashier meets it at the keys: a code a reservation holds is refused when scanned into another
// bill, naming the reservation; a reservation whose code was sold, or went into another bill or
// reservation meanwhile, is not taken back: the database's reason is shown and nothing of the
// reservation is taken. So is a reservation another till took meanwhile or is taking this
// instant. A bill taken from a reservation and cleared gives it back whole, and F7 promises that
// only for a bill the database shows holding the reservation; a bill left empty by a refused
// scan or the prescriptions left with Esc does not stand in the way of "Брони" or "Чеки смены".
#include "SaleWindowFixture.h"
#include "WedgeScan.h"

#include "foundation/db/MixFuncSys.h"
#include "foundation/logon/UserDM.h"
#include "goods/ReserveBill.h"
#include "goods/RecipeChoice.h"
#include "goods/ReserveChoice.h"
#include "goods/SmenBills.h"
#include "receipt/TagFunc.h"
#include "salewin/PayComboDlg.h"
#include "uiframework/grid/DBGridEh.h"

#include <QKeyEvent>
#include <QLabel>
#include <QTest>

#include <functional>

namespace kel::pos::test {
namespace {

const QString kPlasterCode = QStringLiteral("2000000032054");   // the sticking plaster's in-store code
const QString kAscorbicEan = QStringLiteral("4607000003220");   // a maker's code: 2 points a pack
// A marking code of Кагоцел in the pharmacy's stock as the scanner reads its symbol, and the code
// the bill keeps of it.
QString KagocelCode(const QString& serial)
{
    return QStringLiteral("0104603203000035") + QStringLiteral("21") + serial + TagGroupSeparator + QStringLiteral("91EE06")
           + TagGroupSeparator + QStringLiteral("92c2lnbmF0dXJl");
}
QString KagocelSgtin(const QString& serial) { return QStringLiteral("04603203000035") + serial; }
constexpr qint64 kKagocel = 200000003223LL;

class SaleWindowReservedCodesTest : public SaleWindowFixture {
protected:
    void SetUp() override
    {
        SaleWindowFixture::SetUp();
        if (HasFatalFailure())
            return;
        SetBeepHandler([](int, int) {});
        // The cashier clears bills (426) and reserves them (424); the register sells from
        // department 11, where no other reservation is listed.
        grantTasks({426, 424});
        execServer(QStringLiteral("update or insert into KM_DEPS (POS_ID, DEP_ID) values (2901, 11) matching (POS_ID, DEP_ID)"));
        execServer(QStringLiteral("update DOCS set STATUS = 3 where DOCTYPE = 17"));
        makeWindow();
        // The register shift opened a moment ago by the server's clock.
        clock.setNow(QDateTime::currentDateTime().addSecs(5));
    }
    void TearDown() override
    {
        SetBeepHandler({});
        SaleWindowFixture::TearDown();
    }

    // The scanner types the code into the window; what the window showed of it, if anything.
    QStringList scan(const QString& code)
    {
        shown.clear();
        activate();
        window->UpdateActions();
        EXPECT_TRUE(window->actScanner->isEnabled());
        EXPECT_TRUE(WedgeScan(code));
        EXPECT_TRUE(kel::test::DeliverPostedEvents());
        return shown;
    }
    // "Бронировать чек" (Ctrl+F9) typed for the client; the reservation made.
    qint64 reserve(const QString& client)
    {
        OnDialog<TfrmReserveBill>([client](TfrmReserveBill* d) {
            EXPECT_TRUE(kel::test::WaitFor([d] { return d->isActiveWindow() && QApplication::focusWidget(); }));
            const auto focus = [d]() -> QWidget* { return QApplication::focusWidget() ? QApplication::focusWidget() : d; };
            typeKeys(focus(), client);
            QTest::keyClick(focus(), Qt::Key_Tab);
            QTest::keyClick(focus(), Qt::Key_Tab);
            QTest::keyClick(focus(), Qt::Key_Return);
            // A dialog Enter did not confirm is closed, so that the test goes on.
            if (d->isVisible())
                d->btnCancel->click();
        });
        key(Qt::Key_F9, Qt::ControlModifier);
        EXPECT_TRUE(waitFor([this] { return window->DocID() == 0; })) << shown.join(u'|').toStdString();
        return serverInt(QStringLiteral("select max(r.DOC_ID) from RESERVE r join DOCS d on d.DOC_ID = r.DOC_ID "
                                        "where d.STATUS = 2 and r.FIO = ?"),
                         {client});
    }
    // "Брони" (Ctrl+R) and Enter on the first row, which must be the reservation's; whether it was.
    // What happens elsewhere while the list is open is done before Enter.
    bool takeBack(qint64 reservation, const std::function<void()>& meanwhile = {})
    {
        shown.clear();
        bool chosen = false;
        OnDialog<TfrmReserveChoice>([&](TfrmReserveChoice* d) {
            EXPECT_TRUE(kel::test::WaitFor([d] { return d->isActiveWindow() && d->qrMain->Active(); }));
            chosen = !d->qrMain->IsEmpty() && d->qrMain->FBN(u"DOC_ID")->AsLargeInt() == reservation;
            if (meanwhile)
                meanwhile();
            QTest::keyClick(d->Grid()->View(), Qt::Key_Return);
            if (d->isVisible())
                QTest::keyClick(d->Grid()->View(), Qt::Key_Escape);
        });
        key(Qt::Key_R, Qt::ControlModifier);
        EXPECT_TRUE(kel::test::DeliverPostedEvents());
        return chosen;
    }
    // "Оплата" takes the cash and is confirmed, then F9 registers the bill.
    void payAndRegister()
    {
        OnDialog<TfrmPayComboDlg>([](TfrmPayComboDlg* d) {
            EXPECT_TRUE(QTest::qWaitForWindowActive(d));
            d->edCACHE_IN->setFocus(Qt::TabFocusReason);
            d->edCACHE_IN->selectAll();
            QTest::keyClick(d->edCACHE_IN, Qt::Key_Delete);
            QTest::keyClicks(d->edCACHE_IN, QStringLiteral("1000"));
            d->btnOk->click();
        });
        key(Qt::Key_F9);
    }
    // The reservation taken back (its lines in the bill), paid and registered.
    void sellTakenBack(qint64 reservation, int lines)
    {
        ASSERT_TRUE(takeBack(reservation)) << shown.join(u'|').toStdString();
        ASSERT_TRUE(waitFor([&] { return window->DocID() != 0 && lineCount() == lines; })) << shown.join(u'|').toStdString();
        const qint64 sale = window->DocID();
        shown.clear();
        payAndRegister();
        EXPECT_TRUE(shown.isEmpty()) << shown.join(u'|').toStdString();
        ASSERT_EQ(serverInt(QStringLiteral("select STATUS from DOCS where DOC_ID = ?"), {(long long)sale}), 2);
        window->FinishNextBillPause();
    }
    // A document of department 11 made elsewhere (another register's bill of doctype 40, a web
    // order's reservation of doctype 17) holding a pack of Кагоцел with the code.
    void takenElsewhere(qint64 doc, int doctype, int status, const QString& docNo, const QString& sgtin)
    {
        execServer(QStringLiteral("insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, STOCKDATE, CREATEDATE, "
                                  "USER_ID, DEP_ID, STATUS) values (?, ?, ?, ?, current_date, current_date, "
                                  "current_timestamp, 21, 11, ?)"),
                   {(long long)doc, doctype, doctype, docNo, status});
        if (doctype == 40)
            execServer(QStringLiteral("insert into BILLS (DOC_ID, SMEN_ID, USMEN, BILLSMENNO, PAYMENT, SALETYPE, PAID) "
                                      "values (?, 3100, 1, 77, 1, 1, ?)"),
                       {(long long)doc, status == 2 ? 1 : 0});
        else
            execServer(QStringLiteral("insert into RESERVE (DOC_ID, FIO, START_TIME, POS_ID, CREATOR) "
                                      "values (?, 'Клиент сайта', dateadd(-1 hour to current_timestamp), 3001, 'Сайт')"),
                       {(long long)doc});
        execServer(QStringLiteral("insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS) "
                                  "values (?, 1, ?, 1, 1, 280.00, 280.00, 10)"),
                   {(long long)doc, kKagocel});
        execServer(QStringLiteral("insert into DOCITEM_TAGS (DOC_ID, NUM, SGTIN) values (?, 1, ?)"), {(long long)doc, sgtin});
    }
    // A web order's reservation of department 11 for client Орлова, the list's newest: two packs
    // of vitamins, no code. Its number "W-…" comes back; the bill another till makes of it is
    // the reservation's id + 100.
    QString plainReservation(qint64 doc)
    {
        const QString docNo = QStringLiteral("W-%1").arg(doc % 100);
        const QString client = QStringLiteral("Орлова");
        execServer(QStringLiteral("insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, STOCKDATE, CREATEDATE, "
                                  "USER_ID, DEP_ID, STATUS) values (?, 17, 17, ?, current_date, current_date, "
                                  "current_timestamp, 21, 11, 2)"),
                   {(long long)doc, docNo});
        execServer(QStringLiteral("insert into RESERVE (DOC_ID, FIO, START_TIME, POS_ID, CREATOR) "
                                  "values (?, ?, current_timestamp, 3001, 'Сайт')"),
                   {(long long)doc, client});
        execServer(QStringLiteral("insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS) "
                                  "values (?, 1, ?, 2, 1, 89.90, 89.90, 10)"),
                   {(long long)doc, kAscorbic});
        return docNo;
    }
    // Another till's first store of its bill "С-5" taking the reservation, in the transaction
    // given (committed by the caller).
    static void otherTillTakes(kel::fb::Transaction& tr, qint64 bill, qint64 reservation)
    {
        tr.execute(QStringLiteral("execute block (BILL bigint = ?, REF bigint = ?) as "
                                  "declare c integer; "
                                  "begin "
                                  "  c = rdb$set_context('USER_TRANSACTION', 'KM_BILL_NEW', '1'); "
                                  "  insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, USER_ID, DEP_ID, STATUS, REF_ID) "
                                  "    values (:BILL, 40, 40, 'С-5', current_date, 21, 11, 0, :REF); "
                                  "  insert into BILLS (DOC_ID, SMEN_ID, USMEN, BILLSMENNO, PAYMENT, SALETYPE) "
                                  "    values (:BILL, 3100, 1, 5, 1, 1); "
                                  "end"),
                   {(long long)bill, (long long)reservation});
    }
    void otherTillTakes(qint64 bill, qint64 reservation)
    {
        const kel::fb::Attachment att = server->attach();
        kel::fb::Transaction tr(att);
        otherTillTakes(tr, bill, reservation);
        tr.commit();
    }
    // The database as one that takes no reservation leaves it after the bill's first store: the
    // bill without the reservation's goods, the reservation held with them; or, when another
    // bill is given, as one that let that bill of another till take them too.
    void asIfNotTaken(qint64 bill, qint64 reservation, qint64 otherBill = 0)
    {
        qint64 holder = reservation;
        if (otherBill != 0) {
            execServer(QStringLiteral("insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, USER_ID, DEP_ID, STATUS, "
                                      "REF_ID) values (?, 40, 40, 'С-5', current_date, 21, 11, 0, ?)"),
                       {(long long)otherBill, (long long)reservation});
            execServer(QStringLiteral("insert into BILLS (DOC_ID, SMEN_ID, USMEN, BILLSMENNO, PAYMENT, SALETYPE) "
                                      "values (?, 3100, 1, 5, 1, 1)"),
                       {(long long)otherBill});
            holder = otherBill;
        }
        execServer(QStringLiteral("update DOCITEM set DOC_ID = ? where DOC_ID = ?"), {(long long)holder, (long long)bill});
        execServer(QStringLiteral("execute procedure TESTDB_RESERVE_FORGET(?)"), {(long long)bill});
        if (otherBill == 0)
            execServer(QStringLiteral("update DOCS set STATUS = 2 where DOC_ID = ?"), {(long long)reservation});
    }
    // Every document holding the code: "DOCTYPE SUBTYPE STATUS", in document order.
    QStringList holders(const QString& sgtin) const
    {
        return serverTexts(QStringLiteral("select d.DOCTYPE || ' ' || d.SUBTYPE || ' ' || d.STATUS from DOCITEM_TAGS t "
                                          "join DOCS d on d.DOC_ID = t.DOC_ID where t.SGTIN = ? order by d.DOC_ID"),
                           {sgtin});
    }
    QString docNo(qint64 doc) const
    {
        const QStringList r = serverTexts(QStringLiteral("select trim(DOCNO) from DOCS where DOC_ID = ?"), {(long long)doc});
        return r.isEmpty() ? QString() : r.front();
    }
    int lineCount() const { return window->qrItems->Active() ? window->qrItems->RecordCount() : 0; }
    // A document as the database holds it: its status, lines, points and marking codes.
    QStringList document(qint64 doc) const
    {
        return serverTexts(QStringLiteral(
                               "select x.T from ("
                               "  select 1 as K, 'status ' || d.STATUS as T from DOCS d where d.DOC_ID = ?"
                               "  union all select 2, 'line ' || di.NUM || ' ' || di.IID || ' ' || di.QTTY || ' ' || di.ASUM"
                               "    from DOCITEM di where di.DOC_ID = ?"
                               "  union all select 3, 'points ' || s.NUM || ' ' || s.SCORE from BILL_SCORE s where s.DOC_ID = ?"
                               "  union all select 4, 'code ' || t.NUM || ' ' || t.SGTIN from DOCITEM_TAGS t where t.DOC_ID = ?) x "
                               "order by x.K, x.T"),
                           {(long long)doc, (long long)doc, (long long)doc, (long long)doc});
    }
    // Down or Up until the line is current.
    void goToLine(int num)
    {
        for (int i = 0; i < 10 && window->qrItems->FBN(u"NUM")->AsInteger() != num; ++i)
            key(window->qrItems->FBN(u"NUM")->AsInteger() < num ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_EQ(window->qrItems->FBN(u"NUM")->AsInteger(), num);
    }
};

// The road that sold one code twice: the code put aside with its bill and scanned into the next
// one. The scan is refused, naming the reservation; the reservation comes back with the code and
// is sold; the code is then sold, once.
TEST_F(SaleWindowReservedCodesTest, ACodeAReservationHolds_IsRefusedInAnotherBill_AndIsSoldOnce)
{
    const QString sgtin = KagocelSgtin(QStringLiteral("SER0000000003"));
    ASSERT_TRUE(scan(kPlasterCode).isEmpty()) << shown.join(u'|').toStdString();
    ASSERT_TRUE(scan(KagocelCode(QStringLiteral("SER0000000003"))).isEmpty()) << shown.join(u'|').toStdString();
    ASSERT_EQ(lineCount(), 2);
    const qint64 held = reserve(QStringLiteral("Петрова Анна"));
    ASSERT_GT(held, 0);
    ASSERT_EQ(holders(sgtin), QStringList{"17 17 2"});

    EXPECT_EQ(scan(KagocelCode(QStringLiteral("SER0000000003"))),
              QStringList{QStringLiteral("КИЗ %1 забронирован: бронь № %2, клиент Петрова Анна").arg(sgtin, docNo(held))});
    EXPECT_EQ(lineCount(), 0);
    EXPECT_EQ(holders(sgtin), QStringList{"17 17 2"});

    // The scan stored the new bill before the code was refused: the bill stays empty, and F7
    // drops it without a question.
    ASSERT_NE(window->DocID(), 0);
    messages.clear();
    key(Qt::Key_F7);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    ASSERT_EQ(window->DocID(), 0);
    sellTakenBack(held, 2);
    if (HasFatalFailure())
        return;

    EXPECT_EQ(scan(KagocelCode(QStringLiteral("SER0000000003"))), QStringList{QStringLiteral("КИЗ %1 уже продан").arg(sgtin)});
    EXPECT_EQ(holders(sgtin), QStringList{"40 40 2"});
}

// F9 claims the bill's codes again before anything is asked or printed: a code that another
// register's open bill holds, or that a sale made offline and uploaded sold meanwhile, stops the
// bill with the reason; no payment is asked, nothing is printed, the bill stays open and unpaid
// with its code.
TEST_F(SaleWindowReservedCodesTest, F9_OnABillWhoseCodeWasTakenMeanwhile_IsRefusedBeforeThePayment)
{
    struct Row {
        const char* what;
        const char* serial;
        int status;   // of the other register's bill
        const char* refusal;   // %1 the code
    };
    const Row rows[] = {
        {"in another open bill", "SER0000000002", 0, "КИЗ %1 уже в другом открытом чеке № С-9"},
        {"sold offline and uploaded", "SER0000000004", 2, "КИЗ %1 уже продан"},
    };
    qint64 other = 8700000100;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString sgtin = KagocelSgtin(QString::fromLatin1(row.serial));
        ASSERT_TRUE(scan(KagocelCode(QString::fromLatin1(row.serial))).isEmpty()) << shown.join(u'|').toStdString();
        ASSERT_EQ(lineCount(), 1);
        const qint64 bill = window->DocID();

        ++other;
        execServer(QStringLiteral("insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, USER_ID, DEP_ID, STATUS) "
                                  "values (?, 40, 40, 'С-9', current_date, 21, 11, ?)"),
                   {(long long)other, row.status});
        execServer(QStringLiteral("insert into BILLS (DOC_ID, SMEN_ID, USMEN, BILLSMENNO, PAYMENT, SALETYPE, PAID) "
                                  "values (?, 3100, 1, 9, 1, 1, ?)"),
                   {(long long)other, row.status == 2 ? 1 : 0});
        execServer(QStringLiteral("insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS) "
                                  "values (?, 1, ?, 1, 1, 280.00, 280.00, 10)"),
                   {(long long)other, kKagocel});
        execServer(QStringLiteral("insert into DOCITEM_TAGS (DOC_ID, NUM, SGTIN) values (?, 1, ?)"), {(long long)other, sgtin});

        bool payAsked = false;
        OnDialog<TfrmPayComboDlg>([&payAsked](TfrmPayComboDlg* d) {
            payAsked = true;
            QTest::keyClick(d, Qt::Key_Escape);
        });
        const int printed = KkmScript().CountOf(QStringLiteral("RegBill"));
        shown.clear();
        key(Qt::Key_F9);
        EXPECT_TRUE(kel::test::DeliverPostedEvents());
        EXPECT_EQ(shown, QStringList{QString::fromUtf8(row.refusal).arg(sgtin)});
        EXPECT_FALSE(payAsked);
        EXPECT_EQ(KkmScript().CountOf(QStringLiteral("RegBill")), printed);
        EXPECT_EQ(window->DocID(), bill);
        EXPECT_EQ(lineCount(), 1);
        EXPECT_EQ(serverInt(QStringLiteral("select d.STATUS * 10 + coalesce(b.PAID, 0) from DOCS d join BILLS b "
                                           "on b.DOC_ID = d.DOC_ID where d.DOC_ID = ?"),
                            {(long long)bill}),
                  0);
        EXPECT_EQ(serverTexts(QStringLiteral("select SGTIN from DOCITEM_TAGS where DOC_ID = ?"), {(long long)bill}),
                  QStringList{sgtin});

        // The cashier clears the bill ("Очистить текущий чек?" answered Yes) for the next row.
        key(Qt::Key_F7);
        ASSERT_TRUE(waitFor([this] { return window->DocID() == 0; })) << shown.join(u'|').toStdString();
        execServer(QStringLiteral("delete from DOCITEM_TAGS where DOC_ID = ?"), {(long long)other});
    }
}

// A reservation whose code was sold (a sale made offline and uploaded), put into an open bill of
// another register, or into a second reservation meanwhile is not taken back: the database's
// reason is shown, the reservation keeps its goods and code, the cashier's bill stays empty and
// takes the next scan as a bill of its own.
TEST_F(SaleWindowReservedCodesTest, CtrlR_OnAReservationWhoseCodeIsTakenMeanwhile_IsRefusedAndTakesNothing)
{
    struct Row {
        const char* what;
        const char* serial;
        int doctype;   // of the document that took the code meanwhile
        int status;
        const char* docNo;
        const char* refusal;   // %1 the code
    };
    const Row rows[] = {
        {"sold", "SER0000000001", 40, 2, "С-1", "КИЗ %1 уже продан"},
        {"in an open bill", "SER0000000002", 40, 0, "С-2", "КИЗ %1 уже в другом открытом чеке № С-2"},
        {"in a second reservation", "SER0000000004", 17, 2, "Б-77", "КИЗ %1 забронирован: бронь № Б-77, клиент Клиент сайта"},
    };
    qint64 other = 8700000000;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString serial = QString::fromLatin1(row.serial);
        const QString sgtin = KagocelSgtin(serial);
        ASSERT_TRUE(scan(KagocelCode(serial)).isEmpty()) << shown.join(u'|').toStdString();
        const qint64 held = reserve(QStringLiteral("Клиент %1").arg(QString::fromUtf8(row.what)));
        ASSERT_GT(held, 0);

        // Meanwhile, elsewhere: another register's bill of department 11 or a web order.
        takenElsewhere(++other, row.doctype, row.status, QString::fromUtf8(row.docNo), sgtin);

        ASSERT_EQ(window->DocID(), 0);
        ASSERT_TRUE(takeBack(held)) << shown.join(u'|').toStdString();
        EXPECT_EQ(shown, QStringList{QString::fromUtf8(row.refusal).arg(sgtin)});
        // Nothing of the reservation was taken.
        EXPECT_EQ(window->DocID(), 0);
        EXPECT_EQ(lineCount(), 0);
        EXPECT_EQ(serverInt(QStringLiteral("select STATUS from DOCS where DOC_ID = ?"), {(long long)held}), 2);
        EXPECT_EQ(serverCount(QStringLiteral("DOCITEM"), held), 1);
        EXPECT_EQ(serverTexts(QStringLiteral("select SGTIN from DOCITEM_TAGS where DOC_ID = ?"), {(long long)held}),
                  QStringList{sgtin});
        EXPECT_EQ(serverInt(QStringLiteral("select count(*) from DOCS where REF_ID = ?"), {(long long)held}), 0);
        // The cashier's bill goes on as a bill of its own.
        ASSERT_TRUE(scan(kPlasterCode).isEmpty()) << shown.join(u'|').toStdString();
        ASSERT_EQ(lineCount(), 1);
        EXPECT_TRUE(window->qrBill->FBN(u"REF_ID")->IsNull());
        EXPECT_EQ(serverInt(QStringLiteral("select count(*) from DOCS where DOC_ID = ? and REF_ID is null"),
                            {(long long)window->DocID()}),
                  1);
        key(Qt::Key_F7);   // "Очистить текущий чек?" is answered Yes
        ASSERT_TRUE(waitFor([this] { return window->DocID() == 0; })) << shown.join(u'|').toStdString();
        // The reservation is released for the next row.
        execServer(QStringLiteral("update DOCS set STATUS = 3 where DOC_ID = ?"), {(long long)held});
    }
}

// Ctrl+R on a reservation the list shows while another till takes it (storing its bill this
// instant, or stored, sold) or releases it: the database's reason is shown in words, never the
// engine's lock text, nothing of the reservation is taken and this register stores no bill of
// it; the other till's bill keeps what it took.
TEST_F(SaleWindowReservedCodesTest, CtrlR_OnAReservationAnotherTillTakesMeanwhile_IsRefusedInWordsAndTakesNothing)
{
    enum class Other { StoringNow, Stored, Sold, Released };
    struct Row {
        const char* what;
        Other other;
        const char* refusal;   // after "Бронь № W-…, клиент Орлова,"
        int otherLines;        // what the other till's bill holds afterwards
    };
    const Row rows[] = {
        {"another till storing its bill this instant", Other::StoringNow, " занята другой кассой, повторите", 1},
        {"another till's open bill", Other::Stored, " уже в другом открытом чеке № С-5", 1},
        {"another till's sale", Other::Sold, " уже продана", 1},
        {"released at another till", Other::Released, " снята", 0},
    };
    qint64 reservation = 8700000200;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString docNo = plainReservation(++reservation);
        const qint64 other = reservation + 100;

        const kel::fb::Attachment att = server->attach();
        kel::fb::Transaction storing(att, {kel::fb::TxOptions::Isolation::Snapshot, false, false, 0});
        ASSERT_TRUE(takeBack(reservation, [&] {
            if (row.other == Other::StoringNow) {
                otherTillTakes(storing, other, reservation);
                return;
            }
            if (row.other == Other::Released) {
                execServer(QStringLiteral("execute procedure PR_RESERVE_FREE(?)"), {(long long)reservation});
                return;
            }
            otherTillTakes(other, reservation);
            if (row.other == Other::Sold)
                execServer(QStringLiteral("update DOCS set STATUS = 2, CLOSEDATE = current_timestamp where DOC_ID = ?"),
                           {(long long)other});
        })) << shown.join(u'|').toStdString();
        storing.commit();

        EXPECT_EQ(shown, QStringList{QStringLiteral("Бронь № %1, клиент Орлова,").arg(docNo) + QString::fromUtf8(row.refusal)});
        EXPECT_EQ(window->DocID(), 0);
        EXPECT_EQ(lineCount(), 0);
        EXPECT_EQ(serverInt(QStringLiteral("select count(*) from DOCS where REF_ID = ? and DOC_ID <> ?"),
                            {(long long)reservation, (long long)other}),
                  0);
        EXPECT_EQ(serverCount(QStringLiteral("DOCITEM"), other), row.otherLines);
        EXPECT_EQ(serverCount(QStringLiteral("DOCITEM"), reservation), 1 - row.otherLines);
        EXPECT_EQ(serverInt(QStringLiteral("select STATUS from DOCS where DOC_ID = ?"), {(long long)reservation}), 3);
    }
}

// F7 promises the reservation back only for a bill the database shows holding it (the
// reservation held no longer and named by no other sale bill), and then only what the database
// gives back. A database that takes no reservation leaves the bill without its goods and the
// reservation held: F7 asks only to clear the bill, and the reservation stays as it was; so it
// does for a bill such a database stored of a reservation another till's bill took.
TEST_F(SaleWindowReservedCodesTest, F7_PromisesTheReservationBackOnlyForABillTheDatabaseShowsHoldingIt)
{
    enum class Database { TakesIt, TakesNone, LetsAnotherBillTakeIt };
    struct Row {
        const char* what;
        Database database;
        bool promise;
        int reservationStatus;   // after the bill is cleared
        int reservationLines;
    };
    const Row rows[] = {
        {"taken by this bill", Database::TakesIt, true, 2, 1},
        {"a database that takes no reservation", Database::TakesNone, false, 2, 1},
        {"a database that let another till's bill take it too", Database::LetsAnotherBillTakeIt, false, 3, 0},
    };
    qint64 reservation = 8700000400;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString docNo = plainReservation(++reservation);
        const qint64 other = reservation + 100;
        ASSERT_TRUE(takeBack(reservation)) << shown.join(u'|').toStdString();
        ASSERT_TRUE(waitFor([this] { return window->DocID() != 0 && lineCount() == 1; })) << shown.join(u'|').toStdString();
        const qint64 bill = window->DocID();
        if (row.database != Database::TakesIt)
            asIfNotTaken(bill, reservation, row.database == Database::LetsAnotherBillTakeIt ? other : 0);
        // The scan reads the bill again as the database holds it.
        ASSERT_TRUE(scan(kPlasterCode).isEmpty()) << shown.join(u'|').toStdString();
        ASSERT_EQ(lineCount(), row.database == Database::TakesIt ? 2 : 1);
        EXPECT_EQ(window->qrBill->FBN(u"REF_ID")->AsLargeInt(), reservation);

        QString question = QStringLiteral("Очистить текущий чек?");
        if (row.promise)
            question += QStringLiteral("\r\nТовары вернутся в бронь № %1, клиент Орлова, как были взяты, с КИЗами, "
                                       "кроме занятых с тех пор другим документом.")
                            .arg(docNo);
        answer = QMessageBox::No;
        messages.clear();
        key(Qt::Key_F7);
        EXPECT_EQ(messages, QStringList{question});
        EXPECT_EQ(window->DocID(), bill);

        answer = QMessageBox::NoButton;
        messages.clear();
        key(Qt::Key_F7);
        ASSERT_TRUE(waitFor([this] { return window->DocID() == 0; })) << shown.join(u'|').toStdString();
        EXPECT_EQ(messages, QStringList{question});
        EXPECT_EQ(serverInt(QStringLiteral("select STATUS from DOCS where DOC_ID = ?"), {(long long)reservation}),
                  row.reservationStatus);
        EXPECT_EQ(serverCount(QStringLiteral("DOCITEM"), reservation), row.reservationLines);

        // The next row's reservation is the list's first.
        execServer(QStringLiteral("update DOCS set STATUS = 3 where DOC_ID = ?"), {(long long)reservation});
    }
}

// A reservation past the pharmacy's holding period is gone from the register's list and can no
// longer be taken back: its code is free for the next customer, while one still within the
// period keeps it.
TEST_F(SaleWindowReservedCodesTest, AReservationPastItsHoldingPeriodHoldsItsCodeNoLonger)
{
    const QString sgtin = KagocelSgtin(QStringLiteral("SER0000000003"));
    ASSERT_TRUE(scan(KagocelCode(QStringLiteral("SER0000000003"))).isEmpty()) << shown.join(u'|').toStdString();
    const qint64 held = reserve(QStringLiteral("Сидоров Иван"));
    ASSERT_GT(held, 0);
    const long long period = serverInt(QStringLiteral("select first 1 KM_RESERVE_PERIOD from ORGANIZATION"));
    ASSERT_GT(period, 0);

    // On its last day the reservation still holds the code.
    execServer(QStringLiteral("update DOCS set STOCKDATE = current_date - cast(? as integer) + 1 where DOC_ID = ?"), {period, (long long)held});
    EXPECT_EQ(scan(KagocelCode(QStringLiteral("SER0000000003"))),
              QStringList{QStringLiteral("КИЗ %1 забронирован: бронь № %2, клиент Сидоров Иван").arg(sgtin, docNo(held))});
    EXPECT_EQ(lineCount(), 0);

    // A day later it is past: the code goes into the bill.
    execServer(QStringLiteral("update DOCS set STOCKDATE = current_date - cast(? as integer) where DOC_ID = ?"), {period, (long long)held});
    EXPECT_TRUE(scan(KagocelCode(QStringLiteral("SER0000000003"))).isEmpty()) << shown.join(u'|').toStdString();
    ASSERT_EQ(lineCount(), 1);
    EXPECT_EQ(window->qrItems->FBN(u"SGTIN")->AsString(), sgtin);
}

// A bill taken from a reservation and cleared with F7 gives the reservation back whole. F7 asks,
// naming the reservation (No keeps the bill); Yes clears the bill, and the reservation holds its
// goods, points and code as they were reserved, whatever the bill changed meanwhile (a line with
// its code removed, a quantity raised). It is listed again, its code is refused in another bill
// naming it, and it is taken back and sold, the code once.
TEST_F(SaleWindowReservedCodesTest, F7_OnABillTakenFromAReservation_GivesTheReservationBackWhole)
{
    // Maker's codes (423, read as the window starts) and removing a line (427).
    grantTasks({423, 427});
    makeWindow();
    const QString sgtin = KagocelSgtin(QStringLiteral("SER0000000003"));
    ASSERT_TRUE(scan(kPlasterCode).isEmpty()) << shown.join(u'|').toStdString();
    ASSERT_TRUE(scan(KagocelCode(QStringLiteral("SER0000000003"))).isEmpty()) << shown.join(u'|').toStdString();
    ASSERT_TRUE(scan(kAscorbicEan).isEmpty()) << shown.join(u'|').toStdString();
    ASSERT_EQ(lineCount(), 3);
    const qint64 held = reserve(QStringLiteral("Кузнецов Иван"));
    ASSERT_GT(held, 0);
    const QStringList whole = document(held);
    ASSERT_EQ(whole, (QStringList{"status 2", "line 1 200000003205 -1 -7.50", "line 2 200000003223 -1 -280.00",
                                  "line 3 200000003202 -1 -89.90", "points 3 2", "code 2 " + sgtin}));

    ASSERT_TRUE(takeBack(held)) << shown.join(u'|').toStdString();
    ASSERT_TRUE(waitFor([this] { return window->DocID() != 0 && lineCount() == 3; })) << shown.join(u'|').toStdString();
    const qint64 bill = window->DocID();
    // The cashier removes the marked line (Ctrl+Delete) and raises the vitamins by a pack.
    goToLine(2);
    key(Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([this] { return lineCount() == 2; })) << shown.join(u'|').toStdString();
    goToLine(3);
    key(Qt::Key_Plus, Qt::KeypadModifier);
    ASSERT_TRUE(shown.isEmpty()) << shown.join(u'|').toStdString();
    ASSERT_EQ(document(bill), (QStringList{"status 0", "line 1 200000003205 -1 -7.50", "line 3 200000003202 -2 -179.80",
                                           "points 3 4"}));
    EXPECT_TRUE(holders(sgtin).isEmpty());

    const QString question = QStringLiteral("Очистить текущий чек?\r\nТовары вернутся в бронь № %1, клиент Кузнецов Иван, как были взяты, "
                                             "с КИЗами, кроме занятых с тех пор другим документом.")
                                 .arg(docNo(held));
    answer = QMessageBox::No;
    messages.clear();
    key(Qt::Key_F7);
    EXPECT_EQ(messages, QStringList{question});
    EXPECT_EQ(window->DocID(), bill);
    EXPECT_EQ(document(held), QStringList{"status 3"});

    answer = QMessageBox::NoButton;
    messages.clear();
    shown.clear();   // No cancelled silently
    key(Qt::Key_F7);
    ASSERT_TRUE(waitFor([this] { return window->DocID() == 0; })) << shown.join(u'|').toStdString();
    EXPECT_EQ(messages, QStringList{question});
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u'|').toStdString();
    EXPECT_EQ(serverInt(QStringLiteral("select count(*) from DOCS where DOC_ID = ?"), {(long long)bill}), 0);
    EXPECT_EQ(document(held), whole);
    EXPECT_EQ(holders(sgtin), QStringList{"17 17 2"});

    EXPECT_EQ(scan(KagocelCode(QStringLiteral("SER0000000003"))),
              QStringList{QStringLiteral("КИЗ %1 забронирован: бронь № %2, клиент Кузнецов Иван").arg(sgtin, docNo(held))});
    key(Qt::Key_F7);   // the bill the refused scan stored, empty, goes without a question
    ASSERT_EQ(window->DocID(), 0);
    sellTakenBack(held, 3);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(holders(sgtin), QStringList{"40 40 2"});
    EXPECT_EQ(document(held), QStringList{"status 3"});
}

// What the bill did with the reservation meanwhile decides what comes back at F7: a code the
// cashier took off the bill and another register's open bill took meanwhile stays in that bill
// (the reservation's line comes back without it); a bill reserved again for another client keeps
// its goods in the new reservation, and the one it took stays done.
TEST_F(SaleWindowReservedCodesTest, F7_AfterTheBillsGoodsWentElsewhere_GivesBackOnlyWhatIsFree)
{
    grantTasks({427});
    const QString sgtin = KagocelSgtin(QStringLiteral("SER0000000003"));
    ASSERT_TRUE(scan(kPlasterCode).isEmpty()) << shown.join(u'|').toStdString();
    ASSERT_TRUE(scan(KagocelCode(QStringLiteral("SER0000000003"))).isEmpty()) << shown.join(u'|').toStdString();
    const qint64 held = reserve(QStringLiteral("Кузнецов Иван"));
    ASSERT_GT(held, 0);

    // The code taken off the bill goes into another register's open bill.
    ASSERT_TRUE(takeBack(held)) << shown.join(u'|').toStdString();
    ASSERT_TRUE(waitFor([this] { return window->DocID() != 0 && lineCount() == 2; })) << shown.join(u'|').toStdString();
    goToLine(2);
    key(Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([this] { return lineCount() == 1; })) << shown.join(u'|').toStdString();
    takenElsewhere(8700000101, 40, 0, QStringLiteral("С-7"), sgtin);
    key(Qt::Key_F7);
    ASSERT_TRUE(waitFor([this] { return window->DocID() == 0; })) << shown.join(u'|').toStdString();
    EXPECT_EQ(document(held), (QStringList{"status 2", "line 1 200000003205 -1 -7.50", "line 2 200000003223 -1 -280.00"}));
    EXPECT_EQ(holders(sgtin), QStringList{"40 40 0"});

    // Taken again and reserved for another client: the bill goes into the new reservation, the
    // first stays done and gets nothing back.
    ASSERT_TRUE(takeBack(held)) << shown.join(u'|').toStdString();
    ASSERT_TRUE(waitFor([this] { return window->DocID() != 0 && lineCount() == 2; })) << shown.join(u'|').toStdString();
    const qint64 again = reserve(QStringLiteral("Петрова Анна"));
    ASSERT_GT(again, held);
    EXPECT_EQ(document(held), QStringList{"status 3"});
    EXPECT_EQ(document(again), (QStringList{"status 2", "line 1 200000003205 -1 -7.50", "line 2 200000003223 -1 -280.00"}));
}

// A stored bill with no line and no payment (ИТОГО 0,00, "Новый") is empty: after the
// prescriptions left with Esc or a refused scan, "Брони" (Ctrl+R) opens and Enter takes the
// reservation into a new bill, and "Чеки смены" (F2) opens over the bill. A bill with a line is
// still to be cleared first.
TEST_F(SaleWindowReservedCodesTest, CtrlRAndF2_OnABillLeftWithoutLines_GoAhead)
{
    grantTasks({410});
    ASSERT_TRUE(scan(kPlasterCode).isEmpty()) << shown.join(u'|').toStdString();
    const qint64 held = reserve(QStringLiteral("Кузнецов Иван"));
    ASSERT_GT(held, 0);
    const QStringList whole = document(held);

    struct Row {
        const char* road;
        Qt::Key key;
    };
    const Row rows[] = {
        {"prescriptions", Qt::Key_R}, {"refused scan", Qt::Key_R}, {"prescriptions", Qt::Key_F2},
        {"refused scan", Qt::Key_F2}, {"a line", Qt::Key_R},        {"a line", Qt::Key_F2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.road) + (row.key == Qt::Key_R ? " Ctrl+R" : " F2"));
        ASSERT_EQ(window->DocID(), 0);
        const QString road = QString::fromLatin1(row.road);
        if (road == u"prescriptions") {
            OnDialog<TfrmRecipeChoice>([](TfrmRecipeChoice* d) {
                EXPECT_TRUE(kel::test::WaitFor([d] { return d->isActiveWindow(); }));
                QTest::keyClick(d->windowHandle(), Qt::Key_Escape);
                if (!kel::test::WaitFor([d] { return !d->isVisible(); }))
                    d->close();
            });
            key(Qt::Key_T, Qt::ControlModifier);
        } else if (road == u"refused scan") {
            EXPECT_EQ(scan(KagocelCode(QStringLiteral("SER0000000077"))).size(), 1);
        } else {
            ASSERT_TRUE(scan(kPlasterCode).isEmpty()) << shown.join(u'|').toStdString();
        }
        const qint64 bill = window->DocID();
        ASSERT_NE(bill, 0);
        ASSERT_EQ(lineCount(), road == u"a line" ? 1 : 0);
        if (road != u"a line") {
            const auto* total = window->findChild<QLabel*>(QStringLiteral("lbASum"));
            ASSERT_NE(total, nullptr);
            EXPECT_EQ(total->text().simplified(), QStringLiteral("0,00"));
            EXPECT_EQ(window->BillStateText(), QStringLiteral("Новый"));
        }
        shown.clear();
        bool opened = false;
        if (road == u"a line") {
            key(row.key, row.key == Qt::Key_R ? Qt::ControlModifier : Qt::NoModifier);
            EXPECT_EQ(shown, QStringList{QStringLiteral("Необходимо очистить текущий чек!")});
            EXPECT_EQ(window->DocID(), bill);
        } else if (row.key == Qt::Key_R) {
            opened = takeBack(held);
            EXPECT_TRUE(opened) << shown.join(u'|').toStdString();
            ASSERT_TRUE(waitFor([this] { return window->DocID() != 0 && lineCount() == 1; })) << shown.join(u'|').toStdString();
            EXPECT_TRUE(shown.isEmpty()) << shown.join(u'|').toStdString();
            // The empty bill went; the new one holds the reservation.
            EXPECT_EQ(serverInt(QStringLiteral("select count(*) from DOCS where DOC_ID = ?"), {(long long)bill}), 0);
            EXPECT_EQ(window->qrBill->FBN(u"REF_ID")->AsLargeInt(), held);
        } else {
            OnDialog<TfrmSmenBills>([&](TfrmSmenBills* d) {
                opened = true;
                d->actQuit->trigger();
            });
            key(Qt::Key_F2);
            EXPECT_TRUE(opened) << shown.join(u'|').toStdString();
            EXPECT_TRUE(shown.isEmpty()) << shown.join(u'|').toStdString();
            EXPECT_EQ(window->DocID(), bill);
        }
        EndDialogWatches();
        // The bill goes (the reservation back whole) for the next row.
        key(Qt::Key_F7);
        ASSERT_TRUE(waitFor([this] { return window->DocID() == 0; })) << shown.join(u'|').toStdString();
        ASSERT_EQ(document(held), whole);
    }
}

} // namespace
} // namespace kel::pos::test
