#pragma once
// The list of a window's print forms with a check box each: the checked ones are shown in the
// print menu.
//   if (TfrmPrintFormSet::Exec(list)) store(list.Invisibles());
#include "foundation/forms/FrmBase.h"

namespace kel::pos {

class TfrGridList;
class TReportList;

class TfrmPrintFormSet : public TfrmAnketa {
    Q_OBJECT
public:
    explicit TfrmPrintFormSet(TReportList& list, QWidget* owner = nullptr);

    // On OK each form's Visible is its check box.
    static bool Exec(TReportList& list);

    TfrGridList* frGrid;

protected:
    void OkClick() override;

private:
    TReportList& FList;
};

} // namespace kel::pos
