/*
 * Checks how start settings are gathered from an ini file, a launcher batch file and the registry,
 * and when a chosen department is stored. The loading tests write the inputs they need into a
 * program directory of their own, call load() and then look in two places: the settings object and
 * program-wide variables such as scan_delay. A missing ini file ends the load before stored values
 * count, and the mere presence of a launcher keeps the stored department out.
 */
#include "marking/core/MarkingSettings.h"

#include "TestEnv.h"
#include "registry/RegStore.h"
#include "text/CodePage.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace kel::marking;

namespace {

class LoadSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // scan_delay and the label offsets outlive a test, so without this the checks for defaults
        // such as 1500 would depend on the order of the tests.
        ResetProgramWideValues();
        // The counter outlives the fixture object: the tests get program1, program2 and so on, and
        // don't find each other's files.
        static int n = 0;
        dir = kel::test::TestEnv::tempDir() + QStringLiteral("/program%1").arg(++n);
        QDir().mkpath(dir);
        registry = std::make_unique<kel::RegStore>(kel::RegFile{dir + QStringLiteral("/settings.reg")});
    }

    void write(const QString& name, const QByteArray& bytes)
    {
        QFile f(dir + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The smallest ini file that gets the load past NoDbPath; extra is appended as raw bytes.
    void writeIni(const QByteArray& extra = {}) { write(QStringLiteral("keldb.ini"), "[Db]\r\nPath=/data/pharmacy.fdb\r\n" + extra); }

    // settings is not renewed between calls, so a second load() in one test also shows what
    // becomes of values left by the first.
    LoadResult load() { return LoadStartSettings(settings, dir, *registry); }

    QString dir;
    std::unique_ptr<kel::RegStore> registry;
    StartSettings settings;
};

} // namespace

TEST_F(LoadSettingsTest, WithoutKeldbIniNothingIsReadAndNothingSaid)
{
    // Must have no effect: scan_delay stays 1500 below, not 300.
    registry->writeInt(kRegistryKey, QStringLiteral("SCAN_DELAY"), 300);
    EXPECT_EQ(load(), LoadResult::NoIniFile);
    EXPECT_EQ(settings.program_dir, dir + QLatin1Char('/'));
    EXPECT_EQ(settings.ini_file_name, dir + QStringLiteral("/keldb.ini"));
    EXPECT_EQ(scan_delay, 1500);
}

TEST_F(LoadSettingsTest, WithoutDatabasePathTheLoadFails)
{
    // The key is missing, empty or in another section; the result is the same.
    for (const QByteArray& ini : {QByteArray("[Db]\r\n"), QByteArray("[Db]\r\nPath=\r\n"), QByteArray("[Other]\r\nPath=x\r\n")}) {
        write(QStringLiteral("keldb.ini"), ini);
        EXPECT_EQ(load(), LoadResult::NoDbPath) << ini.toStdString();
        EXPECT_TRUE(settings.db_path.isEmpty());
    }
}

TEST_F(LoadSettingsTest, ReadsPathAndLabelOffsetsWithCaseInsensitiveNames)
{
    write(QStringLiteral("keldb.ini"),
          "[db]\r\npath = server/3050:/data/pharmacy.fdb\r\n[kelshowdatamatrix]\r\nZEBRA_OFFSET_X=abc\r\nzebra_offset_y=25\r\n");
    EXPECT_EQ(load(), LoadResult::Loaded);
    EXPECT_EQ(settings.db_path, QStringLiteral("server/3050:/data/pharmacy.fdb"));
    EXPECT_EQ(zebra_offset_x, 110);   // no integer: the default stays
    EXPECT_EQ(zebra_offset_y, 25);
    EXPECT_EQ(PrintSettingsCaption(), QStringLiteral("Настроить смещение для термопринтера (R110,25)"));
    EXPECT_EQ(settings.prefix_key, 45);
}

TEST_F(LoadSettingsTest, LauncherLineGivesTheRegisterNumber)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        int pos_id;
    };
    // In cp1251 these letters are not valid UTF-8, so a launcher without a BOM can't simply be
    // decoded as UTF-8.
    const QByteArray cyrillic = kel::toCp1251(QStringLiteral("rem Касса №2\r\n"));
    // Blanks and tabs may separate the words, but a line end may not. A pos_id of 0 means that no
    // number was found.
    const Case cases[] = {
        {"plain", "@echo off\r\nSTART KelPos.exe -pos_id 7\r\n", 7},
        {"lower case", "start kelpos.exe -pos_id 7\r\n", 7},
        {"inside a line", "cd /d C:\\Kel\r\n  start   KelPos.exe\t-pos_id   12 -user kassir\r\n", 12},
        {"first match wins", "START KelPos.exe -pos_id 3\r\nSTART KelPos.exe -pos_id 4\r\n", 3},
        {"four digits at most", "START KelPos.exe -pos_id 12345\n", 1234},
        {"LF and CR line ends", "rem\nSTART KelPos.exe -pos_id 5\rrem\n", 5},
        {"cp1251 text", cyrillic + "START KelPos.exe -pos_id 8\r\n", 8},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + QStringLiteral("rem Касса\r\nSTART KelPos.exe -pos_id 9\r\n").toUtf8(), 9},
        {"no number", "START KelPos.exe -pos_id\r\n", 0},
        {"other program", "START KelOffice.exe -pos_id 7\r\n", 0},
        {"split over lines", "START KelPos.exe\r\n-pos_id 7\r\n", 0},
    };
    // One settings object serves all passes: the 9 from the UTF-8 case must be gone when "no
    // number" expects 0.
    for (const Case& c : cases) {
        writeIni();
        write(QStringLiteral("kelpos.bat"), c.bytes);
        EXPECT_EQ(load(), LoadResult::Loaded) << c.name;
        EXPECT_EQ(settings.pos_id, c.pos_id) << c.name;
    }
    QByteArray utf16("\xFF\xFE");
    const QString text = QStringLiteral("START KelPos.exe -pos_id 6\r\n");
    // The length is passed because ASCII text in UTF-16 holds zero bytes. utf16() gives host byte
    // order, which fits the FF FE mark on a little-endian machine.
    utf16.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    write(QStringLiteral("kelpos.bat"), utf16);
    load();
    EXPECT_EQ(settings.pos_id, 6) << "UTF-16 with BOM";
}

