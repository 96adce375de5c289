/*
 * Streams datasets and grids into an xlsx workbook through libxlsxwriter and then saves, converts
 * or opens it. Fields become typed cells, lines of cells gather in a buffer, and each flush hands
 * them row by row to WriteRow, which picks a format and passes each cell to the library. The book
 * runs in constant-memory mode, so rows go strictly downwards, and captions, column formats,
 * borders and grid lines have to be declared before the rows they apply to. Text widths and number
 * ranges are noted as cells pass and become column widths in AutoFit. Finish closes the book; Save
 * and Show call it first, and a later write starts a new book.
 */
#include "ExcelExport.h"

#include "DBGridEh.h"
#include "DocumentOpener.h"
#include "Finally.h"

#include "foundation/KelExcept.h"
#include "foundation/db/DataFormat.h"
#include "foundation/db/GridColumns.h"
#include "foundation/forms/ProgressBox.h"
#include "office/SofficeRunner.h"
#include "text/RuFormat.h"

#include "XlsxWriterApi.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace kel::pos {

// These limits are shared by the whole process, and each TExcelExport constructor sets them again
// through DetectVersion.
int MaxExcelRows = 1048576;
int MaxExcelCols = 16384;
bool ver2007 = true;
TExcelVersion ExcelVersion = xlsvRussian;

// Just the part before the first dot counts: "12.0" gives 12 and the limits 1048576 by 16384,
// "11.5" gives 11 and 65536 by 256. Text that does not parse counts as 0 and so gets the smaller
// limits.
void DetectVersion(const QString& version)
{
    bool ok = false;
    int major = version.section(u'.', 0, 0).trimmed().toInt(&ok);
    if (!ok)
        major = 0;
    ver2007 = major >= 12;
    MaxExcelRows = ver2007 ? 1048576 : 65536;
    MaxExcelCols = ver2007 ? 16384 : 256;
}

namespace {

QString& WorkDirSetting()
{
    static QString dir;
    return dir;
}

const XlsxWriterApi& Lxw()
{
    return XlsxWriter();
}

// The role of a cell is the first part of the format key, so a data cell and a bold footer cell
// with the same number format and borders still get separate formats.
constexpr int kBaseData = 0;
constexpr int kBaseCaption = 1;
constexpr int kBaseFooter = 2;

// Days from the spreadsheet's day zero (1899-12-30), the time as a fraction of a day.
double ExcelSerial(const QDateTime& dt)
{
    static const QDate zero(1899, 12, 30);
    // 2024-01-01 18:00 gives 45292 days plus 64800000 / 86400000, that is 45292.75. The cell shows
    // it as a date only when it also carries a date format.
    return double(zero.daysTo(dt.date())) + double(dt.time().msecsSinceStartOfDay()) / 86400000.0;
}

bool IsIntegerType(TFieldType t)
{
    return t == ftSmallint || t == ftInteger || t == ftLargeint;
}

// Characters a number takes in a tab-separated line: its digits, sign and a few decimals.
int NumberChars(double v)
{
    // For -1234.5 the loop divides three times and finds 4 digits; the sign adds 1 and the
    // decimals 3, which gives 8. The cap at 20 digits also ends the loop for infinity. The result
    // is an estimate; ExportRows counts the real text when a line might not fit the buffer.
    double a = std::fabs(v);
    int digits = 1;
    while (a >= 10 && digits < 20) {
        a /= 10;
        ++digits;
    }
    return digits + (v < 0 ? 1 : 0) + 3;
}

// Rows stream to the file in order: one already there cannot take cells any more.
[[noreturn]] void RowWritten(int row, const QString& sheet)
{
    throw Exception(QStringLiteral("Строка %1 листа \"%2\" уже записана: строки пишутся по порядку").arg(row).arg(sheet));
}

// Tabs and line breaks would split the cell in a tab-separated line; they become blanks.
void Flatten(QString& s)
{
    for (QChar& c : s)
        if (c == u'\t' || c == u'\n' || c == u'\r')
            c = u' ';
}

// Quoted text of a display format (in ' or ") goes into the workbook's notation, where only "
// quotes; true when c belonged to a quotation.
bool CopyQuoted(QChar c, bool& quoted, QChar& quote, QString& out)
{
    // The caller keeps quoted and quote between characters, so one pass over a format must use the
    // same two variables. A quotation ends only at the character that opened it. In 0 'шт.' the
    // dot is copied as text and never reaches the caller's handling of the decimal point.
    if (quoted) {
        out += c == quote ? QChar(u'"') : c;
        quoted = c != quote;
        return true;
    }
    if (c == u'"' || c == u'\'') {
        quoted = true;
        quote = c;
        out += u'"';
        return true;
    }
    return false;
}

// A date display format in the workbook's notation: Delphi's "n" minutes become "m", its "/"
// date separator the "." it prints, "z" milliseconds "0"; quoted text stays.
QString ExcelDateFormat(const QString& df, TFieldType type)
{
    if (df.isEmpty()) {
        if (type == ftDate)
            return QStringLiteral("dd.mm.yyyy");
        if (type == ftTime)
            return QStringLiteral("hh:mm:ss");
        return QStringLiteral("dd.mm.yyyy hh:mm:ss");
    }
    QString out;
    bool quoted = false;
    QChar quote;
    for (QChar c : df) {
        if (CopyQuoted(c, quoted, quote, out))
            continue;
        // The letter is matched in either case: "dd/mm/yyyy hh:nn" becomes "dd.mm.yyyy hh:mm". The
        // workbook reads "mm" after hours as minutes, which is why "n" can map to the same letter
        // as months.
        switch (c.toLower().unicode()) {
        case u'n': out += u'm'; break;
        case u'/': out += u'.'; break;
        case u'z': out += u'0'; break;
        case u'c': out += QStringLiteral("dd.mm.yyyy hh:mm:ss"); break;
        default: out += c;
        }
    }
    return out;
}

} // namespace

void ShowWorkbook(const QString& fileName)
{
    if (!OpenDocument(fileName))
        throw Exception(QStringLiteral("Не удалось открыть файл %1").arg(QDir::toNativeSeparators(fileName)));
}

void SetExcelWorkDir(const QString& dir)
{
    WorkDirSetting() = dir;
}

QString ExcelWorkDir()
{
    if (!WorkDirSetting().isEmpty())
        return WorkDirSetting();
    // The user's own cache folder: a shared temporary folder could be taken over by others.
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/excel");
}

