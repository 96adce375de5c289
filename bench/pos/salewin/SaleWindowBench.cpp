// What a scan costs in the sale window: the demo pharmacy with 50,000 more goods in stock, a
// bill of 30 lines, then 200 scans of those goods through the window's scanner action (the
// scanner module reads each code from the scan bus's key messages, offscreen), each until its
// line is the current one and the line grid is painted. Baseline in the same run: the scan's own
// database work on the Firebird layer alone, with the window's own statements: the stock lookup
// of the code, PR_KM_BILLITEM raising the line by a pack (committed), the bill and its lines read
// again (every field of every row). Measured and baseline take turns, scan by scan. Prints the
// medians, the 95th percentiles and the ratio of the medians (target: within 1.5x).
//   taskset -c 6,7 ./build/bench/pos/salewin/bench_pos_salewin
// The sale module runs over the sale tests' fixture (its embedded databases, the scriptable
// register): the benchmark is one test of that fixture, run by hand, not by ctest.
#include "MachineLoad.h"
#include "pos/QueryBench.h"
#include "SaleWindowScanFixture.h"

#include "fb/Attachment.h"
#include "fb/Result.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "foundation/CodeFunc.h"
#include "foundation/scanner/DmScanner.h"
#include "goods/StockPos.h"
#include "scanbus/ScanKeyMessage.h"
#include "uiframework/grid/DBGridEh.h"

