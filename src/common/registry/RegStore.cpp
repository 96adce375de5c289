/*
 * Keeps a tree of named keys and typed values in memory, backed by one JSON file that several
 * processes may share. Reading a key or value first calls refresh(), which loads the file again
 * when its stamp has changed and replays the unsaved operations over the new tree. A write changes
 * the tree at once and queues an Op; flush() takes the lock file, refreshes once more and replaces
 * the file as a whole, so that what others saved meanwhile is kept. An unusable file is moved
 * aside, or saving is blocked until it changes. The public methods are thin layers over Impl.
 */
#include "registry/RegStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QHash>
#include <QLockFile>
#include <QSet>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtDebug>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kel {

namespace {

// The longest a save, or moving a bad file aside, blocks its caller while another process holds
// the lock.
constexpr int kLockTimeoutMs = 10000;
const QString kFormat = QStringLiteral("kel-registry");
// deserialize() accepts exactly this number. Raising it without reading the old layout would make
// existing files count as corrupt and be moved aside.
constexpr int kVersion = 1;

// The type tells which one of str, num and bin holds the data; Dword and Qword share num. The
// unused ones stay at their defaults, which sameData() relies on. A value may have an empty name;
// the methods that list values leave it out.
struct Value {
    QString name;
    RegType type = RegType::None;
    QString str;
    qint64 num = 0;
    QByteArray bin;
};

// Children are held by value in a vector, so a pointer to a Key is good only until a child is
// added to or removed from the list that holds it. The index stores places and not pointers, so it
// stays right when the Key itself is moved.
struct Key {
    QString name;
    std::vector<Value> values;
    std::vector<Key> children;
    // The children's places by case-folded name, made at the first search of a long list and
    // dropped when one goes, so that a key of thousands finds each in constant time.
    mutable QHash<QString, size_t> index;
    // False means the index must not be used; findChild() clears and rebuilds it then.
    mutable bool indexed = false;
};

// One change, described by path and names and not by pointers, so that it can be applied again to
// a tree freshly read from the file.
struct Op {
    enum Kind { SetValue, DeleteValue, CreateKey, DeleteKey, DeleteKeys } kind;
    QStringList path;
    Value value;  // SetValue; DeleteValue uses value.name
    QStringList names;  // DeleteKeys: the sub-keys of path that go
};

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Names are left out: the caller has already matched them without regard to case.
bool sameData(const Value& a, const Value& b)
{
    return a.type == b.type && a.str == b.str && a.num == b.num && a.bin == b.bin;
}

// Empty parts are dropped, so "\A\\B\" gives A and B, and an empty path gives an empty list, which
// stands for the root.
QStringList splitPath(const QString& path)
{
    return path.split(u'\\', Qt::SkipEmptyParts);
}

constexpr size_t kIndexFrom = 16;   // children searched one by one below this

// Returns a pointer into k.children, which the next change of that list may make invalid.
Key* findChild(Key& k, const QString& name)
{
    if (k.children.size() < kIndexFrom) {
        for (Key& c : k.children)
            if (sameName(c.name, name))
                return &c;
        return nullptr;
    }
    // Built only when a long list is searched. Case-folded names make the lookup agree with
    // sameName().
    if (!k.indexed) {
        k.index.clear();
        k.index.reserve(qsizetype(k.children.size()));
        for (size_t i = 0; i < k.children.size(); ++i)
            k.index.insert(k.children[i].name.toCaseFolded(), i);
        k.indexed = true;
    }
    const auto it = k.index.constFind(name.toCaseFolded());
    return it == k.index.cend() ? nullptr : &k.children[*it];
}

// An empty list of parts returns the root itself; a missing level at any depth gives null.
Key* findKey(Key& root, const QStringList& parts)
{
    Key* k = &root;
    for (const QString& part : parts) {
        k = findChild(*k, part);
        if (!k)
            return nullptr;
    }
    return k;
}

// Walks down the path and creates each level that is missing, with the spelling given in the path.
Key& ensureKey(Key& root, const QStringList& parts)
{
    Key* k = &root;
    for (const QString& part : parts) {
        Key* next = findChild(*k, part);
        if (!next) {
            // The push may move the whole vector, so next is taken from back() only afterwards.
            k->children.push_back(Key{part, {}, {}, {}, false});
            // Appending moves no other child's place, so the index is extended here instead of
            // being dropped. Adding thousands of keys one after another would otherwise rebuild it
            // each time.
            if (k->indexed)
                k->index.insert(part.toCaseFolded(), k->children.size() - 1);
            next = &k->children.back();
        }
        k = next;
    }
    return *k;
}

Value* findValue(Key& k, const QString& name)
{
    for (Value& v : k.values)
        if (sameName(v.name, name))
            return &v;
    return nullptr;
}

// Returns whether the thing deleted or changed was there before.
bool apply(Key& root, const Op& op)
{
    switch (op.kind) {
    // Gives true even for a key that was there already; write() filters out that case before it
    // calls apply().
    case Op::CreateKey:
        ensureKey(root, op.path);
        return true;
    case Op::SetValue: {
        Key& k = ensureKey(root, op.path);
        if (Value* v = findValue(k, op.value.name)) {
            // The first spelling of a name is kept: writing "width" over "Width" changes the data
            // and the type, and the name stays "Width".
            const QString keptName = v->name;
            *v = op.value;
            v->name = keptName;
        } else {
            k.values.push_back(op.value);
        }
        return true;
    }
    case Op::DeleteValue: {
        Key* k = findKey(root, op.path);
        if (!k)
            return false;
        for (auto it = k->values.begin(); it != k->values.end(); ++it)
            if (sameName(it->name, op.value.name)) {
                k->values.erase(it);
                return true;
            }
        return false;
    }
    case Op::DeleteKey: {
        // The root has no parent to remove it from, so an empty path deletes nothing.
        if (op.path.isEmpty())
            return false;
        Key* parent = findKey(root, op.path.mid(0, op.path.size() - 1));
        if (!parent)
            return false;
        for (auto it = parent->children.begin(); it != parent->children.end(); ++it)
            if (sameName(it->name, op.path.back())) {
                parent->children.erase(it);
                // Every child behind the erased one has moved up by one, so the stored places no
                // longer fit.
                parent->indexed = false;
                return true;
            }
        return false;
    }
    case Op::DeleteKeys: {
        Key* parent = findKey(root, op.path);
        if (!parent)
            return false;
        // The names go into a set, so the children are passed over once however many names are
        // given. The result is true when at least one of them was there.
        QSet<QString> gone;
        for (const QString& n : op.names)
            gone.insert(n.toCaseFolded());
        const size_t before = parent->children.size();
        std::erase_if(parent->children, [&gone](const Key& c) { return gone.contains(c.name.toCaseFolded()); });
        if (parent->children.size() == before)
            return false;
        parent->indexed = false;
        return true;
    }
    }
    return false;
}

// ---- file format ----------------------------------------------------------------------

QString typeName(RegType t)
{
    // These words are the file format: fromJson() compares with the same literals, so both places
    // must change together. None has no word, and fromJson() refuses a value of that type.
    switch (t) {
    case RegType::String: return QStringLiteral("sz");
    case RegType::Dword: return QStringLiteral("dword");
    case RegType::Qword: return QStringLiteral("qword");
    case RegType::Binary: return QStringLiteral("binary");
    case RegType::None: break;
    }
    return {};
}

// QByteArray::fromHex() skips characters that are not hex digits, so damaged text would be read as
// other bytes without this check. Empty text passes and stands for empty data.
bool isHex(const QString& s)
{
    if (s.size() % 2)
        return false;
    for (QChar c : s)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return false;
    return true;
}

// Strict: anything unexpected makes the whole file "corrupt" so it is kept, not rewritten
// with the parts we did not understand dropped.
bool fromJson(const QJsonValue& jk, Key& k, bool isRoot, QString* why)
{
    // Stores the reason and gives false, so that each check can leave in one statement.
    auto bad = [why](const QString& w) {
        *why = w;
        return false;
    };
    if (!jk.isObject())
        return bad(QStringLiteral("a key is not an object"));
    const QJsonObject o = jk.toObject();
    const QJsonValue name = o.value(QStringLiteral("name"));
    if (!name.isString())
        return bad(QStringLiteral("a key has no name"));
    k.name = name.toString();
    // Such a sub-key could not be reached: splitPath() cuts at the backslash and drops empty
    // parts. The root's name is not checked, and deserialize() clears it.
    if (!isRoot && (k.name.isEmpty() || k.name.contains(u'\\')))
        return bad(QStringLiteral("invalid key name \"%1\"").arg(k.name));

    const QJsonValue values = o.value(QStringLiteral("values"));
    // A missing list is fine, since appendKey() leaves out empty ones; a list of any other kind is
    // not.
    if (!values.isUndefined() && !values.isArray())
        return bad(QStringLiteral("values of key \"%1\" are not a list").arg(k.name));
    for (const QJsonValue& jvv : values.toArray()) {
        const QJsonObject jv = jvv.toObject();
        const QJsonValue vname = jv.value(QStringLiteral("name"));
        const QString type = jv.value(QStringLiteral("type")).toString();
        const QJsonValue data = jv.value(QStringLiteral("data"));
        if (!jvv.isObject() || !vname.isString())
            return bad(QStringLiteral("a value of key \"%1\" has no name").arg(k.name));
        Value v;
        v.name = vname.toString();
        bool ok = false;
        if (type == QLatin1String("sz") && data.isString()) {
            v.type = RegType::String;
            v.str = data.toString();
            ok = true;
        } else if (type == QLatin1String("dword") && data.isDouble()) {
            const double d = data.toDouble();
            v.type = RegType::Dword;
            v.num = qint64(d);
            // JSON numbers arrive as doubles, so the number must survive the trip to an integer
            // and fit 32 bits: 1.5 becomes 1, differs from it and is refused.
            ok = d == double(v.num) && v.num >= INT32_MIN && v.num <= INT32_MAX;
        } else if (type == QLatin1String("qword") && data.isString()) {
            v.type = RegType::Qword;
            // ok becomes false for text that is not a whole decimal number or does not fit 64
            // bits.
            v.num = data.toString().toLongLong(&ok, 10);
        } else if (type == QLatin1String("binary") && data.isString() && isHex(data.toString())) {
            v.type = RegType::Binary;
            v.bin = QByteArray::fromHex(data.toString().toLatin1());
            ok = true;
        }
        if (!ok)
            return bad(QStringLiteral("value \"%1\" of key \"%2\" is malformed").arg(v.name, k.name));
        // Two names that differ only in case count as the same one. Later lookups would find just
        // the first, so the file is refused.
        if (findValue(k, v.name))
            return bad(QStringLiteral("value \"%1\" of key \"%2\" appears twice").arg(v.name, k.name));
        k.values.push_back(std::move(v));
    }

    const QJsonValue keys = o.value(QStringLiteral("keys"));
    if (!keys.isUndefined() && !keys.isArray())
        return bad(QStringLiteral("subkeys of key \"%1\" are not a list").arg(k.name));
    // A set instead of findValue()'s kind of search, because a key may have thousands of children.
    QSet<QString> seen;
    for (const QJsonValue& jc : keys.toArray()) {
        Key c;
        // The reason set at the deepest level is passed up unchanged, and the whole read stops.
        if (!fromJson(jc, c, false, why))
            return false;
        const QString folded = c.name.toCaseFolded();
        if (seen.contains(folded))
            return bad(QStringLiteral("key \"%1\" appears twice").arg(c.name));
        seen.insert(folded);
        k.children.push_back(std::move(c));
    }
    return true;
}

// The file written straight, without a document tree: a journal of thousands of keys is saved
// at every card operation. The same JSON deserialize reads (and any JSON reader).
void appendJsonString(QByteArray& out, const QString& text)
{
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    for (const char ch : utf8) {
        // Bytes of multi-byte UTF-8 characters are negative where char is signed and would pass
        // the test for control characters below. As unsigned they are copied through as they are.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

// Each depth is two blanks. A child sits in the list four blanks further in, hence depth + 2 in
// the recursive call. Empty lists are left out altogether, which fromJson() reads as empty.
void appendKey(QByteArray& out, const Key& k, int depth)
{
    const QByteArray pad(2 * depth, ' ');
    out += "{\n" + pad + "  \"name\": ";
    appendJsonString(out, k.name);
    if (!k.values.empty()) {
        out += ",\n" + pad + "  \"values\": [";
        bool first = true;
        for (const Value& v : k.values) {
            out += first ? "\n" : ",\n";
            first = false;
            out += pad + "    {\"name\": ";
            appendJsonString(out, v.name);
            out += ", \"type\": ";
            appendJsonString(out, typeName(v.type));
            out += ", \"data\": ";
            switch (v.type) {
            case RegType::String: appendJsonString(out, v.str); break;
            case RegType::Dword: out += QByteArray::number(v.num); break;
            // Decimal text: a JSON number is a double and would round 64-bit values.
            case RegType::Qword: out += '"' + QByteArray::number(v.num) + '"'; break;
            case RegType::Binary: out += '"' + v.bin.toHex() + '"'; break;
            case RegType::None: out += "null"; break;
            }
            out += '}';
        }
        out += "\n" + pad + "  ]";
    }
    if (!k.children.empty()) {
        out += ",\n" + pad + "  \"keys\": [";
        bool first = true;
        for (const Key& c : k.children) {
            out += first ? "\n" : ",\n";
            first = false;
            out += pad + "    ";
            appendKey(out, c, depth + 2);
        }
        out += "\n" + pad + "  ]";
    }
    out += "\n" + pad + "}";
}

// The head written here has to match what deserialize() checks: the format word, the version and
// the root key.
QByteArray serialize(const Key& root)
{
    QByteArray out;
    out.reserve(64 * 1024);
    out += "{\n  \"format\": ";
    appendJsonString(out, kFormat);
    out += ",\n  \"version\": " + QByteArray::number(kVersion) + ",\n  \"root\": ";
    appendKey(out, root, 1);
    out += "\n}\n";
    return out;
}

// Fills root only when the whole text was accepted; on failure root stays as it was and why holds
// the reason.
bool deserialize(const QByteArray& bytes, Key& root, QString* why)
{
    // root is not touched here, so the caller must pass an empty Key, as reload() does.
    if (bytes.trimmed().isEmpty())
        return true;  // an empty file is an empty store
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError) {
        *why = QStringLiteral("%1 at offset %2").arg(err.errorString()).arg(err.offset);
        return false;
    }
    // object() of a document that is not an object is empty, so looking up the format before
    // isObject() is tested does no harm.
    const QJsonObject o = doc.object();
    if (!doc.isObject() || o.value(QStringLiteral("format")).toString() != kFormat) {
        *why = QStringLiteral("not a settings file");
        return false;
    }
    if (o.value(QStringLiteral("version")).toInt(-1) != kVersion) {
        *why = QStringLiteral("unknown version %1").arg(o.value(QStringLiteral("version")).toVariant().toString());
        return false;
    }
    // Parsed into a key of its own first, so a fault found half-way leaves no half-filled tree
    // behind.
    Key parsed;
    if (!fromJson(o.value(QStringLiteral("root")), parsed, true, why))
        return false;
    parsed.name.clear();
    root = std::move(parsed);
    return true;
}

// ---- change detection -----------------------------------------------------------------

// Identity of the file last read. Writers replace the file by rename, so a new inode means
// new content; the old inode cannot be reused while we keep it open.
struct Stamp {
    // A default Stamp stands for "no file"; two of them are equal, so a file that stays missing is
    // not looked for again by reload().
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};

    static Stamp of(const struct stat& st)
    {
        Stamp s;
        s.exists = true;
        s.dev = st.st_dev;
        s.ino = st.st_ino;
        s.size = st.st_size;
        s.mtime = st.st_mtim;
        s.ctime = st.st_ctim;
        return s;
    }
    bool operator==(const Stamp& o) const
    {
        if (exists != o.exists)
            return false;
        if (!exists)
            return true;
        // Size and times catch a file edited in place, where the inode stays the same. The ctime
        // also moves when only the permissions change, so an unreadable file that is made readable
        // is noticed.
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec
               && mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec
               && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

// A missing file gives an empty Stamp; any other stat() failure sets *errorOut.
Stamp statPath(const QByteArray& path, int* errorOut = nullptr)
{
    struct stat st {};
    if (::stat(path.constData(), &st) == 0)
        return Stamp::of(st);
    // The returned stamp then looks like that of a missing file; a caller that must tell the two
    // apart has to check errorOut.
    if (errorOut && errno != ENOENT)
        *errorOut = errno;
    return {};
}

bool readAllFd(int fd, QByteArray& out)
{
    out.clear();
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0)
            return true;
        if (n < 0) {
            // A signal interrupted the read before any data came, so it is simply repeated.
            if (errno == EINTR)
                continue;
            return false;
        }
        out.append(buf, n);
    }
}

// Creates every missing folder level as 0700.
bool makePrivateDir(const QString& dir)
{
    // Calls itself for the parent until it meets a folder that exists. Folders already there keep
    // their permissions.
    QFileInfo info(dir);
    if (info.isDir())
        return true;
    const QString parent = info.absolutePath();
    if (parent != info.absoluteFilePath() && !makePrivateDir(parent))
        return false;
    // When mkdir fails, the folder is looked for once more, since another process may have made it
    // in the meantime.
    return QDir().mkdir(info.absoluteFilePath(),
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
           || QFileInfo(dir).isDir();
}

QString errnoText(int e)
{
    return QString::fromLocal8Bit(std::strerror(e));
}

RegFault faultOf(int e)
{
    switch (e) {
    case EROFS:
    case EACCES:
    case EPERM: return RegFault::ReadOnly;
    case ENOSPC:
    case EDQUOT: return RegFault::NoSpace;
    default: return RegFault::Other;
    }
}

// Why nothing can be saved in dir: a small file made, written, synced and removed there as the
// save would. 0 when that works.
int probeFolder(const QString& dir)
{
    // mkstemp() writes the final name over the X's, so the buffer must be writable and holds the
    // real name for unlink() afterwards.
    QByteArray name = QFile::encodeName(dir + QStringLiteral("/.kel-reg-probe-XXXXXX"));
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return errno;
    int e = 0;
    // As much as a small settings file: a full disk refuses the data, not always the name.
    static const char block[4096] = {};
    for (;;) {
        const ssize_t n = ::write(fd, block, sizeof block);
        if (n >= 0)
            break;
        if (errno != EINTR) {
            e = errno;
            break;
        }
    }
    // Some file systems allot space only when data is synced, so a full disk or a used-up quota
    // may show up here and not at write(). The cause is kept in e before close() and unlink() can
    // change errno.
    if (e == 0 && ::fsync(fd) != 0)
        e = errno;
    ::close(fd);
    ::unlink(name.constData());
    return e;
}

} // namespace

// ---- the store --------------------------------------------------------------------------

struct RegStore::Impl {
    // Empty when there is no configuration folder; the store then works in memory only and every
    // save of a change fails.
    QString path;
    QByteArray nativePath;
    bool flushEach = true;
    QString lastError;
    // Describes the last attempt to save: set when flush() fails and back to None when one
    // succeeds. lastError is not cleared by a success.
    RegFault fault = RegFault::None;
    // Goes up with each change made here and each time the tree is replaced by a fresh read, even
    // if the content turns out the same.
    quint64 changes = 0;

