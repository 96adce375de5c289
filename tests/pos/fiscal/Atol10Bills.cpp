/*
 * Fills in-memory style bill tables with fixed rows for tests: one sale, six other bills built by
 * a shared lambda, and the item lines for the sale, the cancel and the return. The constructor
 * does all the filling, and Bill() then picks a header row by its type. Header sums and item sums
 * are typed in separately, so a change to one must be carried to the other by hand.
 */
#include "Atol10Bills.h"

#include <gtest/gtest.h>

namespace kel::pos::test {

TAtol10Bills::TAtol10Bills()
{
    // 35.77 + 120.50 + 100.00 + 500.00; before discounts 37.65 + 125.50 + 100.00 + 500.00.
    TBillRow sale;
    sale.DocID = 3000000040LL;
    sale.BillType = btSale;
    sale.ASum = M("756.27");
    sale.RSum = M("763.15");
    // Equals RSum less ASum and the sum of the line discounts, 1.88 + 5.00.
    sale.DiscSum = M("6.88");
    sale.CachePay = M("756.27");
    sale.CacheInput = M("1000");
    sale.ChangeSum = M("243.73");
    sale.Paid = true;
    sale.EAddr = QStringLiteral("+79001234567");
    sale.DCard = QVariant::fromValue<qlonglong>(900001);
    sale.CardKind = dckBonus;
    // The bonus figures chain: 120 - 20 + 15 = 115.
    sale.BonusBefore = 120;
    sale.BonusPay = 20;
    sale.BonusAdd = 15;
    sale.BonusAfter = 115;
    AppendBill(*header, sale);

    // Cash given equals cash paid, so these bills have no change; every one refers to the sale's
    // DocID, the cash-only types included.
    const auto service = [this](int type, Money sum, Money cash, Money epay, qint64 docId) {
        TBillRow r;
        r.DocID = docId;
        r.BillType = type;
        r.ASum = sum;
        r.RSum = sum;
        r.CachePay = cash;
        r.CacheInput = cash;
        r.EPay = epay;
        r.RefID = QVariant::fromValue<qlonglong>(3000000040LL);
        r.AvansID = QVariant::fromValue<qlonglong>(7000000001LL);
        r.Paid = true;
        AppendBill(*header, r);
    };
    service(btCancel, M("35.77"), M("35.77"), {}, 3000000041LL);
    service(btReturn, M("120.50"), M("120.50"), {}, 3000000042LL);
    service(btPutSum, M("1000"), M("1000"), {}, 3000000043LL);
    service(btGetSum, M("250"), M("250"), {}, 3000000044LL);
    // The two payment parts, 200 cash and 100 in EPay, make up the 300.
    service(btAvansPay, M("300"), M("200"), M("100"), 3000000047LL);
    service(btAvansBack, M("300"), M("300"), {}, 3000000048LL);

    // Three of ten units: 0.3 * 125.50 = 37.65, less 1.88 gives 35.77, of which the included 10%
    // tax is 35.77 * 10 / 110 = 3.25.
    const TItemRow partPack{.MedID = 2001, .MedName = QStringLiteral("Нурофен табл. п/о 200мг №10"), .FloatQtty = M("0.3"),
                            .Qtty = 3, .Divisor = 10, .Price = M("125.50"), .NDS = M("10"), .RSum = M("37.65"),
                            .ASum = M("35.77"), .DiscSum = M("1.88"), .NDSSum = M("3.25"),
                            .SGTIN = QStringLiteral("04601234567890ABCDEFGHIJKLM"), .HasTags = true};
    const TItemRow wholePack{.MedID = 2002, .MedName = QStringLiteral("Нурофен табл. п/о 200мг №10"), .FloatQtty = M("1"),
                             .Qtty = 10, .Divisor = 10, .Price = M("125.50"), .NDS = M("10"), .RSum = M("125.50"),
                             .ASum = M("120.50"), .DiscSum = M("5.00"), .NDSSum = M("10.95"),
                             .SGTIN = QStringLiteral("04601234567890ABC"), .HasTags = true};
    // The cancel and return lines reuse the sale's items, so their sums must match the 35.77 and
    // 120.50 passed above.
    AppendItem(*cancelLines, partPack);
    AppendItem(*returnLines, wholePack);
    AppendItem(*lines, partPack);
    AppendItem(*lines, wholePack);
    // Price times quantity is 99.99, while the line's sum is 100.
    AppendItem(*lines, {.MedID = 2003, .MedName = QStringLiteral("Бинт стерильный 7м х 14см"), .FloatQtty = M("3"),
                        .Qtty = 3, .Divisor = 1, .Price = M("33.33"), .NDS = M("20"), .RSum = M("100"),
                        .ASum = M("100"), .NDSSum = M("16.67"), .NkmiCode = QStringLiteral("4601234567893")});
    AppendItem(*lines, {.MedID = 2004, .MedName = QStringLiteral("Подарочная карта 500"), .FloatQtty = M("1"), .Qtty = 1,
                        .Divisor = 1, .Price = M("500"), .NDS = M("0"), .RSum = M("500"), .ASum = M("500"),
                        .KindID = 333});
}

TBill TAtol10Bills::Bill(int billType)
{
    // Moves the shared header to the matching row; each type is added once, so the type is enough
    // as a key. A miss fails the test but does not stop it.
    EXPECT_TRUE(header->Locate(QStringLiteral("BILLTYPE"), billType)) << billType;
    return TBill(header.get());
}

} // namespace kel::pos::test
