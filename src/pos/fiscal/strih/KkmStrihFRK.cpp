/*
 * Adapts the online driver's receipt flow to registers that differ by family. ReadDeviceModel
 * stores the family in FSubModel, which then selects the line width, status call, table-1 fields
 * and the feed before a cut. The parameter step fills FFRTax from the register, and GetTaxNumber
 * searches it for each row, so parameters must be set before a receipt. The inherited RegBill
 * calls RegRow per item and, after the close, AfterClose, which waits for the printer and then
 * counts the bill.
 */
#include "KkmStrihFRK.h"

#include "clock/Clock.h"
#include "foundation/KelExcept.h"
#include "foundation/Logger.h"
#include "foundation/forms/MixFuncWin.h"

namespace kel::pos {

TKkmStrihFRK::TKkmStrihFRK(QObject* AOwner) : TKkmStrihOnline(AOwner, ClassReports)
{
    Create(TDrvFREdition::FRK);
}

TKkmStrihFRK::~TKkmStrihFRK() = default;

// ---- families

int TKkmStrihFRK::FamilyOf(int UModel, int UMinorProtocolVersion)
{
    switch (UModel) {
    case 0: return UMinorProtocolVersion == 4 ? mFRF4 : mFRF3;
    case 4: return mFRK;
    case 7: return mMiniFRK;
    case 232: return mMPTK;
    case 240: return mLightPTK;
    default: return mUnknown;
    }
}

int TKkmStrihFRK::LineWidthOf(int Family)
{
    switch (Family) {
    case mFRF3:
    case mFRF4:
    case mFRK: return 36;
    case mMiniFRK: return 50;
    case mMPTK: return 48;
    default: return 32;
    }
}

void TKkmStrihFRK::ReadDeviceModel()
{
    FSubModel = FamilyOf(FR->UModel, FR->UMinorProtocolVersion);
    FRLen = LineWidthOf(FSubModel);
    FRBLen = FRLen / 2;
}

int TKkmStrihFRK::GetFRStatus()
{
    // FSubModel starts as mUnknown, so a status call made before the family is read takes the full
    // form.
    if (FSubModel == mUnknown || FSubModel == mFRF3)
        return FR->GetECRStatus();
    return FR->GetShortECRStatus();
}

// ---- parameters

void TKkmStrihFRK::SetFamilyParams()
{
    const auto write = [this](std::initializer_list<int> fields, int value) {
        // WriteIntegerField takes no table number: these writes land in whichever table was
        // selected last, so table 1 must be current here.
        for (int field : fields)
            WriteIntegerField(field, 1, value);
    };
    switch (FSubModel) {
    case mFRF3:
    case mFRF4:
    case mFRK:
        write({22, 23}, 1);
        if (FSubModel == mFRK) {
            write({25}, 1);
            write({27, 34}, 0);
        }
        FRBillCutKind = ReadIntegerField(8, 1);
        break;
    case mMiniFRK:
        write({20, 21, 30}, 1);
        write({22, 27}, 0);
        FRBillCutKind = ReadIntegerField(7, 1);
        break;
    case mLightPTK:
    case mMPTK:
        write({19, 20, 21}, 1);
        write({23, 26}, 0);
        FRBillCutKind = ReadIntegerField(7, 1);
        break;
    default:
        // An unrecognised family gets no table writes and keeps the FRBillCutKind it already had.
        break;
    }
}

TFRTaxTable TKkmStrihFRK::TaxTableFor(const QDate& Today)
{
    // Row 2 was 18 % for good; from 1.1.2019 a VAT row at 20 % had no row and went as group 0.
    const QString nds = QStringLiteral("НДС");
    // Rates are in hundredths of a percent, so 20 % is 2000, and a row's position is the tax group
    // GetTaxNumber returns. An open shift blocks the write, so a changed rate reaches the register
    // only once the shift is closed.
    return {{{nds, 1000}, {nds, Today >= StartNDS20 ? 2000 : 1800}, {nds, 0}, {QString(), 0}}};
}

void TKkmStrihFRK::SetKkmParamsTail() { WriteAndReadTaxTable(TaxTableFor(kel::Now().date()), false); }

int TKkmStrihFRK::GetTaxNumber(const TBill&, const TBillItem& Item)
{
    const QString nds = QStringLiteral("НДС");
    const int rate = RateOf(Item);
    for (int row = 1; row <= 4; ++row) {
        const TFRTax& tax = FFRTax[std::size_t(row - 1)];
        // The name must match exactly, as FFRTax keeps names untrimmed here. A 0 % item gets row
        // 3, because row 4 has the same rate but an empty name.
        if (tax.Name == nds && tax.Rate == rate)
            return row;
    }
    // Group 0 would register the row at no VAT at all.
    throw Exception(errTaxNotFound.arg(nds).arg(rate));
}

// ---- receipts

void TKkmStrihFRK::RegRow(const TBill& Bill, const TBillItem& Item)
{
    // At the list price; the row's discount follows as an operation of its own.
    RegClassicRow(Bill, Item, Item.Price(), Item.RSum(), FRLen);
    if (!Item.DiscSum().isZero()) {
        // With a row sum of 200.00 and a discount of 20.00, RegClassicRow has registered 200.00
        // and this takes off 20.00. The text is cleared because it still holds the item's name.
        FR->Summ1 = Item.DiscSum();
        FR->StringForPrinting = QString();
        CheckResult(FR->Discount());
    }
}

void TKkmStrihFRK::SendBuyerAddress(const TBill&)
{
    // The oldest edition sends no requisites.
}

void TKkmStrihFRK::AfterClose(const TBill& Bill)
{
    // The receipt is registered once the close went through: a refusal to put in paper (or any
    // other failure while the register prints) is only shown, so the bill is not left open for a
    // second registration.
    try {
        WaitPrinting();
    } catch (...) {
        ShowKkmException(std::current_exception());
    }
    // Totals are counted before PrintReklama, so a failure there cannot leave the receipt out of
    // them.
    TKkmStrihOnline::AfterClose(Bill);
    PrintReklama();
}

void TKkmStrihFRK::AfterRegBill() { TKkmBase::AfterRegBill(); }

bool TKkmStrihFRK::CheckOFDStatus(QString& Text) { return TKkmBase::CheckOFDStatus(Text); }

// ---- printing

void TKkmStrihFRK::WaitNoPaper()
{
    if (MessageBox(QMessageBox::Warning, warnNoLenta, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok)
        return;
    TLogger::LogStrTime(QStringLiteral("Отказ смены ленты [WaitPrinting]"));
    // When the wait comes from AfterClose, this is caught and shown there, and the receipt still
    // counts.
    throw EKkmNoLenta(errNoLenta);
}

void TKkmStrihFRK::CutBill()
{
    // Only these families are fed ten lines on the receipt ribbon, and the feed must precede the
    // inherited cut.
    if (FSubModel == mUnknown || FSubModel == mFRF3 || FSubModel == mFRF4) {
        FR->UseJournalRibbon = false;
        FR->UseReceiptRibbon = true;
        FR->UseSlipDocument = false;
        FR->StringQuantity = 10;
        FR->FeedDocument();
    }
    TKkmStrihOnline::CutBill();
}

void TKkmStrihFRK::PrintGoodBillRow(const TBill&, const TBillItem& Item)
{
    PrintLine(Item.MedName());
    if (Item.Qtty() != Money::fromUnits(1))
        PrintLine(Sum2Str(Item.Qtty(), QString(), 3) + QStringLiteral(" X ") + Sum2Str(Item.Price(), QString(), 2), {psRight});
    PrintLine(Eq(Item.RSum()), {psRight});
    if (Item.DiscSum() > Money())
        PrintTwoLine(QStringLiteral("СКИДКА"), Eq(Item.DiscSum()));
}

// ---- registry

void RegisterStrihOnlineKkm()
{
    RegisterKkmClass<TKkmStrihOnline>(KkmAliasStrihOnline);
    RegisterKkmClass<TKkmStrihFRK>(KkmAliasStrihFRK);
}

} // namespace kel::pos
