#include "TrustedLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <cstring>
#include <vector>

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kel::pos {

namespace {

// Bounds of what is read of one file and of one load; a library beyond them is refused.
constexpr int kMaxHeaders = 4096;
constexpr qint64 kMaxDynamicBytes = 1 << 20;
constexpr qint64 kMaxStringBytes = 64 << 20;
constexpr qint64 kMaxCacheBytes = 64 << 20;
constexpr size_t kMaxLibraries = 512;
// The loader's older hardware subfolders nest these names (tls/x86_64/x86_64 and so on).
constexpr int kLegacyDepth = 3;

// ---- the ELF file's dynamic section

struct TElf {
    bool Elf = false;    // an ELF file at all (else the loader refuses it with an error)
    bool Ours = false;   // of this process's class, byte order and machine (else the loader passes over it)
    bool Unreadable = false;   // ours, but its dynamic section cannot be read: what it needs is unknown
    QByteArray SoName;
    QList<QByteArray> Needed;
    bool HasRunPath = false;
    bool HasRPath = false;   // the loader ignores DT_RPATH beside DT_RUNPATH
    QByteArray RunPath;
    QByteArray RPath;
};

class TFd {
public:
    explicit TFd(int fd) : m_fd(fd) {}
    ~TFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

bool ReadAt(int fd, void* buffer, qint64 size, qint64 offset)
{
    auto* out = static_cast<char*>(buffer);
    while (size > 0) {
        const ssize_t n = ::pread(fd, out, size_t(size), off_t(offset));
        if (n <= 0)
            return false;
        out += n;
        size -= n;
        offset += n;
    }
    return true;
}

constexpr unsigned char kOwnClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char kOwnData = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;

int OwnMachine();

TElf ReadElf(const QString& path)
{
    TElf out;
    const TFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return out;
    ElfW(Ehdr) header {};
    if (!ReadAt(fd.get(), &header, sizeof header, 0) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
        return out;
    out.Elf = true;
    if (header.e_ident[EI_CLASS] != kOwnClass || header.e_ident[EI_DATA] != kOwnData
        || (OwnMachine() != EM_NONE && header.e_machine != OwnMachine()) || header.e_phentsize != sizeof(ElfW(Phdr))
        || header.e_phnum > kMaxHeaders)
        return out;
    std::vector<ElfW(Phdr)> segments(header.e_phnum);
    if (!ReadAt(fd.get(), segments.data(), qint64(segments.size() * sizeof(ElfW(Phdr))), qint64(header.e_phoff)))
        return out;
    out.Ours = true;
    const ElfW(Phdr)* dynamic = nullptr;
    for (const ElfW(Phdr)& s : segments)
        if (s.p_type == PT_DYNAMIC)
            dynamic = &s;
    if (!dynamic)
        return out;   // linked statically: it needs nothing
    const qint64 count = std::min<qint64>(qint64(dynamic->p_filesz), kMaxDynamicBytes) / qint64(sizeof(ElfW(Dyn)));
    std::vector<ElfW(Dyn)> entries(size_t(std::max<qint64>(count, 0)));
    if (!ReadAt(fd.get(), entries.data(), qint64(entries.size() * sizeof(ElfW(Dyn))), qint64(dynamic->p_offset))) {
        out.Unreadable = true;
        return out;
    }
    ElfW(Addr) strtab = 0;
    qint64 strsz = 0;
    QList<ElfW(Xword)> needed;
    ElfW(Xword) soname = 0, runpath = 0, rpath = 0;
    bool hasSoName = false;
    for (const ElfW(Dyn)& e : entries) {
        if (e.d_tag == DT_NULL)
            break;
        switch (e.d_tag) {
        case DT_STRTAB: strtab = e.d_un.d_ptr; break;
        case DT_STRSZ: strsz = qint64(e.d_un.d_val); break;
        case DT_NEEDED: needed << e.d_un.d_val; break;
        case DT_SONAME: soname = e.d_un.d_val; hasSoName = true; break;
        case DT_RUNPATH: runpath = e.d_un.d_val; out.HasRunPath = true; break;
        case DT_RPATH: rpath = e.d_un.d_val; out.HasRPath = true; break;
        default: break;
        }
    }
    out.HasRPath = out.HasRPath && !out.HasRunPath;
    // The string table as the file holds it: its address mapped through the loadable segments.
    qint64 stringsAt = -1;
    for (const ElfW(Phdr)& s : segments)
        if (s.p_type == PT_LOAD && strtab >= s.p_vaddr && strtab < s.p_vaddr + s.p_filesz)
            stringsAt = qint64(strtab - s.p_vaddr + s.p_offset);
    const bool wanted = !needed.isEmpty() || hasSoName || out.HasRunPath || out.HasRPath;
    if (wanted && (stringsAt < 0 || strsz <= 0 || strsz > kMaxStringBytes)) {
        out.Unreadable = true;
        return out;
    }
    QByteArray strings(wanted ? strsz : 0, '\0');
    if (wanted && !ReadAt(fd.get(), strings.data(), strsz, stringsAt)) {
        out.Unreadable = true;
        return out;
    }
    const auto text = [&](ElfW(Xword) at) {
        if (qint64(at) >= strings.size())
            return QByteArray();
        const char* start = strings.constData() + at;
        return QByteArray(start, qstrnlen(start, uint(strings.size() - qint64(at))));
    };
    for (ElfW(Xword) at : needed)
        out.Needed << text(at);
    if (hasSoName)
        out.SoName = text(soname);
    if (out.HasRunPath)
        out.RunPath = text(runpath);
    if (out.HasRPath)
        out.RPath = text(rpath);
    return out;
}

int OwnMachine()
{
    static const int machine = [] {
        const TFd fd(::open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
        ElfW(Ehdr) header {};
        return fd.get() >= 0 && ReadAt(fd.get(), &header, sizeof header, 0) ? int(header.e_machine) : int(EM_NONE);
    }();
    return machine;
}

// ---- the process as the loader sees it

// The soname of every object already in the process: a needed name among them is taken as it is.
int AddLoadedName(dl_phdr_info* info, size_t, void* data)
{
    auto* names = static_cast<QSet<QByteArray>*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        if (info->dlpi_phdr[i].p_type != PT_DYNAMIC)
            continue;
        const auto* entry = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
        ElfW(Addr) strtab = 0;
        ElfW(Xword) soname = 0;
        bool hasSoName = false;
        for (; entry->d_tag != DT_NULL; ++entry) {
            if (entry->d_tag == DT_STRTAB)
                strtab = entry->d_un.d_ptr;
            else if (entry->d_tag == DT_SONAME) {
                soname = entry->d_un.d_val;
                hasSoName = true;
            }
        }
        // The loader moves these addresses by the object's base where the section is writable.
        if (strtab != 0 && strtab < info->dlpi_addr)
            strtab += info->dlpi_addr;
        if (strtab != 0 && hasSoName)
            names->insert(QByteArray(reinterpret_cast<const char*>(strtab + soname)));
    }
    return 0;
}

QString FolderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

struct TProgram {
    QString Origin;              // the program's folder, $ORIGIN of its own paths
    TElf Elf;
    QByteArray LibraryPath;      // LD_LIBRARY_PATH as the process started: the loader read it then
    bool HasLibraryPath = false;
    QString Platform;            // $PLATFORM
    QString LibcFolder;          // where the loader found the C library: one of its own folders
};

const TProgram& Program()
{
    static const TProgram program = [] {
        TProgram p;
        p.Origin = FolderOf(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
        p.Elf = ReadElf(QStringLiteral("/proc/self/exe"));
        if (::getauxval(AT_SECURE) == 0) {
            QFile environ(QStringLiteral("/proc/self/environ"));
            if (environ.open(QIODevice::ReadOnly)) {
                for (const QByteArray& entry : environ.readAll().split('\0')) {
                    if (entry.startsWith("LD_LIBRARY_PATH=")) {
                        p.LibraryPath = entry.mid(16);
                        p.HasLibraryPath = !p.LibraryPath.isEmpty();
                    }
                }
            }
        }
        if (const auto* platform = reinterpret_cast<const char*>(::getauxval(AT_PLATFORM)))
            p.Platform = QString::fromLatin1(platform);
        Dl_info info {};
        if (::dladdr(reinterpret_cast<void*>(&::getauxval), &info) != 0 && info.dli_fname && info.dli_fname[0] == '/')
            p.LibcFolder = FolderOf(QFile::decodeName(info.dli_fname));
        return p;
    }();
    return program;
}

// ---- the system's folders and cache

// The folders one line of ld.so.conf names: blanks, commas and colons separate them (an old
// "folder=type" keeps its folder); only absolute ones count.
void ConfFolders(const QString& line, QStringList& out)
{
    static const QRegularExpression separators(QStringLiteral("[\\s,:]+"));
    for (QString folder : line.split(separators, Qt::SkipEmptyParts)) {
        folder = folder.section(u'=', 0, 0);
        if (folder.startsWith(u'/'))
            out << QDir::cleanPath(folder);
    }
}

// ld.so.conf and the files it includes, in the order the system's cache is built from them.
void ReadLdConf(const QString& file, QStringList& out, int depth)
{
    QFile f(file);
    if (depth > 8 || !f.open(QIODevice::ReadOnly))
        return;
    const QString folder = QFileInfo(file).absolutePath();
    for (QString line : QString::fromLocal8Bit(f.readAll()).split(u'\n')) {
        line = line.section(u'#', 0, 0).trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(QStringLiteral("include")) && line.size() > 7 && line.at(7).isSpace()) {
            for (const QString& pattern : line.mid(8).simplified().split(u' ', Qt::SkipEmptyParts)) {
                const QFileInfo where(QDir(folder).absoluteFilePath(pattern));
                QDir dir = where.absoluteDir();
                const QStringList names = dir.entryList({where.fileName()}, QDir::Files, QDir::Name);
                for (const QString& name : names)
                    ReadLdConf(dir.absoluteFilePath(name), out, depth + 1);
            }
            continue;
        }
        if (line.startsWith(QStringLiteral("hwcap")) && line.size() > 5 && line.at(5).isSpace())
            continue;
        ConfFolders(line, out);
    }
}

// Every path /etc/ld.so.cache gives for the name, whatever the entry's flags (the format of
// glibc 2.32 and later, alone or behind the old one).
QStringList CachePaths(const QByteArray& cache, const QByteArray& name)
{
    static const QByteArray oldMagic("ld.so-1.7.0");
    static const QByteArray newMagic("glibc-ld.so.cache1.1");
    qint64 at = 0;
    const auto u32 = [&](qint64 offset) {
        quint32 v = 0;
        if (offset >= 0 && offset + 4 <= cache.size())
            std::memcpy(&v, cache.constData() + offset, 4);
        return v;
    };
    if (cache.startsWith(oldMagic))
        at = (16 + qint64(u32(12)) * 12 + 7) & ~qint64(7);
    if (cache.mid(at, newMagic.size()) != newMagic)
        return {};
    const qint64 entries = u32(at + 20);
    const auto text = [&](quint32 offset) {
        const qint64 start = at + qint64(offset);
        if (start < 0 || start >= cache.size())
            return QByteArray();
        return QByteArray(cache.constData() + start, qstrnlen(cache.constData() + start, uint(cache.size() - start)));
    };
    QStringList out;
    for (qint64 i = 0; i < entries && at + 48 + (i + 1) * 24 <= cache.size(); ++i) {
        const qint64 entry = at + 48 + i * 24;
        if (text(u32(entry + 4)) == name)
            out << QFile::decodeName(text(u32(entry + 8)));
    }
    return out;
}

// ---- one load's judgement

struct TFound {
    QString Path;   // as the loader finds it: its folder is the library's $ORIGIN
    QString Real;
    TElf Elf;
};

struct TObject {
    QString Path;
    QString Origin;
    TElf Elf;
    int Loader;   // the object that brought it in; -1: the program
};

// The loader's search path: each folder, or why the element cannot be judged.
struct TSearchFolder {
    QString Folder;
    QString Refusal;
};

class TJudge {
public:
    QString Judge(const QString& real, const TElf& elf);

private:
    QString Find(size_t object, const QByteArray& name, QList<TFound>& hits);
    QString JudgeFolder(const QString& folder, const QString& name, QList<TFound>& hits);
    QStringList Places(const QString& folder) const;

    std::vector<TObject> m_objects;
    QSet<QByteArray> m_known;
    QSet<QString> m_judged;
    QByteArray m_cache;
    bool m_cacheRead = false;
};

QString TJudge::Judge(const QString& real, const TElf& elf)
{
    dl_iterate_phdr(AddLoadedName, &m_known);
    m_objects.push_back({real, FolderOf(real), elf, -1});
    m_judged.insert(real);
    for (size_t i = 0; i < m_objects.size(); ++i) {
        const QList<QByteArray> needed = m_objects[i].Elf.Needed;
        for (const QByteArray& name : needed) {
            if (m_known.contains(name))
                continue;
            m_known.insert(name);
            QList<TFound> hits;
            if (QString r = Find(i, name, hits); !r.isEmpty())
                return r;
            for (const TFound& hit : std::as_const(hits)) {
                if (hit.Elf.Unreadable)
                    return QStringLiteral("библиотека %1 (её требует %2): не читается, что нужно ей самой")
                        .arg(QFile::decodeName(name), m_objects[i].Path);
                if (!hit.Elf.Ours || m_judged.contains(hit.Real))
                    continue;
                m_judged.insert(hit.Real);
                if (!hit.Elf.SoName.isEmpty())
                    m_known.insert(hit.Elf.SoName);
                m_objects.push_back({hit.Path, FolderOf(hit.Path), hit.Elf, int(i)});
            }
            if (m_objects.size() > kMaxLibraries)
                return QStringLiteral("нужных ей библиотек больше %1").arg(kMaxLibraries);
        }
    }
    return {};
}

// One element of a search path (or a needed path) with $ORIGIN and $PLATFORM put in; $LIB and a
// relative folder (an empty element too: the current folder to the loader) cannot be judged.
TSearchFolder Expand(const QString& element, const QString& origin, const QString& what)
{
    QString folder = element;
    const QString platform = Program().Platform;
    folder.replace(QStringLiteral("${ORIGIN}"), origin).replace(QStringLiteral("$ORIGIN"), origin);
    folder.replace(QStringLiteral("${PLATFORM}"), platform).replace(QStringLiteral("$PLATFORM"), platform);
    if (folder.contains(QStringLiteral("$LIB")) || folder.contains(QStringLiteral("${LIB}")))
        return {{}, QStringLiteral("путь «%1» (%2) содержит $LIB, который не проверяется").arg(element, what)};
    if (!folder.startsWith(u'/'))
        return {{}, QStringLiteral("путь «%1» (%2) считается от текущей папки").arg(element, what)};
    return {folder, {}};
}

// The folders of a search path: colons separate them (in LD_LIBRARY_PATH semicolons too).
QList<TSearchFolder> SearchPath(const QByteArray& list, const QString& origin, const QString& what, bool environment)
{
    static const QRegularExpression separators(QStringLiteral("[:;]"));
    QList<TSearchFolder> out;
    const QString text = QFile::decodeName(list);
    if (text.isEmpty())
        return out;
    for (const QString& element : environment ? text.split(separators) : text.split(u':'))
        out << Expand(element, origin, what);
    return out;
}

// The folder and the subfolders the loader also searches in it: glibc-hwcaps/<each>, and the older
// hardware names nested up to three deep (tls, the platform, the processor's features).
QStringList TJudge::Places(const QString& folder) const
{
    QStringList places;
    const QString hwcaps = folder + QStringLiteral("/glibc-hwcaps");
    if (QFileInfo(hwcaps).isDir()) {
        places << hwcaps;
        for (const QString& sub : QDir(hwcaps).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            places << hwcaps + u'/' + sub;
    }
    QStringList legacy{QStringLiteral("tls")};
    if (!Program().Platform.isEmpty())
        legacy << Program().Platform;
#if defined(__x86_64__) || defined(__i386__)
    legacy << QStringLiteral("x86_64") << QStringLiteral("avx512_1") << QStringLiteral("haswell")
           << QStringLiteral("xeon_phi") << QStringLiteral("i686") << QStringLiteral("i586") << QStringLiteral("sse2");
#endif
    legacy.removeDuplicates();
    QStringList level{folder};
    for (int depth = 0; depth < kLegacyDepth && !level.isEmpty(); ++depth) {
        QStringList next;
        for (const QString& at : std::as_const(level))
            for (const QString& name : std::as_const(legacy))
                if (QFileInfo(at + u'/' + name).isDir())
                    next << at + u'/' + name;
        places << next;
        level = next;
    }
    places << folder;
    return places;
}

// What the loader could find of name in the folder: each place closed to others, every file of
// that name there passing the rule. hits gets the files the loader would take.
QString TJudge::JudgeFolder(const QString& folder, const QString& name, QList<TFound>& hits)
{
    const TTrustedFile top = CheckClosedFolder(folder);
    if (!top.Refusal.isEmpty())
        return top.Refusal;
    if (top.Missing)
        return {};
    for (const QString& place : Places(folder)) {
        if (place != folder) {
            const TTrustedFile sub = CheckClosedFolder(place);
            if (!sub.Refusal.isEmpty())
                return sub.Refusal;
            if (sub.Missing)
                continue;
        }
        const QString candidate = place + u'/' + name;
        struct stat st {};
        if (::lstat(QFile::encodeName(candidate).constData(), &st) != 0)
            continue;
        const TTrustedFile file = CheckTrustedFile(candidate);
        if (file.Missing)
            continue;   // a link to nothing: the loader goes on as without it
        if (!file.Refusal.isEmpty())
            return file.Refusal;
        TElf elf = ReadElf(file.RealPath);
        if (elf.Elf && !elf.Ours)
            continue;   // the loader passes over a library of another machine
        hits.push_back({candidate, file.RealPath, std::move(elf)});
    }
    return {};
}

QString TJudge::Find(size_t object, const QByteArray& rawName, QList<TFound>& hits)
{
    const QString needer = m_objects[object].Path;
    const QString name = QFile::decodeName(rawName);
    const auto refuse = [&](const QString& why) {
        return QStringLiteral("библиотека %1 (её требует %2): %3").arg(name, needer, why);
    };
    const auto searchedIn = [&](const QString& folder, const QString& why) {
        return QStringLiteral("библиотека %1 (её требует %2) ищется в папке %3: %4").arg(name, needer, folder, why);
    };
    if (name.contains(u'/')) {
        // A path, not a name: the loader opens it as written.
        const TSearchFolder path = Expand(name, m_objects[object].Origin, QStringLiteral("DT_NEEDED"));
        if (!path.Refusal.isEmpty())
            return refuse(path.Refusal);
        const TTrustedFile file = CheckTrustedFile(path.Folder);
        if (file.Missing)
            return {};
        if (!file.Refusal.isEmpty())
            return refuse(file.Refusal);
        hits.push_back({path.Folder, file.RealPath, ReadElf(file.RealPath)});
        return {};
    }
    // The loader's order: DT_RPATH of the needer and of each library that brought it in and of the
    // program (only when the needer has no DT_RUNPATH), LD_LIBRARY_PATH, the needer's DT_RUNPATH;
    // the first folder holding the name ends the search.
    QList<TSearchFolder> ordered;
    const TProgram& program = Program();
    if (!m_objects[object].Elf.HasRunPath) {
        for (int at = int(object); at >= 0; at = m_objects[size_t(at)].Loader) {
            const TObject& o = m_objects[size_t(at)];
            if (o.Elf.HasRPath)
                ordered << SearchPath(o.Elf.RPath, o.Origin, QStringLiteral("DT_RPATH %1").arg(o.Path), false);
        }
        if (program.Elf.HasRPath)
            ordered << SearchPath(program.Elf.RPath, program.Origin, QStringLiteral("DT_RPATH программы"), false);
    }
    if (program.HasLibraryPath)
        ordered << SearchPath(program.LibraryPath, program.Origin, QStringLiteral("LD_LIBRARY_PATH"), true);
    if (m_objects[object].Elf.HasRunPath)
        ordered << SearchPath(m_objects[object].Elf.RunPath, m_objects[object].Origin,
                              QStringLiteral("DT_RUNPATH %1").arg(m_objects[object].Path), false);
    for (const TSearchFolder& step : std::as_const(ordered)) {
        if (!step.Refusal.isEmpty())
            return refuse(step.Refusal);
        if (QString why = JudgeFolder(step.Folder, name, hits); !why.isEmpty())
            return searchedIn(step.Folder, why);
        if (!hits.isEmpty())
            return {};
    }
    // Then the system's cache and folders: every one of them judged, whichever the loader takes.
    if (!m_cacheRead) {
        m_cacheRead = true;
        QFile cache(QStringLiteral("/etc/ld.so.cache"));
        if (cache.open(QIODevice::ReadOnly) && cache.size() <= kMaxCacheBytes)
            m_cache = cache.readAll();
    }
    for (const QString& cached : CachePaths(m_cache, rawName)) {
        const QString folder = FolderOf(cached);
        if (QString why = JudgeFolder(folder, cached.mid(folder.size() + 1), hits); !why.isEmpty())
            return searchedIn(folder, why);
    }
    QStringList system = SystemLibraryFolders();
    if (!program.LibcFolder.isEmpty() && !system.contains(program.LibcFolder))
        system << program.LibcFolder;
    for (const QString& folder : std::as_const(system))
        if (QString why = JudgeFolder(folder, name, hits); !why.isEmpty())
            return searchedIn(folder, why);
    return {};
}

} // namespace

QStringList SystemLibraryFolders()
{
    QStringList folders;
    ReadLdConf(QStringLiteral("/etc/ld.so.conf"), folders, 0);
    folders << QStringLiteral("/lib64") << QStringLiteral("/usr/lib64") << QStringLiteral("/lib") << QStringLiteral("/usr/lib");
    folders.removeDuplicates();
    return folders;
}

TTrustedFile CheckTrustedLibrary(const QString& path)
{
    TTrustedFile out = CheckTrustedFile(path);
    if (!out.Refusal.isEmpty())
        return out;
    const TElf elf = ReadElf(out.RealPath);
    if (elf.Unreadable) {
        out.Refusal = QStringLiteral("не читается, какие библиотеки нужны файлу %1").arg(out.RealPath);
        return out;
    }
    // Not a library of this process: the loader refuses it before any of its code runs.
    if (!elf.Ours)
        return out;
    out.Refusal = TJudge().Judge(out.RealPath, elf);
    return out;
}

TOpenedLibrary OpenTrustedLibrary(const QString& path)
{
    TOpenedLibrary out;
    out.File = CheckTrustedLibrary(path);
    if (!out.File.Refusal.isEmpty())
        return out;
    ::dlerror();
    out.Handle = ::dlopen(QFile::encodeName(out.File.RealPath).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!out.Handle) {
        const char* why = ::dlerror();
        out.LoadError = why ? QString::fromLocal8Bit(why) : QStringLiteral("неизвестная ошибка");
    }
    return out;
}

} // namespace kel::pos
