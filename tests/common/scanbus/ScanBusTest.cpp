#include "scanbus/ScanBus.h"
#include "scanbus/ScanBusClient.h"
#include "scanbus/ScanBusServer.h"

#include "ScopedEnvironment.h"
#include "TestEnv.h"

#include "clock/Clock.h"
#include "text/SystemError.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <gtest/gtest.h>

#include <linux/sockios.h>
#include <poll.h>
#include <sys/fsuid.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <pwd.h>

using namespace kel;

namespace {

QString FreshFolder(const char* name)
{
    const QString dir = QDir(test::TestEnv::tempDir()).filePath(QString::fromLatin1(name));
    QDir(dir).removeRecursively();
    return dir;
}

// Runs the event loop until pred holds or ten seconds pass.
bool SpinUntil(const std::function<bool()>& pred)
{
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return pred();
}

// What the server told of the peers that found it full, in order.
struct FullBus {
    QList<int> gaveWay;
    QList<int> refused;
    explicit FullBus(ScanBusServer& server)
    {
        QObject::connect(&server, &ScanBusServer::idleGaveWay, [this](int inARow) { gaveWay << inARow; });
        QObject::connect(&server, &ScanBusServer::connectionRefused, [this](int inARow) { refused << inARow; });
    }
};

// Keeps each "keys" frame's answer for later, as a window busy with a scan does.
struct Keeper {
    QList<ScanBusReply> held;
    void attach(ScanBusServer& s)
    {
        s.setKeysHandler([this](const QList<ScanKeyMessage>&, ScanBusReply reply) { held.append(reply); });
    }
};

struct Recorder {
    QList<QList<ScanKeyMessage>> frames;
    void attach(ScanBusServer& s)
    {
        s.setKeysHandler([this](const QList<ScanKeyMessage>& m) { frames.append(m); });
    }
};

// A raw connection speaking bytes, to send what a well-behaved client never would.
class RawPeer {
public:
    explicit RawPeer(const QString& path)
    {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const QByteArray p = QFile::encodeName(path);
        std::memcpy(a.sun_path, p.constData(), size_t(p.size()));
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~RawPeer() { ::close(fd); }
    void send(const QByteArray& b) { ASSERT_EQ(::write(fd, b.constData(), size_t(b.size())), b.size()); }
    // What the server sent before closing (or until the loop gave up); closed tells whether it closed.
    QByteArray readAll(bool& closed)
    {
        QByteArray got;
        closed = false;
        SpinUntil([&] {
            char buf[4096];
            const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0)
                got.append(buf, n);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                closed = true;
            return closed || got.endsWith('\n');
        });
        return got;
    }
    int fd;
    bool connected = false;
};

QByteArray Path(const QString& path) { return QFile::encodeName(path); }

QString AccountHome()
{
    const passwd* pw = ::getpwuid(::geteuid());
    return pw && pw->pw_dir ? QFile::decodeName(pw->pw_dir) : QString();
}

// A socket file nobody listens on, as a crashed program leaves it.
void BindDeadSocket(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const QByteArray p = QFile::encodeName(path);
    std::memcpy(a.sun_path, p.constData(), size_t(p.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::close(fd);
}

} // namespace

TEST(ScanBusFrames, KeysFrameRoundTripsAndKeepsTheMessagesAsTheyStand)
{
    const QString text = QStringLiteral("0104601234567890") + QChar(29) + QStringLiteral("91ABCD");
    const QList<ScanKeyMessage> msgs = ScanKeysForCode(text);
    ASSERT_EQ(msgs.size(), text.size() + 4);
    EXPECT_EQ(msgs.first(), (ScanKeyMessage{ScanKeyMessage::Down, 45}));
    EXPECT_EQ(msgs.at(1), (ScanKeyMessage{ScanKeyMessage::Up, 45}));
    EXPECT_EQ(msgs.at(18), (ScanKeyMessage{ScanKeyMessage::Char, 29}));
    EXPECT_EQ(msgs.last(), (ScanKeyMessage{ScanKeyMessage::Up, 13}));

    const QByteArray frame = ScanBusKeysRequest(msgs);
    ASSERT_TRUE(frame.endsWith('\n'));
    EXPECT_TRUE(frame.contains(R"("msgs":[["down",45],["up",45],["char",48],)")) << frame.constData();
    EXPECT_TRUE(frame.contains(R"("op":"keys")")) << frame.constData();
    const auto req = ParseScanBusRequest(frame.chopped(1));
    ASSERT_TRUE(req);
    EXPECT_EQ(req->op, ScanBusRequest::Keys);
    EXPECT_EQ(req->msgs, msgs);
}

TEST(ScanBusFrames, OnlyDocumentedFramesAreAccepted)
{
    struct Case {
        QByteArray line;
        bool ok;
    } cases[] = {
        {R"({"op":"windows"})", true},
        {R"( {"op" : "windows"} )", true},
        {R"({"op":"keys","msgs":[]})", true},
        {R"({"op":"keys","msgs":[["down",45],["up",45],["char",1090],["char",29]]})", true},
        {R"({"op":"keys","msgs":[["char",65535]]})", true},
        {R"({"op":"keys","msgs":[["char",65536]]})", false},
        {R"({"op":"keys","msgs":[["down",256]]})", false},
        {R"({"op":"keys","msgs":[["down",-1]]})", false},
        {R"({"op":"keys","msgs":[["down",4.5]]})", false},
        {R"({"op":"keys","msgs":[["press",45]]})", false},
        {R"({"op":"keys","msgs":[["down",45,1]]})", false},
        {R"({"op":"keys","msgs":[["down","45"]]})", false},
        {R"({"op":"keys","msgs":{}})", false},
        {R"({"op":"keys"})", false},
        {R"({"op":"windows","extra":1})", false},
        {R"({"op":"paste"})", false},
        {R"(["op","windows"])", false},
        {R"({"op":"windows")", false},
        {"", false},
        {"{\"op\":\"windows\",\"x\":\"\xff\"}", false},   // not UTF-8
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseScanBusRequest(c.line).has_value(), c.ok) << c.line.constData();

    QByteArray big = R"({"op":"keys","msgs":[)";
    while (big.size() <= ScanBusMaxFrame)
        big += R"(["char",48],)";
    big += R"(["char",48]]})";
    EXPECT_FALSE(ParseScanBusRequest(big).has_value());
}

TEST(ScanBusPlace, EndpointNamesAndTheFolderRule)
{
    EXPECT_EQ(ScanBusEndpoint(QStringLiteral("/r/kel-scanbus"), QStringLiteral("TfrmPosMain")),
              QStringLiteral("/r/kel-scanbus/TfrmPosMain"));
    EXPECT_EQ(ScanBusEndpoint(QStringLiteral("/r/kel-scanbus"), QStringLiteral("TfrmPosMain"), QStringLiteral(" 2 ")),
              QStringLiteral("/r/kel-scanbus/TfrmPosMain.2"));
    EXPECT_EQ(ScanBusEndpoint(QStringLiteral("/r/x"), QStringLiteral("TfrmPosMain"), QStringLiteral("../x")), QString());
    EXPECT_EQ(ScanBusEndpoint(QStringLiteral("/r/x"), QStringLiteral(".."), {}), QString());
    EXPECT_TRUE(ScanBusFolder().endsWith(QStringLiteral("/kel-scanbus")));

    const QString folder = FreshFolder("bus-place");
    QString error;
    ASSERT_TRUE(CheckScanBusFolder(folder, &error)) << error.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A folder others may enter is neither served nor used; it is not silently repaired.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    EXPECT_FALSE(CheckScanBusFolder(folder, &error));
    ScanBusServer server(QStringLiteral("TfrmPosMain"), {}, nullptr, folder);
    EXPECT_FALSE(server.listen());
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/TfrmPosMain")));
    ScanBusClient client(folder);
    EXPECT_TRUE(client.endpoints(QStringLiteral("TfrmPosMain")).isEmpty());
    EXPECT_FALSE(client.open(QStringLiteral("TfrmPosMain")));

    // A file in the folder's place is no folder.
    const QString file = FreshFolder("bus-file");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_FALSE(CheckScanBusFolder(file, &error));
}

// The bus is in the user's runtime folder when it is a folder of the user's own that nobody
// else may write to; else in a 0700 folder of the home, and why is told in Russian.
TEST(ScanBusPlace, WithoutAUsableRuntimeFolderTheBusIsInTheHome)
{
    const QString base = FreshFolder("bus-runtime");
    const QString good = base + QStringLiteral("/good"), open = base + QStringLiteral("/open"),
                  foreign = base + QStringLiteral("/foreign"), home = base + QStringLiteral("/home"),
                  file = base + QStringLiteral("/file"), missing = base + QStringLiteral("/missing");
    for (const QString& dir : {good, open, foreign, home})
        ASSERT_TRUE(QDir().mkpath(dir));
    ASSERT_EQ(::chmod(Path(good).constData(), 0700), 0);
    ASSERT_EQ(::chmod(Path(open).constData(), 0777), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(Path(foreign).constData(), 65534, 65534), 0);
    }
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    const QString inHome = home + QStringLiteral("/.kel-scanbus");
    struct Case {
        const char* name;
        std::optional<QString> runtime;
        QString folder;
        QString why;
        bool needsRoot = false;
    } cases[] = {
        {"a runtime folder of the user's own", good, good + QStringLiteral("/kel-scanbus"), {}},
        {"no runtime folder", std::nullopt, inHome, QStringLiteral("XDG_RUNTIME_DIR не задан")},
        {"an empty one", QString(), inHome, QStringLiteral("XDG_RUNTIME_DIR не задан")},
        {"a relative path", QStringLiteral("run/user/0"), inHome, QStringLiteral("XDG_RUNTIME_DIR (run/user/0) — не абсолютный путь")},
        {"a missing folder", missing, inHome,
         QStringLiteral("папка XDG_RUNTIME_DIR %1 недоступна: %2").arg(missing, kel::SystemErrorText(ENOENT))},
        {"a file", file, inHome, QStringLiteral("XDG_RUNTIME_DIR %1 — не папка").arg(file)},
        {"a folder others may write to", open, inHome,
         QStringLiteral("в папку XDG_RUNTIME_DIR %1 могут писать другие пользователи").arg(open)},
        {"a folder of another user", foreign, inHome,
         QStringLiteral("папка XDG_RUNTIME_DIR %1 принадлежит другому пользователю").arg(foreign), true},
    };
    test::ScopedEnvironment env;
    env.set("HOME", home);
    for (const Case& c : cases) {
        if (c.needsRoot && !root)
            continue;
        SCOPED_TRACE(c.name);
        test::ScopedEnvironment runtime;
        runtime.set("XDG_RUNTIME_DIR", c.runtime);
        QString why = QStringLiteral("(untouched)");
        EXPECT_EQ(ScanBusFolder(&why), c.folder);
        EXPECT_EQ(why, c.why.isEmpty() ? QStringLiteral("(untouched)") : c.why);
    }

    // Without $HOME, the home of the user's account.
    test::ScopedEnvironment noHome;
    noHome.set("HOME", std::nullopt);
    noHome.set("XDG_RUNTIME_DIR", std::nullopt);
    ASSERT_FALSE(AccountHome().isEmpty());
    EXPECT_EQ(ScanBusFolder(), QDir(AccountHome()).filePath(QStringLiteral(".kel-scanbus")));
    if (!root)
        GTEST_SKIP() << "a folder of another user needs root to be made";
}

// The fallback a shared temporary folder offered could be made first by another user, who then
// kept the bus from being served. The home's folder is the user's: the bus is served there and a
// sender, choosing by the same rule, reaches it.
TEST(ScanBusPlace, WithoutARuntimeFolderTheBusIsServedAndReachedFromTheHome)
{
    const QString base = FreshFolder("bus-nort");
    const QString home = base + QStringLiteral("/home");
    ASSERT_TRUE(QDir().mkpath(home));
    ASSERT_EQ(::chmod(Path(home).constData(), 0700), 0);
    test::ScopedEnvironment env;
    env.set("XDG_RUNTIME_DIR", std::nullopt);
    env.set("HOME", home);
    env.set("TMPDIR", base);
    // Where the old fallback was, made first by nobody (or, without root to make that, left
    // open to all by us).
    const passwd* pw = ::getpwuid(::geteuid());
    ASSERT_NE(pw, nullptr);
    const QByteArray planted = Path(base + QStringLiteral("/runtime-") + QString::fromLocal8Bit(pw->pw_name));
    ASSERT_EQ(::mkdir(planted.constData(), 0700), 0);
    const bool root = ::geteuid() == 0;
    if (root)
        ASSERT_EQ(::chown(planted.constData(), 65534, 65534), 0);
    else
        ASSERT_EQ(::chmod(planted.constData(), 0777), 0);

    ScanBusServer server(QStringLiteral("TfrmPosMain"));
    Recorder rec;
    rec.attach(server);
    ASSERT_TRUE(server.listen()) << server.errorString().toStdString();
    EXPECT_EQ(server.endpoint(), home + QStringLiteral("/.kel-scanbus/TfrmPosMain"));
    EXPECT_EQ(server.folderNote(), QStringLiteral("XDG_RUNTIME_DIR не задан"));
    struct stat st {};
    ASSERT_EQ(::lstat(Path(home + QStringLiteral("/.kel-scanbus")).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());

    ScanBusClient client;
    const auto msgs = ScanKeysForCode(QStringLiteral("4601234567890"));
    ASSERT_TRUE(client.open(QStringLiteral("TfrmPosMain"))) << client.errorString().toStdString();
    ASSERT_TRUE(client.postKeys(msgs)) << client.errorString().toStdString();
    EXPECT_EQ(rec.frames, (QList<QList<ScanKeyMessage>>{msgs}));

    // The other user's folder is left as it was.
    ASSERT_EQ(::lstat(planted.constData(), &st), 0);
    EXPECT_EQ(st.st_uid, root ? 65534u : ::geteuid());
}

TEST(ScanBusServe, ClientFindsTheClassAndPostsKeys)
{
    const QString folder = FreshFolder("bus-serve");
    ScanBusServer server(QStringLiteral("TfrmPosMain"), {}, nullptr, folder);
    Recorder rec;
    rec.attach(server);
    server.setWindowsProvider([] {
        return QList<ScanBusWindow>{{QStringLiteral("TfrmPosMain"), QStringLiteral("Касса")},
                                    {QStringLiteral("TfrmBarCodeDlg"), QStringLiteral("Ручной ввод штрих-кода")}};
    });
    ASSERT_TRUE(server.listen()) << server.errorString().toStdString();

    ScanBusClient client(folder);
    ASSERT_TRUE(client.open(QStringLiteral("TfrmPosMain"))) << client.errorString().toStdString();
    const auto windows = client.windows();
    ASSERT_TRUE(windows);
    ASSERT_EQ(windows->size(), 2);
    EXPECT_EQ(windows->at(1).caption, QStringLiteral("Ручной ввод штрих-кода"));

    const auto msgs = ScanKeysForCode(QStringLiteral("4601234567890"));
    ASSERT_TRUE(client.postKeys(msgs)) << client.errorString().toStdString();
    ASSERT_EQ(rec.frames.size(), 1);
    EXPECT_EQ(rec.frames.first(), msgs);

    // Finding by class and caption goes over every endpoint.
    ScanBusClient finder(folder);
    EXPECT_TRUE(finder.findWindow(QStringLiteral("TfrmBarCodeDlg"), QStringLiteral("Ручной ввод штрих-кода")));
    EXPECT_TRUE(finder.findWindow({}, QStringLiteral("Касса")));
    EXPECT_FALSE(finder.findWindow(QStringLiteral("TfrmBarCodeDlg"), QStringLiteral("Предупреждение")));
    EXPECT_FALSE(finder.open(QStringLiteral("TfrmSupplyTags")));
}

TEST(ScanBusServe, SuffixedCopiesAreFoundAfterThePlainNameInNameOrder)
{
    const QString folder = FreshFolder("bus-suffix");
    ScanBusServer b(QStringLiteral("TfrmPosMain"), QStringLiteral("b"), nullptr, folder);
    ScanBusServer a(QStringLiteral("TfrmPosMain"), QStringLiteral("a"), nullptr, folder);
    ASSERT_TRUE(b.listen());
    ASSERT_TRUE(a.listen());
    ScanBusClient client(folder);
    EXPECT_EQ(client.endpoints(QStringLiteral("TfrmPosMain")),
              (QStringList{folder + QStringLiteral("/TfrmPosMain.a"), folder + QStringLiteral("/TfrmPosMain.b")}));
    ASSERT_TRUE(client.open(QStringLiteral("TfrmPosMain")));
    EXPECT_EQ(client.endpoint(), folder + QStringLiteral("/TfrmPosMain.a"));

    ScanBusServer plain(QStringLiteral("TfrmPosMain"), {}, nullptr, folder);
    ASSERT_TRUE(plain.listen());
    ASSERT_TRUE(client.open(QStringLiteral("TfrmPosMain")));
    EXPECT_EQ(client.endpoint(), folder + QStringLiteral("/TfrmPosMain"));

    // A copy that stopped leaves its socket: finding skips to the next one that answers.
    plain.close();
    BindDeadSocket(folder + QStringLiteral("/TfrmPosMain"));
    ASSERT_TRUE(client.open(QStringLiteral("TfrmPosMain")));
    EXPECT_EQ(client.endpoint(), folder + QStringLiteral("/TfrmPosMain.a"));
}

TEST(ScanBusServe, AStaleSocketIsTakenOverButALiveOneNever)
{
    const QString folder = FreshFolder("bus-stale");
    ASSERT_TRUE(CheckScanBusFolder(folder));
    const QString path = folder + QStringLiteral("/TfrmPosMain");
    BindDeadSocket(path);
    ASSERT_TRUE(QFile::exists(path));
    ScanBusServer first(QStringLiteral("TfrmPosMain"), {}, nullptr, folder);
    Recorder rec;
    rec.attach(first);
    ASSERT_TRUE(first.listen()) << first.errorString().toStdString();

    ScanBusServer second(QStringLiteral("TfrmPosMain"), {}, nullptr, folder);
    EXPECT_FALSE(second.listen());
    EXPECT_TRUE(second.errorString().contains(QStringLiteral("запущенная программа"))) << second.errorString().toStdString();

    // The first one still serves.
    ScanBusClient client(folder);
    ASSERT_TRUE(client.open(QStringLiteral("TfrmPosMain")));
    ASSERT_TRUE(client.postKeys(ScanKeysForCode(QStringLiteral("1234567"))));
    EXPECT_EQ(rec.frames.size(), 1);

    // A regular file in the endpoint's place is not removed.
    first.close();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_FALSE(second.listen());
    EXPECT_TRUE(QFile::exists(path));
}

TEST(ScanBusServe, AnythingButAFrameClosesTheConnectionAndFeedsNothing)
{
    const QString folder = FreshFolder("bus-bad");
    ScanBusServer server(QStringLiteral("TfrmPosMain"), {}, nullptr, folder);
    Recorder rec;
    rec.attach(server);
    ASSERT_TRUE(server.listen());
    const QString path = server.endpoint();

    QByteArray overLong(ScanBusMaxFrame + 10, 'x');
    const QByteArray bad[] = {
        "{\"op\":\"keys\",\"msgs\":[[\"down\",45]]\n",   // broken JSON
        "hello\n",
        "{\"op\":\"keys\",\"msgs\":[[\"down\",45]],\"op2\":1}\n",
        overLong,   // no newline within 64 KiB
    };
    for (const QByteArray& b : bad) {
        RawPeer peer(path);
        ASSERT_TRUE(peer.connected);
        peer.send(b);
        bool closed = false;
        const QByteArray answer = peer.readAll(closed);
        EXPECT_TRUE(closed) << b.left(40).constData();
        EXPECT_TRUE(answer.isEmpty()) << answer.constData();
    }
    EXPECT_TRUE(rec.frames.isEmpty());

    // A good frame before a bad one is answered and fed; the bad one ends the connection.
    RawPeer peer(path);
    peer.send("{\"op\":\"keys\",\"msgs\":[[\"char\",49]]}\nnonsense\n{\"op\":\"windows\"}\n");
    bool closed = false;
    QByteArray answer = peer.readAll(closed);
    if (!closed)
        answer += peer.readAll(closed);
    EXPECT_EQ(answer, QByteArray("{\"ok\":true}\n"));
    EXPECT_TRUE(closed);
    ASSERT_EQ(rec.frames.size(), 1);
    EXPECT_EQ(rec.frames.first(), (QList<ScanKeyMessage>{{ScanKeyMessage::Char, 49}}));
}

TEST(ScanBusServe, FramesAreHandledOneAtATime)
{
    const QString folder = FreshFolder("bus-serial");
    ScanBusServer server(QStringLiteral("TfrmPosMain"), {}, nullptr, folder);
    int depth = 0, maxDepth = 0;
    QList<int> order;
    QList<int> peers;   // the peers' sockets
    server.setKeysHandler([&](const QList<ScanKeyMessage>& m) {
        ++depth;
        maxDepth = std::max(maxDepth, depth);
        order.append(m.first().code);
        // A handler that spins the event loop, as a scan's reading does, here until the server
        // has taken in all the peers sent: the other frames arrive while this one is handled.
        EXPECT_TRUE(SpinUntil([&] {
            for (int fd : peers) {
                int unread = 0;
                if (::ioctl(fd, SIOCOUTQ, &unread) != 0 || unread > 0)
                    return false;
            }
            return true;
        }));
        --depth;
    });
    ASSERT_TRUE(server.listen());
    RawPeer p1(server.endpoint()), p2(server.endpoint());
    peers = {p1.fd, p2.fd};
    p1.send("{\"op\":\"keys\",\"msgs\":[[\"char\",1]]}\n{\"op\":\"keys\",\"msgs\":[[\"char\",2]]}\n");
    p2.send("{\"op\":\"keys\",\"msgs\":[[\"char\",3]]}\n");
    ASSERT_TRUE(SpinUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(maxDepth, 1);
    EXPECT_LT(order.indexOf(1), order.indexOf(2));
}

// A "keys" frame whose answer the receiver keeps for later (its window is busy): the bus goes on
// answering other connections meanwhile, the refusal reaches the sender with its reason, and an
// answer for a sender that has left goes nowhere.
TEST(ScanBusServe, AnAnswerGivenLaterLeavesTheBusServingMeanwhile)
{
    const QString folder = FreshFolder("bus-later");
    ScanBusServer server(QStringLiteral("TfrmPosMain"), {}, nullptr, folder);
    QList<ScanBusReply> held;
    server.setKeysHandler([&](const QList<ScanKeyMessage>&, ScanBusReply reply) { held.append(reply); });
    ASSERT_TRUE(server.listen());

    RawPeer sender(server.endpoint());
    ASSERT_TRUE(sender.connected);
    sender.send(ScanBusKeysRequest(ScanKeysForCode(QStringLiteral("4601234567890"))));
    ASSERT_TRUE(SpinUntil([&] { return held.size() == 1; }));
    ASSERT_TRUE(held.first().pending());

    // Another program looks the windows up: answered while the frame waits.
    ScanBusClient lookup(folder, 2000);
    ASSERT_TRUE(lookup.open(QStringLiteral("TfrmPosMain")));
    EXPECT_TRUE(lookup.windows()) << lookup.errorString().toStdString();

    held.first().refuse(QStringLiteral("Открыто окно \"Оплата\""));
    EXPECT_FALSE(held.first().pending());
    bool closed = false;
    EXPECT_EQ(sender.readAll(closed), QByteArray("{\"error\":\"Открыто окно \\\"Оплата\\\"\",\"ok\":false}\n"));
    EXPECT_FALSE(closed);

    // Through the client: refused() and the receiver's words.
    ScanBusClient client(folder, 2000);
    ASSERT_TRUE(client.open(QStringLiteral("TfrmPosMain")));
    server.setKeysHandler([](const QList<ScanKeyMessage>&, ScanBusReply reply) {
        reply.refuse(QStringLiteral("Смена кассира не открыта"));
    });
    EXPECT_FALSE(client.postKeys(ScanKeysForCode(QStringLiteral("4601234567890"))));
    EXPECT_TRUE(client.refused());
    EXPECT_EQ(client.errorString(), QStringLiteral("Смена кассира не открыта"));

    // A sender that left before its answer: the answer goes nowhere and the bus goes on.
    held.clear();
    server.setKeysHandler([&](const QList<ScanKeyMessage>&, ScanBusReply reply) { held.append(reply); });
    {
        RawPeer leaving(server.endpoint());
        leaving.send(ScanBusKeysRequest(ScanKeysForCode(QStringLiteral("2000000000015"))));
        ASSERT_TRUE(SpinUntil([&] { return held.size() == 1; }));
    }
    int handled = 0;
    QObject::connect(&server, &ScanBusServer::frameHandled, [&] { ++handled; });
    ASSERT_TRUE(SpinUntil([&] {
        for (QLocalSocket* s : server.findChildren<QLocalSocket*>())
            if (s->state() != QLocalSocket::ConnectedState)
                return true;
        return false;
    }));
    held.first().accept();
    EXPECT_TRUE(lookup.windows()) << lookup.errorString().toStdString();
    EXPECT_GE(handled, 1);
}

// A peer that asks and never reads its answers: the receiver keeps a bounded part of them, then
// drops that peer, and goes on serving the others.
TEST(ScanBusServe, APeerThatNeverReadsItsAnswersIsDropped)
{
    const QString folder = FreshFolder("bus-unread");
    ScanBusServer server(QStringLiteral("TfrmPosMain"), {}, nullptr, folder);
    // Answers of 16 KiB each, as a program with many windows might give.
    const QString caption(16 * 1024, QLatin1Char('x'));
    server.setWindowsProvider([&] { return QList<ScanBusWindow>{{QStringLiteral("TfrmPosMain"), caption}}; });
    ASSERT_TRUE(server.listen());

    RawPeer peer(server.endpoint());
    ASSERT_TRUE(peer.connected);
    const QByteArray ask = ScanBusWindowsRequest();
    // Bounded work: 1024 questions ask for 16 MiB of answers, which a receiver that keeps them
    // all holds without a word.
    bool dropped = false;
    int asked = 0;
    while (!dropped && asked < 1024) {
        const ssize_t n = ::send(peer.fd, ask.constData(), size_t(ask.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n == ask.size())
            ++asked;
        else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            dropped = true;   // the receiver closed
        else
            ASSERT_LE(n, 0) << "a question half sent";
        QCoreApplication::processEvents();
        pollfd p{peer.fd, POLLRDHUP, 0};
        if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)))
            dropped = true;
    }
    EXPECT_TRUE(dropped) << asked << " questions asked, answers kept for a peer that reads none";
    EXPECT_LT(asked, 1024);

    // Others are served all along.
    ScanBusClient client(folder);
    ASSERT_TRUE(client.open(QStringLiteral("TfrmPosMain"))) << client.errorString().toStdString();
    const auto windows = client.windows();
    ASSERT_TRUE(windows) << client.errorString().toStdString();
    EXPECT_EQ(windows->size(), 1);
}

// A full bus lets a new peer in in the place of the one idle longest, silent or holding part of
// a frame (which is no sign of life): idle peers never keep a sender out, and a sender goes
// through within its time-out. The first of a burst is told; the peers still there are served.
TEST(ScanBusServe, AFullBusLetsANewPeerInInThePlaceOfTheOneIdleLongest)
{
    ScopedManualClock clock;
    const QString folder = FreshFolder("bus-cap");
    ScanBusServer server(QStringLiteral("TfrmPosMain"), {}, nullptr, folder);
    Recorder rec;
    rec.attach(server);
    ASSERT_TRUE(server.listen());
    FullBus full(server);
    auto& [gaveWay, refused] = full;

    std::vector<std::unique_ptr<RawPeer>> idle;
    for (int i = 0; i < ScanBusMaxConnections; ++i) {
        idle.push_back(std::make_unique<RawPeer>(server.endpoint()));
        ASSERT_TRUE(idle.back()->connected);
        ASSERT_TRUE(SpinUntil([&] { return server.connectionCount() == i + 1; }));   // taken in this order
        clock->advance(10);
    }
    // The oldest sends part of a frame after the others came; the second asks and is answered.
    idle[0]->send(R"({"op":"keys","msgs":[["down",45])");
    idle[1]->send(ScanBusWindowsRequest());
    bool closed = false;
    EXPECT_TRUE(idle[1]->readAll(closed).startsWith("{\"windows\":"));

    const qint64 before = clock->monotonicMs();
    const auto msgs = ScanKeysForCode(QStringLiteral("4601234567890"));
    ScanBusClient sender(folder, 2000);
    ASSERT_TRUE(sender.open(QStringLiteral("TfrmPosMain"))) << sender.errorString().toStdString();
    ASSERT_TRUE(sender.postKeys(msgs)) << sender.errorString().toStdString();
    EXPECT_LT(clock->monotonicMs() - before, 2000);
    EXPECT_EQ(rec.frames, (QList<QList<ScanKeyMessage>>{msgs}));
    EXPECT_EQ(gaveWay, (QList<int>{1}));
    EXPECT_TRUE(refused.isEmpty());
    EXPECT_TRUE(idle[0]->readAll(closed).isEmpty());
    EXPECT_TRUE(closed) << "the peer idle longest, with its partial frame";

    // It leaves, and the next one finds room: nobody gives way. One more while that one holds
    // its connection: the third peer gives way (the second has had an answer since), and a new
    // burst is told anew.
    sender.close();
    ASSERT_TRUE(SpinUntil([&] { return server.connectionCount() == ScanBusMaxConnections - 1; }));
    ScanBusClient second(folder, 2000), third(folder, 2000);
    ASSERT_TRUE(second.open(QStringLiteral("TfrmPosMain")));
    ASSERT_TRUE(second.windows()) << second.errorString().toStdString();
    EXPECT_EQ(gaveWay, (QList<int>{1}));
    ASSERT_TRUE(third.open(QStringLiteral("TfrmPosMain")));
    ASSERT_TRUE(third.windows()) << third.errorString().toStdString();
    EXPECT_EQ(gaveWay, (QList<int>{1, 1}));
    EXPECT_TRUE(idle[2]->readAll(closed).isEmpty());
    EXPECT_TRUE(closed);

    // The others are answered, each of them.
    for (size_t i = 1; i < idle.size(); ++i) {
        if (i == 2)
            continue;
        SCOPED_TRACE(i);
        idle[i]->send(ScanBusWindowsRequest());
        EXPECT_TRUE(idle[i]->readAll(closed).startsWith("{\"windows\":"));
        EXPECT_FALSE(closed);
    }
    EXPECT_TRUE(refused.isEmpty());
}

// Only when every connection waits for its answer is a new one closed unread: the sender learns
// that a program serves the endpoint but its bus is busy, not that nobody serves it.
TEST(ScanBusServe, WhenEveryPeerWaitsForItsAnswerANewOneIsClosedUnread)
{
    const QString folder = FreshFolder("bus-waiting");
    ScanBusServer server(QStringLiteral("TfrmPosMain"), {}, nullptr, folder);
    Keeper keeper;
    keeper.attach(server);
    QList<ScanBusReply>& held = keeper.held;
    ASSERT_TRUE(server.listen());
    FullBus full(server);
    auto& [gaveWay, refused] = full;

    std::vector<std::unique_ptr<RawPeer>> waiting;
    for (int i = 0; i < ScanBusMaxConnections; ++i) {
        waiting.push_back(std::make_unique<RawPeer>(server.endpoint()));
        waiting.back()->send(ScanBusKeysRequest(ScanKeysForCode(QStringLiteral("4601234567890"))));
    }
    ASSERT_TRUE(SpinUntil([&] { return held.size() == ScanBusMaxConnections; }));

    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        ScanBusClient sender(folder, 2000);
        ASSERT_TRUE(sender.open(QStringLiteral("TfrmPosMain")));   // the system takes the connection
        EXPECT_FALSE(sender.windows());
        EXPECT_TRUE(sender.busy()) << sender.errorString().toStdString();
    }
    EXPECT_EQ(refused, (QList<int>{1, 2}));
    EXPECT_TRUE(gaveWay.isEmpty());
    EXPECT_EQ(server.connectionCount(), ScanBusMaxConnections);

