// The refresh of the shortage report on a demo pharmacy chain (30 plans x 3,000 goods by
// default): the database reads alone against the whole refresh (the same reads, then the
// computation and the shortage-percent table). Target: the whole refresh takes at most 25%
// longer than its reads.
// Then the plan pass (the bulk of the reads) on one attachment against the same pass over
// several attachments. Target: parallel at most 0.4 x sequential on an 8-core machine. The
// engine's server mode decides much of it: SuperClassic gives each attachment its own page
// cache; Super shares one, and the readers then spend most of their time contending for it
// (see the process CPU time printed beside each pass). Without FIREBIRD the benchmark makes
// a private engine root per mode and measures the passes under each (--server-mode picks
// one); with FIREBIRD it uses that root as it is.
//   bench_shortage [--plans N] [--keys N] [--runs N] [--readers N] [--passes-only]
//                  [--server-mode SuperClassic|Super|all] [--db FILE (kept and reused)]
#include "MachineLoad.h"
#include "shortage/app/demo/DemoPharmacy.h"
#include "shortage/app/report/DefectTable.h"
#include "shortage/app/report/ReferenceLists.h"
#include "shortage/app/report/ReportPeriod.h"
#include "shortage/app/report/ReportSql.h"
#include "shortage/app/report/ShortageComputation.h"
#include "shortage/app/report/ShortageSettings.h"
#include "deskdb/FirebirdDatabase.h"

#include "fb/ClientShutdown.h"
#include "fb/EngineRoot.h"
#include "fb/Error.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <thread>

using namespace kel;
using namespace kel::shortage;

