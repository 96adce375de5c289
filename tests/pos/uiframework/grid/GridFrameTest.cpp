// The grid frame's binding, selection, walks, layout storage, keys and timer.
#include "../../foundation/db/EmbeddedConnect.h"
#include "uiframework/grid/GridExFrame.h"

#include "foundation/AppGlobals.h"
#include "foundation/KelExcept.h"
#include "foundation/db/Connect.h"
#include "foundation/db/IBCQueryEx.h"
#include "foundation/db/MemTable.h"
#include "foundation/forms/FrmBase.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/forms/ProgressBox.h"
#include "registry/RegStore.h"
#include "uiframework/filter/SortGrid.h"
#include "uiframework/highlight/PaintGrid.h"
#include "uiframework/highlight/PaintItem.h"
#include "clock/Clock.h"

#include <QPainter>

#include "TestDatabase.h"
#include "fb/Transaction.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace kel;
using namespace kel::pos;

namespace {

// Questions answered by the test and recorded.
struct Asked {
    QStringList texts;
    QMessageBox::StandardButton answer = QMessageBox::Yes;
    Asked()
    {
        // The hook points into this object, which must therefore stay in place until the
        // destructor clears it. The answer is looked up at each question, so a test may switch
        // from No to Yes halfway.
        SetMessageBoxHook([this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons,
                                 QMessageBox::StandardButton) {
            texts << text;
            return answer;
        });
    }
    ~Asked() { SetMessageBoxHook({}); }
};

// What reaches the application's handler from slots bound to data.
struct Reported {
    QStringList texts;
    Reported()
    {
        SetDataErrorHandler([this](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& ex) {
                texts << QString::fromUtf8(ex.what());
            }
        });
    }
    ~Reported() { SetDataErrorHandler({}); }
};

class TestFrame : public TfrGridEx {
public:
    using TfrGridEx::TfrGridEx;
    using TfrGridEx::GridKeyPress;
    using TfrGridEx::OnFormEvent;
};

// A window with the frame over a goods table of n rows: ID 1..n, NAME "Товар <id>".
struct Host {
    std::unique_ptr<TfrmBase> form = std::make_unique<TfrmBase>();
    TMemTable* ds;
    TestFrame* fr;

    // With bind set to false the frame gets its key fields but no dataset, so a test can first
    // install handlers of its own, hide fields or set a layout version. Rows are added before the
    // binding either way; row 3, for example, is priced Money::fromUnits(30).
    explicit Host(int rows = 5, bool bind = true)
    {
        form->setObjectName(QStringLiteral("frmGridFrameTest"));
        ds = new TMemTable(form.get());
        ds->setObjectName(QStringLiteral("mtGoods"));
        ds->AddField(QStringLiteral("ID"), ftInteger);
        ds->AddField(QStringLiteral("NAME"), ftString, 40)->SetDisplayLabel(QStringLiteral("Название"));
        ds->AddField(QStringLiteral("PRICE"), ftBCD);
        ds->Open();
        for (int i = 1; i <= rows; ++i)
            ds->AppendRecord({i, QStringLiteral("Товар %1").arg(i), VarFromMoney(Money::fromUnits(i * 10))});
        ds->First();
        fr = new TestFrame(form.get());
        form->setCentralWidget(fr);
        form->resize(600, 400);
        fr->SetKeyFields(QStringLiteral("ID"));
        if (bind)
            fr->SetDS(ds);
    }
    // Adds to the selection by moving the dataset from id to id, so the current row afterwards is
    // the last one listed. Tests that care where a walk starts call Locate after this.
    void Select(std::initializer_list<int> ids)
    {
        for (int id : ids) {
            ASSERT_TRUE(ds->Locate(QStringLiteral("ID"), id));
            fr->Grid->SelectedRows().SetCurrentRowSelected(true);
        }
    }
    QList<int> SelectedIds()
    {
        QList<int> r;
        fr->SelectedCount();
        for (int i = 0; i < fr->Grid->SelectedRows().Count(); ++i)
            r << ds->RowOfBookmark(fr->Grid->SelectedRows().Items(i)) + 1;
        return r;
    }
    // Reads the key of each selected row by visiting its bookmark, then returns to the row that
    // was current. The sort makes the result independent of the order of selection and of the
    // dataset's sort, so tests can compare it with a fixed list.
    QList<int> SelectedKeys()
    {
        QList<int> r;
        const TBookmark here = ds->GetBookmark();
        fr->SelectedCount();
        for (int i = 0; i < fr->Grid->SelectedRows().Count(); ++i) {
            ds->GotoBookmark(fr->Grid->SelectedRows().Items(i));
            r << ds->FBN(u"ID")->AsInteger();
        }
        ds->GotoBookmark(here);
        std::sort(r.begin(), r.end());
        return r;
    }
};

class GridFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        glAppKey = QStringLiteral("POS");
        // Layouts and search scopes are written to stored settings that outlive a window. Removing
        // the whole branch before each test keeps a width saved by one test from being restored in
        // the next.
        kel::RegStore(kel::RegFile{StorageRegFile()}).deleteKey(QStringLiteral("\\Software\\KEL"));
    }
};

// ---------------------------------------------------------------- binding

TEST_F(GridFrame, RebindingPutsBackEveryHandlerOfThePreviousDataSetAsItWas)
{
    Host h(3, false);
    // The address of this static serves as the identity of the test's handlers: SameCode compares
    // it, since two lambdas cannot be compared with each other. Being static, it keeps that
    // address for the whole test.
    static const char own = 0;
    int ownScrolls = 0, ownOpens = 0;
    h.ds->AfterScroll = TDataSetNotifyEvent([&](TDataSet&) { ++ownScrolls; }, &own);
    h.ds->AfterOpen = TDataSetNotifyEvent([&](TDataSet&) { ++ownOpens; }, &own);
    h.fr->SetDS(h.ds);
    EXPECT_EQ(ownScrolls, 1);   // binding ends with one after-scroll for the current record
    ownScrolls = 0;
    EXPECT_TRUE(h.ds->AfterScroll.SameCode(TfrGridEx::AfterScrollCode));
    EXPECT_TRUE(h.ds->BeforeOpen.SameCode(TfrGridEx::BeforeOpenCode));
    EXPECT_TRUE(h.ds->OnFilterRecord.SameCode(TfrGridEx::FilterRecordCode));
    h.ds->Next();
    EXPECT_EQ(ownScrolls, 1);   // chained
    h.fr->SetDS(h.ds);          // the same dataset: nothing happens
    h.ds->Next();
    EXPECT_EQ(ownScrolls, 2);

    TMemTable other;
    other.AddField(QStringLiteral("ID"), ftInteger);
    // Binding another dataset is what releases the first one. Events that had a handler must get
    // that same one back, and events that had none must end up empty rather than hold a frame
    // handler.
    h.fr->SetDS(&other);
    EXPECT_TRUE(h.ds->AfterScroll.SameCode(&own));
    EXPECT_TRUE(h.ds->AfterOpen.SameCode(&own));
    EXPECT_FALSE(bool(h.ds->BeforeOpen));
    EXPECT_FALSE(bool(h.ds->AfterPost));
    EXPECT_FALSE(bool(h.ds->BeforeClose));
    EXPECT_FALSE(bool(h.ds->OnFilterRecord));
    EXPECT_FALSE(h.ds->Active());   // the frame closed it when it let it go
    h.ds->Open();
    // The table was already open when it was bound, so binding did not call AfterOpen; the single
    // call counted here comes from the Open just above.
    EXPECT_EQ(ownOpens, 1);
    h.ds->First();
    h.ds->Next();
    EXPECT_EQ(ownScrolls, 3);   // its own handler alone, once
    // The local table is destroyed before the host, so the frame has to let go of it first.
    h.fr->SetDS(nullptr);
}