    // The file's content with all pending operations already applied.
    Key root;
    // Changes not yet in the file, in the order they were made. They stay here after a failed
    // save, so the next one tries them again.
    std::vector<Op> pending;
    // False makes the next refresh() read the file whatever its stamp says.
    bool loaded = false;
    Stamp stamp;      // of the file root was read from
    int heldFd = -1;  // that file, kept open so its inode stays unique
    bool blocked = false;  // the file could be neither read nor moved aside: never overwrite it

    explicit Impl(QString p) : path(std::move(p)), nativePath(QFile::encodeName(path)) {}
    ~Impl()
    {
        if (heldFd >= 0)
            ::close(heldFd);
    }

    void fail(const QString& what, bool warn = true)
    {
        lastError = what;
        if (warn)
            qWarning().noquote() << "settings store" << path << ":" << what;
    }

    // Takes over the descriptor and closes the one held before; -1 goes with a missing or unusable
    // file. The stamp must describe that same file, because refresh() compares with it.
    void hold(int fd, const Stamp& s)
    {
        if (heldFd >= 0)
            ::close(heldFd);
        heldFd = fd;
        stamp = s;
    }

    // Puts our unsaved changes on top of a tree just read. If another process saved Height while
    // our Width is still pending, the result has both. Where both changed the same value, ours
    // wins. Deleting something already gone is no error, so the results of apply() are ignored.
    void replay()
    {
        for (const Op& op : pending)
            apply(root, op);
    }

