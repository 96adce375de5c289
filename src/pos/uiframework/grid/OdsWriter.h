#pragma once
// An OpenDocument spreadsheet (.ods) written by us: sheets of text and number cells, cell
// styles (alignment, wrapping, borders, fonts, colours, number formats), column widths and
// one page style with its header and footer. The whole document is built in memory and
// written at once, so a failed save never leaves half a file.
//   TOdsWriter w;  int s = w.AddSheet("Лист 1");
//   w.SetText(s, 0, 0, "Цена");  w.SetNumber(s, 1, 0, 12.5, w.AddStyle(fmt));  w.Save("/tmp/a.ods");
#include <QColor>
#include <QString>

#include <tuple>
#include <utility>
#include <vector>

namespace kel::pos {

// A number format as the display formats of fields describe one ("#,##0.00", "0.0%", "#,##0 \"р.\"").
struct TOdsNumberFormat {
    int MinInteger = 1;      // leading zeros kept
    int Decimals = 0;        // decimal places at most
    int MinDecimals = 0;     // decimal places always shown
    bool Grouping = false;   // thousands separated
    bool Percent = false;
    QString Prefix, Suffix;  // literal text around the number
    bool operator==(const TOdsNumberFormat&) const = default;

    // Reads the first section of a field display format ("," groups, "." the decimal point,
    // "0" and "#" digits, quoted or other characters literal text).
    static TOdsNumberFormat FromDisplayFormat(const QString& format);
};

// Justifications as the office suites number them.
enum TOdsHorJustify { ohStandard = 0, ohLeft = 1, ohCentre = 2, ohRight = 3, ohBlock = 4, ohRepeat = 5 };
enum TOdsVertJustify { ovStandard = 0, ovTop = 1, ovCentre = 2, ovBottom = 3 };

struct TOdsCellFormat {
    TOdsHorJustify HorJustify = ohStandard;
    TOdsVertJustify VertJustify = ovStandard;
    bool Wrap = false;
    int BorderWidth = 0;                 // hundredths of a millimetre; 0: no borders
    bool HasNumberFormat = false;
    TOdsNumberFormat NumberFormat;
    QString FontName;                    // empty: the document's default font
    double FontSize = 0;                 // points; 0: default
    bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
    QColor FontColor, BackColor;         // invalid: not set
    bool operator==(const TOdsCellFormat&) const = default;
};

class TOdsWriter {
public:
    enum class CellKind { Empty, Text, Number };
    struct Cell {
        CellKind Kind = CellKind::Empty;
        double Number = 0;
        QString Text;
        int Style = -1;   // -1: the default cell style
    };
    struct Column {
        int Width = -1;   // hundredths of a millimetre; -1: default
    };

    // A sheet at the end; returns its index.
    int AddSheet(const QString& name);
    int SheetCount() const { return int(FSheets.size()); }
    const QString& SheetName(int sheet) const { return FSheets[std::size_t(sheet)].Name; }

    // The style's index; equal formats share one style.
    int AddStyle(const TOdsCellFormat& format);
    const TOdsCellFormat& Style(int index) const { return FStyles[std::size_t(index)]; }

    void SetText(int sheet, int row, int col, const QString& text, int style = -1);
    void SetNumber(int sheet, int row, int col, double value, int style = -1);
    void SetEmpty(int sheet, int row, int col, int style = -1);
    void SetStyle(int sheet, int row, int col, int style);
    const Cell& CellAt(int sheet, int row, int col) const;
    int RowCount(int sheet) const { return int(FSheets[std::size_t(sheet)].Rows.size()); }
    void SetColumnWidth(int sheet, int col, int width);

    // Page style of every sheet.
    QString HeaderCentre;             // page header, centre
    QString FooterLeft;               // page footer, left
    bool HeaderFooter = false;        // false: the suites' usual sheet name and page number
    bool Landscape = false;
    int ActiveSheet = 0;

    // A document (.ots or .ods) the new one is made from: its styles, page styles, pictures and
    // sheets (after ours; its default sheets "Лист1".."Лист3" and those named like ours are
    // dropped). A file that cannot be read raises "Не удается создать документ Calc".
    void LoadTemplate(const QString& fileName);

    // Writes the document; an existing file is replaced only once the new one is complete.
    // Raises an Exception naming the file on any error.
    void Save(const QString& fileName) const;
    // The document as the bytes of an .ods file.
    QByteArray ToBytes() const;

private:
    struct Sheet {
        QString Name;
        std::vector<std::vector<Cell>> Rows;
        std::vector<Column> Columns;
    };
    Cell& At(int sheet, int row, int col);
    QByteArray ContentXml() const;
    QByteArray StylesXml() const;
    QByteArray SettingsXml() const;

    QByteArray TemplateStyles() const;
    QByteArray MergeTemplateContent(const QByteArray& ours) const;

    std::vector<Sheet> FSheets;
    std::vector<TOdsCellFormat> FStyles;

    // What a template gives, its XML pieces as they are written there.
    struct Template {
        bool Loaded = false;
        QByteArray Styles;
        std::vector<std::pair<QString, QString>> Namespaces;   // prefix, URI
        QString FontFaces;                                     // the whole declarations element
        QString AutoStyles;                                    // its automatic styles
        struct Part {
            QString Element;   // qualified name ("table:table", "table:named-expressions")
            QString Sheet;     // the sheet's name
            QString Text;
        };
        std::vector<Part> Parts;                               // the children of the spreadsheet
        std::vector<std::tuple<QString, QString, QByteArray>> Files;   // path, media type, data
    } FTemplate;
};

} // namespace kel::pos