TEST_F(GridFrame, ADataSetWithAllItsOwnHandlersGetsEachBackAndLosesItsFilter)
{
    Host h(3, false);
    static const char own = 0;
    QStringList calls;
    h.ds->AfterOpen = TDataSetNotifyEvent([&](TDataSet&) { calls << QStringLiteral("AfterOpen"); }, &own);
    h.ds->AfterScroll = TDataSetNotifyEvent([&](TDataSet&) { calls << QStringLiteral("AfterScroll"); }, &own);
    h.ds->AfterPost = TDataSetNotifyEvent([&](TDataSet&) { calls << QStringLiteral("AfterPost"); }, &own);
    h.ds->BeforeClose = TDataSetNotifyEvent([&](TDataSet&) { calls << QStringLiteral("BeforeClose"); }, &own);
    h.ds->BeforeOpen = TDataSetNotifyEvent([&](TDataSet&) { calls << QStringLiteral("BeforeOpen"); }, &own);
    h.ds->OnFilterRecord = TFilterRecordEvent([&](TDataSet&, bool& accept) { accept = true; }, &own);
    h.fr->SetDS(h.ds);
    // The filter is set after the binding, with the frame's filter handler in place. Releasing the
    // dataset has to clear both the expression and the Filtered flag besides restoring the
    // handler.
    h.ds->SetFilter(QStringLiteral("ID > 1"));
    h.ds->SetFiltered(true);
    TMemTable other;
    other.AddField(QStringLiteral("ID"), ftInteger);
    h.fr->SetDS(&other);
    EXPECT_TRUE(h.ds->AfterOpen.SameCode(&own));
    EXPECT_TRUE(h.ds->AfterScroll.SameCode(&own));
    EXPECT_TRUE(h.ds->AfterPost.SameCode(&own));
    EXPECT_TRUE(h.ds->BeforeClose.SameCode(&own));
    EXPECT_TRUE(h.ds->BeforeOpen.SameCode(&own));
    EXPECT_TRUE(h.ds->OnFilterRecord.SameCode(&own));
    EXPECT_FALSE(h.ds->Filtered());
    EXPECT_EQ(h.ds->Filter(), QString());
    // Binding and releasing may have added calls of their own; clearing the list leaves just those
    // of the reopen and close below, in their order.
    calls.clear();
    h.ds->Open();   // the closed memory table comes back empty: no row to scroll to
    h.ds->Close();
    EXPECT_EQ(calls, (QStringList{QStringLiteral("BeforeOpen"), QStringLiteral("AfterOpen"), QStringLiteral("BeforeClose")}))
        << calls.join(u' ').toStdString();
    h.fr->SetDS(nullptr);
}

TEST_F(GridFrame, ADataSetBoundToAnotherFrameIsNotChainedTwice)
{
    Host h(3);
    int timers = 0;
    TestFrame second(h.form.get(), QStringLiteral("frSecond"));
    second.SetDS(h.ds);
    // Both timers are stopped so that an active one later can come only from the scroll below, not
    // from the binding.
    second.GridTimer->stop();
    h.fr->GridTimer->stop();
    EXPECT_TRUE(h.ds->AfterScroll.SameCode(TfrGridEx::AfterScrollCode));
    // Scrolling restarts the first frame's timer only: the second frame's handler is not there.
    QObject::connect(h.fr->GridTimer, &QTimer::timeout, [&] { ++timers; });
    h.ds->Next();
    EXPECT_TRUE(h.fr->GridTimer->isActive());
    EXPECT_FALSE(second.GridTimer->isActive());
    // Letting the dataset go from the second frame leaves the first frame's handlers in place.
    TMemTable other;
    second.SetDS(&other);
    EXPECT_TRUE(h.ds->AfterScroll.SameCode(TfrGridEx::AfterScrollCode));
    // The event loop is not run after the scroll, so a restarted timer is active without its
    // timeout having been delivered.
    EXPECT_EQ(timers, 0);
}

TEST_F(GridFrame, AFrameThatGoesLeavesTheDataSetWithItsOwnHandlers)
{
    Host h(3, false);
    int scrolls = 0;
    // This handler carries no identity to compare, so the test proves its return in two ways: the
    // frame's code is no longer there, and a scroll counts exactly once.
    h.ds->AfterScroll = [&](TDataSet&) { ++scrolls; };
    auto* fr = new TestFrame(h.form.get(), QStringLiteral("frShort"));
    fr->SetDS(h.ds);
    delete fr;
    EXPECT_FALSE(h.ds->AfterScroll.SameCode(TfrGridEx::AfterScrollCode));
    EXPECT_FALSE(bool(h.ds->BeforeOpen));
    scrolls = 0;
    h.ds->Next();   // nothing of the frame is called any more
    EXPECT_EQ(scrolls, 1);
}

TEST_F(GridFrame, ScrollEventsDisabledTwiceNeedTwoEnablesAndThenRunOnce)
{
    Host h(3, false);
    int scrolls = 0;
    h.ds->AfterScroll = [&](TDataSet&) { ++scrolls; };
    h.fr->SetDS(h.ds);
    scrolls = 0;
    // The calls nest through a counter. Two disables bring it to 2, so both moves stay silent; the
    // first enable brings it to 1 and still raises nothing, the second reaches 0 and raises one
    // scroll for the two moves together. A further enable must not take the counter below 0, or a
    // later disable would have no effect.
    h.fr->DisableScrollEvent();
    h.fr->DisableScrollEvent();
    h.ds->Next();
    h.ds->Next();
    EXPECT_EQ(scrolls, 0);
    h.fr->EnableScrollEvent();
    EXPECT_EQ(scrolls, 0);
    h.fr->EnableScrollEvent();
    EXPECT_EQ(scrolls, 1);
    h.fr->EnableScrollEvent();   // at 0: nothing
    EXPECT_EQ(scrolls, 1);
    EXPECT_EQ(h.fr->ScrollDisabled(), 0);
}

