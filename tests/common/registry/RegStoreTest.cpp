/*
 * Exercises RegStore, a registry-like tree of keys and typed values kept in one JSON file, mostly
 * by writing through one store and reading through a second one on the same file. That second
 * store shows what really reached the disk and how stores that share a file see each other's
 * changes, be they in one thread, several threads or several processes. By default a write is
 * saved at once; with that switched off it stays pending until flush or destruction. Damaged
 * files, refused saves and a full disk are staged on purpose, to check that the cause is told and
 * that neither the old bytes nor the new value are lost.
 */
#include "ReadOnlyFolder.h"
#include "registry/RegStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLockFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>
#include <vector>

using kel::RegFault;
using kel::RegFile;
using kel::RegStore;
using kel::RegType;

namespace {

// Keys are written as backslash-separated paths from an unnamed root.
const QString kScanner = QStringLiteral("Software\\KEL\\POS\\AppParams\\Scanner");

// Returns the permission bits, or -1 when the path cannot be examined, which matches no expected
// mode and so fails the comparison.
int modeOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// Holds the temporary folder and helpers that touch the file behind the store's back. Stores are
// locals of the test bodies, so they are destroyed, and flush what is pending, before the folder
// goes.
class RegStoreTest : public ::testing::Test {
protected:
    // Neither the file nor its kel folder exists at first; the store creates both with its first
    // save.
    QString file() const { return dir.filePath("kel/POS.reg"); }
    // A file that cannot be opened looks like an empty one here.
    QByteArray bytesOf(const QString& path) const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Plants raw bytes as the store's file, creating the folder because no store has done so yet.
    void put(const QString& path, const QByteArray& bytes) const
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // Gives bare file names, so callers put the folder in front. The pattern is the name under
    // which a store keeps a file it could not read.
    QStringList corruptCopies() const
    {
        return QDir(QFileInfo(file()).absolutePath()).entryList({"POS.reg.corrupt-*"}, QDir::Files);
    }

