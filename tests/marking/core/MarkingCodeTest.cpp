/*
 * Checks the text handling of marking codes in both directions: building the DataMatrix text from
 * a 27-character SGTIN, and bringing scanned or typed input back to the plain code. For output,
 * BuildDataMatrixText looks the SGTIN up in a tag map and falls back to the placeholder tail. For
 * input, PrepareScannedCode gives the combined result of steps also tested alone: undoing the
 * Russian layout, then removing separators with NormalizeKiz. The patterns decide which form a
 * text has, so most cases sit just inside or just outside a length or character set.
 */
#include "marking/core/MarkingCode.h"


#include <gtest/gtest.h>

using namespace kel::marking;

namespace {

const QString kGtin = QStringLiteral("04602193010714");
const QString kSerial = QStringLiteral("2PA4dRT8cWx1k");
const QString kKey = QStringLiteral("EE06");
const QString kCheck = QStringLiteral("yeRvlBcPo+BOT5hMR8DUDpBzKFwha2t6RMk3QzVkPLoB");
const QString kSgtin = kGtin + kSerial;
// The full form: 2 + 14 + 2 + 13 characters up to the end of the serial, then 6 for the 91 element
// and 46 for the 92 element, 83 in all.
const QString kFull = QStringLiteral("01") + kGtin + QStringLiteral("21") + kSerial + QStringLiteral("91") + kKey
                      + QStringLiteral("92") + kCheck;
// The short form has the same first 31 characters, then 93 and a four-character check code, 37 in
// all.
const QString kShort = QStringLiteral("01") + kGtin + QStringLiteral("21") + kSerial + QStringLiteral("93a%B2");

// A full code with the given text in each of the three places where a separator can stand; three
// empty strings give kFull. The check code can be replaced to spoil the length.
QString full(const QString& before21, const QString& before91, const QString& before92, const QString& check = kCheck)
{
    return QStringLiteral("01") + kGtin + before21 + QStringLiteral("21") + kSerial + before91 + QStringLiteral("91")
           + kKey + before92 + QStringLiteral("92") + check;
}

// What the keys of a US-layout text type when the Russian layout is active, key row by key row.
QString typedInRussianLayout(const QString& latin)
{
    // The two strings are parallel: a character and its counterpart have the same index, so an
    // insertion in one needs its partner in the other. P gives З, and the slash gives a dot.
    static const QString us = QStringLiteral(u"`qwertyuiop[]asdfghjkl;'zxcvbnm,./~QWERTYUIOP{}ASDFGHJKL:\"ZXCVBNM<>?@#$^&|");
    static const QString ru = QStringLiteral(u"ёйцукенгшщзхъфывапролджэячсмитьбю.ЁЙЦУКЕНГШЩЗХЪФЫВАПРОЛДЖЭЯЧСМИТЬБЮ,\"№;:?/");
    QString out = latin;
    for (QChar& c : out) {
        const auto at = us.indexOf(c);
        // Characters not in the table, such as digits, are the same in both layouts and stay.
        if (at >= 0)
            c = ru.at(at);
    }
    return out;
}

} // namespace

TEST(MarkingCodeForms, TestDataHasTheFormLengths)
{
    // The tests below cut and index by these lengths, so a changed constant fails here first with
    // a clear cause.
    EXPECT_EQ(kSgtin.size(), 27);
    EXPECT_EQ(kFull.size(), 83);
    EXPECT_EQ(kShort.size(), 37);
    EXPECT_EQ(kCheck.size(), 44);
}

