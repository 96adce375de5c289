/*
 * Runs the self-update on the UI thread's event loop, from the version check to starting the new
 * copy. start_check() must come first: it stores the widgets, version and addresses that the
 * download uses. A press on the offer button then fetches the manifest, its signature and the
 * archive in turn, with the current reply in download_client and its finished signal starting the
 * next step. The archive streams to a temporary file while it is hashed, and its first entry
 * becomes the new program. Attempts end in finish_download(), or silently in abandon() at exit.
 */
#include "update/Updater.h"

#include "update/CopyStream.h"
#include "update/UpdateSignature.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QProgressBar>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <climits>
#include <thread>

namespace kel::update {
namespace {

// Set by the first AppUpdater to be built and cleared when that one goes; a second object doesn't
// replace it.
AppUpdater* g_instance = nullptr;

// The version file holds a few characters; anything much longer is an error page.
constexpr qint64 kMaxVersionPage = 4096;
constexpr qint64 kMaxManifest = 4096;
constexpr qint64 kMaxSignature = 1024;
constexpr int kMaxVersionLength = 9;
constexpr qint64 kChunk = 64 * 1024;

const QString kOfferCaption = QStringLiteral("Обновить до ");
const QString kCancelCaption = QStringLiteral("Отменить");
const QString kDownloading = QStringLiteral("Загрузка обновления...");
const QString kSaving = QStringLiteral("Сохранение файла...");
const QString kDownloadFailed = QStringLiteral("Ошибка загрузки обновления");
const QString kSaveFailed = QStringLiteral("Ошибка сохранения файла ");
const QString kNoManifest = QStringLiteral("Обновление отклонено: нет описания выпуска");
const QString kNoSignature = QStringLiteral("Обновление отклонено: у описания выпуска нет подписи");
const QString kBadSignature = QStringLiteral("Обновление отклонено: подпись описания выпуска неверна");
const QString kBadKey = QStringLiteral("Обновление отклонено: ключ проверки подписи задан неверно");
const QString kNoKey = QStringLiteral(
    "Обновление отклонено: в keldb.ini не задан ключ проверки подписи (раздел Update, параметр PublicKey)");
const QString kBadManifest = QStringLiteral("Обновление отклонено: описание выпуска повреждено");
const QString kOtherProgram = QStringLiteral("Обновление отклонено: выпуск предназначен для программы %1");
const QString kNotNewer = QStringLiteral("Обновление отклонено: выпуск %1 не новее установленной версии %2");
const QString kNotOffered = QStringLiteral("Обновление отклонено: описан выпуск %1, а предложен %2");
const QString kTooLarge = QStringLiteral("Обновление отклонено: архив больше %1 МБ");
const QString kDigestMismatch = QStringLiteral("Обновление отклонено: архив не совпадает с описанием выпуска");

// Empty when the small file arrived; `missing` when the server has none, else a failed transfer.
QString fetch_failure(const QNetworkReply& reply, const QString& missing)
{
    if (reply.error() == QNetworkReply::NoError)
        return {};
    // A 404 reply gives `missing`. A timeout or a refused connection has no status, so toInt()
    // gives 0 and the text is that of a failed transfer.
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 400 ? missing : kDownloadFailed;
}

// Rounds up to whole megabytes: a cap of 1572864 bytes is shown as 2.
QString too_large_text(qint64 cap) { return kTooLarge.arg((cap + 1024 * 1024 - 1) / (1024 * 1024)); }

// Installed program's permissions for the new copy, with the owner's read, write and execute.
QFileDevice::Permissions new_program_permissions(const QString& installed)
{
    constexpr QFileDevice::Permissions standard = QFileDevice::ReadOwner | QFileDevice::WriteOwner
        | QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
        | QFileDevice::ExeOther;
    if (!QFileInfo::exists(installed))
        return standard;
    // Keeps the owner, group and other bits and drops Qt's User bits (0x0700), which tell what the
    // current user may do and aren't part of the file's mode.
    const QFileDevice::Permissions modeBits(0x7077);
    return (QFile::permissions(installed) & modeBits) | QFileDevice::ReadOwner | QFileDevice::WriteOwner
        | QFileDevice::ExeOwner;
}

} // namespace

// The version check. It keeps its name from the check thread of the Windows programs, but it is
// an asynchronous request on the UI thread's loop: the result lands on the UI thread by itself,
// and exit abandons it instead of waiting.
class TThread_check_update : public QObject {
public:
    explicit TThread_check_update(AppUpdater& updater)
        : QObject(&updater)
        , updater_(updater)
    {
        reply_ = updater.get(updater.version_url, updater.settings.connect_timeout_ms, kMaxVersionPage);
        reply_->setParent(this);
        connect(reply_, &QNetworkReply::finished, this, &TThread_check_update::execute_done);
    }

