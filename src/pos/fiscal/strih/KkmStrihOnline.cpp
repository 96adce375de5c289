#include "KkmStrihOnline.h"

#include "clock/Clock.h"
#include "foundation/KelConst.h"

namespace kel::pos {

namespace {

constexpr int kTaxTable = 6;
constexpr int kPaymentTable = 5;

} // namespace

TKkmStrihOnline::TKkmStrihOnline(QObject* AOwner) : TKkmStrihOnline(AOwner, ClassReports)
{
    Create(TDrvFREdition::Online);
}

TKkmStrihOnline::TKkmStrihOnline(QObject* AOwner, TKkmReports ReportSet) : TKkmStrih105(AOwner, ReportSet) {}

TKkmStrihOnline::~TKkmStrihOnline() = default;

// ---- creation and parameters

void TKkmStrihOnline::ReadFNSerial()
{
    // The 1.3 edition has no FN calls: the FN's serial number stays empty.
}

TFRTaxTable TKkmStrihOnline::TaxTableFor(const QDate& Today)
{
    // The register's table once said 18 % only, so every 20 % row after 1.1.2019 was refused.
    const bool nds20 = Today >= StartNDS20;
    return {{
        {nds20 ? QStringLiteral("НДС 20%") : QStringLiteral("НДС 18%"), nds20 ? 2000 : 1800},
        {QStringLiteral("НДС 10%"), 1000},
        {QStringLiteral("НДС 0%"), 0},
        {QStringLiteral("БЕЗ НДС"), 0},
    }};
}

void TKkmStrihOnline::WriteAndReadTaxTable(const TFRTaxTable& Table, bool WritePaymentNames)
{
    // Tax rates and names may be changed only while the register's shift is closed.
    if (FR->ECRMode == kModeShiftClosed) {
        SelectTable(kTaxTable);
        for (int row = 1; row <= 4; ++row) {
            WriteStringField(2, row, Table[std::size_t(row - 1)].Name);
            WriteIntegerField(1, row, Table[std::size_t(row - 1)].Rate);
        }
        if (WritePaymentNames) {
            SelectTable(kPaymentTable);
            WriteStringField(1, 4, QStringLiteral("ПЛАТ. КАРТОЙ"));
        }
    }
    SelectTable(kTaxTable);
    for (int row = 1; row <= 4; ++row) {
        TFRTax& tax = FFRTax[std::size_t(row - 1)];
        const QString name = ReadStringField(2, row);
        tax.Name = TrimTaxNames() ? name.trimmed() : name;
        tax.Rate = ReadIntegerField(1, row);
    }
}

void TKkmStrihOnline::SetKkmParamsTail() { WriteAndReadTaxTable(TaxTableFor(kel::Now().date()), true); }

// ---- totals

int TKkmStrihOnline::SubstBT(int BillType) const { return BillType == btCancel ? btReturn : BillType; }

Money TKkmStrihOnline::ShiftSum() { return GetBill(btSale).Sum; }

bool TKkmStrihOnline::HasRegisterTotal(int BillType) const
{
    const int type = SubstBT(BillType);
    return type >= btSale && type <= btGetSum;
}

// The cashier-shift bills (45, 46) have no total on the register: they are numbered as the base
// numbers them instead of reaching past the register's five totals.
int TKkmStrihOnline::GetNextBillNo(int BillType)
{
    if (!HasRegisterTotal(BillType))
        return TKkmBase::GetNextBillNo(BillType);
    return NextNo(GetBill(SubstBT(BillType)).TotalCount);
}

int TKkmStrihOnline::GetNextSmenBillNo(int BillType)
{
    if (!HasRegisterTotal(BillType))
        return TKkmBase::GetNextSmenBillNo(BillType);
    return NextNo(GetBill(SubstBT(BillType)).Count);
}

void TKkmStrihOnline::PrintZReport() { CheckResult(FR->PrintReportWithCleaning()); }

// ---- receipts

void TKkmStrihOnline::BeforeRegBill(int)
{
    BeforePrint(true);
    if (FR->ECRMode == kModeOver24Hours)
        throw Exception(errSmenOpen24);
    CheckKkmDateTime();
}

int TKkmStrihOnline::RateOf(const TBillItem& Item)
{
    return int(Item.NDS().mulScaled(100, 0).round(0).toScaled(0));
}

int TKkmStrihOnline::FindTaxRow(const TFRTaxTable& Table, const QString& TaxName, int Rate)
{
    for (int row = 1; row <= 4; ++row) {
        const TFRTax& tax = Table[std::size_t(row - 1)];
        if (tax.Name.startsWith(TaxName, Qt::CaseInsensitive) && tax.Rate == Rate)
            return row;
    }
    return 0;
}

int TKkmStrihOnline::GetTaxNumber(const TBill& Bill, const TBillItem& Item)
{
    int rate = RateOf(Item);
    QString name = QStringLiteral("НДС");
    if (!TBillHelper(Bill).GetPayNDS() || rate <= 0) {
        name = QStringLiteral("БЕЗ НДС");
        rate = 0;
    }
    const int row = FindTaxRow(FFRTax, name, rate);
    if (row == 0)
        throw Exception(errTaxNotFound.arg(name).arg(rate));
    return row;
}

void TKkmStrihOnline::RegClassicRow(const TBill& Bill, const TBillItem& Item, Money Price, Money Sum, int NameWidth)
{
    // A price that misses the row's sum once multiplied goes as one unit at the sum.
    const Money qtty = Item.Qtty();
    if (MulDivRoundHUP(Price, qtty, Money::fromUnits(1), 2) != Sum) {
        FR->Quantity = 1;
        FR->Price = Sum;
    } else {
        FR->Quantity = qtty.toDouble();
        FR->Price = Price;
    }
    FR->Department = 1;
    FR->Tax1 = GetTaxNumber(Bill, Item);
    FR->Tax2 = FR->Tax3 = FR->Tax4 = 0;
    FR->StringForPrinting = Item.MedName().left(NameWidth);
    if (Bill.BillType() == btSale)
        FR->Sale();
    else
        FR->ReturnSale();
    CheckResult(FR->ResultCode);
}

void TKkmStrihOnline::RegRow(const TBill& Bill, const TBillItem& Item)
{
    // The discount is inside the price and is not registered as an operation of its own.
    RegClassicRow(Bill, Item, Item.DPrice(), Item.ASum(), 32);
}

void TKkmStrihOnline::AfterClose(const TBill& Bill)
{
    // The document number the 1.05 driver advances here is not used by this one.
    AddBill(Bill.BillType(), Bill.AllPaySum(), Bill.CachePaySum(), Money());
    FIsSmenOpen = true;
}

void TKkmStrihOnline::RegBill(TBill Bill, TBillItem Items, TFiscInfo&)
{
    BeforePrint(false);
    CheckResult(FR->GetECRStatus());
    const int docNum = FR->OpenDocumentNumber;

    RunRegSteps([&] {
        for (Items.First(); !Items.Eof(); Items.Next())
            RegRow(Bill, Items);
        FR->Tax1 = FR->Tax2 = FR->Tax3 = FR->Tax4 = 0;
        PrintBillFooter(Bill);

        FR->Summ1 = std::max(Bill.CachePaySum(), Bill.CacheInput());
        FR->Summ2 = FR->Summ3 = Money();
        FR->Summ4 = Bill.EPaySum();
        FR->DiscountOnCheck = 0;
        FR->StringForPrinting = QString();
        SendBuyerAddress(Bill);
        FR->CloseCheck();
        // No fiscal data comes back from this edition: the caller's record is left as it was.
        CloseResult(docNum, QDateTime(), nullptr);
    });
    AfterClose(Bill);
}

void TKkmStrihOnline::RegCorrectBill(TCorrectBill Bill) { TKkmBase::RegCorrectBill(Bill); }

void TKkmStrihOnline::RegAvans(TBill Bill) { TKkmBase::RegAvans(Bill); }

// ---- documents

void TKkmStrihOnline::PrintDocTitle(const QString& DocName, int DocNum)
{
    FR->DocumentName = DocName;
    FR->DocumentNumber = DocNum;
    CheckResult(FR->PrintDocumentTitle());
}

void TKkmStrihOnline::PrintGoodBillHead(const TBill& Bill)
{
    PrintDocTitle(QStringLiteral("ТОВАРНЫЙ ЧЕК"), Bill.BillNo().toInt());
}

} // namespace kel::pos
