#pragma once
// The pages a report run made: per page its paper and margins and what to paint, in the
// template's units (pixels of 96 per inch from the paper's corner). Painting needs nothing else.
#include <QColor>
#include <QFont>
#include <QPageLayout>
#include <QRectF>
#include <QString>

#include <vector>

class QPainter;

namespace kel::pos {

struct TPreparedItem {
    enum TKind { TextBox, LineShape };
    TKind Kind = TextBox;
    QRectF Rect;             // the object's box; a line runs from its top left to its bottom right
    QString Text;            // lines separated by "\n"
    QFont Font;              // pixel size in template pixels
    QColor TextColor = Qt::black;
    QColor Fill;             // invalid: transparent
    int Align = 0;           // Qt::Alignment flags
    bool WordWrap = true;
    qreal GapX = 2, GapY = 1;
    int FrameSides = 0;      // 1 left, 2 right, 4 top, 8 bottom
    qreal FrameWidth = 1;
    QColor FrameColor = Qt::black;
    Qt::PenStyle FrameStyle = Qt::SolidLine;
};

struct TPreparedPage {
    QPageLayout Layout;      // paper, orientation and margins of the report page
    QSizeF SizePx;           // the paper in template pixels
    std::vector<TPreparedItem> Items;
};

struct TPreparedReport {
    std::vector<TPreparedPage> Pages;
    void Clear() { Pages.clear(); }
};

// Template pixels per millimetre.
constexpr double kRepPxPerMM = 96.0 / 25.4;

// Paints one page with the painter's device taken as the whole paper.
void PaintPreparedPage(QPainter& painter, const TPreparedPage& page, double deviceDpiX, double deviceDpiY);

} // namespace kel::pos
