#pragma once
// What the machine was doing while a benchmark ran: its core count and the 1-minute load
// average, printed with the figures so that a run on a busy machine is seen as one.
//   kel::bench::printMachineLoad("before");
#include <QFile>
#include <QString>

#include <cstdio>
#include <thread>

namespace kel::bench {

// The 1-minute load average, or a negative number when the system does not tell it.
inline double loadAverage1()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const double v = QString::fromLatin1(f.readLine()).section(u' ', 0, 0).toDouble(&ok);
    return ok ? v : -1;
}

inline void printMachineLoad(const char* when)
{
    const unsigned cores = std::thread::hardware_concurrency();
    const double load = loadAverage1();
    std::printf("machine %s: %u cores, 1-minute load average %.2f%s\n", when, cores, load,
                load >= 0 && cores > 0 && load >= cores / 4.0 ? " (busy: above a quarter of the cores, figures not comparable)"
                                                             : "");
    std::fflush(stdout);
}

} // namespace kel::bench