// One worksheet of the book: created in the workbook when it is first written (libxlsxwriter
// fixes a sheet's name when it is added), its column formats, borders and the widths seen.
struct TExcelExport::Sheet {
    QString name;
    lxw_worksheet* ws = nullptr;
    int lastRow = -1;                       // the last 0-based row written
    std::map<int, ColumnFormat> columns;    // by sheet column
    std::map<int, TField*> fields;          // numeric and date columns, for their widths
    bool gridLines = false;
    std::vector<BorderRegion> regions;
    std::vector<lxw_format*> dataFormats;   // by column - 1, while no region applies
    std::map<int, double> widths;           // characters, by column
    std::map<int, std::pair<double, double>> extents;   // smallest and largest number, by column
};

using FormatKey = std::tuple<int, QString, int, int, int, int, int>;

namespace {
// Formats are the workbook's; one map per open workbook.
std::map<const lxw_workbook*, std::map<FormatKey, lxw_format*>>& FormatCache()
{
    // The key is the workbook's address, so an entry has to go together with its workbook, as
    // DiscardBook and Finish see to. A new workbook could get the same address and would then be
    // given formats that no longer exist.
    static std::map<const lxw_workbook*, std::map<FormatKey, lxw_format*>> cache;
    return cache;
}

lxw_format* MakeFormat(lxw_workbook* book, const FormatKey& key)
{
    auto& map = FormatCache()[book];
    if (auto it = map.find(key); it != map.end())
        return it->second;
    const auto& [base, num, align, left, top, right, bottom] = key;
    // A cell with nothing special gets no format object at all. The null is stored too, so the map
    // holds a valid null entry and a lookup tests for presence, not for a non-null pointer.
    if (base == kBaseData && num.isEmpty() && align == 0 && !left && !top && !right && !bottom)
        return map[key] = nullptr;
    lxw_format* f = Lxw().workbook_add_format(book);
    if (base == kBaseCaption || base == kBaseFooter)
        Lxw().format_set_bold(f);
    if (base == kBaseCaption) {
        // The library keeps horizontal and vertical alignment apart, so the second call does not
        // undo the first.
        Lxw().format_set_align(f, LXW_ALIGN_CENTER);
        Lxw().format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
        Lxw().format_set_text_wrap(f);
    }
    if (!num.isEmpty())
        Lxw().format_set_num_format(f, num.toUtf8().constData());
    if (align)
        Lxw().format_set_align(f, uint8_t(align));
    auto border = [](int style) -> uint8_t {
        return style == ebsMedium ? LXW_BORDER_MEDIUM : style == ebsThin ? LXW_BORDER_THIN : LXW_BORDER_NONE;
    };
    if (left)
        Lxw().format_set_left(f, border(left));
    if (top)
        Lxw().format_set_top(f, border(top));
    if (right)
        Lxw().format_set_right(f, border(right));
    if (bottom)
        Lxw().format_set_bottom(f, border(bottom));
    return map[key] = f;
}
} // namespace

// The limits are set before the book is made. Any standard exception on the way is raised again
// with a heading that says the document could not be created, followed by the original message.
TExcelExport::TExcelExport(QObject* owner) : QObject(owner)
{
    try {
        DetectVersion(QString::fromLatin1(kXlsxWriterVersion));
        NewBook();
    } catch (const std::exception& e) {
        throw Exception(QStringLiteral("Не удается создать документ Excel.\r\n") + ExceptionMessage(e));
    }
}

TExcelExport::~TExcelExport()
{
    if (FPBox)
        FPBox->Close();
    // This deals with a book still being written, together with its half-made file. Finish clears
    // the book pointer and sets FFinished, so a finished book passes through here untouched and is
    // handled by the test below.
    DiscardBook();
    // A finished book stays only while the desktop shows it from its own file.
    if (FFinished && !(FShown && FSaveName.isEmpty()))
        QFile::remove(FBookFile);
}

// Throws away the open book without writing it. The cached formats belong to the workbook and are
// forgotten before it is freed; the sheets hold worksheet pointers into it and go as well. With no
// open book it does nothing, so the file of a finished book stays.
void TExcelExport::DiscardBook()
{
    if (FBook) {
        FormatCache().erase(FBook);
        Lxw().lxw_workbook_free(FBook);
        FBook = nullptr;
        FSheets.clear();
        FSheet = -1;
        if (!FBookFile.isEmpty())
            QFile::remove(FBookFile);
    }
}

QString TExcelExport::BookFileName() const
{
    return FBookFile;
}

QString TExcelExport::SheetName() const
{
    return FSheet >= 0 ? FSheets[std::size_t(FSheet)]->name : QString();
}

void TExcelExport::NewBook()
{
    DiscardBook();
    if (FFinished && !(FShown && FSaveName.isEmpty()))
        QFile::remove(FBookFile);
    const QString dir = ExcelWorkDir();
    if (!QDir().mkpath(dir))
        throw Exception(QStringLiteral("Не удалось создать папку %1").arg(QDir::toNativeSeparators(dir)));
    // Only the user's own account may list, write or enter the folder, as exported data and the
    // library's temporary row files lie there.
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The temporary file serves to reserve a unique name. Automatic removal is off because the
    // file must outlast this object: the library writes the book under the same name, and the
    // export deletes it itself.
    QTemporaryFile name(dir + QStringLiteral("/Книга_XXXXXX.xlsx"));
    name.setAutoRemove(false);
    if (!name.open())
        throw Exception(QStringLiteral("Не удалось создать файл в папке %1: %2")
                            .arg(QDir::toNativeSeparators(dir), name.errorString()));
    FBookFile = name.fileName();
    name.close();
    const QByteArray file = QFile::encodeName(FBookFile);
    QByteArray tmp = QFile::encodeName(dir);
    lxw_workbook_options options{};
    // In this mode the library keeps only the current row in memory and writes out earlier ones,
    // so a finished row can no longer be changed. The lastRow checks throughout the class follow
    // from this.
    options.constant_memory = LXW_TRUE;
    options.tmpdir = tmp.data();
    FBook = Lxw().workbook_new_opt(file.constData(), &options);
    if (!FBook) {
        QFile::remove(FBookFile);
        throw Exception(QStringLiteral("Не удалось создать книгу %1").arg(QDir::toNativeSeparators(FBookFile)));
    }
    FFinished = false;
    FShown = false;
    FSaveName.clear();
    // The first sheet exists only as a name here. Its worksheet is added on first use, so the
    // first ActivateSheet can still rename it.
    auto first = std::make_unique<Sheet>();
    first->name = QStringLiteral("Лист1");
    FSheets.push_back(std::move(first));
    FSheet = 0;
    FFirstSheetBusy = false;
}

void TExcelExport::CheckBook()
{
    if (!FBook)
        NewBook();
}

// Starts a new book when none is open, so a reference obtained before Finish or NewBook must not
// be used afterwards. Adding sheets does not disturb it, since the list holds pointers to
// separately allocated sheets.
TExcelExport::Sheet& TExcelExport::Current()
{
    CheckBook();
    return *FSheets[std::size_t(FSheet)];
}

