// The library judge (CheckTrustedLibrary, as a driver's creation calls it) on a vendor's library
// that needs its neighbour through DT_RUNPATH $ORIGIN, beside a glibc-hwcaps folder of --rows
// subfolders, against the judge of the same library in a folder without one:
//   open:   another user's glibc-hwcaps, 1777 (refused, naming it)
//   closed: the register's own, 0755 (passed: the loader opens only its level names there)
// For each: the median wall time of 21 judgements of either. Target: each within twice the
// reference (the judge walks to glibc-hwcaps and to the loader's own level names in it, never
// lists it, so the folder's size costs nothing).
#include "BenchMain.h"

#include "foundation/TrustedLibrary.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace kel::pos;

namespace {

// The vendor's library and its neighbour copied into folder; the library's path.
QString Plant(const QString& folder)
{
    QDir().mkpath(folder);
    for (const char* name : {"libkelbenchvendor.so", "libkelbenchneighbour.so"}) {
        const QString to = folder + u'/' + QLatin1String(name);
        if (!QFile::copy(QStringLiteral(KEL_BENCH_TRUST_LIBS) + u'/' + QLatin1String(name), to))
            throw std::runtime_error("the bench's libraries are not built: " + to.toStdString());
    }
    return folder + QStringLiteral("/libkelbenchvendor.so");
}

// folder/glibc-hwcaps of count subfolders, then given the mode.
void Hwcaps(const QString& folder, qint64 count, mode_t mode)
{
    const QString hwcaps = folder + QStringLiteral("/glibc-hwcaps");
    QDir().mkpath(hwcaps);
    for (qint64 k = 0; k < count; ++k)
        ::mkdir(QFile::encodeName(hwcaps + QStringLiteral("/e%1").arg(k)).constData(), 0755);
    ::chmod(QFile::encodeName(hwcaps).constData(), mode);
}

struct Figure {
    double medianMs = 0;
    QString outcome;
};

Figure Judge(const QString& library)
{
    std::vector<double> times;
    Figure f;
    for (int run = 0; run < 21; ++run) {
        QElapsedTimer t;
        t.start();
        const TTrustedFile judged = CheckTrustedLibrary(library);
        times.push_back(t.nsecsElapsed() / 1e6);
        f.outcome = judged.Refusal.isEmpty() ? QStringLiteral("passed") : QStringLiteral("refused: ") + judged.Refusal.right(120);
    }
    std::nth_element(times.begin(), times.begin() + 10, times.end());
    f.medianMs = times[10];
    return f;
}

int Run(qint64 entries)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        throw std::runtime_error("no temporary folder");
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    const QString plain = Plant(dir.path() + QStringLiteral("/plain"));
    const struct {
        const char* name;
        mode_t mode;
    } cases[] = {
        {"open: another user's glibc-hwcaps (1777)", 01777},
        {"closed: the register's own glibc-hwcaps (0755)", 0755},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString folder = dir.path() + QStringLiteral("/case%1").arg(++n);
        const QString library = Plant(folder);
        Hwcaps(folder, entries, c.mode);
        const Figure judged = Judge(library);
        const Figure reference = Judge(plain);
        const double ratio = judged.medianMs / reference.medianMs;
        std::printf("%s of %lld entries\n  judge: %.3f ms (median of 21); %s\n  reference, no glibc-hwcaps: %.3f ms; %s\n"
                    "  ratio %.2f, target 2: %s\n",
                    c.name, static_cast<long long>(entries), judged.medianMs, qPrintable(judged.outcome), reference.medianMs,
                    qPrintable(reference.outcome), ratio, ratio <= 2 ? "met" : "NOT met");
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return kel::bench::runWithRows(argc, argv, "The library judge beside a glibc-hwcaps folder; --rows: its entries.", 40000, 1000000, Run);
}
