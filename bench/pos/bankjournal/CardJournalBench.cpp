// What a long card journal costs: the bank module's start (TdmBank::Init: the node's settings,
// the simulated Arcus terminal's start, the journal judged) and then one card payment, with the
// journal holding entries of another database. Journals: empty; 10,000 entries an earlier start
// here told already (the start drops all but the newest it keeps); 1,000 and 10,000 entries never
// told (the start tells them all and keeps them, so the payment after it runs beside them). Each
// start begins from a copy of the same file; the journals take turns, start by start. Prints the
// medians, their ratios to the empty journal, and the ratios of 10,000 to 1,000: work that grows
// with the journal's length gives about 10, work in its square about 100.
//   taskset -c 6,7 ./build/bench/pos/bankjournal/bench_pos_bankjournal
// The module runs over the bank tests' fixture: the benchmark is one test of it, run by hand.
#include "BankFixture.h"
#include "MachineLoad.h"
#include "OtherDatabaseEntries.h"

#include "bank/CardJournal.h"
#include "clock/Clock.h"
#include "registry/RegStore.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace kel::pos::test {
namespace {

constexpr int kEntries = 10000;
constexpr int kRuns = 7;
// 10,000 entries against 1,000: the start's work grows with the journal (at most 12 times), a
// payment's hardly (at most twice).
constexpr double kStartTarget = 12.0;
constexpr double kPayTarget = 2.0;

double msSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

class CardJournalBench : public BankFixture {
protected:
    // A settings file at path whose journal holds count entries of another database, made two
    // days ago; told: when a start here reported them (invalid: never).
    void makeJournal(const QString& path, int count, const QDateTime& told)
    {
        QFile::remove(path);
        kel::RegStore reg(kel::RegFile{path});
        const QString root = store->GetRegKey(TCardJournal::RootKey());
        reg.createKey(root);
        QString error;
        ASSERT_TRUE(WriteOtherDatabaseEntries(reg, root, count, 2700500000LL, kel::Now().addDays(-2), told, &error))
            << error.toStdString();
    }
};

TEST_F(CardJournalBench, StartAndPaymentBesideALongJournal)
{
    kel::bench::printMachineLoad("before");
    useTerminal(TTerminal::Arcus);
    const QString file = StorageRegFile();
    const QString empty = tmp + QStringLiteral("/empty.reg");
    const QString told = tmp + QStringLiteral("/told.reg");
    const QString fresh = tmp + QStringLiteral("/fresh.reg");
    const QString tenth = tmp + QStringLiteral("/tenth.reg");
    makeJournal(empty, 0, {});
    makeJournal(told, kEntries, kel::Now().addSecs(-3600));
    makeJournal(fresh, kEntries, {});
    makeJournal(tenth, kEntries / 10, {});

    struct Side {
        const char* what;
        QString source;
        std::vector<double> start, pay;
        size_t leftAfterStart = 0;
    } sides[] = {{"empty journal", empty}, {"10,000 told before", told}, {"1,000 never told", tenth}, {"10,000 never told", fresh}};
    qint64 doc = 2700000100LL;
    for (int run = 0; run < kRuns; ++run) {
        for (Side& s : sides) {
            // The store lets the previous side's journal go untimed (a program starts without one),
            // and reads this side's file inside the start, as a program's first read does.
            QFile::remove(file);
            ASSERT_TRUE(QFile::copy(empty, file));
            store->Registry().changeCount();
            QFile::remove(file);
            ASSERT_TRUE(QFile::copy(s.source, file));
            messages.clear();
            delete bank;
            bank = new TdmBank(owner.get());
            bank->Journal().SetStorage(store);
            auto t0 = std::chrono::steady_clock::now();
            bank->Init();
            s.start.push_back(msSince(t0));
            ASSERT_TRUE(bank->Active()) << messages.join(u'|').toStdString();
            s.leftAfterStart = bank->Journal().Entries().size();
            QString tran;
            t0 = std::chrono::steady_clock::now();
            bank->Pay(bill(btSale, M("735.9"), ++doc), tran);
            s.pay.push_back(msSince(t0));
            ASSERT_FALSE(tran.isEmpty());
        }
    }
    const double startBase = median(sides[0].start);
    const double payBase = median(sides[0].pay);
    for (const Side& s : sides)
        std::printf("%-20s start %8.1f ms (fastest %.1f ms; %zu entries left), payment %7.1f ms (fastest %.1f ms), medians of %d\n",
                    s.what, median(s.start), *std::min_element(s.start.begin(), s.start.end()), s.leftAfterStart, median(s.pay),
                    *std::min_element(s.pay.begin(), s.pay.end()), kRuns);
    auto judge = [](double ratio, double target) { return ratio <= target ? "met" : "NOT met"; };
    const double toldStart = median(sides[1].start) / startBase;
    const double freshStart = median(sides[3].start) / startBase;
    const double freshPay = median(sides[3].pay) / payBase;
    const double startGrowth = median(sides[3].start) / median(sides[2].start);
    const double payGrowth = median(sides[3].pay) / median(sides[2].pay);
    std::printf("start beside 10,000 entries told before: %.1fx the empty journal's\n", toldStart);
    std::printf("start telling 10,000 entries never told: %.1fx the empty journal's; %.2fx the start telling 1,000 (target %.0fx: %s)\n",
                freshStart, startGrowth, kStartTarget, judge(startGrowth, kStartTarget));
    std::printf("payment beside 10,000 entries: %.2fx the empty journal's; %.2fx the payment beside 1,000 (target %.0fx: %s)\n",
                freshPay, payGrowth, kPayTarget, judge(payGrowth, kPayTarget));
    kel::bench::printMachineLoad("after");
}

} // namespace
} // namespace kel::pos::test
