/*
 * Keeps each item's text, id and tick inside its QListWidgetItem, the id under Qt::UserRole, so no
 * second list has to be kept in step when items are added or removed. The getters read the item
 * back by position, which must be within 0..count()-1.
 */
#pragma once
// A list of check boxes, each item with a text and an id.
//   list->add(QStringLiteral("БАД"), 2, true);  QStringList chosen = list->checked_texts();
#include <QListWidget>

#include <cstdint>

namespace kel::shortage {

class CheckListBox : public QListWidget {
    Q_OBJECT
public:
    explicit CheckListBox(QWidget* parent = nullptr) : QListWidget(parent) {}

    void add(const QString& text, std::int32_t id = 0, bool checked = true) { insert(count(), text, id, checked); }
    void insert(int position, const QString& text, std::int32_t id = 0, bool checked = true)
    {
        // The item is filled before it joins the list, so setting its tick and id sends no
        // itemChanged; a later set_checked that changes the tick does.
        auto* it = new QListWidgetItem(text);
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        it->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
        it->setData(Qt::UserRole, id);
        insertItem(position, it);
    }
    bool checked(int i) const { return item(i)->checkState() == Qt::Checked; }
    void set_checked(int i, bool on) { item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked); }
    std::int32_t id(int i) const { return item(i)->data(Qt::UserRole).toInt(); }
    QString text(int i) const { return item(i)->text(); }
    int checked_count() const
    {
        int n = 0;
        for (int i = 0; i < count(); ++i)
            n += checked(i) ? 1 : 0;
        return n;
    }
    QStringList checked_texts() const
    {
        QStringList texts;
        for (int i = 0; i < count(); ++i)
            if (checked(i))
                texts << text(i);
        return texts;
    }
    // Sends itemChanged for each item whose tick changes, so a caller that wants one reaction
    // blocks the list's signals around it.
    void check_all()
    {
        for (int i = 0; i < count(); ++i)
            set_checked(i, true);
    }
};

} // namespace kel::shortage