void TExcelExport::Check(int err, const QString& what) const
{
    if (err == LXW_NO_ERROR)
        return;
    QString msg = QStringLiteral("Ошибка записи файла %1: %2")
                      .arg(QDir::toNativeSeparators(FBookFile), QString::fromUtf8(Lxw().lxw_strerror(lxw_error(err))));
    if (!what.isEmpty())
        msg += QStringLiteral(" (%1)").arg(what);
    throw Exception(msg);
}

// Creates the worksheet on first use and returns the same one afterwards. The library checks the
// name first, so a forbidden character or a repeated name raises an error that names the sheet.
lxw_worksheet* TExcelExport::Worksheet()
{
    Sheet& s = Current();
    if (!s.ws) {
        const QByteArray name = s.name.toUtf8();
        Check(Lxw().workbook_validate_sheet_name(FBook, name.constData()), s.name);
        s.ws = Lxw().workbook_add_worksheet(FBook, name.constData());
        // Check throws for any code other than success, so a null worksheet never gets past this
        // point.
        if (!s.ws)
            Check(LXW_ERROR_MEMORY_MALLOC_FAILED, s.name);
    }
    return s.ws;
}

// In a new book ActivateSheet("A") renames the waiting first sheet, ActivateSheet("B") adds a
// second one, and ActivateSheet("a") goes back to the first, which keeps its name "A". An empty
// name stays on the current sheet.
void TExcelExport::ActivateSheet(const QString& sheetName)
{
    CheckBook();
    // Excel allows 31 characters in a sheet name. The name is cut before any comparison, so two
    // long names with the same first 30 characters lead to the same sheet.
    const QString name = sheetName.left(30);
    if (!FFirstSheetBusy) {
        FFirstSheetBusy = true;
    } else if (!name.isEmpty() && Current().name != name) {
        int found = -1;
        for (std::size_t i = 0; i < FSheets.size() && found < 0; ++i)
            if (FSheets[i]->name.compare(name, Qt::CaseInsensitive) == 0)
                found = int(i);
        if (found < 0) {
            auto added = std::make_unique<Sheet>();
            added->name = name;
            FSheets.push_back(std::move(added));
            found = int(FSheets.size()) - 1;
        }
        FSheet = found;
    }
    Sheet& s = Current();
    if (!name.isEmpty() && s.name != name) {
        // A sheet already in the file keeps its name; only a new one can still be renamed.
        // Sheet names ignore case: one found by its name in other letters stays as it is.
        if (s.ws && s.name.compare(name, Qt::CaseInsensitive) == 0)
            return;
        // This happens when cells went to the first sheet before any ActivateSheet call: its
        // worksheet already exists under the default name, and the first activation asks for
        // another one.
        if (s.ws)
            throw Exception(QStringLiteral("Лист \"%1\" уже записан и не может быть переименован в \"%2\"").arg(s.name, name));
        s.name = name;
    }
    Worksheet();
}

// Takes the last row and last column to be used, counted from 1. A caller that wants to test just
// one of them passes 0 for the other, which is never too large.
void TExcelExport::CheckMaxSize(int rowCount, int colCount) const
{
    if (rowCount > MaxExcelRows)
        throw Exception(QStringLiteral("Слишком много строк для экспорта в Excel.Макcимальное количество %1.").arg(MaxExcelRows));
    if (colCount > MaxExcelCols)
        throw Exception(
            QStringLiteral("Слишком много столбцов для экспорта в Excel.Макcимальное количество %1.").arg(MaxExcelCols));
}

TExcelRange TExcelExport::Range(int top, int left, int bottom, int right) const
{
    // Coordinates count from 1. A bottom above the top or a right before the left is pulled up to
    // it, so (5, 2, 0, 0) means the single cell in row 5, column 2. The error message shows the
    // values as they were passed.
    TExcelRange r{top, left, std::max(bottom, top), std::max(right, left)};
    if (r.Top < 1 || r.Left < 1 || r.Bottom > MaxExcelRows || r.Right > MaxExcelCols)
        throw Exception(QStringLiteral("Диапазон вне листа. Range: Top %1 Left %2 Bottom %3 Right %4")
                            .arg(top)
                            .arg(left)
                            .arg(bottom)
                            .arg(right));
    return r;
}

QString TExcelExport::CellAddr(int row, int col)
{
    QString letters;
    // Column letters have no zero digit, hence the n - 1. For column 28, 27 % 26 = 1 gives "B",
    // then n = 27 / 26 = 1 gives "A", so row 3 yields "AB3". Column 26 gives "Z" and stops,
    // because 25 / 26 is 0.
    for (int n = col; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar(u'A' + (n - 1) % 26));
    return letters + QString::number(row);
}

QString TExcelExport::SumFormula(int col, int top, int bottom)
{
    // SumFormula(3, 2, 10) gives "=SUM(C2:C10)".
    return QStringLiteral("=SUM(%1:%2)").arg(CellAddr(top, col), CellAddr(bottom, col));
}

QString TExcelExport::ConvertNumberFormat(const QString& numberFormat)
{
    QString s = numberFormat;
    // The order matters: if the decimal separator is a comma, replacing the dots first would let
    // the next step turn those new commas into thousand separators.
    s.replace(u',', RuFormat::thousandSeparator());
    s.replace(u'.', RuFormat::decimalSeparator());
    return s;
}

QString TExcelExport::ExcelNumberFormat(const QString& displayFormat)
{
    // Two differences from the display notation matter: there a "," anywhere in the integer
    // part turns on digit groups (here it must stand between digit places, and a trailing one
    // divides by 1000), and "%" is printed as it stands (here it multiplies by 100).
    QStringList sections = SplitFormatSections(displayFormat);
    bool quoted = false;
    QChar quote;
    for (QString& sec : sections) {
        QString out;
        QString intPlaces;        // the digit places of the integer part, commas left out
        int placesAt = -1;        // where they go in out
        bool grouped = false, inFraction = false;
        quoted = false;
        for (QChar c : sec) {
            if (CopyQuoted(c, quoted, quote, out))
                continue;
            if (!inFraction && (c == u'0' || c == u'#')) {
                // The integer digits are collected apart and put back at the place of the first
                // one, so text before the number stays in front of it.
                if (placesAt < 0)
                    placesAt = int(out.size());
                intPlaces += c;
            } else if (!inFraction && c == u',') {
                grouped = true;
            } else if (c == u'.') {
                inFraction = true;
                out += c;
            } else if (c == u'%') {
                out += QStringLiteral("\\%");
            } else {
                out += c;
            }
        }
        // For ",0.00" the collected place is "0" and out holds ".00". The place is padded to
        // "###0", the comma goes in before the last three to give "#,##0", and putting that back
        // at position 0 gives "#,##0.00".
        if (grouped) {
            while (intPlaces.size() < 4)
                intPlaces.prepend(u'#');
            intPlaces.insert(intPlaces.size() - 3, u',');
        }
        // The section had no integer digit. With grouping, ",.00" still gets its places at the
        // front and becomes "#,###.00"; without it nothing is inserted.
        if (placesAt < 0)
            placesAt = grouped ? 0 : int(out.size());
        out.insert(placesAt, intPlaces);
        sec = out;
    }
    return sections.join(u';');
}

