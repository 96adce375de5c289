/*
 * Keeps a fake bonus server's whole state in one JSON object, FState, copied to a file when a name
 * is given. A server operation runs Enter first, which reloads the file, counts kill points and
 * raises scripted faults; it then changes FState in memory and ends in Done, which logs the
 * request and saves. A change and its log line therefore reach the file in one write. Changes made
 * before Enter could be lost to its reload. The const readers do not reload: they show FState as
 * this object last loaded or changed it.
 */
#include "FakeBonusLedger.h"

#include "foundation/KelExcept.h"
#include "loyalty/kelbonus/BonusClient.h"
#include "loyalty/kelbonus/BonusServerIntf.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>

#include <csignal>
#include <unistd.h>

namespace kel::pos::test {

namespace {

// Ids are written as strings because a JSON number held as a double is exact only up to 2^53. The
// keys must match those in FromJson.
QJsonObject ToJson(const TFakeTransaction& t)
{
    return {{"tid", QString::number(t.TID)}, {"kind", t.Kind}, {"doc", QString::number(t.DocID)},
            {"card", QString::number(t.CardID)}, {"old", QString::number(t.OldCardID)}, {"add", t.AddSum},
            {"pay", t.PaySum}, {"state", t.State}, {"addCancelled", t.AddCancelled}, {"payCancelled", t.PayCancelled}};
}

// A missing key gives zero, an empty string or false, so an incomplete object still loads.
TFakeTransaction FromJson(const QJsonObject& o)
{
    TFakeTransaction t;
    t.TID = o.value("tid").toString().toLongLong();
    t.Kind = o.value("kind").toString();
    t.DocID = o.value("doc").toString().toLongLong();
    t.CardID = o.value("card").toString().toLongLong();
    t.OldCardID = o.value("old").toString().toLongLong();
    t.AddSum = o.value("add").toInt();
    t.PaySum = o.value("pay").toInt();
    t.State = o.value("state").toString();
    t.AddCancelled = o.value("addCancelled").toBool();
    t.PayCancelled = o.value("payCancelled").toBool();
    return t;
}

} // namespace

TFakeBonusLedger::TFakeBonusLedger(QString file) : FFile(std::move(file)) { Load(); }

// When the file cannot be opened FState stays as it was; a file that opens replaces it entirely.
void TFakeBonusLedger::Load()
{
    if (FFile.isEmpty())
        return;
    QFile f(FFile);
    if (f.open(QIODevice::ReadOnly))
        FState = QJsonDocument::fromJson(f.readAll()).object();
}

void TFakeBonusLedger::Save() const
{
    if (FFile.isEmpty())
        return;
    // QSaveFile writes to a temporary file and renames it on commit, so a process killed in the
    // middle of a save leaves the previous ledger whole.
    QSaveFile f(FFile);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(QJsonDocument(FState).toJson());
        f.commit();
    }
}

std::vector<TFakeTransaction> TFakeBonusLedger::Transactions() const
{
    std::vector<TFakeTransaction> all;
    for (const QJsonValue& v : FState.value("tx").toArray())
        all.push_back(FromJson(v.toObject()));
    return all;
}

// Transactions() returns copies, so the match is kept in a per-thread variable. The pointer stays
// valid, but the next successful Find on the same thread overwrites what it points to: copy the
// value to compare two transactions. Null when the TID is unknown.
const TFakeTransaction* TFakeBonusLedger::Find(qint64 TID) const
{
    static thread_local TFakeTransaction found;
    for (const TFakeTransaction& t : Transactions())
        if (t.TID == TID) {
            found = t;
            return &found;
        }
    return nullptr;
}

QStringList TFakeBonusLedger::Requests() const
{
    QStringList list;
    for (const QJsonValue& v : FState.value("requests").toArray())
        list << v.toString();
    return list;
}

// Counts log lines in the format Done writes. The space after op stops one name from matching a
// longer one. Names are those logged, such as "BillTransact2" or "GetBonusSum2", and not the
// method names; Logon and balance queries are logged as "applied" too.
int TFakeBonusLedger::Applied(const QString& op) const
{
    return int(Requests().filter(QRegularExpression(QStringLiteral("^%1 .*-> applied$").arg(op))).size());
}

