#pragma once
// Marking stock rows by dragging with the left button: the rows between the press and the
// pointer take the drag's mark, rows left behind take the opposite one, and crossing over the
// start row gives the start row the opposite mark. Rows are grid rows (1 = first data row).
//   drag.press(row, marks_after_press);  drag.move(row);  drag.release();
#include <functional>

namespace kel::shortage {

class StockDragSelection {
public:
    // Whether a row is marked, and the flip of one row's mark.
    StockDragSelection(std::function<bool(int)> marked, std::function<void(int)> toggle)
        : marked_(std::move(marked)), toggle_(std::move(toggle))
    {
    }

    // A left press on data row `row`; `selects` is the mark the drag gives.
    void press(int row, bool selects);
    void move(int row);
    void release() { anchor_row = 0; }
    bool active() const { return anchor_row != 0; }

    int anchor_row = 0;
    int last_row = 0;
    int direction = 0;
    bool selects = true;

private:
    void set_mark(int row, bool mark);

    std::function<bool(int)> marked_;
    std::function<void(int)> toggle_;
};

} // namespace kel::shortage
