#pragma once
// A grid of display texts addressed the way the report addresses its tables: cell(col, row)
// with row 0 the title row (shown as the header) and rows 1.. the data rows; a column width of
// -1 hides the column. Small tables keep their texts; a large one hands the grid a source that
// formats a cell's text when it is shown, so tens of thousands of rows cost no memory per cell.
//   grid->set_row_count(n + 1);  grid->set_cell(0, 1, name);
//   grid->set_source(n, [&](int col, int row) { return text_of(keys[row - 1], col); });
#include <QHeaderView>
#include <QTableView>

#include <functional>
#include <vector>

namespace kel::shortage {

class StringGridModel;

// The title row: the header's own look, then what the grid's owner paints over it.
class StringGridHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit StringGridHeader(QWidget* parent);
    std::function<void(QPainter* painter, const QRect& rect, int column)> paint_over;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
};

class StringGrid : public QTableView {
    Q_OBJECT
public:
    using CellSource = std::function<QString(int col, int row)>;   // row 1.. a data row

    explicit StringGrid(int columns, QWidget* parent = nullptr);
    ~StringGrid() override;

    int row_count() const;
    void set_row_count(int rows);            // at least the title row; back to stored texts
    int col_count() const;
    void set_col_count(int columns);
    QString cell(int col, int row) const;
    void set_cell(int col, int row, const QString& text);   // stored rows only; titles always
    // Data rows 1..rows from source; 0 rows keep one empty data row as the stored grids do.
    void set_source(int rows, CellSource source);
    bool has_source() const;
    // Repaints data rows first..last (their texts may have changed at the source).
    void refresh_rows(int first, int last);
    void clear_row(int row);
    int col_width(int col) const;            // -1 when hidden
    void set_col_width(int col, int width);  // -1 hides
    int text_width(const QString& text) const;
    int client_width() const;

    // The current row (1.. the data rows), 0 when none.
    int current_row() const;
    void set_current_row(int row);
    // The cell under a viewport point: row 0 never (the title row is the header); false outside.
    bool cell_at(const QPoint& viewport_pos, int& col, int& row) const;

    StringGridHeader* header() const { return header_; }
    static constexpr int kGridLineWidth = 1;

private:
    StringGridModel* model_;
    StringGridHeader* header_;
};

} // namespace kel::shortage
