/*
 * Keeps the card operations as numbered subkeys of the settings store, one subkey per operation
 * with its fields as text values. Begin creates an entry, Answer, MarkReported and Settle add to
 * it, and Remove and DropReported delete it. Changes go through Write, which batches them into one
 * flush and raises when that fails; MarkReported alone skips it and relies on a later Write or
 * Save. Entries reads everything back in key order and keeps the result until the store changes.
 */
#include "CardJournal.h"

#include "clock/Clock.h"
#include "foundation/KelExcept.h"
#include "foundation/forms/FrmStorage.h"
#include "registry/RegStore.h"

#include <QStringList>

#include <algorithm>

namespace kel::pos {

namespace {

QString RootPath(TFrmStorage* st) { return st->GetRegKey(TCardJournal::RootKey()); }
QString EntryPath(const QString& root, const QString& key) { return root + u'\\' + key; }
QString TimeText(const QDateTime& t) { return t.toString(Qt::ISODateWithMs); }

// The store's cause in the cashier's words.
QString FaultText(RegFault fault)
{
    switch (fault) {
    case RegFault::Locked: return QStringLiteral("файл занят другой программой");
    case RegFault::ReadOnly: return QStringLiteral("папка или файл только для чтения");
    case RegFault::NoSpace: return QStringLiteral("нет места на диске");
    default: return QStringLiteral("ошибка записи");
    }
}

} // namespace

TCardJournal::TCardJournal(TFrmStorage* storage) : FStorage(storage) {}

// Looked up on each call, so a journal built without a storage follows whatever AppStorage returns
// at that moment.
TFrmStorage* TCardJournal::Store() const { return FStorage ? FStorage : AppStorage(); }

// Runs the changes with per-write flushing off, so that they reach the file together in one flush.
// On failure a caller's undo is applied to the store before the exception; without one the change
// stays in the store, as with Answer, Settle and Remove.
void TCardJournal::Write(const std::function<void(RegStore&, const QString&)>& writes,
                         const std::function<void(RegStore&, const QString&)>& undo)
{
    TFrmStorage* st = Store();
    RegStore& reg = st->Registry();
    const QString root = RootPath(st);
    const bool each = reg.flushEachWrite();
    reg.setFlushEachWrite(false);
    writes(reg, root);
    const bool saved = reg.flush();
    if (!saved && undo)
        undo(reg, root);   // saved with the next write that succeeds
    // Restored only after the undo, which would otherwise run under the caller's flush setting,
    // and before the throw, so a failure does not leave batching switched on.
    reg.setFlushEachWrite(each);
    if (saved)
        return;
    Exception e(QStringLiteral("Не удалось записать журнал операций по банковским картам в файле настроек программы %1: %2.")
                    .arg(reg.fileName(), FaultText(reg.lastFault())));
    AddOriginalMessage(e, reg.lastError());
    throw e;
}

// Takes the highest existing number plus one, not the count, so gaps left by removed entries do no
// harm: keys 7 and 12 give 0000000013, and an empty journal gives 0000000001. A name that is not a
// number counts as 0.
QString TCardJournal::Begin(TCardEntry entry)
{
    TFrmStorage* st = Store();
    qint64 last = 0;
    for (const QString& k : st->Registry().subKeys(RootPath(st)))
        last = std::max(last, k.toLongLong());
    // Zero-padded so that the store's own order is the order made.
    entry.Key = QStringLiteral("%1").arg(last + 1, 10, 10, QChar(u'0'));
    // The undo deletes the new key, so an operation whose Begin raised does not stay behind as an
    // open entry.
    Write(
        [&entry](RegStore& reg, const QString& root) {
            const QString sub = EntryPath(root, entry.Key);
            auto text = [&](const char* name, const QString& value) {
                if (!value.isEmpty())
                    reg.writeString(sub, QString::fromLatin1(name), value);
            };
            text("DocID", QString::number(entry.DocID));
            text("BillType", QString::number(entry.BillType));
            text("Operation", QString::number(entry.Operation));
            // The raw integer is stored, and Entries restores it with fromRaw, so the sum never
            // passes through a formatted decimal.
            text("Sum", QString::number(entry.Sum.raw()));
            text("BankTran", entry.BankTran);
            text("Database", entry.Database);
            text("Local", entry.Local);
            text("Time", TimeText(entry.Time));
            text("Answered", QStringLiteral("0"));
        },
        [&entry](RegStore& reg, const QString& root) { reg.deleteKey(EntryPath(root, entry.Key)); });
    return entry.Key;
}

// An empty reference removes the Answer value but still sets Answered, which keeps an approval
// without a reference distinct from an operation that got no answer.
void TCardJournal::Answer(const QString& key, const QString& reference)
{
    Write([&](RegStore& reg, const QString& root) {
        if (reference.isEmpty())
            reg.deleteValue(EntryPath(root, key), QStringLiteral("Answer"));
        else
            reg.writeString(EntryPath(root, key), QStringLiteral("Answer"), reference);
        reg.writeString(EntryPath(root, key), QStringLiteral("Answered"), QStringLiteral("1"));
    });
}

// Does not flush and so cannot raise for a failed save: several entries can be marked in a row and
// then written by a single Save.
void TCardJournal::MarkReported(const QString& key)
{
    TFrmStorage* st = Store();
    RegStore& reg = st->Registry();
    const bool each = reg.flushEachWrite();
    reg.setFlushEachWrite(false);
    reg.writeString(EntryPath(RootPath(st), key), QStringLiteral("Reported"), QStringLiteral("1"));
    reg.writeString(EntryPath(RootPath(st), key), QStringLiteral("ReportedAt"), TimeText(kel::Now()));
    reg.setFlushEachWrite(each);
}

void TCardJournal::Save()
{
    Write([](RegStore&, const QString&) {});
}

void TCardJournal::Settle(const QString& key, const QDateTime& when)
{
    Write([&](RegStore& reg, const QString& root) {
        reg.writeString(EntryPath(root, key), QStringLiteral("Settled"), TimeText(when));
    });
}

void TCardJournal::Remove(const QString& key)
{
    Write([&](RegStore& reg, const QString& root) { reg.deleteKey(EntryPath(root, key)); });
}

std::vector<TCardEntry> TCardJournal::Entries() const
{
    TFrmStorage* st = Store();
    const RegStore& reg = st->Registry();
    const QString root = RootPath(st);
    // Taken before the keys are read, so the cached list is never stamped with a count newer than
    // its data.
    const quint64 at = reg.changeCount();
    if (FReadFrom == &reg && FReadFile == reg.fileName() && FReadRoot == root && FReadAt == at)
        return FEntries;
    // One pass over the journal's keys.
    QList<RegSubKey> keys = reg.readSubKeys(root);
    // Sorted by number rather than by text, which would put an unpadded 10 before 9.
    std::sort(keys.begin(), keys.end(), [](const RegSubKey& a, const RegSubKey& b) { return a.name.toLongLong() < b.name.toLongLong(); });
    std::vector<TCardEntry> out;
    out.reserve(size_t(keys.size()));
    // Missing or malformed text becomes 0, so an entry without Answered or Reported reads as false
    // for that flag.
    auto number = [](const RegSubKey& k, const char* name) { return k.value(QString::fromLatin1(name)).trimmed().toLongLong(); };
    for (const RegSubKey& k : keys) {
        TCardEntry e;
        e.Key = k.name;
        e.DocID = number(k, "DocID");
        e.BillType = int(number(k, "BillType"));
        e.Operation = int(number(k, "Operation"));
        e.Sum = Money::fromRaw(number(k, "Sum"));
        e.BankTran = k.value(QStringLiteral("BankTran"));
        e.Database = k.value(QStringLiteral("Database"));
        e.Local = k.value(QStringLiteral("Local"));
        e.Time = QDateTime::fromString(k.value(QStringLiteral("Time")), Qt::ISODateWithMs);
        e.Answered = number(k, "Answered") != 0;
        e.Answer = k.value(QStringLiteral("Answer"));
        e.Reported = number(k, "Reported") != 0;
        e.ReportedAt = QDateTime::fromString(k.value(QStringLiteral("ReportedAt")), Qt::ISODateWithMs);
        e.Settled = QDateTime::fromString(k.value(QStringLiteral("Settled")), Qt::ISODateWithMs);
        out.push_back(std::move(e));
    }
    FEntries = out;
    FReadFrom = &reg;
    FReadFile = reg.fileName();
    FReadRoot = root;
    FReadAt = at;
    return out;
}

// Deletes reported entries that are too old or too many and returns how many went. Unreported
// entries and those the callback claims as its own stay whatever their age, and do not count
// towards ReportedKept.
int TCardJournal::DropReported(const QDateTime& now, const std::function<bool(const TCardEntry&)>& mine)
{
    const QDateTime oldest = now.addDays(-ReportedDays);
    QStringList drop;
    std::vector<const TCardEntry*> kept;
    // This copy must outlive kept, which holds pointers into it.
    const std::vector<TCardEntry> entries = Entries();
    for (const TCardEntry& e : entries) {
        if (!e.Reported || mine(e))
            continue;
        // An entry without a valid report time is aged by its operation time; with neither valid
        // it is dropped, as its age cannot be told.
        const QDateTime told = e.ReportedAt.isValid() ? e.ReportedAt : e.Time;
        if (!told.isValid() || told < oldest)
            drop << e.Key;
        else
            kept.push_back(&e);
    }
    // Oldest first, as the journal is: all but the newest ReportedKept go.
    for (size_t i = 0; i + ReportedKept < kept.size(); ++i)
        drop << kept[i]->Key;
    // With nothing to drop the store is not flushed, so this path cannot raise a save error.
    if (drop.isEmpty())
        return 0;
    Write([&drop](RegStore& reg, const QString& root) { reg.deleteSubKeys(root, drop); });
    return int(drop.size());
}

} // namespace kel::pos
