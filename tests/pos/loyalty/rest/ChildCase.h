#pragma once
// Runs this test program again as a child for one disabled case (a case that needs a fresh
// process: proxy variables read once, an address-space bound), with the environment env, while
// the servers of this process answer from its event loop. Expects the child to end normally with
// status 0 within timeoutMs (kills it otherwise); its standard output.
//   const QString out = kel::test::RunChildCase(QStringLiteral("RestProxyChild.DISABLED_OneCall"), env, 120000);
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>

namespace kel::test {

inline QString RunChildCase(const QString& filter, const QProcessEnvironment& env, int timeoutMs)
{
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=") + filter});
    QElapsedTimer waited;
    waited.start();
    while (child.state() != QProcess::NotRunning && waited.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        child.waitForFinished(5);
    }
    EXPECT_EQ(child.state(), QProcess::NotRunning) << filter.toStdString();
    if (child.state() != QProcess::NotRunning) {
        child.kill();
        child.waitForFinished(5000);
    }
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << out.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString() << child.readAllStandardError().toStdString();
    return out;
}

// The environment without any proxy variable.
inline QProcessEnvironment EnvironmentWithoutProxies()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY"})
        env.remove(QString::fromLatin1(name));
    return env;
}

} // namespace kel::test