    // Reads the file if it changed since the last read (always on the first call).
    // Returns false when the file could not be consulted; the memory state stays usable.
    bool refresh(bool haveLock)
    {
        if (path.isEmpty()) {
            // blocked doubles as a mark that this was reported, so the warning comes once and not
            // at every read.
            if (!blocked)
                fail(QStringLiteral("no file name (no configuration folder?)"));
            blocked = true;
            return false;
        }
        if (loaded) {
            int err = 0;
            const Stamp now = statPath(nativePath, &err);
            // A stat() error also gives an empty stamp, which would match the stamp of a missing
            // file; err keeps the two apart.
            if (now == stamp && !err)
                return true;
        }
        return reload(haveLock);
    }

    // haveLock says that the caller already holds the lock file. setAside() would otherwise wait
    // for a lock that its own process holds.
    bool reload(bool haveLock)
    {
        // A round is repeated only when setAside() finds that the file was replaced after we
        // looked at it. Three rounds keep a busy file from holding the caller here for good.
        for (int attempt = 0; attempt < 3; ++attempt) {
            const int fd = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                const int e = errno;
                if (e == ENOENT) {
                    // No file is the normal first start and not a fault: the tree starts empty,
                    // and the empty stamp lets refresh() notice when a file appears.
                    root = Key{};
                    ++changes;
                    hold(-1, Stamp{});
                    blocked = false;
                    loaded = true;
                    replay();
                    return true;
                }
                // The tree, the stamp and the pending operations stay untouched, so readers go on
                // with what was read last.
                if (e != EACCES && e != EPERM) {
                    fail(QStringLiteral("cannot open: %1").arg(errnoText(e)));
                    return false;  // maybe passing (EMFILE, EIO): try again next time
                }
                // The file cannot be opened, so its stamp is taken by path, which needs no right
                // to read the file itself.
                const Stamp bad = statPath(nativePath);
                if (setAside(bad, QStringLiteral("cannot be read: %1").arg(errnoText(e)), haveLock))
                    return true;
                continue;
            }
            struct stat st {};
            QByteArray bytes;
            // The stamp is taken before the content. If the file is changed during the read, its
            // later stamp differs from this one and the next refresh() reads it again; the other
            // order could hide that change.
            if (::fstat(fd, &st) != 0 || !readAllFd(fd, bytes)) {
                const int e = errno;
                ::close(fd);
                fail(QStringLiteral("cannot read: %1").arg(errnoText(e)));
                return false;
            }
            Key parsed;
            QString why;
            if (deserialize(bytes, parsed, &why)) {
                root = std::move(parsed);
                ++changes;
                // The descriptor stays open from here on and belongs to hold(); the other ways out
                // of this block close it.
                hold(fd, Stamp::of(st));
                blocked = false;
                loaded = true;
                replay();
                return true;
            }
            ::close(fd);
            if (setAside(Stamp::of(st), QStringLiteral("is corrupt (%1)").arg(why), haveLock))
                return true;
        }
        return false;
    }

