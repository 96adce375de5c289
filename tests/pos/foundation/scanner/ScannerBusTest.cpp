#include "scanner/DmScanner.h"
#include "scanner/ScannerBusEndpoint.h"

#include "AppGlobals.h"
#include "BareLocalSocket.h"
#include "Logger.h"
#include "EventWait.h"
#include "ScanTestWindow.h"
#include "ScannerTestMain.h"
#include "ScopedEnvironment.h"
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
#include <QGuiApplication>
#include <QLineEdit>
#include <QLocalSocket>
#include <QMessageBox>
#include <QTimer>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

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
    bool Post(const QList<ScanKeyMessage>& msgs, QString* refusal = nullptr)
    {
        ScanBusClient client(folder);
        const bool ok = client.open(QStringLiteral("TfrmPosMain")) && client.postKeys(msgs);
        if (refusal)
            *refusal = client.refused() ? client.errorString() : QString();
        return ok;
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

// A scan the window cannot take now is refused with the reason; nothing of it reaches a control.
TEST_F(ScannerBusTest, ADisabledActionTakesNothingAndTheSendIsRefusedWithTheReason)
{
    window->actScanner->setEnabled(false);
    QString refusal;
    EXPECT_FALSE(Post(kel::ScanKeysForCode(MarkingCode()), &refusal));
    EXPECT_EQ(refusal, QStringLiteral("Сейчас коды не принимаются"));
    ExpectNothingReached();
    // The window may say why its action is off.
    endpoint->setActionOffReason([] { return QStringLiteral("Смена кассира не открыта"); });
    EXPECT_FALSE(Post(kel::ScanKeysForCode(MarkingCode()), &refusal));
    EXPECT_EQ(refusal, QStringLiteral("Смена кассира не открыта"));
    ExpectNothingReached();
}

// "ok" only for a frame the window takes: one without a whole scan, or with a code the window
// would pass over, is refused with the reason, and nothing of it reaches the window.
TEST_F(ScannerBusTest, AFrameWithoutACodeOrWithACodeTheWindowPassesOverIsRefused)
{
    using M = ScanKeyMessage;
    const QString unread = QStringLiteral("Код не распознан: ожидаются Insert, не менее 7 символов кода и Enter");
    auto noEnter = kel::ScanKeysForCode(QStringLiteral("4601234567890"));
    noEnter.removeLast();
    noEnter.removeLast();
    struct Case {
        const char* name;
        QList<ScanKeyMessage> msgs;
    };
    const Case cases[] = {
        {"no keys at all", {}},
        {"characters without the prefix key", {{M::Char, '4'}, {M::Char, '6'}, {M::Char, '0'}, {M::Char, '1'},
                                                {M::Char, '2'}, {M::Char, '3'}, {M::Char, '4'}, {M::Down, 13}}},
        {"six characters", kel::ScanKeysForCode(QStringLiteral("123456"))},
        {"no Enter", noEnter},
        {"a whole scan, then one of six characters",
         kel::ScanKeysForCode(QStringLiteral("4601234567890")) + kel::ScanKeysForCode(QStringLiteral("123456"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString refusal;
        EXPECT_FALSE(Post(c.msgs, &refusal));
        EXPECT_EQ(refusal, unread);
        ExpectNothingReached();
        EXPECT_EQ(window->runs, 0);
    }

    // The window's own reason for a code it would pass over; a frame is taken whole or not at all.
    endpoint->setCodeRefusal([](const QString& code) {
        return code.startsWith(u'2') ? QString() : QStringLiteral("В чек возврата добавляются только КИЗы");
    });
    QString refusal;
    EXPECT_FALSE(Post(kel::ScanKeysForCode(QStringLiteral("2000000000015")) + kel::ScanKeysForCode(QStringLiteral("4601234567890")),
                      &refusal));
    EXPECT_EQ(refusal, QStringLiteral("В чек возврата добавляются только КИЗы"));
    ExpectNothingReached();
    EXPECT_TRUE(Post(kel::ScanKeysForCode(QStringLiteral("2000000000015")), &refusal)) << refusal.toStdString();
    EXPECT_EQ(window->codes, QStringList{QStringLiteral("2000000000015")});
}

// A question box carries the program's name as its title: the refusal names it by its text.
TEST_F(ScannerBusTest, AQuestionBoxIsNamedByItsTextNotByTheProgram)
{
    const QString program = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Zorvel Касса"));
    struct Case {
        QString title;
        QString text;
        QString named;
    };
    const QString longText = QStringLiteral("Чек содержит позиции без КИЗ. ").repeated(8);
    const Case cases[] = {
        {QStringLiteral("Zorvel Касса"), QStringLiteral("Удалить карту типа \"Бонусная\" из чека?"),
         QStringLiteral("Открыто окно \"Удалить карту типа \"Бонусная\" из чека?\"")},
        {QString(), QStringLiteral("Очистить\nтекущий чек?"), QStringLiteral("Открыто окно \"Очистить текущий чек?\"")},
        {QStringLiteral("Предупреждение"), QStringLiteral("КИЗ уже в чеке!"), QStringLiteral("Открыто окно \"Предупреждение\": КИЗ уже в чеке!")},
        {QStringLiteral("Zorvel Касса"), longText,
         QStringLiteral("Открыто окно \"") + longText.left(longText.lastIndexOf(u' ', 120)) + QStringLiteral("…\"")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QMessageBox box(QMessageBox::Question, c.title, c.text, QMessageBox::Yes | QMessageBox::No, window.get());
        box.setWindowModality(Qt::ApplicationModal);
        box.show();
        ASSERT_EQ(QApplication::activeModalWidget(), &box);
        QString refusal;
        EXPECT_FALSE(Post(kel::ScanKeysForCode(QStringLiteral("4601234567890")), &refusal));
        EXPECT_EQ(refusal, c.named);
        EXPECT_FALSE(refusal.contains(QStringLiteral("Zorvel")));
        ExpectNothingReached();
        box.hide();
    }
    QGuiApplication::setApplicationDisplayName(program);
}

TEST_F(ScannerBusTest, InComModeTheQueuedKeysAreNotRead)
{
    scanner->SetMode(smCOM);
    QString refusal;
    EXPECT_FALSE(Post(kel::ScanKeysForCode(QStringLiteral("4601234567890")), &refusal));
    EXPECT_FALSE(refusal.isEmpty());
    ExpectNothingReached();
}

TEST_F(ScannerBusTest, AModalDialogOverTheWindowBlocksTheScan)
{
    QDialog dlg(window.get());
    dlg.setWindowTitle(QStringLiteral("Оплата"));
    dlg.setWindowModality(Qt::ApplicationModal);
    dlg.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &dlg);
    QString refusal;
    EXPECT_FALSE(Post(kel::ScanKeysForCode(QStringLiteral("4601234567890")), &refusal));
    EXPECT_EQ(refusal, QStringLiteral("Открыто окно \"Оплата\""));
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

// The hook runs before a frame is judged, as a key press reaches the window first: a window
// whose action comes on there (the sale window's next-bill pause ends) takes the scan.
TEST_F(ScannerBusTest, TheHookBeforeAScanRunsFirst)
{
    window->actScanner->setEnabled(false);
    endpoint->setBeforeScan([this] { window->actScanner->setEnabled(true); });
    ASSERT_TRUE(Post(kel::ScanKeysForCode(QStringLiteral("4601234567890"))));
    EXPECT_EQ(window->codes, QStringList{QStringLiteral("4601234567890")});
}

// The register's log, fresh each time: a program name of its own, so a test run again in the
// same process reads only the lines it wrote.
class FreshLog {
public:
    FreshLog()
    {
        static int n = 0;
        TLogger::Reset();
        TLogger::SetConfig({}, {});
        TLogger::SetProgramName(QStringLiteral("KelPosBus%1").arg(++n));
        TLogger::Init(3, false);
    }
    ~FreshLog()
    {
        TLogger::Reset();
        TLogger::SetProgramName({});
    }
    QString text() const
    {
        QFile f(TLogger::GetLogFile());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

// Connections that fill the bus and say nothing, one holding part of a frame, give way to
// senders, and the log says so once a burst.
TEST_F(ScannerBusTest, IdleConnectionsGiveWayToSendersAndTheLogSaysSoOnceABurst)
{
    FreshLog log;
    std::vector<std::unique_ptr<kel::test::BareLocalPeer>> idle;
    for (int i = 0; i < kel::ScanBusMaxConnections; ++i) {
        idle.push_back(std::make_unique<kel::test::BareLocalPeer>(endpoint->endpoint()));
        ASSERT_TRUE(idle.back()->connected());
    }
    ASSERT_TRUE(idle.front()->send(R"({"op":"keys","msgs":[["down",45])"));
    ASSERT_TRUE(kel::test::WaitFor([&] { return endpoint->server()->connectionCount() == kel::ScanBusMaxConnections; }));

    // Two senders that keep their connections: each takes the place of an idle one.
    ScanBusClient first(folder), second(folder);
    ASSERT_TRUE(first.open(QStringLiteral("TfrmPosMain")));
    ASSERT_TRUE(first.postKeys(kel::ScanKeysForCode(QStringLiteral("4601234567890")))) << first.errorString().toStdString();
    ASSERT_TRUE(second.open(QStringLiteral("TfrmPosMain")));
    ASSERT_TRUE(second.postKeys(kel::ScanKeysForCode(MarkingCode()))) << second.errorString().toStdString();
    EXPECT_EQ(window->codes, (QStringList{QStringLiteral("4601234567890"), MarkingCode()}));

    const QString text = log.text();
    EXPECT_EQ(text.count(QStringLiteral("Шина сканера: открыто 16 соединений, простаивающие закрываются ради новых")), 1)
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("новые закрываются"))) << text.toStdString();
}

// Without a runtime folder the register serves the bus from a folder of the user's home and
// its log says why; a sender, choosing by the same rule, reaches it, though another user made
// the old fallback folder in the shared temporary folder first.
TEST_F(ScannerBusTest, WithoutARuntimeFolderTheBusIsServedFromTheHomeAndTheLogSaysWhy)
{
    FreshLog log;
    const QString base = QDir(kel::test::TestEnv::tempDir()).filePath(QStringLiteral("nort-%1").arg(run));
    QDir(base).removeRecursively();
    const QString home = base + QStringLiteral("/home");
    ASSERT_TRUE(QDir().mkpath(home));
    kel::test::ScopedEnvironment env;
    env.set("XDG_RUNTIME_DIR", std::nullopt);
    env.set("HOME", home);
    env.set("TMPDIR", base);
    const passwd* pw = ::getpwuid(::geteuid());
    ASSERT_NE(pw, nullptr);
    const QByteArray planted = QFile::encodeName(base + QStringLiteral("/runtime-") + QString::fromLocal8Bit(pw->pw_name));
    ASSERT_EQ(::mkdir(planted.constData(), 0700), 0);
    if (::geteuid() == 0)
        ASSERT_EQ(::chown(planted.constData(), 65534, 65534), 0);   // nobody's
    else
        ASSERT_EQ(::chmod(planted.constData(), 0777), 0);

    delete endpoint;   // the fixture's, in a folder of its own
    endpoint = new ScannerBusEndpoint(window.get(), QStringLiteral("TfrmPosMain"), {}, scanner.get());
    ASSERT_TRUE(endpoint->listen()) << endpoint->errorString().toStdString();
    const QString folderInHome = home + QStringLiteral("/.kel-scanbus");
    EXPECT_EQ(endpoint->endpoint(), folderInHome + QStringLiteral("/TfrmPosMain"));
    EXPECT_TRUE(log.text().contains(QStringLiteral("Шина сканера: XDG_RUNTIME_DIR не задан, её папка — ") + folderInHome))
        << log.text().toStdString();

    ScanBusClient sender;
    ASSERT_TRUE(sender.open(QStringLiteral("TfrmPosMain"))) << sender.errorString().toStdString();
    ASSERT_TRUE(sender.postKeys(kel::ScanKeysForCode(MarkingCode()))) << sender.errorString().toStdString();
    EXPECT_EQ(window->codes, QStringList{MarkingCode()});
}

// A sender in its own thread, as KelShowDataMatrix is a program of its own: the real client.
class Sender {
public:
    enum Kind { Keys, Windows };
    Sender(const QString& folder, Kind kind, const QString& code = {})
    {
        thread.reset(QThread::create([this, folder, kind, code] {
            ScanBusClient client(folder);
            if (!client.open(QStringLiteral("TfrmPosMain"))) {
                error = client.errorString();
                return;
            }
            if (kind == Windows) {
                const auto list = client.windows();
                ok = list.has_value();
                if (list)
                    for (const kel::ScanBusWindow& w : *list)
                        captions << w.caption;
            } else {
                ok = client.postKeys(kel::ScanKeysForCode(code));
            }
            error = client.errorString();
            refused = client.refused();
        }));   // the client leaves with the thread: its connection closes
        thread->start();
    }
    ~Sender() { thread->wait(); }
    bool done() const { return thread->isFinished(); }

    std::unique_ptr<QThread> thread;
    bool ok = false;
    bool refused = false;
    QString error;
    QStringList captions;
};

// The register's refusal of a sent code as the real window shows it: a message box with its own
// event loop, answered by Enter.
class RefusingWindow : public TfrmPosMain {
public:
    explicit RefusingWindow(TdmScanner* scanner) : TfrmPosMain(scanner)
    {
        QObject::connect(actScanner, &QAction::triggered, this, [this] {
            if (codes.isEmpty() || codes.last() != refused)
                return;
            QMessageBox box(QMessageBox::Warning, QStringLiteral("Предупреждение"),
                            QStringLiteral("КИЗ ") + refused + QStringLiteral(" уже продан"), QMessageBox::Ok, this);
            box.setObjectName(QStringLiteral("refusal"));
            boxes++;
            box.exec();
        });
    }
    QString refused;
    int boxes = 0;
};

QMessageBox* RefusalBox()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("refusal") && w->isVisible())
            return qobject_cast<QMessageBox*>(w);
    return nullptr;
}

// The sockets the bus server has open now.
int OpenSockets(const ScannerBusEndpoint* endpoint)
{
    int n = 0;
    for (QLocalSocket* s : endpoint->server()->findChildren<QLocalSocket*>())
        if (s->state() == QLocalSocket::ConnectedState)
            ++n;
    return n;
}

// A refused code's box answered after its sender left: the register goes on, and while the box
// is open the bus answers: a second program's look-up is answered and its send refused with
// the box's name (not left waiting, and not answered "ok" to be dropped later).
TEST_F(ScannerBusTest, ARefusedSendsBoxAnsweredAfterTheSenderLeftLeavesTheBusServing)
{
    window.reset();
    auto* w = new RefusingWindow(scanner.get());
    window.reset(w);
    w->show();
    endpoint = new ScannerBusEndpoint(w, QStringLiteral("TfrmPosMain"), {}, scanner.get(), folder + QStringLiteral("-2"));
    folder += QStringLiteral("-2");
    ASSERT_TRUE(endpoint->listen()) << endpoint->errorString().toStdString();
    w->refused = MarkingCode();

    // What happens while the box is open runs inside the box's own loop, from this timer.
    std::unique_ptr<Sender> first, lookup, second;
    bool answered = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QMessageBox* box = RefusalBox();
        if (!box)
            return;
        if (!lookup) {
            lookup = std::make_unique<Sender>(folder, Sender::Windows);
            second = std::make_unique<Sender>(folder, Sender::Keys, QStringLiteral("4601234567890"));
            return;
        }
        // Answered once both have their answers and the first sender has gone.
        if (first->done() && lookup->done() && second->done() && OpenSockets(endpoint) == 0 && !answered) {
            answered = true;
            QTest::keyClick(box, Qt::Key_Return);
        }
    });
    poll.start();
    first = std::make_unique<Sender>(folder, Sender::Keys, MarkingCode());
    ASSERT_TRUE(kel::test::WaitFor([&] { return answered && !RefusalBox(); }, 20000));
    poll.stop();
    EXPECT_TRUE(first->ok) << first->error.toStdString();
    EXPECT_TRUE(lookup->ok) << lookup->error.toStdString();
    EXPECT_TRUE(lookup->captions.contains(QStringLiteral("Предупреждение")));
    EXPECT_FALSE(second->ok);
    EXPECT_TRUE(second->refused) << second->error.toStdString();
    EXPECT_EQ(second->error, QStringLiteral("Открыто окно \"Предупреждение\": КИЗ ") + MarkingCode() + QStringLiteral(" уже продан"));
    EXPECT_EQ(w->boxes, 1);

    // The register still runs and takes the next send.
    ASSERT_TRUE(kel::test::DeliverPostedEvents());
    Sender next(folder, Sender::Keys, QStringLiteral("2000000000015"));
    ASSERT_TRUE(kel::test::WaitFor([&] { return next.done(); }));
    EXPECT_TRUE(next.ok) << next.error.toStdString();
    ASSERT_TRUE(kel::test::WaitFor([&] { return w->codes.size() == 2; }));
    EXPECT_EQ(w->codes, (QStringList{MarkingCode(), QStringLiteral("2000000000015")}));
}

} // namespace

#include "ScannerBusTest.moc"
