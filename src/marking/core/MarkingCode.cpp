/*
 * Converts marking codes between their scanned, plain, SGTIN and DataMatrix forms. Scanned input
 * is cleaned by PrepareScannedCode into the plain form that the patterns test and ExtractSgtin
 * cuts. BuildDataMatrixText goes the other way, taking the tail of the code from the shared
 * full_tags map or, when the SGTIN is not there, from the placeholder.
 */
#include "marking/core/MarkingCode.h"

#include <algorithm>

namespace kel::marking {

// Must stay 52 characters long, 6 for the 91 element and 46 for the 92 element, because
// BuildDataMatrixText cuts it from both ends.
const QString PlaceholderTail = QStringLiteral("91KEL092QLm8GaK73xNJZ3E8ukdg8RhWtr7Lv8gYLLW7Em+fH2Jr");

FullTagMap full_tags;

namespace {

// What each key types in the Russian layout, and what the same key types in the US layout.
const QString kRussianKeys = QStringLiteral(
    u"ё1234567890-="
    u"йцукенгшщзхъ"
    u"фывапролджэ\\"
    u"ячсмитьбю."
    u"Ё!\"№;%:?*()_+"
    u"ЙЦУКЕНГШЩЗХЪ"
    u"ФЫВАПРОЛДЖЭ/"
    u"ЯЧСМИТЬБЮ,");
// Paired with kRussianKeys by position, so both strings must keep the same length and order: "й"
// and "q" both stand at index 13.
const QString kLatinKeys = QStringLiteral(
    u"`1234567890-="
    u"qwertyuiop[]"
    u"asdfghjkl;'\\"
    u"zxcvbnm,./"
    u"~!@#$%^&*()_+"
    u"QWERTYUIOP{}"
    u"ASDFGHJKL:\"|"
    u"ZXCVBNM<>?");
const QString kRussianLetters = QStringLiteral(u"абвгдеёжзийклмнопрстуфхцчшщъыьэюя");

// The serial may itself hold "/" or ".", so its fixed length of 13 is what tells a separator from
// a character of the serial.
const QRegularExpression& fullCodeNormaliser()
{
    static const QRegularExpression re(QStringLiteral(
        R"re(^01([0-9]{14})(?:[\/\.]|\[GS\])?21([!-"%-\/,;0-9A-Z_a-z]{13})(?:[\/\.]|\[GS\])?91([\w\d]{4})(?:[\/\.]|\[GS\])?92(.{44})$)re"));
    return re;
}

const QRegularExpression& shortCodeNormaliser()
{
    static const QRegularExpression re(QStringLiteral(
        R"re(^01([0-9]{14})(?:[\/\.]|\[GS\])?21([!-"%-\/,;0-9A-Z_a-z]{13})(?:[\/\.]|\[GS\])?93([!-"%-\/0-9A-Z_a-z]{4})$)re"));
    return re;
}

} // namespace

const QRegularExpression& BarcodePattern()
{
    static const QRegularExpression re(QStringLiteral(R"re(^[0-9]{12,13}$)re"));
    return re;
}

const QRegularExpression& SgtinPattern()
{
    static const QRegularExpression re(QStringLiteral(R"re(^[0-9]{14}[!-"%-/0-9A-Z_a-z]{13}$)re"));
    return re;
}

const QRegularExpression& FullCodePattern()
{
    static const QRegularExpression re(
        QStringLiteral(R"re(^01([0-9]{14})21([!-"%-/0-9A-Z_a-z]{13})91([\w\d]{4})92(.{44})$)re"));
    return re;
}

const QRegularExpression& CodePrefixPattern()
{
    static const QRegularExpression re(QStringLiteral(R"re(^01([0-9]{14})21([!-"%-/0-9A-Z_a-z]{13}))re"));
    return re;
}

QString BuildDataMatrixText(QString sgtin) { return BuildDataMatrixText(sgtin, full_tags); }

QString BuildDataMatrixText(const QString& sgtin, const FullTagMap& tags)
{
    const QString gtin = sgtin.mid(0, 14);
    const QString serial = sgtin.mid(14, 13);
    QString e91;
    QString e92;
    // A stored full code has 31 characters of 01, GTIN, 21 and serial; the 91 element follows at
    // 31 and the 92 element at 37, each with its identifier.
    if (const auto it = tags.find(sgtin); it != tags.end()) {
        e91 = it->second.mid(31, 6);
        e92 = it->second.mid(37, 46);
    } else {
        e91 = PlaceholderTail.left(6);
        e92 = PlaceholderTail.right(46);
    }
    return QStringLiteral("01") + gtin + QStringLiteral("21") + serial + GS + e91 + GS + e92;
}

// Full and short codes share their first 31 characters, so this serves both.
QString ExtractSgtin(const QString& code) { return code.mid(2, 14) + code.mid(18, 13); }

void NormalizeKiz(QString& text)
{
    if (const auto m = fullCodeNormaliser().match(text); m.hasMatch()) {
        text = QStringLiteral("01") + m.captured(1) + QStringLiteral("21") + m.captured(2) + QStringLiteral("91")
               + m.captured(3) + QStringLiteral("92") + m.captured(4);
        return;
    }
    if (const auto m = shortCodeNormaliser().match(text); m.hasMatch())
        text = QStringLiteral("01") + m.captured(1) + QStringLiteral("21") + m.captured(2) + QStringLiteral("93")
               + m.captured(3);
}

QString LatinFromRussianLayout(QString text)
{
    // Without this test a Latin code would be damaged, since the key table also holds punctuation:
    // its "." would become "/". The letter list is lower case, hence the lowered copy.
    const QString lower = text.toLower();
    const bool russian = std::any_of(lower.begin(), lower.end(), [](QChar c) { return kRussianLetters.contains(c); });
    if (!russian)
        return text;
    for (QChar& c : text) {
        const qsizetype at = kRussianKeys.indexOf(c);
        if (at >= 0)
            c = kLatinKeys.at(at);
    }
    return text;
}

QString PrepareScannedCode(const QString& input)
{
    QString text = input;
    // The order matters. With GS gone, a full code has 83 characters, so 84 with "01" at index 1
    // means one extra in front. The layout is undone before normalising because a "[GS]" typed as
    // "хПЫъ" is recognised only afterwards.
    text.remove(GS);
    if (text.size() == 84 && text.mid(1, 2) == QLatin1String("01"))
        text.remove(0, 1);
    text = LatinFromRussianLayout(text);
    NormalizeKiz(text);
    return text;
}

} // namespace kel::marking
