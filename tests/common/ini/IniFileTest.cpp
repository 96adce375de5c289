/*
 * Pins down how IniFile reads, edits and saves INI files in Windows-1251, UTF-8 and UTF-16.
 * Reading tests mostly parse bytes in memory; writing tests put bytes on disk, load them, change a
 * value, save, and compare the whole file. The central rule is that an edit touches its own entry
 * and leaves the encoding, line ends, comments and spacing as they were. Values must also read
 * back exactly as written, and a write that cannot meet this is refused without changing the
 * object.
 */
#include "ini/IniFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QStringEncoder>

#include <gtest/gtest.h>

using kel::IniFile;

namespace {

// "Аптека" in Windows-1251, spelled out so the tests do not depend on our own encoder.
const QByteArray kAptekaCp1251("\xC0\xEF\xF2\xE5\xEA\xE0");
// The same word as Unicode text. Tests combine it with the bytes above to compare decoded and
// stored forms.
const QString kApteka = QString::fromUtf8("Аптека");

// Returns the encoded characters alone; callers put FF FE or FE FF in front, so the mark in a test
// file is always visible in its case.
QByteArray utf16(const QString& s, QStringConverter::Encoding e)
{
    QStringEncoder enc(e);  // no byte-order mark unless asked
    return enc.encode(s);
}

// gtest builds a new fixture for each test, so each has its own temporary directory, removed with
// the fixture.
class IniFileTest : public ::testing::Test {
protected:
    // Truncates because loops over cases write the same name again, and a longer earlier case
    // would leave its tail behind. The file is closed, and so flushed, when the QFile goes out of
    // scope.
    QString write(const QByteArray& bytes, const QString& name = QStringLiteral("KelDB.ini"))
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }
    // Reads without text mode, so CR LF pairs come back as stored on any platform.
    QByteArray bytesOf(const QString& path)
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
    IniFile loaded(const QByteArray& bytes)
    {
        QString error;
        auto ini = IniFile::load(write(bytes), &error);
        EXPECT_TRUE(ini.has_value()) << error.toStdString();
        return ini ? *ini : IniFile();
    }

    QTemporaryDir dir;
};

// One lookup in one small file; section and key are often spelled in another case than in the
// file.
struct ReadCase {
    const char* what;
    QByteArray file;
    const char* section;
    const char* key;
    QString expected;  // kDefault when the default must come back
};
// No case stores this text as a value, so getting it back proves that the key was not found.
const QString kDefault = QStringLiteral("<default>");

