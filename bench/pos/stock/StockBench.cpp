// What "Товарные запасы отдела" costs on a department of 30,000 stock rows: the window opened
// offscreen (rows fetched, model, first screen painted, the highlighting rules decided), and 500
// barcode lookups through FindBarCode (half in-store codes, half maker barcodes of a party, one
// row each: no window), each against the same statements fetched by the Firebird layer alone in
// the same run (prepared, executed, every field of every row read). Best of three each; target:
// within 1.5x. Then the window with the marketing programmes' rules on (the four ProApteka and the
// nine ASNA rules as database rules of the window class, each run after a fresh start of both
// modules, so their goods sets are read in the run), opened and scrolled page by page to the
// last row, against the layer's fetch of the list's statement, and against the same open and
// scroll with the programmes switched off.
//   bench_pos_stock [--rows N]     (default 30000; a fresh embedded database in a temporary folder)
#include "MachineLoad.h"
#include "pos/QueryBench.h"

#include "goods/AsnaPaintDM.h"
#include "goods/ProAptDM.h"
#include "goods/StockPos.h"

#include "fb/Attachment.h"
#include "fb/EngineRoot.h"
#include "fb/Result.h"
#include "fb/Transaction.h"
#include "fbscript/ScriptRunner.h"
#include "foundation/AppGlobals.h"
#include "foundation/KelConst.h"
#include "foundation/db/Connect.h"
#include "foundation/dict/DepsDM.h"
#include "foundation/dict/MedDM.h"
#include "foundation/dict/MixDM.h"
#include "foundation/dict/PartnersDM.h"
#include "foundation/forms/FrmStorage.h"
#include "foundation/logon/ParamDM.h"
#include "foundation/logon/UserDM.h"
#include "uiframework/grid/GridExFrame.h"
#include "uiframework/highlight/PaintGrid.h"
#include "uiframework/props/PropsDM.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>

#include <ibase.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using namespace kel::pos;
using namespace kel::bench;

constexpr int kRuns = 3;
constexpr int kScans = 500;
constexpr double kTarget = 1.5;
constexpr qint64 kIidBase = 210000000000;   // in-store codes clear of the fixture's parties

