// What the dataset costs over the Firebird layer and over the engine, for a 100,000-row query:
// - opened into a dataset with a grid's model bound (the first screen painted), against a raw
//   fbclient fetch of the same rows that converts nothing;
// - opened and walked cell by cell through its model (the display text a grid paints), against
//   the layer's fetch of the same rows with every field decoded.
//   bench_pos_dataset [--rows N]     (default 100000; a fresh embedded database in a temporary folder)
#include "BenchMain.h"
#include "foundation/db/DataSource.h"
#include "foundation/db/IBCQueryEx.h"

#include "fb/Attachment.h"
#include "fb/EngineRoot.h"
#include "fb/Error.h"
#include "fb/Result.h"
#include "fb/Transaction.h"

#include "RawFetch.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <ibase.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

constexpr const char* kSelect = "select ID, NAME, PRICE, QTTY, TS from T";
constexpr int kRuns = 3;
constexpr double kTarget = 1.5;       // open + model walk against the layer's fetch
constexpr double kOpenTarget = 3.0;   // open into the model against the raw fetch
constexpr int kScreenRows = 40;       // rows a grid shows when it opens

void createDatabase(const QString& path, qint64 rows)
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
Sum layerRun(const kel::fb::Attachment& att)
{
    kel::fb::Transaction tr(att, kel::fb::TxOptions::readCommittedReadOnly());
    auto cur = tr.open(QString::fromLatin1(kSelect));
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

// The dataset: open, then every cell's display text through the model.
Sum dataSetRun(kel::pos::TIBCQueryEx& q, kel::pos::TDataSource& model)
{
    q.Close();
    q.Open();
    Sum s;
    const int rows = model.rowCount(), cols = model.columnCount();
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            mixText(s, model.data(model.index(r, c), Qt::DisplayRole).toString());
    return s;
}

// What a grid waits for when it opens: the rows in the dataset, the model reset, the first
// screen of rows painted. The dataset is closed before the clock starts.
Sum openRun(kel::pos::TIBCQueryEx& q, kel::pos::TDataSource& model)
{
    q.Open();
    Sum s;
    const int rows = model.rowCount(), cols = model.columnCount();
    for (int r = 0; r < rows && r < kScreenRows; ++r)
        for (int c = 0; c < cols; ++c)
            mixText(s, model.data(model.index(r, c), Qt::DisplayRole).toString());
    s.cells = std::uint64_t(rows);
    return s;
}

template <class F> double timeMs(F&& f, Sum& out)
{
    QElapsedTimer t;
    t.start();
    out = f();
    return double(t.nsecsElapsed()) / 1e6;
}

void print(const QString& line) { std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout); }

// Best times of a baseline and a measured loop, their ratio and whether it meets the target.
void compare(const QString& baseName, const std::vector<double>& baseMs, const QString& name,
             const std::vector<double>& ms, const QString& ratioName, double target)
{
    const double baseBest = *std::min_element(baseMs.begin(), baseMs.end());
    const double best = *std::min_element(ms.begin(), ms.end());
    const double ratio = best / baseBest;
    const int width = int(std::max(baseName.size(), name.size())) + 1;
    print(QStringLiteral("%1 %2 ms best of %3").arg(baseName + QLatin1Char(':'), -width).arg(baseBest, 0, 'f', 1).arg(kRuns));
    print(QStringLiteral("%1 %2 ms best of %3").arg(name + QLatin1Char(':'), -width).arg(best, 0, 'f', 1).arg(kRuns));
    print(QStringLiteral("ratio %1: %2").arg(ratioName).arg(ratio, 0, 'f', 2));
    print(QStringLiteral("target: within %1x: %2")
              .arg(target, 0, 'f', 2)
              .arg(ratio <= target ? QStringLiteral("met") : QStringLiteral("NOT met")));
}

int benchmark(qint64 rows)
{
    QTemporaryDir tmp;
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

    int rc = 0;
    {
        auto att = kel::fb::Attachment::attach({.database = db, .user = QStringLiteral("SYSDBA")});
        kel::pos::TIBCConnection con;
        con.SetDatabase(db);
        con.SetUsername(QStringLiteral("SYSDBA"));
        con.Open();
        kel::pos::TIBCTransaction tr;
        tr.SetIsolationLevel(kel::pos::iblReadOnlyReadCommitted);
        tr.SetDefaultConnection(&con);
        kel::pos::TIBCQueryEx q;
        q.SetConnection(&con);
        q.SetTransaction(&tr);
        q.SetSQL(QString::fromLatin1(kSelect));
        q.Prepare();
        q.FieldByName(u"PRICE")->SetDisplayFormat(QStringLiteral("#,##0.00"));
        q.FieldByName(u"TS")->SetDisplayFormat(QStringLiteral("dd.mm.yyyy hh:nn"));
        kel::pos::TDataSource model;
        model.SetDataSet(&q);

        // Warm-up: the page cache and the allocator settle before anything is timed.
        layerRun(att);
        dataSetRun(q, model);
        kel::bench::rawFetch(att, kSelect);
        std::vector<double> layerMs, dataSetMs, rawMs, openMs;
        Sum layerSum, dataSetSum, rawSum, openSum;
        for (int i = 0; i < kRuns; ++i) {
            rawMs.push_back(timeMs([&] { return Sum{.cells = kel::bench::rawFetch(att, kSelect)}; }, rawSum));
            q.Close();
            openMs.push_back(timeMs([&] { return openRun(q, model); }, openSum));
            layerMs.push_back(timeMs([&] { return layerRun(att); }, layerSum));
            dataSetMs.push_back(timeMs([&] { return dataSetRun(q, model); }, dataSetSum));
        }
        if (layerSum.cells != std::uint64_t(rows) * 5 || dataSetSum.cells != layerSum.cells
            || rawSum.cells != std::uint64_t(rows) || openSum.cells != rawSum.cells) {
            std::fprintf(stderr, "error: cells read differ (layer %llu, dataset %llu, expected %lld; rows raw %llu, "
                                 "opened %llu)\n",
                         static_cast<unsigned long long>(layerSum.cells),
                         static_cast<unsigned long long>(dataSetSum.cells), static_cast<long long>(rows * 5),
                         static_cast<unsigned long long>(rawSum.cells), static_cast<unsigned long long>(openSum.cells));
            rc = 1;
        } else {
            compare(QStringLiteral("raw fetch (fbclient, nothing converted)"), rawMs,
                    QStringLiteral("dataset open into its model"), openMs, QStringLiteral("open/raw"), kOpenTarget);
            compare(QStringLiteral("bare fetch (kel_fb)"), layerMs, QStringLiteral("dataset open + model walk"), dataSetMs,
                    QStringLiteral("dataset/bare"), kTarget);
        }
        q.Close();
        con.Close();
        att.detach();
    }
    fb_shutdown(0, fb_shutrsn_app_stopped);
    return rc;
}

} // namespace

int main(int argc, char** argv)
{
    return kel::bench::runWithRows(argc, argv, "A dataset opened and walked through its model, against the bare fetch", 100000, 100000000, benchmark);
}
