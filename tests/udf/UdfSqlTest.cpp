// KelUdf7 through SQL: the embedded engine of this test process loads the library from the
// build's udf folder (the only folder its Firebird root allows) by the declarations of declare.sql.
#include "TestDatabase.h"
#include "TestEnv.h"

#include "fb/Error.h"
#include "fb/Result.h"
#include "fb/Transaction.h"
#include "fbscript/ScriptRunner.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

using namespace kel;
using namespace kel::fb;
using kel::test::TestDatabase;

namespace {

// An expected empty text and an expected NULL are different answers, which is why the field is an
// optional and not a plain pointer.
struct TextCase {
    const char* expr;
    std::optional<const char*> expected;   // UTF-8 as the connection reads it; nullopt = NULL
};

// Declares the functions once in a database shared by the whole suite, and gives every test an
// attachment of its own. The helpers put an expression into a one-row select and turn SQL NULL
// into nullopt, so a comparison can tell NULL from 0 or from an empty text.
class UdfSql : public ::testing::Test {
protected:
    // The order matters: the library must be in place, the functions are declared by the script,
    // and the table is committed before a second transaction fills it, because Firebird makes a
    // new table usable only after the commit.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(QFileInfo::exists(kel::test::TestEnv::udfDir() + QStringLiteral("/KelUdf7.so")));
        // release() hands the database to the static pointer; TearDownTestSuite deletes it.
        db = TestDatabase::create({QStringLiteral("00-organization")}).release();
        Attachment att = db->attach();
        ScriptRunner(att).runFile(QStringLiteral(KEL_UDF_DECLARE_SQL));
        Transaction tr(att);
        tr.execute(QStringLiteral("create table PRICES (ID integer not null primary key, SUMMA numeric(15,2))"));
        tr.commit();
        Transaction fill(att);
        // NULL and priced rows alternate, so that a NULL mark left over from one row would show up
        // in the next. RoundPrice_NullRowsDoNotLeakIntoLaterRows relies on this order and on these
        // values.
        fill.execute(QStringLiteral("insert into PRICES values (1, null)"));
        fill.execute(QStringLiteral("insert into PRICES values (2, 12.34)"));
        fill.execute(QStringLiteral("insert into PRICES values (3, null)"));
        fill.execute(QStringLiteral("insert into PRICES values (4, 12.24)"));
        fill.commit();
    }
    // Runs after the last test object, and with it the last att, has been destroyed, so no test
    // attachment is still open when the database goes.
    static void TearDownTestSuite()
    {
        delete db;
        db = nullptr;
    }
    void SetUp() override { att = db->attach(); }

    // One value of "select <expr> from rdb$database".
    Row one(const QString& expr, const Params& params = {})
    {
        // Each value gets a short transaction of its own. The row is still read after the commit,
        // by the caller.
        Transaction tr(att, TxOptions::readCommitted());
        Row r = tr.execute(QStringLiteral("select ") + expr + QStringLiteral(" from rdb$database"), params);
        tr.commit();
        return r;
    }
    std::optional<std::int64_t> integer(const QString& expr, const Params& params = {})
    {
        const Row r = one(expr, params);
        return r[0].isNull() ? std::nullopt : std::optional<std::int64_t>(r[0].asInt64());
    }
    std::optional<double> real(const QString& expr, const Params& params = {})
    {
        const Row r = one(expr, params);
        return r[0].isNull() ? std::nullopt : std::optional<double>(r[0].asDouble());
    }
    std::optional<QString> text(const QString& expr, const Params& params = {})
    {
        const Row r = one(expr, params);
        return r[0].isNull() ? std::nullopt : std::optional<QString>(r[0].asString());
    }
    // A NUMERIC(18,4) result as its scaled integer.
    std::optional<std::int64_t> units(const QString& expr, const Params& params = {})
    {
        const Row r = one(expr, params);
        if (r[0].isNull())
            return std::nullopt;
        // The scale is checked as well as the number, since 125000 means 12.5 only at scale -4.
        // The check does not stop the test, so the value is returned and compared in any case.
        const Scaled s = r[0].asScaled();
        EXPECT_EQ(s.scale, -4) << expr.toStdString();
        return s.value;
    }
    // The engine runs inside this process, so a damaged state may show itself only in a later
    // call. Tests with extreme input end with this trivial one to see that functions can still be
    // called.
    void expectEngineAnswers() { EXPECT_EQ(integer(QStringLiteral("TEST()")), 1); }
    void expectTexts(const char* what, const std::vector<TextCase>& cases)
    {
        for (const TextCase& c : cases) {
            const std::optional<QString> got = text(QString::fromUtf8(c.expr));
            // A NULL answer needs its own branch, so that the message can show the text that came
            // back instead. In the other branch a NULL answer fails the comparison, because an
            // empty optional equals no text.
            if (!c.expected)
                EXPECT_FALSE(got.has_value()) << what << ": " << c.expr << " gave " << got.value_or(QString()).toStdString();
            else
                EXPECT_EQ(got, QString::fromUtf8(*c.expected)) << what << ": " << c.expr;
        }
    }

    static TestDatabase* db;
    Attachment att;
};
TestDatabase* UdfSql::db = nullptr;

// Gives nullopt the type used in the tables of expected numbers and prices, where it marks an SQL
// NULL.
constexpr std::optional<std::int64_t> kNull = std::nullopt;

struct IntCase {
    const char* expr;
    std::optional<std::int64_t> expected;
};