TEST_F(LoadSettingsTest, LauncherPresentMeansTheStoredDepartmentIsNotRead)
{
    writeIni();
    registry->writeInt(kRegistryKey, QStringLiteral("DEP_ID"), 52);
    // The launcher names no register, yet its existence alone is enough to leave the stored 52
    // unread.
    write(QStringLiteral("kelpos.bat"), "rem no register here\r\n");
    EXPECT_EQ(load(), LoadResult::Loaded);
    EXPECT_EQ(settings.pos_id, 0);
    EXPECT_EQ(settings.dep_id, 0);
}

TEST_F(LoadSettingsTest, RegistryValuesAreReadWhenPresent)
{
    writeIni();
    registry->writeInt(kRegistryKey, QStringLiteral("DEP_ID"), 52);
    EXPECT_EQ(load(), LoadResult::Loaded);
    EXPECT_EQ(settings.dep_id, 52);
    EXPECT_EQ(scan_delay, 1500);   // no SCAN_DELAY: the default stays

    registry->writeInt(kRegistryKey, QStringLiteral("SCAN_DELAY"), 50);   // no range check here
    load();
    EXPECT_EQ(scan_delay, 50);
}

TEST_F(LoadSettingsTest, ValueOfAnotherTypeEndsTheReadingSilently)
{
    writeIni();
    // SCAN_DELAY is read before DEP_ID. The text "300" is not converted but stops the reading, so
    // the valid 52 is not reached.
    registry->writeString(kRegistryKey, QStringLiteral("SCAN_DELAY"), QStringLiteral("300"));
    registry->writeInt(kRegistryKey, QStringLiteral("DEP_ID"), 52);
    EXPECT_EQ(load(), LoadResult::Loaded);
    EXPECT_EQ(scan_delay, 1500);
    EXPECT_EQ(settings.dep_id, 0);

    // With the types swapped, 300 is taken before the reading stops at DEP_ID, and it is kept.
    registry->writeInt(kRegistryKey, QStringLiteral("SCAN_DELAY"), 300);
    registry->writeString(kRegistryKey, QStringLiteral("DEP_ID"), QStringLiteral("52"));
    EXPECT_EQ(load(), LoadResult::Loaded);
    EXPECT_EQ(scan_delay, 300);
    EXPECT_EQ(settings.dep_id, 0);
}

TEST_F(LoadSettingsTest, UnreadableLauncherKeepsTheDefaults)
{
    writeIni();
    QDir().mkpath(dir + QStringLiteral("/kelpos.bat"));   // there, but no file that can be read
    // Called directly, the reader throws; load() has to absorb that and still return Loaded.
    EXPECT_THROW(ReadLauncherPosId(dir + QStringLiteral("/kelpos.bat")), std::runtime_error);
    registry->writeInt(kRegistryKey, QStringLiteral("DEP_ID"), 52);
    EXPECT_EQ(load(), LoadResult::Loaded);
    EXPECT_EQ(settings.pos_id, 0);
    EXPECT_EQ(settings.dep_id, 0);
    EXPECT_EQ(settings.prefix_key, 45);
}

TEST_F(LoadSettingsTest, DepartmentIsSavedOnlyWhenTheUserHadAChoice)
{
    struct Case {
        int pos_id;
        int count;
        std::optional<int> chosen;
        bool saved;
    };
    const Case cases[] = {
        {0, 3, 52, true},
        {7, 3, 52, false},              // the register number decides the department
        {0, 1, 51, false},              // one department only
        {0, 3, std::nullopt, false},    // none chosen
    };
    for (const Case& c : cases) {
        // Removes the DEP_ID saved by the first case, which the later cases would otherwise find.
        registry->deleteKey(kRegistryKey);
        SaveDepartment(*registry, c.pos_id, c.count, c.chosen);
        EXPECT_EQ(registry->valueExists(kRegistryKey, QStringLiteral("DEP_ID")), c.saved);
        if (c.saved) {
            // The type matters because load() stops at a DEP_ID that is not an integer.
            EXPECT_EQ(registry->valueType(kRegistryKey, QStringLiteral("DEP_ID")), kel::RegType::Dword);
            EXPECT_EQ(registry->readInt(kRegistryKey, QStringLiteral("DEP_ID")), *c.chosen);
        }
    }
}
