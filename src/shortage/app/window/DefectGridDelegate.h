#pragma once
// The painting of the shortage-percent grid: every value cell of a plan row tinted on the
// colour scale by where its value lies in its column, texts inset by the width of "0".
//   grid->setItemDelegate(new DefectGridDelegate(grid, &ranges, &gradient));
#include "shortage/app/report/ColorGradient.h"

#include <QStyledItemDelegate>

namespace kel::shortage {

inline const QColor kDefectCurrentBlue(153, 209, 255);

class DefectGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    DefectGridDelegate(QObject* parent, const DefectColorRanges* ranges, ColorGradient* gradient);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const DefectColorRanges* ranges_;
    ColorGradient* gradient_;
    mutable int cell_inset_ = -1;
};

} // namespace kel::shortage
