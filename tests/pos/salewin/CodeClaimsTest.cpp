// Two tills claiming one marking code or one reservation at the same instant, each on its
// connection in the register's own transaction mode (snapshot, no waiting): a scan into two open
// bills, a reservation with or without codes taken back into two bills, and a bill's check
// before its receipt. Exactly one document holds the code or the reservation's goods; the other
// till is refused in words, never with the engine's lock text, and its retry names the bill that
// holds them. Read back with isql.
#include "Isql.h"
#include "TestDatabase.h"
#include "fb/Error.h"
#include "fb/Result.h"
#include "fb/Transaction.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

// A namespace of its own: the program is built in one unit with the scan tests.
namespace kel::pos::test::claims {
namespace {

const QString kCode = QStringLiteral("04603203000035SER0000000001");
constexpr qint64 kMarked = 200000003223;   // Кагоцел of department 11
constexpr qint64 kBillA = 8610000001;
constexpr qint64 kBillB = 8610000002;
constexpr qint64 kReservation = 8610000017;
constexpr qint64 kAscorbic = 200000003202;   // plain goods of department 11
constexpr qint64 kPlaster = 200000003205;

// How the register's write transaction runs.
kel::fb::TxOptions tillTransaction() { return {kel::fb::TxOptions::Isolation::Snapshot, false, false, 0}; }

// One till's connection and its open transaction.
struct Till {
    explicit Till(const kel::test::TestDatabase& db) : att(db.attach()), tr(att, tillTransaction()) {}
    // Begins the snapshot now, as a till's statement does before it reaches the code.
    void begin() { tr.query(QStringLiteral("select 1 from RDB$DATABASE")); }
    // The statement's outcome: empty when it ran, else the database's message.
    QString run(const QString& sql, const kel::fb::Params& params = {})
    {
        try {
            tr.execute(sql, params);
            return {};
        } catch (const kel::fb::Error& e) {
            return e.text(QStringLiteral(" | "));
        }
    }
    kel::fb::Attachment att;
    kel::fb::Transaction tr;
};

class CodeClaimsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        base = kel::test::TestDatabase::create({QStringLiteral("00-organization"), QStringLiteral("11-pos-forms"),
                                                QStringLiteral("12-pos-logon"), QStringLiteral("16-pos-startup"),
                                                QStringLiteral("18b-pos-sync-bills"), QStringLiteral("20-pos-sale"),
                                                QStringLiteral("29-pos-sale-shifts"),
                                                QStringLiteral("29a-pos-sale-init"), QStringLiteral("29b-pos-sale-regbill"),
                                                QStringLiteral("30a-pos-goods-stock"), QStringLiteral("30c-pos-goods-bills"),
                                                QStringLiteral("32a-pos-salewin-bill"), QStringLiteral("32b-pos-salewin-scan"),
                                                QStringLiteral("32c-pos-salewin-reg")})
                   .release();
    }
    static void TearDownTestSuite()
    {
        delete base;
        base = nullptr;
    }
    // A case's own copy of the database.
    void fresh() { db = kel::test::TestDatabase::copyOf(*base); }