namespace {

// Every statement of a refresh, every row fetched and every field converted as the report
// converts it; nothing kept.
double read_only_refresh(FirebirdDatabase& db, const SettingsData& settings, const QDate& R)
{
    // Adding up something from every field forces each conversion to run and its result to be
    // used; the number itself means nothing.
    double checksum = 0;
    // Runs one statement and calls row once per fetched row; row reads its fields from db, which
    // stands on the current row. When select returns false the loop is skipped and the checksum
    // stays as it was.
    auto drain = [&](const QString& sql, const fb::Params& params, auto&& row) {
        if (db.select(sql, params))
            for (; !db.eof(); db.next())
                row();
    };
    // The connection is opened and closed inside the function, as whole_refresh does too, so both
    // measured times carry the cost of one attachment.
    if (!db.connect())
        throw std::runtime_error(db.last_error.toStdString());
    drain(sql::node, {}, [&] { checksum += db.field(0).asString().size() + db.field(1).asString().size(); });
    drain(sql::node_name, {1}, [&] { checksum += db.field(0).asString().size(); });
    drain(sql::med_kinds, {}, [&] { checksum += db.field(0).asInt() + db.field(1).asString().toLower().size(); });
    drain(sql::trade_kinds, {}, [&] {
        checksum += db.field(0).asInt() + (db.field(1).isNull() ? 0 : db.field(1).asInt()) + db.field(2).asInt()
                  + db.field(3).asString().size();
    });
    drain(QStringLiteral("select prop_name from props where prop_id=?"), {settings.contract_prop_id},
          [&] { checksum += db.field(0).asString().size(); });
    drain(QStringLiteral("select val_str from propvals where prop_id=? order by val_str"), {settings.contract_prop_id},
          [&] { checksum += db.field(0).asString().size(); });
    drain(sql::price_list_counts, {}, [&] { checksum += db.field(0).asInt() + db.field(1).asInt(); });
    // The plan ids are gathered before any plan is read: db.field and db.next take no statement
    // handle, so the selects of the loop below cannot be nested in this drain.
    std::vector<int> plans;
    drain(sql::plans, {}, [&] {
        if (!settings.is_ignored(db.field(1).asString()))
            plans.push_back(db.field(0).asInt());
    });
    for (int plan : plans) {
        drain(sql::plan_rows, {settings.contract_prop_id, plan}, [&] {
            checksum += db.field(0).asInt() + db.field(1).asString().size() + db.field(2).asInt() + db.field(3).asInt()
                      + db.field(4).asInt() + db.field(5).asString().size() + db.field(6).asInt() + db.field(7).asInt()
                      + db.field(8).asString().size();
        });
        // The departments come as one comma-separated text. Empty parts are dropped, so "3,,7"
        // gives 3 and 7, and an empty text gives no departments at all.
        std::vector<std::int32_t> deps;
        for (const QString& d : db.select_value(sql::plan_departments, {plan}).split(QLatin1Char(','), Qt::SkipEmptyParts))
            deps.push_back(d.toInt());
        // Without departments there is nothing to bind to the four statements below, so the plan
        // ends with its own rows read.
        if (deps.empty())
            continue;
        // The statement texts are built for n departments, so exactly these n values must be bound
        // with them.
        const int n = int(deps.size());
        fb::Params dep_params(deps.begin(), deps.end());
        // Parameters are bound by position: the two dates come first, then the departments. Each
        // call builds a new list, so dep_params stays usable for the next statement.
        auto window = [&](const QDate& a, const QDate& b) {
            fb::Params p{a, b};
            p.insert(p.end(), dep_params.begin(), dep_params.end());
            return p;
        };
        drain(sql::current_stock(n), dep_params, [&] { checksum += db.field(0).asInt() + db.field(1).asDouble(); });
        // The three windows differ. For R = 31 March 2025, movements get 26 February and 1 April,
        // markup gets 31 December and 31 March, and sales get 1 March and 1 April. A change to a
        // window in the report has to be made here too, or the two sides of the ratio no longer
        // read the same rows.
        drain(sql::movements(n), window(R.addDays(-33), R.addDays(1)),
              [&] { checksum += db.field(0).asDate().day() + db.field(1).asInt() + db.field(2).asDouble(); });
        drain(sql::markup(n), window(R.addDays(-90), R), [&] { checksum += db.field(0).asInt() + db.field(1).asDouble(); });
        drain(sql::sales(n), window(R.addDays(-30), R.addDays(1)), [&] { checksum += db.field(0).asInt() + db.field(1).asDouble(); });
    }
    db.disconnect();
    return checksum;
}

// The refresh as the window runs it, without the window.
std::size_t whole_refresh(FirebirdDatabase& db, SettingsData settings, const ReportPeriod& period)
{
    // Starts empty on every call, so no run profits from figures an earlier one left behind.
    ReportData data;
    if (!db.connect())
        throw std::runtime_error(db.last_error.toStdString());
    load_node_info(db, data);
    load_med_kinds(db, data);
    load_trade_kinds(db, data);
    // settings is this call's own copy, so whatever is loaded into it is gone before the next run,
    // which begins from the caller's settings again.
    settings.load_contracts(db);
    load_price_list_counts(db, data);
    std::vector<PlanItem> items = query_plans(db, settings);
    run_plan_pass(db, data, items, settings.contract_prop_id, period.report_date);
    // Everything after this works on data and items in memory; this is the part that
    // read_only_refresh has no counterpart for.
    db.disconnect();
    apply_period_figures(data.plans, period.period_days, period.period_end_offset);
    // The entry for all plans, with id 0, is added only after the plan pass, so the pass never
    // takes it for a plan to read. A single plan gets no such entry; 30 plans make 31 items.
    if (items.size() > 1)
        items.insert(items.begin(), PlanItem{0, kAllPlans});
    const auto rows = build_defect_rows(data.plans, items, settings.selected_contracts);
    // The result depends on both the computed plans and the table: 30 plans holding 3,000 goods
    // each count 90,000, and the table rows are added to that.
    std::size_t goods = 0;
    for (const auto& [id, plan] : data.plans)
        goods += plan.size();
    return goods + rows.size();
}

// The plan pass alone (plans listed and price lists read before the clock starts), in ms.
double plan_pass_ms(FirebirdDatabase& db, const SettingsData& settings, const QDate& report_date, int readers)
{
    ReportData data;
    if (!db.connect())
        throw std::runtime_error(db.last_error.toStdString());
    load_price_list_counts(db, data);
    std::vector<PlanItem> items = query_plans(db, settings);
    PlanPassOptions options;
    options.readers = readers;
    // The lambda keeps a reference to db, which is the caller's and outlives the pass.
    options.open_reader = [&db] { return open_plan_reader(nullptr, db, 2); };
    QElapsedTimer t;
    t.start();
    // std::clock counts the processor time of all threads of the process, so with several readers
    // it can exceed the wall time: four threads busy for 500 ms show about 2,000 ms.
    const std::clock_t cpu = std::clock();
    run_plan_pass(db, data, items, settings.contract_prop_id, report_date, {}, options);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    std::printf("  %d reader(s): %.0f ms, process CPU %.0f ms\n", readers, ms,
                double(std::clock() - cpu) * 1000.0 / CLOCKS_PER_SEC);
    db.disconnect();
    return ms;
}

} // namespace

