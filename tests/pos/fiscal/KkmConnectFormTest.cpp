// The connection dialog "Подключение к ККМ", offscreen: caption, labels, the lists offered (the
// system's serial ports, the six speeds), the empty hints, the port focused on opening, start
// values, OK returning both values, every way of cancelling leaving both unchanged, a missing
// value refused with the dialog kept open, the dialog freed once closed, and the hook.
#include "fiscal/KkmConnectForm.h"

#include "EditorKeys.h"
#include "ModalDriver.h"

#include "foundation/AppGlobals.h"
#include "foundation/db/MemTable.h"
#include "foundation/forms/FrmStorage.h"
#include "uiframework/dbctrls/DBComboBoxEh.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QTest>
#include <QUuid>

#include <exception>
#include <functional>
#include <ostream>

// Stays in the global namespace, where gtest finds it by argument-dependent lookup on QStringList;
// a failed comparison then prints as {a, b}.
inline void PrintTo(const QStringList& list, std::ostream* os) { *os << '{' << list.join(u", ").toStdString() << '}'; }

namespace kel::pos {
namespace {

using test::WhenShown;

const QString kHint = QStringLiteral("Не указано");
// The order counts as well as the values: the arrow-key tests expect Down from 57600 to give
// 115200, Up from 9600 to give 4800, and Down from an empty box to give 4800.
const QStringList kSpeeds = {QStringLiteral("4800"),  QStringLiteral("9600"),  QStringLiteral("19200"),
                             QStringLiteral("38400"), QStringLiteral("57600"), QStringLiteral("115200")};

using test::Retype;
using test::TypeText;

// Runs the dialog from /dev/ttyS0 at 9600 and expects it cancelled with both values kept.
void ExpectCancelKeepsBoth()
{
    // The caller must first queue the cancelling with WhenShown, because ExecDlg returns only once
    // the dialog has closed.
    QString port = QStringLiteral("/dev/ttyS0");
    int speed = 9600;
    EXPECT_FALSE(TfrmKkmConnect::ExecDlg(port, speed));
    EXPECT_EQ(port, QStringLiteral("/dev/ttyS0"));
    EXPECT_EQ(speed, 9600);
}

// Gives the focused widget after the window has become active and pending events are handled,
// since a focus change made while opening or by a refusal can still be on its way. The result is
// null when no widget of the application has the focus.
QWidget* ActiveFocus(QWidget* d)
{
    EXPECT_TRUE(QTest::qWaitForWindowActive(d));
    QApplication::processEvents();
    return QApplication::focusWidget();
}

// Gives each test its own form storage and gathers the data errors the dialog raises into errors,
// where a test can count and read them. The hooks a test installs are taken away again afterwards.
class KkmConnectFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        glAppKey = QStringLiteral("KelPosTest");
        // The random part of the name gives each test a storage file of its own, so nothing one
        // test's dialog stores can change how the next one opens.
        SetStorageRegFile(kel::test::TestEnv::tempDir() + QStringLiteral("/kkmconnect-")
                          + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".reg"));
    }
    void TearDown() override
    {
        // The tests install lambdas that capture their local variables by reference. Left in
        // place, such a hook would be called by a later test after those variables are gone.
        SetKkmConnectExec({});
        SetKkmPortLister({});
    }

    // Must stay declared above capture, which is constructed on it: members are built in order of
    // declaration and destroyed in reverse, so the list outlives its user.
    QStringList errors;
    test::DataErrorCapture capture{errors};
};