TEST_F(IniFileTest, ReadsValuesTheWayWindowsDoes)
{
    const QString path = QStringLiteral("C:\\") + kApteka + QStringLiteral("\\base.fdb");
    // Two cases have no mark but hold non-ASCII text, one in Windows-1251 and one in UTF-8. They
    // can be told apart because the byte C0, which starts the Windows-1251 word, never occurs in
    // valid UTF-8. Quotes are removed only as a matching pair, and a second section of the same
    // name is ignored as a whole, even for keys the first one lacks.
    const ReadCase cases[] = {
        {"names match case-insensitively", "[Db]\r\nPath=C:\\x.fdb\r\n", "dB", "PATH", "C:\\x.fdb"},
        {"cp1251 without byte-order mark", "[Db]\r\nPath=C:\\" + kAptekaCp1251 + "\\base.fdb\r\n", "Db", "Path", path},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF[Db]\r\nPath=" + path.toUtf8() + "\r\n", "Db", "Path", path},
        {"UTF-16 LE byte-order mark",
         "\xFF\xFE" + utf16("[Db]\r\nPath=" + path + "\r\n", QStringConverter::Utf16LE), "Db", "Path", path},
        {"UTF-16 BE byte-order mark",
         "\xFE\xFF" + utf16("[Db]\nPath=" + path + "\n", QStringConverter::Utf16BE), "Db", "Path", path},
        {"UTF-8 saved by a Linux editor without a mark", "[Db]\nPath=" + path.toUtf8() + "\n", "Db", "Path", path},
        {"LF line ends", "[Exe]\nExeSuffix=_new\n[Log]\nLogRootDir=D:\\log\n", "Log", "LogRootDir", "D:\\log"},
        {"last line without line end", "[Db]\r\nPath=x", "Db", "Path", "x"},
        {"semicolon comment is not a key", "[Db]\r\n;Path=old\r\n", "Db", "Path", kDefault},
        {"hash comment is not a key", "[Db]\r\n  # Path=old\r\n", "Db", "Path", kDefault},
        {"key after a commented-out copy", "[Db]\r\n; Path=old\r\nPath=new\r\n", "Db", "Path", "new"},
        {"no inline comments", "[Db]\r\nPath=C:\\a;b #c\r\n", "Db", "Path", "C:\\a;b #c"},
        {"spaces and tabs trimmed", "[Db]\r\n  Path \t=  \t C:\\x  \r\n", "Db", "Path", "C:\\x"},
        {"spaces in the section header", "[ Db ]\r\nPath=x\r\n", "Db", "Path", "x"},
        {"double quotes stripped", "[Db]\r\nPath=\"  C:\\x y  \"\r\n", "Db", "Path", "  C:\\x y  "},
        {"single quotes stripped", "[Db]\r\nPath='x'\r\n", "Db", "Path", "x"},
        {"one quote is kept", "[Db]\r\nPath=\"x\r\n", "Db", "Path", "\"x"},
        {"mismatched quotes kept", "[Db]\r\nPath=\"x'\r\n", "Db", "Path", "\"x'"},
        {"value containing '='", "[Db]\r\nConn=user=SYSDBA\r\n", "Db", "Conn", "user=SYSDBA"},
        {"empty value is not the default", "[Db]\r\nPath=\r\n", "Db", "Path", ""},
        {"first of duplicated keys wins", "[Db]\r\nPath=first\r\npath=second\r\n", "Db", "Path", "first"},
        {"first of duplicated sections wins", "[Db]\r\nPath=first\r\n[DB]\r\nPath=second\r\n", "Db", "Path", "first"},
        {"keys of a later duplicate section are unseen", "[Db]\r\nA=1\r\n[db]\r\nPath=x\r\n", "Db", "Path", kDefault},
        {"key of another section", "[Exe]\r\nPath=x\r\n[Db]\r\n", "Db", "Path", kDefault},
        {"line before any section", "Path=x\r\n[Db]\r\n", "Db", "Path", kDefault},
        {"missing section", "[Db]\r\nPath=x\r\n", "Log", "Path", kDefault},
        {"missing key", "[Db]\r\nPath=x\r\n", "Db", "User", kDefault},
        {"empty file", "", "Db", "Path", kDefault},
    };
    for (const ReadCase& c : cases) {
        // Adds the case name to failure messages, which would otherwise show just the loop's line.
        SCOPED_TRACE(c.what);
        const IniFile ini = IniFile::parse(c.file);
        EXPECT_EQ(ini.readString(c.section, c.key, kDefault), c.expected);
        // Derived from the same expectation: a key exists unless the default came back. An entry
        // with nothing after "=" therefore exists and reads as empty.
        EXPECT_EQ(ini.hasKey(c.section, c.key), c.expected != kDefault);
    }
}

