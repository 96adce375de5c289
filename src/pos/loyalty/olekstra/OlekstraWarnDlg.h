#pragma once
// "Олекстра Предупреждения": the programme's warnings of a calculation, each with what it is
// about (a line's goods, or "Чеку в целом").
//   TfrmOlekstraWarnDlg::Exec(entries);   // "<line>\b<text>\b<goods>" each
#include "foundation/forms/FrmBase.h"

#include <QStringList>

class QPushButton;

namespace kel::pos {

class TDBGridEh;
class TMemTable;

class TfrmOlekstraWarnDlg : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmOlekstraWarnDlg(QWidget* owner = nullptr);
    ~TfrmOlekstraWarnDlg() override;

    static void Exec(const QStringList& Entries);

    void Fill(const QStringList& Entries);
    int ShowModal();

    TMemTable* tbWarn;
    TDBGridEh* grWarn;
    QPushButton* btnOK;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    TModalLoop FModal;
};

} // namespace kel::pos
