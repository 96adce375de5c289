/*
 * Turns the texts stored in template nodes into Qt fonts, colours, frames, alignment and page
 * layouts, and paints finished pages with them. RepApplyFrame and RepApplyTextStyle copy a node's
 * look into a TPreparedItem; from then on RepTextHeight and PaintPreparedPage work from the item
 * alone and do not go back to the node. The text style has to be applied before the height is
 * measured, because font, wrapping and gaps all enter into it. Absent or unreadable values fall
 * back to fixed defaults rather than raising an error.
 */
#include "ReportStyle.h"

#include "ReportTemplate.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPageSize>

#include <cmath>

namespace kel::pos {

namespace {

// The stored number for "no colour", 536870911 in decimal, as the defaults table of the template
// writes it.
constexpr qint64 kColorNone = 0x1FFFFFFF;

// Names in a stored set ("[fsBold, fsItalic]") or the number of its bits.
int SetBits(const QString& text, std::initializer_list<std::pair<const char16_t*, int>> names)
{
    // A plain number is taken as the finished mask, so "15" gives 15, all four frame sides.
    // Otherwise the names are added up: "[ftLeft, ftTop]" gives 1 | 4 = 5. Names not in the list
    // add nothing, and an empty text gives 0.
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (ok)
        return n;
    int bits = 0;
    QString s = text;
    s.remove(u'[').remove(u']');
    for (const QString& part : s.split(u',', Qt::SkipEmptyParts))
        for (const auto& [name, bit] : names)
            if (part.trimmed() == QStringView(name))
                bits |= bit;
    return bits;
}

} // namespace

QColor RepColor(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || t == u"clNone")
        return {};
    // These values are written as RGB, unlike the stored numbers below, which keep red in the
    // lowest byte. fromRgb ignores the alpha byte, so leaving it at zero still gives opaque
    // colours.
    struct Named { const char16_t* name; QRgb rgb; };
    static constexpr Named kNamed[] = {{u"clBlack", 0x000000}, {u"clWhite", 0xFFFFFF}, {u"clRed", 0xFF0000},
                                       {u"clGreen", 0x008000}, {u"clBlue", 0x0000FF}, {u"clGray", 0x808080},
                                       {u"clSilver", 0xC0C0C0}, {u"clNavy", 0x000080}, {u"clMaroon", 0x800000},
                                       {u"clYellow", 0xFFFF00}, {u"clWindow", 0xFFFFFF},
                                       {u"clWindowText", 0x000000}, {u"clBtnFace", 0xF0F0F0}};
    for (const Named& n : kNamed)
        if (t == QStringView(n.name))
            return QColor::fromRgb(n.rgb);
    bool ok = false;
    // Read as 64 bits because "$FF000005" does not fit a signed 32-bit int. A text that is neither
    // a known name nor a number becomes black.
    qint64 v = t.startsWith(u'$') ? t.mid(1).toLongLong(&ok, 16) : t.toLongLong(&ok);
    if (!ok)
        return QColor(Qt::black);
    // System colours may be stored as negative 32-bit numbers: -16777211 becomes 0xFF000005 here
    // and ends as case 5, white.
    if (v < 0)
        v &= 0xFFFFFFFF;
    // Must come before the system colour test: 0x1FFFFFFF has bits in its top byte too and would
    // come out black instead of none.
    if (v == kColorNone)
        return {};
    if (v & 0xFF000000) {   // a system colour: the usual light theme
        switch (v & 0xFF) {
        case 5: return QColor(Qt::white);         // window
        case 15: return QColor(0xF0, 0xF0, 0xF0); // button face
        default: return QColor(Qt::black);
        }
    }
    // Red is the low byte, so 255 is pure red and 16711680 pure blue.
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

QString RepColorText(const QColor& c)
{
    if (!c.isValid())
        return QString::number(kColorNone);
    // The reverse of the last step of RepColor: pure red gives "255". A system colour comes back
    // as the plain number it was resolved to, not as its index.
    return QString::number(c.red() | (c.green() << 8) | (c.blue() << 16));
}

QFont RepFont(const TRepNode& n)
{
    QFont f(n.Prop(u"Font.Name", QStringLiteral("Arial")));
    const int h = n.Prop(u"Font.Height", QStringLiteral("-13")).toInt();
    // The sign of the height is dropped and the size is set in pixels, so -13 and 13 give the same
    // font; 0 counts as 13. The page painter scales these pixels along with everything else.
    f.setPixelSize(std::max(1, std::abs(h == 0 ? 13 : h)));
    const int style = SetBits(n.Prop(u"Font.Style", QStringLiteral("0")),
                              {{u"fsBold", 1}, {u"fsItalic", 2}, {u"fsUnderline", 4}, {u"fsStrikeOut", 8}});
    f.setBold(style & 1);
    f.setItalic(style & 2);
    f.setUnderline(style & 4);
    f.setStrikeOut(style & 8);
    return f;
}

int RepFrameSides(const QString& text)
{
    return SetBits(text, {{u"ftLeft", 1}, {u"ftRight", 2}, {u"ftTop", 4}, {u"ftBottom", 8}});
}

void RepApplyFrame(const TRepNode& n, TPreparedItem& it)
{
    it.FrameSides = RepFrameSides(n.Prop(u"Frame.Typ", QStringLiteral("0")));
    bool ok = false;
    const double w = n.Prop(u"Frame.Width").toDouble(&ok);
    // A missing, unreadable, zero or negative width becomes 1. Qt draws a pen of width 0 one
    // device pixel wide whatever the scale, so a positive width keeps frames in proportion to the
    // page.
    it.FrameWidth = ok && w > 0 ? w : 1;
    const QColor c = RepColor(n.Prop(u"Frame.Color", QStringLiteral("0")));
    // "None" is not kept for a frame: the sides alone decide whether one is drawn, and its colour
    // is then black.
    it.FrameColor = c.isValid() ? c : QColor(Qt::black);
    const QString style = n.Prop(u"Frame.Style", QStringLiteral("fsSolid"));
    it.FrameStyle = style == u"fsDash" ? Qt::DashLine
                    : style == u"fsDot" ? Qt::DotLine
                    : style == u"fsDashDot" ? Qt::DashDotLine
                    : style == u"fsDashDotDot" ? Qt::DashDotDotLine
                                             : Qt::SolidLine;
    // RepApplyTextStyle sets Fill as well, so if both are applied to a line, the later call
    // decides.
    if (n.ClassName() == u"TfrxLineView")
        it.Fill = QColor();
}

void RepApplyTextStyle(const TRepNode& n, TPreparedItem& it)
{
    it.Font = RepFont(n);
    const QColor tc = RepColor(n.Prop(u"Font.Color", QStringLiteral("0")));
    it.TextColor = tc.isValid() ? tc : QColor(Qt::black);
    // The fill of newer saves; "Color" where it is given.
    it.Fill = n.HasProp(u"Color") || n.Prop(u"Fill.Style") == u"bsClear"
                  ? RepColor(n.Prop(u"Color", QString::number(kColorNone)))
                  : RepColor(n.Prop(u"Fill.BackColor", QString::number(kColorNone)));
    const QString h = n.Prop(u"HAlign", QStringLiteral("haLeft"));
    const QString v = n.Prop(u"VAlign", QStringLiteral("vaTop"));
    int a = h == u"haRight" ? Qt::AlignRight : h == u"haCenter" ? Qt::AlignHCenter
            : h == u"haBlock" ? Qt::AlignJustify : Qt::AlignLeft;
    a |= v == u"vaBottom" ? Qt::AlignBottom : v == u"vaCenter" ? Qt::AlignVCenter : Qt::AlignTop;
    it.Align = a;
    // Wrapping is on unless the text is "False" in any letter case, so an absent or odd value
    // wraps.
    it.WordWrap = n.Prop(u"WordWrap", QStringLiteral("True")).compare(u"False", Qt::CaseInsensitive) != 0;
    bool ok = false;
    const double gx = n.Prop(u"GapX").toDouble(&ok);
    // An explicit 0 is kept as no gap; 2 and 1 stand in just for absent or unreadable numbers.
    it.GapX = ok ? gx : 2;
    const double gy = n.Prop(u"GapY").toDouble(&ok);
    it.GapY = ok ? gy : 1;
}

double RepTextHeight(const TPreparedItem& it)
{
    const QFontMetricsF fm(it.Font);
    // The text gets the width between the side gaps, 96 for an item 100 wide with GapX 2. The
    // floor of 1 keeps the rectangle valid when the gaps use up the whole width.
    const double w = std::max(1.0, it.Rect.width() - 2 * it.GapX);
    // The height of 1e6 leaves room for the text to grow. Flags and inner width match those in
    // PaintPreparedPage; if they differed, lines would break elsewhere than measured. Empty text
    // is measured as a blank, so it still takes one line.
    const QRectF r = fm.boundingRect(QRectF(0, 0, w, 1e6), it.Align | (it.WordWrap ? Qt::TextWordWrap : 0),
                                     it.Text.isEmpty() ? QStringLiteral(" ") : it.Text);
    return std::ceil(r.height() + 2 * it.GapY);
}

QPageLayout RepPageLayout(const TRepNode& page)
{
    auto num = [&](QStringView p, double def) {
        bool ok = false;
        const double v = page.Prop(p).toDouble(&ok);
        return ok ? v : def;
    };
    const double w = num(u"PaperWidth", 210), h = num(u"PaperHeight", 297);
    const bool landscape = page.Prop(u"Orientation") == u"poLandscape" || w > h;
    // The size is given upright and the orientation does the turning: 297 x 210 becomes a 210 x
    // 297 page set to landscape. Passing the wide size together with Landscape would turn it
    // twice.
    const QPageSize size(QSizeF(std::min(w, h), std::max(w, h)), QPageSize::Millimeter, QString(),
                         QPageSize::FuzzyMatch);
    return QPageLayout(size, landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(num(u"LeftMargin", 10), num(u"TopMargin", 10), num(u"RightMargin", 10),
                                 num(u"BottomMargin", 10)),
                       QPageLayout::Millimeter, QMarginsF());
}

void PaintPreparedPage(QPainter& painter, const TPreparedPage& page, double deviceDpiX, double deviceDpiY)
{
    painter.save();
    // Item coordinates are in units of 1/96 inch; at 600 dpi each becomes 6.25 device pixels. The
    // two axes scale apart for devices with unequal resolutions.
    painter.scale(deviceDpiX / 96.0, deviceDpiY / 96.0);
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const TPreparedItem& it : page.Items) {
        if (it.Kind == TPreparedItem::LineShape) {
            QPen pen(it.FrameColor, it.FrameWidth, it.FrameStyle);
            painter.setPen(pen);
            // A line runs from corner to corner of its rectangle, so zero height gives a
            // horizontal line and zero width a vertical one. Fill, text and frame are skipped.
            painter.drawLine(it.Rect.topLeft(), it.Rect.bottomRight());
            continue;
        }
        if (it.Fill.isValid())
            painter.fillRect(it.Rect, it.Fill);
        if (!it.Text.isEmpty()) {
            // The inner save and restore confine the clip to this text. Without the restore, the
            // frame below and the items that follow would be cut to this rectangle.
            painter.save();
            painter.setClipRect(it.Rect.adjusted(-0.5, -0.5, 0.5, 0.5));
            painter.setFont(it.Font);
            painter.setPen(it.TextColor);
            painter.drawText(it.Rect.adjusted(it.GapX, it.GapY, -it.GapX, -it.GapY),
                             it.Align | (it.WordWrap ? Qt::TextWordWrap : 0), it.Text);
            painter.restore();
        }
        // Drawn last so that the fill does not cover the frame's inner half. The bits are those of
        // RepFrameSides: 5 draws left and top.
        if (it.FrameSides) {
            painter.setPen(QPen(it.FrameColor, it.FrameWidth, it.FrameStyle));
            const QRectF& r = it.Rect;
            if (it.FrameSides & 1) painter.drawLine(r.topLeft(), r.bottomLeft());
            if (it.FrameSides & 2) painter.drawLine(r.topRight(), r.bottomRight());
            if (it.FrameSides & 4) painter.drawLine(r.topLeft(), r.topRight());
            if (it.FrameSides & 8) painter.drawLine(r.bottomLeft(), r.bottomRight());
        }
    }
    painter.restore();
}

} // namespace kel::pos