TEST(BuildDataMatrixText, StoredFullCodeGivesItsOwnElements)
{
    const FullTagMap tags{{kSgtin, kFull}};
    const QString text = BuildDataMatrixText(kSgtin, tags);
    EXPECT_EQ(text, QStringLiteral("01") + kGtin + QStringLiteral("21") + kSerial + GS + QStringLiteral("91") + kKey + GS
                        + QStringLiteral("92") + kCheck);
    ASSERT_EQ(text.size(), 85);
    // The first element pair takes 31 characters, so GS is at 31. The 91 element fills 32 to 37,
    // the second GS is at 38, and the 92 element runs from 39 to the end at 85.
    EXPECT_EQ(text.at(31), GS);
    EXPECT_EQ(text.at(38), GS);
}

TEST(BuildDataMatrixText, UnknownCodeTakesThePlaceholderTail)
{
    const QString text = BuildDataMatrixText(kSgtin, FullTagMap{});
    ASSERT_EQ(text.size(), 85);
    EXPECT_EQ(text.at(31), GS);
    EXPECT_EQ(text.at(38), GS);
    EXPECT_EQ(text.mid(32, 6), PlaceholderTail.left(6));
    // The last 46 characters are 92 and its 44-character code; with the first 6 they make up the
    // whole tail of 52.
    EXPECT_EQ(text.mid(39), PlaceholderTail.right(46));
    // Without its separators the text is a plain full code whose tail is the placeholder.
    QString plain = text;
    plain.remove(GS);
    EXPECT_TRUE(FullCodePattern().match(plain).hasMatch());
    EXPECT_EQ(plain.right(52), PlaceholderTail);
}

TEST(BuildDataMatrixText, ProgramWideMapIsOnlyRead)
{
    // The map is shared by the whole program, so the test empties it before and after; entries
    // left by another test would change the result.
    full_tags.clear();
    EXPECT_EQ(BuildDataMatrixText(kSgtin).mid(32, 6), PlaceholderTail.left(6));
    // A lookup with operator[] would have added an empty entry for the unknown code, which would
    // then look like a known one.
    EXPECT_TRUE(full_tags.empty());
    full_tags[kSgtin] = kFull;
    EXPECT_EQ(BuildDataMatrixText(kSgtin).mid(32, 6), QStringLiteral("91") + kKey);
    full_tags.clear();
}

TEST(BuildDataMatrixText, ShortArgumentIsCutByPosition)
{
    // A text shorter than an SGTIN is not refused: the fixed parts are still written around
    // whatever there is, here nothing.
    EXPECT_EQ(BuildDataMatrixText(QString(), FullTagMap{}),
              QStringLiteral("0121") + GS + PlaceholderTail.left(6) + GS + PlaceholderTail.right(46));
    // All four characters fall within the first 14, so they land after 01 and nothing is left for
    // the serial after 21.
    EXPECT_EQ(BuildDataMatrixText(QStringLiteral("0460"), FullTagMap{}).left(8), QStringLiteral("01046021"));
}

TEST(PlaceholderTail, IsAKeyIdAndABase64Code)
{
    EXPECT_EQ(PlaceholderTail.size(), 52);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^91[A-Za-z0-9]{4}92[A-Za-z0-9+/]{43}[A-Za-z0-9+/=]$"))
                    .match(PlaceholderTail)
                    .hasMatch());
}

TEST(ExtractSgtin, FullAndShortCodesGiveTheSameSgtin)
{
    // GTIN and serial stand at the same places in both forms, so the differing tails do not
    // matter.
    EXPECT_EQ(ExtractSgtin(kFull), kSgtin);
    EXPECT_EQ(ExtractSgtin(kShort), kSgtin);
}

