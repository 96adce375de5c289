// The xlsx export of a dataset against a bare libxlsxwriter loop writing the same cells (same
// types, number formats, caption look, borders and column widths) from the same rows. Both
// write in constant-memory mode into the same folder; each runs three times, the best counts.
//   bench_pos_export --rows 100000
#include "BenchMain.h"

#include "uiframework/grid/ExcelExport.h"
#include "uiframework/grid/XlsxWriterApi.h"

#include "foundation/db/MemTable.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace kel::pos;

namespace {

// Builds ten columns: three texts, three money, two integers, a date and a date with time.
// AppendRecord takes its values by position, so their order must follow the AddField calls; a
// column added in one place needs its value at the same place in the other.
void Fill(TMemTable& t, qint64 rows)
{
    const char* texts[] = {"NAME", "MAKER", "NOTE"};
    for (const char* f : texts)
        t.AddField(QString::fromLatin1(f), ftString, 80);
    for (const char* f : {"PRICE", "SUMMA", "DISCOUNT"})
        t.AddField(QString::fromLatin1(f), ftBCD)->SetDisplayFormat(QStringLiteral("#,##0.00"));
    t.AddField(QStringLiteral("QTTY"), ftInteger);
    t.AddField(QStringLiteral("MED_ID"), ftInteger);
    t.AddField(QStringLiteral("VALID"), ftDate);
    t.AddField(QStringLiteral("CREATED"), ftDateTime);
    t.Open();
    const QDate d0(2025, 1, 1);
    // Values derive from the row number alone, so each run writes the same table. With 10000 raw
    // units to a rouble, row 100 has price 1.37 (100 * 137 raw), sum 25.00 and discount 0.20. NOTE
    // is null where the number divides by three, which exercises the blank-cell path. The sum is
    // multiplied as qint64, because 2500 times a row number passes 32 bits before row 1,000,000.
    for (qint64 i = 0; i < rows; ++i) {
        const int k = int(i);
        t.AppendRecord({QStringLiteral("Товар номер %1 таблетки 500 мг").arg(k), QStringLiteral("Фармстандарт %1").arg(k % 97),
                        k % 3 ? QVariant(QStringLiteral("примечание %1").arg(k % 1000)) : QVariant(),
                        VarFromMoney(kel::Money::fromRaw(qint64(k % 100000) * 137)),
                        VarFromMoney(kel::Money::fromRaw(qint64(k) * 2500)), VarFromMoney(kel::Money::fromRaw(k % 7 * 1000)),
                        k % 500, k, d0.addDays(k % 1000), QDateTime(d0.addDays(k % 300), QTime(k % 24, k % 60, 0))});
    }
}

// Spreadsheet serial date: whole days since 30 December 1899 plus the elapsed fraction of the day.
// For example, 13 January 2025 12:12 gives 45670 + 732/1440, about 45670.508. A plain date comes
// in at midnight and stays a whole number.
double SerialOf(const QDateTime& dt)
{
    static const QDate zero(1899, 12, 30);
    return double(zero.daysTo(dt.date())) + double(dt.time().msecsSinceStartOfDay()) / 86400000.0;
}

// libxlsxwriter alone: the same table walked by row index, each cell written with its
// column's format; caption bold and centred, thin borders everywhere, widths set.
void Bare(TMemTable& t, const QString& file, const QString& tmp)
{
    const XlsxWriterApi& L = XlsxWriter();
    // The options struct takes a non-const char pointer, so the encoded path needs a named,
    // writable buffer that lives through workbook_new_opt.
    QByteArray tmpDir = QFile::encodeName(tmp);
    lxw_workbook_options o{};
    // In this mode the library flushes a row once a later one begins, so cells must be written in
    // ascending row order, as the loops below do.
    o.constant_memory = LXW_TRUE;
    o.tmpdir = tmpDir.data();
    lxw_workbook* wb = L.workbook_new_opt(QFile::encodeName(file).constData(), &o);
    lxw_worksheet* ws = L.workbook_add_worksheet(wb, "Лист1");
    const int n = t.FieldCount();
    lxw_format* caption = L.workbook_add_format(wb);
    L.format_set_bold(caption);
    L.format_set_align(caption, LXW_ALIGN_CENTER);
    L.format_set_align(caption, LXW_ALIGN_VERTICAL_CENTER);
    L.format_set_text_wrap(caption);
    // One format per column, indexed by column number and shared by all its rows. The workbook
    // owns them, so they are valid only until workbook_close.
    std::vector<lxw_format*> formats;
    for (int c = 0; c < n; ++c) {
        lxw_format* f = L.workbook_add_format(wb);
        const TFieldType type = t.Fields(c)->DataType();
        L.format_set_align(f, IsNumericType(type) ? LXW_ALIGN_RIGHT : LXW_ALIGN_LEFT);
        if (type == ftBCD)
            L.format_set_num_format(f, "#,##0.00");
        else if (type == ftInteger)
            L.format_set_num_format(f, "#0");
        else if (type == ftDate)
            L.format_set_num_format(f, "dd.mm.yyyy");
        else if (type == ftDateTime)
            L.format_set_num_format(f, "dd.mm.yyyy hh:mm:ss");
        for (lxw_format* g : {f, caption}) {
            L.format_set_left(g, LXW_BORDER_THIN);
            L.format_set_top(g, LXW_BORDER_THIN);
            L.format_set_right(g, LXW_BORDER_THIN);
            L.format_set_bottom(g, LXW_BORDER_THIN);
        }
        formats.push_back(f);
    }
    for (int c = 0; c < n; ++c)
        L.worksheet_write_string(ws, 0, lxw_col_t(c), t.Fields(c)->DisplayLabel().toUtf8().constData(), caption);
    const int rows = t.RecordCount();
    // Widths start at 10 characters and only text cells widen them; captions are not counted.
    std::vector<int> widths(std::size_t(n), 10);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < n; ++c) {
            const TField* f = t.Fields(c);
            const QVariant v = t.ValueAt(r, f);
            const lxw_row_t row = lxw_row_t(r + 1);
            // Nulls are handled before any conversion. A blank is still written with the column's
            // format, so the empty cell keeps its borders.
            if (VarIsNull(v)) {
                L.worksheet_write_blank(ws, row, lxw_col_t(c), formats[std::size_t(c)]);
                continue;
            }
            switch (f->DataType()) {
            case ftString: {
                const QString s = v.toString();
                // Measured on the QString, not on its UTF-8 form, where each Cyrillic letter takes
                // two bytes and would inflate the width.
                widths[std::size_t(c)] = std::max(widths[std::size_t(c)], int(s.size()));
                L.worksheet_write_string(ws, row, lxw_col_t(c), s.toUtf8().constData(), formats[std::size_t(c)]);
                break;
            }
            case ftBCD: L.worksheet_write_number(ws, row, lxw_col_t(c), VarToMoney(v).toDouble(), formats[std::size_t(c)]); break;
            case ftInteger: L.worksheet_write_number(ws, row, lxw_col_t(c), double(v.toLongLong()), formats[std::size_t(c)]); break;
            // Takes both ftDate and ftDateTime; the column's number format decides whether the
            // time is displayed.
            default: L.worksheet_write_number(ws, row, lxw_col_t(c), SerialOf(VarToDateTime(v)), formats[std::size_t(c)]); break;
            }
        }
    }
    // Done last because the widths are known only after the whole walk. A longest text of 33
    // characters gives 33 * 1.1 + 2 = 38.3; a column without text gets 13.
    for (int c = 0; c < n; ++c)
        L.worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), widths[std::size_t(c)] * 1.1 + 2, nullptr);
    // Closing assembles the file and frees the workbook with its formats, so nothing may use them
    // afterwards.
    if (const lxw_error e = L.workbook_close(wb); e != LXW_NO_ERROR)
        throw std::runtime_error(L.lxw_strerror(e));
}

