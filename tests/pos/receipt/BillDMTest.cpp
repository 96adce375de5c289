// The stored-bill module on an embedded database: what its two queries read through the receipt
// model, the names its lookups give, and the model's sums against the lines, the payment parts
// and the VAT per rate, checked again by isql reading the same bills.
#include "Isql.h"
#include "FuzzSeed.h"
#include "Printers.h"
#include "SaleDbFixture.h"
#include "foundation/KelExcept.h"
#include "receipt/BillDM.h"
#include "receipt/KkmBase.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <random>

using namespace kel;
using namespace kel::pos;

namespace {

// The price check multiplies raw 64-bit amounts with each other, and 128 bits hold such a product
// without overflow. The __extension__ mark keeps pedantic builds from warning about a type outside
// the C++ standard.
__extension__ typedef __int128 i128;

// Meant for well-formed literals, because the parse result is dereferenced at once.
Money M(const char* text) { return *Money::parse(QString::fromLatin1(text)); }

// None of the three ids fits in 32 bits: 6000000001 cut to 32 bits would read 1705032705. They are
// consecutive, so the range from kSale to kGiftSale takes in all three bills and no other id.
constexpr qint64 kSale = 6000000001LL;
constexpr qint64 kReturn = 6000000002LL;
constexpr qint64 kGiftSale = 6000000003LL;

using kel::test::isqlRows;

// What the model reads of one bill, in the text isql prints.
struct ModelSums {
    // Each entry must match the isql text exactly, so the separators, the two decimals and the
    // order of the bills all count in the comparison.
    QStringList bills;   // "doc|asum|rsum|discsum"
    QStringList taxes;   // "doc|rate|sum" in the order of the rates' first appearance
    QStringList prices;  // "doc|num|dprice"
};

// Adds the bill module to the sale fixture. Tests either look at one opened bill field by field,
// or collect ModelSums with checkInvariant and then hand them to checkWithIsql for a second
// opinion.
class BillDMTest : public kel::pos::test::SaleDbFixture {
protected:
    void SetUp() override
    {
        // The base set-up has to run first, since the module is built with the owner it prepares.
        SaleDbFixture::SetUp();
        dm = new TdmBill(owner.get());
    }

    // Reads the bill through the model and checks that nothing is lost between the header, the
    // lines and the payment parts; appends what it read to sums.
    void checkInvariant(qint64 docId, ModelSums& sums)
    {
        SCOPED_TRACE(docId);
        dm->OpenBill(docId);
        const TBill& b = dm->Bill;
        // The copy walks the same rows as dm->qrItems: the loop moves through items, yet NUM is
        // read from qrItems for the same line.
        TBillItem items = dm->Items;
        Money asum, rsum, discsum, nds;
        TTaxSumm tax;
        for (items.First(); !items.Eof(); items.Next()) {
            asum += items.ASum();
            rsum += items.RSum();
            discsum += items.DiscSum();
            nds += items.NDSSum();
            // Lines of one rate are added together, so two lines at 20 percent give one entry in
            // the tax list.
            tax.AddSum(items.NDS(), items.NDSSum());
            // The price per pack is within half a kopeck of the exact quotient.
            const Money q = items.Qtty(), dp = items.DPrice();
            // Cross-multiplying avoids a division that would round. For 35.77 over 0.3 packs at
            // 119.23 the raw values give 357700 * 10000 - 1192300 * 3000 = 100000; twice that is
            // 200000, within the limit of 3000 * 100 = 300000.
            const i128 gap = i128(items.ASum().raw()) * Money::kOne - i128(dp.raw()) * q.raw();
            EXPECT_LE(2 * (gap < 0 ? -gap : gap), i128(q.raw()) * 100) << items.ASum().toString().toStdString() << " / " << q.toString().toStdString();
            sums.prices << QStringLiteral("%1|%2|%3").arg(docId).arg(dm->qrItems->FBN(u"NUM")->AsInteger()).arg(dp.toString(2));
        }
        // The header's figures must equal the sums over the lines to the kopeck, so there is no
        // tolerance here, unlike the price per pack.
        EXPECT_EQ(b.ASum(), asum);
        EXPECT_EQ(b.RSum(), rsum);
        EXPECT_EQ(b.DiscSum(), discsum);
        // On the fixture's sale this is 129.63 - 6.48 = 123.15.
        EXPECT_EQ(b.RSum() - b.DiscSum(), b.ASum());
        EXPECT_EQ(b.AllPaySum(), b.CachePaySum() + b.EPaySum() + b.AvansPaySum());
        Money taxTotal;
        for (const TTaxLine& line : tax) {
            taxTotal += line.Sum;
            sums.taxes << QStringLiteral("%1|%2|%3").arg(docId).arg(line.Rate.toString(2), line.Sum.toString(2));
        }
        // Grouping by rate must keep the whole VAT: 3.25 at 10 percent and 14.56 at 20 percent add
        // up to the 17.81 of the sale's two lines.
        EXPECT_EQ(taxTotal, nds);
        sums.bills << QStringLiteral("%1|%2|%3|%4").arg(docId).arg(b.ASum().toString(2), b.RSum().toString(2),
                                                                    b.DiscSum().toString(2));
    }

