/*
 * Collects sheets of typed, styled cells in memory and turns them into an OpenDocument
 * spreadsheet, a zip of XML parts. Callers register sheets and formats first and use the returned
 * indexes when they fill cells; the output code then walks the same vectors to number the styles
 * and write the rows. ToBytes joins the generated content, styles, settings and manifest, and Save
 * puts the result on disk. If LoadTemplate ran before, its pieces are spliced into the generated
 * content and its styles.xml takes the place of the generated one. Failures are reported by
 * throwing Exception.
 */
#include "OdsWriter.h"

#include "foundation/KelExcept.h"
#include "foundation/db/DataFormat.h"

#include <QBuffer>
#include <QDomDocument>
#include <QSet>
#include <QXmlStreamReader>
#include <QSaveFile>
#include <QXmlStreamWriter>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <algorithm>
#include <map>

namespace kel::pos {

namespace {

// Readers identify elements by these URIs, character for character. The prefixes are bound
// separately in Namespaces, yet MergeTemplateContent searches the finished text by prefix, so both
// have to stay as they are.
const QString kOffice = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
const QString kStyle = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:style:1.0");
const QString kText = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
const QString kTable = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
const QString kFo = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0");
const QString kNumber = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0");
const QString kConfig = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:config:1.0");
const QString kManifest = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:manifest:1.0");
const QString kVersion = QStringLiteral("1.3");
const QByteArray kMimeType = QByteArrayLiteral("application/vnd.oasis.opendocument.spreadsheet");

// Call this before the root element is started: the stream writer keeps the declarations and puts
// them on the next element it opens. The set of prefixes must match the declared list in
// MergeTemplateContent, or a merged root would carry the same declaration twice.
void Namespaces(QXmlStreamWriter& w)
{
    w.writeNamespace(kOffice, QStringLiteral("office"));
    w.writeNamespace(kStyle, QStringLiteral("style"));
    w.writeNamespace(kText, QStringLiteral("text"));
    w.writeNamespace(kTable, QStringLiteral("table"));
    w.writeNamespace(kFo, QStringLiteral("fo"));
    w.writeNamespace(kNumber, QStringLiteral("number"));
}

// Lengths are kept in hundredths of a millimetre, so 2150 becomes "21.50mm". QString::number
// ignores the user's locale, which keeps the decimal point a point.
QString Mm(int hundredths) { return QString::number(hundredths / 100.0, 'f', 2) + QStringLiteral("mm"); }
// Gives "#rrggbb"; the alpha part of the colour is dropped.
QString Rgb(const QColor& c) { return c.name(QColor::HexRgb); }

// Characters XML 1.0 cannot carry at all.
bool XmlChar(QChar c)
{
    // The test looks at single UTF-16 units. Both halves of a surrogate pair lie above 0x20, so
    // characters outside the basic plane survive whole. A carriage return fails here, but
    // WriteParagraphs has already turned it into a line break.
    const char16_t u = c.unicode();
    return u >= 0x20 || u == u'\t' || u == u'\n';
}

// One paragraph: the format collapses runs of blanks and drops leading ones, so they are
// written as counted spaces; tabs as tab elements.
void WriteLine(QXmlStreamWriter& w, const QString& line)
{
    w.writeStartElement(kText, QStringLiteral("p"));
    // Plain characters gather here and are flushed before an element is written, otherwise text
    // and space or tab elements would come out in the wrong order.
    QString run;
    auto flush = [&] {
        if (!run.isEmpty())
            w.writeCharacters(run);
        run.clear();
    };
    for (qsizetype i = 0; i < line.size();) {
        const QChar c = line[i];
        // Takes the whole run of blanks at once. In "a   b" the run starts at 1 with n = 3: one
        // blank joins "a" as plain text and the other two become a space element with a count of
        // 2. At the start of a line, two blanks both go into the element, since a plain leading
        // one would be lost.
        if (c == u' ') {
            qsizetype n = 0;
            while (i + n < line.size() && line[i + n] == u' ')
                ++n;
            qsizetype counted = n;
            if (i > 0) {
                run += u' ';
                --counted;
            }
            flush();
            if (counted > 0) {
                w.writeEmptyElement(kText, QStringLiteral("s"));
                // The format takes a missing count as one, so the attribute is needed from two
                // blanks on.
                if (counted > 1)
                    w.writeAttribute(kText, QStringLiteral("c"), QString::number(counted));
            }
            i += n;
        } else if (c == u'\t') {
            flush();
            w.writeEmptyElement(kText, QStringLiteral("tab"));
            ++i;
        } else {
            // Characters that XML forbids are dropped silently; written out, they would make the
            // whole part unreadable.
            if (XmlChar(c))
                run += c;
            ++i;
        }
    }
    flush();
    w.writeEndElement();
}

void WriteParagraphs(QXmlStreamWriter& w, const QString& text)
{
    QString t = text;
    // The pair has to be replaced before the lone carriage return. In the other order "a\r\nb"
    // would give three paragraphs, with an empty one in the middle, instead of two. Empty text
    // still gives one empty paragraph, because split returns a single empty string.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    for (const QString& line : t.split(u'\n'))
        WriteLine(w, line);
}

// Writes one data style that cell styles refer to by name. Prefix, number and suffix are written
// in the order they are displayed. The percent sign itself comes from the prefix or suffix text;
// Percent just selects the element kind, which has to agree with the value type ContentXml gives
// the cell.
void WriteNumberStyle(QXmlStreamWriter& w, const QString& name, const TOdsNumberFormat& f)
{
    w.writeStartElement(kNumber, f.Percent ? QStringLiteral("percentage-style") : QStringLiteral("number-style"));
    w.writeAttribute(kStyle, QStringLiteral("name"), name);
    // Russian digit groups and decimal comma, whatever the reader's own language.
    w.writeAttribute(kNumber, QStringLiteral("language"), QStringLiteral("ru"));
    w.writeAttribute(kNumber, QStringLiteral("country"), QStringLiteral("RU"));
    if (!f.Prefix.isEmpty())
        w.writeTextElement(kNumber, QStringLiteral("text"), f.Prefix);
    // An empty element stays open for attributes until the next thing is written, so its
    // attributes must follow directly. The same holds wherever writeEmptyElement is used below.
    w.writeEmptyElement(kNumber, QStringLiteral("number"));
    // Decimals is the most digits shown after the point and MinDecimals the number shown even when
    // they are zeros: "0.0#" gives 2 and 1, so 1.5 stays "1,5" and 1.25 shows both digits.
    w.writeAttribute(kNumber, QStringLiteral("decimal-places"), QString::number(f.Decimals));
    w.writeAttribute(kNumber, QStringLiteral("min-decimal-places"), QString::number(f.MinDecimals));
    w.writeAttribute(kNumber, QStringLiteral("min-integer-digits"), QString::number(f.MinInteger));
    if (f.Grouping)
        w.writeAttribute(kNumber, QStringLiteral("grouping"), QStringLiteral("true"));
    if (!f.Suffix.isEmpty())
        w.writeTextElement(kNumber, QStringLiteral("text"), f.Suffix);
    w.writeEndElement();
}

// Writes a cell style as cell, paragraph and text properties. Most unset fields are left out, so
// that the parent style Default supplies them; wrapping is written in both cases. An empty
// dataStyle means the cell has no number format of its own.
void WriteCellStyle(QXmlStreamWriter& w, const QString& name, const TOdsCellFormat& f, const QString& dataStyle)
{
    w.writeStartElement(kStyle, QStringLiteral("style"));
    w.writeAttribute(kStyle, QStringLiteral("name"), name);
    w.writeAttribute(kStyle, QStringLiteral("family"), QStringLiteral("table-cell"));
    w.writeAttribute(kStyle, QStringLiteral("parent-style-name"), QStringLiteral("Default"));
    if (!dataStyle.isEmpty())
        w.writeAttribute(kStyle, QStringLiteral("data-style-name"), dataStyle);

    w.writeEmptyElement(kStyle, QStringLiteral("table-cell-properties"));
    // Tells the reader to use the alignment given below; without it the alignment would follow the
    // type of the value, with numbers to the right and text to the left.
    if (f.HorJustify != ohStandard)
        w.writeAttribute(kStyle, QStringLiteral("text-align-source"), QStringLiteral("fix"));
    if (f.HorJustify == ohRepeat)
        w.writeAttribute(kStyle, QStringLiteral("repeat-content"), QStringLiteral("true"));
    w.writeAttribute(kFo, QStringLiteral("wrap-option"), f.Wrap ? QStringLiteral("wrap") : QStringLiteral("no-wrap"));
    switch (f.VertJustify) {
    case ovTop: w.writeAttribute(kStyle, QStringLiteral("vertical-align"), QStringLiteral("top")); break;
    case ovCentre: w.writeAttribute(kStyle, QStringLiteral("vertical-align"), QStringLiteral("middle")); break;
    case ovBottom: w.writeAttribute(kStyle, QStringLiteral("vertical-align"), QStringLiteral("bottom")); break;
    case ovStandard: break;
    }
    // The width is in hundredths of a millimetre, so 5 gives "0.05mm solid #000000" on all four
    // sides. Zero writes no border attribute.
    if (f.BorderWidth > 0)
        w.writeAttribute(kFo, QStringLiteral("border"), Mm(f.BorderWidth) + QStringLiteral(" solid #000000"));
    if (f.BackColor.isValid())
        w.writeAttribute(kFo, QStringLiteral("background-color"), Rgb(f.BackColor));

    QString align;
    switch (f.HorJustify) {
    case ohLeft: align = QStringLiteral("start"); break;
    case ohCentre: align = QStringLiteral("center"); break;
    case ohRight: align = QStringLiteral("end"); break;
    case ohBlock: align = QStringLiteral("justify"); break;
    // These two leave align empty, so no paragraph properties are written: the standard case
    // follows the value type, and repeating was already expressed by repeat-content above.
    case ohStandard:
    case ohRepeat: break;
    }
    if (!align.isEmpty()) {
        w.writeEmptyElement(kStyle, QStringLiteral("paragraph-properties"));
        w.writeAttribute(kFo, QStringLiteral("text-align"), align);
    }

    w.writeEmptyElement(kStyle, QStringLiteral("text-properties"));
    if (!f.FontName.isEmpty())
        w.writeAttribute(kFo, QStringLiteral("font-family"), f.FontName);
    if (f.FontSize > 0)
        w.writeAttribute(kFo, QStringLiteral("font-size"), QString::number(f.FontSize) + QStringLiteral("pt"));
    if (f.Bold)
        w.writeAttribute(kFo, QStringLiteral("font-weight"), QStringLiteral("bold"));
    if (f.Italic)
        w.writeAttribute(kFo, QStringLiteral("font-style"), QStringLiteral("italic"));
    if (f.Underline) {
        w.writeAttribute(kStyle, QStringLiteral("text-underline-style"), QStringLiteral("solid"));
        w.writeAttribute(kStyle, QStringLiteral("text-underline-width"), QStringLiteral("auto"));
        w.writeAttribute(kStyle, QStringLiteral("text-underline-color"), QStringLiteral("font-color"));
    }
    if (f.StrikeOut)
        w.writeAttribute(kStyle, QStringLiteral("text-line-through-style"), QStringLiteral("solid"));
    if (f.FontColor.isValid())
        w.writeAttribute(kFo, QStringLiteral("color"), Rgb(f.FontColor));
    w.writeEndElement();
}

// Turns a style index into the name used in the XML: 0 gives "kelce1", a negative index gives
// "Default". ContentXml uses it both to define styles and to refer to them, so the two cannot
// drift apart.
QString CellStyleName(int style) { return style < 0 ? QStringLiteral("Default") : QStringLiteral("kelce%1").arg(style + 1); }

} // namespace

// Translates a display format into digit counts and surrounding text in one pass over its first
// section. For "#,##0.00" the comma sets Grouping, the single zero before the point gives
// MinInteger 1, and the two after it give Decimals and MinDecimals 2. For "0.0#%" the result is
// MinInteger 1, MinDecimals 1, Decimals 2, suffix "%" and Percent set.
TOdsNumberFormat TOdsNumberFormat::FromDisplayFormat(const QString& format)
{
    TOdsNumberFormat f;
    // The count starts from zero because each '0' before the point adds one; "#.##" therefore asks
    // for no leading zero.
    f.MinInteger = 0;
    // The first section serves positive numbers; the sign of negative ones comes by itself.
    const QString section = SplitFormatSections(format).front();
    // The position moves forward only. Once After is reached, further digits are suffix text and
    // no longer change the counts.
    enum { Before, Integer, Fraction, After } part = Before;
    bool quoted = false;
    QChar quote;
    for (QChar c : section) {
        if (quoted) {
            // Quoted characters are literal text, so a '0' or '.' among them is not read as part
            // of the number. They go before the number until its first digit or point and after it
            // from then on. The quote that opened the text is the one that closes it, so the other
            // kind can stand inside.
            if (c == quote)
                quoted = false;
            else
                (part == Before ? f.Prefix : f.Suffix) += c;
            continue;
        }
        if (c == u'"' || c == u'\'') {
            quoted = true;
            quote = c;
            continue;
        }
        const bool digit = c == u'0' || c == u'#';
        // A format may begin with the point: ".00" goes straight from Before to Fraction, leaving
        // MinInteger at 0. The point itself then reaches the Fraction case below, which counts
        // nothing for it.
        if (part == Before && (digit || c == u'.')) {
            part = c == u'.' ? Fraction : Integer;
        } else if (part == Integer && c == u'.') {
            part = Fraction;
            continue;
        } else if (part == Integer && c == u',') {
            f.Grouping = true;
            continue;
        } else if (part == Fraction && c == u',') {
            continue;   // a scaling comma after the point is not carried
        } else if ((part == Integer || part == Fraction) && !digit) {
            // The first character that cannot belong to the number ends it, and the switch below
            // already stores that character as suffix text.
            part = After;
        }
        switch (part) {
        case Before: f.Prefix += c; break;
        case Integer:
            if (c == u'0')
                ++f.MinInteger;
            break;
        case Fraction:
            if (c == u'0')
                ++f.MinDecimals, ++f.Decimals;
            else if (c == u'#')
                ++f.Decimals;
            break;
        case After:
            if (c == u'%')
                f.Percent = true;
            f.Suffix += c;
            break;
        }
    }
    // The loop looks for the percent sign after the number only, so a format such as "%0" is
    // recognised here.
    if (f.Prefix.contains(u'%'))
        f.Percent = true;
    return f;
}

// Appends a sheet and returns the index that the cell and column methods take. Sheets are written
// in the order they were added.
int TOdsWriter::AddSheet(const QString& name)
{
    FSheets.push_back(Sheet{name, {}, {}});
    return int(FSheets.size()) - 1;
}

// Returns the index of an equal format if one is registered, so asking for the same format for
// many cells yields one style. The search relies on the equality of TOdsCellFormat: a field that
// took no part in it would make two different formats share a style.
int TOdsWriter::AddStyle(const TOdsCellFormat& format)
{
    const auto it = std::find(FStyles.begin(), FStyles.end(), format);
    if (it != FStyles.end())
        return int(it - FStyles.begin());
    FStyles.push_back(format);
    return int(FStyles.size()) - 1;
}

// Gives a writable cell, growing the sheet as needed. Rows may differ in length: touching row 2,
// column 3 of a new sheet leaves rows 0 and 1 empty and gives row 2 four cells. The sheet index
// must come from AddSheet, and row and column must not be negative. A later call may move the
// storage, so the reference must not be kept across calls.
TOdsWriter::Cell& TOdsWriter::At(int sheet, int row, int col)
{
    auto& rows = FSheets[std::size_t(sheet)].Rows;
    if (row >= int(rows.size()))
        rows.resize(std::size_t(row) + 1);
    auto& cells = rows[std::size_t(row)];
    if (col >= int(cells.size()))
        cells.resize(std::size_t(col) + 1);
    return cells[std::size_t(col)];
}

// A negative style leaves the cell's present style alone, so contents can be filled in after
// formatting. The setters for numbers and empty cells follow the same rule.
void TOdsWriter::SetText(int sheet, int row, int col, const QString& text, int style)
{
    Cell& c = At(sheet, row, col);
    c.Kind = CellKind::Text;
    c.Text = text;
    if (style >= 0)
        c.Style = style;
}

void TOdsWriter::SetNumber(int sheet, int row, int col, double value, int style)
{
    Cell& c = At(sheet, row, col);
    c.Kind = CellKind::Number;
    c.Number = value;
    // Kind decides what is written, but the old text is cleared too, so that CellAt does not hand
    // back a number together with stale text.
    c.Text.clear();
    if (style >= 0)
        c.Style = style;
}

// Removes the contents but keeps or sets a style. The cell is still written out, so a border or
// background shows on blank cells.
void TOdsWriter::SetEmpty(int sheet, int row, int col, int style)
{
    Cell& c = At(sheet, row, col);
    c.Kind = CellKind::Empty;
    c.Text.clear();
    if (style >= 0)
        c.Style = style;
}

// Assigns the style without a check, unlike the setters above: -1 here returns the cell to
// Default.
void TOdsWriter::SetStyle(int sheet, int row, int col, int style) { At(sheet, row, col).Style = style; }

// The reading counterpart of At: it does not grow the sheet, and a position beyond the stored
// cells yields one shared empty cell. The sheet index must still be valid.
const TOdsWriter::Cell& TOdsWriter::CellAt(int sheet, int row, int col) const
{
    static const Cell empty;
    const auto& rows = FSheets[std::size_t(sheet)].Rows;
    if (row >= int(rows.size()) || col >= int(rows[std::size_t(row)].size()))
        return empty;
    return rows[std::size_t(row)][std::size_t(col)];
}

// The width is in hundredths of a millimetre, as Mm expects. Columns before this one are created
// along with it, and ContentXml treats a negative width as none set.
void TOdsWriter::SetColumnWidth(int sheet, int col, int width)
{
    auto& cols = FSheets[std::size_t(sheet)].Columns;
    if (col >= int(cols.size()))
        cols.resize(std::size_t(col) + 1);
    cols[std::size_t(col)].Width = width;
}

// Writes the sheets with the styles they use. Names are numbered and defined in the first half and
// looked up in the second, so both halves have to see the same sheets and formats.
// MergeTemplateContent later finds its insertion points in this text by literal tags, so a change
// of structure or prefixes here has to be followed there.
QByteArray TOdsWriter::ContentXml() const
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    Namespaces(w);   // declared on the root, so the root takes the "office" prefix
    w.writeStartElement(kOffice, QStringLiteral("document-content"));
    w.writeAttribute(kOffice, QStringLiteral("version"), kVersion);