TEST_F(GridFrame, GridTimerRestartsOnScrollAndWithoutDataSetAbortsSilently)
{
    Host h(3);
    h.ds->Next();
    EXPECT_TRUE(h.fr->GridTimer->isActive());
    EXPECT_EQ(h.fr->GridTimer->interval(), 200);
    // Called directly to avoid waiting out the 200 ms. The handler stops the timer, so it fires
    // once after scrolling has paused, and the next scroll starts it again.
    h.fr->GridTimerTimer();
    EXPECT_FALSE(h.fr->GridTimer->isActive());
    TestFrame empty(h.form.get(), QStringLiteral("frEmpty"));
    // EAbort is the exception that ends an operation without a message, which suits a timer that
    // finds no dataset.
    EXPECT_THROW(empty.GridTimerTimer(), EAbort);
}

TEST_F(GridFrame, TheHostsTimerHandlerRunsAfterTheFramesAndStopsWithoutDataSet)
{
    struct Case {
        bool bound;
        int refreshed;
        bool aborted;
    } cases[] = {{true, 1, false}, {false, 0, true}};
    for (const Case& c : cases) {
        Host h(3, c.bound);
        int refreshed = 0;
        bool ran = false;
        // A host's handler takes the place of the frame's and calls GridTimerTimer itself, before
        // its own work. With no dataset that call throws EAbort, so the increment after it is
        // skipped: the unbound case expects 0 refreshes and one abort.
        h.fr->OnGridTimer = [&] {
            ran = true;
            h.fr->GridTimerTimer();
            ++refreshed;   // the detail panels of the current row
        };
        bool aborted = false;
        // The exception leaves a timer slot, where no caller could catch it, so it is observed
        // through the application's handler. Anything other than EAbort leaves the flag false and
        // fails the bound or unbound check accordingly.
        SetDataErrorHandler([&](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const EAbort&) {
                aborted = true;
            } catch (...) {
            }
        });
        h.fr->GridTimer->setInterval(0);   // fires at the next turn of the event loop
        h.fr->RestartTimer();
        EXPECT_TRUE(QTest::qWaitFor([&] { return ran; }, 10000)) << "the timer never fired";
        // The handler refers to a local of this loop pass, so it is removed before that local goes
        // out of scope.
        SetDataErrorHandler({});
        EXPECT_EQ(refreshed, c.refreshed) << c.bound;
        EXPECT_EQ(aborted, c.aborted) << c.bound;
        EXPECT_FALSE(h.fr->GridTimer->isActive());
    }
}

TEST_F(GridFrame, DoubleClickRunsTheDefaultAction)
{
    Host h(3);
    // The window has to be shown and its events processed before visualRect returns a cell
    // rectangle that a simulated click can hit.
    h.form->show();
    QApplication::processEvents();
    QTableView* view = h.fr->Grid->View();
    const QRect cell = view->visualRect(view->model()->index(1, 1));
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());   // no default action: nothing
    QAction def(QStringLiteral("Открыть"));
    int runs = 0;
    QObject::connect(&def, &QAction::triggered, [&] { ++runs; });
    h.fr->SetDefAction(&def);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(runs, 1);
}

TEST_F(GridFrame, LoadingPanelShowsWhileTheDataSetOpensAfterTheWindowIsShown)
{
    Host h(2, false);
    h.form->show();
    QApplication::processEvents();
    EXPECT_TRUE(h.fr->AfterShow());
    bool shown = false;
    QString text;
    h.ds->BeforeOpen = [&](TDataSet&) {
        shown = h.fr->Grid->LoadingPanelVisible();
        text = h.fr->Grid->LoadingPanelText();
    };
    // SetDS opens a closed dataset, so the table is closed first. The test's BeforeOpen is chained
    // by the frame and runs in the middle of that open, the one moment at which the panel can be
    // seen; by the time SetDS returns it is gone.
    h.ds->Close();
    h.fr->SetDS(h.ds);
    EXPECT_TRUE(shown);
    EXPECT_EQ(text, QStringLiteral("Загрузка данных ..."));
    EXPECT_FALSE(h.fr->Grid->LoadingPanelVisible());
    // A failed open removes it too.
    h.ds->BeforeOpen = [&](TDataSet&) { throw EDatabaseError(QStringLiteral("нет связи")); };
    h.ds->Close();
    // The error has to reach the caller of OpenDS, and the panel must still be taken down on the
    // way out, or it would cover the grid after a failed open.
    EXPECT_THROW(h.fr->OpenDS(), EDatabaseError);
    EXPECT_FALSE(h.fr->Grid->LoadingPanelVisible());
    EXPECT_EQ(TDBGridEh::EmptyDataText(), QStringLiteral("<Нет данных>"));
}

// ---------------------------------------------------------------- selection

TEST_F(GridFrame, SelectionSurvivesSortAndFilterAndRowsThatAreGoneDropOut)
{
    Host h(5);
    h.Select({2, 4});
    EXPECT_EQ(h.fr->SelectedCount(), 2);
    // The sort puts the rows in a new order, yet the selection stays with rows 2 and 4: it belongs
    // to records and not to positions in the grid.
    h.ds->SetIndexFieldNames(QStringLiteral("NAME DESC"));
    EXPECT_EQ(h.SelectedKeys(), (QList<int>{2, 4}));
    h.ds->SetFilter(QStringLiteral("ID <> 3"));
    h.ds->SetFiltered(true);
    EXPECT_EQ(h.SelectedKeys(), (QList<int>{2, 4}));
    h.ds->SetFilter(QStringLiteral("ID <> 4"));
    EXPECT_EQ(h.SelectedKeys(), (QList<int>{2}));   // row 4 is not shown: it left the selection
    // Row 4 is visible again but does not return to the selection. Adding row 5 and then deleting
    // the selected row 2 therefore ends with 5 alone, not with 4 and 5.
    h.ds->SetFiltered(false);
    ASSERT_TRUE(h.ds->Locate(QStringLiteral("ID"), 5));
    h.fr->Grid->SelectedRows().SetCurrentRowSelected(true);
    ASSERT_TRUE(h.ds->Locate(QStringLiteral("ID"), 2));
    h.ds->Delete();
    EXPECT_EQ(h.SelectedKeys(), (QList<int>{5}));
}

