// What the per-thread search cache of KelUdf7 buys, and how rex_match compares with the server's
// own SIMILAR TO, over generated goods names:
//  1. the library alone: the entry points called directly, row after row, as a server thread does;
//  2. through SQL on an embedded database (the engine loads KelUdf7.so from the build's udf
//     folder), where the engine's own cost of each external call comes on top.
//   bench_udf_rex [--rows N]      (default 1000000; a fresh database in a temporary folder)
// BENCH_BUGCHECK_ABORT=1 runs the engine with BugcheckAbort = 1, which drops the signal guard it
// otherwise sets up (with system calls) around every external call.
#include "BenchMain.h"
#include "fb/Attachment.h"
#include "fb/EngineRoot.h"
#include "fb/Error.h"
#include "fb/Result.h"
#include "fb/Transaction.h"
#include "fbscript/ScriptRunner.h"
#include "text/CodePage.h"
#include "udf/KelUdf7.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <firebird/Interface.h>
#include <ibase.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <stdexcept>
#include <vector>

namespace {

constexpr int kRuns = 3;
constexpr double kCacheTarget = 1.30;

// The same question as text and as SQL's own pattern: a number, blanks, then "мг" or "мл".
const char* const kRex = "([0-9]+) *(мг|мл)";
const char* const kSimilar = "%[0-9]+ *(мг|мл)%";

void print(const QString& line) { std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout); }

// One statement on the server: a million client round trips would measure the wire.
QString fillSql(qint64 rows)
{
    return QStringLiteral(R"(execute block as
  declare i bigint = 0;
  declare w varchar(30);
  declare f varchar(30);
begin
  while (i < %1) do
  begin
    w = decode(mod(i, 10), 0, 'Анальгин', 1, 'Aspirin Cardio', 2, 'Парацетамол', 3, 'Но-шпа форте',
               4, 'Ibuprofen', 5, 'Цитрамон П', 6, 'Валидол', 7, 'Vitamin C', 8, 'Арбидол', 'Корвалол');
    f = decode(mod(i / 10, 6), 0, 'таблетки', 1, 'tabl.', 2, 'капли', 3, 'caps', 4, 'раствор', 'сироп');
    insert into T (ID, NAME) values (:i + 1,
      :w || ' ' || :f || ' ' ||
      decode(mod(:i, 4), 0, mod(:i * 37, 1000) || ' мг', 1, mod(:i * 37, 1000) || 'мг', 2, mod(:i, 90) || ' мл', 'б/р') ||
      ' №' || (mod(:i, 50) + 1));
    i = i + 1;
  end
end)")
        .arg(rows);
}

// The names the fill statement below writes, in the server's Windows-1251 bytes.
std::vector<std::string> names(qint64 rows)
{
    static const char* const w[] = {"Анальгин", "Aspirin Cardio", "Парацетамол", "Но-шпа форте", "Ibuprofen",
                                    "Цитрамон П", "Валидол", "Vitamin C", "Арбидол", "Корвалол"};
    static const char* const f[] = {"таблетки", "tabl.", "капли", "caps", "раствор", "сироп"};
    std::vector<std::string> out;
    out.reserve(std::size_t(rows));
    for (qint64 i = 0; i < rows; ++i) {
        QString dose;
        switch (i % 4) {
        case 0: dose = QStringLiteral("%1 мг").arg(i * 37 % 1000); break;
        case 1: dose = QStringLiteral("%1мг").arg(i * 37 % 1000); break;
        case 2: dose = QStringLiteral("%1 мл").arg(i % 90); break;
        default: dose = QStringLiteral("б/р"); break;
        }
        const QString name = QString::fromUtf8(w[i % 10]) + ' ' + QString::fromUtf8(f[i / 10 % 6]) + ' ' + dose +
                             QStringLiteral(" №") + QString::number(i % 50 + 1);
        out.push_back(kel::toCp1251(name).toStdString());
    }
    return out;
}

struct Measure {
    std::vector<double> ms;
    qint64 value = 0;
    double best() const { return *std::min_element(ms.begin(), ms.end()); }
    QString runs() const
    {
        QStringList l;
        for (double x : ms)
            l << QString::number(x, 'f', 0);
        return l.join(QStringLiteral(", "));
    }
};