    // Column widths used anywhere, each one style.
    std::map<int, int> widths;
    // A width that is already present is not inserted again and uses up no number: 3000, 2000,
    // 3000 gives 3000 number 1 and 2000 number 2. The map iterates by width, so the styles may be
    // written out of number order, which does no harm as they are found by name.
    for (const Sheet& s : FSheets)
        for (const Column& c : s.Columns)
            if (c.Width >= 0)
                widths.emplace(c.Width, int(widths.size()) + 1);

    w.writeStartElement(kOffice, QStringLiteral("automatic-styles"));
    // One table style serves all sheets and ties them to the master page "Default", and through it
    // to the page size, header and footer in styles.xml. The names made here must differ from
    // those of a template's automatic styles, which are merged into this same element.
    w.writeStartElement(kStyle, QStringLiteral("style"));
    w.writeAttribute(kStyle, QStringLiteral("name"), QStringLiteral("kelta1"));
    w.writeAttribute(kStyle, QStringLiteral("family"), QStringLiteral("table"));
    w.writeAttribute(kStyle, QStringLiteral("master-page-name"), QStringLiteral("Default"));
    w.writeEmptyElement(kStyle, QStringLiteral("table-properties"));
    w.writeAttribute(kTable, QStringLiteral("display"), QStringLiteral("true"));
    w.writeEndElement();
    // Rows carry no height of their own; the reader fits them to their contents, which wrapped or
    // multi-line text needs.
    w.writeStartElement(kStyle, QStringLiteral("style"));
    w.writeAttribute(kStyle, QStringLiteral("name"), QStringLiteral("kelro1"));
    w.writeAttribute(kStyle, QStringLiteral("family"), QStringLiteral("table-row"));
    w.writeEmptyElement(kStyle, QStringLiteral("table-row-properties"));
    w.writeAttribute(kStyle, QStringLiteral("use-optimal-row-height"), QStringLiteral("true"));
    w.writeEndElement();
    for (const auto& [width, n] : widths) {
        w.writeStartElement(kStyle, QStringLiteral("style"));
        w.writeAttribute(kStyle, QStringLiteral("name"), QStringLiteral("kelco%1").arg(n));
        w.writeAttribute(kStyle, QStringLiteral("family"), QStringLiteral("table-column"));
        w.writeEmptyElement(kStyle, QStringLiteral("table-column-properties"));
        w.writeAttribute(kStyle, QStringLiteral("column-width"), Mm(width));
        w.writeEndElement();
    }
    // Equal number formats share one data style. numberOfStyle holds its number counted from 1, or
    // -1 for none: three cell formats using X, nothing and X give 1, -1, 1.
    std::vector<TOdsNumberFormat> numbers;
    std::vector<int> numberOfStyle(FStyles.size(), -1);
    for (std::size_t i = 0; i < FStyles.size(); ++i) {
        if (!FStyles[i].HasNumberFormat)
            continue;
        auto it = std::find(numbers.begin(), numbers.end(), FStyles[i].NumberFormat);
        if (it == numbers.end()) {
            numbers.push_back(FStyles[i].NumberFormat);
            // The format is already in the vector here, so its size is the new number, counted
            // from 1.
            WriteNumberStyle(w, QStringLiteral("kelN%1").arg(numbers.size()), numbers.back());
            numberOfStyle[i] = int(numbers.size());
        } else {
            numberOfStyle[i] = int(it - numbers.begin()) + 1;
        }
    }
    // The position in FStyles gives the name, so the index stored in a cell leads to the right
    // style.
    for (std::size_t i = 0; i < FStyles.size(); ++i)
        WriteCellStyle(w, CellStyleName(int(i)), FStyles[i],
                       numberOfStyle[i] > 0 ? QStringLiteral("kelN%1").arg(numberOfStyle[i]) : QString());
    w.writeEndElement();   // automatic-styles

