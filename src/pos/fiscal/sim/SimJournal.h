#pragma once
// The journal of a simulated register: every document it closed or cancelled, as the family's
// own document type (with its Kind and the calls it was made of). The kinds the families name
// alike, the calls kept with a document and what tests ask of a journal are here.
//   s.Open.Kind = DocReceipt;  ...;  s.Journal.push_back(s.Open);
//   int ClosedReceipts() const { return fiscalsim::ClosedReceipts(Journal); }
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <vector>

namespace kel::pos::fiscalsim {

// Document kinds the families name alike; each family has more of its own.
inline const QString DocReceipt = QStringLiteral("receipt");         // a receipt closed
inline const QString DocCancelled = QStringLiteral("cancelled");     // a receipt cancelled
inline const QString DocReport = QStringLiteral("report");           // ATOL: a shift report
inline const QString DocCashIncome = QStringLiteral("cashIncome");   // ATOL, Shtrih-M: cash put in
inline const QString DocCashOutcome = QStringLiteral("cashOutcome"); // ATOL, Shtrih-M: cash taken out
inline const QString DocCorrection = QStringLiteral("correction");   // Shtrih-M, Pirit
// The drawer opened through the register: nothing printed, but kept in its place among the
// documents (ATOL 10, Pirit).
inline const QString DocDrawer = QStringLiteral("drawer");

// One call inside a document with the values it took (name → value as text), in the order
// received. In the state file {"op": ..., "params": {...}}.
struct TSimOp {
    QString Op;
    QMap<QString, QString> Params;

    QString Value(const QString& name) const { return Params.value(name); }
    QJsonObject toJson() const;
    static TSimOp fromJson(const QJsonObject& o);
};

// The calls of that name among ops, in order.
std::vector<const TSimOp*> OpsOf(const std::vector<TSimOp>& ops, const QString& op);

// Receipts closed (not cancelled) in the journal.
template <class TDoc>
int ClosedReceipts(const std::vector<TDoc>& journal)
{
    int n = 0;
    for (const TDoc& d : journal)
        n += d.Kind == DocReceipt ? 1 : 0;
    return n;
}

// The last document of that kind in the journal, null for none.
template <class TDoc>
const TDoc* LastOf(const std::vector<TDoc>& journal, const QString& kind)
{
    for (auto it = journal.rbegin(); it != journal.rend(); ++it)
        if (it->Kind == kind)
            return &*it;
    return nullptr;
}

// The fiscal sign the register gives the fiscal document of that number.
QString SimFiscalSign(int document, const QString& fnSerial);

} // namespace kel::pos::fiscalsim