TEST_F(UdfSql, Library_CarriesItsVersionStamp)
{
    QFile lib(kel::test::TestEnv::udfDir() + QStringLiteral("/KelUdf7.so"));
    ASSERT_TRUE(lib.open(QIODevice::ReadOnly));
    const QByteArray bytes = lib.readAll();
    // The octal escape ends after three digits, so the K that follows is not drawn into it.
    const QByteArray marker("\001KEL-FILE-VERSION:");
    const qsizetype at = bytes.indexOf(marker);
    // Must stop the test when the marker is absent: at would be -1, and the pointer below would
    // start at the wrong place.
    ASSERT_GE(at, 0);
    // Built from a plain char pointer, so the copy ends at the first zero byte after the marker
    // and leaves out the rest of the library.
    const QByteArray version(bytes.constData() + at + marker.size());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$")).match(QString::fromLatin1(version)).hasMatch())
        << version.constData();
}

// The administrator's way: isql runs declare.sql on a database the test process has never opened.
TEST_F(UdfSql, DeclarationsRunInIsql)
{
    const QString path = kel::test::TestEnv::tempDir() + QStringLiteral("/isql.fdb");
    // Creates the file and detaches at once, so that this process no longer holds the database
    // when isql opens it.
    Attachment::create({.database = path, .user = QStringLiteral("SYSDBA")}).detach();
    // Runs isql with the given arguments, feeds it the input and returns both output streams
    // together, since error messages may arrive on either. Closing the write channel gives isql
    // its end of input; without it the program would wait for more until the 60 seconds are over.
    const auto isql = [&path](const QStringList& args, const QByteArray& input) {
        QProcess p;
        p.start(QStringLiteral(KEL_FIREBIRD_ISQL), QStringList{QStringLiteral("-user"), QStringLiteral("SYSDBA")} + args + QStringList{path});
        p.write(input);
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(60000));
        return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    };
    const QString declared = isql({QStringLiteral("-i"), QStringLiteral(KEL_UDF_DECLARE_SQL)}, {});
    // The exit code is not looked at; a declaration that fails is recognised by the word "error"
    // in the output, in any case of letters.
    EXPECT_FALSE(declared.contains(QStringLiteral("error"), Qt::CaseInsensitive)) << declared.toStdString();
    // One line calls three functions with different kinds of arguments: 1 from TEST, 2 from
    // shifting 1 by 33, which counts as a shift by 1, and the padded code for '123'.
    const QString answer = isql({}, "select TEST() || '|' || BIN_SHL(1, 33) || '|' || EAN13STR('123') from rdb$database;\n");
    EXPECT_TRUE(answer.contains(QStringLiteral("1|2|0000000001236"))) << answer.toStdString();
}

// Division cuts towards zero and the remainder takes the sign of the dividend: -7 by 2 gives -3
// and -1, while 7 by -2 gives -3 and 1. A zero divisor answers 0 and raises no error.
TEST_F(UdfSql, Arithmetic_IntegerAnswers)
{
    // Shift counts wrap at 32, so 33 shifts by 1 and 32 leaves the 3 as it is. NOK(46340, 46341)
    // is a product of neighbours without a common divisor, 2147441940, which still just fits in 32
    // bits.
    const IntCase cases[] = {
        {"TEST()", 1},
        {"IDIV(7, -2)", -3}, {"IDIV(-7, 2)", -3}, {"IDIV(7, 0)", 0}, {"IDIV(0, 0)", 0},
        {"IMOD(-7, 2)", -1}, {"IMOD(7, -2)", 1}, {"IMOD(7, 0)", 0},
        {"IMOD64(-7, 2)", -1}, {"IMOD64(7, 0)", 0}, {"IMOD64(9000000000000000007, 1000000000)", 7},
        {"NOK(4, 6)", 12}, {"NOK(5, 5)", 5}, {"NOK(0, 7)", 0}, {"NOK(7, 0)", 0},
        {"NOK(50, 20)", 100}, {"NOK(46340, 46341)", 2147441940},
        {"TRUNCA(2.9)", 2}, {"TRUNCA(-2.9)", -2}, {"TRUNCA(1e15 + 0.5)", 1000000000000000},
        {"BIN_AND(12, 10)", 8}, {"BIN_OR(12, 10)", 14},
        {"BIN_SHL(1, 33)", 2}, {"BIN_SHL(1, 31)", -2147483648LL}, {"BIN_SHL(3, 32)", 3}, {"BIN_SHL(-1, 4)", -16},
        // A NULL argument without the NULL mark reaches the function as 0.
        {"IDIV(null, 2)", 0}, {"BIN_OR(null, 5)", 5},
    };
    for (const IntCase& c : cases)
        EXPECT_EQ(integer(QString::fromUtf8(c.expr)), c.expected) << c.expr;
}