    // Moves a bad file out of the way (only if it is still the one we looked at) and
    // starts empty. Returns false when the file changed meanwhile and should be read again.
    bool setAside(const Stamp& bad, const QString& why, bool haveLock)
    {
        // Locked only when the caller does not hold the lock already; the destructor releases it
        // at every return.
        QLockFile lock(path + QStringLiteral(".lock"));
        if (!haveLock && !lock.tryLock(kLockTimeoutMs)) {
            startEmptyBlocked(bad, why + QStringLiteral("; the lock is busy, so it is left in place"));
            return true;
        }
        // Checked again under the lock: another process may have moved the bad file away or saved
        // a good one while we waited, and that one must not be renamed.
        if (!(statPath(nativePath) == bad))
            return false;
        const QString base = path + QStringLiteral(".corrupt-")
                             + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
        QString aside = base;
        // rename() replaces an existing target without asking, so a free name is searched: the
        // base name, then the same with ~1, ~2 and so on.
        for (int n = 1; QFileInfo::exists(aside); ++n)
            aside = base + u'~' + QString::number(n);
        if (::rename(nativePath.constData(), QFile::encodeName(aside).constData()) != 0) {
            startEmptyBlocked(bad, why + QStringLiteral("; cannot move it aside: ") + errnoText(errno));
            return true;
        }
        root = Key{};
        ++changes;
        // The path is free now, so the state is that of a missing file and the next save makes a
        // new one.
        hold(-1, Stamp{});
        blocked = false;
        loaded = true;
        replay();
        fail(QStringLiteral("the file %1; it was kept as %2 and the settings start empty").arg(why, aside));
        return true;
    }

