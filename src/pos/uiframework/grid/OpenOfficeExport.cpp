/*
 * Exports a grid, or a bare dataset, to a Calc document and then saves, converts, prints or opens
 * it. GridehToOpenOffice picks the dataset, freezes its controls and hands the work to
 * TCalcExport, whose Run goes through four stages: collect rows and columns, split the columns
 * over sheets, fill each sheet, deliver the file. Everything is collected in one in-memory
 * TOdsWriter, and nothing reaches the disk before the delivery stage. The stages share the row
 * list, and the position of a row in that list fixes its row on each sheet: titles in row 0, data
 * from row 1, footers directly after the data. Within a sheet values must come before widths and
 * styles, and styles before colours, because the later passes read what the earlier ones left.
 */
#include "OpenOfficeExport.h"

#include "DBGridEh.h"
#include "DocumentOpener.h"
#include "Finally.h"
#include "OdsWriter.h"

#include "clock/Clock.h"
#include "foundation/KelExcept.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/forms/ProgressBox.h"
#include "money/Money.h"
#include "office/SofficeRunner.h"
#include "text/RuFormat.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace kel::pos {

namespace {

const QString kNoSuite = QStringLiteral("Пакет OpenOffice/LibreOffice не установлен.");
// The leading blank separates the text from the prefix ending in a colon that WriteData puts
// before it.
const QString kAborted = QStringLiteral(" прервано пользователем ");

// A BorderWidth of 0 means no borders, so both widths must stay above 0 to draw a line.
constexpr int kTitleBorder = 70;   // hundredths of a millimetre
constexpr int kDataBorder = 1;
constexpr int kPixelWidth = 28;    // hundredths of a millimetre per pixel of a grid column
constexpr int kCharWidth = 280;    // per character of a field's display width

// Filters that store the document as it is written: no conversion.
bool OdsFilter(const QString& filter)
{
    // Run uses this answer to decide whether the suite is needed, and Complete to choose between a
    // plain save and a conversion, so both must go on asking the same function. An empty filter
    // counts as .ods.
    return filter.isEmpty() || filter.compare(u"calc8", Qt::CaseInsensitive) == 0
        || filter.compare(u"calc8_template", Qt::CaseInsensitive) == 0;
}

// One exported column, the same for both sources. Code that uses Column must first be sure that a
// grid is the source.
struct TExportColumn {
    TGridColumn* Column = nullptr;   // null for a dataset's field
    TField* Field = nullptr;
    QString Title;
};

// The state of one export. It is made for a single Run: Prepare appends to the lists and does not
// clear them, so a second Run would double the rows and columns.
class TCalcExport {
public:
    TCalcExport(const TGTOO_Params& p, TDataSet* ds) : P(p), Grid(p.Grid), DS(ds) {}
    void Run();

private:
    void Prepare();
    void WriteSheet(int sheet, const std::vector<int>& cols);
    void WriteData(int sheet, const std::vector<int>& cols);
    void WriteColours(int sheet, const std::vector<int>& cols);
    TOdsCellFormat DataFormat(const TExportColumn& c) const;
    int ColumnWidth(const TExportColumn& c, int sheet, int sheetCol, const TOdsCellFormat& title) const;
    void Step(TProgressBox* box) const;
    void Complete();

