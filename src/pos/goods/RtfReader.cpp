#include "RtfReader.h"

#include "text/CodePage.h"

#include <QSet>
#include <QTextCursor>
#include <QTextDocument>

#include <vector>

namespace kel::pos {

namespace {

// Destinations whose text is never shown.
const QSet<QByteArray>& SkippedDestinations()
{
    static const QSet<QByteArray> names{
        "fonttbl", "colortbl", "stylesheet", "info", "pict", "object", "objdata", "shppict", "nonshppict",
        "fldinst", "filetbl", "revtbl", "listtable", "listoverridetable", "rsidtbl", "generator",
        "xmlnstbl", "latentstyles", "themedata", "colorschememapping", "datastore", "header", "headerl",
        "headerr", "headerf", "footer", "footerl", "footerr", "footerf", "footnote", "annotation",
        "atnid", "atnauthor", "bkmkstart", "bkmkend", "field_inst", "pn", "pntext", "pntxta",
        "pntxtb", "mmathPr", "wgrffmtfilter", "pgdsctbl", "template", "userprops", "docvar"};
    return names;
}

struct GroupState {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool skip = false;   // inside a destination that is not shown
    int uc = 1;          // characters that stand in for each \uN
};

class Reader {
public:
    Reader(const QByteArray& data, qsizetype start, QTextDocument* doc) : d(data), cursor(doc), pos(start) {}

    void Run()
    {
        stack.push_back(GroupState{});
        const qsizetype n = d.size();
        while (pos < n) {
            const char ch = d[pos];
            if (ch == '{') {
                ++pos;
                OpenGroup();
            } else if (ch == '}') {
                ++pos;
                CloseGroup();
            } else if (ch == '\\') {
                ++pos;
                ControlSymbol();
            } else if (ch == '\r' || ch == '\n') {
                ++pos;   // line ends of the file are no text
            } else {
                ++pos;
                Byte(ch);
            }
        }
        Flush();
    }

private:
    GroupState& Cur() { return stack.back(); }

    void OpenGroup()
    {
        // Deeper groups are counted only: they read with the deepest kept group's state.
        if (int(stack.size()) >= RtfMaxDepth) {
            ++overflow;
            return;
        }
        Flush();
        stack.push_back(stack.back());
        groupStart = true;
        skipChars = 0;
    }

    void CloseGroup()
    {
        if (overflow > 0) {
            --overflow;
            return;
        }
        Flush();
        if (stack.size() > 1)   // a stray closing brace closes nothing
            stack.pop_back();
        fmt = Cur();
        groupStart = false;
        skipChars = 0;
    }

    // Text bytes; each counts against the stand-ins of a \uN still to be skipped.
    void Byte(char ch)
    {
        groupStart = false;
        if (skipChars > 0) {
            --skipChars;
            return;
        }
        if (Cur().skip)
            return;
        pending.append(ch);
    }

    void Char(QChar c)
    {
        if (Cur().skip)
            return;
        FlushBytes();
        text.append(c);
    }

    void FlushBytes()
    {
        if (!pending.isEmpty()) {
            text += fromCp1251(pending);
            pending.clear();
        }
    }

    void Flush()
    {
        FlushBytes();
        if (text.isEmpty())
            return;
        QTextCharFormat f;
        f.setFontWeight(fmt.bold ? QFont::Bold : QFont::Normal);
        f.setFontItalic(fmt.italic);
        f.setFontUnderline(fmt.underline);
        cursor.insertText(text, f);
        text.clear();
    }

    // The format of the text that follows changes: what was read so far keeps the old one.
    void SetFormat(bool GroupState::*flag, bool on)
    {
        if (Cur().*flag == on)
            return;
        Flush();
        Cur().*flag = on;
        fmt = Cur();
    }

    void Paragraph()
    {
        if (Cur().skip)
            return;
        Flush();
        cursor.insertBlock();
    }

    static bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static int HexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    void ControlSymbol()
    {
        const qsizetype n = d.size();
        if (pos >= n)
            return;
        const char ch = d[pos];
        if (IsLetter(ch)) {
            ControlWord();
            return;
        }
        ++pos;
        const bool atGroupStart = groupStart;
        groupStart = false;
        switch (ch) {
        case '\\': case '{': case '}':
            Byte(ch);
            break;
        case '\'': {
            const int hi = pos < n ? HexValue(d[pos]) : -1;
            const int lo = pos + 1 < n ? HexValue(d[pos + 1]) : -1;
            if (hi >= 0 && lo >= 0) {
                pos += 2;
                Byte(char(hi * 16 + lo));
            } else if (hi >= 0) {
                ++pos;   // half an escape shows nothing
            }
            break;
        }
        case '*':
            // An ignorable destination: none of them is shown.
            if (atGroupStart)
                Cur().skip = true;
            break;
        case '~':
            Char(QChar(0x00A0));
            break;
        case '_':
            Char(QChar(0x2011));
            break;
        case '\r': case '\n':
            Paragraph();
            break;
        case '\t':
            Char(QChar(u'\t'));
            break;
        default:
            break;   // \- optional hyphen, \| and the rest show nothing
        }
    }

