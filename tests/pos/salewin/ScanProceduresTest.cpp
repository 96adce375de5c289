// The database side of scanned codes as the sale window calls it: a marking code bound to a
// bill line (PR_KM_BILLITEM_TAG) and a gift card scanned into a bill (PR_KM_BILL_GIFT), read
// back with isql.
#include "Isql.h"
#include "TestDatabase.h"
#include "fb/Error.h"
#include "fb/Result.h"
#include "fb/Transaction.h"

#include <gtest/gtest.h>

#include <memory>

namespace kel::pos::test {
namespace {

// Runs the two stored procedures directly, without the sale window, and checks both what they
// answer and which rows they leave. Each test starts with its own database holding one open sale
// bill, and the helpers turn a result row or a database error into one string, so success and
// refusal are compared in the same way. A helper call commits before it returns, so every step in
// a test builds on the lines and codes left by the steps before it, and their order matters.
const QString kCode1 = QStringLiteral("04603203000035SER0000000001");
const QString kCode2 = QStringLiteral("04603203000035SER0000000002");
constexpr qint64 kSale = 8600000001;
// Both codes above belong to these goods: a line that the procedure adds for either of them gets
// this IID.
constexpr qint64 kMarked = 200000003223;

class ScanProceduresTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db = kel::test::TestDatabase::create({QStringLiteral("00-organization"), QStringLiteral("12-pos-logon"),
                                              QStringLiteral("20-pos-sale"), QStringLiteral("30a-pos-goods-stock"),
                                              QStringLiteral("32b-pos-salewin-scan")});
        newBill(kSale, 40, 0);
    }
    // Writes the DOCS row and its BILLS row, in status 0. billType goes to SUBTYPE (40 a sale, 42
    // a return), while DOCTYPE is 40 for both. refID names the bill being returned; 0 means none
    // and is passed as an empty value, not as the number 0.
    void newBill(qint64 docID, int billType, qint64 refID)
    {
        db->execute(QStringLiteral("insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCDATE, USER_ID, DEP_ID, STATUS, REF_ID) "
                                   "values (?, 40, ?, current_date, 21, 11, 0, ?)"),
                    {docID, billType, refID ? kel::fb::Value(refID) : kel::fb::Value()});
        db->execute(QStringLiteral("insert into BILLS (DOC_ID, SMEN_ID, PAYMENT, SALETYPE) values (?, 501, 1, 1)"), {docID});
    }
    // The NUM the procedure returns, or the database's message.
    QString addTag(qint64 docID, const QString& sgtin, int curNum, int manual = 0)
    {
        auto att = db->attach();
        kel::fb::Transaction tr(att);
        try {
            const auto row = tr.execute(QStringLiteral("execute procedure PR_KM_BILLITEM_TAG(?, ?, ?, ?)"),
                                        {docID, sgtin, curNum, manual});
            // Each call has its own attachment, so without the commit the next call would not see
            // this code or its line. An error skips the commit.
            tr.commit();
            return QString::number(row[0].asInt64());
        } catch (const kel::fb::Error& e) {
            return e.text(QStringLiteral(" | "));
        }
    }
    QString gift(qint64 docID, const QString& num)
    {
        auto att = db->attach();
        kel::fb::Transaction tr(att);
        try {
            const auto row = tr.execute(QStringLiteral("execute procedure PR_KM_BILL_GIFT(?, ?, ?)"), {docID, num, 1000});
            tr.commit();
            // Joins the four result columns with blanks, such as "0 200000003225 added 1"; the
            // last is the bill line's number, or "null" when the card has no line.
            return QStringLiteral("%1 %2 %3 %4")
                .arg(row[0].asInt64())
                .arg(row[1].asInt64())
                .arg(row[2].asBool() ? QStringLiteral("added") : QStringLiteral("-"))
                .arg(row[3].isNull() ? QStringLiteral("null") : QString::number(row[3].asInt64()));
        } catch (const kel::fb::Error& e) {
            return e.text(QStringLiteral(" | "));
        }
    }

    std::unique_ptr<kel::test::TestDatabase> db;
};

