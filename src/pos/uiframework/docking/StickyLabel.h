#pragma once
// A caption label that sticks to a control: it lives in the control's parent, keeps its place
// beside the control (above, below, left or right) when the control moves, is resized or changes
// parent, and takes the control's visibility and enabled state.
//   auto* lb = new TStickyLabel(panel);  lb->setText("Цена");  lb->SetControl(edPrice);
#include <QLabel>
#include <QPointer>

namespace kel::pos {

enum TStickyLabelPosition { slpAbove = 0, slpBelow = 1, slpLeft = 2, slpRight = 3 };
enum TTextLayout { tlTop = 0, tlCenter = 1, tlBottom = 2 };
enum TLabelAlignment { taLeftJustify = 0, taRightJustify = 1, taCenter = 2 };

class TStickyLabel : public QLabel {
    Q_OBJECT
public:
    explicit TStickyLabel(QWidget* parent = nullptr);
    ~TStickyLabel() override;

    QWidget* Control() const { return FControl.data(); }
    // Binding moves the label to the control's parent and places it; null unbinds. A label is
    // never bound to itself.
    void SetControl(QWidget* control);

    TStickyLabelPosition LabelPosition() const { return FLabelPosition; }
    void SetLabelPosition(TStickyLabelPosition v);
    int LabelSpacing() const { return FLabelSpacing; }
    void SetLabelSpacing(int v);
    int LabelOffset() const { return FLabelOffset; }
    void SetLabelOffset(int v);
    // A non-zero width fixes the width and wraps the caption; 0 sizes to the caption.
    int LabelWidth() const { return FLabelWidth; }
    void SetLabelWidth(int v);
    int LabelHeight() const { return FLabelHeight; }
    void SetLabelHeight(int v);
    TTextLayout Layout() const { return FLayout; }
    void SetLayout(TTextLayout v);
    TLabelAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TLabelAlignment v);

    // A new caption: the label is sized and placed again.
    void SetCaption(const QString& text);
    // Sized to the caption (or the fixed width and height), then placed beside the control.
    void AdjustBounds();
    // Where the label goes for a control rectangle (in the parent's coordinates) and a label size.
    QRect LabelRect(const QRect& control, const QSize& label) const;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void Unbind();
    void Reposition();
    template <class T> void SetAndPlace(T& field, T value);

    QPointer<QWidget> FControl;
    QMetaObject::Connection FDestroyedConnection;
    TStickyLabelPosition FLabelPosition = slpAbove;
    int FLabelSpacing = 2;
    int FLabelOffset = 2;
    int FLabelWidth = 0;
    int FLabelHeight = 0;
    TTextLayout FLayout = tlCenter;
    TLabelAlignment FAlignment = taLeftJustify;
    bool FNoReposition = false;   // while word wrap is switched
};

} // namespace kel::pos
