/*
 * Keeps an off-screen bitmap that is redrawn on drawSymbol and copied to the screen on each paint,
 * and turns a left press and release into clicked().
 */
#include "marking/forms/PictureBox.h"

#include "marking/core/DataMatrixSymbol.h"

#include <QMouseEvent>
#include <QPainter>

namespace kel::marking {

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {}

void PictureBox::drawSymbol(const zint_symbol* symbol, const QColor& background)
{
    if (picture_.size() != size())
        picture_ = QImage(size(), QImage::Format_RGB32);
    DrawDataMatrix(symbol, picture_, background);
    update();
}

void PictureBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, picture_);
}

void PictureBox::mousePressEvent(QMouseEvent* event)
{
    // Accepting the press makes this control receive the matching release even when the pointer
    // has left it; other buttons go on to the parent.
    if (event->button() == Qt::LeftButton)
        event->accept();
    else
        QWidget::mousePressEvent(event);
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    // Dragging off the control before letting go cancels the click.
    if (rect().contains(event->position().toPoint()))
        emit clicked();
}

void DrawDataMatrix(const zint_symbol* symbol, PictureBox* image, const QColor& background)
{
    image->drawSymbol(symbol, background);
}

} // namespace kel::marking
