#pragma once
// What the KelPos window benchmarks share: the report lines, the best-of comparison against the
// layer's fetch, and the layer's own fetch of a query's statement (its final text with the named
// parameters made positional, their values as the query holds them).
//   const LayerStatement s = StatementOf(*w->qrMain);
//   LayerFetch(tr, s.sql, s.params, cells);
//   compare("layer", layerMs, "window", windowMs, kRuns, 1.5);
#include "fb/EngineRoot.h"
#include "fb/Result.h"
#include "fb/Transaction.h"
#include "foundation/db/IBCParams.h"
#include "foundation/db/IBCQuery.h"

#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace kel::bench {

inline void print(const QString& line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// The embedded engine's root inside the run's temporary folder, unless FIREBIRD names one.
inline void UseTempEngine(const QTemporaryDir& tmp)
{
    if (!qEnvironmentVariableIsEmpty("FIREBIRD"))
        return;
    const QString root = tmp.filePath(QStringLiteral("fbroot"));
    kel::fb::makeEngineRoot(root);
    kel::fb::useEngineRoot(root, tmp.path());
}

inline double best(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Prints both bests and their ratio; true when the ratio is within the target.
inline bool compare(const QString& baseName, const std::vector<double>& base, const QString& name,
                    const std::vector<double>& measured, int runs, double target)
{
    const double b = best(base), m = best(measured), ratio = m / b;
    print(QStringLiteral("%1: %2 ms best of %3").arg(baseName).arg(b, 0, 'f', 1).arg(runs));
    print(QStringLiteral("%1: %2 ms best of %3").arg(name).arg(m, 0, 'f', 1).arg(runs));
    print(QStringLiteral("ratio: %1 (target within %2x: %3)")
              .arg(ratio, 0, 'f', 2)
              .arg(target, 0, 'f', 2)
              .arg(ratio <= target ? QStringLiteral("met") : QStringLiteral("NOT met")));
    return ratio <= target;
}

// The layer alone: the statement prepared and executed, every field of every row read; the
// rows, the non-null cells added to cells.
inline int LayerFetch(kel::fb::Transaction& tr, const QString& sql, const kel::fb::Params& params, quint64& cells)
{
    auto cur = tr.open(sql, params);
    int rows = 0;
    while (cur.next()) {
        const kel::fb::Row& row = cur.row();
        for (int i = 0; i < row.size(); ++i)
            if (!row[i].value().isNull())
                ++cells;
        ++rows;
    }
    return rows;
}

struct LayerStatement {
    QString sql;
    kel::fb::Params params;
};

inline LayerStatement StatementOf(const kel::pos::TIBCQuery& q)
{
    const kel::pos::TParsedSql parsed = kel::pos::ParseSqlParams(q.FinalSQL());
    LayerStatement s{parsed.sql, {}};
    for (const QString& name : parsed.names)
        s.params.push_back(kel::pos::ToFbValue(q.ParamByName(name)->Value()));
    return s;
}

} // namespace kel::bench
