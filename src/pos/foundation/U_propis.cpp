/*
 * Spells a money amount in Russian words, with the minor unit left in digits. MoneyPropis rounds
 * to hundredths and splits off the minor part, and loadCurrency prepares the unit's forms. Then
 * group runs over the billions, millions, thousands and units, appending to one string through
 * word. The tables are constant, so calls share no changing state.
 */
#include "U_propis.h"

#include "MixFunc.h"

#include <array>

namespace kel::pos {

namespace {

// One and two in the three genders (masculine, feminine, neuter), then 3 to 19.
const std::array<const char16_t*, 23> c102 = {
    u"один", u"два", u"одна", u"две", u"одно", u"два",
    u"три", u"четыре", u"пять", u"шесть", u"семь", u"восемь", u"девять", u"десять",
    u"одиннадцать", u"двенадцать", u"тринадцать", u"четырнадцать", u"пятнадцать",
    u"шестнадцать", u"семнадцать", u"восемнадцать", u"девятнадцать"};
const std::array<const char16_t*, 8> cTens = {
    u"двадцать", u"тридцать", u"сорок", u"пятьдесят", u"шестьдесят", u"семьдесят",
    u"восемьдесят", u"девяносто"};
const std::array<const char16_t*, 9> c900 = {
    u"сто", u"двести", u"триста", u"четыреста", u"пятьсот", u"шестьсот", u"семьсот",
    u"восемьсот", u"девятьсот"};

// Group words: the form after 1, after 2, after 3, after 4, after 0 or 5 to 20.
using GroupForms = std::array<QString, 5>;
// Lowest first: thousands, millions, billions. The first two forms carry their own numeral because
// its gender follows the noun.
const std::array<GroupForms, 3> c000 = {{
    {QStringLiteral("одна тысяча"), QStringLiteral("две тысячи"), QStringLiteral("тысячи"), QStringLiteral("тысячи"), QStringLiteral("тысяч")},
    {QStringLiteral("один миллион"), QStringLiteral("два миллиона"), QStringLiteral("миллиона"), QStringLiteral("миллиона"), QStringLiteral("миллионов")},
    {QStringLiteral("один миллиард"), QStringLiteral("два миллиарда"), QStringLiteral("миллиарда"), QStringLiteral("миллиарда"), QStringLiteral("миллиардов")},
}};

// Three forms of the unit, three of the minor unit, the unit's gender ("0" masculine, "1" feminine).
using CurrencyRow = std::array<const char16_t*, 7>;
const std::array<CurrencyRow, 2> MonDS = {{
    {u"рубль", u"рубля", u"рублей", u"коп.", u"коп.", u"коп.", u"0"},
    {u"тенге", u"тенге", u"тенге", u"тиын", u"тиын", u"тиын", u"0"},
}};
// Row of MonDS for each TCurrency value. A new currency needs an entry here as well as its row,
// since the lookup has no range check.
const std::array<int, 2> CurrInd = {0, 1};

struct Units {
    GroupForms whole;
    std::array<QString, 3> minor;
};

// Builds the same five-form layout as c000, so group treats roubles like thousands: crRUB gives
// "один рубль", "два рубля", "рубля", "рубля", "рублей".
Units loadCurrency(TCurrency currency)
{
    const CurrencyRow& row = MonDS[CurrInd[currency]];
    const int gender = QString::fromUtf16(row[6]) == u"1" ? 1 : 0;
    const QString one = QString::fromUtf16(c102[gender * 2]);
    const QString two = QString::fromUtf16(c102[gender * 2 + 1]);
    Units u;
    u.whole = {one + u' ' + QString::fromUtf16(row[0]), two + u' ' + QString::fromUtf16(row[1]),
               QString::fromUtf16(row[1]), QString::fromUtf16(row[1]), QString::fromUtf16(row[2])};
    u.minor = {QString::fromUtf16(row[3]), QString::fromUtf16(row[4]), QString::fromUtf16(row[5])};
    return u;
}

void word(QString& out, const QString& w) { out += w + u' '; }

// One group of three digits; `units` says it is the lowest group, which always gets its word.
void group(QString& out, int value, const GroupForms& forms, bool units)
{
    if (value / 100)
        word(out, QString::fromUtf16(c900[value / 100 - 1]));
    int t = value % 100;
    // 10 to 19 are single words and stay whole in t; from 20 up only the last digit remains to
    // choose the form.
    if (t >= 20) {
        word(out, QString::fromUtf16(cTens[t / 10 - 2]));
        t %= 10;
    }
    // The offset skips the six gendered entries: 3 is at index 6, 19 at 22. One and two are left
    // to the forms below.
    if (t >= 3)
        word(out, QString::fromUtf16(c102[t + 3]));
    // 21 thousand gives "двадцать" and then "одна тысяча"; 345 gives "триста сорок пять" and then
    // forms[4].
    if (t == 1)
        word(out, forms[0]);
    else if (t == 2)
        word(out, forms[1]);
    else if (t == 3 || t == 4)
        word(out, forms[t - 1]);
    else if (units || value != 0)
        word(out, forms[4]);
}

} // namespace

QString MoneyPropis(Money value, TCurrency currency)
{
    const Money v = RoundHUP(value, 2);
    const std::int64_t cents = v.abs().toScaled(-2);
    const std::int64_t whole = cents / 100;
    const int minor = int(cents % 100);
    if (whole >= 2147483648LL)
    {
        QString plain = v.toString(2, u',');
        // The comma ends the loop, so zeros of the whole part survive: "3000000000,00" ends as
        // "3000000000".
        while (plain.endsWith(u'0'))
            plain.chop(1);
        if (plain.endsWith(u','))
            plain.chop(1);
        return plain;
    }

    const Units units = loadCurrency(currency);
    QString out;
    if (whole > 0) {
        const int groups[4] = {int(whole / 1000000000), int(whole / 1000000 % 1000),
                               int(whole / 1000 % 1000), int(whole % 1000)};
        for (int g = 0; g < 3; ++g)
            if (groups[g])
                group(out, groups[g], c000[2 - g], false);
        // Runs even for a zero group, so 1000 roubles still end in "рублей". A whole part of zero
        // skips the words, leaving "50 коп." alone.
        group(out, groups[3], units.whole, true);
    }
    word(out, QStringLiteral("%1").arg(minor, 2, 10, QChar(u'0')));
    const int last = minor % 10;
    word(out, last == 1 ? units.minor[0] : (last >= 2 && last <= 4) ? units.minor[1] : units.minor[2]);
    if (v.isNegative())
        out.prepend(QStringLiteral("минус "));
    // After the minus, so that "минус" takes the capital. The minor part is always written, so out
    // is not empty.
    out[0] = out[0].toUpper();
    return out + u' ';
}

} // namespace kel::pos
