// A sale on the Pirit driver in a child process is killed with SIGKILL right after each call of
// the printer library in turn; a new driver on the same printer then finds no document open, the
// receipt in the journal exactly when the printer had closed it, and the next receipt number as
// the printer's.
#include "PiritFixture.h"
#include "PiritSaleChild.h"
#include "receipt/KkmBase.h"
#include "fiscal/pirit/KkmPirit.h"
#include "fiscal/sim/SimChildRun.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace kel::pos::test {
namespace {

using namespace piritsim;

int RunSaleChild(const QString& file, QProcess::ExitStatus& status, QString* errors = nullptr)
{
    const fiscalsim::TSimChildRun run = fiscalsim::RunSimChild(QString::fromLatin1(PiritSaleChildSwitch), {file});
    EXPECT_TRUE(run.Finished);
    status = run.Status;
    if (errors)
        *errors = run.Errors;
    return run.ExitCode;
}

TEST(PiritKill, ASaleKilledAtEachLibraryCallLeavesThePrinterAndTheDriverAgreeing)
{
    PiritFixture f;
    QProcess::ExitStatus status{};
    QString errors;
    const QString counting = NewPiritSimFile(QStringLiteral("kill-count"));
    ASSERT_EQ(RunSaleChild(counting, status, &errors), 0) << errors.toStdString();
    ASSERT_EQ(status, QProcess::NormalExit);
    const TPiritSimState whole = TPiritSimFile(counting).Read();
    ASSERT_EQ(whole.ClosedReceipts(), 1);
    const TPiritSimDoc* wholeReceipt = whole.LastOf(QStringLiteral("receipt"));
    const int total = whole.AllCalls;
    ASSERT_GT(total, 15);
    int closedSeen = 0;
    for (int k = 1; k <= total; ++k) {
        SCOPED_TRACE(k);
        const QString file = NewPiritSimFile(QStringLiteral("kill-%1").arg(k));
        TPiritSimFile printer(file);
        printer.Plant(QStringLiteral("*"), TPiritSimPlant::Kill, k - 1);
        RunSaleChild(file, status);
        EXPECT_EQ(status, QProcess::CrashExit);
        const TPiritSimState killed = printer.Read();
        EXPECT_EQ(killed.AllCalls, k);
        EXPECT_EQ(killed.Transcript.back().Op, whole.Transcript.at(size_t(k - 1)).Op);
        // Registered exactly when the close had reached the printer, and then whole.
        const bool closedByPrinter =
            killed.Calls.value(QStringLiteral("libCloseDocumentEx")) + killed.Calls.value(QStringLiteral("libCloseDocument")) > 0;
        EXPECT_EQ(killed.ClosedReceipts(), closedByPrinter ? 1 : 0);
        if (const TPiritSimDoc* receipt = killed.LastOf(QStringLiteral("receipt"))) {
            EXPECT_EQ(receipt->Total, wholeReceipt->Total);
            EXPECT_EQ(receipt->Items.size(), wholeReceipt->Items.size());
        }
        closedSeen += closedByPrinter ? 1 : 0;

        UsePiritSimFile(file);
        ASSERT_NO_THROW(f.create(KkmAliasPirit));
        const TPiritSimState after = printer.Read();
        EXPECT_FALSE(after.DocOpen);
        EXPECT_EQ(after.ClosedReceipts(), closedByPrinter ? 1 : 0);
        // A receipt left open by the kill was cancelled, not registered.
        const TPiritSimDoc* cancelled = after.LastOf(QStringLiteral("cancelled"));
        if (killed.DocOpen && killed.Open.DocType == pdtSale) {
            EXPECT_NE(cancelled, nullptr);
        }
        EXPECT_EQ(Kkm().GetNextBillNo(btSale), after.DocNumber + 1);
        EXPECT_EQ(Kkm().IsSmenOpen(), after.ShiftOpen);
        delete &Kkm();
    }
    EXPECT_GT(closedSeen, 0);
    EXPECT_LT(closedSeen, total);
}

} // namespace
} // namespace kel::pos::test
