/*
 * Keeps a subkey per bill under RootKey(), holding an Offline flag and an ISO time with
 * milliseconds. Find accepts a record only if its Time parses, and Remember asks Find first, so
 * repeated bills are not overwritten.
 */
#include "ToldBills.h"

#include "foundation/forms/FrmStorage.h"

#include <QStringList>

namespace kel::pos {

namespace {

QString SubKey(qint64 DocID) { return TToldBills::RootKey() + u'\\' + QString::number(DocID); }

} // namespace

TFrmStorage* TToldBills::Store() const { return FStorage ? FStorage : AppStorage(); }

std::optional<TToldBills::TTold> TToldBills::Find(qint64 DocID) const
{
    TFrmStorage* st = Store();
    const QDateTime when = QDateTime::fromString(st->ReadStrKey(SubKey(DocID), QStringLiteral("Time")), Qt::ISODateWithMs);
    if (!when.isValid())
        return std::nullopt;
    return TTold{when, st->ReadIntKey(SubKey(DocID), QStringLiteral("Offline"), 0) != 0};
}

void TToldBills::Remember(const QList<qint64>& DocIDs, bool Offline, const QDateTime& When)
{
    TFrmStorage* st = Store();
    for (const qint64 id : DocIDs) {
        if (Find(id))
            continue;
        // Offline is written before Time, the value Find judges by: with Offline alone, the bill
        // still counts as not shown.
        st->WriteIntKey(SubKey(id), QStringLiteral("Offline"), Offline ? 1 : 0);
        st->WriteStrKey(SubKey(id), QStringLiteral("Time"), When.toString(Qt::ISODateWithMs));
    }
    FlushStorages();
}

void TToldBills::Clear()
{
    TFrmStorage* st = Store();
    if (!st->SubKeyExists(RootKey()))
        return;
    st->DeleteSubKey(RootKey());
    FlushStorages();
}

} // namespace kel::pos
