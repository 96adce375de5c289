/*
 * Builds the lines and cell texts of an Excel XML spreadsheet as strings; nothing here writes a
 * file. A document starts with the workbook head, goes on with the styles and cell lines, and ends
 * with the worksheet closing, which also closes the Workbook element the head left open. Cell
 * lines point to styles by number, so a matching style must exist under the id "s" plus that
 * number. Free text passes through the XML escaping only in the cell line; the other builders
 * insert their arguments as they are. Apart from the process-wide sheet name counters, no state is
 * kept between calls.
 */
#include "SpreadsheetText.h"

#include "ReportError.h"
#include "TableSort.h"

#include "clock/Clock.h"

namespace kel::shortage {

namespace {

// Judges one UTF-16 unit alone, so surrogate halves pass here; the caller has to deal with them
// first.
bool allowed_in_xml(char16_t c)
{
    // Of the control characters XML 1.0 admits only tab, line feed and carriage return.
    if (c < 0x20)
        return c == u'\t' || c == u'\n' || c == u'\r';
    return c != 0xFFFE && c != 0xFFFF;
}

} // namespace

// Makes text fit for XML content and for quoted attributes: five characters become entities, and
// what XML cannot hold is dropped without a substitute, so the result may be shorter than the
// input.
QString EscapeXml(const QString& text)
{
    QString out;
    out.reserve(text.size() + text.size() / 8);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate()) {
            // A complete pair is copied whole, with the index moved past its second half; a high
            // half without its partner is dropped, since it could not be encoded as valid UTF-8.
            if (i + 1 < n && text[i + 1].isLowSurrogate()) {
                out += c;
                out += text[++i];
            }
            continue;
        }
        // A low half reached here has no high half before it, because pairs were consumed above.
        // It must go now, as allowed_in_xml would let it through.
        if (c.isLowSurrogate())
            continue;
        switch (c.unicode()) {
        case u'"': out += QLatin1String("&quot;"); break;
        case u'<': out += QLatin1String("&lt;"); break;
        case u'>': out += QLatin1String("&gt;"); break;
        case u'&': out += QLatin1String("&amp;"); break;
        case u'\'': out += QLatin1String("&apos;"); break;
        default:
            if (allowed_in_xml(c.unicode()))
                out += c;
        }
    }
    return out;
}

// One set of counters for the whole run, created on first use; numbers go on rising across all
// workbooks named with it.
SheetNameCounters& ProcessSheetNameCounters()
{
    static SheetNameCounters counters;
    return counters;
}

// Turns any text into a name within Excel's sheet name rules. The steps run in order: outer
// apostrophes off, then the empty and reserved names, then length and forbidden characters. The
// result is not XML-escaped, so an "&" in it is still bare.
QString MakeSheetName(const QString& text, SheetNameCounters& counters)
{
    const QChar apostrophe(QLatin1Char('\''));
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text[first] == apostrophe)
        ++first;
    while (last > first && text[last - 1] == apostrophe)
        --last;
    QString name = text.mid(first, last - first);
    // Text made only of apostrophes ends up here too. The counter is raised before use, so a
    // counter at 0 gives "Лист1".
    if (name.isEmpty())
        return QStringLiteral("Лист") + QString::number(++counters.default_names);
    // Excel reserves this name in any letter case. The original spelling is kept and numbered:
    // "History" becomes "History1" with the counter at 0.
    if (name.toLower() == QLatin1String("history"))
        return name + QString::number(++counters.history_names);
    // Excel allows 31 characters; a name of exactly 31 stays whole.
    if (name.size() >= 32)
        name.truncate(31);
    // Each forbidden character is replaced by one underscore, so the length limit reached above
    // still holds.
    for (QChar& c : name)
        if (QStringView(u"/\\?*:[]").contains(c))
            c = QLatin1Char('_');
    return name;
}

