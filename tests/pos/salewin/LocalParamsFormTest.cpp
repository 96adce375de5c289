/*
 * Drives the local settings dialog from start to finish and checks what it leaves in the font,
 * scaling and office globals, in the settings store and in the scanner. A test puts globals or
 * stored values in place, builds the scanner, hands OnDialog a handler that works the controls,
 * and then calls Exec, which returns once the dialog has been answered. The handler therefore has
 * to be set before Exec, and scanner values have to be stored before the scanner is built. Results
 * are checked in two places, because a choice may be stored without being in force yet.
 */
#include "salewin/LocalParamsForm.h"

#include "DialogDriver.h"
#include "foundation/AppGlobals.h"
#include "foundation/db/MemTable.h"
#include "foundation/forms/FrmStorage.h"
#include "foundation/scanner/DmScanner.h"
#include "registry/RegStore.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace kel::pos::test {
namespace {

const QString kAppKey = QStringLiteral("Software\\KEL\\POS\\AppParams");
const QString kScannerKey = kAppKey + QStringLiteral("\\Scanner");
// Returned by stored() for an absent value, so that "not stored" can be told from a stored empty
// string.
const QString kNone = QStringLiteral("<none>");

// A pseudo-terminal: its slave side is a serial port that opens.
struct Pty {
    // -1 means no descriptor is held, which the destructor checks before closing.
    int master = -1;
    // Stays empty if one of the opening steps fails; tests assert on it before using the port.
    QString slave;
    Pty()
    {
        // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
        // process.
        master = posix_openpt(O_RDWR | O_NOCTTY);
        // The slave can be opened only after grantpt and unlockpt have succeeded on the master, so
        // its name is taken last.
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0)
            slave = QString::fromLocal8Bit(ptsname(master));
    }
    // The slave works as a port only while the master is open, so a test keeps its Pty as a local
    // of the test body and not of a handler.
    ~Pty()
    {
        if (master >= 0)
            ::close(master);
    }
};

class LocalParamsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // What the start-up has in force before the settings are read (the defaults).
        glFontHeight = 14;
        glScaleDPI = false;
        glOpenOffice = false;
        // Both keys used here lie under this one. A value left by an earlier test would otherwise
        // break the checks that expect kNone.
        kel::RegStore(kel::RegFile{StorageRegFile()}).deleteKey(QStringLiteral("Software\\KEL\\POS"));
    }
    // The globals outlive the fixture, so they are put back for whatever test runs next in the
    // process. The scanner may already be gone, as in the port failure test, and resetting an
    // empty pointer does nothing.
    void TearDown() override
    {
        scanner.reset();
        glFontHeight = 14;
        glScaleDPI = false;
        glOpenOffice = false;
    }
    // Kept out of SetUp because the scanner takes its mode and port from the store when it is
    // built: a test that needs other values calls store() first.
    void MakeScanner() { scanner = std::make_unique<TdmScanner>(); }

    // The program's store file as another process reads it.
    static QString stored(const QString& key, const QString& name)
    {
        kel::RegStore reg(kel::RegFile{StorageRegFile()});
        return reg.valueExists(key, name) ? reg.readString(key, name) : kNone;
    }
    // Writes past the dialog and the globals. A value stored here comes into force only when
    // something reads it, such as ReadLocalParams or a newly built scanner.
    static void store(const QString& key, const QString& name, const QString& value)
    {
        kel::RegStore(kel::RegFile{StorageRegFile()}).writeString(key, name, value);
    }

    std::unique_ptr<TdmScanner> scanner;
};

