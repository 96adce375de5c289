/*
 * Has a copy of the helper program replace its own file with a newer build from the server and
 * start that build, then judges both processes by the notes they append to one shared file. The
 * test stores the signed build, closes its own connection, waits for the first process to exit and
 * then polls the notes until the second copy reports its own check.
 */
#include "UpdateFixture.h"

#include "ProgramProcess.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

namespace kel::pos::test {
namespace {

class RestartProcessTest : public UpdateFixture {};

TEST_F(RestartProcessTest, TheRestartedCopyStartsWhileTheOldOneEnds)
{
    const QString exe = kel::test::installCopy(QStringLiteral(KEL_RESTART_HELPER), programDir);
    const QString name = QFileInfo(exe).fileName();
    QByteArray newer = readFile(exe);
    // One stamp exactly, so the replacement touches a single place; both versions have the same
    // length, which keeps every offset in the binary.
    ASSERT_EQ(newer.count("KEL-FILE-VERSION:5.1700.3.0"), 1);
    newer.replace("KEL-FILE-VERSION:5.1700.3.0", "KEL-FILE-VERSION:5.1700.4.0");
    storeSigned(name, newer, QStringLiteral("5.1700.4.0"));
    writeFile(programDir + QStringLiteral("/KelDB.ini"), QStringLiteral("[Update]\nPublicKey=%1\n").arg(publicKey).toLatin1(),
              QFile::ReadOwner | QFile::WriteOwner);
    con->Connect->Close();   // the embedded engine lets one process at a time open the file

    const QStringList args{programDir, server->path(), QStringLiteral("-pos_id"), QStringLiteral("7")};
    auto first = kel::test::startProgram(exe, args, programDir);
    ASSERT_TRUE(first->waitForFinished(60000));
    EXPECT_EQ(first->exitCode(), 0) << first->readAllStandardError().toStdString();

    // The second copy ends by itself once it has found nothing to install.
    QStringList notes;
    QElapsedTimer waited;
    waited.start();
    // The first process waits only for the second one's start line, so its exit does not mean that
    // the second has finished its check.
    while (!notes.contains(QStringLiteral("no update")) && waited.elapsed() < 60000) {
        QThread::msleep(50);
        notes = QString::fromUtf8(readFile(programDir + QStringLiteral("/notes"))).split(u'\n', Qt::SkipEmptyParts);
    }
    const QString argText = args.join(u' ');
    // Three lines from the first copy, the start of the second, then one closing line from each.
    ASSERT_EQ(notes.size(), 6) << notes.join(u'\n').toStdString();
    EXPECT_TRUE(notes[0].startsWith(QStringLiteral("start "))
                && notes[0].endsWith(QStringLiteral(" 5.1700.3.0 ") + argText)) << notes[0].toStdString();
    EXPECT_EQ(notes[1], QStringLiteral("box Программа обновлена. Необходимо произвести перезапуск."));
    EXPECT_EQ(notes[2], QStringLiteral("ends: Программа обновлена"));
    // The same command line, the new file, and not refused by the copy that is still ending.
    EXPECT_TRUE(notes[3].endsWith(QStringLiteral(" 5.1700.4.0 ") + argText)) << notes[3].toStdString();
    EXPECT_NE(notes[3].section(u' ', 1, 1), notes[0].section(u' ', 1, 1));
    // Both processes are running by now, so their last two lines may come in either order.
    const QStringList rest = notes.mid(4);
    EXPECT_TRUE(rest.contains(QStringLiteral("old ends")));
    EXPECT_TRUE(rest.contains(QStringLiteral("no update")));
    EXPECT_EQ(readFile(exe), newer);
    EXPECT_TRUE(QFile::permissions(exe) & QFile::ExeOwner);
}

} // namespace
} // namespace kel::pos::test
