#pragma once
// The report-period dialog: the 31 days ending at the report date, weekends tinted, the period
// a range of selected rows, and the count of selected days.
//   QDateTime from = ..., to = ...;
//   if (SelectPeriod(dialog, report_date, from, to)) window.set_period(from, to);
#include <QDate>
#include <QDateTime>
#include <QDialog>

class QLabel;
class QPushButton;
class QTableWidget;

namespace kel::shortage {

class TFormSelectPeriod : public QDialog {
    Q_OBJECT
public:
    explicit TFormSelectPeriod(QWidget* parent = nullptr);

    void fill_days(const QDate& report_date, const QDateTime& from, const QDateTime& to);
    void show_day_count();
    // The rows of the current selection (first, last); (-1, -1) without one.
    std::pair<int, int> selected_rows() const;
    void select_rows(int first, int last);

    QDate first_day;
    QDateTime period_from;
    QDateTime period_to;

    QTableWidget* sg = nullptr;
    QLabel* l_days_title = nullptr;
    QLabel* l_days = nullptr;
    QPushButton* b_Cancel = nullptr;
    QPushButton* b_Ok = nullptr;

    static const QColor kWeekendColor;

protected:
    void done(int result) override;   // FormClose: takes the selection on OK
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Runs the dialog; true when the user confirmed a period whose first or last day differs.
bool SelectPeriod(TFormSelectPeriod& dialog, const QDate& report_date, QDateTime& from, QDateTime& to);

} // namespace kel::shortage
