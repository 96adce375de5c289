// The grid frame's quick search, user filter and selection filter.
#include "GridFrameHost.h"

#include "../../foundation/db/DbFixture.h"

#include "uiframework/filter/CustomFilter.h"
#include "foundation/db/IBCQueryEx.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

namespace kel::pos::test {
namespace {

// QSet has no stable iteration order, so the ids are sorted as numbers before they are joined and
// can be compared with a literal. {8, 1, 7} gives "1,7,8"; an empty set gives an empty string.
QString Ids(const QSet<int>& ids)
{
    QList<int> l(ids.begin(), ids.end());
    std::sort(l.begin(), l.end());
    QStringList s;
    for (int i : l)
        s << QString::number(i);
    return s.join(u',');
}

// GoogleTest builds a new fixture object for each test, so every test starts from the same nine
// bound rows, whatever the previous one changed.
class SearchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The rows differ just enough to tell the search modes apart: AB as a full word, inside
        // ABC, after a space, before a hyphen, in lower case, and with CD in the same or the other
        // column. Changing or adding a row can shift the expected id lists and the counts of 9 in
        // many tests.
        h.Add(1, QStringLiteral("AB"), QStringLiteral("CD"));
        h.Add(2, QStringLiteral("AB"), QStringLiteral("XY"));
        h.Add(3, QStringLiteral("ZZ"), QStringLiteral("CD"));
        h.Add(4, QStringLiteral("ABC"));
        h.Add(5, QStringLiteral("X AB"));
        h.Add(6, QStringLiteral("AB-1"));
        h.Add(7, QStringLiteral("CD AB"), QStringLiteral("Q"));
        h.Add(8, QStringLiteral("ab"), QStringLiteral("cd"));
        h.Add(9, QStringLiteral("ABC AB"));
        h.fr->Grid->SetSearchPanelVisible(true);
        h.Bind();
    }
    // The rows the search test accepts, record by record.
    QSet<int> Accepted()
    {
        QSet<int> ids;
        // OnSearchFilter judges the current record, so the dataset is walked from First() to Eof
        // and asked once per row. accept starts as false each time, so a row counts only if the
        // handler itself sets it. The walk leaves the cursor at the end.
        for (h.ds->First(); !h.ds->Eof(); h.ds->Next()) {
            bool accept = false;
            h.fr->OnSearchFilter(accept);
            if (accept)
                ids.insert(h.ds->FBN(u"MED_ID")->AsInteger());
        }
        return ids;
    }
    GridFrameHost h;
};

// For "AB CD" over the entire grid, row 1 passes with AB in NAME and CD in NOTE, row 7 has both in
// NAME, and row 8 shows that case is ignored. With the current column only, row 7 alone remains.
// For "AB" with begins-with, rows 5 and 7 drop out because their names start with X and CD.
TEST_F(SearchTest, WordsMatchByScopeAndMode)
{
    struct Case {
        bool entireGrid, wholeWords, beginsWith;
        const char* text;
        const char* expected;
    };
    // Row 9, "ABC AB", passes whole-words alone through its last word and begins-with alone
    // through its first, but fails the two together: its first AB lies inside ABC. A text of
    // blanks holds no words, so no row is rejected.
    const Case cases[] = {
        // every word in some column; both in one column when only the current one counts
        {true, false, false, "AB CD", "1,7,8"},
        {false, false, false, "AB CD", "7"},
        {true, false, false, "AB", "1,2,4,5,6,7,8,9"},
        // whole words: not inside ABC, but X AB, AB-1 and the later AB of "ABC AB"
        {true, true, false, "AB", "1,2,5,6,7,8,9"},
        {false, true, false, "ab", "1,2,5,6,7,8,9"},
        {true, false, true, "AB", "1,2,4,6,8,9"},
        // begins-with judges the first occurrence only
        {true, true, true, "AB", "1,2,6,8"},
        {true, false, false, "  ", "1,2,3,4,5,6,7,8,9"},
    };
    TGridSearchPanel* panel = h.fr->Grid->SearchPanel();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.entireGrid ? " entire" : " column") + (c.wholeWords ? " whole" : "")
                     + (c.beginsWith ? " begins" : ""));
        // Scope, modes and current column are written again for each case because the loop shares
        // one panel and one grid; a setting left out would carry over from the case before.
        panel->SetScope(c.entireGrid ? ssEntireGridEh : ssCurrentColumnEh);
        panel->SetWholeWords(c.wholeWords);
        panel->SetBeginsWith(c.beginsWith);
        h.fr->Grid->SetCurrentColumn(h.Column("NAME")->ID());
        h.fr->PrepareSearchFilter(QString::fromLatin1(c.text));
        EXPECT_EQ(Ids(Accepted()), QString::fromLatin1(c.expected));
    }
}

