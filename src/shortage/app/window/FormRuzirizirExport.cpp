// The export button of the main window: the page on show written to the Desktop as a
// spreadsheet, then its folder shown in the file manager.
#include "FormRuzirizir.h"
#include "ReportExport.h"

#include "shortage/app/report/ExcelReportRuzirizir.h"
#include "shortage/app/report/ExcelReportStock.h"
#include "shortage/app/report/ReportError.h"

#include <QTabWidget>
#include <QToolButton>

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
    const QString desktop = GetDesktopFolder();
    sb_export_to_excel->setEnabled(false);
    struct EnableAgain {
        QToolButton* button;
        ~EnableAgain() { button->setEnabled(true); }
    } enable_again{sb_export_to_excel};
    try {
        const QString name = ReportFileNamePart(*this);
        QString path;
        if (PageControl1->currentWidget() == TabSheet_ReportDefect) {
            auto report = FillDefectReport(*this, decimal_mark);
            path = desktop + QStringLiteral("Процент дефектуры РН ") + name;
            report->save(path);
        } else if (PageControl1->currentWidget() == TabSheet_ReportStock) {
            auto report = FillStockReport(*this, decimal_mark);
            path = desktop + QStringLiteral("Остатки товара по дням ") + name;
            report->save(path);
        }
        if (!path.isEmpty())
            ShowInExplorer(path);
    } catch (const std::exception& e) {
        message(error_text(e));   // the failure's own text, as the program shows any error
    } catch (...) {
        message(QStringLiteral("Ошибка сохранения отчета."));
    }
}

} // namespace kel::shortage
