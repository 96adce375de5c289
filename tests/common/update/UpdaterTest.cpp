/*
 * Drives the window half of the updater against a local HTTP server: a version check that may
 * reveal the button, then a download started by pressing it. A download asks for the manifest, its
 * signature and the archive in that order, and ends by starting the new program with -update or by
 * showing one refusal. Tests publish routes on the server, build the updater through makeUpdater()
 * or offered(), and spin the event loop until its thread is null or a finished signal arrives.
 * Starts, terminations, error messages and hooks are recorded in the fixture, so settings and
 * routes must be in place before the step that uses them.
 */
#include "update/UpdateManifest.h"
#include "update/Updater.h"
#include "update/UpdaterSettings.h"
#include "ini/IniFile.h"

#include "EventWait.h"
#include "HttpTestServer.h"
#include "TestEnv.h"
#include "UpdateTestKit.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QHostAddress>
#include <QPointer>
#include <QPushButton>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using kel::update::AppUpdater;
using kel::update::UpdaterPlatform;
using kel::update::UpdaterSettings;
using kel::test::HttpTestServer;
using kel::test::TestKey;
using Route = HttpTestServer::Route;
using Mode = HttpTestServer::Mode;

namespace {

const QString kOwnVersion = QStringLiteral("3.0");
const QString kDesignCaption = QStringLiteral("Обновить до ?.?");
const QString kOffer31 = QStringLiteral("Обновить до 3.1");
const QString kDownloadFailed = QStringLiteral("Ошибка загрузки обновления");

struct Started {
    QString program;
    QStringList arguments;
};
// An error message as the user would meet it, with the state of the button at that very moment,
// which can no longer be read once the attempt has ended.
struct Shown {
    QString title;
    QString text;
    bool buttonEnabled;
};

// The tool panel of a program window: the button, progress bar and status text the module drives.
class UpdaterTest : public ::testing::Test {
public:   // the failure table's set-up steps reach in
    void SetUp() override { freshFolderAndPanel(); }

    // A new program folder and tool panel; the failure table takes one per case.
    void freshFolderAndPanel()
    {
        // The counter is static because the failure table calls this many times on one fixture,
        // and each call needs a folder without leftovers.
        static int n = 0;
        dir = kel::test::TestEnv::tempDir() + QStringLiteral("/inst %1").arg(++n);
        ASSERT_TRUE(QDir().mkpath(dir));
        program = dir + "/ruzirizir";
        writeFile(program, "OLD PROGRAM");
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        // The widgets belong to the window. After a further call the pointers name the new set,
        // while the former widgets stay alive as children until the window is destroyed.
        button = new QPushButton(kDesignCaption, &window);
        progress = new QProgressBar(&window);
        status = new QLabel(QStringLiteral("Загрузка обновления..."), &window);
        button->hide();
        progress->hide();
        status->hide();
        // A child widget reports isVisible() only while its window is shown. The three widgets
        // were hidden explicitly, so showing the window does not reveal them.
        window.show();

        // This starts from the program's defaults again, so changes a test made to the settings do
        // not survive a call.
        settings = UpdaterSettings::ruzirizir();
        settings.base_url = server.url("/upd");
        settings.public_key = key.publicBase64();
        settings.read_timeout_ms = 5000;
    }

    // Hands over the settings as they stand now, so a test must change them before this call. The
    // returned updater reports into the fixture through lambdas that hold this, and must therefore
    // not outlive it; as a local of the test it does not.
    std::unique_ptr<AppUpdater> makeUpdater()
    {
        UpdaterPlatform p;
        p.program_path = program;
        p.sleep = [](std::chrono::milliseconds) {};
        p.start_program = [this](const QString& prog, const QStringList& args) { started.push_back({prog, args}); };
        p.terminate_application = [this] { ++terminated; };
        p.show_error = [this](QWidget* owner, const QString& title, const QString& text) {
            // The message box must belong to the window that holds the button.
            EXPECT_EQ(owner, &window);
            shown.push_back({title, text, button->isEnabled()});
        };
        auto u = std::make_unique<AppUpdater>(settings, p);
        // The updater is the receiver, so Qt drops the connection when it is destroyed, and a
        // button used with several updaters in turn triggers just the living one.
        QObject::connect(button, &QPushButton::clicked, u.get(), &AppUpdater::download_update);
        u->on_new_version = [this] { hooks << "new_version"; };
        u->before_download = [this] { hooks << "before_download"; };
        u->on_update_ready = [this] {
            hooks << "update_ready";
            // Taken inside the hook, since the point is what the user sees and what is on disk
            // before the new program is started.
            readyState = {button->isVisible(), button->isEnabled(), progress->isVisible(), status->isVisible(),
                          QFile::exists(newProgram())};
        };
        u->after_download = [this] { hooks << "after_download"; };
        return u;
    }