int TFakeBonusLedger::Repeats(const QString& op) const
{
    return int(Requests().filter(QRegularExpression(QStringLiteral("^%1 .*-> repeat$").arg(op))).size());
}

// Works the balance out afresh from the opening sum and the confirmed transactions; open ones do
// not count. With 100 to start and a confirmed bill of AddSum 10 and PaySum 30 the result is 80;
// with its accrual cancelled it is 70, with both parts cancelled 100. A card replaced by a
// confirmed replacement has 0 at once, whatever its bills say.
int TFakeBonusLedger::Balance(qint64 CardID) const
{
    const std::vector<TFakeTransaction> all = Transactions();
    for (const TFakeTransaction& t : all)
        if (t.Kind == u"replace" && t.State == u"confirmed" && t.OldCardID == CardID)
            return 0;
    int sum = FState.value("balances").toObject().value(QString::number(CardID)).toInt();
    for (const TFakeTransaction& t : all) {
        if (t.Kind == u"bill" && t.State == u"confirmed" && t.CardID == CardID)
            sum += (t.AddCancelled ? 0 : t.AddSum) - (t.PayCancelled ? 0 : t.PaySum);
        if (t.Kind == u"replace" && t.State == u"confirmed" && t.CardID == CardID) {
            // The new card takes the old one's points.
            sum += FState.value("balances").toObject().value(QString::number(t.OldCardID)).toInt();
            for (const TFakeTransaction& b : all)
                if (b.Kind == u"bill" && b.State == u"confirmed" && b.CardID == t.OldCardID)
                    sum += (b.AddCancelled ? 0 : b.AddSum) - (b.PayCancelled ? 0 : b.PaySum);
        }
    }
    return sum;
}

// Sets the opening sum, not the result of Balance: confirmed bills are still added on top. Setting
// 100 on a card whose confirmed bills come to -20 gives a balance of 80.
void TFakeBonusLedger::SetBalance(qint64 CardID, int sum)
{
    Load();
    QJsonObject b = FState.value("balances").toObject();
    b.insert(QString::number(CardID), sum);
    FState.insert("balances", b);
    Save();
}

// Faults queue up per operation and are used in the order they were added. They are saved with the
// ledger, so a process started later on the same file meets them too.
void TFakeBonusLedger::Fail(const QString& op, TFakeFault fault, int times)
{
    Load();
    QJsonObject faults = FState.value("faults").toObject();
    QJsonArray list = faults.value(op).toArray();
    for (int i = 0; i < times; ++i)
        list.append(fault == TFakeFault::Offline ? QStringLiteral("offline") : QStringLiteral("fault"));
    faults.insert(op, list);
    FState.insert("faults", faults);
    Save();
}

// There is one kill point at a time: a new one replaces the old and starts counting from zero. nth
// counts from 1.
void TFakeBonusLedger::KillAt(const QString& op, int nth, bool after)
{
    Load();
    FState.insert("kill", QJsonObject{{"op", op}, {"nth", nth}, {"after", after}, {"seen", 0}});
    Save();
}

// Saving comes before the kill check, so the log line and the change survive the process. Only
// "applied" and "repeat" can trigger an "after" kill: if the n-th request meets a scripted fault,
// the count has passed nth and the kill no longer happens.
void TFakeBonusLedger::Done(const QString& op, const QString& args, const QString& outcome)
{
    QJsonArray requests = FState.value("requests").toArray();
    requests.append(QStringLiteral("%1 %2 -> %3").arg(op, args, outcome));
    FState.insert("requests", requests);
    Save();
    if (outcome != u"applied" && outcome != u"repeat")
        return;
    QJsonObject kill = FState.value("kill").toObject();
    if (kill.value("op").toString() == op && kill.value("after").toBool()
        && kill.value("seen").toInt() == kill.value("nth").toInt()) {
        // Applied and saved; the answer never reaches the register.
        ::kill(::getpid(), SIGKILL);
        for (;;)
            ::pause();
    }
}