    // A socket nobody serves is no busy bus.
    BindDeadSocket(folder + QStringLiteral("/TfrmPosMain.dead"));
    ScanBusClient stale(folder, 2000);
    EXPECT_FALSE(stale.openEndpoint(folder + QStringLiteral("/TfrmPosMain.dead")));
    EXPECT_FALSE(stale.busy());

    // Answered, they are idle: the next sender takes the place of one.
    for (ScanBusReply& reply : held)
        reply.accept();
    for (const auto& peer : waiting) {
        bool closed = false;
        EXPECT_EQ(peer->readAll(closed), QByteArray("{\"ok\":true}\n"));
    }
    ScanBusClient sender(folder, 2000);
    ASSERT_TRUE(sender.open(QStringLiteral("TfrmPosMain")));
    EXPECT_TRUE(sender.windows()) << sender.errorString().toStdString();
    EXPECT_FALSE(sender.busy());
    EXPECT_EQ(gaveWay, (QList<int>{1}));
}

// A connection owed no answer that sends no whole frame for the idle time is closed, whether it
// is silent, holds part of a frame or trickles one; the time runs again from each answer. One
// owed an answer keeps its place however long the answer takes.
TEST(ScanBusServe, AConnectionWithoutAWholeFrameIsClosedAfterTheIdleTime)
{
    ScopedManualClock clock;
    struct Case {
        const char* name;
        QByteArray first;     // sent at once
        bool answered;        // first is a whole frame
        QByteArray trickle;   // a byte of it sent at each step of the wait
    } cases[] = {
        {"silent", {}, false, {}},
        {"holding part of a frame", R"({"op":"keys","msgs":[["down",45])", false, {}},
        {"after an answered frame", ScanBusWindowsRequest(), true, {}},
        {"trickling a frame", R"({"op":"win)", false, R"(dows")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = FreshFolder("bus-idle");
        ScanBusServer server(QStringLiteral("TfrmPosMain"), {}, nullptr, folder);
        ASSERT_TRUE(server.listen());
        RawPeer peer(server.endpoint());
        ASSERT_TRUE(peer.connected);
        ASSERT_TRUE(SpinUntil([&] { return server.connectionCount() == 1; }));
        bool closed = false;
        if (!c.first.isEmpty())
            peer.send(c.first);
        if (c.answered) {
            ASSERT_TRUE(peer.readAll(closed).startsWith("{\"windows\":"));
        }
        ASSERT_TRUE(SpinUntil([&] { return server.heldBytes() > 0 || c.first.isEmpty() || c.answered; }));

        // Just short of the idle time it is still served: a new peer, which makes the bus look
        // for idle ones, finds it there.
        const int steps = 4;
        for (int i = 0; i < steps; ++i) {
            clock->advance((ScanBusIdleMs - 1) / steps);
            if (!c.trickle.isEmpty())
                peer.send(c.trickle.mid(i, 1));
        }
        clock->advance((ScanBusIdleMs - 1) % steps);
        RawPeer probe(server.endpoint());
        ASSERT_TRUE(SpinUntil([&] { return server.connectionCount() == 2; }));

        // At the idle time it is closed, unanswered; the probe, newer, stays.
        clock->advance(1);
        EXPECT_TRUE(peer.readAll(closed).isEmpty());
        EXPECT_TRUE(closed);
        EXPECT_TRUE(SpinUntil([&] { return server.connectionCount() == 1; }));
    }

    const QString folder = FreshFolder("bus-idle-owed");
    ScanBusServer server(QStringLiteral("TfrmPosMain"), {}, nullptr, folder);
    Keeper keeper;
    keeper.attach(server);
    QList<ScanBusReply>& held = keeper.held;
    ASSERT_TRUE(server.listen());
    RawPeer owed(server.endpoint());
    owed.send(ScanBusKeysRequest(ScanKeysForCode(QStringLiteral("4601234567890"))));
    ASSERT_TRUE(SpinUntil([&] { return held.size() == 1; }));
    clock->advance(10 * ScanBusIdleMs);
    RawPeer probe(server.endpoint());
    ASSERT_TRUE(SpinUntil([&] { return server.connectionCount() == 2; }));
    held.first().accept();
    bool closed = false;
    EXPECT_EQ(owed.readAll(closed), QByteArray("{\"ok\":true}\n"));
    EXPECT_FALSE(closed);
}

// A read takes what has come: a peer that sent part of a frame has the server hold about that
// much, not a frame's full room.
TEST(ScanBusServe, AReadTakesOnlyWhatHasCome)
{
    const QString folder = FreshFolder("bus-read");
    ScanBusServer server(QStringLiteral("TfrmPosMain"), {}, nullptr, folder);
    Recorder rec;
    rec.attach(server);
    ASSERT_TRUE(server.listen());
    const QByteArray frame = ScanBusKeysRequest(ScanKeysForCode(QStringLiteral("4601234567890")));
    ASSERT_GT(frame.size(), 100);
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int i = 0; i < 8; ++i) {
        peers.push_back(std::make_unique<RawPeer>(server.endpoint()));
        peers.back()->send(frame.left(100));   // no newline yet: the server keeps what came
    }
    ASSERT_TRUE(SpinUntil([&] { return server.connectionCount() == 8 && server.heldBytes() >= 8 * 100; }));
    QCoreApplication::processEvents();
    EXPECT_LE(server.heldBytes(), 8 * 256) << "held for 8 peers of 100 bytes each";

    // The rest of the frame completes it; once taken, nothing is held for it.
    for (const auto& peer : peers)
        peer->send(frame.mid(100));
    ASSERT_TRUE(SpinUntil([&] { return rec.frames.size() == 8; }));
    EXPECT_EQ(server.heldBytes(), 0);
}

