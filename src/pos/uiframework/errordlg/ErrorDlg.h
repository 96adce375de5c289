#pragma once
// The error dialog: every exception that reaches the program's exception handler is shown
// here. The user's part of a two-part message is the text, the technical part waits behind
// "Подробно"; warnings have their own caption, icon and beep; a fatal error says that the
// program will end and, like any non-user error under the switch "debug", offers "Отправить":
// an error report with the program log attached, through the desktop's mail program.
//   TfrmErrorDlg::ShowException(e);        // modal; returns when the user closed it
// By default the dialog is a message box with the details behind its "Подробно" button; the
// switch "xp" selects the program's own form below.
#include "foundation/forms/FrmBase.h"

#include <QString>

#include <exception>

class QAction;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace kel::pos {

// How an exception is shown: everything ShowException decides before it shows anything.
struct TErrorDlgView {
    bool Show = false;           // false: nothing is shown (empty text, ECloseAppSilent)
    QString Caption;             // "Ошибка" or "Предупреждение"
    QString Text;                // the user's part (and the closing notice when fatal)
    QString Details;             // the technical part of a two-part message, else empty
    bool DetailsButton = false;  // "Подробно" shown: the message has two parts
    bool SendButton = false;     // "Отправить" shown
    bool Warning = false;        // warning icon and beep instead of the error ones
    bool OwnForm = false;        // the program's own form instead of the message box
};

inline const QString ErrorDlgFatalNotice = QStringLiteral("\r\n\r\nПрограмма будет завершена!");

// debug, xp: the command-line switches of the same names.
TErrorDlgView ErrorDlgView(const std::exception& e, bool debug, bool xp);

class TfrmErrorDlg : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmErrorDlg(QWidget* owner = nullptr);
    ~TfrmErrorDlg() override;

    // Shows e modally (the decision of ErrorDlgView with the program's switches); the dialog
    // is freed whatever happens.
    static void ShowException(const std::exception& e);

    // Fills the form from the decision; the exception is the one the report describes.
    void Fill(const TErrorDlgView& view, const std::exception* e);
    // Shows the form modally until it closes.
    void ShowModal();

    bool DetailsVisible() const { return FDetailsVisible; }
    void SetDetailsVisible(bool value);
    int FullHeight() const { return FFullHeight; }

    // Sends the error report of the exception shown; a failure is shown as an error.
    void btnSendClick();
    // A button of the message box: "Отправить" (mrRetry) sends the report.
    void TaskDlgButtonClicked(int modalResult);
    static constexpr int mrRetry = 4;
    void btnDetailsClick() { SetDetailsVisible(!FDetailsVisible); }

    QWidget* plTop;
    QWidget* plIcon;
    QLabel* Icon;
    QPlainTextEdit* TextMemo;
    QPlainTextEdit* DetailsMemo;
    QWidget* plButtons;
    QPushButton* btnDetails;
    QPushButton* btnSend;
    QPushButton* btnOk;
    QAction* actScanner;

    // The message-box form of the dialog (what the desktop's task dialog was): built, shown
    // and freed by ShowException; tests find it as the active modal widget.
    static constexpr const char* TaskDlgName = "TaskDlg";

protected:
    void FormCreate() override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void ExecTaskDlg(const TErrorDlgView& view);

    bool FDetailsVisible = true;
    int FFullHeight = 0;
    const std::exception* FExcept = nullptr;
    TModalLoop FModal;
};

} // namespace kel::pos
