#pragma once
// Self-update of ruzirizir and KelShowDataMatrix from the maker's update server: the version
// check that shows the new-version button, the download of the new program against its signed
// release manifest, and the -update / -updated swap of the program files. One AppUpdater lives
// for the whole run.
//   kel::update::AppUpdater updater(kel::update::UpdaterSettings::ruzirizir());  // in main
//   if (updater.HandleUpdateSwitches()) return 0;
//   AppUpdater::instance()->start_check("3.0", sb_new_version, ProgressBarDownload, st_download);
#include "update/UpdateManifest.h"
#include "update/UpdaterSettings.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QCryptographicHash;
class QLabel;
class QNetworkAccessManager;
class QNetworkReply;
class QProgressBar;
class QTemporaryFile;
class QWidget;

namespace kel::update {

class TThread_check_update;

// Everything the module does to the machine beyond the network; tests put their own in.
struct UpdaterPlatform {
    QString program_path;   // full path of the running program file
    std::function<void(std::chrono::milliseconds)> sleep;
    std::function<void(const QString& program, const QStringList& arguments)> start_program;
    std::function<void()> terminate_application;
    std::function<void(QWidget* owner, const QString& title, const QString& text)> show_error;

    static UpdaterPlatform system();   // the real ones; needs the application object
};

class AppUpdater : public QObject {
    Q_OBJECT
public:
    explicit AppUpdater(UpdaterSettings settings, UpdaterPlatform platform = UpdaterPlatform::system(),
                        QObject* parent = nullptr);
    ~AppUpdater() override;   // abandons a running check or download; never waits

    // The program-wide object: the first one made that is still alive.
    static AppUpdater* instance();

    // Starts the version check unless one runs; returns at once. The controls stay the window's.
    void start_check(const QString& version, QAbstractButton* button, QProgressBar* progress_bar,
                     QLabel* status_text);
    // The new-version button's action: starts the download, or cancels the running one.
    void download_update();
    // Before any window: true when this run has installed itself and the program must end now.
    bool HandleUpdateSwitches();
    bool HandleUpdateSwitches(const QStringList& arguments);

    TThread_check_update* thread = nullptr;   // the running check, null when none runs
    QString version;
    QString base_name;
    QString version_url;
    QString archive_url;
    QPointer<QAbstractButton> button;
    QPointer<QProgressBar> progress_bar;
    QPointer<QLabel> status_text;
    std::function<void()> on_new_version;     // after the check has shown the button
    std::function<void()> on_update_ready;    // after a good download, before the new program starts
    std::function<void()> before_download;    // when a download starts (not when a press cancels)
    std::function<void()> after_download;     // last, after every download attempt
    // KelShowDataMatrix's names for the first two hooks.
    std::function<void()>& after_button_shown = on_new_version;
    std::function<void()>& after_install_started = on_update_ready;

    UpdaterSettings settings;
    UpdaterPlatform platform;

    // The signed release manifest beside the archive (UpdateManifest.h) and its signature.
    QString manifest_url() const { return archive_url + QStringLiteral(".manifest"); }
    QString manifest_signature_url() const { return manifest_url() + QStringLiteral(".sig"); }
    bool is_downloading() const { return attempt_running_; }

    static QString base_name_of(const QString& program_path);
    // The downloaded copy beside the installed program: "ruzirizir.exe" -> "ruzirizir_new.exe".
    static QString new_program_path(const QString& program_path);
    // The version the check offers: the server's text of at most 9 characters, trimmed, a
    // dotted number above the own version.
    static std::optional<QString> offered_version(const QString& server_text, const QString& own);
    // The swap accepts only an installed program and its downloaded copy in the same folder.
    static bool is_update_pair(const QString& installed, const QString& copy);

signals:
    void check_finished();
    void download_finished(bool succeeded);

private:
    friend class TThread_check_update;
    QNetworkReply* get(const QString& url, int connect_timeout_ms, qint64 max_bytes);
    QNetworkReply* take_reply();
    void show_offer(const QString& offered);
    void download_work_begin(qint64 total);
    void download_work(qint64 count);
    void manifest_finished();
    void manifest_signature_finished();
    QString refusal_of_manifest(const QByteArray& signature);
    void start_archive();
    void archive_read(QNetworkReply* reply);
    void archive_stop(QNetworkReply* reply, const QString& refusal);
    void archive_finished();
    void save_and_install();
    bool save_new_program();
    // error_text: the message of a failed attempt (none after a cancel or a success).
    void finish_download(bool succeeded, const QString& error_text = {});
    void drop_download_files();
    void abandon();

    bool retry(const std::function<bool()>& attempt);
    bool delete_with_retries(const QString& path);
    bool replace_with_retries(const QString& source, const QString& target);

    QNetworkAccessManager* network_ = nullptr;
    QPointer<QNetworkReply> download_client;
    bool download_cancelled = false;
    bool attempt_running_ = false;
    bool work_begun_ = false;
    QString offered_;                          // the version the button offers
    QByteArray manifest_text_;
    std::optional<UpdateManifest> manifest_;   // accepted for the running attempt
    std::unique_ptr<QTemporaryFile> archive_file_;   // the archive as it streams in
    std::unique_ptr<QCryptographicHash> archive_hash_;
    qint64 received_ = 0;
    QString archive_refusal_;                  // why the archive transfer was stopped
    qint64 announced_size_ = -1;
    QString kept_caption_;
    QString new_path_;
    QPointer<QWidget> owner_;
};

} // namespace kel::update