// The library alone. Must run before the engine starts: once the engine has set up ib_util, the
// FREE_IT allocator works only inside the engine's own calls.
template <class F> Measure measureDirect(const std::vector<std::string>& rows, F perRow)
{
    Measure m;
    for (int i = 0; i <= kRuns; ++i) {
        QElapsedTimer t;
        t.start();
        qint64 sum = 0;
        for (const std::string& row : rows)
            sum += perRow(row.c_str());
        const double ms = double(t.nsecsElapsed()) / 1e6;
        m.value = sum;
        if (i > 0)
            m.ms.push_back(ms);
    }
    return m;
}

qint64 matchLength(const char* text, const char* expression, std::int32_t group)
{
    const std::int32_t offset = 1;
    char* m = rex_match(text, expression, &group, &offset);
    const qint64 n = m ? qint64(std::strlen(m)) : 0;
    std::free(m);   // outside the engine ib_util_malloc is malloc
    return n;
}

Measure measure(const kel::fb::Attachment& att, const QString& sql)
{
    Measure m;
    for (int i = 0; i <= kRuns; ++i) {   // the first run only warms the cache
        kel::fb::Transaction tr(att, kel::fb::TxOptions::readCommittedReadOnly());
        QElapsedTimer t;
        t.start();
        const kel::fb::Row r = tr.execute(sql);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        tr.commit();
        m.value = r[0].isNull() ? 0 : r[0].asInt64();
        if (i > 0)
            m.ms.push_back(ms);
    }
    return m;
}

