/*
 * Checks how settings are read from ini files that each test writes into its own temporary folder.
 * The fixture writes the bytes as given and turns a raised exception into its text, so a test
 * compares whole messages. Optional reads are expected to fall back to a default, while the reads
 * ending in Ex and GetDbPath are expected to raise.
 */
#include "foundation/IniReader.h"
#include "foundation/KelExcept.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kel::pos;
using kel::Money;

namespace {

class IniReaderTest : public ::testing::Test {
protected:
    // Returns the full path. A second call with the same name replaces the file's contents, so a
    // path got earlier then leads to the new text.
    QString write(const QByteArray& bytes, const QString& name = QStringLiteral("KelDB.ini"))
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }
    // Runs the call and returns the message it raised. If nothing was raised, the marker text
    // comes back and fails the comparison with the expected message.
    template <class F>
    static QString errorOf(F f)
    {
        try {
            f();
        } catch (const Exception& e) {
            // typeid compares the exact class, so a descendant of Exception fails here although
            // the catch accepts it.
            EXPECT_EQ(typeid(e), typeid(Exception)) << "a plain exception is expected";
            return e.message();
        }
        return QStringLiteral("<no error>");
    }
    QTemporaryDir dir;
};

TEST_F(IniReaderTest, MissingFile_RaisesWithTheNameAsGiven)
{
    const QString name = dir.filePath(QStringLiteral("none.ini"));
    EXPECT_EQ(errorOf([&] { TIniReader r(name); }), QStringLiteral("Не найден файл настроек ") + name);
    EXPECT_FALSE(TIniReader::IniFileExists(name));
    // The static read takes a missing file quietly and gives the default, where the constructor
    // raises.
    EXPECT_EQ(TIniReader::ReadString(name, QStringLiteral("Exe"), QStringLiteral("ExeSuffix"), QStringLiteral("d")),
              QStringLiteral("d"));
}

TEST_F(IniReaderTest, FullName_ProgramFolderUnlessAFolderIsGiven)
{
    EXPECT_EQ(TIniReader::FullName(QStringLiteral("/etc/x.ini")), QStringLiteral("/etc/x.ini"));
    EXPECT_EQ(TIniReader::FullName(QStringLiteral("KelDB.ini")),
              QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("KelDB.ini")));
}

TEST_F(IniReaderTest, ValuesTrimmedCaseInsensitiveTyped)
{
    const QString path = write("[exe]\r\nEXESUFFIX =  _2  \r\n"
                               "[Num]\r\nint=42\r\nbad=4x\r\ndot=12.5\r\ncomma=12,5\r\nempty=\r\ngroups=1 234,5\r\n"
                               "date=31.12.2024\r\ndatetime=31.12.2024 9:05:07\r\nbaddate=2024-12-31\r\n");
    TIniReader ini(path);
    // The file has [exe] and EXESUFFIX, and the spaces around _2 are dropped.
    EXPECT_EQ(ini.ReadStr(QStringLiteral("ExeSuffix"), {}, QStringLiteral("Exe")), QStringLiteral("_2"));
    EXPECT_EQ(ini.ReadStr(QStringLiteral("missing"), QStringLiteral("def"), QStringLiteral("Exe")), QStringLiteral("def"));
    EXPECT_EQ(ini.ReadInt(QStringLiteral("int"), 0, QStringLiteral("num")), 42);
    // A number followed by a letter is no number: 4x gives the default 7, not 4.
    EXPECT_EQ(ini.ReadInt(QStringLiteral("bad"), 7, QStringLiteral("num")), 7);
    EXPECT_EQ(ini.ReadCurr(QStringLiteral("dot"), {}, QStringLiteral("Num")), *Money::parse(u"12.5"));
    EXPECT_EQ(ini.ReadCurr(QStringLiteral("comma"), {}, QStringLiteral("Num")), *Money::parse(u"12.5"));
    // An empty value counts as absent, so the default comes back and not zero.
    EXPECT_EQ(ini.ReadCurr(QStringLiteral("empty"), Money::fromUnits(3), QStringLiteral("Num")), Money::fromUnits(3));
    // A space between digit groups is not accepted: "1 234,5" gives the default, neither 1 nor
    // 1234.5.
    EXPECT_EQ(ini.ReadCurr(QStringLiteral("groups"), Money::fromUnits(3), QStringLiteral("Num")), Money::fromUnits(3));
    // A date without a time means midnight.
    EXPECT_EQ(ini.ReadDateTime(QStringLiteral("date"), {}, QStringLiteral("Num")), QDateTime(QDate(2024, 12, 31), QTime(0, 0)));
    EXPECT_EQ(ini.ReadDateTime(QStringLiteral("datetime"), {}, QStringLiteral("Num")),
              QDateTime(QDate(2024, 12, 31), QTime(9, 5, 7)));
    // Year-first order is not read as a date, which leaves the invalid default.
    EXPECT_FALSE(ini.ReadDateTime(QStringLiteral("baddate"), {}, QStringLiteral("Num")).isValid());

    ini.SetDefSection(QStringLiteral("Num"));
    EXPECT_EQ(ini.ReadInt(QStringLiteral("int")), 42);
    // ReadLines gives the section's text as written: the key's case and the spaces around the
    // value stay, unlike in ReadStr.
    EXPECT_EQ(ini.ReadLines(QStringLiteral("exe")), QStringLiteral("EXESUFFIX =  _2  "));
}

