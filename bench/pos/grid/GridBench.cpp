// What the grid frame costs when a list window opens a 100,000-row query: the rows fetched into
// the dataset, the model reset, the first screen painted (offscreen) with five highlighting
// rules deciding every row's colours and images, against the Firebird layer's bare fetch of the
// same rows (the baseline of bench_pos_dataset). Printed as well: a page-by-page scroll through
// every row, a title-click sort of all rows, and appends to a memory table at two sizes (the
// time per row stays flat when each append costs the same).
//   bench_pos_grid [--rows N]     (default 100000; a fresh embedded database in a temporary folder)
#include "MachineLoad.h"
#include "pos/GoodsTable.h"

#include "fb/EngineRoot.h"
#include "foundation/AppGlobals.h"
#include "foundation/db/IBCQueryEx.h"
#include "foundation/db/MemTable.h"
#include "foundation/forms/FrmBase.h"
#include "uiframework/grid/GridExFrame.h"
#include "uiframework/highlight/PaintGrid.h"
#include "uiframework/highlight/PaintItem.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QHeaderView>
#include <QScrollBar>
#include <QTemporaryDir>

#include <ibase.h>

#include <cstdio>
#include <stdexcept>

namespace {

using namespace kel::bench;
using namespace kel::pos;

constexpr int kRuns = 3;
constexpr double kTarget = 1.5;

// Five rules over the row's values, two of them with pictures.
void AddRules(TPaintGrid& g, TPaintItemList& items)
{
    auto add = [&](const char* op, const char* value, const char* field, TColor font, TColor back, int image) {
        TPaintItem* r = items.Add(TFieldItem::CreateDef(&g, QString::fromLatin1(op), QString::fromUtf8(value),
                                                        QString::fromLatin1(field)));
        if (font != clWindowText)
            r->SetFontColor(font);
        if (back != clWindow)
            r->SetBackColor(back);
        r->SetImageIndex(image);
    };
    add(">", "9000", "PRICE", clRed, clWindow, -1);
    add("<", "5", "QTTY", clWindowText, clYellow, 2);
    add("=", "Но-шпа форте", "NAME", clBlue, clWindow, -1);
    add(">=", "45", "QTTY", clWindowText, clLime, 5);
    add("<", "100", "PRICE", clGreen, clWindow, -1);
}

struct Timed {
    double ms = 0;
    int rows = 0;
};

int Benchmark(qint64 rows)
{
    QTemporaryDir tmp;
    const QString db = prepareGoodsDatabase(tmp, rows);
    SetStorageRegFile(tmp.filePath(QStringLiteral("settings.reg")));
    glAppKey = QStringLiteral("POS");


    int rc = 0;
    {
        auto att = kel::fb::Attachment::attach({.database = db, .user = QStringLiteral("SYSDBA")});
        TIBCConnection con;
        con.SetDatabase(db);
        con.SetUsername(QStringLiteral("SYSDBA"));
        con.Open();
        TIBCTransaction tr;
        tr.SetIsolationLevel(iblReadOnlyReadCommitted);
        tr.SetDefaultConnection(&con);
        TfrmBase form;
        form.setObjectName(QStringLiteral("frmGridBench"));
        form.resize(1000, 700);
        auto* q = new TIBCQueryEx(&form);
        q->setObjectName(QStringLiteral("qrGoods"));
        q->SetConnection(&con);
        q->SetTransaction(&tr);
        q->SetSQL(QString::fromLatin1(kGoodsSelect));
        q->Prepare();
        q->FieldByName(u"PRICE")->SetDisplayFormat(QStringLiteral("#,##0.00"));
        q->FieldByName(u"TS")->SetDisplayFormat(QStringLiteral("dd.mm.yyyy hh:nn"));
        auto* fr = new TfrGridEx(&form);
        form.setCentralWidget(fr);
        fr->PaintGrid->OnPopulateTopItems = [](TPaintGrid& g, TPaintItemList& items) { AddRules(g, items); };
        fr->SetAutoOpenDS(false);
        fr->SetDS(q);
        form.show();
        QApplication::processEvents();
        QTableView* view = fr->Grid->View();

        // The frame's open: rows, model, the first screen painted with the rules.
        auto frameOpen = [&] {
            q->Close();
            QElapsedTimer t;
            t.start();
            fr->OpenDS();
            view->viewport()->repaint();
            return Timed{double(t.nsecsElapsed()) / 1e6, q->RecordCount()};
        };
        layerRun(att);   // warm-up
        frameOpen();
        std::vector<double> layerMs, frameMs;
        Sum layerSum;
        int frameRows = 0;
        for (int i = 0; i < kRuns; ++i) {
            layerMs.push_back(timeMs([&] { return layerRun(att); }, layerSum));
            const Timed t = frameOpen();
            frameMs.push_back(t.ms);
            frameRows = t.rows;
        }
        if (frameRows != rows || layerSum.cells != std::uint64_t(rows) * 5 || !fr->FindImageCol()) {
            std::fprintf(stderr, "error: rows differ (frame %d, layer cells %llu, expected %lld) or no image column\n",
                         frameRows, static_cast<unsigned long long>(layerSum.cells), static_cast<long long>(rows));
            rc = 1;
        } else {
            compare(QStringLiteral("bare fetch (kel_fb)"), layerMs, QStringLiteral("grid frame open, first screen painted"),
                    frameMs, QStringLiteral("frame/bare"), kTarget, kRuns);
        }

        // Page by page through every row, each page painted.
        {
            QScrollBar* bar = view->verticalScrollBar();
            bar->setValue(0);
            QElapsedTimer t;
            t.start();
            int pages = 0;
            for (int v = 0; v <= bar->maximum(); v += std::max(1, bar->pageStep())) {
                bar->setValue(v);
                view->viewport()->repaint();
                ++pages;
            }
            const double ms = double(t.nsecsElapsed()) / 1e6;
            print(QStringLiteral("scroll page by page: %1 pages in %2 ms (%3 ms a page)")
                      .arg(pages).arg(ms, 0, 'f', 1).arg(ms / std::max(1, pages), 0, 'f', 3));
        }
        // A title click: the sort of every row and the repaint.
        {
            const int nameId = fr->Grid->Columns().ColumnByField(QStringLiteral("NAME"))->ID();
            QElapsedTimer t;
            t.start();
            emit view->horizontalHeader()->sectionClicked(nameId);
            view->viewport()->repaint();
            const double ms = double(t.nsecsElapsed()) / 1e6;
            print(QStringLiteral("title-click sort by NAME: %1 ms (order %2)").arg(ms, 0, 'f', 1).arg(q->IndexFieldNames()));
        }
        fr->SetDS(nullptr);
        q->Close();
        con.Close();
        att.detach();
    }
    // Appends to a memory table bound to the grid: the cost of one append at two table sizes.
    {
        auto perRow = [](int n) {
            TMemTable t;
            t.AddField(QStringLiteral("ID"), ftInteger);
            t.AddField(QStringLiteral("NAME"), ftString, 40);
            t.Open();
            TDBGridEh grid;
            grid.SetDataSet(&t);
            QElapsedTimer timer;
            timer.start();
            for (int i = 0; i < n; ++i)
                t.AppendRecord({i, QStringLiteral("Товар")});
            return double(timer.nsecsElapsed()) / 1e3 / n;
        };
        const double small = perRow(int(rows / 10)), large = perRow(int(rows));
        print(QStringLiteral("memory table append: %1 us a row at %2 rows, %3 us a row at %4 rows")
                  .arg(small, 0, 'f', 2).arg(rows / 10).arg(large, 0, 'f', 2).arg(rows));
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
    parser.setApplicationDescription(QStringLiteral("A query opened into the grid frame, against the bare fetch"));
    parser.addHelpOption();
    const QCommandLineOption rowsOption(QStringLiteral("rows"), QStringLiteral("Rows in the table (default 100000)."),
                                        QStringLiteral("N"), QStringLiteral("100000"));
    parser.addOption(rowsOption);
    parser.process(app);
    bool ok = false;
    const qint64 rows = parser.value(rowsOption).toLongLong(&ok);
    if (!ok || rows < 10 || rows > 10000000) {
        std::fprintf(stderr, "error: --rows wants a number from 10 to 10000000\n");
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
