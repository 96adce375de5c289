#include "PayCancelDlg.h"

#include "bank/BankDM.h"
#include "foundation/KelConst.h"
#include "foundation/KelExcept.h"
#include "foundation/db/DataSet.h"
#include "receipt/Bill.h"

#include <memory>

namespace kel::pos {

TfrmPayCancelDlg::TfrmPayCancelDlg(TDataSet* bill, QWidget* owner) : TfrmBillMoneyDlg(bill, true, owner)
{
    setObjectName(QStringLiteral("frmPayCancelDlg"));
    setWindowTitle(QStringLiteral("Отмена оплаты"));
}

void TfrmPayCancelDlg::CancelCardPayment()
{
    if (!dmBank)
        throw Exception(SGlobalNotInit.arg(QStringLiteral("dmBank")));
    TBill bill(FBill);
    const qint64 docId = bill.DocID();
    if (bill.BillType() != btSale) {
        // A refund or annulment: the money went back to the card. A refund is charged back by
        // its reference; one the journal does not hold (an annulment's cancel of the sale), or one
        // the terminal gave no reference for (a cancel there is one more refund), cannot be
        // undone, and the bill must keep it.
        if (!dmBank->CancelRefund(docId)) {
            const QString reference = bill.BankTran().trimmed().isEmpty()
                                          ? QString()
                                          : QStringLiteral(" (ссылка \"%1\")").arg(bill.BankTran());
            throw EUserError(QStringLiteral("Оплата чека возвращена на карту покупателя%1, "
                                            "отменить этот возврат нельзя. Чек можно только пробить.")
                                 .arg(reference));
        }
        return;
    }
    const TPCLastParams& last = dmBank->LastParams();
    const bool lastIsThisPayment = last.LastDocID == docId && last.LastOperType == otPay
                                   && dmBank->ApprovedPayment(docId).has_value();
    if (lastIsThisPayment)
        dmBank->AlertCancel();
    else
        // By its reference, as an annulment; none in the journal: nothing is left to give back.
        dmBank->CancelPayment(docId);
}

void TfrmPayCancelDlg::actOkExecute()
{
    TBill bill(FBill);
    FBill->Edit();
    if (!MoneyMoved() && bill.EPaySum() > Money()) {
        if (BankPayment()) {
            CancelCardPayment();
            SetMoneyMoved(true);
        }
        bill.SetBankTran(QString());
    }
    FBill->Edit();
    bill.SetBankTran(QString());
    for (const char* name : {"CACHE_PAY", "CACHE_INPUT", "E_PAY"})
        FBill->FBN(QString::fromLatin1(name))->SetAsMoney(Money());
    FBill->FBN(u"EPAYMENT")->Clear();
    FBill->FBN(u"PAID")->SetAsBoolean(false);
    FBill->Post();
    SetMoneyMoved(false);
    SetModalResult(mrOk);
}

bool TfrmPayCancelDlg::Exec(TDataSet* bill)
{
    auto* dlg = CreateForm<TfrmPayCancelDlg>(bill);
    std::unique_ptr<TfrmPayCancelDlg> owner(dlg);
    const bool ok = dlg->ShowModal() == mrOk;
    if (!ok)
        TBill(bill).Cancel();
    return ok;
}

} // namespace kel::pos