    // isql reads the same bills from the closed database.
    void checkWithIsql(const ModelSums& sums, qint64 fromDoc, qint64 toDoc)
    {
        // Both callers come here last, once every bill is in sums, because the fixture's
        // connection is dropped before isql starts.
        disconnect();
        // Both ends are included. A bill in the range that was not read through the model would
        // appear as an extra isql row and fail the comparison, so the range must hold just the
        // collected bills.
        const QString range = QStringLiteral("where v.DOC_ID between %1 and %2").arg(fromDoc).arg(toDoc);
        // The rows come by ascending id, so callers must collect the bills in that order too.
        QStringList bills = isqlRows(db->path(),
            QStringLiteral("select v.DOC_ID || '|' || sum(v.ASUM) || '|' || sum(v.RSUM) || '|' || sum(v.DISCSUM) "
                           "from DOCITEM_V v %1 group by v.DOC_ID order by v.DOC_ID").arg(range));
        QStringList taxes = isqlRows(db->path(),
            QStringLiteral("select v.DOC_ID || '|' || v.NDS || '|' || sum(v.NDSSUM) "
                           "from DOCITEM_V v %1 group by v.DOC_ID, v.NDS order by v.DOC_ID, v.NDS").arg(range));
        // The cast to two decimals gives the price per pack on the database side, to be matched
        // with the model's DPrice line by line.
        QStringList prices = isqlRows(db->path(),
            QStringLiteral("select v.DOC_ID || '|' || v.NUM || '|' || cast(v.ASUM / v.FLOATQTTY as numeric(15,2)) "
                           "from DOCITEM_V v %1 order by v.DOC_ID, v.NUM").arg(range));
        // The model lists rates as they first appear in a bill, while isql orders them by value,
        // so a sorted copy is compared.
        QStringList modelTaxes = sums.taxes;
        // Ids and rates are compared as numbers: as text, a rate of 5.00 would come after 10.00.
        std::sort(modelTaxes.begin(), modelTaxes.end(), [](const QString& a, const QString& b) {
            const QStringList x = a.split(u'|'), y = b.split(u'|');
            return x[0] != y[0] ? x[0].toLongLong() < y[0].toLongLong() : x[1].toDouble() < y[1].toDouble();
        });
        EXPECT_EQ(sums.bills, bills);
        EXPECT_EQ(modelTaxes, taxes);
        EXPECT_EQ(sums.prices, prices);
    }

