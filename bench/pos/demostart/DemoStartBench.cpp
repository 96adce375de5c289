// The KelPos demo's start, from the click on OK in the logon window to the ready sale window,
// on the databases scripts/demo-kelpos-db makes: five starts before any sale (the reference),
// then the cashier's guide's demo sale of a marked code and the plaster, then five starts after
// it. Medians against the target of 1.5 s; the ratio to the reference is printed beside, and the
// share of the embedded engine's search for the ICU library (five more starts without it).
//   build/bench/pos/demostart/bench_pos_demo_start
#include "DemoSaleFixture.h"
#include "MachineLoad.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kStarts = 5;
constexpr qint64 kTargetMs = 1500;

class DemoStartBench : public DemoSaleFixture {
protected:
    // The median of kStarts starts through the logon window, in milliseconds.
    qint64 medianStart(const char* what, const QStringList& settings = {})
    {
        std::vector<qint64> times;
        static const QRegularExpression timed(QStringLiteral("scan-bus: logon to sale window (\\d+) ms"));
        for (int i = 0; i < kStarts; ++i) {
            start(QStringLiteral("logon-timed"), QStringList{QStringLiteral("KEL_SCANBUS_LOGON=SYSDBA/kassa-1")} + settings, false);
            EXPECT_TRUE(waitForOutput(QStringLiteral(" ms\n"), 120000)) << qPrintable(output);
            EXPECT_TRUE(program->waitForFinished(60000)) << qPrintable(output);
            output += QString::fromUtf8(program->readAllStandardOutput());
            EXPECT_TRUE(linesStarting(QStringLiteral("message: ")).isEmpty()) << qPrintable(output);
            const QRegularExpressionMatch m = timed.match(output);
            if (!m.hasMatch())
                return -1;
            times.push_back(m.captured(1).toLongLong());
        }
        std::sort(times.begin(), times.end());
        QStringList all;
        for (qint64 t : times)
            all << QString::number(t);
        std::printf("logon to sale window %s: median %lld ms (%s ms)\n", what, static_cast<long long>(times[kStarts / 2]),
                    qPrintable(all.join(QStringLiteral(", "))));
        std::fflush(stdout);
        return times[kStarts / 2];
    }
};

TEST_F(DemoStartBench, LogonToSaleWindowAfterAMarkedSale)
{
    kel::bench::printMachineLoad("before");
    InstallDemo(QStringLiteral("bench-demo-start"));
    const auto [sgtin, code] = markedCode();
    ASSERT_FALSE(sgtin.isEmpty());

    const qint64 before = medianStart("before any sale");
    ASSERT_GT(before, 0);
    demoSale(code, false);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(linesStarting(QStringLiteral("message: ")).isEmpty()) << qPrintable(output);
    stop();
    const qint64 after = medianStart("after the demo's marked sale");
    ASSERT_GT(after, 0);
    std::printf("after the sale: %lld ms against %lld ms before, ratio %.2f; target %lld ms: %s\n",
                static_cast<long long>(after), static_cast<long long>(before), double(after) / double(before),
                static_cast<long long>(kTargetMs), after <= kTargetMs ? "met" : "NOT met");
    // The same with the embedded engine's search for the ICU library cut short, as the tests run
    // it: on a slow virtual machine that search is most of the first attachment, the logon's.
    const qint64 probed = medianStart("after the sale, the engine's ICU search cut short",
                                      {QStringLiteral("LD_PRELOAD=" KEL_ICU_PROBE)});
    std::printf("the engine's ICU search: %lld ms of the %lld ms\n", static_cast<long long>(after - probed),
                static_cast<long long>(after));
    kel::bench::printMachineLoad("after");
}

} // namespace