    // Runs a check that offers 3.1, so the button is there to press.
    std::unique_ptr<AppUpdater> offered()
    {
        server.set("/upd/ruzirizir/v", {"3.1"});
        auto u = makeUpdater();
        u->start_check(kOwnVersion, button, progress, status);
        EXPECT_TRUE(QTest::qWaitFor([&] { return u->thread == nullptr; }, 5000));
        EXPECT_EQ(button->text(), kOffer31);
        // The check has just added "new_version"; clearing it lets the tests compare the hooks of
        // the download alone.
        hooks.clear();
        return u;
    }

    // The manifest scripts/sign-update would write for the archive.
    static kel::update::UpdateManifest manifestOf(const QByteArray& archive, const QString& program = "ruzirizir",
                                                  const QString& version = "3.1")
    {
        // Size and digest are computed from the bytes given, so passing other bytes than those
        // published is the easy way to a manifest that is well formed but does not fit.
        return {program, version, archive.size(), QCryptographicHash::hash(archive, QCryptographicHash::Sha256)};
    }
    // The archive with a manifest and the manifest's signature (none when nullopt) beside it.
    void publish(const QByteArray& archive, const QByteArray& manifest, std::optional<QByteArray> signature)
    {
        server.set("/upd/ruzirizir/ruzirizir.zip", {archive});
        server.set("/upd/ruzirizir/ruzirizir.zip.manifest", {manifest});
        // With nullopt the signature route is left as it was and not removed, so a caller that
        // wants it absent must have set it to an error beforehand.
        if (signature)
            server.set("/upd/ruzirizir/ruzirizir.zip.manifest.sig", {*signature});
    }
    // A release as the maker publishes it: the archive and its signed manifest.
    void publish(const QByteArray& archive, const kel::update::UpdateManifest& manifest)
    {
        // The signature covers the exact bytes of the manifest text, not the archive; the archive
        // is bound to it through the size and digest in that text.
        publish(archive, manifest.text(), key.sign(manifest.text()));
    }
    void publish(const QByteArray& archive) { publish(archive, manifestOf(archive)); }
    // Sizes of the files this process holds open in the folder (named or not yet named).
    static QList<qint64> openFileSizesIn(const QString& folder)
    {
        namespace fs = std::filesystem;
        QList<qint64> sizes;
        const std::string prefix = (folder + '/').toStdString();
        std::error_code ec;
        for (const fs::directory_entry& fd : fs::directory_iterator("/proc/self/fd", ec)) {
            // Each entry is a symbolic link to the open file. For a file without a name Linux
            // still shows a path inside its folder, so the prefix test finds it where a directory
            // listing would not.
            const std::string target = fs::read_symlink(fd.path(), ec).string();
            struct stat st {};
            // The stat goes through the descriptor's link and so reaches the open file itself,
            // even when no path leads to it any more.
            if (!ec && target.rfind(prefix, 0) == 0 && ::stat(fd.path().c_str(), &st) == 0)
                sizes << qint64(st.st_size);
        }
        return sizes;
    }
    // The files of the program folder, hidden ones too.
    QStringList folderFiles() const
    {
        return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Presses the button and waits for the attempt to end.
    bool pressAndWait(AppUpdater& u)
    {
        bool done = false;
        // Connected before the click, so an attempt that ends at once is not missed.
        const auto c = QObject::connect(&u, &AppUpdater::download_finished, [&] { done = true; });
        button->click();
        const bool ok = QTest::qWaitFor([&] { return done; }, 10000);
        // The lambda refers to a local variable, so it must be disconnected before the function
        // returns; a later download_finished would otherwise write to a dead variable.
        QObject::disconnect(c);
        return ok;
    }

    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // Bytes no zip compression shrinks, so a held transfer really stops half-way.
    static QByteArray noise(int size)
    {
        QByteArray bytes(size, '\0');
        // The fixed seed makes equal sizes give equal bytes, so a test can call noise() again to
        // get the expected contents.
        QRandomGenerator random(7);
        for (char& c : bytes)
            c = char(random.generate());
        return bytes;
    }
    static QByteArray readFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString newProgram() const { return dir + "/ruzirizir_new"; }

    HttpTestServer server;
    TestKey key;
    QString dir;
    QString program;
    QWidget window;
    QPushButton* button = nullptr;
    QProgressBar* progress = nullptr;
    QLabel* status = nullptr;
    UpdaterSettings settings;
    std::vector<Started> started;
    std::vector<Shown> shown;
    int terminated = 0;
    QStringList hooks;
    struct {
        bool buttonVisible, buttonEnabled, progressVisible, statusVisible, fileWritten;
    } readyState{};
};

struct CheckCase {
    const char* what;
    Route answer;
    QString caption;   // empty: no button
};

TEST_F(UpdaterTest, CheckShowsTheButtonOnlyForANewerVersion)
{
    // The body of the big page would be a newer version once trimmed, as the blanks around " 3.1"
    // are accepted elsewhere in the table, so its size must be what refuses it. In the same way
    // the 404 answer carries a good version and is refused for its status. "10.0" stands for
    // comparison by number: as text it would sort before "3.0".
    const CheckCase cases[] = {
        {"equal version", {"3.0"}, {}},
        {"equal version with a line end", {"3.0\r\n"}, {}},
        {"lower version", {"2.9"}, {}},
        {"empty version file", {""}, {}},
        {"an error page", {"<html><body>Not here</body></html>"}, {}},
        {"ten characters", {"1234567890"}, {}},
        {"not a version", {"3.1b"}, {}},
        {"HTTP error status", {"3.1", 404}, {}},
        {"a big page", {QByteArray(100000, ' ') + "3.1"}, {}},
        {"newer version", {"3.1"}, kOffer31},
        {"newer version in blanks and a line end", {" 3.1\r\n"}, kOffer31},
        {"numerically newer, not as text", {"10.0"}, QStringLiteral("Обновить до 10.0")},
        {"one more part", {"3.0.1"}, QStringLiteral("Обновить до 3.0.1")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one button, so the caption and visibility left by the case before are
        // undone first.
        button->setText(kDesignCaption);
        button->hide();
        hooks.clear();
        server.set("/upd/ruzirizir/v", c.answer);
        auto u = makeUpdater();
        bool finished = false;
        QObject::connect(u.get(), &AppUpdater::check_finished, [&] { finished = true; });
        u->start_check(kOwnVersion, button, progress, status);
        // The check runs in the background: start_check has returned and the answer is still to
        // come, which a non-null thread shows.
        ASSERT_NE(u->thread, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 5000));
        EXPECT_EQ(u->thread, nullptr);
        if (c.caption.isEmpty()) {
            EXPECT_FALSE(button->isVisible());
            EXPECT_EQ(button->text(), kDesignCaption);
            EXPECT_TRUE(hooks.isEmpty());
        } else {
            EXPECT_TRUE(button->isVisible());
            EXPECT_EQ(button->text(), c.caption);
            EXPECT_EQ(hooks, QStringList{"new_version"});
        }
    }
}

TEST_F(UpdaterTest, UrlsFollowTheProgramFileName)
{
    // The suffix is dropped and the blank is percent-encoded in the URLs, while base_name keeps it
    // plain. The file need not exist, as a check uses just its path.
    program = dir + "/My Tool.bin";
    server.set("/upd/My%20Tool/v", {"3.1"});
    auto u = makeUpdater();
    u->start_check(kOwnVersion, button, progress, status);
    EXPECT_EQ(u->version, kOwnVersion);
    EXPECT_EQ(u->base_name, "My Tool");
    EXPECT_EQ(u->version_url, server.url("/upd/My%20Tool/v"));
    EXPECT_EQ(u->archive_url, server.url("/upd/My%20Tool/My%20Tool.zip"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return u->thread == nullptr; }, 5000));
    // A check asks for the version file and nothing else; the archive is left until the button is
    // pressed.
    EXPECT_EQ(server.requests(), QStringList{"/upd/My%20Tool/v"});
    EXPECT_EQ(button->text(), kOffer31);
}

TEST_F(UpdaterTest, KelShowDataMatrixHookNamesAndOneCheckAtATime)
{
    settings = UpdaterSettings::kelShowDataMatrix();
    // This base address ends in a slash and the fixture's does not, yet both must lead to the same
    // paths. The folder on the server still follows the program file, which is ruzirizir here, and
    // not the choice of settings.
    settings.base_url = server.url("/upd/");
    server.set("/upd/ruzirizir/v", {"2.5"});
    auto u = makeUpdater();
    int shownHook = 0;
    u->after_button_shown = [&] { ++shownHook; };
    u->start_check("2.4", button, progress, status);
    QPushButton other;
    u->start_check("9.9", &other, progress, status);   // ignored while the first runs
    // The second call must leave no trace: the version stays "2.4", the other button gets no
    // caption and the server sees one request.
    EXPECT_EQ(u->version, "2.4");
    ASSERT_TRUE(QTest::qWaitFor([&] { return u->thread == nullptr; }, 5000));
    EXPECT_EQ(shownHook, 1);
    EXPECT_EQ(button->text(), QStringLiteral("Обновить до 2.5"));
    EXPECT_EQ(other.text(), QString());
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(UpdaterTest, NoUpdateServerNoCheck)
{
    settings.base_url.clear();
    auto u = makeUpdater();
    u->start_check(kOwnVersion, button, progress, status);
    EXPECT_EQ(u->thread, nullptr);
    // The version is stored even though no check is started, so it does not depend on an update
    // server being configured.
    EXPECT_EQ(u->version, kOwnVersion);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(UpdaterTest, ASilentServerEndsTheCheckAfterTheReadTimeOut)
{
    // Zero switches the connect limit off, which leaves the 200 ms read limit as the one thing
    // that can end this check.
    settings.connect_timeout_ms = 0;
    settings.read_timeout_ms = 200;
    server.set("/upd/ruzirizir/v", {"3.1", 200, true, Mode::Hang});
    auto u = makeUpdater();
    u->start_check(kOwnVersion, button, progress, status);
    ASSERT_TRUE(QTest::qWaitFor([&] { return u->thread == nullptr; }, 5000));
    EXPECT_FALSE(button->isVisible());
}

TEST_F(UpdaterTest, ConnectTimeOutEndsACheckThatCannotConnect)
{
    // A listener that never accepts, with its queue full: the next connection stays half-open.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The address was zeroed, so the port is 0 and the system picks a free one; getsockname then
    // reads back which.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), len), 0);
    ASSERT_EQ(::listen(fd, 0), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    // The sockets are kept in the vector for the whole test, because closing them could free a
    // place in the queue. Whether each one really connects does not matter, so the result of the
    // wait is ignored.
    std::vector<std::unique_ptr<QTcpSocket>> fillers;
    for (int i = 0; i < 2; ++i) {
        fillers.push_back(std::make_unique<QTcpSocket>());
        fillers.back()->connectToHost(QHostAddress::LocalHost, ntohs(addr.sin_port));
        fillers.back()->waitForConnected(200);
    }

    settings.base_url = QStringLiteral("http://127.0.0.1:%1/upd/").arg(ntohs(addr.sin_port));
    settings.connect_timeout_ms = 300;
    // With the read limit off, an end of the check must come from the connect limit.
    settings.read_timeout_ms = 0;
    auto u = makeUpdater();
    QElapsedTimer t;
    t.start();
    u->start_check(kOwnVersion, button, progress, status);
    EXPECT_TRUE(QTest::qWaitFor([&] { return u->thread == nullptr; }, 5000));
    // The bound is a little under the 300 ms limit because Qt's timers may fire slightly early. It
    // still rules out a check that failed at once, for instance on a refused connection.
    EXPECT_GE(t.elapsed(), 250);
    EXPECT_FALSE(button->isVisible());
    ::close(fd);
}

TEST_F(UpdaterTest, ConnectTimeOutDoesNotCutASlowAnswer)
{
    settings.connect_timeout_ms = 100;
    settings.read_timeout_ms = 0;
    server.set("/upd/ruzirizir/v", {"3.1", 200, true, Mode::Hang});
    auto u = makeUpdater();
    u->start_check(kOwnVersion, button, progress, status);
    // The connect limit is the request's single-shot timer of that length. Once the request is
    // out it runs no more (there is no read limit), so nothing can cut the held-back answer.
    QPointer<QTimer> limit;
    // The timer is looked up right after start_check, before the event loop has run, so it has not
    // yet fired or been deleted.
    for (QTimer* t : u->findChildren<QTimer*>())
        if (t->isSingleShot() && t->interval() == settings.connect_timeout_ms)
            limit = t;
    ASSERT_TRUE(limit);
    // Waits for both conditions, as the request reaching the server and the timer being stopped
    // may be seen in either order. The QPointer turns null if the timer is deleted, which counts
    // as stopped too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requests().isEmpty() && !(limit && limit->isActive()); }, 10000));
    ASSERT_TRUE(kel::test::DeliverPostedEvents());
    EXPECT_NE(u->thread, nullptr);
}

TEST_F(UpdaterTest, ExitAbandonsARunningCheckWithoutWaiting)
{
    settings.read_timeout_ms = 0;   // the check alone would never end
    server.set("/upd/ruzirizir/v", {"3.1", 200, true, Mode::Hang});
    auto u = makeUpdater();
    u->start_check(kOwnVersion, button, progress, status);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requests().isEmpty(); }, 5000));
    QElapsedTimer t;
    t.start();
    u.reset();
    // The answer is held back and there is no read limit, so a destructor that waited for the
    // check would hang here and not just be slow.
    EXPECT_LT(t.elapsed(), 1000);
    ASSERT_TRUE(kel::test::DeliverPostedEvents());   // nothing arrives for the gone updater
    EXPECT_FALSE(button->isVisible());
}

TEST_F(UpdaterTest, ACheckAnsweringAfterTheWindowIsGoneTouchesNothing)
{
    server.set("/upd/ruzirizir/v", {"3.1"});
    auto u = makeUpdater();
    // This button has no parent, so it can be deleted while the window and the other widgets live
    // on.
    auto* lonely = new QPushButton;
    u->start_check(kOwnVersion, lonely, progress, status);
    delete lonely;
    ASSERT_TRUE(QTest::qWaitFor([&] { return u->thread == nullptr; }, 5000));
    // The server did offer a newer version, so the missing "new_version" shows that a lost button
    // silences the hook as well.
    EXPECT_TRUE(hooks.isEmpty());
}

TEST_F(UpdaterTest, SignedDownloadWritesTheFirstEntryAndStartsIt)
{
    auto u = offered();
    // The second entry, and a first entry named to climb out, must not reach the disk as named.
    const QByteArray archive = kel::test::makeZip({{"../escaped", "NEW PROGRAM 3.1"}, {"second", "SECOND"}});
    publish(archive);

    ASSERT_TRUE(pressAndWait(*u));

    EXPECT_TRUE(shown.empty());
    // The contents come from the first entry, but the file name comes from the program's path, so
    // the "../" in the entry's name has no effect.
    EXPECT_EQ(readFile(newProgram()), "NEW PROGRAM 3.1");
    EXPECT_TRUE(QFile::permissions(newProgram()) & QFile::ExeOwner);
    EXPECT_FALSE(QFile::exists(QFileInfo(dir).absolutePath() + "/escaped"));
    EXPECT_EQ(folderFiles(), (QStringList{"ruzirizir", "ruzirizir_new"}));   // the downloaded archive is gone
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].program, newProgram());
    // These are the arguments the copy gets on its command line: the switch and the path of the
    // program it is to replace.
    EXPECT_EQ(started[0].arguments, (QStringList{"-update", program}));
    EXPECT_EQ(terminated, 1);
    EXPECT_EQ(hooks, (QStringList{"before_download", "update_ready", "after_download"}));
    // At the ready hook the panel is already put away and the new file is complete, while the
    // start of the new program is still ahead.
    EXPECT_FALSE(readyState.buttonVisible);
    EXPECT_TRUE(readyState.buttonEnabled);
    EXPECT_FALSE(readyState.progressVisible);
    EXPECT_FALSE(readyState.statusVisible);
    EXPECT_TRUE(readyState.fileWritten);
    EXPECT_EQ(progress->maximum(), archive.size());
    // The first request is the version check. The archive comes last, so that a bad manifest or
    // signature can stop the download before it begins.
    EXPECT_EQ(server.requests().mid(1), (QStringList{"/upd/ruzirizir/ruzirizir.zip.manifest",
                                                     "/upd/ruzirizir/ruzirizir.zip.manifest.sig",
                                                     "/upd/ruzirizir/ruzirizir.zip"}));
    EXPECT_FALSE(u->is_downloading());
}

