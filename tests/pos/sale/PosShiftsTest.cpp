// The sale module's shift state: totals read against isql-fb's sums, the running totals, the
// 24-hour rule, the senior cashier's confirmation, the shift row written and closed, new bill
// rows, and the advance rest.
#include "PosShiftsFixture.h"

#include "DialogDriver.h"
#include "foundation/db/MemTable.h"
#include "salewin/ChiefLogon.h"

#include <QLineEdit>
#include <QPushButton>

namespace kel::pos::test {
namespace {

// Puts shift rows and bills straight into the server database, each insert on a connection of its
// own and committed at once, the way the module meets data it did not write itself. The module
// notices nothing until ReadSmen runs, so a test adds its rows, calls ReadSmen and only then looks
// at the getters. Tests that compare with isql-fb take what they need from the module first,
// because disconnect destroys it together with its connection.
class PosShiftsTest : public PosShiftsFixture {
protected:
    // A bill of the shift, written as another workstation would.
    static kel::fb::Value Stamp(const QString& text)
    {
        // An empty text turns into SQL null, which is how a test makes a shift not yet started, a
        // shift not yet closed or a bill without a close date.
        if (text.isEmpty())
            return nullptr;
        return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    // The bill kind goes into SUBTYPE, while DOCTYPE is 40 for each bill. PAY_SUM is derived from
    // the three parts, so a row cannot disagree with itself: cash 30, electronic 200 and advance
    // 50.25 give 280.25. EPAYMENT stays null unless there is an electronic part.
    void addBill(qint64 docId, int smenId, int type, int status, const char* cache, const char* epay, const char* avans,
                 int usmen = 1, const QString& closeDate = QStringLiteral("2026-01-10 10:00:00"))
    {
        const Money c = M(cache), e = M(epay), a = M(avans);
        execServer(QStringLiteral("insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, CLOSEDATE, USER_ID, DEP_ID, STATUS) "
                                  "values (?, 40, ?, '1', ?, 21, 11, ?)"),
                   {(long long)docId, type, Stamp(closeDate), status});
        execServer(QStringLiteral("insert into BILLS (DOC_ID, SMEN_ID, USMEN, PAY_SUM, CACHE_PAY, E_PAY, AVANS_PAY, EPAYMENT) "
                                  "values (?, ?, ?, ?, ?, ?, ?, ?)"),
                   {(long long)docId, smenId, usmen, c + e + a, c, e, a,
                    e.isZero() ? kel::fb::Value(nullptr) : kel::fb::Value(2)});
    }
    // Node 2901 and register 2 match what the fixture's logon gave the module. A row for another
    // node would not stand for this register's shift.
    void addShift(int smenId, const QString& start, const QString& close = {}, int smenNo = 7)
    {
        execServer(QStringLiteral("insert into KM_SMEN (SMEN_ID, POS_ID, KKM_ID, SMENNO, STARTDATE, CLOSEDATE) values (?, 2901, 2, ?, ?, ?)"),
                   {smenId, smenNo, Stamp(start), Stamp(close)});
    }
    // Builds the same text as the isql select in the first test, type, count, sum, cash and
    // advance split by bars, so the two lists can be compared as strings without parsing.
    QString total(int type) const
    {
        const TBillTotal& t = pos->GetBillTotal(type);
        return QStringLiteral("%1|%2|%3|%4|%5").arg(type).arg(t.Count).arg(t.Sum.toString(2), t.Cache.toString(2), t.Avans.toString(2));
    }
};

TEST_F(PosShiftsTest, ReadSmenTotalsEveryBillTypeAsIsqlSumsThem)
{
    addShift(3001, QStringLiteral("2026-01-10 08:00:00"));
    const int s = 3001;
    // The cashier-shift rows are chosen to tell the drawer rule apart: a 45 with 500 opens the
    // first cashier shift, a 46 ends it at 12:00, and a 45 with 1000 opens the second at 12:30.
    // Only the first 500 belongs to the drawer; the 1000 must not be added on top.
    addBill(3000000000001, s, 45, 2, "500", "0", "0", 1, QStringLiteral("2026-01-10 08:01:00"));
    addBill(3000000000002, s, 40, 2, "120.50", "0", "0");
    addBill(3000000000003, s, 40, 2, "30", "200", "50.25");
    addBill(3000000000004, s, 41, 2, "10", "5", "0");
    addBill(3000000000005, s, 42, 2, "7.77", "0", "2");
    addBill(3000000000006, s, 43, 2, "100", "0", "0");
    addBill(3000000000007, s, 44, 2, "60", "0", "0");
    addBill(3000000000008, s, 46, 2, "1055", "0", "0", 1, QStringLiteral("2026-01-10 12:00:00"));
    addBill(3000000000009, s, 45, 2, "1000", "0", "0", 2, QStringLiteral("2026-01-10 12:30:00"));
    addBill(3000000000010, s, 47, 2, "300", "0", "0");
    addBill(3000000000011, s, 47, 2, "0", "150", "0");
    addBill(3000000000012, s, 48, 2, "40", "0", "0");
    addBill(3000000000013, s, 40, 0, "999", "0", "0");   // open: not counted
    addBill(3000000000014, 2801, 40, 2, "888", "0", "0");  // another register's shift
    pos->ReadSmen();

    EXPECT_TRUE(pos->SmenOpen());
    EXPECT_EQ(pos->SmenID(), 3001);
    EXPECT_EQ(pos->SmenNo(), 7);
    EXPECT_EQ(pos->SmenStart(), QDateTime(QDate(2026, 1, 10), QTime(8, 0)));
    EXPECT_TRUE(pos->USmenOpen());
    // The last 45 carries USMEN 2 and is later than the only 46, hence an open cashier shift with
    // number 2.
    EXPECT_EQ(pos->USmenNo(), 2);
    EXPECT_EQ(pos->USmenUserID(), kCashier);
    EXPECT_EQ(pos->USmenUserName(), QStringLiteral("Иванова Анна"));
    QStringList mine;
    // Types are walked upwards and those without bills skipped, because the select groups by type,
    // gives no row for an absent one and sorts by SUBTYPE.
    for (int t = 40; t <= 48; ++t)
        if (pos->GetBillTotal(t).Count > 0)
            mine << total(t);
    // Both sums are copied out before disconnect, which deletes the module; pos must not be
    // touched after that call.
    const Money cache = pos->CacheSum();
    const Money income = pos->IncomeSum();
    disconnect();

    const QStringList sums = isqlServer(QStringLiteral(
        "select d.SUBTYPE || '|' || count(*) || '|' || sum(b.PAY_SUM) || '|' || sum(b.CACHE_PAY) || '|' || sum(b.AVANS_PAY) "
        "from DOCS d join BILLS b on b.DOC_ID = d.DOC_ID where b.SMEN_ID = 3001 and d.STATUS = 2 group by d.SUBTYPE order by d.SUBTYPE"));
    EXPECT_EQ(mine, sums);
    // The drawer: each type's cash by its sign, plus the start sum of the first cashier shift;
    // the revenue: the sale group's sums less their advance parts, by sign.
    const QStringList drawer = isqlServer(QStringLiteral(
        "select sum(b.CACHE_PAY * case when d.SUBTYPE in (40, 43, 47) then 1 when d.SUBTYPE in (45, 46) then 0 else -1 end) "
        "  + (select first 1 b1.CACHE_PAY from BILLS b1 join DOCS d1 on d1.DOC_ID = b1.DOC_ID "
        "     where b1.SMEN_ID = 3001 and d1.SUBTYPE = 45 and d1.STATUS = 2 order by b1.USMEN) "
        "from DOCS d join BILLS b on b.DOC_ID = d.DOC_ID where b.SMEN_ID = 3001 and d.STATUS = 2"));
    // Worked through: type 40 gives 120.50 + 230 = 350.50, type 41 takes 15 off, type 42 takes
    // 7.77 off (9.77 less its advance of 2), type 47 adds 450 and type 48 takes 40 off, which
    // makes 737.73.
    const QStringList revenue = isqlServer(QStringLiteral(
        "select sum((b.PAY_SUM - b.AVANS_PAY) * case when d.SUBTYPE in (40, 47) then 1 else -1 end) "
        "from DOCS d join BILLS b on b.DOC_ID = d.DOC_ID "
        "where b.SMEN_ID = 3001 and d.STATUS = 2 and d.SUBTYPE in (40, 41, 42, 47, 48)"));
    EXPECT_EQ(QStringList{cache.toString(2)}, drawer);
    EXPECT_EQ(QStringList{income.toString(2)}, revenue);
    // The same drawer figure spelled out by hand, 932.73, so that a mistake shared by the module
    // and the select would still show. The electronic amounts, such as the 150 of the second type
    // 47 bill, are absent from it.
    EXPECT_EQ(cache, M("500") + M("120.50") + M("30") - M("10") - M("7.77") + M("100") - M("60") + M("300") - M("40"));
}

TEST_F(PosShiftsTest, ATypeWithoutBillsInTheNewShiftReadsZeroAfterAShiftThatHadIt)
{
    addShift(3001, QStringLiteral("2026-01-09 08:00:00"), QStringLiteral("2026-01-09 20:00:00"), 6);
    addBill(3000000000021, 3001, 44, 2, "60", "0", "0");
    addShift(3002, QStringLiteral("2026-01-10 08:00:00"));
    addBill(3000000000022, 3002, 40, 2, "15", "0", "0");
    // The last shift's totals were in the module before.
    pos->AddBill(44, M("60"), M("60"), Money());
    // The reading has to clear a type for which the new shift has no rows, not merely overwrite
    // the types it finds. If the 60 of type 44 survived, the count would stay 1 and the drawer
    // would come to 15 - 60 = -45 instead of 15.
    pos->ReadSmen();
    const TBillTotal& t = pos->GetBillTotal(44);
    EXPECT_EQ(t.Count, 0);
    EXPECT_EQ(t.Sum, Money());
    EXPECT_EQ(t.Cache, Money());
    EXPECT_EQ(t.Avans, Money());
    EXPECT_EQ(pos->GetBillTotal(40).Count, 1);
    EXPECT_EQ(pos->CacheSum(), M("15"));
}

// One row is taken through its life, from absent to unstarted to closed, and ReadSmen is repeated
// after each change since the module keeps the state of its last reading. An id of 0 means no
// shift to put bills on, which is a different thing from SmenOpen being false: the unstarted row
// is not open yet has its id.
TEST_F(PosShiftsTest, ShiftRowStatesAsReadSmenSeesThem)
{
    // None.
    EXPECT_FALSE(pos->SmenOpen());
    EXPECT_EQ(pos->SmenID(), 0);
    EXPECT_EQ(pos->SmenNo(), 0);
    EXPECT_FALSE(pos->SmenStart().isValid());
    // Made at a cashier-shift opening, not yet started: not open, but its bills carry its id.
    addShift(3001, QString(), QString(), 8);
    pos->ReadSmen();
    EXPECT_FALSE(pos->SmenOpen());
    EXPECT_EQ(pos->SmenID(), 3001);
    EXPECT_EQ(pos->SmenNo(), 8);
    EXPECT_FALSE(pos->SmenStart().isValid());
    // Closed: no id, the number stays, and the row leaves the buffer only.
    execServer(QStringLiteral("update KM_SMEN set STARTDATE = '2026-01-10 08:00:00', CLOSEDATE = '2026-01-10 20:00:00' where SMEN_ID = 3001"));
    pos->ReadSmen();
    EXPECT_FALSE(pos->SmenOpen());
    EXPECT_EQ(pos->SmenID(), 0);
    EXPECT_EQ(pos->SmenNo(), 8);
    EXPECT_TRUE(pos->qrSmen->Active());
    EXPECT_TRUE(pos->qrSmen->IsEmpty());
    EXPECT_EQ(serverInt(QStringLiteral("select count(*) from KM_SMEN where SMEN_ID = 3001")), 1);
}

TEST_F(PosShiftsTest, AddBillAdvancesTotalsBySignAndRevenueGroup)
{
    // The columns sum, cache and avans belong to the one bill, whereas cacheSum and income are
    // running figures after it. The rows therefore depend on their order, and inserting or moving
    // one changes the last two columns of those below.
    struct Case { int type; const char* sum; const char* cache; const char* avans; const char* cacheSum; const char* income; };
    const Case cases[] = {
        {40, "100.1234", "60", "10", "60", "90.1234"},
        {41, "20", "20", "0", "40", "70.1234"},
        {42, "5", "5", "1", "35", "66.1234"},
        {43, "50", "50", "0", "85", "66.1234"},
        {44, "30", "30", "0", "55", "66.1234"},
        {45, "1000", "1000", "0", "55", "66.1234"},
        {46, "1000", "1000", "0", "55", "66.1234"},
        {47, "200", "200", "0", "255", "266.1234"},
        {48, "100", "100", "0", "155", "166.1234"},
    };
    // The first steps show both rules. Type 40 puts 60 in the drawer and 100.1234 - 10 = 90.1234
    // in the revenue; type 41 takes 20 off each; type 42 takes 5 off the drawer but only 5 - 1 = 4
    // off the revenue. Types 43 and 44 move the drawer alone, and 45 and 46 move neither.
    for (const Case& c : cases) {
        const int before = pos->GetBillTotal(c.type).Count;
        pos->AddBill(c.type, M(c.sum), M(c.cache), M(c.avans));
        const TBillTotal& t = pos->GetBillTotal(c.type);
        EXPECT_EQ(t.Count, before + 1) << c.type;
        // The total equals the single bill's amounts because each type occurs once in the table
        // and starts from zero.
        EXPECT_EQ(t.Sum, M(c.sum)) << c.type;
        EXPECT_EQ(t.Cache, M(c.cache)) << c.type;
        EXPECT_EQ(t.Avans, M(c.avans)) << c.type;
        EXPECT_EQ(pos->CacheSum(), M(c.cacheSum)) << c.type;
        EXPECT_EQ(pos->IncomeSum(), M(c.income)) << c.type;
    }
}

TEST_F(PosShiftsTest, TwentyFourHoursMeansOneMinuteShort)
{
    addShift(3001, QStringLiteral("2026-01-10 08:00:00"));
    pos->ReadSmen();
    const QDateTime start(QDate(2026, 1, 10), QTime(8, 0));
    struct Case { qint64 secs; int outcome; };   // 0 passes, 1 the 24-hour warning, 2 the clock error
    // The limit is 23:59:00 after the start, that is 86340 seconds, and it is inclusive: 86340
    // still passes and 86341 warns. A clock equal to the start passes too, while one second before
    // it is an error of its own kind.
    const Case cases[] = {
        {23 * 3600 + 58 * 60, 0},
        {23 * 3600 + 59 * 60, 0},
        {23 * 3600 + 59 * 60 + 1, 1},
        {48 * 3600, 1},
        {0, 0},
        {-1, 2},
    };
    for (const Case& c : cases) {
        clock.setNow(start.addSecs(c.secs));
        int got = 0;
        QString text;
        try {
            pos->CheckSmen24();
        } catch (const EWarning& e) {
            got = 1;
            text = e.message();
        } catch (const EUserError& e) {
            // No row of the table expects 3, so an EUserError here fails the case instead of being
            // taken for the clock error.
            got = 3;
        } catch (const Exception& e) {
            got = 2;
            text = e.message();
        }
        EXPECT_EQ(got, c.outcome) << c.secs;
        if (got == 1) {
            EXPECT_EQ(text, QStringLiteral("Кассовая смена открыта более чем 24 часа. Для продолжения работы необходимо "
                                           "закрыть кассовую смену."));
        }
        if (got == 2) {
            EXPECT_EQ(text, QStringLiteral("Текущее время компьютера 10.01.2026 7:59:59 меньше времени открытия кассовой "
                                           "смены 10.01.2026 8:00:00."));
        }
    }
}

// A start of 1899-12-30 is the zero of Delphi-style dates. Such a shift counts as open, and the
// clock is far more than 24 hours past it, so CheckSmen24 passes only because it leaves a zero
// start out. With a null start the shift is not open and there is nothing to measure.
TEST_F(PosShiftsTest, ZeroStartOrNoStartSkipsTheTwentyFourHourRule)
{
    clock.setNow(QDateTime(QDate(2026, 3, 1), QTime(12, 0)));
    addShift(3001, QStringLiteral("1899-12-30 00:00:00"));
    pos->ReadSmen();
    ASSERT_TRUE(pos->SmenOpen());
    EXPECT_NO_THROW(pos->CheckSmen24());
    execServer(QStringLiteral("update KM_SMEN set STARTDATE = null where SMEN_ID = 3001"));
    pos->ReadSmen();
    ASSERT_FALSE(pos->SmenOpen());
    EXPECT_NO_THROW(pos->CheckSmen24());
}

TEST_F(PosShiftsTest, OpenSmenInDbStoresServerTimeForZeroAndNumbersFromTheRegister)
{
    addShift(3001, QString(), QString(), 12);
    pos->ReadSmen();
    // The register has counted 11 shifts, so the one being opened is number 12, which is also the
    // number already in the row.
    KkmScript().TotalSmenCount = 11;
    KkmScript().FNSerial = QStringLiteral("9999078900005555");
    CreateKKM(ScriptKkmDriver);   // the register reads its serials when made
    // The invalid QDateTime passed below leaves the start to be filled with the current time, so
    // it can only be checked against a window; two seconds on either side allow for rounding.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
    pos->OpenSmenInDB(QDateTime());
    const QDateTime after = QDateTime::currentDateTime().addSecs(2);
    EXPECT_TRUE(pos->SmenOpen());
    EXPECT_EQ(pos->SmenID(), 3001);
    EXPECT_EQ(pos->SmenNo(), 12);
    EXPECT_GE(pos->SmenStart(), before);
    EXPECT_LE(pos->SmenStart(), after);
    // Open already: nothing.
    KkmScript().TotalSmenCount = 40;
    // A second opening must leave the row alone. Renumbering from the register's new count of 40
    // would show up as 41.
    pos->OpenSmenInDB(QDateTime());
    EXPECT_EQ(pos->SmenNo(), 12);
    disconnect();
    // The start time differs from run to run, so the select replaces it by a fixed word once it is
    // a recent date; an unexpected value would be printed as it is.
    EXPECT_EQ(isqlServer(QStringLiteral("select SMENNO || '|' || KKM_ID || '|' || FN_SERIAL || '|' || iif(STARTDATE > '2000-01-01', 'now', STARTDATE) "
                                        "from KM_SMEN where POS_ID = 2901")),
              QStringList{QStringLiteral("12|2|9999078900005555|now")});
}

// A register whose shift opened while this node had no row at all (a new node): the row made is
// this node's, so the next reading finds it.
TEST_F(PosShiftsTest, OpenSmenInDbWithoutAnyRowMakesThisNodesRow)
{
    KkmScript().TotalSmenCount = 3;
    pos->OpenSmenInDB(QDateTime());
    EXPECT_TRUE(pos->SmenOpen());
    EXPECT_NE(pos->SmenID(), 0);
    // With no row to take a number from, it comes from the register's count: 3 shifts so far make
    // this one 4.
    EXPECT_EQ(pos->SmenNo(), 4);
    EXPECT_EQ(serverInt(QStringLiteral("select count(*) from KM_SMEN where POS_ID = 2901 and STARTDATE is not null")), 1);
}

TEST_F(PosShiftsTest, CloseSmenInDbStoresServerTimeAndSumAndCopiesTheRow)
{
    struct Case { const char* sum; const char* stored; };
    // A zero sum is stored as null, not as 0.00; any other amount here is stored as given.
    const Case cases[] = {{"0", "<null>"}, {"1234.56", "1234.56"}};
    int smenId = 3001;
    for (const Case& c : cases) {
        // The previous round has closed its shift, so the new row is the one ReadSmen picks up.
        // Each round uses the next id, which leaves two closed rows for the final comparison.
        addShift(smenId, QStringLiteral("2026-01-10 08:00:00"));
        pos->ReadSmen();
        ASSERT_EQ(pos->SmenID(), smenId);
        pos->CloseSmenInDB(M(c.sum));
        EXPECT_FALSE(pos->SmenOpen());
        EXPECT_EQ(pos->SmenID(), 0);
        EXPECT_EQ(pos->SmenNo(), 7);
        ++smenId;
    }
    disconnect();
    // The coalesce is needed because joining a null with || would make the whole line null. The
    // close time is reduced to whether it lies within the last day, as its exact value is not
    // known beforehand.
    const QString sel = QStringLiteral("select SMEN_ID || '|' || coalesce(SMENSUM, '<null>') || '|' || "
                                       "iif(CLOSEDATE > current_timestamp - 1, 'now', 'old') from KM_SMEN where POS_ID = 2901 order by SMEN_ID");
    const QStringList expected{QStringLiteral("3001|<null>|now"), QStringLiteral("3002|1234.56|now")};
    EXPECT_EQ(isqlServer(sel), expected);
    // The local file gets the closed row with the same sum and time, so one expected list serves
    // both databases.
    EXPECT_EQ(isqlLocal(sel), expected);
}

TEST_F(PosShiftsTest, AFailedShiftPostCancelsTheEditAndKeepsTheState)
{
    addShift(3001, QString(), QString(), 5);
    pos->ReadSmen();
    // A fiscal storage serial longer than the column takes: the database refuses the row.
    KkmScript().FNSerial = QString(30, u'9');
    CreateKKM(ScriptKkmDriver);
    EXPECT_ANY_THROW(pos->OpenSmenInDB(QDateTime()));
    // If the edit were not cancelled, the dataset would stay in edit state with the refused values
    // in its buffer, and the next use of the row would start from them.
    EXPECT_EQ(pos->qrSmen->State(), dsBrowse);
    EXPECT_FALSE(pos->SmenOpen());
    EXPECT_EQ(pos->SmenID(), 3001);
    // Read on a separate connection, so it shows what was really committed: the row still has no
    // start.
    EXPECT_EQ(serverInt(QStringLiteral("select count(*) from KM_SMEN where SMEN_ID = 3001 and STARTDATE is null")), 1);
}

// ---- the senior cashier's confirmation

struct ChiefCase {
    // Becomes part of the test's name, for which GoogleTest accepts only letters, digits and
    // underscores.
    const char* name;
    int task;
    const char* login;     // null: the dialog is cancelled
    const char* password;
    int outcome;           // 0 passes, 1 EUserError, 2 plain exception, 3 silent abort
    const char* message;
};

class CheckRightTest : public PosShiftsTest, public ::testing::WithParamInterface<ChiefCase> {};

TEST_P(CheckRightTest, ConfirmsOrRefuses)
{
    const ChiefCase& c = GetParam();
    bool asked = false;
    // Task 401 is within the cashier's own rights, so no dialog may appear and no handler is set
    // for one. For the other tasks the handler fills in the logon window or cancels it, and
    // records that it was shown.
    if (c.task != 401) {
        OnDialog<TfrmChiefLogon>([&](TfrmChiefLogon* d) {
            asked = true;
            if (!c.login) {
                d->btnCancel->click();
                return;
            }
            d->edUser->setText(QString::fromUtf8(c.login));
            d->edPass->setText(QString::fromUtf8(c.password));
            d->btnOk->click();
        });
    }
    int got = 0;
    QString text;
    try {
        pos->CheckRight(c.task, true);
    } catch (const EAbort&) {
        got = 3;
    } catch (const EUserError& e) {
        got = 1;
        text = e.message();
    } catch (const Exception& e) {
        got = 2;
        text = e.message();
    }
    EXPECT_EQ(got, c.outcome);
    // Passes and silent aborts leave the text empty, which matches the empty message in their
    // rows.
    EXPECT_EQ(text, QString::fromUtf8(c.message));
    EXPECT_EQ(asked, c.task != 401);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
    // The logon made the cashier, 21, his own chief. Only a successful confirmation replaces that
    // by the senior cashier's id, 23; a refusal or a cancel must leave it unchanged.
    EXPECT_EQ(TPosShiftsTestPeer::ChiefID(*pos), c.outcome == 0 && c.task != 401 ? 23 : kCashier);
    if (c.password) {
        // The typed password must not reach the program log, whether it was accepted or refused.
        EXPECT_FALSE(programLog().contains(QString::fromUtf8(c.password)));
    }
}

// A locked employee and a database role get the same answer as an unknown login. The wrong
// password differs from the right one only in the case of its first letter, so the comparison has
// to be case-sensitive, and it is reported by a plain exception and not by EUserError.
const ChiefCase kChiefCases[] = {
    {"OwnFullRight", 401, nullptr, nullptr, 0, ""},
    {"Cancelled", 403, nullptr, nullptr, 3, ""},
    {"Confirmed", 403, "CHIEF1", "Zvezda-7", 0, ""},
    {"UnknownLogin", 403, "NOBODY", "Zvezda-7", 1, "Кассир с указанным именем не найден."},
    {"LockedEmployee", 403, "CHIEF3", "Mars-3", 1, "Кассир с указанным именем не найден."},
    {"RoleIsNoEmployee", 403, "SENIORS", "Role-1", 1, "Кассир с указанным именем не найден."},
    {"WrongPassword", 403, "CHIEF1", "zvezda-7", 2, "Неправильный пароль."},
    {"PartialRight", 403, "CHIEF2", "Luna-42", 1, "Указанный старший кассир не обладает необходимыми полномочиями."},
    {"NoRightAtAll", 402, "CHIEF2", "Luna-42", 1, "Указанный старший кассир не обладает необходимыми полномочиями."},
};
INSTANTIATE_TEST_SUITE_P(Chief, CheckRightTest, ::testing::ValuesIn(kChiefCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The confirming senior cashier lands on the next bill started, and on no other.
TEST_F(PosShiftsTest, SavedChiefGoesOnTheNextBillOnly)
{
    addShift(3001, QStringLiteral("2026-01-10 08:00:00"));
    pos->ReadSmen();
    OnDialog<TfrmChiefLogon>([](TfrmChiefLogon* d) {
        d->edUser->setText(QStringLiteral("CHIEF1"));
        d->edPass->setText(QStringLiteral("Zvezda-7"));
        d->btnOk->click();
    });
    // The second argument keeps the confirming person for the next bill. NewMBill uses that up:
    // the first bill gets 23 and the one after it null, otherwise a later operation would be
    // credited to someone who never confirmed it.
    pos->CheckRight(429, true);
    pos->NewMBill(44);
    EXPECT_EQ(pos->qrMBill->FBN(u"CHIEF_ID")->AsInteger(), 23);
    pos->NewMBill(44);
    EXPECT_TRUE(pos->qrMBill->FBN(u"CHIEF_ID")->IsNull());
    // Without SaveChief nobody is recorded.
    OnDialog<TfrmChiefLogon>([](TfrmChiefLogon* d) {
        d->edUser->setText(QStringLiteral("CHIEF1"));
        d->edPass->setText(QStringLiteral("Zvezda-7"));
        d->btnOk->click();
    });
    pos->CheckRight(429, false);
    pos->NewMBill(43);
    EXPECT_TRUE(pos->qrMBill->FBN(u"CHIEF_ID")->IsNull());
    pos->qrMBill->Cancel();
}

TEST_F(PosShiftsTest, NewMBillAndInitBillFillTheHeader)
{
    addShift(3001, QStringLiteral("2026-01-10 08:00:00"), QString(), 9);
    // A closed type 45 bill with USMEN 3 puts the module in the third cashier shift, the number
    // expected in both headers below.
    execServer(QStringLiteral("insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, CLOSEDATE, USER_ID, STATUS) values (3000000000031, 40, 45, '2026-01-10 08:05:00', 21, 2)"));
    execServer(QStringLiteral("insert into BILLS (DOC_ID, SMEN_ID, USMEN, PAY_SUM, CACHE_PAY) values (3000000000031, 3001, 3, 0, 0)"));
    pos->ReadSmen();
    KkmScript().TotalSmenCount = 8;
    KkmScript().NextBillNo = 77;
    // The number within the shift is counted per bill type, so 43 and 40 are given different
    // values to show which one was asked for; the bill number 77 is common to both.
    KkmScript().NextSmenBillNo[43] = 4;
    KkmScript().NextSmenBillNo[40] = 12;
    clock.setNow(QDateTime(QDate(2026, 1, 10), QTime(15, 30)));

    pos->NewMBill(43);
    TDataSet* m = pos->qrMBill;
    EXPECT_EQ(m->State(), dsInsert);
    EXPECT_EQ(m->FBN(u"BILLTYPE")->AsInteger(), 43);
    EXPECT_EQ(m->FBN(u"SMEN_ID")->AsInteger(), 3001);
    EXPECT_EQ(m->FBN(u"USMEN")->AsInteger(), 3);
    EXPECT_EQ(m->FBN(u"SMENDATE")->AsDate(), QDate(2026, 1, 10));
    EXPECT_EQ(m->FBN(u"CLOSEDATE")->AsDateTime(), QDateTime(QDate(2026, 1, 10), QTime(15, 30)));
    EXPECT_EQ(m->FBN(u"USER_ID")->AsInteger(), kCashier);
    EXPECT_EQ(m->FBN(u"BILLNO")->AsString(), QStringLiteral("77"));
    EXPECT_EQ(m->FBN(u"BILLSMENNO")->AsInteger(), 4);
    for (const char16_t* f : {u"CACHE_PAY", u"E_PAY", u"AVANS_PAY", u"CACHE_INPUT"})
        EXPECT_EQ(m->FBN(f)->AsMoney(), Money()) << QString::fromUtf16(f).toStdString();
    EXPECT_TRUE(m->FBN(u"CHIEF_ID")->IsNull());
    EXPECT_EQ(m->FBN(u"UserName")->AsString(), QStringLiteral("Иванова Анна"));
    // Cashier-shift bills take their numbers from the cashier shift, not the register.
    pos->NewMBill(45);
    EXPECT_TRUE(m->FBN(u"BILLNO")->IsNull());
    EXPECT_TRUE(m->FBN(u"BILLSMENNO")->IsNull());
    m->Cancel();

    // InitBill writes into whatever dataset it is handed, so a memory table with the header fields
    // is enough here and no sale has to be opened.
    TMemTable bill;
    for (const char* f : {"BILLTYPE", "POS_ID", "KKM_ID", "DEP_ID", "SMEN_ID", "SMENNO", "USMEN", "USER_ID", "SALETYPE",
                          "PAYMENT", "BILLSMENNO", "CHIEF_ID"})
        bill.AddField(QString::fromLatin1(f), ftInteger);
    bill.AddField(QStringLiteral("DISCOUNT"), ftBCD);
    bill.AddField(QStringLiteral("BILLNO"), ftString, 20);
    bill.AddField(QStringLiteral("SMENDATE"), ftDateTime);
    bill.Open();
    bill.Append();
    pos->InitBill(40, &bill);
    const QStringList got{bill.FBN(u"BILLTYPE")->AsString(), bill.FBN(u"POS_ID")->AsString(), bill.FBN(u"KKM_ID")->AsString(),
                          bill.FBN(u"DEP_ID")->AsString(), bill.FBN(u"SMEN_ID")->AsString(), bill.FBN(u"SMENNO")->AsString(),
                          bill.FBN(u"USMEN")->AsString(), bill.FBN(u"USER_ID")->AsString(), bill.FBN(u"SALETYPE")->AsString(),
                          bill.FBN(u"DISCOUNT")->AsMoney().toString(2), bill.FBN(u"PAYMENT")->AsString(),
                          bill.FBN(u"BILLNO")->AsString(), bill.FBN(u"BILLSMENNO")->AsString()};
    EXPECT_EQ(got, (QStringList{"40", "2901", "2", "11", "3001", "9", "3", "21", "1", "0.00", "1", "77", "12"}));
    EXPECT_EQ(bill.FBN(u"SMENDATE")->AsDateTime(), QDateTime(QDate(2026, 1, 10), QTime(8, 0)));
    EXPECT_TRUE(bill.FBN(u"CHIEF_ID")->IsNull());
    // The shift not open: today's date.
    execServer(QStringLiteral("update KM_SMEN set STARTDATE = null where SMEN_ID = 3001"));
    // The clock stands on the same day as the shift's start, so the time part makes the
    // difference: 8:00 came from the shift, midnight comes from the current date.
    pos->ReadSmen();
    pos->InitBill(40, &bill);
    EXPECT_EQ(bill.FBN(u"SMENDATE")->AsDateTime(), QDateTime(QDate(2026, 1, 10), QTime(0, 0)));
}

// An id that gives no usable advance yields zero and no exception, whatever the reason.
TEST_F(PosShiftsTest, AvansRestIsZeroForNoneUnknownAndAnotherPharmacy)
{
    struct Case { qint64 id; const char* rest; };
    const Case cases[] = {
        {0, "0"},
        {2900000002001, "200"},          // 300 less the 100 a sale used
        {2900000003001, "250"},
        {2900000001001, "0"},            // taken in pharmacy 2
        {2900000099001, "0"},            // no such advance
        {6000000001, "0"},               // a sale, not an advance
    };
    for (const Case& c : cases)
        EXPECT_EQ(pos->GetAvansRest(c.id), M(c.rest)) << c.id;
    // The query must be closed again after each lookup, including those that found nothing.
    EXPECT_FALSE(pos->qrAvansRest->Active());
}

} // namespace
} // namespace kel::pos::test
