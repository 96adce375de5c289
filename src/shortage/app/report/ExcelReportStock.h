#pragma once
// The day-by-day stock sheet: XML Spreadsheet 2003 streamed line by line into a temporary
// file of the user's own (an 80 KiB buffer, never the whole sheet in memory), moved to its
// place by save() and handed to ExcelApplication to become a workbook.
//   ExcelReportStock r(first_day, 24, 30, QStringLiteral("Все АП"), rows + 1);
//   r.plan = ...;  r.days[0] = "3";  r.add_row();            // once per goods row
//   r.save(path);                                           // path: the final file
#include <QDate>
#include <QString>

#include <array>
#include <memory>

class QFile;

namespace kel::shortage {

// <temporary folder>/<new uuid, lower case>.tmp
QString MakeTempFilePath();

class ExcelReportStock {
public:
    // first_day: the date of day slot 0; period_first..period_last: the report period's slots
    // (0..30); row_count: the sheet's rows, title row included. ReportError when the temporary
    // file cannot be created or written.
    ExcelReportStock(const QDate& first_day, int period_first, int period_last, const QString& title, int row_count);
    // Unsaved (or a move that failed): the temporary file goes too.
    ~ExcelReportStock();
    ExcelReportStock(const ExcelReportStock&) = delete;
    ExcelReportStock& operator=(const ExcelReportStock&) = delete;

    void add_row();
    // Finishes the file, moves it to path (MoveFileReplacing: 0600, a link there replaced, not
    // followed) and converts it; path then
    // names the final file. A failed write or move raises ReportError and path keeps its value.
    void save(QString& path);
    void write_cell(int style, const QString& type, const QString& text);

    const QString& temp_path() const { return temp_path_; }

    // Row fields, in sheet column order; they keep their values between rows.
    QString selected;
    QString plan;
    QString status;
    QString markup;
    QString potential;
    QString defect_percent;
    QString defect_sum;
    QString defect_days;
    QString sales;
    QString group_code;
    QString group_name;
    QString goods_kind;
    QString category;
    QString contract;
    QString price_lists;
    QString qmin;
    QString qmax;
    std::array<QString, 31> days;

    static constexpr int kBufferSize = 81920;

private:
    class LineWriter;
    void write_line(int indent, const QString& text);
    void close_file();

    std::unique_ptr<QFile> file_;
    std::unique_ptr<LineWriter> writer_;
    QString temp_path_;
    bool moved_ = false;
};

} // namespace kel::shortage