TEST_F(IniReaderTest, RequiredValues_ExactErrorTexts)
{
    const QString path = write("[Num]\r\nint=42\r\nbad=4x\r\nempty=\r\ncurr=abc\r\ndate=32.13.2024\r\n");
    TIniReader ini(path);
    // These messages carry the bare file name although the reader was given a full path; the
    // GetDbPath messages carry the path as given.
    const QString missing = QStringLiteral("В файле KelDB.ini секция [Num] отсутствует обязательный параметр %1");
    const QString invalid = QStringLiteral("В файле KelDB.ini секция [Num] параметр %1 содержит неправильное значение \"%2\"");
    const QString num = QStringLiteral("Num");

    EXPECT_EQ(ini.ReadIntEx(QStringLiteral("int"), num), 42);
    EXPECT_EQ(errorOf([&] { ini.ReadIntEx(QStringLiteral("nokey"), num); }), missing.arg(QStringLiteral("nokey")));
    // An empty required value is reported as missing, not as invalid.
    EXPECT_EQ(errorOf([&] { ini.ReadStrEx(QStringLiteral("empty"), num); }), missing.arg(QStringLiteral("empty")));
    EXPECT_EQ(errorOf([&] { ini.ReadIntEx(QStringLiteral("bad"), num); }), invalid.arg(QStringLiteral("bad"), QStringLiteral("4x")));
    EXPECT_EQ(errorOf([&] { ini.ReadCurrEx(QStringLiteral("curr"), num); }), invalid.arg(QStringLiteral("curr"), QStringLiteral("abc")));
    EXPECT_EQ(errorOf([&] { ini.ReadDateTimeEx(QStringLiteral("date"), num); }),
              invalid.arg(QStringLiteral("date"), QStringLiteral("32.13.2024")));
    EXPECT_EQ(errorOf([&] { ini.RaiseInvalid(QStringLiteral("X"), QStringLiteral("v"), num); }),
              invalid.arg(QStringLiteral("X"), QStringLiteral("v")));
    // An empty section is the default section, named in the message.
    ini.SetDefSection(num);
    EXPECT_EQ(errorOf([&] { ini.ReadStrEx(QStringLiteral("nokey")); }), missing.arg(QStringLiteral("nokey")));
}

TEST_F(IniReaderTest, Cp1251ValuesAreRead)
{
    // These bytes are not valid UTF-8, so the name comes out right only if the file is decoded as
    // Cp1251.
    const QString path = write(QByteArray("[Exe]\r\nExeSuffix=_\xCA\xE0\xF1\xF1\xE0\r\n"));  // "_Касса"
    EXPECT_EQ(TIniReader::ReadString(path, QStringLiteral("Exe"), QStringLiteral("ExeSuffix")), QStringLiteral("_Касса"));
}

TEST_F(IniReaderTest, DbPath_AsWrittenWithItsTwoErrors)
{
    const QString missing = dir.filePath(QStringLiteral("KelDB.ini"));
    EXPECT_EQ(errorOf([&] { GetDbPath(missing); }), QStringLiteral("Не найден файл ") + missing);

    const QString noPath = write("[Db]\r\nUser=x\r\n");
    EXPECT_EQ(errorOf([&] { GetDbPath(noPath); }),
              QStringLiteral("В файле %1 не найден путь к базе данных.").arg(noPath));
    // Rewrites the file noPath already names: an empty Path must give the same error as no Path at
    // all.
    write("[Db]\r\nPath=\r\n");
    EXPECT_EQ(errorOf([&] { GetDbPath(noPath); }),
              QStringLiteral("В файле %1 не найден путь к базе данных.").arg(noPath));

    const QString withPath = write("[db]\r\npath= localhost/3050:/data/apteka.fdb \r\n");
    // The spaces at both ends of the path stay, unlike in values read by ReadStr, while section
    // and key still match in any case.
    EXPECT_EQ(GetDbPath(withPath), QStringLiteral(" localhost/3050:/data/apteka.fdb "));
}

} // namespace
