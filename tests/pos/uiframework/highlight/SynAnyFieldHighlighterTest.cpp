/*
 * Runs a line tokenizer over a table of lines, then checks the same class colouring a live
 * document. The tokenizer is driven by hand: set the range left by the line before, set the line,
 * then step to its end, reading a kind and a text at each stop. The range that remains is what the
 * next line has to start with. In a document that value travels as the user state of a text block,
 * which lets a comment span lines.
 */
#include "uiframework/highlight/SynAnyFieldHighlighter.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <gtest/gtest.h>

using namespace kel::pos;
using H = TSynAnyFieldHighlighter;

namespace {

// The switch has no default, so a compiler that warns about unhandled enumerators can point at a
// kind added later; until then it prints as "?".
const char* KindName(H::TtkTokenKind k)
{
    switch (k) {
    case H::tkComment: return "Comment";
    case H::tkIdentifier: return "Ident";
    case H::tkKey: return "Key";
    case H::tkNull: return "Null";
    case H::tkFields: return "Field";
    case H::tkSpace: return "Space";
    case H::tkString: return "String";
    case H::tkUnknown: return "Unknown";
    }
    return "?";
}

// The tokens of a line as "Kind:text" joined by " | ".
QString Tokens(H& h, const QString& line, int range = H::rsUnKnown)
{
    // The range goes in before the line, because SetLine already leaves the first token ready: the
    // loop asks for its kind before the first Next. With range 1, "still open" comes out as one
    // comment from its first character.
    h.SetRange(range);
    h.SetLine(line, 0);
    QStringList out;
    while (!h.GetEol()) {
        out << QString::fromLatin1(KindName(h.GetTokenKind())) + u':' + h.GetToken();
        h.Next();
    }
    return out.join(QStringLiteral(" | "));
}

} // namespace

TEST(SynAnyFieldHighlighter, TokenizerTable)
{
    // start holds the opening and the closing bracket. range is the state on entry and rangeAfter
    // the state on leaving, 1 while a brace comment is open and 0 otherwise. An empty line inside
    // a comment gives no tokens and keeps the 1.
    struct Case {
        const char* start;   // reference brackets
        QStringList fields;
        QStringList keys;
        const char* line;
        int range;
        const char* tokens;
        int rangeAfter;
    } cases[] = {
        // the filter editor: both names known; и a key word
        {"[]", {"Цена", "Кол-во"}, {"и", "или", "не"}, "[Цена] и [Кол-во]", 0,
         "Field:[Цена] | Space:  | Key:и | Space:  | Field:[Кол-во]", 0},
        // an unknown name: its bracket is one unknown character and the scan goes on inside
        {"[]", {"Цена"}, {"и"}, "[Кол-во] и", 0,
         "Unknown:[ | Unknown:К | Unknown:о | Unknown:л | Unknown:- | Unknown:в | Unknown:о | Unknown:] | Space:  | Key:и", 0},
        // names compare as text ignoring case: no character stands for another
        {"[]", {"Кол-во"}, {}, "[кол-ВО]", 0, "Field:[кол-ВО]", 0},
        {"[]", {"Кол-во"}, {}, "[Кол/во]", 0,
         "Unknown:[ | Unknown:К | Unknown:о | Unknown:л | Unknown:/ | Unknown:в | Unknown:о | Unknown:]", 0},
        {"<>", {"Цена1"}, {}, "<Цена2>", 0,
         "Unknown:< | Unknown:Ц | Unknown:е | Unknown:н | Unknown:а | Unknown:2 | Unknown:>", 0},
        {"<>", {"Цена1"}, {}, "<ЦЕНА1>", 0, "Field:<ЦЕНА1>", 0},
        // a reference must start with a letter, "_" or "№", and hold no control character
        {"<>", {"1a", "№ п/п"}, {}, "<1a> <№ п/п>", 0, "Unknown:< | Unknown:1 | Unknown:a | Unknown:> | Space:  | Field:<№ п/п>", 0},
        {"<>", {"Ёлка"}, {}, "<Ёлка>", 0, "Field:<Ёлка>", 0},
        {"<>", {"a b"}, {}, "<a\tb>", 0,
         "Unknown:< | Unknown:a | Space:\t | Unknown:b | Unknown:>", 0},
        // key words in any case; the sample source of the formula editor
        {"<>", {}, {"and", "or", "not"}, "AND Or nOt", 0, "Key:AND | Space:  | Key:Or | Space:  | Key:nOt", 0},
        {"<>", {}, {"and", "or"}, "order", 0, "Ident:order", 0},
        {"<>", {"Фирма производитель", "Св-во.ЖВ"}, {"or"}, "(<Фирма производитель> = 'Россия') or <Св-во.ЖВ>", 0,
         "Unknown:( | Field:<Фирма производитель> | Space:  | Unknown:= | Space:  | String:'Россия' | Unknown:) | Space:  | Key:or | Space:  | Field:<Св-во.ЖВ>", 0},
        // quoted text ends at the line's end; comments
        {"<>", {}, {}, "'abc", 0, "String:'abc", 0},
        {"<>", {}, {}, "a // rest {", 0, "Unknown:a | Space:  | Comment:// rest {", 0},
        {"<>", {}, {}, "1/2", 0, "Unknown:1 | Unknown:/ | Unknown:2", 0},
        {"<>", {}, {}, "{open", 0, "Comment:{open", 1},
        {"<>", {}, {}, "still open", 1, "Comment:still open", 1},
        {"<>", {}, {}, "closed} 'x'", 1, "Comment:closed} | Space:  | String:'x'", 0},
        {"<>", {}, {}, "{a} {b}", 0, "Comment:{a} | Space:  | Comment:{b}", 0},
        {"<>", {}, {}, "", 1, "", 1},
        // spaces: a run of characters 1-32; CR LF together
        {"<>", {}, {}, "a \t b\r\nc", 0, "Unknown:a | Space: \t  | Unknown:b | Space:\r\n | Unknown:c", 0},
    };
    for (const auto& c : cases) {
        // Each row gets a new highlighter, so neither the lists nor an open comment can pass from
        // one row to the next.
        H h;
        h.SetFieldStart(QChar::fromLatin1(c.start[0]));
        h.SetFieldEnd(QChar::fromLatin1(c.start[1]));
        h.SetFieldList(c.fields);
        h.SetKeyList(c.keys);
        EXPECT_EQ(Tokens(h, QString::fromUtf8(c.line), c.range), QString::fromUtf8(c.tokens)) << c.line;
        // Read after Tokens has walked the line to its end: "closed} 'x'" enters with 1 and leaves
        // with 0.
        EXPECT_EQ(h.GetRange(), c.rangeAfter) << c.line;
    }
}

