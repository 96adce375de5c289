/*
 * Converts recorded calls to and from JSON, selects them by name, and derives a repeatable sign
 * from a document number and a storage serial.
 */
#include "SimJournal.h"

#include "SimStateFile.h"

namespace kel::pos::fiscalsim {

QJsonObject TSimOp::toJson() const { return QJsonObject{{"op", Op}, {"params", SimTextMapJson(Params)}}; }

TSimOp TSimOp::fromJson(const QJsonObject& o) { return {o["op"].toString(), SimTextMapOf(o["params"])}; }

// The pointers lead into ops itself, so they dangle once that vector grows or is destroyed.
std::vector<const TSimOp*> OpsOf(const std::vector<TSimOp>& ops, const QString& op)
{
    std::vector<const TSimOp*> list;
    for (const TSimOp& o : ops)
        if (o.Op == op)
            list.push_back(&o);
    return list;
}

QString SimFiscalSign(int document, const QString& fnSerial)
{
    quint64 h = 1469598103934665603ULL;
    for (QChar c : fnSerial + QString::number(document))
        h = (h ^ c.unicode()) * 1099511628211ULL;
    // The remainder is at most 4294967295, ten digits, so padding always yields exactly ten.
    return QString::number(h % 4294967296ULL).rightJustified(10, u'0');
}

} // namespace kel::pos::fiscalsim
