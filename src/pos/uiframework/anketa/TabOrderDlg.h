#pragma once
// The dialog in which the user orders the controls of one container and chooses which of them
// Tab stops at. Rows can be moved with the buttons or dragged by their number; the reset box
// brings back the form's own order.
//   auto* dlg = new TfrmTabOrderDlg(form);  bool reset;  if (dlg->Exec(container, reset)) ...
#include "TabContainer.h"

#include "foundation/forms/FrmBase.h"
#include "foundation/forms/ProfileDlg.h"

class QCheckBox;
class QToolButton;

namespace kel::pos {

// The name the dialog shows for a control: the caption of the attached label of a data-aware
// edit whose label shows; its Caption (a button's text, a group box's title, a tab page's tab
// text); the display label of its DataField in its DataSource; its object name.
QString TabDisplayName(QWidget* control);

class TfrmTabOrderDlg : public TfrmAnketa {
    Q_OBJECT
public:
    explicit TfrmTabOrderDlg(QWidget* owner = nullptr);
    // Shows the container's states; on OK the container takes the rows' order and checks and
    // reset the reset box's state. The dialog deletes itself when it closes.
    bool Exec(TTabContainer& container, bool& reset);

    TfrGridList* frGrid;
    QToolButton* btnUp;
    QToolButton* btnDown;
    QCheckBox* cbReset;

private:
    void RowDragged(int logical, int oldVisual, int newVisual);
};

} // namespace kel::pos
