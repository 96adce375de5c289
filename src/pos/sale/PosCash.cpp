// Cash put into and taken out of the drawer, advances received and paid back: service bills
// stored, printed by the register and copied into the local database.
#include "PosDM.h"

#include "receipt/KkmBase.h"
#include "receipt/SaleDialogs.h"
#include "bank/BankDM.h"
#include "foundation/KelConst.h"
#include "foundation/KelExcept.h"
#include "foundation/Logger.h"
#include "foundation/db/Connect.h"
#include "foundation/db/IBCQueryEx.h"
#include "foundation/local/SyncDM.h"
#include "foundation/logon/ParamDM.h"

namespace kel::pos {

namespace {

const QDateTime kZeroDateTime(QDate(1899, 12, 30), QTime(0, 0));
const QString kNoAvans = QStringLiteral("ККМ не поддерживает чеки аванса!");

struct CloseAtEnd {
    TDataSet* ds;
    ~CloseAtEnd() { ds->Close(); }
};

// The print's (or store's) error with the failed cancel added: the terminal still holds the
// payment. A cancel stopped in the wait window was shown there already.
QString CancelFailedText(std::exception_ptr error, const std::exception& cancelError, const QString& what)
{
    QString text;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        text = ExceptionMessage(e);
    } catch (...) {
    }
    text += QStringLiteral("\r\nОперация по карте не отменена") + what;
    if (dynamic_cast<const EAbort*>(&cancelError))
        return text + u'.';
    return text + QStringLiteral(": ") + ExceptionMessage(cancelError);
}

void CheckAvansOffered()
{
    if (!Kkm().ReportSet().Contains(repAvans))
        throw EUserError(kNoAvans);
}

TdmBank& Bank()
{
    if (!dmBank)
        throw Exception(SGlobalNotInit.arg(QStringLiteral("dmBank")));
    return *dmBank;
}

} // namespace

void TdmPos::CreateCashQueries()
{
    qrAvansRest = new TIBCQueryEx(this);
    qrAvansRest->setObjectName(QStringLiteral("qrAvansRest"));
    spDocID = new TIBCStoredProc(this);
    spDocID->setObjectName(QStringLiteral("spDocID"));
    if (dmConnect) {
        qrAvansRest->SetConnection(dmConnect->Connect);
        qrAvansRest->SetTransaction(dmConnect->trRead);
        spDocID->SetConnection(dmConnect->Connect);
        spDocID->SetTransaction(dmConnect->trWrite);
    }
    qrAvansRest->SetSQL(QStringLiteral("select * from PR_AVANS_REST(:AVANS_ID)"));
    spDocID->SetStoredProcName(QStringLiteral("PR_DOCID"));
}

void TdmPos::DeleteMBill()
{
    qrMBill->Delete();
}

void TdmPos::UndoCardServiceBill(std::exception_ptr printError, bool cardTaken)
{
    if (cardTaken) {
        try {
            Bank().AlertCancel();
        } catch (const std::exception& cancelError) {
            // The bill keeps the payment the terminal still holds: it stays, for the cashier and
            // the next start to see.
            TLogger::LogExcept(cancelError, QStringLiteral("Отмена оплаты по карте чека %1").arg(FMBill.DocID()));
            throw Exception(CancelFailedText(printError, cancelError, QStringLiteral(", чек %1 сохранен").arg(FMBill.DocID())));
        }
    }
    try {
        DeleteMBill();
    } catch (const std::exception& e) {
        TLogger::LogExcept(e, QStringLiteral("Удаление чека %1 после ошибки печати").arg(FMBill.DocID()));
    }
    std::rethrow_exception(printError);
}

void TdmPos::PutGetCache(bool DoGet, Money Sum)
{
    if (Sum == Money()) {
        TSaleDialogArgs args;
        args.Get = DoGet;
        args.Cash = FCacheSum;
        if (!ExecSaleDialog(QString::fromLatin1(kPutGetCacheDlg), nullptr, args))
            return;
        Sum = args.Sum;
    }
    const int billType = DoGet ? btGetSum : btPutSum;
    TKkmBase& kkm = Kkm();
    kkm.BeforeRegBill(billType);
    NewMBill(billType);
    qrMBill->FBN(u"CACHE_PAY")->SetAsMoney(Sum);
    PostOrCancel(qrMBill);
    try {
        kkm.RegCache(FMBill);
        AddBill(billType, Sum, Sum, Money());
    } catch (const EFatal&) {
        throw;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        try {
            DeleteMBill();
        } catch (const std::exception& e) {
            TLogger::LogExcept(e, QStringLiteral("Удаление чека %1 после ошибки печати").arg(FMBill.DocID()));
        }
        std::rethrow_exception(error);
    }
    SyncMBill();
    if (kkm.IsSmenOpen() && !FSmenOpen)
        OpenSmenInDB(kZeroDateTime);
}

