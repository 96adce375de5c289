#pragma once
// The plan search: the plan rows of the shortage-percent grid filtered by typed words; the
// highlighted plan's row becomes the grid's current row at once, while the dialog is open.
//   FormSearch->grid = sg_defect;  FormSearch->plan_rows.push_back({name, row});  FormSearch->exec();
#include <QDialog>
#include <QPointer>

#include <utility>
#include <vector>

class QLineEdit;
class QListWidget;

namespace kel::shortage {

class StringGrid;

class TFormSearch : public QDialog {
    Q_OBJECT
public:
    explicit TFormSearch(QWidget* parent = nullptr);

    void FormShow();
    void e_filterChange();
    void ListBox1Click();
    // Up and Down from the field: the highlight moves one entry, not past either end.
    void move_highlight(int step);

    std::vector<std::pair<QString, int>> plan_rows;   // plan name, its row in grid
    QPointer<StringGrid> grid;

    QLineEdit* e_filter = nullptr;
    QListWidget* ListBox1 = nullptr;

public slots:
    void done(int result) override;   // FormClose

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow(int list_row);
};

// The program's search window, made at start and reused.
extern QPointer<TFormSearch> FormSearch;

} // namespace kel::shortage