    void ControlWord()
    {
        const qsizetype n = d.size();
        const qsizetype start = pos;
        while (pos < n && IsLetter(d[pos]))
            ++pos;
        // Overlong words are read whole but match nothing.
        const QByteArray word = d.mid(start, qMin<qsizetype>(pos - start, 32));
        bool hasParam = false;
        bool negative = false;
        qint64 param = 0;
        if (pos < n && d[pos] == '-' && pos + 1 < n && d[pos + 1] >= '0' && d[pos + 1] <= '9') {
            negative = true;
            ++pos;
        }
        while (pos < n && d[pos] >= '0' && d[pos] <= '9') {
            hasParam = true;
            if (param < 1000000000)
                param = param * 10 + (d[pos] - '0');
            ++pos;
        }
        if (negative)
            param = -param;
        if (pos < n && d[pos] == ' ')
            ++pos;   // the delimiting blank belongs to the word
        const bool atGroupStart = groupStart;
        groupStart = false;
        // A control word stands in for a \uN character as a byte does.
        if (skipChars > 0 && word != "u") {
            --skipChars;
            return;
        }
        Word(word, hasParam, param, atGroupStart);
    }

    void Word(const QByteArray& w, bool hasParam, qint64 param, bool atGroupStart)
    {
        if (atGroupStart && SkippedDestinations().contains(w)) {
            Cur().skip = true;
            return;
        }
        const bool on = !hasParam || param != 0;
        if (w == "par" || w == "sect" || w == "page" || w == "row")
            Paragraph();
        else if (w == "line")
            Char(QChar::LineSeparator);
        else if (w == "tab" || w == "cell")
            Char(QChar(u'\t'));
        else if (w == "b")
            SetFormat(&GroupState::bold, on);
        else if (w == "i")
            SetFormat(&GroupState::italic, on);
        else if (w == "ul")
            SetFormat(&GroupState::underline, on);
        else if (w == "ulnone")
            SetFormat(&GroupState::underline, false);
        else if (w == "plain") {
            SetFormat(&GroupState::bold, false);
            SetFormat(&GroupState::italic, false);
            SetFormat(&GroupState::underline, false);
        } else if (w == "uc") {
            if (hasParam && param >= 0 && param <= 10)
                Cur().uc = int(param);
        } else if (w == "u") {
            if (hasParam) {
                qint64 code = param < 0 ? param + 65536 : param;
                if (code > 0 && code <= 0xFFFF) {
                    const QChar c(char16_t(code & 0xFFFF));
                    // A lone surrogate half is no character.
                    Char(c.isSurrogate() ? QChar(QChar::ReplacementCharacter) : c);
                }
                skipChars = Cur().uc;
            }
        } else if (w == "emdash")
            Char(QChar(0x2014));
        else if (w == "endash")
            Char(QChar(0x2013));
        else if (w == "bullet")
            Char(QChar(0x2022));
        else if (w == "lquote")
            Char(QChar(0x2018));
        else if (w == "rquote")
            Char(QChar(0x2019));
        else if (w == "ldblquote")
            Char(QChar(0x201C));
        else if (w == "rdblquote")
            Char(QChar(0x201D));
        else if (w == "bin") {
            // Binary data of the given length follows: never text.
            if (hasParam && param > 0)
                pos = qMin<qsizetype>(d.size(), pos + qsizetype(param));
        }
        // Every other word (fonts, sizes, colours, paragraph layout) changes nothing shown.
    }

    const QByteArray& d;
    QTextCursor cursor;
    std::vector<GroupState> stack;
    GroupState fmt;           // the format of the text collected
    QByteArray pending;       // Windows-1251 bytes not yet decoded
    QString text;             // decoded text not yet inserted
    qsizetype pos;
    int overflow = 0;
    int skipChars = 0;
    bool groupStart = false;
};

} // namespace

namespace {
qsizetype SkipBlanks(const QByteArray& data)
{
    qsizetype i = 0;
    while (i < data.size() && (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n'))
        ++i;
    return i;
}
} // namespace

bool IsRtf(const QByteArray& data) { return data.mid(SkipBlanks(data), 5) == "{\\rtf"; }

void ReadRtf(const QByteArray& data, QTextDocument* doc)
{
    // One edit block for the whole text: a view lays the document out once at its end, not
    // after every insert (that made a paragraph of many format changes quadratic).
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);
    doc->clear();
    QTextCursor block(doc);
    block.beginEditBlock();
    Reader(data, SkipBlanks(data), doc).Run();
    block.endEditBlock();
    doc->setUndoRedoEnabled(undo);
}

void ReadRichOrPlain(const QByteArray& data, QTextDocument* doc)
{
    if (IsRtf(data))
        ReadRtf(data, doc);
    else
        doc->setPlainText(fromCp1251(data));
}

} // namespace kel::pos