    TdmBill* dm = nullptr;
};

TEST_F(BillDMTest, ReadsTheStoredSaleWithItsNames)
{
    dm->OpenBill(kSale);
    const TBill& b = dm->Bill;
    EXPECT_EQ(b.DocID(), kSale);
    EXPECT_EQ(b.BillType(), btSale);
    EXPECT_EQ(b.BillNo(), QStringLiteral("15"));
    EXPECT_EQ(b.BillSmenNo(), 15);
    EXPECT_EQ(b.Status(), dsClose);
    EXPECT_EQ(b.CloseDate(), QDateTime(QDate(2024, 3, 5), QTime(10, 15)));
    EXPECT_EQ(b.UserName(), QStringLiteral("Иванова Анна"));
    EXPECT_EQ(b.DepID(), 11);
    EXPECT_EQ(b.RefID(), 0);
    // The header total is the sum of the two lines, 35.77 + 87.38.
    EXPECT_EQ(b.ASum(), M("123.15"));
    EXPECT_EQ(b.RSum(), M("129.63"));
    // The discount is rounded per line and then added: 5 percent of 37.65 is 1.88 and of 91.98 is
    // 4.60, together 6.48.
    EXPECT_EQ(b.DiscSum(), M("6.48"));
    EXPECT_EQ(b.Discount(), M("5"));
    EXPECT_EQ(b.CachePaySum(), M("100"));
    EXPECT_EQ(b.EPaySum(), M("23.15"));
    EXPECT_EQ(b.AvansPaySum(), Money());
    EXPECT_EQ(b.AllPaySum(), M("123.15"));
    EXPECT_EQ(b.CacheInput(), M("200"));
    // Input counts the cash handed over, not the cash kept: 200 in cash and 23.15 by card.
    EXPECT_EQ(b.AllInput(), M("223.15"));
    // The customer handed over 200 and 100 of it was taken as payment, so 100 goes back.
    EXPECT_EQ(b.ChangeSum(), M("100"));
    EXPECT_TRUE(b.IsPaid());
    EXPECT_FALSE(b.Prepaid());
    EXPECT_EQ(b.EPayment(), pmtCard);
    EXPECT_EQ(b.Payment(), pmtCombo);
    EXPECT_EQ(b.CalcPayment(), pmtCombo);
    EXPECT_EQ(b.AvansID(), 0);
    EXPECT_FALSE(b.ExtDiscount());
    EXPECT_EQ(b.BankTran(), QStringLiteral("RRN 000123"));
    EXPECT_EQ(b.EAddress(), QStringLiteral("+79001234567"));
    EXPECT_EQ(b.DisCardID(), 4000000001LL);
    EXPECT_EQ(b.DisCardNum(), QStringLiteral("2900000000017"));
    EXPECT_EQ(b.DisCardKind(), dckBonus);
    EXPECT_EQ(b.DisCardPhone(), QStringLiteral("+79001234567"));
    EXPECT_EQ(b.BonusBefore(), 50);
    EXPECT_EQ(b.BonusAdd(), 3);
    EXPECT_EQ(b.BonusPay(), 10);
    EXPECT_EQ(b.GiftPaySum(), Money());
    // The stored bill has neither of the sale window's calculated fields.
    EXPECT_THROW((void)b.BonusAfter(), EDatabaseError);
    EXPECT_THROW((void)b.RestPaySum(), EDatabaseError);

    TIBCQueryEx* q = dm->qrBill;
    const std::pair<const char*, QVariant> names[] = {
        {"BillTypeName", QStringLiteral("Продажа")},   {"ChiefName", QStringLiteral("Петров Олег")},
        {"DepName", QStringLiteral("Торговый зал")},   {"PaymentName", QStringLiteral("КОМБ")},
        {"EPaymentName", QStringLiteral("КАРТА")},     {"SaleTypeName", QStringLiteral("Розница")},
        {"AgentName", QStringLiteral("Агент Сидоров")}, {"KKMNO", 1},
        {"SMENNO", 17},                                {"POS_ID", 101},
        {"RECIPE_TYPE", 2},                            {"SCORE", 12},
        {"BONUS_ENABLE", 40},                          {"SMENDATE", QDate(2024, 3, 5)},
    };
    // Comparing both sides as text lets strings, numbers and a date share one list. The field name
    // is streamed so that a failure tells which entry differs.
    for (const auto& [field, value] : names)
        EXPECT_EQ(q->FBN(QString::fromLatin1(field))->Value().toString(), value.toString()) << field;
    EXPECT_EQ(q->FBN(u"FISC_NUM")->AsString(), QStringLiteral("1234"));
    EXPECT_EQ(q->FBN(u"FISC_DATE")->AsDateTime(), QDateTime(QDate(2024, 3, 5), QTime(10, 15, 7)));
    // DisplayText is the form shown to the user, with a decimal comma, two digits and a percent
    // sign for the discount, whereas the model's getters above return plain amounts.
    EXPECT_EQ(q->FBN(u"ASUM")->DisplayText(), QStringLiteral("123,15"));
    EXPECT_EQ(q->FBN(u"CACHE_INPUT")->DisplayText(), QStringLiteral("200,00"));
    EXPECT_EQ(q->FBN(u"ChangeSum")->DisplayText(), QStringLiteral("100,00"));
    EXPECT_EQ(q->FBN(u"DISCOUNT")->DisplayText(), QStringLiteral("5,00%"));
    EXPECT_TRUE(q->ReadOnly());
}

TEST_F(BillDMTest, ReadsTheLinesWithMarkingAndNkmi)
{
    dm->OpenBill(kSale);
    TBillItem items = dm->Items;
    TIBCQueryEx* q = dm->qrItems;
    items.First();
    EXPECT_EQ(items.MedID(), 2001);
    EXPECT_EQ(items.MedName(), QStringLiteral("Нурофен табл. п/о 200мг №10"));
    // Three parts of a pack divided into ten make 0.3 of a pack, and the amounts below follow from
    // it: 125.50 * 0.3 = 37.65.
    EXPECT_EQ(items.Qtty(), M("0.3"));
    EXPECT_EQ(items.RQtty(), 3);
    EXPECT_EQ(items.Divisor(), 10);
    EXPECT_EQ(items.Price(), M("125.50"));
    // The price after discount is worked back from the line total: 35.77 / 0.3 = 119.233, rounded
    // to 119.23.
    EXPECT_EQ(items.DPrice(), M("119.23"));
    EXPECT_EQ(items.NDS(), M("10"));
    EXPECT_EQ(items.RSum(), M("37.65"));
    EXPECT_EQ(items.DiscSum(), M("1.88"));
    EXPECT_EQ(items.ASum(), M("35.77"));
    // VAT is contained in the total, not added to it: 35.77 * 10 / 110 = 3.25.
    EXPECT_EQ(items.NDSSum(), M("3.25"));
    EXPECT_EQ(items.BonSum(), Money());
    EXPECT_EQ(items.SGTIN(), QStringLiteral("046012345678930000000001ABC"));
    EXPECT_TRUE(items.IsMDLP());
    EXPECT_EQ(items.CodeNKMI(), QStringLiteral("4601234567893"));
    EXPECT_FALSE(items.IsGiftCard());
    EXPECT_EQ(q->FBN(u"QTTY")->DisplayText(), QStringLiteral("0,3"));
    EXPECT_EQ(q->FBN(u"FLOATQTTY")->DisplayText(), QStringLiteral("0,3"));
    EXPECT_EQ(q->FBN(u"VendorName")->AsString(), QStringLiteral("Байер"));
    EXPECT_EQ(q->FBN(u"PlaceName")->AsString(), QStringLiteral("Витрина"));
    EXPECT_EQ(q->FBN(u"SUPPLIER_ID")->AsInteger(), 701);
    EXPECT_EQ(q->FBN(u"NO_MED_TAG")->AsInteger(), 0);
    EXPECT_EQ(q->FBN(u"SCORE")->AsInteger(), 5);
    // The price of one part: 125.50 / 10.
    EXPECT_EQ(q->FBN(u"DIVPRICE")->AsMoney(), M("12.55"));
    EXPECT_EQ(q->FBN(u"IID")->AsLargeInt(), 3000000001LL);

    items.Next();
    EXPECT_EQ(items.MedID(), 2002);
    EXPECT_EQ(items.Qtty(), M("2"));
    EXPECT_EQ(items.DPrice(), M("43.69"));
    EXPECT_TRUE(items.SGTIN().isEmpty());
    EXPECT_FALSE(items.IsMDLP());
    EXPECT_EQ(items.CodeNKMI(), QString());   // 12 digits
    EXPECT_EQ(q->FBN(u"DISCOUNT")->AsMoney(), M("5.00"));
    EXPECT_EQ(q->FBN(u"NO_MED_TAG")->AsInteger(), 1);
    EXPECT_EQ(q->FBN(u"VendorName")->AsString(), QStringLiteral("Фармстандарт"));
    // A line without a place keeps its row, and the name reads as null.
    EXPECT_TRUE(q->FBN(u"PlaceName")->IsNull());
    // No row of KM_ONE_BILL_ITEM belongs to this line, and the quantity then reads as 0.
    EXPECT_EQ(q->FBN(u"SQTTY")->AsInteger(), 0);
    items.Next();
    EXPECT_TRUE(items.Eof());
}

TEST_F(BillDMTest, ChangeIsWhatTheCashHandedOverExceeds)
{
    struct Case { qint64 doc; const char* change; };
    // The return has no cash input stored, and its change must still read as 0. The sale gives 200
    // - 100 = 100.
    const Case cases[] = {{kSale, "100"}, {kReturn, "0"}, {kGiftSale, "0"}};
    for (const Case& c : cases) {
        dm->OpenBill(c.doc);
        EXPECT_EQ(dm->Bill.ChangeSum(), M(c.change)) << c.doc;
    }
}

TEST_F(BillDMTest, OpensOtherBillsByTheir64BitIds)
{
    dm->OpenBill(kReturn);
    EXPECT_EQ(dm->Bill.BillType(), btReturn);
    // The reference to the original sale is a 64-bit id as well, so it must come back whole.
    EXPECT_EQ(dm->Bill.RefID(), kSale);
    EXPECT_EQ(dm->Bill.UserName(), QStringLiteral("Петров Олег"));
    EXPECT_EQ(dm->Bill.CacheInput(), Money());   // NULL reads as 0
    EXPECT_EQ(dm->qrItems->RecordCount(), 1);

    dm->OpenBill(kGiftSale);
    EXPECT_EQ(dm->Bill.AvansID(), 7000000001LL);
    EXPECT_EQ(dm->Bill.EDS_ID(), 7);
    EXPECT_TRUE(dm->Bill.ExtDiscount());
    EXPECT_EQ(dm->Bill.CalcPayment(), pmtCombo);
    EXPECT_EQ(dm->Bill.Status(), dsNew);
    EXPECT_EQ(dm->qrBill->FBN(u"DepName")->AsString(), QStringLiteral("Оптика"));
    dm->Items.First();
    EXPECT_TRUE(dm->Items.IsGiftCard());
    EXPECT_EQ(dm->Items.CodeNKMI(), QString());   // no NKMI property at all
}

TEST_F(BillDMTest, MissingBillLeavesBothQueriesOpenAndEmpty)
{
    // A bill with rows is opened first, so the checks below show that opening a missing id clears
    // the earlier rows from both queries.
    dm->OpenBill(kSale);
    dm->OpenBill(9000000000LL);
    EXPECT_TRUE(dm->qrBill->Active());
    EXPECT_TRUE(dm->qrItems->Active());
    EXPECT_TRUE(dm->qrBill->IsEmpty());
    EXPECT_TRUE(dm->qrItems->IsEmpty());
    EXPECT_TRUE(dm->Items.Eof());
}

// The connection's one bill: its rows are matched by line number alone, so they show on line 1
// of whichever bill is opened.
TEST_F(BillDMTest, OneBillItemsAreJoinedByLineNumberAlone)
{
    TIBCQuery ins;
    ins.SetConnection(con->Connect);
    ins.SetTransaction(con->trWrite);
    ins.SetSQL(QStringLiteral("insert into KM_ONE_BILL_ITEM (NUM, SQTTY) values (:num, :sqtty)"));
    ins.ExecWP({1, 2});
    // The row has to survive this commit, as the reads below expect to find it.
    con->Commit();
    for (qint64 doc : {kSale, kReturn}) {
        dm->OpenBill(doc);
        // The line is read without calling First, so OpenBill must leave the items query on its
        // first row.
        EXPECT_EQ(dm->qrItems->FBN(u"SQTTY")->AsInteger(), 2) << doc;
    }
    dm->OpenBill(kSale);
    dm->qrItems->Next();
    EXPECT_EQ(dm->qrItems->FBN(u"SQTTY")->AsInteger(), 0);
}

TEST_F(BillDMTest, SumsMatchTheLinesTheFixtureGives)
{
    struct Case { qint64 doc; const char* asum; const char* rsum; const char* disc; const char* paid; };
    const Case cases[] = {
        {kSale, "123.15", "129.63", "6.48", "123.15"},
        {kReturn, "43.69", "45.99", "2.30", "43.69"},
        {kGiftSale, "500", "500", "0", "500"},
    };
    ModelSums sums;
    for (const Case& c : cases) {
        // This leaves the bill open in dm, and the checks that follow read its header.
        checkInvariant(c.doc, sums);
        EXPECT_EQ(dm->Bill.ASum(), M(c.asum));
        EXPECT_EQ(dm->Bill.RSum(), M(c.rsum));
        EXPECT_EQ(dm->Bill.DiscSum(), M(c.disc));
        EXPECT_EQ(dm->Bill.AllPaySum(), M(c.paid));
    }
    // The rate 0 keeps its own entry with a sum of 0.00, as isql groups it too. The return's 7.28
    // is 43.69 * 20 / 120.
    EXPECT_EQ(sums.taxes, (QStringList{QStringLiteral("6000000001|10.00|3.25"), QStringLiteral("6000000001|20.00|14.56"),
                                        QStringLiteral("6000000002|20.00|7.28"), QStringLiteral("6000000003|0.00|0.00")}));
    checkWithIsql(sums, kSale, kGiftSale);
}

// Bills with fractional packs, discounts and VAT rates drawn at random (the seed is printed;
// KEL_FUZZ_SEED repeats a run): no kopeck is lost or made between the header, the lines, the
// payment parts and the VAT per rate, and isql reads the same.
TEST_F(BillDMTest, RandomBillsLoseNoKopeck)
{
    // The argument is the seed handed to FuzzSeed. The result is printed, recorded as a property
    // and traced, so a failing run can be repeated from any of the three outputs.
    const std::uint64_t seed = kel::test::FuzzSeed(20261215);
    std::cout << "[ seed     ] KEL_FUZZ_SEED=" << seed << std::endl;
    RecordProperty("seed", std::to_string(seed));
    SCOPED_TRACE("KEL_FUZZ_SEED=" + std::to_string(seed));
    std::mt19937_64 rng(seed);
    // The distribution includes both ends, so the last index is the size less one.
    const auto pick = [&rng](auto const& list) { return list[std::uniform_int_distribution<std::size_t>(0, std::size(list) - 1)(rng)]; };
    const auto between = [&rng](std::int64_t lo, std::int64_t hi) { return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng); };

