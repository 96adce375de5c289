#pragma once
// "Ручной ввод штрих-кода": the cashier types a code the scanner could not read (a goods
// barcode, a card number, a marking code). Marking codes must be typed, not pasted: unless the
// organisation allows manual marking codes (TAG_MANUAL_INPUT) or the program runs with the
// "develop" switch, both clipboards (the ordinary one and X11's selection) are emptied when the
// dialog opens and drops onto the box are refused. The marking utility refuses to send codes
// while a window of class "TfrmBarCodeDlg" is open, so the class name is an interface.
//   QString code;  if (TfrmBarCodeDlg::Exec(code)) AddManualCode(code);
#include "foundation/forms/FrmBase.h"

class QLabel;
class QLineEdit;

namespace kel::pos {

// Code typed by hand may come from the clipboard or a drop: the "develop" switch or the
// organisation's TAG_MANUAL_INPUT.
bool ManualCodePasteAllowed();
// The text without any character from code 0 to the blank.
QString CleanBarCode(const QString& text);

class TfrmBarCodeDlg : public TfrmAnketa {
    Q_OBJECT
public:
    explicit TfrmBarCodeDlg(QWidget* owner = nullptr);
    ~TfrmBarCodeDlg() override;

    // Modal; true with the cleaned code when confirmed and something remains. The dialog is
    // freed in every case.
    static bool Exec(QString& code);

    QLabel* lbBarCode;
    QLineEdit* edBarCode;
    QLabel* lbLength;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    bool FPasteAllowed;
};

} // namespace kel::pos
