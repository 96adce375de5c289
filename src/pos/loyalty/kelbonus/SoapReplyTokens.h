#pragma once
// The tokens of one SOAP reply, read once and in pieces under the budgets every SOAP reader of
// the loyalty modules keeps: the nesting of its elements, its elements, and the characters of
// its texts, comments and processing instructions (a token still being read counts as far as the
// parser has come). A reply that exceeds a budget, carries a document type declaration (no
// entities of the peer's own), is no well-formed XML or ends early is refused as unreadable at
// once, naming why, so a hostile reply of the transport's 16 MB costs no more than the part read
// up to that budget. Real replies stay far below the budgets (about ten levels, a few hundred
// elements, no comment, instruction or CDATA section of any size).
// The parser resolves a start tag with work that grows with the square of its attributes and
// with the namespace declarations in scope, so those two are counted in the reply's bytes before
// the parser is fed them (TSoapTagScan): the parser never gets past the first attribute or
// declaration beyond a bound, and the refusal comes when it has read everything before it. Real
// replies carry a few attributes a tag and a few declarations (an envelope's ten at most). Tags
// just under those bounds, one after another, would still cost the parser seconds over a reply of
// 16 MB, so the work of all the reply's names is counted against one budget too: each attribute
// compared with those before it in its tag, a prefixed attribute or element name with every
// declaration in scope as well (its prefix resolved); a comparison of long names costs more.
// The parser reads a comment, processing instruction or CDATA section it has not got whole again
// from its start at every piece it is fed, so the scan bounds each of them and the parser is fed
// one to its end (or its bound) at once: it reads each once. A reply that declares an encoding
// reading its bytes otherwise than the count does is refused: one the count does not read, or one
// that does not match the bytes.
//   TSoapReplyTokens tokens(reply, QStringLiteral("Ответ бонус-сервера не прочитан"));
//   tokens.Root();                                  // the root element's start tag
//   while (tokens.Next() != QXmlStreamReader::EndElement) ...
// A refusal is ESOAPDomConvertError "<unreadable>: <why>"; for XML the parser could not read,
// the why is ours and the parser's own text follows as the technical part (AddDisplayMessage).
#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

#include <vector>

namespace kel::pos {

constexpr int SoapMaxDepth = 64;
constexpr qsizetype SoapMaxElements = 200000;
constexpr qsizetype SoapMaxChars = 4 * 1024 * 1024;
// Attributes of one start tag, namespace declarations among them.
constexpr int SoapMaxAttributes = 128;
// Namespace declarations in scope at once: those of the open elements and of the tag being read.
constexpr int SoapMaxNamespaces = 128;
// The parser's comparisons on the names of the whole reply: each attribute (a declaration too)
// with those before it in its start tag, and a prefixed element name or attribute that is no
// declaration with each declaration in scope at its tag's end; a comparison counts once more for
// each SoapNameCompareChars characters of the name (the parser compares names of one length
// character by character). A real reply of the
// elements' budget, a prefixed name and an attribute or two with a prefix on each element under
// ten declarations, stays below 7 million.
constexpr qint64 SoapMaxAttributeWork = 16 * 1024 * 1024;
constexpr int SoapNameCompareChars = 32;
// Characters of one comment, processing instruction (its target and data) or CDATA section.
constexpr qsizetype SoapMaxMarkupChars = 64 * 1024;

// The start tags of a reply, read in its bytes ahead of the parser. Code units of 1, 2 or 4
// bytes, as the parser tells them at the reply's start (a byte order mark, or the first "<" in
// UTF-16 or UTF-32); markup is ASCII in each. An encoding the reply declares must read the bytes
// as the scan does (Reads): any other could hide markup from it.
class TSoapTagScan {
public:
    // Scans reply's bytes [from, to), from where the last scan ended: the offset of the code unit
    // at which a bound is exceeded (the parser must be fed nothing from there on), else -1.
    qsizetype Scan(const QByteArray& reply, qsizetype from, qsizetype to);
    // The same, from inside a comment, instruction or CDATA section (InMarkup) to its end: where
    // the scan ended in end (after the markup's ">", else to).
    qsizetype ScanMarkup(const QByteArray& reply, qsizetype from, qsizetype to, qsizetype& end);
    // Which bound, after Scan found one exceeded.
    QString Why() const;
    // Inside a comment, processing instruction or CDATA section (or its opening "<!") at the end
    // of the last scan: the parser would read it again from its start at the next piece.
    bool InMarkup() const;
    // Where the markup InMarkup tells of starts (its "<").
    qsizetype MarkupStart() const { return FMarkupStart; }
    // The comparisons on names counted so far.
    qint64 Work() const { return FWork; }
    // Empty when an encoding declared by the reply (empty: none) reads its bytes as the scan does;
    // else why not: an encoding the scan does not read, or one that does not match the bytes.
    QString EncodingRefusal(QStringView encoding) const;

private:
    enum class State : quint8 {
        Text, Open, TagName, InTag, AttrName, AfterName, BeforeValue, Value, Slash, EndTag,
        Bang, Comment, CData, Pi, Decl
    };
    enum class Bound : quint8 { Attributes, Declarations, AttributeWork, ElementWork, Comment, Instruction, CData };
    qsizetype Run(const QByteArray& reply, qsizetype from, qsizetype to, qsizetype* markupEnd);
    bool Step(char32_t c);
    bool Attribute(char32_t c);
    bool NameEnded();
    bool TagEnded();
    void Close();
    bool Spend(qint64 comparisons, Bound bound);
    bool MarkupUnit(char32_t c, int closer);

