#include "SoapReplyTokens.h"

#include "BonusServerIntf.h"
#include "foundation/KelExcept.h"

#include <QByteArrayView>

#include <algorithm>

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

} // namespace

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
            if (FFed >= FReply.size())
                Raise(FFed == 0 ? QStringLiteral("пустой ответ") : QStringLiteral("ответ оборвался"));
            if (FXml.characterOffset() - FTokenEnd > SoapMaxChars - FChars)
                RaiseChars();
            FXml.addData(FReply.mid(FFed, FeedSize));
            FFed += FeedSize;
            continue;
        }
        FTokenEnd = FXml.characterOffset();
        if (token == QXmlStreamReader::StartElement && ++FElements > SoapMaxElements)
            Raise(QStringLiteral("в ответе больше %1 элементов").arg(SoapMaxElements));
        if (token == QXmlStreamReader::Characters) {
            FChars += FXml.text().size();
            if (FChars > SoapMaxChars)
                RaiseChars();
        }
        return token;
    }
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
