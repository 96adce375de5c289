/*
 * Checks the cp1251 and cp866 converters against each other and against fixed tables. A page table
 * holds the decode, encode and encodable functions of each code page, so the first two tests run
 * the same checks over both pages. One test pushes the 256 byte values through decode and back,
 * the next pins chosen characters to their bytes, and the last two look at replacement characters
 * and at whole receipt lines. The tests share nothing but that constant table.
 */
#include "text/CodePage.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct CodePage {
    const char* name;
    QString (*decode)(QByteArrayView);
    QByteArray (*encode)(QStringView, char);
    bool (*encodable)(QStringView);
    // Empty when the page maps all 256 bytes; otherwise the one byte that decodes to U+FFFD and
    // cannot be encoded back.
    std::optional<int> unmappedByte;
};

// The order matters: KnownCharactersSitAtTheirBytes pairs index 0 with its cp1251 column and index
// 1 with its cp866 column.
const CodePage kPages[] = {
    {"cp1251", kel::fromCp1251, kel::toCp1251, kel::isCp1251Encodable, 0x98},
    {"cp866", kel::fromCp866, kel::toCp866, kel::isCp866Encodable, std::nullopt},
};

} // namespace

TEST(CodePage, EveryMappedByteRoundTrips)
{
    for (const auto& page : kPages) {
        SCOPED_TRACE(page.name);
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all.append(char(b));
        const QString decoded = page.decode(all);
        ASSERT_EQ(decoded.size(), 256);

        for (int b = 0; b < 256; ++b) {
            const QChar c = decoded[b];
            // An empty optional never equals an int, so for cp866 this branch is not taken and
            // each byte must round-trip.
            if (b == page.unmappedByte) {
                EXPECT_EQ(c, QChar(QChar::ReplacementCharacter));
                EXPECT_FALSE(page.encodable(QStringView(&c, 1)));
                continue;
            }
            EXPECT_EQ(page.encode(QStringView(&c, 1), '?'), QByteArray(1, char(b))) << "byte " << b;
            if (b < 0x80) {
                EXPECT_EQ(c.unicode(), b) << "ASCII byte " << b;
            }
        }

        QByteArray expected = all;
        // For cp1251 the decoded text holds U+FFFD at index 0x98, so encoding it with '#' gives
        // back the input except for '#' at that index.
        if (page.unmappedByte)
            expected[*page.unmappedByte] = '#';
        EXPECT_EQ(page.encode(decoded, '#'), expected);
        EXPECT_EQ(page.encodable(decoded), !page.unmappedByte.has_value());
    }
}

TEST(CodePage, KnownCharactersSitAtTheirBytes)
{
    // -1: the code page has no byte for the character.
    struct Case { char16_t ch; int cp1251; int cp866; };
    // Both sides of the gap in cp866 are here: lower-case п sits at 0xAF, but р goes on at 0xE0,
    // after the box-drawing characters.
    const Case cases[] = {
        {u'А', 0xC0, 0x80}, {u'Я', 0xDF, 0x9F}, {u'а', 0xE0, 0xA0}, {u'п', 0xEF, 0xAF},
        {u'р', 0xF0, 0xE0}, {u'я', 0xFF, 0xEF}, {u'Ё', 0xA8, 0xF0}, {u'ё', 0xB8, 0xF1},
        {u'№', 0xB9, 0xFC}, {u'Є', 0xAA, 0xF2}, {u'є', 0xBA, 0xF3}, {u'Ї', 0xAF, 0xF4},
        {u'ї', 0xBF, 0xF5}, {u'Ў', 0xA1, 0xF6}, {u'ў', 0xA2, 0xF7}, {u'°', 0xB0, 0xF8},
        {u'·', 0xB7, 0xFA}, {u'¤', 0xA4, 0xFD}, {0x00A0, 0xA0, 0xFF},
        {u'€', 0x88, -1}, {u'‰', 0x89, -1}, {u'«', 0xAB, -1}, {u'»', 0xBB, -1},
        {u'–', 0x96, -1}, {u'—', 0x97, -1}, {u'„', 0x84, -1}, {u'“', 0x93, -1},
        {u'™', 0x99, -1}, {u'І', 0xB2, -1}, {u'і', 0xB3, -1}, {u'Ґ', 0xA5, -1},
        {u'ґ', 0xB4, -1}, {u'Ђ', 0x80, -1}, {u'џ', 0x9F, -1}, {0x00AD, 0xAD, -1},
        {u'∙', -1, 0xF9}, {u'√', -1, 0xFB}, {u'■', -1, 0xFE}, {u'░', -1, 0xB0},
        {u'│', -1, 0xB3}, {u'═', -1, 0xCD}, {u'╬', -1, 0xCE}, {u'▀', -1, 0xDF},
        {u'z', 'z', 'z'},
    };
    for (const auto& c : cases) {
        const QChar ch(c.ch);
        const QStringView text(&ch, 1);
        const int bytes[] = {c.cp1251, c.cp866};
        for (int i = 0; i < 2; ++i) {
            const CodePage& page = kPages[i];
            SCOPED_TRACE(testing::Message() << page.name << " U+" << std::hex << int(c.ch));
            if (bytes[i] < 0) {
                EXPECT_EQ(page.encode(text, '?'), QByteArray("?"));
                EXPECT_FALSE(page.encodable(text));
            } else {
                const QByteArray byte(1, char(bytes[i]));
                EXPECT_EQ(page.encode(text, '?'), byte);
                EXPECT_EQ(page.decode(byte), QString(ch));
                EXPECT_TRUE(page.encodable(text));
            }
        }
    }
}

TEST(CodePage, UnencodableCharactersBecomeOneReplacementEach)
{
    struct Case { const char16_t* text; const char* cp1251; const char* cp866; };
    // The literal with the lone surrogate is split before b, because b is a hex digit and would
    // otherwise be read as part of the escape.
    const Case cases[] = {
        {u"Цена 5 €", "\xD6\xE5\xED\xE0 5 \x88", "\x96\xA5\xAD\xA0 5 #"},
        {u"a😀b", "a#b", "a#b"},                         // a surrogate pair is one character
        {u"a\xD83D" u"b", "a#b", "a#b"},                // a lone surrogate too
        {u"中\uFFFD", "##", "##"},
        {u"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        EXPECT_EQ(kel::toCp1251(c.text, '#'), QByteArray(c.cp1251));
        EXPECT_EQ(kel::toCp866(c.text, '#'), QByteArray(c.cp866));
    }
    // Without a second argument the replacement is '?'; cp1251 has the euro sign at 0x88, so
    // nothing is replaced there.
    EXPECT_EQ(kel::toCp1251(u"€"), QByteArray("\x88"));
    EXPECT_EQ(kel::toCp866(u"€"), QByteArray("?"));
}

TEST(CodePage, IsCp1251Encodable_ChecksEveryCharacter)
{
    EXPECT_FALSE(kel::isCp1251Encodable(u"Аптека «Здоровье» — чек №15, 1 234,50 ₽")); // no rouble sign in cp1251
    EXPECT_TRUE(kel::isCp1251Encodable(u"Аптека «Здоровье» — чек №15, 1 234,50 руб."));
    EXPECT_TRUE(kel::isCp1251Encodable(u""));
    EXPECT_FALSE(kel::isCp1251Encodable(u"Ω"));
    const QString receipt = QStringLiteral("Аптека «Здоровье» — чек №15\tИтого: 1\u00A0234,50 руб.");
    EXPECT_EQ(kel::fromCp1251(kel::toCp1251(receipt)), receipt);
}
