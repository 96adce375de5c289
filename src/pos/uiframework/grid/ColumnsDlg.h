#pragma once
// "Колонки таблицы": chooses which columns of a grid are visible and in what order. All columns
// with a field are listed on the left by title (the chosen ones in blue), the visible ones on
// the right in grid order; on OK the grid shows exactly the right-hand list, in its order.
//   if (TfrmColumnsDlg::ExecDlg(grid)) SaveGrid();
#include "foundation/forms/FrmBase.h"
#include "foundation/forms/ProfileDlg.h"

#include <QPointer>

#include <vector>

class QToolButton;

namespace kel::pos {

class TDBGridEh;
class TGridColumn;

class TfrmColumnsDlg : public TfrmAnketa {
    Q_OBJECT
public:
    explicit TfrmColumnsDlg(QWidget* owner = nullptr);

    static bool ExecDlg(TDBGridEh* grid);
    // Lists the grid's columns, shows the dialog; on OK the grid takes the chosen columns.
    bool Exec(TDBGridEh* grid);

    QWidget* plLeft;
    QWidget* plRight;
    QWidget* plBar;
    TfrGridList* frAll;
    TfrGridList* frVisible;
    QToolButton* btnClear;
    QToolButton* btnDelete;
    QToolButton* btnAdd;
    QToolButton* btnUp;
    QToolButton* btnDown;

    // The steps of Exec, for the window's own use and its tests.
    void LoadColumns(TDBGridEh* grid);
    void ApplyColumns();
    // The chosen columns in list order.
    std::vector<TGridColumn*> VisibleColumns() const;
    bool IsChosen(const TGridColumn* column) const;
    bool IsChosenField(const QString& fieldName) const;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void AddClick();
    void DeleteClick();
    void ClearClick();
    // Moves the current row of the visible list from one place to another.
    void MoveVisible(int from, int to);
    QObject* RefOf(TGridColumn* column);
    TGridColumn* ColumnOf(const QObject* ref) const;

    // Columns are held by field name: the grid may build its columns anew while the dialog is
    // open (a reset of its rows), and a name finds the column that stands for the field then.
    QPointer<TDBGridEh> FGrid;
    QStringList FVisible;
    std::vector<QObject*> FRefs;   // one holder per listed column, owned by the dialog
};

} // namespace kel::pos