    ~TThread_check_update() override
    {
        // Disconnected first, because abort() emits finished() at once and would run
        // execute_done() on an object being destroyed.
        if (reply_) {
            reply_->disconnect(this);
            reply_->abort();
        }
    }

private:
    // A failed, oversized or unreadable answer makes no offer and shows no error; check_finished()
    // is emitted either way.
    void execute_done()
    {
        std::optional<QString> offered;
        if (reply_->error() == QNetworkReply::NoError) {
            // One byte past the limit is asked for, so a longer page shows itself by its size.
            const QByteArray page = reply_->read(kMaxVersionPage + 1);
            if (page.size() <= kMaxVersionPage)
                offered = AppUpdater::offered_version(QString::fromUtf8(page), updater_.version);
        }
        // This still runs inside the reply's own signal, so the reply is deleted later; the null
        // pointer keeps the destructor away from it.
        reply_->disconnect(this);
        reply_->deleteLater();
        reply_ = nullptr;
        if (offered)
            updater_.show_offer(*offered);
        // Cleared before the deferred delete, so abandon() can't delete this object a second time
        // and a check_finished() slot may call start_check() again.
        updater_.thread = nullptr;
        deleteLater();
        emit updater_.check_finished();
    }

    AppUpdater& updater_;
    QNetworkReply* reply_ = nullptr;
};

UpdaterPlatform UpdaterPlatform::system()
{
    UpdaterPlatform p;
    if (QCoreApplication::instance())
        p.program_path = QCoreApplication::applicationFilePath();
    p.sleep = [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); };
    p.start_program = [](const QString& program, const QStringList& arguments) {
        QProcess::startDetached(program, arguments);
    };
    p.terminate_application = [] {
        if (QCoreApplication::instance())
            QCoreApplication::quit();
    };
    p.show_error = [](QWidget* owner, const QString& title, const QString& text) {
        QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, owner);
        // Runs a nested event loop, so other events are handled before show_error returns.
        box.exec();
    };
    return p;
}

AppUpdater::AppUpdater(UpdaterSettings settings_, UpdaterPlatform platform_, QObject* parent)
    : QObject(parent)
    , settings(std::move(settings_))
    , platform(std::move(platform_))
    , network_(new QNetworkAccessManager(this))
{
    if (!g_instance)
        g_instance = this;
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &AppUpdater::abandon);
}

AppUpdater::~AppUpdater()
{
    abandon();
    if (g_instance == this)
        g_instance = nullptr;
}

AppUpdater* AppUpdater::instance() { return g_instance; }

