/*
 * Shows one symbol in a square picture that follows the window's size, while the windows listed in
 * hidden_forms stay hidden. The caller fills symbol and hidden_forms before show(); showEvent
 * hides the listed windows and paints, and closeEvent shows them again and empties the list. A
 * resize, by wheel or by frame, reaches redraw through resizeEvent. Left-button dragging works the
 * same on the margin and on the picture, whose mouse events eventFilter routes to the same three
 * handlers.
 */
#include "marking/forms/SymbolView.h"

#include "marking/core/DataMatrixSymbol.h"
#include "marking/forms/PictureBox.h"

#include "placement/WindowPlacement.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QWheelEvent>

namespace kel::marking {

TFormDataMatrix* FormDataMatrix = nullptr;

TFormDataMatrix::TFormDataMatrix(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    // Staying on top is the window system's job here: the hint holds also while the program
    // is inactive, so nothing has to raise the view again when another program is activated.
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(QStringLiteral("DataMatrix"));
    setFont(QFont(QStringLiteral("Tahoma")));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setCursor(Qt::PointingHandCursor);
    setMinimumSize(200, 200);
    // On a window not yet shown Qt holds the resize event back until the show, so redraw cannot
    // run before ImageDataMatrix exists.
    resize(360, 360);

    ImageDataMatrix = new PictureBox(this);
    ImageDataMatrix->setObjectName(QStringLiteral("ImageDataMatrix"));
    ImageDataMatrix->setGeometry(35, 35, 290, 290);
    ImageDataMatrix->setCursor(Qt::PointingHandCursor);
    ImageDataMatrix->installEventFilter(this);
    ImageDataMatrix->setContextMenuPolicy(Qt::CustomContextMenu);

    pu_datamatrix = new QMenu(this);
    pu_copy = pu_datamatrix->addAction(QStringLiteral("Копировать DataMatrix-код"));
    QObject::connect(pu_copy, &QAction::triggered, this, &TFormDataMatrix::pu_copyClick);
    QObject::connect(ImageDataMatrix, &QWidget::customContextMenuRequested, this,
                     [this](const QPoint& pos) { pu_datamatrix->popup(ImageDataMatrix->mapToGlobal(pos)); });
}

TFormDataMatrix::~TFormDataMatrix()
{
    // The constructor does not set the global, so it may point elsewhere or be null.
    if (FormDataMatrix == this)
        FormDataMatrix = nullptr;
}

void TFormDataMatrix::redraw()
{
    const int cw = width();
    const int ch = height();
    // A 500 x 400 window gives a side of 360, placed at (70, 20).
    const int side = int(0.9 * std::min(cw, ch));
    ImageDataMatrix->setGeometry((cw - side) / 2, (ch - side) / 2, side, side);
    ImageDataMatrix->drawSymbol(SymbolRows(symbol.get()) >= 1 ? symbol.get() : nullptr, Qt::white);
}

// The copy has the pixel size of the current zoom, since the bitmap is as large as the control.
void TFormDataMatrix::pu_copyClick() { QGuiApplication::clipboard()->setImage(ImageDataMatrix->picture()); }

void TFormDataMatrix::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, such as a restore from minimized; the
    // openers are hidden already then.
    if (event->spontaneous())
        return;
    // Later shows keep the place the user dragged the window to.
    if (!centred_) {
        centred_ = true;
        PlaceCentred(this);
    }
    for (auto it = hidden_forms.rbegin(); it != hidden_forms.rend(); ++it) {
        if (*it)
            (*it)->hide();
    }
    redraw();
}

void TFormDataMatrix::closeEvent(QCloseEvent* event)
{
    // The QPointer is null for an opener destroyed meanwhile. Hiding the view without closing it
    // would skip this loop and leave the openers hidden.
    for (const QPointer<QWidget>& form : hidden_forms) {
        if (form)
            form->show();
    }
    hidden_forms.clear();
    event->accept();
}

void TFormDataMatrix::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    redraw();
}

void TFormDataMatrix::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TFormDataMatrix::FormMouseDown(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    dragging = true;
    drag_x = event->position().toPoint().x();
    drag_y = event->position().toPoint().y();
}

void TFormDataMatrix::FormMouseMove(QMouseEvent* event)
{
    if (!dragging)
        return;
    const QPoint p = event->position().toPoint();
    // After the move the pointer is back at (drag_x, drag_y) inside the window, so the offsets do
    // not add up: pressed at (50, 40) and now at (57, 38), the window goes 7 right and 2 up.
    move(x() + p.x() - drag_x, y() + p.y() - drag_y);
}

void TFormDataMatrix::FormMouseUp(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        dragging = false;
}

void TFormDataMatrix::mousePressEvent(QMouseEvent* event) { FormMouseDown(event); }
void TFormDataMatrix::mouseMoveEvent(QMouseEvent* event) { FormMouseMove(event); }
void TFormDataMatrix::mouseReleaseEvent(QMouseEvent* event) { FormMouseUp(event); }

void TFormDataMatrix::wheelEvent(QWheelEvent* event)
{
    const int d = event->angleDelta().y() / 10;   // one notch of 120 gives 12 pixels
    if (d != 0)
        resize(width() + d, height() + d);        // the top-left corner stays; the minimum size holds
    event->ignore();
}

bool TFormDataMatrix::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ImageDataMatrix) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            FormMouseDown(static_cast<QMouseEvent*>(event));
            // Returning true keeps the left button from PictureBox, so this picture does not emit
            // clicked(); other buttons pass through.
            return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        case QEvent::MouseMove:
            FormMouseMove(static_cast<QMouseEvent*>(event));
            return dragging;
        case QEvent::MouseButtonRelease:
            FormMouseUp(static_cast<QMouseEvent*>(event));
            return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kel::marking