void TExcelExport::StartExport(int leftCol, int colCount, int topRow)
{
    FBuffRows = 0;
    FBuffPos = 0;
    FLeft = leftCol;
    FRight = leftCol + colCount - 1;
    // FTop stays at the first row of the export, while FFrameTop is the sheet row of the first
    // buffered line and moves on with each flush. Both count from 1.
    FTop = FFrameTop = topRow;
    FRowCount = 0;
    FCaptionRow = 0;   // until FormatCaption names it
    CheckMaxSize(0, FRight);
}

// Parts beyond the last column are dropped. The caption line built by ExportRows ends in a tab, so
// for two columns "A\tB\t" splits into three parts and the empty third is ignored.
void TExcelExport::ExportLine(const QString& line)
{
    const int cols = FRight - FLeft + 1;
    std::vector<TExcelCell> cells(std::size_t(std::max(cols, 0)));
    const QStringList parts = line.split(u'\t');
    for (int i = 0; i < cols && i < parts.size(); ++i)
        cells[std::size_t(i)].SetText(parts[i]);
    ExportLine(cells, int(line.size()));
}

void TExcelExport::ExportLine(const std::vector<TExcelCell>& cells, int chars)
{
    // FTop + FRowCount is the sheet row this line will take. It is tested before anything is
    // buffered, so a line too many raises an error without changing the counters.
    CheckMaxSize(FTop + FRowCount, 0);
    if (chars > kExcelBuffSize)
        throw Exception(QStringLiteral("Слишком много столбцов для экспорта в Excel."));
    // A line goes into the buffer whole: if it does not fit behind the lines already there, they
    // are written first. The test above has made sure that it fits an empty buffer.
    if (FBuffPos + chars > kExcelBuffSize)
        FlushDDEBuffer();
    const int cols = FRight - FLeft + 1;
    // The buffer is one flat array, with column i of buffered line r at r * cols + i. It grows but
    // never shrinks, so its cells are reused after a flush.
    const std::size_t at = std::size_t(FBuffRows) * std::size_t(cols);
    if (FBuff.size() < at + std::size_t(cols))
        FBuff.resize(at + std::size_t(cols));
    for (int i = 0; i < cols; ++i) {
        TExcelCell& to = FBuff[at + std::size_t(i)];
        if (std::size_t(i) < cells.size()) {
            const TExcelCell& from = cells[std::size_t(i)];
            to.kind = from.kind;
            to.number = from.number;
            // The text is copied for text cells only. A reused cell can still hold an older line's
            // text, so kind has to be looked at before text.
            if (from.kind == TExcelCell::Text)
                to.text = from.text;
        } else {
            to.kind = TExcelCell::Blank;
        }
    }
    ++FBuffRows;
    FBuffPos += chars;
    ++FRowCount;
}

// Writes the buffered lines to the sheet, line r going to row FFrameTop + r. ExportRows calls it
// once more after its last line, as the rows still in the buffer would otherwise be lost.
void TExcelExport::FlushDDEBuffer()
{
    if (FBuffRows == 0)
        return;
    const int cols = FRight - FLeft + 1;
    try {
        for (int r = 0; r < FBuffRows; ++r) {
            const int row = FFrameTop + r;
            WriteRow(row, &FBuff[std::size_t(r) * std::size_t(cols)], cols,
                     row == FCaptionRow ? kBaseCaption : kBaseData, nullptr);
        }
    } catch (...) {
        // After a failure some of these rows may already be in the sheet. Emptying the buffer
        // keeps a later flush from sending them again.
        FBuffRows = 0;
        FBuffPos = 0;
        throw;
    }
    FBuffRows = 0;
    FBuffPos = 0;
    // ExportLine flushes before it counts the new line, so FRowCount covers exactly the lines
    // written so far and the sum is the row of the next one.
    FFrameTop = FTop + FRowCount;
}

void TExcelExport::NoteWidth(int col, double chars)
{
    double& w = Current().widths[col];
    w = std::max(w, chars);
}

lxw_format* TExcelExport::CellFormat(int row, int col, int base, const QString& numFormat, int align)
{
    Sheet& s = Current();
    int b[4] = {0, 0, 0, 0};   // left, top, right, bottom
    if (s.gridLines)
        b[0] = b[1] = b[2] = b[3] = ebsThin;
    // Every region that covers the cell adds its lines, and where regions or grid lines meet, the
    // larger style value wins on each side. Take rows 2 to 4 and columns 1 to 3 with a medium
    // outline and thin inner lines: the cell in row 2, column 2 gets a medium top and thin left,
    // right and bottom lines.
    for (const BorderRegion& g : s.regions) {
        if (row < g.r.Top || row > g.r.Bottom || col < g.r.Left || col > g.r.Right)
            continue;
        const int l = col == g.r.Left ? g.outline : g.insideVert;
        const int r = col == g.r.Right ? g.outline : g.insideVert;
        const int t = row == g.r.Top ? g.outline : g.insideHorz;
        const int d = row == g.r.Bottom ? g.outline : g.insideHorz;
        b[0] = std::max(b[0], l);
        b[1] = std::max(b[1], t);
        b[2] = std::max(b[2], r);
        b[3] = std::max(b[3], d);
    }
    return MakeFormat(FBook, FormatKey{base, numFormat, align, b[0], b[1], b[2], b[3]});
}

void TExcelExport::WriteCell(int row, int col, const TExcelCell& cell, lxw_format* format)
{
    lxw_worksheet* ws = Current().ws;
    // Callers count rows and columns from 1, the library from 0.
    const lxw_row_t r = lxw_row_t(row - 1);
    const lxw_col_t c = lxw_col_t(col - 1);
    switch (cell.kind) {
    case TExcelCell::Blank:
        // An empty cell is written only when it has a format, since without the write its borders
        // would be missing. With no format there is nothing to store.
        if (format)
            Check(Lxw().worksheet_write_blank(ws, r, c, format));
        break;
    case TExcelCell::Text: {
        const QByteArray utf8 = cell.text.toUtf8();
        Check(Lxw().worksheet_write_string(ws, r, c, utf8.constData(), format), CellAddr(row, col));
        break;
    }
    case TExcelCell::Number:
    case TExcelCell::Date:
        Check(Lxw().worksheet_write_number(ws, r, c, cell.number, format), CellAddr(row, col));
        break;
    }
}

