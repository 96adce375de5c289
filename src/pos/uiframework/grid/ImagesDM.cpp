/*
 * Paints small icons in memory and hands them out as one shared list. The constructor of TdmImages
 * calls Draw for each pairing of shape and colour, so an icon's index follows from the order of
 * its arrays and loops. dmImages builds the module on its first call and returns the same one
 * while it lives. QPixmap needs a QGuiApplication, so that call must come after the application
 * object is made.
 */
#include "ImagesDM.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>

namespace kel::pos {

namespace {

constexpr int Size = 16;

enum class Shape { Disc, Square, Up, Down, Check, Cross, Flag, Star, Bang, Diamond };

QIcon Draw(Shape shape, const QColor& color)
{
    QPixmap pm(Size, Size);
    // A new pixmap's content is undefined, so the background is cleared before painting.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color.darker(160), 1));
    p.setBrush(color);
    switch (shape) {
    case Shape::Disc: p.drawEllipse(QRectF(2.5, 2.5, 11, 11)); break;
    // The half-pixel offsets let the one-pixel outline cover whole pixels: the left side, centred
    // on 2.5, fills from 2 to 3.
    case Shape::Square: p.drawRect(QRectF(2.5, 2.5, 11, 11)); break;
    case Shape::Up: p.drawPolygon(QPolygonF({QPointF(8, 2), QPointF(14, 13), QPointF(2, 13)})); break;
    case Shape::Down: p.drawPolygon(QPolygonF({QPointF(2, 3), QPointF(14, 3), QPointF(8, 14)})); break;
    case Shape::Diamond: p.drawPolygon(QPolygonF({QPointF(8, 1), QPointF(15, 8), QPointF(8, 15), QPointF(1, 8)})); break;
    case Shape::Check:
        p.setPen(QPen(color, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(3, 8), QPointF(7, 12), QPointF(13, 3)}));
        break;
    case Shape::Cross:
        p.setPen(QPen(color, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
        break;
    case Shape::Flag:
        p.drawLine(QPointF(3, 2), QPointF(3, 15));
        p.drawPolygon(QPolygonF({QPointF(3, 2), QPointF(14, 5), QPointF(3, 9)}));
        break;
    case Shape::Star: {
        QPainterPath path;
        // Ten points, 36 degrees apart, alternate between radius 7 and 3, starting straight up: i
        // = 0 gives (8, 1.5), i = 1 about (9.8, 6.1).
        for (int i = 0; i < 10; ++i) {
            const double r = i % 2 ? 3.0 : 7.0;
            const double a = -M_PI / 2 + i * M_PI / 5;
            const QPointF pt(8 + r * std::cos(a), 8.5 + r * std::sin(a));
            i ? path.lineTo(pt) : path.moveTo(pt);
        }
        path.closeSubpath();
        p.drawPath(path);
        break;
    }
    case Shape::Bang:
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 4), QPointF(8, 9));
        p.drawPoint(QPointF(8, 12));
        break;
    }
    return QIcon(pm);
}

QPointer<TdmImages>& Module()
{
    // Turns null when the module is deleted with the application, so no stale pointer is returned.
    static QPointer<TdmImages> module;
    return module;
}

} // namespace

TdmImages::TdmImages(QObject* owner) : QObject(owner)
{
    setObjectName(QStringLiteral("dmImages"));
    const QColor colors[] = {QColor(220, 40, 40), QColor(40, 160, 40), QColor(40, 80, 220), QColor(240, 200, 0)};
    // This order, not the enum's, sets the index: 4 * shape + colour, so 7 is Square in the fourth
    // colour. Inserting a shape or colour shifts the numbers after it.
    const Shape shapes[] = {Shape::Disc, Shape::Square, Shape::Up, Shape::Down, Shape::Diamond,
                            Shape::Check, Shape::Cross, Shape::Flag, Shape::Star, Shape::Bang};
    auto list = std::make_shared<QList<QIcon>>();
    for (Shape s : shapes)
        for (const QColor& c : colors)
            list->push_back(Draw(s, c));
    // Pictures 40 to 79: the same shapes in four more colours (the stock lists mark marked
    // parties with 67 and parties whose marks are not a medicine's with 79).
    const QColor more[] = {QColor(150, 60, 200), QColor(0, 170, 190), QColor(240, 130, 20), QColor(110, 110, 110)};
    // Here the index is 40 + 4 * shape + colour: 67 is Cross and 79 is Bang, both in grey.
    for (Shape s : shapes)
        for (const QColor& c : more)
            list->push_back(Draw(s, c));
    FPaintImages = std::move(list);
}

TdmImages* dmImages()
{
    if (!Module())
        Module() = new TdmImages(QCoreApplication::instance());
    return Module();
}

} // namespace kel::pos
