/*
 * Writes and deletes rows of BONUS_DELAY_OPS for one tag, FBS_ID, which is bound into each
 * statement that changes a row. Put and PutInTransaction share Write and differ in who commits;
 * the deletes commit at once. The statements use the connection's write transaction, so a commit
 * or rollback here also covers other work pending in it.
 */
#include "BonusDelayQueue.h"

#include "foundation/KelExcept.h"
#include "foundation/db/Connect.h"
#include "foundation/dict/DicList.h"
#include "receipt/KkmSaleModule.h"

namespace kel::pos {

namespace {

// Auto-commit is off so that PutInTransaction can leave its row pending and a refused write can be
// rolled back.
TIBCQueryEx* WriteQuery(const QString& name, const QStringList& sql)
{
    TIBCQueryEx* q = NewDicQuery(nullptr, name, sql);
    if (dmConnect)
        q->SetTransaction(dmConnect->trWrite);
    q->SetAutoCommit(false);
    return q;
}

} // namespace

// The merge has three outcomes: a free pair is inserted, a row of this tag is updated, and a row
// of another tag fits neither branch, so no row is affected. Write relies on that count.
TBonusDelayQueue::TBonusDelayQueue(QString BS_ID) : FBS_ID(std::move(BS_ID))
{
    // The row is replaced only when it is this tag's; a pair of another tag is left alone and
    // found below, so the refusal can name the tag that holds it.
    qrPut = WriteQuery(QStringLiteral("qrPut"), {
        QStringLiteral("merge into BONUS_DELAY_OPS o"),
        QStringLiteral("using rdb$database on o.DOC_ID=:doc_id and o.TID=:tid"),
        QStringLiteral("when matched and o.BS_ID=:bs_id then"),
        QStringLiteral("  update set o.OP=:op, o.POS_ID=:pos_id, o.CARD_NUM=:card_num, o.BONSUM=:bonsum, o.TGUID=:tguid"),
        QStringLiteral("when not matched then"),
        QStringLiteral("  insert (DOC_ID, TID, OP, POS_ID, BS_ID, CARD_NUM, BONSUM, TGUID)"),
        QStringLiteral("  values (:doc_id, :tid, :op, :pos_id, :bs_id, :card_num, :bonsum, :tguid)")});
    // Searches by the pair alone, without the tag, because the tag is what it has to find out.
    qrHolder = WriteQuery(QStringLiteral("qrHolder"), {
        QStringLiteral("select o.BS_ID from BONUS_DELAY_OPS o"),
        QStringLiteral("where o.DOC_ID=:doc_id and o.TID=:tid")});
    qrDelete = WriteQuery(QStringLiteral("qrDelete"), {
        QStringLiteral("delete from BONUS_DELAY_OPS"),
        QStringLiteral("where doc_id=:doc_id and tid=:tid and bs_id=:bs_id")});
    qrDeleteBill = WriteQuery(QStringLiteral("qrDeleteBill"), {
        QStringLiteral("delete from BONUS_DELAY_OPS op"),
        QStringLiteral("where op.DOC_ID=:doc_id and op.BS_ID=:bs_id")});
}

// The queries were created with a null owner, so they are deleted here.
TBonusDelayQueue::~TBonusDelayQueue()
{
    delete qrPut;
    delete qrHolder;
    delete qrDelete;
    delete qrDeleteBill;
}

// Rolls back before passing the same exception on, so a failed statement leaves nothing pending in
// the transaction.
void TBonusDelayQueue::Exec(TIBCQueryEx* q)
{
    try {
        q->ExecSQL();
    } catch (...) {
        Rollback();
        throw;
    }
}

void TBonusDelayQueue::Put(const TBonusDelayOp& op)
{
    Write(op);
    Commit();
}

// When Write throws, the transaction is already rolled back, the caller's earlier work in it
// included.
void TBonusDelayQueue::PutInTransaction(const TBonusDelayOp& op) { Write(op); }

void TBonusDelayQueue::Write(const TBonusDelayOp& op)
{
    const int posId = NeedKkmSaleModule().PosID();
    qrPut->ParamByName(u"doc_id")->SetValue(op.DocID);
    qrPut->ParamByName(u"tid")->SetValue(op.TID);
    qrPut->ParamByName(u"bs_id")->SetValue(FBS_ID);
    qrPut->ParamByName(u"op")->SetValue(op.Op);
    qrPut->ParamByName(u"pos_id")->SetValue(posId);
    qrPut->ParamByName(u"card_num")->SetValue(op.CardNum.isEmpty() ? QVariant() : QVariant(op.CardNum));
    qrPut->ParamByName(u"bonsum")->SetValue(op.BonSum);
    qrPut->ParamByName(u"tguid")->SetValue(op.TGUID.isEmpty() ? QVariant() : QVariant(op.TGUID));
    Exec(qrPut);
    // If tag A holds the pair (10, 1) and tag B writes it, no row is affected, the lookup finds A,
    // and the error names both. The lookup comes before the rollback, and the holder stays empty
    // if it finds no row.
    if (qrPut->RowsAffected() == 0) {
        QString holder;
        try {
            qrHolder->ParamByName(u"doc_id")->SetValue(op.DocID);
            qrHolder->ParamByName(u"tid")->SetValue(op.TID);
            qrHolder->Open();
            holder = qrHolder->Eof() ? QString() : qrHolder->FBN(u"BS_ID")->AsString();
            qrHolder->Close();
        } catch (...) {
            Rollback();
            throw;
        }
        Rollback();
        throw Exception(QStringLiteral("Отложенная операция DOC_ID=%1, TID=%2 системы \"%3\" не записана: "
                                       "эту пару уже занимает операция системы \"%4\"")
                            .arg(op.DocID).arg(op.TID).arg(FBS_ID, holder));
    }
}

// The number of deleted rows is not checked: a pair that is absent or held by another tag ends
// without an error.
void TBonusDelayQueue::Delete(qint64 DocID, qint64 TID)
{
    qrDelete->ParamByName(u"doc_id")->SetValue(DocID);
    qrDelete->ParamByName(u"tid")->SetValue(TID);
    qrDelete->ParamByName(u"bs_id")->SetValue(FBS_ID);
    Exec(qrDelete);
    Commit();
}

void TBonusDelayQueue::DeleteBill(qint64 DocID)
{
    qrDeleteBill->ParamByName(u"doc_id")->SetValue(DocID);
    qrDeleteBill->ParamByName(u"bs_id")->SetValue(FBS_ID);
    Exec(qrDeleteBill);
    Commit();
}

} // namespace kel::pos
