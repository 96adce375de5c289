// The receipt model over in-memory bills: what each record reads and writes, the payment kind,
// the price per pack, the marking and NKMI checks, and the records' edge cases.
#include "Printers.h"
#include "BillTables.h"
#include "foundation/KelExcept.h"
#include "foundation/MixFunc.h"
#include "receipt/Bill.h"

#include <gtest/gtest.h>

using namespace kel;
using namespace kel::pos;
using namespace kel::pos::test;

namespace {

// Each test gets a new fixture object from gtest, so both tables start empty. The records only
// point at a table; the tables must outlive every record a test makes from them.
class BillTest : public ::testing::Test {
protected:
    std::unique_ptr<TMemTable> bill = NewBillTable();
    std::unique_ptr<TMemTable> items = NewItemsTable();
};

TEST_F(BillTest, ReadsEveryColumnOfTheCurrentRow)
{
    // The sums agree with each other, so derived values can be checked too: 129.63 less the
    // discount 6.48 is 123.15, and 100 in cash, 20.15 electronic and 3 from the advance add up to
    // the same 123.15. The long ids lie above the 32-bit signed range, so an accessor that
    // narrowed them would fail here.
    TBillRow r;
    r.DocID = 6000000001LL;
    r.BillType = btReturn;
    r.BillNo = QStringLiteral("0015");
    r.BillSmenNo = 15;
    r.Status = dsClose;
    r.CloseDate = QDateTime(QDate(2024, 3, 5), QTime(10, 15, 7));
    r.DepID = 12;
    r.RefID = QVariant::fromValue<qlonglong>(5999999999LL);
    r.ASum = M("123.15");
    r.RSum = M("129.63");
    r.DiscSum = M("6.48");
    r.Discount = M("5");
    r.CachePay = M("100");
    r.EPay = M("20.15");
    r.AvansPay = M("3");
    r.RestPay = M("0.01");
    r.CacheInput = M("200");
    r.ChangeSum = M("100");
    r.Paid = true;
    r.EPayment = 2;
    r.Payment = 8;
    r.AvansID = QVariant::fromValue<qlonglong>(7000000001LL);
    r.EDS_ID = 7;
    r.BankTran = QStringLiteral("RRN 000123");
    // The blanks and the tab around the address are deliberate: EAddress must return it trimmed,
    // while the column holds it as written.
    r.EAddr = QStringLiteral("  buyer@example.org \t");
    r.DCard = QVariant::fromValue<qlonglong>(4000000001LL);
    r.CardNum = QStringLiteral("2900000000017");
    r.CardKind = 3;
    r.CardPhone = QStringLiteral("+79001234567");
    r.BonusBefore = 50;
    r.BonusAdd = 3;
    r.BonusPay = 10;
    r.BonusAfter = 43;
    AppendBill(*bill, r);
    AppendBill(*bill, TBillRow());   // another row: the record reads whichever row is current
    // Appending leaves the new row current, so the cursor has to go back to the filled row before
    // the record is read.
    bill->First();

    const TBill b(bill.get());
    EXPECT_EQ(b.DS(), bill.get());
    EXPECT_EQ(b.DocID(), 6000000001LL);
    EXPECT_EQ(b.BillType(), btReturn);
    EXPECT_EQ(b.BillNo(), QStringLiteral("0015"));
    EXPECT_EQ(b.BillSmenNo(), 15);
    EXPECT_EQ(b.Status(), dsClose);
    EXPECT_EQ(b.DocStatus(), dsClose);
    EXPECT_EQ(b.CloseDate(), r.CloseDate);
    // The user's name is not set in r; the expected text is what the bill helpers put in by
    // default.
    EXPECT_EQ(b.UserName(), QStringLiteral("Иванова Анна"));
    EXPECT_EQ(b.DepID(), 12);
    EXPECT_EQ(b.RefID(), 5999999999LL);
    EXPECT_EQ(b.ASum(), M("123.15"));
    EXPECT_EQ(b.RSum(), M("129.63"));
    EXPECT_EQ(b.DiscSum(), M("6.48"));
    EXPECT_EQ(b.Discount(), M("5"));
    EXPECT_EQ(b.CachePaySum(), M("100"));
    EXPECT_EQ(b.EPaySum(), M("20.15"));
    EXPECT_EQ(b.AvansPaySum(), M("3"));
    EXPECT_EQ(b.AllPaySum(), M("123.15"));
    EXPECT_EQ(b.RestPaySum(), M("0.01"));
    EXPECT_EQ(b.CacheInput(), M("200"));
    // The cash handed over takes the place of the cash paid: 200 + 20.15 + 3 = 223.15, whereas
    // AllPaySum counts the 100 that was due.
    EXPECT_EQ(b.AllInput(), M("223.15"));
    EXPECT_EQ(b.ChangeSum(), M("100"));
    EXPECT_TRUE(b.IsPaid());
    EXPECT_FALSE(b.Prepaid());
    EXPECT_EQ(b.EPayment(), 2);
    EXPECT_EQ(b.Payment(), 8);
    EXPECT_EQ(b.AvansID(), 7000000001LL);
    EXPECT_EQ(b.EDS_ID(), 7);
    EXPECT_TRUE(b.ExtDiscount());
    EXPECT_EQ(b.BankTran(), QStringLiteral("RRN 000123"));
    EXPECT_EQ(b.EAddress(), QStringLiteral("buyer@example.org"));
    EXPECT_EQ(b.DisCardID(), 4000000001LL);
    EXPECT_EQ(b.DisCardNum(), QStringLiteral("2900000000017"));
    EXPECT_EQ(b.DisCardKind(), 3);
    EXPECT_EQ(b.DisCardPhone(), QStringLiteral("+79001234567"));
    EXPECT_EQ(b.BonusBefore(), 50);
    EXPECT_EQ(b.BonusAdd(), 3);
    EXPECT_EQ(b.BonusPay(), 10);
    EXPECT_EQ(b.BonusAfter(), 43);

    // The same record object is read again after the cursor moves. It keeps no copy of the row, so
    // its answers change to those of the default row, where there is no external discount and
    // RefID reads as 0.
    bill->Next();
    EXPECT_EQ(b.DocID(), 3000000001LL);
    EXPECT_FALSE(b.ExtDiscount());
    EXPECT_EQ(b.RefID(), 0);
}

TEST_F(BillTest, AllInputTakesTheCashHandedOverWhenThereIsOne)
{
    // CacheInput replaces CachePay only when it is above zero; the electronic and advance parts
    // are added in either case. With 150 handed over for 100, plus 20 and 5, the result is 175. An
    // input of -1 is ignored, and the 30 paid counts.
    struct Case { const char* cashPay; const char* cashInput; const char* epay; const char* avans; const char* allInput; };
    const Case cases[] = {
        {"100", "0", "0", "0", "100"},
        {"100", "150", "0", "0", "150"},
        {"100", "150", "20", "5", "175"},
        {"0", "0", "200", "0", "200"},
        {"30", "-1", "0", "0", "30"},
    };
    for (const Case& c : cases) {
        TBillRow r;
        r.CachePay = M(c.cashPay);
        r.CacheInput = M(c.cashInput);
        r.EPay = M(c.epay);
        r.AvansPay = M(c.avans);
        AppendBill(*bill, r);
        // The row just appended is the current one, so a temporary record reads this case even
        // though rows of earlier cases stay in the table.
        EXPECT_EQ(TBill(bill.get()).AllInput(), M(c.allInput)) << c.cashPay << " " << c.cashInput;
    }
}

TEST_F(BillTest, PaymentKindFollowsThePartsPaid)
{
    // One part above zero decides the kind, and two give pmtCombo. An electronic payment alone
    // returns the row's own EPayment, which is why 7 comes back as 7. An advance alone gives
    // pmtAvans. With nothing above zero, as for no payment or cash of -5, the kind falls back to
    // pmtCache.
    struct Case { const char* cash; const char* epay; QVariant epayment; const char* avans; int payment; };
    const Case cases[] = {
        {"0", "200", 2, "0", pmtCard},
        {"10", "200", 2, "0", pmtCombo},
        {"0", "0", QVariant(), "50", pmtAvans},
        {"0", "0", QVariant(), "0", pmtCache},
        {"10", "0", QVariant(), "0", pmtCache},
        {"10", "0", QVariant(), "5", pmtCombo},
        {"0", "200", 2, "5", pmtCombo},
        {"0", "30", 7, "0", 7},
        {"-5", "0", QVariant(), "0", pmtCache},
    };
    for (const Case& c : cases) {
        TBillRow r;
        r.CachePay = M(c.cash);
        r.EPay = M(c.epay);
        r.EPayment = c.epayment;
        r.AvansPay = M(c.avans);
        // The row starts from a known 0. SetPayment writes the calculated kind over it and leaves
        // the table in edit state, so the change is only pending until Post.
        r.Payment = 0;
        AppendBill(*bill, r);
        TBill b(bill.get());
        EXPECT_EQ(b.CalcPayment(), c.payment) << c.cash << " " << c.epay << " " << c.avans;
        b.SetPayment();
        EXPECT_EQ(bill->State(), dsEdit);
        EXPECT_EQ(b.Payment(), c.payment);
        b.Post();
        EXPECT_EQ(bill->State(), dsBrowse);
    }
}

TEST_F(BillTest, SettersEditWithoutPosting)
{
    AppendBill(*bill, TBillRow());
    TBill b(bill.get());

    b.SetBillNo(QStringLiteral("1"));   // the number it already has
    // A setter compares before it writes. An equal value must not open an edit, or merely
    // repeating a number would leave a pending change behind.
    EXPECT_EQ(bill->State(), dsBrowse);
    b.SetBillNo(QStringLiteral("2"));
    EXPECT_EQ(bill->State(), dsEdit);
    EXPECT_EQ(b.BillNo(), QStringLiteral("2"));
    // Cancel drops the pending edit and brings back the stored number, so the setters below start
    // from a clean browse state.
    b.Cancel();
    EXPECT_EQ(bill->State(), dsBrowse);
    EXPECT_EQ(b.BillNo(), QStringLiteral("1"));

    const QDateTime when(QDate(2024, 3, 5), QTime(12, 0, 7));
    // Five setters share one edit: the first opens it, the others add to it, and a single Post
    // stores them together.
    b.SetStatus(dsClose);
    b.SetBankTran(QStringLiteral("RRN 42"));
    b.SetFiscNum(QStringLiteral("00042"));
    b.SetFiscSign(QStringLiteral("3141592653"));
    b.SetFiscDate(when);
    EXPECT_EQ(bill->State(), dsEdit);
    b.Post();
    EXPECT_EQ(bill->State(), dsBrowse);
    EXPECT_EQ(b.Status(), dsClose);
    // The raw column is read as well as the accessor, because the number stored for dsClose is
    // what other readers of the table see.
    EXPECT_EQ(bill->FBN(u"STATUS")->AsInteger(), 2);
    EXPECT_EQ(b.BankTran(), QStringLiteral("RRN 42"));
    // The fiscal number is text, so its leading zeros must survive; a numeric column would turn
    // 00042 into 42.
    EXPECT_EQ(bill->FBN(u"FISC_NUM")->AsString(), QStringLiteral("00042"));
    EXPECT_EQ(bill->FBN(u"FISC_SIGN")->AsString(), QStringLiteral("3141592653"));
    EXPECT_EQ(bill->FBN(u"FISC_DATE")->AsDateTime(), when);

    b.Post();   // nothing pending: nothing happens
    EXPECT_EQ(bill->State(), dsBrowse);
}

TEST_F(BillTest, FiscDateAtOrBeforeTheZeroDateStoresNull)
{
    AppendBill(*bill, TBillRow());
    TBill b(bill.get());
    // An invalid date, midnight of 30.12.1899 itself and an hour on the day before must all be
    // stored as null. The last one shows that the limit covers everything earlier, not just the
    // exact zero value.
    const QDateTime cases[] = {QDateTime(), QDateTime(QDate(1899, 12, 30), QTime(0, 0)),
                               QDateTime(QDate(1899, 12, 29), QTime(23, 0))};
    for (const QDateTime& dt : cases) {
        // A real date goes in first, so the null found afterwards was written by the second call
        // and is not left over from the append or the previous case.
        b.SetFiscDate(QDateTime(QDate(2024, 1, 1), QTime(1, 0)));
        b.SetFiscDate(dt);
        EXPECT_TRUE(bill->FBN(u"FISC_DATE")->IsNull()) << dt.toString().toStdString();
    }
    // One second past the zero date is already a value: the comparison uses the full date and
    // time, not the day alone.
    b.SetFiscDate(QDateTime(QDate(1899, 12, 30), QTime(0, 0, 1)));
    EXPECT_FALSE(bill->FBN(u"FISC_DATE")->IsNull());
}

TEST_F(BillTest, OptionalAndCalculatedColumns)
{
    AppendBill(*bill, TBillRow());
    const TBill b(bill.get());
    // GiftPaySum is optional: on the default table it reads as zero money instead of raising an
    // error.
    EXPECT_EQ(b.GiftPaySum(), Money());

    auto withGift = NewBillTable(true);
    AppendBill(*withGift, TBillRow(), VarFromMoney(M("500")));
    EXPECT_EQ(TBill(withGift.get()).GiftPaySum(), M("500"));

    // A dataset without the sale window's calculated fields.
    auto plain = NewBillTable();
    // Both columns are taken out while the table is closed, so the reopened table has neither of
    // them.
    plain->Close();
    plain->RemoveField(plain->FBN(u"BonusAfter"));
    plain->RemoveField(plain->FBN(u"RestPay"));
    plain->Open();
    AppendBill(*plain, TBillRow());
    // Unlike the gift sum, these columns are required. Their absence raises an error, so that a
    // missing balance is not mistaken for a balance of zero.
    EXPECT_THROW(TBill(plain.get()).BonusAfter(), EDatabaseError);
    EXPECT_THROW(TBill(plain.get()).RestPaySum(), EDatabaseError);
    // The checks above already fail when nothing is thrown; this second call is made to read the
    // message, which must name the missing field.
    try {
        (void)TBill(plain.get()).BonusAfter();
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Поле 'BonusAfter' не найдено"))) << e.what();
    }
}

TEST_F(BillTest, LineReadsEveryColumn)
{
    // The line is 3 units of a pack of 10, hence 0.3 of a pack: 125.50 * 0.3 = 37.65, less the
    // discount 1.88 gives 35.77. VAT at 10 percent contained in 35.77 is 35.77 * 10 / 110, or
    // 3.25.
    AppendItem(*items, {.MedID = 2001, .MedName = QStringLiteral("Нурофен табл. п/о 200мг №10"), .FloatQtty = M("0.3"),
                        .Qtty = 3, .Divisor = 10, .Price = M("125.50"), .NDS = M("10"), .RSum = M("37.65"),
                        .ASum = M("35.77"), .DiscSum = M("1.88"), .NDSSum = M("3.25"), .BonSum = M("2"),
                        .SGTIN = QStringLiteral("046012345678930000000001ABC"), .HasTags = true,
                        .NkmiCode = QStringLiteral("4601234567893"), .KindID = mkGiftCard});
    const TBillItem it(items.get());
    EXPECT_EQ(it.DS(), items.get());
    EXPECT_EQ(it.MedID(), 2001);
    EXPECT_EQ(it.MedName(), QStringLiteral("Нурофен табл. п/о 200мг №10"));
    // The accessors and columns are crossed: Qtty returns the fractional FloatQtty in packs, and
    // RQtty returns the whole number held in the Qtty column.
    EXPECT_EQ(it.Qtty(), M("0.3"));
    EXPECT_EQ(it.RQtty(), 3);
    EXPECT_EQ(it.Divisor(), 10);
    EXPECT_EQ(it.Price(), M("125.50"));
    // DPrice is calculated from the sum after the discount and the quantity in packs: 35.77 / 0.3
    // = 119.2333, rounded to 119.23. It therefore differs from Price.
    EXPECT_EQ(it.DPrice(), M("119.23"));
    EXPECT_EQ(it.NDS(), M("10"));
    EXPECT_EQ(it.RSum(), M("37.65"));
    EXPECT_EQ(it.ASum(), M("35.77"));
    EXPECT_EQ(it.DiscSum(), M("1.88"));
    EXPECT_EQ(it.NDSSum(), M("3.25"));
    EXPECT_EQ(it.BonSum(), M("2"));
    EXPECT_EQ(it.SGTIN(), QStringLiteral("046012345678930000000001ABC"));
    EXPECT_TRUE(it.IsMDLP());
    EXPECT_EQ(it.CodeNKMI(), QStringLiteral("4601234567893"));
    EXPECT_TRUE(it.IsGiftCard());
}

// The price per pack is the exact quotient rounded once. Dividing Money first rounds to four
// decimals, which for some fractional packs lands on a half and gives a kopeck more.
TEST_F(BillTest, DPriceRoundsTheExactQuotientOnce)
{
    // The flag marks cases where rounding twice gives another kopeck. For 8.36 / 1.667 the exact
    // quotient 5.014997 rounds to 5.01, but as Money it first becomes 5.0150 and then 5.02. The
    // other rows guard against a change that breaks the ordinary results.
    struct Case { const char* asum; const char* qtty; const char* dprice; bool moneyDivisionDiffers; };
    const Case cases[] = {
        {"100", "3", "33.33", false},
        {"50.01", "0.5", "100.02", false},
        {"1.65", "0.333", "4.95", true},     // 4.954954... (Money division: 4.9550 -> 4.96)
        {"0.72", "0.143", "5.03", true},     // 5.034965...
        {"0.05", "0.667", "0.07", true},     // 0.074962...
        {"8.36", "1.667", "5.01", true},     // 5.014997...
        {"-1.65", "0.333", "-4.95", true},
        {"0.05", "2", "0.03", false},        // an exact half goes away from zero
        {"-0.05", "2", "-0.03", false},
        {"35.77", "0.3", "119.23", false},
        {"100", "0.001", "100000.00", false},
        {"999999.99", "0.001", "999999990.00", false},
        {"100", "0", "0", false},            // no quantity, no price per pack
    };
    for (const Case& c : cases) {
        items->EmptyTable();
        AppendItem(*items, {.FloatQtty = M(c.qtty), .ASum = M(c.asum)});
        EXPECT_EQ(TBillItem(items.get()).DPrice(), M(c.dprice)) << c.asum << " / " << c.qtty;
        // A zero quantity has no quotient to compare with; DPrice itself answers 0 for it.
        if (!M(c.qtty).isZero()) {
            // This repeats the two-step calculation on purpose and requires it to differ exactly
            // where flagged, which proves that the flagged rows really do exercise the single
            // rounding.
            EXPECT_EQ(RoundHUP(M(c.asum) / M(c.qtty), 2) != M(c.dprice), c.moneyDivisionDiffers) << c.asum;
        }
    }
}

TEST_F(BillTest, DivRoundHUPRefusesWhatItCannotDo)
{
    // Each refusal has its own exception type: a zero divisor, more decimals than the four Money
    // holds, and a result too large for it. Dividing the largest raw value by 0.0001 would
    // multiply it by 10000.
    EXPECT_THROW(DivRoundHUP(M("1"), Money(), 2), std::domain_error);
    EXPECT_THROW(DivRoundHUP(M("1"), M("1"), 5), std::invalid_argument);
    EXPECT_THROW(DivRoundHUP(Money::fromRaw(INT64_MAX), M("0.0001"), 2), std::overflow_error);
    EXPECT_EQ(DivRoundHUP(M("2"), M("3"), 4), M("0.6667"));
    // Rounding goes by magnitude whatever the sign: 2 / -3 is -0.667, and to no decimals that is
    // -1.
    EXPECT_EQ(DivRoundHUP(M("2"), M("-3"), 0), M("-1"));
}

TEST_F(BillTest, CodeNKMIIsAValidThirteenDigitEanOnly)
{
    // Blanks around the code are dropped, then thirteen digits with a right check digit are
    // required. For 460123456789 the digits weighted 1 and 3 in turn add up to 24 + 93 = 117, so
    // the last digit must be 3 and 0 is refused. Thirteen zeros satisfy that sum but are still
    // refused.
    struct Case { QVariant value; const char* code; };
    const Case cases[] = {
        {QStringLiteral("4601234567893 "), "4601234567893"},
        {QStringLiteral(" 4607000000014"), "4607000000014"},
        {QStringLiteral("460123456789"), ""},      // 12 digits
        {QStringLiteral("4601234567890"), ""},     // wrong check digit
        {QStringLiteral("46012345678931"), ""},    // 14 digits
        {QStringLiteral("460123456789A"), ""},
        {QStringLiteral("0000000000000"), ""},
        {QVariant(), ""},
    };
    for (const Case& c : cases) {
        items->EmptyTable();
        AppendItem(*items, {.NkmiCode = c.value});
        EXPECT_EQ(TBillItem(items.get()).CodeNKMI(), QString::fromLatin1(c.code)) << c.value.toString().toStdString();
    }
    // A table without the NKMI column must behave like an empty code and raise no error.
    auto noColumn = NewItemsTable(false);
    AppendItem(*noColumn, {});
    EXPECT_EQ(TBillItem(noColumn.get()).CodeNKMI(), QString());
}

TEST_F(BillTest, MarkedLineNeedsACodeAndAMarkedParty)
{
    // Both conditions are needed: a code on a party without tags does not make the line marked,
    // and neither do tags without a code.
    struct Case { const char* sgtin; bool hasTags; bool mdlp; };
    const Case cases[] = {
        {"046012345678930000000001ABC", true, true},
        {"046012345678930000000001ABC", false, false},
        {"", true, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        items->EmptyTable();
        AppendItem(*items, {.SGTIN = QString::fromLatin1(c.sgtin), .HasTags = c.hasTags});
        EXPECT_EQ(TBillItem(items.get()).IsMDLP(), c.mdlp) << c.sgtin << " " << c.hasTags;
    }
    items->EmptyTable();
    // Only mkGiftCard makes a gift card; a line of another kind must not pass for one.
    AppendItem(*items, {.KindID = 71});
    EXPECT_FALSE(TBillItem(items.get()).IsGiftCard());
}

TEST_F(BillTest, LinesAreWalkedFromFirstToEof)
{
    for (int i = 1; i <= 3; ++i)
        AppendItem(*items, {.MedID = i});
    // The record is also the cursor of its table. First is needed before the loop because the
    // appends leave the last line current.
    TBillItem it(items.get());
    QList<int> seen;
    for (it.First(); !it.Eof(); it.Next())
        seen << it.MedID();
    EXPECT_EQ(seen, (QList<int>{1, 2, 3}));

    // Over no dataset: an empty set of lines.
    TBillItem none = TBillItem::Create();
    // Without a dataset, Eof is true from the start, and First and Next do nothing. Callers can
    // therefore run the usual loop over a missing set of lines without testing for null.
    EXPECT_EQ(none.DS(), nullptr);
    EXPECT_TRUE(none.Eof());
    none.First();
    none.Next();
    int count = 0;
    for (none.First(); !none.Eof(); none.Next())
        ++count;
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(TBillItem().Eof());
}

TEST_F(BillTest, CorrectionReceiptReadsItsColumns)
{
    // The sign and the VAT rate are both -1 here and must come back as signed numbers, not as zero
    // or as a missing value.
    auto t = NewCorrectBillTable(-1, 1, taxUSN, -1, Money(), M("1500.5"), 2, QStringLiteral("Предписание ФНС"),
                                 QStringLiteral("12/3"), QDate(2024, 2, 29));
    const TCorrectBill c = TCorrectBill::Create(t.get());
    EXPECT_EQ(c.DS(), t.get());
    EXPECT_EQ(c.Sign(), -1);
    EXPECT_EQ(c.Initiator(), 1);
    EXPECT_EQ(c.TaxSystem(), taxUSN);
    EXPECT_EQ(c.NDSRate(), -1);
    EXPECT_EQ(c.NDSSum(), Money());
    EXPECT_EQ(c.Sum(), M("1500.5"));
    EXPECT_EQ(c.Payment(), 2);
    EXPECT_EQ(c.Reason(), QStringLiteral("Предписание ФНС"));
    EXPECT_EQ(c.RefDoc(), QStringLiteral("12/3"));
    EXPECT_EQ(c.RefDate(), QDate(2024, 2, 29));
}

TEST_F(BillTest, CardInfoClearEmptiesEveryField)
{
    // Every member starts with something other than its empty value, so each check below proves
    // that Clear touched it. The values follow the declaration order of the members; a new member
    // needs a value here and a check below.
    TCardInfo card{QStringLiteral("2900000000017"), 4000000001LL, 5, 3, true, 7, QStringLiteral("Иванов И.И."),
                   QStringLiteral("+79001234567"), QStringLiteral("a@b.ru"), QStringLiteral("М"), QDate(1980, 1, 2),
                   120, 60, true};
    card.Clear();
    EXPECT_TRUE(card.CardNum.isEmpty());
    EXPECT_EQ(card.CardID, 0);
    EXPECT_EQ(card.CardType, 0);
    EXPECT_EQ(card.CardKind, 0);
    EXPECT_FALSE(card.ExtDiscount);
    EXPECT_EQ(card.EDS_ID, 0);
    EXPECT_TRUE(card.FIO.isEmpty() && card.Phone.isEmpty() && card.Email.isEmpty() && card.Sex.isEmpty());
    EXPECT_FALSE(card.Birthday.isValid());
    EXPECT_EQ(card.BonusSumAll, 0);
    EXPECT_EQ(card.BonusSumEnable, 0);
    EXPECT_FALSE(card.Offline);
}

} // namespace
