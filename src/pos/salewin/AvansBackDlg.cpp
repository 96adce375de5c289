#include "AvansBackDlg.h"

#include "bank/BankDM.h"
#include "foundation/KelExcept.h"
#include "foundation/Logger.h"
#include "foundation/db/DataSet.h"
#include "receipt/Bill.h"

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
    FBill->Edit();
    // A refund the terminal made in this dialog stands: the next OK only stores the bill, and
    // the dialog cannot be left but by storing it (its reference is never lost).
    if (!MoneyMoved() && bill.EPaySum() > Money() && BankPayment())
        RefundThroughTerminal(bill);
    FBill->Edit();
    FBill->Post();
    SetMoneyMoved(false);
    SetModalResult(mrOk);
}

bool TfrmAvansBackDlg::Exec(TDataSet* bill)
{
    auto* dlg = CreateForm<TfrmAvansBackDlg>(bill);
    std::unique_ptr<TfrmAvansBackDlg> owner(dlg);
    const bool ok = dlg->ShowModal() == mrOk;
    if (!ok)
        TBill(bill).Cancel();
    return ok;
}

} // namespace kel::pos
