/*
 * Lets the user mark a run of days among the 31 that end with the report date. A table row is the
 * day's offset from first_day, so fill_days turns dates into rows and done() turns the selected
 * rows back into dates. The day count and the OK button follow the selection through
 * show_day_count. SelectPeriod ties this together: it fills the dialog, runs it and passes the
 * period on only if its dates changed.
 */
#include "FormSelectPeriod.h"

#include "shortage/app/report/ReportPeriod.h"

#include "placement/WindowPlacement.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kel::shortage {

const QColor TFormSelectPeriod::kWeekendColor(255, 220, 215);

namespace {

// The weekday column: Saturdays and Sundays on pale red, every text centred.
class WeekdayDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        // The base call fills the whole option from the model, so the changes must come after it.
        QStyledItemDelegate::initStyleOption(option, index);
        option->displayAlignment = Qt::AlignCenter;
        const QString day = index.data().toString();
        // The match is on the cell's text, so the colour depends on FormatWeekday giving exactly
        // these short names.
        if (day == QStringLiteral("сб") || day == QStringLiteral("вс"))
            option->backgroundBrush = TFormSelectPeriod::kWeekendColor;
        // Without this the selection colour would cover the weekend background.
        option->state &= ~QStyle::State_Selected;   // only the date column shows the selection
    }
};

} // namespace

