#pragma once
// What the copies share besides their classes: a row key as one comparable text (for the hash
// set of mirror deletion), and a where text with named parameters bound by position.
//   TSyncWhere w = ParseSyncWhere("where DOC_ID=:DOC_ID", {docId});   // w.sql "where DOC_ID=?"
#include "fb/Result.h"
#include "fb/Value.h"

#include <QByteArray>
#include <QSet>
#include <QString>

namespace kel::pos {

// Equal keys give equal texts whatever integer width or text padding each side reads them with.
QString SyncKeyText(const fb::Params& key);

// One key column of a streamed row as a short byte string, for sets tested per row: an integer
// column of any width by its value, anything else as SyncKeyText has it.
QByteArray SyncFieldKey(const fb::Field& field);

// Key columns of streamed rows, tested per row: equal as their SyncFieldKey texts are, integer
// columns kept by value without a text made for them.
class TSyncKeySet {
public:
    void insert(const fb::Field& field);
    bool contains(const fb::Field& field) const;
    bool isEmpty() const { return FIntegers.isEmpty() && FOthers.isEmpty(); }

private:
    static bool IsInteger(const fb::Field& field);
    QSet<qint64> FIntegers;
    QSet<QByteArray> FOthers;   // SyncFieldKey of the rest, Null among them
};

struct TSyncWhere {
    QString sql;          // every ":NAME" turned into "?"
    fb::Params values;    // per "?", the value of its name (names numbered by first appearance)
};
// More values than names is an error; names without a value are bound as null.
TSyncWhere ParseSyncWhere(const QString& whereText, const fb::Params& values);

} // namespace kel::pos
