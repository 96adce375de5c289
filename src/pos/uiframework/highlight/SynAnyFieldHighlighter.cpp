/*
 * Splits text into tokens and gives them the format of their kind. SetLine loads a line and scans
 * its first token, Next moves on, and GetEol turns true when the text is used up; highlightBlock
 * drives this loop for a document block. FTokenPos and FRun bound the current token, while FRange
 * carries an open brace comment to the next block through the block state. Changing the word lists
 * rebuilds the lookup sets and repaints the document.
 */
#include "SynAnyFieldHighlighter.h"

#include <QTextDocument>

namespace kel::pos {

namespace {

bool IsCyrillicLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0410 && u <= 0x044F) || u == 0x0401 || u == 0x0451;   // А-я, Ё, ё
}

bool IsLatinLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

bool IsWordChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

QString Fold(QStringView s) { return s.toString().toCaseFolded(); }

} // namespace

TSynAnyFieldHighlighter::TSynAnyFieldHighlighter(QObject* parent) : QSyntaxHighlighter(parent) { Init(); }

TSynAnyFieldHighlighter::TSynAnyFieldHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) { Init(); }

void TSynAnyFieldHighlighter::Init()
{
    CommentAttri.setFontItalic(true);
    CommentAttri.setForeground(QColor(0x00, 0x00, 0x80));   // $800000 as $BBGGRR
    KeyAttri.setFontWeight(QFont::Bold);
    StringAttri.setForeground(QColor(0x00, 0x80, 0x00));    // $008000
    FieldsAttri.setForeground(QColor(0x00, 0x00, 0xFF));    // $FF0000
}

void TSynAnyFieldHighlighter::SetFieldStart(QChar c)
{
    FFieldStart = c;
    // The delimiters are not part of the lookup sets, so repainting is enough.
    rehighlight();
}

void TSynAnyFieldHighlighter::SetFieldEnd(QChar c)
{
    FFieldEnd = c;
    rehighlight();
}

void TSynAnyFieldHighlighter::SetFieldList(const QStringList& names)
{
    FFieldList = names;
    RebuildTable();
}

void TSynAnyFieldHighlighter::SetKeyList(const QStringList& words)
{
    FKeyList = words;
    RebuildTable();
}

void TSynAnyFieldHighlighter::RebuildTable()
{
    FFields.clear();
    FKeys.clear();
    FIdentStart.clear();
    for (const QString& n : FFieldList)
        FFields.insert(Fold(n));
    for (const QString& k : FKeyList) {
        if (k.isEmpty())
            continue;
        FKeys.insert(Fold(k));
        // Next begins a word only at a character in this set, so both cases of the first letter go
        // in and a key typed in either case is found.
        FIdentStart.insert(k[0].toUpper());
        FIdentStart.insert(k[0].toLower());
    }
    rehighlight();
}

bool TSynAnyFieldHighlighter::IsField(QStringView name) const { return FFields.contains(Fold(name)); }

bool TSynAnyFieldHighlighter::IsKey(QStringView word) const { return FKeys.contains(Fold(word)); }

// Leaves FRange alone, so the range set beforehand decides how the first token is read; that token
// is already scanned on return.
void TSynAnyFieldHighlighter::SetLine(const QString& text, int)
{
    FLine = text;
    FRun = 0;
    FTokenPos = 0;
    Next();
}

// Serves both a comment opening at FRun and one continued from the previous block. In "a {b} c"
// the brace opens at 2 and closes at 4, so FRun becomes 5.
void TSynAnyFieldHighlighter::CommentProc()
{
    FTokenKind = tkComment;
    const qsizetype end = FLine.indexOf(u'}', FRun);
    if (end < 0) {
        FRun = FLine.size();
        FRange = rsCStyleComment;
    } else {
        FRun = end + 1;
        FRange = rsUnKnown;
    }
}

