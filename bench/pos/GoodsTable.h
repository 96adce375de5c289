#pragma once
// The goods table the KelPos data benchmarks read (ID, NAME, PRICE, QTTY, TS), the layer's bare
// fetch of it that they measure against, and their timing and report helpers.
//   kel::bench::createDatabase(path, 100000);  Sum s = kel::bench::layerRun(att);
#include "fb/Attachment.h"
#include "fb/EngineRoot.h"
#include "fb/Result.h"
#include "fb/Transaction.h"

#include <QElapsedTimer>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace kel::bench {

constexpr const char* kGoodsSelect = "select ID, NAME, PRICE, QTTY, TS from T";

inline void createDatabase(const QString& path, qint64 rows)
{
    auto att = kel::fb::Attachment::create({.database = path, .user = QStringLiteral("SYSDBA")});
    {
        kel::fb::Transaction tr(att);
        tr.execute(QStringLiteral("create table T (ID integer not null primary key, NAME varchar(60), "
                                  "PRICE numeric(15,2), QTTY integer, TS timestamp)"));
        tr.commit();
    }
    kel::fb::Transaction tr(att);
    tr.execute(QStringLiteral(R"(execute block as
  declare i integer = 0;
begin
  while (i < %1) do
  begin
    insert into T (ID, NAME, PRICE, QTTY, TS) values (
      :i + 1,
      left(decode(mod(:i, 5), 0, 'Анальгин таблетки 500 мг №10', 1, 'Aspirin Cardio 100 mg', 2, 'Називин капли назальные',
                  3, 'Но-шпа форте', 'Цитрамон П'), 8 + mod(:i, 20)),
      mod(:i * 7919, 1000000) * 0.01,
      mod(:i, 50),
      dateadd(minute, :i, timestamp '2024-01-01 08:00:00'));
    i = i + 1;
  end
end)")
                   .arg(rows));
    tr.commit();
    att.detach();
}

struct Sum {
    std::uint64_t hash = 14695981039346656037ull;
    std::uint64_t cells = 0;
};

inline void mix(Sum& s, std::uint64_t v)
{
    s.hash = (s.hash ^ v) * 1099511628211ull;
    ++s.cells;
}

inline void mixText(Sum& s, const QString& t)
{
    mix(s, std::uint64_t(t.size()) << 16 | (t.isEmpty() ? 0u : t.back().unicode()));
}

// The layer's bare fetch: every field of every row decoded.
inline Sum layerRun(const kel::fb::Attachment& att)
{
    kel::fb::Transaction tr(att, kel::fb::TxOptions::readCommittedReadOnly());
    auto cur = tr.open(QString::fromLatin1(kGoodsSelect));
    Sum s;
    while (cur.next()) {
        mix(s, std::uint64_t(cur[0].asInt()));
        mixText(s, cur[1].asString());
        mix(s, std::uint64_t(cur[2].asMoney().raw()));
        mix(s, std::uint64_t(cur[3].asInt()));
        mix(s, std::uint64_t(cur[4].asDateTime().toMSecsSinceEpoch()));
    }
    tr.commit();
    return s;
}

template <class F> double timeMs(F&& f, Sum& out)
{
    QElapsedTimer t;
    t.start();
    out = f();
    return double(t.nsecsElapsed()) / 1e6;
}

inline void print(const QString& line) { std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout); }

// Best times of a baseline and a measured loop, their ratio and whether it meets the target.
inline void compare(const QString& baseName, const std::vector<double>& baseMs, const QString& name,
                    const std::vector<double>& ms, const QString& ratioName, double target, int runs)
{
    const double baseBest = *std::min_element(baseMs.begin(), baseMs.end());
    const double best = *std::min_element(ms.begin(), ms.end());
    const double ratio = best / baseBest;
    const int width = int(std::max(baseName.size(), name.size())) + 1;
    print(QStringLiteral("%1 %2 ms best of %3").arg(baseName + QLatin1Char(':'), -width).arg(baseBest, 0, 'f', 1).arg(runs));
    print(QStringLiteral("%1 %2 ms best of %3").arg(name + QLatin1Char(':'), -width).arg(best, 0, 'f', 1).arg(runs));
    print(QStringLiteral("ratio %1: %2").arg(ratioName).arg(ratio, 0, 'f', 2));
    print(QStringLiteral("target: within %1x: %2")
              .arg(target, 0, 'f', 2)
              .arg(ratio <= target ? QStringLiteral("met") : QStringLiteral("NOT met")));
}

// A private engine root in tmp (unless FIREBIRD names one) and the goods table of that many rows
// in a fresh database there; prints the fill time and returns the database's path.
inline QString prepareGoodsDatabase(const QTemporaryDir& tmp, qint64 rows)
{
    if (!tmp.isValid())
        throw std::runtime_error("cannot create a temporary folder");
    if (qEnvironmentVariableIsEmpty("FIREBIRD")) {
        const QString root = tmp.filePath(QStringLiteral("fbroot"));
        kel::fb::makeEngineRoot(root);
        kel::fb::useEngineRoot(root, tmp.path());
    }
    const QString db = tmp.filePath(QStringLiteral("bench.fdb"));
    QElapsedTimer fill;
    fill.start();
    createDatabase(db, rows);
    print(QStringLiteral("rows: %1, filled in %2 ms").arg(rows).arg(fill.elapsed()));
    return db;
}

} // namespace kel::bench