    QTemporaryDir dir;
};

TEST_F(RegStoreTest, NamesMatchCaseInsensitivelyAndKeepTheirCase)
{
    {
        RegStore store(RegFile{file()});
        ASSERT_TRUE(store.writeString(kScanner, "Port", "/dev/ttyUSB0"));
        // Differs from the first write in letter case alone, so it must replace that value instead
        // of adding a key or a name.
        ASSERT_TRUE(store.writeString("software\\kel\\pos\\appparams\\SCANNER", "PORT", "/dev/ttyS1"));
    }
    RegStore store(RegFile{file()});
    // A leading, trailing or doubled backslash makes no difference to the path.
    const struct {
        const char* path;
        const char* name;
    } lookups[] = {
        {"Software\\KEL\\POS\\AppParams\\Scanner", "Port"},
        {"\\software\\kel\\pos\\appparams\\scanner", "port"},
        {"SOFTWARE\\KEL\\POS\\APPPARAMS\\SCANNER\\", "PORT"},
        {"Software\\\\KEL\\POS\\AppParams\\Scanner", "pOrT"},
    };
    for (const auto& l : lookups) {
        SCOPED_TRACE(l.path);
        EXPECT_TRUE(store.keyExists(l.path));
        EXPECT_TRUE(store.valueExists(l.path, l.name));
        EXPECT_EQ(store.readString(l.path, l.name), QStringLiteral("/dev/ttyS1"));
    }
    // Enumeration returns the spelling of the first write, although the second one used other
    // letters.
    EXPECT_EQ(store.subKeys("software\\kel\\pos\\APPPARAMS"), QStringList{"Scanner"});
    EXPECT_EQ(store.valueNames(kScanner.toLower()), QStringList{"Port"});
    // The empty path is the root, which exists even though nobody created it.
    EXPECT_EQ(store.subKeys(""), QStringList{"Software"});
    EXPECT_TRUE(store.keyExists(""));
}

TEST_F(RegStoreTest, MissingKeysAndValuesGiveTheDefault)
{
    RegStore store(RegFile{file()});
    store.writeString(kScanner, "Port", "COM1");
    EXPECT_FALSE(store.keyExists(kScanner + "\\Missing"));
    // The key exists and the value does not; the next reads mix this case with a key that is
    // absent altogether, and both give the default.
    EXPECT_FALSE(store.valueExists(kScanner, "Baud"));
    EXPECT_EQ(store.valueType(kScanner, "Baud"), RegType::None);
    EXPECT_EQ(store.readString(kScanner, "Baud", "9600"), QStringLiteral("9600"));
    EXPECT_EQ(store.readInt("Software\\Nope", "Baud", 9600), 9600);
    EXPECT_EQ(store.readInt64(kScanner, "Baud", -5), -5);
    EXPECT_EQ(store.readBool(kScanner, "Baud", true), true);
    EXPECT_EQ(store.readBinary(kScanner, "Baud", "\x01"), QByteArray("\x01"));
    EXPECT_TRUE(store.subKeys("Software\\Nope").isEmpty());
    EXPECT_TRUE(store.valueNames("Software\\Nope").isEmpty());
}

TEST_F(RegStoreTest, TypedValuesSurviveTheFileExactly)
{
    const QString receipt = QStringLiteral("Software\\KEL\\POS\\Recovery");
    // The quotes, the backslash and the tab need escaping in JSON, and the rest is outside ASCII.
    const QString cyr = QString::fromUtf8("Кассир Иванова «ночь» \"1\"\\\t");
    // The length is given because the first byte is zero and would end a C string at once. 0xFF
    // and 0x80 are not valid UTF-8 here, so the bytes cannot be stored as plain text.
    const QByteArray blob("\x00\xFF\x7F\x80\n\"", 6);
    {
        RegStore store(RegFile{file()});
        // An empty name addresses the key's default value.
        store.writeString(receipt, "", QString::fromUtf8("чек 15"));
        store.writeString(receipt, QString::fromUtf8("Кассир"), cyr);
        store.writeInt(receipt, "IntMax", INT32_MAX);
        store.writeInt(receipt, "IntMin", INT32_MIN);
        // A double would turn this number into 9223372036854775808, so it shows whether 64-bit
        // values travel through the file without passing through floating point.
        store.writeInt64(receipt, "Big", INT64_C(9223372036854775807));
        store.writeInt64(receipt, "MinusOne", -1);
        store.writeInt64(receipt, "Small", INT64_MIN);
        store.writeBinary(receipt, "Lines", blob);
        store.writeBinary(receipt, "Empty", QByteArray());
        store.writeBool(receipt, "Open", true);
        EXPECT_TRUE(store.lastError().isEmpty()) << store.lastError().toStdString();
    }
    // A fresh store, so what follows comes from the file and not from the writer's memory.
    const RegStore store(RegFile{file()});
    EXPECT_EQ(store.readString(receipt, ""), QString::fromUtf8("чек 15"));
    // Ignoring case has to work for Cyrillic names as well.
    EXPECT_EQ(store.readString(receipt, QString::fromUtf8("кассир")), cyr);
    EXPECT_EQ(store.readInt(receipt, "IntMax"), INT32_MAX);
    EXPECT_EQ(store.readInt(receipt, "IntMin"), INT32_MIN);
    EXPECT_EQ(store.readInt64(receipt, "Big"), INT64_C(9223372036854775807));
    EXPECT_EQ(store.readInt64(receipt, "MinusOne"), -1);
    EXPECT_EQ(store.readInt64(receipt, "Small"), INT64_MIN);
    EXPECT_EQ(store.readBinary(receipt, "Lines"), blob);
    EXPECT_TRUE(store.valueExists(receipt, "Empty"));
    // A value that is present but empty is returned as empty; the default is for absent values.
    EXPECT_EQ(store.readBinary(receipt, "Empty", "x"), QByteArray());
    EXPECT_TRUE(store.readBool(receipt, "Open"));

    const struct {
        const char* name;
        // A bool has no type of its own and is stored as a Dword.
        RegType type;
    } types[] = {{"", RegType::String},       {"IntMax", RegType::Dword}, {"Big", RegType::Qword},
                 {"Lines", RegType::Binary},  {"Open", RegType::Dword}};
    for (const auto& t : types)
        EXPECT_EQ(store.valueType(receipt, t.name), t.type) << t.name;

    // Readable text, not an opaque blob.
    EXPECT_TRUE(bytesOf(file()).contains(cyr.left(6).toUtf8()));
}

TEST_F(RegStoreTest, ReadingAsAnotherTypeConvertsOnlyWhenLossless)
{
    RegStore store(RegFile{file()});
    const QString k = QStringLiteral("Software\\KEL\\Conv");
    store.writeString(k, "Text", "abc");
    store.writeString(k, "Number", " 42 ");
    store.writeInt(k, "Dword", -7);
    store.writeInt64(k, "Qword", INT64_C(5000000000));
    store.writeInt64(k, "SmallQword", 12);
    store.writeBinary(k, "Bin", "\x01\x02");

    // Reads use "def" and -1 as defaults, so those results mean that no conversion was made. The
    // Qword 5000000000 does not fit 32 bits and gives -1 as an int, but it is returned whole as
    // int64 and as text. Numeric text may have spaces around it: " 42 " reads as 42, and as a
    // string it keeps them. Binary converts neither to nor from the other types.
    const struct {
        const char* name;
        QString asString;
        qint32 asInt;
        qint64 asInt64;
        QByteArray asBinary;
    } cases[] = {
        {"Text", "abc", -1, -1, "def"},
        {"Number", " 42 ", 42, 42, "def"},
        {"Dword", "-7", -7, -7, "def"},
        {"Qword", "5000000000", -1, INT64_C(5000000000), "def"},
        {"SmallQword", "12", 12, 12, "def"},
        {"Bin", "def", -1, -1, "\x01\x02"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store.readString(k, c.name, "def"), c.asString);
        EXPECT_EQ(store.readInt(k, c.name, -1), c.asInt);
        EXPECT_EQ(store.readInt64(k, c.name, -1), c.asInt64);
        EXPECT_EQ(store.readBinary(k, c.name, "def"), c.asBinary);
    }
}

TEST_F(RegStoreTest, WritingAnotherTypeReplacesTheValue)
{
    RegStore store(RegFile{file()});
    store.writeString(kScanner, "Port", "COM1");
    // The name matches the existing value without regard to case, so the type changes in place and
    // no second value appears.
    store.writeInt(kScanner, "PORT", 3);
    EXPECT_EQ(store.valueType(kScanner, "port"), RegType::Dword);
    EXPECT_EQ(store.valueNames(kScanner), QStringList{"Port"});
}

TEST_F(RegStoreTest, EnumerationKeepsCreationOrderAndLeavesOutTheDefaultValue)
{
    RegStore store(RegFile{file()});
    const QString grids = QStringLiteral("Software\\KEL\\POS\\Grids");
    // The order is not alphabetical, so a sorted listing would be noticed.
    for (const char* name : {"Sales", "Agents", "zReturns", "Bills"})
        store.createKey(grids + "\\" + name);
    // AGENTS leads into the existing Agents key; were it taken as a new one, the listing below
    // would have five names.
    store.createKey(grids + "\\AGENTS\\Columns");
    for (const char* name : {"Width", "Align", "Visible"})
        store.writeInt(grids + "\\Sales", name, 1);
    // The default value can be looked up with an empty name but is left out of valueNames.
    store.writeString(grids + "\\Sales", "", "default");
    store.writeInt(grids + "\\Sales", "align", 2);  // rewriting keeps the first position

    // Reopened from the file, so the order has to survive saving as well.
    const RegStore again(RegFile{file()});
    EXPECT_EQ(again.subKeys(grids), (QStringList{"Sales", "Agents", "zReturns", "Bills"}));
    EXPECT_EQ(again.valueNames(grids + "\\Sales"), (QStringList{"Width", "Align", "Visible"}));
    EXPECT_TRUE(again.valueExists(grids + "\\Sales", ""));
    EXPECT_FALSE(again.valueExists(grids + "\\Agents", ""));
}

TEST_F(RegStoreTest, DeleteValueSaysWhetherItExisted)
{
    RegStore store(RegFile{file()});
    store.writeString(kScanner, "Port", "COM1");
    store.writeString(kScanner, "", "unnamed");
    EXPECT_TRUE(store.deleteValue(kScanner, "PORT"));
    // The value went with the line before, so nothing is left to delete and the answer is false.
    EXPECT_FALSE(store.deleteValue(kScanner, "Port"));
    EXPECT_FALSE(store.deleteValue("Software\\Nope", "Port"));
    EXPECT_TRUE(store.deleteValue(kScanner, ""));
    // Deleting the last value leaves the key itself in place.
    EXPECT_TRUE(store.keyExists(kScanner));

    const RegStore again(RegFile{file()});
    EXPECT_FALSE(again.valueExists(kScanner, "Port"));
    EXPECT_FALSE(again.valueExists(kScanner, ""));
}

TEST_F(RegStoreTest, DeleteKeyRemovesTheWholeSubtreeButNeverTheRoot)
{
    RegStore store(RegFile{file()});
    // Creates Scanner and Deep below AppParams, so the deletion has several levels to remove.
    store.writeString("Software\\KEL\\POS\\AppParams\\Scanner\\Deep", "X", "1");
    store.writeString("Software\\KEL\\POS\\AppParams", "Mode", "2");
    store.writeString("Software\\KEL\\POS\\Window", "Left", "3");

    EXPECT_TRUE(store.deleteKey("software\\kel\\pos\\APPPARAMS"));
    // False, because the subtree is already gone.
    EXPECT_FALSE(store.deleteKey("Software\\KEL\\POS\\AppParams"));
    EXPECT_FALSE(store.keyExists(kScanner));
    EXPECT_FALSE(store.keyExists("Software\\KEL\\POS\\AppParams"));

    // With the separators ignored, all three spellings mean the root. The refusal also leaves a
    // message in lastError.
    for (const char* root : {"", "\\", "\\\\"}) {
        SCOPED_TRACE(root);
        EXPECT_FALSE(store.deleteKey(root));
        EXPECT_FALSE(store.lastError().isEmpty());
    }
    const RegStore again(RegFile{file()});
    // The neighbouring key was not touched, in the file either.
    EXPECT_EQ(again.subKeys("Software\\KEL\\POS"), QStringList{"Window"});
    EXPECT_EQ(again.readString("Software\\KEL\\POS\\Window", "Left"), QStringLiteral("3"));
}

TEST_F(RegStoreTest, LazyWritesReachOtherStoresOnlyOnFlush)
{
    RegStore writer(RegFile{file()});
    // Opened while there is no file yet; it has to notice later by itself that one has appeared.
    RegStore reader(RegFile{file()});
    writer.setFlushEachWrite(false);
    writer.writeString(kScanner, "Port", "COM3");
    // Deleting a key that does not exist must not cause a save either.
    writer.deleteKey("Software\\Nothing");

    // The writer sees its own pending change at once, while the reader and the disk do not.
    EXPECT_EQ(writer.readString(kScanner, "Port"), QStringLiteral("COM3"));
    EXPECT_TRUE(writer.hasPendingWrites());
    EXPECT_FALSE(reader.valueExists(kScanner, "Port"));
    EXPECT_FALSE(QFileInfo::exists(file()));

    ASSERT_TRUE(writer.flush());
    EXPECT_FALSE(writer.hasPendingWrites());
    // The reader is the same object as before: it picks up the new file content without being
    // reopened.
    EXPECT_EQ(reader.readString(kScanner, "Port"), QStringLiteral("COM3"));

    // Saving is still delayed for this writer, so Baud stays pending while another store saves
    // below.
    writer.writeInt(kScanner, "Baud", 9600);
    EXPECT_FALSE(reader.valueExists(kScanner, "Baud"));
    {
        // Nothing calls flush here; leaving the block does the saving.
        RegStore flushedOnDestruction(RegFile{file()});
        flushedOnDestruction.setFlushEachWrite(false);
        flushedOnDestruction.writeInt(kScanner, "Parity", 0);
    }
    EXPECT_TRUE(reader.valueExists(kScanner, "Parity"));
}

TEST_F(RegStoreTest, FlushEachWriteIsSeenAtOnce)
{
    RegStore writer(RegFile{file()});
    RegStore reader(RegFile{file()});
    // Saving at once is the default, which is why the lazy tests have to switch it off.
    EXPECT_TRUE(writer.flushEachWrite());
    for (int i = 0; i < 5; ++i) {  // same size, same second: still noticed
        writer.writeInt(kScanner, "Counter", i);
        // The reader answered from the previous content a moment ago, so a value it kept without
        // looking at the file again would show as the old count.
        EXPECT_EQ(reader.readInt(kScanner, "Counter", -1), i);
    }
}

TEST_F(RegStoreTest, StoresSharingAFileKeepEachOthersWrites)
{
    RegStore a(RegFile{file()});
    RegStore b(RegFile{file()});
    // Holds its changes back while a and b save theirs, so its own view of the file grows old.
    RegStore lazy(RegFile{file()});
    lazy.setFlushEachWrite(false);

    a.writeString("Software\\KEL\\POS", "LastUser", "ivanova");
    lazy.writeString("Software\\KEL\\POS\\Recovery", "Receipt", "pending");
    lazy.deleteValue("Software\\KEL\\POS", "LastUser");  // deleted after a's write: stays deleted
    b.writeString("Software\\KEL\\POS", "Workstation", "KASSA2");
    a.writeString("Software\\KEL\\POS", "Shift", "15");
    // The flush must apply the pending changes to the file as it is now. Writing out the store's
    // own older tree would drop Workstation and Shift, which b and a saved after lazy's last
    // change.
    ASSERT_TRUE(lazy.flush()) << lazy.lastError().toStdString();

    const RegStore check(RegFile{file()});
    // The pending deletion is carried over as a change, just like a pending write.
    EXPECT_FALSE(check.valueExists("Software\\KEL\\POS", "LastUser"));
    EXPECT_EQ(check.readString("Software\\KEL\\POS", "Workstation"), QStringLiteral("KASSA2"));
    EXPECT_EQ(check.readString("Software\\KEL\\POS", "Shift"), QStringLiteral("15"));
    EXPECT_EQ(check.readString("Software\\KEL\\POS\\Recovery", "Receipt"), QStringLiteral("pending"));
    // Store a wrote again after b did and still sees b's value.
    EXPECT_EQ(a.readString("Software\\KEL\\POS", "Workstation"), QStringLiteral("KASSA2"));
}

TEST_F(RegStoreTest, ConcurrentWritersLoseNothing)
{
    // Three threads with eight writes each. Every write is saved at once, so there are 24 load,
    // change and save rounds competing for one file.
    constexpr int kThreads = 3;
    constexpr int kWrites = 8;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([this, t] {
            // The stores share nothing but the file, so what is tested is the exclusion between
            // them.
            RegStore store(RegFile{file()});  // one object per thread
            for (int i = 0; i < kWrites; ++i)
                store.writeInt(QStringLiteral("Software\\KEL\\T%1").arg(t), QStringLiteral("V%1").arg(i), i);
        });
    // All stores are destroyed once the threads have ended, so the check below sees the final
    // file.
    for (auto& th : threads)
        th.join();
    const RegStore check(RegFile{file()});
    // Each thread has its own key, so an update lost to another writer shows as fewer than eight
    // names there.
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(check.valueNames(QStringLiteral("Software\\KEL\\T%1").arg(t)).size(), kWrites) << t;
}

TEST_F(RegStoreTest, WritersInSeveralProcessesLoseNothing)
{
    constexpr int kChildren = 2;
    constexpr int kWrites = 8;
    // Run by the parent and the children alike. The store is local, so it is destroyed before a
    // child leaves.
    auto writeAll = [this](int who) {
        RegStore store(RegFile{file()});
        for (int i = 0; i < kWrites; ++i)
            store.writeInt(QStringLiteral("Software\\KEL\\P%1").arg(who), QStringLiteral("V%1").arg(i), i);
    };
    std::vector<pid_t> children;
    for (int c = 1; c <= kChildren; ++c) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child ends with _exit, which skips the destructors and exit handlers inherited from
        // the test program; otherwise it could remove the temporary folder under the other
        // writers.
        if (pid == 0) {
            writeAll(c);
            ::_exit(0);
        }
        children.push_back(pid);
    }
    // The parent writes at the same time as writer 0, which makes three processes.
    writeAll(0);
    for (pid_t pid : children) {
        int status = 0;
        // Waits for both children before the file is read, and a child that crashed fails the
        // test.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const RegStore check(RegFile{file()});
    // Includes 0, the parent's own key.
    for (int who = 0; who <= kChildren; ++who)
        EXPECT_EQ(check.valueNames(QStringLiteral("Software\\KEL\\P%1").arg(who)).size(), kWrites) << who;
}

// A copy of a program whose configuration names a file keeps its settings there: an absolute
// name as it is, a relative one from the program's folder; none named is the user's own store.
TEST_F(RegStoreTest, AConfiguredFileTakesThePlaceOfTheProgramsStore)
{
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    // Points the per-user configuration folder into the temporary one, so the paths do not depend
    // on who runs the test.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath("config")));
    const QString program_dir = dir.filePath("demo");
    // Blank text counts as no name at all. A relative name is joined to program_dir and then
    // tidied: demo/../shared/./ruzirizir.reg becomes shared/ruzirizir.reg.
    const struct {
        QString configured;
        QString expected;
    } cases[] = {
        {QString(), dir.filePath("config/kel/ruzirizir.reg")},
        {QStringLiteral("  "), dir.filePath("config/kel/ruzirizir.reg")},
        {QStringLiteral("config/kel/ruzirizir.reg"), dir.filePath("demo/config/kel/ruzirizir.reg")},
        {QStringLiteral("../shared/./ruzirizir.reg"), dir.filePath("shared/ruzirizir.reg")},
        {dir.filePath("elsewhere/settings.reg"), dir.filePath("elsewhere/settings.reg")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RegStore::pathForProgram(QStringLiteral("ruzirizir"), c.configured, program_dir), c.expected)
            << c.configured.toStdString();
    // The variable belongs to the whole process, so later tests must get the former setting back.
    qputenv("XDG_CONFIG_HOME", saved);
}

TEST_F(RegStoreTest, ProgramStoreIsPrivateToTheUser)
{
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath("config")));
    const QString expected = dir.filePath("config/kel/POS.reg");
    {
        // Built from a program name, not from a RegFile, so the store works out its path from the
        // environment itself.
        RegStore store(QStringLiteral("POS"));
        EXPECT_EQ(store.fileName(), expected);
        EXPECT_EQ(RegStore::pathForProgram("POS"), expected);
        ASSERT_TRUE(store.writeString("Software\\KEL\\POS", "Password", "secret")) << store.lastError().toStdString();
    }
    // Restored only after the store has gone, since the store was set up under the changed
    // variable.
    qputenv("XDG_CONFIG_HOME", saved);
    // Folder and file are open to their owner alone.
    EXPECT_EQ(modeOf(dir.filePath("config/kel")), 0700);
    EXPECT_EQ(modeOf(expected), 0600);

