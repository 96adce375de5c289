#pragma once
// The inner parts of TDBGridEh: the table view with its indicator (row-selection check boxes),
// its title row (sort markers, title clicks) and cell painter (colours, search hits, host
// drawn cells), and the footer row.
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QWidget>

namespace kel::pos {

class TDBGridEh;

class TGridIndicator : public QHeaderView {
public:
    explicit TGridIndicator(TDBGridEh* grid, QWidget* parent);
    void UpdateWidth();
    QSize sizeHint() const override;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    TDBGridEh* FGrid;
};

class TGridTitle : public QHeaderView {
public:
    explicit TGridTitle(TDBGridEh* grid, QWidget* parent);
    QSize sizeHint() const override;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    TDBGridEh* FGrid;
};

class TGridDelegate : public QStyledItemDelegate {
public:
    explicit TGridDelegate(TDBGridEh* grid, QObject* parent) : QStyledItemDelegate(parent), FGrid(grid) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // A lookup column edits through the lookup editor; a key chosen from its list is already
    // in the record and is not written again as text.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

private:
    TDBGridEh* FGrid;
};

class TGridView : public QTableView {
public:
    TGridView(TDBGridEh* grid, bool frozen);
    TGridIndicator* Indicator() const { return FIndicator; }
    // The dataset moved: the view follows (-1: no current row).
    void FollowDataSet(int row);
    // The user moved the view: the dataset follows or the view goes back.
    void CurrentMoved(const QModelIndex& current);
    bool Frozen() const { return FFrozen; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;

private:
    TDBGridEh* FGrid;
    TGridIndicator* FIndicator = nullptr;
    bool FFrozen;
    bool FSyncing = false;
};

class TGridFooter : public QWidget {
public:
    explicit TGridFooter(TDBGridEh* grid);
    QSize sizeHint() const override;
    // The footer text of a column as drawn at its width (elided on the right when it does not
    // fit) and its alignment.
    QString CellText(int id, Qt::Alignment* align = nullptr) const;
    static constexpr int TextMargin = 3;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    TDBGridEh* FGrid;
};

// The font of the titles and the footer: navy bold Arial.
QFont GridTitleFont(const QFont& base);

} // namespace kel::pos
