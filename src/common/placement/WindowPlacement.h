#pragma once
// Where a window opens. One with no stored place opens centred on the screen that holds the
// pointer, or over its owner when the owner is on show, and never larger than that screen's
// free area (the area its panels leave); a stored place is used as it was while it lies on a
// screen. Every rule is about the window's frame, the title bar included.
//   PlaceCentred(this);                           // before the first show: no jump once it is up
//   if (!OnOneScreen(stored)) stored = MovedInto(stored, PointerScreen()->availableGeometry());
#include <QMargins>
#include <QRect>

class QScreen;
class QWidget;

namespace kel {

// The screen the pointer is on; the primary screen where none holds it.
QScreen* PointerScreen();

// The frame the window system puts around the window: the window's own once it is framed,
// else that of another framed window of the program, else a title bar's usual room.
QMargins FrameAllowance(const QWidget* window);

// The window made no larger than the free area of the screen (its owner's when the owner is
// on show, else the pointer's) with its frame; its minimum size still wins.
void FitIntoScreen(QWidget* window, const QWidget* owner = nullptr);

// Fits the window as above and centres its frame over the owner when the owner is on show,
// else on the pointer's screen, wholly inside that screen's free area.
void PlaceCentred(QWidget* window, const QWidget* owner = nullptr);

// True when the frame lies whole inside the free area of one screen.
bool OnOneScreen(const QRect& frame);

// The frame moved inside the area, and made smaller where it is larger than the area.
QRect MovedInto(QRect frame, const QRect& area);

} // namespace kel
