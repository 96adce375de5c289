/*
 * Prints codes as DataMatrix labels, laid out in rows from left to right and from page to page.
 * PrintDataMatrixLabels checks the texts, asks for a printer, runs PrintLabelJob and reports what
 * was printed. The job measures the printer once into PrintLabelMetrics and passes that object to
 * PrintDataMatrixLabel for each text; its pos_x and pos_y carry the place of the next label from
 * call to call. A text that cannot be drawn is skipped, whereas a printer failure aborts the whole
 * job.
 */
#include "marking/forms/LabelPrinting.h"

#include "marking/core/DataMatrixSymbol.h"
#include "marking/core/MarkingSettings.h"

#include "text/CodePage.h"

#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include <zint.h>

namespace kel::marking {

namespace {

// Dots for a length in millimetres at a resolution, cut towards zero as the layout wants it.
int dots(double millimetres, int dpi) { return int(millimetres * dpi / 25.4); }

PrintDialogHook& dialogHook()
{
    // A local static exists from the first call on, so the hook can be set at any time, even
    // during static initialisation.
    static PrintDialogHook hook;
    return hook;
}

} // namespace

PrinterCaps PrinterCaps::fromPrinter(QPrinter& printer)
{
    PrinterCaps caps;
    caps.logical_dpi_x = printer.logicalDpiX();
    caps.logical_dpi_y = printer.logicalDpiY();
    caps.width_mm = printer.widthMM();
    caps.height_mm = printer.heightMM();
    const QRectF paper = printer.paperRect(QPrinter::DevicePixel);
    const QRectF page = printer.pageRect(QPrinter::DevicePixel);
    // The distance from the paper's edge to the printable area, in device pixels.
    caps.physical_offset_x = int(page.x() - paper.x());
    caps.physical_offset_y = int(page.y() - paper.y());
    caps.paper_width = int(paper.width());
    caps.paper_height = int(paper.height());
    caps.page_width = printer.width();
    caps.page_height = printer.height();
    return caps;
}

PrintLabelMetrics::PrintLabelMetrics(const PrinterCaps& caps, QPrinter* printer_)
    : printer(printer_), dpi_x(caps.logical_dpi_x), dpi_y(caps.logical_dpi_y)
{
    // The horizontal resolution alone picks the layout; in this branch the sizes reported by the
    // printer are not used.
    if (dpi_x == 203) {
        // A thermal label printer: the offsets are dots at 8 per millimetre, taken as whole
        // millimetres (cut towards zero, so -9 is -1 mm) and the label area is 21 mm square.
        const int x8 = zebra_offset_x / 8;
        const int y8 = zebra_offset_y / 8;
        horz_size = x8 + 21;
        vert_size = y8 + 21;
        phys_offset_x = dots(x8, 203);
        phys_offset_y = dots(y8, dpi_y);
        // 21 mm at 203 dpi is 167.8 dots, cut to 167, the same as dots(21, 203).
        horz_res = 167;
        vert_res = dots(21, dpi_y);
        phys_width = dots(x8 + 21, 203);
        phys_height = dots(y8 + 21, 203);
    } else {
        horz_size = caps.width_mm;
        vert_size = caps.height_mm;
        phys_offset_x = caps.physical_offset_x;
        phys_offset_y = caps.physical_offset_y;
        horz_res = caps.page_width;
        vert_res = caps.page_height;
        phys_width = caps.paper_width;
        phys_height = caps.paper_height;
    }
    area_left = phys_offset_x;
    area_top = phys_offset_y;
    area_right = phys_offset_x + horz_res;
    area_bottom = phys_offset_y + vert_res;
    // At 203 dpi the symbol is 95 dots and the margin 31. One label needs 31 + 95 + 31 = 157 of
    // the 167 dots, so a second one does not fit beside it and each label gets its own page.
    symbol_w = dots(12, dpi_x);
    symbol_h = dots(12, dpi_y);
    margin_x = dots(4, dpi_x);
    margin_y = dots(4, dpi_y);
    pos_x = area_left + margin_x;
    pos_y = area_top + margin_y;
}

PrintLabelMetrics::PrintLabelMetrics(QPrinter& printer_) : PrintLabelMetrics(PrinterCaps::fromPrinter(printer_), &printer_)
{
}

// Returns false only when a new page fails. A skipped text returns true with *printed false, and
// it leaves the position alone, so no gap appears on the sheet.
bool PrintDataMatrixLabel(QPainter& canvas, PrintLabelMetrics& m, const QString& text, bool* printed)
{
    if (printed)
        *printed = false;
    if (text.isEmpty())
        return true;
    const SymbolPtr symbol = EncodeDataMatrix(text);
    const int n = SymbolRows(symbol.get());
    if (n <= 0)
        return true;
    // An area too small for one symbol with its margins is caught before the wrapping below, which
    // would otherwise start a new page for each label and still not fit it.
    if (m.area_right - m.area_left - 2 * m.margin_x < m.symbol_w
        || m.area_bottom - m.area_top - 2 * m.margin_y < m.symbol_h)
        return true;

    // Wraps before drawing and not after it, so a sheet filled by the last label is not followed
    // by an empty page.
    if (m.pos_x + m.symbol_w + m.margin_x > m.area_right) {
        m.pos_x = m.area_left + m.margin_x;
        m.pos_y = m.pos_y + m.symbol_h + m.margin_y;
        if (m.pos_y + m.symbol_h + m.margin_y > m.area_bottom) {
            if (m.printer && !m.printer->newPage())
                return false;
            m.pos_y = m.area_top + m.margin_y;
        }
    }

    canvas.setPen(Qt::NoPen);
    canvas.fillRect(QRect(m.pos_x, m.pos_y, m.symbol_w, m.symbol_h), Qt::white);
    // Kept as fractions: each edge is computed from the symbol's origin and then cut, so
    // neighbouring modules share an edge without gaps and the rounding does not add up. With 95
    // dots and 16 modules a module is 5.94 dots, the edges fall at 0, 5, 11, 17, and the last one
    // at 95.
    const double mw = double(m.symbol_w) / n;
    const double mh = double(m.symbol_h) / n;
    for (int r = 0; r < n; ++r) {
        const int top = int(m.pos_y + mh * r);
        const int bottom = int(m.pos_y + mh * (r + 1));
        for (int c = 0; c < n; ++c) {
            const int left = int(m.pos_x + mw * c);
            const int right = int(m.pos_x + mw * (c + 1));
            canvas.fillRect(QRect(left, top, right - left, bottom - top),
                            ModuleIsSet(symbol.get(), r, c) ? Qt::black : Qt::white);
        }
    }
    m.pos_x = m.pos_x + m.symbol_w + m.margin_x;
    if (printed)
        *printed = true;
    return true;
}

// On success printed holds the indexes of the drawn texts, not their line numbers. On failure it
// is emptied, as the job was aborted and none of its labels count.
bool PrintLabelJob(QPrinter& printer, const QStringList& texts, QString* error, QList<int>* printed)
{
    if (printed)
        printed->clear();
    const auto fail = [&](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    // A file printer has no name worth showing; its file says where the job went.
    const QString target = printer.outputFileName().isEmpty() ? printer.printerName() : printer.outputFileName();
    // Set before the metrics are taken, because they read the page size, and before painting
    // begins.
    printer.setPageOrientation(QPageLayout::Portrait);
    PrintLabelMetrics metrics(printer);
    QPainter canvas;
    if (!canvas.begin(&printer)) {
        printer.abort();
        return fail(QStringLiteral("Принтер \"%1\" не начал задание.").arg(target));
    }
    for (int i = 0; i < texts.size(); ++i) {
        bool done = false;
        if (!PrintDataMatrixLabel(canvas, metrics, texts[i], &done) || printer.printerState() == QPrinter::Error) {
            // What reached the printer so far is thrown away rather than left as a half job.
            printer.abort();
            canvas.end();
            if (printed)
                printed->clear();
            return fail(QStringLiteral("Принтер \"%1\" прервал задание.").arg(target));
        }
        if (done && printed)
            printed->append(i);
    }
    // The job is closed here, so a printer can still fail after the last label was drawn.
    if (!canvas.end() || printer.printerState() == QPrinter::Error) {
        printer.abort();
        if (printed)
            printed->clear();
        return fail(QStringLiteral("Принтер \"%1\" не завершил задание.").arg(target));
    }
    return true;
}

// Gives the line numbers stored with the labels, ready to show to the user, not indexes in the
// list.
QList<int> LinesOutsideCp1251(const QList<LabelText>& labels)
{
    QList<int> lines;
    for (const LabelText& label : labels) {
        if (!isCp1251Encodable(label.text))
            lines.append(label.line);
    }
    return lines;
}

void SetPrintDialogHook(PrintDialogHook hook) { dialogHook() = std::move(hook); }

bool RunPrintDialog(QWidget* owner, QPrinter& printer)
{
    // A hook that is set replaces the dialog altogether, and its answer decides whether printing
    // goes on.
    if (dialogHook())
        return dialogHook()(owner, printer);
    QPrintDialog dialog(&printer, owner);
    return dialog.exec() == QDialog::Accepted;
}

namespace {

QString lineList(const QList<int>& lines)
{
    QStringList numbers;
    for (int line : lines)
        numbers << QString::number(line);
    return numbers.join(QStringLiteral(", "));
}

} // namespace

void PrintDataMatrixLabels(QWidget* owner, const QList<LabelText>& labels, const LabelMessage& show)
{
    const auto tell = [&](QMessageBox::Icon icon, const QString& text) {
        if (show)
            show(icon, text);
    };
    // Checked before the dialog opens: one unsuitable line stops the whole batch, so no part of it
    // is printed.
    const QList<int> foreign = LinesOutsideCp1251(labels);
    if (!foreign.isEmpty()) {
        tell(QMessageBox::Critical,
             QStringLiteral("Этикетки не напечатаны: в %1 %2 есть символ, которого нет в кодировке Windows-1251, "
                            "и этикетка несла бы другой код. Исправьте код и напечатайте снова.")
                 .arg(foreign.size() == 1 ? QStringLiteral("строке") : QStringLiteral("строках"), lineList(foreign)));
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    if (!RunPrintDialog(owner, printer))
        return;
    QStringList texts;
    int wanted = 0;
    for (const LabelText& label : labels) {
        // Empty texts are passed on too, so that an index reported by the job fits the same entry
        // of labels.
        texts << label.text;
        if (!label.text.isEmpty())
            ++wanted;
    }
    QString error;
    QList<int> printed;
    if (!PrintLabelJob(printer, texts, &error, &printed)) {
        tell(QMessageBox::Critical, QStringLiteral("Ошибка печати.\n\n") + error);
        return;
    }
    if (wanted == 0)
        return;
    QList<int> skipped;
    for (int i = 0; i < labels.size(); ++i) {
        // An empty text was never wanted and is not reported as skipped. Of three labels with one
        // empty and one that cannot be encoded, the message says 1 of 2 and names one line.
        if (!labels[i].text.isEmpty() && !printed.contains(i))
            skipped.append(labels[i].line);
    }
    QString text = QStringLiteral("Напечатано этикеток: %1 из %2.").arg(printed.size()).arg(wanted);
    if (!skipped.isEmpty()) {
        text += QStringLiteral("\nНе напечатаны (код не кодируется в DataMatrix или этикетка не помещается на "
                               "листе): %1 %2.")
                    .arg(skipped.size() == 1 ? QStringLiteral("строка") : QStringLiteral("строки"), lineList(skipped));
    }
    tell(skipped.isEmpty() ? QMessageBox::Information : QMessageBox::Warning, text);
}

} // namespace kel::marking
