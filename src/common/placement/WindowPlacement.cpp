#include "WindowPlacement.h"

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace kel {

namespace {

bool Framed(const QWidget* window) { return window->frameGeometry() != window->geometry(); }

QMargins FrameOf(const QWidget* window)
{
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                    frame.bottom() - client.bottom());
}

QScreen* ScreenFor(const QWidget* owner)
{
    if (owner && owner->isVisible() && owner->screen())
        return owner->screen();
    return PointerScreen();
}

} // namespace

QScreen* PointerScreen()
{
    if (QScreen* screen = QGuiApplication::screenAt(QCursor::pos()))
        return screen;
    return QGuiApplication::primaryScreen();
}

QMargins FrameAllowance(const QWidget* window)
{
    if (window->windowFlags() & Qt::FramelessWindowHint)
        return {};
    if (Framed(window))
        return FrameOf(window);
    // A window manager frames a window only once it is mapped: another window of the program
    // tells what its frames take.
    for (const QWidget* other : QApplication::topLevelWidgets())
        if (other != window && other->isVisible() && !(other->windowFlags() & Qt::FramelessWindowHint) && Framed(other))
            return FrameOf(other);
    // What Qt's own dialogs count on for a frame not known yet.
    return QMargins(5, 35, 5, 5);
}

void FitIntoScreen(QWidget* window, const QWidget* owner)
{
    const QScreen* screen = ScreenFor(owner);
    if (!screen || (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    const QMargins frame = FrameAllowance(window);
    const QSize room = screen->availableGeometry().size().shrunkBy(frame);
    const QSize size = window->size().boundedTo(room).expandedTo(window->minimumSize());
    if (size != window->size())
        window->resize(size);
}

void PlaceCentred(QWidget* window, const QWidget* owner)
{
    FitIntoScreen(window, owner);
    const QScreen* screen = ScreenFor(owner);
    if (!screen || (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    // The client area is placed: its frame is not known before the window manager frames it,
    // and only the allowance for it keeps the frame inside the area.
    const QMargins frame = FrameAllowance(window);
    const QRect area = screen->availableGeometry();
    QRect client(QPoint(), window->size());
    client.moveCenter(owner && owner->isVisible() ? owner->geometry().center() : area.center());
    client = MovedInto(client.marginsAdded(frame), area).marginsRemoved(frame);
    window->setGeometry(client);
}

bool OnOneScreen(const QRect& frame)
{
    const auto screens = QGuiApplication::screens();
    return std::any_of(screens.begin(), screens.end(), [&](const QScreen* s) { return s->availableGeometry().contains(frame); });
}

QRect MovedInto(QRect frame, const QRect& area)
{
    frame.setSize(frame.size().boundedTo(area.size()));
    frame.moveLeft(std::clamp(frame.left(), area.left(), area.right() - frame.width() + 1));
    frame.moveTop(std::clamp(frame.top(), area.top(), area.bottom() - frame.height() + 1));
    return frame;
}

} // namespace kel