TEST_F(LocalParamsTest, DialogShowsTheSettingsInForceOnThreePages)
{
    MakeScanner();
    // Only the globals are changed and the store stays empty, so the 16 and the checked office
    // button below show that the dialog is filled from what is in force.
    glFontHeight = 16;
    glOpenOffice = true;
    OnDialog<TfrmLocalParams>([](TfrmLocalParams* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Локальные настройки"));
        ASSERT_EQ(d->pcMain->count(), 3);
        EXPECT_EQ(d->pcMain->tabText(0), QStringLiteral("Шрифт"));
        EXPECT_EQ(d->pcMain->tabText(1), QStringLiteral("Экспорт"));
        EXPECT_EQ(d->pcMain->tabText(2), QStringLiteral("Сканер"));
        EXPECT_EQ(d->pcMain->currentIndex(), 0);
        EXPECT_EQ(d->edFontHeight->value(), 16);
        // The lowest value doubles as "no value" (its text is checked in the missing height test),
        // so real heights run from 11 to 19.
        EXPECT_EQ(d->edFontHeight->minimum(), 10);
        EXPECT_EQ(d->edFontHeight->maximum(), 19);
        EXPECT_FALSE(d->cbScaleDPI->isChecked());
        EXPECT_EQ(d->btnPreview->text(), QStringLiteral("Просмотр шрифта"));
        EXPECT_EQ(d->btnPreview->toolTip(), QStringLiteral("Просмотр размера шрифта"));
        EXPECT_EQ(d->rgOpenOffice->title(), QStringLiteral("Экспорт в офис"));
        EXPECT_EQ(d->bgOpenOffice->button(0)->text(), QStringLiteral("MS Office"));
        EXPECT_EQ(d->bgOpenOffice->checkedId(), 1);
        EXPECT_EQ(d->rgScannerMode->title(), QStringLiteral("Подключение сканера"));
        EXPECT_EQ(d->bgScannerMode->button(0)->text(), QStringLiteral("Клавиатура"));
        EXPECT_EQ(d->bgScannerMode->button(1)->text(), QStringLiteral("COM порт"));
        EXPECT_EQ(d->bgScannerMode->checkedId(), 0);
        EXPECT_EQ(d->cbComPort->placeholderText(), QStringLiteral("Не указано"));
        d->btnCancel->click();
    });
    // Exec returns false after Cancel and true after an accepted OK.
    EXPECT_FALSE(TfrmLocalParams::Exec(true));
}

// Each control shows its field of the dialog's record through the field link, and what the user
// does is in the record at once (the preview window is built from it).
TEST_F(LocalParamsTest, ControlsAreBoundToTheRecordAndEachChangeIsInItAtOnce)
{
    // A stored port is listed even when the machine lacks it, so the list has an entry to pick on
    // a machine without serial ports.
    store(kScannerKey, QStringLiteral("ComPort"), QStringLiteral("ttyKelGone7"));
    MakeScanner();
    // An ASSERT inside the handler leaves only the handler, not the test; the flag shows that it
    // ran to its end.
    bool checked = false;
    OnDialog<TfrmLocalParams>([&](TfrmLocalParams* d) {
        struct Control {
            TDBControlEh* control;
            const char* field;
        };
        // The two choices are bound through their group boxes, not through the single radio
        // buttons.
        const Control controls[] = {{d->edFontHeight, "FontHeight"}, {d->cbScaleDPI, "ScaleDPI"},
                                    {d->rgOpenOffice, "OpenOffice"}, {d->rgScannerMode, "ScannerMode"},
                                    {d->cbComPort, "ComPort"}};
        for (const Control& c : controls) {
            SCOPED_TRACE(c.field);
            EXPECT_EQ(c.control->GetDataSource(), d->dsParams);
            EXPECT_EQ(c.control->Field(), d->Params->FBN(QString::fromLatin1(c.field)));
            EXPECT_TRUE(c.control->WriteAtOnce());
        }
        EXPECT_EQ(d->bgOpenOffice, d->rgOpenOffice->ButtonGroup());
        EXPECT_EQ(d->bgScannerMode, d->rgScannerMode->ButtonGroup());

        d->edFontHeight->setValue(17);
        EXPECT_EQ(d->Params->FBN(u"FontHeight")->AsInteger(), 17);
        // Going to the minimum must clear the field to null, not write 10 into it.
        d->edFontHeight->setValue(d->edFontHeight->minimum());
        EXPECT_TRUE(d->Params->FBN(u"FontHeight")->IsNull());
        d->cbScaleDPI->click();
        EXPECT_TRUE(d->Params->FBN(u"ScaleDPI")->AsBoolean());
        d->bgOpenOffice->button(1)->click();
        EXPECT_EQ(d->Params->FBN(u"OpenOffice")->AsInteger(), 1);
        // Button ids equal the TScannerMode values, so smCOM serves as both index and expected
        // field value. This click has to come before the key press below, since the port list is
        // read-only in keyboard mode.
        d->bgScannerMode->button(smCOM)->click();
        EXPECT_EQ(d->Params->FBN(u"ScannerMode")->AsInteger(), int(smCOM));
        ASSERT_GT(d->cbComPort->count(), 0);
        QTest::keyClick(d->cbComPort, Qt::Key_Home);   // the first port of the list
        EXPECT_EQ(d->Params->FBN(u"ComPort")->AsString(), d->cbComPort->itemText(0));
        checked = true;
        d->btnCancel->click();
    });
    EXPECT_FALSE(TfrmLocalParams::Exec(false));
    EXPECT_TRUE(checked);
    EXPECT_EQ(stored(kAppKey, QStringLiteral("FontHeight")), kNone);
}