TEST_F(GridFrame, CtrlSpaceTogglesTheCurrentRowAndEnterRunsTheDefaultAction)
{
    Host h(3);
    h.ds->Locate(QStringLiteral("ID"), 2);
    QKeyEvent ctrlSpace(QEvent::KeyPress, Qt::Key_Space, Qt::ControlModifier, QStringLiteral(" "));
    // The flag goes in as false and comes back true when the frame has consumed the key. It is
    // reset before each press, so a true left over from the last one cannot pass for a new result.
    bool handled = false;
    h.fr->GridKeyPress(&ctrlSpace, handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(h.SelectedKeys(), (QList<int>{2}));
    handled = false;
    h.fr->GridKeyPress(&ctrlSpace, handled);
    EXPECT_EQ(h.fr->SelectedCount(), 0);
    QAction def(QStringLiteral("Открыть"));
    int runs = 0;
    QObject::connect(&def, &QAction::triggered, [&] { ++runs; });
    h.fr->SetDefAction(&def);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    handled = false;
    h.fr->GridKeyPress(&enter, handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(runs, 1);
    // Without multi-selection Ctrl+Space does nothing.
    h.fr->SetMultiSelect(false);
    handled = false;
    h.fr->GridKeyPress(&ctrlSpace, handled);
    EXPECT_FALSE(handled);
    EXPECT_EQ(h.fr->SelectedCount(), 0);
}

TEST_F(GridFrame, CheckSelectedAndTheCurrentKey)
{
    Host h(4);
    h.fr->SetKeyFields(QStringLiteral("ID;NAME"));
    h.ds->Locate(QStringLiteral("ID"), 3);
    // Values of a composite key are joined with a vertical bar in the order of the field list, so
    // row 3 gives "3|Товар 3".
    EXPECT_EQ(h.fr->KeyFieldsValue(), QStringLiteral("3|Товар 3"));
    try {
        h.fr->CheckSelected(1);
        // Reached only if CheckSelected did not throw. An empty selection has a message of its
        // own; the one that names the required number appears when some rows are selected but too
        // few.
        FAIL();
    } catch (const EWarning& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Не выделено ни одной позиции!"));
    }
    h.Select({1});
    try {
        h.fr->CheckSelected(2);
        FAIL();
    } catch (const EWarning& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Выделено менее 2 позиции!"));
    }
    EXPECT_NO_THROW(h.fr->CheckSelected(1));
    // An unknown field name is accepted when the list is set and is reported only when the key
    // value is read.
    h.fr->SetKeyFields(QStringLiteral("ID;NOPE"));
    EXPECT_THROW(h.fr->KeyFieldsValue(), EDatabaseError);
}

TEST_F(GridFrame, SelectedKeysWithBlanksAndCommasComeBack)
{
    // Keys are joined by commas, so a key that holds a blank, a comma or a quote is put in quotes
    // and its inner quotes are doubled: say "hi" becomes "say ""hi""". Plain keys get no quotes.
    struct Case {
        QStringList keys;      // NAME values selected
        QString text;          // what GetSelectedKeys gives
    } cases[] = {
        {{QStringLiteral("A1"), QStringLiteral("B2")}, QStringLiteral("A1,B2")},   // plain keys stay plain
        {{QStringLiteral("Анальгин таб"), QStringLiteral("C3")}, QStringLiteral("\"Анальгин таб\",C3")},
        {{QStringLiteral("1,5 мг"), QStringLiteral("say \"hi\"")}, QStringLiteral("\"1,5 мг\",\"say \"\"hi\"\"\"")},
    };
    for (const Case& c : cases) {
        Host h(0);
        // The two extra names are bait. "Анальгин" is the first word of "Анальгин таб", so
        // splitting that key at the blank would select the wrong row, and the comparison at the
        // end of the pass would differ.
        const QStringList all = c.keys + QStringList{QStringLiteral("Другой"), QStringLiteral("Анальгин")};
        int id = 0;
        for (const QString& k : all)
            h.ds->AppendRecord({++id, k, QVariant()});
        for (const QString& k : c.keys) {
            ASSERT_TRUE(h.ds->Locate(QStringLiteral("NAME"), k));
            h.fr->Grid->SelectedRows().SetCurrentRowSelected(true);
        }
        const QString text = h.fr->GetSelectedKeys(QStringLiteral("NAME"));
        EXPECT_EQ(text, c.text);
        // Setting an empty list clears the selection, so what is found after the next call comes
        // from the text alone.
        h.fr->SetSelectedKeys(QStringLiteral("NAME"), QString());
        EXPECT_EQ(h.fr->SelectedCount(), 0);
        h.fr->SetSelectedKeys(QStringLiteral("NAME"), text);
        EXPECT_EQ(h.fr->GetSelectedKeys(QStringLiteral("NAME")), c.text);
        EXPECT_EQ(h.fr->SelectedCount(), c.keys.size());
    }
    Host h(3);
    EXPECT_EQ(h.fr->GetSelectedKeys(QStringLiteral("ID")), QString());   // nothing selected
    h.fr->SetSelectedKeys(QStringLiteral("ID"), QStringLiteral("3 1"));   // blanks separate as well
    // The keys were given as 3 and 1 but come back as 1,3: the text does not keep the order in
    // which they were passed.
    EXPECT_EQ(h.fr->GetSelectedKeys(QStringLiteral("ID")), QStringLiteral("1,3"));
}

// ---------------------------------------------------------------- walks

TEST_F(GridFrame, AWalkWhoseProcDeletesEveryRowVisitsEachOnce)
{
    {
        Host h(6);
        QList<int> seen;
        // Delete already brings the next row under the cursor. A walk that then also moved on
        // would see only 1, 3 and 5 of the six rows, so it has to notice that the current row is
        // gone.
        h.fr->ForAll([&] {
            seen << h.ds->FBN(u"ID")->AsInteger();
            h.ds->Delete();
        });
        EXPECT_EQ(seen, (QList<int>{1, 2, 3, 4, 5, 6}));
        EXPECT_TRUE(h.ds->IsEmpty());
    }
    {
        Host h(6);
        // Rows 2 and 3 are neighbours, so deleting the first must not make the walk miss the
        // second; 5 checks that the remaining bookmarks stay good after rows before them have
        // gone.
        h.Select({2, 3, 5});
        QList<int> seen;
        h.fr->ForEachSelected([&] {
            seen << h.ds->FBN(u"ID")->AsInteger();
            h.ds->Delete();
        });
        EXPECT_EQ(seen, (QList<int>{2, 3, 5}));
        EXPECT_EQ(h.ds->RecordCount(), 3);
    }
    {
        // A Proc that adds a row moves on: each original row once more or less, never forever.
        Host h(3);
        int runs = 0;
        h.fr->ForAll([&] {
            // Only the first run adds a row, so the total is the three original rows plus the new
            // one, four runs. Adding on each run would move the end away forever.
            if (++runs == 1)
                h.ds->AppendRecord({99, QStringLiteral("Новый"), QVariant()});
        });
        EXPECT_EQ(runs, 4);
    }
}

TEST_F(GridFrame, WalkReturnsToTheRowItStartedFromAndNotAfterAFailure)
{
    Host h(5);
    h.Select({1, 5});
    // The start row is deliberately outside the selection, so coming back to 3 cannot be confused
    // with stopping on the last row visited, 5.
    h.ds->Locate(QStringLiteral("ID"), 3);
    int runs = 0;
    h.fr->ForEachSelected([&] { ++runs; });
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(h.ds->FBN(u"ID")->AsInteger(), 3);
    EXPECT_FALSE(h.ds->ControlsDisabled());
    EXPECT_THROW(h.fr->ForEachSelected([&] { throw EUserError(QStringLiteral("стоп")); }), EUserError);
    EXPECT_EQ(h.ds->FBN(u"ID")->AsInteger(), 1);   // left where it failed
    // The walk disables the dataset's controls while it moves. They must be enabled again on the
    // error path too, or the grid would stop following the dataset.
    EXPECT_FALSE(h.ds->ControlsDisabled());
}

TEST_F(GridFrame, WithNothingSelectedTheWalkFollowsItsNoSelectionAction)
{
    Host h(4);
    Asked asked;
    int runs = 0;
    // The three actions differ when nothing is selected: nsaNone does nothing and asks nothing,
    // nsaCurrent takes the current row without a question, and nsaAll asks before it goes over the
    // whole table.
    h.fr->ForEachSelected([&] { ++runs; }, nsaNone, nullptr, QStringLiteral("Удалить"));
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(asked.texts.isEmpty());
    h.fr->ForEachSelected([&] { ++runs; }, nsaCurrent, nullptr, QStringLiteral("Удалить"));
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(asked.texts.isEmpty());
    h.fr->ForEachSelected([&] { ++runs; }, nsaAll, nullptr, QStringLiteral("Удалить"));
    // One run from the current row plus four from the whole table; the question was answered Yes
    // by default.
    EXPECT_EQ(runs, 5);
    ASSERT_EQ(asked.texts.size(), 1);
    EXPECT_EQ(asked.texts[0], QStringLiteral("Всего позиций 4. Выполнить операцию \"Удалить\" для всех позиций?"));
}

TEST_F(GridFrame, ConfirmationsNameTheCountAndNoEndsSilently)
{
    Host h(4);
    h.Select({1, 2});
    Asked asked;
    asked.answer = QMessageBox::No;
    int runs = 0;
    // Refusing raises EAbort before the first row is touched, so code after the walk in a caller
    // is skipped as well and no error is shown.
    EXPECT_THROW(h.fr->ForEachSelected([&] { ++runs; }, nsaNone, nullptr, QStringLiteral("Пометить")), EAbort);
    // ForAll ignores the selection: with two rows selected it still asks about all four.
    EXPECT_THROW(h.fr->ForAll([&] { ++runs; }, QStringLiteral("Пометить")), EAbort);
    EXPECT_EQ(runs, 0);
    ASSERT_EQ(asked.texts.size(), 2);
    EXPECT_EQ(asked.texts[0],
              QStringLiteral("Выделено позиций 2. Выполнить операцию \"Пометить\" для всех выделенных позиций?"));
    EXPECT_EQ(asked.texts[1], QStringLiteral("Всего позиций 4. Выполнить операцию \"Пометить\" для всех позиций?"));
    asked.answer = QMessageBox::Yes;
    h.fr->ForEachSelected([&] { ++runs; }, nsaNone, nullptr, QStringLiteral("Пометить"));
    EXPECT_EQ(runs, 2);
}

TEST_F(GridFrame, MoreThanAHundredRowsShowTheFramesProgressWindow)
{
    struct Case {
        int rows;
        bool selected;   // walk the selection (else all rows)
        // The limit lies between 100 and 101 rows, and both sides of it are tried for the
        // selection and for the whole table.
        bool progress;
    } cases[] = {{100, true, false}, {101, true, true}, {100, false, false}, {101, false, true}};
    for (const Case& c : cases) {
        Host h(c.rows);
        if (c.selected)
            h.fr->Grid->SelectedRows().SelectAll();
        bool window = false, hourglass = false;
        int runs = 0;
        auto proc = [&] {
            // The state is sampled inside the first run because both the window and the wait
            // cursor exist only while the walk is going on. The frame shows one or the other: up
            // to 100 rows the cursor, above that the window.
            if (runs++ == 0) {
                window = h.fr->ProgBox() && h.fr->ProgBox()->BoxForm() && h.fr->ProgBox()->BoxForm()->isVisible();
                hourglass = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
            }
        };
        if (c.selected)
            h.fr->ForEachSelected(proc);
        else
            h.fr->ForAll(proc);
        EXPECT_EQ(runs, c.rows);
        EXPECT_EQ(window, c.progress) << c.rows << (c.selected ? " selected" : " all");
        EXPECT_EQ(hourglass, !c.progress) << c.rows;
        // The override cursor is a stack shared by the application, so a walk that failed to pop
        // its entry would leave the hourglass on everywhere.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        if (c.progress) {
            EXPECT_FALSE(h.fr->ProgBox()->AbortBtn());
            EXPECT_FALSE(h.fr->ProgBox()->BoxForm() && h.fr->ProgBox()->BoxForm()->isVisible());
        }
    }
    // A supplied progress component is used whatever the count.
    Host h(3);
    TProgressBox own;
    bool shown = false;
    h.fr->ForAll([&] { shown = own.BoxForm() && own.BoxForm()->isVisible(); }, {}, &own);
    EXPECT_TRUE(shown);
    // With a component passed in, the frame does not create one of its own, and even three rows
    // show progress.
    EXPECT_EQ(h.fr->ProgBox(), nullptr);
}

// ---------------------------------------------------------------- layout

TEST_F(GridFrame, LayoutIsStoredPerWindowAndAnotherVersionKeepsTheDesign)
{
    int designed = 0;
    {
        Host h(3);
        TGridColumn* name = h.fr->Grid->Columns().ColumnByField(QStringLiteral("NAME"));
        designed = name->Width();
        // The offset of 77 makes the stored width differ from the designed one, and moving NAME
        // from index 1 to 0 does the same for the order, so a restored layout can be told from a
        // default.
        name->SetWidth(designed + 77);
        name->SetIndex(0);
        h.fr->SaveGrid();
        FlushStorages();
    }
    {
        Host h(3);   // same window, version 0: the stored layout comes back
        TGridColumn* name = h.fr->Grid->Columns().ColumnByField(QStringLiteral("NAME"));
        EXPECT_EQ(name->Width(), designed + 77);
        EXPECT_EQ(name->Index(), 0);
    }
    {
        Host h(3, false);
        // The version is set before the binding because SetDS is where the stored layout is read.
        // The stored version 0 does not match 2, so the saved width and order are passed over and
        // the designed ones stay.
        h.fr->SetColumnsVersion(2);   // the design changed since the layout was stored
        h.fr->SetDS(h.ds);
        TGridColumn* name = h.fr->Grid->Columns().ColumnByField(QStringLiteral("NAME"));
        EXPECT_EQ(name->Width(), designed);
        EXPECT_EQ(name->Index(), 1);
        h.fr->SaveGrid();
        // The version is stored together with the layout, so from here on a frame with version 2
        // accepts it. The default of 0 would show up here if the value had not been written.
        EXPECT_EQ(h.fr->Storage()->ReadIntKey(h.fr->RegKey(), QStringLiteral("Version"), 0), 2);
    }
    {
        Host h(3, false);
        // NotRestore has to be set before the binding too; the version matches the stored one this
        // time, so it does not stand in the way of a restore.
        h.fr->SetNotRestore(true);
        h.fr->SetColumnsVersion(2);
        h.fr->SetDS(h.ds);
        EXPECT_EQ(h.fr->Grid->Columns().ColumnByField(QStringLiteral("NAME"))->Index(), 1);
    }
}

// A host sets its columns up right after binding; the grid's rebuild queued by the binding finds
// the field list unchanged when it comes and keeps them.
TEST_F(GridFrame, ColumnSettingsMadeAfterBindingSurviveTheFirstShow)
{
    Host host;
    TGridColumns& cols = host.fr->Grid->Columns();
    TGridColumn* name = cols.ColumnByField(QStringLiteral("NAME"));
    TGridColumn* price = cols.ColumnByField(QStringLiteral("PRICE"));
    name->SetTitle(QStringLiteral("Товар|наименование"));
    name->SetWidth(230);
    price->SetFooterType(fvtSum);
    cols.ColumnByField(QStringLiteral("ID"))->SetVisible(false);
    host.form->show();
    QApplication::processEvents();
    QApplication::processEvents();
    // A rebuild would put new column objects in place of the old ones. Comparing the pointers
    // first stops the test before it reads through columns that no longer exist.
    ASSERT_EQ(cols.ColumnByField(QStringLiteral("NAME")), name);
    EXPECT_EQ(name->Title(), QStringLiteral("Товар|наименование"));
    EXPECT_EQ(name->Width(), 230);
    // The header takes a logical section number, which ID supplies; Index is the position and
    // changes when columns are moved. The width must have reached the view and not just the column
    // object.
    EXPECT_EQ(host.fr->Grid->View()->horizontalHeader()->sectionSize(name->ID()), 230);
    EXPECT_EQ(price->FooterType(), fvtSum);
    EXPECT_FALSE(cols.ColumnByField(QStringLiteral("ID"))->Visible());

    // A reopen with other fields still rebuilds the columns.
    host.ds->Close();
    host.ds->AddField(QStringLiteral("NOTE"), ftString, 20);
    host.ds->Open();
    QApplication::processEvents();
    EXPECT_NE(cols.ColumnByField(QStringLiteral("NOTE")), nullptr);
}

TEST_F(GridFrame, RegKeyCarriesTheFieldsKey)
{
    Host h(1, false);
    // The second argument is appended to the key, so one frame can keep separate layouts for
    // different field sets. Unbinding removes the suffix again.
    h.fr->SetDS(h.ds, QStringLiteral("Detail"));
    EXPECT_EQ(h.fr->RegKey(), QStringLiteral("frGridEx_Detail"));
    h.fr->SetDS(nullptr);
    EXPECT_EQ(h.fr->RegKey(), QStringLiteral("frGridEx"));
}

TEST_F(GridFrame, InvisibleColumnsByFieldAndByList)
{
    Host h(1, false);
    // A field hidden before the binding gives a hidden column. The list used further down works on
    // columns that already exist; it is separated by semicolons and ignores case, so "name" finds
    // NAME.
    h.ds->FBN(u"PRICE")->SetVisible(false);
    h.fr->SetDS(h.ds);
    TGridColumns& cols = h.fr->Grid->Columns();
    EXPECT_FALSE(cols.ColumnByField(QStringLiteral("PRICE"))->Visible());
    EXPECT_TRUE(cols.ColumnByField(QStringLiteral("NAME"))->Visible());
    h.fr->SetInvisibleColumns(false, QStringLiteral("name;ID"));
    EXPECT_FALSE(cols.ColumnByField(QStringLiteral("NAME"))->Visible());
    EXPECT_FALSE(cols.ColumnByField(QStringLiteral("ID"))->Visible());
}

// ---------------------------------------------------------------- image column and colours

TEST_F(GridFrame, RulesWithPicturesBringAFrozenImageColumnAndRowsTakeTheirColours)
{
    Host h(3, false);
    // The rules are supplied through this callback, so it has to be set before SetDS, which
    // decides from them whether an image column is needed. The rule is ID > 1: row 1 stays plain,
    // rows 2 and 3 match.
    h.fr->PaintGrid->OnPopulateTopItems = [](TPaintGrid& g, TPaintItemList& items) {
        TPaintItem* r = items.Add(TFieldItem::CreateDef(&g, QStringLiteral(">"), QStringLiteral("1"), QStringLiteral("ID")));
        r->SetBackColor(clYellow);
        r->SetFontColor(clRed);
        r->SetImageIndex(3);
    };
    h.fr->SetDS(h.ds);
    TGridColumn* image = h.fr->FindImageCol();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Index(), 0);
    EXPECT_TRUE(image->Visible());
    EXPECT_EQ(image->Width(), 72);
    EXPECT_FALSE(image->TitleButton());
    EXPECT_EQ(h.fr->Grid->FrozenCols(), 1);
    // Row 1 (ID 1) has no colours; row 2 (ID 2) the rule's.
    QColor font, back;
    // Row numbers count from 0 here, so 0 is ID 1 and 1 is ID 2. A colour left invalid means that
    // the row has none from the rules and the grid keeps its own.
    h.fr->Grid->OnGetCellParams(nullptr, 0, font, back);
    EXPECT_FALSE(font.isValid());
    EXPECT_FALSE(back.isValid());
    h.fr->Grid->OnGetCellParams(nullptr, 1, font, back);
    EXPECT_EQ(back, QColor(255, 255, 0));
    EXPECT_EQ(font, QColor(255, 0, 0));
    EXPECT_EQ(h.ds->CurrentRow(), 0);   // asked without moving the dataset
    // The picture is drawn in the first 24-pixel slot of the image cell.
    QImage img(72, 24, QImage::Format_ARGB32);
    img.fill(Qt::white);
    {
        // The painter lives in a block of its own so that it has finished with the image before
        // the pixels are read.
        QPainter p(&img);
        h.fr->Grid->OnDrawColumnCell(&p, QRect(0, 0, 72, 24), 1, *image);
    }
    bool drawn = false;
    for (int x = 0; x < 24 && !drawn; ++x)
        for (int y = 0; y < 24 && !drawn; ++y)
            drawn = img.pixelColor(x, y) != QColor(Qt::white);
    EXPECT_TRUE(drawn);
    // The 72-pixel cell has room for three such slots. One matching rule fills the first and
    // leaves the rest white, checked along the middle line.
    for (int x = 24; x < 72; ++x)
        EXPECT_EQ(img.pixelColor(x, 12), QColor(Qt::white)) << x;
    // A rebuild keeps the image column first and one column frozen.
    h.fr->RebuildColumns();
    ASSERT_NE(h.fr->FindImageCol(), nullptr);
    EXPECT_EQ(h.fr->FindImageCol()->Index(), 0);
}

