#pragma once
// Prints a grid as it shows: the visible columns in their order with their titles, every row
// the dataset shows (only the selected ones when rows are selected) with the cell texts and
// colours of the grid, and the footer sums; shrunk
// to the page width, rows as high as their wrapped text. A rich text (the window's title) may
// stand before the grid; each page's footer holds the date and time on the left and
// "page/pages" on the right.
//   TPrintDBGridEh p(grid);  p.BeforeGridText = "<b>Остатки</b>";  p.Preview();
//   QPrinter pdf;  pdf.setOutputFileName("grid.pdf");  p.Print(pdf);
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QPrinter;

namespace kel::pos {

class TDBGridEh;

class TPrintDBGridEh : public QObject {
public:
    explicit TPrintDBGridEh(TDBGridEh* grid, QObject* owner = nullptr);

    TDBGridEh* Grid() const { return FGrid.data(); }
    void SetGrid(TDBGridEh* grid) { FGrid = grid; }
    // Rich text printed once, above the grid on the first page.
    QString BeforeGridText;
    // Page margins in millimetres.
    double MarginMM = 10;

    // Lays the grid out on the printer's pages and prints them; the number of pages.
    int Print(QPrinter& printer);
    // The print preview window, from which the user prints.
    void Preview();

    // Tests put their own preview in place of the window; an empty function restores it.
    using TPreviewRunner = std::function<void(TPrintDBGridEh& printer)>;
    static void SetPreviewRunner(TPreviewRunner runner);

private:
    QPointer<TDBGridEh> FGrid;
};

} // namespace kel::pos