// On x86 the plain machine division of -2147483648 by -1 traps and would end the whole process,
// engine included. These cases pin down a defined answer instead.
TEST_F(UdfSql, Arithmetic_LimitsEndWithDefinedValues)
{
    // 100000 x 30000 is 3000000000 and too large for 32 bits, but with the common divisor 10000
    // taken out first it is 10 x 30000 = 300000. For 65536 and 65537 the multiple itself is
    // 4295032832, so the answer is 0. TRUNCA stops at the ends of the 64-bit range.
    const IntCase cases[] = {
        {"IDIV(-2147483648, -1)", -2147483648LL},   // 2^31 wraps in 32 bits
        {"IMOD(-2147483648, -1)", 0},
        {"IMOD64(-9223372036854775808, -1)", 0},
        {"NOK(0, 0)", 0},
        {"NOK(-4, 6)", 12}, {"NOK(4, -6)", 12}, {"NOK(-4, -6)", 12},
        {"NOK(65536, 65537)", 0},                    // the multiple does not fit in 32 bits
        {"NOK(-2147483648, 1)", 0},
        {"NOK(100000, 30000)", 300000},              // a x b overflows, the multiple does not
        {"TRUNCA(1e300)", INT64_MAX}, {"TRUNCA(-1e300)", INT64_MIN},
    };
    for (const IntCase& c : cases)
        EXPECT_EQ(integer(QString::fromUtf8(c.expr)), c.expected) << c.expr;
    expectEngineAnswers();
}

TEST_F(UdfSql, Doubles_AbsAndMax)
{
    // The numbers in this test are exact in binary, so comparing doubles for equality is sound
    // here.
    EXPECT_EQ(real(QStringLiteral("ABSA(-0.5)")), 0.5);
    EXPECT_EQ(real(QStringLiteral("ABSA(2.25)")), 2.25);
    EXPECT_EQ(real(QStringLiteral("MAXVALUE(1.0, 2.0)")), 2.0);
    EXPECT_EQ(real(QStringLiteral("MAXVALUE(2.0, 1.0)")), 2.0);
    EXPECT_EQ(real(QStringLiteral("MAXVALUE(-3.5, -3.5)")), -3.5);
    // The built-in MAXVALUE would take any number of arguments and keep the type.
    EXPECT_EQ(real(QStringLiteral("MAXVALUE(cast(? as double precision), 0.25)"), {0.125}), 0.25);
}

// One row drives both functions, because they differ in how they read the mode: with mode 1
// ROUNDPRICE2 rounds 12.34 up to 12.50 and ROUNDPRICE down to 12.00.
struct PriceCase {
    const char* value;   // an SQL expression of the value's own type
    int step1, step2, mode;
    std::optional<std::int64_t> roundPrice2, roundPrice;   // units of 0.0001
};

// Mode -1 rounds down, 0 to the nearest step, and other values up, apart from 1 in ROUNDPRICE. For
// 12.34 with steps 50 and 1 the step is 0.50, or 5000 units: 123400 / 5000 = 24.68, so 24 steps
// give 120000 and 25 give 125000. A price already on a step stays as it is in the three modes
// tried on 12.50.
TEST_F(UdfSql, RoundPrice_RoundsEveryAcceptedTypeToTheStep)
{
    // Steps 4 and 6 combine to 12 hundredths: 10000 / 1200 = 8.33, rounded up to 9 steps, makes
    // 10800. Negative prices do not mirror positive ones: -12.34 gives -12.00 for down and for
    // nearest, and -11.50 for up. With the two huge steps rounding down still has an answer, 0,
    // while rounding up would need a whole step of about 4.6e20 units, hence NULL.
    const PriceCase cases[] = {
        {"cast(12.34 as numeric(9,2))", 50, 1, -1, 120000, 120000},
        {"cast(12.34 as numeric(9,2))", 50, 1, 0, 125000, 125000},
        {"cast(12.34 as numeric(9,2))", 50, 1, 1, 125000, 120000},   // RoundPrice reads 1 as down
        {"cast(12.34 as numeric(9,2))", 50, 1, 7, 125000, 125000},
        {"cast(12.24 as numeric(9,2))", 50, 1, 0, 120000, 120000},
        {"cast(12.24 as numeric(9,2))", 50, 1, 2, 125000, 125000},
        {"cast(12.25 as numeric(15,2))", 50, 1, 0, 125000, 125000},  // exactly half goes up
        {"cast(12.50 as numeric(15,2))", 50, 1, -1, 125000, 125000},
        {"cast(12.50 as numeric(15,2))", 50, 1, 0, 125000, 125000},
        {"cast(12.50 as numeric(15,2))", 50, 1, 2, 125000, 125000},
        {"cast(1.00 as numeric(9,2))", 4, 6, 2, 10800, 10800},       // step 0.12
        {"cast(1.234 as numeric(18,4))", 0, -5, -1, 12300, 12300},   // steps raised to 1
        {"cast(3.00 as numeric(4,2))", 50, 1, 2, 30000, 30000},      // 16-bit value
        {"cast(1.234567 as numeric(9,6))", 1, 1, -1, 12300, 12300},  // 1.2345 before rounding
        {"cast(1.234567 as numeric(18,6))", 50, 1, 2, 15000, 15000},
        {"cast(1.23456 as double precision)", 1, 1, -1, 12300, 12300},
        {"cast(-12.34 as numeric(9,2))", 50, 1, -1, -120000, -120000},
        {"cast(-12.34 as numeric(9,2))", 50, 1, 0, -120000, -120000},
        {"cast(-12.34 as numeric(9,2))", 50, 1, 2, -115000, -115000},
        {"12", 50, 20, 2, 120000, 120000},                              // an integer, step 1.00
        {"cast(null as numeric(9,2))", 50, 1, 0, kNull, kNull},
        {"cast(1.5 as float)", 50, 1, 0, kNull, kNull},                 // single precision: not accepted
        {"'12.34'", 50, 1, 0, kNull, kNull},                            // text: not accepted
        {"current_date", 50, 1, 0, kNull, kNull},
        // Out of the 64-bit range on the way: NULL rather than a wrapped number.
        {"cast(922337203685477.5807 as numeric(18,4))", 50, 1, 2, kNull, kNull},
        {"cast(1 as numeric(18,4))", 2147483647, 2147483646, 2, kNull, kNull},
        {"cast(1 as numeric(18,4))", 2147483647, 2147483646, -1, 0, 0},
    };
    for (const PriceCase& c : cases) {
        // The value is written into the statement as SQL text, not bound as a parameter, because
        // its cast decides which data type the function receives.
        const QString args = QStringLiteral("(%1, %2, %3, %4)").arg(QString::fromUtf8(c.value)).arg(c.step1).arg(c.step2).arg(c.mode);
        EXPECT_EQ(units(QStringLiteral("ROUNDPRICE2") + args), c.roundPrice2) << "ROUNDPRICE2" << args.toStdString();
        EXPECT_EQ(units(QStringLiteral("ROUNDPRICE") + args), c.roundPrice) << "ROUNDPRICE" << args.toStdString();
    }
}