// Prepares the engine root and the database, warms the cache, then measures the refresh and the
// plan passes. The engine root has to be in place before the first attachment, which is why it
// precedes everything that touches the database.
int main(int argc, char** argv)
{
    // Line buffering even when the output goes to a pipe or file; the child run writes to the same
    // stream, and text held back here would appear after the child's.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption plans_opt(QStringLiteral("plans"), QStringLiteral("plans"), QStringLiteral("N"), QStringLiteral("30"));
    const QCommandLineOption keys_opt(QStringLiteral("keys"), QStringLiteral("goods per plan"), QStringLiteral("N"), QStringLiteral("3000"));
    const QCommandLineOption runs_opt(QStringLiteral("runs"), QStringLiteral("measured runs"), QStringLiteral("N"), QStringLiteral("3"));
    const QCommandLineOption db_opt(QStringLiteral("db"), QStringLiteral("database file, kept and reused"), QStringLiteral("FILE"));
    const QCommandLineOption readers_opt(QStringLiteral("readers"), QStringLiteral("attachments of the parallel pass"),
                                         QStringLiteral("N"), QString::number(default_plan_readers()));
    const QCommandLineOption passes_opt(QStringLiteral("passes-only"), QStringLiteral("measure only the plan passes"));
    const QCommandLineOption mode_opt(QStringLiteral("server-mode"),
                                      QStringLiteral("engine mode of the private root: SuperClassic, Super or all"),
                                      QStringLiteral("MODE"), QStringLiteral("all"));
    parser.addOptions({plans_opt, keys_opt, runs_opt, readers_opt, passes_opt, db_opt, mode_opt});
    parser.process(app);

    // Declared outside the try block, so the folder with the engine root and the default database
    // is removed only after db, which lives inside it, has been destroyed.
    QTemporaryDir tmp;
    const QString path = parser.isSet(db_opt) ? QFileInfo(parser.value(db_opt)).absoluteFilePath()
                                              : tmp.filePath(QStringLiteral("bench-shortage.fdb"));
    const QString mode = parser.value(mode_opt);
    // Decided once, before useEngineRoot is called, and used again at the end to choose whether a
    // child run follows. A variable that is set but empty counts as unset.
    const bool own_root = qEnvironmentVariableIsEmpty("FIREBIRD");
    kel::bench::printMachineLoad("before");
    try {
        if (own_root) {
            // The mode is checked only for a private root; with FIREBIRD set, --server-mode has no
            // effect.
            if (mode != QLatin1String("SuperClassic") && mode != QLatin1String("Super") && mode != QLatin1String("all"))
                throw std::runtime_error("unknown server mode: " + mode.toStdString());
            // The engine reads its mode once per process: "all" measures SuperClassic here and
            // Super in a child run on the same database, passes only.
            const QString first = mode == QLatin1String("all") ? QStringLiteral("SuperClassic") : mode;
            const QString root = tmp.filePath(QStringLiteral("fbroot-") + first);
            fb::makeEngineRoot(root, QStringLiteral("ServerMode = %1\n").arg(first));
            fb::useEngineRoot(root, tmp.path());
            std::printf("engine server mode: %s\n", qPrintable(first));
        } else {
            std::printf("engine root: %s (its own server mode)\n", qPrintable(qEnvironmentVariable("FIREBIRD")));
        }
        // An existing file is taken as it is, so --plans and --keys matter only when the database
        // is created. The child run relies on this to skip the filling.
        if (!QFileInfo::exists(path)) {
            DemoPharmacyOptions o;
            o.plans = parser.value(plans_opt).toInt();
            o.keys_per_plan = parser.value(keys_opt).toInt();
            o.extras = false;
            QElapsedTimer t;
            t.start();
            fb::Attachment att = create_demo_database(path, QStringLiteral(KEL_TESTDB_DIR));
            const DemoPharmacy demo = fill_demo_pharmacy(att, o);
            att.detach();
            std::printf("demo pharmacy: %d plans x %d goods, %d goods in the catalogue, %d documents, %d lines (%.1f s)\n",
                        int(demo.plans.size()), o.keys_per_plan, demo.goods, demo.documents, demo.document_lines,
                        double(t.elapsed()) / 1000.0);
        }

        SettingsData settings;
        settings.prefixes = SplitNonEmpty(SettingsData::default_prefix_text(), QStringLiteral("\t"));
        settings.contract_prop_id = kDemoContractPropId;
        ReportPeriod period;
        // The dates are fixed once, so all runs of this process read the same windows even if
        // midnight passes.
        period.reset_report_dates(QDateTime::currentDateTime());
        FirebirdDatabase db;
        db.set_database(path, 2);

        read_only_refresh(db, settings, period.report_date);   // warm the page cache
        // Zero, a negative number or text that is no number becomes one run, so the lists whose
        // minimum is taken below are not empty.
        const int runs = std::max(1, parser.value(runs_opt).toInt());
        std::vector<double> reads, whole;
        std::size_t rows = 0;
        // Reads and whole refreshes alternate, so a slow change in the machine's load falls on
        // both. With --passes-only the loop does not run and both lists stay empty, hence the same
        // test before their minimum is taken.
        for (int i = 0; i < runs && !parser.isSet(passes_opt); ++i) {
            QElapsedTimer t;
            t.start();
            // The volatile store keeps the checksum, and the work behind it, from being optimised
            // away.
            volatile double sink = read_only_refresh(db, settings, period.report_date);
            (void)sink;
            reads.push_back(double(t.nsecsElapsed()) / 1e6);
            t.restart();
            rows = whole_refresh(db, settings, period);
            whole.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        if (!parser.isSet(passes_opt)) {
            // The fastest run is the one least disturbed by other work. Reads of 410, 400 and 430
            // ms against refreshes of 480, 470 and 500 ms give 470 / 400 = 1.175, which meets the
            // target.
            const double r = *std::min_element(reads.begin(), reads.end());
            const double w = *std::min_element(whole.begin(), whole.end());
            const double ratio = w / r;
            std::printf("database reads alone: %.0f ms\n", r);
            std::printf("whole refresh:        %.0f ms (%zu goods and table rows)\n", w, rows);
            std::printf("ratio:                %.3f (target <= 1.25: %s)\n", ratio, ratio <= 1.25 ? "met" : "MISSED");
        }

        const int readers = std::max(1, parser.value(readers_opt).toInt());
        std::vector<double> one, many;
        for (int i = 0; i < runs; ++i) {
            one.push_back(plan_pass_ms(db, settings, period.report_date, 1));
            many.push_back(plan_pass_ms(db, settings, period.report_date, readers));
        }
        const double s1 = *std::min_element(one.begin(), one.end());
        const double sn = *std::min_element(many.begin(), many.end());
        // May be 0 where the library cannot tell the number of cores.
        const unsigned cores = std::thread::hardware_concurrency();
        std::printf("plan reads, 1 attachment:   %.0f ms\n", s1);
        std::printf("plan reads, %d attachments: %.0f ms\n", readers, sn);
        // Printed without a verdict, since the target holds for 8 cores; the core count follows
        // for the reader to judge by. Passes of 3,000 and 1,050 ms give 0.350.
        std::printf("parallel / sequential:      %.3f (target <= 0.4 on 8 cores)\n", sn / s1);
        std::printf("cores:                      %u\n", cores);
        if (own_root && mode == QLatin1String("all")) {
            // The child's engine keeps its locks elsewhere: this one lets the file go first.
            db.disconnect();
            fb::shutdownClient();
            std::printf("\n");
            // The child is given Super and not all, so it starts no further child. It gets the
            // path of the database already filled and the reader count already settled here, so
            // both modes measure the same work.
            QStringList args{QStringLiteral("--passes-only"), QStringLiteral("--server-mode"), QStringLiteral("Super"),
                             QStringLiteral("--db"), path, QStringLiteral("--runs"), parser.value(runs_opt),
                             QStringLiteral("--readers"), QString::number(readers)};
            QProcess child;
            // With FIREBIRD inherited, the child would take own_root as false, use this process's
            // root and ignore the mode it was given.
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            for (const char* name : {"FIREBIRD", "FIREBIRD_LOCK", "FIREBIRD_TMP"})
                env.remove(QString::fromLatin1(name));
            child.setProcessEnvironment(env);
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QCoreApplication::applicationFilePath(), args);
            // Waits without a time limit, which also keeps the temporary folder in place while the
            // child uses the database in it. A child that ends normally with an error is not an
            // exception here: its exit code is passed on below.
            if (!child.waitForStarted() || !child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit)
                throw std::runtime_error("the Super run did not finish");
            // The child prints the closing machine load itself, so this path leaves without doing
            // so.
            return child.exitCode();
        }
        kel::bench::printMachineLoad("after");
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_shortage: %s\n", e.what());
        return 1;
    }
}
