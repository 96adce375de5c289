#pragma once
// What every child process a kill test starts shares: the folder its files go to, the
// scriptable register set up from the journal of the runs before it, the modules of a started
// register, and presenters that write what the cashier would have seen into shown.log.
//   gChild.Folder = QFile::decodeName(argv[5]);
//   StartChildLog();  ScriptRegisterFromJournal(server, pos, kkmNum, fisc);  InstallShownPresenters();
//   QObject owner;  MakeRegisterModules(&owner, server, local);  dmPos->Init();
#include "ScriptKkm.h"
#include "fb/Value.h"
#include "receipt/SaleWindow.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <exception>
#include <memory>
#include <vector>

class QObject;
class QProcess;

namespace kel::test {
class TestDatabase;
}

namespace kel::pos::test {

class TWindowBill;

// The child's folder: settings, logs, the register's journal and the files the test reads back.
QString& ChildFolder();
// Appends one line to a file of the child's folder.
void AppendChildLine(const QString& file, const QString& line);
// The text the cashier would see for the exception.
QString ChildExceptionText(std::exception_ptr e);
// Ends the child as a power cut would.
[[noreturn]] void DieNow();
// Settings file and log of the child's folder, as the register program sets them up.
void StartChildLog();
// The register's state as its journal and the database leave it: the receipts printed so far
// number the next one; the shift is the node's newest shift row. Each call of the register is
// appended to kkm.log.
void ScriptRegisterFromJournal(const QString& server, int posId, const QString& kkmNum, const TFiscInfo& fisc);
// Message boxes answered Yes (else OK) and every error shown written to shown.log; a box whose
// text starts with dieInBox ends the child as it stands.
void InstallShownPresenters(const QString& dieInBox = {});
// The modules a started register has, on the server database and the register's local file.
void MakeRegisterModules(QObject* owner, const QString& server, const QString& local);

// The sale window as far as a loyalty module reaches it in a child: cards it puts on or takes off
// the bill go to shown.log; a refresh reads the bill and its lines again, as the window does, so
// that the registration saves what the module wrote.
class TChildSaleWindow : public ISaleWindow {
public:
    TWindowBill* bill = nullptr;
    void AddCard(TCardInfo& card, bool) override;
    void DeleteCard(const QString& num) override;
    void RefreshBill(int) override {}
    void InternalRefreshBill() override;
    void AltChoice(qint64) override {}
    bool CanAddItem() override { return true; }
    bool StockChoiceRight() override { return true; }
    int BillDepID() override { return 11; }
    void CancelBill(int, qint64) override {}
};
// Whether the server still holds the bill (the start removes an unclosed one).
bool BillExists(const QString& server, qint64 docId);

// A fresh database of the test fixture for a kill test, its writes left to the system's cache
// (forced writes off): a killed process loses nothing the system holds, and the runs wait for
// no disk. The first call makes the program's template, the later ones copy it.
std::unique_ptr<kel::test::TestDatabase> KillTestDatabase();

// One statement of a test's setup and its parameters.
struct TSetupSql {
    QString Text;
    kel::fb::Params Params;
};
// Runs the statements in order on one connection of its own, in one transaction, and commits:
// a test's setup of a fresh database at the cost of a single attachment.
void ExecuteAll(const QString& database, const std::vector<TSetupSql>& statements);

// For the test that reads back what a killed child left: statements through isql-fb, an
// independent reader (SET LIST ON output); one column's value of that output; a file's lines.
QString Isql(const QString& database, const QString& statements);
QString IsqlValue(const QString& output, const QString& column);
// Isql's output for one database state: every statement read so far on the database runs in the
// first isql-fb run after the state changed, and the later reads of that state take their part
// of its output. A kill child's run or ExecuteAll changes the state; ForgetReads says so for any
// other change.
QString IsqlRead(const QString& database, const QString& statements);
void ForgetReads();
QStringList Lines(const QString& file);
// Runs this test program again with args while this process's events flow (a fake service here
// answers the child), at most two minutes; *running points at the child meanwhile, so a hook may
// kill it. "exit <code>", "killed" or "timeout".
QString RunKillChild(const QStringList& args, QProcess** running = nullptr,
                     const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());

} // namespace kel::pos::test
