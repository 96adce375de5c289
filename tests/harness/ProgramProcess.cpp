/*
 * Starts a program as a child process, judges its readiness from outside through /proc, and checks
 * how it ends. QProcess starts the child, collects its output and reaps it, while signals go
 * straight to its pid. The signalling checks first make sure that the child is running, then leave
 * the verdict to expectCleanEnd. Failures are recorded as GoogleTest failures, with the child's
 * output attached.
 */
#include "ProgramProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

namespace kel::test {

namespace {

QByteArray readProc(qint64 pid, const char* name)
{
    // A process that is gone gives an empty array, which reads as not loaded in
    // waitForEngineLoaded and as ended in the storm.
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A signal mask line of /proc/<pid>/status ("SigCgt:").
qulonglong maskOf(const QByteArray& status, const QByteArray& name)
{
    for (const QByteArray& line : status.split('\n')) {
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().toULongLong(nullptr, 16);
    }
    return 0;
}

// Signal 1 is the lowest bit, so SIGTERM (15) gives 1 << 14, or 0x4000.
qulonglong bit(int signal) { return 1ULL << (signal - 1); }

bool catches(qint64 pid, int signal) { return (maskOf(readProc(pid, "status"), "SigCgt:") & bit(signal)) != 0; }

QString describe(QProcess& p)
{
    // Reading drains the buffers, so a second call shows only output that arrived since the first.
    return QStringLiteral("stdout: %1\nstderr: %2")
        .arg(QString::fromLocal8Bit(p.readAllStandardOutput()), QString::fromLocal8Bit(p.readAllStandardError()));
}

} // namespace

QString installCopy(const QString& file, const QString& dir)
{
    QDir().mkpath(dir);
    const QString copy = QDir(dir).filePath(QFileInfo(file).fileName());
    // QFile::copy refuses to overwrite, so a copy left from an earlier call has to go first.
    QFile::remove(copy);
    EXPECT_TRUE(QFile::copy(file, copy)) << file.toStdString();
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return copy;
}

std::unique_ptr<QProcess> startProgram(const QString& program, const QStringList& arguments, const QString& workDir,
                                       const QString& path)
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (!path.isEmpty())
        env.insert(QStringLiteral("PATH"), path + u':' + env.value(QStringLiteral("PATH")));
    p->setProcessEnvironment(env);
    p->setWorkingDirectory(workDir.isEmpty() ? QFileInfo(program).absolutePath() : workDir);
    p->start(program, arguments);
    EXPECT_TRUE(p->waitForStarted(10000)) << program.toStdString() << ": " << p->errorString().toStdString();
    return p;
}

bool waitForEngineLoaded(qint64 pid, int limitMs)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < limitMs) {
        if (readProc(pid, "maps").contains("libEngine12.so") && catches(pid, SIGTERM))
            return true;
        QThread::msleep(20);
    }
    return false;
}

void expectCleanEndOn(QProcess& process, int signal, int limitMs)
{
    // Must return before the kill: processId() is 0 once the child has ended, and kill(0, ...)
    // would signal the test's own process group.
    ASSERT_EQ(process.state(), QProcess::Running) << describe(process).toStdString();
    ::kill(pid_t(process.processId()), signal);
    expectCleanEnd(process, limitMs);
}

long expectCleanEndOnStorm(QProcess& process, int limitMs)
{
    EXPECT_EQ(process.state(), QProcess::Running) << describe(process).toStdString();
    if (process.state() != QProcess::Running)
        return 0;
    const pid_t pid = pid_t(process.processId());
    // Ended: gone, or a zombie. Nothing here reaps it before expectCleanEnd below, so the number
    // stays this process's until then.
    const auto ended = [pid] {
        const QByteArray stat = readProc(pid, "stat");
        // The command name stands in parentheses and may itself hold spaces or ')', so the state
        // is found from the last one: in "42 (a) b) Z" that is index 8, and the state is at 10.
        const qsizetype close = stat.lastIndexOf(')');
        return close < 0 || stat.mid(close + 2, 1) == "Z";
    };
    const int storm[] = {SIGTERM, SIGHUP, SIGINT};
    long sent = 0;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < limitMs && !ended()) {
        // A failed kill breaks out before ++sent, so only delivered signals are counted.
        for (int i = 0; i < 30; ++i, ++sent)
            if (::kill(pid, storm[sent % 3]) != 0)
                break;
    }
    // At least a second remains for reaping: with 9800 of 10000 ms used, it waits 1000, not 200.
    expectCleanEnd(process, std::max<int>(limitMs - int(t.elapsed()), 1000));
    return sent;
}

void expectCleanEnd(QProcess& process, int limitMs)
{
    if (!process.waitForFinished(limitMs)) {
        ::kill(pid_t(process.processId()), SIGKILL);
        process.waitForFinished(5000);
        ADD_FAILURE() << "still running after " << limitMs << " ms\n" << describe(process).toStdString();
        // The SIGKILL above would fail the exit checks below as a crash, hiding the timeout.
        return;
    }
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "ended by a crash\n" << describe(process).toStdString();
    EXPECT_EQ(process.exitCode(), 0) << describe(process).toStdString();
}

void expectCleanEndOnceTheEngineIsLoaded(const QString& program, int signal)
{
    auto p = startProgram(program);
    // On failure this returns and p's destructor kills the child.
    ASSERT_TRUE(waitForEngineLoaded(p->processId())) << describe(*p).toStdString();
    expectCleanEndOn(*p, signal);
}

} // namespace kel::test
