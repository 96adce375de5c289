#include "scanner/DmScanner.h"
#include "scanner/ScannerBusEndpoint.h"

#include "AppGlobals.h"
#include "EventWait.h"
#include "ScanTestWindow.h"
#include "ScannerTestMain.h"
#include "TestEnv.h"
#include "forms/FrmStorage.h"
#include "registry/RegStore.h"
#include "scanbus/ScanBusClient.h"
#include "scanbus/ScanBusServer.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace kel::pos;
using kel::ScanBusClient;
using kel::ScanKeyMessage;

// The register's main window as the sender finds it: by its class name.
class TfrmPosMain : public ScanWindow {
    Q_OBJECT
public:
    explicit TfrmPosMain(TdmScanner* scanner) : ScanWindow(scanner) { setWindowTitle(QStringLiteral("Касса")); }
};

namespace {

const QString kScannerKey = QStringLiteral("Software\\KEL\\POS\\AppParams\\Scanner");

// 01 + GTIN, 21 + serial, GS, 91 + key id, GS, 92 + verification code: 85 characters.
QString MarkingCode()
{
    const QChar gs(29);
    return QStringLiteral("0104601234567890") + QStringLiteral("21") + QStringLiteral("5Rb=aK'&x%<>c") + gs +
           QStringLiteral("91EE06") + gs + QStringLiteral("92") + QStringLiteral("Ab+/").repeated(11);
}

class ScannerBusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        glAppKey = QStringLiteral("POS");
        kel::RegStore(kel::RegFile{StorageRegFile()}).deleteKey(kScannerKey);
        folder = QDir(kel::test::TestEnv::tempDir()).filePath(QStringLiteral("bus-%1").arg(++run));
        QDir(folder).removeRecursively();
        scanner = std::make_unique<TdmScanner>();
        window = std::make_unique<TfrmPosMain>(scanner.get());
        window->show();
        window->edit->setFocus();
        endpoint = new ScannerBusEndpoint(window.get(), QStringLiteral("TfrmPosMain"), {}, scanner.get(), folder);
        ASSERT_TRUE(endpoint->listen()) << endpoint->errorString().toStdString();
    }
    void TearDown() override
    {
        window.reset();
        scanner.reset();
    }
    bool Post(const QList<ScanKeyMessage>& msgs)
    {
        ScanBusClient client(folder);
        return client.open(QStringLiteral("TfrmPosMain")) && client.postKeys(msgs);
    }
    void ExpectNothingReached()
    {
        ASSERT_TRUE(kel::test::DeliverPostedEvents());
        EXPECT_TRUE(window->codes.isEmpty());
        EXPECT_EQ(window->edit->text(), QString());
    }

    static inline int run = 0;
    QString folder;
    std::unique_ptr<TdmScanner> scanner;
    std::unique_ptr<TfrmPosMain> window;
    ScannerBusEndpoint* endpoint = nullptr;
};

TEST_F(ScannerBusTest, TheSendersSequenceGivesTheWindowTheCodeWithBothSeparators)
{
    const QString code = MarkingCode();
    ASSERT_EQ(code.size(), 85);
    const auto msgs = kel::ScanKeysForCode(code);
    ASSERT_EQ(msgs.size(), 89);
    ASSERT_TRUE(Post(msgs));
    ASSERT_EQ(window->codes.size(), 1);
    EXPECT_EQ(window->codes.first(), code);
    EXPECT_EQ(window->codes.first().count(QChar(29)), 2);
    EXPECT_EQ(window->edit->text(), QString());

    // Two scans in one frame, with stray keys before them: two codes and nothing typed.
    window->codes.clear();
    QList<ScanKeyMessage> two{{ScanKeyMessage::Char, 'x'}, {ScanKeyMessage::Down, 'Q'}};
    two += kel::ScanKeysForCode(QStringLiteral("4601234567890"));
    two += kel::ScanKeysForCode(QStringLiteral("2000000000015"));
    ASSERT_TRUE(Post(two));
    EXPECT_EQ(window->codes, (QStringList{QStringLiteral("4601234567890"), QStringLiteral("2000000000015")}));
    EXPECT_EQ(window->edit->text(), QString());
}

