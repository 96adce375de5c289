// ruzirizir's demo as a user starts it (scripts/demo-ruzirizir, building in this build folder), on a
// home whose desktop folder is named the Russian way: the program keeps its own settings in the
// demo's folder and sees the user's desktop settings as they are.
#include "EventWait.h"
#include "ProgramProcess.h"
#include "TestEnv.h"

#include "shortage/app/window/ReportExport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// The environment a running process was started with.
QProcessEnvironment environmentOf(qint64 pid)
{
    QProcessEnvironment env;
    QFile f(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return env;
    for (const QByteArray& entry : f.readAll().split('\0')) {
        const qsizetype eq = entry.indexOf('=');
        if (eq > 0)
            env.insert(QFile::decodeName(entry.left(eq)), QFile::decodeName(entry.mid(eq + 1)));
    }
    return env;
}

TEST(RuzirizirDemoScriptTest, TheProgramKeepsItsSettingsInTheDemoAndWritesToTheUsersDesktop)
{
    const QString home = kel::test::TestEnv::tempDir() + QStringLiteral("/demo-home");
    ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/.config")));
    {
        QFile dirs(home + QStringLiteral("/.config/user-dirs.dirs"));
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_DESKTOP_DIR=\"$HOME/Рабочий стол\"\n");
    }
    // A user's session: only HOME, the XDG folders left to their defaults.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_DESKTOP_DIR"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("KEL_BUILD_DIR"), QStringLiteral(KEL_BUILD_DIR));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess demo;
    demo.setProcessEnvironment(env);
    demo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    demo.start(QStringLiteral("bash"), {QStringLiteral(KEL_SOURCE_DIR "/scripts/demo-ruzirizir")});
    ASSERT_TRUE(demo.waitForStarted());

    // The script ends in the program: once it has written its first settings, it is running.
    const QString folder = home + QStringLiteral("/.local/share/kel/ruzirizir-demo");
    const QString settings = folder + QStringLiteral("/config/kel/ruzirizir.reg");
    ASSERT_TRUE(kel::test::WaitFor([&] { return QFileInfo::exists(settings) || demo.state() == QProcess::NotRunning; }, 300000))
        << "no settings in " << settings.toStdString();
    ASSERT_EQ(demo.state(), QProcess::Running) << demo.readAllStandardOutput().toStdString();
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/exe").arg(demo.processId())).symLinkTarget(),
              QFileInfo(folder + QStringLiteral("/ruzirizir")).canonicalFilePath());

    // The program's own settings stay in the demo; the user's desktop folder is the program's.
    EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/.config/kel"))) << "the user's own settings store was used";
    const QProcessEnvironment seen = environmentOf(demo.processId());
    EXPECT_FALSE(seen.contains(QStringLiteral("XDG_CONFIG_HOME"))) << seen.value(QStringLiteral("XDG_CONFIG_HOME")).toStdString();
    EXPECT_EQ(kel::shortage::XdgDesktopFolder(seen).toStdString(), (home + QStringLiteral("/Рабочий стол")).toStdString());

    kel::test::expectCleanEndOn(demo, SIGTERM, 60000);
}

} // namespace
