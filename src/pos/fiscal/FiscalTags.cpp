/*
 * Turns bill rows, tax settings and cashier data into the values that drivers send as fiscal tags,
 * without calling a device. The overloads taking a bill or a row read its fields and pass them to
 * the overloads on plain values, which hold the rules. ScanBillMarks gathers two flags in one pass
 * over the rows, and NeedTag1084 and CheckMarkedENVD take such flags as arguments, so they need no
 * pass of their own. Unusable codes, tax systems and VAT rates raise an Exception instead of
 * yielding a substitute value.
 */
#include "FiscalTags.h"

#include "clock/Clock.h"
#include "foundation/KelConst.h"
#include "foundation/KelExcept.h"
#include "foundation/logon/ParamDM.h"
#include "receipt/KkmBase.h"
#include "receipt/KkmSaleModule.h"
#include "text/CodePage.h"

#include <QChar>
#include <QDateTime>

#include <bit>
#include <cstdint>

namespace kel::pos {

namespace {

// The number parser's refusal, as the register program has always worded it.
[[noreturn]] void NotAnInteger(const QString& text)
{
    throw Exception(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

// A code of up to 14 decimal digits (below 2^48, so it fills 6 bytes).
std::uint64_t DecimalCode(const QString& text)
{
    // The length is checked before the loop, so the multiplication below cannot overflow. Only the
    // characters 0 to 9 pass, which refuses signs, blanks and other scripts' digits.
    if (text.isEmpty() || text.length() > 14)
        NotAnInteger(text);
    std::uint64_t value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            NotAnInteger(text);
        value = value * 10 + std::uint64_t(c.unicode() - u'0');
    }
    return value;
}

void AppendBigEndian48(QByteArray& bytes, std::uint64_t value)
{
    // Shifts run from 40 down to 0, so 258 becomes 00 00 00 00 01 02 and small codes keep their
    // leading zero bytes.
    for (int shift = 40; shift >= 0; shift -= 8)
        bytes.append(char((value >> shift) & 0xFF));
}

// The serial's characters as single cp1251 bytes. A character without one stops the receipt: a
// stand-in byte would put another product code on the register.
QByteArray SerialBytes(const QString& serial, const QString& code)
{
    // Every character is tested before anything is converted. The rouble sign, for example, stops
    // here and is named as U+20BD; the full marking code is passed in only for that message.
    for (qsizetype i = 0; i < serial.length(); ++i) {
        const QStringView ch = QStringView(serial).mid(i, 1);
        if (!isCp1251Encodable(ch)) {
            const QString hex = QString::number(serial.at(i).unicode(), 16).toUpper().rightJustified(4, u'0');
            throw Exception(QStringLiteral("Код маркировки %1: символ U+%2 серийного номера не имеет кода в кодировке "
                                           "Windows-1251. Чек не может быть зарегистрирован.")
                                .arg(code, hex));
        }
    }
    return toCp1251(serial);
}

} // namespace

// ---- 1162

QByteArray Tag1162Value(const QString& SGTIN, const QString& CodeNKMI)
{
    QByteArray value;
    if (!SGTIN.isEmpty()) {
        value.append('\x44').append('\x4D');
        // The first 14 characters are the GTIN and the next 13 the serial; whatever follows them
        // is neither checked nor sent.
        AppendBigEndian48(value, DecimalCode(SGTIN.left(14)));
        value.append(SerialBytes(SGTIN.mid(14, 13), SGTIN));
        // The parts take at most 2 + 6 + 13 = 21 bytes, so the count is never negative; a
        // 10-character serial gets 3 zeros.
        value.append(QByteArray(21 - value.size(), '\0'));
        return value;
    }
    // Reached only without a marking code, so a row having both codes is sent in the marking form.
    if (!CodeNKMI.isEmpty()) {
        value.append('\x45').append('\x0D');
        AppendBigEndian48(value, DecimalCode(CodeNKMI));
    }
    return value;
}

QByteArray Tag1162Value(const TBillItem& Item) { return Tag1162Value(Item.SGTIN(), Item.CodeNKMI()); }

QByteArray TagTlv(int Tag, const QByteArray& Value)
{
    // Tag 1162 (0x048A) with a 21-byte value starts 8A 04 15 00.
    QByteArray block;
    block.append(char(Tag & 0xFF)).append(char((Tag >> 8) & 0xFF));
    block.append(char(Value.size() & 0xFF)).append(char((Value.size() >> 8) & 0xFF));
    block.append(Value);
    return block;
}

QString BytesToHex(const QByteArray& Bytes) { return QString::fromLatin1(Bytes.toHex().toUpper()); }

// ---- 1191

bool IsPartPack(int RQtty, int Divisor, TPartPackRule Rule)
{
    // With a divisor of 10, a count of 0 is a part pack under this rule but not under the positive
    // one.
    if (Rule == TPartPackRule::BelowDivisor)
        return RQtty < Divisor;
    return RQtty > 0 && RQtty < Divisor;
}

QString Tag1191Text(int BillType, bool IsMDLP, int RQtty, int Divisor, TPartPackRule Rule)
{
    if (BillType != btSale || !IsMDLP)
        return {};
    // 3 parts of a pack of 10 give "mdlp3/10&"; a whole pack gets the bare word, without the
    // ampersand.
    if (IsPartPack(RQtty, Divisor, Rule))
        return QStringLiteral("mdlp%1/%2&").arg(RQtty).arg(Divisor);
    return MarkingRequisite;
}

QString Tag1191Text(int BillType, const TBillItem& Item, TPartPackRule Rule)
{
    // Tested here as well so that the part count and divisor are read only for rows that get the
    // tag.
    if (BillType != btSale || !Item.IsMDLP())
        return {};
    return Tag1191Text(BillType, true, Item.RQtty(), Item.Divisor(), Rule);
}

// ---- the rows' marks

TBillMarks ScanBillMarks(TBillItem Items)
{
    TBillMarks marks;
    TDataSet* ds = Items.DS();
    if (!ds)
        return marks;
    ds->DisableControls();
    try {
        for (Items.First(); !Items.Eof(); Items.Next()) {
            if (!Items.SGTIN().isEmpty())
                marks.HasMarkingCode = true;
            if (Items.IsMDLP())
                marks.HasMarkedDrug = true;
            if (marks.HasMarkingCode && marks.HasMarkedDrug)
                break;
        }
        Items.First();
    } catch (...) {
        // Controls are enabled on this path too, so an exception from a row does not leave the
        // data set disabled.
        ds->EnableControls();
        throw;
    }
    ds->EnableControls();
    return marks;
}

// ---- 1084

bool NeedTag1084(int BillType, bool HasMarkedDrug, bool WithReturns)
{
    if (!HasMarkedDrug)
        return false;
    return BillType == btSale || (WithReturns && (BillType == btCancel || BillType == btReturn));
}

QString Tag1086Text() { return QStringLiteral("sid") + NeedKkmSaleModule().CheckBranchID() + QStringLiteral("&"); }

// ---- ЕНВД

void CheckMarkedENVD(int BillType, bool HasMarkingCode, int TaxSystem)
{
    if (BillType == btSale && HasMarkingCode && TaxSystem == taxENVD)
        throw Exception(errMarkedENVD);
}

// ---- 1055 / 1062

int ChooseTaxSystem(int DepTaxSystem, int NodeTaxSystem, int RegisteredMask, TTaxRefusal Refusal)
{
    int value = DepTaxSystem;
    if (value == 0)
        value = NodeTaxSystem;
    if (value == 0) {
        // Only these six bits are counted; any others stay in the value taken from the set. With
        // no department or node code, a set of 8 gives 8, while a set of two systems is refused as
        // ambiguous.
        constexpr unsigned six = taxNDS | taxUSN | taxUSND | taxENVD | taxESN | taxPSN;
        if (std::popcount(unsigned(RegisteredMask) & six) > 1)
            throw Exception(errManyTaxSystems);
        value = RegisteredMask;
    }
    // One shared bit is enough to pass. An empty registered set shares none, so it is refused here
    // unless the rule is None.
    if (Refusal != TTaxRefusal::None && (value & RegisteredMask) == 0)
        throw Exception((Refusal == TTaxRefusal::Atol10 ? errTaxSystemAtol10 : errTaxSystemPirit)
                            .arg(value)
                            .arg(RegisteredMask));
    return value;
}

int ChooseTaxSystem(const TBill& Bill, int NodeTaxSystem, int RegisteredMask, TTaxRefusal Refusal)
{
    return ChooseTaxSystem(TBillHelper(Bill).GetTaxSystem(), NodeTaxSystem, RegisteredMask, Refusal);
}

// ---- VAT

TVatClass VatClass(Money Rate, bool PayNDS, bool DateRule, const QDate& Today)
{
    if (!PayNDS)
        return TVatClass::NoVat;
    // A rate of 10.9 therefore counts as 10, and 0.5 as no VAT.
    const std::int64_t whole = Rate.raw() / Money::kOne;   // fractions cut off
    if (whole == 0)
        return TVatClass::NoVat;
    if (whole == 10)
        return TVatClass::Vat10;
    if (DateRule) {
        // A caller may pass the date; otherwise the program's clock decides. Under this rule 20
        // before the changeover and 18 from it on both fall through to the exception, as 18 does
        // without the rule.
        const QDate day = Today.isValid() ? Today : kel::Now().date();
        if (whole == 18 && day < StartNDS20)
            return TVatClass::Vat18;
        if (whole == 20 && day >= StartNDS20)
            return TVatClass::Vat20;
    } else if (whole == 20) {
        return TVatClass::Vat20;
    }
    throw Exception(errVatRate + QString::number(whole));
}

// Midnight is taken in UTC, so 2 January 1970 gives 86400 whatever the computer's time zone; local
// time could shift the date by a day.
qint64 Tag1178UnixTime(const QDate& RefDate) { return QDateTime(RefDate, QTime(0, 0), Qt::UTC).toSecsSinceEpoch(); }

// ---- signs, buyer, cashier

TItemSigns ItemSigns(bool GiftCardOrAdvance) { return GiftCardOrAdvance ? TItemSigns{10, 3} : TItemSigns{1, 4}; }

QString BuyerAddress(const TBill& Bill) { return Bill.EAddress(); }
QString CashierName() { return glUserName; }
QString CashierINN() { return NeedKkmSaleModule().UserINN(); }

} // namespace kel::pos
