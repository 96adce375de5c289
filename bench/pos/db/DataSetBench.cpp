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
#include "pos/GoodsTable.h"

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

using namespace kel::bench;

constexpr const char* kSelect = kGoodsSelect;
constexpr int kRuns = 3;
constexpr double kTarget = 1.5;       // open + model walk against the layer's fetch
constexpr double kOpenTarget = 1.3;   // open into the model against the raw fetch
constexpr int kScreenRows = 40;       // rows a grid shows when it opens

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

int benchmark(qint64 rows)
{
    QTemporaryDir tmp;
    const QString db = prepareGoodsDatabase(tmp, rows);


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
                    QStringLiteral("dataset open into its model"), openMs, QStringLiteral("open/raw"), kOpenTarget, kRuns);
            compare(QStringLiteral("bare fetch (kel_fb)"), layerMs, QStringLiteral("dataset open + model walk"), dataSetMs,
                    QStringLiteral("dataset/bare"), kTarget, kRuns);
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
