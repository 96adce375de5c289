/*
 * Draws a grid cell completely, without the base class: it picks the background, fills the cell
 * and writes the text over it, column 0 to the left and the others to the right. The tint comes
 * from the ranges and gradient it points to, both read at every paint.
 */
#include "DefectGridDelegate.h"

#include "shortage/app/report/ReportData.h"

#include <QPainter>

namespace kel::shortage {

DefectGridDelegate::DefectGridDelegate(QObject* parent, const DefectColorRanges* ranges, ColorGradient* gradient)
    : QStyledItemDelegate(parent), ranges_(ranges), gradient_(gradient)
{
}

void DefectGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (cell_inset_ < 0)
        cell_inset_ = option.fontMetrics.horizontalAdvance(QLatin1Char('0'));
    const int col = index.column();
    // The model does not count the title row, the ranges do: model row 0 is row 1 there.
    const int row = index.row() + 1;
    const QString text = index.data().toString().trimmed();
    QColor color = option.state & QStyle::State_Selected ? kDefectCurrentBlue : option.palette.color(QPalette::Base);
    // A tint replaces the selection colour too, so the current row shows blue only where a cell
    // has no tint.
    if (col >= 1)
        if (const auto tint = ranges_->tint(col, row, text, decimal_separator(), *gradient_))
            color = QColor(RedOf(*tint), GreenOf(*tint), BlueOf(*tint));
    const QRect r = option.rect;
    painter->save();
    painter->setClipRect(r);
    painter->fillRect(r, color);
    painter->setPen(option.palette.color(QPalette::Text));
    painter->setFont(option.font);
    if (col == 0)
        painter->drawText(r.adjusted(cell_inset_, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    else
        painter->drawText(r.adjusted(0, 0, -cell_inset_, 0), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, text);
    painter->restore();
}

} // namespace kel::shortage
