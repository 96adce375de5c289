/*
 * Gives typed access to the datasets of a bill, its lines and a correction bill. The objects read
 * the dataset's current row at each call, so moving the dataset changes what every getter returns.
 * The bill's setters put the dataset into edit mode and change the field; the change stays pending
 * until Post or Cancel. Derived values, such as the payment kind and the price per pack, are
 * computed from the fields on demand, and the money division they need is done here in 128-bit
 * integers with halves rounded away from zero.
 */
#include "Bill.h"

#include "foundation/MixFunc.h"

#include <limits>
#include <stdexcept>

namespace kel::pos {

namespace {

// The zero of the date-time values the database and the fiscal drivers exchange.
const QDateTime ZeroDateTime(QDate(1899, 12, 30), QTime(0, 0));

// The product of two 64-bit raw amounts can need up to 127 bits. __extension__ keeps pedantic
// builds from warning about the non-standard type.
__extension__ typedef __int128 i128;

} // namespace

// ---- TBill

TField* TBill::F(const char* name) const { return FDS->FieldByName(QString::fromLatin1(name)); }

// Every setter goes through here, because a field may be changed only while the dataset is being
// edited.
TField* TBill::EditField(const char* name) const
{
    FDS->Edit();
    return F(name);
}

qint64 TBill::DocID() const { return F("DOC_ID")->AsLargeInt(); }
int TBill::BillType() const { return F("BILLTYPE")->AsInteger(); }
QString TBill::BillNo() const { return F("BILLNO")->AsString(); }

void TBill::SetBillNo(const QString& value)
{
    // An unchanged number returns early, so the dataset is not put into edit mode for nothing.
    if (BillNo() == value)
        return;
    EditField("BILLNO")->SetAsString(value);
}

int TBill::BillSmenNo() const { return F("BILLSMENNO")->AsInteger(); }
TDocStatus TBill::Status() const { return TDocStatus(F("STATUS")->AsInteger()); }
void TBill::SetStatus(TDocStatus value) { EditField("STATUS")->SetAsInteger(int(value)); }
QDateTime TBill::CloseDate() const { return F("CLOSEDATE")->AsDateTime(); }
QString TBill::UserName() const { return F("UserName")->AsString(); }
int TBill::DepID() const { return F("DEP_ID")->AsInteger(); }
qint64 TBill::RefID() const { return F("REF_ID")->AsLargeInt(); }
Money TBill::ASum() const { return F("ASUM")->AsMoney(); }
Money TBill::RSum() const { return F("RSUM")->AsMoney(); }
Money TBill::DiscSum() const { return F("DISCSUM")->AsMoney(); }
Money TBill::Discount() const { return F("DISCOUNT")->AsMoney(); }
Money TBill::CachePaySum() const { return F("CACHE_PAY")->AsMoney(); }
Money TBill::EPaySum() const { return F("E_PAY")->AsMoney(); }
Money TBill::AvansPaySum() const { return F("AVANS_PAY")->AsMoney(); }
Money TBill::AllPaySum() const { return CachePaySum() + EPaySum() + AvansPaySum(); }
Money TBill::RestPaySum() const { return F("RestPay")->AsMoney(); }
Money TBill::CacheInput() const { return F("CACHE_INPUT")->AsMoney(); }

// What the customer handed over, change included. The cash tendered replaces the cash part once it
// is entered: with CACHE_PAY 80, CACHE_INPUT 100 and E_PAY 50 the result is 150, and with
// CACHE_INPUT 0 it is 130.
Money TBill::AllInput() const
{
    const Money input = CacheInput();
    return (input > Money() ? input : CachePaySum()) + EPaySum() + AvansPaySum();
}

Money TBill::ChangeSum() const { return F("ChangeSum")->AsMoney(); }
bool TBill::IsPaid() const { return F("PAID")->AsBoolean(); }
bool TBill::Prepaid() const { return F("PREPAID")->AsBoolean(); }
int TBill::EPayment() const { return F("EPAYMENT")->AsInteger(); }
int TBill::Payment() const { return F("PAYMENT")->AsInteger(); }
qint64 TBill::AvansID() const { return F("AVANS_ID")->AsLargeInt(); }
int TBill::EDS_ID() const { return F("EDS_ID")->AsInteger(); }
// Tests for null, not for zero: an EDS_ID of 0 still counts as an external discount.
bool TBill::ExtDiscount() const { return !F("EDS_ID")->IsNull(); }
QString TBill::BankTran() const { return F("BANK_TRAN")->AsString(); }
void TBill::SetBankTran(const QString& value) { EditField("BANK_TRAN")->SetAsString(value); }
QString TBill::EAddress() const { return F("EADDR")->AsString().trimmed(); }
qint64 TBill::DisCardID() const { return F("DCARD")->AsLargeInt(); }
QString TBill::DisCardNum() const { return F("CARD_NUM")->AsString(); }
int TBill::DisCardKind() const { return F("CARD_KIND")->AsInteger(); }
QString TBill::DisCardPhone() const { return F("CARD_PHONE")->AsString(); }
int TBill::BonusBefore() const { return F("BONUS_BEFORE")->AsInteger(); }
int TBill::BonusAdd() const { return F("BONUS_ADD")->AsInteger(); }
int TBill::BonusPay() const { return F("BONUS_PAY")->AsInteger(); }
int TBill::BonusAfter() const { return F("BonusAfter")->AsInteger(); }
void TBill::SetFiscNum(const QString& value) { EditField("FISC_NUM")->SetAsString(value); }
void TBill::SetFiscSign(const QString& value) { EditField("FISC_SIGN")->SetAsString(value); }

void TBill::SetFiscDate(const QDateTime& value)
{
    TField* f = EditField("FISC_DATE");
    // An invalid date, or one at or before the zero date, is stored as null, so an empty date from
    // a driver does not look like a real day in 1899.
    if (!value.isValid() || value <= ZeroDateTime)
        f->Clear();
    else
        f->SetAsDateTime(value);
}

Money TBill::GiftPaySum() const
{
    // FindField returns null for an absent column, so a dataset without gift payments reads as
    // zero.
    const TField* f = FDS->FindField(u"GIFT_PAY_SUM");
    return f ? f->AsMoney() : Money();
}

int TBill::CalcPayment() const
{
    // pmtNonCache serves here as the mark for "no payment found yet". The first positive sum sets
    // the kind and a further one turns it into pmtCombo: cash 100 with advance 50 gives pmtCombo,
    // advance alone gives pmtAvans.
    int kind = pmtNonCache;
    if (CachePaySum() > Money())
        kind = pmtCache;
    if (EPaySum() > Money())
        kind = kind == pmtNonCache ? EPayment() : pmtCombo;
    if (AvansPaySum() > Money())
        kind = kind == pmtNonCache ? pmtAvans : pmtCombo;
    // With no positive sum at all the bill counts as cash.
    return kind == pmtNonCache ? pmtCache : kind;
}

// Call it after the payment sums are final: PAYMENT is a stored result and does not follow later
// changes of the sums.
void TBill::SetPayment()
{
    const int kind = CalcPayment();
    EditField("PAYMENT")->SetAsInteger(kind);
}

void TBill::Post()
{
    // Outside edit and insert there is nothing to save, so callers may call Post without checking
    // the state.
    if (FDS->State() == dsEdit || FDS->State() == dsInsert)
        FDS->Post();
}

void TBill::Cancel() { FDS->Cancel(); }

// ---- TBillItem

TField* TBillItem::F(const char* name) const { return FDS->FieldByName(QString::fromLatin1(name)); }

void TBillItem::First()
{
    if (FDS)
        FDS->First();
}

void TBillItem::Next()
{
    if (FDS)
        FDS->Next();
}

// A missing dataset reads as one already at its end, so a First/Eof/Next loop simply does not run.
// The field getters have no such check and need a dataset.
bool TBillItem::Eof() const { return !FDS || FDS->Eof(); }

int TBillItem::MedID() const { return F("MED_ID")->AsInteger(); }
QString TBillItem::MedName() const { return F("MED_NAME")->AsString(); }
Money TBillItem::Qtty() const { return F("FLOATQTTY")->AsMoney(); }
int TBillItem::RQtty() const { return F("QTTY")->AsInteger(); }
int TBillItem::Divisor() const { return F("DIVISOR")->AsInteger(); }
Money TBillItem::Price() const { return F("EPRICE")->AsMoney(); }

Money TBillItem::DPrice() const
{
    const Money qtty = Qtty();
    // The sale window never posts a line of quantity 0; such a line has no price per pack.
    if (qtty.isZero())
        return Money();
    // Divides the line's ASUM by the quantity, so it can differ from EPRICE: 100.00 for 3 packs
    // gives 33.33, and three times that is 99.99. Take totals from ASum, not from this price.
    return DivRoundHUP(ASum(), qtty, 2);
}

Money TBillItem::NDS() const { return F("NDS")->AsMoney(); }
Money TBillItem::RSum() const { return F("RSUM")->AsMoney(); }
Money TBillItem::ASum() const { return F("ASUM")->AsMoney(); }
Money TBillItem::DiscSum() const { return F("DISCSUM")->AsMoney(); }
Money TBillItem::NDSSum() const { return F("NDSSUM")->AsMoney(); }
Money TBillItem::BonSum() const { return F("BONSUM")->AsMoney(); }
QString TBillItem::SGTIN() const { return F("SGTIN")->AsString(); }
bool TBillItem::IsMDLP() const { return !SGTIN().isEmpty() && F("HAS_TAGS")->AsBoolean(); }

QString TBillItem::CodeNKMI() const
{
    const TField* f = FDS->FindField(u"NKMI_CODE");
    if (!f)
        return {};
    const QString code = f->AsString().trimmed();
    QString code13;
    // IsEanCode takes any 13 digits as they stand; the check digit must be right as well.
    if (code.size() != 13 || !IsEanCode(code, code13) || Ean13(code.left(12)) != code)
        return {};
    return code;
}

bool TBillItem::IsGiftCard() const { return F("KIND_ID")->AsInteger() == mkGiftCard; }

// Computes a × b / q in one step, so the product is not rounded before the division. Halves go
// away from zero: 0.05 × 1 / 2 at 2 decimals gives 0.03, and -0.05 gives -0.03.
Money MulDivRoundHUP(Money a, Money b, Money q, int decimals)
{
    if (decimals < 0 || decimals > Money::kDecimals)
        throw std::invalid_argument("DivRoundHUP: decimals out of range");
    if (q.isZero())
        throw std::domain_error("DivRoundHUP: division by zero");
    // a.raw × b.raw counts 1e-8; the result is counted in 10^-decimals.
    i128 scale = 1;
    // Two decimals give scale 100, and the full Money precision gives 1. For 0.05 × 1 / 2, n is
    // 500 × 10000 = 5000000 and d is 20000 × 100 = 2000000, so units is 2 and rest is 1000000.
    for (int i = decimals; i < Money::kDecimals; ++i)
        scale *= 10;
    const i128 n = i128(a.raw()) * b.raw();
    const i128 d = i128(q.raw()) * scale;
    i128 units = n / d;
    const i128 rest = n % d;
    const i128 absRest = rest < 0 ? -rest : rest;
    const i128 absD = d < 0 ? -d : d;
    // Division truncates toward zero and the remainder takes the sign of n, hence the absolute
    // values. The direction comes from n and d because units may be 0 and carry no sign: -0.005 /
    // 1 at 2 decimals must become -0.01.
    if (2 * absRest >= absD)
        units += ((n < 0) != (d < 0)) ? -1 : 1;
    const i128 raw = units * scale;
    // Checked while still in 128 bits, since the cast below would silently cut off the high bits.
    if (raw > std::numeric_limits<std::int64_t>::max() || raw < std::numeric_limits<std::int64_t>::min())
        throw std::overflow_error("DivRoundHUP: result out of range");
    return Money::fromRaw(std::int64_t(raw));
}

// Multiplying by one unit leaves the value as it is and lets plain division share the same
// rounding and range checks.
Money DivRoundHUP(Money a, Money q, int decimals) { return MulDivRoundHUP(a, Money::fromUnits(1), q, decimals); }

// ---- TCorrectBill

TField* TCorrectBill::F(const char* name) const { return FDS->FieldByName(QString::fromLatin1(name)); }

// The correction bill has getters only; like the others, they read the row the dataset is on at
// the time of the call.
int TCorrectBill::Sign() const { return F("CORRECT_SIGN")->AsInteger(); }
int TCorrectBill::Initiator() const { return F("INITIATOR")->AsInteger(); }
int TCorrectBill::TaxSystem() const { return F("TAX_SYSTEM")->AsInteger(); }
int TCorrectBill::NDSRate() const { return F("NDS")->AsInteger(); }
Money TCorrectBill::NDSSum() const { return F("NDS_SUM")->AsMoney(); }
Money TCorrectBill::Sum() const { return F("CORRECT_SUM")->AsMoney(); }
int TCorrectBill::Payment() const { return F("PAYMENT")->AsInteger(); }
QString TCorrectBill::Reason() const { return F("REASON")->AsString(); }
QString TCorrectBill::RefDoc() const { return F("REF_DOC")->AsString(); }
QDate TCorrectBill::RefDate() const { return F("REF_DATE")->AsDate(); }

} // namespace kel::pos
