// SIGINT and SIGTERM read into the event loop while a loaded database engine (and any other
// library) has installed handlers of its own; child processes get their mask back; the terminate
// request ends the loop without closing windows.
#include "TestDatabase.h"

#include "termination/TerminationSignals.h"

#include <QApplication>
#include <QCloseEvent>
#include <QProcess>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <csignal>

namespace {

QString probe() { return QStringLiteral(TERMINATION_PROBE); }

TEST(TerminationSignals, EndSignalAfterTheEngineIsLoaded_ArrivesInTheEventLoopWithTheEngineStillWorking)
{
    auto db = kel::test::TestDatabase::create({QStringLiteral("00-organization")});
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        QProcess p;
        p.start(probe(), {QStringLiteral("signals"), db->path()});
        ASSERT_TRUE(p.waitForReadyRead(30000)) << p.readAllStandardError().toStdString();
        ASSERT_EQ(p.readLine(), QByteArray("ready\n")) << p.readAllStandardError().toStdString();
        ::kill(pid_t(p.processId()), signal);
        ASSERT_TRUE(p.waitForFinished(5000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        EXPECT_EQ(p.readAllStandardOutput(), QStringLiteral("received %1, query 1\nended 0\n").arg(signal).toLatin1());
    }
}

TEST(TerminationSignals, ChildProcessGetsItsMaskBack_DetachedAtOnce_StartedWithTheModifier)
{
    QProcess p;
    p.start(probe(), {QStringLiteral("child")});
    ASSERT_TRUE(p.waitForFinished(20000));
    const QList<QByteArray> lines = p.readAllStandardOutput().split('\n');
    ASSERT_GE(lines.size(), 3);
    const auto mask = [](const QByteArray& line) { return line.mid(line.lastIndexOf('\t') + 1).toULongLong(nullptr, 16); };
    const qulonglong endSignals = (1ULL << (SIGINT - 1)) | (1ULL << (SIGTERM - 1));
    ASSERT_TRUE(lines[0].startsWith("inherited SigBlk:")) << lines[0].toStdString();
    ASSERT_TRUE(lines[1].startsWith("restored SigBlk:")) << lines[1].toStdString();
    EXPECT_EQ(mask(lines[0]) & endSignals, endSignals);   // a blocked signal stays blocked across exec
    EXPECT_EQ(mask(lines[1]) & endSignals, 0u);
    ASSERT_TRUE(lines[2].startsWith("detached SigBlk:")) << lines[2].toStdString();
    EXPECT_EQ(mask(lines[2]) & endSignals, 0u);
}

class Window : public QWidget {
public:
    bool closed = false;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        closed = true;
        QWidget::closeEvent(event);
    }
};

TEST(TerminationSignals, TerminateRequestEndsTheLoopWithoutClosingTheWindows)
{
    Window w;
    w.show();
    QTimer::singleShot(0, [] { kel::TerminateApplication(); });
    QTimer::singleShot(10000, [] { QCoreApplication::exit(1); });   // a loop that does not end fails, not hangs
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(w.closed);
    EXPECT_TRUE(w.isVisible());

    // A modal loop opened by a handler also ends, and the main loop after it.
    QTimer::singleShot(0, [] {
        QTimer::singleShot(0, [] { kel::TerminateApplication(); });
        QEventLoop modal;
        modal.exec();
    });
    QTimer::singleShot(10000, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(w.closed);
}

} // namespace