void TExcelExport::WriteRow(int row, const TExcelCell* cells, int count, int base, const QString* numFormats)
{
    Sheet& s = Current();
    Worksheet();
    // lastRow counts from 0 and row from 1, so a row is accepted only below the last one written.
    // PutCell lowers lastRow first when it adds a cell to the same row.
    if (row - 1 <= s.lastRow)
        RowWritten(row, s.name);
    // With a border region a cell's lines depend on its row, so a format cannot be kept for a
    // whole column; caption and footer rows have looks of their own. Grid lines are the same in
    // every row and do not stand in the way.
    const bool uniform = s.regions.empty() && base == kBaseData;
    // The slots are indexed by the sheet column itself, so an export of three columns from column
    // 1 needs four slots and leaves slot 0 unused. The pointer value -1 marks a column whose
    // format is not known yet; null cannot serve for that, as it means a cell without a format.
    if (uniform && s.dataFormats.size() < std::size_t(FLeft + count))
        s.dataFormats.resize(std::size_t(FLeft + count), reinterpret_cast<lxw_format*>(-1));
    for (int i = 0; i < count; ++i) {
        const int col = FLeft + i;
        const TExcelCell& cell = cells[i];
        lxw_format* format;
        if (uniform && s.dataFormats[std::size_t(col)] != reinterpret_cast<lxw_format*>(-1)) {
            format = s.dataFormats[std::size_t(col)];
        } else {
            const auto cf = s.columns.find(col);
            const bool data = base == kBaseData;
            QString num = numFormats ? numFormats[i] : QString();
            // When a data cell's format is worked out, a column set up by FormatColumn supplies
            // its own number format in place of the one passed in. Caption and footer cells keep
            // the passed one and take no column alignment.
            if (data && cf != s.columns.end())
                num = cf->second.numFormat;
            format = CellFormat(row, col, base, num, data && cf != s.columns.end() ? cf->second.align : 0);
            if (uniform)
                s.dataFormats[std::size_t(col)] = format;
        }
        WriteCell(row, col, cell, format);
        switch (cell.kind) {
        case TExcelCell::Text:
            if (base == kBaseCaption) {
                // The caption wraps: its longest word decides, in bold.
                int longest = 0;
                for (const QString& w : cell.text.split(u' ', Qt::SkipEmptyParts))
                    longest = std::max(longest, int(w.size()));
                NoteWidth(col, longest * 1.15);
            } else {
                NoteWidth(col, cell.text.size() * (base == kBaseFooter ? 1.15 : 1.0));
            }
            break;
        case TExcelCell::Number: {
            // Only the smallest and largest number of a column are kept. AutoFit turns those two
            // into text, which saves formatting every number during the export.
            auto [it, fresh] = s.extents.try_emplace(col, cell.number, cell.number);
            if (!fresh) {
                it->second.first = std::min(it->second.first, cell.number);
                it->second.second = std::max(it->second.second, cell.number);
            }
            break;
        }
        case TExcelCell::Date: NoteWidth(col, 10); break;
        case TExcelCell::Blank: break;
        }
    }
    s.lastRow = row - 1;
}

void TExcelExport::PutCell(int row, int col, const QString& numberFormat, const TExcelCell& cell, int base)
{
    Range(row, col, row, col);
    Sheet& s = Current();
    Worksheet();
    // The comparison is "less than", so the row written last may take further cells; only rows
    // above it are refused.
    if (row - 1 < s.lastRow)
        RowWritten(row, s.name);
    const QString num = numberFormat.isEmpty() ? QString() : ExcelNumberFormat(numberFormat);
    // WriteRow takes its first column from FLeft, so the member is borrowed for one cell. The
    // lambda captures the old value before the next line changes it and puts it back even when the
    // write throws.
    TFinally restore{[this, left = FLeft] { FLeft = left; }};
    FLeft = col;
    // For row 5 lastRow becomes 3, so WriteRow's test 4 <= 3 fails and the row is accepted;
    // WriteRow then sets lastRow to 4 again.
    s.lastRow = row - 2;   // the same row may take more cells, left to right
    WriteRow(row, &cell, 1, base, &num);
}

// The kind of the variant decides the cell: null becomes a blank, numbers and dates become values
// the workbook can calculate with, and everything else becomes text.
void TExcelExport::CellValue(int row, int col, const QString& numberFormat, const QVariant& value)
{
    TExcelCell cell;
    if (VarIsNull(value)) {
        cell.kind = TExcelCell::Blank;
    } else if (VarIsNumeric(value)) {
        cell.SetNumber(VarToDouble(value));
    } else if (value.metaType().id() == QMetaType::QDate || value.metaType().id() == QMetaType::QDateTime) {
        cell.SetDate(ExcelSerial(VarToDateTime(value)));
    } else {
        QString text = VarToStr(value);
        cell.SetText(text);
    }
    // Without a date format the workbook would show the bare day count, such as 45292, so a date
    // that comes without a format gets a default one, with the time unless it is a pure date.
    QString format = numberFormat;
    if (format.isEmpty() && cell.kind == TExcelCell::Date)
        format = value.metaType().id() == QMetaType::QDate ? QStringLiteral("dd.mm.yyyy") : QStringLiteral("dd.mm.yyyy hh:mm:ss");
    PutCell(row, col, format, cell, kBaseData);
}

// Formulas go to the library directly and not through WriteRow, so the range test, the row order
// and lastRow are handled here. The width of the result is not noted, so a formula does not widen
// its column in AutoFit.
void TExcelExport::CellFormula(int row, int col, const QString& numberFormat, const QString& formula)
{
    Range(row, col, row, col);
    Sheet& s = Current();
    lxw_worksheet* ws = Worksheet();
    if (row - 1 < s.lastRow)
        RowWritten(row, s.name);
    const QString num = numberFormat.isEmpty() ? QString() : ExcelNumberFormat(numberFormat);
    lxw_format* format = CellFormat(row, col, kBaseData, num, 0);
    const QByteArray f = formula.toUtf8();
    Check(Lxw().worksheet_write_formula(ws, lxw_row_t(row - 1), lxw_col_t(col - 1), f.constData(), format), CellAddr(row, col));
    s.lastRow = row - 1;
}

void TExcelExport::FormatColumn(TField* field, int col)
{
    Sheet& s = Current();
    ColumnFormat f;
    const TFieldType t = field->DataType();
    if (IsNumericType(t)) {
        f.align = LXW_ALIGN_RIGHT;
        // The field's own display format comes first. A field whose text comes from OnGetText is
        // left without a number format, and "#0" is for whole numbers.
        if (!field->DisplayFormat().isEmpty())
            f.numFormat = ExcelNumberFormat(field->DisplayFormat());
        else if (field->OnGetText)
            f.numFormat.clear();
        else if (IsIntegerType(t) || (t != ftFloat && t != ftBCD && field->Size() == 0))
            f.numFormat = QStringLiteral("#0");
        // else the general format: it shows every decimal the value has
        s.fields[col] = field;
    } else {
        f.align = LXW_ALIGN_LEFT;
        if (IsDateType(t) && !field->OnGetText)
            f.numFormat = ExcelDateFormat(field->DisplayFormat(), t);
    }
    f.set = true;
    s.columns[col] = f;
    // The formats kept per column were made from the old settings. Rows already written keep their
    // look, so a column has to be set up before its first row.
    s.dataFormats.clear();
}