TEST_F(IniFileTest, ReadIntNeedsAWholeIntegerElseDefault)
{
    // The text is trimmed and unquoted before conversion, so a quoted 15 is a number. 2147483647
    // is the largest 32-bit int; 4294967296 is 2 to the power 32 and would wrap to 0 if cut to 32
    // bits, so it must give the default. No case has -1 as its real value.
    const struct {
        const char* value;
        int expected;
    } cases[] = {
        {"42", 42},       {"  -7 ", -7},  {"\"15\"", 15},       {"+3", 3},
        {"2147483647", 2147483647},       {"12abc", -1},        {"", -1},
        {"4294967296", -1}, {"0x10", -1}, {"1.5", -1},          {"abc", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const IniFile ini = IniFile::parse(QByteArray("[Label]\r\nOffsetX=") + c.value + "\r\n");
        EXPECT_EQ(ini.readInt("label", "offsetx", -1), c.expected);
    }
    // Another default than in the loop shows that the caller's number is returned, not a fixed -1.
    EXPECT_EQ(IniFile::parse("[Label]\r\n").readInt("Label", "OffsetX", 5), 5);
}

TEST_F(IniFileTest, ReadRawKeepsTheValueAsStored)
{
    const IniFile ini = IniFile::parse("[Db]\r\nPath =  \"C:\\x\"  \r\n");
    // Keeps what follows "=" up to the line end, including the spaces and quotes that readString
    // would take off.
    EXPECT_EQ(ini.readRaw("db", "path"), QStringLiteral("  \"C:\\x\"  "));
    EXPECT_EQ(ini.readRaw("db", "missing", "d"), QStringLiteral("d"));
}

TEST_F(IniFileTest, EnumeratesFirstOccurrencesInFileOrderKeepingCase)
{
    const IniFile ini = IniFile::parse("; header comment\r\n"
                                       "[Exe]\r\nExeSuffix=_a\r\n\r\n"
                                       "[Labels]\r\n; offsets in mm\r\nTop=5\r\nleft = 3\r\nTOP=9\r\nBareLine\r\n\r\n"
                                       "[exe]\r\nOther=1\r\n");
    // The later [exe] repeats [Exe] in another case, so it is not listed again.
    EXPECT_EQ(ini.sections(), (QStringList{"Exe", "Labels"}));
    // TOP repeats Top and BareLine has no "=", so neither adds a key.
    EXPECT_EQ(ini.keys("LABELS"), (QStringList{"Top", "left"}));
    // Unlike keys, this keeps duplicates and lines without "=", but still drops comments and blank
    // lines.
    EXPECT_EQ(ini.sectionLines("labels"), (QStringList{"Top=5", "left = 3", "TOP=9", "BareLine"}));
    EXPECT_TRUE(ini.hasSection("EXE"));
    EXPECT_FALSE(ini.hasSection("Db"));
    // An unknown section gives empty lists, not an error.
    EXPECT_TRUE(ini.keys("Db").isEmpty());
    EXPECT_TRUE(ini.sectionLines("Db").isEmpty());
}

TEST_F(IniFileTest, MissingFileReadsEmptyAndSaveCreatesACp1251File)
{
    const QString path = dir.filePath("keldb.ini");
    QString error;
    auto ini = IniFile::load(path, &error);
    // A missing file is a normal start: load succeeds, leaves the error empty and reports the
    // state through exists().
    ASSERT_TRUE(ini.has_value());
    EXPECT_TRUE(error.isEmpty());
    EXPECT_FALSE(ini->exists());
    EXPECT_EQ(ini->fileName(), path);
    EXPECT_EQ(ini->readString("Db", "Path", "none"), QStringLiteral("none"));

    ASSERT_TRUE(ini->writeString("Db", "Path", "C:\\" + kApteka + "\\base.fdb"));
    ASSERT_TRUE(ini->writeInt("Db", "Port", 3050));
    ASSERT_TRUE(ini->save(&error)) << error.toStdString();
    EXPECT_TRUE(ini->exists());
    // A new file gets Windows-1251 and CR LF, and its first section is not preceded by a blank
    // line, unlike a section appended to existing text.
    EXPECT_EQ(bytesOf(path), "[Db]\r\nPath=C:\\" + kAptekaCp1251 + "\\base.fdb\r\nPort=3050\r\n");
}

TEST_F(IniFileTest, UnreadablePathIsAnError)
{
    // A directory under the file's name exists but cannot be read as a file. This works for any
    // user, whereas removed read permission would not stop root.
    QDir(dir.path()).mkdir("KelDB.ini");
    QString error;
    EXPECT_FALSE(IniFile::load(dir.filePath("KelDB.ini"), &error).has_value());
    EXPECT_FALSE(error.isEmpty());
}

// Holds the complete file before and after one write, so unwanted changes elsewhere also fail the
// comparison.
struct WriteCase {
    const char* what;
    QByteArray before;
    const char* section;
    const char* key;
    QString value;
    QByteArray after;
};

TEST_F(IniFileTest, WriteChangesOnlyItsLineAndKeepsEverythingElse)
{
    // Has a non-ASCII comment, a blank line and a comment between the sections, so a new entry or
    // section has several wrong places to land.
    const QByteArray cp1251Body = "; KEL \xC0\xEF\xF2\xE5\xEA\xE0 settings\r\n"  // comment in cp1251
                                  "[Db]\r\n"
                                  "Path=C:\\old.fdb\r\n"
                                  "User=SYSDBA\r\n"
                                  "\r\n"
                                  "; exe\r\n"
                                  "[Exe]\r\n"
                                  "ExeSuffix=\r\n";
    // A new entry follows the last entry of its section, before trailing blank lines and comments:
    // B=2 goes after A=1 and above "; for Exe:". Added lines use the file's own line end, and a
    // file without a final one stays without: after "Path=a" come a CR LF and "User=u", then
    // nothing. Quotes are added where reading would otherwise lose something, as with the spaces
    // around " x ". Byte 98 has no character in Windows-1251 and must still survive.
    const WriteCase cases[] = {
        {"cp1251 value replaced in place", cp1251Body, "db", "path", "C:\\" + kApteka + "\\base.fdb",
         "; KEL \xC0\xEF\xF2\xE5\xEA\xE0 settings\r\n[Db]\r\nPath=C:\\" + kAptekaCp1251
             + "\\base.fdb\r\nUser=SYSDBA\r\n\r\n; exe\r\n[Exe]\r\nExeSuffix=\r\n"},
        {"new key goes after the section's last entry", cp1251Body, "Db", "Role", "ADMIN",
         "; KEL \xC0\xEF\xF2\xE5\xEA\xE0 settings\r\n[Db]\r\nPath=C:\\old.fdb\r\nUser=SYSDBA\r\nRole=ADMIN\r\n"
         "\r\n; exe\r\n[Exe]\r\nExeSuffix=\r\n"},
        {"new section goes to the end", cp1251Body, "Log", "LogRootDir", "/var/log/kel",
         cp1251Body + "\r\n[Log]\r\nLogRootDir=/var/log/kel\r\n"},
        {"empty value filled", cp1251Body, "EXE", "exesuffix", "_t",
         "; KEL \xC0\xEF\xF2\xE5\xEA\xE0 settings\r\n[Db]\r\nPath=C:\\old.fdb\r\nUser=SYSDBA\r\n\r\n; exe\r\n"
         "[Exe]\r\nExeSuffix=_t\r\n"},
        {"name case and spacing kept", "[Db]\nPATH =  old\n", "Db", "Path", "new", "[Db]\nPATH =  new\n"},
        {"quotes kept", "[Db]\nPath=\"old\"\n", "Db", "Path", "new", "[Db]\nPath=\"new\"\n"},
        {"padded value quoted", "[Db]\nPath=old\n", "Db", "Path", " x ", "[Db]\nPath=\" x \"\n"},
        {"quoted-looking value quoted", "[Db]\n", "Db", "Path", "'x'", "[Db]\nPath=\"'x'\"\n"},
        {"same value leaves the line untouched", "[Db]\r\nPath =  \"x\"   \r\n", "Db", "Path", "x",
         "[Db]\r\nPath =  \"x\"   \r\n"},
        {"first of duplicated keys changed", "[Db]\nPath=a\nPath=b\n", "Db", "Path", "c", "[Db]\nPath=c\nPath=b\n"},
        {"LF file gets LF lines", "[Db]\nPath=a\n", "Exe", "ExeSuffix", "_x", "[Db]\nPath=a\n\n[Exe]\nExeSuffix=_x\n"},
        {"no line end at the end stays so", "[Db]\r\nPath=a", "Db", "User", "u", "[Db]\r\nPath=a\r\nUser=u"},
        {"mixed line ends and an unmapped byte kept", "[Db]\nA=\x98\r\nPath=a\n", "Db", "Path", "b",
         "[Db]\nA=\x98\r\nPath=b\n"},
        {"entry goes before a trailing comment of the section", "[Db]\r\nA=1\r\n; for Exe:\r\n[Exe]\r\n", "Db", "B",
         "2", "[Db]\r\nA=1\r\nB=2\r\n; for Exe:\r\n[Exe]\r\n"},
        {"empty section gets its first key", "[Db]\r\n[Exe]\r\n", "Db", "Path", "p", "[Db]\r\nPath=p\r\n[Exe]\r\n"},
        {"UTF-8 with mark stays so",
         "\xEF\xBB\xBF[Db]\r\nPath=" + kApteka.toUtf8() + "\r\n", "Db", "Path", kApteka + "2",
         "\xEF\xBB\xBF[Db]\r\nPath=" + (kApteka + "2").toUtf8() + "\r\n"},
        {"UTF-8 without mark stays so", "[Db]\nPath=" + kApteka.toUtf8() + "\n", "Db", "User", kApteka,
         "[Db]\nPath=" + kApteka.toUtf8() + "\nUser=" + kApteka.toUtf8() + "\n"},
        {"UTF-16 LE stays so",
         "\xFF\xFE" + utf16("[Db]\r\nPath=a\r\n", QStringConverter::Utf16LE), "Db", "User", kApteka,
         "\xFF\xFE" + utf16("[Db]\r\nPath=a\r\nUser=" + kApteka + "\r\n", QStringConverter::Utf16LE)},
        {"UTF-16 BE stays so", "\xFE\xFF" + utf16("[Db]\nPath=a\n", QStringConverter::Utf16BE), "db", "path",
         kApteka, "\xFE\xFF" + utf16("[Db]\nPath=" + kApteka + "\n", QStringConverter::Utf16BE)},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = write(c.before);
        auto ini = IniFile::load(path);
        // The optional is dereferenced below, so a failed load ends the test here.
        ASSERT_TRUE(ini.has_value());
        QString error;
        ASSERT_TRUE(ini->writeString(c.section, c.key, c.value, &error)) << error.toStdString();
        ASSERT_TRUE(ini->save(&error)) << error.toStdString();
        EXPECT_EQ(bytesOf(path), c.after);
        // Loads from disk again, to show that the saved bytes mean the requested value and not
        // merely look as expected.
        EXPECT_EQ(IniFile::load(path)->readString(c.section, c.key), c.value);
    }
}

TEST_F(IniFileTest, UnchangedFileSavesByteForByte)
{
    // Mixes LF and CR LF, odd spacing, repeated blank lines, a line without "=" and a last line
    // without an end. Rebuilding the file from its parsed entries would lose some of these.
    const QByteArray original = "\xEF\xBB\xBF; c\n[A]\r\n  k = \"v\" ;x\r\n\r\n\r\nbare\n[B]\nz";
    const QString path = write(original);
    auto ini = IniFile::load(path);
    ASSERT_TRUE(ini.has_value());
    // Loading alone must not count as a change, even for an irregular file.
    EXPECT_FALSE(ini->isModified());
    ASSERT_TRUE(ini->save());
    EXPECT_EQ(bytesOf(path), original);
}

TEST_F(IniFileTest, WrittenValuesReadBackExactly)
{
    // Values that plain storage would alter: outer spaces are trimmed on reading and paired quotes
    // removed. Others contain characters with a meaning in the format, such as "=" and ";".
    const QString values[] = {" lead", "trail ", "\"q\"", "'s'", "\"", "a\"b", "", "=", "x;y", "C:\\" + kApteka};
    for (const QString& v : values) {
        SCOPED_TRACE(v.toStdString());
        const QString path = write("[Db]\r\nPath=old\r\n");
        auto ini = IniFile::load(path);
        // Replaces an existing entry, while the next write has to create both section and key, so
        // quoting is checked on both paths.
        ASSERT_TRUE(ini->writeString("Db", "Path", v));
        ASSERT_TRUE(ini->writeString("New", "Key", v));
        ASSERT_TRUE(ini->save());
        const auto back = IniFile::load(path);
        // The default differs from all the values, so an empty value read back is not mistaken for
        // a lost key.
        EXPECT_EQ(back->readString("Db", "Path", "missing"), v);
        EXPECT_EQ(back->readString("New", "Key", "missing"), v);
    }
}

TEST_F(IniFileTest, RefusesWritesThatCouldNotBeReadBack)
{
    // Each of these would read back as something else: "a=b" as key "a", ";Path" as a comment, and
    // a line break would split the entry in two. A section of blanks is empty once trimmed.
    const struct {
        const char* what;
        QString section, key, value;
    } cases[] = {
        {"empty section", "  ", "Path", "x"},
        {"bracket in section", "Db]", "Path", "x"},
        {"empty key", "Db", "", "x"},
        {"'=' in key", "Db", "a=b", "x"},
        {"comment-like key", "Db", ";Path", "x"},
        {"line break in value", "Db", "Path", "a\r\nb"},
        {"line break in key", "Db", "Pa\nth", "x"},
        {"text Windows-1251 cannot hold", "Db", "Path", QString::fromUtf8("C:\\药店")},
    };
    // Plain ASCII without a mark, which is treated as Windows-1251; that is why the Chinese text
    // cannot be stored here.
    const QByteArray original = "[Db]\r\nPath=old\r\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IniFile ini = IniFile::parse(original);
        QString error;
        EXPECT_FALSE(ini.writeString(c.section, c.key, c.value, &error));
        EXPECT_FALSE(error.isEmpty());
        // A refused write leaves no trace: the object is not marked as modified and its bytes are
        // the same as before.
        EXPECT_FALSE(ini.isModified());
        EXPECT_EQ(ini.toBytes(), original);
    }
    // The text refused above is accepted in a file marked as UTF-8, so the file's encoding
    // decides, not the text.
    IniFile utf8 = IniFile::parse("\xEF\xBB\xBF[Db]\r\n");
    EXPECT_TRUE(utf8.writeString("Db", "Path", QString::fromUtf8("C:\\药店")));
}

} // namespace
