#pragma once
// The requisites (fiscal-data tags) a receipt carries beside its sums, as the register program
// builds them whatever the register: the product code of a marked drug (1162), the item's and the
// user's additional requisites of drug marking (1191, 1084 of 1085 and 1086), the tax system of
// the receipt (1055 against the registered set 1062), the VAT class of a row, the item signs
// (1212, 1214). Drivers hand the values to their device their own way.
//   QByteArray code = Tag1162Value(items);          // 21, 8 or 0 bytes, never text
//   int sno = ChooseTaxSystem(dep, node, mask, TTaxRefusal::Atol10);
#include "receipt/Bill.h"

#include <QByteArray>
#include <QDate>
#include <QString>

namespace kel::pos {

constexpr int tagBuyerAddress = 1008;
constexpr int tagCashier = 1021;
constexpr int tagTaxSystem = 1055;
constexpr int tagRegisteredTaxSystems = 1062;
constexpr int tagUserRequisite = 1084;
constexpr int tagUserRequisiteName = 1085;
constexpr int tagUserRequisiteValue = 1086;
constexpr int tagProductCode = 1162;
constexpr int tagCorrectionType = 1173;
constexpr int tagCorrectionBasis = 1174;
constexpr int tagCorrectionReason = 1177;
constexpr int tagCorrectionDate = 1178;
constexpr int tagCorrectionDoc = 1179;
constexpr int tagItemRequisite = 1191;
constexpr int tagCashierINN = 1203;
constexpr int tagFfdVersion = 1209;
constexpr int tagSubjectSign = 1212;
constexpr int tagMethodSign = 1214;

inline const QString MarkingRequisite = QStringLiteral("mdlp");   // 1085, and 1191's start
inline const QString errMarkedENVD = QStringLiteral("Маркированные товары запрещено продавать по СНО ЕНВД!");
inline const QString errManyTaxSystems = QStringLiteral(
    "ККМ зарегистрирована на несколько СНО. Необходимо указать СНО в настройках кассового узла или отдела.");
inline const QString errTaxSystemAtol10 = QStringLiteral("ККМ не зарегистрирована на СНО %1. Разрешенные СНО %2.");
inline const QString errTaxSystemPirit = QStringLiteral("Недопустимая СНО %1. ККМ зарегистрирована на СНО %2.");
inline const QString errVatRate = QStringLiteral("Недопустимая ставка НДС ");

// ---- tag 1162, the product code
// The marking form (21 bytes: "DM", the GTIN as 6 bytes most significant first, the serial's
// 13 bytes in cp1251, zeros after a shorter one) for a marking code; else the EAN-13 form
// (8 bytes: 0x45 0x0D, the code as 6 bytes) for a valid EAN-13 code; else empty. A GTIN or code
// that is no decimal number raises the number parser's error; a serial character without a
// cp1251 byte raises an error naming it.
QByteArray Tag1162Value(const QString& SGTIN, const QString& CodeNKMI);
QByteArray Tag1162Value(const TBillItem& Item);
// The tag's TLV block: the number and the value's length, two bytes each, least significant
// first, then the value.
QByteArray TagTlv(int Tag, const QByteArray& Value);
// Upper-case hexadecimal, no separators (the form drivers hand raw tags over in).
QString BytesToHex(const QByteArray& Bytes);

// ---- tag 1191, the item's additional requisite (sale rows of marked drugs only)
enum class TPartPackRule {
    Positive,      // parts above 0 and below the pack: "mdlp%d/%d&"
    BelowDivisor,  // ATOL driver 10.5: any part count below the pack, 0 or less included
};
// Empty when the row gets no 1191.
QString Tag1191Text(int BillType, bool IsMDLP, int RQtty, int Divisor, TPartPackRule Rule = TPartPackRule::Positive);
QString Tag1191Text(int BillType, const TBillItem& Item, TPartPackRule Rule = TPartPackRule::Positive);
// Whether a row sells part of a pack by the rule (the same test as 1191's fractional form).
bool IsPartPack(int RQtty, int Divisor, TPartPackRule Rule = TPartPackRule::Positive);

// ---- the rows' marks, read once per receipt
struct TBillMarks {
    bool HasMarkingCode = false;   // some row has an SGTIN
    bool HasMarkedDrug = false;    // some row IsMDLP
};
// Walks the rows (stops once both are known) and returns to the first row.
TBillMarks ScanBillMarks(TBillItem Items);

// ---- tag 1084, the user's additional requisite (1085 "mdlp", 1086 "sid<id>&")
// Once per sale (with WithReturns also per annulment and return) holding a marked drug.
bool NeedTag1084(int BillType, bool HasMarkedDrug, bool WithReturns = false);
// "sid" + the node's place-of-business id + "&"; the sale module's user error without an id.
QString Tag1086Text();

// ---- marked goods under ЕНВД: a sale with a marking code under tax system 8 raises errMarkedENVD
void CheckMarkedENVD(int BillType, bool HasMarkingCode, int TaxSystem);

// ---- tag 1055 against the registered set 1062
enum class TTaxRefusal {
    None,     // Shtrih-M 1.05, ATOL 8.x 1.05: the register's set may give 0
    Atol10,   // a code outside the registered set is refused (errTaxSystemAtol10)
    Pirit,    // the same with errTaxSystemPirit
};
// The department's code, else the node's, else the registered set when it holds at most one of
// the six systems (errManyTaxSystems otherwise); then the refusal of the driver's kind.
int ChooseTaxSystem(int DepTaxSystem, int NodeTaxSystem, int RegisteredMask, TTaxRefusal Refusal);
int ChooseTaxSystem(const TBill& Bill, int NodeTaxSystem, int RegisteredMask, TTaxRefusal Refusal);

// ---- VAT class of a row
enum class TVatClass { NoVat, Vat10, Vat18, Vat20 };
// The rate's whole part; a department without VAT or the rate 0 give NoVat; 10 and 20 are
// accepted; with the date rule 18 before StartNDS20 and 20 only from it. Anything else raises
// errVatRate + the whole rate.
TVatClass VatClass(Money Rate, bool PayNDS, bool DateRule = false, const QDate& Today = {});

// ---- item signs 1212 (subject) and 1214 (method)
struct TItemSigns {
    int Subject;   // 1 goods, 10 payment
    int Method;    // 4 full payment, 3 advance
    friend bool operator==(const TItemSigns&, const TItemSigns&) = default;
};
// A gift card or an advance line: {10, 3}; any other row {1, 4}.
TItemSigns ItemSigns(bool GiftCardOrAdvance);

// ---- tag 1178, the date of the document grounding a correction, where a device takes Unix
// time: whole seconds since 1 January 1970 of the date as stored, no time-zone conversion
qint64 Tag1178UnixTime(const QDate& RefDate);

// ---- tag 1008 and the cashier (1021, 1203): the values; an empty one is not sent
QString BuyerAddress(const TBill& Bill);
QString CashierName();   // glUserName
QString CashierINN();    // UserINN of the sale module

} // namespace kel::pos
