#pragma once
// The delayed-operation table BONUS_DELAY_OPS as every loyalty module writes it: one row per
// operation a service must still accept, keyed by (DOC_ID, TID), tagged with the writer's
// system (BS_ID) and this register's POS_ID, CREATE_TIME filled by the database. Each module
// keeps its own selects and decides what its operation codes mean; this guard only makes sure
// that a module never replaces or deletes another module's row. Every write is committed on the
// connection's write transaction at once.
//   TBonusDelayQueue queue(QStringLiteral("KEL"));
//   queue.Put({.DocID = docId, .TID = tranId, .Op = 1});   // before the call to the service
//   queue.Delete(docId, tranId);                             // after the service accepted it
#include <QString>
#include <QVariant>

namespace kel::pos {

class TIBCQueryEx;

struct TBonusDelayOp {
    qint64 DocID = 0;      // the bill; 0 for an operation of no bill
    qint64 TID = 0;        // second key part, the writer's
    int Op = 0;            // operation code, the writer's
    QString CardNum;       // empty: NULL
    QVariant BonSum;       // null: NULL
    QString TGUID;         // empty: NULL
};

class TBonusDelayQueue {
public:
    explicit TBonusDelayQueue(QString BS_ID);
    ~TBonusDelayQueue();
    TBonusDelayQueue(const TBonusDelayQueue&) = delete;
    TBonusDelayQueue& operator=(const TBonusDelayQueue&) = delete;

    const QString& BS_ID() const { return FBS_ID; }
    // Writes the row of (DocID, TID) under this tag and the sale module's POS_ID; a second
    // write of the pair replaces the operation (CREATE_TIME stays). A pair held by another tag
    // is refused with an error naming both tags, and nothing is written.
    void Put(const TBonusDelayOp& op);
    // The same write left in the connection's open write transaction: the caller's commit keeps
    // the row together with its own work, its rollback drops both. A refusal rolls back.
    void PutInTransaction(const TBonusDelayOp& op);
    // Deletes this tag's row of the pair; another tag's row stays.
    void Delete(qint64 DocID, qint64 TID);
    // Deletes every row of this tag for the bill.
    void DeleteBill(qint64 DocID);

private:
    void Write(const TBonusDelayOp& op);
    void Exec(TIBCQueryEx* q);
    QString FBS_ID;
    TIBCQueryEx* qrPut;
    TIBCQueryEx* qrHolder;
    TIBCQueryEx* qrDelete;
    TIBCQueryEx* qrDeleteBill;
};

} // namespace kel::pos
