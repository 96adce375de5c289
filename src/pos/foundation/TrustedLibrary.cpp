#include "TrustedLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cerrno>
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

// A library the loader brings in: DT_NEEDED, or a filter's DT_AUXILIARY or DT_FILTER (the loader
// searches and loads those the same way, and runs their code).
struct TNeed {
    const char* Tag;
    QByteArray Name;
};

struct TElf {
    bool Elf = false;    // an ELF file at all (else the loader refuses it with an error)
    bool Ours = false;   // of this process's class, byte order and machine (else the loader passes over it)
    int OpenError = 0;   // errno of opening it: the loader goes past a file it gets EACCES or ENOENT for
    QString Unreadable;  // ours, but what it needs cannot be read within the bounds: why
    QByteArray SoName;
    QList<TNeed> Needed;   // in the order of the dynamic section, as the loader meets them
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

// The file's loadable segments as the loader maps them, one after another: each segment's file
// pages from the page holding its start, then zeros from its file bytes' end to its memory size's
// (the rest of that page cleared, whole pages of zeros past it). Where two mappings meet on a page
// the later one holds it, as the loader's later mmap does. What the first segment's mapping spans
// beyond its own pages, the loader leaves to the later segments or closes: no byte of it is read.
class TImage {
public:
    TImage(int fd, quint64 fileSize, const std::vector<ElfW(Phdr)>& segments, QString& why) : m_fd(fd), m_fileSize(fileSize)
    {
        const quint64 page = quint64(::getpagesize());
        const auto up = [&](quint64 v) { return (v + page - 1) & ~(page - 1); };
        // Past these the loader's own sums overflow: no mapping it could make.
        constexpr quint64 addressBound = quint64(1) << 62;
        for (const ElfW(Phdr)& s : segments) {
            if (s.p_type != PT_LOAD)
                continue;
            if (s.p_vaddr >= addressBound || s.p_memsz >= addressBound || s.p_filesz >= addressBound || s.p_offset >= addressBound) {
                why = QStringLiteral("загружаемый сегмент по адресу 0x%1 выходит за пределы адресов").arg(s.p_vaddr, 0, 16);
                return;
            }
            const quint64 start = s.p_vaddr & ~(page - 1);
            const quint64 dataEnd = s.p_vaddr + s.p_filesz;
            const quint64 allocEnd = s.p_vaddr + s.p_memsz;
            if (up(dataEnd) > start)
                m_layers.push_back({start, up(dataEnd), qint64(s.p_offset & ~(page - 1))});
            if (allocEnd > dataEnd) {
                const quint64 zeroPage = up(dataEnd);
                if (allocEnd < zeroPage)
                    m_layers.push_back({dataEnd, allocEnd, -1});
                else {
                    m_layers.push_back({dataEnd, zeroPage, -1});
                    if (allocEnd > zeroPage)
                        m_layers.push_back({zeroPage, up(allocEnd), -1});
                }
            }
        }
    }

    // The bytes from address on the image holds without a break, at most limit of them.
    quint64 Run(quint64 address, quint64 limit) const
    {
        quint64 done = 0;
        Walk(address, limit, [&](quint64, quint64 size, qint64) {
            done += size;
            return true;
        });
        return done;
    }

    // size bytes from address, as the image holds them; false when a byte of them is not held.
    bool Read(quint64 address, void* into, quint64 size) const
    {
        auto* out = static_cast<char*>(into);
        quint64 done = 0;
        const bool read = Walk(address, size, [&](quint64, quint64 piece, qint64 offset) {
            if (offset < 0)
                std::memset(out + done, 0, size_t(piece));
            else if (!ReadFile(out + done, piece, offset))
                return false;
            done += piece;
            return true;
        });
        return read && done == size;
    }

private:
    struct TLayer {
        quint64 Start;
        quint64 End;
        qint64 Offset;   // the file offset of Start; -1: zeros
    };

    // The file's bytes; those of the file's last page past its end are zeros (the system fills
    // them so), a page wholly past it the loader cannot read.
    bool ReadFile(char* out, quint64 size, qint64 offset) const
    {
        const quint64 inFile = quint64(offset) < m_fileSize ? std::min(size, m_fileSize - quint64(offset)) : 0;
        if (inFile > 0 && !ReadAt(m_fd, out, qint64(inFile), offset))
            return false;
        std::memset(out + inFile, 0, size_t(size - inFile));
        return true;
    }

