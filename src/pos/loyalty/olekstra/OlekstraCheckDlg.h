#pragma once
// "Олекстра Контрольные вопросы": the control questions the programme asks about a card, one
// row each, answered yes or no by the cashier.
//   if (!TfrmOlekstraCheckDlg::Exec(questions)) ...   // some question not answered yes
#include "OlekstraListDlg.h"

#include <QStringList>

namespace kel::pos {

class TDBGridEh;
class TMemTable;

class TfrmOlekstraCheckDlg : public TfrmOlekstraListDlg {
    Q_OBJECT
public:
    explicit TfrmOlekstraCheckDlg(QWidget* owner = nullptr);
    ~TfrmOlekstraCheckDlg() override;

    // One row per question (YES false), shown modally; true when no row has YES false, however
    // the window was closed.
    static bool Exec(const QStringList& Questions);

    void Fill(const QStringList& Questions);
    // True when every row's YES is set.
    bool AllYes();

    TMemTable* tbCheck;
    TDBGridEh* grCheck;

protected:
    void FormShow() override;
};

} // namespace kel::pos
