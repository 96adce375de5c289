/*
 * Turns stored scheme bytes into a DOM document and back. Reading first settles the encoding from
 * the bytes and then gives the parser decoded text, so a declaration that contradicts the bytes
 * does no harm. Writing goes through one of two serialisers, which both give UTF-8 but differ in
 * line ends and in how much of the declaration they replace.
 */
#include "PatternXml.h"

#include "foundation/KelExcept.h"
#include "text/CodePage.h"

#include <QDomDocument>
#include <QRegularExpression>
#include <QStringDecoder>

namespace kel::pos {

namespace {

// Capture 1 is the bare name without its quotes, so XmlDocumentBytes can replace it in place.
const QRegularExpression& EncodingAttr()
{
    static const QRegularExpression re(QStringLiteral("encoding\\s*=\\s*[\"']([A-Za-z0-9._:-]+)[\"']"));
    return re;
}

QString FromUtf16(const QByteArray& bytes, bool littleEndian)
{
    QStringDecoder dec(littleEndian ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
    return dec.decode(bytes);
}

} // namespace

QString DecodeXmlBytes(const QByteArray& bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE"))
        return FromUtf16(bytes.mid(2), true);
    if (bytes.startsWith("\xFE\xFF"))
        return FromUtf16(bytes.mid(2), false);
    // "<" in UTF-16LE is 3C 00, so a zero second byte gives the byte order away. This has to come
    // before the look at the declaration, which may say utf-8 over such bytes. The size check
    // keeps empty input away from the indexing.
    if (bytes.size() >= 2 && bytes[0] != 0 && bytes[1] == 0)
        return FromUtf16(bytes, true);
    if (bytes.size() >= 2 && bytes[0] == 0 && bytes[1] != 0)
        return FromUtf16(bytes, false);
    // An ASCII-compatible encoding: the declaration names it.
    const QByteArray head = bytes.left(bytes.indexOf('>') + 1);
    // Without a '>' indexOf gives -1 and head is empty, so the bytes are read as UTF-8.
    if (head.startsWith("<?xml")) {
        const auto m = EncodingAttr().match(QString::fromLatin1(head));
        if (m.hasMatch()) {
            const QString name = m.captured(1).toLower();
            if (name == u"windows-1251" || name == u"cp1251" || name == u"win1251")
                return fromCp1251(bytes);
            if (name != u"utf-8" && name != u"utf8") {
                QStringDecoder dec(name.toLatin1().constData());
                // A name Qt has no decoder for falls through to UTF-8.
                if (dec.isValid())
                    return dec.decode(bytes);
            }
        }
    }
    return QString::fromUtf8(bytes);
}

void LoadXmlDocument(QDomDocument& doc, const QByteArray& bytes)
{
    QString error;
    int line = 0, column = 0;
    if (!doc.setContent(DecodeXmlBytes(bytes), &error, &line, &column))
        throw Exception(QStringLiteral("Ошибка в XML (строка %1, позиция %2): %3").arg(line).arg(column).arg(error));
}

QByteArray PatternStoreBytes(const QDomDocument& doc)
{
    QString text = doc.toString(1);
    // Line ends are reduced to LF first; otherwise the join below would turn CR LF into CR CR LF.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (!lines.isEmpty() && lines.first().contains(QStringLiteral("<?xml"))) {
        // The declaration is one line of its own in what the document writes.
        const QString& first = lines.first();
        const qsizetype end = first.indexOf(QStringLiteral("?>"));
        lines.first() = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>")
            + (end >= 0 ? first.mid(end + 2) : QString());
    }
    return lines.join(QStringLiteral("\r\n")).toUtf8();
}

QByteArray XmlDocumentBytes(const QDomDocument& doc)
{
    QString text = doc.toString(1);
    if (text.startsWith(QStringLiteral("<?xml"))) {
        const qsizetype end = text.indexOf(QStringLiteral("?>"));
        QString decl = text.left(end);
        const auto m = EncodingAttr().match(decl);
        // encoding="windows-1251" becomes encoding="UTF-8". The position in end stays valid for
        // text, because only the copy in decl changes length.
        if (m.hasMatch() && m.captured(1).compare(u"utf-8", Qt::CaseInsensitive) != 0) {
            decl.replace(m.capturedStart(1), m.capturedLength(1), QStringLiteral("UTF-8"));
            text = decl + text.mid(end);
        }
    }
    return text.toUtf8();
}

} // namespace kel::pos