TEST_F(UdfSql, RoundPrice_NullRowsDoNotLeakIntoLaterRows)
{
    Transaction tr(att, TxOptions::readCommittedReadOnly());
    // One statement calls the function for all four rows in turn, which separate selects would not
    // do. The order by makes the row numbers below dependable.
    const Result r = tr.query(QStringLiteral("select ID, ROUNDPRICE2(SUMMA, 50, 1, 0) from PRICES order by ID"));
    // Stops the test if rows are missing, since the lines below index all four.
    ASSERT_EQ(r.size(), 4);
    EXPECT_TRUE(r[0][1].isNull());
    // 12.34 is 24.68 steps of 0.50 and goes to 25, or 12.50; in the last row 12.24 is 24.48 steps
    // and goes to 24, or 12.00.
    EXPECT_EQ(r[1][1].asScaled(), (Scaled{125000, -4}));
    EXPECT_TRUE(r[2][1].isNull());
    EXPECT_EQ(r[3][1].asScaled(), (Scaled{120000, -4}));
}

// Neighbouring delimiters count as one break, so 'a,,b ;c' has the three words a, b and c, and a
// text of commas alone has none. Without delimiters the whole text is one word. The search
// respects case and compares whole words, so 'a,' is not found where the comma separates.
TEST_F(UdfSql, Words_CountExtractAndFind)
{
    const IntCase counts[] = {
        {"WORDCOUNTA('a,,b ;c', ', ;')", 3}, {"WORDCOUNTA('a,,b ;c', '')", 1}, {"WORDCOUNTA('', ', ;')", 0},
        {"WORDCOUNTA(null, ',')", 0}, {"WORDCOUNTA(',,,', ',')", 0}, {"WORDCOUNTA('Аспирин, Кардио', ', ')", 2},
        {"ISWORDPRESENTA('b', 'a,,b ;c', ', ;')", 1}, {"ISWORDPRESENTA('B', 'a,,b ;c', ', ;')", 0},
        {"ISWORDPRESENTA('', 'a,,b ;c', ', ;')", 0}, {"ISWORDPRESENTA(null, 'a b', ' ')", 0},
        {"ISWORDPRESENTA('a', null, ' ')", 0}, {"ISWORDPRESENTA('Кардио', 'Аспирин, Кардио', ', ')", 1},
        {"ISWORDPRESENTA('a,', 'a,,b', ',')", 0},
    };
    for (const IntCase& c : counts)
        EXPECT_EQ(integer(QString::fromUtf8(c.expr)), c.expected) << c.expr;
    // Positions count from 1. Those outside the words, here 0, 4 and -1, give NULL and not an
    // empty text.
    expectTexts("ExtractWordA",
                {{"EXTRACTWORDA('a,,b ;c', ', ;', 3)", "c"}, {"EXTRACTWORDA('a,,b ;c', ', ;', 1)", "a"},
                 {"EXTRACTWORDA('a,,b ;c', ', ;', 0)", std::nullopt}, {"EXTRACTWORDA('a,,b ;c', ', ;', 4)", std::nullopt},
                 {"EXTRACTWORDA('a,,b ;c', ', ;', -1)", std::nullopt}, {"EXTRACTWORDA('', ',', 1)", std::nullopt},
                 {"EXTRACTWORDA(null, ',', 1)", std::nullopt}, {"EXTRACTWORDA('Но-шпа форте', ' ', 1)", "Но-шпа"}});
}

// Numbers carry up to 15 significant digits. 999999999999999 still fits and is written out, while
// 1e15 would need a sixteenth digit and switches to the exponent. On the small side 0.0001 is the
// last value here without one. 123456789012345678 is rounded at the fifteenth digit, which turns
// the final 5 into a 6.
TEST_F(UdfSql, Num2Str_GeneralFormatWithDecimalComma)
{
    expectTexts("Num2Str",
                {{"NUM2STR(1.5)", "1,5"}, {"NUM2STR(100)", "100"}, {"NUM2STR(0.0001)", "0,0001"},
                 {"NUM2STR(0.00001)", "1E-5"}, {"NUM2STR(1e20)", "1E20"},
                 {"NUM2STR(123456789012345678)", "1,23456789012346E17"}, {"NUM2STR(-2.5)", "-2,5"},
                 {"NUM2STR(0)", "0"}, {"NUM2STR(null)", "0"}, {"NUM2STR(999999999999999)", "999999999999999"},
                 {"NUM2STR(1e15)", "1E15"}, {"NUM2STR(0.1)", "0,1"}, {"NUM2STR(1.7976931348623157e308)", "1,79769313486232E308"}});
}

