// Libraries loaded by path under the trust rule, and the libraries they need: stand-ins whose
// constructors leave a mark, copied into planted places. A refused library leaves no mark: neither
// its own code nor its neighbour's ran.
#include "foundation/TrustedLibrary.h"

#include "FolderListings.h"
#include "PlantedLibrary.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <grp.h>
#include <link.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// ---- libraries as a careless or unusual build makes them

const QString kSecDep = QStringLiteral("libsecdep.so");

QString FolderOf(const QString& path) { return QFileInfo(path).absolutePath(); }

// The file's bytes, to patch as an ELF file of this process.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

template <typename T> T At(const QByteArray& bytes, qint64 offset)
{
    T v {};
    if (offset >= 0 && offset + qint64(sizeof(T)) <= bytes.size())
        std::memcpy(&v, bytes.constData() + offset, sizeof(T));
    return v;
}

template <typename T> void Put(QByteArray& bytes, qint64 offset, const T& v)
{
    if (offset + qint64(sizeof(T)) > bytes.size())
        bytes.resize(offset + qint64(sizeof(T)), '\0');
    std::memcpy(bytes.data() + offset, &v, sizeof(T));
}

struct TElfFile {
    QByteArray Bytes;
    ElfW(Ehdr) Header {};
    ElfW(Phdr) Segment(int i) const { return At<ElfW(Phdr)>(Bytes, qint64(Header.e_phoff) + i * qint64(sizeof(ElfW(Phdr)))); }
    int Dynamic() const
    {
        for (int i = 0; i < Header.e_phnum; ++i)
            if (Segment(i).p_type == PT_DYNAMIC)
                return i;
        return -1;
    }
    // The dynamic section's entries up to DT_NULL, where the file holds them.
    QList<ElfW(Dyn)> Entries() const
    {
        QList<ElfW(Dyn)> out;
        const qint64 at = qint64(Segment(Dynamic()).p_offset);
        for (qint64 i = 0;; ++i) {
            const auto e = At<ElfW(Dyn)>(Bytes, at + i * qint64(sizeof(ElfW(Dyn))));
            if (e.d_tag == DT_NULL)
                return out;
            out << e;
        }
    }
};

TElfFile ElfOf(const QString& path)
{
    TElfFile f{ReadAll(path), {}};
    f.Header = At<ElfW(Ehdr)>(f.Bytes, 0);
    return f;
}

// More program headers than the judge reads: the table copied to the file's end and filled up
// with empty entries, which the loader skips.
void PatchHeaders(const QString& path, int count)
{
    TElfFile f = ElfOf(path);
    const qint64 table = (f.Bytes.size() + 7) & ~qint64(7);
    for (int i = 0; i < count; ++i) {
        ElfW(Phdr) s {};
        if (i < f.Header.e_phnum)
            s = f.Segment(i);
        Put(f.Bytes, table + i * qint64(sizeof s), s);
    }
    f.Header.e_phoff = ElfW(Off)(table);
    f.Header.e_phnum = ElfW(Half)(count);
    Put(f.Bytes, 0, f.Header);
    WriteAll(path, f.Bytes);
}

// A dynamic section longer than the judge reads, in the library's room ("KELROOM!"): entries the
// loader ignores, then the library's own ones (DT_NEEDED, DT_RUNPATH...) past the judge's bound.
void PatchLongDynamic(const QString& path, qint64 filler)
{
    TElfFile f = ElfOf(path);
    const qint64 room = f.Bytes.indexOf("KELROOM!");
    ASSERT_GE(room, 0);
    ElfW(Addr) address = 0;
    for (int i = 0; i < f.Header.e_phnum; ++i) {
        const ElfW(Phdr) s = f.Segment(i);
        if (s.p_type == PT_LOAD && qint64(s.p_offset) <= room && room < qint64(s.p_offset + s.p_filesz))
            address = s.p_vaddr + ElfW(Addr)(room - qint64(s.p_offset));
    }
    ASSERT_NE(address, ElfW(Addr)(0));
    QList<ElfW(Dyn)> entries;
    for (qint64 i = 0; i < filler; ++i)
        entries << ElfW(Dyn){DT_VALRNGLO, {0}};
    entries << f.Entries() << ElfW(Dyn){DT_NULL, {0}};
    ASSERT_LE(entries.size() * qint64(sizeof(ElfW(Dyn))), 1152 * 1024);
    for (qsizetype i = 0; i < entries.size(); ++i)
        Put(f.Bytes, room + i * qint64(sizeof(ElfW(Dyn))), entries[i]);
    const int dynamic = f.Dynamic();
    ElfW(Phdr) s = f.Segment(dynamic);
    s.p_offset = ElfW(Off)(room);
    s.p_vaddr = s.p_paddr = address;
    s.p_filesz = s.p_memsz = entries.size() * sizeof(ElfW(Dyn));
    Put(f.Bytes, qint64(f.Header.e_phoff) + dynamic * qint64(sizeof s), s);
    WriteAll(path, f.Bytes);
}

