/*
 * Stands in for the loyalty modules in tests: each hook writes a line to the log and then raises
 * the fault planned for it, if there is one. The plan is one object shared by the whole process,
 * and tests fill it before the modules are created, since the constructors already log and may
 * raise. The hooks before a bill put a row into the delay queue and the confirming hooks delete it
 * once their call has passed. Rows left behind are settled later by SettlePending from the state
 * of their bills.
 */
#include "RecordingModules.h"

#include "loyalty/queue/BonusDelayQueue.h"
#include "discount/ExtDiscountManager.h"
#include "foundation/KelExcept.h"
#include "foundation/db/Connect.h"
#include "foundation/dict/DicList.h"
#include "receipt/KkmSaleModule.h"

#include <QCursor>
#include <QFile>
#include <QGuiApplication>

#include <memory>

namespace kel::pos::test {

// Built on first use and kept until the program ends, so settings made by one test stay for the
// next unless it resets them.
TRecordingPlan& RecordingPlan()
{
    static TRecordingPlan plan;
    return plan;
}

namespace {

// The file is opened and closed for every line, so a line is already written when the fault that
// follows it is thrown. Append mode keeps the lines of earlier modules and runs.
void Log(const QString& line)
{
    if (RecordingPlan().log.isEmpty())
        return;
    QFile f(RecordingPlan().log);
    if (f.open(QIODevice::WriteOnly | QIODevice::Append))
        f.write((line + u'\n').toUtf8());
}

// Looks up with find, as operator[] would add an rfNone entry to the plan for each hook asked
// about.
TRecordingFault FaultAt(int sysId, const QString& hook)
{
    const auto& faults = RecordingPlan().faults;
    const auto it = faults.find({sysId, hook});
    return it == faults.end() ? rfNone : it->second;
}

// overrideCursor is null when no override is set, which counts as normal, as does any shape but
// the wait cursor.
QString CursorState()
{
    const QCursor* c = QGuiApplication::overrideCursor();
    return c && c->shape() == Qt::WaitCursor ? QStringLiteral("wait") : QStringLiteral("normal");
}

} // namespace

// Gives an empty list when the log cannot be opened, for instance before the first line is
// written.
QStringList RecordingLog()
{
    QFile f(RecordingPlan().log);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

void RaiseRecordingFault(TRecordingFault fault, const QString& where)
{
    switch (fault) {
    case rfNone:
        return;
    case rfRest:
        throw ERESTException(QStringLiteral("Сервис недоступен (12029) в ") + where);
    case rfAbort:
        throw EAbort(where);
    case rfError:
        throw Exception(QStringLiteral("Ошибка модуля в ") + where);
    }
}

QString RecordingTag(int sysId) { return QStringLiteral("REC%1").arg(sysId); }

// Walks the rows of this tag and register, oldest first, and picks the action from the joined
// bill. With STATUS 2 the row is confirmed and deleted, with STATUS 0 it is logged as wait and
// stays.
void SettlePending(const QString& tag)
{
    std::unique_ptr<TIBCQueryEx> rows(NewDicQuery(nullptr, QStringLiteral("qrPending"), {
        QStringLiteral("select o.DOC_ID, o.TID, d.STATUS"),
        QStringLiteral("from BONUS_DELAY_OPS o left outer join DOCS d on d.DOC_ID=o.DOC_ID"),
        QStringLiteral("where o.POS_ID=:pos_id and o.BS_ID=:bs_id"), QStringLiteral("order by o.CREATE_TIME")}));
    rows->OpenWP({NeedKkmSaleModule().PosID(), tag});
    TBonusDelayQueue queue(tag);
    for (rows->First(); !rows->Eof(); rows->Next()) {
        const qint64 doc = rows->FBN(u"DOC_ID")->Value().toLongLong();
        const qint64 tid = rows->FBN(u"TID")->Value().toLongLong();
        QString action;
        // The outer join yields a null STATUS when no DOCS row has the row's DOC_ID, so a vanished
        // bill still comes up here and can be cancelled.
        if (rows->FBN(u"STATUS")->IsNull())
            action = QStringLiteral("cancel");
        else if (rows->FBN(u"STATUS")->AsInteger() == 2)
            action = QStringLiteral("confirm");
        else
            action = QStringLiteral("wait");
        Log(QStringLiteral("%1 %2 %3").arg(tag, action).arg(doc));
        if (action != QStringLiteral("wait"))
            queue.Delete(doc, tid);
    }
}

// ------------------------------------------------------------------ external-discount system

TRecordingExtDiscount::TRecordingExtDiscount(QObject* owner, int sysId) : TdmExtDiscountBase(owner)
{
    // Has to be set before Call, which logs under this number and looks up the fault by it. A
    // fault planned for Create leaves the constructor by exception, so no module comes into being.
    FSysID = sysId;
    FDisplayName = QStringLiteral("Система %1").arg(sysId);
    const auto slip = RecordingPlan().extraSlip.find(sysId);
    FIsExtraSlip = slip != RecordingPlan().extraSlip.end() && slip->second;
    Call(QStringLiteral("Create"), {});
}

// Logs first and raises second, so a failed call is in the log too. BeforeBill for bill 15 of
// system 7 gives "7 BeforeBill 15 normal", or "wait" at the end while the wait cursor is set.
void TRecordingExtDiscount::Call(const QString& hook, const QString& arg)
{
    Log(QStringLiteral("%1 %2 %3 %4").arg(FSysID).arg(hook, arg, CursorState()));
    RaiseRecordingFault(FaultAt(FSysID, hook), QStringLiteral("%1 системы %2").arg(hook).arg(FSysID));
}

// A system with no prefix in the plan claims no card; an empty prefix would claim them all, as
// every string starts with it.
bool TRecordingExtDiscount::IsExtDiscount(const QString& CardNum)
{
    Call(QStringLiteral("IsExtDiscount"), CardNum);
    const auto it = RecordingPlan().claimPrefix.find(FSysID);
    return it != RecordingPlan().claimPrefix.end() && CardNum.startsWith(it->second);
}

bool TRecordingExtDiscount::ForEveryBill(const TBill& Bill)
{
    Call(QStringLiteral("ForEveryBill"), QString::number(Bill.DocID()));
    const auto it = RecordingPlan().everyBill.find(FSysID);
    return it != RecordingPlan().everyBill.end() && it->second;
}

void TRecordingExtDiscount::ValidateCard(TCardInfo& Card)
{
    Call(QStringLiteral("ValidateCard"), Card.CardNum);
    // The system's own name goes in as the holder's, so a test can tell which system validated the
    // card.
    Card.FIO = DisplayName();
}

void TRecordingExtDiscount::CalcDiscount(qint64 DocID) { Call(QStringLiteral("CalcDiscount"), QString::number(DocID)); }

void TRecordingExtDiscount::ConfirmBill(qint64 DocID)
{
    Call(QStringLiteral("ConfirmBill"), QString::number(DocID));
    // Reached only if Call did not raise; after a fault the row stays for ConfirmDelay. The
    // document number serves as TID as well, matching the row BeforeBill put in.
    TBonusDelayQueue(RecordingTag(FSysID)).Delete(DocID, DocID);
}

void TRecordingExtDiscount::ConfirmDelay(bool CloseSmen)
{
    Call(QStringLiteral("ConfirmDelay"), CloseSmen ? QStringLiteral("true") : QStringLiteral("false"));
    // A fault planned for ConfirmDelay leaves through Call, so then no row is settled.
    SettlePending(RecordingTag(FSysID));
}

void TRecordingExtDiscount::SendEveryBill(qint64 DocID) { Call(QStringLiteral("SendEveryBill"), QString::number(DocID)); }

void TRecordingExtDiscount::BeforeBill(qint64 DocID)
{
    // The pending row goes in before anything can fail after it.
    TBonusDelayQueue(RecordingTag(FSysID)).Put({.DocID = DocID, .TID = DocID, .Op = 1});
    Call(QStringLiteral("BeforeBill"), QString::number(DocID));
}

void TRecordingExtDiscount::AbortBill(qint64 DocID) { Call(QStringLiteral("AbortBill"), QString::number(DocID)); }
void TRecordingExtDiscount::ShowDlg(qint64 DocID) { Call(QStringLiteral("ShowDlg"), QString::number(DocID)); }

// Without an entry in the plan Lines is left as it was and the answer is false. An entry with an
// empty list still answers true.
bool TRecordingExtDiscount::OwnBonusPrint(const TBill& Bill, QStringList& Lines)
{
    Call(QStringLiteral("OwnBonusPrint"), QString::number(Bill.DocID()));
    const auto it = RecordingPlan().bonusLines.find(FSysID);
    if (it == RecordingPlan().bonusLines.end())
        return false;
    Lines = it->second;
    return true;
}

// ------------------------------------------------------------------ bonus client

TRecordingBonus::TRecordingBonus(QObject* owner) : TdmBonusBase(owner) { Call(QStringLiteral("Create"), {}); }

// The bonus client has no system number: its lines start with "bonus", carry no cursor state, and
// its faults are looked up under system 0.
void TRecordingBonus::Call(const QString& hook, const QString& arg)
{
    Log(QStringLiteral("bonus %1 %2").arg(hook, arg));
    RaiseRecordingFault(FaultAt(0, hook), QStringLiteral("%1 бонусной системы").arg(hook));
}

void TRecordingBonus::GetCardBalance(TCardInfo& Card)
{
    Call(QStringLiteral("GetCardBalance"), Card.CardNum);
    Card.BonusSumAll = 100;
    Card.BonusSumEnable = 50;
}

void TRecordingBonus::BeforeBill(const TBill& Bill, const TBillItem&)
{
    // Put before Call, so the row exists even when the planned fault is raised. TID is 0 here, and
    // ConfirmBill must delete with the same 0.
    TBonusDelayQueue(RecordingBonusTag).Put({.DocID = Bill.DocID(), .TID = 0, .Op = Bill.BillType()});
    Call(QStringLiteral("BeforeBill"), QString::number(Bill.DocID()));
}

void TRecordingBonus::ConfirmBill(const TBill& Bill, const TBillItem&)
{
    Call(QStringLiteral("ConfirmBill"), QString::number(Bill.DocID()));
    TBonusDelayQueue(RecordingBonusTag).Delete(Bill.DocID(), 0);
}

qint64 TRecordingBonus::CardReplace(qint64 OldCardID, qint64 NewCardID)
{
    // Both numbers go into one argument: replacing card 5 by 9 is logged as "bonus CardReplace
    // 5>9".
    Call(QStringLiteral("CardReplace"), QStringLiteral("%1>%2").arg(OldCardID).arg(NewCardID));
    return NewCardID;
}

void TRecordingBonus::ConfirmReplace(qint64 TranID) { Call(QStringLiteral("ConfirmReplace"), QString::number(TranID)); }

void TRecordingBonus::CheckQueue(bool RaiseError)
{
    Call(QStringLiteral("CheckQueue"), RaiseError ? QStringLiteral("true") : QStringLiteral("false"));
    SettlePending(RecordingBonusTag);
}

void RegisterRecordingExtDiscount(int sysId)
{
    // The factory runs long after this function has returned, so sysId is captured by value.
    RegistryExtDiscount(QStringLiteral("TRecordingExtDiscount"),
                        [sysId](QObject* owner) -> TdmExtDiscountBase* { return new TRecordingExtDiscount(owner, sysId); },
                        sysId);
}

void RegisterRecordingBonus()
{
    RegistryBonusClass<TRecordingBonus>(BonusClassKel);
    RegistryBonusClass<TRecordingBonus>(BonusClassCloudLoyalty);
}

} // namespace kel::pos::test
