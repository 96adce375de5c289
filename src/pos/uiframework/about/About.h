#pragma once
// The about box: what support staff ask for on the telephone (program, database, pharmacy,
// support contacts, system and memory), with links that write a support e-mail and open the
// program log and a copy of the database server's log.
//   auto* f = new TfrmAbout;  f->EnsureCreated();  f->ShowModal();   // frees itself on close
//
// Settings, KelDB.ini beside the program (or SetIniFile):
//   [Support] Phone, Email, Site   the maker's support contacts (defaults kDefSupport*)
//   [Db] AdminPassword             the server-log reader's password (TdmUsers::AdminPasswordSetting)
// Memory figures are whole binary gigabytes (2^30 bytes, truncated) labelled " Гб"; the free
// share is the truncated percentage of MemAvailable in MemTotal (/proc/meminfo).
#include "foundation/forms/FrmBase.h"

#include "fb/Attachment.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <initializer_list>

namespace kel::pos {

class TIBCQueryEx;
class TMemTable;
class TVertGrid;

inline const QString kDefSupportPhone = QStringLiteral("8 800 000-00-00");
inline const QString kDefSupportEmail = QStringLiteral("support@zorvel.ru");
inline const QString kDefSupportSite = QStringLiteral("https://zorvel.ru");

struct TSupportInfo {
    QString Phone, Email, Site;
};
// The support contacts of section Support; the defaults where a key is missing.
TSupportInfo ReadSupportInfo(const QString& iniFile = QStringLiteral("KelDB.ini"));

// The system's facts for the box. There is no registered organisation or owner here: empty.
struct TWinVersionInfo {
    QString name;            // product name ("Debian GNU/Linux 12 (bookworm)")
    QString number;          // product version, " сборка ", kernel version
    QString user;            // the logged-on user
    QString organization;
    QString MemorySize;      // "15 Гб"
    QString MemoryFreeSize;  // "7 Гб(48%)"
};
TWinVersionInfo GetWinVersionInfo();
// The same with the memory figures from a /proc/meminfo text.
TWinVersionInfo GetWinVersionInfo(const QString& memInfoText);

// MemTotal and MemAvailable of a /proc/meminfo text, in bytes; false when either is missing.
bool ParseMemInfo(const QString& text, qint64& totalBytes, qint64& availableBytes);
QString MemorySizeText(qint64 bytes);                              // "15 Гб"
QString MemoryFreeSizeText(qint64 availableBytes, qint64 totalBytes);   // "7 Гб(48%)"

// Every link of the box opens through this hook (the desktop's handler by default), so tests
// record what would open. Returns whether something took it; empty restores the default.
using TOpenUrlHook = std::function<bool(const QUrl& url)>;
void SetOpenUrlHook(TOpenUrlHook hook);
bool OpenUrl(const QUrl& url);

// The support e-mail's address: the subject names the client (enterprise code × 10000 + node
// code), the body the pharmacy.
QUrl SupportMailUrl(const QString& email, int predId, int nodeId, const QString& predName, const QString& nodeName);

class TfrmAbout : public TfrmBase {
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget* owner = nullptr);
    ~TfrmAbout() override;

    // Before creation: where the settings are read (KelDB.ini beside the program by default).
    void SetIniFile(const QString& iniFile) { FIniFile = iniFile; }
    // Shows the box modally until it closes (it frees itself then).
    void ShowModal();

    TMemTable* Params;
    TIBCQueryEx* qrAbout;
    TVertGrid* ParamsGrid;

    // The links of the grid's rows (also what a click on them runs).
    void OpenSupportMail();
    void OpenSupportSite();
    void OpenProgramLog();
    // Reads the server's log through its services manager into "FireBird.Log" in a folder only
    // the user may read, and opens it; the file's name.
    QString OpenServerLog();
    // Where the server-log copy goes: a 0700 folder in the user's data folder.
    static QString ServerLogDir();

protected:
    void FormCreate() override;
    // Adds values before the record is stored (nothing here).
    virtual void WriteExtParams() {}
    // The lines the grid shows (the register's box leaves some out and adds its own).
    virtual void SetupGrid();

    // A field of Params, its label the grid's.
    void AddParam(const QString& field, int type, int size, const QString& label);
    // Grid lines for fields of Params under a category, labelled as their fields.
    void AddGridRows(const QString& category, std::initializer_list<const char*> fields, bool link = false);
    // The program lines ("Программа") and the system lines ("Система") both boxes show.
    void AddProgramRows();
    void AddSystemRows();
    QString FIniFile = QStringLiteral("KelDB.ini");

private:
    void LinkClicked(const QString& field);
    void FillParams();

    fb::ConnectParams FSvcLog;   // the log service: the main connection's server, SYSDBA
};

// Registers the box as the main-menu task "О Программе" under "Помощь" (task 0, image 0).
TMMItemForm* RegistryAboutForm();

} // namespace kel::pos
