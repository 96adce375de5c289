/*
 * Checks ParseTagBarCode and GroupGS against hand-written cases, texts built by
 * BuildDataMatrixText, pictures drawn by zint and decoded by a separate reader process, and seeded
 * random texts. Where the outcome is known in full, expectTag parses one text and compares the tag
 * with an Expected, often made by marking() from the shared constants. The random test has no
 * expected values, so it checks only the shape an accepted result must have.
 */
#include "receipt/TagFunc.h"
#include "FuzzSeed.h"

#include "marking/core/MarkingCode.h"

#include "TestEnv.h"

#include <QDir>
#include <QProcess>

#include <zint.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace kel::pos;

// GoogleTest finds PrintTo by argument-dependent lookup, so it must sit in the namespace of QDate.
// Without it a failed date comparison would show raw bytes. A null date prints as an empty text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QDate& d, std::ostream* os) { *os << d.toString(Qt::ISODate).toStdString(); }
QT_END_NAMESPACE

namespace {

// These constants are built at start-up from top to bottom, so each must stay below the ones it
// joins. The cases rely on their lengths: 14 for the GTIN, 13 for the serial, 4 for the key, 44
// for the sign.
const QString GS = QString(TagGroupSeparator);
const QString kGtin = QStringLiteral("04602193010710");
const QString kSerial = QStringLiteral("2PA4dRT8cWx1k");
const QString kKey = QStringLiteral("EE06");
const QString kSign = QStringLiteral("yeRvlBcPo+BOT5hMR8DUDpBzKFwha2t6RMk3QzVkPLoB");
const QString kSgtin = kGtin + kSerial;
const QString kSscc = QStringLiteral("146000000000000017");

// 01 GTIN 21 serial <GS> 91 key <GS> 92 sign, as a GS1 DataMatrix scanner sends it.
const QString kScanned = QStringLiteral("01") + kGtin + QStringLiteral("21") + kSerial + GS + QStringLiteral("91")
                         + kKey + GS + QStringLiteral("92") + kSign;

// Cases fill this by position, so the field order is part of them: a package code has its SSCC
// fourth, after two empty fields.
struct Expected {
    bool result;
    QString gtin, usn, sscc, key, sign, batch;
    QDate expDate;
};

// An argument left out means the usual key or sign, while {} means that the element must come back
// empty: marking(kKey, {}) expects a key without a sign.
Expected marking(QString key = kKey, QString sign = kSign, QString batch = {}, QDate exp = {})
{
    return {true, kGtin, kSerial, {}, std::move(key), std::move(sign), std::move(batch), exp};
}

void expectTag(const QString& what, const QString& text, bool manual, const Expected& e)
{
    TTagBarCode tag;
    const bool result = ParseTagBarCode(text, tag, manual);
    SCOPED_TRACE(what.toStdString() + ": " + QString(text).replace(GS, QStringLiteral("<GS>")).toStdString());
    EXPECT_EQ(result, e.result);
    // For a refused text the fields are not compared here; EmptiesTheTagFirst covers what the tag
    // holds then.
    if (!e.result)
        return;
    EXPECT_EQ(tag.GTIN, e.gtin);
    EXPECT_EQ(tag.USN, e.usn);
    EXPECT_EQ(tag.SSCC, e.sscc);
    EXPECT_EQ(tag.Key, e.key);
    EXPECT_EQ(tag.Sign, e.sign);
    EXPECT_EQ(tag.Batch, e.batch);
    EXPECT_EQ(tag.ExpDate, e.expDate);
    if (!e.gtin.isEmpty()) {
        EXPECT_EQ(tag.SGTIN(), e.gtin + e.usn);
    }
}

QString code(std::initializer_list<QString> parts)
{
    QString s;
    for (const QString& p : parts)
        s += p;
    return s;
}

// Single elements without separators, so that each case places its own. The key has four
// characters, which is how e91 followed directly by e92 can still be split.
const QString e01 = QStringLiteral("01") + kGtin;
const QString e21 = QStringLiteral("21") + kSerial;
const QString e91 = QStringLiteral("91") + kKey;
const QString e92 = QStringLiteral("92") + kSign;

TEST(ParseTagBarCode, CasesAndGs1Variants)
{
    struct Case {
        const char* what;
        QString text;
        bool manual;
        Expected expected;
    };
    const Expected no{false, {}, {}, {}, {}, {}, {}, {}};
    // Many rows are near misses, where one detail decides the result. Day 00 means the last day of
    // the month: 17240200 gives 29 February 2024 and 17251200 gives 31 December 2025, while
    // 17250631 is refused because June has 30 days. The identifier ]C1 is refused before a marking
    // code but accepted before a package code. An unknown element such as 2407003ABC is skipped up
    // to its separator, and the 91 after it is still read.
    const Case cases[] = {
        {"GS1 DataMatrix identifier", QStringLiteral("]d2") + kScanned, false, marking()},
        {"no identifier", kScanned, false, marking()},
        {"GS1-128 identifier", QStringLiteral("]C1") + kScanned, false, no},
        {"GS1 QR identifier", QStringLiteral("]Q3") + kScanned, false, no},
        {"DataMatrix without FNC1", QStringLiteral("]d1") + kScanned, false, no},
        {"91 directly followed by 92", code({e01, e21, GS, e91, e92}), false, marking()},
        {"all separators left out", code({e01, e21, e91, e92}), false, marking()},
        {"key shorter than four", code({e01, e21, GS, QStringLiteral("91EE0"), GS, e92}), false, no},
        {"key with a sign", code({e01, e21, GS, QStringLiteral("91EE-6"), GS, e92}), false, no},
        {"sign missing after 92", code({e01, e21, GS, e91, GS, QStringLiteral("92")}), false, no},
        {"sign at the end, key only", code({e01, e21, GS, e91}), false, marking(kKey, {})},
        {"no 91 or 92", code({e01, e21}), false, marking({}, {})},
        {"leading FNC1 and trailing blanks", code({GS, kScanned, QStringLiteral("\r\n \t")}), false, marking()},
        {"identifier, then blanks", code({QStringLiteral("]d2 "), kScanned}), false, marking()},
        {"package code", QStringLiteral("00") + kSscc, false, {true, {}, {}, kSscc, {}, {}, {}, {}}},
        {"package code typed with a trailing blank", QStringLiteral("00") + kSscc + QStringLiteral(" "), true,
         {true, {}, {}, kSscc, {}, {}, {}, {}}},
        {"package code as GS1-128", QStringLiteral("]C100") + kSscc, false, {true, {}, {}, kSscc, {}, {}, {}, {}}},
        {"package code one digit long", QStringLiteral("00") + kSscc + QStringLiteral("5"), false, no},
        {"printed identifier typed", kSgtin, true, marking({}, {})},
        {"printed identifier typed with blanks", QStringLiteral(" ") + kSgtin + QStringLiteral(" "), true,
         marking({}, {})},
        {"printed identifier scanned", kSgtin, false, no},
        {"printed identifier typed, letters in the GTIN", QStringLiteral("0460219301071A") + kSerial, true, no},
        {"serial with a blank", code({e01, QStringLiteral("212PA4dR 8cWx1k"), GS, e91, GS, e92}), false, no},
        {"serial with a Cyrillic letter", code({e01, QStringLiteral(u"212PA4dRЖ8cWx1k"), GS, e91}), false, no},
        {"serial of the edge characters", code({e01, QStringLiteral("21!~!~!~!~!~!~\x7F")}), false,
         {true, kGtin, QStringLiteral("!~!~!~!~!~!~\x7F"), {}, {}, {}, {}, {}}},
        {"serial cut short", code({e01, QStringLiteral("17261130"), QStringLiteral("212PA4dRT8cWx1")}), false, no},
        {"GTIN with a letter", code({QStringLiteral("010460219301071O"), e21, GS, e91}), false, no},
        {"GTIN cut short at the end", code({e01, e21, GS, QStringLiteral("0112345")}), false, no},
        {"single character at the end is element 1", code({e01, e21, GS, QStringLiteral("1")}), false, no},
        {"expiry and batch after the serial", code({e01, e21, QStringLiteral("17261130"), QStringLiteral("10AB12c"),
                                                    GS, e91, GS, e92}),
         false, marking(kKey, kSign, QStringLiteral("AB12c"), QDate(2026, 11, 30))},
        {"expiry and batch before the serial", code({e01, QStringLiteral("17250631"), QStringLiteral("10X1"), GS,
                                                     e21, GS, e91, GS, e92}),
         false, no},
        {"expiry and batch before the serial, valid date", code({e01, QStringLiteral("17250630"),
                                                                 QStringLiteral("10X1"), GS, e21, GS, e91, GS, e92}),
         false, marking(kKey, kSign, QStringLiteral("X1"), QDate(2025, 6, 30))},
        {"expiry day 00 is the month's last day", code({e01, e21, QStringLiteral("17240200"), GS, e91}), false,
         marking(kKey, {}, {}, QDate(2024, 2, 29))},
        {"expiry day 00 in December", code({e01, e21, QStringLiteral("17251200")}), false,
         marking({}, {}, {}, QDate(2025, 12, 31))},
        {"expiry month 13", code({e01, e21, QStringLiteral("17251301"), GS, e91}), false, no},
        {"expiry month 00", code({e01, e21, QStringLiteral("17250001"), GS, e91}), false, no},
        {"expiry 29 February of a common year", code({e01, e21, QStringLiteral("17250229")}), false, no},
        {"expiry with a letter", code({e01, e21, QStringLiteral("172512O1"), GS, e91}), false, no},
        {"expiry cut short", code({e01, e21, GS, QStringLiteral("1725123")}), false, no},
        {"batch of 20", code({e01, e21, QStringLiteral("10ABCDEFGHIJ0123456789"), GS, e91}), false,
         marking(kKey, {}, QStringLiteral("ABCDEFGHIJ0123456789"))},
        {"batch of 21", code({e01, e21, QStringLiteral("10ABCDEFGHIJ0123456789X"), GS, e91}), false, no},
        {"batch with a hyphen", code({e01, e21, QStringLiteral("10AB-12"), GS, e91}), false, no},
        {"empty batch", code({e01, e21, QStringLiteral("10"), GS, e91}), false, no},
        {"only 01 and 10", code({e01, QStringLiteral("10ABCDEF123456789")}), false, no},
        {"unknown element skipped", code({e01, e21, GS, QStringLiteral("2407003ABC"), GS, e91, GS, e92}), false,
         marking()},
        {"non-numeric element skipped", code({e01, e21, GS, QStringLiteral("XYZ12"), GS, e91}), false,
         marking(kKey, {})},
        {"serial first", code({e21, GS, e01, GS, e91, GS, e92}), false, no},
        {"19 characters", kScanned.left(19), false, no},
        {"empty", QString(), false, no},
        {"blanks only", QString(40, QLatin1Char(' ')), true, no},
    };
    for (const Case& c : cases)
        expectTag(QString::fromUtf8(c.what), c.text, c.manual, c.expected);
}

TEST(ParseTagBarCode, EmptiesTheTagFirst)
{
    // Each field starts filled, so one that a refused parse leaves untouched shows up below.
    TTagBarCode tag{kGtin, kSerial, kSscc, kSign, kKey, QStringLiteral("B1"), QDate(2030, 1, 1)};
    EXPECT_FALSE(ParseTagBarCode(QStringLiteral("short"), tag, false));
    EXPECT_TRUE(tag.GTIN.isEmpty() && tag.USN.isEmpty() && tag.SSCC.isEmpty() && tag.Sign.isEmpty()
                && tag.Key.isEmpty() && tag.Batch.isEmpty());
    EXPECT_TRUE(tag.ExpDate.isNull());
    EXPECT_TRUE(tag.SGTIN().isEmpty());

    // The tag is empty by now, so Batch is filled again: a value left from an earlier code must
    // not survive an accepted parse either.
    tag.Batch = QStringLiteral("OLD");
    ASSERT_TRUE(ParseTagBarCode(QStringLiteral("00") + kSscc, tag, false));
    EXPECT_TRUE(tag.Batch.isEmpty());
    EXPECT_TRUE(tag.GTIN.isEmpty());
}

// Qt compares null and empty strings as equal, so the last two checks accept either one.
TEST(GroupGS, TextUpToTheFirstSeparator)
{
    EXPECT_EQ(GroupGS(QStringLiteral("AB") + GS + QStringLiteral("CD") + GS), QStringLiteral("AB"));
    EXPECT_EQ(GroupGS(QStringLiteral("ABCD")), QStringLiteral("ABCD"));
    EXPECT_EQ(GroupGS(GS + QStringLiteral("CD")), QString());
    EXPECT_EQ(GroupGS(QString()), QString());
}

// The texts KelShowDataMatrix draws and types into the register: with the code's own 91 and 92,
// and with its stand-in tail when the full code is not known.
TEST(ParseTagBarCode, ReadsTheTextsKelShowDataMatrixBuilds)
{
    const QString plainFull = code({e01, e21, e91, e92});
    const QString withOwnTail = kel::marking::BuildDataMatrixText(kSgtin, {{kSgtin, plainFull}});
    // 16 characters for 01 and GTIN, 15 for 21 and serial, 6 for 91 and key, 46 for 92 and sign
    // make 83, the length of plainFull. The two more are the separators the builder puts before 91
    // and 92.
    ASSERT_EQ(withOwnTail.size(), 85);
    expectTag(QStringLiteral("own tail"), withOwnTail, false, marking());
    expectTag(QStringLiteral("own tail, identifier"), QStringLiteral("]d2") + withOwnTail, false, marking());
    expectTag(QStringLiteral("plain full code"), plainFull, false, marking());

    const QString withStandIn = kel::marking::BuildDataMatrixText(kSgtin, kel::marking::FullTagMap{});
    ASSERT_EQ(withStandIn.size(), 85);
    const QString tail = kel::marking::PlaceholderTail;
    // The tail is 91, key, 92, sign with no separators, so the key starts at index 2 and the sign
    // at 2 + 4 + 2 = 8.
    expectTag(QStringLiteral("stand-in tail"), withStandIn, false, marking(tail.mid(2, 4), tail.mid(8)));
}

// ---- a symbol drawn by zint and read back by ZXingReader

QString runZXing(const QStringList& args)
{
    // A timeout or a non-zero exit code is recorded as a failure but does not stop the caller,
    // which can then receive an empty text and has to check for it.
    QProcess reader;
    reader.start(QStringLiteral(ZXING_READER), args);
    EXPECT_TRUE(reader.waitForFinished(30000));
    EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    // Latin-1 maps each byte to one character of the same value, so separator bytes reach the
    // parser unchanged.
    return QString::fromLatin1(reader.readAllStandardOutput());
}

// Writes the GS1 element string (AIs in square brackets) as a GS1 DataMatrix picture.
bool writeGs1DataMatrix(const QByteArray& data, const QString& path)
{
    // The symbol is owned here and has to be deleted once it exists. In GS1 mode zint reads the
    // brackets as marks around the identifiers, not as data, and adds the separators itself.
    zint_symbol* symbol = ZBarcode_Create();
    if (!symbol)
        return false;
    symbol->symbology = BARCODE_DATAMATRIX;
    symbol->input_mode = GS1_MODE;
    symbol->option_3 = DM_SQUARE;
    symbol->scale = 4;
    symbol->whitespace_width = 4;   // the quiet zone a reader needs
    symbol->whitespace_height = 4;
    const QByteArray file = QDir::toNativeSeparators(path).toLocal8Bit();
    std::snprintf(symbol->outfile, sizeof symbol->outfile, "%s", file.constData());
    const int rc = ZBarcode_Encode_and_Print(symbol, reinterpret_cast<const unsigned char*>(data.constData()),
                                             int(data.size()), 0);
    // Warnings from zint are non-zero too and count as failures. errtxt lies inside the symbol, so
    // it must be read before the delete.
    if (rc != 0)
        ADD_FAILURE() << "zint: " << symbol->errtxt;
    ZBarcode_Delete(symbol);
    return rc == 0;
}

TEST(ParseTagBarCode, ReadsWhatAnIndependentDecoderReadsFromAGs1DataMatrix)
{
    struct Case {
        const char* gs1;
        Expected expected;
    };
    // No separators are written here: zint adds one after batch AB12c, whose length may vary. In
    // the last case day 00 of February 2027 is read as the 28th.
    const Case cases[] = {
        {"[01]04602193010710[21]2PA4dRT8cWx1k[91]EE06[92]yeRvlBcPo+BOT5hMR8DUDpBzKFwha2t6RMk3QzVkPLoB", marking()},
        {"[01]04602193010710[17]261130[10]AB12c[21]2PA4dRT8cWx1k[91]EE06[92]"
         "yeRvlBcPo+BOT5hMR8DUDpBzKFwha2t6RMk3QzVkPLoB",
         marking(kKey, kSign, QStringLiteral("AB12c"), QDate(2026, 11, 30))},
        {"[01]04602193010710[21]2PA4dRT8cWx1k[17]270200", marking({}, {}, {}, QDate(2027, 2, 28))},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString path = kel::test::TestEnv::tempDir() + QStringLiteral("/gs1dm%1.png").arg(++n);
        ASSERT_TRUE(writeGs1DataMatrix(QByteArray(c.gs1), path)) << c.gs1;
        // The reader runs twice on one picture, first for the symbology identifier, then for the
        // bare data. That data lacks the identifier, so ]d2 is put in front again before parsing.
        const QString report = runZXing({QStringLiteral("-format"), QStringLiteral("DataMatrix"), path});
        EXPECT_TRUE(report.contains(QStringLiteral("Identifier: ]d2"))) << report.toStdString();
        const QString bytes = runZXing({QStringLiteral("-format"), QStringLiteral("DataMatrix"),
                                        QStringLiteral("-bytes"), path});
        ASSERT_FALSE(bytes.isEmpty()) << c.gs1;
        expectTag(QString::fromLatin1(c.gs1), QStringLiteral("]d2") + bytes, false, c.expected);
    }
}

// ---- random and mutated texts

struct Gen {
    // Each draw moves this on, so adding, dropping or reordering a draw changes the later texts of
    // a given seed.
    std::mt19937_64 rng;
    explicit Gen(std::uint64_t seed) : rng(seed) {}
    // Gives 0 to n - 1. n must be positive, because 0 would divide by zero.
    int below(int n) { return int(rng() % std::uint64_t(n)); }
    QChar anyChar()
    {
        // Six draws of eight come from this pool. Its repeated digits and three added separators
        // make identifiers and element ends more frequent.
        static const QString pool = QStringLiteral(u"0123456789012345678901ABCXYZabcxyz!~+/ ]ЖёЯ\x7F\x80\t\r\n")
                                    + GS + GS + GS;
        switch (below(8)) {
        case 0: return QChar(char16_t(below(0x10000)));  // any code unit, lone surrogates too
        case 1: return QChar(char16_t(below(33)));
        default: return pool.at(below(int(pool.size())));
        }
    }
    QString anyText(int maxLen)
    {
        QString s;
        for (int i = below(maxLen + 1); i > 0; --i)
            s += anyChar();
        return s;
    }
    QString digits(int n)
    {
        QString s;
        for (; n > 0; --n)
            s += QChar(u'0' + below(10));
        return s;
    }
    // A sequence of elements the parser knows and some it does not, with or without separators.
    QString elements()
    {
        static const char* const ais[] = {"01", "21", "17", "10", "91", "92", "00", "24", "93", "1", "XY"};
        QString s = below(3) ? QStringLiteral("01") + digits(14) : QString();
        // Counts down to 0 inclusive: a draw of 0 gives one element, a draw of 6 gives seven.
        for (int i = below(7); i >= 0; --i) {
            s += QLatin1String(ais[below(int(std::size(ais)))]);
            // Values are cut at random lengths: left() of 13 or more keeps the whole serial and 44
            // or more the whole sign, while smaller numbers give a truncated one.
            switch (below(4)) {
            case 0: s += digits(below(16)); break;
            case 1: s += kSerial.left(below(16)); break;
            case 2: s += anyText(15); break;
            default: s += kSign.left(below(46)); break;
            }
            if (below(2))
                s += GS;
        }
        return s;
    }
    QString mutate(QString s)
    {
        for (int i = below(4) + 1; i > 0; --i) {
            // An empty text gets position 0, since below() cannot take 0. Removing, inserting and
            // truncating there is harmless, but overwriting needs the check in case 2.
            const int at = s.isEmpty() ? 0 : below(int(s.size()));
            switch (below(7)) {
            case 0: s.remove(at, 1); break;
            case 1: s.insert(at, anyChar()); break;
            case 2: if (!s.isEmpty()) s[at] = anyChar(); break;
            case 3: s.truncate(at); break;
            case 4: s.insert(at, s.mid(below(int(s.size()) + 1), below(20))); break;
            case 5: s.insert(at, GS); break;
            default: s.prepend(QLatin1String(below(2) ? "]d2" : "]C1")); break;
            }
        }
        return s;
    }
};

TEST(ParseTagBarCode, RandomTextsNeverThrowAndTrueResultsAreWhole)
{
    const std::uint64_t seed = kel::test::FuzzSeed(20261215);
    std::printf("random texts: seed %llu (KEL_FUZZ_SEED repeats it)\n", static_cast<unsigned long long>(seed));
    // Flushed before the first text, so that the seed is on record even if a crash ends the
    // process.
    std::fflush(stdout);

    // Valid codes of different forms, so that edits land near the border between accepted and
    // refused. kSgtin is accepted only as typed input, which is one reason manual is drawn at
    // random below.
    const std::vector<QString> samples = {
        kScanned,
        QStringLiteral("]d2") + kScanned,
        code({e01, e21, e91, e92}),
        code({e01, QStringLiteral("17261130"), QStringLiteral("10AB12c"), GS, e21, GS, e91, GS, e92}),
        QStringLiteral("00") + kSscc,
        kSgtin,
    };
    Gen g(seed);
    long markings = 0, packages = 0, refused = 0;
    const int count = kel::test::FuzzCount(200000);
    for (int i = 0; i < count; ++i) {
        QString text;
        switch (g.below(3)) {
        case 0: text = g.mutate(samples[std::size_t(g.below(int(samples.size())))]); break;
        case 1: text = g.elements(); break;
        default: text = g.anyText(120); break;
        }
        const bool manual = g.below(2) == 0;
        TTagBarCode tag;
        bool result = false;
        // An exception is recorded and the run goes on, whereas a failed ASSERT below ends the
        // test at the first bad text.
        try {
            result = ParseTagBarCode(text, tag, manual);
        } catch (...) {
            ADD_FAILURE() << "threw on text " << text.toStdString() << " (seed " << seed << ", step " << i << ")";
            continue;
        }
        if (!result) {
            ++refused;
            continue;
        }
        // Called only when an assertion fails, so passing texts cost nothing. UTF-8 cannot carry
        // lone surrogates, so for such texts the seed is the exact record.
        const auto where = [&] { return "text " + text.toStdString() + " seed " + std::to_string(seed); };
        // A filled SSCC marks a package code, which must have neither GTIN nor serial; any other
        // accepted tag must be a whole marking code.
        if (!tag.SSCC.isEmpty()) {
            ++packages;
            ASSERT_EQ(tag.SSCC.size(), 18) << where();
            ASSERT_TRUE(tag.GTIN.isEmpty() && tag.USN.isEmpty()) << where();
            continue;
        }
        ++markings;
        ASSERT_EQ(tag.GTIN.size(), 14) << where();
        // Compares with the ASCII digits, since QChar::isDigit would also accept digits of other
        // scripts.
        ASSERT_TRUE(std::all_of(tag.GTIN.begin(), tag.GTIN.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            << where();
        ASSERT_EQ(tag.USN.size(), 13) << where();
        ASSERT_EQ(tag.SGTIN().size(), 27) << where();
        ASSERT_TRUE(tag.Key.isEmpty() || tag.Key.size() == 4) << where();
        ASSERT_LE(tag.Batch.size(), 20) << where();
        ASSERT_TRUE(tag.ExpDate.isNull() || tag.ExpDate.isValid()) << where();
    }
    std::printf("random texts: %ld marking codes, %ld package codes, %ld refused\n", markings, packages, refused);
    // The run must have reached each outcome, or it tested little.
    EXPECT_GT(markings, 0);
    EXPECT_GT(packages, 0);
    EXPECT_GT(refused, 0);
}

} // namespace
