/*
 * Fills a list from plan_rows and moves the grid's current row along with the list's highlight.
 * Filter text, arrow keys in the field and moves made in the list itself end in follow(), which
 * reads the grid row stored in the entry. Code that sets the highlight itself blocks the list's
 * signals and calls follow() directly, so the grid is moved once per step. The caller fills
 * plan_rows before every exec(), since done() empties it.
 */
#include "FormSearch.h"

#include "FormFont.h"
#include "PlanNameWords.h"
#include "ShortageStringGrid.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

namespace kel::shortage {

QPointer<TFormSearch> FormSearch;

namespace {

// A character typed in the list starts a new filter text when it is one of these.
bool starts_filter(const QString& typed)
{
    static const QString accepted = QStringLiteral(
        " -0123456789абвгдеёжзийклмнопрстуфхцчшщъыьэюяabcdefghijklmnopqrstuvwxyz");
    // Keys such as the arrows give an empty text, which contains() would find in any string, so
    // the length is tested first. Capitals match through toLower().
    return typed.size() == 1 && accepted.contains(typed.toLower());
}

} // namespace

TFormSearch::TFormSearch(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormSearch"));
    setWindowTitle(QStringLiteral("Поиск АП"));
    resize(422, 245);
    SetFormFont(this, QStringLiteral("Segoe UI"), 16);
    e_filter = new QLineEdit(this);
    e_filter->setObjectName(QStringLiteral("e_filter"));
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setStyleSheet(QStringLiteral("QListWidget::item { height: 21px; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(e_filter);
    layout->addWidget(ListBox1, 1);
    setTabOrder(e_filter, ListBox1);

    e_filter->installEventFilter(this);
    ListBox1->installEventFilter(this);
    // textChanged, unlike textEdited, also fires for clear() and setText(), which FormShow and
    // eventFilter rely on to refilter the list.
    connect(e_filter, &QLineEdit::textChanged, this, [this] { e_filterChange(); });
    connect(ListBox1, &QListWidget::currentRowChanged, this, [this] { ListBox1Click(); });
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, [this] { done(QDialog::Accepted); });
}

void TFormSearch::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

// The list is filled here because clear() on an already empty field emits no textChanged. In that
// case the plans appear without a highlight and the grid keeps its row.
void TFormSearch::FormShow()
{
    {
        const QSignalBlocker block(ListBox1);
        ListBox1->clear();
        for (const auto& [name, row] : plan_rows) {
            auto* item = new QListWidgetItem(name, ListBox1);
            item->setData(Qt::UserRole, row);
        }
    }
    e_filter->clear();   // text left from the last use: the change highlights the first entry
    e_filter->setFocus();
}

void TFormSearch::e_filterChange()
{
    const QStringList words = SplitWords(e_filter->text());
    {
        const QSignalBlocker block(ListBox1);
        ListBox1->setUpdatesEnabled(false);
        ListBox1->clear();
        for (const auto& [name, row] : plan_rows) {
            if (!ContainsAllWords(name, words))
                continue;
            auto* item = new QListWidgetItem(name, ListBox1);
            item->setData(Qt::UserRole, row);
        }
        ListBox1->setUpdatesEnabled(true);
    }
    // With no match there is no highlight, and the grid stays on the row it had.
    if (ListBox1->count() > 0) {
        {
            const QSignalBlocker block(ListBox1);
            ListBox1->setCurrentRow(0);
        }
        follow(0);
    }
}

void TFormSearch::ListBox1Click()
{
    if (ListBox1->currentRow() >= 0)
        follow(ListBox1->currentRow());
}

void TFormSearch::follow(int list_row)
{
    // A list position is not a grid row once entries are filtered out. If the plans have grid rows
    // 5, 9 and 14 and only the last matches, list row 0 leads to grid row 14. The QPointer is null
    // once the grid is destroyed, and then nothing moves.
    if (grid && list_row >= 0 && list_row < ListBox1->count())
        grid->set_current_row(ListBox1->item(list_row)->data(Qt::UserRole).toInt());
}

void TFormSearch::move_highlight(int step)
{
    // With nothing highlighted yet (the field was empty when the dialog opened), Down goes to
    // the first entry and Up stays.
    const int row = ListBox1->currentRow();
    // No highlight is row -1, so Down gives 0 and Up gives -2, which the test below turns away.
    const int next = row + step;
    if (next < 0 || next >= ListBox1->count() || (row < 0 && step < 0))
        return;
    {
        const QSignalBlocker block(ListBox1);
        ListBox1->setCurrentRow(next);
    }
    follow(next);
}

bool TFormSearch::eventFilter(QObject* watched, QEvent* event)
{
    // The filter gets a key press before the field or the list, and returning true keeps it from
    // them. Up and Down in the list pass through, so the list moves its own highlight and
    // ListBox1Click follows.
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    const bool escape = key->key() == Qt::Key_Escape;
    if (watched == e_filter) {
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            move_highlight(key->key() == Qt::Key_Up ? -1 : 1);
            return true;
        }
        if (enter || escape) {
            done(enter ? QDialog::Accepted : QDialog::Rejected);
            return true;
        }
    } else if (watched == ListBox1) {
        if (starts_filter(key->text())) {
            e_filter->setFocus();
            e_filter->setText(key->text());
            e_filter->setCursorPosition(int(e_filter->text().size()));
            return true;
        }
        if (enter || escape) {
            done(enter ? QDialog::Accepted : QDialog::Rejected);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The window's close button ends here too, because QDialog's reject() calls the virtual done().
// The grid keeps the last followed row under either result, and the filter text waits for the next
// FormShow.
void TFormSearch::done(int result)
{
    plan_rows.clear();
    {
        const QSignalBlocker block(ListBox1);
        ListBox1->clear();
    }
    QDialog::done(result);
}

} // namespace kel::shortage