// The first DT_NEEDED's string offset set to value; the string table's size.
quint64 PatchNeededOffset(const QString& path, ElfW(Xword) value)
{
    TElfFile f = ElfOf(path);
    const qint64 at = qint64(f.Segment(f.Dynamic()).p_offset);
    quint64 size = 0;
    bool patched = false;
    const QList<ElfW(Dyn)> entries = f.Entries();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        ElfW(Dyn) e = entries[i];
        if (e.d_tag == DT_STRSZ)
            size = e.d_un.d_val;
        if (e.d_tag == DT_NEEDED && !patched) {
            e.d_un.d_val = value;
            Put(f.Bytes, at + i * qint64(sizeof e), e);
            patched = true;
        }
    }
    EXPECT_TRUE(patched);
    WriteAll(path, f.Bytes);
    return size;
}

// The library's dynamic array moved to a page of its room, DT_RUNPATH last, and mapped by two new
// loadable segments (in the places of two headers the loader can do without, after the others):
// the first maps the array without DT_RUNPATH, its memory going on in zeros; the second, mapped
// later, maps the same page of the file again, DT_RUNPATH and DT_NULL included. The loader reads
// the page as the later mapping left it.
void PatchHiddenRunPath(const QString& path)
{
    TElfFile f = ElfOf(path);
    const qint64 page = ::sysconf(_SC_PAGESIZE);
    const qint64 room = f.Bytes.indexOf("KELROOM!");
    ASSERT_GE(room, 0);
    const qint64 at = (room + 8 + page - 1) / page * page;
    QList<ElfW(Dyn)> shown;
    ElfW(Dyn) runpath {DT_NULL, {0}};
    for (const ElfW(Dyn)& e : f.Entries()) {
        if (e.d_tag == DT_RUNPATH)
            runpath = e;
        else
            shown << e;
    }
    ASSERT_EQ(runpath.d_tag, DT_RUNPATH);
    const QList<ElfW(Dyn)> all = shown + QList<ElfW(Dyn)>{runpath, {DT_NULL, {0}}};
    constexpr quint64 entry = sizeof(ElfW(Dyn));
    for (qsizetype i = 0; i < all.size(); ++i)
        Put(f.Bytes, at + i * qint64(entry), all[i]);
    ElfW(Addr) end = 0;
    int lastLoad = -1;
    for (int i = 0; i < f.Header.e_phnum; ++i) {
        const ElfW(Phdr) s = f.Segment(i);
        if (s.p_type == PT_LOAD) {
            end = std::max<ElfW(Addr)>(end, s.p_vaddr + s.p_memsz);
            lastLoad = i;
        }
    }
    QList<int> spare;
    for (int i = lastLoad + 1; i < f.Header.e_phnum; ++i)
        if (f.Segment(i).p_type == PT_NOTE || f.Segment(i).p_type == PT_GNU_EH_FRAME)
            spare << i;
    ASSERT_GE(spare.size(), 2);
    const ElfW(Addr) base = (end + 2 * page - 1) / page * page;
    const quint64 visible = shown.size() * entry;
    const auto load = [&](quint64 from, quint64 filesz, quint64 memsz) {
        ElfW(Phdr) s {};
        s.p_type = PT_LOAD;
        s.p_flags = PF_R | PF_W;
        s.p_offset = ElfW(Off)(at + qint64(from));
        s.p_vaddr = s.p_paddr = base + from;
        s.p_filesz = filesz;
        s.p_memsz = memsz;
        s.p_align = ElfW(Xword)(page);
        return s;
    };
    const qint64 table = qint64(f.Header.e_phoff);
    Put(f.Bytes, table + spare[0] * qint64(sizeof(ElfW(Phdr))), load(0, visible, quint64(page)));
    Put(f.Bytes, table + spare[1] * qint64(sizeof(ElfW(Phdr))), load(visible, 2 * entry, 2 * entry));
    const int dynamic = f.Dynamic();
    ElfW(Phdr) d = f.Segment(dynamic);
    d.p_offset = ElfW(Off)(at);
    d.p_vaddr = d.p_paddr = base;
    d.p_filesz = d.p_memsz = all.size() * entry;
    Put(f.Bytes, table + dynamic * qint64(sizeof d), d);
    WriteAll(path, f.Bytes);
}

