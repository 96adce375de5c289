#pragma once
// The marking codes of one party as the main window's code list shows them, chosen by the
// database's schema version.
//   TagListLoad load;
//   LoadTagList(conn.OpenQuery(TagQuerySql(sysverno), {sid}), sysverno, hide_sold, state_names, load);
#include "marking/core/MarkingCode.h"

#include <QString>
#include <QStringList>

#include <map>

namespace kel::marking {

class DataSet;

// TAG_STOCK.STATE letters and their Russian names, in the window's order.
using StateNames = std::map<QString, QString>;
StateNames MakeStateNames();

// The code query for a schema version; its one parameter is the party's SID.
QString TagQuerySql(int sysverno);
// F (sold in full) and T (declared for shipment) have gone out; every other state is in stock.
bool IsGoneOut(const QString& state);

struct TagRow {
    QString SGTIN;
    QString STATE;
    QString ERR_TEXT;
    QString BAD_STATE;
};
// "<SGTIN> кх принят БРАК <error>": the full-code mark when the map holds the code, the defect
// mark only for schema versions that have BAD_STATE.
QString BuildTagLine(const TagRow& row, int sysverno, const StateNames& names, const FullTagMap& tags);

// A FULL_TAG as stored (with "[GS]" separators) goes into the map as the plain full code when
// it is one; anything else is left out.
void StoreFullTag(const QString& text, FullTagMap& tags = full_tags);

// The SGTIN of a code-list line: its text up to the first blank; "" without a blank.
QString SgtinOfLine(const QString& line);

struct TagListLoad {
    QStringList lines;
    int in_stock = 0;
    int gone_out = 0;
    QString statusText() const;   // "Остаток: 3, Выбыл: 2"
};
// Reads every row into load; rows gone out are counted but not listed when hide_sold is set.
// On a failure load keeps what was read before it.
void LoadTagList(DataSet& dataset, int sysverno, bool hide_sold, const StateNames& names, TagListLoad& load,
                 FullTagMap& tags = full_tags);

} // namespace kel::marking
