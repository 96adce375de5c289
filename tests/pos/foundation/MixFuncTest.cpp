/*
 * Exercises the free functions behind foundation/MixFunc.h through GoogleTest. The usual shape is
 * a local table of cases fed to one function in a loop, where EXPECT lets the remaining rows run
 * after a failure and the streamed input tells which row failed. ASSERT is kept for steps that
 * later checks depend on and for the random texts. The command line, keyboard and locale tests
 * work on state that their setup calls leave behind for later calls, so the order of statements
 * inside them matters.
 */
#include "foundation/KelExcept.h"
#include "FuzzSeed.h"
#include "foundation/MixFunc.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QLocale>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

using namespace kel::pos;
using kel::Money;

namespace {

// The parse result is dereferenced without a check, so pass only literals known to be valid
// amounts.
Money money(const char* text) { return *Money::parse(QString::fromUtf8(text)); }

// Halves go away from zero, on both signs: 0.125 gives 0.13 and -0.125 gives -0.13. The 2.5 row
// rules out rounding to even, which would give 2. A negative count of decimals rounds left of the
// point, so 1250 at -2 becomes 1300, and more decimals than the value has leave it unchanged.
TEST(RoundHUP, RoundsExactlyOnTheScaledInteger)
{
    struct Case { const char* value; int decimals; const char* expected; };
    const Case cases[] = {
        {"0.285", 2, "0.29"},   // a double product gives 0.28499999...: the old fault
        {"0.125", 2, "0.13"},  {"-0.125", 2, "-0.13"}, {"1.005", 2, "1.01"},
        {"2.5", 0, "3"},       {"3.5", 0, "4"},        {"-2.5", 0, "-3"},     {"2.4", 0, "2"},
        {"0.0049", 2, "0"},    {"-0.0051", 2, "-0.01"}, {"12.3456", 4, "12.3456"}, {"12.3456", 6, "12.3456"},
        {"15", -1, "20"},      {"-15", -1, "-20"},     {"14.9999", -1, "10"}, {"1250", -2, "1300"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RoundHUP(money(c.value), c.decimals), money(c.expected)) << c.value << " to " << c.decimals;
}

// 1.005 and 2.675 are stored in binary slightly below their decimal text, so rounding the stored
// value would give 1.00 and 2.67. The expected 1.01 and 2.68 come from rounding the short decimal
// form instead. EXPECT_EQ compares doubles exactly, so the result must be the very double the
// literal denotes.
TEST(RoundHUP, DoublesRoundTheDecimalTheyPrintAs)
{
    struct Case { double value; int decimals; double expected; };
    const Case cases[] = {
        {0.285, 2, 0.29},  {0.125, 2, 0.13}, {-0.125, 2, -0.13}, {1.005, 2, 1.01}, {2.675, 2, 2.68},
        {2.5, 0, 3},       {3.5, 0, 4},      {-2.5, 0, -3},      {2.4, 0, 2},      {0.0, 2, 0.0},
        {1e-20, 2, 0.0},   {0.005, 2, 0.01}, {0.0049, 2, 0.0},   {999.995, 2, 1000.0},
        {123456789.125, 2, 123456789.13},    {1234.5678, 6, 1234.5678}, {15, -1, 20},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RoundHUP(c.value, c.decimals), c.expected) << c.value << " to " << c.decimals;
}

// The noun follows the last digits of the number (1 рубль, 2 рубля, 5 and 11 рублей), and
// thousands take the feminine numeral, as in "Двадцать одна тысяча". A zero rouble part is left
// out, kopecks keep two digits, and two spaces end the text. Amounts are first rounded to kopecks,
// so 0.285 reads as 29. Words stop at 2147483647 whole roubles; one more and the amount comes back
// as digits with a decimal comma.
TEST(MoneyPropis, AmountsInWords)
{
    struct Case { const char* value; const char* words; };
    const Case cases[] = {
        {"1", "Один рубль 00 коп.  "},
        {"21345.50", "Двадцать одна тысяча триста сорок пять рублей 50 коп.  "},
        {"0.45", "45 коп.  "},
        {"0.01", "01 коп.  "},
        {"0", "00 коп.  "},
        {"2000000", "Два миллиона рублей 00 коп.  "},
        {"100000", "Сто тысяч рублей 00 коп.  "},
        {"2", "Два рубля 00 коп.  "},
        {"4", "Четыре рубля 00 коп.  "},
        {"5", "Пять рублей 00 коп.  "},
        {"10", "Десять рублей 00 коп.  "},
        {"11", "Одиннадцать рублей 00 коп.  "},
        {"22.02", "Двадцать два рубля 02 коп.  "},
        {"1001", "Одна тысяча один рубль 00 коп.  "},
        {"3004", "Три тысячи четыре рубля 00 коп.  "},
        {"12000", "Двенадцать тысяч рублей 00 коп.  "},
        {"1000001000", "Один миллиард одна тысяча рублей 00 коп.  "},
        {"2147483647.99", "Два миллиарда сто сорок семь миллионов четыреста восемьдесят три тысячи шестьсот "
                          "сорок семь рублей 99 коп.  "},
        {"-1.5", "Минус один рубль 50 коп.  "},
        {"0.285", "29 коп.  "},
        {"2147483648", "2147483648"},
        {"3000000000.5", "3000000000,5"},
    };
    // The expected words are Cyrillic in UTF-8, so they need fromUtf8; the fromLatin1 used for the
    // ASCII tables would turn each byte into a character of its own.
    for (const Case& c : cases)
        EXPECT_EQ(MoneyPropis(money(c.value)), QString::fromUtf8(c.words)) << c.value;
    // The currency argument swaps the nouns. Тенге and тиын have one form here for both 1 and 2,
    // unlike the rouble.
    EXPECT_EQ(MoneyPropis(money("1"), crKZT), QStringLiteral("Один тенге 00 тиын  "));
    EXPECT_EQ(MoneyPropis(money("2.31"), crKZT), QStringLiteral("Два тенге 31 тиын  "));
}

TEST(Ean, CheckDigitAndCompletion)
{
    // Digits are weighted 1 and 3 in turn from the left: 20 + 3 * 23 = 89, and 1 brings that up to
    // the next multiple of ten.
    EXPECT_EQ(Ean13(QStringLiteral("400638133393")), QStringLiteral("4006381333931"));
    // Short input is padded with zeros on the left to 12 digits before the check digit is worked
    // out: 3 * 1 + 2 + 3 * 3 = 14, so 6.
    EXPECT_EQ(Ean13(QStringLiteral("123")), QStringLiteral("0000000001236"));
    // Of longer input the last 12 digits count, so the leading 99 is dropped and the result equals
    // the first case.
    EXPECT_EQ(Ean13(QStringLiteral("99400638133393")), QStringLiteral("4006381333931"));

    // Acceptance depends on length and on digits alone: "+123456" has the length of a short EAN-8
    // but is refused for its sign, which a plain number conversion would let through. A code of 13
    // zeros is refused although its length fits.
    struct Case { const char* code; bool ok; const char* code13; };
    const Case cases[] = {
        {"4006381333931", true, "4006381333931"},  // 13 digits kept as they are
        {"4006381333930", true, "4006381333930"},  // even with a wrong check digit
        {"400638133393", true, "4006381333931"},   // 12 digits get their check digit
        {"96385074", true, "96385074"},            // EAN-8 kept
        {"9638507", true, "96385074"},             // 7 digits become EAN-8
        {"0000000000000", false, ""},
        {"1234567890", false, ""},
        {"123456", false, ""},
        {"+123456", false, ""},
        {"40063813339x1", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        // No row expects "old", so a call that leaves the output untouched fails the comparison.
        // This holds the function to overwriting code13 on refusal too.
        QString code13 = QStringLiteral("old");
        EXPECT_EQ(IsEanCode(QString::fromLatin1(c.code), code13), c.ok) << c.code;
        EXPECT_EQ(code13, QString::fromLatin1(c.code13)) << c.code;
    }
}

TEST(Ean, InStoreCodes)
{
    qint64 iid = 0;
    // The number is the first 12 digits, with the 13th dropped. That last digit is not compared
    // with the computed one: 2 + 3 * 1 + 3 * 7 = 26 would call for 4, yet the code ending in 2 is
    // accepted.
    EXPECT_TRUE(IsInternalCode(QStringLiteral("2000000001072"), iid));
    EXPECT_EQ(iid, 200000000107);
    EXPECT_FALSE(IsInternalCode(QStringLiteral("4006381333931"), iid));
    iid = 0;
    EXPECT_TRUE(IsInternalCode(QStringLiteral("200000000117"), iid));  // a 12-digit party number
    // With 12 digits there is no check digit to drop, so the whole code is the number.
    EXPECT_EQ(iid, 200000000117);
    EXPECT_FALSE(IsInternalCode(QStringLiteral("400638133393"), iid));  // 12 digits, not in-store
    // A leading 2 is not enough: codes of EAN-8 length are refused whether or not their check
    // digit is present.
    EXPECT_FALSE(IsInternalCode(QStringLiteral("2000003"), iid));       // 7 digits make an EAN-8
    EXPECT_FALSE(IsInternalCode(QStringLiteral("20000003"), iid));
    EXPECT_FALSE(IsInternalCode(QStringLiteral("2000000x01072"), iid));
}

// The part before the @ is upper-cased to give the user. The part after it is read as pairs of hex
// digits, each pair one character code: 31 32 33 gives "123", and 4a4B gives "JK", so the case of
// the hex digits does not matter.
TEST(LoginBarcode, UserAndHexPassword)
{
    struct Case { const char* code; bool ok; const char* user; const char* pass; };
    const Case cases[] = {
        {"ivanov@313233", true, "IVANOV", "123"},
        {"a@31", true, "A", "1"},
        {"a@313", true, "A", "1"},        // an odd last digit is ignored
        {"a@4a4B", true, "A", "JK"},
        {"@3132", false, "", ""},         // nothing before the @
        {"a@3", false, "", ""},           // fewer than two characters after it
        {"a@3G31", false, "", ""},
        {"a@0031", false, "", ""},        // a zero pair
        {"a@b@31", false, "", ""},
        {"nobarcode", false, "", ""},
    };
    for (const Case& c : cases) {
        // Both outputs start with a value no row expects, so a refused code must overwrite them
        // and cannot leave an earlier user or password in place.
        QString user = QStringLiteral("x"), pass = QStringLiteral("x");
        EXPECT_EQ(TryDecodeLoginBarcode(QString::fromLatin1(c.code), user, pass), c.ok) << c.code;
        EXPECT_EQ(user, QString::fromLatin1(c.user)) << c.code;
        EXPECT_EQ(pass, QString::fromLatin1(c.pass)) << c.code;
    }
    QString user, pass;
    // The password is worth comparing only if decoding succeeded, hence ASSERT. A code above 7F
    // maps straight to the Unicode character with that number, not through a Cyrillic code page.
    ASSERT_TRUE(TryDecodeLoginBarcode(QStringLiteral("a@c0"), user, pass));
    EXPECT_EQ(pass, QString(QChar(0xC0)));  // the character of that code
}

// A line is cut after the last space, tab or hyphen that fits, and that character stays at the end
// of the line: "ab-cdef" at 4 gives "ab-" and "cdef". Only a space that falls just past the limit
// disappears. A width of 0 switches wrapping off.
TEST(WrapText, StrongWrapTable)
{
    struct Case { const char* text; int maxLen; const char* expected; };
    const Case cases[] = {
        {"aaa bbb ccc", 5, "aaa \r\nbbb \r\nccc"},
        {"aaaaa bbb", 5, "aaaaa\r\nbbb"},          // a space right after the limit: cut there
        {"abcdefghij", 4, "abcd\r\nefgh\r\nij"},   // no break: hard cut
        {"ab-cdef", 4, "ab-\r\ncdef"},
        {"a\tbcdef", 3, "a\t\r\nbcd\r\nef"},
        {"short", 10, "short"},
        {"unchanged text", 0, "unchanged text"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WrapTextStrong(QString::fromLatin1(c.text), c.maxLen), QString::fromLatin1(c.expected)) << c.text;
}

TEST(WrapText, StrongWrapNeverExceedsTheWidthAndLosesOnlyBreakSpaces)
{
    const quint32 seed = quint32(kel::test::FuzzSeed(20261215));
    // Printed before the first check, so that a failing run can be repeated with the same texts.
    std::printf("random texts: seed %u (KEL_FUZZ_SEED=%u repeats it)\n", seed, seed);
    QRandomGenerator generator(seed);
    auto* rng = &generator;
    // Mixes letters with the three characters a line may break at, so both soft and hard cuts come
    // up.
    const QString alphabet = QStringLiteral("абв где- \t");
    const int rounds = kel::test::FuzzCount(500);
    for (int round = 0; round < rounds; ++round) {
        QString text;
        // The upper bound is exclusive: lengths run from 0 to 59, so the empty text is covered as
        // well.
        const int n = int(rng->bounded(60));
        for (int i = 0; i < n; ++i)
            text += alphabet[int(rng->bounded(int(alphabet.size())))];
        // Widths run from 1 to 12. Zero must stay out, because it means no wrapping and the length
        // check below would not hold.
        const int width = 1 + int(rng->bounded(12));
        // The alphabet has no CR or LF, so each separator found here was put in by the wrapping.
        const QStringList lines = WrapTextStrong(text, width).split(QStringLiteral("\r\n"));
        for (const QString& line : lines)
            ASSERT_LE(line.size(), text.size() <= width ? text.size() : width) << text.toStdString();
        // A space at a cut may be dropped, so joining the lines need not restore the text exactly.
        // Spaces are therefore removed from both sides before comparing; letters, tabs and hyphens
        // must all survive in order.
        QString joined = lines.join(QString());
        QString squeezed = text;
        joined.remove(u' ');
        squeezed.remove(u' ');
        ASSERT_EQ(joined, squeezed) << text.toStdString();
    }
}

TEST(WrapText, FrameWithSidesTopAndBottom)
{
    // The width includes the sides: 10 less two bars leaves 8 for the text, and each line is
    // padded to that so the right bar lines up.
    EXPECT_EQ(WrapTextToFrame(QStringLiteral("Привет мир"), 10, u'|', u'*'),
              QStringList({QStringLiteral("**********"), QStringLiteral("|Привет  |"), QStringLiteral("|мир     |"),
                           QStringLiteral("**********")}));
    // Without sides nothing is padded. Line breaks already in the text are kept, an empty line in
    // the middle stays, and a break at the very end adds no line.
    EXPECT_EQ(WrapTextToFrame(QStringLiteral("a\r\n\r\nbcdefgh\r\n"), 4),
              QStringList({QStringLiteral("a"), QString(), QStringLiteral("bcde"), QStringLiteral("fgh")}));
    // A bare LF breaks a line just as CR LF does, and an empty line still gets its sides and
    // padding.
    EXPECT_EQ(WrapTextToFrame(QStringLiteral("a\n\nb"), 5, u'!'),
              QStringList({QStringLiteral("!a  !"), QStringLiteral("!   !"), QStringLiteral("!b  !")}));
    // An empty text adds no line between top and bottom. QChar(0) stands for no side character.
    EXPECT_EQ(WrapTextToFrame(QString(), 5, QChar(0), u'*'),
              QStringList({QStringLiteral("*****"), QStringLiteral("*****")}));
}

// A divisor that is a power of ten gives a decimal fraction, 125 of 100 being "1,25"; others give
// whole packs, a comma and the remainder over the divisor, so 7 of 3 is "2,1/3". The minus sign is
// written once, in front. A zero whole part is left out before a remainder ("-1/3") but kept in a
// decimal ("-0,5").
TEST(PackQuantity, PartsOfAPack)
{
    struct Case { QVariant qtty, divisor; const char* text; };
    const Case cases[] = {
        {7, 3, "2,1/3"},  {1, 3, "1/3"},    {-1, 3, "-1/3"}, {-7, 3, "-2,1/3"}, {6, 3, "2"},
        {15, 10, "1,5"},  {-5, 10, "-0,5"}, {125, 100, "1,25"}, {7, 1, "7"},
        {QVariant(), 3, ""}, {5, 0, ""},    {5, QVariant(), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FieldQttyGetText(c.qtty, c.divisor), QString::fromLatin1(c.text))
            << c.qtty.toString().toStdString() << "/" << c.divisor.toString().toStdString();
}

TEST(Dates, Iso8601WithTheZoneOffset)
{
    // The clock time is not converted: 10:00 stays 10:00 in each row and only the suffix changes
    // with the zone. The date matters too, since in May St. John's is on summer time, giving
    // -02:30 rather than -03:30.
    const QDateTime t(QDate(2024, 5, 1), QTime(10, 0, 0));
    struct Case { const char* zone; const char* text; };
    const Case cases[] = {
        {"Europe/Moscow", "2024-05-01T10:00:00+03:00"},
        {"Asia/Kolkata", "2024-05-01T10:00:00+05:30"},
        {"America/St_Johns", "2024-05-01T10:00:00-02:30"},
        {"UTC", "2024-05-01T10:00:00Z"},
    };
    for (const Case& c : cases) {
        const QTimeZone zone(QByteArray(c.zone));
        // Without zone data there is no offset to compare, so the row is reported as a failure and
        // skipped instead of being checked against an invalid zone.
        if (!zone.isValid()) {
            ADD_FAILURE() << "time zone data missing for " << c.zone;
            continue;
        }
        EXPECT_EQ(DateToISO8601Short(t, false, zone), QString::fromLatin1(c.text)) << c.zone;
        // With the flag set the suffix is Z for each zone, and the clock time is still not
        // shifted.
        EXPECT_EQ(DateToISO8601Short(t, true, zone), QStringLiteral("2024-05-01T10:00:00Z")) << c.zone;
    }
}

// The pattern must cover the whole string and case counts. A star matches any run, an empty one
// included, but the fixed parts must be found in order and may not overlap: "a*a" does not match
// the single "a".
TEST(Strings, LikeTable)
{
    struct Case { const char* s; const char* pattern; bool match; };
    const Case cases[] = {
        {"abc", "abc", true},   {"abc", "ABC", false}, {"abc", "*", true},     {"", "*", true},
        {"abc", "a*", true},    {"abc", "*c", true},   {"abc", "*b*", true},   {"abc", "b*", false},
        {"abc", "*b", false},   {"abc", "a*b*c", true}, {"a", "a*a", false},   {"aXbYc", "a*b*c", true},
        {"acb", "a*b*c", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StrLike(QString::fromLatin1(c.s), QString::fromLatin1(c.pattern)), c.match) << c.s << " ~ " << c.pattern;
}

TEST(Strings, BooleansFromText)
{
    for (const char* yes : {"1", "да", "Да", "ДА", "true", "TRUE"})
        EXPECT_TRUE(StrToBoolean(QString::fromUtf8(yes))) << yes;
    for (const char* no : {"0", "нет", "Нет", "false", "False"})
        EXPECT_FALSE(StrToBoolean(QString::fromUtf8(no))) << no;
    try {
        StrToBoolean(QStringLiteral("yes"));
        // Reached only when no exception was thrown; without it the test would pass silently in
        // that case.
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Ошибка преобразования строки yes к типу boolean"));
    }
    EXPECT_EQ(BooleanToStr(true), QStringLiteral("Да"));
    EXPECT_EQ(BooleanToStr(false), QStringLiteral("Нет"));
}

TEST(Strings, SmallHelpers)
{
    EXPECT_EQ(ReplaceChars(QStringLiteral("a<b>c"), QStringLiteral("<>"), u'_'), QStringLiteral("a_b_c"));
    // Each of the five XML special characters is replaced one for one, so the length of the text
    // stays the same.
    EXPECT_EQ(RemoveXmlChars(QStringLiteral("\"A&B'<>\""), u' '), QStringLiteral(" A B    "));
    EXPECT_EQ(DeleteChars(QStringLiteral("8-900-123"), QStringLiteral("-")), QStringLiteral("8900123"));
    EXPECT_TRUE(ValidChars(QString(), QStringLiteral("0123")));
    EXPECT_FALSE(ValidChars(QStringLiteral("12a"), QStringLiteral("0123456789")));
    // The gap fills up to the total width: 12 - 5 - 5 leaves two spaces. When the parts are
    // already too long, as in the next case, they are joined without a gap and nothing is cut.
    EXPECT_EQ(MiddlePad(QStringLiteral("Итого"), QStringLiteral("12,50"), 12), QStringLiteral("Итого  12,50"));
    EXPECT_EQ(MiddlePad(QStringLiteral("Длинное имя"), QStringLiteral("1"), 5), QStringLiteral("Длинное имя1"));
    // Five fill characters are needed; the odd one goes to the right, so 2 and 3.
    EXPECT_EQ(CenterStrChar(QStringLiteral("ab"), u'*', 7), QStringLiteral("**ab***"));
    EXPECT_EQ(CenterStrChar(QStringLiteral("abc"), u'*', 2), QStringLiteral("abc"));
    EXPECT_EQ(ExtractSubsting(QStringLiteral("x[ab]y"), QStringLiteral("["), QStringLiteral("]")), QStringLiteral("ab"));
    EXPECT_EQ(ExtractSubsting(QStringLiteral("x[a]y"), QStringLiteral("["), QStringLiteral("]")), QString());
    EXPECT_EQ(ExtractSubsting(QStringLiteral("x[aby"), QStringLiteral("["), QStringLiteral("]")), QString());
    // The separator is added only to a text that is not empty, so a list can be built item by item
    // without a leading comma.
    EXPECT_EQ(AddComma(QStringLiteral("1"), QStringLiteral(",")) + QStringLiteral("2"), QStringLiteral("1,2"));
    EXPECT_EQ(AddComma(QString(), QStringLiteral(",")) + QStringLiteral("2"), QStringLiteral("2"));
    EXPECT_EQ(CoalesceStr({QString(), QStringLiteral("b"), QStringLiteral("c")}), QStringLiteral("b"));
    EXPECT_EQ(Coalesce({QVariant(), QVariant(5)}).toInt(), 5);
    EXPECT_TRUE(Coalesce({QVariant(), QVariant()}).isNull());
    EXPECT_TRUE(NullIf(qint64(0), qint64(0)).isNull());
    EXPECT_EQ(NullIf(qint64(3), qint64(0)).toLongLong(), 3);
    EXPECT_TRUE(NullIf(QString(), QString()).isNull());
    // In this overload the flag decides: true gives null, false passes the second argument
    // through.
    EXPECT_TRUE(NullIf(true, QVariant(1)).isNull());
    EXPECT_EQ(NullIf(false, QVariant(1)).toInt(), 1);
    EXPECT_EQ(VarToInt(QVariant(), 7), 7);
    EXPECT_EQ(VarToInt(QVariant(QStringLiteral("42")), 7), 42);
    // Numbers compare by value, where plain text order would put "10" before "9". Text that is not
    // a number sorts after numbers.
    EXPECT_LT(SortStringsLikeInt(QStringLiteral("9"), QStringLiteral("10")), 0);
    EXPECT_GT(SortStringsLikeInt(QStringLiteral("abc"), QStringLiteral("10")), 0);
    EXPECT_EQ(TPhoneNumber::AddPrefix(QStringLiteral(" 9001234567 ")), QStringLiteral("+79001234567"));
    EXPECT_EQ(TPhoneNumber::AddPrefix(QStringLiteral("+79001234567")), QStringLiteral("+79001234567"));
    EXPECT_EQ(TPhoneNumber::TrimPrefix(QStringLiteral("+79001234567")), QStringLiteral("9001234567"));
}

TEST(Numbers, PowersOfTenAndVersions)
{
    EXPECT_EQ(Degree10(0), 1.0);
    EXPECT_EQ(Degree10(18), 1e18);
    EXPECT_EQ(Degree10(-2), 0.01);
    // Only 10 to 1000000 count as powers of ten here; 1 and 10000000 are outside the range.
    EXPECT_TRUE(IsDegree10(10));
    EXPECT_TRUE(IsDegree10(1000000));
    EXPECT_FALSE(IsDegree10(1));
    EXPECT_FALSE(IsDegree10(10000000));
    EXPECT_FALSE(IsDegree10(20));
    // Each part takes 16 bits, the first one highest, so versions can be compared as plain
    // integers. A part that is not a number counts as 0 and leaves the others in place, while a
    // text without four parts gives 0 as a whole.
    EXPECT_EQ(FileVersion2Int(QStringLiteral("1.2.3.4")), 0x0001000200030004LL);
    EXPECT_EQ(FileVersion2Int(QStringLiteral("7.1700.0.15")), (7LL << 48) + (1700LL << 32) + 15);
    EXPECT_EQ(FileVersion2Int(QStringLiteral("1.x.3.4")), (1LL << 48) + (3LL << 16) + 4);
    EXPECT_EQ(FileVersion2Int(QStringLiteral("1.2.3")), 0);
    EXPECT_GT(FileVersion2Int(QStringLiteral("1.3.0.0")), FileVersion2Int(QStringLiteral("1.2.65535.65535")));
}

TEST(CommandLine, SwitchesAndTheirValues)
{
    // Replaces the stored argument list. Element 0 is the program path, which is why a switch
    // position of 0 can mean not found.
    SetCmdLineArgs({QStringLiteral("/opt/KelPos"), QStringLiteral("-user"), QStringLiteral("IVAN"),
                    QStringLiteral("/PASS"), QStringLiteral("secret"), QStringLiteral("-log_verbose")});
    // Both prefixes, - and /, are accepted and the case of the name is ignored. The result is the
    // position in the list above.
    EXPECT_EQ(FindCmdLineSwitchN(QStringLiteral("pass")), 3);
    EXPECT_EQ(FindCmdLineSwitchN(QStringLiteral("LOG_VERBOSE")), 5);
    EXPECT_EQ(FindCmdLineSwitchN(QStringLiteral("debug")), 0);
    EXPECT_EQ(FindCmdLineParam(QStringLiteral("user")), QStringLiteral("IVAN"));
    EXPECT_EQ(FindCmdLineParam(QStringLiteral("log_verbose")), QString());  // last
    SetCmdLineArgs({QStringLiteral("KelPos"), QStringLiteral("-user"), QStringLiteral("-pass"), QStringLiteral("x")});
    // The next argument is itself a switch, so it is not taken as the value of -user.
    EXPECT_EQ(FindCmdLineParam(QStringLiteral("user")), QString());
    SetCmdLineArgs({QStringLiteral("KelPos"), QStringLiteral("user"), QStringLiteral("x")});
    EXPECT_EQ(FindCmdLineSwitchN(QStringLiteral("user")), 0);  // no switch prefix
}

TEST(FileVersionStamp, ReadFromTheFileBytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prog"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Filler that pushes the stamps well into the file, so the reader has to search for them.
    f.write(QByteArray(5000, '\x7f'));
    // The length is given explicitly because QByteArray would otherwise stop at the first zero
    // byte and leave the terminator out of the file.
    f.write(QByteArray("\x01KEL-FILE-VERSION:\0", 19));            // the reader's own marker text
    f.write(QByteArray("\x01KEL-FILE-VERSION:1.2.x.4\0", 26));     // not a version
    f.write(QByteArray("\x01KEL-FILE-VERSION:7.1700.3.15\0", 31));
    f.write(QByteArray(100, '\0'));
    // QFile buffers its writes; closing puts all the bytes on disk before the file is read by
    // path.
    f.close();
    // The marker with no version and the one with a letter in it are passed over, and the search
    // goes on to the first well-formed stamp.
    EXPECT_EQ(GetFileVersion(path), QStringLiteral("7.1700.3.15"));
    EXPECT_EQ(GetFileVersion(dir.filePath(QStringLiteral("missing"))), QString());
    // Another file at the same path: its own stamp.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("\x01KEL-FILE-VERSION:7.1700.3.16\0", 31));
    f.close();
    // An answer remembered by path alone would still end in 15 here.
    EXPECT_EQ(GetFileVersion(path), QStringLiteral("7.1700.3.16"));
}

// The running program's own file answers every time as a copy of it does.
TEST(FileVersionStamp, TheRunningProgramsFileAnswersEachTimeAsItsCopy)
{
    QTemporaryDir dir;
    const QString self = QCoreApplication::applicationFilePath();
    const QString copy = dir.filePath(QStringLiteral("copy"));
    ASSERT_TRUE(QFile::copy(self, copy));
    // The copy supplies the expected value, so the test holds whatever stamp the test program
    // carries. The repeated calls below would show an answer that changes after the first.
    const QString expected = GetFileVersion(copy);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(GetFileVersion(self), expected);
}

TEST(Keyboard, StateFromKeyEvents)
{
    // The layout is inferred from the letter the key produced: a Cyrillic one means Russian,
    // though the key code is that of Latin A.
    NoteKeyEvent(QEvent::KeyPress, Qt::Key_A, QStringLiteral("ф"), Qt::NoModifier);
    EXPECT_TRUE(IsKeyDown(Qt::Key_A));
    EXPECT_EQ(ActiveKbLayoutName(), QStringLiteral("RU"));
    EXPECT_FALSE(IsCapsLockOn());
    NoteKeyEvent(QEvent::KeyRelease, Qt::Key_A, QStringLiteral("ф"), Qt::NoModifier);
    EXPECT_FALSE(IsKeyDown(Qt::Key_A));
    // Caps Lock is worked out from the letter's case against Shift: a capital without Shift means
    // it is on, and the same capital with Shift means it is off. The Latin letter also moves the
    // layout to 1033.
    NoteKeyEvent(QEvent::KeyPress, Qt::Key_B, QStringLiteral("B"), Qt::NoModifier);
    EXPECT_TRUE(IsCapsLockOn());
    EXPECT_EQ(ActiveKbLayout(), 1033);
    NoteKeyEvent(QEvent::KeyPress, Qt::Key_B, QStringLiteral("B"), Qt::ShiftModifier);
    EXPECT_FALSE(IsCapsLockOn());
    EXPECT_EQ(GetKbLayoutName(1049), QStringLiteral("RU"));
    // A layout without a known name is shown as its number.
    EXPECT_EQ(GetKbLayoutName(1058), QStringLiteral("1058"));
}

TEST(RegionSettings, RussianWhateverTheLocaleSays)
{
    // Starts from settings that differ from the Russian ones, a US default for Qt and a German
    // numeric locale for the C library, so that the call below has something to override.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    RussianRegionSettings();
    // A default-constructed QLocale takes the default in force at that moment, so it must be
    // created after the call.
    const QLocale locale;
    EXPECT_EQ(locale.decimalPoint(), QStringLiteral(","));
    EXPECT_EQ(locale.groupSeparator(), QString(QChar(0x00A0)));
    EXPECT_EQ(locale.toString(1234.5, 'f', 2), QStringLiteral("1\u00A0234,50"));
    bool ok = false;
    EXPECT_EQ(locale.toDouble(QStringLiteral("12,5"), &ok), 12.5);
    EXPECT_TRUE(ok);
    // The year has four digits, so the short format can be read back below without guessing the
    // century.
    EXPECT_EQ(locale.toString(QDate(2024, 12, 31), QLocale::ShortFormat), QStringLiteral("31.12.2024"));
    EXPECT_EQ(locale.toDate(QStringLiteral("31.12.2024"), QLocale::ShortFormat), QDate(2024, 12, 31));
    char buf[16];
    // The C library must keep the decimal point even though QLocale now writes a comma; otherwise
    // numbers formatted through printf would change with the region.
    std::snprintf(buf, sizeof buf, "%.1f", 1.5);
    EXPECT_STREQ(buf, "1.5");
}

} // namespace
