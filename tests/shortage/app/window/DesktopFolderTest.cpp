// The folder ruzirizir writes its reports into, as the export asks for it with the environment of
// the process, against what `xdg-user-dir DESKTOP` prints for the same environment and files.
#include "ScopedEnvironment.h"
#include "TestEnv.h"

#include "shortage/app/report/ReportError.h"
#include "shortage/app/window/ReportExport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <optional>

using namespace kel::shortage;

namespace {

using kel::test::ScopedEnvironment;

void write(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// What the desktop's own tool prints, cleaned as a path.
QString xdgUserDir(const QProcessEnvironment& env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(XDG_USER_DIR), {QStringLiteral("DESKTOP")});
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit)
        return QStringLiteral("xdg-user-dir did not finish");
    return QDir::cleanPath(QFile::decodeName(p.readAllStandardOutput().trimmed()));
}

// The table: user-dirs.dirs (where the XDG settings put it), the variable XDG_DESKTOP_DIR of the
// environment, and the folder the export writes to. In texts "~" stands for HOME and "@" for a
// folder outside it.
TEST(DesktopFolderTest, FoundAsXdgUserDirFindsIt)
{
    struct Case {
        const char* what;
        const char* dirs;        // user-dirs.dirs; nullptr: none
        bool config_home;        // in $XDG_CONFIG_HOME, ~/.config naming another; else in ~/.config, the variable unset
        const char* variable;    // XDG_DESKTOP_DIR of the environment; nullptr: unset
        const char* expected;    // nullptr: none can be named
        bool as_the_tool;        // xdg-user-dir prints the same
    };
    const Case cases[] = {
        {"nothing named", nullptr, false, nullptr, "~/Desktop", true},
        {"a Russian desktop in ~/.config", "XDG_DESKTOP_DIR=\"$HOME/Рабочий стол\"\n", false, nullptr, "~/Рабочий стол", true},
        {"the file of XDG_CONFIG_HOME, not that of ~/.config", "XDG_DESKTOP_DIR=\"$HOME/Рабочий стол\"\n", true, nullptr,
         "~/Рабочий стол", true},
        {"the variable, no file", nullptr, false, "@/Стол", "@/Стол", true},
        {"the variable, the file naming other folders", "XDG_DOWNLOAD_DIR=\"$HOME/Загрузки\"\n", true, "@/Стол", "@/Стол", true},
        {"the file over the variable", "XDG_DESKTOP_DIR=\"$HOME/Рабочий стол\"\n", false, "@/Стол", "~/Рабочий стол", true},
        {"comments, other folders and an earlier line: the last line",
         "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Old\"\nXDG_DOCUMENTS_DIR=\"$HOME/Документы\"\n"
         "  XDG_DESKTOP_DIR=\"${HOME}/Стол/\"   # the pharmacy's\n",
         false, nullptr, "~/Стол", true},
        {"an absolute folder, single quotes", "XDG_DESKTOP_DIR='@/Рабочий стол'\n", true, nullptr, "@/Рабочий стол", true},
        {"an empty value: the default, the variable not read", "XDG_DESKTOP_DIR=\"\"\n", false, "@/Стол", "~/Desktop", true},
        {"quotes and a dollar escaped", "XDG_DESKTOP_DIR=\"$HOME/Стол \\\"1\\\" \\$HOME\"\n", false, nullptr,
         "~/Стол \"1\" $HOME", false},
        {"a relative value: the default", "XDG_DESKTOP_DIR=\"Стол\"\n", false, nullptr, "~/Desktop", false},
        {"an unclosed quote: the line ignored", "XDG_DESKTOP_DIR=\"$HOME/Стол\n", false, "@/Стол", "@/Стол", false},
    };
    const QString root = kel::test::TestEnv::tempDir() + QStringLiteral("/desktop-cases");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString home = QStringLiteral("%1/%2/home").arg(root).arg(++n);
        const QString outside = QStringLiteral("%1/%2/outside").arg(root).arg(n);
        const QString config = QStringLiteral("%1/%2/config").arg(root).arg(n);
        auto place = [&](QString text) { return text.replace(u'~', home).replace(u'@', outside); };
        ASSERT_TRUE(QDir().mkpath(home));
        if (c.config_home)
            write(home + QStringLiteral("/.config/user-dirs.dirs"), "XDG_DESKTOP_DIR=\"$HOME/Не тот\"\n");
        if (c.dirs)
            write((c.config_home ? config : home + QStringLiteral("/.config")) + QStringLiteral("/user-dirs.dirs"),
                  place(QString::fromUtf8(c.dirs)).toUtf8());

        ScopedEnvironment env;
        env.set("HOME", home);
        env.set("XDG_CONFIG_HOME", c.config_home ? std::optional(config) : std::nullopt);
        env.set("XDG_DESKTOP_DIR", c.variable ? std::optional(place(QString::fromUtf8(c.variable))) : std::nullopt);
        const QString expected = place(QString::fromUtf8(c.expected));
        QString found;
        try {
            found = GetDesktopFolder();
        } catch (const ReportError& e) {
            ADD_FAILURE() << e.what();
        }
        EXPECT_EQ(found.toStdString(), (expected + u'/').toStdString());
        EXPECT_TRUE(QFileInfo(expected).isDir());   // made when missing
        if (c.as_the_tool) {
            EXPECT_EQ(xdgUserDir(QProcessEnvironment::systemEnvironment()).toStdString(), expected.toStdString());
        }
    }
}

// Without HOME only an absolute folder can be named; none named is the export's message.
TEST(DesktopFolderTest, WithoutHomeOnlyAnAbsoluteFolderIsNamed)
{
    const QString outside = kel::test::TestEnv::tempDir() + QStringLiteral("/desktop-no-home/Стол");
    QProcessEnvironment env;
    EXPECT_EQ(XdgDesktopFolder(env).toStdString(), "");
    env.insert(QStringLiteral("XDG_DESKTOP_DIR"), outside);
    EXPECT_EQ(XdgDesktopFolder(env).toStdString(), outside.toStdString());

    ScopedEnvironment process;
    process.set("HOME", std::nullopt);
    process.set("XDG_CONFIG_HOME", std::nullopt);
    process.set("XDG_DESKTOP_DIR", std::nullopt);
    try {
        GetDesktopFolder();
        ADD_FAILURE() << "a folder was named";
    } catch (const ReportError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("не задана домашняя папка пользователя (HOME)"))) << e.what();
    }
}

} // namespace
