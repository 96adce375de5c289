// Libraries loaded by path under the trust rule, and the libraries they need: stand-ins whose
// constructors leave a mark, copied into planted places. A refused library leaves no mark: neither
// its own code nor its neighbour's ran.
#include "foundation/TrustedLibrary.h"

#include "PlantedLibrary.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <functional>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kel::pos;
using namespace kel::test;

namespace {

const QString kNeighbour = QStringLiteral("libkelneighbour.so");

QString Built(const QString& name) { return QStringLiteral(KEL_TRUSTLIB_DIR) + u'/' + name; }
QString MainName(const QString& kind) { return QStringLiteral("libkeltrust%1.so").arg(kind); }
QString Folder(const QString& path, mode_t mode) { return PlantedFolder(path, mode); }
// A copy of the built library name in folder; its path.
QString Copy(const QString& name, const QString& folder, mode_t mode = 0755) { return PlantCopy(Built(name), folder, name, mode); }
QString Real(const QString& path) { return RealPath(path); }

bool NeighbourInProcess()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(kNeighbour.toLatin1());
}

class TrustedLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = kel::test::TestEnv::tempDir() + QStringLiteral("/trustlib");
        QDir(root).removeRecursively();
        QDir().mkpath(root);
        ::chmod(QFile::encodeName(root).constData(), 0755);
        marker = root + QStringLiteral("/loaded.mark");
        qputenv("KEL_LOAD_MARKER", QFile::encodeName(marker));
    }
    void TearDown() override { qunsetenv("KEL_LOAD_MARKER"); }

    QString Marks() const { return LoadMarks(marker); }

    QString root;
    QString marker;
};