// A new exporter for each call, with Save inside the timed part, so a run covers building and
// writing the file, as Bare does.
void Export(TMemTable& t, const QString& file)
{
    TExcelExport x;
    x.ExportDataSet(&t, {}, 1, 1);
    x.Save(file, true);
}

} // namespace

int main(int argc, char** argv)
{
    return kel::bench::runWithRows(argc, argv, "The xlsx export of a dataset against a bare libxlsxwriter loop.", 100000,
                                   1000000, [](qint64 rows) {
        QTemporaryDir dir;
        if (!dir.isValid())
            throw std::runtime_error("no temporary folder");
        // The same path is handed to Bare as its temporary folder. Bare does not create it, so
        // this call and the export stay ahead of it.
        SetExcelWorkDir(dir.path() + QStringLiteral("/work"));
        TMemTable t;
        // Filled once, before any timer starts: generating rows is in neither figure.
        Fill(t, rows);
        double bestExport = 1e18, bestBare = 1e18;
        qint64 sizeExport = 0, sizeBare = 0;
        for (int run = 0; run < 3; ++run) {
            QElapsedTimer timer;
            const QString a = dir.path() + QStringLiteral("/export.xlsx");
            timer.start();
            Export(t, a);
            bestExport = std::min(bestExport, timer.nsecsElapsed() / 1e6);
            // Read after the time is taken. Both files are overwritten on each pass, so the sizes
            // printed are those of the last run.
            sizeExport = QFileInfo(a).size();

            const QString b = dir.path() + QStringLiteral("/bare.xlsx");
            timer.start();
            Bare(t, b, dir.path() + QStringLiteral("/work"));
            bestBare = std::min(bestBare, timer.nsecsElapsed() / 1e6);
            sizeBare = QFileInfo(b).size();
        }
        std::printf("rows %lld x %d columns\n", static_cast<long long>(rows), t.FieldCount());
        std::printf("TExcelExport        %9.1f ms  (%lld bytes)\n", bestExport, static_cast<long long>(sizeExport));
        std::printf("bare libxlsxwriter  %9.1f ms  (%lld bytes)\n", bestBare, static_cast<long long>(sizeBare));
        // The target is only printed; the result is 0 whatever the ratio.
        std::printf("ratio               %9.2f  (target at most 1.30)\n", bestExport / bestBare);
        return 0;
    });
}
