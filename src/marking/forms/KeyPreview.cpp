#include "marking/forms/KeyPreview.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace kel::marking {

KeyPreview::KeyPreview(QWidget* window, std::function<void(QKeyEvent*)> key_down)
    : QObject(window), window_(window), key_down_(std::move(key_down))
{
    qApp->installEventFilter(this);
}

KeyPreview::~KeyPreview()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

bool KeyPreview::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->window() != window_)
        return false;
    // A key the focused control leaves alone travels on to its parents: the first delivery,
    // to the window's focus widget (the window itself when nothing has the focus), is the one.
    QWidget* first = window_->focusWidget() ? window_->focusWidget() : window_;
    if (widget != first)
        return false;
    key_down_(static_cast<QKeyEvent*>(event));
    return false;
}

} // namespace kel::marking