TEST_F(SearchTest, TypedTextFiltersTheListAndEndsWithEscape)
{
    TGridSearchPanel* panel = h.fr->Grid->SearchPanel();
    panel->SetScope(ssEntireGridEh);
    panel->SetEditorMode(true);
    panel->SetText(QStringLiteral("ab cd"));
    // SearchStr() keeps the text as typed, while SearchWords() holds it split at the blank and in
    // upper case.
    EXPECT_EQ(h.fr->SearchStr(), QStringLiteral("ab cd"));
    EXPECT_EQ(h.fr->SearchWords(), (QStringList{QStringLiteral("AB"), QStringLiteral("CD")}));
    // Typing restarts a 400 ms wait; the list is narrowed only when it ends.
    auto* timer = h.fr->findChild<QTimer*>(QStringLiteral("SearchTimer"));
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 400);
    EXPECT_EQ(h.Ids().size(), 9);
    // The timer's handler is called directly instead of waiting out the interval. It must also
    // stop the timer, or the pending wait would filter a second time.
    h.fr->OnSearchTimer();
    EXPECT_FALSE(timer->isActive());
    EXPECT_TRUE(h.fr->SearchFilterActive());
    EXPECT_TRUE(h.fr->AnyFilterActive());
    EXPECT_EQ(Ids(h.Ids()), QStringLiteral("1,7,8"));

    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    bool handled = false;
    h.fr->GridSearchPanelKeyPress(&esc, handled);
    EXPECT_TRUE(handled);
    EXPECT_FALSE(h.fr->SearchFilterActive());
    EXPECT_TRUE(h.fr->SearchStr().isEmpty());
    EXPECT_EQ(h.Ids().size(), 9);
}

TEST_F(SearchTest, RecordFilterDropsASearchThePanelNoLongerHolds)
{
    // Words prepared while the panel holds no searching text: the next filtering pass resets them.
    h.fr->PrepareSearchFilter(QStringLiteral("ZZ"));
    ASSERT_FALSE(h.fr->SearchFilterActive());
    // Switching Filtered off and on makes the dataset judge its records again, which is the pass
    // that has to notice the empty panel.
    h.ds->SetFiltered(false);
    h.ds->SetFiltered(true);
    // ZZ occurs in row 3 only, so stale words still in force would leave one row here instead of
    // nine.
    EXPECT_EQ(h.Ids().size(), 9);
    EXPECT_TRUE(h.fr->SearchStr().isEmpty());
    EXPECT_TRUE(h.fr->SearchWords().isEmpty());
}

TEST_F(SearchTest, EnterInTheSearchEditorRunsTheDefaultActionAndStaysEnter)
{
    QAction open(QStringLiteral("Открыть"));
    int runs = 0;
    QObject::connect(&open, &QAction::triggered, [&] { ++runs; });
    h.fr->SetDefAction(&open);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    bool handled = false;
    // Enter does two jobs: it triggers the default action once and leaves handled false, so the
    // key is not swallowed as Escape is.
    h.fr->GridSearchPanelKeyPress(&enter, handled);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(handled);
    // The action lives on this test's stack, while the frame belongs to the fixture and outlives
    // the test body, so the frame lets go of it first.
    h.fr->SetDefAction(nullptr);
}

