#pragma once
// The synchronisation module: it opens the register's local file while working on the server
// and finds the register node in it (setting up a new local file from the "-pos_id" switch at
// its first start), and brings the local file up to date from the server: the configured
// tables, the dictionaries changed since the last mark, the stock of the register's departments.
//   dmSync->OpenLocalDb();   int pos = dmSync->PosID();   dmSync->SyncAll();
#include "foundation/db/IBCQueryEx.h"
#include "foundation/sync/SyncDic.h"
#include "ToldBills.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace kel::pos {

class TdmSync : public QObject {
public:
    explicit TdmSync(QObject* owner = nullptr);
    ~TdmSync() override;

    // The local ORGANIZATION row (PRED_ID, NODE_ID, ISKKM, SETGEN_ID), kept open for the copies.
    TIBCQueryEx* qrLocalOrg;

    // On the server: opens the local file and reads its node into PosID; a node 0 sets up a new
    // file (CheckNewPos). Does nothing on the local file.
    void OpenLocalDb();
    // A new local file (node 0): with no documents in it, the node from "-pos_id" is checked on
    // the server, the local DOC_GN and DEFICIT_GN continue its numbering, and the node is stored.
    void CheckNewPos();
    // The register node of the local file; 0 before OpenLocalDb and for a node-0 file with documents.
    int PosID() const { return FPosID; }

    // Server to local: the main connection's read transaction, the local read and write ones.
    TTranSet Trans() const;
    // The whole synchronisation from the server (nothing on the local file): configured tables,
    // dictionaries (the first successful call of a run only; every employee login they bring is
    // given ADMROLE in the local file), stock, tables after the
    // dictionaries, the mark, the recent receipts, the receipts whose copy failed before. Every
    // table name, key and column it uses is checked in the catalogues before anything is written.
    void SyncAll();
    // The foreign-key repair the copies ask after a failed local write: fetches the missing
    // referenced record through its dictionary; true when the write should be tried again. One
    // repair per constraint and key in a run.
    bool FixForeignError(const EFbError& error, TSyncTable& failed);

    // Receipts into the local file (nothing on the local file itself): those of the register's
    // open shift and its nine last closed ones (committed per shift), one receipt with its shift
    // (and with SyncStock the stock of its goods and codes), one shift row. Local rows of a
    // receipt the server lacks are deleted; a receipt already marked sent keeps its first mark.
    void DocsToLocal();
    void SyncBill(qint64 DocID, bool SyncStock);
    void SyncSmen(int SmenID);
    // The register's unfinished bills that the local file holds as copies of the server's (marked
    // sent) and the server no longer holds, removed from the local file with their lines, codes,
    // cards and scores: the start removed them on the server, and a copy left behind would show
    // a paid bill again offline. Unsent work stays for the upload. Committed at once; the number
    // removed. Nothing on the local file itself.
    int DropRemovedBills();
    // A registered receipt with its stock, as SyncBill with SyncStock, then the receipts whose
    // copy failed before. A failure keeps the receipt (in the settings store, so a restart finds
    // it) and raises an EWarning telling that the receipt is registered and its copy comes
    // later, the engine's text in the details. SyncAll copies the kept receipts again too.
    void SyncClosedBill(qint64 DocID);
    // The kept receipts copied again; one that fails stays kept (its error logged), one the
    // server no longer holds is dropped. Nothing on the local file.
    void SyncPendingBills();
    QList<qint64> PendingBills();

    // The unfinished paid bills the starts have shown, on either database of the register.
    TToldBills& ToldBills() { return FToldBills; }

    // The mark of the last synchronisation as the local file holds it (EXS_REQUEST).
    struct TSyncMark {
        bool Valid = false;      // a mark is stored (LAST_LVERNO not null)
        qint64 LastLverno = 0;
        QDateTime LastTime;      // invalid when null
    };

private:
    struct TSyncTableConf;

    TSyncMark ReadLocalMark();
    // The server's mark for this run, read before anything is copied: kept at prev while a
    // transaction that may hold an uncommitted change number is active on the server.
    TSyncMark ReadServerMark(const TSyncMark& prev);
    void WriteLocalMark(const TSyncMark& mark);
    std::vector<TSyncTableConf> ReadSyncTables();
    void BuildDics();
    void SyncTables(std::vector<TSyncTableConf>& tables, bool afterDics, const TSyncMark& mark);
    void SyncDics(const TSyncMark& mark);
    // After the employees' copy: each login it brought may work on the file offline.
    void GrantEmployeesRole();
    void SyncStock();
    QString ForeignTable(const QString& constraint);

    // Largest id of the node's rows on the server, without its node digits; "0" when none.
    QString ServerGeneratorValue(const QString& sql, int nodeId);
    void SetLocalGenerator(const QString& generator, const QString& value);
    // The local ORGANIZATION row of the node names the pharmacy it belongs to (KM_SNODE_ID).
    void SetLocalPharmacy(int nodeId, int pharmacyId);

    // The receipt tables' destination statements, made on first use, owned as children.
    enum TBillTable { btSmen, btDocs, btBills, btDocItem, btDocItemTags, btBillCards, btBillScore, btStock, btTagStock, btCount };
    TSyncTable* BillDest(TBillTable table);
    void WriteBill(const fb::Row& bill);
    // One receipt copied and committed; false when the server does not hold it.
    bool CopyBill(qint64 DocID, bool SyncStock);
    void SetPendingBills(const QList<qint64>& ids);
    std::array<TSyncTable*, btCount> FBillDest{};

    int FPosID = 0;
    TSyncDicList FDics;
    QHash<QString, TSyncDic*> FDicTables;      // table name -> dictionary (the later one wins)
    QHash<QString, QString> FForeignTables;    // foreign-key name -> referenced table, for the run
    QSet<QString> FRepaired;                   // "constraint|key" repaired in this run
    std::optional<QList<qint64>> FPendingBills;   // the settings store's list, read once
    TToldBills FToldBills;
    bool FDicsBuilt = false;
    bool FDicsDone = false;                    // the dictionaries were copied in this run
};

extern TdmSync* dmSync;

} // namespace kel::pos
