/*
 * Fills a refund bill's payment parts from the sale it refers to, then pays the money back and
 * posts the bill as paid. Exec runs Prepare before showing the window: Prepare reads the sale
 * through qrSale and leaves the bill row in edit state, so the window shows the computed split. OK
 * goes through actOkExecute, which works on that same row. If the window ends any other way, or an
 * error escapes, Exec cancels the row's edits.
 */
#include "PayReturnDlg.h"

#include "AvansRep.h"
#include "PayCancelDlg.h"
#include "bank/BankDM.h"
#include "foundation/KelConst.h"
#include "foundation/KelExcept.h"
#include "foundation/db/DataSet.h"
#include "foundation/db/IBCQueryEx.h"
#include "foundation/dict/DicList.h"
#include "receipt/Bill.h"
#include "sale/PosDM.h"
#include "receipt/PosSaleHooks.h"
#include "receipt/SaleDialogs.h"

#include <algorithm>
#include <memory>

namespace kel::pos {

TfrmPayReturnDlg::TfrmPayReturnDlg(TDataSet* bill, QWidget* owner) : TfrmBillMoneyDlg(bill, true, owner)
{
    setObjectName(QStringLiteral("frmPayReturnDlg"));
    setWindowTitle(QStringLiteral("Возврат оплаты"));
    // E_REFUNDED: what the paid refunds of the sale other than this bill gave back electronically.
    qrSale = NewDicQuery(this, QStringLiteral("qrSale"), {
        QStringLiteral("select b.CACHE_PAY, b.E_PAY, b.AVANS_PAY, b.EPAYMENT, b.AVANS_ID, b.BANK_TRAN,"),
        QStringLiteral("iif(a.E_PAY>0, a.EPAYMENT, 1) as APAYMENT,"),
        QStringLiteral("(select coalesce(sum(rb.E_PAY), 0) from DOCS rd"),
        QStringLiteral("  inner join BILLS rb on rb.DOC_ID=rd.DOC_ID"),
        QStringLiteral("  where rd.REF_ID=b.DOC_ID and rd.SUBTYPE in (41, 42) and rb.PAID=1"),
        QStringLiteral("    and rd.STATUS<>3 and rd.DOC_ID<>:DOC_ID) as E_REFUNDED"),
        QStringLiteral("from bills b"),
        QStringLiteral("left outer join bills a on a.DOC_ID=b.AVANS_ID"),
        QStringLiteral("where b.DOC_ID=:REF_ID")});
}

void TfrmPayReturnDlg::Prepare()
{
    TBill bill(FBill);
    qrSale->Close();
    qrSale->Prepare();
    qrSale->ParamByName(u"DOC_ID")->SetValue(bill.DocID());
    qrSale->ParamByName(u"REF_ID")->SetValue(bill.RefID());
    qrSale->Open();
    // Checked before the bill enters edit state, so a missing sale leaves the row unchanged. The
    // query is closed by hand because the throw skips the close at the end.
    if (qrSale->IsEmpty()) {
        qrSale->Close();
        throw Exception(QStringLiteral("Чек продажи %1 не найден").arg(bill.RefID()));
    }
    auto sale = [this](const char* name) { return qrSale->FBN(QString::fromLatin1(name)); };
    auto own = [this](const char* name) { return FBill->FBN(QString::fromLatin1(name)); };
    // A null in the sale stays null in the bill instead of turning into zero.
    const auto copy = [&](const char* name) {
        TField* from = sale(name);
        if (from->IsNull())
            own(name)->Clear();
        else
            own(name)->SetValue(from->Value());
    };
    FBill->Edit();
    if (bill.BillType() == btCancel) {
        // The annulment repays exactly as the sale was paid; the card cancel finds the sale's
        // operation by its reference.
        for (const char* name : {"CACHE_PAY", "E_PAY", "EPAYMENT", "AVANS_PAY", "AVANS_ID", "BANK_TRAN"})
            copy(name);
    } else {
        // A part not set further down must not keep an old value. AVANS_PAY stays zero for a
        // return: an advance is repaid by card or in cash, not restored.
        for (const char* name : {"CACHE_PAY", "E_PAY", "AVANS_PAY"})
            own(name)->SetAsMoney(Money());
        own("BANK_TRAN")->Clear();
        own("EPAYMENT")->Clear();
        const auto money = [&](const char* name) { return sale(name)->IsNull() ? Money() : sale(name)->AsMoney(); };
        const Money asum = bill.ASum();
        const Money saleEPay = money("E_PAY");
        const Money saleAvans = money("AVANS_PAY");
        // The query gives 1 when the advance had no electronic part and also when the sale had no
        // advance, so only a kind above 1 is treated as card money.
        const int advanceKind = sale("APAYMENT")->IsNull() ? 1 : sale("APAYMENT")->AsInteger();
        // The card gets back at most what it paid for the sale (itself or through the advance)
        // less what earlier refunds of the sale gave back to it; a terminal refuses a refund
        // above the operation it reverses, and money paid in cash goes back in cash.
        Money paidByCard;
        int kind = 0;
        if (saleEPay > Money()) {
            paidByCard = saleEPay;
            kind = sale("EPAYMENT")->AsInteger();
        } else if (saleAvans > Money() && advanceKind > 1) {
            paidByCard = saleAvans;
            kind = advanceKind;
        }
        // Example: the card paid 1000 and earlier refunds returned 700, so 300 is left. A return
        // of 500 then puts 300 in E_PAY and 200 in CACHE_PAY. The max keeps the limit from going
        // below zero.
        const Money cardLeft = std::max(Money(), paidByCard - money("E_REFUNDED"));
        const Money card = std::min(asum, cardLeft);
        if (card > Money()) {
            own("E_PAY")->SetAsMoney(card);
            own("EPAYMENT")->SetAsInteger(kind);
        }
        own("CACHE_PAY")->SetAsMoney(asum - card);
    }
    qrSale->Close();
}

void TfrmPayReturnDlg::actOkExecute()
{
    TBill bill(FBill);
    // Takes over values still held in the controls, so the sums tested below are the ones on
    // screen.
    if (FBill->State() == dsEdit || FBill->State() == dsInsert)
        FBill->UpdateRecord();
    // A refund the terminal made in this dialog is never asked for again: OK only posts.
    if (!MoneyMoved()) {
        // The drawer is checked before the terminal is used, so this refusal comes while no card
        // money has moved.
        if (bill.CachePaySum() > Money() && bill.CachePaySum() > NeedPos().CacheSum())
            throw EUserError(QStringLiteral("Сумма возврата наличными превышает наличность в кассе"));
        FBill->Edit();
        if (bill.EPaySum() > Money() && BankPayment())
            RefundThroughTerminal(bill);
    }
    FBill->Edit();
    FBill->FBN(u"PAID")->SetAsBoolean(true);
    bill.SetPayment();
    FBill->Post();
    // Cleared only once the post has succeeded. If Post throws, a flag that was set stays set, and
    // the next OK skips the terminal.
    SetMoneyMoved(false);
    SetModalResult(mrOk);
}

bool TfrmPayReturnDlg::Exec(TDataSet* bill)
{
    auto* dlg = CreateForm<TfrmPayReturnDlg>(bill);
    std::unique_ptr<TfrmPayReturnDlg> owner(dlg);
    bool ok = false;
    try {
        dlg->Prepare();
        ok = dlg->ShowModal() == mrOk;
    } catch (...) {
        // Prepare may already have put the row in edit state, so its changes are undone before the
        // error goes on to the caller.
        TBill(bill).Cancel();
        throw;
    }
    if (!ok)
        TBill(bill).Cancel();
    return ok;
}

void RegisterRefundDialogs()
{
    SaleHooks().PayReturnExec = [](TDataSet* bill) { return TfrmPayReturnDlg::Exec(bill); };
    RegisterSaleDialog(QString::fromLatin1(kPayCancelDlg),
                       [](QWidget*, TSaleDialogArgs& args) { return TfrmPayCancelDlg::Exec(args.Bill); });
    RegisterSaleDialog(QString::fromLatin1(kAvansRepDlg), [](QWidget*, TSaleDialogArgs&) {
        TfrmAvansRep::Exec();
        return true;
    });
}

} // namespace kel::pos