void TExcelExport::FormatCaption(int top, int /*left*/, int /*right*/)
{
    // The caption cells are bold, centred both ways and wrapped as they are written.
    FCaptionRow = top;
}

void TExcelExport::FormatPrint()
{
    lxw_worksheet* ws = Worksheet();
    // A failure of the page setup (a header over 255 characters) leaves the page as it is.
    if (!FHeader.isEmpty()) {
        QString h = FHeader;
        h.replace(QStringLiteral("&"), QStringLiteral("&&"));   // "&" starts a header code
        Lxw().worksheet_set_header(ws, (QStringLiteral("&C") + h).toUtf8().constData());
        // Row 0 is the sheet's first row; it is repeated at the top of every printed page, but
        // only when a header text is set.
        Lxw().worksheet_repeat_rows(ws, 0, 0);
    }
    QString left, right;
    // In the workbook's footer codes D, T, P and N stand for date, time, page and page count. The
    // Cyrillic codes are used only for the Russian setting together with the smaller, older
    // limits.
    if (ver2007 || ExcelVersion != xlsvRussian) {
        left = QStringLiteral("&D &T");
        right = QStringLiteral("&P Страница из  &N");
    } else {
        left = QStringLiteral("&Д &В");
        right = QStringLiteral("&С Страница из  &К");
    }
    Lxw().worksheet_set_footer(ws, (QStringLiteral("&L") + left + QStringLiteral("&R") + right).toUtf8().constData());
}

void TExcelExport::DrawGrid()
{
    // Formats are chosen as cells are written, so the grid lines appear only on rows written after
    // this call. The formats kept so far have no such borders and are dropped.
    Sheet& s = Current();
    s.gridLines = true;
    s.dataFormats.clear();
}

void TExcelExport::AutoFit()
{
    Sheet& s = Current();
    lxw_worksheet* ws = Worksheet();
    for (const auto& [col, ext] : s.extents) {
        // The field pointers that FormatColumn stored are read here, so AutoFit has to run while
        // those fields still exist. A column without a display format is measured with up to 15
        // significant digits.
        const auto f = s.fields.find(col);
        int chars = 0;
        for (double v : {ext.first, ext.second}) {
            QString text;
            if (f != s.fields.end() && !f->second->DisplayFormat().isEmpty())
                text = FormatFloat(f->second->DisplayFormat(), v);
            else
                text = QString::number(v, 'g', 15);
            chars = std::max(chars, int(text.size()));
        }
        NoteWidth(col, chars);
    }
    for (const auto& [col, chars] : s.widths) {
        // 12 characters give 12 * 1.1 + 2 = 15.2, rounded up to 16. Excel allows no column wider
        // than 255.
        const double width = std::min(255.0, std::ceil(chars * 1.1 + 2));
        Check(Lxw().worksheet_set_column(ws, lxw_col_t(col - 1), lxw_col_t(col - 1), width, nullptr));
    }
}

void TExcelExport::DrawBorders(int top, int left, int bottom, int right, TExcelBorderStyle outline,
                               TExcelBorderStyle insideVert, TExcelBorderStyle insideHorz)
{
    const TExcelRange r = Range(top, left, bottom, right);
    // The region is applied by CellFormat as its cells are written, so borders have to be declared
    // before the rows they enclose.
    BorderRegion g{r, outline, r.Right > r.Left ? insideVert : ebsNone, r.Bottom > r.Top ? insideHorz : ebsNone};
    Sheet& s = Current();
    s.regions.push_back(g);
    s.dataFormats.clear();
}

// Fills the cell and returns how many characters it takes in the line. -1 means that the value
// went in as a number or date without its text being built, so the caller has to estimate the
// length. A null value is blank and takes 0.
int TExcelExport::FieldCell(TField* field, TExcelCell& cell)
{
    const TFieldType t = field->DataType();
    if (IsNumericType(t)) {
        // The value is taken directly unless the shown text can differ from it: a field with
        // OnGetText, or a display format with "/", goes through its text below.
        if (!field->OnGetText && !field->DisplayFormat().contains(u'/')) {
            if (field->IsNull()) {
                cell.kind = TExcelCell::Blank;
                return 0;
            } else if (t == ftBCD) {
                cell.SetNumber(field->AsMoney().toDouble());
            } else if (t == ftFloat) {
                cell.SetNumber(field->AsFloat());
            } else {
                cell.SetNumber(double(field->AsLargeInt()));
            }
            return -1;
        }
        QString text = field->DisplayText();
        text.remove(QChar(0x00A0));
        Flatten(text);
        if (const auto slash = text.indexOf(u'/'); slash >= 0) {
            // A part of a package ("3/10"): the count over the parts.
            bool ok = false;
            int parts = text.mid(slash + 1).trimmed().toInt(&ok);
            if (!ok || parts == 0)
                parts = 1;
            // The text supplies only the number after the slash; the count is the field's own
            // integer value. With "3/10" and a value of 3 the cell holds 0.3. A missing,
            // unreadable or zero divisor counts as 1, which also avoids a division by zero.
            cell.SetNumber(double(field->AsInteger()) / parts);
            return int(text.size());
        }
        // Text that reads as a number is stored as one, so the workbook can still add it up;
        // otherwise it is kept as it is shown.
        if (const auto v = RuFormat::parseDouble(text.trimmed()))
            cell.SetNumber(*v);
        else
            cell.SetText(text);
        return int(text.size());
    }
    if (IsDateType(t) && !field->OnGetText) {
        if (field->IsNull()) {
            cell.kind = TExcelCell::Blank;
            return 0;
        }
        // A time is stored as a fraction of a day with no day part: 06:00 gives 0.25.
        if (t == ftTime)
            cell.SetDate(double(field->AsDateTime().time().msecsSinceStartOfDay()) / 86400000.0);
        else
            cell.SetDate(ExcelSerial(field->AsDateTime()));
        return -1;
    }
    QString text = field->DisplayText();
    Flatten(text);
    cell.SetText(text);
    return int(text.size());
}

int TExcelExport::ShownChars(TField* field)
{
    // The count has to follow FieldCell, which drops non-breaking spaces from numeric text before
    // measuring it.
    QString text = field->DisplayText();
    if (IsNumericType(field->DataType()))
        text.remove(QChar(0x00A0));
    return int(text.size());
}