TEST_F(SearchTest, QuickFilterTakesTheCurrentCellAndKeepsThePosition)
{
    ASSERT_TRUE(h.ds->Locate(QStringLiteral("MED_ID"), 5));
    h.fr->Grid->SetCurrentColumn(h.Column("NAME")->ID());
    // The cell's text goes into the panel and is applied at once, with no timer call in between.
    // Row 2 has AB in NAME and an X inside XY in NOTE, and still has to stay out of the result.
    h.fr->actSearchSetValueExecute();
    EXPECT_EQ(h.fr->Grid->SearchPanel()->Text(), QStringLiteral("X AB"));
    EXPECT_EQ(h.fr->SearchStr(), QStringLiteral("X AB"));
    EXPECT_EQ(Ids(h.Ids()), QStringLiteral("5"));
    h.fr->SearchFilterOff();
    EXPECT_FALSE(h.fr->SearchFilterActive());
    EXPECT_EQ(h.Ids().size(), 9);
    // Widening the list from one row back to nine must not move the cursor to the first record.
    EXPECT_EQ(h.ds->FBN(u"MED_ID")->AsInteger(), 5);
}

TEST_F(SearchTest, AHostScrollErrorWhileTheSearchEndsIsRaisedOnce)
{
    // The frame is detached while the handler is installed, so AfterScroll is already in place
    // when Bind() attaches the frame again. The handler stays quiet until fail is set, which lets
    // the rows be added and located without errors.
    h.fr->SetDS(nullptr);
    bool fail = false;
    int raised = 0;
    h.ds->AfterScroll = TDataSetNotifyEvent([&](TDataSet&) {
        if (fail) {
            ++raised;
            throw Exception(QStringLiteral("Строка занята"));
        }
    });
    h.Bind();   // binding anew reopens the memory table empty
    h.Add(1, QStringLiteral("AB"));
    h.Add(5, QStringLiteral("X AB"));
    h.Add(6, QStringLiteral("AB-1"));
    ASSERT_TRUE(h.ds->Locate(QStringLiteral("MED_ID"), 5));
    h.fr->Grid->SetCurrentColumn(h.Column("NAME")->ID());
    h.fr->actSearchSetValueExecute();
    ASSERT_EQ(Ids(h.Ids()), QStringLiteral("5"));
    // The way back to the row fails in the host's handler: one error comes out, and the
    // search has ended all the same.
    fail = true;
    try {
        h.fr->SearchFilterOff();
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Строка занята"));
    }
    // The handler may fire and throw more than once while the search ends, hence "at least one";
    // what counts is that a single exception reached the caller above.
    EXPECT_GE(raised, 1);
    // Cleared before the list is read again, since any further scroll that reaches the handler
    // would throw.
    fail = false;
    EXPECT_FALSE(h.fr->SearchFilterActive());
    EXPECT_TRUE(h.fr->SearchStr().isEmpty());
    EXPECT_EQ(h.Ids().size(), 3);
}

TEST_F(SearchTest, ServerSearchReopensOnlyForAChangedText)
{
    h.fr->SetDS(nullptr);
    int opens = 0;
    QStringList seen;
    // BeforeOpen records the search text at the moment of opening, which shows that SearchStr() is
    // already up to date when a host would build its query from it.
    h.ds->BeforeOpen = TDataSetNotifyEvent([&](TDataSet&) {
        ++opens;
        seen << h.fr->SearchStr();
    });
    h.fr->SetServerSearch(true);
    h.Bind();
    // Bind() may open the dataset itself, so the counters restart here and hold only the openings
    // caused by the search.
    opens = 0;
    seen.clear();
    TGridSearchPanel* panel = h.fr->Grid->SearchPanel();

    panel->SetText(QStringLiteral("AB"));
    h.fr->OnSearchTimer();
    EXPECT_EQ(opens, 1);
    // The surrounding blanks change the typed text but not the words, so the dataset is not
    // reopened and this text never shows up in seen.
    panel->SetText(QStringLiteral(" AB "));   // the same words
    h.fr->OnSearchTimer();
    EXPECT_EQ(opens, 1);
    panel->SetText(QStringLiteral("AB CD"));
    h.fr->OnSearchTimer();
    EXPECT_EQ(opens, 2);
    EXPECT_EQ(seen, (QStringList{QStringLiteral("AB"), QStringLiteral("AB CD")}));
    EXPECT_EQ(h.fr->SearchWords(), (QStringList{QStringLiteral("AB"), QStringLiteral("CD")}));
    // The host's query did the search: the frame's own test lets every row through.
    bool accept = false;
    // accept goes in as false, so the frame has to set it to true itself, although the words AB
    // and CD are still held.
    h.fr->OnSearchFilter(accept);
    EXPECT_TRUE(accept);
}

