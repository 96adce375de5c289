#pragma once
// The shortage-percent sheet: XML Spreadsheet 2003 kept in memory as its lines, one row per
// plan, saved as UTF-8 and handed to ExcelApplication to become a workbook.
//   ExcelReportRuzirizir r;  r.plan_name = "Все АП";  r.percent_total = "0.125";  r.add_row();
//   QString path = desktop + "Процент дефектуры РН ....xls";  r.save(path);   // path: the final file
#include <QString>
#include <QStringList>

namespace kel::shortage {

class ExcelReportRuzirizir {
public:
    ExcelReportRuzirizir();

    void write_cell(int style, const QString& type, const QString& value);
    void add_row();
    // Writes the file as a PrivateFile (MoveFile.h; ReportError naming the file when it cannot be
    // written, path unchanged), then converts it; path names the file that exists afterwards.
    void save(QString& path);

    QStringList lines;
    int table_line = 0;
    int row_count = 0;
    // Row fields: texts the caller sets before each add_row; they keep their values.
    QString plan_name;
    QString percent_assortment;
    QString percent_stop;
    QString percent_new;
    QString percent_contract;
    QString percent_total;
    QString losses;
    QString potential;
};

} // namespace kel::shortage