// Drops a check or download without a message, a hook or download_finished(). It runs at
// aboutToQuit and again in the destructor, so each step copes with nothing being left.
void AppUpdater::abandon()
{
    delete thread;
    thread = nullptr;
    if (download_client) {
        QNetworkReply* reply = download_client;
        download_client = nullptr;
        // Without the disconnect, abort() would call the finished handler, which would carry on
        // into finish_download().
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    drop_download_files();
    // save_and_install() looks at this after handling events and stops.
    attempt_running_ = false;
}

QString AppUpdater::base_name_of(const QString& program_path)
{
    const QString name = QFileInfo(program_path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

// "/opt/app.bin" gives "/opt/app_new.bin" and "/opt/app" gives "/opt/app_new". is_update_pair()
// compares against this name, so the old and the new program must agree on it.
QString AppUpdater::new_program_path(const QString& program_path)
{
    const QFileInfo info(program_path);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : name.mid(dot);
    return info.absolutePath() + QLatin1Char('/') + base_name_of(program_path) + QStringLiteral("_new")
        + extension;
}

std::optional<QString> AppUpdater::offered_version(const QString& server_text, const QString& own)
{
    if (server_text.size() > kMaxVersionLength)
        return std::nullopt;
    const QString text = server_text.trimmed();
    // Comparing with true covers both other outcomes: not newer, and text that is no version
    // (nullopt).
    if (IsNewerVersion(text, own.trimmed()) != true)
        return std::nullopt;
    return text;
}

// Starts a GET that times out by itself. A connect_timeout_ms of 0 sets no limit until the first
// signal from the reply, and a max_bytes of 0 sets no size limit. The caller connects finished()
// and disposes of the reply.
QNetworkReply* AppUpdater::get(const QString& url, int connect_timeout_ms, qint64 max_bytes)
{
    QNetworkRequest request(QUrl::fromEncoded(url.toLatin1()));
    // A compressed transfer would make the received size differ from the announced one.
    request.setRawHeader("Accept-Encoding", "identity");
    QNetworkReply* reply = network_->get(request);

    // One timer: the connect limit until the request is out, then the longest silence.
    auto* watchdog = new QTimer(reply);
    watchdog->setSingleShot(true);
    connect(watchdog, &QTimer::timeout, reply, &QNetworkReply::abort);
    if (connect_timeout_ms > 0)
        watchdog->start(connect_timeout_ms);
    const int read_ms = settings.read_timeout_ms;
    // start() restarts a running timer. With no read limit the timer must stop, or the connect
    // limit would go on to cut a working transfer.
    const auto rearm = [watchdog, read_ms] {
        if (read_ms > 0)
            watchdog->start(read_ms);
        else
            watchdog->stop();
    };
    connect(reply, &QNetworkReply::requestSent, watchdog, rearm);
    connect(reply, &QNetworkReply::readyRead, watchdog, rearm);
    connect(reply, &QNetworkReply::metaDataChanged, watchdog, rearm);
    connect(reply, &QNetworkReply::downloadProgress, watchdog,
            [reply, rearm, max_bytes](qint64 received, qint64 total) {
                rearm();
                // total is -1 while unknown and passes. abort() ends the reply with an error, so
                // an oversized reply reaches the caller as a failed one.
                if (max_bytes > 0 && (received > max_bytes || total > max_bytes))
                    reply->abort();
            });
    return reply;
}

void AppUpdater::start_check(const QString& version_, QAbstractButton* button_, QProgressBar* progress_bar_,
                             QLabel* status_text_)
{
    // A check still running keeps its widgets and version; the new ones are ignored.
    if (thread)
        return;
    version = version_;
    button = button_;
    progress_bar = progress_bar_;
    status_text = status_text_;
    base_name = base_name_of(platform.program_path);
    const QUrl base(settings.folderUrl());
    // For a program called app the addresses end in "app/v" and "app/app.zip". Encoding keeps a
    // name with spaces or '#' in one path segment.
    const QString folder = QString::fromLatin1(QUrl::toPercentEncoding(base_name));
    version_url = base.resolved(QUrl(folder + QStringLiteral("/v"))).toString(QUrl::FullyEncoded);
    archive_url = base.resolved(QUrl(folder + QLatin1Char('/') + folder + QStringLiteral(".zip")))
                      .toString(QUrl::FullyEncoded);
    // No update server configured: nothing to ask.
    if (settings.folderUrl().isEmpty())
        return;
    thread = new TThread_check_update(*this);
}

void AppUpdater::show_offer(const QString& offered)
{
    if (!button)   // the window is gone
        return;
    // refusal_of_manifest() later demands that the manifest name exactly this text.
    offered_ = offered;
    button->setText(kOfferCaption + offered);
    button->show();
    if (on_new_version)
        on_new_version();
}

// Detaches the current reply so that its handlers can't run again. It stays readable until control
// returns to the event loop, long enough for the callers to read it. download_client must not be
// null.
QNetworkReply* AppUpdater::take_reply()
{
    QNetworkReply* reply = download_client;
    download_client = nullptr;
    reply->disconnect(this);
    reply->deleteLater();
    return reply;
}

// One button starts and cancels. download_client set means a transfer is running; attempt_running_
// alone means the program is being saved or an error is on show; with neither, a new attempt may
// begin.
void AppUpdater::download_update()
{
    if (!button || !progress_bar || !status_text)
        return;
    if (download_client) {
        // A press during the transfer cancels it.
        download_cancelled = true;
        // Taken before abort(), which would otherwise enter the finished handler and end the
        // attempt twice.
        QNetworkReply* reply = take_reply();
        reply->abort();
        finish_download(false);
        return;
    }
    if (attempt_running_)   // saving: the button is disabled, nothing to do
        return;

    attempt_running_ = true;
    download_cancelled = false;
    if (before_download)
        before_download();
    manifest_text_.clear();
    manifest_.reset();
    announced_size_ = -1;
    work_begun_ = false;
    kept_caption_ = button->text();
    button->setText(kCancelCaption);
    status_text->setText(kDownloading);
    new_path_ = new_program_path(platform.program_path);
    owner_ = button->parentWidget();

    // The signed manifest comes first: nothing of the archive is fetched or written for a
    // release that is not this program's offered, newer version.
    download_client = get(manifest_url(), 0, kMaxManifest);
    connect(download_client, &QNetworkReply::finished, this, &AppUpdater::manifest_finished);
}

void AppUpdater::manifest_finished()
{
    QNetworkReply* reply = take_reply();
    if (const QString failure = fetch_failure(*reply, kNoManifest); !failure.isEmpty()) {
        finish_download(false, failure);
        return;
    }
    // Kept byte for byte, because the signature covers these exact bytes and not their parsed
    // form.
    manifest_text_ = reply->read(kMaxManifest + 1);
    if (manifest_text_.size() > kMaxManifest) {
        finish_download(false, kBadManifest);
        return;
    }
    download_client = get(manifest_signature_url(), 0, kMaxSignature);
    connect(download_client, &QNetworkReply::finished, this, &AppUpdater::manifest_signature_finished);
}

void AppUpdater::manifest_signature_finished()
{
    QNetworkReply* reply = take_reply();
    if (const QString failure = fetch_failure(*reply, kNoSignature); !failure.isEmpty()) {
        finish_download(false, failure);
        return;
    }
    const QString refusal = refusal_of_manifest(reply->read(kMaxSignature + 1));
    if (!refusal.isEmpty()) {
        finish_download(false, refusal);
        return;
    }
    start_archive();
}

// Returns the reason to refuse, or an empty text once manifest_ is filled. The signature comes
// first, so nothing in the manifest is parsed before its bytes are verified.
QString AppUpdater::refusal_of_manifest(const QByteArray& signature)
{
    switch (UpdateSignature::verify(manifest_text_, signature, settings.public_key)) {
    case UpdateSignature::Result::Valid: break;
    case UpdateSignature::Result::Invalid: return settings.public_key_missing ? kNoKey : kBadSignature;
    case UpdateSignature::Result::BadKey: return kBadKey;
    }
    manifest_ = UpdateManifest::parse(manifest_text_);
    if (!manifest_)
        return kBadManifest;
    // The maker signs every release of both programs with one key: the manifest says which
    // program and which version its archive is.
    if (settings.program_name.isEmpty() || manifest_->program != settings.program_name)
        return kOtherProgram.arg(manifest_->program);
    // An equal version is refused too, so a correctly signed manifest of the installed or an older
    // release goes no further.
    if (IsNewerVersion(manifest_->version, version.trimmed()) != true)
        return kNotNewer.arg(manifest_->version, version);
    // Compared as text: with "3.1" on offer, "3.1.0" is refused although the two are equal as
    // versions.
    if (manifest_->version != offered_)
        return kNotOffered.arg(manifest_->version, offered_);
    if (manifest_->size > settings.max_archive_bytes)
        return too_large_text(settings.max_archive_bytes);
    return {};
}

void AppUpdater::start_archive()
{
    // The archive streams into a hidden temporary file beside the new program, never into memory.
    const QFileInfo target(new_path_);
    // With new_path_ ending in "app_new.bin" the name is ".app_new.bin.", six random characters
    // and ".zip". The object removes the file when it is destroyed.
    archive_file_ = std::make_unique<QTemporaryFile>(target.absolutePath() + QStringLiteral("/.")
                                                     + target.fileName() + QStringLiteral(".XXXXXX.zip"));
    if (!archive_file_->open()) {
        finish_download(false, kSaveFailed + QLatin1Char('"') + new_path_ + QLatin1Char('"'));
        return;
    }
    archive_hash_ = std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256);
    received_ = 0;
    archive_refusal_.clear();

    QNetworkReply* reply = get(archive_url, 0, 0);
    // Reading from the network pauses when 256 KB are waiting, which bounds the memory used when
    // the disk is slower.
    reply->setReadBufferSize(4 * kChunk);
    download_client = reply;
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        // Redirects and error pages announce the length of their own body, which says nothing
        // about the archive.
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() >= 300)
            return;
        bool ok = false;
        const qint64 size = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        announced_size_ = ok ? size : -1;
        // Without an announced size the size check fails anyway; do not take an unbounded body.
        if (announced_size_ < 0)
            archive_stop(reply, kDownloadFailed);
        else if (announced_size_ > settings.max_archive_bytes)
            archive_stop(reply, too_large_text(settings.max_archive_bytes));
        else if (announced_size_ != manifest_->size)
            archive_stop(reply, kDigestMismatch);
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { archive_read(reply); });
    connect(reply, &QNetworkReply::finished, this, &AppUpdater::archive_finished);
}