TEST_F(LocalParamsTest, PortListOffersThePortsPresentPlusTheStoredOneReadOnlyInKeyboardMode)
{
    store(kScannerKey, QStringLiteral("ComPort"), QStringLiteral("ttyKelGone7"));
    MakeScanner();
    OnDialog<TfrmLocalParams>([](TfrmLocalParams* d) {
        QStringList items;
        for (int i = 0; i < d->cbComPort->count(); ++i)
            items << d->cbComPort->itemText(i);
        // An empty argument gives just the ports present. The stored one is expected after them
        // and with /dev/ in front, although it was stored as a bare name.
        QStringList expected = ScannerPortList(QString());
        expected << QStringLiteral("/dev/ttyKelGone7");
        EXPECT_EQ(items, expected);
        EXPECT_EQ(d->cbComPort->currentText(), QStringLiteral("/dev/ttyKelGone7"));
        EXPECT_FALSE(d->cbComPort->isEditable());
        EXPECT_TRUE(IsReadOnly(d->cbComPort));        // keyboard mode
        d->bgScannerMode->button(1)->click();
        EXPECT_FALSE(IsReadOnly(d->cbComPort));
        d->bgScannerMode->button(0)->click();
        EXPECT_TRUE(IsReadOnly(d->cbComPort));
        d->btnCancel->click();
    });
    EXPECT_FALSE(TfrmLocalParams::Exec(false));
}

TEST_F(LocalParamsTest, OkStoresOnlyValuesOtherThanTheDefaults)
{
    MakeScanner();
    // Puts 16 in force while the default stays 14, so that choosing 14 is a real change that has
    // to remove the stored value.
    store(kAppKey, QStringLiteral("FontHeight"), QStringLiteral("16"));
    ReadLocalParams();
    ASSERT_EQ(glFontHeight, 16);
    OnDialog<TfrmLocalParams>([](TfrmLocalParams* d) {
        d->edFontHeight->setValue(14);   // the start-up's own value
        d->cbScaleDPI->click();
        d->bgOpenOffice->button(1)->click();
        d->btnOk->click();
    });
    EXPECT_TRUE(TfrmLocalParams::Exec(false));
    EXPECT_EQ(stored(kAppKey, QStringLiteral("FontHeight")), kNone);
    EXPECT_EQ(stored(kAppKey, QStringLiteral("ScaleDPI")), QStringLiteral("1"));
    EXPECT_EQ(stored(kAppKey, QStringLiteral("OpenOffice")), QStringLiteral("1"));
    // Without Apply the program keeps what is in force until the next start.
    EXPECT_EQ(glFontHeight, 16);
    EXPECT_FALSE(glScaleDPI);
    EXPECT_FALSE(glOpenOffice);
    // Stands for the next start: the height is no longer stored and falls back to 14, while the
    // stored "1" turns scaling on.
    EXPECT_TRUE(ReadLocalParams());
    EXPECT_EQ(glFontHeight, 14);
    EXPECT_TRUE(glScaleDPI);

    // Back to the defaults: nothing stays stored.
    OnDialog<TfrmLocalParams>([](TfrmLocalParams* d) {
        // The dialog opens with the values just read, so one click unticks the box. Without the
        // ReadLocalParams above it would tick it instead.
        d->cbScaleDPI->click();
        d->bgOpenOffice->button(0)->click();
        d->btnOk->click();
    });
    EXPECT_TRUE(TfrmLocalParams::Exec(false));
    EXPECT_EQ(stored(kAppKey, QStringLiteral("ScaleDPI")), kNone);
    EXPECT_EQ(stored(kAppKey, QStringLiteral("OpenOffice")), kNone);
}

TEST_F(LocalParamsTest, ApplyPutsFontAndOfficeInForceDpiAtTheNextStart)
{
    MakeScanner();
    OnDialog<TfrmLocalParams>([](TfrmLocalParams* d) {
        d->edFontHeight->setValue(17);
        d->cbScaleDPI->click();
        d->bgOpenOffice->button(1)->click();
        d->btnOk->click();
    });
    EXPECT_TRUE(TfrmLocalParams::Exec(true));
    EXPECT_EQ(glFontHeight, 17);
    EXPECT_TRUE(glOpenOffice);
    EXPECT_FALSE(glScaleDPI);   // Qt's scaling was fixed at start: the switch waits for the next one
    EXPECT_EQ(stored(kAppKey, QStringLiteral("FontHeight")), QStringLiteral("17"));
    EXPECT_EQ(stored(kAppKey, QStringLiteral("ScaleDPI")), QStringLiteral("1"));
}

