// What the chain's stock, the whole catalogue and the pre-order price list cost to open: each
// window's list read again and shown offscreen (rows fetched, model, first screen painted),
// against the same statement with the same parameters fetched by the Firebird layer alone in the
// same run (prepared, executed, every field of every row read). Best of three each; target:
// within 1.5x.
//   - "Запасы аптек сети" over NET_STOCK of 100,000 rows with "*" (a pharmacy node);
//   - the office node's statement over 100,000 live stock rows with "*";
//   - "Все товары" over 50,000 goods that all match the one word searched;
//   - "Прайс-лист предзаказа" over a price list of 50,000 positions.
//   bench_pos_netstock [--rows N]   (default 100000 stock rows; the goods and the price list are
//                                    half of it; a fresh embedded database in a temporary folder)
#include "MachineLoad.h"
#include "pos/QueryBench.h"

#include "goods/CliPriceList.h"
#include "goods/Deficit.h"
#include "goods/NetStock.h"

#include "fb/Attachment.h"
#include "fb/EngineRoot.h"
#include "fb/Result.h"
#include "fb/Transaction.h"
#include "fbscript/ScriptRunner.h"
#include "foundation/AppGlobals.h"
#include "foundation/KelConst.h"
#include "foundation/db/Connect.h"
#include "foundation/db/IBCParams.h"
#include "foundation/db/Variants.h"
#include "foundation/dict/DepsDM.h"
#include "foundation/dict/MedDM.h"
#include "foundation/dict/MixDM.h"
#include "foundation/dict/PartnersDM.h"
#include "foundation/forms/FrmStorage.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/logon/ParamDM.h"
#include "foundation/logon/UserDM.h"
#include "uiframework/grid/DBGridEh.h"
#include "uiframework/grid/GridExFrame.h"
#include "uiframework/props/PropsDM.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QTableView>
#include <QTemporaryDir>

#include <ibase.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using namespace kel::pos;
using namespace kel::bench;

constexpr int kRuns = 3;
constexpr double kTarget = 1.5;
constexpr int kNodes = 20;
constexpr qint64 kIidBase = 220000000000;   // in-store codes clear of the fixture's parties
const QString kWord = QStringLiteral("таблетки");

