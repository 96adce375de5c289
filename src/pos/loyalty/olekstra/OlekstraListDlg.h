#pragma once
// What the Olekstra windows of a calculation share: rows of text in a grid, three text lines a
// row, and "OK" (also Enter in the grid) that closes the modal window; a row still being edited
// is kept when it closes.
//   class TfrmOlekstraXDlg : public TfrmOlekstraListDlg { ... };   // builds its grid, then LayOut(grid)
#include "foundation/forms/FrmBase.h"

class QPushButton;

namespace kel::pos {

class TDBGridEh;
class TMemTable;

class TfrmOlekstraListDlg : public TfrmBase {
    Q_OBJECT
public:
    ~TfrmOlekstraListDlg() override;

    int ShowModal();

    QPushButton* btnOK = nullptr;

protected:
    TfrmOlekstraListDlg(const char* Name, const QString& Title, int Width, int Height, QWidget* owner);

    // The grid over Rows above "OK"; Enter in the grid is "OK".
    void LayOut(TDBGridEh* Grid, TMemTable* Rows);

    void closeEvent(QCloseEvent* e) override;

private:
    TMemTable* FRows = nullptr;
    TModalLoop FModal;
};

} // namespace kel::pos
