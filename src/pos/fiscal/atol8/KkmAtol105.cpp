/*
 * Adds to the base driver the parts of fiscal data format 1.05 that differ: a firmware check and
 * extra readings during creation, cashier and buyer tags, VAT groups chosen per row, advances and
 * correction receipts. Creation reads the tax systems mask that RegBill later uses to choose a
 * receipt's tax system. Sales, returns, cancellations and advances all pass through RegBill, whose
 * open and body steps are run by the base's RunReceipt. Corrections follow a shorter path of their
 * own with separate error handling.
 */
#include "KkmAtol105.h"

#include "fiscal/FiscalTags.h"
#include "clock/Clock.h"
#include "foundation/KelConst.h"
#include "foundation/Logger.h"
#include "foundation/logon/ParamDM.h"
#include "receipt/KkmSaleModule.h"

namespace kel::pos {

// Create runs here and not in the base constructor, because its virtual hooks reach this class's
// overrides only once the base part is built.
TKkmAtol105::TKkmAtol105(QObject* AOwner) : TKkmAtol(AOwner, TFprnM45Edition::E816)
{
    FReportSet = ClassReports;
    Create();
}

// ---- creation

bool TKkmAtol105::SupportsFfd105(const QString& ROMVersion)
{
    const QStringList parts = ROMVersion.split(u'.');
    bool ok = false;
    // The third dot-separated part decides: "5.8.2" passes, "5.8.1" does not, and "5.8" or a part
    // that is no number leaves ok false and is refused.
    const int third = parts.size() > 2 ? parts[2].trimmed().toInt(&ok) : 0;
    return ok && third >= 2;
}

void TKkmAtol105::AfterStatusLoop()
{
    FR->RegisterNumber = 54;
    CheckResult(FR->GetRegister());
    TLogger::LogStrTime(QStringLiteral("ROMVersion ") + FR->ROMVersion);
    if (!SupportsFfd105(FR->ROMVersion))
        throw Exception(QStringLiteral("ККМ не поддерживает ФФД 1.05 или выше"));
}

bool TKkmAtol105::FooterCutByModel(int SubModel) const
{
    return SubModel == 30 || SubModel == 57 || SubModel == 64 || SubModel == 80;
}

void TKkmAtol105::AfterIdleMode()
{
    FR->AttrNumber = tagRegisteredTaxSystems;
    CheckResult(FR->ReadAttribute());
    // A value that is no number raises the parser's error here, so a bad mask never reaches
    // ChooseTaxSystem.
    FTaxSystemsMask = StrToInt(FR->AttrValue);
    FR->RegisterNumber = 47;
    CheckResult(FR->GetRegister());
    FFNSerial = FR->SerialNumber;
}

void TKkmAtol105::AtCreateEnd() { CheckCashierINN(); }

// Bypasses TKkmAtol's version on purpose of this class's VAT handling: the tax table is not read,
// TaxNumbers() stays empty, and groups come from TaxClass.
void TKkmAtol105::SetKkmParams() { TKkmBase::SetKkmParams(); }

// ---- cashier, shift, cash

void TKkmAtol105::WriteUser(const QString& Name)
{
    WriteAttribute(tagCashier, Name);
    const QString inn = CashierINN();
    if (!inn.isEmpty())
        WriteAttribute(tagCashierINN, inn);
}

void TKkmAtol105::BeforeZReport()
{
    TKkmAtol::BeforeZReport();
    WriteUser(glUserName);
}

void TKkmAtol105::RegCache(TBill Bill)
{
    if (!FIsSmenOpen)
        WriteUser(glUserName);
    TKkmAtol::RegCache(Bill);
}

// This register's footer result is always checked.
void TKkmAtol105::EndTextDocument(bool) { TKkmAtol::EndTextDocument(true); }

// ---- receipts

int TKkmAtol105::TaxClass(Money Rate, bool PayNDS)
{
    // Without VAT the rate is ignored, so a 20 % row still gets group 4. With VAT, 0 % gives 1, 10
    // % gives 2, and 18 or 20 % gives 3.
    if (!PayNDS)
        return 4;
    switch (VatClass(Rate, true, true)) {
    case TVatClass::NoVat: return 1;   // 0 %
    case TVatClass::Vat10: return 2;
    case TVatClass::Vat18:
    case TVatClass::Vat20: break;
    }
    return 3;
}

int TKkmAtol105::CorrectionTaxClass(int NDSRate)
{
    // Same groups as TaxClass, but the rate alone decides: -1 selects group 4, and any rate not
    // listed, 18 and 20 included, falls to 3.
    switch (NDSRate) {
    case 0: return 1;
    case 10: return 2;
    case -1: return 4;
    default: return 3;
    }
}

void TKkmAtol105::RegBill(TBill Bill, TBillItem Items, TFiscInfo& FiscInfo)
{
    IFprnM45& f = *FR;
    const int billType = Bill.BillType();
    // Remembered before the receipt, since AfterReceipt must know whether this receipt opened the
    // shift.
    const bool wasOpen = FIsSmenOpen;
    const bool advance = billType == btAvansPay || billType == btAvansBack;
    // RunReceipt may run open and body again after a paper question, so each sets every register
    // property it needs and keeps no progress between runs.
    const auto open = [&] {
        f.Mode = 1;
        CheckResult(f.NewDocument());
        if (billType == btSale || billType == btAvansPay)
            f.CheckType = 1;
        else if (billType == btCancel || billType == btReturn || billType == btAvansBack)
            f.CheckType = 2;
        else
            throw Exception(QStringLiteral("RegBill: Неправильный тип чека %1").arg(billType));
        f.CheckMode = 1;
        WriteUser(Bill.UserName());
        CheckResult(f.OpenCheck());
    };
    const auto body = [&] {
        if (!FIsSmenOpen)
            WriteUser(Bill.UserName());
        // Read before anything can close the receipt; after a failed close RunReceipt compares
        // against it to learn whether the receipt was registered.
        FOldDocNumber = ReadDocNumber();
        WriteAttribute(tagTaxSystem,
                       QString::number(ChooseTaxSystem(Bill, TaxSystemPos(), FTaxSystemsMask, TTaxRefusal::None)));
        const QString address = BuyerAddress(Bill);
        if (!address.isEmpty())
            WriteAttribute(tagBuyerAddress, address);
        PrintLine(QStringLiteral("ЧЕК ИД %1").arg(Bill.DocID()));
        const bool payNDS = TBillHelper(Bill).GetPayNDS();
        if (advance) {
            // An advance is a single row with quantity 1 and the whole payment as both price and
            // sum: 500 paid gives 1 × 500 = 500. No goods rows are read, so its VAT group depends
            // on payNDS alone.
            const Money total = Bill.AllPaySum();
            CheckResult(f.BeginItem());
            f.TextWrap = 2;
            f.Name = QStringLiteral("%1 на сумму %2 руб.")
                         .arg(billType == btAvansPay ? QStringLiteral("Аванс") : QStringLiteral("Возврат аванса"),
                              FloatText(total));
            SetRow(Money::fromUnits(1), total, total);
            f.Department = 0;
            f.TaxTypeNumber = payNDS ? 6 : 4;
            f.TaxMode = 0;
            f.TaxSumm = 0;
            f.ItemType = 10;
            f.PaymentMode = 3;
            CheckResult(f.EndItem());
            if (billType == btAvansBack)
                PrintLine(QStringLiteral("Чек внесения аванса %1").arg(Bill.AvansID()), {psCenter});
            if (Bill.EPaySum() > Money())
                Pay(Bill.EPaySum(), 1);
            if (Bill.CachePaySum() > Money())
                Pay(Bill.CachePaySum(), 0);
        } else {
            // First() rewinds the rows, which a repeated body needs to register them all again.
            for (Items.First(); !Items.Eof(); Items.Next()) {
                CheckResult(f.BeginItem());
                f.TextWrap = 2;
                f.Name = Items.MedName().left(2 * FRLen);
                SetRow(Items.Qtty(), Items.DPrice(), Items.ASum());
                f.Department = 0;
                f.TaxTypeNumber = TaxClass(Items.NDS(), payNDS);
                f.TaxMode = 0;
                f.TaxSumm = 0;
                f.ItemType = 1;
                f.PaymentMode = 4;
                // EndItem is passed as a callback because EndRow calls it twice when the row is
                // split into two lines.
                EndRow(billType, Items, [&] { CheckResult(f.EndItem()); });
            }
            const bool discount = PrintDiscountNote(Bill);
            PrintBonus(Bill);
            PrintRefLine(Bill);
            if (discount)
                PrintTwoLine(QStringLiteral("ИТОГО БЕЗ СКИДКИ"), Sum2Str(Bill.RSum(), QStringLiteral("="), 2));
            // The part covered by an earlier advance is registered before the electronic and cash
            // payments.
            if (Bill.AvansPaySum() > Money())
                Pay(Bill.AvansPaySum(), 2);
            PayBill(Bill);
        }
        CloseReceipt();
    };
    RunReceipt(open, body);
    // Reached only once the receipt is registered, so reading its fiscal data must not throw.
    SetFiscInfo(FiscInfo);
    AfterReceipt(billType, wasOpen);
}

void TKkmAtol105::SetFiscInfo(TFiscInfo& FiscInfo)
{
    IFprnM45& f = *FR;
    // Three tries with half a second after each failure. If all fail, FiscInfo is left as the
    // caller passed it and no error is raised.
    for (int attempt = 0; attempt < 3; ++attempt) {
        f.RegisterNumber = 51;
        if (f.GetRegister() != 0) {
            TLogger::LogStrTime(ErrMessage(QStringLiteral("SetFiscFields")));
            kel::SleepMs(500);
            continue;
        }
        FiscInfo.FiscNum = QString::number(f.DocNumber);
        FiscInfo.FiscSign = f.FiscalSign;
        // Minutes only; a date the register cannot give stays empty rather than failing a
        // receipt it already registered.
        FiscInfo.FiscDate = QDateTime(QDate(f.Year, f.Month, f.Day), QTime(f.Hour, f.Minute));
        return;
    }
}

void TKkmAtol105::RegAvans(TBill Bill)
{
    // For the advance bill types RegBill never touches the rows, so an empty TBillItem is enough;
    // the fiscal data is dropped.
    TFiscInfo scratch;
    RegBill(Bill, TBillItem(), scratch);
}

void TKkmAtol105::RegCorrectBill(TCorrectBill Bill)
{
    // Does not use RunReceipt, so there is no restart after a paper question. A failure up to and
    // including OpenCheck reaches the caller without a cancel.
    IFprnM45& f = *FR;
    BeforeRegBill(0);
    f.Mode = 1;
    CheckResult(f.NewDocument());
    f.CheckType = Bill.Sign() == 1 ? 7 : 9;
    CheckResult(f.OpenCheck());
    bool closing = false;
    int oldDocNumber = 0;
    try {
        oldDocNumber = ReadDocNumber();
        WriteUser(glUserName);
        WriteAttribute(tagTaxSystem, QString::number(Bill.TaxSystem()));
        WriteAttribute(tagCorrectionType, QString::number(Bill.Initiator()));
        f.AttrNumber = tagCorrectionBasis;
        CheckResult(f.BeginComplexAttribute());
        WriteAttribute(tagCorrectionReason, Bill.Reason());
        WriteAttribute(tagCorrectionDate, QString::number(Tag1178UnixTime(Bill.RefDate())));
        WriteAttribute(tagCorrectionDoc, Bill.RefDoc());
        // Set again so that the closing call names the same composite tag, whatever the nested
        // writes left in AttrNumber.
        f.AttrNumber = tagCorrectionBasis;
        CheckResult(f.EndComplexAttribute());
        f.Summ = Bill.Sum().toDouble();
        f.TaxTypeNumber = CorrectionTaxClass(Bill.NDSRate());
        CheckResult(f.EndItem());
        f.Summ = Bill.Sum().toDouble();
        f.TypeClose = Bill.Payment() == 1 ? 0 : 1;
        CheckResult(f.Payment());
        // Set just before the close, so the handler asks for the document number only when a close
        // was attempted.
        closing = true;
        CheckResult(f.CloseCheck());
    } catch (const std::exception& e) {
        // A close that failed may still have made the document: cancelling then would report
        // a registered correction as failed and invite it a second time.
        if (closing && DocNumberMoved(oldDocNumber)) {
            TLogger::LogExcept(e, QStringLiteral("RegCorrectBill"));
            return;
        }
        // The cancel's result is not checked, so the caller gets the original error.
        f.CancelCheck();
        throw;
    }
}

} // namespace kel::pos