TEST_F(KkmConnectFormTest, LooksAsDesignedWithThePortFocused)
{
    // Set inside the lambda and checked after ExecDlg, so the test cannot pass without the checks
    // on the dialog having run.
    bool shown = false;
    WhenShown<TfrmKkmConnect>([&](TfrmKkmConnect* d) {
        shown = true;
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Подключение к ККМ"));
        EXPECT_EQ(d->Mode(), dsInsert);
        EXPECT_EQ(d->DS(), d->Params);
        EXPECT_EQ(d->Params->objectName(), QStringLiteral("Params"));
        // Both answers live in a single record that is still being inserted, PORT and SPEED being
        // its two fields.
        EXPECT_EQ(d->Params->RecordCount(), 1);
        struct FieldCase {
            const char* name;
            TFieldType type;
            int size;
            QString label;
            TDBComboBoxEh* box;
        };
        const FieldCase fields[] = {
            {"PORT", ftWideString, 255, QStringLiteral("Порт"), d->cbPORT},
            {"SPEED", ftInteger, 0, QStringLiteral("Скорость"), d->cbSPEED},
        };
        for (const FieldCase& c : fields) {
            SCOPED_TRACE(c.name);
            const TField* f = d->Params->FindField(QString::fromLatin1(c.name));
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f->DataType(), c.type);
            // Only the text field has a length to compare; the 0 given for the integer SPEED means
            // there is nothing to check.
            if (c.size > 0) {
                EXPECT_EQ(f->Size(), c.size);
            }
            EXPECT_TRUE(f->Required());
            // The empty port and the speed 0 passed to ExecDlg below arrive as null fields, which
            // is why the boxes show the hint and not "0".
            EXPECT_TRUE(f->IsNull());
            EXPECT_EQ(f->DisplayLabel(), c.label);
            EXPECT_EQ(c.box->Field(), f);
            QLabel* l = c.box->ControlLabel()->Label();
            EXPECT_EQ(l->text(), c.label);
            EXPECT_EQ(l->buddy(), c.box);
            EXPECT_TRUE(l->isVisible());
            // The lists are suggestions only: a port or a speed that is not among the items can
            // still be typed, as later tests do.
            EXPECT_FALSE(c.box->ListOnly());
            EXPECT_TRUE(c.box->Text().isEmpty());
            EXPECT_EQ(c.box->lineEdit()->placeholderText(), kHint);
        }
        EXPECT_EQ(d->cbPORT->Items(), TfrmKkmConnect::SystemPorts());
        EXPECT_EQ(d->cbSPEED->Items(), kSpeeds);
        EXPECT_EQ(ActiveFocus(d), d->cbPORT);
        // Closes the dialog by cancelling, so ExecDlg returns false and leaves the empty port and
        // the 0 as they were.
        d->btnCancel->click();
    });
    QString port;
    int speed = 0;
    EXPECT_FALSE(TfrmKkmConnect::ExecDlg(port, speed));
    EXPECT_TRUE(shown);
    EXPECT_TRUE(port.isEmpty());
    EXPECT_EQ(speed, 0);
}

TEST_F(KkmConnectFormTest, SystemPortsAreTheSerialPortsByDeviceName)
{
    // Read from the serial-port enumeration itself, whatever this computer has.
    QStringList expected;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        expected << info.systemLocation();
    // Both sides go through the same sorting, so the order in which the system enumerates its
    // ports does not matter. With no ports present the comparison is of two empty lists.
    EXPECT_EQ(TfrmKkmConnect::SystemPorts(), TfrmKkmConnect::SortPortNames(expected));
}

