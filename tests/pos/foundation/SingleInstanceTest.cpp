/*
 * Checks that a lock name has one holder at a time, even between two objects of one process, and
 * that a requested restart starts its program and clears the request.
 */
#include "foundation/AppRestart.h"
#include "foundation/SingleInstance.h"

#include "TestEnv.h"

#include <QElapsedTimer>
#include <QThread>

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

using kel::pos::SingleInstance;

namespace {

TEST(SingleInstance, OneHolderPerName)
{
    SingleInstance first(QStringLiteral("KelPosMutex_t1"));
    ASSERT_TRUE(first.tryLock());
    EXPECT_EQ(QFileInfo(first.fileName()).path(),
              QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation));
    EXPECT_EQ(QFileInfo(first.fileName()).fileName(), QStringLiteral("KelPosMutex_t1"));

    SingleInstance same(QStringLiteral("KelPosMutex_t1"));
    EXPECT_FALSE(same.tryLock());
    SingleInstance other(QStringLiteral("KelPosMutex_t2"));
    EXPECT_TRUE(other.tryLock());

    // The object stays alive here, so the explicit release alone must free the name, and a failed
    // tryLock must not spoil a later one.
    first.release();
    EXPECT_TRUE(same.tryLock());
}

TEST(SingleInstance, SlashInTheSuffixStaysInOneFile)
{
    // Each slash becomes an underscore, giving KelPosMutex_.._x; the dots stay but, with no
    // separator, cannot lead to another folder.
    SingleInstance lock(QStringLiteral("KelPosMutex/../x"));
    ASSERT_TRUE(lock.tryLock());
    EXPECT_EQ(QFileInfo(lock.fileName()).fileName(), QStringLiteral("KelPosMutex_.._x"));
}

TEST(AppRestart, RunsOnceAtTheEndWhenRequested)
{
    // Holds only while nothing earlier in this process has left a request pending.
    EXPECT_FALSE(kel::pos::RunPendingRestart());
    const QString marker = kel::test::TestEnv::tempDir() + QStringLiteral("/restarted");
    // After -c and the script, sh takes the next word as $0 and the following one as $1, so
    // "again" is written to the marker path.
    kel::pos::RequestRestart(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo $0 > \"$1\""),
                                                        QStringLiteral("again"), marker});
    EXPECT_TRUE(kel::pos::RestartRequested());
    EXPECT_TRUE(kel::pos::RunPendingRestart());
    EXPECT_FALSE(kel::pos::RestartRequested());
    // The shell writes its one line at once: the file is whole when it ends with the line's end.
    QByteArray written;
    QElapsedTimer t;
    t.start();
    // The shell may still be running, so a missing or partial file just means another try, for up
    // to ten seconds.
    while (!written.endsWith('\n') && t.elapsed() < 10000) {
        QThread::msleep(10);
        QFile f(marker);
        if (f.open(QIODevice::ReadOnly))
            written = f.readAll();
    }
    EXPECT_EQ(written, QByteArray("again\n"));  // the arguments arrive one by one
}

} // namespace
