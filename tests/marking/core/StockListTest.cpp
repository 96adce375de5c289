#include "marking/core/MainConnection.h"
#include "marking/core/StockList.h"

#include "MarkingTestDb.h"


#include <gtest/gtest.h>

#include <climits>

using namespace kel::marking;
using kel::test::TestDatabase;

TEST(FormatQuantity, WritesPacksAndParts)
{
    struct Case {
        int qtty;
        int divisor;
        const char* text;
    };
    const Case cases[] = {
        {25, 10, "2, 5/10"}, {3, 10, "3/10"},    {20, 10, "2"},   {0, 10, "0"},          {-13, 10, "-1, -3/10"},
        {-3, 10, "-3/10"},   {5, 1, "5"},        {7, 3, "2, 1/3"}, {INT_MIN, -1, "2147483648"},
        // A pack of 0 parts (or a NULL divisor, read as 0) makes no packs: the parts show as they are.
        {7, 0, "7"},         {-5, 0, "-5"},      {0, 0, "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatQuantity(c.qtty, c.divisor), QString::fromUtf8(c.text)) << c.qtty << "/" << c.divisor;
}

TEST(TrimControl, RemovesCharactersUpToBlankAtBothEnds)
{
    EXPECT_EQ(TrimControl(QStringLiteral("\t \x01 нурофен 200 \r\n")), QStringLiteral("нурофен 200"));
    EXPECT_EQ(TrimControl(QStringLiteral(" \t ")), QString());
}

namespace {

StockRow row(const char* medId, const char* iid, const char* name, const char* price, bool bad = false)
{
    StockRow r;
    r.MED_ID = QString::fromUtf8(medId);
    r.IID = QString::fromUtf8(iid);
    r.MED_NAME = QString::fromUtf8(name);
    r.RPRICE = QString::fromUtf8(price);
    r.bad = bad;
    return r;
}

QStringList shown(const std::vector<StockRow>& rows, const char* filter)
{
    const StockFilter f(QString::fromUtf8(filter));
    QStringList iids;
    for (const StockRow& r : rows) {
        if (f.matches(r))
            iids << r.IID;
    }
    return iids;
}

} // namespace

TEST(StockFilter, MatchesCodeOrEveryWordOfNameAndPrice)
{
    const std::vector<StockRow> rows = {
        row("5001", "2000000011", "Нурофен табл. п/о 200мг №10", "125,50"),
        row("5007", "2000000081", "Цитрамон П табл. №10", "45,00", true),
        row("5010", "100", "Називин спрей 0.05%", "150,00"),
        row("100", "2000000099", "Ингалипт 5001 аэрозоль", "100,00"),
    };
    struct Case {
        const char* filter;
        QStringList iids;
    };
    const Case cases[] = {
        {"", {"2000000011", "2000000081", "100", "2000000099"}},
        {" \t ", {"2000000011", "2000000081", "100", "2000000099"}},
        {"5001", {"2000000011", "2000000099"}},         // the goods code, and a name that holds it
        {" 100 ", {"100", "2000000099"}},               // IID 100 and MED_ID 100 (whole, trimmed)
        {"табл №10", {"2000000011", "2000000081"}},
        {"№10 табл", {"2000000011", "2000000081"}},     // words in any order
        {"НУРОФЕН", {"2000000011"}},                    // the name is searched lower-cased
        {"брак", {"2000000081"}},                       // the defect mark is part of the name
        {"125,5", {"2000000011"}},                      // the price follows the name
        {"табл 45", {"2000000081"}},
        {"200000001", {}},                              // an IID only counts whole
        {"5001 табл", {}},                              // two words: no code match, and no name holds both
    };
    for (const Case& c : cases)
        EXPECT_EQ(shown(rows, c.filter), c.iids) << c.filter;
}

namespace {

class StockQueryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { db = TestDatabase::create(test::markingAreas()).release(); }
    static void TearDownTestSuite() { delete db; }

    StockRows read(int dep, int node, const TestDatabase& from = *db)
    {
        MainConnection c(from.path(), MainCredentials{});
        c.connect();
        StockRows rows;
        ReadStockRows(c.OpenQuery(StockQuerySql(), {dep, node}), rows);
        return rows;
    }
    static QStringList keys(const StockRows& rows)
    {
        QStringList k;
        for (const auto& [iid, r] : rows)
            k << iid;
        return k;
    }

    static TestDatabase* db;
};
TestDatabase* StockQueryTest::db = nullptr;

} // namespace

TEST_F(StockQueryTest, ListsPartiesWithCodesInStockOrHandedOutHere)
{
    // Not listed: 2000000031 (stock 0, every code sold in full), 2000000041 (stock 0, its code is
    // on node 2), 2000000071 (no codes). 2000000061 has stock and codes on node 2 only: listed.
    EXPECT_EQ(keys(read(51, 1)), QStringList({"2000000011", "2000000051", "2000000061", "2000000081", "2000000091",
                                              "2000000101"}));
    // Seen from node 2, the stock-0 party with a code on node 2 is listed, the one on node 1 not.
    EXPECT_EQ(keys(read(51, 2)), QStringList({"2000000011", "2000000041", "2000000061", "2000000081", "2000000091",
                                              "2000000101"}));
    // Keys in code-unit order: "100" before "2000000021" before "99".
    EXPECT_EQ(keys(read(52, 1)), QStringList({"100", "2000000021", "99"}));
    EXPECT_TRUE(read(53, 1).empty());
}

TEST_F(StockQueryTest, RowsCarryTheirTextsAndFlags)
{
    const StockRows rows = read(51, 1);
    const StockRow& nurofen = rows.at(QStringLiteral("2000000011"));
    EXPECT_EQ(nurofen.MED_ID, QStringLiteral("5001"));
    EXPECT_EQ(nurofen.MED_NAME, QStringLiteral("Нурофен табл. п/о 200мг №10"));
    EXPECT_EQ(nurofen.quantity, QStringLiteral("2, 5/10"));
    EXPECT_EQ(nurofen.SID, QStringLiteral("2000000011"));
    EXPECT_EQ(nurofen.RPRICE, QStringLiteral("125,50"));
    EXPECT_EQ(nurofen.SERIA, QStringLiteral("NR2403"));
    EXPECT_EQ(nurofen.INVOICE_NUM, QStringLiteral("ПН-1001"));
    EXPECT_EQ(nurofen.INVOICE_DATE, QStringLiteral("05.03.2024"));
    EXPECT_EQ(nurofen.PARTNER_NAME, QStringLiteral("ООО \"Пульс\""));
    EXPECT_TRUE(nurofen.has_tags);
    EXPECT_FALSE(nurofen.bad);

    const StockRow& citramon = rows.at(QStringLiteral("2000000081"));
    EXPECT_TRUE(citramon.bad);
    EXPECT_EQ(citramon.name(), QStringLiteral("Цитрамон П табл. №10 (БРАК)"));
    EXPECT_EQ(citramon.quantity, QStringLiteral("3/10"));
    EXPECT_FALSE(rows.at(QStringLiteral("2000000061")).has_tags);
    const StockRow& ergoferon = rows.at(QStringLiteral("2000000091"));
    EXPECT_EQ(ergoferon.quantity, QStringLiteral("7"));   // divisor 0: the parts as they are
    EXPECT_FALSE(ergoferon.has_tags);                      // NULL flag
    EXPECT_EQ(read(52, 1).at(QStringLiteral("99")).quantity, QStringLiteral("-1, -3/10"));
}

TEST_F(StockQueryTest, ListingHoldsOnTheDatabaseOfEveryTestdbArea)
{
    // Other areas declare some of these tables too; the listing must not depend on which did.
    const auto all = TestDatabase::create();
    EXPECT_EQ(keys(read(51, 1, *all)), keys(read(51, 1)));
    EXPECT_EQ(read(52, 1, *all).at(QStringLiteral("99")).quantity, QStringLiteral("-1, -3/10"));
}