void TdmPos::RegAvans(Money Sum, int Payment, int DepID, qint64& AvansID)
{
    CheckAvansOffered();
    TKkmBase& kkm = Kkm();
    kkm.BeforeRegBill(btAvansPay);
    NewMBill(btAvansPay);
    bool cardTaken = false;
    bool stored = false;
    try {
        spDocID->Prepare();
        spDocID->ParamByName(u"DOCTYPE")->SetAsInteger(btSale);
        spDocID->ExecProc();
        qrMBill->FBN(u"DOC_ID")->SetAsLargeInt(spDocID->ParamByName(u"DOC_ID")->AsLargeInt());
        qrMBill->FBN(u"DEP_ID")->SetAsInteger(DepID);
        if (Payment == 1) {
            qrMBill->FBN(u"CACHE_PAY")->SetAsMoney(Sum);
        } else {
            qrMBill->FBN(u"E_PAY")->SetAsMoney(Sum);
            qrMBill->FBN(u"EPAYMENT")->SetAsInteger(Payment);
            if (UsePaymentAPI(Payment)) {
                QString tran = FMBill.BankTran();
                Bank().Pay(FMBill, tran);
                // The terminal took the money (an inactive module refuses before it).
                cardTaken = true;
                qrMBill->FBN(u"BANK_TRAN")->SetAsString(tran);
            }
        }
        // Stored at once: from here the bill holds what the terminal took.
        PostOrCancel(qrMBill);
        stored = true;
        AvansID = FMBill.DocID();
        if (dmBank && dmBank->Active())
            dmBank->PrintSlip(FMBill);
        kkm.RegAvans(FMBill);
    } catch (const EFatal&) {
        throw;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!stored) {
            if (qrMBill->State() == dsInsert)
                qrMBill->Cancel();
            if (!cardTaken)
                throw;
            // The terminal took the money but the bill could not be stored: the payment is
            // cancelled so that none is left unheld.
            try {
                Bank().AlertCancel();
            } catch (const std::exception& cancelError) {
                TLogger::LogExcept(cancelError, QStringLiteral("Отмена оплаты по карте аванса"));
                throw Exception(CancelFailedText(error, cancelError, QString()));
            }
            throw;
        }
        UndoCardServiceBill(error, cardTaken);
    }
    if (!FSmenOpen)
        OpenSmenInDB(kZeroDateTime);
    SyncMBill();
    kkm.AfterRegBill();
    // The advance's cash goes into the drawer's total.
    ReadSmen();
}

void TdmPos::BackAvans(qint64 AvansID)
{
    CheckAvansOffered();
    Money rest;
    int depID = 0;
    int payment = 1;
    {
        CloseAtEnd close{qrAvansRest};
        qrAvansRest->Close();
        qrAvansRest->OpenWP({AvansID});
        if (!qrAvansRest->IsEmpty())
            rest = qrAvansRest->FBN(u"AVANS_REST")->AsMoney();
        if (rest <= Money())
            throw EWarning(QStringLiteral("Чек выплаты аванса %1 не найден или уже использован!").arg(AvansID));
        // The advance of another pharmacy is paid back there, where it was taken.
        if (qrAvansRest->FBN(u"NODE_ID")->AsInteger() != glNodeID)
            throw EWarning(QStringLiteral("Аванс %1 принят в другом аптечном узле и возвращается только там.").arg(AvansID));
        depID = qrAvansRest->FBN(u"DEP_ID")->AsInteger();
        payment = qrAvansRest->FBN(u"PAYMENT")->AsInteger();
    }
    TKkmBase& kkm = Kkm();
    kkm.BeforeRegBill(btAvansBack);
    NewMBill(btAvansBack);
    // The id is taken in advance, as for an advance: the terminal's journal then names the
    // return its refund belongs to, and the next start finds it stored.
    spDocID->Prepare();
    spDocID->ParamByName(u"DOCTYPE")->SetAsInteger(btSale);
    spDocID->ExecProc();
    qrMBill->FBN(u"DOC_ID")->SetAsLargeInt(spDocID->ParamByName(u"DOC_ID")->AsLargeInt());
    qrMBill->FBN(u"AVANS_ID")->SetAsLargeInt(AvansID);
    qrMBill->FBN(u"DEP_ID")->SetAsInteger(depID);
    if (payment == 1) {
        qrMBill->FBN(u"CACHE_PAY")->SetAsMoney(rest);
    } else {
        qrMBill->FBN(u"E_PAY")->SetAsMoney(rest);
        qrMBill->FBN(u"EPAYMENT")->SetAsInteger(payment);
    }
    // The dialog refunds a card part through the terminal and stores the bill at once.
    const bool cardRefund = payment != 1 && UsePaymentAPI(payment);
    TSaleDialogArgs args;
    args.Bill = qrMBill;
    if (!ExecSaleDialog(QString::fromLatin1(kAvansBackDlg), nullptr, args))
        return;
    try {
        kkm.RegAvans(FMBill);
    } catch (const EFatal&) {
        throw;
    } catch (...) {
        UndoCardServiceBill(std::current_exception(), cardRefund);
    }
    SyncMBill();
    kkm.AfterRegBill();
    ReadSmen();
}

Money TdmPos::GetAvansRest(qint64 AvansID)
{
    if (AvansID == 0)
        return Money();
    CloseAtEnd close{qrAvansRest};
    qrAvansRest->Close();
    qrAvansRest->OpenWP({AvansID});
    if (qrAvansRest->IsEmpty() || qrAvansRest->FBN(u"NODE_ID")->AsInteger() != glNodeID)
        return Money();
    return qrAvansRest->FBN(u"AVANS_REST")->AsMoney();
}

} // namespace kel::pos
