/*
 * Paints one stock grid cell at a time: first a fill chosen from column, mark, selection and text,
 * then the text, status disc or check box on top. The mark is read back from the grid for the
 * cell's row, so each cell can colour itself without the others. The small pictures are drawn in
 * code on first use and shared afterwards. The day test and the sort arrow are free functions that
 * paint() does not use.
 */
#include "StockGridDelegate.h"

#include "ShortageStringGrid.h"

#include "shortage/app/report/StockTable.h"

#include <QPainter>
#include <QPainterPath>

#include <array>

namespace kel::shortage {

using namespace stock_colors;

// The order of the tests sets the priority. Day columns come first, so a mark never turns them
// green: an empty day in a marked, selected row is still kShortagePinkCurrent. The mark in turn
// wins over the status column's window colour.
QColor stock_cell_color(int column, bool marked, bool current, const QString& text, const QColor& window)
{
    if (column >= StockFirstDay) {
        if (text.isEmpty())
            return current ? kShortagePinkCurrent : kShortagePink;
        return current ? kCurrentBlue : kWhite;
    }
    if (marked)
        return current ? kMarkGreenCurrent : kMarkGreen;
    if (column == StockStatus && !text.isEmpty())
        return current ? kCurrentBlue : window;
    return current ? kCurrentBlue : kWhite;
}

// Both ends move with the offset. With 7 days and offset 0 the test is 23 < d <= 30, so days
// 24..30; with offset 3 it is 20 < d <= 27, so days 21..27.
bool day_in_period(int d, int period_days, int period_end_offset)
{
    return 30 - period_end_offset - period_days < d && d <= 30 - period_end_offset;
}

int status_image(QChar status)
{
    switch (status.unicode()) {
    case 'A': return 0;
    case 'N': return 1;
    case 'X': return 2;
    case 'C': return 3;
    default: return -1;
    }
}

const QPixmap& ImageListCheckBox(int index)
{
    // Built on the first call and not at program start, because a QPixmap needs the application
    // object to exist.
    static const std::array<QPixmap, 2> images = [] {
        std::array<QPixmap, 2> out;
        for (int i = 0; i < 2; ++i) {
            QPixmap p(13, 13);
            p.fill(Qt::white);
            QPainter g(&p);
            g.setPen(QColor(51, 51, 51));
            // A one-pixel outline of width 12 covers pixels 0..12, the full 13.
            g.drawRect(0, 0, 12, 12);
            if (i == 1) {
                g.setRenderHint(QPainter::Antialiasing);
                g.setPen(QPen(QColor(0, 0, 0), 2));
                g.drawPolyline(QPolygonF({QPointF(3, 6.5), QPointF(5.5, 9), QPointF(10, 3.5)}));
            }
            out[std::size_t(i)] = p;
        }
        return out;
    }();
    return images[std::size_t(index & 1)];
}

const QPixmap& ImageListAssortStatus(int index)
{
    static const std::array<QPixmap, 4> images = [] {
        const QColor colors[4] = {QColor(0, 160, 0), QColor(0, 90, 220), QColor(210, 0, 0), QColor(128, 128, 128)};
        std::array<QPixmap, 4> out;
        for (int i = 0; i < 4; ++i) {
            QPixmap p(16, 16);
            // The cell's fill has to show around the disc.
            p.fill(Qt::transparent);
            QPainter g(&p);
            g.setRenderHint(QPainter::Antialiasing);
            g.setPen(colors[i].darker(130));
            g.setBrush(colors[i]);
            g.drawEllipse(QRectF(1.5, 1.5, 12, 12));
            out[std::size_t(i)] = p;
        }
        return out;
    }();
    // Clamping would turn -1 into the green disc, so callers must test status_image's result
    // first, as paint() does.
    return images[std::size_t(std::clamp(index, 0, 3))];
}

void paint_sort_arrow(QPainter* painter, const QRect& rect, bool forward, const QColor& background, const QColor& fill)
{
    // QRect's right() and bottom() are the last pixels inside, hence the + 1. For a cell over x
    // 0..99, right is 100, the background covers 85..99 and the triangle spans 88..96 with its tip
    // at 92. Forward puts the tip at the top. The painter's pen and brush stay changed on return.
    const int right = rect.right() + 1;
    const int top = rect.top();
    const int bottom = rect.bottom() + 1;
    painter->fillRect(QRect(QPoint(right - 15, top), QPoint(rect.right(), rect.bottom())), background);
    const int y1 = forward ? top + 4 : bottom - 4;
    const int y2 = forward ? bottom - 4 : top + 4;
    painter->setPen(kArrowGrey);
    painter->setBrush(fill);
    painter->drawPolygon(QPolygon({QPoint(right - 8, y1), QPoint(right - 12, y2), QPoint(right - 4, y2)}));
}

StockGridDelegate::StockGridDelegate(StringGrid* grid, std::function<void(QChar)> unknown_status)
    : QStyledItemDelegate(grid), grid_(grid), unknown_status_(std::move(unknown_status))
{
}

void StockGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Measured at the first paint and kept as the side margin of the texts; mutable because
    // paint() is const.
    if (w0_ < 0)
        w0_ = option.fontMetrics.horizontalAdvance(QLatin1Char('0'));
    const int col = index.column();
    const int row = index.row() + 1;
    const QRect r = option.rect;
    // The selection state, not the grid's current index, decides which cells get the current
    // colours.
    const bool current = option.state & QStyle::State_Selected;
    const QString text = index.data().toString();
    const bool marked = !grid_->cell(StockMark, row).isEmpty();
    const QColor window = option.palette.color(QPalette::Base);

    painter->save();
    // Keeps a long text from running into the neighbouring cells.
    painter->setClipRect(r);
    painter->fillRect(r, stock_cell_color(col, marked, current, text, window));
    painter->setPen(option.palette.color(QPalette::Text));
    painter->setFont(option.font);

    if (col >= StockFirstDay) {
        if (!text.isEmpty()) {
            // Up to four characters are centred; longer texts start at the left, so that one too
            // wide for the cell loses its tail and not both ends.
            if (text.size() < 5)
                painter->drawText(r, Qt::AlignCenter | Qt::TextSingleLine, text);
            else
                painter->drawText(r.adjusted(w0_ - 3, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        }
    } else if (col == StockStatus) {
        if (!text.isEmpty()) {
            const int image = status_image(text[0]);
            // A letter without a disc leaves only the fill, and the callback runs again at each
            // repaint of that cell, so it must cope with repeats.
            if (image >= 0)
                painter->drawPixmap((r.left() + r.right() + 1 - 13) / 2, r.top() + 1, ImageListAssortStatus(image));
            else if (unknown_status_)
                unknown_status_(text[0]);   // reported by the window; the painter never throws
        }
    } else {
        switch (col) {
        case StockDefectDays:
        case StockSales:
        case StockPriceLists:
            painter->drawText(r, Qt::AlignCenter | Qt::TextSingleLine, text);
            break;
        case StockMarkup:
        case StockPotential:
        case StockDefectPercent:
        case StockDefectMoney:
        case StockGroupCode:
            painter->drawText(r.adjusted(0, 0, -w0_, 0), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, text);
            break;
        default:
            painter->drawText(r.adjusted(w0_, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        }
        // Centres the 13-pixel box: in a cell over x 0..39 it starts at (0 + 39 + 1 - 13) / 2 =
        // 13.
        if (col == StockMark)
            painter->drawPixmap((r.left() + r.right() + 1 - 13) / 2, r.top() + 2, ImageListCheckBox(marked ? 1 : 0));
    }
    painter->restore();
}

} // namespace kel::shortage