TEST_F(GridFrame, ActionsFollowTheStateAndTheLastOpenTimeIsShown)
{
    Host h(3);
    EXPECT_TRUE(h.fr->actRefresh->isEnabled());
    EXPECT_TRUE(h.fr->actSelectAll->isEnabled());
    // Clearing is offered only while something is selected, so it is off here, on after selecting
    // all three rows and without effect on the dataset when it empties the selection.
    EXPECT_FALSE(h.fr->actClearSelect->isEnabled());
    h.fr->actSelectAll->trigger();
    EXPECT_EQ(h.fr->SelectedCount(), 3);
    EXPECT_TRUE(h.fr->actClearSelect->isEnabled());
    h.fr->actClearSelect->trigger();
    EXPECT_EQ(h.fr->SelectedCount(), 0);
    EXPECT_EQ(h.fr->actRefresh->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
    EXPECT_EQ(h.fr->actGridCopy->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Insert));
    EXPECT_EQ(h.fr->actSearchSetValue->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F7));
    EXPECT_EQ(h.fr->actShowLastOpenTime->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
    EXPECT_EQ(h.fr->actPaintGrid->toolTip(), QStringLiteral("Подсветка строк таблицы"));
    // An open that takes a second and a half by the clock.
    struct SlowTable : TMemTable {
        kel::ManualClock* clock = nullptr;
        void InternalOpen() override
        {
            // Time comes from the manual clock, so the open seems to take 1500 ms without the test
            // waiting. The text shows 0:00:01: the half second is dropped, not rounded up to 2.
            clock->advance(1500);
            TMemTable::InternalOpen();
        }
    };
    kel::ScopedManualClock clock;
    SlowTable slow;
    // SetDS opens the table, and the open uses this pointer, so it must be set before the binding.
    slow.clock = &clock.clock();
    slow.AddField(QStringLiteral("ID"), ftInteger);
    h.fr->SetDS(&slow);
    Asked asked;
    h.fr->actShowLastOpenTime->trigger();
    ASSERT_EQ(asked.texts.size(), 1);
    EXPECT_EQ(asked.texts[0], QStringLiteral("Время выполнения последнего запроса 0:00:01")) << asked.texts[0].toStdString();
    // Unbinding disables the refresh action and also releases the local table before it is
    // destroyed.
    h.fr->SetDS(nullptr);
    EXPECT_FALSE(h.fr->actRefresh->isEnabled());
}