TEST_F(ScanProceduresTest, ACodeGoesToAWaitingLineOfItsPartyElseToANewLine)
{
    // Line 1 waits for a code; line 2 is other goods.
    db->execute(QStringLiteral("insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, NDS) values (?, 1, ?, 1, 1, 280, 10)"),
                {kSale, kMarked});
    db->execute(QStringLiteral("insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, NDS) values (?, 2, 200000003221, 10, 10, 50, 10)"),
                {kSale});
    EXPECT_EQ(addTag(kSale, kCode1, 2, 1), QStringLiteral("1"));
    EXPECT_EQ(addTag(kSale, kCode2, 1), QStringLiteral("3"));   // no line waits: a new one of one pack
    EXPECT_EQ(kel::test::isqlRows(db->path(), QStringLiteral(
                  "select t.NUM || ' ' || t.SGTIN || ' ' || t.MANUAL_INPUT || ' ' || d.IID || ' ' || d.QTTY || ' ' || d.ASUM "
                  "from DOCITEM_TAGS t join DOCITEM_V d on d.DOC_ID = t.DOC_ID and d.NUM = t.NUM "
                  "where t.DOC_ID = 8600000001 order by t.NUM")),
              (QStringList{"1 04603203000035SER0000000001 1 200000003223 1 280.00",
                           "3 04603203000035SER0000000002 0 200000003223 1 280.00"}));
}

TEST_F(ScanProceduresTest, RefusedCodesNameTheReason)
{
    struct Case { QString code; const char* message; };
    const Case cases[] = {
        {QStringLiteral("04603203000035SER0000000077"), "КИЗ 04603203000035SER0000000077 не найден в остатках аптеки"},
        {QStringLiteral("04603203000035SER0000000009"), "Товар с КИЗом 04603203000035SER0000000009 отсутствует в запасах отдела"},
    };
    // The streamed addTag runs only when the check fails, so a passing case calls the procedure
    // once.
    for (const Case& c : cases)
        EXPECT_TRUE(addTag(kSale, c.code, 0).contains(QString::fromUtf8(c.message))) << addTag(kSale, c.code, 0).toStdString();
    // The answer is 1 because neither refused code left a line in the bill.
    EXPECT_EQ(addTag(kSale, kCode1, 0), QStringLiteral("1"));
    EXPECT_TRUE(addTag(kSale, kCode1, 0).contains(QStringLiteral("уже в чеке")));
    // Sold in a registered sale: refused in the next bill.
    db->execute(QStringLiteral("update DOCS set STATUS = 2 where DOC_ID = ?"), {kSale});
    // The same code is now refused for another reason: its first bill has status 2, and this is a
    // different sale.
    newBill(kSale + 1, 40, 0);
    EXPECT_TRUE(addTag(kSale + 1, kCode1, 0).contains(QStringLiteral("уже продан")));
}

TEST_F(ScanProceduresTest, AReturnTakesOnlyACodeSoldInTheReturnedBill)
{
    EXPECT_EQ(addTag(kSale, kCode1, 0), QStringLiteral("1"));
    db->execute(QStringLiteral("update DOCS set STATUS = 2 where DOC_ID = ?"), {kSale});
    newBill(kSale + 1, 42, kSale);
    // The returned line waits for its code, as a sale line does.
    db->execute(QStringLiteral("insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, NDS) values (?, 1, ?, 1, 1, 280, 10)"),
                {kSale + 1, kMarked});
    // The goods match the waiting line, but kCode2 was never sold in kSale, so matching goods are
    // not enough.
    EXPECT_TRUE(addTag(kSale + 1, kCode2, 0).contains(QStringLiteral("не продавался в возвращаемом чеке")));
    EXPECT_EQ(addTag(kSale + 1, kCode1, 0), QStringLiteral("1"));
}

TEST_F(ScanProceduresTest, GiftCards)
{
    EXPECT_EQ(gift(kSale, QStringLiteral("7770000000011")), QStringLiteral("0 200000003225 added 1"));
    EXPECT_EQ(gift(kSale, QStringLiteral("7770000000011")), QStringLiteral("0 200000003225 - 1"));   // once
    // A first column of 1 comes with no line added. In the window's own gift card test this number
    // opens the pay dialog, and the one above opens the sale dialog.
    EXPECT_EQ(gift(kSale, QStringLiteral("7770000000028")), QStringLiteral("1 200000003225 - null"));
    EXPECT_TRUE(gift(kSale, QStringLiteral("7770000000035")).contains(QStringLiteral("уже использована")));
    EXPECT_TRUE(gift(kSale, QStringLiteral("7770000000099")).contains(QStringLiteral("Подарочная карта 7770000000099 не найдена")));
    // Five scans leave a single line, priced at the 1000 that gift() passes.
    EXPECT_EQ(kel::test::isqlRows(db->path(), QStringLiteral(
                  "select NUM || ' ' || IID || ' ' || QTTY || ' ' || ASUM from DOCITEM_V where DOC_ID = 8600000001")),
              QStringList{"1 200000003225 1 1000.00"});
}

} // namespace
} // namespace kel::pos::test
