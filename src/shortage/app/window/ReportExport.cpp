#include "ReportExport.h"

#include "FormRuzirizir.h"
#include "ShortageStringGrid.h"

#include "shortage/app/report/ExcelReportRuzirizir.h"
#include "shortage/app/report/ExcelReportStock.h"
#include "shortage/app/report/SpreadsheetText.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace kel::shortage {

QString GetDesktopFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return {};
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

namespace {

FileManagerLauncher& launcher_slot()
{
    static FileManagerLauncher launcher;
    return launcher;
}

} // namespace

void SetFileManagerLauncher(FileManagerLauncher launcher) { launcher_slot() = std::move(launcher); }

void ShowInExplorer(const QString& path)
{
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(path).absolutePath());
    if (launcher_slot())
        launcher_slot()(folder);
    else
        QDesktopServices::openUrl(folder);   // its result is not looked at, as before
}

QString ReportFileNamePart(const TFormRuzirizir& form)
{
    const QString pattern = QStringLiteral("dd.MM.yyyy");
    return form.period.period_from.toString(pattern) + QLatin1Char('-') + form.period.period_to.toString(pattern) + QStringLiteral(".xls");
}

std::unique_ptr<ExcelReportRuzirizir> FillDefectReport(const TFormRuzirizir& form, QChar decimal_mark)
{
    auto report = std::make_unique<ExcelReportRuzirizir>();
    const StringGrid* grid = form.sg_defect;
    for (int row = 1; row < grid->row_count(); ++row) {
        report->plan_name = grid->cell(DefectPlan, row);
        report->percent_assortment = PercentToFractionText(grid->cell(DefectA, row), decimal_mark);
        report->percent_stop = PercentToFractionText(grid->cell(DefectX, row), decimal_mark);
        report->percent_new = PercentToFractionText(grid->cell(DefectN, row), decimal_mark);
        report->percent_contract = PercentToFractionText(grid->cell(DefectC, row), decimal_mark);
        report->percent_total = PercentToFractionText(grid->cell(DefectAll, row), decimal_mark);
        report->losses = NumberToSheetText(grid->cell(DefectLosses, row), decimal_mark);
        report->potential = NumberToSheetText(grid->cell(DefectPotential, row), decimal_mark);
        report->add_row();
    }
    return report;
}

std::unique_ptr<ExcelReportStock> FillStockReport(const TFormRuzirizir& form, QChar decimal_mark)
{
    const ReportPeriod& p = form.period;
    const StringGrid* grid = form.sg_stock;
    auto report = std::make_unique<ExcelReportStock>(p.first_day(), 31 - (p.period_end_offset + p.period_days),
                                                     30 - p.period_end_offset, form.cb_assort->currentText(), grid->row_count());
    for (int row = 1; row < grid->row_count(); ++row) {
        auto text = [&](int col) { return grid->cell(col, row); };
        auto number = [&](int col) { return NumberToSheetText(text(col), decimal_mark); };
        report->selected = text(StockMark).isEmpty() ? QString() : QStringLiteral("ДА");
        report->plan = text(StockPlan);
        report->status = StatusLetterToWord(text(StockStatus));
        report->markup = number(StockMarkup);
        report->potential = number(StockPotential);
        report->defect_percent = PercentToFractionText(text(StockDefectPercent), decimal_mark);
        report->defect_sum = number(StockDefectMoney);
        report->defect_days = number(StockDefectDays);
        report->sales = number(StockSales);
        report->group_code = text(StockGroupCode);
        report->group_name = text(StockGroupName);
        report->goods_kind = text(StockKind);
        report->category = text(StockTradeKind);
        report->contract = text(StockContract);
        report->price_lists = text(StockPriceLists);
        report->qmin = text(StockMin);
        report->qmax = text(StockMax);
        for (int k = 0; k < kDays; ++k)
            report->days[k] = number(StockFirstDay + k);
        report->add_row();
    }
    return report;
}

} // namespace kel::shortage