// The pharmacy's tables from the test schema, then the department's stock of that many rows.
void CreateDatabase(const QString& path, qint64 rows)
{
    auto att = kel::fb::Attachment::create({.database = path, .user = QStringLiteral("SYSDBA")});
    {
        kel::fb::ScriptRunner runner(att);
        for (const char* script : {"00-organization", "11-pos-forms", "12-pos-logon", "15-pos-paint", "21-pos-props",
                                   "30a-pos-goods-stock", "33c-pos-goods-marketing"})
            runner.runFile(QStringLiteral(KEL_TESTDB_DIR "/%1.sql").arg(QString::fromLatin1(script)));
    }
    kel::fb::Transaction tr(att);
    tr.execute(QStringLiteral("delete from STOCK"));
    tr.execute(QStringLiteral(R"(execute block as
  declare i integer = 0;
begin
  while (i < 3000) do
  begin
    insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, COUNTRY_ID, TK_ID, VBARCODE) values (
      100000 + :i,
      decode(mod(:i, 5), 0, 'Анальгин таблетки 500 мг №', 1, 'Aspirin Cardio 100 mg №', 2, 'Називин капли назальные ',
             3, 'Но-шпа форте №', 'Цитрамон П №') || :i,
      1 + mod(:i, 2), 1 + mod(:i, 2), 72, '47' || lpad(:i, 11, '0'));
    i = i + 1;
  end
  i = 0;
  while (i < %1) do
  begin
    insert into ITEMS (IID, MED_ID, PART_ID, IVBARCODE, HAS_TAGS, DIVISOR, RPRICE, LPRICE, SALLPRICE, NDS, VALID_DATE,
        PART_CLOSEDATE, SERIA, BAD) values (
      %2 + :i, 100000 + mod(:i, 3000), 4101 + mod(:i, 2), '46' || lpad(:i, 11, '0'), mod(:i, 7), 1 + mod(:i, 3) * 5,
      mod(:i * 7919, 100000) * 0.01 + 1, null, mod(:i * 7919, 100000) * 0.008, 10,
      dateadd(day, mod(:i, 900), date '2024-01-01'), dateadd(day, -mod(:i, 400), date '2024-03-01'),
      'S-' || :i, iif(mod(:i, 97) = 0, 1, 0));
    insert into STOCK (DEP_ID, IID, MED_ID, QTTY, PLACE_ID) values (
      11, %2 + :i, 100000 + mod(:i, 3000), 1 + mod(:i, 40), nullif(mod(:i, 3), 0));
    i = i + 1;
  end
end)")
                   .arg(rows)
                   .arg(kIidBase));
    // The marketing programmes over the same goods: a quarter carries a ProApteka code (every
    // other one of those in a current event, half of these the goods of the day; a third in the
    // "Мое здоровье" list; all rated in twenty categories of the current plan), a third is ASNA
    // goods spread over the five event types and the four plan methods of this node, and every
    // tenth goods has an analogue.
    tr.execute(QStringLiteral(R"(execute block as
  declare i integer = 0;
begin
  while (i < 20) do
  begin
    insert into PRO_AP_CATEGORY (AP_ID, CAT_ID) values (4301, 100 + :i);
    i = i + 1;
  end
  insert into ASNA_EVENTS (EVENT_ID, EVENT_TYPE, EVENT_NAME, START_DATE, END_DATE)
    select 4390 + t.n, decode(t.n, 1, 16, 2, 13, 3, 15, 4, 10, 9), 'Акция', current_date - 3, current_date + 3
    from (select 1 as n from rdb$database union all select 2 from rdb$database union all select 3 from rdb$database
          union all select 4 from rdb$database union all select 5 from rdb$database) t;
  i = 0;
  while (i < 3000) do
  begin
    if (mod(:i, 4) = 0) then
    begin
      insert into EXT_MEDICINE (CODETYPE, EXT_CODE, MED_ID) values (5044, 'B-' || :i, 100000 + :i);
      insert into PRO_MEDS (EXT_CODE, MY_HEALTH, ICODE) values ('B-' || :i, iif(mod(:i, 12) = 0, 1, 0), 'BI-' || :i);
      insert into PRO_CATEGORY_MEDS (CAT_ID, ICODE, RATING) values (100 + mod(:i / 4, 20), 'BI-' || :i, 1 + mod(:i / 80, 3));
      if (mod(:i, 8) = 0) then
        insert into PRO_EVENT_MEDS (EVENT_ID, EXT_GUID, EXT_CODE, PRIORITY)
          values (iif(mod(:i, 16) = 0, 4301, 4302), 'BG-' || :i, 'B-' || :i, 1);
    end
    if (mod(:i, 3) = 0) then
    begin
      insert into ASNA_MEDS (ASNA_ID, MED_ID) values (500000 + :i, 100000 + :i);
      insert into ASNA_EVENT_MEDS (EVENT_ID, ASNA_ID, EVENT_MONTH) values (4391 + mod(:i / 3, 5), 500000 + :i, current_date);
      insert into ASNA_AP_ITEMS (AP_ID, ASNA_ID, METOD_ID, CONFIRM) values (4321, 500000 + :i, 1 + mod(:i / 3, 4), 2);
    end
    if (mod(:i, 10) = 0) then
      update MEDICINE set ANALOG_ID = 100001 + :i where MED_ID = 100000 + :i;
    i = i + 1;
  end
end)"));
    // The window class's database rules: the thirteen marketing rules, each its own background.
    tr.execute(QStringLiteral("insert into PAINT_FORMS (MODULE_ID, FORM_CLASS, NUM) values (2, 'TfrmStockPos', 4390)"));
    int colour = 16;
    for (const char* id : {"InProApteka", "ProAptekaDailyMed", "ProAptekaMyHealth", "ProAptekaAssort", "ASNA_EVENT16",
                           "ASNA_EVENT13", "ASNA_EVENT15", "ASNA_EVENT10", "ASNA_EVENT9", "ASNA_AP4", "ASNA_AP3",
                           "ASNA_AP2", "ASNA_AP1"})
        tr.execute(QStringLiteral("insert into PAINT_ITEMS (NUM, ITYPE, ID, OP, VAL, BACK_COLOR_IND) values (4390, 2, ?, '=', null, ?)"),
                   {QString::fromLatin1(id), colour++});
    tr.commit();
    kel::fb::Transaction ddl(att);
    ddl.execute(QStringLiteral("create index IX_BENCH_ITEMS_IVBAR on ITEMS (IVBARCODE)"));
    ddl.execute(QStringLiteral("create index IX_BENCH_ITEMS_ALT on ITEMS (ALT_IID)"));
    ddl.execute(QStringLiteral("create index IX_BENCH_MED_VBAR on MEDICINE (VBARCODE)"));
    ddl.execute(QStringLiteral("create index IX_BENCH_STOCK_MED on STOCK (MED_ID)"));
    ddl.commit();
    att.detach();
}

