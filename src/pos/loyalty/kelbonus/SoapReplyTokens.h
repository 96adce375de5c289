#pragma once
// The tokens of one SOAP reply, read once and in pieces under the budgets every SOAP reader of
// the loyalty modules keeps: the nesting of its elements, its elements, and the characters of
// its texts (a token still being read counts as far as the parser has come). A reply that
// exceeds a budget, carries a document type declaration (no entities of the peer's own), is no
// well-formed XML or ends early is refused as unreadable at once, naming why, so a hostile reply
// of the transport's 16 MB costs no more than the part read up to that budget. Real replies stay
// far below the budgets (about ten levels, a few hundred elements).
//   TSoapReplyTokens tokens(reply, QStringLiteral("Ответ бонус-сервера не прочитан"));
//   tokens.Root();                                  // the root element's start tag
//   while (tokens.Next() != QXmlStreamReader::EndElement) ...
// A refusal is ESOAPDomConvertError "<unreadable>: <why>"; for XML the parser could not read,
// the why is ours and the parser's own text follows as the technical part (AddDisplayMessage).
#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

namespace kel::pos {

constexpr int SoapMaxDepth = 64;
constexpr qsizetype SoapMaxElements = 200000;
constexpr qsizetype SoapMaxChars = 4 * 1024 * 1024;

class TSoapReplyTokens {
public:
    // unreadable: the start of every refusal, naming whose reply it is.
    TSoapReplyTokens(const QByteArray& reply, const QString& unreadable) : FReply(reply), FUnreadable(unreadable) {}

    QXmlStreamReader& Xml() { return FXml; }

    // The next token; raises when the reply is not well-formed, ends early or exceeds a budget.
    QXmlStreamReader::TokenType Next();
    // Up to the root element's start tag; a document type declaration or no element is refused.
    void Root();
    // The content of the element whose start tag was just read, up to its end tag: its texts
    // appended to text, child called at each child element's start tag to read it whole.
    template <class Child> void Content(QString& text, Child child)
    {
        for (;;) {
            switch (Next()) {
            case QXmlStreamReader::EndElement:
                return;
            case QXmlStreamReader::StartElement:
                child();
                break;
            case QXmlStreamReader::Characters:
                text += FXml.text();
                break;
            default:
                break;
            }
        }
    }
    // Past the end of the current element, whatever it holds.
    void Skip();
    // Raises when an element at depth (the root at 1) is nested deeper than the budget.
    void Enter(int depth) const;

    [[noreturn]] void Raise(const QString& why) const;

private:
    [[noreturn]] void RaiseChars() const;
    [[noreturn]] void RaiseXml() const;

    const QByteArray& FReply;
    const QString FUnreadable;
    QXmlStreamReader FXml;
    qsizetype FFed = 0;
    qsizetype FElements = 0;
    qint64 FChars = 0;
    qint64 FTokenEnd = 0;
};

} // namespace kel::pos
