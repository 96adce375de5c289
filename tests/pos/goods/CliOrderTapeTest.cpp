// A recorded order printed on a register whose driver frame lays the order out (the drivers'
// own PrintCliOrderLines) onto a paper tape the test reads: two whole copies, the client's
// telephone as the mask shows it, the lines, the total, the advance and the rest to pay.
#include "CliOrdersFixture.h"

#include "DialogDriver.h"
#include "clock/Clock.h"
#include "fiscal/FiscalDriver.h"
#include "goods/CliOrderPosDlg.h"
#include "uiframework/dbctrls/DBEditsEh.h"

#include <QPushButton>
#include <QTest>

namespace kel::pos::test {
namespace {

// A register of 32 characters a line whose every printed line goes onto the tape.
class TTapeKkm : public TKkmDriver {
public:
    static constexpr TKkmReports ClassReports = KkmReports961;
    explicit TTapeKkm(QObject* owner) : TKkmDriver(owner)
    {
        FRLen = 32;
        FRBLen = 16;
    }
    // One tape for the whole class, because CreateKKM makes the driver itself and the test holds
    // no pointer to it. Being static, it outlives the driver and the test, so SetUp has to clear
    // it.
    static QStringList& Tape()
    {
        static QStringList tape;
        return tape;
    }
    // These answers describe a register that is present, has paper and reports no error, so
    // nothing on the device's side holds up the printing.
    bool HasDevice() const override { return true; }
    int DeviceErrorCode() const override { return 0; }
    QString DeviceErrorDescription() const override { return {}; }
    bool IsNoLentaError() const override { return false; }
    // The style is dropped: the test compares text only.
    void SendLine(const QString& Line, TPrintStyles) override { Tape() << Line; }
    bool PaperPresent() override { return true; }
    QDateTime ReadKkmDateTime() override { return kel::Now(); }
    int WriteKkmDateTime(const QDateTime&) override { return 0; }
    void PrintZReport() override {}
    // The marker goes down before each copy, which lets the test count the copies and cut the tape
    // between them. The layout itself is the base class's, and its lines come back through
    // SendLine.
    void PrintCliOrder(TDataSet* Order, TDataSet* Items) override
    {
        Tape() << QStringLiteral("--- начало");
        PrintCliOrderLines(Order, Items);
    }
};

const QString kTapeKkm = QStringLiteral("Ленточная ККМ");

class CliOrderTapeTest : public CliOrdersFixture {
protected:
    void SetUp() override
    {
        CliOrdersFixture::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked here before the register is replaced.
        if (HasFatalFailure())
            return;
        RegisterKkmClass<TTapeKkm>(kTapeKkm);
        CreateKKM(kTapeKkm);
        TTapeKkm::Tape().clear();
        NewCliOrderProc = TfrmCliOrderPosDlg::NewOrderProc;
    }
    void TearDown() override
    {
        // The scripted register is put back before the base TearDown runs, so the tape driver does
        // not stay current after this test.
        CreateKKM(ScriptKkmDriver);
        CliOrdersFixture::TearDown();
    }
};

TEST_F(CliOrderTapeTest, TwoCopiesOfTheOrderOnTheTape)
{
    // Position 341/1 is added twice on purpose: the total must count it with quantity 2.
    auto* w = PriceListWith({{341, 1}, {341, 1}, {342, 8}});
    bool ran = false;
    OnDialog<TfrmCliOrderPosDlg>([&](TfrmCliOrderPosDlg* d) {
        ran = true;
        d->qrOrder->FBN(u"FIO")->SetAsString(QStringLiteral("Петрова Анна"));
        d->qrOrder->FBN(u"DEP_ID")->SetAsInteger(11);
        d->edPHONE->setFocus();
        d->edPHONE->setCursorPosition(0);
        QTest::keyClicks(d->edPHONE, QStringLiteral("9161234567"));
        d->btnOk->click();
        if (d->isVisible())
            d->btnCancel->click();
    });
    w->actNewOrder->trigger();
    ASSERT_TRUE(ran);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    answers = {QMessageBox::No};
    w->close();
    const QStringList tape = TTapeKkm::Tape();
    ASSERT_EQ(tape.count(QStringLiteral("--- начало")), 2) << tape.join(u'\n').toStdString();
    const qsizetype second = tape.lastIndexOf(QStringLiteral("--- начало"));
    // Cuts out the lines between the two markers. If each copy had 20 lines, the markers would
    // stand at 0 and 21: mid(1, 20) is the first copy and mid(22) the second.
    const QStringList first = tape.mid(1, second - 1);
    EXPECT_EQ(first, tape.mid(second + 1));
    const qint64 ordId = serverInt(QStringLiteral("select ORD_ID from CLI_ORDERS"));
    EXPECT_EQ(first.value(0).trimmed(), QStringLiteral("ПРЕДЗАКАЗ %1").arg(ordId));
    EXPECT_TRUE(first.contains(QStringLiteral("Петрова Анна"))) << first.join(u'\n').toStdString();
    EXPECT_TRUE(first.contains(QStringLiteral("(916)123-4567"))) << first.join(u'\n').toStdString();
    EXPECT_TRUE(first.contains(QStringLiteral("Аспаркам табл. №50")));
    // value(0) gives an empty string when no line matches, so a missing total fails the check
    // below and does not read past the list.
    const QString total = first.filter(QStringLiteral("ИТОГО")).value(0);
    EXPECT_TRUE(total.endsWith(QStringLiteral("=511.00"))) << total.toStdString();   // 2 × 125.50 + 260.00
    // The order was given no advance, so the layout must leave that line out altogether.
    EXPECT_TRUE(first.filter(QStringLiteral("АВАНС")).isEmpty());
}

} // namespace
} // namespace kel::pos::test