// The statement as the layer takes it: the query's named parameters become positional.
QString Positional(QString sql, int& count)
{
    count = int(sql.count(QStringLiteral(":vbar")));
    return sql.replace(QStringLiteral(":vbar"), QStringLiteral("?"));
}

int Benchmark(qint64 rows)
{
    QTemporaryDir tmp;
    if (!tmp.isValid())
        throw std::runtime_error("cannot create a temporary folder");
    UseTempEngine(tmp);
    const QString db = tmp.filePath(QStringLiteral("stock.fdb"));
    QElapsedTimer fill;
    fill.start();
    CreateDatabase(db, rows);
    print(QStringLiteral("stock rows in department 11: %1, filled in %2 ms").arg(rows).arg(fill.elapsed()));

    SetStorageRegFile(tmp.filePath(QStringLiteral("settings.reg")));
    glAppKey = QStringLiteral("KelPosBench");
    glProgID = pidPOS;
    int rc = 0;
    {
        QObject owner;
        auto* con = new TdmConnect(&owner);
        con->Connect->SetServer(QString());
        con->Connect->SetDatabase(db);
        con->Connect->SetUsername(QStringLiteral("SYSDBA"));
        con->Connect->Open();
        new TglParams(&owner);
        new TdmUsers(&owner);
        new TdmDeps(&owner);
        new TdmMed(&owner);
        new TdmPartners(&owner);
        new TdmMix(&owner);
        new TdmProps(&owner);

        auto att = kel::fb::Attachment::attach({.database = db, .user = QStringLiteral("SYSDBA")});
        auto frm = std::make_unique<TfrmStockPos>();
        frm->EnsureCreated();
        frm->resize(1100, 750);
        frm->SetDepID(11);
        frm->SetRefreshOnShow(true);

        // ---- the window opened: rows, model, first screen painted with the rules
        int shownRows = 0;
        auto windowOpen = [&] {
            QElapsedTimer t;
            t.start();
            frm->show();
            QApplication::processEvents();
            frm->Grid()->View()->viewport()->repaint();
            const double ms = double(t.nsecsElapsed()) / 1e6;
            shownRows = frm->qrMain->RecordCount();
            frm->hide();
            QApplication::processEvents();
            return ms;
        };
        windowOpen();   // warm-up; the list's statement as the window ran it
        const QString listSql = frm->qrMain->FinalSQL();
        quint64 cells = 0;
        int layerRows = 0;
        auto layerOpen = [&] {
            QElapsedTimer t;
            t.start();
            kel::fb::Transaction tr(att, kel::fb::TxOptions::readCommittedReadOnly());
            layerRows = LayerFetch(tr, listSql, {}, cells);
            tr.commit();
            return double(t.nsecsElapsed()) / 1e6;
        };
        layerOpen();
        std::vector<double> layerMs, windowMs;
        for (int i = 0; i < kRuns; ++i) {
            layerMs.push_back(layerOpen());
            windowMs.push_back(windowOpen());
        }
        if (shownRows != rows || layerRows != rows) {
            std::fprintf(stderr, "error: rows differ (window %d, layer %d, expected %lld)\n", shownRows, layerRows,
                         static_cast<long long>(rows));
            rc = 1;
        }
        print(QStringLiteral("-- opening the window over %1 rows").arg(rows));
        compare(QStringLiteral("layer fetch of the list's statement"), layerMs,
                QStringLiteral("window open, first screen painted"), windowMs, kRuns, kTarget);

        // ---- 500 lookups, one row each
        QStringList codes;
        for (int i = 0; i < kScans; ++i) {
            const qint64 k = (qint64(i) * 61) % rows;
            codes << (i % 2 ? QStringLiteral("46") + QString::number(k).rightJustified(11, u'0')
                            : QString::number(kIidBase + k));
        }
        std::vector<QString> statements(codes.size());
        auto windowScans = [&] {
            QElapsedTimer t;
            qint64 ns = 0;
            for (int i = 0; i < codes.size(); ++i) {
                t.start();
                const bool found = frm->FindBarCode(codes[i]);
                ns += t.nsecsElapsed();
                if (!found || frm->SourceDS()->RecordCount() != 1)
                    throw std::runtime_error("a lookup did not find its one row");
                statements[size_t(i)] = frm->qrMain->FinalSQL();
            }
            return double(ns) / 1e6;
        };
        int layerFound = 0;
        auto layerScans = [&] {
            QElapsedTimer t;
            t.start();
            kel::fb::Transaction tr(att, kel::fb::TxOptions::readCommittedReadOnly());
            layerFound = 0;
            for (int i = 0; i < codes.size(); ++i) {
                int params = 0;
                const QString sql = Positional(statements[size_t(i)], params);
                kel::fb::Params values;
                for (int p = 0; p < params; ++p)
                    values.push_back(codes[i]);
                layerFound += LayerFetch(tr, sql, values, cells);
            }
            tr.commit();
            return double(t.nsecsElapsed()) / 1e6;
        };
        windowScans();   // warm-up, and the statements each lookup ran
        std::vector<double> layerScanMs, windowScanMs;
        for (int i = 0; i < kRuns; ++i) {
            layerScanMs.push_back(layerScans());
            windowScanMs.push_back(windowScans());
        }
        if (layerFound != kScans) {
            std::fprintf(stderr, "error: the layer found %d rows for %d codes\n", layerFound, kScans);
            rc = 1;
        }
        print(QStringLiteral("-- %1 lookups through FindBarCode (%2 in-store codes, %3 maker barcodes)")
                  .arg(kScans).arg(kScans / 2).arg(kScans - kScans / 2));
        compare(QStringLiteral("layer: the same statements prepared and fetched"), layerScanMs,
                QStringLiteral("FindBarCode"), windowScanMs, kRuns, kTarget);
        print(QStringLiteral("FindBarCode: %1 ms a lookup").arg(best(windowScanMs) / kScans, 0, 'f', 2));
        frm.reset();

        // ---- the marketing rules on, every page scrolled
        // Each run starts the two modules afresh (their goods sets not read yet) and makes a new
        // window; the time runs from the show to the last page. "Colours" decides every row's
        // colours page by page as the grid's paint does (each visible cell's colours, the row's
        // images) without drawing pixels; "painted" scrolls the view and repaints each page.
        int marketingRules = 0, pages = 0, colouredCells = 0;
        auto marketingRun = [&](bool programmesOn, bool paint) {
            std::unique_ptr<TdmProApt> proApt;
            std::unique_ptr<TdmAsnaPaint> asna;
            if (programmesOn) {
                proApt = std::make_unique<TdmProApt>();
                asna = std::make_unique<TdmAsnaPaint>();
            }
            auto w = std::make_unique<TfrmStockPos>();
            w->EnsureCreated();
            w->resize(1100, 750);
            w->SetDepID(11);
            w->SetRefreshOnShow(true);
            QElapsedTimer t;
            t.start();
            w->show();
            QApplication::processEvents();
            QTableView* view = w->Grid()->View();
            view->viewport()->repaint();
            QScrollBar* bar = view->verticalScrollBar();
            const int step = std::max(1, bar->pageStep());
            pages = 1 + (bar->maximum() + step - 1) / step;
            if (paint) {
                for (int v = step; v < bar->maximum() + step; v += step) {
                    bar->setValue(std::min(v, bar->maximum()));
                    view->viewport()->repaint();
                }
            } else {
                TPaintGrid* paintGrid = w->frGrid->PaintGrid;
                TDataSet* ds = paintGrid->DataSet();
                const int columns = int(w->Grid()->Columns().VisibleInOrder().size());
                colouredCells = 0;
                for (int row = 0; row < ds->RecordCount(); ++row) {
                    const TDataSet::TViewRowScope scope(*ds, row);
                    TColor font = clWindowText, back = clWindow;
                    for (int c = 0; c < columns; ++c) {
                        paintGrid->CalcColors(font, back);
                        colouredCells += back != clWindow;
                    }
                    paintGrid->CalcImages();
                }
            }
            const double ms = double(t.nsecsElapsed()) / 1e6;
            if (w->qrMain->RecordCount() != rows)
                throw std::runtime_error("the window did not show every row");
            marketingRules = w->frGrid->PaintGrid->GlobalItems().Count();
            w.reset();
            TPaintGrid::ClearPopulateAllAgents();
            return ms;
        };
        marketingRun(true, false);   // warm-up
        if (marketingRules != 13 || colouredCells == 0) {
            std::fprintf(stderr, "error: %d marketing rules on (13 expected), %d coloured cells\n", marketingRules, colouredCells);
            rc = 1;
        }
        std::vector<double> layerListMs, coloursOnMs, coloursOffMs, paintOnMs, paintOffMs;
        for (int i = 0; i < kRuns; ++i) {
            layerListMs.push_back(layerOpen());
            coloursOnMs.push_back(marketingRun(true, false));
            coloursOffMs.push_back(marketingRun(false, false));
        }
        print(QStringLiteral("-- the window with the 4 ProApteka and 9 ASNA rules on (fresh modules each run): every "
                             "row's colours decided page by page, %1 pages").arg(pages));
        compare(QStringLiteral("layer fetch of the list's statement"), layerListMs,
                QStringLiteral("window open, every page's colours decided, rules on"), coloursOnMs, kRuns, kTarget);
        print(QStringLiteral("the same with the programmes off: %1 ms best of %2 (rules on: %3x of it)")
                  .arg(best(coloursOffMs), 0, 'f', 1).arg(kRuns).arg(best(coloursOnMs) / best(coloursOffMs), 0, 'f', 2));
        for (int i = 0; i < kRuns; ++i) {
            paintOnMs.push_back(marketingRun(true, true));
            paintOffMs.push_back(marketingRun(false, true));
        }
        print(QStringLiteral("-- the same window scrolled and painted page by page, %1 pages").arg(pages));
        print(QStringLiteral("rules on: %1 ms best of %2 (%3 ms a page; %4x the layer fetch)")
                  .arg(best(paintOnMs), 0, 'f', 1).arg(kRuns).arg(best(paintOnMs) / pages, 0, 'f', 2)
                  .arg(best(paintOnMs) / best(layerListMs), 0, 'f', 2));
        print(QStringLiteral("programmes off: %1 ms best of %2 (rules on: %3x of it)")
                  .arg(best(paintOffMs), 0, 'f', 1).arg(kRuns).arg(best(paintOnMs) / best(paintOffMs), 0, 'f', 2));

        att.detach();
        con->Connect->Close();
    }
    fb_shutdown(0, fb_shutrsn_app_stopped);
    return rc;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The department stock list and its lookups, against the layer's fetch"));
    parser.addHelpOption();
    const QCommandLineOption rowsOption(QStringLiteral("rows"), QStringLiteral("Stock rows (default 30000)."),
                                        QStringLiteral("N"), QStringLiteral("30000"));
    parser.addOption(rowsOption);
    parser.process(app);
    bool ok = false;
    const qint64 rows = parser.value(rowsOption).toLongLong(&ok);
    if (!ok || rows < kScans || rows > 1000000) {
        std::fprintf(stderr, "error: --rows wants a number from %d to 1000000\n", kScans);
        return 1;
    }
    try {
        kel::bench::printMachineLoad("before");
        const int rc = Benchmark(rows);
        kel::bench::printMachineLoad("after");
        return rc;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
    }
    return 1;
}