// The dynamic segment's file offset moved to zeros in the room, its address left where it was: the
// loader reads the array at the address alone.
void PatchDynamicOffset(const QString& path)
{
    TElfFile f = ElfOf(path);
    const qint64 room = f.Bytes.indexOf("KELROOM!");
    ASSERT_GE(room, 0);
    const int dynamic = f.Dynamic();
    ElfW(Phdr) d = f.Segment(dynamic);
    d.p_offset = ElfW(Off)(room + 64);
    Put(f.Bytes, qint64(f.Header.e_phoff) + dynamic * qint64(sizeof d), d);
    WriteAll(path, f.Bytes);
}

// A folder of the test's own under the system's temporary folder, for files another user must
// reach: the checkout may lie under a folder only its owner may enter (root's home). Why stays
// empty when that user can walk to it and the trust rule passes the way; removed at the end.
class TSharedFolder {
public:
    TSharedFolder()
    {
        QByteArray name = QByteArray(P_tmpdir) + "/test_pos_trustedlib-XXXXXX";
        if (!::mkdtemp(name.data())) {
            Why = QStringLiteral("no folder made under %1: %2").arg(QLatin1String(P_tmpdir), QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        m_path = QFile::decodeName(name);
        struct stat st {};
        if (::lstat(name.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()
            || ::chmod(name.constData(), 0755) != 0) {
            Why = QStringLiteral("%1 is not a folder of the test's own").arg(m_path);
            return;
        }
        for (QString at = m_path;; at = QFileInfo(at).path()) {
            if (::stat(QFile::encodeName(at).constData(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) {
                Why = QStringLiteral("another user cannot pass %1").arg(at);
                return;
            }
            if (at == QStringLiteral("/"))
                break;
        }
        if (const QString refusal = CheckClosedFolder(m_path).Refusal; !refusal.isEmpty())
            Why = QStringLiteral("the way to %1 fails the trust rule: %2").arg(m_path, refusal);
    }
    ~TSharedFolder()
    {
        if (!m_path.isEmpty())
            QDir(m_path).removeRecursively();
    }
    TSharedFolder(const TSharedFolder&) = delete;
    TSharedFolder& operator=(const TSharedFolder&) = delete;
    QString Path() const { return m_path; }
    QString Why;

private:
    QString m_path;
};

// shared made where the test may make another user's files (root only): why there is none, else
// empty.
QString MakeShared(std::optional<TSharedFolder>& shared)
{
    if (CanGiveAway())
        shared.emplace();
    return shared ? shared->Why : QStringLiteral("files of another user need root to be made");
}

struct TTried {
    QString Said;      // "loaded", or the refusal or the loader's error
    int Status = -1;   // as waitpid tells it
};

// OpenTrustedLibrary in a child process of its own, in the folder cwd (when given), as another
// user (when asked): what the loader does there happens to it alone, a crash too.
TTried TryInChild(const QString& library, const QString& cwd, bool otherUser)
{
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return {QStringLiteral("pipe: %1").arg(errno), -1};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe[0]);
        if (!cwd.isEmpty() && ::chdir(QFile::encodeName(cwd).constData()) != 0)
            ::_exit(10);
        if (otherUser
            && (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0))
            ::_exit(11);
        // The process's own /proc files stay readable to it under the new uid.
        ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
        const TOpenedLibrary opened = OpenTrustedLibrary(library);
        const QByteArray said = opened.Handle ? QByteArray("loaded") : opened.Error().toUtf8();
        for (qsizetype done = 0; done < said.size();) {
            const ssize_t n = ::write(pipe[1], said.constData() + done, size_t(said.size() - done));
            if (n <= 0)
                ::_exit(12);
            done += n;
        }
        ::_exit(0);
    }
    ::close(pipe[1]);
    TTried out;
    if (pid < 0) {
        ::close(pipe[0]);
        return {QStringLiteral("fork: %1").arg(errno), -1};
    }
    QByteArray said;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        said.append(buffer, n);
    }
    ::close(pipe[0]);
    while (::waitpid(pid, &out.Status, 0) < 0 && errno == EINTR) {
    }
    out.Said = QString::fromUtf8(said);
    return out;
}

// A library as a careless or unusual build makes it, or as another user crafted it, in a folder of
// root's: each is refused, naming the library and what of it cannot be judged, before any code of
// it or of what it brings in runs (the stand-ins' constructors leave no mark), the judge ending
// with the refusal, never a crash.
TEST_F(TrustedLibraryTest, WhatTheLoaderReadsOfALibraryIsJudgedAsTheLoaderReadsIt)
{
    struct TPlanted {
        QString Library;
        QString Cwd;       // the child's current folder; empty: this process's
        QString Refusal;
    };
    struct Case {
        const char* name;
        bool otherUser;   // the register's user is another than the owner of the files (root only)
        std::function<TPlanted(const QString& at)> plant;
    };
    const auto library = [&](const QString& kind, const QString& folder) { return Copy(QStringLiteral("libkel%1.so").arg(kind), folder); };
    // libsecdep.so in the library's own folder, writable by others: whatever finds it is refused.
    const auto filter = [&](const QString& kind) {
        return [&, kind](const QString& at) {
            const QString folder = Folder(at, 0755);
            const QString lib = library(kind, folder);
            const QString planted = Copy(kSecDep, folder, 0666);
            return TPlanted{lib, {}, QStringLiteral("библиотека %1 (её требует %2) ищется в папке %3: файл %4 доступен для записи другим пользователям")
                                         .arg(kSecDep, Real(lib), Real(folder), Real(planted))};
        };
    };
    // The loader takes "$ORIGINX" as written: relative to the current folder, one anyone may write.
    const auto fromCurrent = [&](const QString& kind, const QString& element, const QString& what) {
        return [&, kind, element, what](const QString& at) {
            const QString folder = Folder(at + QStringLiteral("/lib"), 0755);
            const QString lib = library(kind, folder);
            const QString open = Folder(at + QStringLiteral("/open"), 0777);
            for (const QString& sub : {QStringLiteral("$ORIGINX"), QStringLiteral("$ORIGIN_lib")})
                Copy(kSecDep, Folder(open + u'/' + sub, 0777), 0666);
            const QString needed = what == QStringLiteral("DT_NEEDED") ? element : kSecDep;
            const QString where = what == QStringLiteral("DT_NEEDED") ? what : QStringLiteral("%1 %2").arg(what, Real(lib));
            return TPlanted{lib, open, QStringLiteral("библиотека %1 (её требует %2): путь «%3» (%4) содержит «$», который загрузчик не подставляет")
                                           .arg(needed, Real(lib), element, where)};
        };
    };
    // A stand-in patched, libsecdep.so beside it as the loader would want it.
    const auto crafted = [&](const QString& kind, const QString& source, const std::function<QString(const QString& lib)>& patch) {
        return [&, kind, source, patch](const QString& at) {
            const QString folder = Folder(at, 0755);
            const QString lib = PlantCopy(Built(source), folder, QStringLiteral("libkel%1.so").arg(kind));
            Copy(kSecDep, folder);
            const QString why = patch(lib);
            return TPlanted{lib, {}, QStringLiteral("не читается, какие библиотеки нужны файлу %1: %2").arg(Real(lib), why)};
        };
    };
    // A stand-in patched, libsecdep.so beside it writable by others: what finds it is refused.
    const auto besideOpen = [&](const QString& kind, const std::function<void(const QString& lib)>& patch) {
        return [&, kind, patch](const QString& at) {
            const QString folder = Folder(at, 0755);
            const QString lib = PlantCopy(Built(QStringLiteral("libkelroom.so")), folder, QStringLiteral("libkel%1.so").arg(kind));
            const QString planted = Copy(kSecDep, folder, 0666);
            patch(lib);
            return TPlanted{lib, {}, QStringLiteral("библиотека %1 (её требует %2) ищется в папке %3: файл %4 доступен для записи другим пользователям")
                                         .arg(kSecDep, Real(lib), Real(folder), Real(planted))};
        };
    };
    // The library needs libkelclosedopen.so beside it, which needs libsecdep.so through
    // "$ORIGIN/closed:$ORIGIN/open"; closed is missing, open anyone may write and holds it.
    const auto neededThroughOpen = [&](const QString& kind, const std::function<void(const QString& folder)>& more) {
        return [&, kind, more](const QString& at) {
            const QString folder = Folder(at, 0755);
            const QString lib = library(kind, folder);
            const QString second = library(QStringLiteral("closedopen"), folder);
            const QString open = Folder(folder + QStringLiteral("/open"), 0777);
            Copy(kSecDep, open, 0644);
            more(folder);
            return TPlanted{lib, {}, QStringLiteral("библиотека %1 (её требует %2) ищется в папке %3: папка %3 доступна для записи другим пользователям")
                                         .arg(kSecDep, Real(second), Real(open))};
        };
    };
    constexpr int kHeaders = 4100;
    const Case cases[] = {
        {"DT_AUXILIARY, no DT_NEEDED", false, filter(QStringLiteral("aux"))},
        {"DT_FILTER, no DT_NEEDED", false, filter(QStringLiteral("filter"))},
        {"DT_RUNPATH $ORIGINX", false, fromCurrent(QStringLiteral("originx"), QStringLiteral("$ORIGINX"), QStringLiteral("DT_RUNPATH"))},
        {"DT_RPATH $ORIGIN_lib", false, fromCurrent(QStringLiteral("origin_lib"), QStringLiteral("$ORIGIN_lib"), QStringLiteral("DT_RPATH"))},
        {"DT_NEEDED $ORIGINX/libsecdep.so", false,
         fromCurrent(QStringLiteral("neededpath"), QStringLiteral("$ORIGINX/libsecdep.so"), QStringLiteral("DT_NEEDED"))},
        {"DT_RUNPATH closed:open, the register's user cannot read the one in closed", true, [&](const QString& at) {
             const QString folder = Folder(at, 0755);
             const QString lib = library(QStringLiteral("closedopen"), folder);
             Copy(kSecDep, Folder(folder + QStringLiteral("/closed"), 0755), 0600);
             const QString open = Folder(folder + QStringLiteral("/open"), 0777);
             Copy(kSecDep, open, 0644);
             return TPlanted{lib, {}, QStringLiteral("библиотека %1 (её требует %2) ищется в папке %3: папка %3 доступна для записи другим пользователям")
                                          .arg(kSecDep, Real(lib), Real(open))};
         }},
        {"the library's own path holding $ORIGIN, which dlopen would put its own folder into", false, [&](const QString& at) {
             const QString lib = library(QStringLiteral("aux"), Folder(at + QStringLiteral("/$ORIGIN"), 0755));
             Copy(kSecDep, FolderOf(lib));
             return TPlanted{lib, {}, QStringLiteral("путь %1 содержит «$», в который загрузчик подставил бы своё").arg(Real(lib))};
         }},
        {"more program headers than the judge reads", false, crafted(QStringLiteral("headers"), kSecDep, [](const QString& lib) {
             PatchHeaders(lib, kHeaders);
             return QStringLiteral("заголовков программы %1, больше 4096").arg(kHeaders);
         })},
        {"a dynamic section longer than the judge reads", false, crafted(QStringLiteral("room"), QStringLiteral("libkelroom.so"), [](const QString& lib) {
             PatchLongDynamic(lib, (1 << 20) / qint64(sizeof(ElfW(Dyn))) + 1);
             return QStringLiteral("динамическая секция длиннее 1048576 байт");
         })},
        {"a DT_NEEDED string offset of 2^63", false, crafted(QStringLiteral("offset"), QStringLiteral("libkelroom.so"), [](const QString& lib) {
             const quint64 size = PatchNeededOffset(lib, ElfW(Xword)(1) << 63);
             return QStringLiteral("строка DT_NEEDED (смещение 9223372036854775808) за концом таблицы строк в %1 байт").arg(size);
         })},
        {"a dynamic array running past its segment's file bytes into a later segment mapped over its zeros", false,
         besideOpen(QStringLiteral("hidden"), [](const QString& lib) { PatchHiddenRunPath(lib); })},
        {"a dynamic segment whose file offset holds other bytes than its address", false,
         besideOpen(QStringLiteral("offsetonly"), [](const QString& lib) { PatchDynamicOffset(lib); })},
#if defined(__x86_64__)
        {"a glibc-hwcaps folder the register's user may pass but not list", true, [&](const QString& at) {
             const QString folder = Folder(at, 0755);
             const QString lib = library(QStringLiteral("curly"), folder);
             Copy(kSecDep, folder, 0644);
             const QString hwcaps = Folder(folder + QStringLiteral("/glibc-hwcaps"), 0755);
             for (const char* level : {"x86-64-v4", "x86-64-v3", "x86-64-v2"})
                 Copy(kSecDep, Folder(hwcaps + u'/' + QLatin1String(level), 0777), 0644);
             EXPECT_EQ(::chmod(QFile::encodeName(hwcaps).constData(), 0711), 0);
             return TPlanted{lib, {}, QStringLiteral("библиотека %1 (её требует %2) ищется в папке %3: папка %3/glibc-hwcaps/x86-64-v4 доступна для записи другим пользователям")
                                          .arg(kSecDep, Real(lib), Real(folder))};
         }},
#endif
        {"a link beside the library to a missing name in a sticky folder", false, [&](const QString& at) {
             const QString folder = Folder(at + QStringLiteral("/lib"), 0755);
             const QString lib = library(QStringLiteral("curly"), folder);
             const QString shared = Real(Folder(at + QStringLiteral("/shared"), 01777));
             const QString missing = shared + u'/' + kSecDep;
             EXPECT_EQ(::symlink(QFile::encodeName(missing).constData(), QFile::encodeName(folder + u'/' + kSecDep).constData()), 0);
             return TPlanted{lib, {}, QStringLiteral("библиотека %1 (её требует %2) ищется в папке %3: файла %4 нет, а создать его в папке %5 могут другие пользователи")
                                          .arg(kSecDep, Real(lib), Real(folder), missing, shared)};
         }},
        {"a hardware subfolder a link to a missing folder in a sticky one", false, [&](const QString& at) {
             const QString folder = Folder(at + QStringLiteral("/lib"), 0755);
             const QString lib = library(QStringLiteral("curly"), folder);
             Copy(kSecDep, folder, 0644);
             const QString shared = Real(Folder(at + QStringLiteral("/shared"), 01777));
             const QString missing = shared + QStringLiteral("/tls");
             EXPECT_EQ(::symlink(QFile::encodeName(missing).constData(), QFile::encodeName(folder + QStringLiteral("/tls")).constData()), 0);
             return TPlanted{lib, {}, QStringLiteral("библиотека %1 (её требует %2) ищется в папке %3: папки %4 нет, а создать её в папке %5 могут другие пользователи")
                                          .arg(kSecDep, Real(lib), Real(folder), missing, shared)};
         }},
        {"DT_NEEDED $ORIGIN/shared/libsecdep.so, missing in a sticky folder", false, [&](const QString& at) {
             const QString folder = Folder(at, 0755);
             const QString lib = library(QStringLiteral("neededshared"), folder);
             const QString shared = Real(Folder(folder + QStringLiteral("/shared"), 01777));
             const QString missing = shared + u'/' + kSecDep;
             return TPlanted{lib, {}, QStringLiteral("библиотека %1 (её требует %2): файла %1 нет, а создать его в папке %3 могут другие пользователи")
                                          .arg(missing, Real(lib), shared)};
         }},
        {"a name needed again after an auxiliary library of that name was found nowhere", false,
         neededThroughOpen(QStringLiteral("auxfirst"), [](const QString&) {})},
        {"a name needed again after a copy the loader does not take gave that soname", false,
         neededThroughOpen(QStringLiteral("sonames"), [&](const QString& folder) {
             Copy(QStringLiteral("libkelother.so"), Folder(folder + QStringLiteral("/glibc-hwcaps/x86-64-v2"), 0755));
             // The plain folder's copy of the name is libsecdep.so inside.
             PlantCopy(Built(kSecDep), folder, QStringLiteral("libkelother.so"));
         })},
    };
    // Rows run by another user put their files where that user can walk: the checkout may lie under
    // a folder only its owner may enter.
    std::optional<TSharedFolder> shared;
    const QString sharedWhy = MakeShared(shared);
    const QString base = sharedWhy.isEmpty() ? shared->Path() : root;
    // Every child writes its marks here, whoever it runs as.
    marker = Folder(base + QStringLiteral("/marks"), 01777) + QStringLiteral("/loaded.mark");
    qputenv("KEL_LOAD_MARKER", QFile::encodeName(marker));
    int n = 0;
    int skipped = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.otherUser && !sharedWhy.isEmpty()) {
            ++skipped;
            continue;
        }
        QFile::remove(marker);
        const TPlanted planted = c.plant(base + QStringLiteral("/craft%1").arg(++n));
        const TTried tried = TryInChild(planted.Library, planted.Cwd, c.otherUser);
        EXPECT_TRUE(WIFEXITED(tried.Status)) << "the judge ended by signal " << (WIFSIGNALED(tried.Status) ? WTERMSIG(tried.Status) : 0);
        EXPECT_EQ(WEXITSTATUS(tried.Status), 0);
        EXPECT_EQ(tried.Said, planted.Refusal);
        EXPECT_EQ(Marks(), QString()) << "a planted library's code ran";
    }
    if (skipped)
        GTEST_SKIP() << sharedWhy.toStdString();
}