void TExcelExport::ExportDataSet(TDataSet* dataSet, const QString& sheetName, int leftCol, int topRow)
{
    std::vector<TExcelField> fields;
    for (TField* f : dataSet->FieldList())
        if (f->Visible())
            fields.push_back({f, f->DisplayLabel()});
    ExportDS(dataSet, fields, true, leftCol, topRow, sheetName);
}

void TExcelExport::ExportDS(TDataSet* dataSet, const std::vector<TExcelField>& fields, bool finish, int leftCol,
                            int topRow, const QString& sheetName)
{
    // Without finish the sheet gets neither grid lines nor column widths, so the caller can add
    // more and then call DrawGrid and AutoFit itself.
    ExportRows(dataSet, fields, finish, finish, leftCol, topRow, sheetName);
}

void TExcelExport::ExportRows(TDataSet* dataSet, const std::vector<TExcelField>& fields, bool finish, bool grid,
                              int leftCol, int topRow, const QString& sheetName)
{
    CheckBook();
    ActivateSheet(sheetName);
    QString caption;
    // "|" becomes a blank in the caption, and each title ends with the tab on which ExportLine
    // splits the line again.
    for (const TExcelField& f : fields)
        caption += QString(f.Caption).replace(u'|', u' ') + u'\t';
    const int count = int(fields.size());
    StartExport(leftCol, count, topRow);
    // The looks of the caption, the columns and the grid lines go with the rows as they stream.
    FormatCaption(FTop, FLeft, FRight);
    for (int i = 0; i < count; ++i)
        if (fields[std::size_t(i)].Field)
            FormatColumn(fields[std::size_t(i)].Field, FLeft + i);
    if (grid)
        DrawGrid();
    ProgressStart(dataSet->Active() ? dataSet->RecordCount() : 0);
    try {
        ExportLine(caption);
        if (dataSet->Active()) {
            std::vector<TExcelCell> cells(static_cast<std::size_t>(count));
            // A number or date goes in as a value, but the line counts it by the text the grid
            // shows. That text is built only for a line that could come near the limit: the
            // most a value's text can take is bounded by its display format.
            std::vector<int> most(static_cast<std::size_t>(count), 0);
            // For the format "#,##0.00" the bound is 8 * 12 + 64 = 160 characters.
            for (int i = 0; i < count; ++i)
                if (TField* f = fields[std::size_t(i)].Field)
                    most[std::size_t(i)] = int(f->DisplayFormat().size()) * 12 + 64;
            const TBookmark back = dataSet->IsEmpty() ? 0 : dataSet->GetBookmark();
            dataSet->DisableControls();
            // The destructor also runs when a row throws. It returns to the old record before the
            // controls come back on, so they do not see the walk end at the last record.
            struct Restore {
                TDataSet* ds;
                TBookmark bm;
                ~Restore()
                {
                    if (bm && ds->BookmarkValid(bm))
                        ds->GotoBookmark(bm);
                    ds->EnableControls();
                }
            } restore{dataSet, back};
            for (dataSet->First(); !dataSet->Eof(); dataSet->Next()) {
                bool skip = false;
                if (OnSkipRecord)
                    OnSkipRecord(skip);
                if (!skip) {
                    int chars = 0, worst = 0;
                    bool estimated = false;
                    for (int i = 0; i < count; ++i) {
                        TExcelCell& cell = cells[std::size_t(i)];
                        TField* f = fields[std::size_t(i)].Field;
                        int shown = 0;
                        if (f)
                            shown = FieldCell(f, cell);
                        else
                            cell.kind = TExcelCell::Blank;
                        if (shown >= 0) {
                            // The 1 is the tab that separates the cell from its neighbour. chars
                            // is the likely length of the line, worst the longest it could have.
                            chars += 1 + shown;
                            worst += 1 + shown;
                        } else {
                            estimated = true;
                            chars += 1 + NumberChars(cell.number);
                            worst += 1 + most[std::size_t(i)];
                        }
                    }
                    // Only a line that might exceed the buffer is counted again from the shown
                    // texts. The cells stay as they are; just the count passed to ExportLine
                    // changes.
                    if (estimated && worst > kExcelBuffSize) {
                        chars = 0;
                        for (int i = 0; i < count; ++i) {
                            const TExcelCell& cell = cells[std::size_t(i)];
                            TField* f = fields[std::size_t(i)].Field;
                            chars += 1 + (cell.kind == TExcelCell::Text ? int(cell.text.size())
                                          : f && cell.kind != TExcelCell::Blank ? ShownChars(f)
                                                                                : 0);
                        }
                    }
                    ExportLine(cells, chars);
                }
                // Skipped records advance the progress as well, since the total given to
                // ProgressStart is the full record count.
                ProgressStep();
            }
        }
    } catch (...) {
        // Rows not yet written go with the failed book.
        ProgressEnd();
        FBuffRows = 0;
        FBuffPos = 0;
        throw;
    }
    ProgressEnd();
    // The last lines are still in the buffer here. They must be in the sheet before the footer
    // rows of ExportGrid, which go straight to WriteRow.
    FlushDDEBuffer();
    FormatPrint();
    if (finish) {
        DrawGrid();
        AutoFit();
    }
}