    int FWidth = 0;             // bytes a code unit; 0 until the first scan
    bool FBigEndian = false;
    bool FBom = false;
    State FState = State::Text;
    char32_t FQuote = 0;        // of the value or declaration being read
    int FAttributes = 0;        // of the start tag being read
    int FDeclared = 0;          // namespace declarations of the start tag being read
    int FInScope = 0;           // of the open elements and the tag being read
    int FNameLength = 0;        // of the attribute name being read
    bool FXmlns = false;        // the name so far is "xmlns" or starts "xmlns:"
    bool FPrefix = false;       // the name so far holds a ":"
    qint64 FWork = 0;           // the parser's comparisons on the attributes read so far
    int FRun = 0;               // of "-", "]" or "?" before a ">", or units of "--"/"[CDATA[" matched
    bool FElementPrefix = false;   // the name of the start tag being read holds a ":"
    int FElementPrefixLength = 0;  // up to its ":"
    int FPrefixLength = 0;      // of the attribute name being read, up to its ":"; else its length
    qint64 FPrefixWork = 0;     // the prefixed attributes of the start tag being read, each by its length
    qsizetype FMarkupChars = 0; // of the comment, instruction or CDATA section being read
    qsizetype FMarkupStart = 0; // its "<"
    qsizetype FAt = 0;          // the offset of the unit being scanned
    bool FCData = false;        // "<![" seen rather than "<!-"
    int FBrackets = 0;          // open "[" of a declaration
    Bound FExceeded = Bound::Attributes;
    std::vector<int> FOpen;     // declarations of each open element, the innermost last
};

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

    // What the parser has had to read so far: the reply's bytes it was fed, and those of an
    // unfinished comment, instruction or CDATA section fed again with a further piece (it reads
    // such a token again from its start).
    qint64 Fed() const { return FFed; }
    qint64 Reread() const { return FReread; }
    // The comparisons on names counted so far (SoapMaxAttributeWork).
    qint64 NameWork() const { return FScan.Work(); }

private:
    [[noreturn]] void RaiseChars() const;
    [[noreturn]] void RaiseXml() const;

    // The next piece of the reply to the parser, up to a start tag's unit beyond a bound.
    void Feed();

    const QByteArray& FReply;
    const QString FUnreadable;
    QXmlStreamReader FXml;
    TSoapTagScan FScan;
    qsizetype FFed = 0;
    bool FStopped = false;      // the reply is fed up to a bound the scan found exceeded
    qsizetype FElements = 0;
    qint64 FChars = 0;
    qint64 FTokenEnd = 0;
    qint64 FReread = 0;
};

} // namespace kel::pos
