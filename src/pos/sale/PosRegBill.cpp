// Bill registration: the road of the main window's bill from "Пробить чек" to a closed bill
// with its fiscal data, every check and hook in a fixed order.
#include "PosDM.h"

#include "receipt/KkmBase.h"
#include "receipt/SaleDialogs.h"
#include "receipt/PosSaleHooks.h"
#include "bank/BankDM.h"
#include "discount/BonusBaseDM.h"
#include "discount/ExtDiscountManager.h"
#include "display/DisplayDM.h"
#include "foundation/KelConst.h"
#include "foundation/KelExcept.h"
#include "foundation/Logger.h"
#include "foundation/db/Connect.h"
#include "foundation/db/IBCQuery.h"
#include "foundation/dict/DicList.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/local/SyncDM.h"
#include "text/RuFormat.h"

#include <QCoreApplication>

namespace kel::pos {

namespace {

void Step(int n)
{
    if (SaleHooks().StepHook)
        SaleHooks().StepHook(n);
}

// What the sale window's repaint needs before the register prints: the dialog that just closed
// goes from the screen.
void ProcessMessages() { QCoreApplication::processEvents(); }

} // namespace

void TdmPos::CreateBillQueries()
{
    spBeforeClose = new TIBCStoredProc(this);
    spBeforeClose->setObjectName(QStringLiteral("spBeforeClose"));
    if (dmConnect) {
        spBeforeClose->SetConnection(dmConnect->Connect);
        spBeforeClose->SetTransaction(dmConnect->trWrite);
    }
    spBeforeClose->SetStoredProcName(QStringLiteral("PR_KM_BILL_BEFORE_CLOSE"));

    qrWarnCool = NewDicQuery(this, QStringLiteral("qrWarnCool"), {
        QStringLiteral("select first 1 di.NUM"),
        QStringLiteral("from docs d, docitem di, items i, MEDPROPS mp"),
        QStringLiteral("where d.DOC_ID=:doc_id and d.SUBTYPE=40 and d.REF_ID is not null"),
        QStringLiteral("  and di.DOC_ID=d.DOC_ID"),
        QStringLiteral("  and i.IID=di.IID"),
        QStringLiteral("  and mp.MED_ID=i.MED_ID and mp.PROP_ID in (72, 73)"),
        QStringLiteral("order by 1")});
}

void TdmPos::WarningCool(qint64 DocID)
{
    qrWarnCool->Close();
    qrWarnCool->OpenWP({DocID});
    const bool cool = !qrWarnCool->IsEmpty();
    qrWarnCool->Close();
    if (cool)
        WarningBeep(QStringLiteral("В заказе могут быть товары, хранящиеся в холодильнике. Не забудьте отдать их покупателю."),
                    QMessageBox::Ok);
}

void TdmPos::RegBill(TBill Bill, TBillItem Items)
{
    const qint64 docId = Bill.DocID();
    const int billType = Bill.BillType();

    Step(1);
    if (billType == btSale && SaleHooks().WarningBeforeBill)
        SaleHooks().WarningBeforeBill(docId);

    Step(2);
    if (billType == btSale && Bill.RefID() != 0)
        WarningCool(docId);

    Step(3);
    CheckSmen24();

    Step(4);
    spBeforeClose->Prepare();
    spBeforeClose->ParamByName(u"DOC_ID")->SetAsLargeInt(docId);
    spBeforeClose->ExecProc();

    Step(5);
    Kkm().BeforeRegBill(billType);

    // Steps 6 to 22: the bill dataset's pending edit is cancelled at the end, whatever happens.
    TFiscInfo fisc;
    // The record says "pending" from step 14 until the register has answered.
    bool pendingWritten = false;
    try {
        Step(6);
        if (dmBonus)
            dmBonus->BeforeBill(Bill, Items);

        // Steps 7 to 15: a failure undoes the external-discount preparation first. The span ends
        // where the register has printed: a printed receipt is never aborted.
        try {
            Step(7);
            if (dmExtDiscount)
                dmExtDiscount->BeforeBill(Bill);

            Step(8);
            if ((billType == btCancel || billType == btReturn) && !Bill.IsPaid() && !Bill.ASum().isZero()) {
                // Without the refund module nothing is returned here: step 10 refuses the bill.
                if (SaleHooks().PayReturnExec) {
                    if (!SaleHooks().PayReturnExec(Bill.DS()))
                        throw EAbort();
                    ProcessMessages();
                }
            }

            Step(9);
            if (billType == btSale && !Bill.Prepaid() && !Bill.IsPaid() && !Bill.ASum().isZero()) {
                TSaleDialogArgs args;
                args.Bill = Bill.DS();
                if (!ExecSaleDialog(QString::fromLatin1(kPayComboDlg), nullptr, args))
                    throw EAbort();
                ProcessMessages();
            }

            Step(10);
            if (!Bill.IsPaid() && !Bill.Prepaid() && !Bill.ASum().isZero())
                throw Exception(QStringLiteral("Чек не оплачен!"));

            Step(11);
            if (const Money change = Bill.ChangeSum(); change > Money() && Display)
                Display->OutputSum(2, QStringLiteral("СДАЧА"), change);

            Step(12);
            if (dmBank && dmBank->Active())
                dmBank->PrintSlip(Bill);

            Step(13);
            if (dmSync)
                dmSync->SyncBill(docId, false);

            Step(14);
            FLastID = docId;
            FLastSum = Bill.ASum();
            fisc = TFiscInfo();
            // Before the register prints: what the next start needs to judge a receipt the
            // process died on, and to settle the loyalty systems.
            TLastBillRecord rec;
            rec.DocID = FLastID;
            rec.ASum = MoneyToKopecks(FLastSum);
            rec.BillType = billType;
            rec.Pending = Kkm().GetNextBillNo(billType);
            rec.Confirm = true;
            rec.Write();
            pendingWritten = true;

            Step(15);
            Kkm().RegBill(Bill, Items, fisc);
            pendingWritten = false;
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            if (pendingWritten)
                // The register refused the receipt: nothing for the next start to judge by its
                // numbering (a Z report moves it), only the loyalty settling of the bill stays.
                try {
                    TLastBillRecord notPrinted;
                    notPrinted.DocID = FLastID;
                    notPrinted.BillType = billType;
                    notPrinted.Confirm = true;
                    notPrinted.Write();
                } catch (const std::exception& e) {
                    TLogger::LogExcept(e, QStringLiteral("LastBill"));
                }
            if (dmExtDiscount)
                RunShown([&] { dmExtDiscount->AbortBill(Bill); });
            std::rethrow_exception(failure);
        }

        // The receipt is printed: its fiscal data go to the record before the bill is saved.
        TLastBillRecord printed;
        printed.DocID = FLastID;
        printed.ASum = MoneyToKopecks(FLastSum);
        printed.BillType = billType;
        printed.Confirm = true;
        printed.FiscNum = fisc.FiscNum;
        printed.FiscSign = fisc.FiscSign;
        printed.FiscDate = fisc.FiscDate.isValid() ? RuFormat::formatDateTime(fisc.FiscDate) : QString();
        try {
            printed.Write();
        } catch (const std::exception& e) {
            // The record still says "pending": the next start judges the receipt by the
            // register's numbering. The save below is what matters now.
            TLogger::LogExcept(e, QStringLiteral("LastBill"));
        }

        Step(16);
        try {
            Bill.SetStatus(dsClose);
            Bill.SetFiscNum(fisc.FiscNum);
            Bill.SetFiscSign(fisc.FiscSign);
            Bill.SetFiscDate(fisc.FiscDate);
            Bill.Post();
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            try {
                printed.Write();
            } catch (const std::exception& e) {
                TLogger::LogExcept(e, QStringLiteral("LastBill"));
            }
            RethrowAsFatal(failure);
        }

        Step(17);
        // The bill is saved: a failing display file is the file's failure, shown only.
        if (Display)
            RunShown([&] { Display->BillToFile(Bill, Items); });

        Step(19);
        // Shown only, so that the confirmations below always run for a saved bill.
        RunShown([&] { AddBill(billType, Bill.ASum(), Bill.CachePaySum(), Bill.AvansPaySum()); });

        Step(20);
        // Each confirmation in its own guard: one service failing never keeps the other from
        // its bill.
        if (dmBonus)
            RunShown([&] { dmBonus->ConfirmBill(Bill, Items); });
        if (dmExtDiscount)
            RunShown([&] { dmExtDiscount->ConfirmBill(Bill); });
        RunShown([] { TLastBillRecord::ClearConfirm(); });

        // The bill is closed and registered: each later step runs, its error shown.
        Step(21);
        if (!FSmenOpen)
            RunShown([&] { OpenSmenInDB(QDateTime()); });

        Step(22);
        // A failed copy keeps the receipt for the next one and says so in one warning.
        if (dmSync)
            RunShown([&] { dmSync->SyncClosedBill(docId); });
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        RunShown([&] { Bill.Cancel(); });
        std::rethrow_exception(failure);
    }
    RunShown([&] { Bill.Cancel(); });

    Step(23);
    RunShown([] { Kkm().AfterRegBill(); });

    Step(24);
    if (billType == btSale && Bill.AvansID() != 0)
        RunShown([&] {
            const qint64 avansId = Bill.AvansID();
            if (GetAvansRest(avansId) > Money())
                BackAvans(avansId);
        });

    Step(25);
    if (billType == btSale && SaleHooks().WarningAfterBill)
        RunShown([] { SaleHooks().WarningAfterBill(); });
}

} // namespace kel::pos