TEST_F(ScannerBusTest, APythonSenderSpeakingTheFramesIsReadTheSameWay)
{
    const QString code = MarkingCode();
    QProcess py;
    py.start(QStringLiteral(KEL_PYTHON3), {QStringLiteral(SEND_SCAN_PY), endpoint->endpoint(), code});
    QElapsedTimer t;
    t.start();
    while (py.state() != QProcess::NotRunning && t.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    ASSERT_EQ(py.state(), QProcess::NotRunning);
    EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    EXPECT_EQ(py.readAllStandardOutput().trimmed(), QByteArray(R"({"ok":true})"));
    ASSERT_TRUE(kel::test::DeliverPostedEvents());
    EXPECT_EQ(window->codes, QStringList{code});
}

TEST_F(ScannerBusTest, ACharacterIsItsWholeUnitNotItsLowByte)
{
    // U+041D and U+040D end in the bytes of the group separator and of Enter.
    const QString code = QStringLiteral("12345") + QChar(0x041D) + QChar(0x040D) + QStringLiteral("67");
    ASSERT_TRUE(Post(kel::ScanKeysForCode(code)));
    EXPECT_EQ(window->codes, QStringList{code});
}

TEST_F(ScannerBusTest, ADisabledActionTakesNothingAndNothingIsTyped)
{
    window->actScanner->setEnabled(false);
    ASSERT_TRUE(Post(kel::ScanKeysForCode(MarkingCode())));
    ExpectNothingReached();
}

TEST_F(ScannerBusTest, InComModeTheQueuedKeysAreNotRead)
{
    scanner->SetMode(smCOM);
    ASSERT_TRUE(Post(kel::ScanKeysForCode(QStringLiteral("4601234567890"))));
    ExpectNothingReached();
}

TEST_F(ScannerBusTest, AModalDialogOverTheWindowBlocksTheScan)
{
    QDialog dlg(window.get());
    dlg.setWindowModality(Qt::ApplicationModal);
    dlg.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &dlg);
    ASSERT_TRUE(Post(kel::ScanKeysForCode(QStringLiteral("4601234567890"))));
    ExpectNothingReached();
    dlg.close();
    ASSERT_TRUE(Post(kel::ScanKeysForCode(QStringLiteral("4601234567890"))));
    EXPECT_EQ(window->codes, QStringList{QStringLiteral("4601234567890")});
}

TEST_F(ScannerBusTest, WindowsListsTheShownWindowsByClassAndCaption)
{
    QDialog dlg(window.get());
    dlg.setProperty("windowClass", QStringLiteral("TfrmBarCodeDlg"));
    dlg.setWindowTitle(QStringLiteral("Ручной ввод штрих-кода"));
    dlg.show();
    ScanBusClient client(folder);
    ASSERT_TRUE(client.open(QStringLiteral("TfrmPosMain")));
    const auto windows = client.windows();
    ASSERT_TRUE(windows);
    EXPECT_TRUE(windows->contains(kel::ScanBusWindow{QStringLiteral("TfrmPosMain"), QStringLiteral("Касса")}));
    EXPECT_TRUE(windows->contains(
        kel::ScanBusWindow{QStringLiteral("TfrmBarCodeDlg"), QStringLiteral("Ручной ввод штрих-кода")}));
    EXPECT_TRUE(client.findWindow(QStringLiteral("TfrmBarCodeDlg"), QStringLiteral("Ручной ввод штрих-кода")));
    dlg.hide();
    EXPECT_FALSE(client.findWindow(QStringLiteral("TfrmBarCodeDlg"), QStringLiteral("Ручной ввод штрих-кода")));
}

TEST_F(ScannerBusTest, AScanRaisesTheWindow)
{
    QWidget other;
    other.show();
    other.activateWindow();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(Post(kel::ScanKeysForCode(QStringLiteral("4601234567890"))));
    EXPECT_EQ(window->codes, QStringList{QStringLiteral("4601234567890")});
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
}

} // namespace

#include "ScannerBusTest.moc"