// Runs of digits are compared as numbers, so ttyS2 comes before ttyS10 and COM3 before COM12,
// although plain text order would reverse them. An empty name is dropped, a repeated one is kept
// once, a name without a number precedes its numbered ones, and ttyS02 counts as 2 and follows
// ttyS1.
TEST_F(KkmConnectFormTest, PortNamesInNaturalOrderEachOnce)
{
    struct Case {
        QStringList in;
        QStringList out;
    };
    const Case cases[] = {
        {{}, {}},
        {{QStringLiteral("/dev/ttyS10"), QStringLiteral("/dev/ttyS2"), QStringLiteral("/dev/ttyS0")},
         {QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyS2"), QStringLiteral("/dev/ttyS10")}},
        {{QStringLiteral("/dev/ttyUSB1"), QString(), QStringLiteral("/dev/ttyACM0"), QStringLiteral("/dev/ttyUSB1")},
         {QStringLiteral("/dev/ttyACM0"), QStringLiteral("/dev/ttyUSB1")}},
        {{QStringLiteral("COM12"), QStringLiteral("COM3")}, {QStringLiteral("COM3"), QStringLiteral("COM12")}},
        {{QStringLiteral("/dev/ttyS02"), QStringLiteral("/dev/ttyS1"), QStringLiteral("/dev/ttyS")},
         {QStringLiteral("/dev/ttyS"), QStringLiteral("/dev/ttyS1"), QStringLiteral("/dev/ttyS02")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.join(u' ').toStdString());
        EXPECT_EQ(TfrmKkmConnect::SortPortNames(c.in), c.out);
    }
}

TEST_F(KkmConnectFormTest, ThePortListIsTakenEachTimeTheDialogRuns)
{
    QStringList ports = {QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/ttyS10"), QStringLiteral("/dev/ttyS2")};
    int asked = 0;
    // The lister reads ports by reference, so a name appended later in the test is part of its
    // next answer without installing it again.
    SetKkmPortLister([&] {
        ++asked;
        return ports;
    });
    WhenShown<TfrmKkmConnect>([&](TfrmKkmConnect* d) {
        EXPECT_EQ(d->cbPORT->Items(),
                  QStringList({QStringLiteral("/dev/ttyS2"), QStringLiteral("/dev/ttyS10"), QStringLiteral("/dev/ttyUSB0")}));
        // The stored port is not among them: it shows as typed, and the arrow picks the first.
        EXPECT_EQ(d->cbPORT->Text(), QStringLiteral("/dev/ttyACM0"));
        EXPECT_EQ(d->cbPORT->currentIndex(), -1);
        // With no item selected (index -1) Down goes to index 0, which after sorting is
        // /dev/ttyS2; OK then returns that in place of /dev/ttyACM0.
        QTest::keyClick(d->cbPORT, Qt::Key_Down);
        d->btnOk->click();
    });
    QString port = QStringLiteral("/dev/ttyACM0");
    int speed = 9600;
    EXPECT_TRUE(TfrmKkmConnect::ExecDlg(port, speed));
    EXPECT_EQ(port, QStringLiteral("/dev/ttyS2"));
    // One run asks once; the count of 2 at the end shows that the second run did not reuse the
    // first list.
    EXPECT_EQ(asked, 1);

    // A port plugged in since shows at the next run.
    ports << QStringLiteral("/dev/ttyACM0");
    WhenShown<TfrmKkmConnect>([&](TfrmKkmConnect* d) {
        EXPECT_EQ(d->cbPORT->Items().size(), 4);
        // /dev/ttyACM0 sorts before the ttyS and ttyUSB names, which moves the stored /dev/ttyS2
        // from index 0 to index 1.
        EXPECT_EQ(d->cbPORT->Items().value(0), QStringLiteral("/dev/ttyACM0"));
        EXPECT_EQ(d->cbPORT->currentIndex(), 1);   // the stored "/dev/ttyS2"
        d->btnCancel->click();
    });
    EXPECT_FALSE(TfrmKkmConnect::ExecDlg(port, speed));
    EXPECT_EQ(asked, 2);
}

TEST_F(KkmConnectFormTest, StartValuesShowAndOkReturnsBoth)
{
    // port and speed go into ExecDlg, shownPort and shownSpeed are the box texts before edit runs,
    // and the result pair is expected after OK. A speed of 0 or below shows as an empty box, so
    // those cases have to enter one before OK can be accepted.
    struct Case {
        const char* what;
        QString port;
        int speed;
        QString shownPort;
        QString shownSpeed;
        std::function<void(TfrmKkmConnect*)> edit;
        QString resultPort;
        int resultSpeed;
    };
    const Case cases[] = {
        {"both given, kept", QStringLiteral("/dev/ttyUSB0"), 57600, QStringLiteral("/dev/ttyUSB0"),
         QStringLiteral("57600"), [](TfrmKkmConnect*) {}, QStringLiteral("/dev/ttyUSB0"), 57600},
        {"port typed, speed picked", QString(), 57600, QString(), QStringLiteral("57600"),
         [](TfrmKkmConnect* d) {
             d->cbPORT->setFocus();
             TypeText(d->cbPORT, QStringLiteral("/dev/ttyACM3"));
             // The box starts at 57600, and the next item in kSpeeds is 115200.
             QTest::keyClick(d->cbSPEED, Qt::Key_Down);
         },
         QStringLiteral("/dev/ttyACM3"), 115200},
        {"no speed given, one typed", QStringLiteral("COM3"), 0, QStringLiteral("COM3"), QString(),
         [](TfrmKkmConnect* d) { Retype(d->cbSPEED, QStringLiteral("9600")); }, QStringLiteral("COM3"), 9600},
        {"a negative speed is none", QStringLiteral("/dev/ttyS1"), -1, QStringLiteral("/dev/ttyS1"), QString(),
         [](TfrmKkmConnect* d) { Retype(d->cbSPEED, QStringLiteral("4800")); }, QStringLiteral("/dev/ttyS1"), 4800},
        {"a long device name kept whole", QStringLiteral("/dev/serial/by-id/usb-Pirit_2F-if00"), 115200,
         QStringLiteral("/dev/serial/by-id/usb-Pirit_2F-if00"), QStringLiteral("115200"), [](TfrmKkmConnect*) {},
         QStringLiteral("/dev/serial/by-id/usb-Pirit_2F-if00"), 115200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Capturing the case by reference works because ExecDlg runs this lambda before the loop
        // moves on.
        WhenShown<TfrmKkmConnect>([&](TfrmKkmConnect* d) {
            EXPECT_EQ(d->cbPORT->Text(), c.shownPort);
            EXPECT_EQ(d->cbSPEED->Text(), c.shownSpeed);
            c.edit(d);
            d->btnOk->click();
        });
        QString port = c.port;
        int speed = c.speed;
        EXPECT_TRUE(TfrmKkmConnect::ExecDlg(port, speed));
        EXPECT_EQ(port, c.resultPort);
        EXPECT_EQ(speed, c.resultSpeed);
    }
    // Checked once for the whole table: errors is not cleared between cases, so a refusal in one
    // of them would still be here.
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

TEST_F(KkmConnectFormTest, EveryCancelLeavesPortAndSpeedUnchanged)
{
    struct Case {
        const char* what;
        std::function<void(TfrmKkmConnect*)> cancel;
    };
    const Case cases[] = {
        {"Cancel button", [](TfrmKkmConnect* d) { d->btnCancel->click(); }},
        {"Esc", [](TfrmKkmConnect* d) { QTest::keyClick(d, Qt::Key_Escape); }},
        {"window closed", [](TfrmKkmConnect* d) { d->close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WhenShown<TfrmKkmConnect>([&](TfrmKkmConnect* d) {
            Retype(d->cbPORT, QStringLiteral("/dev/ttyUSB9"));
            // Up from 9600 selects 4800. With the port retyped too, both boxes differ from the
            // start values when the dialog is cancelled, so unchanged results mean the edits were
            // discarded.
            QTest::keyClick(d->cbSPEED, Qt::Key_Up);
            EXPECT_EQ(d->cbSPEED->Text(), QStringLiteral("4800"));
            c.cancel(d);
        });
        ExpectCancelKeepsBoth();
    }
}

TEST_F(KkmConnectFormTest, AMissingValueIsRefusedAndTheDialogStaysOpen)
{
    WhenShown<TfrmKkmConnect>([&](TfrmKkmConnect* d) {
        // The steps run in one open dialog and build on each other: what a step fills in is still
        // there for the next, and the last one leaves only the speed missing.
        struct Step {
            std::function<void()> fill;   // before OK
            QString error;                // the refusal OK meets
            TDBComboBoxEh* focused;       // the box the refusal focuses
        };
        // Blanks alone count as no value. With both fields missing only the port is reported, so
        // the speed's refusal can be seen only after the port is filled in.
        const Step steps[] = {
            {[] {}, QStringLiteral("Поле 'Порт' должно иметь значение"), d->cbPORT},
            {[d] { Retype(d->cbPORT, QStringLiteral("   ")); }, QStringLiteral("Поле 'Порт' должно иметь значение"),
             d->cbPORT},
            {[d] { Retype(d->cbPORT, QStringLiteral("/dev/ttyUSB1")); },
             QStringLiteral("Поле 'Скорость' должно иметь значение"), d->cbSPEED},
        };
        for (const Step& s : steps) {
            // Emptied before each OK, so the count of one below belongs to this step and also
            // shows that a refusal reports a single field.
            errors.clear();
            s.fill();
            d->btnOk->click();
            ASSERT_EQ(errors.size(), 1);
            EXPECT_EQ(errors[0], s.error);
            EXPECT_TRUE(d->isVisible());
            // A modal result other than mrNone would mean the dialog is on its way to closing,
            // even while it is still visible.
            EXPECT_EQ(d->ModalResult(), mrNone);
            EXPECT_EQ(ActiveFocus(d), s.focused);
        }
        // Filled in, OK closes.
        errors.clear();
        // The speed box is still empty here, so Down picks the first speed, 4800, which is the
        // value expected after ExecDlg.
        QTest::keyClick(d->cbSPEED, Qt::Key_Down);
        d->btnOk->click();
        EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    });
    QString port;
    int speed = 0;
    // The earlier refusals leave no trace in the outcome: the accepted OK returns true with the
    // port from the last step.
    EXPECT_TRUE(TfrmKkmConnect::ExecDlg(port, speed));
    EXPECT_EQ(port, QStringLiteral("/dev/ttyUSB1"));
    EXPECT_EQ(speed, 4800);
}

TEST_F(KkmConnectFormTest, ASpeedThatIsNoNumberIsRefused)
{
    WhenShown<TfrmKkmConnect>([&](TfrmKkmConnect* d) {
        Retype(d->cbSPEED, QStringLiteral("быстро"));
        d->btnOk->click();
        ASSERT_EQ(errors.size(), 1);
        // Looks only for the typed text in the message and leaves its wording open, unlike the
        // missing-value test, which compares whole messages.
        EXPECT_TRUE(errors[0].contains(QStringLiteral("быстро"))) << errors[0].toStdString();
        EXPECT_TRUE(d->isVisible());
        // Cancel has to work while the box still holds text that is no number, and the caller's
        // 9600 must survive it.
        d->btnCancel->click();
    });
    ExpectCancelKeepsBoth();
}

TEST_F(KkmConnectFormTest, TheDialogIsFreedOnceClosed)
{
    for (const bool ok : {true, false}) {
        SCOPED_TRACE(ok);
        // A QPointer becomes null by itself when its object is destroyed, so it can be asked about
        // the dialog after the close without touching freed memory.
        QPointer<TfrmKkmConnect> dialog;
        WhenShown<TfrmKkmConnect>([&](TfrmKkmConnect* d) {
            dialog = d;
            (ok ? d->btnOk : d->btnCancel)->click();
        });
        QString port = QStringLiteral("/dev/ttyS0");
        int speed = 9600;
        EXPECT_EQ(TfrmKkmConnect::ExecDlg(port, speed), ok);
        // Tested straight after ExecDlg returns, with no events processed in between, so the
        // dialog must already be gone by then, after OK and after Cancel alike.
        EXPECT_TRUE(dialog.isNull());
    }
}

TEST_F(KkmConnectFormTest, TheHookAnswersInPlaceOfTheWindow)
{
    QString seenPort;
    // Starts at a value that differs from the 57600 passed in, so the later check proves the hook
    // received the caller's speed.
    int seenSpeed = -5;
    // The hook gets the caller's variables by reference: it sees the start values, and what it
    // assigns is what ExecDlg hands back when it returns true.
    SetKkmConnectExec([&](QString& port, int& speed) {
        seenPort = port;
        seenSpeed = speed;
        // No window while the hook answers.
        for (QWidget* w : QApplication::topLevelWidgets())
            EXPECT_EQ(dynamic_cast<TfrmKkmConnect*>(w), nullptr);
        port = QStringLiteral("/dev/ttyUSB2");
        speed = 19200;
        return true;
    });
    QString port = QStringLiteral("/dev/ttyS0");
    int speed = 57600;
    EXPECT_TRUE(TfrmKkmConnect::ExecDlg(port, speed));
    EXPECT_EQ(seenPort, QStringLiteral("/dev/ttyS0"));
    EXPECT_EQ(seenSpeed, 57600);
    EXPECT_EQ(port, QStringLiteral("/dev/ttyUSB2"));
    EXPECT_EQ(speed, 19200);

    // A refusing hook is a cancel; an empty one brings the window back.
    SetKkmConnectExec([](QString&, int&) { return false; });
    EXPECT_FALSE(TfrmKkmConnect::ExecDlg(port, speed));
    SetKkmConnectExec({});
    bool shown = false;
    WhenShown<TfrmKkmConnect>([&](TfrmKkmConnect* d) {
        shown = true;
        // The port is still the one the first hook assigned, since the refusing hook changed
        // nothing; the window starts from it.
        EXPECT_EQ(d->cbPORT->Text(), QStringLiteral("/dev/ttyUSB2"));
        d->btnCancel->click();
    });
    EXPECT_FALSE(TfrmKkmConnect::ExecDlg(port, speed));
    EXPECT_TRUE(shown);
}

} // namespace
} // namespace kel::pos