TEST_F(LocalParamsTest, MissingFontHeightIsRefusedAndTheDialogStaysOpen)
{
    MakeScanner();
    // Has to exist before the dialog runs, so that it records the boxes of both OK clicks; the
    // single text expected below shows that the second click raised none.
    MessageRecorder boxes;
    bool stayed = false;
    OnDialog<TfrmLocalParams>([&](TfrmLocalParams* d) {
        d->edFontHeight->setValue(d->edFontHeight->minimum());
        EXPECT_EQ(d->edFontHeight->text(), QStringLiteral("Не указано"));
        d->btnOk->click();
        // Read straight after the refused OK, because the second OK closes the dialog.
        stayed = d->isVisible();
        d->edFontHeight->setValue(12);
        d->btnOk->click();
    });
    EXPECT_TRUE(TfrmLocalParams::Exec(false));
    EXPECT_TRUE(stayed);
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Поле 'Размер шрифта' должно иметь значение")});
    EXPECT_EQ(stored(kAppKey, QStringLiteral("FontHeight")), QStringLiteral("12"));
}

TEST_F(LocalParamsTest, PreviewBuildsTheWindowInTheChosenFontAndCancelStoresNothing)
{
    MakeScanner();
    int previewFont = 0;
    int fontDuringPreview = 0;
    OnDialog<TfrmLocalParams>([&](TfrmLocalParams* first) {
        EXPECT_EQ(first->font().pixelSize(), 14);
        first->edFontHeight->setValue(18);
        first->btnPreview->click();
        // Set after the click so that it meets the preview and not the first dialog. The first
        // dialog gets neither OK nor Cancel: the answer given to the preview ends Exec and decides
        // its result. The captured variables belong to the test body, so they are still alive when
        // this inner handler runs after the outer one has returned.
        OnDialog<TfrmLocalParams>([&](TfrmLocalParams* preview) {
            previewFont = preview->font().pixelSize();
            fontDuringPreview = glFontHeight;
            EXPECT_EQ(preview->edFontHeight->value(), 18);   // the same record
            preview->btnCancel->click();
        });
    });
    EXPECT_FALSE(TfrmLocalParams::Exec(true));
    EXPECT_EQ(previewFont, 18);
    // The preview is drawn at 18 while the global stays 14, so other windows are not affected by a
    // trial font.
    EXPECT_EQ(fontDuringPreview, 14);
    EXPECT_EQ(glFontHeight, 14);
    EXPECT_EQ(stored(kAppKey, QStringLiteral("FontHeight")), kNone);

    // A preview closed with OK stores the choice.
    OnDialog<TfrmLocalParams>([&](TfrmLocalParams* first) {
        first->edFontHeight->setValue(12);
        first->btnPreview->click();
        OnDialog<TfrmLocalParams>([&](TfrmLocalParams* preview) { preview->btnOk->click(); });
    });
    EXPECT_TRUE(TfrmLocalParams::Exec(false));
    EXPECT_EQ(stored(kAppKey, QStringLiteral("FontHeight")), QStringLiteral("12"));
}