TEST_F(SearchTest, SelectionFilterShowsTheSelectedRowsAndKeepsTheSelection)
{
    h.fr->SetMultiSelect(true);
    h.Select({2, 4, 7});
    h.fr->SetSelFilter(true);
    EXPECT_TRUE(h.fr->SelFilter());
    EXPECT_TRUE(h.fr->AnyFilterActive());
    EXPECT_EQ(Ids(h.Ids()), QStringLiteral("2,4,7"));
    EXPECT_EQ(h.fr->SelectedCount(), 3);

    // A row leaving the selection leaves the filtered list.
    ASSERT_TRUE(h.ds->Locate(QStringLiteral("MED_ID"), 4));
    // Only row 4 is deselected, through its own bookmark, so the dataset has to be positioned on
    // it first. The filter stays on and follows the smaller selection.
    h.fr->Grid->SelectedRows().Select(h.ds->GetBookmark(), false);
    EXPECT_TRUE(h.fr->SelFilter());
    EXPECT_EQ(Ids(h.Ids()), QStringLiteral("2,7"));

    h.fr->SetSelFilter(false);
    EXPECT_EQ(h.Ids().size(), 9);
    // Ending the filter brings back all rows but leaves the selection alone: three selected minus
    // row 4 makes two.
    EXPECT_EQ(h.fr->SelectedCount(), 2);
    EXPECT_FALSE(h.fr->AnyFilterActive());
}

TEST_F(SearchTest, SelectionFilterEndsWhenTheSelectionIsCleared)
{
    h.fr->SetMultiSelect(true);
    h.Select({1, 3});
    h.fr->SetSelFilter(true);
    EXPECT_EQ(Ids(h.Ids()), QStringLiteral("1,3"));
    // Clearing the selection as a whole turns the filter off, unlike deselecting a single row,
    // after which it stays on with the remaining rows.
    h.fr->Grid->SelectedRows().Clear();
    EXPECT_FALSE(h.fr->SelFilter());
    EXPECT_EQ(h.Ids().size(), 9);
}

TEST_F(SearchTest, SelectionFilterWithNothingSelectedShowsAnEmptyList)
{
    h.fr->SetMultiSelect(true);
    // Turning the filter on with no selection is allowed and stays in force with an empty list; it
    // does not end by itself, so the filter-off action is the way back.
    h.fr->SetSelFilter(true);
    EXPECT_TRUE(h.ds->IsEmpty());
    h.fr->actFilterOffExecute();
    EXPECT_FALSE(h.fr->SelFilter());
    EXPECT_EQ(h.Ids().size(), 9);
}

