/*
 * Breaks text into lines of limited width and can draw a border round them. WrapTextToFrame
 * normalizes line breaks, passes each source line to WrapTextStrong, and splits the result at the
 * "\r\n" that function joins with. This works because no line break is left inside a line by then.
 */
#include "ReceiptText.h"

#include <utility>

namespace kel::pos {

QString WrapTextStrong(const QString& s, int maxLen)
{
    if (maxLen <= 0 || s.size() <= maxLen)
        return s;
    QStringList lines;
    QString rest = s;
    while (!rest.isEmpty()) {
        if (rest.size() <= maxLen) {
            lines << rest;
            break;
        }
        // With width 4, "ab cd-ef" gives "ab ", "cd-" and "ef": the space or hyphen broken at
        // stays on its line. A word with no break point is cut at maxLen. The cut is at least 1,
        // so the loop ends.
        qsizetype cut = maxLen;
        const QChar after = rest[maxLen];
        if (after != u'\t' && after != u' ') {
            qsizetype p = maxLen - 1;
            while (p >= 0 && rest[p] != u'\t' && rest[p] != u' ' && rest[p] != u'-')
                --p;
            if (p >= 0)
                cut = p + 1;
        }
        lines << rest.left(cut);
        rest.remove(0, cut);
        // Drops only one space, so further indentation survives; a tab stays at the start of the
        // next line.
        if (rest.startsWith(u' '))
            rest.remove(0, 1);
    }
    return lines.join(QStringLiteral("\r\n"));
}

QStringList WrapTextToFrame(const QString& source, int frameWidth, QChar vertChar, QChar horChar)
{
    QStringList lines;
    if (!horChar.isNull())
        lines << QString(frameWidth, horChar);
    const int width = vertChar.isNull() ? frameWidth : frameWidth - 2;

    QString text = source;
    // The pair goes first; otherwise "\r\n" would turn into two breaks and add a blank line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    QStringList sourceLines = text.split(u'\n');
    if (text.endsWith(u'\n') || text.isEmpty())
        sourceLines.removeLast();  // a final line break starts no line

    for (const QString& line : std::as_const(sourceLines)) {
        for (const QString& piece : WrapTextStrong(line, width).split(QStringLiteral("\r\n"))) {
            if (vertChar.isNull())
                lines << piece;
            else
                lines << vertChar + piece.leftJustified(width, u' ') + vertChar;
        }
    }
    if (!horChar.isNull())
        lines << QString(frameWidth, horChar);
    return lines;
}

} // namespace kel::pos
