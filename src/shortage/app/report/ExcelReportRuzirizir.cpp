/*
 * Builds the sheet as a list of XML lines. The constructor adds the head, styles and title row,
 * add_row appends one plan's row from the public fields, and save adds the closing lines, writes
 * the file and has it converted. The table line must state a row count known only at the end, so
 * its index is kept and save rewrites it. Call save once, after the last add_row, since it appends
 * to the same list.
 */
#include "ExcelReportRuzirizir.h"

#include "ExcelApplication.h"
#include "MoveFile.h"
#include "ReportError.h"
#include "SpreadsheetText.h"


namespace kel::shortage {

namespace {

QString table_line_text(int rows)
{
    // The tag is left open: its last attributes and closing bracket are in the next line the
    // constructor adds.
    return XmlLine(2, QStringLiteral("<Table ss:ExpandedColumnCount=\"8\" ss:ExpandedRowCount=\"") + QString::number(rows) +
                          QStringLiteral("\" x:FullColumns=\"1\""));
}

const QString kCentred = QStringLiteral("<Alignment ss:Horizontal=\"Center\" ss:Vertical=\"Bottom\"/>");

} // namespace

ExcelReportRuzirizir::ExcelReportRuzirizir()
{
    lines = XmlWorkbookHead(SpreadsheetCreatedTime(), 12165, 28800);
    lines << XmlLine(1, QStringLiteral("<Styles>"));
    lines << XmlDefaultStyle();
    lines << XmlStyle(QStringLiteral("s67"), {}, true, false);
    lines << XmlStyle(QStringLiteral("s68"), kCentred, true, false);
    lines << XmlStyle(QStringLiteral("s69"), kCentred, true, false, {QStringLiteral("<NumberFormat ss:Format=\"Percent\"/>")});
    lines << XmlStyle(QStringLiteral("s70"), kCentred, true, false, {QStringLiteral("<NumberFormat ss:Format=\"#,##0\"/>")});
    lines << XmlStyle(QStringLiteral("s71"), {}, true, true);
    lines << XmlStyle(QStringLiteral("s72"), kCentred, true, true);
    lines << XmlLine(1, QStringLiteral("</Styles>"))
          << XmlLine(1, QStringLiteral("<Worksheet ss:Name=\"Процент дефектуры РН\">"));
    // Taken before the append, so the size is the index the table line is about to get.
    table_line = int(lines.size());
    // Span counts further columns: the second entry covers columns 2 to 5 and the third 6 to 8,
    // which makes eight with the first.
    lines << table_line_text(2) << XmlLine(3, QStringLiteral("x:FullRows=\"1\" ss:DefaultRowHeight=\"15\">"))
          << XmlLine(3, QStringLiteral("<Column ss:AutoFitWidth=\"0\" ss:Width=\"218.25\"/>"))
          << XmlLine(3, QStringLiteral("<Column ss:AutoFitWidth=\"0\" ss:Width=\"69.75\" ss:Span=\"3\"/>"))
          << XmlLine(3, QStringLiteral("<Column ss:Index=\"6\" ss:AutoFitWidth=\"0\" ss:Width=\"85.5\" ss:Span=\"2\"/>"))
          << XmlLine(3, QStringLiteral("<Row>"));
    const char* titles[] = {"Ассортиментный план", "Ассортимент", "Стоп", "Новый", "Контракт", "Общая ДРН", "Потери, руб.", "Потенциал, руб."};
    bool first = true;
    for (const char* title : titles) {
        lines << XmlCellLine(first ? 71 : 72, QStringLiteral("String"), QString::fromUtf8(title));
        first = false;
    }
    lines << XmlLine(3, QStringLiteral("</Row>"));
    row_count = 0;
}

void ExcelReportRuzirizir::write_cell(int style, const QString& type, const QString& value)
{
    lines << XmlCellLine(style, type, value);
}

void ExcelReportRuzirizir::add_row()
{
    const QString number = QStringLiteral("Number");
    lines << XmlLine(3, QStringLiteral("<Row>"));
    write_cell(67, QStringLiteral("String"), plan_name);
    // The percent format multiplies by 100 for display, so these texts are shares: 0.125 stands
    // for 12.5%.
    for (const QString* share : {&percent_assortment, &percent_stop, &percent_new, &percent_contract, &percent_total})
        write_cell(69, number, *share);
    write_cell(70, number, losses);
    write_cell(70, number, potential);
    lines << XmlLine(3, QStringLiteral("</Row>"));
    ++row_count;
}

void ExcelReportRuzirizir::save(QString& path)
{
    // One more for the title row, which row_count leaves out: three plans give 4.
    lines[table_line] = table_line_text(row_count + 1);
    lines << XmlWorksheetClosing(true);

    QByteArray bytes("\xEF\xBB\xBF");
    for (const QString& line : std::as_const(lines)) {
        bytes += line.toUtf8();
        bytes += "\r\n";
    }
    PrivateFile file(path);
    QString why;
    // Stops at the first step that fails, so why holds that step's reason.
    if (!file.open(&why) || !file.write(bytes, &why) || !file.commit(&why))
        throw ReportError(why);

    ExcelApplication excel;
    // Conversion raises nothing: when it fails, the XML file just committed stays at path as the
    // report.
    excel.save_as_workbook(path);
}

} // namespace kel::shortage