TEST_F(SearchTest, LocalUserFilterCombinesWithTheSearchAndNamesItself)
{
    // The source names the field by its display label in brackets. Row 8 has "cd" in NOTE and
    // still matches, so the comparison ignores case; row 7 has CD only in its name and is left
    // out.
    h.fr->Filter->SetSource(QStringLiteral("[Примечание] = 'CD'"));
    ASSERT_TRUE(h.fr->Filter->Active());
    EXPECT_EQ(h.fr->Filter->FilterKind(), fkLocal);
    EXPECT_EQ(Ids(h.Ids()), QStringLiteral("1,3,8"));
    EXPECT_EQ(h.fr->actFilter->toolTip(), QStringLiteral("Фильтр"));
    EXPECT_EQ(h.fr->actFilter->property("ImageIndex").toInt(), 2);
    // The name is a plain member, so FilterChange() is called by hand afterwards to bring the
    // action's tooltip up to date.
    h.fr->Filter->CurFilterName = QStringLiteral("Мой");
    h.fr->FilterChange();
    EXPECT_EQ(h.fr->actFilter->toolTip(), QStringLiteral("Фильтр: Мой"));

    TGridSearchPanel* panel = h.fr->Grid->SearchPanel();
    panel->SetScope(ssEntireGridEh);
    panel->SetText(QStringLiteral("AB"));
    h.fr->OnSearchTimer();
    // Both conditions must hold: the user filter leaves 1, 3 and 8, and of these row 3 has no AB
    // in either column.
    EXPECT_EQ(Ids(h.Ids()), QStringLiteral("1,8"));

    // One call ends the search and the user filter together, because this filter is of the local
    // kind. A condition placed in the query survives the same call, as the server filter tests
    // show.
    h.fr->LocalFiltersOff();
    EXPECT_FALSE(h.fr->Filter->Active());
    EXPECT_FALSE(h.fr->AnyFilterActive());
    EXPECT_EQ(h.Ids().size(), 9);
    EXPECT_EQ(h.fr->actFilter->toolTip(), QStringLiteral("Фильтр"));
    EXPECT_EQ(h.fr->actFilter->property("ImageIndex").toInt(), 16);
}

TEST_F(SearchTest, HitsAndHighlightsFollowTheSearchColumnAndScope)
{
    TGridSearchPanel* panel = h.fr->Grid->SearchPanel();
    const int name = h.Column("NAME")->ID();
    const int note = h.Column("NOTE")->ID();
    h.fr->Grid->SetCurrentColumn(name);
    panel->SetScope(ssCurrentColumnEh);
    h.fr->PrepareSearchFilter(QStringLiteral("ab"));
    bool hit = false;
    panel->OnCheckCellHit(name, hit);
    EXPECT_TRUE(hit);
    // hit is still true from the call before, so the handler has to write false itself for a
    // column outside the search.
    panel->OnCheckCellHit(note, hit);
    EXPECT_FALSE(hit);
    QStringList strings;
    panel->OnGetHighlightStrings(note, strings);
    EXPECT_TRUE(strings.isEmpty());
    panel->OnGetHighlightStrings(name, strings);
    EXPECT_EQ(strings, QStringList{QStringLiteral("AB")});
    // Only the scope changes, with no new PrepareSearchFilter(): the handler reads the scope when
    // it is asked, so NOTE gets the highlight words at once.
    panel->SetScope(ssEntireGridEh);
    strings.clear();
    panel->OnGetHighlightStrings(note, strings);
    EXPECT_EQ(strings, QStringList{QStringLiteral("AB")});
}

TEST_F(SearchTest, DownArrowInAnEmptyEditorLeavesTheEditorMode)
{
    TGridSearchPanel* panel = h.fr->Grid->SearchPanel();
    panel->SetEditorMode(true);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    bool handled = false;
    // With text in the editor the down arrow leaves the editor mode on; only after the text is
    // emptied does the same key end it.
    panel->SetText(QStringLiteral("x"));
    panel->OnKeyDown(&down, handled);
    EXPECT_TRUE(panel->EditorMode());
    panel->SetText(QString());
    panel->OnKeyDown(&down, handled);
    EXPECT_FALSE(panel->EditorMode());
}

