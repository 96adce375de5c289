/*
 * A table view over its own model, which takes its data texts either from stored rows or from a
 * callback asked on every read. set_source and set_row_count switch between the two modes and
 * reset the model as they do; titles are kept apart and outlive the switch. The grid's methods
 * pass straight through to the model. Grid rows start at 1 for data because 0 is the title row,
 * while Qt's model rows start at 0, so each crossing between the two shifts by one.
 */
#include "ShortageStringGrid.h"

#include <QAbstractTableModel>
#include <QPainter>

namespace kel::shortage {

class StringGridModel : public QAbstractTableModel {
public:
    explicit StringGridModel(int columns, QObject* parent) : QAbstractTableModel(parent), titles_(std::size_t(columns)) {}

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : data_rows(); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(titles_.size()); }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        return text(index.column(), index.row() + 1);
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= int(titles_.size()))
            return {};
        return titles_[std::size_t(section)];
    }

    // A source of 0 rows still counts as one row here, while text() checks against source_rows_
    // itself; the filler row therefore reads as blank and the source is not asked for a row it
    // does not have.
    int data_rows() const { return source_ ? std::max(source_rows_, 1) : int(rows_.size()); }

    QString text(int col, int row) const
    {
        if (col < 0 || col >= int(titles_.size()))
            return {};
        if (row == 0)
            return titles_[std::size_t(col)];
        if (source_)
            return row >= 1 && row <= source_rows_ ? source_(col, row) : QString();
        if (row < 1 || row > int(rows_.size()))
            return {};
        const auto& r = rows_[std::size_t(row - 1)];
        // A row stays an empty vector until its first write, so a column past its end reads as
        // blank.
        return std::size_t(col) < r.size() ? r[std::size_t(col)] : QString();
    }

    void set_text(int col, int row, const QString& value)
    {
        if (col < 0 || col >= int(titles_.size()))
            return;
        if (row == 0) {
            titles_[std::size_t(col)] = value;
            emit headerDataChanged(Qt::Horizontal, col, col);
            return;
        }
        // With a source set, writes to data rows are dropped silently; only the title branch above
        // still works.
        if (source_ || row < 1 || row > int(rows_.size()))
            return;
        auto& r = rows_[std::size_t(row - 1)];
        if (r.size() < titles_.size())
            r.resize(titles_.size());
        // An unchanged text sends no signal, which spares the view a repaint.
        if (r[std::size_t(col)] == value)
            return;
        r[std::size_t(col)] = value;
        const QModelIndex i = index(row - 1, col);
        emit dataChanged(i, i, {Qt::DisplayRole});
    }

    void set_rows(int data)
    {
        // A grid row count of 0 arrives here as -1.
        data = std::max(0, data);
        // Skipping the reset keeps the view's current cell and selection. With a source set the
        // reset must go ahead even for an equal count, since that is what drops the source.
        if (!source_ && data == int(rows_.size()))
            return;
        beginResetModel();
        source_ = nullptr;
        source_rows_ = 0;
        rows_.resize(std::size_t(data));
        endResetModel();
    }

    void set_columns(int columns)
    {
        beginResetModel();
        titles_.resize(std::size_t(columns));
        // Cutting the rows keeps old texts from coming back when columns are added again. Shorter
        // rows are left for set_text to widen.
        for (auto& r : rows_)
            if (r.size() > std::size_t(columns))
                r.resize(std::size_t(columns));
        endResetModel();
    }

    void set_source(int rows, StringGrid::CellSource source)
    {
        beginResetModel();
        // The stored texts are gone for good: a later set_row_count(4) gives three blank data
        // rows.
        rows_.clear();
        source_rows_ = rows;
        source_ = std::move(source);
        endResetModel();
    }
    bool has_source() const { return bool(source_); }

    void refresh(int first, int last)
    {
        const int n = data_rows();
        // Clamps to the existing rows: 0..500 on a grid of 20 data rows becomes 1..20, sent as
        // model rows 0..19. Without data rows last falls to 0 and nothing is sent.
        first = std::max(first, 1);
        last = std::min(last, n);
        if (first > last)
            return;
        emit dataChanged(index(first - 1, 0), index(last - 1, int(titles_.size()) - 1), {Qt::DisplayRole});
    }