// A text with nothing to keep gives an empty text, whereas a NULL argument gives NULL; the table
// holds both so that they stay apart.
TEST_F(UdfSql, PhoneCharFilter_KeepsPlusAndDigitsInPlace)
{
    expectTexts("PhoneCharFilter",
                {{"PHONECHARFILTER('+7 (912) 345-67-89')", "+79123456789"}, {"PHONECHARFILTER('abc')", ""},
                 {"PHONECHARFILTER('')", ""}, {"PHONECHARFILTER(null)", std::nullopt},
                 {"PHONECHARFILTER('тел. 8-800-100')", "8800100"}});
}

TEST_F(UdfSql, FormatDateA_FormatsInPlaceWithRussianSettings)
{
    // The fraction .1234 is there on purpose: the zzz case expects .000, so the function works
    // with whole seconds.
    const char* ts = "timestamp '2024-03-05 14:07:09.1234'";
    const struct {
        // mm means the month, but right after hours it means minutes: h:mm gives 14:07, while
        // dd.mm.yyyy gives 03. nn stands for minutes in all cases here. An empty format works like
        // "c", a 12-hour mark turns 14 into 2, and quoted text is copied without its quotes.
        const char* format;
        const char* expected;
    } cases[] = {
        {"dd.mm.yyyy hh:nn", "05.03.2024 14:07"},
        {"h:mm", "14:07"},
        {"c", "05.03.2024 14:07:09"},
        {"", "05.03.2024 14:07:09"},
        {"d/m/yy", "5.3.24"},
        {"dddd, d mmmm yyyy", "вторник, 5 Март 2024"},
        {"ddd mmm", "Вт мар"},
        {"ddddd", "05.03.2024"},
        {"dddddd", "5 Март 2024 г."},
        {"hh:nn:ss.zzz", "14:07:09.000"},
        {"h:nn am/pm", "2:07 pm"},
        {"h:nn A/P", "2:07 P"},
        {"t|tt", "14:07|14:07:09"},
        {"'dd' \"mm\" dd", "dd mm 05"},
        {"Дата: dd", "Дата: 05"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text(QStringLiteral("FORMATDATEA(%1, ?)").arg(QString::fromUtf8(ts)), {QString::fromUtf8(c.format)}),
                  QString::fromUtf8(c.expected))
            << c.format;
    // The zero timestamp, and NULL, which reaches the function as zeros, mean "no date".
    EXPECT_EQ(text(QStringLiteral("FORMATDATEA(timestamp '1858-11-17 00:00:00', 'dd.mm.yyyy')")), QString());
    // The answer is an empty text and not SQL NULL: the optional has to hold a value, and Qt
    // treats a default QString as equal to an empty one.
    EXPECT_EQ(text(QStringLiteral("FORMATDATEA(null, 'dd.mm.yyyy')")), QString());
    // One second after midnight on the first day and one second before the end of the last, to
    // show that both ends of the date range are formatted in full.
    EXPECT_EQ(text(QStringLiteral("FORMATDATEA(timestamp '0001-01-01 00:00:01', 'dd.mm.yyyy hh:nn:ss')")),
              QStringLiteral("01.01.0001 00:00:01"));
    EXPECT_EQ(text(QStringLiteral("FORMATDATEA(timestamp '9999-12-31 23:59:59', 'yyyy-mm-dd hh:nn:ss')")),
              QStringLiteral("9999-12-31 23:59:59"));
}

TEST_F(UdfSql, FormatDateA_LongResultIsCutAtTheDeclaredBuffer)
{
    // 51 long day names need far more than the 255 bytes the declaration holds.
    const QString format = QString(QStringLiteral("dddd|")).repeated(51);
    const std::optional<QString> got =
        text(QStringLiteral("FORMATDATEA(timestamp '2024-03-05 10:00:00', ?)"), {format});
    ASSERT_TRUE(got.has_value());
    // The format fills the 255 characters exactly, 51 x 5, and would grow to 51 x 8 = 408, since
    // "вторник|" has eight. The limit counts bytes, and in Windows-1251 each of these letters
    // takes one, so the cut falls at 255 characters.
    EXPECT_EQ(got->size(), 255);
    EXPECT_TRUE(got->startsWith(QStringLiteral("вторник|вторник|")));
    expectEngineAnswers();
}

// The check digit weights the twelve digits 1, 3, 1, 3 and so on from the left and completes the
// sum to a multiple of ten. For 460123456789 that is 24 + 3 x 31 = 117, so 3 follows.
TEST_F(UdfSql, Ean13_CheckDigitForTextsAndNumbers)
{
    // Short codes are filled with zeros on the left: '123' becomes 000000000123, whose sum 3 + 2 +
    // 9 = 14 calls for a 6. Of longer ones the first twelve digits count, so a wrong thirteenth
    // digit is replaced and not reported.
    expectTexts("Ean13Str",
                {{"EAN13STR('460123456789')", "4601234567893"}, {"EAN13STR('123')", "0000000001236"},
                 {"EAN13STR('4601234567893')", "4601234567893"}, {"EAN13STR('4601234567890')", "4601234567893"},
                 {"EAN13STR('46012345678901234')", "4601234567893"}, {"EAN13STR('')", std::nullopt},
                 {"EAN13STR(null)", std::nullopt}});
    // The number goes through the same steps as the text. For the largest 64-bit value the first
    // twelve digits 922337203685 remain, with the sum 27 + 3 x 23 = 96 and the check digit 4.
    const IntCase numbers[] = {
        {"EAN13NUM(460123456789)", 4601234567893LL}, {"EAN13NUM(4601234567890)", 4601234567893LL},
        {"EAN13NUM(123)", 1236}, {"EAN13NUM(0)", kNull}, {"EAN13NUM(null)", kNull},
        {"EAN13NUM(-5)", kNull},                       // the minus sign lands inside the code
        {"EAN13NUM(-12345678901)", -123456789015LL},   // ... or stays in front: a number
        {"EAN13NUM(9223372036854775807)", 9223372036854LL},
    };
    for (const IntCase& c : numbers)
        EXPECT_EQ(integer(QString::fromUtf8(c.expr)), c.expected) << c.expr;
}

// Letters become capitals, and Latin ones that look like Cyrillic ones become Cyrillic, so the
// expected texts may look the same as Latin but are not. Letters that resemble digits become
// digits: 'Б0Ч' ends as 604 and 'бзч' as 634. Retyping an expected value with a Latin keyboard
// would break the comparison.
TEST_F(UdfSql, BadSeriaA_MakesLookAlikesCoincide)
{
    expectTexts("BadSeriaA",
                {{"BADSERIAA('ab.123x')", "АВ,123Х"}, {"BADSERIAA('Б0Ч')", "604"}, {"BADSERIAA('бзч')", "634"},
                 {"BADSERIAA('Oo*ilyptmnkhce')", "00Х11УРТМИКНСЕ"}, {"BADSERIAA('ёж')", "ЁЖ"},
                 {"BADSERIAA('')", std::nullopt}, {"BADSERIAA(null)", std::nullopt}});
    const std::optional<QString> cut = text(QStringLiteral("BADSERIAA(?)"), {QString(70, QLatin1Char('1'))});
    ASSERT_TRUE(cut.has_value());
    // Seventy characters go in and sixty come back; the rest is dropped without an error.
    EXPECT_EQ(*cut, QString(60, QLatin1Char('1')));
}

// NULL compares like an empty text in ISEQUAL, and both functions respect case. A piece length of
// -1 or 11 gives 0, even for texts made of the same letters in the case of -1.
TEST_F(UdfSql, IsEqualAndIndMatch)
{
    // The percentages can be followed by counting pieces of 1 to n characters that occur in the
    // other text, in both directions. For 'AB' and 'ABC' with n = 3, A, B and AB are all found, 3
    // of 3; the other way A, B and AB are found among six pieces. That makes 6 of 9, rounded to
    // 67.
    const IntCase cases[] = {
        {"ISEQUAL('abc', 'ABC')", 0}, {"ISEQUAL('abc', 'abc')", 1}, {"ISEQUAL('', null)", 1},
        {"ISEQUAL(null, null)", 1}, {"ISEQUAL('a', null)", 0}, {"ISEQUAL('ab', 'ab ')", 0},
        {"INDMATCH(2, 'ABC', 'ABD')", 60}, {"INDMATCH(3, 'AB', 'ABC')", 67}, {"INDMATCH(1, 'AB', 'BA')", 100},
        {"INDMATCH(0, 'x', 'x')", 100}, {"INDMATCH(5, '', '')", 100}, {"INDMATCH(3, 'abc', 'ABC')", 0},
        {"INDMATCH(11, 'x', 'y')", 0}, {"INDMATCH(3, 'abc', '')", 0}, {"INDMATCH(-1, 'ab', 'ba')", 0},
        {"INDMATCH(3, 'Парацетамол', 'Парацетамол')", 100},
    };
    for (const IntCase& c : cases)
        EXPECT_EQ(integer(QString::fromUtf8(c.expr)), c.expected) << c.expr;
    // Texts are compared on their first 255 characters only.
    const QString head(255, QLatin1Char('k'));
    EXPECT_EQ(integer(QStringLiteral("INDMATCH(3, ?, ?)"), {head + QStringLiteral("abc"), head + QStringLiteral("xyz")}), 100);
}

// Group 0 is the whole match, and offset is the position, counted from 1, where the search begins.
// The last three fields are what REX_MATCH_START, _END and _LEN answer for the same arguments. An
// empty match has no text, so match is nullopt there although start is a real position.
struct RexCase {
    const char* text;
    const char* expression;
    int group, offset;
    std::optional<const char*> match;
    int start, end, len;
};

// The numbers tell two failures apart: -1, -1, 0 when nothing matched, and -1, -3, -1 when the
// expression matched but the group took no part or does not exist, like 15 or -1 here.
TEST_F(UdfSql, Rex_FourAnswersOfOneSearch)
{
    // Offsets below 1 search from the beginning. The position right after the text is still valid,
    // which is why "$" is found at 5 in a text of four characters. An empty expression counts as
    // no match, unlike one that matches an empty stretch.
    const RexCase cases[] = {
        {"abc123def", "[0-9]+", 0, 1, "123", 4, 6, 3},
        {"key=value", "(\\w+)=(\\w+)", 2, 1, "value", 5, 9, 5},
        {"key=value", "(\\w+)=(\\w+)", 1, 1, "key", 1, 3, 3},
        {"a1b2", "[0-9]", 0, 3, "2", 4, 4, 1},
        {"a1b2", "[0-9]", 0, 0, "1", 2, 2, 1},
        {"a1b2", "[0-9]", 0, -5, "1", 2, 2, 1},
        {"a1b2", "[0-9]", 0, 5, std::nullopt, -1, -1, 0},
        {"a1b2", "[0-9]", 0, 6, std::nullopt, -1, -1, 0},
        {"a1b2", "$", 0, 5, std::nullopt, 5, 4, 0},      // empty match right after the end
        {"abc", "x", 0, 1, std::nullopt, -1, -1, 0},
        {"b", "(a)|(b)", 1, 1, std::nullopt, -1, -3, -1},
        {"b", "(a)|(b)", 2, 1, "b", 1, 1, 1},
        {"b", "(a)|(b)", 15, 1, std::nullopt, -1, -3, -1},
        {"b", "(a)|(b)", -1, 1, std::nullopt, -1, -3, -1},
        {"abc", "(x*)", 1, 1, std::nullopt, 1, 0, 0},
        {"ABC", "abc", 0, 1, std::nullopt, -1, -1, 0},
        {"ABC", "(?i)abc", 0, 1, "ABC", 1, 3, 3},
        {"", "a", 0, 1, std::nullopt, -1, -1, 0},
        {"abc", "", 0, 1, std::nullopt, -1, -1, 0},
        // Windows-1251 letters: case rules, а-я with ё, and \w staying Latin.
        {"Цитрамон П", "(?i)цитрамон", 0, 1, "Цитрамон", 1, 8, 8},
        {"ёлка", "[а-я]+", 0, 1, "ёлка", 1, 4, 4},
        {"ЁЛКА", "[А-Я]+", 0, 1, "ЁЛКА", 1, 4, 4},
        {"ЁЛКА", "(?i)[а-я]+", 0, 1, "ЁЛКА", 1, 4, 4},
        {"ёлка", "(?-r)[а-я]+", 0, 1, "лка", 2, 4, 3},
        {"абв abc", "\\w+", 0, 1, "abc", 5, 7, 3},
        {"line1\nline2", "1.l", 0, 1, "1\nl", 5, 7, 3},   // "." takes line breaks
        {"ab\n", "b$", 0, 1, std::nullopt, -1, -1, 0},      // "$" only at the very end
        {"aaa", "(?-g)a+", 0, 1, "a", 1, 1, 1},            // greediness switched off
        {"Анальгин 500 мг", "(\\d+)\\s*(мг|г)", 2, 1, "мг", 14, 15, 2},
    };
    for (const RexCase& c : cases) {
        // The same parameters serve all four calls, so a row fails if one function reads the group
        // or the offset differently from the others.
        const Params p{QString::fromUtf8(c.text), QString::fromUtf8(c.expression), c.group, c.offset};
        const QString where = QStringLiteral("%1 ~ %2 group %3 offset %4")
                                  .arg(QString::fromUtf8(c.text), QString::fromUtf8(c.expression)).arg(c.group).arg(c.offset);
        const std::optional<QString> m = text(QStringLiteral("REX_MATCH(?, ?, ?, ?)"), p);
        if (c.match)
            EXPECT_EQ(m, QString::fromUtf8(*c.match)) << where.toStdString();
        else
            EXPECT_FALSE(m.has_value()) << where.toStdString();
        EXPECT_EQ(integer(QStringLiteral("REX_MATCH_START(?, ?, ?, ?)"), p), c.start) << where.toStdString();
        EXPECT_EQ(integer(QStringLiteral("REX_MATCH_END(?, ?, ?, ?)"), p), c.end) << where.toStdString();
        EXPECT_EQ(integer(QStringLiteral("REX_MATCH_LEN(?, ?, ?, ?)"), p), c.len) << where.toStdString();
    }
}

// Six calls share one row, three of them returning texts, so one answer must not overwrite another
// before the engine has read it. In the text, 40 stands at 8 and 9 and "мг" at 11 and 12, which
// gives the start of 8 and the end of 12.
TEST_F(UdfSql, Rex_SeveralAnswersPerRowInOneStatement)
{
    Transaction tr(att, TxOptions::readCommittedReadOnly());
    const Row r = tr.execute(QStringLiteral(
        "select rex_match(t, e, 1, 1), rex_match_start(t, e, 1, 1), rex_match_len(t, e, 1, 1), "
        "rex_match(t, e, 2, 1), rex_match_end(t, e, 2, 1), rex_match(t, e, 0, 1) "
        "from (select cast('Но-шпа 40 мг №24' as varchar(60)) t, cast('(\\d+)\\s*(мг|г)' as varchar(60)) e "
        "from rdb$database)"));
    EXPECT_EQ(r[0].asString(), QStringLiteral("40"));
    EXPECT_EQ(r[1].asInt(), 8);
    EXPECT_EQ(r[2].asInt(), 2);
    EXPECT_EQ(r[3].asString(), QStringLiteral("мг"));
    EXPECT_EQ(r[4].asInt(), 12);
    EXPECT_EQ(r[5].asString(), QStringLiteral("40 мг"));
}

TEST_F(UdfSql, BadInput_NeverBringsTheEngineDown)
{
    // Expressions that do not compile or that would backtrack for ages: the no-match answers.
    for (const char* e : {"(", "[a-", "a{2,1}", "(?<n>a)(?<n>b)", "\\", "(*UTF)a", "\\x{400}", "(?z)",
                          "(a+)+$", "((a*)*)*b", "(?r:а-я"}) {
        // Forty "a" followed by "!" make the nested repeats costly: "$" fails at the "!", and the
        // ways to divide the letters among the repeats double with each one. The search has to
        // give up and answer as if nothing matched.
        const Params p{QString(QLatin1Char('a')).repeated(40) + QLatin1Char('!'), QString::fromUtf8(e), 0, 1};
        EXPECT_FALSE(text(QStringLiteral("REX_MATCH(?, ?, ?, ?)"), p).has_value()) << e;
        EXPECT_EQ(integer(QStringLiteral("REX_MATCH_START(?, ?, ?, ?)"), p), -1) << e;
        EXPECT_EQ(integer(QStringLiteral("REX_MATCH_END(?, ?, ?, ?)"), p), -1) << e;
        EXPECT_EQ(integer(QStringLiteral("REX_MATCH_LEN(?, ?, ?, ?)"), p), 0) << e;
    }
    expectEngineAnswers();

    // The longest declared text, and a longer one, which the engine itself refuses.
    const QString longest(4096, QLatin1Char('x'));
    // The whole text is one match, so a length of 4096 shows that nothing was cut on the way in.
    EXPECT_EQ(integer(QStringLiteral("REX_MATCH_LEN(?, 'x+', 0, 1)"), {longest}), 4096);
    EXPECT_EQ(integer(QStringLiteral("WORDCOUNTA(?, 'x')"), {longest}), 0);
    EXPECT_THROW(integer(QStringLiteral("REX_MATCH_LEN(?, 'x+', 0, 1)"), {longest + QLatin1Char('x')}), Error);
    EXPECT_THROW(text(QStringLiteral("PHONECHARFILTER(?)"), {QString(300, QLatin1Char('1'))}), Error);
    expectEngineAnswers();

    // Texts full of bytes that mean something elsewhere: quotes, percent signs, control characters.
    const QString odd = QStringLiteral("%s%n'\"\\\t\r\n\x01\x1f;--");
    EXPECT_EQ(text(QStringLiteral("PHONECHARFILTER(?)"), {odd}), QString());
    // "s" and "n" are seconds and minutes; the lone quote copies the rest as it stands.
    EXPECT_EQ(text(QStringLiteral("FORMATDATEA(timestamp '2024-03-05 10:00:00', ?)"), {odd}),
              QStringLiteral("%0%0\"\\\t\r\n\x01\x1f;--"));
    // The text serves as its own set of delimiters, so each of its characters separates and no
    // word is left.
    EXPECT_EQ(integer(QStringLiteral("WORDCOUNTA(?, ?)"), {odd, odd}), 0);
    expectEngineAnswers();
}

TEST_F(UdfSql, Rex_ThreadsOfTheEngineKeepTheirOwnCache)
{
    // Each thread has its own attachment and asks, row after row, about its own text and expression.
    const struct {
        const char* text;
        const char* expression;
        const char* match;
    } work[] = {
        {"Анальгин 500 мг", "\\d+", "500"},
        {"Smecta 3 g", "[A-Z][a-z]+", "Smecta"},
        {"Цитрамон П", "(?i)ЦИТРА", "Цитра"},
        {"Vitamin C 1000", "C \\d", "C 1"},
    };
    std::vector<std::thread> threads;
    // Starts at -1, which means the thread never finished; -2 means it ended with an exception,
    // and other values count the wrong rows. The vector has its full size before the threads start
    // and each one writes its own element, so no lock is needed.
    std::vector<int> wrong(std::size(work), -1);
    for (std::size_t i = 0; i < std::size(work); ++i) {
        // i is copied because the loop goes on changing it. The rest is captured by reference,
        // which holds because the threads are joined before these variables go away.
        threads.emplace_back([&, i] {
            // An exception that leaves a thread function ends the process, so it is turned into a
            // result for the main thread to report.
            try {
                Attachment a = db->attach();
                Transaction tr(a, TxOptions::readCommittedReadOnly());
                int bad = 0;
                for (int round = 0; round < 200; ++round) {
                    // The parameters are positional, so text and expression are passed twice, once
                    // for each function.
                    const Row r = tr.execute(QStringLiteral("select rex_match(?, ?, 0, 1), rex_match_len(?, ?, 0, 1) "
                                                            "from rdb$database"),
                                             {QString::fromUtf8(work[i].text), QString::fromUtf8(work[i].expression),
                                              QString::fromUtf8(work[i].text), QString::fromUtf8(work[i].expression)});
                    // The length is compared with the size of the QString. That works because each
                    // of these letters is one byte in Windows-1251 and one unit in the QString.
                    if (r[0].asString() != QString::fromUtf8(work[i].match) ||
                        r[1].asInt() != QString::fromUtf8(work[i].match).size())
                        ++bad;
                }
                tr.commit();
                wrong[i] = bad;
            } catch (const std::exception&) {
                wrong[i] = -2;
            }
        });
    }
    // The results may be read only after all threads have been joined.
    for (auto& t : threads)
        t.join();
    for (std::size_t i = 0; i < std::size(work); ++i)
        EXPECT_EQ(wrong[i], 0) << work[i].text;
}

} // namespace