    // A reference to the caller's parameters, so they must outlive this object.
    const TGTOO_Params& P;
    TDBGridEh* Grid;
    TDataSet* DS;
    // FRows[i] is written to sheet row i + 1 on every sheet, and the first footer stands in row
    // FRows.size() + 1. WriteData, WriteSheet and WriteColours each compute these positions
    // themselves, so a change must be made in all three.
    std::vector<int> FRows;                 // dataset rows written, in dataset order
    std::vector<TExportColumn> FColumns;
    // Stays -1 when no key is asked for or none of the exported columns has that field; further
    // sheets then get no repeated column.
    int FKey = -1;                          // index in FColumns of the key column
    // Remains 0 for a bare dataset, which is what keeps the footer loops from touching a null
    // Column.
    int FFooterRows = 0;
    std::unique_ptr<TProgressBox> FProgress;
    TOdsWriter W;
};

// Turns carriage returns and tabs into blanks but keeps line feeds, so "a\r\nb" becomes "a \nb"
// and stays on two lines.
QString CleanText(QString s)
{
    s.replace(u'\r', u' ').replace(u'\t', u' ');
    return s;
}

// A widget's font as a cell format's font.
void TakeFont(TOdsCellFormat& f, const QFont& font)
{
    f.FontName = font.family();
    // A font sized in pixels reports a point size of -1; it is stored as 0, which the format reads
    // as the default size.
    f.FontSize = font.pointSizeF() > 0 ? font.pointSizeF() : 0;
    f.Bold = font.bold();
    f.Italic = font.italic();
    f.Underline = font.underline();
    f.StrikeOut = font.strikeOut();
}

// Advances the progress box and turns a cancel into an exception, which unwinds the whole export
// before anything is saved. Without a box it does nothing.
void TCalcExport::Step(TProgressBox* box) const
{
    if (box && !box->Step())
        throw Exception(kAborted);
}

void TCalcExport::Prepare()
{
    if (!DS)
        throw Exception(QStringLiteral("Не задан набор данных для выгрузки"));
    // Only the selected rows when the grid has a selection.
    const bool selectedOnly = Grid && Grid->SelectedRows().Count() > 0;
    // Walks the dataset rather than the selection, so the rows keep the dataset's order whatever
    // order they were selected in.
    for (int r = 0; r < DS->RecordCount(); ++r)
        if (!selectedOnly || Grid->SelectedRows().Contains(DS->BookmarkAt(r)))
            FRows.push_back(r);

    if (Grid) {
        // Columns without a field are left out. A "|" in a grid title becomes a blank, so
        // "Price|Net" is written as "Price Net".
        for (TGridColumn* c : Grid->Columns().VisibleInOrder())
            if (TField* f = c->Field())
                FColumns.push_back({c, f, c->Title().replace(u'|', u' ')});
        // Compared without regard to case; if several columns show the key field, the last one is
        // taken.
        for (std::size_t i = 0; i < FColumns.size(); ++i)
            if (!P.KeyFLd.isEmpty() && FColumns[i].Field->FieldName().compare(P.KeyFLd, Qt::CaseInsensitive) == 0)
                FKey = int(i);
        FFooterRows = Grid->FooterRowCount();
    } else {
        for (TField* f : DS->FieldList())
            if (f->Visible())
                FColumns.push_back({nullptr, f, f->DisplayLabel()});
    }
    if (P.isVisible)
        FProgress = std::make_unique<TProgressBox>();
    // Cancelling is to be reported by the result of the box's Step, which our own Step turns into
    // the exception.
    if (FProgress)
        FProgress->SetExceptOnAbort(false);
}

// The format of a column's data cells, taken from the field alone; colours are added later by
// WriteColours.
TOdsCellFormat TCalcExport::DataFormat(const TExportColumn& c) const
{
    TOdsCellFormat f;
    const TField* field = c.Field;
    const bool numeric = IsNumericType(field->DataType());
    f.HorJustify = numeric ? ohRight : ohLeft;
    f.VertJustify = ovTop;
    f.Wrap = false;
    if (P.ShowGrid)
        f.BorderWidth = kDataBorder;
    if (numeric) {
        // The field's own display format comes first. A numeric field without one gets a plain
        // format, unless it has an OnGetText handler, in which case no number format is set.
        if (!field->DisplayFormat().isEmpty()) {
            f.HasNumberFormat = true;
            f.NumberFormat = TOdsNumberFormat::FromDisplayFormat(field->DisplayFormat());
        } else if (!field->OnGetText) {
            // Floats, and BCD fields with a scale, show up to one decimal place; other numeric
            // fields show none.
            const bool decimals = field->DataType() == ftFloat || (field->DataType() == ftBCD && field->Scale() != 0);
            f.HasNumberFormat = true;
            f.NumberFormat.MinInteger = 1;
            f.NumberFormat.Decimals = decimals ? 1 : 0;   // "#0,#" and "#0"
        }
    }
    return f;
}

// The column's width in hundredths of a millimetre. With AutoFit it measures the cells already in
// the sheet, so WriteData must have run before.
int TCalcExport::ColumnWidth(const TExportColumn& c, int sheet, int sheetCol, const TOdsCellFormat& title) const
{
    // A grid column of 100 pixels gives 100 * 28 = 2800, that is 28 mm; a field with a display
    // width of 10 gives 10 * 280, the same.
    int width = c.Column ? c.Column->Width() * kPixelWidth : c.Field->DisplayWidth() * kCharWidth;
    if (!P.AutoFit)
        return width;
    // The optimal width: the widest title line or cell text of the column as written.
    QFont titleFont(title.FontName.isEmpty() ? QStringLiteral("Arial") : title.FontName);
    titleFont.setPointSizeF(title.FontSize > 0 ? title.FontSize : 10);
    titleFont.setBold(title.Bold);
    QFont cellFont(QStringLiteral("Arial"));
    cellFont.setPointSizeF(10);
    const QFontMetricsF tm(titleFont), cm(cellFont);
    qreal px = 0;
    // Titles wrap, so the longest single word sets the least width, not the whole title.
    for (const QString& line : c.Title.split(u' '))
        px = std::max(px, tm.horizontalAdvance(line));
    // Starts below the title row and runs to the last row, so footer values count towards the
    // width too.
    for (int r = 1; r < W.RowCount(sheet); ++r) {
        const TOdsWriter::Cell& cell = W.CellAt(sheet, r, sheetCol);
        if (cell.Kind == TOdsWriter::CellKind::Text)
            px = std::max(px, cm.horizontalAdvance(cell.Text));
        else if (cell.Kind == TOdsWriter::CellKind::Number)
            px = std::max(px, cm.horizontalAdvance(RuFormat::formatDouble(cell.Number, 2)));
    }
    const qreal dpi = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->logicalDotsPerInchX() : 96.0;
    // Pixels become hundredths of a millimetre through 2540 per inch, with 2 mm to spare. At 96
    // dpi a text of 96 pixels gives 2540 + 200 = 2740. The result is never below 500, or 5 mm, so
    // a column of empty cells stays visible.
    const int optimal = int(px * 2540.0 / dpi) + 200;
    return std::max(optimal, 500);
}

// Fills the data and footer rows with values only; cells carry no style until WriteSheet sets it.
// Any failure, a cancel included, leaves with the prefix added at the end.
void TCalcExport::WriteData(int sheet, const std::vector<int>& cols)
{
    TProgressBox* box = FProgress.get();
    if (box) {
        box->SetCaption(QStringLiteral("Экспорт данных..."));
        box->Show(int(FRows.size()));
    }
    // Closes the box on every way out, also when Step throws.
    TFinally close{[box] {
        if (box)
            box->Close();
    }};
    try {
        int out = 1;
        for (int row : FRows) {
            for (std::size_t k = 0; k < cols.size(); ++k) {
                const TField* f = FColumns[std::size_t(cols[k])].Field;
                const int col = int(k);
                // A null gives an empty cell, not a zero or an empty text, and never reaches the
                // number parsing below.
                if (VarIsNull(DS->ValueAt(row, f))) {
                    W.SetEmpty(sheet, out, col);
                    continue;
                }
                QString text = CleanText(DS->DisplayTextAt(row, f));
                // A number is read back from its displayed text, so the sheet holds the value as
                // the user sees it. Blanks and no-break spaces that group digits must go first: "1
                // 234,50" is parsed as "1234,50".
                if (IsNumericType(f->DataType())) {
                    text.remove(QChar(0x00A0)).remove(u' ');
                    std::optional<double> value;
                    // A text with a slash is not parsed: the raw value is divided by the whole
                    // number after the slash. A raw 7 shown as "7/2" gives 3.5. A divisor that is
                    // zero or not a number counts as 1.
                    if (const qsizetype slash = text.indexOf(u'/'); slash >= 0) {
                        bool ok = false;
                        const int divisor = text.mid(slash + 1).toInt(&ok);
                        value = double(VarToInt64(DS->ValueAt(row, f))) / double(ok && divisor != 0 ? divisor : 1);
                    } else {
                        value = RuFormat::parseDouble(text);
                    }
                    // Text that is no number is still written, as text and without its blanks, so
                    // nothing shown is lost.
                    if (value)
                        W.SetNumber(sheet, out, col, *value);
                    else
                        W.SetText(sheet, out, col, text);
                } else if (f->DataType() == ftBoolean) {
                    W.SetText(sheet, out, col, VarToBool(DS->ValueAt(row, f)) ? QStringLiteral("Да") : QStringLiteral("Нет"));
                } else {
                    W.SetText(sheet, out, col, text);
                }
            }
            ++out;
            Step(box);
        }
        // After the data loop out already points at the first row below the data, where the
        // footers belong.
        for (int fr = 0; fr < FFooterRows; ++fr) {
            for (std::size_t k = 0; k < cols.size(); ++k) {
                const QString text = FColumns[std::size_t(cols[k])].Column->FooterValue();
                // Only the copy used for parsing loses its no-break spaces; a footer that is not
                // an amount is written as it was.
                QString bare = text;
                bare.remove(QChar(0x00A0));
                if (text.isEmpty())
                    W.SetEmpty(sheet, out, int(k));
                else if (const auto amount = Money::parse(bare))
                    W.SetNumber(sheet, out, int(k), amount->toDouble());
                else
                    W.SetText(sheet, out, int(k), text);
            }
            ++out;
            Step(box);
        }
    } catch (const std::exception& e) {
        throw Exception(QStringLiteral("Выгрузка данных :") + ExceptionMessage(e));
    }
}

// Lays colours over the styles WriteSheet has already set. It uses Grid without a check, so it may
// only be called for a grid export.
void TCalcExport::WriteColours(int sheet, const std::vector<int>& cols)
{
    TProgressBox* box = FProgress.get();
    if (box) {
        box->SetCaption(QStringLiteral("Подождите идет выгрузка в OpenOffice.Calc (обработка цветов)..."));
        box->Show((FFooterRows + int(FRows.size())) * std::max(1, Grid->Columns().Count() - 1));
    }
    TFinally close{[box] {
        if (box)
            box->Close();
    }};
    for (std::size_t k = 0; k < cols.size(); ++k) {
        TExportColumn& c = FColumns[std::size_t(cols[k])];
        for (std::size_t i = 0; i < FRows.size(); ++i) {
            // Fresh for each cell: a colour the handler leaves alone stays invalid, which means
            // not set, and none carries over from the cell before.
            QColor font, back;
            if (Grid->OnGetCellParams)
                Grid->OnGetCellParams(c.Column, FRows[i], font, back);
            // The handler is given the dataset row FRows[i], the sheet its own row i + 1; with a
            // selection the two differ. The format is copied before it is changed, because styles
            // are shared between cells and AddStyle may move the list that Style refers into.
            const TOdsWriter::Cell& cell = W.CellAt(sheet, int(i) + 1, int(k));
            TOdsCellFormat fmt = cell.Style >= 0 ? W.Style(cell.Style) : TOdsCellFormat{};
            fmt.FontColor = font;
            fmt.BackColor = back;
            W.SetStyle(sheet, int(i) + 1, int(k), W.AddStyle(fmt));
            Step(box);
        }
        const QFont footerFont = Grid->Footer()->font();
        const QPalette pal = Grid->Footer()->palette();
        for (int fr = 0; fr < FFooterRows; ++fr) {
            // The footers follow the title row and the data: with 10 data rows the first one is in
            // row 11.
            const int row = int(FRows.size()) + 1 + fr;
            const TOdsWriter::Cell& cell = W.CellAt(sheet, row, int(k));
            TOdsCellFormat fmt = cell.Style >= 0 ? W.Style(cell.Style) : TOdsCellFormat{};
            fmt.BackColor = pal.color(QPalette::Window);
            fmt.FontColor = pal.color(QPalette::WindowText);
            TakeFont(fmt, footerFont);
            W.SetStyle(sheet, row, int(k), W.AddStyle(fmt));
            Step(box);
        }
    }
}

// Builds one sheet from the given indices into FColumns; position k in cols is the sheet column,
// so a repeated key column needs no special treatment here.
void TCalcExport::WriteSheet(int sheet, const std::vector<int>& cols)
{
    TOdsCellFormat title;
    if (P.ShowGrid)
        title.BorderWidth = kTitleBorder;
    title.HorJustify = ohCentre;
    title.Wrap = true;
    title.VertJustify = ovTop;
    if (Grid) {
        // The grid's title font, in bold.
        TakeFont(title, Grid->View()->horizontalHeader()->font());
        title.Bold = true;
        if (P.PaintColorGrid)
            title.FontColor = Grid->View()->horizontalHeader()->palette().color(QPalette::ButtonText);
    }
    for (std::size_t k = 0; k < cols.size(); ++k)
        W.SetText(sheet, 0, int(k), FColumns[std::size_t(cols[k])].Title);

    const int count = int(FRows.size());
    if (count >= 1)
        WriteData(sheet, cols);

    // SetStyle touches only the style, so the title texts written above remain.
    const int titleStyle = W.AddStyle(title);
    for (std::size_t k = 0; k < cols.size(); ++k)
        W.SetStyle(sheet, 0, int(k), titleStyle);

    // With no rows there is nothing to measure or format, and the sheet keeps just its titles,
    // without footers.
    if (count < 1)
        return;
    for (std::size_t k = 0; k < cols.size(); ++k) {
        const TExportColumn& c = FColumns[std::size_t(cols[k])];
        W.SetColumnWidth(sheet, int(k), ColumnWidth(c, sheet, int(k), title));
        TOdsCellFormat data = DataFormat(c);
        const int dataStyle = W.AddStyle(data);
        // Every data cell gets the column's style, the empty ones too, so borders have no gaps.
        for (int r = 1; r <= count; ++r)
            W.SetStyle(sheet, r, int(k), dataStyle);
        // Footers take the column's alignment and number format, without the data's borders.
        data.BorderWidth = 0;
        const int footerStyle = W.AddStyle(data);
        for (int fr = 0; fr < FFooterRows; ++fr)
            W.SetStyle(sheet, count + 1 + fr, int(k), footerStyle);
    }
    if (Grid && P.PaintColorGrid)
        WriteColours(sheet, cols);
}

// Sets the page style and delivers the document in one of three ways: saved as .ods, converted to
// another format, or opened from the cache folder. Printing can be added to each.
void TCalcExport::Complete()
{
    // The orientation matters only when printing; otherwise the page stays portrait.
    W.Landscape = P.PrintDoc && P.PageOrientation == 1;
    if (P.ShowFooter) {
        W.HeaderFooter = true;
        W.HeaderCentre = P.Header;
        W.FooterLeft = RuFormat::formatDateTime(Now());
    }
    W.ActiveSheet = 0;

    office::SofficeRunner runner;
    auto print = [&](const QString& file) {
        const auto res = runner.print(file);
        if (res.status == office::SofficeRunner::Status::NotFound)
            throw EWarning(kNoSuite);
        if (!res.ok())
            throw Exception(res.error);
    };

    if (!P.FileName.isEmpty()) {
        const QFileInfo target(P.FileName);
        const QString folder = target.absolutePath();
        // mkdir creates one level only, so a path whose parent is missing too ends in the
        // exception.
        if (!QFileInfo::exists(folder) && !QDir().mkdir(folder))
            throw Exception(QStringLiteral("Не могу создать каталог выгрузки : ") + folder);
        if (OdsFilter(P.FileFormat)) {
            // The old file stays until the new one is complete.
            W.Save(target.absoluteFilePath());
            if (P.PrintDoc)
                print(target.absoluteFilePath());
            return;
        }
        // Another format: LibreOffice converts our document in a folder beside the target, and
        // the result replaces the old file in one step.
        QTemporaryDir work(folder + QStringLiteral("/.kelcalc-XXXXXX"));
        if (!work.isValid())
            throw Exception(QStringLiteral("Не удалось записать файл %1: %2").arg(P.FileName, work.errorString()));
        const QString ods = work.filePath(QStringLiteral("export.ods"));
        W.Save(ods);
        // The converter gets extension and filter joined by a colon: "report.xls" with the filter
        // "MS Excel 97" gives "xls:MS Excel 97". A name without an extension uses "out".
        const QString ext = target.suffix().isEmpty() ? QStringLiteral("out") : target.suffix();
        const auto res = runner.convert({ods}, ext + u':' + P.FileFormat, work.filePath(QStringLiteral("out")));
        if (res.status == office::SofficeRunner::Status::NotFound)
            throw EWarning(kNoSuite);
        if (!res.ok())
            throw Exception(QStringLiteral("Не удалось сохранить файл %1: %2").arg(P.FileName, res.error));
        // A rename works only within one file system, which is why the work folder lies in the
        // target's own folder.
        if (std::rename(QFile::encodeName(res.outputs.first()).constData(),
                        QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
            throw Exception(QStringLiteral("Не удалось записать файл %1: %2")
                                .arg(P.FileName, QString::fromLocal8Bit(std::strerror(errno))));
        // Prints our .ods, not the converted file. It must happen here, while the work folder
        // still exists; the folder is removed on return.
        if (P.PrintDoc)
            print(ods);
        return;
    }

    // Neither saved nor closed: the document is shown from a folder in the user's own cache
    // (a fixed name in the shared temporary folder could be another user's).
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/calc");
    if (!QDir().mkpath(folder))
        throw Exception(QStringLiteral("Не удалось создать папку %1").arg(folder));
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QString base = ConvertSheetName(P.ASheetName).trimmed();
    if (base.isEmpty())
        base = QStringLiteral("calc");
    QTemporaryFile file(folder + u'/' + base + QStringLiteral("-XXXXXX.ods"));
    // The file must outlive this function, since the application that shows it opens it
    // afterwards.
    file.setAutoRemove(false);
    if (!file.open())
        throw Exception(QStringLiteral("Не удалось записать файл %1: %2").arg(file.fileTemplate(), file.errorString()));
    const QString shown = file.fileName();
    // The temporary file only reserves a unique name; it is closed before Save puts the document
    // in its place.
    file.close();
    W.Save(shown);
    if (P.PrintDoc)
        print(shown);
    if (!OpenDocument(shown))
        throw EWarning(kNoSuite);
}

// Prepare comes first because the sheet split needs the columns. The check for the suite comes
// before any sheet is built, so a missing suite is reported at once.
void TCalcExport::Run()
{
    Prepare();
    // A new document from the template when there is such a file, else an empty one.
    if (!P.ATemplName.isEmpty() && QFileInfo::exists(P.ATemplName))
        W.LoadTemplate(P.ATemplName);
    // The suite is needed for another file format and for printing: missing, nothing is done.
    if ((P.PrintDoc || (!P.FileName.isEmpty() && !OdsFilter(P.FileFormat))) && office::FindSoffice().isEmpty())
        throw EWarning(kNoSuite);

    std::vector<std::vector<int>> sheets;
    const int total = int(FColumns.size());
    // Rounded up: 600 columns give (600 + 249) / 250 = 3 sheets. A bare dataset stays on one sheet
    // whatever its number of fields.
    const int sheetCount = Grid ? std::max(1, (total + kCalcSheetColumns - 1) / kCalcSheetColumns) : 1;
    if (sheetCount == 1) {
        std::vector<int> all(static_cast<std::size_t>(total));
        for (int i = 0; i < total; ++i)
            all[std::size_t(i)] = i;
        sheets.push_back(std::move(all));
    } else {
        for (int k = 0; k < sheetCount; ++k) {
            std::vector<int> cols;
            // Further sheets begin with the key column, and the loop below skips it there so that
            // it does not appear twice.
            if (k > 0 && FKey >= 0)
                cols.push_back(FKey);
            for (int i = k * kCalcSheetColumns; i < std::min(total, (k + 1) * kCalcSheetColumns); ++i)
                if (!(k > 0 && i == FKey))
                    cols.push_back(i);
            // A key beyond the first 250 columns is added at the end of the first sheet. With 600
            // columns and the key at 300, the first sheet holds 0 to 249 and then 300, the second
            // 300, 250 to 299 and 301 to 499.
            if (k == 0 && FKey >= kCalcSheetColumns)
                cols.push_back(FKey);
            sheets.push_back(std::move(cols));
        }
    }
    // The first sheet carries the highest number and the first columns.
    const QString base = ConvertSheetName(P.ASheetName);
    // Three sheets are named base_3, base_2 and base_1, in this order.
    for (int i = 1; i <= sheetCount; ++i)
        W.AddSheet(sheetCount > 1 ? base + u'_' + QString::number(sheetCount - i + 1) : base);
    for (int k = 0; k < sheetCount; ++k)
        WriteSheet(k, sheets[std::size_t(k)]);
    Complete();
}

} // namespace

TGTOO_Params Def_GTOO_Params()
{
    TGTOO_Params p;
    p.ASheetName = QStringLiteral("Лист 1");
    return p;
}

// Characters outside the list are dropped, not replaced: "Лист 1/2" becomes "Лист 12". Ё and ё lie
// outside the А-я range and are dropped too. The result can be empty; Complete, which also builds
// a file name from it, then uses "calc".
QString ConvertSheetName(const QString& name)
{
    QString out;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        if (u == u' ' || u == u'_' || (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z')
            || (u >= 0x00C0 && u <= 0x00FF) || (u >= 0x0410 && u <= 0x044F))
            out += c;
    }
    return out;
}


// The guards undo in reverse order, controls first and then the cursor, on success and on failure
// alike. A null dataset is let through here and reported by Prepare, so that it takes the same
// error path as the rest.
void GridehToOpenOffice(const TGTOO_Params& params)
{
    TDataSet* ds = params.Grid ? params.Grid->DataSet() : params.Dataset;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TFinally cursor{[] { QApplication::restoreOverrideCursor(); }};
    if (ds)
        ds->DisableControls();
    TFinally enable{[ds] {
        if (ds)
            ds->EnableControls();
    }};
    try {
        TCalcExport(params, ds).Run();
    } catch (const std::exception& e) {
        // Without ShowGrid the failure used to vanish; the caller now gets it.
        if (!params.ShowGrid)
            throw;
        MessageBox(QMessageBox::Critical, QStringLiteral("Ошибка выгрузки данных : ") + GetDisplayMessage(e),
                   QMessageBox::Ok);
    }
}

} // namespace kel::pos
