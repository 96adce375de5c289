/*
 * Checks that local settings survive the trip between the process-wide globals and the
 * registry-style storage file, and how scanner ports are named. The fixture puts the defaults in
 * force and empties the program's key before each of its tests. ReadLocalParams then moves stored
 * values into the globals, while WriteLocalParams changes the storage alone, so a written setting
 * takes effect at the next read.
 */
#include "foundation/workstation/LocalParams.h"

#include "foundation/AppGlobals.h"
#include "foundation/forms/FrmBase.h"
#include "foundation/forms/FrmStorage.h"
#include "foundation/scanner/DmScanner.h"
#include "registry/RegStore.h"

#include <gtest/gtest.h>

namespace kel::pos::test {
namespace {

const QString kAppKey = QStringLiteral("Software\\KEL\\POS\\AppParams");

class LocalParamsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The program's settings key, and what the start-up has in force before the settings are
        // read (the defaults).
        glAppKey = QStringLiteral("POS");
        glFontHeight = 14;
        glScaleDPI = false;
        glOpenOffice = false;
        // Deletes the parent of kAppKey, so values stored by an earlier test are gone as well.
        kel::RegStore(kel::RegFile{StorageRegFile()}).deleteKey(QStringLiteral("Software\\KEL\\POS"));
    }
    void TearDown() override
    {
        // These globals are shared by the whole test process; without the reset the last values
        // read would carry over into later tests.
        glFontHeight = 14;
        glScaleDPI = false;
        glOpenOffice = false;
    }
    static void store(const QString& key, const QString& name, const QString& value)
    {
        kel::RegStore(kel::RegFile{StorageRegFile()}).writeString(key, name, value);
    }
};

TEST_F(LocalParamsTest, StoredValuesAreAppliedAndFontHeightBroughtIntoRange)
{
    EXPECT_EQ(LocalParamsStartFontHeight(), 14);
    EXPECT_FALSE(LocalParamsStartScaleDPI());
    struct Case { const char* fontHeight; int applied; };
    // Numbers are clamped to 11..19, so 25 gives 19 and 0 gives 11. Text that is no number, or no
    // value at all, gives the default 14 instead of a limit.
    const Case cases[] = {{"25", 19}, {"0", 11}, {"16", 16}, {"11", 11}, {"19", 19}, {"abc", 14}, {nullptr, 14}};
    for (const Case& c : cases) {
        // No case expects 13, so a read that left the global untouched would fail.
        glFontHeight = 13;
        kel::RegStore reg(kel::RegFile{StorageRegFile()});
        if (c.fontHeight)
            reg.writeString(kAppKey, QStringLiteral("FontHeight"), QString::fromLatin1(c.fontHeight));
        else
            reg.deleteValue(kAppKey, QStringLiteral("FontHeight"));
        EXPECT_FALSE(ReadLocalParams());
        EXPECT_EQ(glFontHeight, c.applied) << (c.fontHeight ? c.fontHeight : "none");
    }
    store(kAppKey, QStringLiteral("ScaleDPI"), QStringLiteral("1"));
    store(kAppKey, QStringLiteral("OpenOffice"), QStringLiteral("1"));
    EXPECT_TRUE(ReadLocalParams());
    EXPECT_TRUE(glScaleDPI);
    EXPECT_TRUE(glOpenOffice);
    store(kAppKey, QStringLiteral("ScaleDPI"), QStringLiteral("0"));
    // "2" counts as off: a non-zero number is not enough. Both flags were on just before, so the
    // read has to switch them off.
    store(kAppKey, QStringLiteral("OpenOffice"), QStringLiteral("2"));
    EXPECT_FALSE(ReadLocalParams());
    EXPECT_FALSE(glScaleDPI);
    EXPECT_FALSE(glOpenOffice);
}

TEST_F(LocalParamsTest, WrittenSettingsAreReadBackAndTheDefaultsAreNotKept)
{
    ReadLocalParams();   // the defaults: font 14, no DPI scaling, MS Office
    struct Case {
        int fontHeight;
        bool scaleDPI;
        bool openOffice;
        const char* storedFontHeight;   // null: not kept
    };
    // The order matters: 17 is stored first, so the following 14, being the default, must remove
    // the stored value and not merely skip writing it.
    const Case cases[] = {{17, true, true, "17"}, {14, false, false, nullptr}, {11, false, true, "11"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fontHeight);
        WriteLocalParams(c.fontHeight, c.scaleDPI, c.openOffice);
        EXPECT_EQ(glFontHeight, 14);   // the program keeps what is in force
        kel::RegStore reg(kel::RegFile{StorageRegFile()});
        EXPECT_EQ(reg.valueExists(kAppKey, QStringLiteral("FontHeight")), c.storedFontHeight != nullptr);
        if (c.storedFontHeight) {
            EXPECT_EQ(reg.readString(kAppKey, QStringLiteral("FontHeight")), QString::fromLatin1(c.storedFontHeight));
        }
        // A flag that is off is stored as no value, not as "0".
        EXPECT_EQ(reg.valueExists(kAppKey, QStringLiteral("ScaleDPI")), c.scaleDPI);
        EXPECT_EQ(reg.valueExists(kAppKey, QStringLiteral("OpenOffice")), c.openOffice);
        // The return value is the OpenOffice setting just read.
        EXPECT_EQ(ReadLocalParams(), c.openOffice);
        EXPECT_EQ(glFontHeight, c.fontHeight);
        EXPECT_EQ(glScaleDPI, c.scaleDPI);
        // The read has put this case's values in force; the next case again expects 14 right after
        // its write.
        glFontHeight = 14;
        glScaleDPI = false;
    }
}

TEST(PortNames, TheChoiceNamesSerialDevicesAsComPortsAndOthersByPath)
{
    struct Case { const char* port; const char* shown; };
    // ttyS devices count from 0 and COM ports from 1, so /dev/ttyS2 is COM3. Other devices keep
    // their path, with /dev/ added when it was left out.
    const Case cases[] = {{"COM1", "COM1"}, {"com12", "COM12"}, {"/dev/ttyS2", "COM3"}, {"ttyS0", "COM1"},
                          {"ttyUSB0", "/dev/ttyUSB0"}, {"/dev/pts/4", "/dev/pts/4"}, {"", ""}};
    for (const Case& c : cases)
        EXPECT_EQ(ScannerPortName(QString::fromLatin1(c.port)), QString::fromLatin1(c.shown)) << c.port;
    const QStringList present = ScannerPortList(QString());
    const QStringList withOwn = ScannerPortList(QStringLiteral("COM77"));
    // The ports present differ between machines, so they are compared only with the start of the
    // second list; the configured port comes after them, once, even if it is not present.
    EXPECT_EQ(withOwn.mid(0, present.size()), present);
    EXPECT_TRUE(withOwn.contains(QStringLiteral("COM77")));
    EXPECT_EQ(withOwn.count(QStringLiteral("COM77")), 1);
}

} // namespace
} // namespace kel::pos::test