    void startEmptyBlocked(const Stamp& bad, const QString& why)
    {
        root = Key{};
        ++changes;
        // With the bad file's own stamp stored, refresh() finds nothing new and does not parse it,
        // or wait for the lock, at every read. Once the file changes, reload() runs again and
        // clears blocked if it succeeds. Writes made until then stay in pending.
        hold(-1, bad);  // read again only once it changes
        blocked = true;
        loaded = true;
        replay();
        fail(QStringLiteral("the file %1; settings are not saved until it is fixed").arg(why));
    }

    // A save that failed: the cause found by trying the folder (and the file) as the save does.
    bool cannotSave(const QString& what, const QString& dir)
    {
        // The failed step often gives only a text and no error number, so the cause is found by
        // repeating the work on a small file. If the folder turns out fine, the settings file
        // itself is tested; one that does not exist yet is no obstacle.
        int e = probeFolder(dir);
        if (e == 0 && ::access(nativePath.constData(), W_OK) != 0 && errno != ENOENT)
            e = errno;
        fault = e ? faultOf(e) : RegFault::Other;
        switch (fault) {
        case RegFault::ReadOnly: fail(QStringLiteral("%1: the folder %2 or the file is read-only (%3)").arg(what, dir, errnoText(e))); break;
        case RegFault::NoSpace: fail(QStringLiteral("%1: no space left in the folder %2 (%3)").arg(what, dir, errnoText(e))); break;
        default: fail(e ? QStringLiteral("%1: %2").arg(what, errnoText(e)) : what); break;
        }
        // Gives false in every case, so that flush() can return the call directly.
        return false;
    }

