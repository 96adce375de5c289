// The export button of the main window: the page on show written to the desktop folder as a
// spreadsheet, then the file shown in the file manager, or its path told where none shows it.
#include "FormRuzirizir.h"
#include "ReportExport.h"

#include "shortage/app/report/ExcelReportRuzirizir.h"
#include "shortage/app/report/ExcelReportStock.h"
#include "shortage/app/report/ReportError.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QScopeGuard>
#include <QTabWidget>
#include <QToolButton>

#include <memory>

namespace kel::shortage {

void TFormRuzirizir::sb_export_to_excelClick()
{
    HideFilterDropDowns();
    if (!report_complete) {
        message(QStringLiteral("Отчет не сформирован: последнее формирование отчета не завершилось. "
                               "Нажмите \"Сформировать отчет\" и повторите экспорт."));
        return;
    }
    // The grid texts keep the user's separator; the converters are told which one it is, so
    // nothing process-wide changes for the export.
    const QChar decimal_mark = decimal_separator();
    sb_export_to_excel->setEnabled(false);
    // The conversion may take a minute: the wait cursor and the status line say the export
    // runs, until its outcome is told or the file shown.
    const QString status_before = status_text();
    bool waiting = false;
    auto end_wait = [&] {
        if (!waiting)
            return;
        waiting = false;
        QApplication::restoreOverrideCursor();
        set_status_text(status_before);
    };
    const auto enable_again = qScopeGuard([&] {
        end_wait();
        sb_export_to_excel->setEnabled(true);
    });
    // What the user is told at the end, when anything.
    bool tell = true;
    QString told;
    QMessageBox::Icon icon = QMessageBox::Critical;
    // An opener that fails is told after the message naming the file has been closed, never
    // over it: until then its failure waits here.
    struct OpenerFailure {
        bool hold = true;
        bool failed = false;
        QString text;
        QString details;
    };
    const auto opener = std::make_shared<OpenerFailure>();
    const QPointer<TFormRuzirizir> self(this);
    try {
        set_status_text(QStringLiteral("Сохранение отчета…"));
        QApplication::setOverrideCursor(Qt::WaitCursor);
        waiting = true;
        StatusBar1->repaint();   // before the writing, which may itself take seconds
        const QString desktop = GetDesktopFolder();
        const QString name = ReportFileNamePart(*this);
        // The writers name the file they could not write; the user is told it was the desktop.
        auto save = [&desktop](auto& report, QString& path) {
            try {
                report->save(path);
            } catch (const std::exception& e) {
                throw ReportError(QStringLiteral("Не удалось записать отчет в папку рабочего стола \"%1\". Отчет не сохранен.\n\n%2")
                                      .arg(QDir::toNativeSeparators(desktop), error_text(e)));
            }
        };
        QString path;
        if (PageControl1->currentWidget() == TabSheet_ReportDefect) {
            auto report = FillDefectReport(*this, decimal_mark);
            path = desktop + QStringLiteral("Процент дефектуры РН ") + name;
            save(report, path);
        } else if (PageControl1->currentWidget() == TabSheet_ReportStock) {
            auto report = FillStockReport(*this, decimal_mark);
            path = desktop + QStringLiteral("Остатки товара по дням ") + name;
            save(report, path);
        }
        // An opener that fails says so in a message of its own, once, after this one.
        tell = !path.isEmpty() && !ShowInExplorer(path, [self, opener](const QString& text, const QString& details) {
            if (opener->hold) {
                opener->failed = true;
                opener->text = text;
                opener->details = details;
            } else if (self) {
                self->message(text, details, QMessageBox::Warning);
            }
        });
        told = QStringLiteral("Отчет сохранен в файл:\n%1").arg(QDir::toNativeSeparators(path));
        icon = QMessageBox::Information;
    } catch (const std::exception& e) {
        told = error_text(e);   // the failure's own text, as the program shows any error
    } catch (...) {
        told = QStringLiteral("Ошибка сохранения отчета.");
    }
    end_wait();
    if (tell)
        message(told, icon);
    opener->hold = false;
    if (opener->failed && self)
        message(opener->text, opener->details, QMessageBox::Warning);
}

} // namespace kel::shortage
