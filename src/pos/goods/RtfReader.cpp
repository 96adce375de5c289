#include "RtfReader.h"

#include "text/CodePage.h"

#include <QBuffer>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QSet>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <vector>

namespace kel::pos {

namespace {

// Destinations whose text is never shown.
const QSet<QByteArray>& SkippedDestinations()
{
    static const QSet<QByteArray> names{
        "stylesheet", "info", "object", "objdata", "nonshppict", "fldinst", "filetbl", "revtbl",
        "listtable", "listoverridetable", "rsidtbl", "generator", "xmlnstbl", "latentstyles", "themedata",
        "colorschememapping", "datastore", "header", "headerl", "headerr", "headerf", "footer", "footerl",
        "footerr", "footerf", "footnote", "annotation", "atnid", "atnauthor", "bkmkstart", "bkmkend",
        "field_inst", "pntxta", "pntxtb", "mmathPr", "wgrffmtfilter", "pgdsctbl", "template", "userprops",
        "docvar", "nonesttables", "shpinst", "sp"};
    return names;
}

// Twips (1/1440 inch) as the document's pixels at 96 per inch, within a page's reach.
qreal TwipsToPixels(int twips) { return std::clamp(twips, -31680, 31680) / 15.0; }

struct CharFmt {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    int vertical = 0;     // 1 superscript, -1 subscript
    int halfPoints = 0;   // 0: the view's own size
    int fg = -1;          // colour table entries; -1 none
    int bg = -1;
    int font = -1;
    bool operator==(const CharFmt&) const = default;
};

struct ParaFmt {
    int align = 0;   // 0 left, 1 centre, 2 right, 3 justified
    int left = 0, right = 0, first = 0, before = 0, after = 0;   // twips
    bool inTable = false;
    int list = 0;      // \ls: the list the paragraph belongs to
    int level = 0;     // \ilvl
    int pnLevel = -1;  // old-style numbering level; -1 none
    int shade = -1;    // background: a colour table entry; -1 none
};

enum class Dest { Text, Skip, FontTable, ColorTable, Marker, Picture, Numbering };

struct GroupState {
    CharFmt chr;
    ParaFmt para;
    Dest dest = Dest::Text;
    int uc = 1;   // characters that stand in for each \uN
};

// ---- what was read, before it goes into the document

struct TextRun {
    QString text;
    CharFmt fmt;
    int picture = -1;   // an index into the pictures instead of text
};

struct Para {
    ParaFmt fmt;
    std::vector<TextRun> runs;
    QString marker;   // the list marker the writer stored (\listtext, \pntext)
    bool hasMarker = false;
};

struct Cell {
    std::vector<Para> paras;
};

struct Row {
    std::vector<Cell> cells;
    std::vector<int> bounds;   // \cellx: each cell's right edge in twips
    std::vector<int> vmerge;   // per cell: 1 first of cells merged down, 2 merged into the one above
    std::vector<int> shade;    // per cell: its background's colour table entry; -1 none
};

struct Table {
    std::vector<Row> rows;
    int columns = 0;
    qsizetype cellsRead = 0;
};

struct Item {
    Para para;
    std::unique_ptr<Table> table;   // a table instead of a paragraph
};

struct Picture {
    QImage image;
    qreal width = 0, height = 0;   // shown size in pixels
};

struct Font {
    QString name;
    bool symbol = false;   // a symbol font: its bytes are no Windows-1251 letters
};

// A picture being read: its kind, sizes and data.
struct PictureData {
    QByteArray format;   // "png", "jpeg"; empty for kinds not shown
    int goalWidth = 0, goalHeight = 0;   // twips
    int scaleX = 100, scaleY = 100;      // percent
    QByteArray bytes;
    int nibble = -1;
    bool tooBig = false;
};

// The symbol fonts' characters as Word maps them (U+F000 + byte) that have a plain Unicode
// equal; the rest stays in the private area.
QChar SymbolChar(uchar b)
{
    switch (b) {
    case 0xB7: return QChar(0x2022);   // Symbol bullet
    case 0xA7: return QChar(0x25AA);   // Wingdings small square
    case 0x6C: return QChar(0x25CF);   // Wingdings black circle
    case 0x6E: return QChar(0x25A0);   // Wingdings black square
    case 0xD8: return QChar(0x27A2);   // Wingdings arrowhead
    case 0xFC: return QChar(0x2713);   // Wingdings check mark
    case 0x76: return QChar(0x2756);   // Wingdings diamond
    default: return QChar(char16_t(0xF000 + b));
    }
}

class Reader {
public:
    Reader(const QByteArray& data, qsizetype start) : d(data), pos(start) {}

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
        // Broken text: what was read is kept, open groups and rows closed as they stand.
        while (overflow > 0 || stack.size() > 1)
            CloseGroup();
        Flush();
        if (RowOpen() || (Cur().para.inTable && HasContent(cur)))
            EndRow();
        // The paragraph after the last \par is the document's last block; after a table Qt
        // keeps one of its own.
        if (HasContent(cur) || items.empty() || !items.back().table) {
            cur.fmt = Cur().para;
            items.push_back(Item{std::move(cur), nullptr});
        }
    }