// The pharmacy's tables from the test schema; twenty pharmacies with a department each; goods
// whose names all hold the searched word; the chain's snapshot and the live stock of that many
// rows spread over the pharmacies; a pre-order price list of half as many positions.
void CreateDatabase(const QString& path, qint64 rows)
{
    auto att = kel::fb::Attachment::create({.database = path, .user = QStringLiteral("SYSDBA")});
    {
        kel::fb::ScriptRunner runner(att);
        for (const char* script : {"00-organization", "11-pos-forms", "12-pos-logon", "15-pos-paint", "21-pos-props",
                                   "22-print-forms", "30a-pos-goods-stock", "33d-pos-goods-deplist", "34a-pos-goods-netstock",
                                   "34b-pos-goods-cliorders"})
            runner.runFile(QStringLiteral(KEL_TESTDB_DIR "/%1.sql").arg(QString::fromLatin1(script)));
    }
    const qint64 goods = std::max<qint64>(1, rows / 2);
    kel::fb::Transaction tr(att);
    tr.execute(QStringLiteral("delete from NET_STOCK"));
    tr.execute(QStringLiteral("delete from STOCK"));
    tr.execute(QStringLiteral("delete from CLI_PRICE"));
    tr.execute(QStringLiteral("update MEDICINE set ISGROUP = 1"));
    tr.execute(QStringLiteral(R"(execute block as
  declare i integer = 0;
  declare n integer;
begin
  while (i < %1) do
  begin
    n = 5001 + :i;
    update or insert into NODES (NODE_ID, NODE_NAME, ISKKM) values (:n, 'Аптека сети ' || :i, 0) matching (NODE_ID);
    update or insert into PARTNERS (PARTNER_ID, PARTNER_NAME, PARTNERTYPE, FADDR, CONTACT)
      values (:n, 'Аптека сети ' || :i, 0, 'ул. Лесная, ' || :i, '8(846)300-00-' || lpad(:i, 2, '0')) matching (PARTNER_ID);
    update or insert into DEPARTMENT (DEP_ID, DEP_NAME, NODE_ID, FIRM_ID, FINISHED)
      values (:n, 'Зал ' || :i, :n, 1 + mod(:i, 2), 0) matching (DEP_ID);
    i = i + 1;
  end
  i = 0;
  while (i < %2) do
  begin
    insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, COUNTRY_ID, KIND_ID, INTER_ID, TK_ID, DISTRIBUTOR_ID, BRAND_ID, ISGROUP)
      values (200000 + :i,
        decode(mod(:i, 5), 0, 'Анальгин таблетки 500 мг №', 1, 'Аспирин Кардио таблетки 100 мг №',
               2, 'Но-шпа форте таблетки №', 3, 'Цитрамон П таблетки №', 'Парацетамол таблетки 200 мг №') || :i,
        1 + mod(:i, 2), 1 + mod(:i, 2), 71, 1, 72, 1, 1, 0);
    i = i + 1;
  end
end)")
                   .arg(kNodes)
                   .arg(goods));
    // One party per stock row: the snapshot holds it at one pharmacy, the live stock at that
    // pharmacy's department; every other party was delivered to department 5001.
    tr.execute(QStringLiteral(R"(execute block as
  declare i integer = 0;
  declare n integer;
begin
  while (i < %1) do
  begin
    n = 5001 + mod(:i, %3);
    insert into ITEMS (IID, MED_ID, PART_ID, DIVISOR, QTTY, RPRICE, SPRICE, SALLPRICE, NDS, VALID_DATE, PART_CLOSEDATE)
      values (%2 + :i, 200000 + mod(:i, %4), 4101 + mod(:i, 2), 1 + mod(:i, 3) * 5, 10 + mod(:i, 50),
        mod(:i * 7919, 100000) * 0.01 + 1, mod(:i * 7919, 100000) * 0.007, iif(mod(:i, 50) = 0, 0, mod(:i * 7919, 100000) * 0.008),
        10, dateadd(day, mod(:i, 900), date '2026-01-01'), dateadd(day, -mod(:i, 400), date '2026-06-01'));
    insert into NET_STOCK (NODE_ID, IID, MED_ID, SUPPLIER_ID, SUPPLYDATE, SUPPLYQTTY, QTTY, DIVISOR, RPRICE, SPRICE,
        SALLPRICE, STOCKDATE, VALID_DATE)
      values (:n, %2 + :i, 200000 + mod(:i, %4), 4101, dateadd(day, -mod(:i, 400), date '2026-06-01'), 10 + mod(:i, 50),
        1 + mod(:i, 40), 1 + mod(:i, 3) * 5, mod(:i * 7919, 100000) * 0.01 + 1, mod(:i * 7919, 100000) * 0.007,
        iif(mod(:i, 50) = 0, 0, mod(:i * 7919, 100000) * 0.008), timestamp '2026-11-01 12:00:00',
        dateadd(day, mod(:i, 900), date '2026-01-01'));
    insert into STOCK (DEP_ID, IID, MED_ID, QTTY, STOCKDATE)
      values (:n, %2 + :i, 200000 + mod(:i, %4), 1 + mod(:i, 40), timestamp '2026-11-01 12:00:00');
    if (mod(:i, 2) = 0) then
      insert into DEP_SUPPLY (DEP_ID, IID) values (5001, %2 + :i);
    i = i + 1;
  end
  insert into PLIST (PLID, PL_NAME, PL_KIND) values (5001, 'Прайс поставщика', 1);
  i = 0;
  while (i < %4) do
  begin
    insert into CLI_PRICE (PLID, NUM, PLDATE, MED_ID, SPRICE, RPRICE, VALID_DATE, SHORT_VALID, PLQTTY, PACKQTTY, MINQTTY)
      values (5001, :i + 1, timestamp '2026-11-01 08:00:00', 200000 + :i, mod(:i * 7919, 100000) * 0.007,
        mod(:i * 7919, 100000) * 0.01 + 1, dateadd(day, mod(:i, 900), date '2026-01-01'), iif(mod(:i, 30) = 0, 1, 0),
        100, 1 + mod(:i, 10), 1);
    i = i + 1;
  end
end)")
                   .arg(rows)
                   .arg(kIidBase)
                   .arg(kNodes)
                   .arg(goods));
    tr.execute(QStringLiteral("update ORGANIZATION set CLI_PRICE_TIME = timestamp '2026-11-01 08:00:00'"));
    tr.commit();
    kel::fb::Transaction ddl(att);
    ddl.execute(QStringLiteral("create index IX_BENCH_STOCK_MED on STOCK (MED_ID)"));
    ddl.execute(QStringLiteral("create index IX_BENCH_NET_STOCK_MED on NET_STOCK (MED_ID)"));
    ddl.execute(QStringLiteral("create index IX_BENCH_ITEMS_MED on ITEMS (MED_ID)"));
    ddl.commit();
    att.detach();
}