// Where the library's neighbour (or the library) lies decides: a refusal names the place, before
// the code of either runs.
TEST_F(TrustedLibraryTest, ANeededLibraryWhereAnotherUserCouldPutItIsRefusedBeforeAnyCodeRuns)
{
    struct Case {
        const char* name;
        bool otherUser;   // the case gives a file to another user (root only)
        // Plants the library and its neighbour below at; the library's path and the refusal.
        std::function<std::pair<QString, QString>(const QString& at)> plant;
    };
    // "<needed> (её требует <library>) ищется в папке <folder>: <why>"
    const auto searched = [](const QString& library, const QString& folder, const QString& why) {
        return QStringLiteral("библиотека %1 (её требует %2) ищется в папке %3: %4").arg(kNeighbour, Real(library), folder, why);
    };
    // The library of that kind and its neighbour, another user's, in an own closed folder.
    const auto theirs = [&](const QString& kind) {
        return [&, kind](const QString& at) {
            const QString folder = Folder(at, 0755);
            const QString library = Copy(MainName(kind), folder);
            const QString neighbour = Copy(kNeighbour, folder);
            GiveAway(neighbour);
            return std::pair{library, searched(library, Real(folder),
                                               QStringLiteral("файл %1 принадлежит другому пользователю (uid %2)")
                                                   .arg(Real(neighbour))
                                                   .arg(kOtherUser))};
        };
    };
    const Case cases[] = {
        {"DT_RUNPATH $ORIGIN a sticky folder, the neighbour another user's", true, [&](const QString& at) {
             const QString folder = Folder(at, 01777);
             const QString library = Copy(MainName(QStringLiteral("runpath")), folder, 0755);
             GiveAway(Copy(kNeighbour, folder));
             return std::pair{library, searched(library, Real(folder),
                                                QStringLiteral("папка %1 доступна для записи другим пользователям").arg(Real(folder)))};
         }},
        {"DT_RUNPATH $ORIGIN a sticky folder, the neighbour the user's own", false, [&](const QString& at) {
             const QString folder = Folder(at, 01777);
             const QString library = Copy(MainName(QStringLiteral("runpath")), folder);
             Copy(kNeighbour, folder);
             return std::pair{library, searched(library, Real(folder),
                                                QStringLiteral("папка %1 доступна для записи другим пользователям").arg(Real(folder)))};
         }},
        {"the neighbour another user's in the user's own folder", true, theirs(QStringLiteral("runpath"))},
        {"through DT_RPATH, the neighbour another user's", true, theirs(QStringLiteral("rpath"))},
        {"the neighbour writable by others", false, [&](const QString& at) {
             const QString folder = Folder(at, 0755);
             const QString library = Copy(MainName(QStringLiteral("runpath")), folder);
             const QString neighbour = Copy(kNeighbour, folder, 0666);
             return std::pair{library, searched(library, Real(folder),
                                                QStringLiteral("файл %1 доступен для записи другим пользователям").arg(Real(neighbour)))};
         }},
        {"the neighbour a second name of a file", false, [&](const QString& at) {
             const QString folder = Folder(at, 0755);
             const QString library = Copy(MainName(QStringLiteral("runpath")), folder);
             const QString neighbour = Copy(kNeighbour, folder);
             EXPECT_EQ(::link(QFile::encodeName(neighbour).constData(), QFile::encodeName(at + QStringLiteral("-second")).constData()), 0);
             return std::pair{library, searched(library, Real(folder),
                                                QStringLiteral("у файла %1 есть другие имена (жёстких ссылок: 2)").arg(Real(neighbour)))};
         }},
        {"a hardware subfolder the loader searches first open to others", false, [&](const QString& at) {
             const QString folder = Folder(at, 0755);
             const QString library = Copy(MainName(QStringLiteral("runpath")), folder);
             Copy(kNeighbour, folder);
             const QString sub = Folder(folder + QStringLiteral("/glibc-hwcaps/x86-64-v2"), 0777);
             return std::pair{library, searched(library, Real(folder),
                                                QStringLiteral("папка %1 доступна для записи другим пользователям").arg(Real(sub)))};
         }},
        {"the library itself a second name of a file, in a sticky folder", false, [&](const QString& at) {
             const QString own = Folder(at + QStringLiteral("/own"), 0755);
             const QString library = Copy(MainName(QStringLiteral("runpath")), own);
             const QString sticky = Folder(at + QStringLiteral("/sticky"), 01777);
             const QString second = sticky + u'/' + MainName(QStringLiteral("runpath"));
             EXPECT_EQ(::link(QFile::encodeName(library).constData(), QFile::encodeName(second).constData()), 0);
             return std::pair{second, QStringLiteral("у файла %1 есть другие имена (жёстких ссылок: 2)").arg(Real(second))};
         }},
    };
    int n = 0;
    int skipped = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.otherUser && !CanGiveAway()) {
            ++skipped;
            continue;
        }
        ASSERT_FALSE(NeighbourInProcess());
        QFile::remove(marker);
        const auto [library, refusal] = c.plant(root + QStringLiteral("/case%1").arg(++n));
        EXPECT_EQ(CheckTrustedLibrary(library).Refusal, refusal);
        const TOpenedLibrary opened = OpenTrustedLibrary(library);
        EXPECT_EQ(opened.Handle, nullptr);
        EXPECT_EQ(opened.Error(), refusal);
        EXPECT_EQ(Marks(), QString()) << "a planted library's code ran";
    }
    if (skipped)
        GTEST_SKIP() << "files of another user need root to be made";
}

// A neighbour found nowhere passes the rule (the system's folders were judged); the loader then
// refuses the library itself.
TEST_F(TrustedLibraryTest, ANeighbourFoundNowhereLeavesTheRefusalToTheLoader)
{
    const QString folder = Folder(root + QStringLiteral("/alone"), 0755);
    const QString library = Copy(MainName(QStringLiteral("runpath")), folder);
    EXPECT_EQ(CheckTrustedLibrary(library).Refusal, QString());
    const TOpenedLibrary opened = OpenTrustedLibrary(library);
    EXPECT_EQ(opened.Handle, nullptr);
    EXPECT_EQ(opened.File.Refusal, QString());
    EXPECT_TRUE(opened.LoadError.contains(kNeighbour)) << opened.LoadError.toStdString();
    EXPECT_EQ(Marks(), QString());
}

