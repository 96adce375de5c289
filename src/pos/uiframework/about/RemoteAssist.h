#pragma once
// Remote assistance: a support program kept beside the program file, downloaded on first use
// and started from the main window. Nothing runs unless its SHA-256 is the configured one.
//   RunRemoteAssist(raAmmyAdmin);   // EWarning on a failed download, a missing or a foreign file
//
// Settings, KelDB.ini beside the program, one section per program ("AmmyAdmin", "TeamViewerQS"):
//   FileName   the file beside the program ("AA_v3.exe", "TeamViewerQS.exe")
//   Url        its download address (the maker's by default); empty: never downloaded
//   Sha256     the file's SHA-256 in hex; without it nothing is downloaded or started
//   Args       the arguments it is started with (quoted like a command line, no shell)
//   Timeout    seconds a download may take (120)
#include <QByteArray>
#include <QString>
#include <QStringList>

class QAction;
class QObject;

namespace kel::pos {

enum TRemoteAssistProg { raAmmyAdmin = 1, raTeamViewerQS = 2 };

struct TRemoteAssistProgram {
    QString Name;        // the action's name and the settings section
    QString Hint;
    QString FileName;
    QString Url;
    QByteArray Sha256;   // 32 bytes; empty when not configured or not hex
    QStringList Args;
    int TimeoutSec = 120;
};

// The program's entry with its settings; ProgID 1 or 2 (anything else raises).
TRemoteAssistProgram RemoteAssistProgram(int ProgID, const QString& iniFile = QStringLiteral("KelDB.ini"));

// Makes the program available beside the program file and starts it.
void RunRemoteAssist(int ProgID);
// The same for an entry, with the folder the file is kept in.
void RunRemoteAssist(const TRemoteAssistProgram& program, const QString& programDir);

// Downloads URL to DestinationFileName: accepted only for status 200 with the announced length
// received whole and, when sha256 is given, that digest; the body goes to a private temporary
// file beside the destination that any failure removes, and replaces the destination only once
// checked. False on any failure (nothing left behind).
bool DownloadFile(const QString& URL, const QString& DestinationFileName, const QByteArray& sha256 = {},
                  int timeoutSec = 120);

// The SHA-256 of a file; empty when it cannot be read.
QByteArray FileSha256(const QString& fileName);

// The main window's action for a program: its name, hint, and a click that runs it.
QAction* CreateRemoteAssistAction(int ProgID, QObject* owner);

} // namespace kel::pos
