/*
 * Draws a database grid as a table view with its own row indicator, titles, cells and footer, each
 * reading columns, selection and dataset from the shared TDBGridEh. The current row travels both
 * ways: FollowDataSet moves the view after the dataset, CurrentMoved moves the dataset after the
 * view, and FSyncing keeps one from triggering the other. A view can also be made as a frozen
 * companion, which gives up its focus, indicator and scroll bars. The main view reports scrolling
 * and resizing to the grid, so that the frozen part and the footer stay in line with it.
 */
#include "GridViewParts.h"

#include "DBGridEh.h"
#include "LookupCellEditor.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>

namespace kel::pos {

// Shared by titles and footer, so both have the same look. Size and other traits come from the
// base font.
QFont GridTitleFont(const QFont& base)
{
    QFont f(base);
    f.setFamily(QStringLiteral("Arial"));
    f.setBold(true);
    return f;
}

namespace {
const QColor TitleColor(0, 0, 128);   // navy
constexpr int CheckBoxSpace = 22;
// Width kept for the current-row triangle in the indicator; the titles use the same space for the
// sort marker.
constexpr int MarkerSpace = 12;
} // namespace

// ---------------------------------------------------------------- indicator

TGridIndicator::TGridIndicator(TDBGridEh* grid, QWidget* parent) : QHeaderView(Qt::Vertical, parent), FGrid(grid)
{
    // The user cannot change row heights by dragging in the indicator.
    setSectionResizeMode(QHeaderView::Fixed);
    setSectionsClickable(true);
    setHighlightSections(false);
}

// To be called when RowCheckBoxes changes: sizeHint gives a new width then, and both this header
// and its parent have to lay themselves out again.
void TGridIndicator::UpdateWidth() { updateGeometry(); if (parentWidget()) parentWidget()->updateGeometry(); viewport()->update(); }

// 12 pixels with the marker alone, 12 + 22 = 34 with check boxes.
QSize TGridIndicator::sizeHint() const
{
    const int w = MarkerSpace + (FGrid->RowCheckBoxes() ? CheckBoxSpace : 0);
    return {w, QHeaderView::sizeHint().height()};
}

void TGridIndicator::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    painter->save();
    painter->fillRect(rect, palette().button());
    painter->setPen(palette().mid().color());
    painter->drawLine(rect.topRight(), rect.bottomRight());
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    const TDataSet* ds = FGrid->DataSet();
    // The section number is the dataset's row number, so it can be compared with CurrentRow and
    // given to BookmarkAt directly.
    if (ds && ds->Active() && logicalIndex == ds->CurrentRow()) {
        // the current-row triangle
        const int cy = rect.center().y();
        const int x = rect.left() + 3;
        QPolygon tri;
        tri << QPoint(x, cy - 4) << QPoint(x + 5, cy) << QPoint(x, cy + 4);
        painter->setBrush(palette().text());
        painter->setPen(Qt::NoPen);
        painter->drawPolygon(tri);
    }
    if (FGrid->RowCheckBoxes() && ds && ds->Active()) {
        QStyleOptionButton box;
        // The box starts right of the marker space and is centred in height: in a row of 20 pixels
        // it begins (20 - 14) / 2 = 3 pixels below the top.
        box.rect = QRect(rect.left() + MarkerSpace, rect.top() + (rect.height() - 14) / 2, 14, 14);
        box.state = QStyle::State_Enabled
            | (FGrid->SelectedRows().Contains(ds->BookmarkAt(logicalIndex)) ? QStyle::State_On : QStyle::State_Off);
        style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, this);
    }
    painter->restore();
}

// With MultiSelect a press anywhere in the indicator, not just on the box, switches the row's
// selection. The press is then used up and the header's own handling is skipped. Without
// MultiSelect, or below the last row, the header acts as usual.
void TGridIndicator::mousePressEvent(QMouseEvent* e)
{
    const int row = logicalIndexAt(e->position().toPoint());
    TDataSet* ds = FGrid->DataSet();
    if (row >= 0 && ds && ds->Active() && FGrid->MultiSelect()) {
        const TBookmark b = ds->BookmarkAt(row);
        FGrid->SelectedRows().Select(b, !FGrid->SelectedRows().Contains(b));
        viewport()->update();
        return;
    }
    QHeaderView::mousePressEvent(e);
}

