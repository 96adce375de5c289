// The requisites a receipt carries: the product code 1162 against the published byte examples,
// the item's 1191 in both part-pack rules, one 1084 per sale and none on returns, the tax system
// 1055 chosen against the registered set 1062 with both refusals, the VAT class of a row, marked
// goods under ЕНВД, the item signs; rows read from in-memory bills.
#include "BillTables.h"
#include "FakeSaleModule.h"
#include "Printers.h"
#include "fiscal/FiscalTags.h"
#include "foundation/KelConst.h"
#include "foundation/logon/ParamDM.h"

#include <gtest/gtest.h>

using namespace kel;
using namespace kel::pos;
using namespace kel::pos::test;

namespace {

// QByteArray::fromHex skips characters that aren't hex digits, so the spaces in the literals only
// set the fields apart for the reader.
QByteArray Hex(const char* text) { return QByteArray::fromHex(QByteArray(text)); }

// ---- 1162

TEST(Tag1162, ValuesAgainstTheExamples)
{
    // An empty sgtin or ean means the row lacks that code. The marking value is 2 prefix bytes
    // 444D, the 14-digit GTIN as a 6-byte big-endian number (4601234567890 is 042F4EF3B2D2), then
    // 13 bytes of serial, padded with zeros at the end when shorter. The EAN form has prefix 450D
    // and the number alone, 8 bytes in all.
    struct Case {
        const char* name;
        QString sgtin;
        QString ean;
        QByteArray value;
        // The value with its TLV header in front: tag and length, two bytes each, low byte first.
        // 1162 is 0x048A, so 8A04; 21 bytes of value give 1500 and 8 bytes give 0800.
        QByteArray block;
    } cases[] = {
        {"marking code", QStringLiteral("04601234567890ABCDEFGHIJKLM"), {},
         Hex("444D042F4EF3B2D2 4142434445464748494A4B4C4D"),
         Hex("8A041500 444D042F4EF3B2D2 4142434445464748494A4B4C4D")},
        {"short serial", QStringLiteral("04601234567890ABC"), {}, Hex("444D042F4EF3B2D2 414243 00000000000000000000"),
         Hex("8A041500 444D042F4EF3B2D2 414243 00000000000000000000")},
        {"EAN-13", {}, QStringLiteral("4601234567893"), Hex("450D042F4EF3B2D5"), Hex("8A040800 450D042F4EF3B2D5")},
        {"code and EAN together: only the marking form", QStringLiteral("04601234567890ABCDEFGHIJKLM"),
         QStringLiteral("4601234567893"), Hex("444D042F4EF3B2D2 4142434445464748494A4B4C4D"),
         Hex("8A041500 444D042F4EF3B2D2 4142434445464748494A4B4C4D")},
        {"none", {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        const QByteArray value = Tag1162Value(c.sgtin, c.ean);
        EXPECT_EQ(value.toHex(' '), c.value.toHex(' ')) << c.name;
        // With neither code there is no value and so no block to build; the "none" case ends at
        // the comparison above.
        if (!value.isEmpty()) {
            EXPECT_EQ(TagTlv(tagProductCode, value).toHex(' '), c.block.toHex(' ')) << c.name;
        }
    }
    // The text form has capital digits and no separators, unlike the toHex output compared above.
    EXPECT_EQ(BytesToHex(Hex("450D042F4EF3B2D5")), QStringLiteral("450D042F4EF3B2D5"));
}

// The serial has to be converted character by character to its single cp1251 byte. Any other
// encoding on the way, such as UTF-8, would give two or three bytes for these letters and push the
// serial past its 13 bytes.
TEST(Tag1162, SerialBytesComeFromCp1251NeverThroughText)
{
    // Cyrillic and the cp1251 upper half give single bytes, 0x98's neighbours included.
    const QByteArray value = Tag1162Value(QStringLiteral("04601234567890АЯё€‰™—x"), {});
    // 2 bytes of prefix, 6 of GTIN and 13 of serial.
    EXPECT_EQ(value.size(), 21);
    // The serial starts after the 8 bytes of prefix and GTIN: eight characters give eight bytes,
    // and five zeros fill it up to 13.
    EXPECT_EQ(value.mid(8).toHex(' '), Hex("C0 DF B8 88 89 99 97 78 00 00 00 00 00").toHex(' '));
}

// An unencodable code must stop the receipt with an error, not go out with a substitute byte.
// U+FFFD is tried because it is what a decoder usually puts in place of a byte it cannot map, so
// it has no byte to go back to.
TEST(Tag1162, RefusesWhatCannotBeEncoded)
{
    // The errors are compared whole: the serial cases name the full code and the code point of the
    // character, while the GTIN case names just the first 14 characters, the part that is read as
    // a number.
    struct Case {
        const char* name;
        QString sgtin;
        QString ean;
        QString error;
    } cases[] = {
        {"serial character without a cp1251 byte", QStringLiteral("04601234567890ABC中DEF"), {},
         QStringLiteral("Код маркировки 04601234567890ABC中DEF: символ U+4E2D серийного номера не имеет кода в "
                        "кодировке Windows-1251. Чек не может быть зарегистрирован.")},
        {"the character cp1251 leaves out at 0x98", QStringLiteral("04601234567890AB\uFFFD"), {},
         QStringLiteral("Код маркировки 04601234567890AB\uFFFD: символ U+FFFD серийного номера не имеет кода в "
                        "кодировке Windows-1251. Чек не может быть зарегистрирован.")},
        {"GTIN not a number", QStringLiteral("0460123456789XABCDEFGHIJKLM"), {},
         QStringLiteral("'0460123456789X' is not a valid integer value")},
        {"EAN not a number", {}, QStringLiteral("46012345 7893"), QStringLiteral("'46012345 7893' is not a valid integer value")},
    };
    for (const Case& c : cases) {
        try {
            Tag1162Value(c.sgtin, c.ean);
            // ADD_FAILURE records the failure without throwing or returning, so the remaining
            // cases still run.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), c.error) << c.name;
        }
    }
}

// The row overload decides which code reaches the encoder: a marked row gives its marking code
// even with an EAN beside it, blanks around an EAN are dropped, and an EAN that fails its check
// digit gives no value instead of an error.
TEST(Tag1162, FromTheBillRows)
{
    TFakeSaleModule pos;
    auto items = NewItemsTable();
    AppendItem(*items, {.SGTIN = QStringLiteral("04601234567890ABCDEFGHIJKLM"), .HasTags = true,
                        .NkmiCode = QStringLiteral("4601234567893")});
    AppendItem(*items, {.NkmiCode = QStringLiteral(" 4601234567893 ")});
    // For 460123456789 the sum is 24 + 3 * 31 = 117, so the check digit has to be 3, not 0.
    AppendItem(*items, {.NkmiCode = QStringLiteral("4601234567890")});   // wrong check digit
    AppendItem(*items, {});
    // The item reads through a plain pointer to the table, which stays owned by items and has to
    // outlive it.
    TBillItem item(items.get());
    QList<QByteArray> values;
    for (item.First(); !item.Eof(); item.Next())
        values << Tag1162Value(item);
    // Rows without a usable code still add an empty value, so the list lines up with the rows one
    // to one.
    EXPECT_EQ(values, QList<QByteArray>({Hex("444D042F4EF3B2D24142434445464748494A4B4C4D"), Hex("450D042F4EF3B2D5"),
                                         QByteArray(), QByteArray()}));
}

// ---- 1191

TEST(Tag1191, SaleRowsOfMarkedDrugs)
{
    // The rules differ in the lower bound only. Positive writes the fraction when 0 < parts <
    // divisor, BelowDivisor whenever parts < divisor, so 0 of 10 is "mdlp" under the first and
    // "mdlp0/10&" under the second. A full pack is plain "mdlp" under both, and bill types other
    // than a sale give no text.
    struct Case {
        int billType;
        bool mdlp;
        int parts, divisor;
        TPartPackRule rule;
        const char* expected;
    } cases[] = {
        {btSale, true, 3, 10, TPartPackRule::Positive, "mdlp3/10&"},
        {btSale, true, 10, 10, TPartPackRule::Positive, "mdlp"},
        {btSale, true, 1, 1, TPartPackRule::Positive, "mdlp"},
        {btSale, true, 0, 10, TPartPackRule::Positive, "mdlp"},
        {btSale, true, 12, 10, TPartPackRule::Positive, "mdlp"},
        {btSale, true, 3, 10, TPartPackRule::BelowDivisor, "mdlp3/10&"},
        {btSale, true, 0, 10, TPartPackRule::BelowDivisor, "mdlp0/10&"},
        {btSale, true, -1, 10, TPartPackRule::BelowDivisor, "mdlp-1/10&"},
        {btSale, true, 10, 10, TPartPackRule::BelowDivisor, "mdlp"},
        {btSale, false, 3, 10, TPartPackRule::Positive, ""},
        {btReturn, true, 3, 10, TPartPackRule::Positive, ""},
        {btCancel, true, 10, 10, TPartPackRule::Positive, ""},
        {btAvansPay, true, 1, 1, TPartPackRule::Positive, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tag1191Text(c.billType, c.mdlp, c.parts, c.divisor, c.rule), QString::fromUtf8(c.expected))
            << c.billType << " " << c.parts << "/" << c.divisor;
}

TEST(Tag1191, FromTheBillRow)
{
    TFakeSaleModule pos;
    auto items = NewItemsTable();
    // Three parts of a pack of ten: the fraction comes from Qtty and Divisor, and FloatQtty holds
    // the same amount as 0.3.
    AppendItem(*items, {.FloatQtty = M("0.3"), .Qtty = 3, .Divisor = 10, .SGTIN = QStringLiteral("04601234567890ABCDEFGHIJKLM"),
                        .HasTags = true});
    AppendItem(*items, {.FloatQtty = M("1"), .Qtty = 1, .Divisor = 1, .SGTIN = QStringLiteral("04601234567890ABCDEFGHIJKLN"),
                        .HasTags = false});   // a code, but goods without marking
    TBillItem item(items.get());
    item.First();
    // No rule is passed here; 3 of 10 gives the same text under either one.
    EXPECT_EQ(Tag1191Text(btSale, item), QStringLiteral("mdlp3/10&"));
    EXPECT_EQ(Tag1191Text(btReturn, item), QString());
    item.Next();
    // HasTags decides, not the presence of a code, so this row gets no 1191.
    EXPECT_EQ(Tag1191Text(btSale, item), QString());
}

// ---- 1084

TEST(Tag1084, OnePerSaleWithAMarkedDrugNoneOnReturns)
{
    // withReturns extends the requisite to btReturn and btCancel, but not to btAvansBack, and it
    // never replaces the need for a marked drug.
    struct Case {
        int billType;
        bool marked;
        bool withReturns;
        bool expected;
    } cases[] = {
        {btSale, true, false, true},       {btSale, false, false, false},    {btReturn, true, false, false},
        {btCancel, true, false, false},    {btAvansPay, true, false, false}, {btReturn, true, true, true},
        {btCancel, true, true, true},      {btAvansBack, true, true, false}, {btReturn, false, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NeedTag1084(c.billType, c.marked, c.withReturns), c.expected) << c.billType << " " << c.marked;
}

TEST(Tag1084, BillMarksAreReadOnceAcrossTheRows)
{
    TFakeSaleModule pos;
    auto items = NewItemsTable();
    // An unmarked row comes first, so a scan that looked at the first row alone would miss the
    // marks.
    AppendItem(*items, {.NkmiCode = QStringLiteral("4601234567893")});
    AppendItem(*items, {.SGTIN = QStringLiteral("04601234567890ABCDEFGHIJKLM"), .HasTags = true});
    AppendItem(*items, {.SGTIN = QStringLiteral("04601234567890ABCDEFGHIJKLN"), .HasTags = true});
    // The cursor is put on the last row to show that the scan does not depend on where it starts.
    items->Last();
    const TBillMarks marks = ScanBillMarks(TBillItem(items.get()));
    // The two marks are separate: HasMarkingCode needs just a code in some row, HasMarkedDrug
    // needs the row's HasTags as well.
    EXPECT_TRUE(marks.HasMarkingCode);
    EXPECT_TRUE(marks.HasMarkedDrug);
    // The scan moves the cursor of the table it is given and leaves it on the first row. A caller
    // in the middle of its own loop over that table would lose its place.
    EXPECT_EQ(items->RecNo(), 1);
    // Two marked drugs, one sale: one 1084.
    EXPECT_TRUE(NeedTag1084(btSale, marks.HasMarkedDrug));

    auto plain = NewItemsTable();
    AppendItem(*plain, {.SGTIN = QStringLiteral("04601234567890ABCDEFGHIJKLM"), .HasTags = false});
    const TBillMarks codeOnly = ScanBillMarks(TBillItem(plain.get()));
    EXPECT_TRUE(codeOnly.HasMarkingCode);
    EXPECT_FALSE(codeOnly.HasMarkedDrug);
    // An item with no table behind it counts as a bill without marks, not as an error.
    EXPECT_FALSE(ScanBillMarks(TBillItem()).HasMarkingCode);
}

TEST(Tag1084, ValueNamesThePlaceOfBusiness)
{
    TFakeSaleModule pos;
    EXPECT_EQ(Tag1086Text(), QStringLiteral("sid00000000000123&"));
    EXPECT_EQ(MarkingRequisite, QStringLiteral("mdlp"));
    // Without an identifier the text is refused with a user error, so "sid&" with nothing in it
    // can't get onto a receipt.
    pos.branchId.clear();
    EXPECT_THROW(Tag1086Text(), EUserError);
}

// ---- 1055 / 1062

TEST(TaxSystem, ChoiceAndBothRefusals)
{
    const QString many = errManyTaxSystems;
    // The department's system wins over the node's, and the node's over the registered set, which
    // serves as a choice only when it holds exactly one system. Several registered systems with
    // nothing chosen are refused under each refusal kind tried here, None included.
    struct Case {
        const char* name;
        int dep, node, mask;
        // Selects both the check against the registered set and its wording. With None a system
        // outside the set passes, and an empty set gives 0; Atol10 and Pirit refuse both, each
        // with its own text.
        TTaxRefusal refusal;
        int expected;
        // Empty when the choice must succeed. The numbers in the texts are the bit masks
        // themselves: ОСН 1 and УСН 2 registered together read as 3, ЕНВД as 8.
        QString error;
    } cases[] = {
        {"department's", taxUSN, taxNDS, taxUSN | taxNDS, TTaxRefusal::Atol10, taxUSN, {}},
        {"node's", 0, taxUSND, taxUSND | taxNDS, TTaxRefusal::Atol10, taxUSND, {}},
        {"registered for ОСН only", 0, 0, taxNDS, TTaxRefusal::Atol10, taxNDS, {}},
        {"registered for none, Shtrih", 0, 0, 0, TTaxRefusal::None, 0, {}},
        {"registered for several", 0, 0, taxNDS | taxENVD, TTaxRefusal::None, 0, many},
        {"registered for several, ATOL 10", 0, 0, taxUSN | taxPSN, TTaxRefusal::Atol10, 0, many},
        {"registered for none, ATOL 10", 0, 0, 0, TTaxRefusal::Atol10, 0,
         QStringLiteral("ККМ не зарегистрирована на СНО 0. Разрешенные СНО 0.")},
        {"registered for none, Pirit", 0, 0, 0, TTaxRefusal::Pirit, 0,
         QStringLiteral("Недопустимая СНО 0. ККМ зарегистрирована на СНО 0.")},
        {"outside the set, ATOL 10", taxENVD, 0, taxNDS | taxUSN, TTaxRefusal::Atol10, 0,
         QStringLiteral("ККМ не зарегистрирована на СНО 8. Разрешенные СНО 3.")},
        {"outside the set, Pirit", 0, taxPSN, taxNDS, TTaxRefusal::Pirit, 0,
         QStringLiteral("Недопустимая СНО 32. ККМ зарегистрирована на СНО 1.")},
        {"outside the set, Shtrih takes it", taxPSN, 0, taxNDS, TTaxRefusal::None, taxPSN, {}},
    };
    for (const Case& c : cases) {
        try {
            const int got = ChooseTaxSystem(c.dep, c.node, c.mask, c.refusal);
            // Reached only when nothing was thrown, so a case that expects an error fails here.
            EXPECT_TRUE(c.error.isEmpty()) << c.name << ": no refusal";
            EXPECT_EQ(got, c.expected) << c.name;
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), c.error) << c.name;
        }
    }
}

// ---- VAT

TEST(VatRate, ClassesAndRefusals)
{
    // The rate is cut to its whole part before it is matched: 10.99 counts as 10, 0.5 as no VAT,
    // and 12.5 is refused as 12. With payNds off the rate is not checked at all, so even 13 gives
    // NoVat.
    struct Case {
        const char* rate;
        bool payNds;
        // With the date rule on, 18 is valid through 31.12.2018 and 20 from 01.01.2019, each
        // refused on the other side of that day. With it off, 20 is accepted and 18 refused, and
        // the date may stay null.
        bool dateRule;
        QDate today;
        std::optional<TVatClass> expected;   // none: refused
        const char* error;
    } cases[] = {
        {"20", true, false, {}, TVatClass::Vat20, ""},
        {"10", true, false, {}, TVatClass::Vat10, ""},
        {"10.99", true, false, {}, TVatClass::Vat10, ""},
        {"0", true, false, {}, TVatClass::NoVat, ""},
        {"0.5", true, false, {}, TVatClass::NoVat, ""},
        {"20", false, false, {}, TVatClass::NoVat, ""},
        {"13", false, false, {}, TVatClass::NoVat, ""},
        {"18", true, false, {}, std::nullopt, "Недопустимая ставка НДС 18"},
        {"12.5", true, false, {}, std::nullopt, "Недопустимая ставка НДС 12"},
        {"18", true, true, QDate(2018, 12, 31), TVatClass::Vat18, ""},
        {"20", true, true, QDate(2018, 12, 31), std::nullopt, "Недопустимая ставка НДС 20"},
        {"20", true, true, QDate(2019, 1, 1), TVatClass::Vat20, ""},
        {"18", true, true, QDate(2019, 1, 1), std::nullopt, "Недопустимая ставка НДС 18"},
        {"10", true, true, QDate(2018, 6, 1), TVatClass::Vat10, ""},
    };
    for (const Case& c : cases) {
        try {
            const TVatClass got = VatClass(M(c.rate), c.payNds, c.dateRule, c.today);
            // ASSERT and not EXPECT: the next line dereferences the optional, which must not
            // happen when it is empty.
            ASSERT_TRUE(c.expected.has_value()) << c.rate << ": no refusal";
            EXPECT_EQ(got, *c.expected) << c.rate;
        } catch (const Exception& e) {
            EXPECT_FALSE(c.expected.has_value()) << c.rate;
            EXPECT_EQ(e.message(), QString::fromUtf8(c.error));
        }
    }
}

// ---- ЕНВД

TEST(MarkedENVD, OnlySalesAreRefused)
{
    // The tax system is compared as a whole value, not tested for a bit: ЕНВД together with ОСН is
    // not refused. Returns and cancels pass even under ЕНВД, so goods already sold can still be
    // taken back.
    struct Case {
        int billType;
        bool code;
        int tax;
        bool refused;
    } cases[] = {
        {btSale, true, taxENVD, true},    {btSale, false, taxENVD, false}, {btSale, true, taxUSN, false},
        {btReturn, true, taxENVD, false}, {btCancel, true, taxENVD, false}, {btSale, true, taxENVD | taxNDS, false},
    };
    for (const Case& c : cases) {
        if (c.refused) {
            try {
                CheckMarkedENVD(c.billType, c.code, c.tax);
                ADD_FAILURE() << c.billType << ": no refusal";
            } catch (const Exception& e) {
                EXPECT_EQ(e.message(), QStringLiteral("Маркированные товары запрещено продавать по СНО ЕНВД!"));
            }
        } else {
            EXPECT_NO_THROW(CheckMarkedENVD(c.billType, c.code, c.tax)) << c.billType << " " << c.tax;
        }
    }
}

// The result is midnight UTC of the date, whatever the zone of the till: 01.03.2024 is day 19783
// after the epoch, and 19783 * 86400 = 1709251200. Using local midnight would shift the value by
// the zone offset.
TEST(CorrectionBasis, DateAsUnixTimeWithoutTimeZone)
{
    EXPECT_EQ(Tag1178UnixTime(QDate(1970, 1, 1)), 0);
    EXPECT_EQ(Tag1178UnixTime(QDate(2024, 3, 1)), 1709251200);
    EXPECT_EQ(Tag1178UnixTime(QDate(2019, 1, 1)), 1546300800);
}

// ---- signs, buyer, cashier

TEST(ItemRequisites, SignsBuyerAndCashier)
{
    // The extra parentheses are needed because the preprocessor does not treat braces as grouping
    // and would split the macro argument at the comma.
    EXPECT_EQ(ItemSigns(true), (TItemSigns{10, 3}));
    EXPECT_EQ(ItemSigns(false), (TItemSigns{1, 4}));

    TFakeSaleModule pos;
    auto bills = NewBillTable();
    // Blanks around the buyer's address are trimmed before it is used.
    AppendBill(*bills, {.EAddr = QStringLiteral("  +79161234567 ")});
    EXPECT_EQ(BuyerAddress(TBill(bills.get())), QStringLiteral("+79161234567"));
    // The name comes from this global, while the INN comes from the sale module, so the two are
    // set up separately.
    glUserName = QStringLiteral("Петрова Ольга");
    EXPECT_EQ(CashierName(), QStringLiteral("Петрова Ольга"));
    EXPECT_EQ(CashierINN(), QStringLiteral("770123456789"));
    // A cashier without an INN is allowed: the result is an empty string, unlike the missing place
    // of business above, which throws.
    pos.userInn.clear();
    EXPECT_EQ(CashierINN(), QString());
}

} // namespace
