#pragma once
// The command line every row benchmark shares: --rows N (1..maxRows), then the measurement between
// two lines of the machine's cores and load, with any error printed and turned into exit status 1.
//   int main(int argc, char** argv) { return kel::bench::runWithRows(argc, argv, "…", 1000000, 2000000000, benchmark); }

#include "MachineLoad.h"

#include <firebird/Interface.h>

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <exception>

namespace kel::bench {

template <class Body>
int runWithRows(int argc, char** argv, const char* description, qint64 defaultRows, qint64 maxRows, Body body)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(description));
    parser.addHelpOption();
    const QCommandLineOption rowsOption(QStringLiteral("rows"),
                                        QStringLiteral("Rows in the table (default %1).").arg(defaultRows),
                                        QStringLiteral("N"), QString::number(defaultRows));
    parser.addOption(rowsOption);
    parser.process(app);
    bool ok = false;
    const qint64 rows = parser.value(rowsOption).toLongLong(&ok);
    if (!ok || rows < 1 || rows > maxRows) {
        std::fprintf(stderr, "error: --rows wants a number from 1 to %lld\n", static_cast<long long>(maxRows));
        return 1;
    }
    try {
        printMachineLoad("before");
        const int rc = body(rows);
        printMachineLoad("after");
        return rc;
    } catch (const Firebird::FbException& e) {
        char text[2048];
        Firebird::fb_get_master_interface()->getUtilInterface()->formatStatus(text, sizeof text, e.getStatus());
        std::fprintf(stderr, "error: %s\n", text);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
    }
    return 1;
}

} // namespace kel::bench
