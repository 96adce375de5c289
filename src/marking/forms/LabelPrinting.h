#pragma once
// DataMatrix labels: one 12 mm symbol per label, laid out across, then down, then onto a new
// page; a printer of exactly 203 dpi across is a thermal label printer placed by the two label
// offsets instead of by what the device reports.
//   QStringList texts{BuildDataMatrixText(sgtin)};
//   PrintDataMatrixLabels(owner, texts, [&](const QString& m) { show(m); });   // dialog, then the job
#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>

class QPainter;
class QPrinter;
class QWidget;

namespace kel::marking {

// The ten device values a job is laid out from, read from a printer in HighResolution mode.
struct PrinterCaps {
    int logical_dpi_x = 0;      // LOGPIXELSX
    int logical_dpi_y = 0;      // LOGPIXELSY
    int width_mm = 0;           // HORZSIZE: the printable area
    int height_mm = 0;          // VERTSIZE
    int physical_offset_x = 0;  // PHYSICALOFFSETX: paper edge to printable area, in dots
    int physical_offset_y = 0;  // PHYSICALOFFSETY
    int paper_width = 0;        // PHYSICALWIDTH: the whole paper, in dots
    int paper_height = 0;       // PHYSICALHEIGHT
    int page_width = 0;         // HORZRES: the printable area, in dots
    int page_height = 0;        // VERTRES

    static PrinterCaps fromPrinter(QPrinter& printer);
};

// The layout of one print job, in printer dots; each label advances the position.
struct PrintLabelMetrics {
    QPrinter* printer = nullptr;   // where new pages come from; null for a layout alone
    int dpi_x = 0;
    int dpi_y = 0;
    int horz_size = 0;
    int vert_size = 0;
    int phys_offset_x = 0;
    int phys_offset_y = 0;
    int horz_res = 0;
    int vert_res = 0;
    int phys_width = 0;
    int phys_height = 0;
    int area_left = 0;
    int area_top = 0;
    int area_right = 0;
    int area_bottom = 0;
    int symbol_w = 0;
    int symbol_h = 0;
    int margin_x = 0;
    int margin_y = 0;
    int pos_x = 0;
    int pos_y = 0;

    // From the device values and, on a 203 dpi printer, the program-wide label offsets.
    explicit PrintLabelMetrics(const PrinterCaps& caps, QPrinter* printer = nullptr);
    // Reads the printer's values (set to HighResolution and portrait first).
    explicit PrintLabelMetrics(QPrinter& printer);
};

// Prints one label (a data text; an empty one prints nothing) at the metrics' position on the
// canvas of a started job and advances the position, starting a new page when needed. A text that
// does not encode, or an area too small for one symbol, prints nothing and keeps the position;
// *printed says whether a label was printed. False only when the printer refused a new page: the
// job has failed.
bool PrintDataMatrixLabel(QPainter& canvas, PrintLabelMetrics& metrics, const QString& text, bool* printed = nullptr);

// One job on a chosen printer: portrait, the metrics, the start, one label per text, the end.
// A printer that cannot start or fails in the middle: the job is aborted and false returned with
// the reason in *error. *printed gets the index of every text printed as a label.
bool PrintLabelJob(QPrinter& printer, const QStringList& texts, QString* error = nullptr, QList<int>* printed = nullptr);

// The print dialog, behind a seam: the hook gets the printer to set up and answers whether to
// print (false: cancelled). An empty hook restores the standard print dialog.
using PrintDialogHook = std::function<bool(QWidget* owner, QPrinter& printer)>;
void SetPrintDialogHook(PrintDialogHook hook);
bool RunPrintDialog(QWidget* owner, QPrinter& printer);

// A label's data text and the number of the line the window shows its code on (from 1).
struct LabelText {
    int line = 0;
    QString text;
};

// The lines whose text holds a character Windows-1251 lacks: the encoder would get "?" in its
// place and the label would carry another code.
QList<int> LinesOutsideCp1251(const QList<LabelText>& labels);

// What both windows run. A text with a character Windows-1251 lacks refuses the whole job before
// the print dialog, naming its lines. Otherwise the print dialog (cancelled: nothing happens),
// then the job; a failed job is shown as "Ошибка печати." with the reason, a finished one says
// how many labels it printed and which lines gave none. Empty texts print nothing and are not counted.
using LabelMessage = std::function<void(QMessageBox::Icon icon, const QString& message)>;
void PrintDataMatrixLabels(QWidget* owner, const QList<LabelText>& labels, const LabelMessage& show);

} // namespace kel::marking
