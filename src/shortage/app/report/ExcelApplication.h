#pragma once
// The spreadsheet program that turns a report written as XML Spreadsheet 2003 into a
// workbook. Where the reports once drove Excel, LibreOffice run headless does the work
// (SofficeConverter); tests put their own converter in. Nothing here throws: a failure
// leaves running false or the reason in last_error, and the report file as it was.
//   ExcelApplication excel;  QString path = "/home/u/Desktop/r.xls";
//   excel.save_as_workbook(path);   // path == ".../r.xlsx" once converted
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace kel::shortage {

// What stands in for the spreadsheet program. Failures are thrown (ReportError carries the
// text for the user).
class SpreadsheetConverter {
public:
    virtual ~SpreadsheetConverter() = default;
    virtual void start() = 0;                 // throws when the program cannot run
    virtual QString version() = 0;            // Excel's version text, a number with a point ("16.0")
    // Opens source and saves it as a workbook at target, replacing a file there (LibreOffice's
    // workbook is put in place by MoveFileReplacing: the user's own, a link there not followed).
    virtual void save_as(const QString& source, const QString& target) = 0;
    virtual void quit() = 0;
};

// LibreOffice: running when soffice is found (PATH, or the program given); answers as Excel
// 16 does, so reports become .xlsx. The time-out grows with the file (LibreOffice needs about
// 9 s for 20,000 stock rows, some 40 MiB).
class SofficeConverter : public SpreadsheetConverter {
public:
    explicit SofficeConverter(QString program = {}, qint64 base_timeout_ms = 60'000);
    void start() override;
    QString version() override { return QStringLiteral("16.0"); }
    void save_as(const QString& source, const QString& target) override;
    void quit() override {}

private:
    QString program_;
    qint64 base_timeout_ms_;
};

// The converter every ExcelApplication gets; empty restores LibreOffice on PATH.
using SpreadsheetConverterFactory = std::function<std::unique_ptr<SpreadsheetConverter>()>;
void SetSpreadsheetConverterFactory(SpreadsheetConverterFactory factory);
std::unique_ptr<SpreadsheetConverter> MakeSpreadsheetConverter();

class ExcelApplication {
public:
    ExcelApplication();
    explicit ExcelApplication(std::unique_ptr<SpreadsheetConverter> converter);
    ~ExcelApplication();
    ExcelApplication(const ExcelApplication&) = delete;
    ExcelApplication& operator=(const ExcelApplication&) = delete;

    // The version number, 0.0 when not running; a version text that does not read raises
    // ReportError.
    double version();
    // true when the file at path became a workbook; path then names it (".xlsx" for version
    // 12 and later). Otherwise last_error says why and path and the file stay as they were.
    bool save_as_workbook(QString& path);

    std::unique_ptr<SpreadsheetConverter> application;
    QStringList workbooks;   // the files opened through this instance
    QString workbook;        // the one opened by the last save_as_workbook, until closed
    bool running = false;
    QString last_error;

private:
    void start(const SpreadsheetConverterFactory& make);
};

} // namespace kel::shortage
