/*
 * Sorts a scanned text into barcode, marking code or neither, remembering real full codes in the
 * caller's map, and marks a list line as having one.
 */
#include "marking/core/ScannedCodeLookup.h"

namespace kel::marking {

ScannedCode RecognizeScannedCode(const QString& code, FullTagMap& tags)
{
    ScannedCode found;
    QString text = PrepareScannedCode(code);
    if (BarcodePattern().match(text).hasMatch()) {
        found.kind = ScannedCode::Kind::Barcode;
        // A 13-digit barcode loses its last digit.
        found.text = text.left(12);
        return found;
    }
    const bool full = FullCodePattern().match(text).hasMatch();
    if (!full && !SgtinPattern().match(text).hasMatch())
        return found;
    if (full) {
        const QString sgtin = ExtractSgtin(text);
        // A code ending in the placeholder is still recognised, but is not stored.
        if (text.right(PlaceholderTail.size()) != PlaceholderTail) {
            tags.insert_or_assign(sgtin, text);
            found.known = true;
        }
        text = sgtin;
    }
    found.kind = ScannedCode::Kind::Code;
    found.text = text;
    return found;
}

bool MarkFullCodeKnown(QString& line)
{
    // "A    B" becomes "A кх B"; a second call finds no four spaces there and returns false.
    const qsizetype p = line.indexOf(QLatin1Char(' '));
    if (p < 0 || line.mid(p, 4) != QStringLiteral("    "))
        return false;
    line[p + 1] = QChar(u'к');
    line[p + 2] = QChar(u'х');
    return true;
}

} // namespace kel::marking