TEST_F(SearchTest, SavedFilterMenuCarriesTheFramesOwnItems)
{
    h.fr->Filter->FilterList = QStringList{QStringLiteral("Первый"), QStringLiteral("Второй")};
    for (int round = 0; round < 2; ++round) {   // rebuilt without doubling the frame's items
        h.fr->FilterChangeFilterList();
        const QList<QAction*> items = h.fr->FilterList->actions();
        // Five items are the two actions of the frame, a separator and the two saved names. The
        // frame's actions are the same objects in both rounds, so a rebuild has to put them back
        // rather than destroy them.
        ASSERT_EQ(items.size(), 5);
        EXPECT_EQ(items[0], h.fr->actFilterOff);
        EXPECT_EQ(items[1], h.fr->actSelFilter);
        EXPECT_EQ(items[1]->data().toInt(), -1);
        EXPECT_TRUE(items[2]->isSeparator());
        EXPECT_EQ(items[3]->text(), QStringLiteral("Первый"));
        EXPECT_EQ(items[4]->text(), QStringLiteral("Второй"));
    }
}

TEST_F(SearchTest, SelectionFilterActionFollowsKeyFieldsAndState)
{
    h.fr->SetMultiSelect(true);
    h.fr->UpdateActions();
    EXPECT_TRUE(h.fr->actSelFilter->isVisible());
    EXPECT_FALSE(h.fr->actSelFilter->isChecked());
    h.Select({1});
    h.fr->actSelFilter->trigger();
    EXPECT_TRUE(h.fr->SelFilter());
    h.fr->UpdateActions();
    EXPECT_TRUE(h.fr->actSelFilter->isChecked());
    EXPECT_EQ(h.fr->actFilter->property("ImageIndex").toInt(), 2);
    h.fr->actFilterOff->trigger();
    EXPECT_FALSE(h.fr->SelFilter());
    // Without key fields the action is hidden, not merely disabled, even though multiple selection
    // is still on.
    h.fr->SetKeyFields(QString());
    h.fr->UpdateActions();
    EXPECT_FALSE(h.fr->actSelFilter->isVisible());
}

TEST_F(SearchTest, SearchActionsNeedTheSearchPanelAndACurrentText)
{
    h.fr->Grid->SetCurrentColumn(h.Column("NOTE")->ID());
    // An empty current cell gives the quick filter nothing to search for, so only that action is
    // disabled; starting and ending a search need just the visible panel.
    ASSERT_TRUE(h.ds->Locate(QStringLiteral("MED_ID"), 4));   // no note
    h.fr->UpdateActions();
    EXPECT_TRUE(h.fr->actSearchStart->isEnabled());
    EXPECT_TRUE(h.fr->actSearchOff->isEnabled());
    EXPECT_FALSE(h.fr->actSearchSetValue->isEnabled());
    ASSERT_TRUE(h.ds->Locate(QStringLiteral("MED_ID"), 1));
    h.fr->UpdateActions();
    EXPECT_TRUE(h.fr->actSearchSetValue->isEnabled());
    h.fr->Grid->SetSearchPanelVisible(false);
    h.fr->UpdateActions();
    EXPECT_FALSE(h.fr->actSearchStart->isEnabled());
    EXPECT_FALSE(h.fr->actSearchOff->isEnabled());
    EXPECT_FALSE(h.fr->actSearchSetValue->isEnabled());
}

// The user filter as an SQL condition of the host's query.
class ServerFilterTest : public DbFixture {
protected:
    QStringList Areas() const override
    {
        return {QStringLiteral("00-organization"), QStringLiteral("11-pos-forms"), QStringLiteral("14-pos-filter")};
    }
    void SetUp() override
    {
        DbFixture::SetUp();
        // The condition is put where &UFILTER stands. "where 1=1" keeps the statement valid while
        // the macro is empty and lets a condition be joined on after it.
        qr = query(QStringLiteral("qrGoods"), QStringLiteral("select g.MED_ID, g.MED_NAME, g.PRICE from FLT_GOODS g\n"
                                                             "where 1=1 &UFILTER\norder by g.MED_ID"));
        // Prepare() comes before the labels because the fields are looked up by name here while
        // the query is still closed. Filter texts refer to these labels, as in "[Ид] < 3".
        qr->Prepare();
        qr->FBN(u"MED_ID")->SetDisplayLabel(QStringLiteral("Ид"));
        qr->FBN(u"PRICE")->SetDisplayLabel(QStringLiteral("Цена"));
        qr->Open();
        // The unfiltered row count is the baseline that shows a condition has been taken out
        // completely.
        total = qr->RecordCount();
    }
    TIBCQueryEx* qr = nullptr;
    int total = 0;
};