// An answer nobody gave is a refusal, not a sender left waiting.
TEST(ScanBusServe, AReplyDroppedUnansweredIsARefusal)
{
    const QString folder = FreshFolder("bus-dropped");
    ScanBusServer server(QStringLiteral("TfrmPosMain"), {}, nullptr, folder);
    server.setKeysHandler([](const QList<ScanKeyMessage>&, ScanBusReply) {});
    ASSERT_TRUE(server.listen());
    ScanBusClient client(folder, 2000);
    ASSERT_TRUE(client.open(QStringLiteral("TfrmPosMain")));
    EXPECT_FALSE(client.postKeys(ScanKeysForCode(QStringLiteral("4601234567890"))));
    EXPECT_TRUE(client.refused());
    EXPECT_EQ(client.errorString(), QStringLiteral("Код не принят"));
}

TEST(ScanBusServe, AChildOfAnotherUserIsRefusedUnread)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "switching the user needs root";
    const QString folder = FreshFolder("bus-uid");
    ScanBusServer server(QStringLiteral("TfrmPosMain"), {}, nullptr, folder);
    Recorder rec;
    rec.attach(server);
    int handled = 0;
    QObject::connect(&server, &ScanBusServer::frameHandled, [&] { ++handled; });
    ASSERT_TRUE(server.listen());

    const QByteArray path = QFile::encodeName(server.endpoint());
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Only async-signal-safe calls here. The effective uid becomes nobody's while the
        // file-system uid stays root's, so the 0700 folder can still be passed: the peer the
        // server sees is another user.
        if (::setresuid(0, 65534, 0) != 0 || ::setfsuid(0) < 0 || ::geteuid() != 65534)
            ::_exit(10);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path, path.constData(), size_t(path.size()));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            ::_exit(11);
        const char frame[] = "{\"op\":\"keys\",\"msgs\":[[\"down\",45],[\"char\",49],[\"down\",13]]}\n";
        // The server may have closed the connection before the frame goes out.
        if (::send(fd, frame, sizeof frame - 1, MSG_NOSIGNAL) != ssize_t(sizeof frame - 1))
            ::_exit(errno == EPIPE || errno == ECONNRESET ? 0 : 12);
        char buf[64];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        ::_exit(n == 0 || (n < 0 && errno == ECONNRESET) ? 0 : 13);   // closed without an answer
    }
    int status = 0;
    bool reaped = false;
    ASSERT_TRUE(SpinUntil([&] { return reaped || (reaped = ::waitpid(pid, &status, WNOHANG) == pid); }));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(rec.frames.isEmpty());
    EXPECT_EQ(handled, 0);

    // The same user is still served.
    ScanBusClient client(folder);
    ASSERT_TRUE(client.open(QStringLiteral("TfrmPosMain")));
    EXPECT_TRUE(client.windows());
}
