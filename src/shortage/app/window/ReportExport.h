#pragma once
// What the export button needs around the two sheet writers: the Desktop folder, the file
// manager, and the writers filled from the grids as they show (every column, hidden ones too,
// rows in screen order). decimal_mark is the separator the grid texts were written with.
//   auto report = FillDefectReport(form, decimal_separator());  report->save(path);  ShowInExplorer(path);
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace kel::shortage {

class ExcelReportRuzirizir;
class ExcelReportStock;
class TFormRuzirizir;

// The user's XDG desktop folder with a trailing "/" when it exists, else empty (a file name
// then stands relative to the current folder).
QString GetDesktopFolder();

// Opens the folder of path in the desktop's file manager.
void ShowInExplorer(const QString& path);
// How the folder is opened: QDesktopServices unless a test set its own; empty restores it.
using FileManagerLauncher = std::function<void(const QUrl& folder)>;
void SetFileManagerLauncher(FileManagerLauncher launcher);

std::unique_ptr<ExcelReportRuzirizir> FillDefectReport(const TFormRuzirizir& form, QChar decimal_mark);
std::unique_ptr<ExcelReportStock> FillStockReport(const TFormRuzirizir& form, QChar decimal_mark);

// "01.03.2024-31.03.2024.xls" for the report period.
QString ReportFileNamePart(const TFormRuzirizir& form);

} // namespace kel::shortage