void TSynAnyFieldHighlighter::Next()
{
    FTokenPos = FRun;
    const qsizetype len = FLine.size();
    // FRange is left as it was, so an empty line inside an open comment passes the comment on to
    // the next block.
    if (FRun >= len) {
        FTokenKind = tkNull;
        return;
    }
    if (FRange == rsCStyleComment) {
        CommentProc();
        return;
    }
    const QChar c = FLine[FRun];
    const char16_t u = c.unicode();
    if (u == 10) {
        FTokenKind = tkSpace;
        ++FRun;
        return;
    }
    if (u == 13) {
        FTokenKind = tkSpace;
        ++FRun;
        if (FRun < len && FLine[FRun] == u'\n')
            ++FRun;
        return;
    }
    if (u >= 1 && u <= 32) {
        FTokenKind = tkSpace;
        while (FRun < len && FLine[FRun].unicode() >= 1 && FLine[FRun].unicode() <= 32)
            ++FRun;
        return;
    }
    if (c == u'\'') {
        FTokenKind = tkString;
        const qsizetype end = FLine.indexOf(u'\'', FRun + 1);
        // An unclosed quote takes the rest of the line and does not carry over to the next.
        FRun = end < 0 ? len : end + 1;
        return;
    }
    if (c == u'/') {
        if (FRun + 1 < len && FLine[FRun + 1] == u'/') {
            FTokenKind = tkComment;
            FRun = len;
        } else {
            FTokenKind = tkUnknown;
            ++FRun;
        }
        return;
    }
    if (c == u'{') {
        CommentProc();
        return;
    }
    // A reference counts when it is closed and its name is in the list: with ЖВ listed, <ЖВ> is
    // one token of four characters. Otherwise the opening character alone becomes an unknown token
    // and scanning resumes right after it.
    if (c == FFieldStart) {
        const qsizetype nameStart = FRun + 1;
        if (nameStart < len) {
            const QChar first = FLine[nameStart];
            if (IsLatinLetter(first) || first == u'_' || IsCyrillicLetter(first) || first == QChar(0x2116)) {
                qsizetype e = nameStart;
                while (e < len && FLine[e] != FFieldEnd && FLine[e].unicode() >= 32)
                    ++e;
                if (e < len && FLine[e] == FFieldEnd && IsField(QStringView(FLine).mid(nameStart, e - nameStart))) {
                    FTokenKind = tkFields;
                    FRun = e + 1;
                    return;
                }
            }
        }
        FTokenKind = tkUnknown;
        ++FRun;
        return;
    }
    if (IsIdentChar(c)) {
        qsizetype e = FRun;
        // The word runs over letters, digits and underscores, so with the key И the text Итого is
        // looked up whole and stays an identifier.
        while (e < len && IsWordChar(FLine[e]))
            ++e;
        if (e == FRun)
            ++e;   // a key word's first character that is not a letter
        FTokenKind = IsKey(QStringView(FLine).mid(FRun, e - FRun)) ? tkKey : tkIdentifier;
        while (e < len && IsIdentChar(FLine[e]))
            ++e;
        FRun = e;
        return;
    }
    FTokenKind = tkUnknown;
    ++FRun;
}

QTextCharFormat TSynAnyFieldHighlighter::GetTokenAttribute() const
{
    switch (FTokenKind) {
    case tkComment: return CommentAttri;
    case tkIdentifier: case tkUnknown: return IdentifierAttri;
    case tkKey: return KeyAttri;
    case tkFields: return FieldsAttri;
    case tkSpace: return SpaceAttri;
    case tkString: return StringAttri;
    default: return {};
    }
}

QTextCharFormat TSynAnyFieldHighlighter::GetDefaultAttribute(int index) const
{
    switch (index) {
    case 0: return CommentAttri;
    case 1: return IdentifierAttri;
    case 2: return KeyAttri;
    case 3: return StringAttri;
    case 4: return SpaceAttri;
    default: return {};
    }
}

void TSynAnyFieldHighlighter::highlightBlock(const QString& text)
{
    const int prev = previousBlockState();
    // Must precede SetLine, which scans the first token at once. The first block has previous
    // state -1 and so starts outside a comment.
    FRange = prev == rsCStyleComment ? rsCStyleComment : rsUnKnown;
    SetLine(text, currentBlock().blockNumber());
    while (!GetEol()) {
        const QTextCharFormat f = GetTokenAttribute();
        if (f.propertyCount() > 0)
            setFormat(GetTokenPos(), int(FRun - FTokenPos), f);
        Next();
    }
    // A state that differs from the stored one makes Qt rehighlight the following block, so
    // opening or closing a brace comment spreads down the document.
    setCurrentBlockState(FRange == rsCStyleComment ? rsCStyleComment : rsUnKnown);
}

} // namespace kel::pos
