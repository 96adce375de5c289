#pragma once
// The upload of offline work: at a start on the server, the shifts and receipts the register
// wrote into its local file while offline go up to the server, each receipt in one server
// transaction and then marked sent locally; after them the delayed bonus operations move.
//   if (dmServer->BillsToServer()) ...   // at least one receipt was taken by the server
#include <QObject>

#include <functional>

namespace kel::pos {

class TdmServer : public QObject {
public:
    explicit TdmServer(QObject* owner = nullptr);
    ~TdmServer() override;

    // Unsent shifts and receipts of the register to the server; true when the server took at
    // least one receipt. False and nothing done when working on the local file. The server
    // decides per receipt (PR_KM_BILL_SYNC); a receipt it declines is still marked sent. Moves
    // the delayed bonus operations after an upload without failure.
    bool BillsToServer();
    // The register's delayed bonus operations to the server, oldest first: each posted there
    // (update or insert) before its local row is deleted, each step committed at once.
    void BonusDelayOps();

    // Run after a receipt's server commit before its local mark, and after a bonus operation's
    // server commit before its local row is deleted (tests end the link there).
    std::function<void(qint64 docId)> AfterServerCommit;
    std::function<void(qint64 docId, qint64 tid)> AfterBonusPosted;
};

extern TdmServer* dmServer;

} // namespace kel::pos