// One window: its list read again and the first screen painted, against the layer's fetch of
// the statement it ran; false when the ratio misses the target or the rows differ.
bool Measure(const QString& title, kel::fb::Attachment& att, TfrmReport* w, qint64 expectedRows,
             const std::function<void()>& reopen)
{
    int shownRows = 0;
    auto windowOpen = [&] {
        QElapsedTimer t;
        t.start();
        reopen();
        QApplication::processEvents();
        w->Grid()->View()->viewport()->repaint();
        const double ms = double(t.nsecsElapsed()) / 1e6;
        shownRows = w->qrMain->RecordCount();
        return ms;
    };
    windowOpen();   // warm-up; the statement as the window ran it
    const LayerStatement stmt = StatementOf(*w->qrMain);
    quint64 cells = 0;
    int layerRows = 0;
    auto layerOpen = [&] {
        QElapsedTimer t;
        t.start();
        kel::fb::Transaction tr(att, kel::fb::TxOptions::readCommittedReadOnly());
        layerRows = LayerFetch(tr, stmt.sql, stmt.params, cells);
        tr.commit();
        return double(t.nsecsElapsed()) / 1e6;
    };
    layerOpen();
    std::vector<double> layerMs, windowMs;
    for (int i = 0; i < kRuns; ++i) {
        layerMs.push_back(layerOpen());
        windowMs.push_back(windowOpen());
    }
    print(QStringLiteral("-- %1: %2 rows").arg(title).arg(shownRows));
    bool ok = compare(QStringLiteral("layer fetch of the window's statement"), layerMs,
                      QStringLiteral("window: list read again, first screen painted"), windowMs, kRuns, kTarget);
    if (shownRows != expectedRows || layerRows != expectedRows) {
        std::fprintf(stderr, "error: rows differ (window %d, layer %d, expected %lld)\n", shownRows, layerRows,
                     static_cast<long long>(expectedRows));
        ok = false;
    }
    return ok;
}

int Benchmark(qint64 rows)
{
    QTemporaryDir tmp;
    if (!tmp.isValid())
        throw std::runtime_error("cannot create a temporary folder");
    UseTempEngine(tmp);
    const QString db = tmp.filePath(QStringLiteral("netstock.fdb"));
    QElapsedTimer fill;
    fill.start();
    CreateDatabase(db, rows);
    const qint64 goods = std::max<qint64>(1, rows / 2);
    print(QStringLiteral("stock rows: %1 over %2 pharmacies, goods and price-list positions: %3, filled in %4 ms")
              .arg(rows).arg(kNodes).arg(goods).arg(fill.elapsed()));

    SetStorageRegFile(tmp.filePath(QStringLiteral("settings.reg")));
    glAppKey = QStringLiteral("KelPosBench");
    glProgID = pidPOS;
    glAppPrintRoot = QStringLiteral("POS");
    int rc = 0;
    // A question or warning would wait for a hand: it is printed and fails the run instead.
    SetMessageBoxHook([&rc](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons, QMessageBox::StandardButton) {
        std::fprintf(stderr, "error: a message box: %s\n", text.toUtf8().constData());
        rc = 1;
        return QMessageBox::Ok;
    });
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

        for (const bool office : {false, true}) {
            glIsOffice = office;
            auto* w = CreateForm<TfrmNetStock>();
            w->resize(1100, 750);
            w->SetSearchText(QStringLiteral("*"));
            w->show();
            QApplication::processEvents();
            if (!Measure(office ? QStringLiteral("\"Запасы аптек сети\" at the office: live stock, \"*\"")
                                : QStringLiteral("\"Запасы аптек сети\" at a pharmacy: NET_STOCK, \"*\""),
                         att, w, rows, [w] { w->RefreshRep(); }))
                rc = 1;
            delete w;
        }
        glIsOffice = false;

        {
            auto* w = CreateForm<TfrmDeficit>();
            w->resize(1100, 750);
            w->SetDepID(5001);
            w->SetSearch(kWord);
            w->show();
            QApplication::processEvents();
            if (!Measure(QStringLiteral("\"Все товары\": \"%1\" matching every goods").arg(kWord), att, w, goods, [w] {
                    w->qrMain->Close();
                    w->frGrid->OpenDS();
                }))
                rc = 1;
            delete w;
        }
        {
            auto* w = CreateForm<TfrmCliPriceList>();
            w->resize(1100, 750);
            w->show();
            QApplication::processEvents();
            if (!Measure(QStringLiteral("\"Прайс-лист предзаказа\""), att, w, goods, [w] { w->RefreshRep(); }))
                rc = 1;
            delete w;
        }
        att.detach();
        con->Connect->Close();
    }
    SetMessageBoxHook({});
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
    parser.setApplicationDescription(
        QStringLiteral("The chain's stock, all goods and the pre-order price list opened, against the layer's fetch"));
    parser.addHelpOption();
    const QCommandLineOption rowsOption(QStringLiteral("rows"), QStringLiteral("Stock rows (default 100000)."),
                                        QStringLiteral("N"), QStringLiteral("100000"));
    parser.addOption(rowsOption);
    parser.process(app);
    bool ok = false;
    const qint64 rows = parser.value(rowsOption).toLongLong(&ok);
    if (!ok || rows < 2 || rows > 1000000) {
        std::fprintf(stderr, "error: --rows wants a number from 2 to 1000000\n");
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