// The reload picks up what another process wrote to the file. Kill points are handled before
// faults, so a request that meets a fault is counted as seen as well.
void TFakeBonusLedger::Enter(const QString& op, const QString& args)
{
    Load();
    QJsonObject kill = FState.value("kill").toObject();
    if (kill.value("op").toString() == op) {
        const int seen = kill.value("seen").toInt() + 1;
        kill.insert("seen", seen);
        FState.insert("kill", kill);
        // Saved before the kill, so the restarted process goes on from this count: with nth 1 its
        // next request is number 2 and passes.
        Save();
        if (!kill.value("after").toBool() && seen == kill.value("nth").toInt()) {
            // The outcome "killed" makes Done return before its own kill check, so this only logs
            // and saves.
            Done(op, args, QStringLiteral("killed"));
            ::kill(::getpid(), SIGKILL);
            for (;;)
                ::pause();
        }
    }
    QJsonObject faults = FState.value("faults").toObject();
    QJsonArray list = faults.value(op).toArray();
    if (list.isEmpty())
        return;
    const QString fault = list.first().toString();
    list.removeFirst();
    faults.insert(op, list);
    FState.insert("faults", faults);
    // Also saves the shortened queue, and so has to come before the throws; otherwise the same
    // fault could be raised again after a reload.
    Done(op, args, fault);
    if (fault == u"offline") {
        // Offline carries the display text as well as the technical one; the refusal below has no
        // display text.
        ESOAPHTTPException e(QStringLiteral("Connection refused"));
        AddDisplayMessage(e, BonusOfflineText);
        throw e;
    }
    throw ERemotableException(QStringLiteral("Операция %1 отклонена сервером").arg(op), QStringLiteral("SOAP-ENV:Server"));
}

void TFakeBonusLedger::Logon()
{
    Enter(QStringLiteral("Logon"), {});
    Done(QStringLiteral("Logon"), {}, QStringLiteral("applied"));
}

int TFakeBonusLedger::GetBonusSum(qint64 CardID, int& UseSum)
{
    const QString args = QStringLiteral("card=%1").arg(CardID);
    Enter(QStringLiteral("GetBonusSum2"), args);
    const int sum = Balance(CardID);
    UseSum = sum;
    Done(QStringLiteral("GetBonusSum2"), args, QStringLiteral("applied"));
    return sum;
}

// Each call opens a new transaction, even for a DocID already present, and PaySum is not compared
// with the balance. The points move only when Confirm turns the state to "confirmed".
qint64 TFakeBonusLedger::BillTransact(qint64 CardID, qint64 DocID, int AddSum, int PaySum)
{
    const QString args = QStringLiteral("card=%1 doc=%2 add=%3 pay=%4").arg(CardID).arg(DocID).arg(AddSum).arg(PaySum);
    Enter(QStringLiteral("BillTransact2"), args);
    TFakeTransaction t;
    // Server ids above 2^32.
    t.TID = FState.value("next").toString(QStringLiteral("5000000001")).toLongLong();
    // Reaches the file only with Done, so a request killed or refused in Enter uses up no id.
    FState.insert("next", QString::number(t.TID + 1));
    t.Kind = QStringLiteral("bill");
    t.DocID = DocID;
    t.CardID = CardID;
    t.AddSum = AddSum;
    t.PaySum = PaySum;
    t.State = QStringLiteral("open");
    QJsonArray tx = FState.value("tx").toArray();
    tx.append(ToJson(t));
    FState.insert("tx", tx);
    // The tid is added to the arguments here because it did not exist at Enter; lines logged there
    // for a killed or failed request lack it.
    Done(QStringLiteral("BillTransact2"), args + QStringLiteral(" tid=%1").arg(t.TID), QStringLiteral("applied"));
    return t.TID;
}