    w.writeStartElement(kOffice, QStringLiteral("body"));
    w.writeStartElement(kOffice, QStringLiteral("spreadsheet"));
    for (const Sheet& s : FSheets) {
        w.writeStartElement(kTable, QStringLiteral("table"));
        w.writeAttribute(kTable, QStringLiteral("name"), s.Name);
        w.writeAttribute(kTable, QStringLiteral("style-name"), QStringLiteral("kelta1"));
        // The column count is the larger of the columns given a width and the longest row: two
        // sized columns and a row of five cells give five.
        std::size_t colCount = s.Columns.size();
        for (const auto& r : s.Rows)
            colCount = std::max(colCount, r.size());
        // The format requires at least one column in a table, so an empty sheet still gets one.
        for (std::size_t c = 0; c < std::max<std::size_t>(colCount, 1); ++c) {
            w.writeEmptyElement(kTable, QStringLiteral("table-column"));
            const int width = c < s.Columns.size() ? s.Columns[c].Width : -1;
            // The lookup cannot fail, because the loop at the top collected the non-negative
            // widths of these same sheets.
            if (width >= 0)
                w.writeAttribute(kTable, QStringLiteral("style-name"), QStringLiteral("kelco%1").arg(widths.at(width)));
            w.writeAttribute(kTable, QStringLiteral("default-cell-style-name"), QStringLiteral("Default"));
        }
        for (const auto& row : s.Rows) {
            w.writeStartElement(kTable, QStringLiteral("table-row"));
            w.writeAttribute(kTable, QStringLiteral("style-name"), QStringLiteral("kelro1"));
            // A row needs at least one cell. Rows without cells arise when At skips over them, and
            // they must be written to keep the later rows in place.
            if (row.empty())
                w.writeEmptyElement(kTable, QStringLiteral("table-cell"));
            for (const Cell& c : row) {
                // Cells carry no address and are placed by their order, so blank ones have to be
                // written as well.
                if (c.Kind == CellKind::Empty) {
                    w.writeEmptyElement(kTable, QStringLiteral("table-cell"));
                    if (c.Style >= 0)
                        w.writeAttribute(kTable, QStringLiteral("style-name"), CellStyleName(c.Style));
                    continue;
                }
                w.writeStartElement(kTable, QStringLiteral("table-cell"));
                if (c.Style >= 0)
                    w.writeAttribute(kTable, QStringLiteral("style-name"), CellStyleName(c.Style));
                if (c.Kind == CellKind::Number) {
                    // The style index is used directly on FStyles, so a non-negative one must have
                    // come from AddStyle. The value is written unscaled: 0.2 with a percent format
                    // stays 0.2 in the document and is displayed as 20%.
                    const bool percent = c.Style >= 0 && FStyles[std::size_t(c.Style)].HasNumberFormat
                        && FStyles[std::size_t(c.Style)].NumberFormat.Percent;
                    w.writeAttribute(kOffice, QStringLiteral("value-type"),
                                     percent ? QStringLiteral("percentage") : QStringLiteral("float"));
                    // The shortest form that reads back as the same double: 0.1 is written as
                    // "0.1", without rounding noise and with a point in any locale.
                    w.writeAttribute(kOffice, QStringLiteral("value"),
                                     QString::number(c.Number, 'g', QLocale::FloatingPointShortest));
                } else {
                    w.writeAttribute(kOffice, QStringLiteral("value-type"), QStringLiteral("string"));
                    WriteParagraphs(w, c.Text);
                }
                w.writeEndElement();
            }
            w.writeEndElement();
        }
        w.writeEndElement();   // table
    }
    w.writeEndElement();   // spreadsheet
    w.writeEndElement();   // body
    w.writeEndElement();   // document-content
    w.writeEndDocument();
    return out;
}

