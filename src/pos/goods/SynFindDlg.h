#pragma once
// "Поиск синонимов": the one-line dialog in which the cashier types a goods name to be looked up
// among the goods' other names.
//   QString text = current;  if (TfrmSynFindDlg::Exec(text)) Search(text);
#include "foundation/forms/FrmBase.h"

class QLineEdit;

namespace kel::pos {

class TfrmSynFindDlg : public TfrmAnketa {
    Q_OBJECT
public:
    explicit TfrmSynFindDlg(QWidget* owner = nullptr);

    // The box starts with Text; on OK Text is the trimmed text typed and the result is true.
    static bool Exec(QString& Text);

    QLineEdit* edText;
};

} // namespace kel::pos