    void Write(QTextDocument* doc);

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
        if (stack.size() <= 1)   // a stray closing brace closes nothing
            return;
        const Dest closing = Cur().dest;
        stack.pop_back();
        if (closing == Dest::Picture && Cur().dest != Dest::Picture)
            EndPicture();
        if (closing == Dest::FontTable && Cur().dest != Dest::FontTable)
            EndFont();
        groupStart = false;
        skipChars = 0;
    }

    // Text bytes; each counts against the stand-ins of a \uN still to be skipped.
    void Byte(char ch)
    {
        groupStart = false;
        afterStar = false;
        if (skipChars > 0) {
            --skipChars;
            return;
        }
        switch (Cur().dest) {
        case Dest::Text:
        case Dest::Marker:
            pending.append(ch);
            break;
        case Dest::FontTable:
            if (ch == ';')
                EndFont();
            else if (fontName.size() < 64)
                fontName.append(ch);
            break;
        case Dest::ColorTable:
            if (ch == ';')
                EndColor();
            break;
        case Dest::Picture:
            PictureByte(ch);
            break;
        case Dest::Skip:
        case Dest::Numbering:
            break;
        }
    }

    bool Shown() const { return stack.back().dest == Dest::Text || stack.back().dest == Dest::Marker; }

    void Char(QChar c)
    {
        if (!Shown())
            return;
        FlushBytes();
        text.append(c);
    }

    const Font* FontOf(const CharFmt& f) const
    {
        auto it = fonts.constFind(f.font);
        return it == fonts.constEnd() ? nullptr : &it.value();
    }

    void FlushBytes()
    {
        if (pending.isEmpty())
            return;
        const Font* font = FontOf(Cur().chr);
        if (font && font->symbol) {
            for (char b : pending)
                text.append(SymbolChar(uchar(b)));
        } else {
            text += fromCp1251(pending);
        }
        pending.clear();
    }

    // The text collected goes to the paragraph (or its list marker) in the current format.
    void Flush()
    {
        FlushBytes();
        if (text.isEmpty())
            return;
        if (Cur().dest == Dest::Marker) {
            cur.marker += text;
            cur.hasMarker = true;
        } else if (!cur.runs.empty() && cur.runs.back().picture < 0 && cur.runs.back().fmt == Cur().chr) {
            cur.runs.back().text += text;
        } else {
            cur.runs.push_back(TextRun{text, Cur().chr, -1});
        }
        text.clear();
    }

    // The format of the text that follows changes: what was read so far keeps the old one.
    template <typename T>
    void SetChar(T CharFmt::*field, T value)
    {
        if (Cur().chr.*field == value)
            return;
        Flush();
        Cur().chr.*field = value;
    }

    void PlainChar()
    {
        if (Cur().chr == CharFmt{})
            return;
        Flush();
        Cur().chr = CharFmt{};
    }

    // ---- paragraphs and tables

    bool RowOpen() const { return !rowCells.empty() || !cellParas.empty(); }

    static bool HasContent(const Para& p)
    {
        return std::any_of(p.runs.begin(), p.runs.end(),
                           [](const TextRun& r) { return r.picture >= 0 || !r.text.trimmed().isEmpty(); });
    }

    void EndParagraph()
    {
        if (Cur().dest != Dest::Text)
            return;
        Flush();
        cur.fmt = Cur().para;
        if (!cur.fmt.inTable && RowOpen()) {
            // A paragraph outside the table ends the row its writer left open.
            Para after = std::move(cur);
            cur = Para{};
            EndRow();
            cur = std::move(after);
        }
        if (cur.fmt.inTable) {
            cellParas.push_back(std::move(cur));
        } else {
            tableOpen = false;
            items.push_back(Item{std::move(cur), nullptr});
        }
        cur = Para{};
    }

    void EndCell()
    {
        Flush();
        cur.fmt = Cur().para;
        cur.fmt.inTable = true;
        cellParas.push_back(std::move(cur));
        cur = Para{};
        rowCells.push_back(Cell{std::move(cellParas)});
        cellParas.clear();
    }

