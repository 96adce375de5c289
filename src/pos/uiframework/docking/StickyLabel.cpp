/*
 * Keeps a label beside another widget by watching that widget's events. SetControl installs the
 * event filter, and the moves and resizes it sees lead to Reposition, which takes the rectangle
 * from LabelRect. Whatever changes the label's own size goes through AdjustBounds, which resizes
 * and then repositions. Both steps do nothing while FNoReposition is set.
 */
#include "StickyLabel.h"

#include <QEvent>

namespace kel::pos {

TStickyLabel::TStickyLabel(QWidget* parent) : QLabel(parent) {}

TStickyLabel::~TStickyLabel() { Unbind(); }

void TStickyLabel::Unbind()
{
    if (FControl)
        FControl->removeEventFilter(this);
    // Dropped along with the filter, or the old control's destruction would later clear the
    // binding to a new one.
    if (FDestroyedConnection)
        disconnect(FDestroyedConnection);
    FDestroyedConnection = {};
    FControl = nullptr;
}

void TStickyLabel::SetControl(QWidget* control)
{
    if (control == this || control == FControl.data())
        return;
    Unbind();
    if (!control)
        return;
    FControl = control;
    control->installEventFilter(this);
    // A destroyed control is simply forgotten.
    FDestroyedConnection = connect(control, &QObject::destroyed, this, [this] {
        FControl = nullptr;
        FDestroyedConnection = {};
    });
    // LabelRect works in the coordinates of the control's parent, so the label must share it.
    // setParent hides a widget, hence the visibility set again; isHidden, unlike isVisible,
    // doesn't count a window that is merely not shown yet.
    if (control->parentWidget() && parentWidget() != control->parentWidget()) {
        setParent(control->parentWidget());
        setVisible(!control->isHidden());
    }
    AdjustBounds();
}

// For settings that move the label but leave its size alone; width and height go through
// AdjustBounds instead.
template <class T> void TStickyLabel::SetAndPlace(T& field, T value)
{
    if (field == value)
        return;
    field = value;
    Reposition();
}

void TStickyLabel::SetLabelPosition(TStickyLabelPosition v) { SetAndPlace(FLabelPosition, v); }

void TStickyLabel::SetLabelSpacing(int v) { SetAndPlace(FLabelSpacing, v); }

void TStickyLabel::SetLabelOffset(int v) { SetAndPlace(FLabelOffset, v); }

void TStickyLabel::SetLabelWidth(int v)
{
    if (v == FLabelWidth)
        return;
    FLabelWidth = v;
    // Holds off placing until the new width and wrapping are both in force; AdjustBounds then runs
    // once.
    FNoReposition = true;
    setWordWrap(v != 0);
    FNoReposition = false;
    AdjustBounds();
}

void TStickyLabel::SetLabelHeight(int v)
{
    if (v == FLabelHeight)
        return;
    FLabelHeight = v;
    AdjustBounds();
}

void TStickyLabel::SetLayout(TTextLayout v) { SetAndPlace(FLayout, v); }

void TStickyLabel::SetAlignment(TLabelAlignment v) { SetAndPlace(FAlignment, v); }

// setText alone would leave the old size, as changeEvent answers only font and direction changes.
void TStickyLabel::SetCaption(const QString& text)
{
    setText(text);
    AdjustBounds();
}

void TStickyLabel::AdjustBounds()
{
    if (FNoReposition)
        return;
    int w = FLabelWidth;
    int h = FLabelHeight;
    if (w == 0)
        w = sizeHint().width();
    // The height of a wrapped caption depends on the width chosen above, so the width comes first.
    if (h == 0)
        h = wordWrap() && hasHeightForWidth() ? heightForWidth(w) : sizeHint().height();
    // Resized before placing, because Reposition passes the current size() to LabelRect.
    resize(w, h);
    Reposition();
}

QRect TStickyLabel::LabelRect(const QRect& c, const QSize& size) const
{
    const int w = FLabelWidth != 0 ? FLabelWidth : size.width();
    const int h = FLabelHeight != 0 ? FLabelHeight : size.height();
    TStickyLabelPosition pos = FLabelPosition;
    TLabelAlignment align = FAlignment;
    // Right-to-left reading mirrors the sides and the alignment.
    if (isRightToLeft()) {
        if (pos == slpLeft)
            pos = slpRight;
        else if (pos == slpRight)
            pos = slpLeft;
        if (align == taLeftJustify)
            align = taRightJustify;
        else if (align == taRightJustify)
            align = taLeftJustify;
    }
    // x + width is the edge just past the control; QRect::right() would be one less.
    const int cRight = c.x() + c.width();
    const int cBottom = c.y() + c.height();
    int left = 0;
    int top = 0;
    if (pos == slpAbove || pos == slpBelow) {
        // With the control at (100, 50) sized 80x20, a 40x16 label above it and spacing and offset
        // 2, top is 50 - 16 - 2 = 32 and left is 102, or 138 when right-justified.
        top = pos == slpAbove ? c.y() - h - FLabelSpacing : cBottom + FLabelSpacing;
        switch (align) {
        case taLeftJustify: left = c.x() + FLabelOffset; break;
        case taRightJustify: left = cRight - w - FLabelOffset; break;
        case taCenter: left = c.x() + (c.width() - w) / 2; break;   // rounds toward zero
        }
    } else {
        // The offset plays no part at the sides; FLayout alone sets the height.
        left = pos == slpLeft ? c.x() - w - FLabelSpacing : cRight + FLabelSpacing;
        switch (FLayout) {
        case tlTop: top = c.y(); break;
        case tlCenter: top = c.y() + (c.height() - h) / 2; break;
        case tlBottom: top = cBottom - h; break;
        }
    }
    return QRect(left, top, w, h);
}

void TStickyLabel::Reposition()
{
    if (FNoReposition || !FControl)
        return;
    setGeometry(LabelRect(FControl->geometry(), size()));
}

bool TStickyLabel::eventFilter(QObject* o, QEvent* e)
{
    if (o == FControl.data()) {
        switch (e->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            Reposition();
            break;
        case QEvent::ParentChange:
            if (FControl->parentWidget() && FControl->parentWidget() != parentWidget()) {
                setParent(FControl->parentWidget());
                setVisible(!FControl->isHidden());
            }
            Reposition();
            break;
        // Sent for the control's own show or hide, even inside a parent that isn't visible.
        case QEvent::ShowToParent:
            setVisible(true);
            break;
        case QEvent::HideToParent:
            setVisible(false);
            break;
        case QEvent::EnabledChange:
            setEnabled(FControl->isEnabled());
            break;
        default:
            break;
        }
    }
    // The event is only observed here, so the control still handles it.
    return QLabel::eventFilter(o, e);
}

void TStickyLabel::changeEvent(QEvent* e)
{
    // The base class goes first, so that the label has taken in the change before it is measured.
    QLabel::changeEvent(e);
    // A new caption or font changes the size: placed again.
    if (e->type() == QEvent::FontChange || e->type() == QEvent::LayoutDirectionChange)
        AdjustBounds();
}

} // namespace kel::pos
