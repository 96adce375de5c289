#pragma once
// Answered card payments of another database put straight into a card journal, as the starts
// and sales there would leave them, with one save however many: for the journal's tests and its
// benchmark.
//   WriteOtherDatabaseEntries(reg, store->GetRegKey(TCardJournal::RootKey()), 10000, 2700500000, made, told);
#include "bank/CardJournal.h"
#include "bank/PayCards.h"
#include "foundation/KelConst.h"
#include "registry/RegStore.h"

#include <QDateTime>
#include <QString>

namespace kel::pos::test {

// After the entries root holds; made: the operations' time; told: when a start here reported
// them (invalid: never). False with the store's reason when the save failed.
inline bool WriteOtherDatabaseEntries(kel::RegStore& reg, const QString& root, int count, qint64 firstDoc, const QDateTime& made,
                                      const QDateTime& told, QString* error = nullptr)
{
    const bool each = reg.flushEachWrite();
    reg.setFlushEachWrite(false);
    const int base = int(reg.subKeys(root).size());
    for (int i = 0; i < count; ++i) {
        const QString sub = root + QStringLiteral("\\%1").arg(base + i + 1, 10, 10, QChar(u'0'));
        reg.writeString(sub, QStringLiteral("DocID"), QString::number(firstDoc + i));
        reg.writeString(sub, QStringLiteral("BillType"), QString::number(btSale));
        reg.writeString(sub, QStringLiteral("Operation"), QString::number(otPay));
        reg.writeString(sub, QStringLiteral("Sum"), QStringLiteral("73590"));   // 735,90 in kopecks
        reg.writeString(sub, QStringLiteral("Database"), QStringLiteral("/srv/firebird/other/KelPos.fdb"));
        reg.writeString(sub, QStringLiteral("Time"), made.toString(Qt::ISODateWithMs));
        reg.writeString(sub, QStringLiteral("Answered"), QStringLiteral("1"));
        reg.writeString(sub, QStringLiteral("Answer"), QStringLiteral("%1#A%2").arg(100000000000LL + firstDoc % 1000000 + i).arg(i));
        if (told.isValid()) {
            reg.writeString(sub, QStringLiteral("Reported"), QStringLiteral("1"));
            reg.writeString(sub, QStringLiteral("ReportedAt"), told.toString(Qt::ISODateWithMs));
        }
    }
    const bool saved = reg.flush();
    if (!saved && error)
        *error = reg.lastError();
    reg.setFlushEachWrite(each);
    return saved;
}

} // namespace kel::pos::test