// Builds styles.xml for a document without a template. Names link the parts: the table style in
// ContentXml names the master page "Default", which names the page layout "pm1".
QByteArray TOdsWriter::StylesXml() const
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    Namespaces(w);
    w.writeStartElement(kOffice, QStringLiteral("document-styles"));
    w.writeAttribute(kOffice, QStringLiteral("version"), kVersion);

    w.writeStartElement(kOffice, QStringLiteral("styles"));
    // The parent of the generated cell styles and the default style of the columns, so a cell
    // without its own font name or size appears in Arial 10.
    w.writeStartElement(kStyle, QStringLiteral("style"));
    w.writeAttribute(kStyle, QStringLiteral("name"), QStringLiteral("Default"));
    w.writeAttribute(kStyle, QStringLiteral("family"), QStringLiteral("table-cell"));
    w.writeEmptyElement(kStyle, QStringLiteral("text-properties"));
    w.writeAttribute(kFo, QStringLiteral("font-family"), QStringLiteral("Arial"));
    w.writeAttribute(kFo, QStringLiteral("font-size"), QStringLiteral("10pt"));
    w.writeAttribute(kFo, QStringLiteral("language"), QStringLiteral("ru"));
    w.writeAttribute(kFo, QStringLiteral("country"), QStringLiteral("RU"));
    w.writeEndElement();
    w.writeEndElement();   // styles

    w.writeStartElement(kOffice, QStringLiteral("automatic-styles"));
    w.writeStartElement(kStyle, QStringLiteral("page-layout"));
    w.writeAttribute(kStyle, QStringLiteral("name"), QStringLiteral("pm1"));
    w.writeEmptyElement(kStyle, QStringLiteral("page-layout-properties"));
    // An A4 page. Width and height are swapped together with the orientation, since the
    // orientation attribute does not turn the page dimensions by itself.
    w.writeAttribute(kFo, QStringLiteral("page-width"), Landscape ? QStringLiteral("297mm") : QStringLiteral("210mm"));
    w.writeAttribute(kFo, QStringLiteral("page-height"), Landscape ? QStringLiteral("210mm") : QStringLiteral("297mm"));
    w.writeAttribute(kStyle, QStringLiteral("print-orientation"),
                     Landscape ? QStringLiteral("landscape") : QStringLiteral("portrait"));
    for (const QString& part : {QStringLiteral("header-style"), QStringLiteral("footer-style")}) {
        w.writeStartElement(kStyle, part);
        w.writeEmptyElement(kStyle, QStringLiteral("header-footer-properties"));
        w.writeAttribute(kFo, QStringLiteral("min-height"), QStringLiteral("7.5mm"));
        // The gap lies on the side facing the sheet: below the header, above the footer. The first
        // letter of the element name tells the two apart.
        w.writeAttribute(kFo, part.startsWith(u'h') ? QStringLiteral("margin-bottom") : QStringLiteral("margin-top"),
                         QStringLiteral("2.5mm"));
        w.writeEndElement();
    }
    w.writeEndElement();   // page-layout
    w.writeEndElement();   // automatic-styles

    w.writeStartElement(kOffice, QStringLiteral("master-styles"));
    w.writeStartElement(kStyle, QStringLiteral("master-page"));
    w.writeAttribute(kStyle, QStringLiteral("name"), QStringLiteral("Default"));
    w.writeAttribute(kStyle, QStringLiteral("page-layout-name"), QStringLiteral("pm1"));
    // Left pages share the right pages' header and footer.
    w.writeStartElement(kStyle, QStringLiteral("header"));
    // With HeaderFooter set, the caller's texts go into the centre of the header and the left of
    // the footer. Otherwise the header shows the sheet name and the footer the page number, both
    // as fields that the application fills in when printing.
    if (HeaderFooter) {
        w.writeStartElement(kStyle, QStringLiteral("region-center"));
        WriteParagraphs(w, HeaderCentre);
        w.writeEndElement();
    } else {
        w.writeStartElement(kText, QStringLiteral("p"));
        w.writeTextElement(kText, QStringLiteral("sheet-name"), QStringLiteral("???"));
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeStartElement(kStyle, QStringLiteral("footer"));
    if (HeaderFooter) {
        w.writeStartElement(kStyle, QStringLiteral("region-left"));
        WriteParagraphs(w, FooterLeft);
        w.writeEndElement();
    } else {
        w.writeStartElement(kText, QStringLiteral("p"));
        w.writeCharacters(QStringLiteral("Страница "));
        w.writeTextElement(kText, QStringLiteral("page-number"), QStringLiteral("1"));
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndElement();   // master-page
    w.writeEndElement();   // master-styles
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

// Writes the view settings, whose use here is to choose the sheet shown on opening. The nesting of
// set, indexed map and entry is what Calc expects around these items.
QByteArray TOdsWriter::SettingsXml() const
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    w.writeNamespace(kOffice, QStringLiteral("office"));
    w.writeNamespace(kConfig, QStringLiteral("config"));
    w.writeStartElement(kOffice, QStringLiteral("document-settings"));
    w.writeAttribute(kOffice, QStringLiteral("version"), kVersion);
    w.writeStartElement(kOffice, QStringLiteral("settings"));
    w.writeStartElement(kConfig, QStringLiteral("config-item-set"));
    w.writeAttribute(kConfig, QStringLiteral("name"), QStringLiteral("ooo:view-settings"));
    w.writeStartElement(kConfig, QStringLiteral("config-item-map-indexed"));
    w.writeAttribute(kConfig, QStringLiteral("name"), QStringLiteral("Views"));
    w.writeStartElement(kConfig, QStringLiteral("config-item-map-entry"));
    auto item = [&](const QString& name, const QString& value) {
        w.writeStartElement(kConfig, QStringLiteral("config-item"));
        w.writeAttribute(kConfig, QStringLiteral("name"), name);
        w.writeAttribute(kConfig, QStringLiteral("type"), QStringLiteral("string"));
        w.writeCharacters(value);
        w.writeEndElement();
    };
    item(QStringLiteral("ViewId"), QStringLiteral("view1"));
    // An index outside the sheets leaves the choice to the application. The sheet is named, not
    // numbered; this still works after a merge, because a template sheet with the same name as one
    // of ours is left out.
    if (ActiveSheet >= 0 && ActiveSheet < SheetCount())
        item(QStringLiteral("ActiveTable"), SheetName(ActiveSheet));
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

// Builds the manifest first, then packs the parts into a zip held in memory. Nothing in the writer
// changes, so it can be called again after more cells are added.
QByteArray TOdsWriter::ToBytes() const
{
    QByteArray manifest;
    {
        QXmlStreamWriter w(&manifest);
        w.writeStartDocument();
        w.writeNamespace(kManifest, QStringLiteral("manifest"));
        w.writeStartElement(kManifest, QStringLiteral("manifest"));
        w.writeAttribute(kManifest, QStringLiteral("version"), kVersion);
        auto entry = [&](const QString& path, const QString& type) {
            w.writeEmptyElement(kManifest, QStringLiteral("file-entry"));
            w.writeAttribute(kManifest, QStringLiteral("full-path"), path);
            // The version belongs to the entry for the document as a whole, not to the single
            // parts.
            if (path == u"/")
                w.writeAttribute(kManifest, QStringLiteral("version"), kVersion);
            w.writeAttribute(kManifest, QStringLiteral("media-type"), type);
        };
        entry(QStringLiteral("/"), QString::fromLatin1(kMimeType));
        entry(QStringLiteral("content.xml"), QStringLiteral("text/xml"));
        entry(QStringLiteral("styles.xml"), QStringLiteral("text/xml"));
        entry(QStringLiteral("settings.xml"), QStringLiteral("text/xml"));
        // Files carried over from the template are packed below, so they have to be declared here
        // with their types, or a reader may reject or ignore them.
        for (const auto& [path, type, data] : FTemplate.Files)
            entry(path, type);
        w.writeEndElement();
        w.writeEndDocument();
    }

    QByteArray bytes;
    QBuffer buffer(&bytes);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdCreate))
        throw Exception(QStringLiteral("Не удалось собрать документ Calc (код %1)").arg(zip.getZipError()));
    // Adds one entry to the archive. Method 0 stores the data as it is, method 8 deflates it. A
    // short write counts as a failure, like a failed open.
    auto add = [&](const QString& name, const QByteArray& data, bool stored) {
        QuaZipFile file(&zip);
        // The type comes first and uncompressed, so that it can be read at a fixed place.
        if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(name), nullptr, 0, stored ? 0 : 8, stored ? 0 : 6)
            || file.write(data) != data.size()) {
            throw Exception(QStringLiteral("Не удалось собрать документ Calc: %1").arg(name));
        }
        file.close();
        // Closing writes out the compressed remainder and can fail too, so the error is checked
        // again afterwards.
        if (file.getZipError() != 0)
            throw Exception(QStringLiteral("Не удалось собрать документ Calc: %1").arg(name));
    };
    add(QStringLiteral("mimetype"), kMimeType, true);
    // The cells are generated in the same way in both cases. With a template, the names "Default"
    // used by the styles and sheets are looked up in the template's styles.xml instead of the
    // generated one.
    if (FTemplate.Loaded) {
        add(QStringLiteral("content.xml"), MergeTemplateContent(ContentXml()), false);
        add(QStringLiteral("styles.xml"), TemplateStyles(), false);
    } else {
        add(QStringLiteral("content.xml"), ContentXml(), false);
        add(QStringLiteral("styles.xml"), StylesXml(), false);
    }
    add(QStringLiteral("settings.xml"), SettingsXml(), false);
    for (const auto& [path, type, data] : FTemplate.Files)
        if (!path.endsWith(u'/'))
            add(path, data, false);
    add(QStringLiteral("META-INF/manifest.xml"), manifest, false);
    // Closing writes the zip's directory; until then bytes is not a readable archive, so it must
    // come before the return.
    zip.close();
    if (zip.getZipError() != 0)
        throw Exception(QStringLiteral("Не удалось собрать документ Calc (код %1)").arg(zip.getZipError()));
    return bytes;
}