    // Writes the whole tree to the file. Each way to fail leaves pending as it is and sets fault
    // and lastError, and the destructor of the lock object frees the lock on every path.
    bool flush()
    {
        if (pending.empty())
            return true;
        if (path.isEmpty()) {
            fault = RegFault::Other;
            fail(QStringLiteral("no file name (no configuration folder?)"));
            return false;
        }
        const QString dir = QFileInfo(path).absolutePath();
        // The folder itself is missing here, so its parent is the one to examine for the cause.
        if (!makePrivateDir(dir))
            return cannotSave(QStringLiteral("cannot create folder %1").arg(dir), QFileInfo(dir).absolutePath());
        QLockFile lock(path + QStringLiteral(".lock"));
        if (!lock.tryLock(kLockTimeoutMs)) {
            // This error means that someone else holds the lock; other errors mean the lock file
            // could not be made, which points to the folder.
            if (lock.error() == QLockFile::LockFailedError) {
                qint64 pid = 0;
                QString host, app;
                lock.getLockInfo(&pid, &host, &app);
                fault = RegFault::Locked;
                fail(QStringLiteral("the file is locked by another program (%1, process %2)").arg(app).arg(pid));
                return false;
            }
            return cannotSave(QStringLiteral("cannot make the lock file %1.lock").arg(path), dir);
        }
        // Reads what others have saved since our last look and replays pending over it. Without
        // this step, made under the lock, writing our tree would wipe out their changes.
        if (!refresh(true)) {
            fault = RegFault::Other;
            return false;
        }
        // refresh() succeeds in this state too, as the tree in memory is usable, so the flag has
        // to be tested on its own before anything is written.
        if (blocked) {
            fault = RegFault::Other;
            fail(lastError);
            return false;
        }
        // QSaveFile writes to a temporary file and renames it over the old one in commit(), so a
        // reader sees either the old content or the new, and a failed write leaves the old file in
        // place.
        QSaveFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return cannotSave(QStringLiteral("cannot write: %1").arg(f.errorString()), dir);
        // Readable and writable by the owner only, in line with the 0700 folders.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        const QByteArray bytes = serialize(root);
        if (f.write(bytes) != bytes.size() || !f.commit())
            return cannotSave(QStringLiteral("cannot write: %1").arg(f.errorString()), dir);
        // Takes the stamp of the file just written, still under the lock, so that our own save is
        // not taken for someone else's change at the next refresh().
        const int fd = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0) {
            hold(fd, Stamp::of(st));
        } else {
            if (fd >= 0)
                ::close(fd);
            loaded = false;  // read it back next time
        }
        // Cleared only after commit() succeeded: the file now contains these changes.
        pending.clear();
        fault = RegFault::None;
        return true;
    }

    // The single way in for all changes. True means saved, queued when flushEach is off, or
    // nothing to do; existed tells a delete whether it found its target.
    bool write(Op op, bool* existed = nullptr)
    {
        // The result is ignored on purpose: when the file cannot be read, the change is still made
        // in memory and queued.
        refresh(false);
        if (op.kind == Op::CreateKey && findKey(root, op.path))
            return true;
        // The same data again causes no write to the disk. Changes left over from a failed save
        // are tried again here, though, unless saving is left to the caller.
        if (op.kind == Op::SetValue)
            if (Key* k = findKey(root, op.path))
                if (const Value* v = findValue(*k, op.value.name); v && sameData(*v, op.value))
                    return flushEach && !pending.empty() ? flush() : true;  // rewritten unchanged: no save
        const bool was = apply(root, op);
        if (was)
            ++changes;
        if (existed)
            *existed = was;
        if (!was)
            return true;  // deleting what is not there changes nothing
        // Queued before flush() runs, because flush() may read the file again and rebuild the
        // tree; a change not in pending would be lost there.
        pending.push_back(std::move(op));
        return flushEach ? flush() : true;
    }

    // The pointer leads into the tree and is good only until the next refresh or write, so callers
    // copy what they need at once.
    const Value* value(const QString& keyPath, const QString& name)
    {
        refresh(false);
        Key* k = findKey(root, splitPath(keyPath));
        return k ? findValue(*k, name) : nullptr;
    }
};