TEST_F(GridFrame, SearchScopeIsKeptPerFrameFromCloseToShow)
{
    {
        Host h(2);
        h.form->show();
        QApplication::processEvents();
        h.fr->Grid->SearchPanel()->SetScope(ssEntireGridEh);
        h.form->close();
        QApplication::processEvents();
        FlushStorages();
        // The entire-grid scope is stored as 1. The default of -1 stands for a missing value, so
        // it tells "not written" apart from any stored scope.
        EXPECT_EQ(h.fr->Storage()->ReadIntKey(h.fr->objectName(), QStringLiteral("SearchScope"), -1), 1);
    }
    Host h(2);
    h.form->show();
    QApplication::processEvents();
    EXPECT_EQ(h.fr->Grid->SearchPanel()->Scope(), ssEntireGridEh);
    // Going back to the designed scope deletes the stored value instead of writing it, which is
    // why the last read gives the default of -1.
    h.fr->Grid->SearchPanel()->SetScope(ssCurrentColumnEh);   // the designed scope: the value goes
    h.form->close();
    QApplication::processEvents();
    EXPECT_EQ(h.fr->Storage()->ReadIntKey(h.fr->objectName(), QStringLiteral("SearchScope"), -1), -1);
}

TEST_F(GridFrame, LayoutIsSavedWhenTheWindowClosesAndBeforeTheDataSetCloses)
{
    enum How { WindowCloses, DataSetCloses };
    for (How how : {WindowCloses, DataSetCloses}) {
        int wanted = 0;
        {
            Host h(3);
            h.form->show();
            QApplication::processEvents();
            TGridColumn* name = h.fr->Grid->Columns().ColumnByField(QStringLiteral("NAME"));
            // The width grows on both passes, so the second cannot succeed on what the first
            // stored. With a designed width W the first pass saves W + 31; the second starts from
            // that and saves W + 31 + 32 = W + 63.
            wanted = name->Width() + 31 + int(how);
            name->SetWidth(wanted);
            if (how == WindowCloses) {
                h.form->close();
                QApplication::processEvents();
            } else {
                // The window stays open here. The layout has to be saved before the close takes
                // effect, as the columns depend on the dataset's fields.
                h.ds->Close();
            }
            FlushStorages();
        }
        Host h(3);
        EXPECT_EQ(h.fr->Grid->Columns().ColumnByField(QStringLiteral("NAME"))->Width(), wanted) << int(how);
    }
}

