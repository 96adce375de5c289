#include "CardJournal.h"

#include "foundation/forms/FrmStorage.h"

#include <QStringList>

#include <algorithm>

namespace kel::pos {

namespace {

QString SubKey(const QString& key) { return TCardJournal::RootKey() + u'\\' + key; }

} // namespace

TCardJournal::TCardJournal(TFrmStorage* storage) : FStorage(storage) {}

TFrmStorage* TCardJournal::Store() const { return FStorage ? FStorage : AppStorage(); }

QString TCardJournal::Begin(TCardEntry entry)
{
    TFrmStorage* st = Store();
    QStringList keys;
    st->ReadKeyList(RootKey(), keys);
    qint64 last = 0;
    for (const QString& k : keys)
        last = std::max(last, k.toLongLong());
    // Zero-padded so that the store's own order is the order made.
    entry.Key = QStringLiteral("%1").arg(last + 1, 10, 10, QChar(u'0'));
    const QString sub = SubKey(entry.Key);
    st->WriteIntKey(sub, QStringLiteral("DocID"), entry.DocID);
    st->WriteIntKey(sub, QStringLiteral("BillType"), entry.BillType);
    st->WriteIntKey(sub, QStringLiteral("Operation"), entry.Operation);
    st->WriteIntKey(sub, QStringLiteral("Sum"), entry.Sum.raw());
    st->WriteStrKey(sub, QStringLiteral("BankTran"), entry.BankTran);
    st->WriteStrKey(sub, QStringLiteral("Database"), entry.Database);
    st->WriteStrKey(sub, QStringLiteral("Local"), entry.Local);
    st->WriteStrKey(sub, QStringLiteral("Time"), entry.Time.toString(Qt::ISODateWithMs));
    st->WriteIntKey(sub, QStringLiteral("Answered"), 0);
    FlushStorages();
    return entry.Key;
}

void TCardJournal::Answer(const QString& key, const QString& reference)
{
    TFrmStorage* st = Store();
    st->WriteStrKey(SubKey(key), QStringLiteral("Answer"), reference);
    st->WriteIntKey(SubKey(key), QStringLiteral("Answered"), 1);
    FlushStorages();
}

void TCardJournal::MarkReported(const QString& key)
{
    Store()->WriteIntKey(SubKey(key), QStringLiteral("Reported"), 1);
    FlushStorages();
}

void TCardJournal::Settle(const QString& key, const QDateTime& when)
{
    Store()->WriteStrKey(SubKey(key), QStringLiteral("Settled"), when.toString(Qt::ISODateWithMs));
    FlushStorages();
}

void TCardJournal::Remove(const QString& key)
{
    Store()->DeleteSubKey(SubKey(key));
    FlushStorages();
}

std::vector<TCardEntry> TCardJournal::Entries() const
{
    TFrmStorage* st = Store();
    QStringList keys;
    st->ReadKeyList(RootKey(), keys);
    std::sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) { return a.toLongLong() < b.toLongLong(); });
    std::vector<TCardEntry> out;
    for (const QString& k : keys) {
        const QString sub = SubKey(k);
        TCardEntry e;
        e.Key = k;
        e.DocID = st->ReadIntKey(sub, QStringLiteral("DocID"), 0);
        e.BillType = int(st->ReadIntKey(sub, QStringLiteral("BillType"), 0));
        e.Operation = int(st->ReadIntKey(sub, QStringLiteral("Operation"), 0));
        e.Sum = Money::fromRaw(st->ReadIntKey(sub, QStringLiteral("Sum"), 0));
        e.BankTran = st->ReadStrKey(sub, QStringLiteral("BankTran"));
        e.Database = st->ReadStrKey(sub, QStringLiteral("Database"));
        e.Local = st->ReadStrKey(sub, QStringLiteral("Local"));
        e.Time = QDateTime::fromString(st->ReadStrKey(sub, QStringLiteral("Time")), Qt::ISODateWithMs);
        e.Answered = st->ReadIntKey(sub, QStringLiteral("Answered"), 0) != 0;
        e.Answer = st->ReadStrKey(sub, QStringLiteral("Answer"));
        e.Reported = st->ReadIntKey(sub, QStringLiteral("Reported"), 0) != 0;
        e.Settled = QDateTime::fromString(st->ReadStrKey(sub, QStringLiteral("Settled")), Qt::ISODateWithMs);
        out.push_back(e);
    }
    return out;
}

} // namespace kel::pos
