#pragma once
// The painting of the stock grid: the mark as a check box, the status as a coloured disc,
// marked rows in green, the current row in blue, days without stock in pink, and in the title
// row the days of the report period and the sort arrow. The colours are plain functions so
// they can be checked without a screen.
//   grid->setItemDelegate(new StockGridDelegate(grid, state));
#include <QColor>
#include <QPixmap>
#include <QStyledItemDelegate>

#include <functional>

namespace kel::shortage {

class StringGrid;

namespace stock_colors {
inline const QColor kMarkGreen(204, 255, 204);
inline const QColor kMarkGreenCurrent(144, 238, 144);
inline const QColor kWhite(255, 255, 255);
inline const QColor kCurrentBlue(153, 209, 255);
inline const QColor kShortagePink(255, 220, 215);
inline const QColor kShortagePinkCurrent(255, 165, 165);
inline const QColor kArrowGrey(128, 128, 128);
} // namespace stock_colors

// The fill of a data cell of the stock grid; `window` is the system window colour.
QColor stock_cell_color(int column, bool row_marked, bool current_row, const QString& text, const QColor& window);
// Day column d (0 = report date - 30) lies in the report period.
bool day_in_period(int d, int period_days, int period_end_offset);
// Index of a status letter's disc (A, N, X, C), -1 for any other.
int status_image(QChar status);

// 0 an empty box, 1 a ticked one (13 x 13); discs green, blue, red, grey (16 x 16).
const QPixmap& ImageListCheckBox(int index);
const QPixmap& ImageListAssortStatus(int index);

// Draws the sort triangle over the right 15 pixels of a title cell, on background.
void paint_sort_arrow(QPainter* painter, const QRect& rect, bool forward, const QColor& background, const QColor& fill);

class StockGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    StockGridDelegate(StringGrid* grid, std::function<void(QChar)> unknown_status);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    StringGrid* grid_;
    std::function<void(QChar)> unknown_status_;
    mutable int w0_ = -1;
};

} // namespace kel::shortage
