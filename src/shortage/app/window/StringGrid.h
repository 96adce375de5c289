#pragma once
// A grid of display texts addressed the way the report addresses its tables: cell(col, row)
// with row 0 the title row (shown as the header) and rows 1.. the data rows; a column width of
// -1 hides the column.
//   grid->set_row_count(n + 1);  grid->set_cell(0, 1, name);
#include <QTableWidget>

namespace kel::shortage {

class StringGrid : public QTableWidget {
    Q_OBJECT
public:
    explicit StringGrid(int columns, QWidget* parent = nullptr);

    int row_count() const { return rowCount() + 1; }
    void set_row_count(int rows);            // at least the title row
    int col_count() const { return columnCount(); }
    void set_col_count(int columns);
    QString cell(int col, int row) const;
    void set_cell(int col, int row, const QString& text);
    void clear_row(int row);
    int col_width(int col) const;            // -1 when hidden
    void set_col_width(int col, int width);  // -1 hides
    int text_width(const QString& text) const;
    int client_width() const;
    static constexpr int kGridLineWidth = 1;
};

} // namespace kel::shortage