// CardID holds the new card and OldCardID the old one. Balance reads them that way once the
// replacement is confirmed; until then both cards keep their points.
qint64 TFakeBonusLedger::CardReplace(qint64 OldCard, qint64 NewCard)
{
    const QString args = QStringLiteral("old=%1 new=%2").arg(OldCard).arg(NewCard);
    Enter(QStringLiteral("CardReplace"), args);
    TFakeTransaction t;
    t.TID = FState.value("next").toString(QStringLiteral("5000000001")).toLongLong();
    FState.insert("next", QString::number(t.TID + 1));
    t.Kind = QStringLiteral("replace");
    t.CardID = NewCard;
    t.OldCardID = OldCard;
    t.State = QStringLiteral("open");
    QJsonArray tx = FState.value("tx").toArray();
    tx.append(ToJson(t));
    FState.insert("tx", tx);
    Done(QStringLiteral("CardReplace"), args + QStringLiteral(" tid=%1").arg(t.TID), QStringLiteral("applied"));
    return t.TID;
}

// Only an open transaction changes. A confirmed one is logged as "repeat" and returns normally,
// while a cancelled or unknown one is logged as "fault" and throws. Done runs before each throw,
// so the refusal is in the saved log.
void TFakeBonusLedger::Confirm(qint64 TID)
{
    const QString args = QStringLiteral("tid=%1").arg(TID);
    Enter(QStringLiteral("Confirm"), args);
    QJsonArray tx = FState.value("tx").toArray();
    for (int i = 0; i < tx.size(); ++i) {
        TFakeTransaction t = FromJson(tx[i].toObject());
        if (t.TID != TID)
            continue;
        if (t.State == u"confirmed") {
            Done(QStringLiteral("Confirm"), args, QStringLiteral("repeat"));
            return;
        }
        if (t.State == u"cancelled") {
            Done(QStringLiteral("Confirm"), args, QStringLiteral("fault"));
            throw ERemotableException(QStringLiteral("Транзакция %1 отменена").arg(TID), QStringLiteral("SOAP-ENV:Server"));
        }
        t.State = QStringLiteral("confirmed");
        tx[i] = ToJson(t);
        // tx is a copy of the array in FState, so it must be put back before Done saves.
        FState.insert("tx", tx);
        Done(QStringLiteral("Confirm"), args, QStringLiteral("applied"));
        return;
    }
    Done(QStringLiteral("Confirm"), args, QStringLiteral("fault"));
    throw ERemotableException(QStringLiteral("Транзакция %1 не найдена").arg(TID), QStringLiteral("SOAP-ENV:Server"));
}

// Works in two ways. With a TID, the bill having both that TID and that DocID is cancelled whole,
// open or confirmed. With TID 0, the confirmed bills of the document keep their state and only get
// the flags that Balance reads. When nothing matches or nothing is left to cancel, the request is
// logged as "repeat" and does not throw.
void TFakeBonusLedger::CancelTransact(qint64 DocID, qint64 TID, bool AddOnly)
{
    const QString args = QStringLiteral("doc=%1 tid=%2 addOnly=%3").arg(DocID).arg(TID).arg(AddOnly ? 1 : 0);
    Enter(QStringLiteral("CancelTransact"), args);
    QJsonArray tx = FState.value("tx").toArray();
    bool changed = false;
    for (int i = 0; i < tx.size(); ++i) {
        TFakeTransaction t = FromJson(tx[i].toObject());
        if (t.Kind != u"bill" || t.DocID != DocID)
            continue;
        if (TID != 0) {
            // One transaction of the bill, whatever its state.
            if (t.TID != TID || t.State == u"cancelled")
                continue;
            t.State = QStringLiteral("cancelled");
        } else {
            // The points of a registered sale given back: a return only the accrued ones.
            if (t.State != u"confirmed")
                continue;
            // Skips a bill with nothing more to give back. After an AddOnly cancellation a second
            // AddOnly is a repeat, but a full one still gets through and sets PayCancelled.
            if (t.AddCancelled && (AddOnly || t.PayCancelled))
                continue;
            t.AddCancelled = true;
            if (!AddOnly)
                t.PayCancelled = true;
        }
        tx[i] = ToJson(t);
        changed = true;
    }
    FState.insert("tx", tx);
    Done(QStringLiteral("CancelTransact"), args, changed ? QStringLiteral("applied") : QStringLiteral("repeat"));
}

} // namespace kel::pos::test
