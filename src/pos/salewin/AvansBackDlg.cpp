#include "AvansBackDlg.h"

#include "DialogError.h"
#include "bank/BankDM.h"
#include "foundation/KelExcept.h"
#include "foundation/Logger.h"
#include "foundation/db/DataSet.h"
#include "sale/Bill.h"

#include <memory>

namespace kel::pos {

TfrmAvansBackDlg::TfrmAvansBackDlg(TDataSet* bill, QWidget* owner) : TfrmBillMoneyDlg(bill, false, owner)
{
    setObjectName(QStringLiteral("frmAvansBackDlg"));
    setWindowTitle(QStringLiteral("Возврат аванса"));
}

void TfrmAvansBackDlg::actOkExecute()
{
    TBill bill(FBill);
    bool refundedNow = false;
    try {
        FBill->Edit();
        if (!FRefunded && bill.EPaySum() > Money() && BankPayment()) {
            if (!dmBank)
                throw Exception(SGlobalNotInit.arg(QStringLiteral("dmBank")));
            QString tran = bill.BankTran();
            dmBank->Pay(bill, tran);
            bill.SetBankTran(tran);
            refundedNow = true;
            FRefunded = true;
        }
        FBill->Post();
        FRefunded = false;
        SetModalResult(mrOk);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (refundedNow) {
            // Refunded but not stored: the refund is cancelled at once.
            try {
                dmBank->AlertCancel();
                FRefunded = false;
                bill.SetBankTran(QString());
            } catch (const std::exception& e) {
                TLogger::LogExcept(e, QStringLiteral("Отмена возврата аванса по карте"));
                ShowDialogError(std::current_exception());
            }
        }
        // A refund that stands can only be stored: leaving would drop its reference.
        SetMoneyMoved(FRefunded);
        std::rethrow_exception(error);
    }
}

bool TfrmAvansBackDlg::Exec(TDataSet* bill)
{
    auto* dlg = CreateForm<TfrmAvansBackDlg>(bill);
    std::unique_ptr<TfrmAvansBackDlg> owner(dlg);
    const bool ok = dlg->ShowModal() == mrOk;
    if (!ok) {
        const bool refunded = dlg->FRefunded;
        TBill(bill).Cancel();
        if (refunded && dmBank)
            dmBank->AlertCancel();
    }
    return ok;
}

} // namespace kel::pos
