/*
 * Shows one dataset record as a two-column tree, with categories at the top level and a row per
 * field below. Each row carries its field name and a link flag as item data in column 0, and
 * Refresh, the row lookups and the links go by these, not by the label. AddRow leaves the value
 * empty, so Refresh must run afterwards, and again whenever the record changes.
 */
#include "VertGrid.h"

#include "foundation/db/DataSet.h"

#include <QHeaderView>

namespace kel::pos {

namespace {
constexpr int kFieldRole = Qt::UserRole + 1;
constexpr int kLinkRole = Qt::UserRole + 2;
} // namespace

TVertGrid::TVertGrid(QWidget* parent) : QTreeWidget(parent)
{
    setColumnCount(2);
    setHeaderHidden(true);
    setRootIsDecorated(true);
    // This stops the user from collapsing a category; setExpanded from code still works.
    setItemsExpandable(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    header()->setStretchLastSection(true);
    setColumnWidth(0, kLabelColWidth);
    // A click counts only in the value column, while activation, by Enter for example, counts in
    // either.
    connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int column) {
        if (item && column == 1 && item->data(0, kLinkRole).toBool())
            emit linkClicked(item->data(0, kFieldRole).toString());
    });
    connect(this, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item, int) {
        if (item && item->data(0, kLinkRole).toBool())
            emit linkClicked(item->data(0, kFieldRole).toString());
    });
}

QTreeWidgetItem* TVertGrid::FindCategory(const QString& category) const
{
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (topLevelItem(i)->text(0) == category)
            return topLevelItem(i);
    return nullptr;
}

// Case is ignored, so "SupEmail" finds "SUPEMAIL"; of two rows for one field the first shown is
// found.
QTreeWidgetItem* TVertGrid::FindRow(const QString& field) const
{
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* cat = topLevelItem(i);
        for (int j = 0; j < cat->childCount(); ++j)
            if (cat->child(j)->data(0, kFieldRole).toString().compare(field, Qt::CaseInsensitive) == 0)
                return cat->child(j);
    }
    return nullptr;
}

void TVertGrid::AddRow(const QString& category, const QString& field, const QString& label, bool link)
{
    QTreeWidgetItem* cat = FindCategory(category);
    if (!cat) {
        cat = new QTreeWidgetItem(this, QStringList{category});
        QFont f = font();
        f.setBold(true);
        cat->setFont(0, f);
        // Works only on an item already in a tree, which the constructor call above has seen to.
        cat->setFirstColumnSpanned(true);
        // Leaving out ItemIsSelectable keeps the category line from being selected.
        cat->setFlags(Qt::ItemIsEnabled);
    }
    auto* row = new QTreeWidgetItem(cat, QStringList{label, QString()});
    row->setData(0, kFieldRole, field);
    row->setData(0, kLinkRole, link);
    row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    if (link) {
        QFont f = font();
        f.setUnderline(true);
        row->setFont(1, f);
        row->setForeground(1, palette().color(QPalette::Link));
        row->setData(1, Qt::ToolTipRole, label);
    }
    cat->setExpanded(true);
}

void TVertGrid::ClearRows() { clear(); }

void TVertGrid::Refresh()
{
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* cat = topLevelItem(i);
        cat->setExpanded(true);
        for (int j = 0; j < cat->childCount(); ++j) {
            QTreeWidgetItem* row = cat->child(j);
            const TField* f = FDataSet ? FDataSet->FindField(row->data(0, kFieldRole).toString()) : nullptr;
            // A missing field, a closed dataset or one already destroyed (the QPointer is then
            // null) blanks the value instead of leaving old text.
            row->setText(1, f && FDataSet->Active() ? f->DisplayText() : QString());
        }
    }
}

QStringList TVertGrid::Categories() const
{
    QStringList list;
    for (int i = 0; i < topLevelItemCount(); ++i)
        list << topLevelItem(i)->text(0);
    return list;
}

QStringList TVertGrid::Fields() const
{
    QStringList list;
    // Goes by category name, which is enough because AddRow reuses a category of the same name and
    // so keeps names unique.
    for (const QString& c : Categories())
        list << CategoryFields(c);
    return list;
}

QStringList TVertGrid::CategoryFields(const QString& category) const
{
    QStringList list;
    if (QTreeWidgetItem* cat = FindCategory(category))
        for (int j = 0; j < cat->childCount(); ++j)
            list << cat->child(j)->data(0, kFieldRole).toString();
    return list;
}

QString TVertGrid::RowLabel(const QString& field) const
{
    const QTreeWidgetItem* row = FindRow(field);
    return row ? row->text(0) : QString();
}

QString TVertGrid::RowValue(const QString& field) const
{
    const QTreeWidgetItem* row = FindRow(field);
    return row ? row->text(1) : QString();
}

QString TVertGrid::RowCategory(const QString& field) const
{
    const QTreeWidgetItem* row = FindRow(field);
    return row && row->parent() ? row->parent()->text(0) : QString();
}

bool TVertGrid::IsLink(const QString& field) const
{
    const QTreeWidgetItem* row = FindRow(field);
    return row && row->data(0, kLinkRole).toBool();
}

// Emits the tree's own signal with the value column, so the handler set in the constructor checks
// the link flag just as for a mouse click.
void TVertGrid::ClickLink(const QString& field)
{
    if (QTreeWidgetItem* row = FindRow(field))
        emit itemClicked(row, 1);
}

} // namespace kel::pos
