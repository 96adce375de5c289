// What a long card journal costs: the bank module's start (TdmBank::Init: the node's settings,
// the simulated Arcus terminal's start, the journal judged) and then one card payment, with the
// journal holding 10,000 entries of another database, against the same with an empty journal.
// Two journals of 10,000: entries an earlier start here told already (the start drops all but
// the newest it keeps), and entries never told (this start tells them all and keeps them, so the
// payment after it runs beside 10,000 entries). Each start begins from a copy of the same file;
// the three journals take turns, start by start. Prints the medians and their ratios.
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
// The start beside entries told before: the module's own start is some 40 ms, the file of 10,000
// entries read and cut to 1,000 at most 15 times that. A payment beside 10,000: at most twice.
constexpr double kStartTarget = 15.0;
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
    makeJournal(empty, 0, {});
    makeJournal(told, kEntries, kel::Now().addSecs(-3600));
    makeJournal(fresh, kEntries, {});

    struct Side {
        const char* what;
        QString source;
        std::vector<double> start, pay;
        size_t leftAfterStart = 0;
    } sides[] = {{"empty journal", empty}, {"10,000 told before", told}, {"10,000 never told", fresh}};
    qint64 doc = 2700000100LL;
    for (int run = 0; run < kRuns; ++run) {
        for (Side& s : sides) {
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
    const double freshStart = median(sides[2].start) / startBase;
    const double freshPay = median(sides[2].pay) / payBase;
    std::printf("start beside 10,000 entries told before: %.2fx the empty journal's (target %.0fx: %s)\n", toldStart,
                kStartTarget, judge(toldStart, kStartTarget));
    std::printf("payment beside %zu entries: %.2fx the empty journal's (target %.0fx: %s)\n", sides[2].leftAfterStart, freshPay,
                kPayTarget, judge(freshPay, kPayTarget));
    std::printf("start telling 10,000 entries never told: %.2fx the empty journal's (not judged)\n", freshStart);
    kel::bench::printMachineLoad("after");
}

} // namespace
} // namespace kel::pos::test
