#pragma once
// Planted places for a vendor's library loaded by path: a stand-in whose constructor leaves a mark
// (LoadMarkerLib.cpp: a line in the file KEL_LOAD_MARKER names) copied where another user could
// have put it, for the tests of each loader. A place gives the folder to load from and the refusal
// the trust rule gives for it ("" when the file gets as far as the loader); the program's own
// folder is tried through a child program put there (ProgramIn). The stand-in and the child are
// built for a test program by kel_planted_library (tests/pos/foundation/CMakeLists.txt).
//   RunPlantedPlaces(root, "PiritLib.so", [](const QString& folder) { ...load, "loaded" or the error },
//                    [](const QString& folder, const QString& refusal, const QString& said) { EXPECT_... });
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace kel::test {

inline constexpr uid_t kOtherUser = 65534;

inline bool CanGiveAway() { return ::geteuid() == 0; }

inline QString RealPath(const QString& path) { return QFileInfo(path).canonicalFilePath(); }

// The folder made afresh with the mode.
inline QString PlantedFolder(const QString& path, mode_t mode)
{
    QDir(path).removeRecursively();
    EXPECT_TRUE(QDir().mkpath(path));
    EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
    return path;
}

// A copy of source as folder/name with the mode; its path.
inline QString PlantCopy(const QString& source, const QString& folder, const QString& name, mode_t mode = 0755)
{
    const QString file = folder + u'/' + name;
    QFile::remove(file);
    EXPECT_TRUE(QFile::copy(source, file));
    EXPECT_EQ(::chmod(QFile::encodeName(file).constData(), mode), 0);
    return file;
}

inline void GiveAway(const QString& path)
{
    EXPECT_EQ(::lchown(QFile::encodeName(path).constData(), kOtherUser, kOtherUser), 0);
}

struct TPlantedPlace {
    const char* Name;
    bool OtherUser;       // gives a file to another user: root only
    bool ProgramFolder;   // the library beside the program: loaded by a child put in the folder
    // Plants the library below at: the folder to load from and the refusal.
    std::function<std::pair<QString, QString>(const QString& at)> Plant;
};

// library: the stand-in to copy; name: the file name the loader looks for.
inline std::vector<TPlantedPlace> PlantedPlaces(const QString& library, const QString& name)
{
    const auto openFolder = [](const QString& folder) {
        return QStringLiteral("папка %1 доступна для записи другим пользователям").arg(RealPath(folder));
    };
    const auto anyoneMayWrite = [=](const QString& at) {
        PlantCopy(library, PlantedFolder(at, 0777), name);
        return std::pair{at, openFolder(at)};
    };
    return {
        {"a folder anyone may write", false, false, anyoneMayWrite},
        {"the program's folder, anyone may write it", false, true, anyoneMayWrite},
        {"another user's folder inside a sticky one", true, false,
         [=](const QString& at) {
             const QString theirs = PlantedFolder(PlantedFolder(at, 01777) + QStringLiteral("/theirs"), 0755);
             GiveAway(PlantCopy(library, theirs, name));
             GiveAway(theirs);
             return std::pair{theirs, QStringLiteral("папка %1 принадлежит другому пользователю (uid %2)")
                                          .arg(RealPath(theirs))
                                          .arg(kOtherUser)};
         }},
        {"a hard link of a root's library in a sticky folder", false, false,
         [=](const QString& at) {
             const QString own = PlantCopy(library, PlantedFolder(at + QStringLiteral("/own"), 0755), name);
             const QString sticky = PlantedFolder(at + QStringLiteral("/sticky"), 01777);
             const QString link = sticky + u'/' + name;
             EXPECT_EQ(::link(QFile::encodeName(own).constData(), QFile::encodeName(link).constData()), 0);
             return std::pair{sticky, QStringLiteral("у файла %1 есть другие имена (жёстких ссылок: 2)").arg(RealPath(link))};
         }},
        {"the user's own file in a sticky folder", false, false,
         [=](const QString& at) {
             PlantCopy(library, PlantedFolder(at, 01777), name, 0644);
             return std::pair{at, QString()};
         }},
    };
}

// The program put in folder (a hard link where the file system allows, else a copy): its own
// folder is then that one. Its path there.
inline QString ProgramIn(const QString& program, const QString& folder)
{
    const QString there = folder + u'/' + QFileInfo(program).fileName();
    QFile::remove(there);
    if (::link(QFile::encodeName(program).constData(), QFile::encodeName(there).constData()) != 0) {
        EXPECT_TRUE(QFile::copy(program, there));
        EXPECT_EQ(::chmod(QFile::encodeName(there).constData(), 0755), 0);
    }
    return there;
}

// What the child printed, trimmed; it must end within a minute.
inline QString RunChild(const QString& program, const QStringList& args = {})
{
    QProcess child;
    child.start(program, args);
    EXPECT_TRUE(child.waitForFinished(60000)) << program.toStdString();
    return QString::fromUtf8(child.readAllStandardOutput()).trimmed();
}

// The marks the stand-ins' constructors left.
inline QString LoadMarks(const QString& marker)
{
    QFile f(marker);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

// Each planted place below root: the stand-in loaded from its folder by load in this process (or by
// the child program put in the folder, for the program's own), which tells "loaded" or the error's
// text; a refused place must leave no mark, another one the stand-in's. check judges what was
// said. The number of places left out (they need root). For a test program kel_planted_library
// built the stand-in and the child for.
#if defined(PLANTED_MARKER_LIB) && defined(PLANTED_LOADER_CHILD)
inline int RunPlantedPlaces(const QString& root, const QString& name, const std::function<QString(const QString& folder)>& load,
                            const std::function<void(const QString& folder, const QString& refusal, const QString& said)>& check)
{
    QDir(root).removeRecursively();
    EXPECT_TRUE(QDir().mkpath(root));
    const QString marker = root + QStringLiteral("/loaded.mark");
    qputenv("KEL_LOAD_MARKER", QFile::encodeName(marker));
    int n = 0;
    int skipped = 0;
    for (const TPlantedPlace& place : PlantedPlaces(QStringLiteral(PLANTED_MARKER_LIB), name)) {
        SCOPED_TRACE(place.Name);
        if (place.OtherUser && !CanGiveAway()) {
            ++skipped;
            continue;
        }
        QFile::remove(marker);
        const auto [folder, refusal] = place.Plant(root + QStringLiteral("/case%1").arg(++n));
        const QString said = place.ProgramFolder ? RunChild(ProgramIn(QStringLiteral(PLANTED_LOADER_CHILD), folder)) : load(folder);
        EXPECT_EQ(LoadMarks(marker), refusal.isEmpty() ? QStringLiteral("loaded\n") : QString())
            << (refusal.isEmpty() ? "the library never got to the loader" : "the planted library's code ran");
        check(folder, refusal, said);
    }
    qunsetenv("KEL_LOAD_MARKER");
    return skipped;
}
#endif

} // namespace kel::test