    void newBill(qint64 docID, const QString& docNo) const
    {
        db->execute(QStringLiteral("insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, USER_ID, DEP_ID, STATUS) "
                                   "values (?, 40, 40, ?, current_date, 21, 11, 0)"),
                    {docID, docNo});
        db->execute(QStringLiteral("insert into BILLS (DOC_ID, SMEN_ID, PAYMENT, SALETYPE) values (?, 501, 1, 1)"), {docID});
    }
    // A reservation of department 11 holding the code on its line.
    void newReservation() const
    {
        newReservationHeader();
        db->execute(QStringLiteral("insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS) "
                                   "values (?, 1, ?, 1, 1, 280.00, 280.00, 10)"),
                    {kReservation, kMarked});
        db->execute(QStringLiteral("insert into DOCITEM_TAGS (DOC_ID, NUM, SGTIN) values (?, 1, ?)"), {kReservation, kCode});
    }
    // A reservation of department 11 of plain goods only: two lines, no code.
    void newReservationWithoutCodes() const
    {
        newReservationHeader();
        db->execute(QStringLiteral("insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS) "
                                   "values (?, 1, ?, 2, 1, 89.90, 89.90, 10)"),
                    {kReservation, kAscorbic});
        db->execute(QStringLiteral("insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS) "
                                   "values (?, 2, ?, 1, 1, 7.50, 7.50, 20)"),
                    {kReservation, kPlaster});
    }
    void newReservationHeader() const
    {
        db->execute(QStringLiteral("insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, STOCKDATE, USER_ID, DEP_ID, "
                                   "STATUS) values (?, 17, 17, 'Б-1', current_date, current_date, 21, 11, 2)"),
                    {kReservation});
        db->execute(QStringLiteral("insert into RESERVE (DOC_ID, FIO, START_TIME, POS_ID, CREATOR) "
                                   "values (?, 'Кузнецов', current_timestamp, 2901, 'Касса')"),
                    {kReservation});
    }
    // "DOC_ID STATUS lines" of the reservation and of every document referring to it.
    QStringList reservationAndBills() const
    {
        return kel::test::isqlRows(db->path(), QStringLiteral("select d.DOC_ID || ' ' || d.STATUS || ' ' || "
                                                              "(select count(*) from DOCITEM di where di.DOC_ID = d.DOC_ID) "
                                                              "from DOCS d where d.DOC_ID = %1 or d.REF_ID = %1 "
                                                              "order by d.DOC_ID")
                                                   .arg(kReservation));
    }
    // "DOC_ID SUBTYPE STATUS" of every document holding the code.
    QStringList holders() const
    {
        return kel::test::isqlRows(db->path(), QStringLiteral("select d.DOC_ID || ' ' || d.SUBTYPE || ' ' || d.STATUS "
                                                              "from DOCITEM_TAGS t join DOCS d on d.DOC_ID = t.DOC_ID "
                                                              "where t.SGTIN = '%1' order by d.DOC_ID")
                                                   .arg(kCode));
    }
    // What the register shows of a refusal: the database exception's own text (the lines before
    // it name the exception, those after it where it was raised).
    static QString shown(const QString& refusal)
    {
        for (const QString& line : refusal.split(QStringLiteral(" | ")))
            if (line.startsWith(QStringLiteral("КИЗ ")) || line.startsWith(QStringLiteral("Бронь ")))
                return line;
        return refusal;
    }
    static void expectWordsOnly(const QString& refusal)
    {
        for (const char* engine : {"lock conflict", "update conflicts", "deadlock", "violation of PRIMARY"})
            EXPECT_FALSE(refusal.contains(QString::fromLatin1(engine), Qt::CaseInsensitive)) << refusal.toStdString();
    }

    static inline kel::test::TestDatabase* base = nullptr;
    std::unique_ptr<kel::test::TestDatabase> db;
};

// The second claim meets the first while it is still open, or after it was committed but later
// than the second till's snapshot began (its bill out of that till's sight), or the second till
// begins after the first committed (one after the other).
enum class Timing { FirstOpen, FirstCommittedWithinSnapshot, OneAfterTheOther };
struct Overlap {
    const char* what;
    Timing timing;
};
const Overlap kOverlaps[] = {
    {"the first still open", Timing::FirstOpen},
    {"the first committed within the second's snapshot", Timing::FirstCommittedWithinSnapshot},
};

// One road of claiming the code into a bill: "" when it ran, else the database's message.
using Claim = QString (*)(Till& till, qint64 bill);

// Tills A and B claim into bills A and B as the overlap says, each committing what its claim did
// as the register does; B's refusal comes back after both connections ended, so that isql reads
// the outcome.
QString Collide(const kel::test::TestDatabase& db, Claim claim, const Overlap& o)
{
    Till a(db);
    std::optional<Till> b;
    if (o.timing != Timing::OneAfterTheOther) {
        b.emplace(db);
        b->begin();
    }
    EXPECT_EQ(claim(a, kBillA), QString());
    if (o.timing != Timing::FirstOpen)
        a.tr.commit();
    if (!b)
        b.emplace(db);
    const QString refused = claim(*b, kBillB);
    if (refused.isEmpty())
        b->tr.commit();
    else
        b->tr.rollback();
    if (o.timing == Timing::FirstOpen)
        a.tr.commit();
    return refused;
}

