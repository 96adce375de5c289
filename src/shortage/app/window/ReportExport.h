#pragma once
// What the export button needs around the two sheet writers: the desktop folder, the file
// manager, and the writers filled from the grids as they show (every column, hidden ones too,
// rows in screen order). decimal_mark is the separator the grid texts were written with.
//   auto report = FillDefectReport(form, decimal_separator());  report->save(path);
//   if (!ShowInExplorer(path, show_failure)) tell the user the path;
#include <QProcessEnvironment>
#include <QString>

#include <functional>
#include <memory>

namespace kel::shortage {

class ExcelReportRuzirizir;
class ExcelReportStock;
class TFormRuzirizir;

// The desktop folder as `xdg-user-dir DESKTOP` names it for the environment: XDG_DESKTOP_DIR of
// user-dirs.dirs in $XDG_CONFIG_HOME (else ~/.config), which the tool reads over the variable of
// the same name in the environment, then that variable, then ~/Desktop. Without a trailing "/";
// empty when no absolute folder results (no HOME).
QString XdgDesktopFolder(const QProcessEnvironment& environment);

// The desktop folder of the user's XDG settings (XdgDesktopFolder of the process's environment),
// made when missing, with a trailing "/". Throws ReportError naming the folder when it cannot be
// named or made: a report is never written anywhere else.
QString GetDesktopFolder();

// Shows the file selected in the desktop's file manager (org.freedesktop.FileManager1 on the
// session bus). Where no file manager answers, the file's folder goes to the desktop's opener
// (xdg-open) where there is one.
// True only when a file manager took the file; the caller then need not name the path. The
// opener's output is read, never printed; when it fails, `failed` gets the Russian text to show
// and the opener's own words as its details (empty when it said nothing), later, from the event
// loop.
using OpenerFailed = std::function<void(const QString& text, const QString& details)>;
bool ShowInExplorer(const QString& path, OpenerFailed failed = {});
// How the file is shown: the above unless a test set its own; empty restores it.
using FileManagerLauncher = std::function<bool(const QString& file)>;
void SetFileManagerLauncher(FileManagerLauncher launcher);

std::unique_ptr<ExcelReportRuzirizir> FillDefectReport(const TFormRuzirizir& form, QChar decimal_mark);
std::unique_ptr<ExcelReportStock> FillStockReport(const TFormRuzirizir& form, QChar decimal_mark);

// "01.03.2024-31.03.2024.xls" for the report period.
QString ReportFileNamePart(const TFormRuzirizir& form);

} // namespace kel::shortage