void AppUpdater::download_work_begin(qint64 total)
{
    if (!progress_bar || !status_text)
        return;
    // The bar counts bytes in an int, so a total above INT_MAX is cut to it and download_work()
    // stops at the maximum.
    progress_bar->setRange(0, int(std::clamp<qint64>(total, 0, INT_MAX)));
    progress_bar->setValue(0);
    progress_bar->show();
    status_text->show();
}

void AppUpdater::download_work(qint64 count)
{
    if (progress_bar)
        progress_bar->setValue(int(std::min<qint64>(count, progress_bar->maximum())));
}

// Moves what has arrived to disk and into the hash. It runs on readyRead and once more from
// archive_finished() for the rest.
void AppUpdater::archive_read(QNetworkReply* reply)
{
    char chunk[kChunk];
    while (archive_refusal_.isEmpty() && reply->bytesAvailable() > 0) {
        const qint64 n = reply->read(chunk, sizeof chunk);
        if (n <= 0)
            break;
        received_ += n;
        // Checked before the write, so the file never grows past the signed size.
        if (received_ > manifest_->size) {
            archive_stop(reply, kDigestMismatch);
            // Nothing may follow archive_stop() here: during a transfer its abort() has already
            // run archive_finished(), and archive_file_ and archive_hash_ are gone.
            return;
        }
        if (archive_file_->write(chunk, n) != n) {
            archive_stop(reply, kSaveFailed + QLatin1Char('"') + new_path_ + QLatin1Char('"'));
            return;
        }
        archive_hash_->addData(QByteArrayView(chunk, n));
        // The progress follows what is on disk (the reply's own progress signal is throttled).
        if (!work_begun_) {
            work_begun_ = true;
            download_work_begin(announced_size_);
        }
        download_work(received_);
    }
    // On disk as it arrives: a full disk stops the transfer at once.
    if (archive_refusal_.isEmpty() && !archive_file_->flush())
        archive_stop(reply, kSaveFailed + QLatin1Char('"') + new_path_ + QLatin1Char('"'));
}

