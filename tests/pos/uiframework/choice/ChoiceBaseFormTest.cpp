/*
 * Drives a modal choice window over RC_STOCK from start to finish and checks what it returns,
 * which rows reach the caller's callback and what the user is asked. A test usually hands
 * WhenShown a script first, then calls Choice, ChoiceOne or ShowModal; the script acts inside that
 * blocking call and has to end the window, or the call would not return. The assertions after the
 * call read the closed window together with fixture state such as asked, seen and db. Tests that
 * loop over cases reuse this state, so they clear it or put the rows back between passes.
 */
#include "ListWindowFixture.h"

#include "uiframework/choice/ChoiceBaseForm.h"

#include "foundation/KelExcept.h"
#include "foundation/Logger.h"
#include "text/CodePage.h"
#include "foundation/db/MemTable.h"
#include "foundation/forms/ProgressBox.h"
#include "uiframework/highlight/PaintGrid.h"
#include "uiframework/highlight/PaintItem.h"
#include "uiframework/props/PropsDM.h"

#include "ModalDriver.h"

#include <QDir>
#include <QFile>
#include <QMenuBar>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace kel::pos::test {
namespace {

// A picker over the department stock; its protected choosing in reach of the tests.
class TfrmStockChoice : public TfrmChoiceBase {
public:
    // The where text lands between the table and the order by, so it must bring its own keyword,
    // as in "where ID < 0"; left out, it selects the whole stock. Sorting by ID is what lets the
    // tests expect callbacks in the order 1, 2, 3. The two-argument arg() fills both places in one
    // pass, so a percent sign inside fields is not taken for a marker.
    explicit TfrmStockChoice(const QString& fields = QStringLiteral("ID, MED_ID, DEP_ID, NAME, QTTY, PRICE, NOTE"),
                             const QString& where = {})
    {
        qrMain->SetSQL(QStringLiteral("select %1 from RC_STOCK %2 order by ID").arg(fields, where));
    }
    using TfrmChoiceBase::actChoiceExecute;
    // Every instance returns the same key, and the parameter tests read in a second instance what
    // the first one left behind.
    QString FormKey() const override { return QStringLiteral("frmStockChoice"); }
};

class ChoiceFormTest : public ListWindowFixture {
protected:
    QStringList ExtraScripts() const override { return {QStringLiteral("21-pos-props")}; }