// ---------------------------------------------------------------- titles

TGridTitle::TGridTitle(TDBGridEh* grid, QWidget* parent) : QHeaderView(Qt::Horizontal, parent), FGrid(grid)
{
    setSectionsClickable(true);
    setSectionsMovable(true);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignCenter);
    setFont(GridTitleFont(font()));
    // The signal carries the logical index, which stays the column's id when the user drags titles
    // into another order.
    connect(this, &QHeaderView::sectionClicked, this, [this](int id) { FGrid->TitleClick(id); });
    connect(this, &QHeaderView::sectionHandleDoubleClicked, this, [this](int id) {
        // The header may still have sections for which no column exists, so the index is checked
        // first.
        if (id >= 0 && id < FGrid->Columns().Count())
            FGrid->OptimizeColWidth(FGrid->Columns().Items(id));
    });
}

QSize TGridTitle::sizeHint() const
{
    // as many lines as the tallest multi-line title
    int lines = 1;
    // A title with one line break counts as two lines. With a font height of 15 the header becomes
    // 15 * 2 + 8 = 38 pixels high.
    for (int id = 0; id < FGrid->Columns().Count(); ++id)
        lines = std::max<int>(lines, int(FGrid->Columns().Items(id)->TitleLines().count(u'\n')) + 1);
    const QSize base = QHeaderView::sizeHint();
    return {base.width(), fontMetrics().height() * lines + 8};
}

void TGridTitle::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    // The style draws just the section's background and frame. Marker and text are drawn here,
    // because the text may have several lines and must make room for the marker.
    painter->save();
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    opt.rect = rect;
    opt.section = logicalIndex;
    style()->drawControl(QStyle::CE_HeaderSection, &opt, painter, this);
    if (logicalIndex < FGrid->Columns().Count()) {
        const TGridColumn* c = FGrid->Columns().Items(logicalIndex);
        QRect text = rect.adjusted(3, 2, -3, -2);
        if (c->SortMarker() != smNoneEh) {
            // With a right edge at 99 the marker begins at 99 - 12 = 87 and the text area is cut
            // to end at 85, so long titles do not run under the triangle.
            const QRect mark(rect.right() - MarkerSpace, rect.center().y() - 3, 8, 6);
            QPolygon tri;
            // smUpEh gives a triangle pointing up; any other marker points down.
            if (c->SortMarker() == smUpEh)
                tri << QPoint(mark.left(), mark.bottom()) << QPoint(mark.right(), mark.bottom())
                    << QPoint(mark.center().x(), mark.top());
            else
                tri << QPoint(mark.left(), mark.top()) << QPoint(mark.right(), mark.top())
                    << QPoint(mark.center().x(), mark.bottom());
            painter->setBrush(palette().dark());
            painter->setPen(Qt::NoPen);
            painter->drawPolygon(tri);
            text.setRight(mark.left() - 2);
        }
        painter->setPen(TitleColor);
        painter->setFont(font());
        painter->drawText(text, Qt::AlignCenter | Qt::TextWordWrap, c->TitleLines());
    }
    painter->restore();
}

// ---------------------------------------------------------------- cells

QWidget* TGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const
{
    // Lookup fields get their own editor; other columns use the standard one for their data.
    TGridColumns& cols = FGrid->Columns();
    const TField* f = index.column() < cols.Count() ? cols.Items(index.column())->Field() : nullptr;
    if (f && f->Lookup())
        return new TLookupCellEditor(FGrid, index.column(), parent);
    return QStyledItemDelegate::createEditor(parent, option, index);
}

void TGridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    // A lookup editor that was opened but not changed writes nothing, so merely looking does not
    // alter the record.
    if (auto* lookup = qobject_cast<TLookupCellEditor*>(editor); lookup && !lookup->isModified())
        return;
    QStyledItemDelegate::setModelData(editor, model, index);
}

void TGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Colours are settled first, in rising priority: palette, host, checked row, current row. Then
    // background, search highlights and text are painted in that order, each over the one before.
    const int id = index.column();
    const int row = index.row();
    TGridColumns& cols = FGrid->Columns();
    if (id >= cols.Count()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    TGridColumn* c = cols.Items(id);
    const TDataSet* ds = FGrid->DataSet();
    const bool current = option.state & QStyle::State_Selected;
    const bool checked = FGrid->MultiSelect() && ds && FGrid->SelectedRows().Contains(ds->BookmarkAt(row));
    QColor back = option.palette.color(QPalette::Base);
    QColor font = option.palette.color(QPalette::Text);
    // The host may set either colour or none; one left invalid keeps the palette's value. The call
    // is guarded because an exception must not leave a paint event.
    if (FGrid->OnGetCellParams)
        GuardDataSlot([&] {
            QColor f, b;
            FGrid->OnGetCellParams(c, row, f, b);
            if (f.isValid())
                font = f;
            if (b.isValid())
                back = b;
        });
    // Replaces the host's background but keeps its text colour, so a host's colouring of the text
    // still shows on checked rows.
    if (checked) {
        back = option.palette.color(QPalette::Highlight).lighter(160);
    }
    if (current && (option.state & QStyle::State_HasFocus || index.row() == ds->CurrentRow())) {
        back = option.palette.color(QPalette::Highlight);
        font = option.palette.color(QPalette::HighlightedText);
    }
    painter->save();
    painter->fillRect(option.rect, back);
    // A column without a field has no text of its own. Its background is ready, and the host's
    // OnDrawColumnCell may draw on it, for example a picture.
    if (c->FieldName().isEmpty() || !c->Field()) {
        if (FGrid->OnDrawColumnCell)
            GuardDataSlot([&] { FGrid->OnDrawColumnCell(painter, option.rect, row, *c); });
        painter->restore();
        return;
    }
    const TField* f = c->Field();
    // Booleans appear as a centred check box of 14 pixels; font and search highlighting do not
    // apply to them.
    if (f->DataType() == ftBoolean) {
        QStyleOptionButton box;
        box.rect = QRect(option.rect.center().x() - 7, option.rect.center().y() - 7, 14, 14);
        box.state = QStyle::State_Enabled
            | (index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
        QApplication::style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter);
        painter->restore();
        return;
    }
    const QString text = index.data(Qt::DisplayRole).toString();
    const QRect r = option.rect.adjusted(3, 0, -3, 0);
    const Qt::Alignment align = Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt());
    QFont cellFont = option.font;
    if (FGrid->OnGetCellFont)
        GuardDataSlot([&] { FGrid->OnGetCellFont(*c, row, cellFont); });
    painter->setFont(cellFont);
    const QFontMetrics metrics(cellFont);
    // The highlights below are searched in this shortened text, so their positions fit what is on
    // the screen; a match cut off by the ellipsis is not marked.
    const QString shown = metrics.elidedText(text, Qt::ElideRight, r.width());
    // Search hits: the strings the host names for this column, else the panel's words.
    TGridSearchPanel* panel = FGrid->SearchPanel();
    if (!panel->Text().trimmed().isEmpty() && !shown.isEmpty()) {
        QStringList strings;
        if (panel->OnGetHighlightStrings)
            panel->OnGetHighlightStrings(id, strings);
        else if (panel->Scope() == ssEntireGridEh || id == FGrid->CurrentColumn())
            strings = panel->Text().trimmed().split(u' ', Qt::SkipEmptyParts);
        // Tells where the aligned text really begins. In a right-aligned cell that is not the left
        // edge, and the highlights are measured from here.
        const QRect textRect = metrics.boundingRect(r, int(align), shown);
        for (const QString& s : strings) {
            if (s.isEmpty())
                continue;
            for (qsizetype p = shown.indexOf(s, 0, Qt::CaseInsensitive); p >= 0;
                 p = shown.indexOf(s, p + s.size(), Qt::CaseInsensitive)) {
                // The match is passed with one neighbouring character on each side where there is
                // one, so that TextHit can judge word borders. For "spi" in "Aspirin" (p = 1) it
                // receives "Aspir".
                if (!panel->TextHit(shown.mid(p > 0 ? p - 1 : 0, s.size() + (p > 0 ? 2 : 1)), {s}))
                    continue;
                // The width of the text before the match gives its left edge. The yellow is filled
                // before the text is drawn, or it would cover the letters.
                const int x0 = textRect.left() + metrics.horizontalAdvance(shown.left(p));
                const int w = metrics.horizontalAdvance(shown.mid(p, s.size()));
                painter->fillRect(QRect(x0, r.top() + 1, w, r.height() - 2), QColor(255, 255, 0));
                if (panel->BeginsWith())
                    break;
            }
        }
    }
    painter->setPen(font);
    painter->drawText(r, int(align), shown);
    painter->restore();
}