QString Scan(Till& till, qint64 bill)
{
    return till.run(QStringLiteral("execute procedure PR_KM_BILLITEM_TAG(?, ?, 0, 0)"), {bill, kCode});
}

// The sale window's first store of a bill that refers to the reservation (Ctrl+R).
QString TakeBack(Till& till, qint64 bill)
{
    QString r = till.run(QStringLiteral("select rdb$set_context('USER_TRANSACTION', 'KM_BILL_NEW', '1') from RDB$DATABASE"));
    if (r.isEmpty())
        r = till.run(QStringLiteral("insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, USER_ID, DEP_ID, STATUS, "
                                    "REF_ID) values (?, 40, 40, ?, current_date, 21, 11, 0, ?)"),
                     {bill, bill == kBillA ? QStringLiteral("А-1") : QStringLiteral("Б-2"), kReservation});
    if (r.isEmpty())
        r = till.run(QStringLiteral("insert into BILLS (DOC_ID, SMEN_ID, PAYMENT, SALETYPE) values (?, 501, 1, 1)"), {bill});
    return r;
}

TEST_F(CodeClaimsTest, TwoTillsScanningOneCodeAtOnce_OneBillHoldsIt_TheOtherIsRefusedInWords)
{
    for (const Overlap& o : kOverlaps) {
        SCOPED_TRACE(o.what);
        fresh();
        newBill(kBillA, QStringLiteral("А-1"));
        newBill(kBillB, QStringLiteral("Б-2"));
        const QString refused = Collide(*db, Scan, o);
        EXPECT_EQ(shown(refused), QStringLiteral("КИЗ %1 занят другой кассой, повторите").arg(kCode)) << refused.toStdString();
        expectWordsOnly(refused);
        EXPECT_EQ(holders(), QStringList{QStringLiteral("%1 40 0").arg(kBillA)});

        // The cashier scans again: the bill that holds the code is named.
        Till again(*db);
        EXPECT_EQ(shown(Scan(again, kBillB)), QStringLiteral("КИЗ %1 уже в другом открытом чеке № А-1").arg(kCode));
    }
}

// Ctrl+R on one reservation at two tills at once: the bill stored first takes the reservation
// with its code, the other bill's store is refused and takes nothing.
TEST_F(CodeClaimsTest, TwoTillsTakingBackOneReservationAtOnce_OneBillHoldsItsCode)
{
    for (const Overlap& o : kOverlaps) {
        SCOPED_TRACE(o.what);
        fresh();
        newReservation();
        const QString refused = Collide(*db, TakeBack, o);
        EXPECT_EQ(shown(refused), QStringLiteral("КИЗ %1 занят другой кассой, повторите").arg(kCode)) << refused.toStdString();
        expectWordsOnly(refused);
        EXPECT_EQ(holders(), QStringList{QStringLiteral("%1 40 0").arg(kBillA)});
        EXPECT_EQ(kel::test::isqlRows(db->path(), QStringLiteral("select DOC_ID from DOCS where REF_ID = %1").arg(kReservation)),
                  QStringList{QString::number(kBillA)});
    }
}