// What the loader does take is still found and judged: ${ORIGIN} as a token, a filter's filtee
// in the library's own closed folder. Both load, the filtee's code first.
TEST_F(TrustedLibraryTest, TheLoadersOwnTokensAndFiltersStillLoad)
{
    const struct {
        const char* kind;
        const char* marks;
    } cases[] = {
        {"curly", "secdep\ncurly\n"},
        {"aux", "secdep\naux\n"},
        {"filter", "secdep\nfilter\n"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        QFile::remove(marker);
        const QString folder = Folder(root + QStringLiteral("/own%1").arg(++n), 0755);
        const QString lib = Copy(QStringLiteral("libkel%1.so").arg(QLatin1String(c.kind)), folder);
        Copy(kSecDep, folder);
        const TTried tried = TryInChild(lib, {}, false);
        EXPECT_TRUE(WIFEXITED(tried.Status) && WEXITSTATUS(tried.Status) == 0);
        EXPECT_EQ(tried.Said, QStringLiteral("loaded"));
        EXPECT_EQ(Marks(), QLatin1String(c.marks));
    }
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

// In glibc-hwcaps the loader opens only its own level names, and the judge looks at nothing else
// there, glibc-hwcaps itself judged first: a folder of thousands of entries is judged without a
// listing (no folder under it is listed), the same whether the user may list it or not. An open
// one is refused naming it; in a closed one a subfolder open to others that no level names is
// never searched, so it refuses nothing.
TEST_F(TrustedLibraryTest, GlibcHwcapsIsJudgedFirstByTheLoadersOwnNamesNeverByAListing)
{
    constexpr int kEntries = 3000;
    // libkelcurly.so and libsecdep.so in the folder at, beside a glibc-hwcaps of that mode holding
    // kEntries subfolders, one of them open to others; the library.
    const auto plant = [&](const QString& at, mode_t mode) {
        const QString folder = Folder(at, 0755);
        const QString lib = Copy(QStringLiteral("libkelcurly.so"), folder);
        Copy(kSecDep, folder, 0644);
        const QString hwcaps = Folder(folder + QStringLiteral("/glibc-hwcaps"), 0755);
        for (int k = 0; k < kEntries; ++k)
            EXPECT_EQ(::mkdir(QFile::encodeName(hwcaps + QStringLiteral("/e%1").arg(k)).constData(), 0755), 0);
        Folder(hwcaps + QStringLiteral("/open"), 0777);
        EXPECT_EQ(::chmod(QFile::encodeName(hwcaps).constData(), mode), 0);
        return lib;
    };
    const struct {
        const char* name;
        mode_t mode;    // of glibc-hwcaps
        bool refused;   // naming glibc-hwcaps; else passed
    } cases[] = {
        {"an open glibc-hwcaps (1777) of 3,000 entries", 01777, true},
        {"a closed glibc-hwcaps of 3,000 entries, one open to others", 0755, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString lib = plant(root + QStringLiteral("/hwcaps%1").arg(++n), c.mode);
        const QString folder = FolderOf(lib);
        ForgetListedFolders();
        EXPECT_EQ(CheckTrustedLibrary(lib).Refusal,
                  c.refused ? QStringLiteral("библиотека %1 (её требует %2) ищется в папке %3: папка %3/glibc-hwcaps доступна для записи другим пользователям")
                                  .arg(kSecDep, Real(lib), Real(folder))
                            : QString());
        for (const QString& listed : ListedFolders())
            EXPECT_FALSE(listed.contains(QStringLiteral("/glibc-hwcaps"))) << "listed " << listed.toStdString();
    }
    // The closed one judged by another user, who may pass glibc-hwcaps but not list it: the same.
    std::optional<TSharedFolder> shared;
    if (const QString why = MakeShared(shared); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QString lib = plant(shared->Path() + QStringLiteral("/hwcaps"), 0711);
    marker = Folder(shared->Path() + QStringLiteral("/marks"), 01777) + QStringLiteral("/loaded.mark");
    qputenv("KEL_LOAD_MARKER", QFile::encodeName(marker));
    const TTried tried = TryInChild(lib, {}, true);
    EXPECT_TRUE(WIFEXITED(tried.Status) && WEXITSTATUS(tried.Status) == 0);
    EXPECT_EQ(tried.Said, QStringLiteral("loaded"));
    EXPECT_EQ(Marks(), QStringLiteral("secdep\ncurly\n"));
}

// A place under a folder the register's user cannot search (root's, 0700) is one the loader cannot
// open and passes over, and so does the judge: the good library beside it loads. A library asked
// for by a path the user cannot reach is refused with the system's reason in Russian. Judged by
// another user than root, for whom no folder is closed.
TEST_F(TrustedLibraryTest, APlaceUnderAFolderTheUserCannotSearchIsPassedOverAsTheLoaderPassesIt)
{
    std::optional<TSharedFolder> shared;
    if (const QString why = MakeShared(shared); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    marker = Folder(shared->Path() + QStringLiteral("/marks"), 01777) + QStringLiteral("/loaded.mark");
    qputenv("KEL_LOAD_MARKER", QFile::encodeName(marker));
    struct TPlanted {
        QString Library;
        QString Said;    // "loaded" or the refusal
        QString Marks;   // left by the libraries that ran
    };
    // libkelcurly.so with libsecdep.so beside it; more() plants the rest in its folder.
    const auto curly = [&](const std::function<void(const QString& folder)>& more) {
        return [&, more](const QString& at) {
            const QString folder = Folder(at, 0755);
            const QString lib = Copy(QStringLiteral("libkelcurly.so"), folder);
            Copy(kSecDep, folder, 0644);
            more(folder);
            return TPlanted{lib, QStringLiteral("loaded"), QStringLiteral("secdep\ncurly\n")};
        };
    };
    // A folder of root's that only root may enter; the copy of libsecdep.so in it no one else
    // can reach, it is never loaded.
    const auto locked = [&](const QString& path) {
        const QString folder = Folder(path, 0755);
        Copy(kSecDep, Folder(folder + QStringLiteral("/x86_64"), 0777), 0644);
        EXPECT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
        return folder;
    };
    struct Case {
        const char* name;
        std::function<TPlanted(const QString& at)> plant;
    };
    const Case cases[] = {
        {"a glibc-hwcaps of root's (0700) beside the library", curly([&](const QString& folder) {
             const QString hwcaps = Folder(folder + QStringLiteral("/glibc-hwcaps"), 0755);
             Copy(kSecDep, Folder(hwcaps + QStringLiteral("/x86-64-v4"), 0777), 0644);
             Copy(kSecDep, Folder(hwcaps + QStringLiteral("/x86-64-v2"), 0755), 0644);
             EXPECT_EQ(::chmod(QFile::encodeName(hwcaps).constData(), 0700), 0);
         })},
        {"a level folder of root's (0700) in a glibc-hwcaps the user may pass", curly([&](const QString& folder) {
             const QString hwcaps = Folder(folder + QStringLiteral("/glibc-hwcaps"), 0711);
             locked(hwcaps + QStringLiteral("/x86-64-v3"));
         })},
        {"an older hardware subfolder of root's (0700)", curly([&](const QString& folder) { locked(folder + QStringLiteral("/tls")); })},
        {"a DT_RUNPATH folder reached through a folder of root's (0700), the next one holding the library",
         [&](const QString& at) {
             const QString folder = Folder(at, 0755);
             const QString lib = Copy(QStringLiteral("libkelclosedopen.so"), folder);
             const QString inner = locked(folder + QStringLiteral("/locked")) + QStringLiteral("/x86_64");
             EXPECT_EQ(::symlink(QFile::encodeName(inner).constData(), QFile::encodeName(folder + QStringLiteral("/closed")).constData()), 0);
             Copy(kSecDep, Folder(folder + QStringLiteral("/open"), 0755), 0644);
             return TPlanted{lib, QStringLiteral("loaded"), QStringLiteral("secdep\nclosedopen\n")};
         }},
        {"the library asked for in a folder of root's (0700)", [&](const QString& at) {
             const QString folder = locked(Folder(at, 0755) + QStringLiteral("/locked"));
             const QString lib = folder + QStringLiteral("/x86_64/") + kSecDep;
             return TPlanted{lib, QStringLiteral("%1/x86_64 недоступен: отказано в доступе").arg(Real(folder)), QString()};
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(marker);
        const TPlanted planted = c.plant(shared->Path() + QStringLiteral("/unsearchable%1").arg(++n));
        const TTried tried = TryInChild(planted.Library, {}, true);
        EXPECT_TRUE(WIFEXITED(tried.Status) && WEXITSTATUS(tried.Status) == 0) << tried.Status;
        EXPECT_EQ(tried.Said, planted.Said);
        EXPECT_EQ(Marks(), planted.Marks);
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