TEST(SynAnyFieldHighlighter, NamesAndDefaults)
{
    H h;
    EXPECT_EQ(h.GetLanguageName(), QStringLiteral("KEL AnyFiled"));
    EXPECT_EQ(h.GetFriendlyLanguageName(), QStringLiteral("KEL AnyFiled"));
    EXPECT_EQ(h.GetSampleSource(), QStringLiteral("(<Фирма производитель> = 'Россия') or <Св-во.ЖВ>"));
    EXPECT_EQ(h.FieldStart(), QChar(u'<'));
    EXPECT_EQ(h.FieldEnd(), QChar(u'>'));
    EXPECT_FALSE(h.IsFilterStored());
    h.SetDefaultFileFilter(QStringLiteral("Formulas (*.txt)|*.txt"));
    EXPECT_TRUE(h.IsFilterStored());
    h.SetKeyList({QStringLiteral("и"), QStringLiteral("or")});
    // The answer depends on the key list, in either case of a letter: "и" and "or" admit И and O,
    // while x occurs in neither.
    EXPECT_TRUE(h.IsIdentChar(u'И'));
    EXPECT_TRUE(h.IsIdentChar(u'O'));
    EXPECT_FALSE(h.IsIdentChar(u'x'));
    // The editor test below tells comments by italic and key words by bold, so it leans on these
    // defaults too.
    EXPECT_TRUE(h.GetDefaultAttribute(0).fontItalic());
    EXPECT_EQ(h.GetDefaultAttribute(2).fontWeight(), QFont::Bold);
    EXPECT_EQ(h.GetDefaultAttribute(3).foreground().color(), QColor(0, 0x80, 0));
    EXPECT_EQ(h.FieldsAttri.foreground().color(), QColor(0, 0, 0xFF));
    h.ResetRange();
    EXPECT_EQ(h.GetRange(), int(H::rsUnKnown));
}

TEST(SynAnyFieldHighlighter, EditorCarriesAnOpenCommentToTheNextLines)
{
    QPlainTextEdit editor;
    auto* h = new H(editor.document());
    h->SetFieldList({QStringLiteral("Цена")});
    h->SetKeyList({QStringLiteral("and")});
    // The comment opens in the first block, fills the second and ends in the third, where a key
    // word and a field follow it.
    editor.setPlainText(QStringLiteral("<Цена> > 1 {note\nstill\nend} and <Цена> < 5"));
    const QTextDocument* doc = editor.document();
    ASSERT_EQ(doc->blockCount(), 3);
    EXPECT_EQ(doc->findBlockByNumber(0).userState(), int(H::rsCStyleComment));
    EXPECT_EQ(doc->findBlockByNumber(1).userState(), int(H::rsCStyleComment));
    EXPECT_EQ(doc->findBlockByNumber(2).userState(), int(H::rsUnKnown));
    // The format ranges of the first and the last line.
    auto ranges = [&](int block) {
        QStringList out;
        // A range prints as start+length with i for italic or b for bold; a field reference is
        // neither and gets no letter.
        for (const QTextLayout::FormatRange& r : doc->findBlockByNumber(block).layout()->formats())
            out << QStringLiteral("%1+%2%3").arg(r.start).arg(r.length).arg(r.format.fontItalic() ? QStringLiteral("i") : r.format.fontWeight() == QFont::Bold ? QStringLiteral("b") : QString());
        return out.join(u' ');
    };
    // <Цена> takes positions 0 to 5 and {note 11 to 15; the > and the 1 between them have no
    // format and leave no range.
    EXPECT_EQ(ranges(0), QStringLiteral("0+6 11+5i"));
    EXPECT_EQ(ranges(1), QStringLiteral("0+5i"));
    EXPECT_EQ(ranges(2), QStringLiteral("0+4i 5+3b 9+6"));
    // Closing the comment on the first line recolours the following ones.
    QTextCursor cur(editor.document()->findBlockByNumber(0));
    cur.movePosition(QTextCursor::EndOfBlock);
    // Qt's highlighter goes on to the next block when a block's user state changes, so this one
    // character reaches the lines below.
    cur.insertText(QStringLiteral("}"));
    EXPECT_EQ(doc->findBlockByNumber(1).userState(), int(H::rsUnKnown));
    EXPECT_EQ(ranges(1), QString());
}
