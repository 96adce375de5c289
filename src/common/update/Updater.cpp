#include "update/Updater.h"

#include "update/UpdateSignature.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QCoreApplication>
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
#include <QTimer>
#include <QUrl>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <climits>
#include <thread>

namespace kel::update {
namespace {

AppUpdater* g_instance = nullptr;

// The version file holds a few characters; anything much longer is an error page.
constexpr qint64 kMaxVersionPage = 4096;
constexpr qint64 kMaxSignature = 1024;
constexpr int kMaxVersionLength = 9;

const QString kOfferCaption = QStringLiteral("Обновить до ");
const QString kCancelCaption = QStringLiteral("Отменить");
const QString kDownloading = QStringLiteral("Загрузка обновления...");
const QString kSaving = QStringLiteral("Сохранение файла...");
const QString kDownloadFailed = QStringLiteral("Ошибка загрузки обновления");
const QString kSaveFailed = QStringLiteral("Ошибка сохранения файла ");
const QString kNoSignature = QStringLiteral("Обновление отклонено: у архива нет подписи");
const QString kBadSignature = QStringLiteral("Обновление отклонено: подпись архива неверна");
const QString kBadKey = QStringLiteral("Обновление отклонено: ключ проверки подписи задан неверно");

std::optional<QList<int>> parse_version(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    QList<int> parts;
    for (const QString& part : text.split(QLatin1Char('.'))) {
        if (part.isEmpty() || part.size() > kMaxVersionLength)
            return std::nullopt;
        int n = 0;
        for (QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
            n = n * 10 + (c.unicode() - '0');
        }
        parts.append(n);
    }
    return parts;
}

// Installed program's permissions for the new copy, with the owner's read, write and execute.
QFileDevice::Permissions new_program_permissions(const QString& installed)
{
    constexpr QFileDevice::Permissions standard = QFileDevice::ReadOwner | QFileDevice::WriteOwner
        | QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
        | QFileDevice::ExeOther;
    if (!QFileInfo::exists(installed))
        return standard;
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
        if (reply_) {
            reply_->disconnect(this);
            reply_->abort();
        }
    }

private:
    void execute_done()
    {
        std::optional<QString> offered;
        if (reply_->error() == QNetworkReply::NoError) {
            const QByteArray page = reply_->read(kMaxVersionPage + 1);
            if (page.size() <= kMaxVersionPage)
                offered = AppUpdater::offered_version(QString::fromUtf8(page), updater_.version);
        }
        reply_->disconnect(this);
        reply_->deleteLater();
        reply_ = nullptr;
        if (offered)
            updater_.show_offer(*offered);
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

void AppUpdater::abandon()
{
    delete thread;
    thread = nullptr;
    if (download_client) {
        QNetworkReply* reply = download_client;
        download_client = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    attempt_running_ = false;
}

QString AppUpdater::base_name_of(const QString& program_path)
{
    const QString name = QFileInfo(program_path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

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
    auto theirs = parse_version(text);
    auto mine = parse_version(own.trimmed());
    if (!theirs || !mine)
        return std::nullopt;
    const qsizetype n = std::max(theirs->size(), mine->size());
    theirs->resize(n, 0);
    mine->resize(n, 0);
    if (!std::lexicographical_compare(mine->begin(), mine->end(), theirs->begin(), theirs->end()))
        return std::nullopt;
    return text;
}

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
    const auto rearm = [watchdog, read_ms] {
        if (read_ms > 0)
            watchdog->start(read_ms);
        else
            watchdog->stop();
    };
    connect(reply, &QNetworkReply::requestSent, watchdog, rearm);
    connect(reply, &QNetworkReply::metaDataChanged, watchdog, rearm);
    connect(reply, &QNetworkReply::downloadProgress, watchdog,
            [reply, rearm, max_bytes](qint64 received, qint64 total) {
                rearm();
                if (max_bytes > 0 && (received > max_bytes || total > max_bytes))
                    reply->abort();
            });
    return reply;
}

void AppUpdater::start_check(const QString& version_, QAbstractButton* button_, QProgressBar* progress_bar_,
                             QLabel* status_text_)
{
    if (thread)
        return;
    version = version_;
    button = button_;
    progress_bar = progress_bar_;
    status_text = status_text_;
    base_name = base_name_of(platform.program_path);
    const QUrl base(settings.folderUrl());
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
    button->setText(kOfferCaption + offered);
    button->show();
    if (on_new_version)
        on_new_version();
}

void AppUpdater::download_update()
{
    if (!button || !progress_bar || !status_text)
        return;
    if (download_client) {
        // A press during the transfer cancels it.
        download_cancelled = true;
        QNetworkReply* reply = download_client;
        download_client = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
        finish_download(Outcome::Cancelled);
        return;
    }
    if (attempt_running_)   // saving: the button is disabled, nothing to do
        return;

    attempt_running_ = true;
    download_cancelled = false;
    if (before_download)
        before_download();
    download_data_.clear();
    announced_size_ = -1;
    work_begun_ = false;
    kept_caption_ = button->text();
    button->setText(kCancelCaption);
    status_text->setText(kDownloading);
    new_path_ = new_program_path(platform.program_path);
    owner_ = button->parentWidget();

    QNetworkReply* reply = get(archive_url, 0, 0);
    download_client = reply;
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        bool ok = false;
        const qint64 size = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        announced_size_ = ok ? size : -1;
        // Without an announced size the size check fails anyway; do not hold an unbounded body.
        if (announced_size_ < 0 && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() < 300)
            reply->abort();
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
        if (!work_begun_) {
            work_begun_ = true;
            download_work_begin(announced_size_);
        }
        download_work(received);
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { download_data_ += reply->readAll(); });
    connect(reply, &QNetworkReply::finished, this, &AppUpdater::archive_finished);
}

void AppUpdater::download_work_begin(qint64 total)
{
    if (!progress_bar || !status_text)
        return;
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

void AppUpdater::archive_finished()
{
    QNetworkReply* reply = download_client;
    download_client = nullptr;
    reply->disconnect(this);
    reply->deleteLater();
    if (reply->error() == QNetworkReply::NoError)
        download_data_ += reply->readAll();
    if (reply->error() != QNetworkReply::NoError || announced_size_ < 0
        || download_data_.size() != announced_size_) {
        finish_download(Outcome::TransferFailed);
        return;
    }
    // The signature lies beside the archive; it is fetched while the press still cancels.
    QNetworkReply* sig = get(signature_url(), 0, kMaxSignature);
    download_client = sig;
    connect(sig, &QNetworkReply::finished, this, &AppUpdater::signature_finished);
}

void AppUpdater::signature_finished()
{
    QNetworkReply* reply = download_client;
    download_client = nullptr;
    reply->disconnect(this);
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        finish_download(status >= 400 ? Outcome::SignatureMissing : Outcome::TransferFailed);
        return;
    }
    switch (UpdateSignature::verify(download_data_, reply->read(kMaxSignature), settings.public_key)) {
    case UpdateSignature::Result::Valid:
        save_and_install();
        return;
    case UpdateSignature::Result::Invalid:
        finish_download(Outcome::SignatureBad);
        return;
    case UpdateSignature::Result::BadKey:
        finish_download(Outcome::KeyBad);
        return;
    }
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
    finish_download(save_new_program() ? Outcome::Succeeded : Outcome::SaveFailed);
}

bool AppUpdater::save_new_program()
{
    QByteArray entry;
    {
        QBuffer buffer(&download_data_);
        QuaZip zip(&buffer);
        if (!zip.open(QuaZip::mdUnzip) || !zip.goToFirstFile())
            return false;
        // Only the first entry is used, and only its bytes: its name never becomes a path.
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        entry = file.readAll();
        file.close();
        if (file.getZipError() != UNZ_OK)   // a bad checksum shows up at close
            return false;
        zip.close();
    }
    download_data_.clear();

    QSaveFile out(new_path_);
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    if (out.write(entry) != entry.size()) {
        out.cancelWriting();
        return false;
    }
    out.setPermissions(new_program_permissions(platform.program_path));
    return out.commit();
}

void AppUpdater::finish_download(Outcome outcome)
{
    const bool succeeded = outcome == Outcome::Succeeded;
    if (!succeeded && !download_cancelled) {
        QString text;
        switch (outcome) {
        case Outcome::TransferFailed: text = kDownloadFailed; break;
        case Outcome::SignatureMissing: text = kNoSignature; break;
        case Outcome::SignatureBad: text = kBadSignature; break;
        case Outcome::KeyBad: text = kBadKey; break;
        case Outcome::SaveFailed: text = kSaveFailed + QLatin1Char('"') + new_path_ + QLatin1Char('"'); break;
        case Outcome::Succeeded:
        case Outcome::Cancelled: break;
        }
        if (!text.isEmpty()) {
            if (button)
                button->setEnabled(false);
            if (platform.show_error)
                platform.show_error(owner_, base_name, text);
        }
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
        if (platform.start_program)
            platform.start_program(new_path_, {QStringLiteral("-update"), platform.program_path});
        if (platform.terminate_application)
            platform.terminate_application();
    } else if (button) {
        button->setText(kept_caption_);
    }

    if (after_download)
        after_download();
    download_data_.clear();
    emit download_finished(succeeded);
}

} // namespace kel::update