    void EndRow()
    {
        Flush();
        if (HasContent(cur))   // text after the row's last cell: one more cell
            EndCell();
        cur = Para{};
        if (std::any_of(cellParas.begin(), cellParas.end(), HasContent))
            rowCells.push_back(Cell{std::move(cellParas)});
        cellParas.clear();
        if (rowCells.empty())
            return;
        Row row{std::move(rowCells), cellx, cellMerge, cellShade};
        rowCells.clear();
        // Cells beyond the last column kept apart join it.
        if (int(row.cells.size()) > RtfMaxColumns) {
            auto& into = row.cells[RtfMaxColumns - 1].paras;
            for (std::size_t i = RtfMaxColumns; i < row.cells.size(); ++i)
                std::move(row.cells[i].paras.begin(), row.cells[i].paras.end(), std::back_inserter(into));
            row.cells.resize(RtfMaxColumns);
        }
        const int cells = int(row.cells.size());
        Table* table = tableOpen && !items.empty() ? items.back().table.get() : nullptr;
        if (table) {
            // Rows of other lengths are padded with empty cells; a table grows only while
            // the padding stays within what was read, else a new table starts.
            const qsizetype columns = std::max(table->columns, cells);
            const qsizetype grid = columns * qsizetype(table->rows.size() + 1);
            if (grid > 2 * (table->cellsRead + cells) + 64)
                table = nullptr;
        }
        if (!table) {
            items.push_back(Item{Para{}, std::make_unique<Table>()});
            table = items.back().table.get();
            tableOpen = true;
        }
        table->columns = std::max(table->columns, cells);
        table->cellsRead += cells;
        table->rows.push_back(std::move(row));
    }

    // ---- tables of fonts and colours, pictures

    void EndFont()
    {
        Flush();
        if (fontId >= 0 && fonts.size() < 4096) {
            const QString name = fromCp1251(fontName).trimmed();
            const bool symbol = fontCharset == 2 || name.compare(u"Symbol", Qt::CaseInsensitive) == 0
                                || name.startsWith(u"Wingdings", Qt::CaseInsensitive);
            fonts.insert(fontId, Font{name, symbol});
        }
        fontId = -1;
        fontCharset = -1;
        fontName.clear();
    }

    void EndColor()
    {
        if (colors.size() < 4096)
            colors.push_back(colorSet ? QColor(red, green, blue) : QColor());
        red = green = blue = 0;
        colorSet = false;
    }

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

    void PictureByte(char ch)
    {
        const int v = HexValue(ch);
        if (v < 0 || pic.tooBig)
            return;
        if (pic.nibble < 0) {
            pic.nibble = v;
            return;
        }
        PictureRaw(char(pic.nibble * 16 + v));
        pic.nibble = -1;
    }

    void PictureRaw(char b)
    {
        if (pic.format.isEmpty())
            return;   // a kind not shown: its data is not kept
        if (pictureBytes >= RtfMaxPictureBytes) {
            pic.tooBig = true;
            return;
        }
        ++pictureBytes;
        pic.bytes.append(b);
    }

    void EndPicture()
    {
        PictureData p = std::move(pic);
        pic = PictureData{};
        if (p.format.isEmpty() || p.tooBig || p.bytes.isEmpty() || Cur().dest != Dest::Text)
            return;
        QBuffer buffer(&p.bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, p.format);
        reader.setAutoDetectImageFormat(false);
        const QSize size = reader.size();
        if (!size.isValid() || size.isEmpty())
            return;
        const qint64 pixels = qint64(size.width()) * size.height();
        if (pixels > RtfMaxPicturePixels - picturePixels)
            return;
        QImage image = reader.read();
        if (image.isNull())
            return;
        picturePixels += pixels;
        Picture shown;
        const qreal sx = std::clamp(p.scaleX, 1, 1000) / 100.0, sy = std::clamp(p.scaleY, 1, 1000) / 100.0;
        shown.width = (p.goalWidth > 0 ? TwipsToPixels(p.goalWidth) : image.width()) * sx;
        shown.height = (p.goalHeight > 0 ? TwipsToPixels(p.goalHeight) : image.height()) * sy;
        shown.width = std::clamp<qreal>(shown.width, 1, 2000);
        shown.height = std::clamp<qreal>(shown.height, 1, 2000);
        shown.image = std::move(image);
        Flush();
        pictures.push_back(std::move(shown));
        cur.runs.push_back(TextRun{QString(), Cur().chr, int(pictures.size() - 1)});
    }

    // ---- control words and symbols

