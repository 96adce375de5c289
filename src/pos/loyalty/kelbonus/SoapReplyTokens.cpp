#include "SoapReplyTokens.h"

#include "BonusServerIntf.h"
#include "foundation/KelExcept.h"

#include <QByteArrayView>
#include <QRegularExpression>
#include <QStringConverter>
#include <QSysInfo>

#include <algorithm>
#include <cstring>

namespace kel::pos {

namespace {

// The parser is fed this much at a time, so a budget stops it wherever the reply exceeds it.
constexpr qsizetype FeedSize = 64 * 1024;
// The longest name (of an element, attribute or prefix with its local part) the parser reads.
constexpr qsizetype ParserNameLimit = 4096;

bool IsNameByte(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == '-'
           || u == '.' || u == ':';
}

// A UTF-8 byte that starts a character (not a continuation byte).
bool StartsCharacter(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// Whether the parser stopped at offset (in characters) in a name longer than it reads, or a few
// characters past its end: the run of name characters there, in the UTF-8 bytes it was fed.
bool AtOverlongName(QByteArrayView fed, qint64 offset)
{
    qsizetype at = 0;
    for (qint64 chars = 0; at < fed.size() && chars < offset; ++at)
        if (StartsCharacter(fed[at]))
            ++chars;
    at = std::min(at, fed.size() - 1);
    for (int back = 0; at > 0 && back < 3 && !IsNameByte(fed[at]); ++back)
        --at;
    if (at < 0 || !IsNameByte(fed[at]))
        return false;
    qsizetype run = 0;
    for (qsizetype k = at; k >= 0 && IsNameByte(fed[k]) && run < ParserNameLimit; --k)
        run += StartsCharacter(fed[k]) ? 1 : 0;
    for (qsizetype k = at + 1; k < fed.size() && IsNameByte(fed[k]) && run < ParserNameLimit; ++k)
        run += StartsCharacter(fed[k]) ? 1 : 0;
    return run >= ParserNameLimit;
}

bool IsBlank(char32_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Encodings that keep every ASCII character as its one byte and put no byte below 0x80 into
// another character's bytes, so markup in them is what a byte scan sees (names normalised:
// lower case, no "-", "_" or blank).
const QRegularExpression& AsciiCompatible()
{
    static const QRegularExpression re(QStringLiteral("^(utf8|usascii|ascii|iso8859\\d{1,2}|latin\\d{1,2}|windows125\\d|cp125\\d|"
                                                      "koi8r|koi8u|cp866|ibm866)$"));
    return re;
}

} // namespace

// ---- the start tags in the reply's bytes
qsizetype TSoapTagScan::Scan(const QByteArray& reply, qsizetype from, qsizetype to) { return Run(reply, from, to, nullptr); }

qsizetype TSoapTagScan::ScanMarkup(const QByteArray& reply, qsizetype from, qsizetype to, qsizetype& end)
{
    return Run(reply, from, to, &end);
}

qsizetype TSoapTagScan::Run(const QByteArray& reply, qsizetype from, qsizetype to, qsizetype* markupEnd)
{
    if (FWidth == 0) {
        // As the parser tells the encoding, from the same first bytes.
        const auto encoding = QStringConverter::encodingForData(QByteArrayView(reply).first(std::min<qsizetype>(reply.size(), 4)), u'<');
        FWidth = 1;
        if (encoding == QStringConverter::Utf16LE || encoding == QStringConverter::Utf16BE)
            FWidth = 2;
        else if (encoding == QStringConverter::Utf32LE || encoding == QStringConverter::Utf32BE)
            FWidth = 4;
        FBigEndian = encoding == QStringConverter::Utf16BE || encoding == QStringConverter::Utf32BE;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(reply.constData());
    // A unit cut by the reply's end is no markup.
    to -= (to - from) % FWidth;
    if (markupEnd)
        *markupEnd = to;
    for (qsizetype at = from; at < to; at += FWidth) {
        char32_t c = bytes[at];
        if (FWidth > 1) {
            c = 0;
            for (int k = 0; k < FWidth; ++k)
                c |= char32_t(bytes[at + k]) << (8 * (FBigEndian ? FWidth - 1 - k : k));
            if (at == 0)
                FBom = c == 0xFEFF;
        } else if (FState == State::Text || (FState == State::Value && FQuote != 0)) {
            // Most of a reply is text and values: straight to the next byte that can end them.
            const char stop = FState == State::Text ? '<' : char(FQuote);
            const void* found = std::memchr(bytes + at, stop, std::size_t(to - at));
            if (!found)
                return -1;
            at = static_cast<const unsigned char*>(found) - bytes;
            c = bytes[at];
        }
        FAt = at;
        if (!Step(c))
            return at;
        if (markupEnd && !InMarkup()) {
            *markupEnd = at + FWidth;
            return -1;
        }
    }
    return -1;
}

// One code unit of the reply; false at the unit where a bound is exceeded.
bool TSoapTagScan::Step(char32_t c)
{
    switch (FState) {
    case State::Text:
        if (c == '<') {
            FState = State::Open;
            FMarkupStart = FAt;
        }
        return true;
    case State::Open:
        if (c == '/') {
            FState = State::EndTag;
        } else if (c == '!') {
            FState = State::Bang;
            FRun = 0;
        } else if (c == '?') {
            FState = State::Pi;
            FRun = 0;
            FMarkupChars = 0;
        } else {
            FAttributes = 0;
            FDeclared = 0;
            FPrefixWork = 0;
            FElementPrefix = false;
            FElementPrefixLength = 0;
            FState = State::TagName;
            return Step(c);
        }
        return true;
    case State::TagName:
        if (IsBlank(c)) {
            FState = State::InTag;
        } else if (c == '>') {
            if (!TagEnded())
                return false;
            Close();
        } else if (c == '/') {
            FState = State::Slash;
        } else if (c == ':') {
            FElementPrefix = true;
        } else if (!FElementPrefix) {
            ++FElementPrefixLength;
        }
        return true;
    case State::InTag:
        if (IsBlank(c))
            return true;
        if (c == '>') {
            if (!TagEnded())
                return false;
            Close();
            return true;
        }
        if (c == '/') {
            FState = State::Slash;
            return true;
        }
        return Attribute(c);
    case State::AttrName:
        if (IsBlank(c) || c == '=' || c == '>' || c == '/') {
            if (!NameEnded())
                return false;
            FState = State::AfterName;
            return Step(c);
        }
        FXmlns = FXmlns && (FNameLength < 5 ? c == char32_t("xmlns"[FNameLength]) : FNameLength > 5 || c == ':');
        if (!FPrefix && c != ':')
            ++FPrefixLength;
        FPrefix = FPrefix || c == ':';
        ++FNameLength;
        return true;
    case State::AfterName:
        if (c == '=') {
            FState = State::BeforeValue;
            return true;
        }
        if (IsBlank(c))
            return true;
        FState = State::InTag;
        return Step(c);
    case State::BeforeValue:
        if (c == '"' || c == '\'') {
            FQuote = c;
            FState = State::Value;
            return true;
        }
        if (IsBlank(c))
            return true;
        // A value without quotes: no XML, which the parser refuses; counted on as attributes.
        FState = State::InTag;
        return Step(c);
    case State::Value:
        if (c == FQuote)
            FState = State::InTag;
        return true;
    case State::Slash:
        if (c == '>') {
            if (!TagEnded())
                return false;
            // An empty element: its declarations leave the scope with it.
            FInScope -= FDeclared;
            FState = State::Text;
            return true;
        }
        FState = State::InTag;
        return Step(c);
    case State::EndTag:
        if (c == '>') {
            if (!FOpen.empty()) {
                FInScope -= FOpen.back();
                FOpen.pop_back();
            }
            FState = State::Text;
        }
        return true;
    case State::Bang: {
        // "<!--" a comment, "<![CDATA[" a CDATA section, else a declaration (the parser refuses
        // a document type; its text holds no start tag).
        if (FRun == 0)
            FCData = c == '[';
        const char* opener = FCData ? "[CDATA[" : "--";
        if (c != char32_t(opener[FRun])) {
            FState = State::Decl;
            FQuote = 0;
            FBrackets = 0;
            return Step(c);
        }
        if (opener[++FRun] == '\0') {
            FState = FCData ? State::CData : State::Comment;
            FRun = 0;
            FMarkupChars = 0;
        }
        return true;
    }
    case State::Comment:
    case State::CData: {
        const char32_t closer = FState == State::Comment ? '-' : ']';
        if (c == '>' && FRun >= 2) {
            FState = State::Text;
            return true;
        }
        FRun = c == closer ? FRun + 1 : 0;
        return MarkupUnit(c, 2);
    }
    case State::Pi:
        if (c == '>' && FRun > 0) {
            FState = State::Text;
            return true;
        }
        FRun = c == '?' ? 1 : 0;
        return MarkupUnit(c, 1);
    case State::Decl:
        if (FQuote != 0) {
            if (c == FQuote)
                FQuote = 0;
        } else if (c == '"' || c == '\'') {
            FQuote = c;
        } else if (c == '[') {
            ++FBrackets;
        } else if (c == ']') {
            FBrackets = std::max(0, FBrackets - 1);
        } else if (c == '>' && FBrackets == 0) {
            FState = State::Text;
        }
        return true;
    }
    return true;
}

// The first unit of an attribute's name; false when the tag has too many.
bool TSoapTagScan::Attribute(char32_t c)
{
    if (++FAttributes > SoapMaxAttributes) {
        FExceeded = Bound::Attributes;
        return false;
    }
    FState = State::AttrName;
    FNameLength = 1;
    FXmlns = c == 'x';
    FPrefix = c == ':';
    FPrefixLength = FPrefix ? 0 : 1;
    return true;
}

namespace {

// What one comparison of names of length characters counts: the parser compares equal lengths
// character by character.
qint64 Comparison(int length) { return 1 + length / SoapNameCompareChars; }

} // namespace

// A unit of a comment, processing instruction or CDATA section; closer: the units of its end
// before its ">", read with it. False past its bound.
bool TSoapTagScan::MarkupUnit(char32_t c, int closer)
{
    // Characters, as the parser counts them: no UTF-8 continuation byte, no second half of a
    // UTF-16 pair.
    const bool continues = FWidth == 1 ? (c & 0xC0) == 0x80 : FWidth == 2 && c >= 0xDC00 && c <= 0xDFFF;
    if (continues || ++FMarkupChars <= SoapMaxMarkupChars + closer)
        return true;
    FExceeded = FState == State::Comment ? Bound::Comment : FState == State::CData ? Bound::CData : Bound::Instruction;
    return false;
}

bool TSoapTagScan::InMarkup() const
{
    return FState == State::Bang || FState == State::Comment || FState == State::CData || FState == State::Pi;
}

// The end of an attribute's name: false when the reply's names have cost the parser too much. A
// namespace declaration comes into scope; a prefixed attribute is resolved when its tag ends.
bool TSoapTagScan::NameEnded()
{
    // The parser compares it with each attribute before it in the tag.
    if (!Spend(FAttributes * Comparison(FNameLength), Bound::AttributeWork))
        return false;
    if (!FXmlns || FNameLength < 5) {
        FPrefixWork += FPrefix ? Comparison(FPrefixLength) : 0;
        return true;
    }
    ++FDeclared;
    if (++FInScope > SoapMaxNamespaces) {
        FExceeded = Bound::Declarations;
        return false;
    }
    return true;
}

// The ">" of a start tag: the parser resolves each prefixed attribute, and a prefixed name of the
// element, through the declarations in scope, the tag's own among them.
bool TSoapTagScan::TagEnded()
{
    const qint64 prefixed = FPrefixWork;
    FPrefixWork = 0;
    if (!Spend(prefixed * FInScope, Bound::AttributeWork))
        return false;
    return !FElementPrefix || Spend(Comparison(FElementPrefixLength) * FInScope, Bound::ElementWork);
}

bool TSoapTagScan::Spend(qint64 comparisons, Bound bound)
{
    FWork += comparisons;
    if (FWork <= SoapMaxAttributeWork)
        return true;
    FExceeded = bound;
    return false;
}

// The end of a start tag that opens an element: its declarations stay in scope until its end tag.
void TSoapTagScan::Close()
{
    FOpen.push_back(FDeclared);
    FState = State::Text;
}

QString TSoapTagScan::Why() const
{
    switch (FExceeded) {
    case Bound::Attributes:
        return QStringLiteral("в открывающем теге элемента больше %1 атрибутов").arg(SoapMaxAttributes);
    case Bound::Declarations:
        return QStringLiteral("одновременно действующих объявлений пространств имён (xmlns) больше %1").arg(SoapMaxNamespaces);
    case Bound::ElementWork:
        return QStringLiteral("в ответе слишком много имён элементов с префиксами: их разбор требует больше %1 сравнений")
            .arg(SoapMaxAttributeWork);
    case Bound::Comment:
        return QStringLiteral("в ответе комментарий длиннее %1 символов").arg(SoapMaxMarkupChars);
    case Bound::Instruction:
        return QStringLiteral("в ответе инструкция обработки длиннее %1 символов").arg(SoapMaxMarkupChars);
    case Bound::CData:
        return QStringLiteral("в ответе раздел CDATA длиннее %1 символов").arg(SoapMaxMarkupChars);
    case Bound::AttributeWork:
        break;
    }
    return QStringLiteral("в ответе слишком много атрибутов: их разбор требует больше %1 сравнений").arg(SoapMaxAttributeWork);
}

QString TSoapTagScan::EncodingRefusal(QStringView encoding) const
{
    if (encoding.isEmpty())
        return {};
    const QString shown = encoding.left(40).toString();
    QString name = encoding.toString().toLower();
    name.remove(u'-').remove(u'_').remove(u' ');
    static const QRegularExpression wide(QStringLiteral("^utf(16|32)(le|be)?$"));
    const QRegularExpressionMatch unicode = wide.match(name);
    if (!unicode.hasMatch() && !AsciiCompatible().match(name).hasMatch())
        return QStringLiteral("кодировка ответа \"%1\" не поддерживается").arg(shown);
    // How the scan reads the bytes, as the parser does from their start.
    const QString order = FBigEndian ? QStringLiteral("BE") : QStringLiteral("LE");
    const QString bytes = FWidth <= 1 ? QStringLiteral("UTF-8 или однобайтная кодировка")
                                      : QStringLiteral("UTF-%1%2").arg(FWidth * 8).arg(order);
    bool matches = false;
    if (FWidth <= 1) {
        matches = !unicode.hasMatch();
    } else if (unicode.captured(1).toInt() == FWidth * 8) {
        // Without an order of its own the parser reads by the byte order mark, else in the machine's.
        matches = unicode.captured(2).isEmpty() ? FBom || FBigEndian == (QSysInfo::ByteOrder == QSysInfo::BigEndian)
                                                : unicode.captured(2) == order.toLower();
    }
    if (matches)
        return {};
    return QStringLiteral("кодировка ответа \"%1\" не совпадает с его байтами (%2)").arg(shown, bytes);
}

// ---- the reply's tokens
void TSoapReplyTokens::Raise(const QString& why) const
{
    throw ESOAPDomConvertError(QStringLiteral("%1: %2").arg(FUnreadable, why));
}

void TSoapReplyTokens::RaiseChars() const
{
    Raise(QStringLiteral("в ответе больше %1 символов текста").arg(SoapMaxChars));
}

void TSoapReplyTokens::RaiseXml() const
{
    const QString place = QStringLiteral("строка %1, позиция %2").arg(FXml.lineNumber()).arg(FXml.columnNumber());
    const QString why = AtOverlongName(QByteArrayView(FReply).first(std::min(FFed, FReply.size())), FXml.characterOffset())
                            ? QStringLiteral("имя элемента или атрибута длиннее %1 символов (%2)").arg(ParserNameLimit).arg(place)
                            : QStringLiteral("нарушена разметка XML (%1)").arg(place);
    ESOAPDomConvertError e(FXml.errorString());
    AddDisplayMessage(e, QStringLiteral("%1: %2").arg(FUnreadable, why));
    throw e;
}

QXmlStreamReader::TokenType TSoapReplyTokens::Next()
{
    for (;;) {
        const QXmlStreamReader::TokenType token = FXml.readNext();
        if (token == QXmlStreamReader::Invalid) {
            if (FXml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
                RaiseXml();
            // The parser has read all before the unit beyond a bound, never the tag it stands in.
            if (FStopped)
                Raise(FScan.Why());
            if (FFed >= FReply.size())
                Raise(FFed == 0 ? QStringLiteral("пустой ответ") : QStringLiteral("ответ оборвался"));
            if (FXml.characterOffset() - FTokenEnd > SoapMaxChars - FChars)
                RaiseChars();
            Feed();
            continue;
        }
        FTokenEnd = FXml.characterOffset();
        // The declaration is where the parser takes an encoding; one that reads the bytes
        // otherwise than the scan could hide from it the tags it counts.
        if (token == QXmlStreamReader::StartDocument)
            if (const QString why = FScan.EncodingRefusal(FXml.documentEncoding()); !why.isEmpty())
                Raise(why);
        if (token == QXmlStreamReader::StartElement && ++FElements > SoapMaxElements)
            Raise(QStringLiteral("в ответе больше %1 элементов").arg(SoapMaxElements));
        // Comments and instructions count as text: the parser reads them as it reads text.
        if (token == QXmlStreamReader::Characters || token == QXmlStreamReader::Comment)
            FChars += FXml.text().size();
        else if (token == QXmlStreamReader::ProcessingInstruction)
            FChars += FXml.processingInstructionTarget().size() + FXml.processingInstructionData().size();
        if (FChars > SoapMaxChars)
            RaiseChars();
        return token;
    }
}

void TSoapReplyTokens::Feed()
{
    // The parser holds a comment, instruction or CDATA section it has not got whole: it reads it
    // again from its start with this piece.
    if (FScan.InMarkup())
        FReread += FFed - FScan.MarkupStart();
    qsizetype end = std::min(FFed + FeedSize, FReply.size());
    qsizetype stop = FScan.Scan(FReply, FFed, end);
    // So a piece never ends in one: the scan goes on to its end, or to its bound.
    while (stop < 0 && FScan.InMarkup() && end < FReply.size())
        stop = FScan.ScanMarkup(FReply, end, std::min(end + FeedSize, FReply.size()), end);
    if (stop >= 0) {
        end = stop;
        FStopped = true;
    }
    if (end > FFed)
        FXml.addData(FReply.mid(FFed, end - FFed));
    FFed = end;
}

void TSoapReplyTokens::Root()
{
    for (;;) {
        switch (Next()) {
        case QXmlStreamReader::StartElement:
            return;
        case QXmlStreamReader::DTD:
            Raise(QStringLiteral("ответ содержит объявление типа документа (DTD)"));
        case QXmlStreamReader::EndDocument:
            Raise(QStringLiteral("пустой ответ"));
        default:
            break;
        }
    }
}

void TSoapReplyTokens::Skip()
{
    for (int open = 1; open > 0;) {
        const QXmlStreamReader::TokenType token = Next();
        if (token == QXmlStreamReader::StartElement)
            ++open;
        else if (token == QXmlStreamReader::EndElement)
            --open;
    }
}

void TSoapReplyTokens::Enter(int depth) const
{
    if (depth > SoapMaxDepth)
        Raise(QStringLiteral("вложенность элементов больше %1").arg(SoapMaxDepth));
}

} // namespace kel::pos
