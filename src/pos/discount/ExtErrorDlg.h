#pragma once
// The error dialog of an outside service: the service's name as caption, the failure's text
// for the user, the service's support contacts, and the buttons the calling module offers
// (OK, "Отмена", "Повторить", "Отключить"). Every loyalty module shows its failures here.
//   if (TfrmExtErrorDlg::ShowAskRetry(e, DisplayName(), SupportText())) goto retry;
//   TfrmExtErrorDlg::ShowError(e, DisplayName(), SupportText());
#include "foundation/forms/FrmBase.h"

#include <QFlags>
#include <QString>

#include <exception>

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace kel::pos {

enum TExtDlgButton { mbOK = 0x1, mbCancel = 0x2, mbRetry = 0x4, mbIgnore = 0x8 };
Q_DECLARE_FLAGS(TExtDlgButtons, TExtDlgButton)
Q_DECLARE_OPERATORS_FOR_FLAGS(TExtDlgButtons)

// Modal results beyond those of FrmBase.h.
inline constexpr int mrRetry = 4;
inline constexpr int mrIgnore = 5;

class TfrmExtErrorDlg : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmExtErrorDlg(QWidget* owner = nullptr);
    ~TfrmExtErrorDlg() override;

    // Shows the failure modally with the buttons of the set; the modal result.
    static int Show(const std::exception& E, const QString& ExtName, TExtDlgButtons Buttons, const QString& Support);
    // "Отмена" and "Повторить": true when the user chose to try again.
    static bool ShowAskRetry(const std::exception& E, const QString& ExtName, const QString& Support);
    // OK alone.
    static void ShowError(const std::exception& E, const QString& ExtName, const QString& Support);

    // Fills the dialog as Show does before it shows it.
    void Fill(const std::exception& E, const QString& ExtName, TExtDlgButtons Buttons, const QString& Support);
    int ShowModal();
    int ModalResult() const { return FModal.Result(); }
    void SetModalResult(int r) { FModal.SetResult(this, r); }
    bool Warning() const { return FWarning; }
    // The window's height with the support box shown.
    static constexpr int FullHeight = 254;

    QLabel* Image;
    QPlainTextEdit* ErrText;
    QGroupBox* gbSupport;
    QPlainTextEdit* SupportText;
    QPushButton* btnOK;
    QPushButton* btnRetry;
    QPushButton* btnCancel;
    QPushButton* btnOffline;

protected:
    void FormShow() override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QWidget* FActive = nullptr;
    bool FWarning = false;
    TModalLoop FModal;
};

// The memo gets a vertical scroll bar exactly when its lines take more height than it has.
void FitScrollBar(QPlainTextEdit* memo);

} // namespace kel::pos
