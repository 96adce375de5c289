#pragma once
// "Банк настройки": the node's bank type (shown only) and its bank-offline switch, edited by a
// user with full right on the register settings task and shown read-only to others. The change
// takes effect at the next start.
//   if (TfrmBankDlg::Exec()) ... offer the restart ...
#include "uiframework/anketa/AnketaDb.h"

namespace kel::pos {

class TIBCQueryEx;
class TDBEditEh;
class TDBCheckBoxEh;

class TfrmBankDlg : public TfrmAnketaDb {
    Q_OBJECT
public:
    explicit TfrmBankDlg(QWidget* owner = nullptr);
    ~TfrmBankDlg() override;

    // Creates the dialog for this node, runs it and frees it before returning; true when the
    // stored bank-offline switch now differs from the module's (logged).
    static bool Exec();

    TIBCQueryEx* qrPos;
    TDBEditEh* edBANK_TYPE;
    TDBCheckBoxEh* cbBANK_OFFLINE;
};

} // namespace kel::pos