// ---------------------------------------------------------------- over a query

class GridFrameOverQuery : public GridFrame {
protected:
    void SetUp() override
    {
        GridFrame::SetUp();
        db = kel::test::TestDatabase::create({QStringLiteral("00-organization"), QStringLiteral("10-pos-core"),
                                              QStringLiteral("11-pos-forms"), QStringLiteral("14-pos-filter"),
                                              QStringLiteral("15-pos-paint")});
        // The connection and the query are created with the window as their owner, so resetting
        // the form in TearDown takes them along.
        con = kel::pos::test::OpenEmbeddedConnect(host.form.get(), db->path());
        q = new TIBCQueryEx(host.form.get());
        q->setObjectName(QStringLiteral("qrGoods"));
        q->SetConnection(con->Connect);
        // Reading and writing run in separate transactions; a posted row goes through the update
        // procedure named below in the write transaction.
        q->SetTransaction(con->trRead);
        q->SetUpdateTransaction(con->trWrite);
        q->SetSQL(QStringLiteral("select g.ID, g.NAME, g.CODE, g.PRICE, g.QTTY, g.KIND_ID, g.FLAG "
                                 "from DBTEST_GOODS g order by g.ID"));
        q->SetUpdateProcName(QStringLiteral("PR_DBTEST_GOODS"));
        host.fr->SetDS(q);
    }
    void TearDown() override
    {
        // The order matters: the frame lets the query go first, the window then takes the query
        // and the connection with it, and only then is the database removed, when nothing is
        // connected to it any longer.
        host.fr->SetDS(nullptr);
        host.form.reset();
        db.reset();
    }
    std::unique_ptr<kel::test::TestDatabase> db;
    Host host{0, false};
    TdmConnect* con = nullptr;
    TIBCQueryEx* q = nullptr;
};

TEST_F(GridFrameOverQuery, ARefusedPostWhileClickingAnotherRowLeavesViewAndDataSetOnOneRow)
{
    Reported reported;
    host.form->show();
    QApplication::processEvents();
    QTableView* view = host.fr->Grid->View();
    ASSERT_EQ(view->model()->rowCount(), 5);
    q->First();
    // The edit on row 0 is still pending when row 3 is clicked, so the move has to post it first.
    // The procedure refuses, and neither the view nor the dataset may move: both stay on row 0,
    // still in edit mode, so the user can correct the value. The error must be reported once, not
    // once for the view and again for the dataset.
    q->Edit();
    q->FBN(u"NAME")->SetAsString(QStringLiteral("FAIL"));   // the update procedure refuses this name
    const int nameCol = host.fr->Grid->Columns().ColumnByField(QStringLiteral("NAME"))->ID();
    const QRect cell = view->visualRect(view->model()->index(3, nameCol));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    QApplication::processEvents();
    EXPECT_EQ(reported.texts.size(), 1) << reported.texts.join(u'\n').toStdString();
    EXPECT_EQ(q->CurrentRow(), 0);
    EXPECT_EQ(view->currentIndex().row(), 0);
    EXPECT_EQ(q->State(), dsEdit);
    // Put right, the next click moves both.
    q->FBN(u"NAME")->SetAsString(QStringLiteral("Анальгин форте"));
    // The same click now posts the corrected name and lands on row 3; the report count staying at
    // 1 shows that no new error came up.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    QApplication::processEvents();
    EXPECT_EQ(reported.texts.size(), 1);
    EXPECT_EQ(q->CurrentRow(), 3);
    EXPECT_EQ(view->currentIndex().row(), 3);
}

