#pragma once
// "Авансы": the advances received at this pharmacy since a date, with what remains of each and
// the pre-order or reservation each was taken for; one with a rest, taken at this node, is paid
// back from here by a user who holds the advance-return task fully. The sale window shows it
// modally.
//   TfrmAvansRep::Exec();
#include "uiframework/reportwin/ReportForm.h"

class QCheckBox;

namespace kel::pos {

class TDBDateTimeEditEh;
class TDBCheckBoxEh;

class TfrmAvansRep : public TfrmReport {
    Q_OBJECT
public:
    explicit TfrmAvansRep(QWidget* owner = nullptr);
    ~TfrmAvansRep() override;

    QString FormKey() const override { return QStringLiteral("frmAvansRep"); }

    // Shows the window modally; it frees itself when closed.
    static void Exec();
    int ShowModal();
    void SetModalResult(int r);

    TDBDateTimeEditEh* edSDATE;       // "С"
    TDBCheckBoxEh* cbONLY_REST;       // "Остаток больше нуля"
    QMenu* miOperations;              // "Операции"
    QToolBar* OperToolBar;
    QAction* actAvansBack;            // "Возврат аванса", Ctrl+Enter
    QAction* actQuit;                 // "Выход", Escape

    void UpdateActions();

protected:
    void LoadParams() override;
    void closeEvent(QCloseEvent* e) override;
    void actAvansBackExecute();

private:
    void BeforeOpenMain();
    bool FReturnRight = false;
    TModalLoop FModal;
};

} // namespace kel::pos
