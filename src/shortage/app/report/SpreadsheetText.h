#pragma once
// The texts of the two spreadsheet reports: cell escaping, worksheet names, the creation
// stamp, and the converters that turn the grids' display texts (the user's decimal mark,
// blank-separated digit groups, "%") into the plain numbers that number cells need.
//   EscapeXml(QStringLiteral("a<b"))                  == "a&lt;b"
//   PercentToFractionText(QStringLiteral("12,50%"), QLatin1Char(','))  == "0.125"
#include <QChar>
#include <QString>
#include <QStringList>

#include <atomic>

namespace kel::shortage {

// The five markup characters as entities; the characters XML 1.0 does not allow (controls
// other than tab, LF and CR, U+FFFE, U+FFFF, unpaired surrogates) are dropped, since one of
// them makes a file no reader opens. Works on Unicode text: nothing is lost to a code page.
QString EscapeXml(const QString& text);

// The running numbers of MakeSheetName: one for default names, one for "history".
struct SheetNameCounters {
    std::atomic<int> default_names{0};
    std::atomic<int> history_names{0};
};
SheetNameCounters& ProcessSheetNameCounters();

// A valid worksheet name: apostrophes trimmed at both ends, "Лист<n>" when nothing is left,
// "history" (any case) numbered, else at most 31 characters with / \ ? * : [ ] made "_".
QString MakeSheetName(const QString& text, SheetNameCounters& counters);
inline QString MakeSheetName(const QString& text) { return MakeSheetName(text, ProcessSheetNameCounters()); }

// The current time of the injected clock in UTC, "2024-03-31T14:05:09Z".
QString SpreadsheetCreatedTime();

// Lines both report files share, each with its leading blanks (no line end).
QString XmlLine(int indent, const QString& text);
// From the XML declaration to "</ExcelWorkbook>": 24 lines.
QStringList XmlWorkbookHead(const QString& created, int window_height, int window_width);
// The "Default" style ("Normal"): 9 lines.
QStringList XmlDefaultStyle();
// One style: its alignment line (none when empty), the four thin sides when framed, the bold
// font when bold, then the extra lines (indent 3 each).
QStringList XmlStyle(const QString& id, const QString& alignment, bool framed, bool bold, const QStringList& extra = {});
// A cell at indent 4: the escaped text as Data of the type, or a self-closing cell when the
// text is empty.
QString XmlCellLine(int style, const QString& type, const QString& text);
// From "</Table>" to "</Workbook>"; landscape adds the page layout line.
QStringList XmlWorksheetClosing(bool landscape);

// decimal_mark is the separator the grid texts were written with.
// "12,50%" -> "0.125"; a text not ending in "%" comes back unchanged; a percentage that does
// not read raises ReportError with the text in its message.
QString PercentToFractionText(const QString& text, QChar decimal_mark);
// "1 234 567" -> "1234567", "-12,5" -> "-12.5": digit-group blanks dropped, the first decimal
// mark made a point; nothing else is touched or checked.
QString NumberToSheetText(const QString& text, QChar decimal_mark);
// "A" Ассортимент, "N" Новый, "X" Стоп, "C" Контракт; any other text unchanged.
QString StatusLetterToWord(const QString& text);

} // namespace kel::shortage
