/*
 * Shows one POSES row in a form built in code and lets a user with full right change its
 * bank-offline switch. The constructor ties a query and two controls to the base form's data
 * source; Exec opens that query for the current node, chooses between editing and viewing, and
 * runs the base form on it. The result comes from comparing the row afterwards with the value the
 * running bank module holds, not from how the form was closed.
 */
#include "BankDlg.h"

#include "BankDM.h"
#include "foundation/KelConst.h"
#include "foundation/Logger.h"
#include "foundation/db/Connect.h"
#include "foundation/db/IBCQueryEx.h"
#include "foundation/logon/UserDM.h"
#include "receipt/KkmSaleModule.h"
#include "uiframework/dbctrls/DBEditsEh.h"

#include <QFormLayout>

#include <memory>

namespace kel::pos {

TfrmBankDlg::TfrmBankDlg(QWidget* owner) : TfrmAnketaDb(owner)
{
    setObjectName(QStringLiteral("frmBankDlg"));
    setWindowTitle(QStringLiteral("Банк настройки"));

    qrPos = new TIBCQueryEx(this);
    qrPos->setObjectName(QStringLiteral("qrPos"));
    qrPos->SetSQL(QStringLiteral("select p.POS_ID, p.BANK_TYPE, p.BANK_OFFLINE\n"
                                 "from POSES p\n"
                                 "where p.POS_ID=:pos_id"));
    // Posted straight to the table; the bank type is never written here.
    qrPos->SetSQLUpdate(QStringLiteral("update POSES set BANK_OFFLINE=:BANK_OFFLINE where POS_ID=:OLD_POS_ID"));
    // Reads go through trRead and the update through trWrite. Without dmConnect the form is still
    // built, but its query is given no connection here.
    if (dmConnect) {
        qrPos->SetConnection(dmConnect->Connect);
        qrPos->SetTransaction(dmConnect->trRead);
        qrPos->SetUpdateTransaction(dmConnect->trWrite);
    }

    auto* form = new QFormLayout(CPanel);
    edBANK_TYPE = new TDBEditEh(CPanel);
    edBANK_TYPE->setObjectName(QStringLiteral("edBANK_TYPE"));
    edBANK_TYPE->SetDataSource(dsData);
    edBANK_TYPE->SetDataField(QStringLiteral("BANK_TYPE"));
    edBANK_TYPE->ControlLabel()->SetCaption(QStringLiteral("Платежная система"));
    edBANK_TYPE->ControlLabel()->SetVisible(true);
    form->addRow(edBANK_TYPE->ControlLabel()->Label(), edBANK_TYPE);
    // The bank type is shown only, in edit mode too.
    Props->OnUpdate = [this](TfrmAnketaDb*) { SetReadOnly(edBANK_TYPE, true, true); };

    cbBANK_OFFLINE = new TDBCheckBoxEh(CPanel);
    cbBANK_OFFLINE->setObjectName(QStringLiteral("cbBANK_OFFLINE"));
    cbBANK_OFFLINE->setText(QStringLiteral("Оффлайн?"));
    cbBANK_OFFLINE->SetDataSource(dsData);
    cbBANK_OFFLINE->SetDataField(QStringLiteral("BANK_OFFLINE"));
    form->addRow(QString(), cbBANK_OFFLINE);
}

TfrmBankDlg::~TfrmBankDlg() = default;

bool TfrmBankDlg::Exec()
{
    // Freed as soon as it has closed: nothing of it outlives the connection it read through.
    std::unique_ptr<TfrmBankDlg> f(CreateForm<TfrmBankDlg>());
    TIBCQueryEx* qrPos = f->qrPos;
    qrPos->OpenWP({NeedKkmSaleModule().PosID()});
    TField* offline = qrPos->FBN(u"BANK_OFFLINE");
    offline->SetRequired(true);
    // Others see the settings but cannot change them.
    if (dmUsers && dmUsers->GetTaskRight(tskPosConfig) == urFull) {
        qrPos->Edit();
        // A null switch starts as false, so the required field has a value even if the user leaves
        // the box alone.
        if (offline->IsNull())
            offline->SetAsBoolean(false);
    }
    bool changed = false;
    // The base class is named because the static Exec of this class hides the inherited one.
    if (f->TfrmAnketaDb::Exec(qrPos)) {
        const bool stored = !offline->IsNull() && offline->AsBoolean();
        // A missing module counts as not offline. With the module at false, storing true returns
        // true; putting it back to false in a later run returns false, as nothing differs any
        // more.
        const bool current = dmBank && dmBank->Offline();
        if (stored != current) {
            TLogger::LogStrTime(QStringLiteral("Банк оффлайн изменен в ") + (stored ? QStringLiteral("True") : QStringLiteral("False")));
            changed = true;
        }
    }
    qrPos->Close();
    return changed;
}

} // namespace kel::pos