    // An explicit path gets the same treatment, even after someone loosened the file.
    const QString nested = dir.filePath("a/b/ruzirizir.reg");
    RegStore store(RegFile{nested});
    ASSERT_TRUE(store.writeInt("Software\\KEL", "X", 1));
    // Both folders created on the way are private, not just the innermost.
    EXPECT_EQ(modeOf(dir.filePath("a")), 0700);
    EXPECT_EQ(modeOf(dir.filePath("a/b")), 0700);
    // Lets other users read the file, which makes its mode 0604; the next save has to bring 0600
    // back and not keep what it finds.
    QFile::setPermissions(nested, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    ASSERT_TRUE(store.writeInt("Software\\KEL", "X", 2));
    EXPECT_EQ(modeOf(nested), 0600);
}

TEST_F(RegStoreTest, CorruptFileIsKeptAsideAndTheStoreStartsEmpty)
{
    // Each content is refused as a whole, for its own reason. A 64-bit number is kept as text and
    // must be plain digits, so "1e5" is wrong; "0g" is not hexadecimal; "A" and "a" are the same
    // key once case is ignored. A higher version is set aside as well instead of being read in
    // part.
    const struct {
        const char* what;
        QByteArray content;
    } cases[] = {
        {"not JSON", "\x01\x02garbage{"},
        {"cut short", R"({"format":"kel-registry","version":1,"root":{"name":"","keys":[{"na)"},
        {"another JSON document", R"({"hello":"world"})"},
        {"newer version", R"({"format":"kel-registry","version":2,"root":{"name":""}})"},
        {"64-bit value not a number",
         R"({"format":"kel-registry","version":1,"root":{"name":"","values":[{"name":"a","type":"qword","data":"1e5"}]}})"},
        {"bad binary", R"({"format":"kel-registry","version":1,"root":{"name":"","values":[{"name":"a","type":"binary","data":"0g"}]}})"},
        {"duplicated key", R"({"format":"kel-registry","version":1,"root":{"name":"","keys":[{"name":"A"},{"name":"a"}]}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the copies of the previous case, so that the single copy counted below belongs to
        // this one.
        for (const QString& old : corruptCopies())
            QFile::remove(QFileInfo(file()).absolutePath() + "/" + old);
        put(file(), c.content);

        RegStore store(RegFile{file()});
        // Reading falls back to the default as in an empty store, and lastError alone tells that
        // something was wrong.
        EXPECT_EQ(store.readString(kScanner, "Port", "none"), QStringLiteral("none"));
        EXPECT_FALSE(store.lastError().isEmpty());
        const QStringList copies = corruptCopies();
        ASSERT_EQ(copies.size(), 1);
        const QString copy = QFileInfo(file()).absolutePath() + "/" + copies.front();
        // The copy holds the original bytes, so the settings can still be recovered by hand.
        EXPECT_EQ(bytesOf(copy), c.content);

        // The store remains usable: this save makes a new, good file at the old name.
        ASSERT_TRUE(store.writeString(kScanner, "Port", "COM1")) << store.lastError().toStdString();
        EXPECT_EQ(RegStore(RegFile{file()}).readString(kScanner, "Port"), QStringLiteral("COM1"));
        // Neither the save nor the new store that has just read the file may touch the copy or add
        // a second one.
        EXPECT_EQ(bytesOf(copy), c.content);
        EXPECT_EQ(corruptCopies().size(), 1);
    }
}

TEST_F(RegStoreTest, EmptyFileIsAnEmptyStoreNotACorruptOne)
{
    // Zero bytes are not valid JSON, yet they count as a store with nothing in it: no error is set
    // and no copy is made.
    put(file(), "");
    RegStore store(RegFile{file()});
    EXPECT_FALSE(store.keyExists("Software"));
    EXPECT_TRUE(store.lastError().isEmpty());
    EXPECT_TRUE(corruptCopies().isEmpty());
}

TEST_F(RegStoreTest, AFailedSaveNamesItsCauseAndIsKeptForTheNext)
{
    const QString folder = QFileInfo(file()).absolutePath();
    // fileThere selects whether a save has already succeeded in the folder, and said is a piece of
    // the message expected for the fault.
    struct Case {
        const char* what;
        bool fileThere;
        RegFault fault;
        const char* said;
    } cases[] = {
        {"read-only folder, no file yet", false, RegFault::ReadOnly, "read-only"},
        {"read-only folder, the file there", true, RegFault::ReadOnly, "read-only"},
        {"locked by another program", true, RegFault::Locked, "locked by another program"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case from an empty folder, without files or locks from the one before.
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        if (c.fileThere) {
            // The old value is COM1, so finding COM7 at the end proves that the refused write was
            // saved later.
            ASSERT_TRUE(RegStore(RegFile{file()}).writeString(kScanner, "Port", "COM1"));
        }
        // Opened before the obstacle is put up and kept beyond it, since the pending write lives
        // in this object.
        RegStore store(RegFile{file()});
        {
            // A pointer, so that the folder is made read-only just in the cases that ask for it.
            // At the end of this block both the restriction and the lock are released.
            std::unique_ptr<kel::test::ReadOnlyFolder> readOnly;
            // Uses the name of the store's own lock file, the file name plus ".lock". Creating the
            // object takes no lock yet.
            QLockFile other(file() + ".lock");
            if (c.fault == RegFault::ReadOnly) {
                readOnly = std::make_unique<kel::test::ReadOnlyFolder>(folder);
                // Checked first, because if the folder were still writable the save would succeed
                // and the store would be blamed for it.
                ASSERT_TRUE(readOnly->holds());
            } else {
                ASSERT_TRUE(other.lock());
            }
            // The call reports failure, but the value stays in memory as a pending write.
            EXPECT_FALSE(store.writeString(kScanner, "Port", "COM7"));
            EXPECT_EQ(store.lastFault(), c.fault);
            EXPECT_TRUE(store.lastError().contains(QLatin1String(c.said))) << store.lastError().toStdString();
            EXPECT_TRUE(store.hasPendingWrites());
        }
        // Nothing is written again here; flush retries the kept change now that the obstacle is
        // gone.
        ASSERT_TRUE(store.flush()) << store.lastError().toStdString();
        // A successful save clears the earlier fault.
        EXPECT_EQ(store.lastFault(), RegFault::None);
        EXPECT_EQ(RegStore(RegFile{file()}).readString(kScanner, "Port"), QStringLiteral("COM7"));
    }
}

// A file system of 64 KiB filled up, mounted in a namespace of a child of the test's own, as an
// unprivileged user may; the child's exit status is the fault its save met.
TEST_F(RegStoreTest, AFullDiskIsToldAsSuch)
{
    const QString folder = dir.filePath("small");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Read before the child changes its user namespace: until an id map is written there, these
    // calls would return the overflow id instead of the real one.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    // The namespaces are changed in a child so that the test process keeps its own. A forked child
    // has a single thread, which unshare demands for a new user namespace.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Sends the text in a single write, because the kernel accepts an id map only as one
        // piece. It returns false if the file cannot be opened or the write falls short.
        auto put = [](const char* path, const QByteArray& text) {
            const int fd = ::open(path, O_WRONLY);
            const bool ok = fd >= 0 && ::write(fd, text.constData(), size_t(text.size())) == text.size();
            if (fd >= 0)
                ::close(fd);
            return ok;
        };
        // The order matters. The new user namespace gives the child the right to mount inside its
        // new mount namespace; setgroups has to be denied before an unprivileged process may write
        // gid_map; and the maps come before the mount. Each map covers one id, its own, so the
        // child keeps its identity. If a step is refused, the child leaves with 100.
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !put("/proc/self/setgroups", "deny")
            || !put("/proc/self/uid_map", QByteArray::number(uid) + " " + QByteArray::number(uid) + " 1")
            || !put("/proc/self/gid_map", QByteArray::number(gid) + " " + QByteArray::number(gid) + " 1")
            || ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=64k,mode=0700") != 0)
            ::_exit(100);
        // Filled to the last block.
        const int fill = ::open(QFile::encodeName(folder + "/fill").constData(), O_WRONLY | O_CREAT, 0600);
        static const char block[4096] = {};
        // Writes 4 KiB blocks until write returns an error or zero; with 64 KiB that is after 16
        // blocks at most. If the fill file could not be opened, the loop does not start.
        while (fill >= 0 && ::write(fill, block, sizeof block) > 0) {
        }
        // Opening a store that has no file yet needs no space; the save below does.
        RegStore store(RegFile{folder + "/POS.reg"});
        const bool saved = store.writeString(kScanner, "Port", "COM7");
        // The exit status tells the parent what happened: 101 if the save went through, 102 if the
        // message lacks this text, otherwise the number of the fault. Leaving with _exit also
        // keeps the store from trying its pending write again on destruction.
        const bool said = store.lastError().contains(QLatin1String("no space left"));
        ::_exit(saved ? 101 : !said ? 102 : int(store.lastFault()));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    // Here the system did not allow the set-up, which says nothing about the store, so the test is
    // skipped and not failed.
    if (WEXITSTATUS(status) == 100)
        GTEST_SKIP() << "no user namespace with its own mounts here";
    // Any other status, 101 and 102 included, fails here and shows its number.
    EXPECT_EQ(WEXITSTATUS(status), int(RegFault::NoSpace));
}

} // namespace