int benchmark(qint64 rows)
{
    const qint64 rowCount = rows;
    QTemporaryDir tmp;
    if (!tmp.isValid())
        throw std::runtime_error("cannot create a temporary folder");
    const QString root = tmp.filePath(QStringLiteral("fbroot"));
    // External functions load from the build's udf folder only.
    QString settings = QStringLiteral("UdfAccess = Restrict %1\n").arg(QStringLiteral(KEL_UDF_DIR));
    if (qEnvironmentVariableIsSet("BENCH_BUGCHECK_ABORT"))
        settings += QStringLiteral("BugcheckAbort = 1\n");
    kel::fb::makeEngineRoot(root, settings);
    kel::fb::useEngineRoot(root, tmp.path());

    const auto line = [rows](const char* what, const Measure& m) {
        print(QStringLiteral("%1 %2 ms best of %3 (%4), %5 rows/s")
                  .arg(QString::fromUtf8(what), -44).arg(m.best(), 8, 'f', 1).arg(kRuns).arg(m.runs())
                  .arg(qint64(double(rows) * 1000.0 / m.best())));
    };
    int rc = 0;

    print(QStringLiteral("-- the library alone (direct calls on one thread)"));
    {
        const std::vector<std::string> rows = names(rowCount);
        const QByteArray e = kel::toCp1251(QString::fromUtf8(kRex));
        const char* expr = e.constData();
        const std::int32_t one = 1;
        const Measure dOne = measureDirect(rows, [expr](const char* t) { return matchLength(t, expr, 1); });
        const Measure dThree = measureDirect(rows, [expr, &one](const char* t) {
            return matchLength(t, expr, 1) + rex_match_start(t, expr, &one, &one) + rex_match_len(t, expr, &one, &one);
        });
        line("rex_match per row:", dOne);
        line("rex_match + rex_match_start + rex_match_len:", dThree);
        const double ratio = dThree.best() / dOne.best();
        print(QStringLiteral("ratio three calls / rex_match alone: %1 (target at most %2: %3)")
                  .arg(ratio, 0, 'f', 2).arg(kCacheTarget, 0, 'f', 2)
                  .arg(ratio <= kCacheTarget ? QStringLiteral("met") : QStringLiteral("NOT met")));
        print(QStringLiteral("a call answered from the cache: about %1 ns; rex_match with its search: about %2 ns")
                  .arg((dThree.best() - dOne.best()) * 1e6 / 2.0 / double(rowCount), 0, 'f', 0)
                  .arg(dOne.best() * 1e6 / double(rowCount), 0, 'f', 0));
    }

    print(QStringLiteral("-- through SQL (embedded engine%1)")
              .arg(qEnvironmentVariableIsSet("BENCH_BUGCHECK_ABORT") ? QStringLiteral(", BugcheckAbort = 1") : QString()));
    const QString path = tmp.filePath(QStringLiteral("bench.fdb"));
    {
        QElapsedTimer fill;
        fill.start();
        auto att = kel::fb::Attachment::create({.database = path, .user = QStringLiteral("SYSDBA")});
        kel::fb::ScriptRunner(att).runFile(QStringLiteral(KEL_UDF_DECLARE_SQL));
        {
            kel::fb::Transaction tr(att);
            tr.execute(QStringLiteral("create table T (ID integer not null primary key, NAME varchar(80))"));
            tr.commit();
        }
        kel::fb::Transaction tr(att);
        tr.execute(fillSql(rows));
        tr.commit();
        print(QStringLiteral("rows: %1, filled in %2 ms").arg(rows).arg(fill.elapsed()));

        const QString e = QString::fromUtf8(kRex);
        const QString scan = QStringLiteral("select sum(char_length(NAME)) from T");
        const QString one = QStringLiteral("select sum(coalesce(char_length(rex_match(NAME, '%1', 1, 1)), 0)) from T").arg(e);
        const QString three = QStringLiteral("select sum(coalesce(char_length(rex_match(NAME, '%1', 1, 1)), 0) "
                                             "+ rex_match_start(NAME, '%1', 1, 1) + rex_match_len(NAME, '%1', 1, 1)) from T")
                                  .arg(e);
        const QString rexCount = QStringLiteral("select count(*) from T where rex_match(NAME, '%1', 0, 1) is not null").arg(e);
        const QString similarCount =
            QStringLiteral("select count(*) from T where NAME similar to '%1'").arg(QString::fromUtf8(kSimilar));

        const Measure mScan = measure(att, scan);
        const Measure mOne = measure(att, one);
        const Measure mThree = measure(att, three);
        const Measure mRex = measure(att, rexCount);
        const Measure mSimilar = measure(att, similarCount);

        line("table scan alone:", mScan);
        line("rex_match per row:", mOne);
        line("rex_match + rex_match_start + rex_match_len:", mThree);
        line("count where rex_match(...) is not null:", mRex);
        line("count where NAME similar to ...:", mSimilar);

        const double cacheRatio = mThree.best() / mOne.best();
        const double similarRatio = mRex.best() / mSimilar.best();
        print(QStringLiteral("ratio three calls / rex_match alone: %1 (target at most %2: %3)")
                  .arg(cacheRatio, 0, 'f', 2).arg(kCacheTarget, 0, 'f', 2)
                  .arg(cacheRatio <= kCacheTarget ? QStringLiteral("met") : QStringLiteral("NOT met")));
        print(QStringLiteral("ratio rex_match / SIMILAR TO: %1").arg(similarRatio, 0, 'f', 2));
        // The further calls of a row are answered from the cache, so what they cost is the engine's.
        print(QStringLiteral("each further external call on a row: about %1 us, nearly all of it the engine's own "
                             "work around the call")
                  .arg((mThree.best() - mOne.best()) * 1000.0 / 2.0 / double(rows), 0, 'f', 2));
        if (mRex.value != mSimilar.value) {
            std::fprintf(stderr, "error: rex_match found %lld rows, SIMILAR TO %lld\n",
                         static_cast<long long>(mRex.value), static_cast<long long>(mSimilar.value));
            rc = 1;
        } else {
            print(QStringLiteral("matching rows: %1 (equal for both)").arg(mRex.value));
        }
        att.dropDatabase();
    }
    fb_shutdown(0, fb_shutrsn_app_stopped);
    return rc;
}

} // namespace

int main(int argc, char** argv)
{
    return kel::bench::runWithRows(argc, argv, "KelUdf7 regular expressions over many rows", 1000000, 100000000, benchmark);
}
