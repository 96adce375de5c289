// A new bonus card replacing an old one, the saving process killed between the bonus service's
// CardReplace, the commit and ConfirmReplace; after the restart isql reads the card table and
// the queue, and the service's ledger shows each replacement confirmed once or dropped.
#include "DisCardKill.h"
#include "DisCardFixture.h"
#include "Isql.h"
#include "Printers.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>

namespace kel::pos::test {
namespace {

QString RunChild(const QString& database, const QString& ledger, const QString& point)
{
    QProcess p;
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&p, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QCoreApplication::applicationFilePath(),
            {QString::fromLatin1(DisCardKillChildSwitch), database, ledger, point});
    if (p.state() != QProcess::NotRunning)
        loop.exec();
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
        return QStringLiteral("timeout");
    }
    if (p.exitStatus() == QProcess::CrashExit)
        return QStringLiteral("killed");
    return QStringLiteral("exit %1").arg(p.exitCode());
}

QStringList LedgerLines(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

TEST(DisCardKill, ReplacementSettlesByTheCommitAfterAKill)
{
    struct Case {
        const char* point;
        const char* child;
        const char* cardsAfterKill;   // rows of the new number
        const char* queueAfterKill;   // replacement rows left
        int confirmsAfterKill;
        const char* replayed;         // what the start's CheckQueue confirms; empty: nothing
    };
    const Case cases[] = {
        // Killed after CardReplace, before the commit: the card and the queue row go with the
        // rolled-back transaction; the service's unconfirmed replacement is never confirmed.
        {"replace", "killed", "0", "0", 0, ""},
        // Killed after the commit, before ConfirmReplace: the row waits; the start confirms it once.
        {"commit", "killed", "1", "1", 0, "confirm 7100000001 replay"},
        {"none", "exit 0", "1", "0", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        auto db = kel::test::TestDatabase::create(DisCardAreas());
        const QString ledger = kel::test::TestEnv::tempDir() + QStringLiteral("/discard-ledger-%1.log").arg(QString::fromLatin1(c.point));
        QFile::remove(ledger);
        EXPECT_EQ(RunChild(db->path(), ledger, QString::fromLatin1(c.point)), QString::fromLatin1(c.child));

        const QString cards = QStringLiteral("select count(*) from DIS_CARD where CARD_NUM='%1'").arg(DisCardKillNewNum);
        const QString queue = QStringLiteral("select count(*) from BONUS_DELAY_OPS where BS_ID='%1' and DOC_ID=0 and TID=%2")
                                  .arg(DisCardKillTag).arg(DisCardKillTID);
        EXPECT_EQ(kel::test::isqlRows(db->path(), cards), QStringList{QString::fromLatin1(c.cardsAfterKill)});
        EXPECT_EQ(kel::test::isqlRows(db->path(), queue), QStringList{QString::fromLatin1(c.queueAfterKill)});
        const QStringList afterKill = LedgerLines(ledger);
        ASSERT_FALSE(afterKill.isEmpty());
        EXPECT_TRUE(afterKill.first().startsWith(QStringLiteral("replace 4000000353>")));
        EXPECT_EQ(afterKill.filter(QStringLiteral("confirm")).size(), c.confirmsAfterKill);

        // The restart: the bonus module's start replays the queue.
        {
            QObject owner;
            OpenEmbeddedConnect(&owner, db->path());
            TFakeSaleModule pos;
            pos.posId = 101;
            TKillBonus bonus(&owner, ledger, QStringLiteral("none"));
            bonus.CheckQueue(false);
            // A second start has nothing left to confirm.
            bonus.CheckQueue(false);
        }
        const QStringList afterStart = LedgerLines(ledger).mid(afterKill.size());
        EXPECT_EQ(afterStart, c.replayed[0] ? QStringList{QString::fromLatin1(c.replayed)} : QStringList{});
        EXPECT_EQ(kel::test::isqlRows(db->path(), queue), QStringList{QStringLiteral("0")});
        EXPECT_EQ(kel::test::isqlRows(db->path(), cards), QStringList{QString::fromLatin1(c.cardsAfterKill)});
        // Every replacement the service saw committed is confirmed exactly once in all.
        EXPECT_EQ(LedgerLines(ledger).filter(QStringLiteral("confirm")).size(), c.cardsAfterKill[0] == '1' ? 1 : 0);
    }
}

} // namespace
} // namespace kel::pos::test
