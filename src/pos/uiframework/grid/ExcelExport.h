#pragma once
// Export of a grid or a dataset into a new Excel workbook (xlsx, written by libxlsxwriter in
// its constant-memory mode: rows stream to disk in order, so every format, border and the
// caption look must be known before the row is written). Rows are collected as lines of cells
// of at most 60,000 characters and written to the sheet block by block; the finished book is
// handed to the desktop (or saved, or converted by LibreOffice for other formats).
//   TExcelExport x;  x.SetHeader("Остатки");  x.ExportDataSet(qr, {}, 1, 1);  x.Show();
//   ExcelCopyGridDDE(grid, {}, "Остатки");   // what the grid frame's "Экспорт в Excel" runs
#include "DocumentOpener.h"
#include "foundation/db/DataSet.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace kel::pos {

class TDBGridEh;
class TProgressBox;

enum TExcelVersion { xlsvUnknown = 0, xlsvEnglish = 1, xlsvRussian = 2 };
enum TExcelBorderStyle { ebsNone = 0, ebsThin = 1, ebsMedium = 2 };

// The sheet limits of the workbook being written (set by DetectVersion; an xlsx workbook has
// 1,048,576 rows and 16,384 columns).
extern int MaxExcelRows;
extern int MaxExcelCols;
extern bool ver2007;
// The language of the page-footer codes; Russian from the start and never changed.
extern TExcelVersion ExcelVersion;
// Capacity of the line buffer in characters.
constexpr int kExcelBuffSize = 60000;
// The application version the xlsx writer stands for (Excel 2007 and later).
inline constexpr const char* kXlsxWriterVersion = "16.0";

// Sets ver2007 and the limits from a version text ("11.0", "16.0"): its part before the first
// "." as a number (0 when not one); 12 and above is an Excel 2007 workbook.
void DetectVersion(const QString& version);

// Opens a finished workbook for the user (through OpenDocument, which tests replace); a
// workbook nothing takes is an error naming the file.
void ShowWorkbook(const QString& fileName);

// The folder new workbooks are written to before they are shown or saved (0700); empty: "excel"
// in the user's cache folder. Tests point it elsewhere.
void SetExcelWorkDir(const QString& dir);
QString ExcelWorkDir();

// One cell of a line: a text, a number or a date (an Excel serial day number), or nothing.
struct TExcelCell {
    enum Kind : unsigned char { Blank, Text, Number, Date };
    Kind kind = Blank;
    double number = 0;
    QString text;
    void SetText(const QString& s) { kind = s.isEmpty() ? Blank : Text; text = s; }
    void SetNumber(double v) { kind = Number; number = v; }
    void SetDate(double serial) { kind = Date; number = serial; }
    void Clear() { kind = Blank; text.clear(); }
};

// A sheet range, 1-based and inclusive.
struct TExcelRange {
    int Top = 0, Left = 0, Bottom = 0, Right = 0;
};

// A field exported with its caption.
struct TExcelField {
    TField* Field = nullptr;
    QString Caption;
};

class TExcelExport : public QObject {
    Q_OBJECT
public:
    // Starts a new book; a failure reads "Не удается создать документ Excel." and its cause.
    explicit TExcelExport(QObject* owner = nullptr);
    // A book neither shown nor saved is discarded: nothing half-written is opened.
    ~TExcelExport() override;

    const QString& Header() const { return FHeader; }
    void SetHeader(const QString& s) { FHeader = s; }
    bool ShowProgress() const { return FShowProgress; }
    void SetShowProgress(bool v) { FShowProgress = v; }
    // Replaces the progress window: called with 0 at the start and the lines written at each step.
    std::function<void(QObject* sender, int position)> OnProgress;
    // Decides for the current record whether it is left out.
    std::function<void(bool& skip)> OnSkipRecord;

    // The file the open book is written to when it is finished (empty without a book).
    QString BookFileName() const;
    bool HasBook() const { return FBook != nullptr; }
    QString SheetName() const;

    void NewBook();
    void CheckBook();
    void ActivateSheet(const QString& sheetName);

    void ExportGrid(TDBGridEh* grid, const QString& sheetName, int leftCol, int topRow);
    void ExportDataSet(TDataSet* dataSet, const QString& sheetName, int leftCol, int topRow);
    void ExportDS(TDataSet* dataSet, const std::vector<TExcelField>& fields, bool finish, int leftCol, int topRow,
                  const QString& sheetName);