void TExcelExport::ExportGrid(TDBGridEh* grid, const QString& sheetName, int leftCol, int topRow)
{
    std::vector<TGridColumn*> columns;
    if (grid->DataSet())
        for (TGridColumn* c : grid->Columns().VisibleInOrder())
            if (!c->FieldName().isEmpty())
                columns.push_back(c);
    if (!columns.empty()) {
        // Titles, fields and footer values are taken now: the grid may rebuild its columns
        // when the dataset's controls come back on after the walk.
        std::vector<TExcelField> fields;
        std::vector<QString> footers;
        for (TGridColumn* c : columns) {
            fields.push_back({c->Field(), c->Title()});
            footers.push_back(c->FooterValue());
        }
        const int footerRows = grid->FooterRowCount();
        grid->SelectedRows().Refresh();
        // With rows selected in the grid only those are exported, through the skip hook that
        // ExportRows asks for each record. With no selection the hook is not set here.
        if (grid->SelectedRows().Count() > 0) {
            FGrid = grid;
            OnSkipRecord = [this](bool& skip) { SkipUnselected(skip); };
        }
        {
            // The hook refers to the grid, so both are cleared as soon as the walk ends, also when
            // it fails. Otherwise a later export would still filter by this grid's selection.
            TFinally reset{[this] {
                OnSkipRecord = nullptr;
                FGrid = nullptr;
            }};
            ExportRows(grid->DataSet(), fields, false, true, leftCol, topRow, sheetName);
        }

        const int n = int(fields.size());
        for (int i = 0; i < footerRows; ++i) {
            std::vector<TExcelCell> cells(static_cast<std::size_t>(n));
            std::vector<QString> formats(static_cast<std::size_t>(n));
            bool any = false;
            for (int k = 0; k < n; ++k) {
                const QString& value = footers[std::size_t(k)];
                if (value.isEmpty())
                    continue;
                any = true;
                QString plain = value;
                plain.remove(QChar(0x00A0));
                TField* f = fields[std::size_t(k)].Field;
                // Footer values arrive as text. One that parses as an amount becomes a number in
                // the column's display format; under a column that is not numeric, such as a count
                // of rows, it gets "#0". Anything else stays text.
                if (const auto m = Money::parse(plain)) {
                    cells[std::size_t(k)].SetNumber(m->toDouble());
                    if (f && IsNumericType(f->DataType()) && !f->DisplayFormat().isEmpty())
                        formats[std::size_t(k)] = ExcelNumberFormat(f->DisplayFormat());
                    else if (!f || !IsNumericType(f->DataType()) || IsIntegerType(f->DataType()))
                        formats[std::size_t(k)] = QStringLiteral("#0");
                    // a sum of a decimal column without a format: every decimal shows
                } else {
                    cells[std::size_t(k)].SetText(value);
                }
            }
            if (!any)
                continue;
            // FRowCount includes the caption: with the caption in row 1 and 10 records it is 11,
            // so the first footer row is 1 + 11 + 0 = 12.
            const int row = FTop + FRowCount + i;
            CheckMaxSize(row, 0);
            WriteRow(row, cells.data(), n, kBaseFooter, formats.data());
        }
    }
    DrawGrid();
    AutoFit();
}

// Writes the book to its file and closes it; a second call does nothing. The sheets are gone
// afterwards, so widths, borders and further cells have to be in place before.
void TExcelExport::Finish()
{
    if (!FBook)
        return;
    // A sheet that was never written has no worksheet yet, and a workbook needs at least one.
    // Worksheet works on the current sheet, so the index is switched for each sheet and put back.
    for (std::size_t i = 0; i < FSheets.size(); ++i) {
        const int keep = FSheet;
        FSheet = int(i);
        Worksheet();
        FSheet = keep;
    }
    lxw_workbook* book = FBook;
    // workbook_close frees the workbook even when it fails. The pointer is cleared first, so that
    // DiscardBook does not free it a second time.
    FBook = nullptr;
    FormatCache().erase(book);
    const lxw_error err = Lxw().workbook_close(book);
    FSheets.clear();
    FSheet = -1;
    if (err != LXW_NO_ERROR) {
        QFile::remove(FBookFile);
        Check(err);
    }
    FFinished = true;
}

void TExcelExport::Save(const QString& fileName, bool closeBook)
{
    Finish();
    if (!FFinished)
        throw Exception(QStringLiteral("Нет книги Excel для сохранения"));
    const QString target = QFileInfo(fileName).absoluteFilePath();
    // This always throws, and the code below relies on it: nothing after a failed step is carried
    // out.
    auto fail = [&](const QString& why) {
        throw Exception(QStringLiteral("Не удалось сохранить файл %1: %2").arg(QDir::toNativeSeparators(target), why));
    };
    const QString suffix = QFileInfo(target).suffix().toLower();
    QString source = FBookFile;
    // The folder with the converted file is deleted when Save returns. It is declared before the
    // file that is read from it, so that file is closed first.
    QTemporaryDir converted(ExcelWorkDir() + QStringLiteral("/convert-XXXXXX"));
    if (suffix != QStringLiteral("xlsx")) {
        office::SofficeRunner runner;
        if (!runner.available())
            throw Exception(QStringLiteral("Пакет OpenOffice/LibreOffice не установлен."));
        if (!converted.isValid())
            fail(converted.errorString());
        // Any other name gets the classic workbook, whatever its extension says.
        const auto res = runner.convert({FBookFile}, QStringLiteral("xls:MS Excel 97"), converted.path());
        if (!res.ok())
            fail(res.error);
        // If the conversion reports success but no output, this is an empty name and opening it
        // below fails with an error.
        source = res.outputs.value(0);
    }
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        fail(in.errorString());
    // The old file stays until the new one is complete.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        fail(out.errorString());
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        // An empty chunk alone is not taken as a failure; the error state decides. When fail
        // throws here, the uncommitted output is discarded and the target file keeps its old
        // content.
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
            fail(in.errorString());
        if (out.write(chunk) != chunk.size())
            fail(out.errorString());
    }
    if (!out.commit())
        fail(out.errorString());
    // Closing deletes the working copy, so Show then has nothing to open until a new book is
    // written. Otherwise the saved name is kept: Show opens that file, and the working copy can go
    // when the export ends.
    if (closeBook) {
        QFile::remove(FBookFile);
        FFinished = false;
        FSaveName.clear();
    } else {
        FSaveName = target;
    }
}

void TExcelExport::Show()
{
    Finish();
    if (!FFinished)
        throw Exception(QStringLiteral("Нет книги Excel для показа"));
    const QString file = FSaveName.isEmpty() ? FBookFile : FSaveName;
    ShowWorkbook(file);
    // Set only once the file has been opened. When it was the book's own file, this flag stops the
    // destructor and NewBook from deleting it while it is on screen.
    FShown = true;
}

void TExcelExport::ProgressStart(int total)
{
    // A caller's progress handler takes the place of the box. The box is made on first use,
    // belongs to the export and is shown again for later exports.
    if (OnProgress) {
        OnProgress(this, 0);
    } else if (FShowProgress) {
        if (!FPBox) {
            FPBox = new TProgressBox(this);
            FPBox->SetCaption(QStringLiteral("Экспорт в Excel ..."));
        }
        FPBox->Show(total);
    }
}

void TExcelExport::ProgressStep()
{
    if (OnProgress)
        OnProgress(this, FRowCount);
    else if (FPBox)
        FPBox->Step();
}

void TExcelExport::ProgressEnd()
{
    if (FPBox)
        FPBox->Close();
}

void TExcelExport::SkipUnselected(bool& skip)
{
    // Answers for the record the dataset stands on, so it is of use only during the walk in
    // ExportRows. Without a grid nothing is skipped.
    skip = FGrid && !FGrid->SelectedRows().CurrentRowSelected();
}

void ExcelCopyGridDDE(TDBGridEh* grid, const QString& sheetName, const QString& header)
{
    // The export object ends with this function, but the workbook file remains: it was shown from
    // its own file and never saved elsewhere, which is the case the destructor spares.
    TExcelExport x;
    x.SetShowProgress(true);
    x.SetHeader(header);
    x.ExportGrid(grid, sheetName, 1, 1);
    x.Show();
}

} // namespace kel::pos
