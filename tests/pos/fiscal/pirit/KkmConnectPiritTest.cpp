// The connection dialog as the Pirit driver runs it at creation, the window itself answered by
// the cashier (offscreen) on the simulated printer: the stored port and speed shown, a port that
// does not open told first, the port picked from the list and the speed from its list, what
// opened stored; a cancelled dialog ends the creation and keeps the stored values.
#include "fiscal/KkmConnectForm.h"
#include "fiscal/pirit/KkmPirit.h"

#include "EditorKeys.h"
#include "ModalDriver.h"
#include "PiritFixture.h"

#include "TestEnv.h"
#include "foundation/AppGlobals.h"
#include "foundation/KelExcept.h"
#include "foundation/forms/FrmStorage.h"
#include "receipt/KkmBase.h"
#include "uiframework/dbctrls/DBComboBoxEh.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QUuid>

#include <functional>

namespace kel::pos {
namespace {

using test::WhenShown;

const QString kPortKey = QStringLiteral("Port");
const QString kSpeedKey = QStringLiteral("Speed");

// The application's settings in a file of this test program's own, and "ПИРИТ" known by name
// as at KelPos's start; before any fixture writes the connection settings.
class PiritEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        glAppKey = QStringLiteral("KelPosTest");
        SetStorageRegFile(kel::test::TestEnv::tempDir() + QStringLiteral("/kkmconnect-pirit-")
                          + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".reg"));
        RegisterPiritKkm();
    }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PiritEnvironment);

class KkmConnectPirit : public ::testing::Test, public test::PiritFixture {
protected:
    void SetUp() override
    {
        // The window, not the fixture's stand-in, answers; the ports on offer are the test's.
        SetKkmConnectExec({});
        SetKkmPortLister([] { return QStringList{QStringLiteral("/dev/ttyUSB7"), QStringLiteral("/dev/ttyS0")}; });
    }
    void TearDown() override { SetKkmPortLister({}); }

    void Store(const QString& port, int speed)
    {
        AppStorage()->WriteStrKey(TKkmPirit::ConnectSubKey, kPortKey, port);
        if (speed > 0)
            AppStorage()->WriteIntKey(TKkmPirit::ConnectSubKey, kSpeedKey, speed);
        else
            AppStorage()->DeleteValue(TKkmPirit::ConnectSubKey, kSpeedKey);
    }
    QString StoredPort() const { return AppStorage()->ReadStrKey(TKkmPirit::ConnectSubKey, kPortKey); }
    int StoredSpeed() const { return int(AppStorage()->ReadIntKey(TKkmPirit::ConnectSubKey, kSpeedKey, 0)); }
};

TEST_F(KkmConnectPirit, TheCashierPicksWhatOpensAndItIsStored)
{
    struct Case {
        const char* what;
        QString storedPort;
        int storedSpeed;    // 0: none stored, the driver's default goes in
        int errorsBefore;   // told before the window shows
        QString shownPort;
        int shownPortIndex;
        QString shownSpeed;
        std::function<void(TfrmKkmConnect*)> pick;
    };
    const Case cases[] = {
        {"nothing stored: the window first, at the default speed", QString(), 0, 0, QString(), -1,
         QStringLiteral("57600"),
         [](TfrmKkmConnect* d) { test::TypeText(d->cbPORT, QStringLiteral("/dev/ttyS0")); }},
        {"a port that does not open: told, then the window over it", QStringLiteral("/dev/ttyUSB7"), 9600, 1,
         QStringLiteral("/dev/ttyUSB7"), 1, QStringLiteral("9600"),
         [](TfrmKkmConnect* d) {
             QTest::keyClick(d->cbPORT, Qt::Key_Up);
             for (int i = 0; i < 3; ++i)
                 QTest::keyClick(d->cbSPEED, Qt::Key_Down);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (KkmCreated())
            delete &Kkm();
        shown.clear();
        Store(c.storedPort, c.storedSpeed);
        int windows = 0;
        WhenShown<TfrmKkmConnect>([&](TfrmKkmConnect* d) {
            ++windows;
            EXPECT_EQ(shown.size(), c.errorsBefore);
            EXPECT_EQ(d->cbPORT->Items(), (QStringList{QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyUSB7")}));
            EXPECT_EQ(d->cbPORT->Text(), c.shownPort);
            EXPECT_EQ(d->cbPORT->currentIndex(), c.shownPortIndex);
            EXPECT_EQ(d->cbSPEED->Text(), c.shownSpeed);
            c.pick(d);
            EXPECT_EQ(d->cbPORT->Text(), QStringLiteral("/dev/ttyS0"));
            EXPECT_EQ(d->cbSPEED->Text(), QStringLiteral("57600"));
            d->btnOk->click();
        });
        try {
            create();
        } catch (const std::exception& e) {
            FAIL() << ExceptionMessage(e).toStdString() << " shown: " << shown.join(u'|').toStdString();
        }
        EXPECT_EQ(windows, 1);
        ASSERT_EQ(shown.size(), c.errorsBefore);
        if (c.errorsBefore) {
            EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Ошибка ККМ [OpenPort] "))) << shown[0].toStdString();
        }
        EXPECT_EQ(StoredPort(), QStringLiteral("/dev/ttyS0"));
        EXPECT_EQ(StoredSpeed(), 57600);
    }
}

TEST_F(KkmConnectPirit, CancellingTheWindowEndsTheCreationAndKeepsTheStoredValues)
{
    const struct {
        const char* what;
        std::function<void(TfrmKkmConnect*)> cancel;
    } cases[] = {
        {"Cancel button", [](TfrmKkmConnect* d) { d->btnCancel->click(); }},
        {"Esc", [](TfrmKkmConnect* d) { QTest::keyClick(d, Qt::Key_Escape); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        shown.clear();
        Store(QStringLiteral("/dev/ttyUSB7"), 9600);
        WhenShown<TfrmKkmConnect>([&](TfrmKkmConnect* d) {
            QTest::keyClick(d->cbPORT, Qt::Key_Up);
            c.cancel(d);
        });
        try {
            create();
            FAIL() << "created without a port";
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Ошибка подключения к ККМ"));
            EXPECT_TRUE(IsFatalException(e));
        }
        EXPECT_FALSE(KkmCreated());
        EXPECT_EQ(shown.size(), 1);
        EXPECT_EQ(StoredPort(), QStringLiteral("/dev/ttyUSB7"));
        EXPECT_EQ(StoredSpeed(), 9600);
    }
}

} // namespace
} // namespace kel::pos
