/*
 * Lets the user pick one plan from a list that is narrowed by typed words. The caller adds the
 * chooser's texts and sets choice before exec(); the first show drops item 0 and copies the rest
 * into names, from which the filter rebuilds the list. Each entry carries its index in names, so
 * the highlight can be found again after a rebuild and turned back into a chooser index when the
 * dialog closes.
 */
#include "FormSelectAP.h"

#include "FormFont.h"
#include "PlanNameWords.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

namespace kel::shortage {

TFormSelectAP::TFormSelectAP(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormSelectAP"));
    setWindowTitle(QStringLiteral("Выберите АП"));
    resize(544, 533);
    SetFormFont(this, QStringLiteral("Times New Roman"), 16);
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setStyleSheet(QStringLiteral("QListWidget::item { height: 19px; }"));
    e_filter = new QLineEdit(this);
    e_filter->setObjectName(QStringLiteral("e_filter"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ListBox1, 1);
    layout->addWidget(e_filter);
    setTabOrder(e_filter, ListBox1);

    // The form sees the keys first (Esc and Enter), wherever the focus is.
    e_filter->installEventFilter(this);
    ListBox1->installEventFilter(this);
    connect(e_filter, &QLineEdit::textChanged, this, [this] { e_filterChange(); });
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, [this] { done(QDialog::Accepted); });
}

void TFormSelectAP::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
    e_filter->setFocus();
}

// Runs its setup once per dialog object: a second pass would delete a real plan as item 0 and take
// a filtered list for the full one.
void TFormSelectAP::FormShow()
{
    if (!first_show)
        return;
    first_show = false;
    names.clear();
    // takeItem() hands the item over to the caller, so it has to be deleted here.
    if (ListBox1->count() > 0)
        delete ListBox1->takeItem(0);   // "Все АП"
    // Chooser indexes are one higher than list rows after the removal: choice 3 highlights row 2,
    // and done() turns row 2 back into 3. Choice 0, the removed item, starts at row 0.
    const int highlighted = choice < 1 ? 0 : choice - 1;
    if (highlighted < ListBox1->count())
        ListBox1->setCurrentRow(highlighted);
    current = ListBox1->currentRow() < 0 ? 0 : ListBox1->currentRow();
    for (int i = 0; i < ListBox1->count(); ++i) {
        ListBox1->item(i)->setData(Qt::UserRole, i);
        names << ListBox1->item(i)->text();
    }
}

void TFormSelectAP::e_filterChange()
{
    // The highlight is read before clear() destroys the items. When the last filter matched
    // nothing there is no item, and current still holds the plan highlighted before, so a wider
    // filter can bring it back.
    if (QListWidgetItem* item = ListBox1->currentItem())
        current = item->data(Qt::UserRole).toInt();
    const QStringList words = SplitWords(e_filter->text());
    ListBox1->setUpdatesEnabled(false);
    ListBox1->clear();
    for (int i = 0; i < names.size(); ++i) {
        if (!ContainsAllWords(names[i], words))
            continue;
        auto* item = new QListWidgetItem(names[i], ListBox1);
        item->setData(Qt::UserRole, i);
        if (i == current)
            ListBox1->setCurrentItem(item);
    }
    ListBox1->setUpdatesEnabled(true);
    // The remembered plan was filtered out, so the first match replaces it. With plan 4
    // highlighted and only 1 and 3 matching, current becomes 1, and clearing the filter then keeps
    // 1 highlighted.
    if (!ListBox1->currentItem() && ListBox1->count() > 0) {
        ListBox1->setCurrentRow(0);
        current = ListBox1->item(0)->data(Qt::UserRole).toInt();
    }
}

void TFormSelectAP::move_highlight(int step)
{
    const int row = ListBox1->currentRow();
    const int next = row + step;
    // An empty list has row -1, so the keys do nothing there.
    if (row >= 0 && next >= 0 && next < ListBox1->count())
        ListBox1->setCurrentRow(next);
}

bool TFormSelectAP::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || (watched != e_filter && watched != ListBox1))
        return QDialog::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // Escape works in two steps: with filter text it only clears the field, whose textChanged
    // rebuilds the list, and with an empty field it closes the dialog.
    if (key->key() == Qt::Key_Escape) {
        if (!e_filter->text().isEmpty()) {
            e_filter->clear();   // the list returns to every plan, the highlighted one kept
            e_filter->setFocus();
        } else {
            done(QDialog::Rejected);
        }
        return true;
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        done(QDialog::Accepted);
        return true;
    }
    if (watched == e_filter && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
        move_highlight(key->key() == Qt::Key_Up ? -1 : 1);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// choice takes the highlighted plan even when the dialog is cancelled, so it counts only together
// with an Accepted result. Enter on an empty list arrives as Accepted and leaves as Rejected, with
// choice unchanged.
void TFormSelectAP::done(int result)
{
    // Nothing highlighted (the filter matched nothing): nothing was chosen.
    if (QListWidgetItem* item = ListBox1->currentItem())
        choice = item->data(Qt::UserRole).toInt() + 1;
    else
        result = QDialog::Rejected;
    QDialog::done(result);
}

} // namespace kel::shortage
