/*
 * Checks the helpers that work without a database: rewriting SQL text, holding parameters,
 * converting variants to and from Firebird values, formatting numbers and dates, and comparing
 * variants. Most tests run literal inputs against exact expected results, so even a changed space
 * or separator fails. The SQL functions have one rule in common: text inside literals, comments or
 * nested selects must not be taken for part of the outer statement. Money appears as raw
 * ten-thousandths throughout, so 10000 is 1.00.
 */
#include "foundation/db/DataFormat.h"
#include "foundation/db/IBCParams.h"
#include "foundation/db/Variants.h"
#include "foundation/KelExcept.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kel;
using namespace kel::pos;

namespace {

struct ParamCase {
    const char* sql;
    const char* positional;
    // One entry for each question mark in the result, in order of appearance. A repeated name is
    // listed again, because every position needs its own value.
    QStringList names;
};

TEST(ParseSqlParams, NamedParametersBecomePositionalOnesOutsideLiteralsAndComments)
{
    // Plain names come back in upper case, quoted ones keep their case, and a question mark
    // already in the text gets an empty name. In an execute block only the header is rewritten,
    // because a colon in the body marks a local variable. For the same reason the create procedure
    // text stays unchanged.
    const ParamCase cases[] = {
        {"select * from t where a = :a or b = :A", "select * from t where a = ? or b = ?", {"A", "A"}},
        {"select ':x', \":y\" from t where c=:doc_id", "select ':x', \":y\" from t where c=?", {"DOC_ID"}},
        {"select 'it''s :no' from t where x=:p1", "select 'it''s :no' from t where x=?", {"P1"}},
        {"select 1 -- :not_me\nfrom t where y = :me", "select 1 -- :not_me\nfrom t where y = ?", {"ME"}},
        {"select /* :no */ 1 from t where z=:\"Mixed\"", "select /* :no */ 1 from t where z=?", {"Mixed"}},
        {"insert into t values (?, :b)", "insert into t values (?, ?)", {"", "B"}},
        {"execute block (x integer = :x) returns (y integer) as declare v integer; begin v = :x; y = :v; suspend; end",
         "execute block (x integer = ?) returns (y integer) as declare v integer; begin v = :x; y = :v; suspend; end",
         {"X"}},
        {"create procedure p (a integer) as begin insert into t values (:a); end",
         "create procedure p (a integer) as begin insert into t values (:a); end",
         {}},
    };
    for (const ParamCase& c : cases) {
        const TParsedSql p = ParseSqlParams(QString::fromUtf8(c.sql));
        EXPECT_EQ(p.sql, QString::fromUtf8(c.positional)) << c.sql;
        EXPECT_EQ(p.names, c.names) << c.sql;
    }
}

TEST(Macros, ReplacedOutsideLiteralsAndInactiveOnesStandForNothing)
{
    const QString sql = QStringLiteral("select * from t where 1=1 &UFILTER and x = '&UFILTER' &other");
    // The &UFILTER inside the quotes is not a macro, so it is neither listed here nor replaced
    // below.
    EXPECT_EQ(ParseSqlMacros(sql), (QStringList{"UFILTER", "OTHER"}));
    TMacros m;
    m.Add(QStringLiteral("UFILTER"))->SetValue(QStringLiteral(" and (a > 1)"));
    TMacro* other = m.Add(QStringLiteral("OTHER"));
    other->SetValue(QStringLiteral("order by 1"));
    other->SetActive(false);
    // The double space after 1=1 is right: one space belongs to the statement and one to the
    // macro's value. The space before the inactive macro also stays, at the end.
    EXPECT_EQ(ExpandMacros(sql, m), QStringLiteral("select * from t where 1=1  and (a > 1) and x = '&UFILTER' "));
}

TEST(SqlClauses, OrderByAndAddWhereAtTheTopLevelOnly)
{
    EXPECT_EQ(SqlOrderBy(QStringLiteral("select a from t order by 2 desc, a.MED_NAME")), QStringLiteral("2 desc, a.MED_NAME"));
    // An ORDER BY inside a subquery belongs to the subquery, so the outer statement has none.
    EXPECT_EQ(SqlOrderBy(QStringLiteral("select (select first 1 x from y order by x) from t")), QString());
    // The clause ends where the next one, here ROWS, begins.
    EXPECT_EQ(SqlOrderBy(QStringLiteral("select a from t order by a rows 10")), QStringLiteral("a"));
    EXPECT_EQ(SqlOrderBy(QStringLiteral("select 'order by x' from t -- order by y")), QString());
    // The old condition needs brackets because AND binds tighter than OR. Without them the rows
    // with a = 1 would pass whatever num is.
    EXPECT_EQ(SqlAddWhere(QStringLiteral("select * from t where a = 1 or b = 2 order by 1"), QStringLiteral("num=:num")),
              QStringLiteral("select * from t where (a = 1 or b = 2) and (num=:num) order by 1"));
    // With no WHERE to extend, a new one is put in before GROUP BY, as SQL's clause order demands.
    EXPECT_EQ(SqlAddWhere(QStringLiteral("select * from t group by 1"), QStringLiteral("x = 1")),
              QStringLiteral("select * from t where x = 1 group by 1"));
    // The WHERE inside the derived table does not count, so the condition gets a clause of its own
    // after the alias.
    EXPECT_EQ(SqlAddWhere(QStringLiteral("select * from (select * from u where q = 1) d"), QStringLiteral("x = 1")),
              QStringLiteral("select * from (select * from u where q = 1) d where x = 1"));
}

TEST(Params, TrySetSetsOnlyExistingParametersAndTypesANull)
{
    TParams p;
    p.Add(QStringLiteral("A"));
    // A null carries no type of its own, so the third argument supplies it. The parameter then
    // counts as bound, which keeps "set to null" apart from "not set yet".
    p.TrySet(QStringLiteral("a"), QVariant(), ftInteger);
    EXPECT_EQ(p.ParamByName(u"A")->DataType(), ftInteger);
    EXPECT_TRUE(p.ParamByName(u"A")->Bound());
    // TrySet passes over an unknown name without adding it, while ParamByName raises an exception
    // for the same name.
    p.TrySet(QStringLiteral("B"), 5);
    EXPECT_EQ(p.Count(), 1);
    EXPECT_THROW(p.ParamByName(u"B"), EDatabaseError);
}

// The target column decides how a Boolean is sent: as 1 or 0 to a smallint, unchanged to a Boolean
// column. Without a column the value keeps its own kind, as the money case shows.
TEST(ToFbValue, BooleanGoesAsNumberWhereTheStatementWantsOne)
{
    fb::Column smallint;
    smallint.kind = fb::Column::Kind::Int16;
    fb::Column boolean;
    boolean.kind = fb::Column::Kind::Boolean;
    EXPECT_EQ(ToFbValue(true, &smallint), fb::Value(1));
    EXPECT_EQ(ToFbValue(false, &smallint), fb::Value(0));
    EXPECT_EQ(ToFbValue(true, &boolean), fb::Value(true));
    EXPECT_EQ(ToFbValue(VarFromMoney(Money::fromRaw(125000))), fb::Value(Money::fromRaw(125000)));
    EXPECT_TRUE(ToFbValue(QVariant()).isNull());
    // 1234 with scale -2 is 12.34, which is 123400 ten-thousandths.
    EXPECT_EQ(FromFbValue(fb::Value(fb::Scaled{1234, -2})).value<Money>(), Money::fromRaw(123400));
}

struct FloatCase {
    const char* format;
    // The amount in ten-thousandths: 12345000 is 1234.50.
    qint64 raw;
    const char* text;
};

TEST(FormatFloat, DisplayFormatsOfTheLayouts)
{
    // The percent sign is only text here and does not multiply by 100: raw 50000 is 5 and prints
    // as 5,00%. Sections after a semicolon serve negative numbers and zero; the negative section
    // supplies its own brackets in place of the minus. An empty format gives no grouping and drops
    // trailing zeros.
    const FloatCase cases[] = {
        {"#,##0.00", 12345000, "1\u00a0234,50"},
        {"#,##0.00", -12345000, "-1\u00a0234,50"},
        {"#,##0.00", 0, "0,00"},
        {"#0.00%", 50000, "5,00%"},
        {"#,##0.###", 15000, "1,5"},
        {"#,##0.###", 1234567890, "123\u00a0456,789"},
        {"0.00", 50050, "5,01"},          // halves away from zero
        {"0.00", -50050, "-5,01"},
        {"#.##", 0, "0"},
        {"0", 25000, "3"},
        {"#,##0.00;(#,##0.00);ноль", -10000, "(1,00)"},
        {"#,##0.00;(#,##0.00);ноль", 0, "ноль"},
        {"0.00 'руб.'", 10000, "1,00 руб."},
        {"", 12345000, "1234,5"},
    };
    for (const FloatCase& c : cases)
        EXPECT_EQ(FormatFloat(QString::fromUtf8(c.format), Money::fromRaw(c.raw)), QString::fromUtf8(c.text)) << c.format;
    // The double nearest to 1.005 lies slightly below it, so rounding the binary value would give
    // 1,00. The expected 1,01 requires rounding by the decimal reading.
    EXPECT_EQ(FormatFloat(u"#,##0.00", 1.005), QStringLiteral("1,01"));
    EXPECT_EQ(FormatFloat(u"0.000", 2.0 / 3.0), QStringLiteral("0,667"));
    EXPECT_EQ(FormatFloat(u"#,##0", 1234567.0), QStringLiteral("1\u00a0234\u00a0567"));
}

TEST(FormatDateTime, PartsSeparatorsAndMinutesAfterHours)
{
    const QDateTime dt(QDate(2024, 3, 5), QTime(9, 7, 5));
    EXPECT_EQ(FormatDateTime(u"dd.mm.yyyy hh:nn", dt), QStringLiteral("05.03.2024 09:07"));
    // The slash stands for the date separator, which is printed as a dot. Single letters give
    // numbers without a leading zero.
    EXPECT_EQ(FormatDateTime(u"d/m/yy", dt), QStringLiteral("5.3.24"));
    // After hours mm means minutes, hence 07; read as the month it would give 03.
    EXPECT_EQ(FormatDateTime(u"hh:mm:ss", dt), QStringLiteral("09:07:05"));
    EXPECT_EQ(FormatDateTime(u"c", dt), QStringLiteral("05.03.2024 9:07:05"));
    // The "c" format leaves the time out when it is exactly midnight.
    EXPECT_EQ(FormatDateTime(u"c", QDateTime(QDate(2024, 3, 5), QTime(0, 0))), QStringLiteral("05.03.2024"));
    EXPECT_EQ(FormatDateTime(u"dd.mm.yyyy 'г.'", dt), QStringLiteral("05.03.2024 г."));
}

TEST(VarCompare, NullBelowEverythingNumbersExactTextAndDates)
{
    EXPECT_LT(VarCompare(QVariant(), 0), 0);
    EXPECT_EQ(VarCompare(QVariant(), QVariant()), 0);
    EXPECT_EQ(VarCompare(5, VarFromMoney(Money::fromUnits(5))), 0);
    // Raw 49999 is 4.9999. It must compare as less than 5, so the comparison may not round to
    // whole numbers or to two decimals.
    EXPECT_LT(VarCompare(VarFromMoney(Money::fromRaw(49999)), 5), 0);
    EXPECT_EQ(VarCompare(qlonglong(7), 7.0), 0);
    EXPECT_GT(VarCompare(QStringLiteral("a"), QStringLiteral("B")), 0);   // case-sensitive: the code order
    EXPECT_EQ(VarCompare(QStringLiteral("abc"), QStringLiteral("ABC"), true), 0);
    // A date without a time equals midnight of that day, and text in day.month.year form is read
    // as a date when compared with one.
    EXPECT_EQ(VarCompare(QDate(2024, 1, 2), QDateTime(QDate(2024, 1, 2), QTime(0, 0))), 0);
    EXPECT_EQ(VarCompare(QDate(2024, 1, 2), QStringLiteral("02.01.2024")), 0);
    EXPECT_TRUE(VarSameValue(QVariant(), QVariant()));
    EXPECT_FALSE(VarSameValue(QVariant(), 0));
    // An empty string is a value, so it is not the same as null; neither is zero.
    EXPECT_FALSE(VarSameValue(QString(), QVariant()));
}

TEST(VarConversion, RefusalNamesTheValueAndTheTypeInReadableRussian)
{
    // Runs the conversion and returns the text of its exception. If nothing is thrown the result
    // is empty, which fails the comparison with the expected message.
    const auto message = [](const std::function<void()>& convert) {
        try {
            convert();
        } catch (const Exception& e) {
            return e.message();
        }
        return QString();
    };
    const QVariant text(QStringLiteral("быстро"));
    EXPECT_EQ(message([&] { VarToInt64(text); }), QStringLiteral("Значение 'быстро' нельзя преобразовать в целое"));
    EXPECT_EQ(message([&] { VarToMoney(text); }),
        QStringLiteral("Значение 'быстро' нельзя преобразовать в денежную сумму"));
    EXPECT_EQ(message([&] { VarToDateTime(text); }), QStringLiteral("Значение 'быстро' нельзя преобразовать в дату"));
}

} // namespace
