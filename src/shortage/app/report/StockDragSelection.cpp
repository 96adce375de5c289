/*
 * Turns the pointer's successive rows into mark flips. The first move() after press() only records
 * a row; later ones walk from last_row towards the new row, so rows a fast pointer skips are
 * covered too.
 */
#include "StockDragSelection.h"

namespace kel::shortage {

void StockDragSelection::press(int row, bool drag_selects)
{
    anchor_row = row;
    last_row = 0;
    direction = 0;
    selects = drag_selects;
}

void StockDragSelection::set_mark(int row, bool mark)
{
    if (marked_(row) != mark)
        toggle_(row);
}

void StockDragSelection::move(int r)
{
    if (anchor_row == 0 || r <= 0)
        return;
    if (last_row == 0) {
        last_row = r;
        return;
    }
    if (r == last_row)
        return;
    const int step = r > last_row ? 1 : -1;
    if (direction == 0)
        direction = step;
    const bool v = step == direction ? selects : !selects;
    const bool w = !v;
    const int a = anchor_row;
    // Rows behind the anchor, on the side the drag did not start towards, take the other mark.
    auto wanted = [&](int x) { return (direction > 0 ? x < a : x > a) ? w : v; };
    // The pointer's own row stays as it is while retreating: from anchor 5 down to 8, then back to
    // 6, last is 7, so only 8 and 7 lose the mark.
    int last;
    if (step > 0)
        last = (direction > 0 ? r > a : r >= a) ? r : r - 1;
    else
        last = (direction > 0 ? r <= a : r < a) ? r : r + 1;
    for (int x = last_row; step > 0 ? x <= last : x >= last; x += step)
        set_mark(x, wanted(x));
    last_row = r;
}

} // namespace kel::shortage