#include <QAbstractItemView>
#include <QTableView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace kel::pos::test {
namespace {

using namespace kel::bench;

constexpr int kGoods = 50000;
constexpr int kBillLines = 30;
constexpr int kScans = 200;
constexpr double kTarget = 1.5;
constexpr qint64 kIidBase = 210000000000LL;   // in-store codes clear of the fixture's parties

double msSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

// Every field of every row of the statement; the non-null cells read.
quint64 FetchAll(kel::fb::Transaction& tr, const LayerStatement& s)
{
    quint64 cells = 0;
    LayerFetch(tr, s.sql, s.params, cells);
    return cells;
}

class SaleWindowBench : public SaleWindowScanFixture {
protected:
    // 50,000 goods of one pack each kind, 10,000 packs each in department 11.
    void addGoods()
    {
        execServer(QStringLiteral(R"(execute block as
declare variable i integer = 0;
begin
  while (i < %1) do
  begin
    insert into MEDICINE (MED_ID, MED_NAME, VENDOR_ID, KIND_ID, TK_ID)
      values (100000 + :i, 'Товар для замера ' || :i, 1, 71, 72);
    insert into ITEMS (IID, MED_ID, PART_ID, HAS_TAGS, DIVISOR, RPRICE, NDS, VALID_DATE, BAD)
      values (%2 + :i, 100000 + :i, 3221, 0, 1, 10 + mod(:i, 500), 10, '2029-12-31', 0);
    insert into STOCK (DEP_ID, IID, MED_ID, QTTY) values (11, %2 + :i, 100000 + :i, 10000);
    i = i + 1;
  end
end)")
                       .arg(kGoods)
                       .arg(kIidBase));
        // The pharmacy database's own indexes of the codes the lookups search.
        execServer(QStringLiteral("create index IX_BENCH_ITEMS_IVBAR on ITEMS (IVBARCODE)"));
        execServer(QStringLiteral("create index IX_BENCH_ITEMS_ALT on ITEMS (ALT_IID)"));
        execServer(QStringLiteral("create index IX_BENCH_MED_VBAR on MEDICINE (VBARCODE)"));
        execServer(QStringLiteral("create index IX_BENCH_STOCK_MED on STOCK (MED_ID)"));
    }
    static QString Code(int i) { return Ean13(QString::number(kIidBase + qint64(i) * 1000)); }
};

TEST_F(SaleWindowBench, ScansThroughTheScannerAction)
{
    kel::bench::printMachineLoad("before");
    addGoods();
    restart();
    // The bill of 30 lines.
    for (int i = 0; i < kBillLines; ++i)
        ASSERT_EQ(scan(Code(i)), QString()) << i;
    ASSERT_EQ(window->qrItems->RecordCount(), kBillLines);
    window->qrItems->CheckBrowseMode();

    // The window's statements as it runs them for one scan.
    TfrmStockPos* stock = window->StockChoice();
    auto att = kel::fb::Attachment::attach(kel::fb::ConnectParams{server->path(), QStringLiteral("SYSDBA")});
    kel::fb::Transaction read(att, kel::fb::TxOptions::readCommittedReadOnly());
    QStringList inputs;
    {
        auto rs = read.query(QStringLiteral("select trim(p.RDB$PARAMETER_NAME) from RDB$PROCEDURE_PARAMETERS p "
                                            "where p.RDB$PROCEDURE_NAME = 'PR_KM_BILLITEM' and p.RDB$PARAMETER_TYPE = 0 "
                                            "order by p.RDB$PARAMETER_NUMBER"));
        for (int i = 0; i < rs.size(); ++i)
            inputs << rs[i][0].asString();
    }
    QString exec = QStringLiteral("execute procedure PR_KM_BILLITEM(");
    for (int i = 0; i < inputs.size(); ++i)
        exec += i ? QStringLiteral(", ?") : QStringLiteral("?");
    exec += u')';
    kel::fb::Statement execStmt(read, exec);   // prepared once, as the update procedure is
    const qint64 doc = window->DocID();

    const QList<kel::ScanKeyMessage> none;
    std::vector<double> measured, baseline;
    quint64 cells = 0;
    for (int n = 0; n < kScans; ++n) {
        const int i = n % kBillLines;
        const qint64 iid = kIidBase + qint64(i) * 1000;

        // The window: the scan's key messages through the scanner action, the line current and
        // the grid painted.
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_TRUE(dmScanner->TakeKeyMessages(window, kel::ScanKeysForCode(Code(i))));
        ASSERT_EQ(window->qrItems->FBN(u"IID")->AsLargeInt(), iid);
        window->frGrid->Grid->View()->viewport()->repaint();
        measured.push_back(msSince(t0));
        if (!shown.isEmpty()) {
            ADD_FAILURE() << shown.join(u'|').toStdString();
            return;
        }

        // The same work on the layer alone.
        const int num = window->qrItems->FBN(u"NUM")->AsInteger();
        const int qtty = window->qrItems->FBN(u"QTTY")->AsInteger();
        const LayerStatement lookup = StatementOf(*stock->qrMain);
        const LayerStatement bill = StatementOf(*window->qrBill);
        const LayerStatement items = StatementOf(*window->qrItems);
        const auto t1 = std::chrono::steady_clock::now();
        {
            kel::fb::Transaction lookupTr(att, kel::fb::TxOptions::readCommittedReadOnly());
            cells += FetchAll(lookupTr, lookup);
            lookupTr.commit();
        }
        {
            kel::fb::Params values;
            for (const QString& name : inputs) {
                if (name == u"UKIND") values.push_back(0);
                else if (name == u"DOC_ID" || name == u"OLD_DOC_ID") values.push_back((long long)doc);
                else if (name == u"IID") values.push_back((long long)iid);
                else if (name == u"QTTY" || name == u"IQTTY") values.push_back(qtty + 1);
                else if (name == u"RQTTY" || name == u"OLD_RQTTY") values.push_back(0);
                else if (name == u"OLD_NUM" || name == u"NUM") values.push_back(num);
                else if (name == u"OLD_QTTY" || name == u"OLD_IQTTY") values.push_back(qtty);
                else values.push_back(kel::fb::Value());
            }
            kel::fb::Transaction write(att);
            execStmt.execute(write, values);
            write.commit();
        }
        {
            kel::fb::Transaction reread(att, kel::fb::TxOptions::readCommittedReadOnly());
            cells += FetchAll(reread, bill);
            cells += FetchAll(reread, items);
            reread.commit();
        }
        baseline.push_back(msSince(t1));
        // The window's rows follow what the baseline wrote.
        window->RefreshBill(num);
    }
    read.commit();
    att.detach();

    const double mMed = percentile(measured, 0.5), bMed = percentile(baseline, 0.5);
    print(QStringLiteral("goods in stock: %1 + the demo's; bill lines: %2; scans: %3 (cells read by the baseline: %4)")
              .arg(kGoods).arg(kBillLines).arg(kScans).arg(cells));
    print(QStringLiteral("baseline (layer alone): median %1 ms, 95th percentile %2 ms")
              .arg(bMed, 0, 'f', 2).arg(percentile(baseline, 0.95), 0, 'f', 2));
    print(QStringLiteral("scan through the window: median %1 ms, 95th percentile %2 ms")
              .arg(mMed, 0, 'f', 2).arg(percentile(measured, 0.95), 0, 'f', 2));
    print(QStringLiteral("ratio of the medians: %1 (target within %2x: %3)")
              .arg(mMed / bMed, 0, 'f', 2)
              .arg(kTarget, 0, 'f', 2)
              .arg(mMed / bMed <= kTarget ? QStringLiteral("met") : QStringLiteral("NOT met")));
    kel::bench::printMachineLoad("after");
}

} // namespace
} // namespace kel::pos::test
