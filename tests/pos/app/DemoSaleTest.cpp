// The cashier's guide's demo on the real program: the databases scripts/demo-kelpos-db makes,
// KelPos (under its scan-bus test driver) in a register folder of its own, the codes sent over the
// scan bus as KelShowDataMatrix sends them, the pharmacy's database and the register's own file
// read back with isql-fb.
#include "DemoSaleFixture.h"

namespace {

using DemoSaleTest = DemoSaleFixture;

// The guide's demo sale: a marked pack's code and the plaster, 500 in cash and the rest by card,
// registered without any error box; the next start shows none either. The pharmacy's database
// holds the closed bill with its code (the code sold: a second sale of it is refused), the
// register's own file its closed copy; both shifts are closed at the end.
TEST_F(DemoSaleTest, TheGuidesDemoSale_MarkedCodeAndPlaster_500CashRestByCard_NoErrorBox)
{
    InstallDemo(QStringLiteral("demo-sale"));
    const auto [sgtin, code] = markedCode();
    ASSERT_FALSE(sgtin.isEmpty());
    demoSale(code, true);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(linesStarting(QStringLiteral("message: ")),
              (QStringList{QStringLiteral("Закрыть смену кассира?"), QStringLiteral("Закрыть кассовую смену?")}))
        << qPrintable(output);
    EXPECT_EQ(linesStarting(QStringLiteral("scan-bus: pay sum ")).value(0).section(u' ', 1, 2), QStringLiteral("cash 500")) << qPrintable(output);
    stop();

    const QStringList sold = sales(pharmacy());
    ASSERT_EQ(sold.size(), 2) << sold.join(u'\n').toStdString();
    EXPECT_TRUE(sold[0].startsWith(QStringLiteral("2 ")) && sold[0].endsWith(u' ' + sgtin)) << sold[0].toStdString();
    EXPECT_EQ(sold[1], QStringLiteral("2 200000003205 1 -"));
    EXPECT_EQ(kel::test::isqlRows(pharmacy(), QStringLiteral("select b.CACHE_PAY || ' ' || iif(b.E_PAY > 0 and b.CACHE_PAY + b.E_PAY = b.PAY_SUM, 'rest by card', b.E_PAY) "
                                                            "from BILLS b join DOCS d on d.DOC_ID = b.DOC_ID "
                                                            "where d.SUBTYPE = 40 and d.CREATEDATE >= current_date")),
              QStringList{QStringLiteral("500.00 rest by card")});
    // The register's own file holds the closed bill as the server does.
    EXPECT_EQ(sales(localFile()), sold);

    // The code is sold: the next bill refuses it; the start before shows no message.
    start(QStringLiteral("scan-bus"));
    ASSERT_TRUE(waitForOutput(QStringLiteral("scan-bus: dialog closed"))) << qPrintable(output);
    send({code});
    ASSERT_TRUE(waitForOutput(QStringLiteral("message: "), 30000)) << qPrintable(output);
    EXPECT_EQ(linesStarting(QStringLiteral("message: ")), QStringList{QStringLiteral("КИЗ %1 уже продан").arg(sgtin)});
    stop();
}

// A pharmacy whose code view lacks a column the register's code table has: the demo sale is
// registered, one warning says so and that its copy into the register's file comes later (the
// engine's text behind "Подробно"); once the view is whole, the next start copies it.
TEST_F(DemoSaleTest, ACopyTheViewCannotServeIsOneWarning_TheNextStartCopiesTheBill)
{
    InstallDemo(QStringLiteral("demo-view"));
    const auto [sgtin, code] = markedCode();
    ASSERT_FALSE(sgtin.isEmpty());
    const QStringList columns = kel::test::isqlRows(pharmacy(), QStringLiteral(
        "select trim(rdb$field_name) from rdb$relation_fields where rdb$relation_name = 'TAG_STOCK_V' order by rdb$field_position"));
    ASSERT_TRUE(columns.contains(QStringLiteral("QTTY"))) << columns.join(u' ').toStdString();
    const auto makeView = [this](const QStringList& of) {
        kel::test::isqlRows(pharmacy(), QStringLiteral("create or alter view TAG_STOCK_V as select ts.%1 from TAG_STOCK ts")
                                            .arg(of.join(QStringLiteral(", ts."))));
    };
    QStringList without = columns;
    without.removeAll(QStringLiteral("QTTY"));
    makeView(without);

    demoSale(code, false);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(linesStarting(QStringLiteral("message: ")),
              QStringList{QStringLiteral("Чек зарегистрирован, но его копия в кассовую БД не записана. "
                                         "Она будет записана при следующей синхронизации чеков.")})
        << qPrintable(output);
    EXPECT_EQ(linesStarting(QStringLiteral("details: ")), QStringList{QStringLiteral("Таблица TAG_STOCK: в источнике нет поля QTTY")})
        << qPrintable(output);
    stop();
    const QStringList sold = sales(pharmacy());
    ASSERT_EQ(sold.size(), 2) << sold.join(u'\n').toStdString();
    EXPECT_TRUE(sold[0].startsWith(QStringLiteral("2 "))) << sold[0].toStdString();
    // Copied before the print as the open bill; its closed copy waits.
    EXPECT_NE(sales(localFile()), sold);

    makeView(columns);
    start(QStringLiteral("scan-bus-state"));
    ASSERT_TRUE(waitForOutput(QStringLiteral("scan-bus: state "), 60000)) << qPrintable(output);
    EXPECT_TRUE(linesStarting(QStringLiteral("message: ")).isEmpty()) << qPrintable(output);
    stop();
    EXPECT_EQ(sales(localFile()), sold);
}

// The demo's discount card "Дисконтная 5%" of Иванова Анна scanned after the plaster: the card
// grid shows its type, the bill takes the card and its 5 %, the line its discount.
TEST_F(DemoSaleTest, TheDemosDiscountCardGivesItsDiscount)
{
    InstallDemo(QStringLiteral("demo-card"));
    start(QStringLiteral("scan-bus"));
    ASSERT_TRUE(waitForOutput(QStringLiteral("scan-bus: dialog closed"))) << qPrintable(output);
    send({kPlaster});
    ASSERT_TRUE(waitForOutput(QStringLiteral("scan-bus: lines 1"), 30000)) << qPrintable(output);
    send({QStringLiteral("2770000000011")});
    ASSERT_TRUE(waitForOutput(QStringLiteral("cards 2770000000011/Дисконтная 5%"), 30000)) << qPrintable(output);
    EXPECT_TRUE(linesStarting(QStringLiteral("message: ")).isEmpty()) << qPrintable(output);
    const QStringList bills = linesStarting(QStringLiteral("scan-bus: bill "));
    ASSERT_FALSE(bills.isEmpty());
    EXPECT_TRUE(bills.last().contains(QStringLiteral("5,00%"))) << bills.last().toStdString();
    program->kill();
    ASSERT_TRUE(program->waitForFinished(10000));
    EXPECT_EQ(kel::test::isqlRows(pharmacy(), QStringLiteral(
                  "select b.DISCOUNT || ' ' || b.DCARD || ' ' || iif(i.DISCSUM = round(i.RSUM * 5.00 / 100, 2) and i.DISCSUM > 0 "
                  "and i.ASUM = i.RSUM - i.DISCSUM and b.PAY_SUM = i.ASUM, 'line 5%', i.RSUM || '-' || i.DISCSUM) "
                  "from BILLS b join DOCS d on d.DOC_ID = b.DOC_ID join DOCITEM_V i on i.DOC_ID = b.DOC_ID "
                  "where d.SUBTYPE = 40 and d.STATUS = 0 and d.CREATEDATE >= current_date")),
              QStringList{QStringLiteral("5.00 4000000351 line 5%")});
}

} // namespace