    // Calls piece(address, size, file offset or -1) for each stretch from address on, up to limit
    // bytes, that one mapping holds; stops at the first byte none holds. False when piece did.
    template <typename F> bool Walk(quint64 address, quint64 limit, F&& piece) const
    {
        const quint64 page = quint64(::getpagesize());
        const quint64 readable = (m_fileSize + page - 1) & ~(page - 1);
        quint64 at = address;
        quint64 left = std::min(limit, ~quint64(0) - address);
        while (left > 0) {
            // The last mapping holding at, and where a later one takes over.
            size_t holder = m_layers.size();
            for (size_t i = m_layers.size(); i-- > 0;) {
                if (m_layers[i].Start <= at && at < m_layers[i].End) {
                    holder = i;
                    break;
                }
            }
            if (holder == m_layers.size())
                return true;
            const TLayer& l = m_layers[holder];
            quint64 end = l.End;
            for (size_t i = holder + 1; i < m_layers.size(); ++i)
                if (m_layers[i].Start > at && m_layers[i].Start < end)
                    end = m_layers[i].Start;
            qint64 offset = -1;
            if (l.Offset >= 0) {
                const quint64 from = quint64(l.Offset) + (at - l.Start);
                if (from >= readable)
                    return true;
                end = std::min(end, at + (readable - from));
                offset = qint64(from);
            }
            const quint64 size = std::min(end - at, left);
            if (!piece(at, size, offset))
                return false;
            at += size;
            left -= size;
        }
        return true;
    }