void AppUpdater::archive_stop(QNetworkReply* reply, const QString& refusal)
{
    if (archive_refusal_.isEmpty())
        archive_refusal_ = refusal;
    reply->abort();   // finishes the reply: archive_finished reports the refusal
}

void AppUpdater::archive_finished()
{
    QNetworkReply* reply = download_client;
    // Bytes can still wait in the buffer after the last readyRead. A reply that ended in error
    // isn't read further.
    if (reply->error() == QNetworkReply::NoError)
        archive_read(reply);
    take_reply();
    // Tested before the reply's error, because the abort() of a refusal sets one as well and would
    // hide the reason.
    if (!archive_refusal_.isEmpty()) {
        finish_download(false, archive_refusal_);
        return;
    }
    if (reply->error() != QNetworkReply::NoError || announced_size_ < 0 || received_ != announced_size_) {
        finish_download(false, kDownloadFailed);
        return;
    }
    if (received_ != manifest_->size || archive_hash_->result() != manifest_->sha256) {
        finish_download(false, kDigestMismatch);
        return;
    }
    // QuaZip opens the file by name through a handle of its own, so buffered bytes must reach it
    // first.
    if (!archive_file_->flush()) {
        finish_download(false, kSaveFailed + QLatin1Char('"') + new_path_ + QLatin1Char('"'));
        return;
    }
    save_and_install();
}