// A release that must be refused. setUp gets the fixture and runs after the fresh folder and the
// 404 routes are in place but before the updater is made, so it may change routes, settings and
// files alike.
struct FailCase {
    const char* what;
    std::function<void(UpdaterTest&, const QByteArray& archive)> setUp;
    QString text;              // "@" stands for the new program's path in quotes
    bool fetchesArchive;       // false: refused on its manifest, the archive is never asked for
};

TEST_F(UpdaterTest, FailedDownloadsRefuseWithTheirMessageWriteNothingAndOfferAgain)
{
    using kel::update::UpdateManifest;
    const QByteArray archive = kel::test::makeZip({{"ruzirizir", "NEW PROGRAM"}});
    const QString noSignature = QStringLiteral("Обновление отклонено: у описания выпуска нет подписи");
    const QString badSignature = QStringLiteral("Обновление отклонено: подпись описания выпуска неверна");
    const QString mismatch = QStringLiteral("Обновление отклонено: архив не совпадает с описанием выпуска");
    const QString saveFailed = QStringLiteral("Ошибка сохранения файла @");
    const FailCase cases[] = {
        {"nothing published", [](UpdaterTest&, const QByteArray&) {},
         QStringLiteral("Обновление отклонено: нет описания выпуска"), false},
        {"no signature",
         [](UpdaterTest& t, const QByteArray& a) { t.publish(a, manifestOf(a).text(), std::nullopt); },
         noSignature, false},
        {"signature of other bytes",
         [](UpdaterTest& t, const QByteArray& a) {
             // The signature is genuine and by the right key, but made for a text one character
             // longer.
             t.publish(a, manifestOf(a).text(), t.key.sign(manifestOf(a).text() + "x"));
         },
         badSignature, false},
        {"signature by another key",
         [](UpdaterTest& t, const QByteArray& a) {
             // The temporary key is a new pair, so this signature is well formed and still must
             // not verify against the fixture's public key.
             t.publish(a, manifestOf(a).text(), TestKey().sign(manifestOf(a).text()));
         },
         badSignature, false},
        {"cut signature",
         [](UpdaterTest& t, const QByteArray& a) {
             // One byte short of the 64 that an Ed25519 signature has.
             t.publish(a, manifestOf(a).text(), t.key.sign(manifestOf(a).text()).left(63));
         },
         badSignature, false},
        {"the archive signed instead of a manifest",
         [](UpdaterTest& t, const QByteArray& a) { t.publish(a, a, t.key.sign(a)); },
         QStringLiteral("Обновление отклонено: описание выпуска повреждено"), false},
        {"signed manifest without a digest",
         [](UpdaterTest& t, const QByteArray& a) {
             // The signature over this text is good, so the refusal comes from reading the
             // manifest: the line with the digest is lacking.
             const QByteArray text = "program=ruzirizir\nversion=3.1\nsize=" + QByteArray::number(a.size()) + "\n";
             t.publish(a, text, t.key.sign(text));
         },
         QStringLiteral("Обновление отклонено: описание выпуска повреждено"), false},
        {"public key setting missing from keldb.ini: the built-in key does not confirm the release",
         [](UpdaterTest& t, const QByteArray& a) {
             t.publish(a);
             UpdaterSettings read;
             read.read(kel::IniFile::parse("[Update]\r\nUrl=http://127.0.0.1/\r\n"));
             // The release is correctly signed, but with the fixture's key. Passing on the missing
             // flag makes the message name the absent setting and not a wrong signature.
             t.settings.public_key = read.public_key;
             t.settings.public_key_missing = read.public_key_missing;
         },
         QStringLiteral("Обновление отклонено: в keldb.ini не задан ключ проверки подписи (раздел Update, параметр PublicKey)"),
         false},
        {"public key setting spoilt",
         [](UpdaterTest& t, const QByteArray& a) {
             t.publish(a);
             t.settings.public_key = "not a key";
         },
         QStringLiteral("Обновление отклонено: ключ проверки подписи задан неверно"), false},
        {"replay of an older signed release",
         [](UpdaterTest& t, const QByteArray& a) { t.publish(a, manifestOf(a, "ruzirizir", "2.9")); },
         QStringLiteral("Обновление отклонено: выпуск 2.9 не новее установленной версии 3.0"), false},
        {"replay of the installed release",
         [](UpdaterTest& t, const QByteArray& a) { t.publish(a, manifestOf(a, "ruzirizir", "3.0")); },
         QStringLiteral("Обновление отклонено: выпуск 3.0 не новее установленной версии 3.0"), false},
        {"a release other than the offered one",
         [](UpdaterTest& t, const QByteArray& a) { t.publish(a, manifestOf(a, "ruzirizir", "3.2")); },
         QStringLiteral("Обновление отклонено: описан выпуск 3.2, а предложен 3.1"), false},
        {"the other program's release",
         [](UpdaterTest& t, const QByteArray& a) { t.publish(a, manifestOf(a, "KelShowDataMatrix", "3.1")); },
         QStringLiteral("Обновление отклонено: выпуск предназначен для программы KelShowDataMatrix"), false},
        {"a manifest too large to download",
         [](UpdaterTest& t, const QByteArray& a) {
             t.publish(a);
             // The manifest states a.size(), one byte over the cap, so the refusal needs no
             // download. The cap is well below a megabyte, yet the message says 1 МБ, so the
             // figure shown is rounded up.
             t.settings.max_archive_bytes = a.size() - 1;
         },
         QStringLiteral("Обновление отклонено: архив больше 1 МБ"), false},
        {"a manifest for another digest",
         [](UpdaterTest& t, const QByteArray& a) {
             UpdateManifest m = manifestOf(a);
             // The size agrees and only the digest is of other bytes, so this case depends on the
             // digest being compared.
             m.sha256 = QCryptographicHash::hash(a + "x", QCryptographicHash::Sha256);
             t.publish(a, m);
         },
         mismatch, true},
        {"a manifest for another size",
         [](UpdaterTest& t, const QByteArray& a) {
             UpdateManifest m = manifestOf(a);
             // Here the digest is right and the size is one byte short; a matching digest alone
             // must not be enough.
             m.size = a.size() - 1;
             t.publish(a, m);
         },
         mismatch, true},
        {"more than the cap sent for a small manifest",
         [](UpdaterTest& t, const QByteArray& a) {
             // The manifest describes 100 bytes, which just fits the cap of 100, so the archive is
             // requested. The server then sends the whole archive, and the cap has to act on the
             // bytes that arrive.
             t.publish(a, manifestOf(a.left(100)));
             t.settings.max_archive_bytes = 100;
         },
         QStringLiteral("Обновление отклонено: архив больше 1 МБ"), true},
        {"size not announced",
         [](UpdaterTest& t, const QByteArray& a) {
             t.publish(a);
             // The whole archive is sent and would match the manifest, but a transfer without an
             // announced size is refused as a failed download.
             t.server.set("/upd/ruzirizir/ruzirizir.zip", {a, 200, false});
         },
         kDownloadFailed, true},
        {"connection breaks half-way",
         [](UpdaterTest& t, const QByteArray& a) {
             t.publish(a);
             // The full size is announced and half of the bytes arrive, so the early end must not
             // be taken for a complete file.
             t.server.set("/upd/ruzirizir/ruzirizir.zip", {a, 200, true, Mode::Break, a.size() / 2});
         },
         kDownloadFailed, true},
        {"no archive beside its manifest",
         [](UpdaterTest& t, const QByteArray& a) {
             t.publish(a);
             t.server.set("/upd/ruzirizir/ruzirizir.zip", {"gone", 404});
         },
         kDownloadFailed, true},
        {"signed, but not a zip",
         [](UpdaterTest& t, const QByteArray&) { t.publish("this is no zip archive"); }, saveFailed, true},
        {"signed zip without entries",
         [](UpdaterTest& t, const QByteArray&) { t.publish(kel::test::makeZip({})); }, saveFailed, true},
        {"new program file cannot be written",
         [](UpdaterTest& t, const QByteArray& a) {
             t.publish(a);
             // A folder in the new program's place makes the file impossible to write. It does not
             // upset the check of the program folder below, since folderFiles() lists files and
             // not folders.
             QDir().mkpath(t.newProgram());
         },
         saveFailed, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        freshFolderAndPanel();
        // The server keeps its routes from case to case, so all three are turned into errors
        // first; otherwise a case that publishes less would find the files of the case before.
        for (const char* path : {"/upd/ruzirizir/ruzirizir.zip", "/upd/ruzirizir/ruzirizir.zip.manifest",
                                 "/upd/ruzirizir/ruzirizir.zip.manifest.sig"})
            server.set(path, {"gone", 404});
        c.setUp(*this, archive);
        auto u = offered();
        shown.clear();
        started.clear();
        // The count is taken after the version check, so the requests beyond it belong to this
        // download.
        const qsizetype asked = server.requests().size();

        ASSERT_TRUE(pressAndWait(*u));

        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].title, "ruzirizir");
        QString text = c.text;
        text.replace("@", '"' + newProgram() + '"');
        EXPECT_EQ(shown[0].text, text);
        // While the message is up the button must be disabled, so a press cannot start a second
        // download behind it; further down it is expected to be usable again.
        EXPECT_FALSE(shown[0].buttonEnabled);
        EXPECT_EQ(folderFiles(), QStringList{"ruzirizir"});   // nothing written, nothing left behind
        EXPECT_EQ(server.requests().mid(asked).contains("/upd/ruzirizir/ruzirizir.zip"), c.fetchesArchive);
        EXPECT_TRUE(started.empty());
        EXPECT_EQ(terminated, 0);
        // "after_download" comes after a failure too, but "update_ready" does not.
        EXPECT_EQ(hooks, (QStringList{"before_download", "after_download"}));
        EXPECT_EQ(button->text(), kOffer31);
        EXPECT_TRUE(button->isVisible());
        EXPECT_TRUE(button->isEnabled());
        EXPECT_FALSE(progress->isVisible());
        EXPECT_FALSE(status->isVisible());
        EXPECT_EQ(readFile(program), "OLD PROGRAM");
        settings.public_key = key.publicBase64();
        settings.max_archive_bytes = UpdaterSettings{}.max_archive_bytes;
    }
}