// The time is converted to UTC first because the pattern ends in a literal Z, which declares it as
// UTC.
QString SpreadsheetCreatedTime()
{
    return Now().toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

// Converts a percent text to the fraction a percent-formatted cell stores: "12.5%" gives "0.125".
// Text without a closing percent sign comes back unchanged and unchecked; a percent text that
// cannot be read raises ReportError.
QString PercentToFractionText(const QString& text, QChar decimal_mark)
{
    if (text.isEmpty() || !text.endsWith(QLatin1Char('%')))
        return text;
    const std::optional<double> percent = ReadPercentText(text, decimal_mark);
    if (!percent)
        throw ReportError(QStringLiteral("\"%1\" не является правильным числом.").arg(text));
    // Four decimals always put a point in the string, written as "." in every locale. That point
    // stops the zero stripping, so "1000%" goes from "10.0000" to "10." and then "10", not "1".
    QString s = QString::number(*percent / 100.0, 'f', 4);
    while (s.endsWith(QLatin1Char('0')))
        s.chop(1);
    if (s.endsWith(QLatin1Char('.')))
        s.chop(1);
    // A tiny negative rounds to minus zero: "-0.004%" gives "-0.0000", which is stripped to "-0".
    if (s == QLatin1String("-0"))
        s = QStringLiteral("0");
    return s;
}

QString NumberToSheetText(const QString& text, QChar decimal_mark) { return PlainNumberText(text, decimal_mark); }

// Matches the exact capital letter only; any other text, empty included, is passed through.
QString StatusLetterToWord(const QString& text)
{
    if (text == QLatin1String("A"))
        return QStringLiteral("Ассортимент");
    if (text == QLatin1String("N"))
        return QStringLiteral("Новый");
    if (text == QLatin1String("X"))
        return QStringLiteral("Стоп");
    if (text == QLatin1String("C"))
        return QStringLiteral("Контракт");
    return text;
}

QString XmlLine(int indent, const QString& text) { return QString(indent, QLatin1Char(' ')) + text; }

// The Workbook start tag runs over several lines and ends only with the html namespace, so those
// lines must stay together and in order. The ss and x prefixes declared there are used by the
// styles and cells that follow.
QStringList XmlWorkbookHead(const QString& created, int window_height, int window_width)
{
    return {
        XmlLine(0, QStringLiteral("<?xml version=\"1.0\"?>")),
        XmlLine(0, QStringLiteral("<?mso-application progid=\"Excel.Sheet\"?>")),
        XmlLine(0, QStringLiteral("<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"")),
        XmlLine(1, QStringLiteral("xmlns:o=\"urn:schemas-microsoft-com:office:office\"")),
        XmlLine(1, QStringLiteral("xmlns:x=\"urn:schemas-microsoft-com:office:excel\"")),
        XmlLine(1, QStringLiteral("xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\"")),
        XmlLine(1, QStringLiteral("xmlns:html=\"http://www.w3.org/TR/REC-html40\">")),
        XmlLine(1, QStringLiteral("<DocumentProperties xmlns=\"urn:schemas-microsoft-com:office:office\">")),
        XmlLine(2, QStringLiteral("<Author>Ruzirizir</Author>")),
        XmlLine(2, QStringLiteral("<LastAuthor>Ruzirizir</LastAuthor>")),
        XmlLine(2, QStringLiteral("<Created>") + created + QStringLiteral("</Created>")),
        XmlLine(2, QStringLiteral("<Version>16.00</Version>")),
        XmlLine(1, QStringLiteral("</DocumentProperties>")),
        XmlLine(1, QStringLiteral("<OfficeDocumentSettings xmlns=\"urn:schemas-microsoft-com:office:office\">")),
        XmlLine(2, QStringLiteral("<AllowPNG/>")),
        XmlLine(1, QStringLiteral("</OfficeDocumentSettings>")),
        XmlLine(1, QStringLiteral("<ExcelWorkbook xmlns=\"urn:schemas-microsoft-com:office:excel\">")),
        XmlLine(2, QStringLiteral("<WindowHeight>%1</WindowHeight>").arg(window_height)),
        XmlLine(2, QStringLiteral("<WindowWidth>%1</WindowWidth>").arg(window_width)),
        XmlLine(2, QStringLiteral("<WindowTopX>32767</WindowTopX>")),
        XmlLine(2, QStringLiteral("<WindowTopY>32767</WindowTopY>")),
        XmlLine(2, QStringLiteral("<ProtectStructure>False</ProtectStructure>")),
        XmlLine(2, QStringLiteral("<ProtectWindows>False</ProtectWindows>")),
        XmlLine(1, QStringLiteral("</ExcelWorkbook>")),
    };
}

namespace {

// A single Font element split over two lines; both must be written one after the other.
QStringList font_lines(bool bold)
{
    return {XmlLine(3, QStringLiteral("<Font ss:FontName=\"Calibri\" x:CharSet=\"204\" x:Family=\"Swiss\" ss:Size=\"11\"")),
            XmlLine(4, bold ? QStringLiteral("ss:Color=\"#000000\" ss:Bold=\"1\"/>") : QStringLiteral("ss:Color=\"#000000\"/>"))};
}

} // namespace

QStringList XmlDefaultStyle()
{
    QStringList lines{XmlLine(2, QStringLiteral("<Style ss:ID=\"Default\" ss:Name=\"Normal\">")),
                      XmlLine(3, QStringLiteral("<Alignment ss:Vertical=\"Bottom\"/>")), XmlLine(3, QStringLiteral("<Borders/>"))};
    lines << font_lines(false);
    lines << XmlLine(3, QStringLiteral("<Interior/>")) << XmlLine(3, QStringLiteral("<NumberFormat/>"))
          << XmlLine(3, QStringLiteral("<Protection/>")) << XmlLine(2, QStringLiteral("</Style>"));
    return lines;
}

// The alignment and the extra lines must be complete XML elements, as they are inserted unescaped.
// Extra lines follow the font, the place where the default style has Interior and NumberFormat.
// Without bold no Font element is written.
QStringList XmlStyle(const QString& id, const QString& alignment, bool framed, bool bold, const QStringList& extra)
{
    QStringList lines{XmlLine(2, QStringLiteral("<Style ss:ID=\"") + id + QStringLiteral("\">"))};
    if (!alignment.isEmpty())
        lines << XmlLine(3, alignment);
    if (framed) {
        lines << XmlLine(3, QStringLiteral("<Borders>"));
        for (const char* side : {"Bottom", "Left", "Right", "Top"})
            lines << XmlLine(4, QStringLiteral("<Border ss:Position=\"%1\" ss:LineStyle=\"Continuous\" ss:Weight=\"1\"/>")
                                    .arg(QLatin1String(side)));
        lines << XmlLine(3, QStringLiteral("</Borders>"));
    }
    if (bold)
        lines << font_lines(true);
    for (const QString& line : extra)
        lines << XmlLine(3, line);
    lines << XmlLine(2, QStringLiteral("</Style>"));
    return lines;
}

// Ends the Table, the Worksheet and the Workbook together, so it fits only the last sheet and
// nothing may follow it.
QStringList XmlWorksheetClosing(bool landscape)
{
    QStringList lines{
        XmlLine(2, QStringLiteral("</Table>")),
        XmlLine(2, QStringLiteral("<WorksheetOptions xmlns=\"urn:schemas-microsoft-com:office:excel\">")),
        XmlLine(3, QStringLiteral("<PageSetup>")),
    };
    if (landscape)
        lines << XmlLine(4, QStringLiteral("<Layout x:Orientation=\"Landscape\"/>"));
    lines << XmlLine(4, QStringLiteral("<Header x:Margin=\"0.3\"/>"))
          << XmlLine(4, QStringLiteral("<Footer x:Margin=\"0.3\"/>"))
          << XmlLine(4, QStringLiteral("<PageMargins x:Bottom=\"0.75\" x:Left=\"0.7\" x:Right=\"0.7\" x:Top=\"0.75\"/>"))
          << XmlLine(3, QStringLiteral("</PageSetup>"))
          << XmlLine(3, QStringLiteral("<Print>"))
          << XmlLine(4, QStringLiteral("<ValidPrinterInfo/>"))
          << XmlLine(4, QStringLiteral("<PaperSizeIndex>9</PaperSizeIndex>"))
          << XmlLine(4, QStringLiteral("<HorizontalResolution>-4</HorizontalResolution>"))
          << XmlLine(4, QStringLiteral("<VerticalResolution>0</VerticalResolution>"))
          << XmlLine(3, QStringLiteral("</Print>"))
          << XmlLine(3, QStringLiteral("<Selected/>"))
          << XmlLine(3, QStringLiteral("<ProtectObjects>False</ProtectObjects>"))
          << XmlLine(3, QStringLiteral("<ProtectScenarios>False</ProtectScenarios>"))
          << XmlLine(2, QStringLiteral("</WorksheetOptions>"))
          << XmlLine(1, QStringLiteral("</Worksheet>"))
          << XmlLine(0, QStringLiteral("</Workbook>"));
    return lines;
}

QString XmlCellLine(int style, const QString& type, const QString& text)
{
    // An empty cell still names its style, so its frame is drawn, but it carries no Data element;
    // an empty one would not be a valid value for type Number.
    if (text.isEmpty())
        return XmlLine(4, QStringLiteral("<Cell ss:StyleID=\"s%1\"/>").arg(style));
    // The parts are joined by concatenation, so a "%1" inside the cell text cannot be mistaken for
    // a place marker of arg().
    return XmlLine(4, QStringLiteral("<Cell ss:StyleID=\"s") + QString::number(style) + QStringLiteral("\"><Data ss:Type=\"") + type +
                          QStringLiteral("\">") + EscapeXml(text) + QStringLiteral("</Data></Cell>"));
}

} // namespace kel::shortage