namespace {

// Reads one entry of an open zip; empty when it is missing.
QByteArray ZipEntry(QuaZip& zip, const QString& name, bool& ok)
{
    // The flag separates a missing or unreadable entry from one that is truly empty. Data read
    // before an error is still returned, so callers have to look at ok before relying on it.
    ok = false;
    if (!zip.setCurrentFile(name))
        return {};
    QuaZipFile f(&zip);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray data = f.readAll();
    ok = f.getZipError() == 0;
    return data;
}

} // namespace

// Reads a document whose styles, sheets and extra files ToBytes will merge into the output.
// Everything goes into a local Template that replaces FTemplate at the very end, so if this
// throws, the previously loaded template stays in use.
void TOdsWriter::LoadTemplate(const QString& fileName)
{
    const QString fail = QStringLiteral("Не удается создать документ Calc");
    QuaZip zip(fileName);
    if (!zip.open(QuaZip::mdUnzip))
        throw Exception(fail);
    Template t;
    bool ok = false;
    t.Styles = ZipEntry(zip, QStringLiteral("styles.xml"), ok);
    if (!ok)
        throw Exception(fail);
    // The text is decoded before parsing because the reader's offsets count characters; they can
    // then be used to cut from this same string.
    const QString content = QString::fromUtf8(ZipEntry(zip, QStringLiteral("content.xml"), ok));
    if (!ok)
        throw Exception(fail);

    // The pieces are cut out of the text as they stand, so nothing of them is rewritten.
    QXmlStreamReader r(content);
    // Depth counts the root as 1. The automatic styles element is at 2 with its styles at 3; the
    // body is at 2, the spreadsheet at 3, and the sheets and their neighbours at 4.
    int depth = 0;
    qint64 start = 0;
    QString piece;          // the qualified name of the element being cut, at pieceDepth
    int pieceDepth = 0;
    QString sheetName;
    bool inAutoStyles = false, inSpreadsheet = false;
    while (!r.atEnd()) {
        // The end of the previous token is where the coming tag begins, so a cut piece includes
        // its own start tag.
        const qint64 before = r.characterOffset();
        r.readNext();
        if (r.isStartElement()) {
            ++depth;
            const QStringView name = r.qualifiedName();
            if (depth == 1) {
                // The pieces use prefixes declared on this root. They are kept so that
                // MergeTemplateContent can declare them on ours; without them the pieces would not
                // parse.
                for (const QXmlStreamNamespaceDeclaration& ns : r.namespaceDeclarations())
                    t.Namespaces.emplace_back(ns.prefix().toString(), ns.namespaceUri().toString());
            } else if (piece.isEmpty()
                       && ((depth == 2 && name == u"office:font-face-decls") || (depth == 3 && inAutoStyles)
                           || (depth == 4 && inSpreadsheet))) {
                // A piece starts only when none is open, so elements nested in it, even of the
                // same name, stay part of its text.
                piece = name.toString();
                pieceDepth = depth;
                start = before;
                sheetName = name == u"table:table" ? r.attributes().value(QLatin1String("table:name")).toString() : QString();
            }
            // The flags are raised after the test above, so the container itself is not taken for
            // a piece, just its children.
            if (depth == 2 && name == u"office:automatic-styles")
                inAutoStyles = true;
            if (depth == 3 && name == u"office:spreadsheet")
                inSpreadsheet = true;
        } else if (r.isEndElement()) {
            // The saved depth picks the end tag that matches the start, not that of a nested
            // element. The reader now stands behind the tag, so the cut includes it.
            if (!piece.isEmpty() && depth == pieceDepth) {
                const QString text = content.mid(start, r.characterOffset() - start);
                if (piece == u"office:font-face-decls")
                    t.FontFaces = text;
                else if (inAutoStyles)
                    t.AutoStyles += text;
                else
                    t.Parts.push_back({piece, sheetName, text});
                piece.clear();
            }
            if (depth == 2 && r.qualifiedName() == u"office:automatic-styles")
                inAutoStyles = false;
            if (depth == 3 && r.qualifiedName() == u"office:spreadsheet")
                inSpreadsheet = false;
            --depth;
        }
    }
    // The loop also ends on malformed XML, so the error has to be asked for afterwards.
    if (r.hasError())
        throw Exception(fail);

    // Pictures and other parts the styles may use, with their types from the manifest.
    QHash<QString, QString> types;
    // A missing manifest is not treated as a failure: no types are found, and the files below get
    // the general binary type.
    QXmlStreamReader m(ZipEntry(zip, QStringLiteral("META-INF/manifest.xml"), ok));
    while (!m.atEnd())
        if (m.readNext() == QXmlStreamReader::StartElement && m.name() == u"file-entry")
            types.insert(m.attributes().value(QLatin1String("manifest:full-path")).toString(),
                         m.attributes().value(QLatin1String("manifest:media-type")).toString());
    // These entries are not copied. Apart from meta.xml, ToBytes writes each of them itself, and a
    // copy would put two entries of one name into the archive.
    static const QSet<QString> own{QStringLiteral("mimetype"), QStringLiteral("content.xml"), QStringLiteral("styles.xml"),
                                   QStringLiteral("settings.xml"), QStringLiteral("meta.xml"),
                                   QStringLiteral("META-INF/manifest.xml")};
    for (const QString& name : zip.getFileNameList()) {
        if (own.contains(name) || name.startsWith(u"Thumbnails/") || name.startsWith(u"Configurations2/")
            || name.endsWith(u'/'))
            continue;
        const QByteArray data = ZipEntry(zip, name, ok);
        if (!ok)
            throw Exception(fail);
        t.Files.emplace_back(name, types.value(name, QStringLiteral("application/octet-stream")), data);
    }
    t.Loaded = true;
    FTemplate = std::move(t);
}