TEST_F(ServerFilterTest, ConditionGoesIntoTheQueryMacro)
{
    GridFrameHost h;
    h.fr->SetDS(qr);
    // The preference is set before the source, so the text is turned into an SQL condition the
    // first time it is applied.
    h.fr->Filter->SetPreferSQL(true);
    h.fr->Filter->SetSource(QStringLiteral("[Ид] < 3"));
    EXPECT_EQ(h.fr->Filter->FilterKind(), fkSQL);
    EXPECT_TRUE(h.fr->Filter->Active());
    EXPECT_FALSE(h.fr->MacroUFilter()->Value().isEmpty());
    EXPECT_EQ(qr->RecordCount(), 2);
    h.fr->Filter->SetActive(false);
    EXPECT_TRUE(h.fr->MacroUFilter()->Value().isEmpty());
    EXPECT_EQ(qr->RecordCount(), total);
}

TEST_F(ServerFilterTest, ConditionTheServerRejectsLeavesTheListOpenWithoutIt)
{
    // A column the table does not have: the server refuses the statement.
    qr->FBN(u"PRICE")->SetOrigin(QStringLiteral("g.NO_SUCH_PRICE"));
    GridFrameHost h;
    h.fr->SetDS(qr);
    h.fr->Filter->SetPreferSQL(true);
    // The error reaches the caller, but by then the frame has already emptied the macro and
    // reopened the query, so the user sees the full list rather than a closed one.
    EXPECT_THROW(h.fr->Filter->SetSource(QStringLiteral("[Цена] > 100")), Exception);
    EXPECT_TRUE(qr->Active());
    EXPECT_TRUE(h.fr->MacroUFilter()->Value().isEmpty());
    EXPECT_EQ(qr->RecordCount(), total);
    EXPECT_FALSE(h.fr->Filter->Active());
}

TEST_F(ServerFilterTest, SearchStaysOverTheConditionAndOnlyAllFiltersOffEndsIt)
{
    GridFrameHost h;
    h.fr->Grid->SetSearchPanelVisible(true);
    h.fr->SetDS(qr);
    h.fr->Filter->SetPreferSQL(true);
    TGridSearchPanel* panel = h.fr->Grid->SearchPanel();
    panel->SetScope(ssEntireGridEh);
    panel->SetEditorMode(true);
    panel->SetText(QStringLiteral("аспирин"));
    h.fr->OnSearchTimer();
    EXPECT_EQ(qr->RecordCount(), 2);   // 1 and 2

    // The condition reopens the query; the search still narrows what comes back.
    h.fr->Filter->SetSource(QStringLiteral("[Цена] > 100"));
    ASSERT_EQ(h.fr->Filter->FilterKind(), fkSQL);
    EXPECT_TRUE(qr->Filtered());
    // RecordCount() follows the local filter too: the condition brings back 2, 4 and 9, the search
    // accepts 1 and 2, and only row 2 meets both.
    EXPECT_EQ(qr->RecordCount(), 1);
    EXPECT_EQ(qr->FBN(u"MED_ID")->AsInteger(), 2);

    // The local filters end; the condition of the query stays.
    h.fr->LocalFiltersOff();
    EXPECT_FALSE(h.fr->SearchFilterActive());
    EXPECT_TRUE(h.fr->Filter->Active());
    EXPECT_TRUE(h.fr->AnyFilterActive());
    EXPECT_EQ(qr->RecordCount(), 3);   // 2, 4 and 9

    // AllFiltersOff() also empties the macro, so the query returns every row again.
    h.fr->AllFiltersOff();
    EXPECT_FALSE(h.fr->AnyFilterActive());
    EXPECT_TRUE(h.fr->MacroUFilter()->Value().isEmpty());
    EXPECT_EQ(qr->RecordCount(), total);
}

} // namespace
} // namespace kel::pos::test