TFormSelectPeriod::TFormSelectPeriod(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormSelectPeriod"));
    setWindowTitle(QStringLiteral("Выберите период"));
    resize(304, 783);

    sg = new QTableWidget(31, 2, this);
    sg->setObjectName(QStringLiteral("sg"));
    sg->horizontalHeader()->hide();
    sg->verticalHeader()->hide();
    sg->verticalHeader()->setDefaultSectionSize(24);
    sg->setColumnWidth(0, 40);
    sg->setColumnWidth(1, 120);
    sg->setFixedWidth(165);
    sg->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Contiguous selection is what lets selected_rows describe the period by its first and last
    // row alone.
    sg->setSelectionMode(QAbstractItemView::ContiguousSelection);
    sg->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sg->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The 31 days scroll where the screen is too low for them; the dates keep their width then.
    sg->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A maximum above 0 means that some rows do not fit and the bar is shown. The table then grows
    // by the bar's width, for example from 165 to 182 for a bar of 17, and shrinks back when the
    // range returns to 0.
    connect(sg->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int max) {
        sg->setFixedWidth(165 + (max > 0 ? sg->verticalScrollBar()->sizeHint().width() : 0));
    });
    sg->setItemDelegateForColumn(0, new WeekdayDelegate(sg));
    QFont big = sg->font();
    big.setPixelSize(16);
    sg->setFont(big);
    sg->setMouseTracking(true);
    // An item view receives its mouse events at the viewport, so a filter on the table itself
    // would not see the moves. Mouse tracking makes them arrive with no button pressed as well.
    sg->viewport()->installEventFilter(this);
    connect(sg->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { show_day_count(); });

    QFont huge = font();
    huge.setPixelSize(32);
    l_days_title = new QLabel(QStringLiteral("Дней"), this);
    l_days_title->setAlignment(Qt::AlignCenter);
    l_days_title->setFont(huge);
    l_days = new QLabel(QStringLiteral("?"), this);
    l_days->setObjectName(QStringLiteral("l_days"));
    l_days->setAlignment(Qt::AlignCenter);
    l_days->setFont(huge);
    b_Cancel = new QPushButton(QStringLiteral("Отмена"), this);
    b_Ok = new QPushButton(QStringLiteral("OK"), this);
    b_Ok->setDefault(true);
    connect(b_Ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(b_Cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* panel = new QVBoxLayout;
    panel->addStretch(1);
    panel->addWidget(l_days_title);
    panel->addWidget(l_days);
    panel->addStretch(1);
    panel->addWidget(b_Ok);
    panel->addWidget(b_Cancel);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(sg);
    layout->addLayout(panel);
    FitIntoScreen(this, parent);
}

void TFormSelectPeriod::fill_days(const QDate& report_date, const QDateTime& from, const QDateTime& to)
{
    // The report date itself is the last row: 30 days back from the 31st is the 1st, which becomes
    // row 0. The dialog can be filled again, as setItem() deletes the item it replaces.
    first_day = report_date.addDays(-31 + 1);
    period_from = from;
    period_to = to;
    for (int r = 0; r < 31; ++r) {
        const QDate day = first_day.addDays(r);
        sg->setItem(r, 0, new QTableWidgetItem(FormatWeekday(day)));
        sg->setItem(r, 1, new QTableWidgetItem(QStringLiteral("  ") + day.toString(QStringLiteral("dd.MM.yyyy"))));
    }
    // Dates outside the table give offsets below 0 or above 30, which select_rows pulls to the
    // nearest end.
    select_rows(int(first_day.daysTo(from.date())), int(first_day.daysTo(to.date())));
    show_day_count();
}

// Returns the lowest and highest selected row, or -1 for both when nothing is selected. The order
// of selectedRows() is not relied on, hence the search for both ends.
std::pair<int, int> TFormSelectPeriod::selected_rows() const
{
    const auto rows = sg->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return {-1, -1};
    int first = rows.front().row(), last = first;
    for (const auto& r : rows) {
        first = std::min(first, r.row());
        last = std::max(last, r.row());
    }
    return {first, last};
}

void TFormSelectPeriod::select_rows(int first, int last)
{
    // first is clamped before last because it is the lower bound for last. Rows -5 and 40 become 0
    // and 30, while 12 and 7 become the single day 12.
    first = std::clamp(first, 0, 30);
    last = std::clamp(last, first, 30);
    sg->clearSelection();
    // NoUpdate moves the current cell without touching the selection, which is set as one block
    // below.
    sg->setCurrentCell(last, 1, QItemSelectionModel::NoUpdate);
    const QItemSelection range(sg->model()->index(first, 0), sg->model()->index(last, 1));
    sg->selectionModel()->select(range, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void TFormSelectPeriod::show_day_count()
{
    const auto [first, last] = selected_rows();
    // Both ends count, so rows 3 to 9 make 7 days.
    l_days->setText(first < 0 ? QStringLiteral("0") : QString::number(last - first + 1));
    b_Ok->setEnabled(first >= 0);
}

void TFormSelectPeriod::done(int result)
{
    if (result == QDialog::Accepted) {
        const auto [first, last] = selected_rows();
        // Both ends are set to midnight, so period_to is the start of the last day, not its end.
        // On cancel the values from fill_days stay as they were.
        if (first >= 0) {
            period_from = QDateTime(first_day.addDays(first), QTime(0, 0));
            period_to = QDateTime(first_day.addDays(last), QTime(0, 0));
        }
    }
    QDialog::done(result);
}

bool TFormSelectPeriod::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == sg->viewport() && event->type() == QEvent::MouseMove)
        show_day_count();
    // The move is only observed here; the base result lets it go on to the table, which needs it
    // for selecting by dragging.
    return QDialog::eventFilter(watched, event);
}

// Returns true only when OK was pressed and a date differs; otherwise from and to stay untouched,
// including their times.
bool SelectPeriod(TFormSelectPeriod& dialog, const QDate& report_date, QDateTime& from, QDateTime& to)
{
    dialog.fill_days(report_date, from, to);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Only the dates are compared, so a from at 08:30 on the same day is no change. A period that
    // began before the first row was cut to fit the table, so OK alone already counts as a change
    // there.
    if (dialog.period_from.date() == from.date() && dialog.period_to.date() == to.date())
        return false;
    from = dialog.period_from;
    to = dialog.period_to;
    return true;
}

} // namespace kel::shortage
