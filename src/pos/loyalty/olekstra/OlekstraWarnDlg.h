#pragma once
// "Олекстра Предупреждения": the programme's warnings of a calculation, each with what it is
// about (a line's goods, or "Чеку в целом").
//   TfrmOlekstraWarnDlg::Exec(entries);   // "<line>\b<text>\b<goods>" each
#include "OlekstraListDlg.h"

#include <QStringList>

namespace kel::pos {

class TDBGridEh;
class TMemTable;

class TfrmOlekstraWarnDlg : public TfrmOlekstraListDlg {
    Q_OBJECT
public:
    explicit TfrmOlekstraWarnDlg(QWidget* owner = nullptr);
    ~TfrmOlekstraWarnDlg() override;

    static void Exec(const QStringList& Entries);

    void Fill(const QStringList& Entries);

    TMemTable* tbWarn;
    TDBGridEh* grWarn;
};

} // namespace kel::pos