TEST_F(UpdaterTest, SecondPressCancelsSilentlyAndAThirdTriesAgain)
{
    auto u = offered();
    const QByteArray archive = kel::test::makeZip({{"ruzirizir", noise(200000)}});
    publish(archive);
    // The server sends 1000 bytes of the archive and then holds the rest, which keeps the download
    // running for as long as the test needs.
    server.set("/upd/ruzirizir/ruzirizir.zip", {archive, 200, true, Mode::Hold, 1000});
    bool finished = false;
    QObject::connect(u.get(), &AppUpdater::download_finished, [&](bool ok) {
        finished = true;
        EXPECT_FALSE(ok);
    });

    button->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->isVisible() && progress->value() > 0; }, 5000));
    EXPECT_EQ(button->text(), QStringLiteral("Отменить"));
    EXPECT_TRUE(button->isEnabled());
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(status->text(), QStringLiteral("Загрузка обновления..."));
    EXPECT_EQ(progress->maximum(), archive.size());
    EXPECT_TRUE(u->is_downloading());
    // The received bytes stream into a file in the program folder, not into memory.
    EXPECT_TRUE(QTest::qWaitFor([&] { return openFileSizesIn(dir) == QList<qint64>{1000}; }, 5000))
        << openFileSizesIn(dir).size();

    button->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 5000));
    // Cancelling is the user's own choice, so unlike a failed download it ends without a message,
    // though download_finished still reports false.
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(button->text(), kOffer31);
    EXPECT_TRUE(button->isVisible());
    EXPECT_FALSE(progress->isVisible());
    EXPECT_FALSE(status->isVisible());
    EXPECT_EQ(hooks, (QStringList{"before_download", "after_download"}));
    EXPECT_EQ(folderFiles(), QStringList{"ruzirizir"});
    // The unfinished file must be closed as well as gone from the listing, as an open file without
    // a name would go on taking disk space.
    EXPECT_TRUE(openFileSizesIn(dir).isEmpty());
    EXPECT_TRUE(started.empty());

    // The first handler expects a failed attempt and has to go before the next press, which is
    // meant to succeed. The held route is replaced for the same reason.
    QObject::disconnect(u.get(), &AppUpdater::download_finished, nullptr, nullptr);
    server.set("/upd/ruzirizir/ruzirizir.zip", {archive});
    hooks.clear();
    ASSERT_TRUE(pressAndWait(*u));
    EXPECT_EQ(readFile(newProgram()), noise(200000));
    EXPECT_EQ(started.size(), 1u);
}