// Splices the template's pieces into the XML from ContentXml as text. Each place is searched anew
// after the previous insertion has shifted the text. The style section is always there, because
// ContentXml writes the table and row styles in any case.
QByteArray TOdsWriter::MergeTemplateContent(const QByteArray& ours) const
{
    QString text = QString::fromUtf8(ours);
    // The prefixes Namespaces already puts on the root. Repeating one would be a duplicate
    // attribute, which makes the document malformed. If the template declares "office" and "draw",
    // just "draw" is added.
    static const QSet<QString> declared{QStringLiteral("office"), QStringLiteral("style"), QStringLiteral("text"),
                                        QStringLiteral("table"), QStringLiteral("fo"), QStringLiteral("number")};
    QString ns;
    for (const auto& [prefix, uri] : FTemplate.Namespaces)
        if (!prefix.isEmpty() && !declared.contains(prefix))
            ns += QStringLiteral(" xmlns:%1=\"%2\"").arg(prefix, uri.toHtmlEscaped());
    const QString root = QStringLiteral("<office:document-content");
    text.insert(text.indexOf(root) + root.size(), ns);
    // The format wants font declarations ahead of the automatic styles. For a template without
    // them this inserts an empty string.
    text.insert(text.indexOf(QStringLiteral("<office:automatic-styles")), FTemplate.FontFaces);
    text.insert(text.indexOf(QStringLiteral("</office:automatic-styles>")), FTemplate.AutoStyles);
    // The template's sheets after ours, without its default ones and those named like ours;
    // what the format puts before the sheets goes before ours.
    QSet<QString> dropped{QStringLiteral("Лист1"), QStringLiteral("Лист2"), QStringLiteral("Лист3")};
    // Sheet names must be unique within a document, and our sheet wins over the template's of the
    // same name.
    for (const Sheet& s : FSheets)
        dropped.insert(s.Name);
    static const QSet<QString> before{QStringLiteral("table:tracked-changes"), QStringLiteral("text:variable-decls"),
                                      QStringLiteral("text:sequence-decls"), QStringLiteral("text:user-field-decls"),
                                      QStringLiteral("text:dde-connection-decls"), QStringLiteral("table:calculation-settings"),
                                      QStringLiteral("table:content-validations"), QStringLiteral("table:label-ranges")};
    QString head, tail;
    // For calculation settings, "Лист1", "Итог" and named expressions, the settings go to head,
    // "Лист1" is dropped, and "Итог" and the expressions go to tail in that order. The name test
    // applies to sheets alone; other elements are kept.
    for (const Template::Part& part : FTemplate.Parts) {
        if (before.contains(part.Element))
            head += part.Text;
        else if (part.Element != u"table:table" || !dropped.contains(part.Sheet))
            tail += part.Text;
    }
    // The blank after the tag name keeps the search from stopping at table:table-column or
    // table:table-row. The place is found by our first sheet, so at least one must have been
    // added.
    text.insert(text.indexOf(QStringLiteral("<table:table ")), head);
    text.insert(text.indexOf(QStringLiteral("</office:spreadsheet>")), tail);
    return text.toUtf8();
}