// ---------------------------------------------------------------- the view

TGridView::TGridView(TDBGridEh* grid, bool frozen) : QTableView(grid), FGrid(grid), FFrozen(frozen)
{
    setHorizontalHeader(new TGridTitle(grid, this));
    FIndicator = new TGridIndicator(grid, this);
    setVerticalHeader(FIndicator);
    // Row heights follow the font, with 6 pixels of air by default and at least 2.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->setMinimumSectionSize(fontMetrics().height() + 2);
    setItemDelegate(new TGridDelegate(grid, this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Qt itself opens no editor on a click or key; that has to be started from code.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setAlternatingRowColors(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The frozen part must not take the focus or scroll by itself, and its columns cannot be
    // dragged, as it only accompanies the main view.
    if (frozen) {
        setFocusPolicy(Qt::NoFocus);
        verticalHeader()->hide();
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFrameShape(QFrame::NoFrame);
        horizontalHeader()->setSectionsMovable(false);
    }
}

// Brings the view to the dataset's row. A negative row clears the current cell; a row the model
// does not have yet changes nothing. The column is kept, or taken from the grid when no cell is
// current.
void TGridView::FollowDataSet(int row)
{
    if (!model() || FFrozen)
        return;
    // setCurrentIndex reports the move to CurrentMoved, which must not send it back to the
    // dataset; the flag has to be set before and cleared after.
    FSyncing = true;
    const int col = currentIndex().isValid() ? currentIndex().column() : FGrid->CurrentColumn();
    if (row >= 0 && row < model()->rowCount() && col >= 0)
        setCurrentIndex(model()->index(row, col));
    else if (row < 0)
        selectionModel()->clearCurrentIndex();
    FSyncing = false;
    FIndicator->viewport()->update();
}

// Passes a move made in the view on to the dataset. Moves that come from FollowDataSet and a
// cleared current cell are ignored.
void TGridView::CurrentMoved(const QModelIndex& current)
{
    if (FSyncing || !current.isValid())
        return;
    FGrid->DataSource()->SetCurrentRow(current.row());
    // SetCurrentRow puts the view back itself when the dataset refuses.
    FIndicator->viewport()->update();
}

void TGridView::keyPressEvent(QKeyEvent* e)
{
    // The grid sees each key first; only keys it does not take get the table's usual handling.
    if (FGrid->HandleKey(e))
        return;
    QTableView::keyPressEvent(e);
}

void TGridView::mouseDoubleClickEvent(QMouseEvent* e)
{
    // A double click on a cell goes to the host if it has a handler; on empty space, or without a
    // handler, the table handles it.
    if (indexAt(e->position().toPoint()).isValid() && FGrid->OnDblClick) {
        GuardDataSlot([this] { FGrid->OnDblClick(); });
        return;
    }
    QTableView::mouseDoubleClickEvent(e);
}

void TGridView::paintEvent(QPaintEvent* e)
{
    // The base class paints first, so the note for an empty grid lies on top. It appears only in
    // the main view, with a dataset assigned and no rows in the model.
    QTableView::paintEvent(e);
    if (FFrozen || !model() || model()->rowCount() > 0 || !FGrid->DataSet())
        return;
    QPainter p(viewport());
    p.setPen(palette().color(QPalette::PlaceholderText));
    p.drawText(viewport()->rect().adjusted(0, 8, 0, 0), Qt::AlignHCenter | Qt::AlignTop, TDBGridEh::EmptyDataText());
}

void TGridView::resizeEvent(QResizeEvent* e)
{
    QTableView::resizeEvent(e);
    if (!FFrozen) {
        FGrid->PlaceLoadingPanel();
        FGrid->SyncFrozenGeometry();
    }
}

void TGridView::scrollContentsBy(int dx, int dy)
{
    QTableView::scrollContentsBy(dx, dy);
    if (!FFrozen) {
        FGrid->SyncFrozenGeometry();
        // The footer places its cells by the header's scrolled positions, so a horizontal move has
        // to repaint it; a vertical one does not affect it.
        if (dx)
            FGrid->Footer()->update();
    }
}

void TGridView::updateGeometries()
{
    QTableView::updateGeometries();
    if (!FFrozen)
        FGrid->SyncFrozenGeometry();
}

// ---------------------------------------------------------------- footer

TGridFooter::TGridFooter(TDBGridEh* grid) : QWidget(grid), FGrid(grid)
{
    setObjectName(QStringLiteral("Footer"));
    setFont(GridTitleFont(font()));
}

QSize TGridFooter::sizeHint() const { return {100, fontMetrics().height() + 8}; }

void TGridFooter::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().button());
    const QTableView* v = FGrid->View();
    const QHeaderView* h = v->horizontalHeader();
    // The footer is a separate widget that starts at the grid's edge, while header positions count
    // from the viewport. With an indicator 34 wide and a frame of 1, x0 is 35; scrolled by 50
    // pixels, the first column's cell begins at 35 - 50 = -15.
    const int x0 = v->verticalHeader()->isVisible() ? v->verticalHeader()->width() + v->frameWidth() : v->frameWidth();
    p.setFont(font());
    TGridColumns& cols = FGrid->Columns();
    // Columns and header sections can differ in number for a while, so both limits are checked.
    for (int id = 0; id < cols.Count() && id < h->count(); ++id) {
        if (h->isSectionHidden(id))
            continue;
        const QRect r(x0 + h->sectionViewportPosition(id), 0, h->sectionSize(id), height());
        p.setPen(palette().mid().color());
        // drawRect paints its right and bottom lines one pixel outside the given size; the
        // reduction keeps them inside the cell.
        p.drawRect(r.adjusted(0, 0, -1, -1));
        Qt::Alignment align;
        const QString text = CellText(id, &align);
        if (text.isEmpty())
            continue;
        p.setPen(TitleColor);
        p.drawText(r.adjusted(TextMargin, 0, -TextMargin, 0), align | Qt::AlignVCenter, text);
    }
}

// Gives the footer text as it is shown, shortened if necessary, and through align the side it
// stands on. paintEvent draws from this result; align may be null when only the text is wanted. An
// id without a column or section gives an empty text and leaves align untouched.
QString TGridFooter::CellText(int id, Qt::Alignment* align) const
{
    TGridColumns& cols = FGrid->Columns();
    const QHeaderView* h = FGrid->View()->horizontalHeader();
    if (id < 0 || id >= cols.Count() || id >= h->count())
        return {};
    const TGridColumn* c = cols.Items(id);
    const TField* f = c->Field();
    Qt::Alignment a = f && IsNumericType(f->DataType()) ? Qt::AlignRight : Qt::AlignLeft;
    QString text = c->FooterValue();
    // A sum wider than its column loses its end, never its leading digits.
    const int room = h->sectionSize(id) - 2 * TextMargin;
    if (fontMetrics().horizontalAdvance(text) > room) {
        // A column narrower than its two margins would give a negative width, so 0 is the lower
        // limit.
        text = fontMetrics().elidedText(text, Qt::ElideRight, std::max(room, 0));
        a = Qt::AlignLeft;
    }
    if (align)
        *align = a;
    return text;
}

} // namespace kel::pos