    // Ticks rows by moving the cursor to each id and marking its bookmark, so the last id given is
    // also the current row afterwards. A failed ASSERT returns from this helper only; the calling
    // script carries on.
    void Select(TfrmChoiceBase* w, std::initializer_list<int> ids)
    {
        for (int id : ids) {
            ASSERT_TRUE(w->qrMain->Locate(QStringLiteral("ID"), id));
            w->Grid()->SelectedRows().Select(w->qrMain->GetBookmark(), true);
        }
    }
    // The stock row ids the callback saw, in order.
    QList<int> seen;
};

TEST_F(ChoiceFormTest, FailingCallbacksAreShownAndTheUserDecidesWhetherTheChoiceGoesOn)
{
    using B = QMessageBox::StandardButton;
    // One run of the same three ticked rows: what the user answers, which ids the callback then
    // sees, how many rows count as done and whether Choice reports success.
    struct Case {
        const char* what;
        std::vector<B> answers;   // the confirmation, then the error question
        QList<int> seen;
        int ok;
        bool chosen;
    };
    // Row 2 fails in each walk. Answering Yes goes on to row 3, which gives two rows done and a
    // successful choice. Abort stops after row 2, so only row 1 counts and the choice fails,
    // although the change to row 1 stays. With the confirmation refused the callback does not run
    // at all.
    const Case cases[] = {
        {"continue after the error", {B::Yes, B::Yes}, {1, 2, 3}, 2, true},
        {"abort at the error", {B::Yes, B::Abort}, {1, 2}, 1, false},
        {"confirmation refused", {B::No}, {}, 0, false},
    };
    // The log directory is removed before Init, so that the count of error entries at the end
    // covers this test alone and not what earlier runs wrote.
    TLogger::Reset();
    TLogger::SetProgramName(QStringLiteral("KelPos"));
    TLogger::SetConfig({}, {});
    QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/KEL")).removeRecursively();
    TLogger::Init(3, false);
    for (const Case& c : cases) {
        TfrmStockChoice dlg;
        // A row taken is read again: the callback's change shows in the list.
        dlg.qrMain->SetSQLRefresh(QStringLiteral("where ID = :ID"));
        // Puts QTTY back to the row's own ID, because the case before may have left 101 or 103. An
        // untouched row n therefore reads n.
        db->execute(QStringLiteral("update RC_STOCK set QTTY = ID"));
        asked.clear();
        seen.clear();
        answers.assign(c.answers.begin(), c.answers.end());
        // Starts as true, the value that would fail the check, so the test passes only if the hook
        // really ran. The hook overwrites it at each question, which leaves the state at the last
        // one, the error question.
        bool controlsAtQuestion = true;
        onAsk = [&] { controlsAtQuestion = dlg.qrMain->ControlsDisabled(); };
        WhenShown<TfrmStockChoice>([&](TfrmStockChoice* w) {
            Select(w, {1, 2, 3});
            // The whole walk, questions included, runs inside this trigger call. Whether the
            // window is still visible afterwards therefore tells whether the choice went through.
            w->actChoice->trigger();
            if (w->isVisible()) {   // the choice ended without a result: the window stays open
                EXPECT_FALSE(c.chosen) << c.what;
                w->actClose->trigger();
            }
        });
        const bool chosen = dlg.Choice(
            [&](TDataSet& ds) {
                const int id = ds.FBN(u"ID")->AsInteger();
                seen << id;
                // The exception carries two texts: its own message, looked for in the log below,
                // and the display message, expected in the question. It is thrown before the
                // update, so row 2 keeps its quantity of 2.
                if (id == 2) {
                    Exception e(QStringLiteral("PR_STOCK_TAKE: qtty < 0"));
                    AddDisplayMessage(e, QStringLiteral("Нет остатка"));
                    throw e;
                }
                db->execute(QStringLiteral("update RC_STOCK set QTTY = 100 + ID where ID = ?"), {id});
            },
            true);
        EXPECT_EQ(chosen, c.chosen) << c.what;
        EXPECT_EQ(seen, c.seen) << c.what;
        EXPECT_EQ(dlg.OkCount(), c.ok) << c.what;
        // SelCount counts the ticked rows, not the handled ones, so it is 3 even when the user
        // refuses.
        EXPECT_EQ(dlg.SelCount(), 3) << c.what;
        // An ASSERT, because the lines below index asked[0]; with an empty list they would read
        // out of bounds.
        ASSERT_GE(asked.size(), 1u) << c.what;
        EXPECT_EQ(asked[0].text, QStringLiteral("Выбрано позиций 3. Подтвердите выбор.")) << c.what;
        EXPECT_EQ(asked[0].buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(asked[0].defaultButton, QMessageBox::No);
        if (c.answers.size() > 1) {
            ASSERT_EQ(asked.size(), 2u) << c.what;
            EXPECT_EQ(asked[1].icon, QMessageBox::Critical);
            EXPECT_EQ(asked[1].text, QStringLiteral("Нет остатка\r\nПродолжить?"));
            EXPECT_EQ(asked[1].buttons, QMessageBox::Yes | QMessageBox::Abort);
            EXPECT_FALSE(controlsAtQuestion) << "the grid shows the failed row while the user decides";
        }
        // The controls have to be enabled again however the walk ended: completed, aborted or not
        // begun.
        EXPECT_FALSE(dlg.qrMain->ControlsDisabled()) << c.what;
        // Reads the quantities from the window's own dataset instead of querying the database, so
        // a row that was changed but not read again would show its old value here.
        QList<int> qtty;
        for (int id : {1, 2, 3}) {
            EXPECT_TRUE(dlg.qrMain->Locate(QStringLiteral("ID"), id));
            qtty << dlg.qrMain->FBN(u"QTTY")->AsInteger();
        }
        // Begins with the untouched quantities and raises those the callback managed to update; id
        // - 1 is the list index. Seen {1, 2, 3} gives {101, 2, 103}, seen {1, 2} gives {101, 2,
        // 3}, and an empty seen leaves {1, 2, 3}.
        QList<int> want{1, 2, 3};
        for (int id : c.seen)
            if (id != 2)
                want[id - 1] = 100 + id;
        EXPECT_EQ(qtty, want) << c.what;
    }
    // The hook holds references to locals of the loop body that no longer exist, so it must be
    // gone before anything else can ask a question.
    onAsk = nullptr;
    // Each failure went to the log whole, with its stack.
    QFile f(TLogger::GetLogFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(f.readAll());
    // Two entries, because two of the three cases reach the failing row; the refused confirmation
    // adds none.
    EXPECT_EQ(log.count(QStringLiteral("PR_STOCK_TAKE: qtty < 0")), 2) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Exception stack:")));
    TLogger::Reset();
}

TEST_F(ChoiceFormTest, AWalkOverMoreThanAHundredRowsShowsItsProgress)
{
    // The small list has to come first, since the rows inserted for the second pass stay in the
    // table.
    for (bool many : {false, true}) {
        // Ids 10 to 107 make 98 new rows; with the 3 already there the list holds 101, just over
        // the hundred at which the progress box is expected.
        if (many)
            db->execute(QStringLiteral("execute block as declare i integer = 10; begin "
                                       "while (i < 108) do begin "
                                       "insert into RC_STOCK (ID, MED_ID, DEP_ID, NAME, QTTY) values (:i, :i, 11, 'Товар', 1); "
                                       "i = i + 1; end end"));
        TfrmStockChoice dlg;
        int calls = 0;
        bool progress = false;
        WhenShown<TfrmStockChoice>([&](TfrmStockChoice* w) {
            w->frGrid->actSelectAll->trigger();
            w->actChoice->trigger();
        });
        EXPECT_TRUE(dlg.Choice(
            [&](TDataSet&) {
                ++calls;
                // The box is looked at from inside the callback, while the walk is under way. One
                // sighting is enough: progress stays true once set, so rows handled before the box
                // appears do no harm.
                const TProgressBox* box = dlg.frGrid->ProgBox();
                progress = progress || (box && box->BoxForm() && box->BoxForm()->isVisible());
            },
            true));
        EXPECT_EQ(calls, many ? 101 : 3);
        EXPECT_EQ(dlg.OkCount(), calls);
        EXPECT_EQ(progress, many);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].text, QStringLiteral("Выбрано позиций %1. Подтвердите выбор.").arg(calls));
        // The next pass again expects exactly one question, so this pass's confirmation must not
        // remain in the list.
        asked.clear();
    }
}

TEST_F(ChoiceFormTest, FatalErrorsAndForeignExceptionsPassThroughTheWalk)
{
    // Each case supplies the throw itself, since the two differ only in the type thrown: the
    // library's fatal error and a plain int that is no exception object.
    struct Case {
        const char* what;
        std::function<void()> fail;
    };
    const Case cases[] = {
        {"fatal", [] { throw EFatal(QStringLiteral("Соединение с базой потеряно")); }},
        {"no exception object", [] { throw 42; }},
    };
    for (const Case& c : cases) {
        TfrmStockChoice dlg;
        asked.clear();
        seen.clear();
        bool passed = false;
        WhenShown<TfrmStockChoice>([&](TfrmStockChoice* w) {
            Select(w, {1, 2, 3});
            try {
                // Calls the handler directly instead of triggering the action, so the exception
                // climbs through ordinary calls into this try block. Qt does not support
                // exceptions thrown through its signal delivery.
                w->actChoiceExecute();
            } catch (const EFatal&) {
                passed = true;
            } catch (int) {
                passed = true;
            }
            // An exception that leaves the walk does not close the window, so the script has to do
            // it for Choice to return.
            EXPECT_TRUE(w->isVisible());
            w->actClose->trigger();
        });
        EXPECT_FALSE(dlg.Choice(
            [&](TDataSet& ds) {
                seen << ds.FBN(u"ID")->AsInteger();
                // Row 1 succeeds and row 2 throws, which gives OkCount 1 and seen {1, 2}. Row 3 is
                // not reached, and no question about continuing is asked.
                if (seen.size() == 2)
                    c.fail();
            },
            true));
        EXPECT_TRUE(passed) << c.what;
        EXPECT_EQ(seen, (QList<int>{1, 2})) << c.what;
        EXPECT_EQ(dlg.OkCount(), 1) << c.what;
        EXPECT_EQ(asked.size(), 1u) << c.what;   // the confirmation alone
        // Checks that the controls are enabled again even though the walk was left by an
        // exception.
        EXPECT_FALSE(dlg.qrMain->ControlsDisabled()) << c.what;
    }
}

TEST_F(ChoiceFormTest, ChoiceOneCopiesTheNamedFieldsNullsIncluded)
{
    // destFields is a list separated by semicolons; an entry such as TITLE=NAME fills the
    // destination's TITLE from the list's NAME, while a bare name stands for both sides.
    struct Case {
        const char* destFields;
        QVariantList expected;   // MED_ID, TITLE, PRICE, NOTE
    };
    // Stock row 2 has MED_ID 102, the name "Бинт" and nulls in PRICE and NOTE. In the first case
    // those nulls replace the "1" and "старое" of the destination. In the last case only TITLE is
    // named, so 999, "1" and the old note survive.
    const Case cases[] = {
        {"MED_ID;TITLE=NAME;PRICE;NOTE", {102, QStringLiteral("Бинт"), QVariant(), QVariant()}},
        {"", {102, QStringLiteral("старое"), QVariant(), QVariant()}},   // same-named fields only
        {"TITLE=NAME", {999, QStringLiteral("Бинт"), QStringLiteral("1"), QStringLiteral("старое")}},
    };
    for (const Case& c : cases) {
        TMemTable dest;
        dest.AddField(QStringLiteral("MED_ID"), ftInteger);
        dest.AddField(QStringLiteral("TITLE"), ftString, 60);
        dest.AddField(QStringLiteral("PRICE"), ftString, 20);
        dest.AddField(QStringLiteral("NOTE"), ftString, 60);
        dest.Open();
        // Each field starts with a value that is not null, so a copied null can be told from a
        // field that was left alone.
        dest.AppendRecord({999, QStringLiteral("старое"), QStringLiteral("1"), QStringLiteral("старое")});
        dest.First();
        TfrmStockChoice dlg;
        WhenShown<TfrmStockChoice>([&](TfrmStockChoice* w) {
            // ChoiceOne turns ticking off: one destination record can take only one row.
            EXPECT_FALSE(w->frGrid->MultiSelect());
            ASSERT_TRUE(w->qrMain->Locate(QStringLiteral("ID"), 2));
            w->actChoice->trigger();
        });
        ASSERT_TRUE(dlg.ChoiceOne(&dest, QString::fromUtf8(c.destFields))) << c.destFields;
        // The destination is left in edit mode with the new values unposted, so posting or
        // cancelling is up to the caller.
        EXPECT_EQ(dest.State(), dsEdit) << c.destFields;
        QVariantList got;
        for (const char* f : {"MED_ID", "TITLE", "PRICE", "NOTE"}) {
            const TField* field = dest.FBN(QString::fromLatin1(f));
            // Values are compared as text, with null kept as an empty QVariant, so that a null and
            // an empty string remain different. The expected list goes through the same
            // conversion, which turns 102 into "102".
            got << (field->IsNull() ? QVariant() : QVariant(field->AsString()));
        }
        QVariantList want;
        for (const QVariant& v : c.expected)
            want << (v.isNull() ? QVariant() : QVariant(v.toString()));
        EXPECT_EQ(got, want) << c.destFields;
        EXPECT_TRUE(asked.empty());
    }
}

TEST_F(ChoiceFormTest, OnAnEmptyListNothingCanBeChosenAndEscLeavesTheDestinationAlone)
{
    TMemTable dest;
    dest.AddField(QStringLiteral("MED_ID"), ftInteger);
    dest.Open();
    dest.AppendRecord({999});
    dest.First();
    TfrmStockChoice dlg(QStringLiteral("ID, MED_ID"), QStringLiteral("where ID < 0"));
    WhenShown<TfrmStockChoice>([&](TfrmStockChoice* w) {
        // The dataset is open but has no rows, so it is the missing current row that disables the
        // choice, not a closed list.
        EXPECT_TRUE(w->qrMain->Active());
        EXPECT_FALSE(w->actChoice->isEnabled());
        w->frGrid->DefAction()->trigger();   // a double click on the empty grid
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(w->actClose->shortcut(), QKeySequence(Qt::Key_Escape));
        QApplication::setActiveWindow(w);   // shortcuts go to the active window only
        QTest::keyClick(w->Grid()->View(), Qt::Key_Escape);
        if (w->isVisible()) {
            ADD_FAILURE() << "Esc did not reach the window";
            w->actClose->trigger();
        }
    });
    EXPECT_FALSE(dlg.ChoiceOne(&dest, QStringLiteral("MED_ID")));
    EXPECT_EQ(dlg.ModalResult(), mrCancel);
    // Still in browse state: without a choice the destination is not even put into edit mode, so
    // the caller has nothing to cancel.
    EXPECT_EQ(dest.State(), dsBrowse);
    EXPECT_EQ(dest.FBN(u"MED_ID")->AsInteger(), 999);
}

TEST_F(ChoiceFormTest, WithNothingTickedTheCallbackRunsOnceForTheCurrentRow)
{
    TfrmStockChoice dlg;
    WhenShown<TfrmStockChoice>([&](TfrmStockChoice* w) {
        EXPECT_TRUE(w->frGrid->MultiSelect());
        EXPECT_TRUE(w->actChoice->isEnabled());
        ASSERT_TRUE(w->qrMain->Locate(QStringLiteral("ID"), 3));
        w->frGrid->DefAction()->trigger();   // Enter or a double click in the grid
    });
    // A counter for copies of the callback: the lambda captures held by value, so every living
    // copy raises use_count. A result of 1 after the call means that the window kept none, and
    // with it no references to the caller's locals.
    auto held = std::make_shared<int>(0);
    EXPECT_TRUE(dlg.Choice([&, held](TDataSet& ds) { seen << ds.FBN(u"ID")->AsInteger(); }, true));
    EXPECT_EQ(held.use_count(), 1) << "the callback is released after the choice";
    EXPECT_EQ(seen, QList<int>{3});
    // The current row goes to the callback without being counted as selected, and no confirmation
    // is asked for it.
    EXPECT_EQ(dlg.SelCount(), 0);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(dlg.ModalResult(), mrOk);
}

TEST_F(ChoiceFormTest, ChoosingFollowsTheRowsOfTheListAndEnterInTheGridChooses)
{
    TfrmStockChoice dlg;
    WhenShown<TfrmStockChoice>([&](TfrmStockChoice* w) {
        EXPECT_TRUE(w->actChoice->isEnabled());
        // A refresh of the visible window reads the list again through the grid frame.
        db->execute(QStringLiteral("delete from RC_STOCK"));
        // The rows were deleted behind the window's back, so the list learns of it only through
        // this refresh. The action must then follow the data and become disabled.
        w->RefreshDS();
        EXPECT_TRUE(w->qrMain->Active());
        EXPECT_TRUE(w->qrMain->IsEmpty());
        EXPECT_FALSE(w->actChoice->isEnabled()) << "no current row";
        QTest::keyClick(w->Grid()->View(), Qt::Key_Return);
        EXPECT_TRUE(w->isVisible()) << "Enter on an empty list chooses nothing";
        db->execute(QStringLiteral("insert into RC_STOCK (ID, MED_ID, DEP_ID, NAME, QTTY) values (7, 107, 11, 'Йод', 1)"));
        w->RefreshItem();   // no refresh statement: nothing is read
        w->RefreshDS();
        // The inserted row 7 appears only now, after RefreshDS; the count of 1 also shows that
        // nothing of the old list remained.
        EXPECT_EQ(w->qrMain->RecordCount(), 1);
        EXPECT_TRUE(w->actChoice->isEnabled());
        // Closing the list leaves no current row.
        w->qrMain->Close();
        // Closing and reopening the dataset directly, without the window's refresh methods, has to
        // switch the action off and on as well.
        EXPECT_FALSE(w->actChoice->isEnabled());
        w->qrMain->Open();
        EXPECT_TRUE(w->actChoice->isEnabled());
        w->Grid()->View()->setFocus();
        QTest::keyClick(w->Grid()->View(), Qt::Key_Return);
        if (w->isVisible()) {
            ADD_FAILURE() << "Enter in the grid did not choose";
            w->actClose->trigger();
        }
    });
    EXPECT_TRUE(dlg.Choice([&](TDataSet& ds) { seen << ds.FBN(u"ID")->AsInteger(); }, false));
    EXPECT_EQ(seen, QList<int>{7});
    EXPECT_TRUE(asked.empty());
}

TEST_F(ChoiceFormTest, ClosingTheWindowChoosesNothingAndKeepsTheParameters)
{
    bool called = false;
    {
        // The inner block destroys this window before the second one is created, so the second can
        // get the value only from what was saved.
        TfrmStockChoice dlg;
        dlg.Params->AddField(QStringLiteral("NOTE"), ftString, 40);
        WhenShown<TfrmStockChoice>([&](TfrmStockChoice* w) {
            w->Params->FBN(u"NOTE")->SetAsString(QStringLiteral("витрина"));   // still being typed
            w->close();   // the title bar's close button
        });
        auto held = std::make_shared<int>(0);
        EXPECT_FALSE(dlg.Choice([&, held](TDataSet&) { called = true; }, true));
        EXPECT_EQ(held.use_count(), 1) << "the callback is released without a choice too";
        EXPECT_EQ(dlg.ModalResult(), mrCancel);
        EXPECT_FALSE(dlg.isVisible());
    }
    EXPECT_FALSE(called);
    TfrmStockChoice again;
    // The field has to be added before EnsureCreated, because the saved value is expected in it
    // right after that call.
    again.Params->AddField(QStringLiteral("NOTE"), ftString, 40);
    again.EnsureCreated();
    EXPECT_EQ(again.Params->FBN(u"NOTE")->AsString(), QStringLiteral("витрина"));
    // Removes the saved parameters, so that a later window with the same key does not start with
    // this test's text.
    again.Storage()->DeleteSubKey(QStringLiteral("Params"));
}

TEST_F(ChoiceFormTest, PostModalCloseClosesOnceTheCurrentEventHasFinished)
{
    TfrmStockChoice dlg;
    bool stillOpen = false;
    WhenShown<TfrmStockChoice>([&](TfrmStockChoice* w) {
        w->PostModalClose(mrOk);
        // Right after the call the window is still open and has no result yet. The close comes
        // later through the event loop, so code following PostModalClose can go on using the
        // window.
        stillOpen = w->isVisible() && w->ModalResult() == mrNone;
    });
    EXPECT_EQ(dlg.ShowModal(), mrOk);
    EXPECT_TRUE(stillOpen);
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(ChoiceFormTest, TheWindowShowsItsPartsReopensOnRequestAndKeepsItsParameters)
{
    {
        TfrmStockChoice dlg;
        dlg.Params->AddField(QStringLiteral("DEP_ID"), ftInteger);
        WhenShown<TfrmStockChoice>([&](TfrmStockChoice* w) {
            EXPECT_EQ(w->windowTitle(), QStringLiteral("Базовая форма выбора"));
            EXPECT_EQ(w->minimumSize(), QSize(800, 600));
            EXPECT_EQ(w->plParams->height(), 0);
            QStringList bar;
            for (const QAction* a : w->menuBar()->actions())
                bar << a->text();
            EXPECT_EQ(bar, (QStringList{"Выбор", "Таблица", "Настройки", "Печать"}));
            EXPECT_EQ(w->actChoice->toolTip(), QStringLiteral("Выбор"));
            EXPECT_EQ(w->actClose->toolTip(), QStringLiteral("Закрыть без выбора"));
            EXPECT_EQ(w->qrMain->RecordCount(), 3);
            // Ticks a row so that the later check for an empty selection has something to clear.
            Select(w, {1});
            w->Params->FBN(u"DEP_ID")->SetAsInteger(11);
            w->actClose->trigger();
        });
        EXPECT_FALSE(dlg.Choice([](TDataSet&) {}, true));

        db->execute(QStringLiteral("insert into RC_STOCK (ID, MED_ID, DEP_ID, NAME, QTTY) values (4, 104, 12, 'Йод', 1)"));
        // The order matters: without the refresh the list still shows the 3 rows read before the
        // insert, and with it 4. Run the other way round, the first pass would already have read
        // row 4.
        for (bool refreshOnShow : {false, true}) {
            dlg.SetRefreshOnShow(refreshOnShow);
            // The value -1 cannot come from a real count, so a script that did not run shows up as
            // a failure.
            int rows = -1, selected = -1;
            WhenShown<TfrmStockChoice>([&](TfrmStockChoice* w) {
                rows = w->qrMain->RecordCount();
                selected = w->Grid()->SelectedRows().Count();
                w->actClose->trigger();
            });
            dlg.Choice([](TDataSet&) {}, true);
            EXPECT_EQ(rows, refreshOnShow ? 4 : 3) << refreshOnShow;
            EXPECT_EQ(selected, 0) << "a show clears the selection";
        }
        // Refreshing a hidden window only closes the list; the next show reads it.
        dlg.RefreshDS();
        EXPECT_FALSE(dlg.qrMain->Active());
    }
    TfrmStockChoice again;
    again.Params->AddField(QStringLiteral("DEP_ID"), ftInteger);
    again.EnsureCreated();
    EXPECT_EQ(again.Params->FBN(u"DEP_ID")->AsInteger(), 11);
}

TEST_F(ChoiceFormTest, TheMenusAndToolBarsOfferTheChoiceAndTheGridActionsInOrder)
{
    TfrmStockChoice dlg;
    // Builds the window's parts without showing it, so menus and bars can be examined with no
    // modal loop and no script.
    dlg.EnsureCreated();
    const TfrGridEx* fr = dlg.frGrid;
    EXPECT_EQ(dlg.actChoice->text(), QStringLiteral("Выбор"));
    EXPECT_EQ(dlg.actChoice->property("ImageIndex").toInt(), 10);
    EXPECT_EQ(dlg.actClose->text(), QStringLiteral("Закрыть"));
    EXPECT_EQ(dlg.actClose->property("ImageIndex").toInt(), 11);
    EXPECT_EQ(fr->DefAction(), dlg.actChoice) << "a double click or Enter in the grid chooses";
    EXPECT_EQ(Offered(dlg.mnuChoice), (QList<QAction*>{dlg.actChoice, dlg.actClose}));
    EXPECT_EQ(Offered(dlg.ToolBarChoice), (QList<QAction*>{dlg.actChoice, dlg.actClose}));
    EXPECT_EQ(dlg.tbChoice->defaultAction(), dlg.actChoice);
    EXPECT_EQ(dlg.tbClose->defaultAction(), dlg.actClose);
    EXPECT_EQ(Offered(dlg.MainToolBar),
              (QList<QAction*>{fr->actRefresh, fr->actColumnSet, fr->actColumnAutoWidth, fr->actSort, fr->actFilter,
                               fr->actPrintGrid, fr->actExportExcel}));
    // Counting from zero, index 4 is the filter action in the order checked just above; moving the
    // buttons means changing this number too. The cast gives null if the widget is not a tool
    // button, hence the ASSERT before it is used.
    auto* filter = qobject_cast<QToolButton*>(dlg.MainToolBar->widgetForAction(dlg.MainToolBar->actions()[4]));
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->menu(), fr->FilterList) << "the saved filters drop down from the filter button";
    EXPECT_EQ(Offered(dlg.miTable),
              (QList<QAction*>{fr->actRefresh, fr->actColumnSet, fr->actColumnAutoWidth, fr->actSort, fr->actFilter,
                               fr->actPaintGrid, fr->actSearchStart, fr->actSearchSetValue, fr->actSearchOff}));
    EXPECT_EQ(Offered(dlg.miSettings), QList<QAction*>{dlg.actSaveFormProfile});
    EXPECT_EQ(Offered(dlg.miPrint), (QList<QAction*>{fr->actPrintGrid, fr->actExportExcel}));
    EXPECT_EQ(Offered(dlg.GridMenu),
              (QList<QAction*>{fr->actGridCopy, fr->actSelectAll, fr->actClearSelect, fr->actMedFilterSave,
                               fr->actMedFilterSelect, fr->actMedFilterSelectA}));
}

TEST_F(ChoiceFormTest, GoodsListsOfferThePropertyHighlightingRules)
{
    TdmProps props(owner.get());
    struct Case {
        const char* fields;
        bool offered;
    };
    // The two field lists differ only in MED_ID, so it is the presence of that column that decides
    // whether the property rules are offered.
    for (const Case& c : {Case{"ID, MED_ID, NAME", true}, Case{"ID, NAME", false}}) {
        TfrmStockChoice dlg(QString::fromLatin1(c.fields));
        QStringList captions;
        WhenShown<TfrmStockChoice>([&](TfrmStockChoice* w) {
            // The script owns the returned list and it dies with the script, so the captions are
            // copied out for the checks after the window has closed.
            std::unique_ptr<TPaintItemList> all = w->frGrid->PaintGrid->CreateAllItemList();
            for (int i = 0; i < all->Count(); ++i)
                captions << (*all)[i]->Caption();
            w->actClose->trigger();
        });
        // No destination is needed: the script closes the window without choosing, so there is
        // nothing to copy.
        dlg.ChoiceOne(nullptr);
        EXPECT_EQ(captions.contains(QStringLiteral("Холод")), c.offered) << c.fields;
        EXPECT_EQ(captions.contains(QStringLiteral("Страна")), c.offered) << c.fields;
    }
}

} // namespace
} // namespace kel::pos::test