// Nothing is read here; the file is opened at the first access to a key or value.
RegStore::RegStore(const QString& program) : d(std::make_unique<Impl>(pathForProgram(program))) {}

RegStore::RegStore(RegFile file) : d(std::make_unique<Impl>(std::move(file.path))) {}

RegStore::~RegStore()
{
    // The last chance for changes queued with flushEach off or left by a failed save. A destructor
    // cannot report a failure to its caller, so it goes to the log.
    if (!d->pending.empty() && !d->flush())
        qWarning().noquote() << "settings store" << d->path << ": unsaved settings lost:" << d->lastError;
}

QString RegStore::pathForProgram(const QString& program)
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty() || program.isEmpty())
        return {};
    return base + QStringLiteral("/kel/") + program + QStringLiteral(".reg");
}

QString RegStore::pathForProgram(const QString& program, const QString& configured, const QString& base_dir)
{
    if (configured.trimmed().isEmpty())
        return pathForProgram(program);
    // A relative path counts from base_dir and an absolute one is used as it is: "conf/a.reg" with
    // "/opt/app" gives "/opt/app/conf/a.reg".
    return QDir::cleanPath(QDir(base_dir).absoluteFilePath(configured.trimmed()));
}

QString RegStore::fileName() const { return d->path; }
// Switching this on saves nothing by itself; queued changes go out with the next write, with
// flush() or at destruction.
void RegStore::setFlushEachWrite(bool on) { d->flushEach = on; }
bool RegStore::flushEachWrite() const { return d->flushEach; }
bool RegStore::hasPendingWrites() const { return !d->pending.empty(); }
bool RegStore::flush() { return d->flush(); }
QString RegStore::lastError() const { return d->lastError; }
RegFault RegStore::lastFault() const { return d->fault; }

// Refreshes first, so changes saved by other processes are counted too. A caller can keep the
// number and read its settings again when it differs.
quint64 RegStore::changeCount() const
{
    d->refresh(false);
    return d->changes;
}

bool RegStore::keyExists(const QString& path) const
{
    d->refresh(false);
    return findKey(d->root, splitPath(path)) != nullptr;
}

bool RegStore::createKey(const QString& path)
{
    return d->write(Op{Op::CreateKey, splitPath(path), {}});
}

// True only when the key was there and the save, if one was due, succeeded. After a failed save
// the key is already gone from memory and its deletion stays queued.
bool RegStore::deleteKey(const QString& path)
{
    const QStringList parts = splitPath(path);
    if (parts.isEmpty()) {
        // Sets lastError without a log line.
        d->fail(QStringLiteral("refusing to delete the root key"), false);
        return false;
    }
    bool existed = false;
    const bool saved = d->write(Op{Op::DeleteKey, parts, {}}, &existed);
    return existed && saved;
}

bool RegStore::deleteSubKeys(const QString& path, const QStringList& names)
{
    if (names.isEmpty())
        return false;
    // One Op for the whole list means one save, where deleting the names one by one would write
    // the file for each.
    Op op{Op::DeleteKeys, splitPath(path), {}, names};
    bool existed = false;
    const bool saved = d->write(std::move(op), &existed);
    return existed && saved;
}

QStringList RegStore::subKeys(const QString& path) const
{
    d->refresh(false);
    QStringList out;
    if (const Key* k = findKey(d->root, splitPath(path)))
        for (const Key& c : k->children)
            out.append(c.name);
    return out;
}

QStringList RegStore::valueNames(const QString& path) const
{
    d->refresh(false);
    QStringList out;
    if (const Key* k = findKey(d->root, splitPath(path)))
        for (const Value& v : k->values)
            if (!v.name.isEmpty())
                out.append(v.name);
    return out;
}

