#pragma once
// "Описание товара": the stored description of one goods item (MEDINFO) in a read-only rich
// text view, the goods name in the status bar. The stock list and the pre-order price list
// open it for their current row with F2.
//   TfrmMedInfo::ShowInfo(medId);           // modal; the window frees itself when closed
#include "foundation/forms/FrmBase.h"

class QLabel;
class QStatusBar;
class QTextEdit;

namespace kel::pos {

class TIBCQueryEx;

class TfrmMedInfo : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmMedInfo(QWidget* owner = nullptr);
    ~TfrmMedInfo() override;

    // Fills a new window for the goods and shows it modally; it is freed when it closes.
    static void ShowInfo(qint64 medId, QWidget* owner = nullptr);

    // Reads the goods' name and description into the window (no showing).
    void LoadInfo(qint64 medId);
    // Shows the window modally until Escape or a close.
    int ShowModal();

    // The goods name shown in the status bar's one panel.
    QString StatusText() const;

    QTextEdit* MedInfo;
    QStatusBar* StatusBar;
    QAction* actClose;
    TIBCQueryEx* qrMedInfo;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    QLabel* FNamePanel;
    TModalLoop FModal;
};

// The text shown when the goods has no description.
QString NoMedInfoText();

} // namespace kel::pos
