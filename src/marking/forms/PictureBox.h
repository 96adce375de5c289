#pragma once
// A picture control: a bitmap of the control's own size that the program paints into and the
// control shows as it is (the symbol pictures of the main window and the enlarged view).
#include <QImage>
#include <QWidget>

struct zint_symbol;

namespace kel::marking {

class PictureBox : public QWidget {
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr);
    const QImage& picture() const { return picture_; }
    // Makes the bitmap the control's size and paints the symbol (or nothing) on the background.
    void drawSymbol(const zint_symbol* symbol, const QColor& background);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage picture_;
};

// The painting step every window uses on its picture control.
void DrawDataMatrix(const zint_symbol* symbol, PictureBox* image, const QColor& background);

} // namespace kel::marking