private:
    // Its size is the column count of the whole model.
    std::vector<QString> titles_;
    std::vector<std::vector<QString>> rows_;
    StringGrid::CellSource source_;
    int source_rows_ = 0;
};

StringGridHeader::StringGridHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

void StringGridHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    // The base class may leave the painter changed, so paint_over starts from a clean state; the
    // second save and restore keep its own changes out of the next section.
    painter->save();
    QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();
    if (paint_over) {
        painter->save();
        paint_over(painter, rect, logicalIndex);
        painter->restore();
    }
}

StringGrid::StringGrid(int columns, QWidget* parent)
    : QTableView(parent), model_(new StringGridModel(columns, this)), header_(new StringGridHeader(this))
{
    setHorizontalHeader(header_);
    setModel(model_);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(18);
    verticalHeader()->setDefaultSectionSize(18);
    // Without this the style's minimum width would limit how narrow a column can be made.
    header_->setMinimumSectionSize(0);
    header_->setSectionResizeMode(QHeaderView::Interactive);
    header_->setHighlightSections(false);
    header_->setSectionsClickable(true);
    header_->setDefaultAlignment(Qt::AlignCenter);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setWordWrap(false);
    set_row_count(2);
}

StringGrid::~StringGrid() = default;

int StringGrid::row_count() const { return model_->data_rows() + 1; }
void StringGrid::set_row_count(int rows) { model_->set_rows(rows - 1); }
int StringGrid::col_count() const { return model_->columnCount(); }
void StringGrid::set_col_count(int columns) { model_->set_columns(columns); }
QString StringGrid::cell(int col, int row) const { return model_->text(col, row); }
void StringGrid::set_cell(int col, int row, const QString& text) { model_->set_text(col, row, text); }
void StringGrid::set_source(int rows, CellSource source) { model_->set_source(rows, std::move(source)); }
bool StringGrid::has_source() const { return model_->has_source(); }
void StringGrid::refresh_rows(int first, int last) { model_->refresh(first, last); }

// Row 0 blanks the titles; data rows that come from a source stay as they are.
void StringGrid::clear_row(int row)
{
    for (int c = 0; c < col_count(); ++c)
        set_cell(c, row, QString());
}

int StringGrid::col_width(int col) const { return isColumnHidden(col) ? -1 : columnWidth(col); }

void StringGrid::set_col_width(int col, int width)
{
    // A negative width only hides the column and never reaches setColumnWidth.
    setColumnHidden(col, width < 0);
    if (width >= 0)
        setColumnWidth(col, width);
}

int StringGrid::text_width(const QString& text) const { return fontMetrics().horizontalAdvance(text); }

int StringGrid::client_width() const { return viewport()->width(); }

int StringGrid::current_row() const
{
    const QModelIndex i = currentIndex();
    return i.isValid() ? i.row() + 1 : 0;
}

void StringGrid::set_current_row(int row)
{
    // row_count() includes the title row, so the last data row is row_count() - 1.
    if (row < 1 || row >= row_count())
        return;
    // Keeps the current column, so that only the row moves.
    const int col = currentIndex().isValid() ? currentIndex().column() : 0;
    setCurrentIndex(model_->index(row - 1, col));
}

// On a miss col and row are left untouched.
bool StringGrid::cell_at(const QPoint& pos, int& col, int& row) const
{
    const int r = rowAt(pos.y());
    const int c = columnAt(pos.x());
    if (r < 0 || c < 0)
        return false;
    col = c;
    row = r + 1;
    return true;
}

} // namespace kel::shortage
