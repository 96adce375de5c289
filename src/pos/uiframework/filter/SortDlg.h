#pragma once
// The "Сортировка" dialog: the fields not in the order on the left (by name), the order on the
// right (numbered rows, dragged by their number; a check means descending).
#include "foundation/forms/FrmBase.h"

class QCheckBox;
class QToolButton;

namespace kel::pos {

class TfrGridList;

class TfrmSortDlg : public TfrmAnketa {
    Q_OBJECT
public:
    explicit TfrmSortDlg(QWidget* owner = nullptr);

    TfrGridList* AllCols;
    TfrGridList* SortCols;
    QToolButton* btnAdd;
    QToolButton* btnDelete;
    QToolButton* btnClear;
    QCheckBox* cbSaveSort;
    QCheckBox* cbResetSort;

    // A field offered in the dialog: its name is the object's name.
    QObject* FieldItem(const QString& fieldName);
    static QString FieldOf(const QObject* item) { return item ? item->objectName() : QString(); }

    void AddClick();      // the current field to the end of the order, ascending
    void DeleteClick();   // the current order row back to the fields
    void ClearClick();    // every order row back

private:
    void BackToAll(QObject* item);
    void RowDragged(int logical, int oldVisual, int newVisual);
};

} // namespace kel::pos
