/*
 * Drives the window that lists a shift's bills, and the window of a single bill, against the
 * fixture's database, a recorded sale window and a scripted register. A test first writes its rows
 * and rights with exec and SetRight, then calls Start; most then get the list from Open and move
 * to a bill with Go before triggering an action. What the action did is read back from errors,
 * asked, aborted, saleWindow.calls and KkmScript. A handler for a modal dialog is registered with
 * OnDialog before the step that opens it, since that step does not return until the handler has
 * closed the dialog.
 */
#include "GoodsBillsFixture.h"

#include "DialogDriver.h"
#include "goods/BillDetail.h"
#include "goods/SmenBills.h"
#include "salewin/ChiefLogon.h"
#include "uiframework/dbctrls/DBEditsEh.h"
#include "uiframework/grid/DBGridEh.h"
#include "uiframework/grid/GridExFrame.h"
#include "uiframework/grid/GridViewParts.h"
#include "uiframework/highlight/PaintGrid.h"
#include "uiframework/highlight/PaintItem.h"

#include <QStatusBar>

#include "EventWait.h"
#include "TextFits.h"

#include <QHeaderView>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>

#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QPointer>
#include <QToolButton>

#include <map>

namespace kel::pos::test {
namespace {

// Keeps track of the one list window a test has open. The pointer turns null when the window is
// destroyed, whether by the test, by Open or by the window's own closing, so deleting through it
// again does nothing.
class SmenBillsTest : public GoodsBillsFixture {
protected:
    // Returns the window shown and with its list loaded, whichever state its check box had when
    // created.
    TfrmSmenBills* Open(bool onlyClosed = true)
    {
        delete window.data();   // one window at a time: none is left over for the next test's driver
        auto* w = CreateForm<TfrmSmenBills>();
        window = w;
        w->show();
        w->cbClosed->setChecked(onlyClosed);
        // setChecked signals only a change. If the box already stood at onlyClosed, nothing was
        // refreshed by it, and a list still inactive is loaded here.
        if (!w->qrMain->Active())
            w->RefreshRep();
        return w;
    }
    // The window goes before the fixture's own clean-up, so that its destructor still finds what
    // the fixture set up.
    void TearDown() override
    {
        delete window.data();
        GoodsBillsFixture::TearDown();
    }
    // Bill numbers in ascending order, so that comparisons do not depend on how the list is
    // sorted. The walk moves the window's own cursor to the end: a caller that needs a certain
    // bill must position on it afterwards.
    static QList<qint64> Docs(TDataSet* ds)
    {
        QList<qint64> ids;
        for (ds->First(); !ds->Eof(); ds->Next())
            ids << ds->FBN(u"DOC_ID")->AsLargeInt();
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // Moves to the bill and brings the actions up to date at once, without waiting for the window
    // to do it. This matters before a trigger, because a disabled QAction ignores one. Returns
    // false if the bill is not in the list as filtered.
    bool Go(TfrmSmenBills* w, qint64 doc)
    {
        const bool found = w->qrMain->Locate(QStringLiteral("DOC_ID"), QVariant::fromValue<qlonglong>(doc));
        w->UpdateActions();
        return found;
    }
    QPointer<TfrmSmenBills> window;
};

TEST_F(SmenBillsTest, ListsTheShiftChosenOrTheCurrentOneAndOnlyClosedBillsWhileChecked)
{
    Start();
    TfrmSmenBills* w = Open(true);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Чеки смены"));
    EXPECT_EQ(w->lcSmen->placeholderText(), QStringLiteral("Текущая смена"));
    // No shift is selected, yet ShiftID gives the current one: the placeholder text stands for
    // that choice.
    EXPECT_EQ(w->lcSmen->currentIndex(), -1);
    EXPECT_EQ(w->ShiftID(), kShift);
    // Of bills 1 to 9 of this shift, 4 (unfinished) and 9 (deleted) are left out; unchecking the
    // box brings the count to 9.
    EXPECT_EQ(Docs(w->qrMain), (QList<qint64>{7000000001, 7000000002, 7000000003, 7000000005, 7000000006,
                                              7000000007, 7000000008}));
    w->cbClosed->setChecked(false);   // refreshes at once
    EXPECT_EQ(Docs(w->qrMain).size(), 9);
    // The shifts newest first, shown by their start.
    ASSERT_EQ(w->lcSmen->count(), 2);
    EXPECT_EQ(w->lcSmen->itemText(0), QStringLiteral("10.12.2026 08:00"));
    EXPECT_EQ(w->lcSmen->itemText(1), QStringLiteral("09.12.2026 08:00"));
    // Choosing a shift reloads the list by itself; the test calls no refresh.
    w->lcSmen->setCurrentIndex(1);
    EXPECT_EQ(Docs(w->qrMain), (QList<qint64>{7000000011}));
    // Line sums come out positive for a sale: the lines store the goods going out.
    EXPECT_EQ(w->qrMain->FBN(u"ASUM")->AsMoney().toString(2, u'.'), QStringLiteral("50.50"));
    EXPECT_EQ(w->qrMain->FBN(u"PCOUNT")->AsInteger(), 1);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

// Checks the signs twice: against figures written out for five bills, and against every row of the
// shift as SQL computes it. The rule is payment times PAY_ZNAK, except that cash of a bill of
// subtype 45 with USMEN = 1 is taken as stored. So bill 5 keeps 1500.00 while bill 6, with sign 0,
// comes to 0.00.
TEST_F(SmenBillsTest, PaymentsCarryTheSignOfTheBillTypeAsTheDatabaseComputesIt)
{
    Start();
    TfrmSmenBills* w = Open(false);
    QStringList shown;
    TDataSet* ds = w->qrMain;
    // Two decimals with a point, the form that numeric(15,2) takes in the query's text, so the
    // rows can be compared as strings.
    const auto money = [](const TField* f) { return f->IsNull() ? QString() : f->AsMoney().toString(2, u'.'); };
    for (ds->First(); !ds->Eof(); ds->Next())
        shown << QString::number(ds->FBN(u"DOC_ID")->AsLargeInt()) + u'|' + money(ds->FBN(u"CACHE_PAY")) + u'|'
                     + money(ds->FBN(u"E_PAY")) + u'|' + money(ds->FBN(u"AVANS_PAY"));
    shown.sort();
    // A second walk keeps the cash by bill number, so that single bills can be checked whatever
    // the order of the list.
    std::map<qint64, QString> cash;
    for (ds->First(); !ds->Eof(); ds->Next())
        cash[ds->FBN(u"DOC_ID")->AsLargeInt()] = money(ds->FBN(u"CACHE_PAY"));
    EXPECT_EQ(cash[7000000001], QStringLiteral("100.00"));
    EXPECT_EQ(cash[7000000002], QStringLiteral("-100.00"));   // annulment
    EXPECT_EQ(cash[7000000005], QStringLiteral("1500.00"));   // the first cashier's shift opening as it is
    EXPECT_EQ(cash[7000000006], QStringLiteral("0.00"));      // another cashier's opening: sign 0
    EXPECT_EQ(cash[7000000007], QStringLiteral("-200.00"));   // payout
    // The window and then the connection are gone before the database file is read by a separate
    // isql run.
    delete w;
    disconnect();
    // The same figures straight from the tables, computed by the database alone.
    QStringList expected = kel::test::isqlRows(
        db->path(),
        QStringLiteral("select b.DOC_ID || '|' || cast(case when d.SUBTYPE = 45 and b.USMEN = 1 then b.CACHE_PAY "
                       "else b.CACHE_PAY * t.PAY_ZNAK end as numeric(15,2)) || '|' || "
                       "cast(b.E_PAY * t.PAY_ZNAK as numeric(15,2)) || '|' || cast(b.AVANS_PAY * t.PAY_ZNAK as numeric(15,2)) "
                       "from BILLS b join DOCS d on d.DOC_ID = b.DOC_ID join DOCTYPES t on t.DOCTYPE = d.SUBTYPE "
                       "where b.SMEN_ID = 3102"));
    // Spaces around a row's text in the isql output would make equal figures compare as different.
    for (QString& line : expected)
        line = line.trimmed();
    // The query has no order of its own; both sides are sorted as text, so only the set of rows
    // counts.
    expected.sort();
    EXPECT_EQ(shown, expected);
}

TEST_F(SmenBillsTest, AnnulmentIsOfferedOnlyForAClosedSaleOfTheOpenCurrentShiftWithTheRight)
{
    struct Case {
        const char* what;
        int cancelRight;   // 0 full, 1 partial, -1 none
        bool shiftOpen;
        qint64 doc;
        bool annul;
        bool print;
    };
    // Each case after the first changes one input against it: the right, the shift's state or the
    // bill. A failure therefore points at one condition. Printing follows the bill alone: it stays
    // offered without the right, for a closed shift and for an earlier shift's sale.
    const Case cases[] = {
        {"closed sale of the current shift", 0, true, 7000000001, true, true},
        {"partial right is enough to offer it", 1, true, 7000000001, true, true},
        {"no right", -1, true, 7000000001, false, true},
        {"annulment row", 0, true, 7000000002, false, false},
        {"return row", 0, true, 7000000003, false, false},
        {"unfinished sale", 0, true, 7000000004, false, false},
        {"deleted sale", 0, true, 7000000009, false, false},
        {"cashier shift opening", 0, true, 7000000005, false, false},
        {"sale of an earlier shift", 0, true, 7000000011, false, true},
        {"shift closed", 0, false, 7000000001, false, true},
    };
    for (const Case& c : cases) {
        SetRight(tskCancelBill, c.cancelRight);
        // Written in both directions, since the database keeps what the case before left there.
        exec(c.shiftOpen ? QStringLiteral("update KM_SMEN set CLOSEDATE = null where SMEN_ID = 3102")
                         : QStringLiteral("update KM_SMEN set CLOSEDATE = '2026-12-10 22:00:00' where SMEN_ID = 3102"));
        Start();
        TfrmSmenBills* w = Open(false);
        // Bill 11 belongs to the older shift, the second entry of the list, and cannot be found
        // until that shift is chosen.
        if (c.doc == 7000000011)
            w->lcSmen->setCurrentIndex(1);
        else if (!c.shiftOpen)
            w->lcSmen->setCurrentIndex(0);   // a closed shift is no current one
        ASSERT_TRUE(Go(w, c.doc)) << c.what;
        // A partial right (1) counts as having it here; only -1 does not. The difference shows
        // later, when annulling asks for a senior cashier.
        EXPECT_EQ(w->CancelRight(), c.cancelRight >= 0) << c.what;
        EXPECT_EQ(w->actCancelBill->isEnabled(), c.annul) << c.what;
        EXPECT_EQ(w->actPrintGoodBill->isEnabled(), c.print) << c.what;
        EXPECT_TRUE(w->actBillDetail->isEnabled()) << c.what;
        // The window is deleted before its owner is reset; the next case then calls Start again
        // with its own right and shift state.
        delete w;
        owner.reset();
    }
    // An empty list reads as deleted: nothing but the exit.
    SetRight(tskCancelBill, 0);
    // The last case left the shift closed. It is opened again, with the full right given, so that
    // only the empty list can be what disables the actions.
    exec(QStringLiteral("update KM_SMEN set CLOSEDATE = null where SMEN_ID = 3102"));
    exec(QStringLiteral("delete from BILLS where SMEN_ID = 3102"));
    Start();
    TfrmSmenBills* w = Open(false);
    EXPECT_EQ(w->CurrentStatus(), dsDelete);
    EXPECT_FALSE(w->actCancelBill->isEnabled());
    EXPECT_FALSE(w->actPrintGoodBill->isEnabled());
    EXPECT_FALSE(w->actBillDetail->isEnabled());
}

TEST_F(SmenBillsTest, YesToTheQuestionAnnulsTheSaleOnceThroughTheSaleWindowAndCloses)
{
    Start();
    struct Case {
        QMessageBox::StandardButton answer;
        QStringList calls;
        bool closed;
    };
    // With No as the answer the sale window must get no call at all, and the list stays open.
    const Case cases[] = {
        {QMessageBox::Yes, {QStringLiteral("CancelBill 41 7000000001")}, true},
        {QMessageBox::No, {}, false},
    };
    for (const Case& c : cases) {
        // Start ran once for both cases, so the records are emptied by hand; otherwise the call
        // made after Yes would be counted against No.
        saleWindow.calls.clear();
        asked.clear();
        answers = {c.answer};
        // The window may destroy itself on closing, so it is held by a pointer that notices this.
        QPointer<TfrmSmenBills> w = Open(true);
        ASSERT_TRUE(Go(w, 7000000001));
        w->actCancelBill->trigger();
        EXPECT_EQ(asked, QStringList{QStringLiteral("Аннулировать чек продажи?")});
        EXPECT_EQ(saleWindow.calls, c.calls);
        EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
        // A deletion put off with deleteLater waits for an event loop that this test does not run,
        // so it is carried out here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Closed means either destroyed or merely hidden; both are accepted.
        EXPECT_EQ(w.isNull() || !w->isVisible(), c.closed);
        delete w.data();
    }
}

TEST_F(SmenBillsTest, ARefusedSeniorCashierLogonAnnulsNothingAndAsksNothing)
{
    SetRight(tskCancelBill, 1);   // partial: the list offers it, a senior cashier must confirm
    Start();
    TfrmSmenBills* w = Open(true);
    ASSERT_TRUE(Go(w, 7000000001));
    bool logonShown = false;
    // The logon is closed without anyone logging on, which counts as a refusal.
    OnDialog<TfrmChiefLogon>([&](TfrmChiefLogon* d) {
        logonShown = true;
        d->close();
    });
    w->actCancelBill->trigger();
    EXPECT_TRUE(logonShown);
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_TRUE(saleWindow.calls.isEmpty());
    // The refusal ends the action as one silent abort, not as an error shown to the cashier.
    EXPECT_EQ(aborted, 1);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    EXPECT_TRUE(w->isVisible());
}

TEST_F(SmenBillsTest, WithoutTheCashRightThereAreNoTotalsExportCopyOrPrint)
{
    for (const bool right : {true, false}) {
        SetRight(tskCacheVisible, right ? 0 : 1);   // partial is not enough
        Start();
        TfrmSmenBills* w = Open(true);
        // The totals are the footer row itself: without the right there is no row, rather than an
        // empty one.
        EXPECT_EQ(w->Grid()->FooterRowCount(), right ? 1 : 0);
        EXPECT_EQ(w->frGrid->actExportExcel->isEnabled(), right);
        EXPECT_EQ(w->frGrid->actGridCopy->isEnabled(), right);
        EXPECT_EQ(w->frGrid->actPrintGrid->isEnabled(), right);
        EXPECT_EQ(w->tbPrint->menu() != nullptr, right);
        EXPECT_EQ(w->miPrint->menuAction()->isEnabled(), right);
        EXPECT_EQ(w->miSettings->menuAction()->isEnabled(), right);
        // The frame's own state updates leave them so.
        w->frGrid->UpdateActions();
        // The frame has just recomputed its actions, and must not switch back on what the window
        // switched off.
        EXPECT_EQ(w->frGrid->actExportExcel->isEnabled(), right);
        if (right) {
            // The footer is brought up to date before its column is looked at; this part makes
            // sense only where a footer exists.
            w->Grid()->RecalcFooter();
            const TGridColumn* asum = w->Grid()->Columns().ColumnByField(QStringLiteral("ASUM"));
            ASSERT_NE(asum, nullptr);
            EXPECT_EQ(asum->FooterType(), fvtSum);
        }
        delete w;
        owner.reset();
    }
}

TEST_F(SmenBillsTest, TheGoodsReceiptGoesToTheRegisterAndAFailureIsShown)
{
    Start();
    TfrmSmenBills* w = Open(true);
    ASSERT_TRUE(Go(w, 7000000001));
    w->actPrintGoodBill->trigger();
    EXPECT_EQ(KkmScript().CountOf(QStringLiteral("PrintGoodBill")), 1);
    // The call carries the bill's own number, which shows that the selected row was printed.
    EXPECT_TRUE(KkmScript().Calls.contains(QStringLiteral("PrintGoodBill 40 7000000001")));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    // Nothing fiscal: no receipt is registered, no shift figure moves.
    EXPECT_EQ(KkmScript().CountOf(QStringLiteral("RegBill")), 0);

    KkmScript().FailAt = QStringLiteral("PrintGoodBill");
    KkmScript().Fault = TKkmFault::NoLenta;
    // One PrintGoodBill has already gone through, so failing on call 2 hits the very next trigger.
    KkmScript().FailOnCall = 2;
    w->actPrintGoodBill->trigger();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_FALSE(errors.front().isEmpty());
    // The failed attempt is counted too, which is why the good one after it makes 3.
    EXPECT_EQ(KkmScript().CountOf(QStringLiteral("PrintGoodBill")), 2);
    // The window stays, and prints again.
    KkmScript().FailAt.clear();
    w->actPrintGoodBill->trigger();
    EXPECT_EQ(KkmScript().CountOf(QStringLiteral("PrintGoodBill")), 3);
    EXPECT_EQ(errors.size(), 1);
}

TEST_F(SmenBillsTest, TheBillIsShownReadOnlyWithItsCardsAndLines)
{
    Start();
    TfrmSmenBills* w = Open(true);
    ASSERT_TRUE(Go(w, 7000000001));
    bool shown = false;
    // The handler runs while the action below is still waiting on the modal window; its close lets
    // trigger return.
    OnDialog<TfrmBillDetail>([&](TfrmBillDetail* d) {
        shown = true;
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Чек"));
        QStringList texts;
        for (TDBEditEh* ed : d->HeaderEdits) {
            EXPECT_TRUE(ed->isReadOnly()) << ed->objectName().toStdString();
            // Label and text are joined into one string, so a value under the wrong label fails,
            // while the order of the fields does not matter.
            texts << ed->ControlLabel()->Label()->text() + u'=' + ed->text();
        }
        EXPECT_TRUE(texts.contains(QStringLiteral("Чек ИД=7000000001"))) << texts.join(u';').toStdString();
        EXPECT_TRUE(texts.contains(QStringLiteral("Оплата наличными=100,00"))) << texts.join(u';').toStdString();
        EXPECT_EQ(d->qrCards->RecordCount(), 1);
        EXPECT_EQ(d->qrCards->FBN(u"CardTypeName")->AsString(), QStringLiteral("Пенсионная"));
        EXPECT_EQ(d->frGrid->Grid->DataSet()->RecordCount(), 2);
        d->close();
    });
    w->actBillDetail->trigger();
    // If the window never opened, none of the checks inside the handler would have run; this flag
    // makes that a failure.
    EXPECT_TRUE(shown);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

// "Показать чек" (F1 in "Чеки смены"): the lines' grid titles its shown columns in words and
// shows money as the register's other grids do.
TEST_F(SmenBillsTest, F1_TheBillsLinesHaveTheirTitlesAndMoneyInTheMoneyFormat)
{
    // Price 735.90 with two packs gives 1471.80, large enough for the sum to need a group
    // separator.
    exec(QStringLiteral("update DOCITEM set EPRICE = 735.90 where DOC_ID = 7000000001 and NUM = 1"));
    Start();
    TfrmSmenBills* w = Open(true);
    ASSERT_TRUE(Go(w, 7000000001));
    QStringList titles;
    QStringList first;
    OnDialog<TfrmBillDetail>([&](TfrmBillDetail* d) {
        EXPECT_TRUE(QTest::qWaitForWindowActive(d));
        TDBGridEh* grid = d->frGrid->Grid;
        QHeaderView* header = grid->View()->horizontalHeader();
        TDataSet* items = grid->DataSet();
        items->First();
        // The same index serves the grid's column and the header's section. A column is left out
        // if either of them hides it, so the titles are those a cashier sees.
        for (int id = 0; id < grid->Columns().Count(); ++id) {
            TGridColumn* c = grid->Columns().Items(id);
            if (!c->Visible() || header->isSectionHidden(id))
                continue;
            titles << grid->View()->model()->headerData(id, Qt::Horizontal, Qt::DisplayRole).toString();
            // The goods name is left out of the values, as only the figures' format is checked.
            if (c->FieldName() != u"MED_NAME")
                first << c->CellText(0);
        }
        // Escape closes the bill and so ends its modal run; without that the F1 key press below
        // would not return.
        QTest::keyClick(grid->View(), Qt::Key_Escape);
    });
    // F1 is sent as a real key, and its shortcut works only in the active window.
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    QTest::keyClick(w->Grid()->View(), Qt::Key_F1);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    EXPECT_EQ(titles, (QStringList{"Товар", "Кол-во", "Цена", "Скидка", "Сумма", "Скидка %"}));
    // Two packs at 735,90 without a discount.
    EXPECT_EQ(first, (QStringList{"2", "735,90", "0,00", QStringLiteral("1\u00A0471,80"), "0,00"}));
}

// "Показать чек" (F1 in "Чеки смены") reads whole: each shown column of the lines and of the
// cards is as wide as its title and its values need in the grid's own fonts, and the goods name
// takes the room the other columns leave, again when the window is widened.
TEST_F(SmenBillsTest, F1_TheBillsLinesAndCardsReadWholeAndTheNameTakesTheRoom)
{
    // Figures wide enough for a group separator.
    exec(QStringLiteral("update DOCITEM set EPRICE = 2097.50, RPRICE = 2097.50 where DOC_ID = 7000000001 and NUM = 1"));
    Start();
    TfrmSmenBills* w = Open(true);
    ASSERT_TRUE(Go(w, 7000000001));
    // What the name's column lacks of the room the others leave (0: it takes all of it).
    const auto nameShortOfRoom = [](TDBGridEh* grid) {
        QHeaderView* header = grid->View()->horizontalHeader();
        int others = 0;
        int name = 0;
        for (int id = 0; id < grid->Columns().Count(); ++id) {
            if (!grid->Columns().Items(id)->Visible() || header->isSectionHidden(id))
                continue;
            (grid->Columns().Items(id)->FieldName() == u"MED_NAME" ? name : others) += header->sectionSize(id);
        }
        // Only unused room counts. With a viewport of 600, other columns of 400 and a name of 150
        // the result is 50; columns wider than the viewport give 0, not a negative number.
        return std::max(0, grid->View()->viewport()->width() - others - name);
    };
    int grids = 0;
    OnDialog<TfrmBillDetail>([&](TfrmBillDetail* d) {
        EXPECT_TRUE(QTest::qWaitForWindowActive(d));
        for (TDBGridEh* grid : {d->frGrid->Grid, d->gdCards}) {
            SCOPED_TRACE(grid->objectName().toStdString());
            QTableView* view = grid->View();
            QHeaderView* header = view->horizontalHeader();
            const QFontMetrics cells(view->font());
            const int rows = grid->DataSet()->RecordCount();
            // With no rows the loop over the values would pass without checking anything.
            ASSERT_GT(rows, 0);
            int shown = 0;
            for (int id = 0; id < grid->Columns().Count(); ++id) {
                TGridColumn* c = grid->Columns().Items(id);
                if (!c->Visible() || header->isSectionHidden(id))
                    continue;
                ++shown;
                const int width = header->sectionSize(id);
                // A title may have several lines; each must fit the width by itself.
                for (const QString& line : c->TitleLines().split(u'\n'))
                    EXPECT_LE(kel::test::headerTitleNeed(header, line), width) << line.toStdString();
                // A value needs its own text width plus the margin on both sides.
                for (int row = 0; row < rows; ++row)
                    EXPECT_LE(cells.horizontalAdvance(c->CellText(row)) + 2 * TGridFooter::TextMargin, width)
                        << c->FieldName().toStdString() << ": " << c->CellText(row).toStdString();
            }
            EXPECT_GE(shown, 2);
            ++grids;
        }
        TDBGridEh* lines = d->frGrid->Grid;
        EXPECT_EQ(nameShortOfRoom(lines), 0);
        d->resize(d->width() + 200, d->height());
        // The columns may follow the new size only once events are handled, so the result is
        // waited for, not read at once.
        EXPECT_TRUE(kel::test::WaitFor([&] { return nameShortOfRoom(lines) == 0; }))
            << "the name's column is " << nameShortOfRoom(lines) << " short of the room the widened window gives";
        QTest::keyClick(lines->View(), Qt::Key_Escape);
    });
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    QTest::keyClick(w->Grid()->View(), Qt::Key_F1);
    // Both the lines and the cards must have been gone through to the end, not just one of them.
    EXPECT_EQ(grids, 2);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

TEST_F(SmenBillsTest, TheStatusBarShowsThePartyOfTheCurrentLine)
{
    exec(QStringLiteral("update PARTIES set CAT_ID = 11 where PART_ID = 3301"));
    // The stored 2026-11-30 must come out as 30.11.2026 in the status text below.
    exec(QStringLiteral("update ITEMS set PART_CLOSEDATE = '2026-11-30' where PART_ID = 3301"));
    // Set before Start, since the expected text is taken from dmProps.
    withProps = true;
    Start();
    QString status;
    QString expected;
    OnDialog<TfrmBillDetail>([&](TfrmBillDetail* d) {
        TDataSet* items = d->frGrid->Grid->DataSet();
        items->First();
        // The timer's handler is called directly, so the test does not depend on its delay.
        d->frGrid->OnGridTimer();   // the row has settled
        status = d->StatusBar->currentMessage();
        expected = dmProps->StatusBarItemText(items->FBN(u"IID")->AsLargeInt());
        d->close();
    });
    // The bill is opened directly by its number; no list window is needed here.
    TfrmBillDetail::Exec(7000000001);
    // The written-out beginning is needed beside the comparison below, which would also hold if
    // both texts were empty.
    EXPECT_TRUE(status.startsWith(QStringLiteral("№ 3301 Катрен 30.11.2026 Х"))) << status.toStdString();
    EXPECT_EQ(status, expected);
}

TEST_F(SmenBillsTest, RefundsAndServiceBillsAreColouredAndStatusesTinted)
{
    Start();
    TfrmSmenBills* w = Open(false);
    const TPaintItemList& rules = w->frGrid->PaintGrid->DefItems();
    QStringList texts;
    for (int i = 0; i < rules.Count(); ++i) {
        TPaintItem* r = rules.Items(i);
        // The cast to unsigned makes a colour with its top bit set print as plain hex digits, such
        // as ff000005, without a minus sign.
        texts << r->ItemID() + u' ' + r->BoolOp() + u' ' + r->Value().toString() + u' '
                     + QString::number(quint32(r->FontColor()), 16) + u'/' + QString::number(quint32(r->BackColor()), 16);
    }
    // The order is compared along with the rules: type 48 meets both its own rule and the one for
    // types above 42.
    EXPECT_EQ(texts, (QStringList{QStringLiteral("StatusName = Удален 808080/ff000005"),
                                  QStringLiteral("StatusName = Новый ff0000/ff000005"),
                                  QStringLiteral("BILLTYPE = 41 ff000008/dfdfff"),
                                  QStringLiteral("BILLTYPE = 42 ff000008/dfdfff"),
                                  QStringLiteral("BILLTYPE = 48 ff000008/dfdfff"),
                                  QStringLiteral("BILLTYPE > 42 ff000008/ff000018")}));
}

// Opened as the sale window opens it, at the size it opens with: every shown column gives its
// title, its cells and its footer their whole text, and the footers read as money ("1 619,80",
// the column's sum); so again after "Только пробитые чеки" is switched off from the keyboard.
TEST_F(SmenBillsTest, TextsFitTheirColumnsAndFootersReadAsMoney)
{
    // Figures wide enough for group separators, of both signs.
    exec(QStringLiteral("update BILLS set CACHE_PAY = 1619.80, E_PAY = 2059.70 where DOC_ID = 7000000001"));
    Start();
    // Groups of three must be parted by a no-break space: 1619,80 without one does not match,
    // while -200,00 does.
    const QRegularExpression money(QStringLiteral("^-?\\d{1,3}(\\x{00A0}\\d{3})*,\\d{2}$"));
    // Run once for the closed bills and once for all of them, as the longer list brings other
    // values and other sums.
    const auto check = [&](TfrmSmenBills* w) {
        TDBGridEh* grid = w->Grid();
        QTableView* view = grid->View();
        QHeaderView* header = view->horizontalHeader();
        const QFontMetrics cells(view->font());
        const QFontMetrics footer(grid->Footer()->font());
        auto* footerPart = static_cast<TGridFooter*>(grid->Footer());
        const int rows = w->qrMain->RecordCount();
        ASSERT_GT(rows, 0);
        int sums = 0;
        for (int id = 0; id < grid->Columns().Count(); ++id) {
            TGridColumn* c = grid->Columns().Items(id);
            if (!c->Visible() || header->isSectionHidden(id))
                continue;
            SCOPED_TRACE(c->FieldName().toStdString());
            const int width = header->sectionSize(id);
            for (const QString& line : c->TitleLines().split(u'\n'))
                EXPECT_LE(kel::test::headerTitleNeed(header, line), width) << line.toStdString();
            for (int row = 0; row < rows; ++row)
                EXPECT_LE(cells.horizontalAdvance(c->CellText(row)) + 2 * TGridFooter::TextMargin, width)
                    << c->CellText(row).toStdString();
            if (c->FooterType() != fvtSum)
                continue;
            ++sums;
            const QString value = c->FooterValue();
            EXPECT_TRUE(money.match(value).hasMatch()) << value.toStdString();
            // The sum is worked out again from the rows, passing over nulls, and does not rely on
            // the footer's own arithmetic.
            Money total;
            for (int row = 0; row < rows; ++row)
                if (const QVariant v = w->qrMain->ValueAt(row, c->Field()); !VarIsNull(v))
                    total = total + VarToMoney(v);
            // Turns the shown text back into a number: the no-break space is dropped and the comma
            // becomes a point, so 1 619,80 is read as 1619.80.
            const std::optional<Money> read = Money::parse(QString(value).remove(QChar(0x00A0)).replace(u',', u'.'));
            ASSERT_TRUE(read.has_value()) << value.toStdString();
            EXPECT_EQ(*read, total) << value.toStdString();
            EXPECT_LE(footer.horizontalAdvance(value) + 2 * TGridFooter::TextMargin, width) << value.toStdString();
            // What the footer shows in this column must be the same text whose width and value
            // were just checked.
            EXPECT_EQ(footerPart->CellText(id), value);
        }
        // Without this count, a grid that had lost its sums would pass, since columns with no sum
        // are skipped above.
        EXPECT_EQ(sums, 4);   // ASUM and the three payments
    };
    bool checked = false;
    OnDialog<TfrmSmenBills>([&](TfrmSmenBills* w) {
        EXPECT_TRUE(QTest::qWaitForWindowActive(w));
        // A failed wait closes the window, so that its modal run ends.
        const auto listed = [w](int rows) {
            if (kel::test::WaitFor([&] { return w->qrMain->Active() && w->qrMain->RecordCount() == rows; }))
                return true;
            ADD_FAILURE() << "the list never held " << rows << " bills, it holds " << w->qrMain->RecordCount();
            w->close();
            return false;
        };
        // Seven closed bills at opening, then nine of every state, as in the first test.
        if (!listed(7))
            return;
        check(w);
        // Space goes to whatever has the focus, so the check box is given it first, as if reached
        // with Tab.
        w->cbClosed->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        if (!listed(9))   // the closed bills with the open ones
            return;
        check(w);
        // Reached only after both passes; the early returns leave it false and the test fails at
        // the end.
        checked = true;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    });
    // Not through Open, which shows the window without a modal run and may load the list itself;
    // here the window must do its own loading.
    CreateForm<TfrmSmenBills>()->ShowModal();
    EXPECT_TRUE(checked);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

} // namespace
} // namespace kel::pos::test