TEST_F(UpdaterTest, ExitDuringADownloadAbandonsIt)
{
    auto u = offered();
    const QByteArray archive = kel::test::makeZip({{"ruzirizir", noise(100000)}});
    publish(archive);
    server.set("/upd/ruzirizir/ruzirizir.zip", {archive, 200, true, Mode::Hold, 500});
    button->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->value() > 0; }, 5000));
    QElapsedTimer t;
    t.start();
    u.reset();
    // The rest of the archive is never sent, so the updater has to drop the transfer at once and
    // not wait for its end.
    EXPECT_LT(t.elapsed(), 1000);
    ASSERT_TRUE(kel::test::DeliverPostedEvents());   // nothing arrives for the gone updater
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(folderFiles(), QStringList{"ruzirizir"});
}

// What the maker publishes with scripts/sign-update is installed by this program, and the
// same script's release of the other program is refused.
TEST_F(UpdaterTest, ReleasesSignedByTheScriptAreCheckedByProgramName)
{
    if (QStandardPaths::findExecutable("openssl").isEmpty())
        GTEST_SKIP() << "openssl command line not installed";
    const QString keyFile = kel::test::TestEnv::tempDir() + "/release-key.pem";
    writeFile(keyFile, key.privatePem());
    const QString archiveFile = kel::test::TestEnv::tempDir() + "/ruzirizir.zip";
    const QByteArray archive = kel::test::makeZip({{"ruzirizir", "NEW PROGRAM FROM THE SCRIPT"}});
    writeFile(archiveFile, archive);
    // Runs the script on the archive file and publishes the two files it leaves beside it,
    // .manifest and .manifest.sig. A second call replaces both the files and the routes, with the
    // archive unchanged.
    const auto sign = [&](const QString& program) {
        QProcess p;
        p.start("bash", {QStringLiteral(KEL_SOURCE_DIR "/scripts/sign-update"), keyFile, archiveFile, program, "3.1"});
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        publish(archive, readFile(archiveFile + ".manifest"), readFile(archiveFile + ".manifest.sig"));
    };

    sign("KelShowDataMatrix");
    auto u = offered();
    ASSERT_TRUE(pressAndWait(*u));
    ASSERT_EQ(shown.size(), 1u);
    // The message is about the program name and not the signature, which shows that the script's
    // signature verified and its manifest could be read.
    EXPECT_EQ(shown[0].text, QStringLiteral("Обновление отклонено: выпуск предназначен для программы KelShowDataMatrix"));
    EXPECT_EQ(folderFiles(), QStringList{"ruzirizir"});

    // The same updater goes on: a refused release leaves the offer standing, so another press
    // fetches the newly signed manifest.
    sign("ruzirizir");
    shown.clear();
    ASSERT_TRUE(pressAndWait(*u));
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(readFile(newProgram()), "NEW PROGRAM FROM THE SCRIPT");
    // One start over both presses means that the refused release started nothing.
    EXPECT_EQ(started.size(), 1u);
}

} // namespace
