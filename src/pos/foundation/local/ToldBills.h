#pragma once
// The register's unfinished paid bills the start has shown the cashier, kept in the settings
// store until a start on the pharmacy's database has removed them: the same bills live in the
// register's own file (a start without the server shows and removes them there) and on the
// server, so the start on the other database knows a bill was shown already, and when.
//   TToldBills told;  if (const auto t = told.Find(docId)) ...;  told.Remember({docId}, offline, Now());
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace kel::pos {

class TFrmStorage;

class TToldBills {
public:
    // The store the records go to; the application store when null.
    explicit TToldBills(TFrmStorage* storage = nullptr) : FStorage(storage) {}
    void SetStorage(TFrmStorage* storage) { FStorage = storage; }

    struct TTold {
        QDateTime When;
        bool Offline = false;   // shown by a start on the register's own file
    };
    std::optional<TTold> Find(qint64 DocID) const;
    // Written at once, before the bills are removed; a bill shown before keeps its first record.
    void Remember(const QList<qint64>& DocIDs, bool Offline, const QDateTime& When);
    // Every record: the pharmacy's database no longer holds any unfinished bill of the register.
    void Clear();

    static QString RootKey() { return QStringLiteral("ToldBills"); }

private:
    TFrmStorage* Store() const;
    TFrmStorage* FStorage;
};

} // namespace kel::pos