    static bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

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
        afterStar = false;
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
            // An ignorable destination: skipped unless its word is one read here.
            if (atGroupStart) {
                if (Cur().dest != Dest::Skip)
                    Flush();
                starDest = Cur().dest;
                Cur().dest = Dest::Skip;
                afterStar = true;
            }
            break;
        case '~':
            Char(QChar(0x00A0));
            break;
        case '_':
            Char(QChar(0x2011));
            break;
        case '\r': case '\n':
            EndParagraph();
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
        const bool starred = afterStar;
        groupStart = false;
        afterStar = false;
        // A control word stands in for a \uN character as a byte does.
        if (skipChars > 0 && word != "u") {
            --skipChars;
            return;
        }
        if (starred) {
            // Ignorable destinations read here; every other stays skipped.
            if (word == "shppict") {
                Cur().dest = starDest;
                return;
            }
            if (word == "pn" && starDest != Dest::Skip) {
                Cur().dest = Dest::Numbering;
                return;
            }
        }
        Word(word, hasParam, int(std::clamp<qint64>(param, -2000000000, 2000000000)), atGroupStart);
    }

    // The paragraph state a word inside a numbering description changes: the enclosing one.
    ParaFmt& NumberingTarget()
    {
        for (auto it = stack.rbegin(); it != stack.rend(); ++it)
            if (it->dest != Dest::Numbering)
                return it->para;
        return stack.front().para;
    }

    void Destination(Dest dest)
    {
        Flush();
        Cur().dest = dest;
    }

    void Word(const QByteArray& w, bool hasParam, int param, bool atGroupStart)
    {
        if (w == "bin") {
            // Binary data of the given length follows: never text, a picture's data in one.
            if (hasParam && param > 0) {
                const qsizetype end = qMin<qsizetype>(d.size(), pos + qsizetype(param));
                if (Cur().dest == Dest::Picture)
                    for (qsizetype i = pos; i < end && !pic.tooBig; ++i)
                        PictureRaw(d[i]);
                pos = end;
            }
            return;
        }
        const Dest dest = Cur().dest;
        if (dest == Dest::Skip)
            return;
        if (atGroupStart) {
            if (SkippedDestinations().contains(w)) {
                Destination(Dest::Skip);
                return;
            }
            if (dest == Dest::Text || dest == Dest::Marker) {
                if (w == "fonttbl") {
                    Destination(Dest::FontTable);
                    return;
                }
                if (w == "colortbl") {
                    Destination(Dest::ColorTable);
                    colors.clear();
                    return;
                }
                if (w == "listtext" || w == "pntext") {
                    Destination(dest == Dest::Text ? Dest::Marker : Dest::Skip);
                    return;
                }
                if (w == "pn") {
                    Destination(Dest::Numbering);
                    return;
                }
            }
        }
        if (w == "pict") {
            if (dest == Dest::Text) {
                Destination(Dest::Picture);
                pic = PictureData{};
            } else if (dest != Dest::Picture) {
                Destination(Dest::Skip);
            }
            return;
        }
        switch (dest) {
        case Dest::FontTable:
            if (w == "f" && hasParam) {
                if (fontId >= 0 || !fontName.isEmpty())
                    EndFont();
                fontId = param;
            } else if (w == "fcharset" && hasParam) {
                fontCharset = param;
            }
            return;
        case Dest::ColorTable:
            if (hasParam && (w == "red" || w == "green" || w == "blue")) {
                const int v = std::clamp(param, 0, 255);
                (w == "red" ? red : w == "green" ? green : blue) = v;
                colorSet = true;
            }
            return;
        case Dest::Picture:
            if (w == "pngblip")
                pic.format = "png";
            else if (w == "jpegblip")
                pic.format = "jpeg";
            else if (w == "picwgoal" && hasParam)
                pic.goalWidth = param;
            else if (w == "pichgoal" && hasParam)
                pic.goalHeight = param;
            else if (w == "picscalex" && hasParam)
                pic.scaleX = param;
            else if (w == "picscaley" && hasParam)
                pic.scaleY = param;
            else if (w == "emfblip" || w == "wmetafile" || w == "macpict" || w == "dibitmap" || w == "wbitmap"
                     || w == "pmmetafile")
                pic.format.clear();
            return;
        case Dest::Numbering:
            if (w == "pnlvl" && hasParam)
                NumberingTarget().pnLevel = std::clamp(param - 1, 0, 8);
            else if (w == "pnlvlblt" || w == "pnlvlbody")
                NumberingTarget().pnLevel = 0;
            return;
        case Dest::Skip:
            return;
        case Dest::Text:
        case Dest::Marker:
            break;
        }
        TextWord(w, hasParam, param);
    }

    void TextWord(const QByteArray& w, bool hasParam, int param)
    {
        const bool on = !hasParam || param != 0;
        ParaFmt& para = Cur().para;
        if (w == "par" || w == "sect" || w == "page")
            EndParagraph();
        else if (w == "line")
            Char(QChar::LineSeparator);
        else if (w == "tab")
            Char(QChar(u'\t'));
        else if (w == "cell") {
            if (Cur().dest == Dest::Text)
                EndCell();
        } else if (w == "row") {
            if (Cur().dest == Dest::Text)
                EndRow();
        } else if (w == "nestcell") {
            EndParagraph();   // a nested table's cells read as paragraphs of the outer cell
        } else if (w == "nestrow") {
            // the nested row's end: its cells are paragraphs already
        } else if (w == "trowd") {
            cellx.clear();
            cellMerge.clear();
            cellShade.clear();
            nextMerge = 0;
            nextShade = -1;
        } else if (w == "clvmgf")
            nextMerge = 1;
        else if (w == "clvmrg")
            nextMerge = 2;
        else if (w == "clcbpat")
            nextShade = hasParam ? std::clamp(param, -1, 4096) : -1;
        else if (w == "cbpat")
            para.shade = hasParam ? std::clamp(param, -1, 4096) : -1;
        else if (w == "cellx") {
            if (hasParam && int(cellx.size()) < RtfMaxColumns) {
                cellx.push_back(std::clamp(param, -31680, 31680));
                cellMerge.push_back(nextMerge);
                cellShade.push_back(nextShade);
            }
            nextMerge = 0;
            nextShade = -1;
        } else if (w == "b")
            SetChar(&CharFmt::bold, on);
        else if (w == "i")
            SetChar(&CharFmt::italic, on);
        else if (w == "ul")
            SetChar(&CharFmt::underline, on);
        else if (w == "ulnone")
            SetChar(&CharFmt::underline, false);
        else if (w == "strike")
            SetChar(&CharFmt::strike, on);
        else if (w == "super")
            SetChar(&CharFmt::vertical, 1);
        else if (w == "sub")
            SetChar(&CharFmt::vertical, -1);
        else if (w == "nosupersub")
            SetChar(&CharFmt::vertical, 0);
        else if (w == "fs")
            SetChar(&CharFmt::halfPoints, hasParam && param > 0 ? std::clamp(param, 2, 400) : 0);
        else if (w == "cf")
            SetChar(&CharFmt::fg, hasParam && param >= 0 ? std::min(param, 4096) : -1);
        else if (w == "cb" || w == "highlight" || w == "chcbpat")
            SetChar(&CharFmt::bg, hasParam && param > 0 ? std::min(param, 4096) : -1);
        else if (w == "f")
            SetChar(&CharFmt::font, hasParam ? std::clamp(param, -1, 1 << 20) : -1);
        else if (w == "plain")
            PlainChar();
        else if (w == "pard")
            para = ParaFmt{};
        else if (w == "ql")
            para.align = 0;
        else if (w == "qc")
            para.align = 1;
        else if (w == "qr")
            para.align = 2;
        else if (w == "qj" || w == "qd")
            para.align = 3;
        else if (w == "li" || w == "lin")
            para.left = param;
        else if (w == "ri" || w == "rin")
            para.right = param;
        else if (w == "fi")
            para.first = param;
        else if (w == "sb")
            para.before = param;
        else if (w == "sa")
            para.after = param;
        else if (w == "intbl")
            para.inTable = true;
        else if (w == "itap")
            para.inTable = param > 0;
        else if (w == "ls")
            para.list = param;
        else if (w == "ilvl")
            para.level = std::clamp(param, 0, 8);
        else if (w == "uc") {
            if (hasParam && param >= 0 && param <= 10)
                Cur().uc = param;
        } else if (w == "u") {
            if (hasParam) {
                const int code = param < 0 ? param + 65536 : param;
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
        // Every other word changes nothing shown.
    }

    // ---- into the document

    // A colour table entry; invalid for none or the automatic colour.
    QColor Color(int i) const { return i >= 0 && i < int(colors.size()) ? colors[i] : QColor(); }
    QTextCharFormat CharFormat(const CharFmt& c) const;
    QTextBlockFormat BlockFormat(const ParaFmt& p, bool listed) const;
    void WriteParas(QTextCursor& cursor, std::vector<Para>& paras, bool fresh, QHash<qint64, QTextList*>& lists);
    void WriteTable(QTextCursor& cursor, Table& table);
    void WriteRuns(QTextCursor& cursor, Para& para);

    const QByteArray& d;
    std::vector<GroupState> stack;
    QByteArray pending;   // Windows-1251 bytes not yet decoded
    QString text;         // decoded text not yet kept
    qsizetype pos;
    int overflow = 0;
    int skipChars = 0;
    bool groupStart = false;
    bool afterStar = false;
    Dest starDest = Dest::Text;   // the destination a \* group would have read into

    Para cur;
    std::vector<Para> cellParas;
    std::vector<Cell> rowCells;
    std::vector<int> cellx;
    std::vector<int> cellMerge;   // the vertical merge of each cell defined
    std::vector<int> cellShade;   // the background of each cell defined
    int nextMerge = 0;
    int nextShade = -1;
    bool tableOpen = false;
    std::vector<Item> items;

    QHash<int, Font> fonts;
    int fontId = -1, fontCharset = -1;
    QByteArray fontName;
    std::vector<QColor> colors;
    int red = 0, green = 0, blue = 0;
    bool colorSet = false;

    PictureData pic;
    qsizetype pictureBytes = 0;
    qint64 picturePixels = 0;
    std::vector<Picture> pictures;
    QTextDocument* doc = nullptr;
    qint64 mergeWork = 0;   // table cells looked over by the merges done
};

// ---- list markers

struct ListMarker {
    QTextListFormat::Style style = QTextListFormat::ListStyleUndefined;
    int number = 0;   // for counted styles
    QString suffix;
};

int RomanValue(const QString& s)
{
    int total = 0, prev = 0;
    for (auto it = s.crbegin(); it != s.crend(); ++it) {
        int v = 0;
        switch (it->toLower().unicode()) {
        case 'i': v = 1; break;
        case 'v': v = 5; break;
        case 'x': v = 10; break;
        case 'l': v = 50; break;
        case 'c': v = 100; break;
        default: return 0;
        }
        total += v < prev ? -v : v;
        prev = std::max(prev, v);
    }
    return total;
}

// What the stored marker says under the given style; number 0 when it is not of that style.
ListMarker MarkerAs(const QString& m, QTextListFormat::Style style)
{
    ListMarker out;
    out.style = style;
    if (m.isEmpty())
        return out;
    const QChar last = m.back();
    QString body = m;
    if (last == u'.' || last == u')') {
        out.suffix = QString(last);
        body.chop(1);
    }
    if (body.isEmpty() || body.size() > 6)
        return out;
    bool digits = true, lower = true, upper = true;
    for (QChar c : body) {
        digits = digits && c >= u'0' && c <= u'9';
        lower = lower && c >= u'a' && c <= u'z';
        upper = upper && c >= u'A' && c <= u'Z';
    }
    switch (style) {
    case QTextListFormat::ListDecimal:
        out.number = digits ? body.toInt() : 0;
        break;
    case QTextListFormat::ListLowerAlpha:
        out.number = lower && body.size() == 1 ? body[0].unicode() - 'a' + 1 : 0;
        break;
    case QTextListFormat::ListUpperAlpha:
        out.number = upper && body.size() == 1 ? body[0].unicode() - 'A' + 1 : 0;
        break;
    case QTextListFormat::ListLowerRoman:
        out.number = lower ? RomanValue(body) : 0;
        break;
    case QTextListFormat::ListUpperRoman:
        out.number = upper ? RomanValue(body) : 0;
        break;
    default:
        break;
    }
    return out;
}

// The bullet style a one-character marker stands for; undefined when it is none.
QTextListFormat::Style BulletStyle(const QString& m)
{
    if (m.size() != 1)
        return QTextListFormat::ListStyleUndefined;
    switch (m[0].unicode()) {
    case 0x2022: case 0x00B7: case 0xF0B7: case 0x25CF: case 0xF06C:
        return QTextListFormat::ListDisc;
    case 'o': case 0x25CB: case 0xF06F:
        return QTextListFormat::ListCircle;
    case 0x25AA: case 0x25A0: case 0xF0A7: case 0x00A7: case 0xF06E:
        return QTextListFormat::ListSquare;
    default:
        return QTextListFormat::ListStyleUndefined;
    }
}

bool IsBullet(QTextListFormat::Style s)
{
    return s == QTextListFormat::ListDisc || s == QTextListFormat::ListCircle || s == QTextListFormat::ListSquare;
}

// The list a marker starts: a bullet, or the first number of a counted style; undefined else.
QTextListFormat NewList(const QString& marker, int level)
{
    QTextListFormat f;
    QTextListFormat::Style style = BulletStyle(marker);
    if (style == QTextListFormat::ListStyleUndefined) {
        for (QTextListFormat::Style s : {QTextListFormat::ListDecimal, QTextListFormat::ListLowerAlpha,
                                         QTextListFormat::ListUpperAlpha, QTextListFormat::ListLowerRoman,
                                         QTextListFormat::ListUpperRoman}) {
            const ListMarker m = MarkerAs(marker, s);
            if (m.number == 1) {
                style = s;
                f.setNumberSuffix(m.suffix);
                break;
            }
        }
    }
    if (style != QTextListFormat::ListStyleUndefined) {
        f.setStyle(style);
        f.setIndent(level + 1);
    }
    return f;
}

QTextCharFormat Reader::CharFormat(const CharFmt& c) const
{
    QTextCharFormat f;
    f.setFontWeight(c.bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(c.italic);
    f.setFontUnderline(c.underline);
    if (c.strike)
        f.setFontStrikeOut(true);
    if (c.vertical != 0)
        f.setVerticalAlignment(c.vertical > 0 ? QTextCharFormat::AlignSuperScript : QTextCharFormat::AlignSubScript);
    if (c.halfPoints > 0)
        f.setFontPointSize(c.halfPoints / 2.0);
    if (const QColor fg = Color(c.fg); fg.isValid())
        f.setForeground(fg);
    if (const QColor bg = Color(c.bg); bg.isValid())
        f.setBackground(bg);
    if (const Font* font = FontOf(c); font && !font->symbol && !font->name.isEmpty())
        f.setFontFamilies(QStringList{font->name});
    return f;
}

QTextBlockFormat Reader::BlockFormat(const ParaFmt& p, bool listed) const
{
    QTextBlockFormat f;
    switch (p.align) {
    case 1: f.setAlignment(Qt::AlignHCenter); break;
    case 2: f.setAlignment(Qt::AlignRight); break;
    case 3: f.setAlignment(Qt::AlignJustify); break;
    default: break;
    }
    qreal left = TwipsToPixels(p.left);
    if (listed)   // the list's own indent holds the marker
        left -= (p.level + 1) * doc->indentWidth();
    else if (p.first != 0)
        f.setTextIndent(TwipsToPixels(p.first));
    if (left > 0)
        f.setLeftMargin(left);
    if (p.right > 0)
        f.setRightMargin(TwipsToPixels(p.right));
    if (p.before > 0)
        f.setTopMargin(TwipsToPixels(p.before));
    if (p.after > 0)
        f.setBottomMargin(TwipsToPixels(p.after));
    if (const QColor shade = Color(p.shade); shade.isValid())
        f.setBackground(shade);
    return f;
}

void Reader::WriteRuns(QTextCursor& cursor, Para& para)
{
    for (TextRun& r : para.runs) {
        if (r.picture >= 0) {
            const Picture& p = pictures[r.picture];
            const QString name = QStringLiteral("rtfpicture:%1").arg(r.picture);
            doc->addResource(QTextDocument::ImageResource, QUrl(name), QVariant::fromValue(p.image));
            QTextImageFormat f;
            f.setName(name);
            f.setWidth(p.width);
            f.setHeight(p.height);
            cursor.insertImage(f);
        } else {
            cursor.insertText(r.text, CharFormat(r.fmt));
        }
    }
}

// Paragraphs one after another; `fresh`: the cursor stands in an empty block to fill first.
// Lists by the writer's list and level. A marker that continues its list's count joins it;
// else a bullet or a first number starts a new list, and any other marker stays as text.
void Reader::WriteParas(QTextCursor& cursor, std::vector<Para>& paras, bool fresh, QHash<qint64, QTextList*>& lists)
{
    for (Para& p : paras) {
        QTextList* list = nullptr;
        QTextListFormat start;
        const QString marker = p.marker.trimmed();
        const qint64 key = p.fmt.pnLevel >= 0 ? -1 - p.fmt.pnLevel : (qint64(p.fmt.list) << 4) + p.fmt.level;
        if (p.hasMarker) {
            // Qt marks every item of a list changed when one is added: long lists are split.
            if (QTextList* known = lists.value(key); known && known->count() < RtfMaxListItems) {
                const QTextListFormat::Style style = known->format().style();
                const ListMarker m = MarkerAs(marker, style);
                if (IsBullet(style) ? BulletStyle(marker) == style
                                    : m.number == known->count() + 1 && m.suffix == known->format().numberSuffix())
                    list = known;
            }
            if (!list)
                start = NewList(marker, p.fmt.level);
        }
        const bool listed = list || start.style() != QTextListFormat::ListStyleUndefined;
        const QTextCharFormat first = CharFormat(p.runs.empty() ? CharFmt{} : p.runs.front().fmt);
        if (fresh)
            cursor.setBlockFormat(BlockFormat(p.fmt, listed));
        else
            cursor.insertBlock(BlockFormat(p.fmt, listed), first);
        fresh = false;
        if (list)
            list->add(cursor.block());
        else if (listed)
            lists.insert(key, cursor.createList(start));
        else if (p.hasMarker && !marker.isEmpty())
            cursor.insertText(marker + u'\t', first);
        WriteRuns(cursor, p);
    }
}

void Reader::WriteTable(QTextCursor& cursor, Table& table)
{
    const int rows = int(table.rows.size());
    const int columns = table.columns;
    QTextTableFormat tf;
    tf.setBorder(1);
    tf.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    tf.setBorderCollapse(true);
    tf.setCellSpacing(0);
    tf.setCellPadding(3);
    // Column widths from the first full row whose cell edges rise.
    std::vector<int> edges;
    for (const Row& row : table.rows) {
        if (int(row.cells.size()) != columns || int(row.bounds.size()) < columns)
            continue;
        QList<QTextLength> widths;
        int left = 0;
        for (int c = 0; c < columns; ++c) {
            const int w = row.bounds[c] - left;
            if (w <= 0) {
                widths.clear();
                break;
            }
            widths.append(QTextLength(QTextLength::FixedLength, std::min<qreal>(TwipsToPixels(w), 2000)));
            left = row.bounds[c];
        }
        if (!widths.isEmpty()) {
            tf.setColumnWidthConstraints(widths);
            edges.assign(row.bounds.begin(), row.bounds.begin() + columns);
        }
        break;
    }
    QTextTable* t = cursor.insertTable(rows, columns, tf);
    struct Span {
        int row, column, columns;
    };
    std::vector<Span> spans;
    struct Down {
        int row, column, rows;
    };
    std::vector<Down> downs;
    std::vector<int> runStart(columns, -1), runRows(columns, 0);   // cells merged down, by column
    auto endRun = [&](int col) {
        if (runStart[col] >= 0 && runRows[col] > 1)
            downs.push_back(Down{runStart[col], col, runRows[col]});
        runStart[col] = -1;
        runRows[col] = 0;
    };
    for (int r = 0; r < rows; ++r) {
        Row& row = table.rows[r];
        const int cells = int(row.cells.size());
        // A shorter row whose cell edges meet the columns' edges spans its cells over them
        // (writers store a merged cell as one wider cell); else it is padded at its end.
        std::vector<int> start(cells), end(cells);
        for (int c = 0; c < cells; ++c)
            start[c] = end[c] = c;
        if (cells < columns && !edges.empty() && int(row.bounds.size()) == cells) {
            bool fits = true;
            int next = 0;
            for (int c = 0; c < cells && fits; ++c) {
                const auto edge = std::min_element(edges.begin(), edges.end(), [&](int a, int b) {
                    return std::abs(a - row.bounds[c]) < std::abs(b - row.bounds[c]);
                });
                const int col = int(edge - edges.begin());
                fits = col >= next && std::abs(*edge - row.bounds[c]) <= 60;
                start[c] = next;
                end[c] = col;
                next = col + 1;
            }
            if (!fits)
                for (int c = 0; c < cells; ++c)
                    start[c] = end[c] = c;
        }
        // Cells merged down: a first cell and the cells under it marked as merged into it.
        std::vector<bool> seen(columns, false);
        for (int c = 0; c < cells; ++c) {
            const int col = start[c];
            const int merge = c < int(row.vmerge.size()) && end[c] == col ? row.vmerge[c] : 0;
            seen[col] = true;
            if (merge == 2 && runStart[col] >= 0 && runRows[col] < 200) {
                ++runRows[col];
                continue;   // its content, if any, joins the first cell when merged
            }
            endRun(col);
            if (merge != 0) {   // a run too long to be a cell goes on as a new one
                runStart[col] = r;
                runRows[col] = 1;
            }
        }
        for (int col = 0; col < columns; ++col)
            if (!seen[col])
                endRun(col);
        for (int c = 0; c < cells; ++c) {
            QTextTableCell tableCell = t->cellAt(r, start[c]);
            if (c < int(row.shade.size()))
                if (const QColor shade = Color(row.shade[c]); shade.isValid()) {
                    QTextTableCellFormat f = tableCell.format().toTableCellFormat();
                    f.setBackground(shade);
                    tableCell.setFormat(f);
                }
            QTextCursor cell = tableCell.firstCursorPosition();
            QHash<qint64, QTextList*> lists;
            WriteParas(cell, row.cells[c].paras, true, lists);
            if (end[c] > start[c])
                spans.push_back(Span{r, start[c], end[c] - start[c] + 1});
        }
    }
    // Each merge makes Qt look the whole table over again: merges are done while the work
    // stays within a bound, later spans stay separate cells.
    for (int col = 0; col < columns; ++col)
        endRun(col);
    const qint64 grid = qint64(rows) * columns;
    for (const Span& s : spans) {
        if (mergeWork + grid > 1000000)
            break;
        mergeWork += grid;
        t->mergeCells(s.row, s.column, 1, s.columns);
    }
    for (const Down& m : downs) {
        if (mergeWork + grid > 1000000)
            break;
        mergeWork += grid;
        t->mergeCells(m.row, m.column, m.rows, 1);
    }
    cursor.movePosition(QTextCursor::End);
}

void Reader::Write(QTextDocument* target)
{
    doc = target;
    QTextCursor cursor(doc);
    bool fresh = true;
    std::vector<Para> run;   // paragraphs between tables
    QHash<qint64, QTextList*> lists;   // a list goes on after a table
    for (Item& item : items) {
        if (!item.table) {
            run.push_back(std::move(item.para));
            continue;
        }
        if (!run.empty()) {
            WriteParas(cursor, run, fresh, lists);
            run.clear();
            fresh = false;
        }
        WriteTable(cursor, *item.table);
        fresh = true;   // Qt keeps an empty block after a table
    }
    if (!run.empty())
        WriteParas(cursor, run, fresh, lists);
}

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
    Reader reader(data, SkipBlanks(data));
    reader.Run();
    // One edit block for the whole text: a view lays the document out once at its end, not
    // after every insert (that made a paragraph of many format changes quadratic).
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);
    doc->clear();
    QTextCursor block(doc);
    block.beginEditBlock();
    reader.Write(doc);
    block.endEditBlock();
    doc->setUndoRedoEnabled(undo);
}

void ReadRichOrPlain(const QByteArray& data, QTextDocument* doc)
{
    if (IsRtf(data)) {
        ReadRtf(data, doc);
    } else {
        doc->clear();   // the pictures of an earlier text go too
        doc->setPlainText(fromCp1251(data));
    }
}

} // namespace kel::pos