TEST(RecognisingPatterns, MatchTheirForms)
{
    struct Case {
        const QRegularExpression& re;
        QString text;
        bool match;
    };
    // Barcodes are 12 or 13 digits, with a miss on either side. The serial row with punctuation
    // has exactly 13 characters, so it fails if one of them leaves the allowed set. The prefix
    // pattern accepts both code forms but only from the first character.
    const Case cases[] = {
        {BarcodePattern(), QStringLiteral("460123456789"), true},
        {BarcodePattern(), QStringLiteral("4601234567893"), true},
        {BarcodePattern(), QStringLiteral("46012345678"), false},
        {BarcodePattern(), QStringLiteral("46012345678931"), false},
        {SgtinPattern(), kSgtin, true},
        {SgtinPattern(), kGtin + QStringLiteral("2PA4dRT8cWx1;"), false},   // ';' is not a serial character
        {SgtinPattern(), kGtin + QStringLiteral("2PA4dRT8cWx1#"), false},
        {SgtinPattern(), kGtin + QStringLiteral("!\"%&'()*+,-./"), true},
        {FullCodePattern(), kFull, true},
        {FullCodePattern(), kFull.left(82), false},
        {FullCodePattern(), kShort, false},
        {FullCodePattern(), kFull + QLatin1Char('\n'), true},   // "$" also stands before a final line break
        {CodePrefixPattern(), kFull, true},
        {CodePrefixPattern(), kShort, true},
        {CodePrefixPattern(), QStringLiteral("x") + kFull, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.re.match(c.text).hasMatch(), c.match) << c.re.pattern().toStdString() << " / " << c.text.toStdString();
    // The groups hold the bare values without 01, 21, 91 and 92; code that uses them relies on
    // this order.
    const auto m = FullCodePattern().match(kFull);
    EXPECT_EQ(m.captured(1), kGtin);
    EXPECT_EQ(m.captured(2), kSerial);
    EXPECT_EQ(m.captured(3), kKey);
    EXPECT_EQ(m.captured(4), kCheck);
}

TEST(NormalizeKiz, EverySeparatorPlaceTakesNothingSlashDotOrGs)
{
    // Four choices in three places give 64 full codes. Places are independent, so a code may mix
    // separators or have only some of them.
    const QString seps[] = {QString(), QStringLiteral("/"), QStringLiteral("."), QStringLiteral("[GS]")};
    for (const QString& a : seps) {
        for (const QString& b : seps) {
            for (const QString& c : seps) {
                QString text = full(a, b, c);
                NormalizeKiz(text);
                EXPECT_EQ(text, kFull) << a.toStdString() << b.toStdString() << c.toStdString();
            }
            // The short form has just two separator places, so it is built outside the innermost
            // loop, 16 times.
            QString text = QStringLiteral("01") + kGtin + a + QStringLiteral("21") + kSerial + b + QStringLiteral("93a%B2");
            NormalizeKiz(text);
            EXPECT_EQ(text, kShort) << a.toStdString() << b.toStdString();
        }
    }
}

TEST(NormalizeKiz, TextsOfNoCodeFormStayUnchanged)
{
    // The separators go only if the whole text fits a form: with a check code of 43 or 45
    // characters even the valid ones stay. Codes that are already plain also come back as they
    // were, so normalizing twice does no harm.
    const QString unchanged[] = {
        full(QStringLiteral("/"), QStringLiteral("[GS]"), QString(), kCheck.left(43)),
        full(QStringLiteral("/"), QStringLiteral("[GS]"), QString(), kCheck + QLatin1Char('A')),
        QStringLiteral("01") + kGtin + QStringLiteral("21") + kSerial + QStringLiteral("93a;B2"),   // ';' in the check code
        full(QStringLiteral("-"), QString(), QString()),                                          // no separator of the list
        full(QStringLiteral("[gs]"), QString(), QString()),                                       // "[GS]" is exact
        full(QString(), QString(GS), QString()),                                                  // the GS character itself
        kSgtin,
        QStringLiteral("4601234567893"),
        kFull,
        kShort,
        QString(),
    };
    for (const QString& input : unchanged) {
        QString text = input;
        NormalizeKiz(text);
        EXPECT_EQ(text, input) << input.toStdString();
    }
}

TEST(NormalizeKiz, SerialMayHoldSemicolonAndComma)
{
    // SgtinPattern refuses a semicolon in the serial, but separator removal must accept it, or
    // such a code would keep its slashes.
    const QString serial = QStringLiteral("2PA4d;T8c,x1k");
    QString text = QStringLiteral("01") + kGtin + QStringLiteral("/21") + serial + QStringLiteral("/91") + kKey
                   + QStringLiteral("/92") + kCheck;
    NormalizeKiz(text);
    EXPECT_EQ(text, QStringLiteral("01") + kGtin + QStringLiteral("21") + serial + QStringLiteral("91") + kKey
                        + QStringLiteral("92") + kCheck);
}

TEST(LatinFromRussianLayout, LatinTextIsLeftAsItIs)
{
    // These punctuation marks would change in a text typed with the Russian layout; without a
    // Russian letter there is no sign of that, so they must stay.
    const QString latin = QStringLiteral("0104602193010714.21,abc/DEF;\"?:");
    EXPECT_EQ(LatinFromRussianLayout(latin), latin);
}

TEST(LatinFromRussianLayout, OneRussianLetterConvertsTheWholeText)
{
    // The letter ж shows that the Russian layout was active, so the dot becomes a slash and the
    // comma a question mark, while the Latin letters stay.
    EXPECT_EQ(LatinFromRussianLayout(QStringLiteral("a.b,cж")), QStringLiteral("a/b?c;"));
    EXPECT_EQ(LatinFromRussianLayout(QStringLiteral("Й\";:?/№")), QStringLiteral("Q@$^&|#"));   // a capital counts too
    // Only Ё changes here; the other characters, GS included, come from the same keys in both
    // layouts.
    EXPECT_EQ(LatinFromRussianLayout(QStringLiteral("Ё1-=\\!%*()_+ ") + GS), QStringLiteral("~1-=\\!%*()_+ ") + GS);
}

TEST(LatinFromRussianLayout, CodeTypedWithTheRussianLayoutBecomesTheCode)
{
    // The layout has to be undone before the separators are removed: with Russian letters in it
    // the text fits no code form, and NormalizeKiz would leave it alone.
    const QString typed = typedInRussianLayout(full(QStringLiteral("/"), QStringLiteral("/"), QStringLiteral("/")));
    EXPECT_TRUE(typed.contains(QStringLiteral("З")));   // the serial's P
    EXPECT_TRUE(typed.contains(QLatin1Char('.')));      // "/" comes out as "."
    QString text = LatinFromRussianLayout(typed);
    EXPECT_EQ(text, full(QStringLiteral("/"), QStringLiteral("/"), QStringLiteral("/")));
    NormalizeKiz(text);
    EXPECT_EQ(text, kFull);
}

TEST(PrepareScannedCode, CleansEveryScannedForm)
{
    // Building and cleaning must be inverse: the 85-character text loses its two GS and is the
    // stored 83-character code again.
    const QString dm = BuildDataMatrixText(kSgtin, FullTagMap{{kSgtin, kFull}});
    struct Case {
        QString input;
        QString expected;
    };
    // A full code with one extra character is 84 long, whether that is a stray first character or
    // a separator inside, so length alone must not decide to cut the first one. A bare SGTIN and a
    // barcode pass through unchanged.
    const Case cases[] = {
        {dm, kFull},
        {QStringLiteral("]") + kFull, kFull},                                          // one stray leading character
        {full(QStringLiteral("/"), QString(), QString()), kFull},                      // 84 long, but no stray character
        {QString(GS) + GS + kFull.left(31) + GS + GS + GS + kFull.mid(31), kFull},     // runs of GS vanish whole
        {typedInRussianLayout(full(QStringLiteral("."), QStringLiteral("/"), QString())), kFull},
        {typedInRussianLayout(kShort), kShort},
        {kSgtin, kSgtin},
        {QStringLiteral("4601234567893"), QStringLiteral("4601234567893")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PrepareScannedCode(c.input), c.expected) << c.input.toStdString();
}
