#pragma once
// KelPos's own start under the logon driver (kelpos_logon_driver), run as a register's program:
// the driver's output, its exit status and the program log of the register's folder.
//   const DriverRun run = RunLogonDriver(exe, {"close", "-user", name, "-pass", pass});
//   EXPECT_TRUE(LinesStarting(run.out, "message: ").isEmpty());
#include "ProgramProcess.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

struct DriverRun {
    int exitCode = -1;   // -1: it did not end normally within the limit
    QString out;
};

inline DriverRun RunLogonDriver(const QString& exe, const QStringList& arguments, int limitMs = 120000)
{
    auto p = kel::test::startProgram(exe, arguments);
    DriverRun run;
    if (!p->waitForFinished(limitMs)) {
        p->kill();
        p->waitForFinished(10000);
    } else if (p->exitStatus() == QProcess::NormalExit) {
        run.exitCode = p->exitCode();
    }
    run.out = QString::fromUtf8(p->readAllStandardOutput());
    return run;
}

// The driver's lines with that label, the label taken off.
inline QStringList LinesStarting(const QString& out, const QString& label)
{
    QStringList lines;
    for (const QString& line : out.split(u'\n'))
        if (line.startsWith(label))
            lines << line.mid(label.size());
    return lines;
}

// Every program log of a register folder whose KelDB.ini gives that ExeSuffix.
inline QString KelPosLogOf(const QString& suffix)
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/KEL/KelPos")
                        + suffix + QStringLiteral("/Log/");
    QString all;
    for (const QString& name : QDir(dir).entryList({QStringLiteral("KelPos_*.log")}, QDir::Files)) {
        QFile f(dir + name);
        if (f.open(QIODevice::ReadOnly))
            all += QString::fromUtf8(f.readAll());
    }
    return all;
}