// Gives the template's styles.xml, byte for byte when neither a header and footer nor landscape is
// asked for. Otherwise the master page and its layout are changed in a DOM tree and the rest is
// kept.
QByteArray TOdsWriter::TemplateStyles() const
{
    if (!HeaderFooter && !Landscape)
        return FTemplate.Styles;
    QDomDocument d;
    // Namespace processing must be on, since the searches below go by namespace and local name.
    if (!d.setContent(FTemplate.Styles, true))
        throw Exception(QStringLiteral("Не удается создать документ Calc"));
    // Prefers the master page "Default", the one the generated table style names, then takes the
    // first. If there is none to change, the styles are returned as they came.
    const QDomNodeList masters = d.elementsByTagNameNS(kStyle, QStringLiteral("master-page"));
    QDomElement master;
    for (int i = 0; i < masters.count() && master.isNull(); ++i)
        if (masters.at(i).toElement().attributeNS(kStyle, QStringLiteral("name")) == u"Default")
            master = masters.at(i).toElement();
    if (master.isNull() && masters.count() > 0)
        master = masters.at(0).toElement();
    if (master.isNull())
        return FTemplate.Styles;
    if (HeaderFooter) {
        // Builds a new header or footer with one region and puts it where the old one stood, so
        // old contents do not mix with the new. If the master page has no such child, the new
        // element is appended. Header is handled before footer, so two appended ones come out in
        // that order.
        auto replace = [&](const QString& part, const QString& region, const QString& value) {
            QDomElement old = master.firstChildElement();
            while (!old.isNull() && !(old.namespaceURI() == kStyle && old.localName() == part))
                old = old.nextSiblingElement();
            QDomElement e = d.createElementNS(kStyle, QStringLiteral("style:") + part);
            QDomElement reg = d.createElementNS(kStyle, QStringLiteral("style:") + region);
            for (const QString& line : QString(value).replace(u'\r', u'\n').split(u'\n')) {
                QDomElement p = d.createElementNS(kText, QStringLiteral("text:p"));
                p.appendChild(d.createTextNode(line));
                reg.appendChild(p);
            }
            e.appendChild(reg);
            if (old.isNull())
                master.appendChild(e);
            else
                master.replaceChild(e, old);
        };
        replace(QStringLiteral("header"), QStringLiteral("region-center"), HeaderCentre);
        replace(QStringLiteral("footer"), QStringLiteral("region-left"), FooterLeft);
    }
    if (Landscape) {
        const QString layoutName = master.attributeNS(kStyle, QStringLiteral("page-layout-name"));
        const QDomNodeList layouts = d.elementsByTagNameNS(kStyle, QStringLiteral("page-layout"));
        for (int i = 0; i < layouts.count(); ++i) {
            QDomElement layout = layouts.at(i).toElement();
            // Only the layout named by the chosen master page is turned; layouts of other names
            // keep their orientation.
            if (layout.attributeNS(kStyle, QStringLiteral("name")) != layoutName)
                continue;
            QDomElement props = layout.firstChildElement(QStringLiteral("style:page-layout-properties"));
            if (props.isNull()) {
                props = d.createElementNS(kStyle, QStringLiteral("style:page-layout-properties"));
                // The properties go in front of the header and footer styles, the order the format
                // prescribes for a page layout.
                layout.insertBefore(props, layout.firstChild());
            }
            props.setAttributeNS(kStyle, QStringLiteral("style:print-orientation"), QStringLiteral("landscape"));
            props.setAttributeNS(kFo, QStringLiteral("fo:page-width"), QStringLiteral("297mm"));
            props.setAttributeNS(kFo, QStringLiteral("fo:page-height"), QStringLiteral("210mm"));
        }
    }
    // The -1 keeps the serialiser from adding line breaks and indentation, which could end up as
    // blanks inside header and footer text.
    return d.toByteArray(-1);
}

// The document is built completely before the file is touched, so a failure in ToBytes leaves an
// existing file as it was.
void TOdsWriter::Save(const QString& fileName) const
{
    const QByteArray bytes = ToBytes();
    QSaveFile file(fileName);
    // QSaveFile writes to a temporary file, and commit puts it in place of the target. The order
    // of the conditions matters: commit runs only after a complete write, and otherwise the old
    // file remains.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Exception(QStringLiteral("Не удалось записать файл %1: %2").arg(fileName, file.errorString()));
}

} // namespace kel::pos
