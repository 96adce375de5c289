/*
 * Cleans the input first, then tells its form by length and by the marks at fixed positions, and
 * puts it together again with separators. An SGTIN without 91 and 92 parts borrows them from the
 * placeholder tail.
 */
#include "marking/core/ScannerCode.h"

#include "marking/core/MarkingCode.h"

#include <QRegularExpression>

namespace kel::marking {

namespace {

// The 1-based positions of a mark hold its two characters.
bool hasMark(const QString& text, int position, const char* mark)
{
    return text.size() >= position + 1 && text.mid(position - 1, 2) == QLatin1String(mark);
}

} // namespace

QString NormalizeScannerCode(const QString& input)
{
    QString text = input;
    // Separators go before anything is measured: a full code counts 83 characters, 31 + 6 + 46,
    // only without its two.
    text.remove(GS);
    text = LatinFromRussianLayout(text);
    NormalizeKiz(text);

    static const QRegularExpression in_store(QStringLiteral(R"(^2\d{11,12}$)"));
    static const QRegularExpression sscc(QStringLiteral(R"(^00\d{18}$)"));
    if (in_store.match(text).hasMatch() || sscc.match(text).hasMatch())
        return text;

    const qsizetype n = text.size();
    QString gtin;
    QString serial;
    QString element91 = PlaceholderTail.left(6);
    QString element92 = PlaceholderTail.right(46);
    // A bare SGTIN has no marks, so its length is tested before they are required.
    if (n == 27) {
        gtin = text.mid(0, 14);
        serial = text.mid(14, 13);
    } else if (!hasMark(text, 1, "01") || !hasMark(text, 17, "21")) {
        return {};
    } else if (n == 83 && hasMark(text, 32, "91") && hasMark(text, 38, "92")) {
        gtin = text.mid(2, 14);
        serial = text.mid(18, 13);
        element91 = text.mid(31, 6);
        element92 = text.mid(37, 46);
    } else if (n == 31 || n == 35) {
        // Of 35 characters the last four are dropped.
        gtin = text.mid(2, 14);
        serial = text.mid(18, 13);
    } else if (n == 37 && hasMark(text, 32, "93")) {
        return text.left(31) + GS + text.mid(31, 6);
    } else {
        return {};
    }
    return QStringLiteral("01") + gtin + QStringLiteral("21") + serial + GS + element91 + GS + element92;
}

} // namespace kel::marking