// The user's own closed folder: both search paths find the neighbour there, and both run.
TEST_F(TrustedLibraryTest, TheUsersOwnFolderLoadsTheLibraryWithItsNeighbour)
{
    for (const QString& kind : {QStringLiteral("runpath"), QStringLiteral("rpath")}) {
        SCOPED_TRACE(kind.toStdString());
        ASSERT_FALSE(NeighbourInProcess());
        QFile::remove(marker);
        const QString folder = Folder(root + u'/' + kind, 0755);
        const QString library = Copy(MainName(kind), folder);
        Copy(kNeighbour, folder);
        const TOpenedLibrary opened = OpenTrustedLibrary(library);
        ASSERT_NE(opened.Handle, nullptr) << opened.Error().toStdString();
        EXPECT_EQ(opened.File.RealPath, Real(library));
        EXPECT_EQ(Marks(), QStringLiteral("neighbour\n") + kind + u'\n');
        ::dlclose(opened.Handle);
    }
}

// LD_LIBRARY_PATH as the process started with it comes before DT_RUNPATH: an open folder or the
// current one there is refused; an own closed one is searched like any other.
TEST_F(TrustedLibraryTest, LdLibraryPathIsJudgedAsTheLoaderSearchesIt)
{
    const QString folder = Folder(root + QStringLiteral("/library"), 0755);
    const QString library = Copy(MainName(QStringLiteral("runpath")), folder);
    Copy(kNeighbour, folder);
    const QString open = Folder(root + QStringLiteral("/open"), 0777);
    const QString closed = Folder(root + QStringLiteral("/closed"), 0755);
    const struct {
        QString path;
        QString said;
    } cases[] = {
        {open, QStringLiteral("библиотека %1 (её требует %2) ищется в папке %3: папка %4 доступна для записи другим пользователям")
                   .arg(kNeighbour, Real(library), open, Real(open))},
        {QStringLiteral(":") + closed, QStringLiteral("библиотека %1 (её требует %2): путь «» (LD_LIBRARY_PATH) считается от текущей папки")
                                           .arg(kNeighbour, Real(library))},
        {closed, QStringLiteral("loaded")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        QFile::remove(marker);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_LIBRARY_PATH"), c.path);
        child.setProcessEnvironment(env);
        child.start(QStringLiteral(KEL_TRUSTLIB_CHILD), {library});
        ASSERT_TRUE(child.waitForFinished(60000));
        EXPECT_EQ(QString::fromUtf8(child.readAllStandardOutput()).trimmed(), c.said)
            << child.readAllStandardError().toStdString();
        EXPECT_EQ(Marks(), c.said == QStringLiteral("loaded") ? QStringLiteral("neighbour\nrunpath\n") : QString());
    }
}

// A folder the loader searches must be closed even where the library is missing: a name added
// there later would be found first.
TEST(TrustedFolderForSearch, AMissingFolderPassesOnlyWhereNobodyElseCanMakeIt)
{
    const QString root = kel::test::TestEnv::tempDir() + QStringLiteral("/closed-folder");
    const QString sticky = Folder(root + QStringLiteral("/sticky"), 01777);
    const QString own = Folder(root + QStringLiteral("/own"), 0755);
    const TTrustedFile underSticky = CheckClosedFolder(sticky + QStringLiteral("/lib"));
    EXPECT_TRUE(underSticky.Missing);
    EXPECT_EQ(underSticky.Refusal,
              QStringLiteral("папки %1/lib нет, а создать её в папке %1 могут другие пользователи").arg(Real(sticky)));
    const TTrustedFile underOwn = CheckClosedFolder(own + QStringLiteral("/lib/deeper"));
    EXPECT_TRUE(underOwn.Missing);
    EXPECT_EQ(underOwn.Refusal, QString());
    EXPECT_EQ(CheckClosedFolder(own).Refusal, QString());
    EXPECT_EQ(CheckClosedFolder(sticky).Refusal, QStringLiteral("папка %1 доступна для записи другим пользователям").arg(Real(sticky)));
}

} // namespace