    int m_fd;
    quint64 m_fileSize;
    std::vector<TLayer> m_layers;
};

// The dynamic section as the loader reads it: from its address in memory up to DT_NULL (not its
// size in the file, nor its place in the file), within kMaxDynamicBytes. Empty with why set when
// it cannot be.
std::vector<ElfW(Dyn)> ReadDynamic(const TImage& image, const ElfW(Phdr)& dynamic, QString& why)
{
    constexpr quint64 entry = sizeof(ElfW(Dyn));
    const quint64 address = dynamic.p_vaddr;
    if (image.Run(address, entry) < entry) {
        why = QStringLiteral("динамическая секция лежит вне загружаемых сегментов");
        return {};
    }
    std::vector<ElfW(Dyn)> entries;
    // Most libraries end it within its stated size: one read.
    quint64 chunk = std::max<quint64>(dynamic.p_filesz, 64 * entry);
    for (quint64 done = 0;;) {
        const quint64 room = quint64(kMaxDynamicBytes) - done;
        const quint64 count = image.Run(address + done, std::min(chunk, room)) / entry;
        if (count == 0) {
            if (room < entry && image.Run(address + done, entry) >= entry)
                why = QStringLiteral("динамическая секция длиннее %1 байт").arg(kMaxDynamicBytes);
            else
                why = QStringLiteral("динамическая секция не кончается DT_NULL");
            return {};
        }
        const size_t first = entries.size();
        entries.resize(first + size_t(count));
        if (!image.Read(address + done, entries.data() + first, count * entry)) {
            why = QStringLiteral("динамическая секция не читается");
            return {};
        }
        for (size_t i = first; i < entries.size(); ++i) {
            if (entries[i].d_tag == DT_NULL) {
                entries.resize(i);
                return entries;
            }
        }
        done += count * entry;
        chunk = 64 << 10;
    }
}

TElf ReadElf(const QString& path)
{
    TElf out;
    const TFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) {
        out.OpenError = errno;
        return out;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return out;
    ElfW(Ehdr) header {};
    if (!ReadAt(fd.get(), &header, sizeof header, 0) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
        return out;
    out.Elf = true;
    if (header.e_ident[EI_CLASS] != kOwnClass || header.e_ident[EI_DATA] != kOwnData
        || (OwnMachine() != EM_NONE && header.e_machine != OwnMachine()))
        return out;
    out.Ours = true;
    // Beyond here the loader reads the file as one of its own: what the judge cannot read within
    // its bounds is refused, never passed.
    if (header.e_phentsize != sizeof(ElfW(Phdr))) {
        out.Unreadable = QStringLiteral("размер заголовка программы %1 вместо %2").arg(header.e_phentsize).arg(sizeof(ElfW(Phdr)));
        return out;
    }
    if (header.e_phnum > kMaxHeaders) {
        out.Unreadable = QStringLiteral("заголовков программы %1, больше %2").arg(header.e_phnum).arg(kMaxHeaders);
        return out;
    }
    std::vector<ElfW(Phdr)> segments(header.e_phnum);
    if (!ReadAt(fd.get(), segments.data(), qint64(segments.size() * sizeof(ElfW(Phdr))), qint64(header.e_phoff))) {
        out.Unreadable = QStringLiteral("заголовки программы не читаются");
        return out;
    }
    // The loader takes the last dynamic segment that has a size in the file.
    const ElfW(Phdr)* dynamic = nullptr;
    for (const ElfW(Phdr)& s : segments)
        if (s.p_type == PT_DYNAMIC && s.p_filesz != 0)
            dynamic = &s;
    if (!dynamic)
        return out;   // linked statically: it needs nothing
    const TImage image(fd.get(), quint64(st.st_size), segments, out.Unreadable);
    if (!out.Unreadable.isEmpty())
        return out;
    const std::vector<ElfW(Dyn)> entries = ReadDynamic(image, *dynamic, out.Unreadable);
    if (!out.Unreadable.isEmpty())
        return out;
    ElfW(Addr) strtab = 0;
    quint64 strsz = 0;
    QList<std::pair<const char*, ElfW(Xword)>> needed;
    ElfW(Xword) soname = 0, runpath = 0, rpath = 0;
    bool hasSoName = false;
    for (const ElfW(Dyn)& e : entries) {
        switch (e.d_tag) {
        case DT_STRTAB: strtab = e.d_un.d_ptr; break;
        case DT_STRSZ: strsz = e.d_un.d_val; break;
        case DT_NEEDED: needed.push_back({"DT_NEEDED", e.d_un.d_val}); break;
        case DT_AUXILIARY: needed.push_back({"DT_AUXILIARY", e.d_un.d_val}); break;
        case DT_FILTER: needed.push_back({"DT_FILTER", e.d_un.d_val}); break;
        case DT_SONAME: soname = e.d_un.d_val; hasSoName = true; break;
        case DT_RUNPATH: runpath = e.d_un.d_val; out.HasRunPath = true; break;
        case DT_RPATH: rpath = e.d_un.d_val; out.HasRPath = true; break;
        default: break;
        }
    }
    const bool hadRPath = out.HasRPath;
    out.HasRPath = out.HasRPath && !out.HasRunPath;
    if (needed.isEmpty() && !hasSoName && !out.HasRunPath && !hadRPath)
        return out;
    // The string table as memory holds it once mapped, the whole table.
    if (strsz > quint64(kMaxStringBytes)) {
        out.Unreadable = QStringLiteral("таблица строк динамической секции длиннее %1 байт").arg(kMaxStringBytes);
        return out;
    }
    if (strtab == 0 || strsz == 0 || image.Run(strtab, strsz) < strsz) {
        out.Unreadable = QStringLiteral("таблица строк динамической секции не читается");
        return out;
    }
    QByteArray table(qsizetype(strsz), '\0');
    if (!image.Read(strtab, table.data(), strsz)) {
        out.Unreadable = QStringLiteral("таблица строк динамической секции не читается");
        return out;
    }
    // A string starts inside the table and ends there: the loader reads on past its end.
    const auto text = [&](const char* tag, ElfW(Xword) at, QByteArray& into) {
        const char* end = at < quint64(table.size())
            ? static_cast<const char*>(std::memchr(table.constData() + at, '\0', size_t(quint64(table.size()) - at)))
            : nullptr;
        if (!end) {
            out.Unreadable = QStringLiteral("строка %1 (смещение %2) за концом таблицы строк в %3 байт")
                                 .arg(QLatin1String(tag)).arg(at).arg(table.size());
            return false;
        }
        into = QByteArray(table.constData() + at, end - (table.constData() + at));
        return true;
    };
    for (const auto& [tag, at] : std::as_const(needed)) {
        TNeed need{tag, {}};
        if (!text(tag, at, need.Name))
            return out;
        out.Needed << need;
    }
    if ((hasSoName && !text("DT_SONAME", soname, out.SoName)) || (out.HasRunPath && !text("DT_RUNPATH", runpath, out.RunPath))
        || (out.HasRPath && !text("DT_RPATH", rpath, out.RPath)))
        return out;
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

// The loader's dynamic string tokens put in where the loader puts them: $ORIGIN and $PLATFORM,
// also as ${ORIGIN} and ${PLATFORM}; a bare name only where no letter, digit or '_' follows it
// ("$ORIGINX" is no token to the loader: it keeps the text as written). $LIB and a '$' the loader
// leaves as it is cannot be judged.
struct TExpanded {
    QString Text;
    QString Refusal;
};

TExpanded ExpandTokens(const QString& element, const QString& origin, const QString& what)
{
    // The token's length after the '$' at i, or 0 when it is not that token.
    const auto token = [&](qsizetype i, QLatin1String name) -> qsizetype {
        QStringView rest = QStringView(element).mid(i + 1);
        const bool curly = rest.startsWith(u'{');
        if (curly)
            rest = rest.mid(1);
        if (!rest.startsWith(name))
            return 0;
        const char16_t next = rest.size() > name.size() ? rest.at(name.size()).unicode() : u'\0';
        if (curly)
            return next == u'}' ? name.size() + 2 : 0;
        const bool word = (next >= u'A' && next <= u'Z') || (next >= u'a' && next <= u'z') || (next >= u'0' && next <= u'9')
            || next == u'_';
        return word ? 0 : name.size();
    };
    TExpanded out;
    const QString platform = Program().Platform;
    for (qsizetype i = 0; i < element.size();) {
        if (element.at(i) != u'$') {
            out.Text += element.at(i++);
            continue;
        }
        if (const qsizetype n = token(i, QLatin1String("ORIGIN"))) {
            out.Text += origin;
            i += 1 + n;
        } else if (const qsizetype p = token(i, QLatin1String("PLATFORM")); p && !platform.isEmpty()) {
            out.Text += platform;
            i += 1 + p;
        } else if (token(i, QLatin1String("LIB"))) {
            return {{}, QStringLiteral("путь «%1» (%2) содержит $LIB, который не проверяется").arg(element, what)};
        } else {
            return {{}, QStringLiteral("путь «%1» (%2) содержит «$», который загрузчик не подставляет").arg(element, what)};
        }
    }
    return out;
}

// One element of a search path with the tokens put in; a relative folder (an empty element too:
// the current folder to the loader) cannot be judged.
TSearchFolder Expand(const QString& element, const QString& origin, const QString& what)
{
    const TExpanded folder = ExpandTokens(element, origin, what);
    if (!folder.Refusal.isEmpty())
        return {{}, folder.Refusal};
    if (!folder.Text.startsWith(u'/'))
        return {{}, QStringLiteral("путь «%1» (%2) считается от текущей папки").arg(element, what)};
    return {folder.Text, {}};
}

QString TJudge::Judge(const QString& real, const TElf& elf)
{
    dl_iterate_phdr(AddLoadedName, &m_known);
    m_objects.push_back({real, FolderOf(real), elf, -1});
    m_judged.insert(real);
    // The loader knows the library by its soname while it loads what it needs.
    if (!elf.SoName.isEmpty())
        m_known.insert(elf.SoName);
    for (size_t i = 0; i < m_objects.size(); ++i) {
        const QList<TNeed> needed = m_objects[i].Elf.Needed;
        for (const TNeed& need : needed) {
            // The loader puts the tokens into the name first, with a '/' in it or not.
            const TExpanded expanded = ExpandTokens(QFile::decodeName(need.Name), m_objects[i].Origin, QLatin1String(need.Tag));
            if (!expanded.Refusal.isEmpty())
                return QStringLiteral("библиотека %1 (её требует %2): %3")
                    .arg(QFile::decodeName(need.Name), m_objects[i].Path, expanded.Refusal);
            const QByteArray name = QFile::encodeName(expanded.Text);
            if (m_known.contains(name))
                continue;
            QList<TFound> hits;
            if (QString r = Find(i, name, hits); !r.isEmpty())
                return r;
            QSet<QByteArray> sonames;
            for (const TFound& hit : std::as_const(hits)) {
                if (!hit.Elf.Unreadable.isEmpty())
                    return QStringLiteral("библиотека %1 (её требует %2): не читается, что нужно файлу %3: %4")
                        .arg(QFile::decodeName(name), m_objects[i].Path, hit.Real, hit.Elf.Unreadable);
                if (!hit.Elf.Ours)
                    continue;
                sonames.insert(hit.Elf.SoName);
                if (m_judged.contains(hit.Real))
                    continue;
                m_judged.insert(hit.Real);
                m_objects.push_back({hit.Path, FolderOf(hit.Path), hit.Elf, int(i)});
            }
            // From here on the loader takes what it loaded for the name without a search, when it
            // loaded one: the name, and the soname when every file it could have taken has the
            // same. A name found nowhere, or an auxiliary library (which the loader drops when it
            // fails to load), is searched again where something else needs it.
            if (!sonames.isEmpty() && qstrcmp(need.Tag, "DT_AUXILIARY") != 0) {
                m_known.insert(name);
                if (sonames.size() == 1 && !sonames.begin()->isEmpty())
                    m_known.insert(*sonames.begin());
            }
            if (m_objects.size() > kMaxLibraries)
                return QStringLiteral("нужных ей библиотек больше %1").arg(kMaxLibraries);
        }
    }
    return {};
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

// The subfolders of a folder's glibc-hwcaps the loader opens, by name and in its order: the
// processor levels the C library names for this machine family (its releases and distributions'
// builds together), whether this processor has them or not. The loader opens no other name there.
QStringList HwcapsLevels()
{
#if defined(__x86_64__)
    return {QStringLiteral("x86-64-v4"), QStringLiteral("x86-64-v3"), QStringLiteral("x86-64-v2")};
#elif defined(__aarch64__)
    return {QStringLiteral("atomics")};
#elif defined(__powerpc64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return {QStringLiteral("power11"), QStringLiteral("power10"), QStringLiteral("power9")};
#elif defined(__s390x__)
    return {QStringLiteral("z17"), QStringLiteral("z16"), QStringLiteral("z15"), QStringLiteral("z14"), QStringLiteral("z13")};
#elif defined(__riscv) && __riscv_xlen == 64
    return {QStringLiteral("rva23u64"), QStringLiteral("rva22u64"), QStringLiteral("rva20u64")};
#else
    return {};
#endif
}

// A subfolder the loader may open: a folder, or a link to nothing (another user may make what it
// names, CheckClosedFolder judges who could).
bool MayBeFolder(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0)
        return false;
    if (S_ISDIR(st.st_mode))
        return true;
    if (!S_ISLNK(st.st_mode))
        return false;
    return ::stat(name.constData(), &st) != 0 ? errno == ENOENT || errno == ENOTDIR || errno == ELOOP : S_ISDIR(st.st_mode);
}

// The folder and the subfolders the loader also searches in it, each by a name the loader opens,
// never by a listing (a folder of any size costs the same): glibc-hwcaps, judged before its
// levels, and each level; the older hardware names nested up to three deep (tls, the platform,
// the processor's features).
QStringList TJudge::Places(const QString& folder) const
{
    QStringList places;
    const QString hwcaps = folder + QStringLiteral("/glibc-hwcaps");
    if (MayBeFolder(hwcaps)) {
        places << hwcaps;
        for (const QString& level : HwcapsLevels())
            places << hwcaps + u'/' + level;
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
                if (MayBeFolder(at + u'/' + name))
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
    // A place under a folder this user cannot search is one the loader cannot open (EACCES) and
    // passes over; nobody but root or the user can open it up, so nothing there can be found.
    const TTrustedFile top = CheckClosedFolder(folder);
    if (top.Unsearchable)
        return {};
    if (!top.Refusal.isEmpty())
        return top.Refusal;
    if (top.Missing)
        return {};
    for (const QString& place : Places(folder)) {
        if (place != folder) {
            const TTrustedFile sub = CheckClosedFolder(place);
            if (sub.Unsearchable)
                continue;
            if (!sub.Refusal.isEmpty())
                return sub.Refusal;
            if (sub.Missing)
                continue;
        }
        // Nobody else can add the name to a closed place; a link there may still lead elsewhere.
        const QString candidate = place + u'/' + name;
        struct stat st {};
        if (::lstat(QFile::encodeName(candidate).constData(), &st) != 0)
            continue;
        const TTrustedFile file = CheckSearchedFile(candidate);
        if (!file.Refusal.isEmpty())
            return file.Refusal;
        if (file.Missing)
            continue;   // a link to nothing nobody else can make: the loader goes on as without it
        TElf elf = ReadElf(file.RealPath);
        if (elf.Elf && !elf.Ours)
            continue;   // the loader passes over a library of another machine
        if (elf.OpenError == EACCES || elf.OpenError == ENOENT)
            continue;   // and one it cannot open, the user's rights short (the next one may be planted)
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
        // A path, not a name: the loader opens it as written (its tokens already put in).
        if (!name.startsWith(u'/'))
            return refuse(QStringLiteral("путь «%1» считается от текущей папки").arg(name));
        const TTrustedFile file = CheckSearchedFile(name);
        if (!file.Refusal.isEmpty())
            return refuse(file.Refusal);
        if (file.Missing)
            return {};
        hits.push_back({name, file.RealPath, ReadElf(file.RealPath)});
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
    // dlopen puts the loader's tokens into the path it is given: it would open another file.
    if (out.RealPath.contains(u'$')) {
        out.Refusal = QStringLiteral("путь %1 содержит «$», в который загрузчик подставил бы своё").arg(out.RealPath);
        return out;
    }
    const TElf elf = ReadElf(out.RealPath);
    if (!elf.Unreadable.isEmpty()) {
        out.Refusal = QStringLiteral("не читается, какие библиотеки нужны файлу %1: %2").arg(out.RealPath, elf.Unreadable);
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