// A port that cannot be opened: the error is shown, the dialog stays open, and the scanner keeps
// its former mode and port (reopened), also after Cancel.
TEST_F(LocalParamsTest, PortFailingOnOkKeepsTheFormerModeAndPort)
{
    Pty pty;
    ASSERT_FALSE(pty.slave.isEmpty());
    struct Case { TScannerMode oldMode; QString oldPort; };
    // In the first case the scanner has a port name but no open port; in the second it holds the
    // pseudo-terminal open and has to reopen it after the failure.
    const Case cases[] = {{smKeyboard, QStringLiteral("COM3")}, {smCOM, pty.slave}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.oldPort.toStdString());
        kel::RegStore(kel::RegFile{StorageRegFile()}).deleteKey(kScannerKey);
        // Keyboard mode is the default and is represented by an absent Mode value, which the check
        // after Exec expects to find again.
        if (c.oldMode == smCOM)
            store(kScannerKey, QStringLiteral("Mode"), QStringLiteral("1"));
        store(kScannerKey, QStringLiteral("ComPort"), c.oldPort);
        MakeScanner();
        ASSERT_EQ(dmScanner->PortOpen(), c.oldMode == smCOM);
        MessageRecorder boxes;
        bool stayed = false;
        TScannerMode modeAfterFailure = smKeyboard;
        QString portAfterFailure;
        bool openAfterFailure = false;
        OnDialog<TfrmLocalParams>([&](TfrmLocalParams* d) {
            d->bgScannerMode->button(smCOM)->click();
            // Written into the record directly, since the list offers only present ports and the
            // stored one.
            d->Params->FBN(u"ComPort")->SetAsString(QStringLiteral("/dev/kel-no-such-port"));
            d->btnOk->click();
            stayed = d->isVisible();
            // Taken before Cancel, so that the state restored by the failed OK is checked apart
            // from the state after the dialog has closed.
            modeAfterFailure = dmScanner->Mode();
            portAfterFailure = dmScanner->ComPort();
            openAfterFailure = dmScanner->PortOpen();
            d->btnCancel->click();
        });
        EXPECT_FALSE(TfrmLocalParams::Exec(true));
        EXPECT_TRUE(stayed);
        EXPECT_EQ(boxes.texts.size(), 1);
        EXPECT_EQ(modeAfterFailure, c.oldMode);
        EXPECT_EQ(portAfterFailure, c.oldPort);
        EXPECT_EQ(openAfterFailure, c.oldMode == smCOM);
        EXPECT_EQ(dmScanner->Mode(), c.oldMode);
        EXPECT_EQ(dmScanner->ComPort(), c.oldPort);
        EXPECT_EQ(stored(kScannerKey, QStringLiteral("Mode")), c.oldMode == smCOM ? QStringLiteral("1") : kNone);
        EXPECT_EQ(stored(kScannerKey, QStringLiteral("ComPort")), c.oldPort);
        // Releases the scanner and its port before the next case. Assigning a new one in
        // MakeScanner would build it while the old one still existed.
        scanner.reset();
    }
}

TEST_F(LocalParamsTest, OkSetsAndStoresTheScannerModeAndPort)
{
    Pty pty;
    ASSERT_FALSE(pty.slave.isEmpty());
    // Only the port is stored, so the scanner starts in keyboard mode and the dialog already holds
    // the port: switching the mode is enough.
    store(kScannerKey, QStringLiteral("ComPort"), pty.slave);
    MakeScanner();
    OnDialog<TfrmLocalParams>([](TfrmLocalParams* d) {
        d->bgScannerMode->button(smCOM)->click();
        d->btnOk->click();
    });
    EXPECT_TRUE(TfrmLocalParams::Exec(false));
    // The scanner changes at once even though Exec was called without Apply; that argument holds
    // back the font and office settings only.
    EXPECT_EQ(dmScanner->Mode(), smCOM);
    EXPECT_TRUE(dmScanner->PortOpen());
    EXPECT_EQ(stored(kScannerKey, QStringLiteral("Mode")), QStringLiteral("1"));
    EXPECT_EQ(stored(kScannerKey, QStringLiteral("ComPort")), pty.slave);
}

TEST_F(LocalParamsTest, MenuItemOpensTheDialogWithApply)
{
    MakeScanner();
    // Other items may already be in the list, so the new one is looked up at the former count; the
    // assertion guards that index.
    const int before = GetMMItems().Count();
    RegistryLocalParams();
    ASSERT_EQ(GetMMItems().Count(), before + 1);
    TMMItem* item = GetMMItems().Items(before);
    ASSERT_NE(dynamic_cast<TMMItemLocalParams*>(item), nullptr);
    EXPECT_EQ(item->Caption, QStringLiteral("Локальные настройки"));
    EXPECT_EQ(item->Category, QStringLiteral("Настройки"));
    EXPECT_EQ(item->TaskID, 0);
    EXPECT_EQ(item->ImageIndex, -1);
    OnDialog<TfrmLocalParams>([](TfrmLocalParams* d) {
        d->edFontHeight->setValue(15);
        d->btnOk->click();
    });
    item->OnClick(item);
    // The new height is in force right after the click, which shows that the menu item calls the
    // dialog with Apply.
    EXPECT_EQ(glFontHeight, 15);
    EXPECT_EQ(stored(kAppKey, QStringLiteral("FontHeight")), QStringLiteral("15"));
}

} // namespace
} // namespace kel::pos::test