// Copies all sub-keys with their values after a single refresh, so the result is one consistent
// state and a long list does not cost a look at the file for each value.
QList<RegSubKey> RegStore::readSubKeys(const QString& path) const
{
    d->refresh(false);
    QList<RegSubKey> out;
    const Key* k = findKey(d->root, splitPath(path));
    if (!k)
        return out;
    out.reserve(qsizetype(k->children.size()));
    for (const Key& c : k->children) {
        RegSubKey sub;
        sub.name = c.name;
        sub.values.reserve(qsizetype(c.values.size()));
        for (const Value& v : c.values) {
            // The unnamed value is left out, as in valueNames().
            if (v.name.isEmpty())
                continue;
            switch (v.type) {
            case RegType::String: sub.values.append({v.name, v.str}); break;
            case RegType::Dword:
            case RegType::Qword: sub.values.append({v.name, QString::number(v.num)}); break;
            default: break;   // readString gives no text for these
            }
        }
        out.append(std::move(sub));
    }
    return out;
}

QString RegSubKey::value(const QString& valueName, const QString& def) const
{
    for (const auto& [n, v] : values)
        if (sameName(n, valueName))
            return v;
    return def;
}

bool RegStore::valueExists(const QString& path, const QString& name) const
{
    return d->value(path, name) != nullptr;
}

RegType RegStore::valueType(const QString& path, const QString& name) const
{
    const Value* v = d->value(path, name);
    return v ? v->type : RegType::None;
}

// Numbers are given as decimal text; binary data, like a missing value, gives def.
QString RegStore::readString(const QString& path, const QString& name, const QString& def) const
{
    const Value* v = d->value(path, name);
    if (!v)
        return def;
    switch (v->type) {
    case RegType::String: return v->str;
    case RegType::Dword:
    case RegType::Qword: return QString::number(v->num);
    default: return def;
    }
}

namespace {
// Lets numbers stored as text be read as numbers: " 42 " gives 42, while "12abc" and "0x10" give
// nothing, so the readers fall back to their default.
std::optional<qint64> asInteger(const Value* v)
{
    if (!v)
        return std::nullopt;
    switch (v->type) {
    case RegType::Dword:
    case RegType::Qword: return v->num;
    case RegType::String: {
        bool ok = false;
        const qint64 n = v->str.trimmed().toLongLong(&ok, 10);
        return ok ? std::optional<qint64>(n) : std::nullopt;
    }
    default: return std::nullopt;
    }
}
} // namespace

qint64 RegStore::readInt64(const QString& path, const QString& name, qint64 def) const
{
    return asInteger(d->value(path, name)).value_or(def);
}

qint32 RegStore::readInt(const QString& path, const QString& name, qint32 def) const
{
    const auto n = asInteger(d->value(path, name));
    // A number outside 32 bits gives def and is not cut down: 3000000000 would otherwise turn
    // negative.
    return n && *n >= INT32_MIN && *n <= INT32_MAX ? qint32(*n) : def;
}

bool RegStore::readBool(const QString& path, const QString& name, bool def) const
{
    const auto n = asInteger(d->value(path, name));
    // Any number other than 0 is true, -1 included. Text such as "true" is not a number and gives
    // def.
    return n ? *n != 0 : def;
}

QByteArray RegStore::readBinary(const QString& path, const QString& name, const QByteArray& def) const
{
    const Value* v = d->value(path, name);
    // No conversion here: a value of another type gives def.
    return v && v->type == RegType::Binary ? v->bin : def;
}

// The new type replaces the old one along with the data, so writing text over a number makes the
// value a String; the other write methods work the same way.
bool RegStore::writeString(const QString& path, const QString& name, const QString& value)
{
    Value v;
    v.name = name;
    v.type = RegType::String;
    v.str = value;
    return d->write(Op{Op::SetValue, splitPath(path), std::move(v)});
}

bool RegStore::writeInt(const QString& path, const QString& name, qint32 value)
{
    Value v;
    v.name = name;
    v.type = RegType::Dword;
    v.num = value;
    return d->write(Op{Op::SetValue, splitPath(path), std::move(v)});
}

// Stored as Qword even when the number is small. The type is part of sameData(), so writing 5 here
// over a Dword 5 counts as a change and is saved.
bool RegStore::writeInt64(const QString& path, const QString& name, qint64 value)
{
    Value v;
    v.name = name;
    v.type = RegType::Qword;
    v.num = value;
    return d->write(Op{Op::SetValue, splitPath(path), std::move(v)});
}

bool RegStore::writeBool(const QString& path, const QString& name, bool value)
{
    // Stored as a Dword of 1 or 0, which readInt() can read as well.
    return writeInt(path, name, value ? 1 : 0);
}

bool RegStore::writeBinary(const QString& path, const QString& name, const QByteArray& value)
{
    Value v;
    v.name = name;
    v.type = RegType::Binary;
    v.bin = value;
    return d->write(Op{Op::SetValue, splitPath(path), std::move(v)});
}

// The result follows the rule of deleteKey(): found and saved. The key stays even when its last
// value goes.
bool RegStore::deleteValue(const QString& path, const QString& name)
{
    Value v;
    v.name = name;
    bool existed = false;
    const bool saved = d->write(Op{Op::DeleteValue, splitPath(path), std::move(v)}, &existed);
    return existed && saved;
}

} // namespace kel