void AppUpdater::save_and_install()
{
    if (progress_bar)
        progress_bar->hide();
    if (status_text)
        status_text->setText(kSaving);
    if (button)
        button->setEnabled(false);
    // Let the new text paint; no press can come in while the button is disabled.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (!attempt_running_)   // abandoned at exit meanwhile
        return;
    if (save_new_program())
        finish_download(true);
    else
        finish_download(false, kSaveFailed + QLatin1Char('"') + new_path_ + QLatin1Char('"'));
}

bool AppUpdater::save_new_program()
{
    QuaZip zip(archive_file_->fileName());
    if (!zip.open(QuaZip::mdUnzip) || !zip.goToFirstFile())
        return false;
    // Only the first entry is used, and only its bytes: its name never becomes a path.
    QuaZipFile entry(&zip);
    if (!entry.open(QIODevice::ReadOnly))
        return false;
    // Written to a temporary file that commit() renames, so new_path_ never shows a half-written
    // program.
    QSaveFile out(new_path_);
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    const bool copied = CopyStream(entry, out);
    entry.close();
    if (!copied || entry.getZipError() != UNZ_OK) {   // a bad checksum shows up at close
        out.cancelWriting();
        return false;
    }
    // Set before commit(), so the file appears under its name already executable.
    out.setPermissions(new_program_permissions(platform.program_path));
    return out.commit();
}

void AppUpdater::drop_download_files()
{
    archive_file_.reset();   // removes the temporary archive
    archive_hash_.reset();
}

// Ends an attempt, whatever its outcome; only abandon() goes around it. The order matters: the
// temporary files go before the error box opens, and the attempt's state is cleared before the
// hooks that follow.
void AppUpdater::finish_download(bool succeeded, const QString& error_text)
{
    drop_download_files();
    if (!succeeded && !download_cancelled && !error_text.isEmpty()) {
        // show_error may run an event loop; the disabled button keeps presses out meanwhile.
        if (button)
            button->setEnabled(false);
        if (platform.show_error)
            platform.show_error(owner_, base_name, error_text);
    }

    if (button)
        button->setEnabled(true);
    if (progress_bar)
        progress_bar->hide();
    if (status_text)
        status_text->hide();
    download_client = nullptr;
    attempt_running_ = false;

    if (succeeded) {
        if (button)
            button->hide();
        if (on_update_ready)
            on_update_ready();
        // Started before this program quits: the new copy retries replacing the installed file
        // while this process ends. HandleUpdateSwitches() expects exactly these two arguments.
        if (platform.start_program)
            platform.start_program(new_path_, {QStringLiteral("-update"), platform.program_path});
        // With the hook from system(), quit() only asks the event loop to end, so after_download
        // and the signal below still run.
        if (platform.terminate_application)
            platform.terminate_application();
    } else if (button) {
        // A failed or cancelled attempt gets the offer caption back, and the button can start
        // another.
        button->setText(kept_caption_);
    }

    if (after_download)
        after_download();
    manifest_text_.clear();
    manifest_.reset();
    emit download_finished(succeeded);
}

} // namespace kel::update