    // Divisors such as 3 and 7 give quantities with no exact decimal form, which is where rounding
    // could lose a kopeck.
    const int divisors[] = {1, 2, 3, 6, 7, 10, 12, 24, 30};
    const char* discounts[] = {"0", "3", "5", "7.5", "10", "12.34", "33.33", "50"};
    const int rates[] = {0, 10, 20};
    const qint64 iids[] = {3000000001LL, 3000000002LL, 3000000003LL};
    const int kBills = kel::test::FuzzCount(60);
    // The ids start well above the fixture's bills, so the isql range at the end holds nothing but
    // the generated ones.
    constexpr qint64 kFirst = 8000000000LL;

    {
        // The bills are written through an attachment of their own, and this block closes it
        // before the model starts reading.
        auto att = kel::fb::Attachment::attach(db->params());
        kel::fb::Transaction tr(att);
        for (int n = 0; n < kBills; ++n) {
            const qint64 doc = kFirst + n;
            tr.execute(QStringLiteral("insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, USER_ID, DEP_ID, STATUS) "
                                      "values (?, 40, 40, ?, '2024-03-06', 21, 11, 2)"),
                       {doc, QString::number(n + 1)});
            tr.execute(QStringLiteral("insert into BILLS (DOC_ID, SMEN_ID, USMEN, SALETYPE, DISCOUNT, PAID) "
                                      "values (?, 501, 1, 1, ?, 1)"),
                       {doc, M(pick(discounts))});
            const int lines = int(between(1, 6));
            for (int num = 1; num <= lines; ++num) {
                const int divisor = pick(divisors);
                // The quantity runs from one part to three whole packs and is never zero, so the
                // price per pack can be divided out. Multiplying by 100 raw units keeps prices to
                // whole kopecks, from 0.01 to 20000.00.
                tr.execute(QStringLiteral("insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS) "
                                          "values (?, ?, ?, ?, ?, ?, ?, ?)"),
                           {doc, num, pick(iids), int(between(1, 3 * divisor)), divisor,
                            Money::fromRaw(between(1, 2000000) * 100), Money::fromRaw(between(1, 2000000) * 100),
                            Money::fromUnits(pick(rates))});
            }
            // The parts paid split the total exactly.
            const Money total = tr.query(QStringLiteral("select sum(ASUM) from DOCITEM_V where DOC_ID = ?"), {doc})[0][0].asMoney();
            // A kopeck is 100 raw units, so 123.15 is 1231500 raw and 12315 kopecks. The total was
            // read in the same transaction, which sees the lines before they are committed.
            const std::int64_t kop = total.raw() / 100;
            // The card part is drawn from what the cash leaves, so the rest paid by advance cannot
            // be negative. With 12315 in all, 10000 in cash and 2000 by card leave 315.
            const std::int64_t cash = between(0, kop), card = between(0, kop - cash);
            tr.execute(QStringLiteral("update BILLS set CACHE_PAY = ?, E_PAY = ?, AVANS_PAY = ?, EPAYMENT = 2 where DOC_ID = ?"),
                       {Money::fromRaw(cash * 100), Money::fromRaw(card * 100), Money::fromRaw((kop - cash - card) * 100), doc});
        }
        // Until this commit the model's own connection cannot see the new bills.
        tr.commit();
    }

    ModelSums sums;
    for (int n = 0; n < kBills; ++n) {
        checkInvariant(kFirst + n, sums);
        // Holds because the three parts were cut from the total itself.
        EXPECT_EQ(dm->Bill.AllPaySum(), dm->Bill.ASum());
    }
    // The range includes its upper end, hence the last id and not the one after it.
    checkWithIsql(sums, kFirst, kFirst + kBills - 1);
}

// A plain TEST without the fixture, so no dictionary module has been created when TdmBill is
// constructed.
TEST(BillDMNeedsTest, DictionaryModulesMustExist)
{
    try {
        TdmBill dm;
        // Reached when the constructor does not throw, which would let a module without its
        // dictionaries pass unnoticed.
        ADD_FAILURE() << "made without the dictionaries";
    } catch (const Exception& e) {
        // The message must name the missing global, dmMixPos, so that a wrong start-up order can
        // be recognised from the text.
        EXPECT_EQ(e.message(), QStringLiteral("Не инициализирована глобальная переменная dmMixPos"));
    }
}

} // namespace