TEST_F(GridFrameOverQuery, SelectionIsKeptOverARefreshByTheKeyFields)
{
    // A refresh runs the query again and reads fresh rows, so selected rows are found again by
    // these key fields; they have to be set before the refresh.
    host.fr->SetKeyFields(QStringLiteral("ID"));
    for (int id : {2, 4}) {
        ASSERT_TRUE(q->Locate(QStringLiteral("ID"), id));
        host.fr->Grid->SelectedRows().SetCurrentRowSelected(true);
    }
    host.fr->actRefresh->trigger();
    EXPECT_TRUE(q->Active());
    EXPECT_EQ(host.fr->GetSelectedKeys(QStringLiteral("ID")), QStringLiteral("2,4"));
    // A row deleted meanwhile by someone else drops out.
    {
        // The row is deleted through a separate attachment and committed, as another user would do
        // it. The query goes on showing row 4 until the next refresh, after which only key 2 can
        // be found again.
        auto att = db->attach();
        kel::fb::Transaction tr(att);
        tr.execute(QStringLiteral("delete from DBTEST_GOODS where ID = 4"));
        tr.commit();
    }
    host.fr->actRefresh->trigger();
    EXPECT_EQ(host.fr->GetSelectedKeys(QStringLiteral("ID")), QStringLiteral("2"));
}

TEST_F(GridFrameOverQuery, TitleClickSortsThroughTheSortMapAndTheMarkFollows)
{
    // The map says that a click on the NAME title sorts by PRICE, so the sort and the query's
    // index name PRICE while the arrow has to stay on NAME.
    host.fr->SortMap() << QStringLiteral("NAME=PRICE");
    TGridColumn* name = host.fr->Grid->Columns().ColumnByField(QStringLiteral("NAME"));
    QHeaderView* titles = host.fr->Grid->View()->horizontalHeader();
    emit titles->sectionClicked(name->ID());
    ASSERT_FALSE(host.fr->Sort->CurrSort().empty());
    EXPECT_EQ(host.fr->Sort->CurrSort().front().FieldName, QStringLiteral("PRICE"));
    EXPECT_FALSE(host.fr->Sort->CurrSort().front().Desc);
    EXPECT_EQ(q->IndexFieldNames(), QStringLiteral("PRICE"));
    emit titles->sectionClicked(name->ID());   // the same title again: the other way
    EXPECT_TRUE(host.fr->Sort->CurrSort().front().Desc);
    EXPECT_EQ(name->SortMarker(), smDownEh);
    // Sorting from code goes the other way through the map: PRICE leads back to the NAME column.
    // ID has no entry, so the sort after it marks its own column and removes the mark from NAME.
    host.fr->Sort->SetSort(QStringLiteral("PRICE"), false);
    EXPECT_EQ(name->SortMarker(), smUpEh);   // translated back to the grid's field
    host.fr->Sort->SetSort(QStringLiteral("ID"), true);
    EXPECT_EQ(name->SortMarker(), smNoneEh);
    EXPECT_EQ(host.fr->Grid->Columns().ColumnByField(QStringLiteral("ID"))->SortMarker(), smDownEh);
}

TEST_F(GridFrameOverQuery, AWalkOverAllRowsTakesTheClientSortAwayAndPutsItBack)
{
    // A client sort orders rows that are already fetched. The walk has to lift it, or the rows
    // would come by price; if the procedure changed a price, the row could also move while the
    // walk is under way.
    q->SetIndexFieldNames(QStringLiteral("PRICE"));
    ASSERT_TRUE(q->Locate(QStringLiteral("ID"), 3));
    QList<int> ids;
    QStringList during;
    host.fr->ForAll([&] {
        ids << q->FBN(u"ID")->AsInteger();
        during << q->IndexFieldNames();
    });
    EXPECT_EQ(ids, (QList<int>{1, 2, 3, 4, 5}));   // the query's own order, not the price order
    // Five empty strings, one for each row: the sort was off during the whole walk and not just at
    // its start.
    EXPECT_EQ(during, QStringList(5, QString()));
    EXPECT_EQ(q->IndexFieldNames(), QStringLiteral("PRICE"));
    EXPECT_EQ(q->FBN(u"ID")->AsInteger(), 3);
    // A failing Proc still gets the sort back.
    EXPECT_THROW(host.fr->ForAll([] { throw EUserError(QStringLiteral("стоп")); }), EUserError);
    EXPECT_EQ(q->IndexFieldNames(), QStringLiteral("PRICE"));
    EXPECT_FALSE(q->ControlsDisabled());
}

TEST_F(GridFrameOverQuery, RefreshRecordAndFooterRereadsTheRowAndTheSums)
{
    TGridColumn* price = host.fr->Grid->Columns().ColumnByField(QStringLiteral("PRICE"));
    price->SetFooterType(fvtSum);
    host.fr->Grid->RecalcFooter();
    const QString before = price->FooterValue();
    // The refresh rereads only the current row, so the dataset must stand on row 3, the one
    // changed from outside below.
    ASSERT_TRUE(q->Locate(QStringLiteral("ID"), 3));
    {
        auto att = db->attach();
        kel::fb::Transaction tr(att);
        tr.execute(QStringLiteral("update DBTEST_GOODS set PRICE = 199.90 where ID = 3"));
        tr.commit();
    }
    // The price was changed through another attachment, so the query still holds the old one. This
    // call fetches the row again and then recomputes the sum, so the footer differs from the text
    // taken before.
    host.fr->RefreshRecordAndFooter();
    EXPECT_DOUBLE_EQ(q->FBN(u"PRICE")->AsFloat(), 199.9);
    EXPECT_NE(price->FooterValue(), before);
    host.fr->Grid->SetSumListActive(false);   // sums switched off: the footer is left as it was
    const QString kept = price->FooterValue();
    {
        auto att = db->attach();
        kel::fb::Transaction tr(att);
        tr.execute(QStringLiteral("update DBTEST_GOODS set PRICE = 299.90 where ID = 3"));
        tr.commit();
    }
    // The row is read again as before, now with 299.90 in the database, but with sums inactive the
    // footer has to keep the text it showed for 199.90.
    host.fr->RefreshRecordAndFooter();
    EXPECT_EQ(price->FooterValue(), kept);
}

} // namespace