// Ctrl+R on one reservation at two tills, at once or one after the other: the bill stored first
// takes all its lines, the other bill's store is refused in words (the reservation is another
// till's; a code the reservation holds may be the first to collide) and leaves no bill; the
// reservation given back when the first bill is removed unpaid is then taken by the second till
// whole.
TEST_F(CodeClaimsTest, TwoTillsTakingBackOneReservation_OneBillTakesItTheOtherIsRefusedInWords)
{
    const QString reservation = QStringLiteral("Бронь № Б-1, клиент Кузнецов,");
    const Overlap oneAfterTheOther{"one after the other", Timing::OneAfterTheOther};
    struct Case {
        bool withCode;
        Overlap overlap;
        QString refusal;
    };
    const Case cases[] = {
        {false, kOverlaps[0], reservation + QStringLiteral(" занята другой кассой, повторите")},
        {false, kOverlaps[1], reservation + QStringLiteral(" занята другой кассой, повторите")},
        {false, oneAfterTheOther, reservation + QStringLiteral(" уже в другом открытом чеке № А-1")},
        {true, oneAfterTheOther, reservation + QStringLiteral(" уже в другом открытом чеке № А-1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.overlap.what) + (c.withCode ? ", with a code" : ", no code"));
        fresh();
        if (c.withCode)
            newReservation();
        else
            newReservationWithoutCodes();
        const int lines = c.withCode ? 1 : 2;
        const QString refused = Collide(*db, TakeBack, c.overlap);
        EXPECT_EQ(shown(refused), c.refusal) << refused.toStdString();
        expectWordsOnly(refused);
        // The reservation no longer held, its lines in bill A, no bill B.
        EXPECT_EQ(reservationAndBills(),
                  (QStringList{QStringLiteral("%1 0 %2").arg(kBillA).arg(lines), QStringLiteral("%1 3 0").arg(kReservation)}));
        EXPECT_EQ(kel::test::isqlRows(db->path(), QStringLiteral("select count(*) from DOCS where DOC_ID = %1").arg(kBillB)),
                  QStringList{"0"});

        // Bill A removed unpaid at its register's next start (shift 501 is register 101's): the
        // reservation is back whole, and till B takes it now.
        db->execute(QStringLiteral("execute procedure PR_KM_DELETE_OPEN_BILLS(101)"));
        EXPECT_EQ(reservationAndBills(), QStringList{QStringLiteral("%1 2 %2").arg(kReservation).arg(lines)});
        {
            Till b(*db);
            EXPECT_EQ(TakeBack(b, kBillB), QString());
            b.tr.commit();
        }
        EXPECT_EQ(reservationAndBills(),
                  (QStringList{QStringLiteral("%1 0 %2").arg(kBillB).arg(lines), QStringLiteral("%1 3 0").arg(kReservation)}));
        if (c.withCode) {
            EXPECT_EQ(holders(), QStringList{QStringLiteral("%1 40 0").arg(kBillB)});
        }
    }
}

// A bill's last check before its receipt claims its codes again: a code another open bill, a
// reservation or a sale took since the scan (a sale made offline and uploaded, say) stops it.
TEST_F(CodeClaimsTest, BeforeTheReceiptABillWhoseCodeWasTakenMeanwhileIsRefused)
{
    struct Case {
        const char* what;
        int doctype;
        int status;
        const char* refusal;   // %1 the code
    };
    const Case cases[] = {
        {"nobody else", 0, 0, nullptr},
        {"another open bill", 40, 0, "КИЗ %1 уже в другом открытом чеке № В-3"},
        {"a sale", 40, 2, "КИЗ %1 уже продан"},
        {"a reservation", 17, 2, "КИЗ %1 забронирован: бронь № В-3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        newBill(kBillA, QStringLiteral("А-1"));
        db->execute(QStringLiteral("execute procedure PR_KM_BILLITEM_TAG(?, ?, 0, 0)"), {kBillA, kCode});
        if (c.doctype != 0) {
            db->execute(QStringLiteral("insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, STOCKDATE, USER_ID, "
                                       "DEP_ID, STATUS) values (?, ?, ?, 'В-3', current_date, current_date, 21, 11, ?)"),
                        {kBillB, c.doctype, c.doctype, c.status});
            db->execute(QStringLiteral("insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS) "
                                       "values (?, 1, ?, 1, 1, 280.00, 280.00, 10)"),
                        {kBillB, kMarked});
            db->execute(QStringLiteral("insert into DOCITEM_TAGS (DOC_ID, NUM, SGTIN) values (?, 1, ?)"), {kBillB, kCode});
        }
        Till till(*db);
        const QString checked = till.run(QStringLiteral("execute procedure PR_KM_BILL_BEFORE_CLOSE(?)"), {kBillA});
        EXPECT_EQ(shown(checked), c.refusal ? QString::fromUtf8(c.refusal).arg(kCode) : QString());
    }
}

} // namespace
} // namespace kel::pos::test::claims