    // The buffered transfer: lines of cells (or tab-separated texts, each cell followed by a
    // tab) collected up to the buffer's capacity and written to the sheet in one block.
    void StartExport(int leftCol, int colCount, int topRow);
    void ExportLine(const QString& line);
    void ExportLine(const std::vector<TExcelCell>& cells, int chars);
    void FlushDDEBuffer();
    void CheckMaxSize(int rowCount, int colCount) const;

    TExcelRange Range(int top, int left, int bottom, int right) const;
    // A single cell written at once; rows stream in order, so never above a row already written.
    void CellValue(int row, int col, const QString& numberFormat, const QVariant& value);
    void CellFormula(int row, int col, const QString& numberFormat, const QString& formula);
    static QString CellAddr(int row, int col);
    static QString SumFormula(int col, int top, int bottom);
    // The format with the local separators (a display text, never what goes into the file).
    static QString ConvertNumberFormat(const QString& numberFormat);
    // A field's display format in the workbook's own notation.
    static QString ExcelNumberFormat(const QString& displayFormat);

    // Formats take effect on the cells written after the call.
    void FormatColumn(TField* field, int col);
    void FormatCaption(int top, int left, int right);
    void FormatPrint();
    void DrawGrid();
    void AutoFit();
    void DrawBorders(int top, int left, int bottom, int right, TExcelBorderStyle outline,
                     TExcelBorderStyle insideVert, TExcelBorderStyle insideHorz);

    // Saves the book under fileName: an .xlsx (any case) as it is, any other name as a classic
    // workbook converted by LibreOffice. The book is finished by it; closeBook drops it.
    void Save(const QString& fileName, bool closeBook);
    // Finishes the book and hands it to the desktop (what freeing did with Excel).
    void Show();

    void ProgressStart(int total);
    void ProgressStep();
    void ProgressEnd();
    void SkipUnselected(bool& skip);

    // The export text of a field's current value as the cell takes it. Returns the characters
    // of the text the line counts, or -1 for a value taken as it is (ShownChars counts it).
    static int FieldCell(TField* field, TExcelCell& cell);
    // The characters of a field's export text (a number's without no-break spaces).
    static int ShownChars(TField* field);

private:
    struct Sheet;
    struct BorderRegion {
        TExcelRange r;
        TExcelBorderStyle outline, insideVert, insideHorz;
    };
    struct ColumnFormat {
        int align = 0;          // lxw alignment
        QString numFormat;
        bool set = false;
    };

    Sheet& Current();
    lxw_worksheet* Worksheet();
    void ExportRows(TDataSet* dataSet, const std::vector<TExcelField>& fields, bool finish, bool grid, int leftCol,
                    int topRow, const QString& sheetName);
    // base: data (the column's format), caption or footer (bold, numFormats by cell).
    void WriteRow(int row, const TExcelCell* cells, int count, int base, const QString* numFormats);
    void WriteCell(int row, int col, const TExcelCell& cell, lxw_format* format);
    void PutCell(int row, int col, const QString& numberFormat, const TExcelCell& cell, int base);
    void NoteWidth(int col, double chars);
    lxw_format* CellFormat(int row, int col, int base, const QString& numFormat, int align);
    void Check(int err, const QString& what = {}) const;
    void Finish();
    void DiscardBook();

    lxw_workbook* FBook = nullptr;
    std::vector<std::unique_ptr<Sheet>> FSheets;
    int FSheet = -1;
    bool FFirstSheetBusy = false;
    bool FFinished = false;          // the book is written to FBookFile
    bool FShown = false;             // and handed to the desktop
    QString FBookFile;
    QString FSaveName;               // where Save put it, while the book stays

    std::vector<TExcelCell> FBuff;   // pending lines, FRight - FLeft + 1 cells each
    int FBuffRows = 0;
    int FBuffPos = 0;                // characters in the buffer
    int FLeft = 1, FRight = 1;
    int FTop = 1;
    int FFrameTop = 1;
    int FRowCount = 0;
    int FCaptionRow = 0, FCaptionLeft = 0, FCaptionRight = -1;

    QString FHeader;
    bool FShowProgress = false;
    TDBGridEh* FGrid = nullptr;
    QPointer<TProgressBox> FPBox;
};

// Exports the grid into a new workbook from its first cell and shows it. sheetName empty: the
// book's own first sheet name.
void ExcelCopyGridDDE(TDBGridEh* grid, const QString& sheetName, const QString& header);

} // namespace kel::pos
