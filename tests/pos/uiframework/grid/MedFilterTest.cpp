// The remembered goods-code list (MED_FILTER and the clipboard) and the frame's actions on it.
#include "GridFrameHost.h"
#include "uiframework/grid/MedFilterDM.h"
#include "uiframework/grid/MedList.h"

#include "../../foundation/db/DbFixture.h"

namespace kel::pos::test {
namespace {

// Each test starts with four committed goods rows, a new module owned by the fixture's owner and
// an in-memory clipboard. Stored and AddBehindTheModule reach the table with queries of their own,
// so what they see or change does not pass through the module under test.
class MedFilterTest : public DbFixture {
protected:
    QStringList Areas() const override { return {QStringLiteral("00-organization"), QStringLiteral("11-pos-forms"), QStringLiteral("15-pos-paint"), QStringLiteral("19-pos-medfilter")}; }

    void SetUp() override
    {
        DbFixture::SetUp();
        SetClipboard(&clipboard);
        // Goods 100, 101 and 102 form one analogue group (100 has none: it is its own group);
        // 200 stands alone.
        TIBCQuery* q = query<TIBCQuery>(QStringLiteral("qrFill"),
                                        QStringLiteral("insert into MEDICINE (MED_ID, MED_NAME, ANALOG_ID) values (:med_id, :med_name, :analog_id)"));
        q->SetTransaction(con->trWrite);
        const fb::Params rows[] = {{100, "Группа", fb::Value()}, {101, "Первый", 100}, {102, "Второй", 100},
                                   {200, "Один", fb::Value()}};
        for (const fb::Params& r : rows)
            q->ExecWP(r);
        // Ends the write transaction. Tests later expect trWrite to be inactive, which would say
        // nothing about the module if the setup left it open.
        con->Commit();
        dm = new TdmMedFilter(owner.get());
    }
    void TearDown() override
    {
        // The installed pointer leads to a member of this fixture, so it is withdrawn before the
        // fixture goes.
        SetClipboard(nullptr);
        DbFixture::TearDown();
    }
    // Gives the committed codes in ascending order, joined by commas; an empty table gives an
    // empty string. The order in which codes were saved is not visible here: 102 then 101 reads
    // "101,102".
    QString Stored()
    {
        TIBCQuery* q = query<TIBCQuery>(QStringLiteral("qrStored"),
                                        QStringLiteral("select MED_ID from MED_FILTER order by MED_ID"));
        q->Open();
        QStringList ids;
        for (; !q->Eof(); q->Next())
            ids << q->Fields(0)->AsString();
        delete q;
        return ids.join(u',');
    }
    // Puts a row into the table without touching the module or the clipboard. The row serves as a
    // marker: it stays while the module leaves the table alone and disappears when the list is
    // rewritten.
    void AddBehindTheModule(int id)
    {
        TIBCQuery* q = query<TIBCQuery>(QStringLiteral("qrMark"), QStringLiteral("insert into MED_FILTER (MED_ID) values (:med_id)"));
        q->SetTransaction(con->trWrite);
        q->ExecWP({id});
        con->Commit();
        delete q;
    }
    TestClipboard clipboard;
    TdmMedFilter* dm = nullptr;
};

TEST_F(MedFilterTest, SetFilterStoresTheCodesAndPutsThemOnTheClipboard)
{
    dm->SetFilter({QStringLiteral("102"), QStringLiteral("101")});
    EXPECT_EQ(Stored(), QStringLiteral("101,102"));
    // The clipboard keeps the caller's order, unlike Stored, and every line ends in CRLF, the last
    // one too.
    EXPECT_EQ(clipboard.text, QStringLiteral("102\r\n101\r\n"));
    EXPECT_FALSE(con->trWrite->Active());
}

TEST_F(MedFilterTest, SetFilterThatFailsKeepsThePreviousList)
{
    dm->SetFilter({QStringLiteral("101")});
    // The valid 102 comes before the bad "x", so a save that kept the codes before the failure
    // would leave 102 in the table. Both the table and the clipboard must still hold 101.
    EXPECT_THROW(dm->SetFilter({QStringLiteral("102"), QStringLiteral("x")}), Exception);
    EXPECT_EQ(Stored(), QStringLiteral("101"));
    EXPECT_EQ(clipboard.text, QStringLiteral("101\r\n"));
    // The failed save must not leave its transaction open either.
    EXPECT_FALSE(con->trWrite->Active());
}

TEST_F(MedFilterTest, ClipboardLineThatIsNoCodeGivesTwoLinesAndKeepsTheList)
{
    dm->SetFilter({QStringLiteral("101"), QStringLiteral("102")});
    // The first line is a good code and only the second fails. The message quotes the failing
    // line, and 101 alone must not replace the stored pair.
    clipboard.text = QStringLiteral("101\r\n12a\r\n");
    // Filled beforehand to show that GetFilter empties the caller's list even when it throws.
    QStringList list{QStringLiteral("old")};
    try {
        dm->GetFilter(list, false);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Буфер обмена не содержит коды товаров!\r\n"
                                              "'12a' не является допустимым целым значением"));
    }
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(Stored(), QStringLiteral("101,102"));
}

TEST_F(MedFilterTest, UnchangedClipboardTextRewritesNothing)
{
    dm->SetFilter({QStringLiteral("102"), QStringLiteral("101")});
    AddBehindTheModule(200);   // a rewrite would remove it
    // Taken after SetFilter has done its own write, so any increase comes from GetFilter.
    const int writes = clipboard.writes;
    QStringList list;
    dm->GetFilter(list, false);
    // The result is ascending although the clipboard has 102 first, and it lacks the marker 200,
    // so it is not simply the table read back.
    EXPECT_EQ(list, (QStringList{QStringLiteral("101"), QStringLiteral("102")}));
    EXPECT_EQ(Stored(), QStringLiteral("101,102,200"));
    EXPECT_EQ(clipboard.writes, writes);
}

TEST_F(MedFilterTest, ChangedClipboardTextIsStoredInItsCanonicalForm)
{
    dm->SetFilter({QStringLiteral("101")});
    AddBehindTheModule(100);
    // Bare LF line ends and a leading zero are accepted: "0102" becomes 102. The clipboard is then
    // rewritten with CRLF in its own order, 200 before 102, while the returned list is ascending.
    // The marker 100 goes, since the new list replaces the old one whole.
    clipboard.text = QStringLiteral("200\n0102\n");
    QStringList list;
    dm->GetFilter(list, false);
    EXPECT_EQ(list, (QStringList{QStringLiteral("102"), QStringLiteral("200")}));
    EXPECT_EQ(Stored(), QStringLiteral("102,200"));
    EXPECT_EQ(clipboard.text, QStringLiteral("200\r\n102\r\n"));
}

TEST_F(MedFilterTest, EmptyClipboardIsAWarning)
{
    // Text made only of line breaks counts as empty, just like no text at all.
    for (const char* text : {"", "\r\n\r\n"}) {
        clipboard.text = QString::fromLatin1(text);
        QStringList list;
        EXPECT_THROW(dm->GetFilter(list, false), EWarning);
    }
    // The clipboard still holds the bare line breaks of the last round, which is already known to
    // throw; here the message is compared.
    try {
        QStringList list;
        dm->GetFilter(list, false);
    } catch (const EWarning& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Буфер обмена пуст!"));
    }
}

TEST_F(MedFilterTest, AnaloguesAreTheWholeGroupsOfTheStoredCodes)
{
    struct Case {
        const char* clipboard;
        const char* expected;   // null: the "not found" error
    };
    // 102 points to 100, so its group is 100 itself plus 101 and 102. The second case joins that
    // group with the lone 200. 999 is a valid number that matches no goods.
    const Case cases[] = {
        {"102\r\n", "100,101,102"},
        {"100\r\n200\r\n", "100,101,102,200"},
        {"999\r\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clipboard);
        clipboard.text = QString::fromLatin1(c.clipboard);
        QStringList list;
        if (!c.expected) {
            // Codes that match no goods are an error, not the warning an empty clipboard gives, so
            // EWarning is caught separately and fails the case. ADD_FAILURE lets the remaining
            // cases run.
            try {
                dm->GetFilter(list, true);
                ADD_FAILURE() << "no error";
            } catch (const EWarning&) {
                ADD_FAILURE() << "a warning";
            } catch (const Exception& e) {
                EXPECT_EQ(e.message(), QStringLiteral("Буфер обмена не содержит коды товаров!\r\n"
                                                      "В БД не найдено ни одного кода."));
            }
            continue;
        }
        dm->GetFilter(list, true);
        EXPECT_EQ(list.join(u','), QString::fromLatin1(c.expected));
        // The query must be closed after each call; the same module serves the next case.
        EXPECT_FALSE(dm->qrGet->Active());
    }
}

TEST_F(MedFilterTest, MedListPassesOnlyListedCodesThroughTheOldFilter)
{
    GridFrameHost h;
    for (int id : {100, 101, 102, 200})
        h.Add(id, QStringLiteral("Товар %1").arg(id));
    TMedList list;
    list << QStringLiteral("101") << QStringLiteral("200") << QStringLiteral("102");
    std::sort(list.begin(), list.end());
    // The old filter refuses 102 although it is listed, and 100 passes the old filter but is not
    // listed. Only 101 and 200 satisfy both.
    list.OldFilterEvent = TFilterRecordEvent([](TDataSet& ds, bool& accept) { accept = ds.FBN(u"MED_ID")->AsInteger() != 102; });
    h.ds->OnFilterRecord = TFilterRecordEvent([&list](TDataSet& ds, bool& accept) { list.OnFilter(ds, accept); });
    h.ds->SetFiltered(true);
    EXPECT_EQ(h.Ids(), (QSet<int>{101, 200}));
}

TEST_F(MedFilterTest, FrameRemembersSelectedCodesAndSelectsByThem)
{
    GridFrameHost h;
    // Set again once the host exists, so that this test's clipboard is the one in force.
    SetClipboard(&clipboard);
    for (int id : {100, 101, 102, 200})
        h.Add(id, QStringLiteral("Товар %1").arg(id));
    h.fr->SetMultiSelect(true);
    h.Bind();
    delete dmMedFilter();   // made again over this test's connection
    h.fr->UpdateActions();
    EXPECT_TRUE(h.fr->actMedFilterSave->isVisible());
    EXPECT_FALSE(h.fr->actMedFilterSave->isEnabled());
    // Calling the action directly with nothing selected still warns; the disabled state is not its
    // only guard.
    EXPECT_THROW(h.fr->actMedFilterSaveExecute(), EWarning);

    h.Select({200, 101});
    h.fr->UpdateActions();
    EXPECT_TRUE(h.fr->actMedFilterSave->isEnabled());
    h.fr->actMedFilterSaveExecute();
    EXPECT_EQ(Stored(), QStringLiteral("101,200"));

    // With the selection cleared, the two rows selected next can only come from the remembered
    // codes.
    h.fr->Grid->SelectedRows().Clear();
    Questions q;
    h.fr->actMedFilterSelectExecute(false);
    EXPECT_EQ(q.asked, QStringList{QStringLiteral("Выделено товаров 2")});
    EXPECT_EQ(h.fr->SelectedCount(), 2);
    EXPECT_EQ(h.ds->FBN(u"MED_ID")->AsInteger(), 101);   // the first selected row
    EXPECT_EQ(h.Ids().size(), 4);                          // the list is not narrowed
    EXPECT_FALSE(h.ds->Filtered());

    h.fr->Grid->SelectedRows().Clear();
    // The answers accumulate, so the earlier question is removed before the next comparison.
    q.asked.clear();
    h.fr->actMedFilterSelectExecute(true);   // 101 brings its group
    EXPECT_EQ(q.asked, QStringList{QStringLiteral("Выделено товаров 4")});
    // The shared module is tied to this test's connection and must not be left for a later test.
    delete dmMedFilter();
}

TEST_F(MedFilterTest, SelectingByCodesEndsTheSearchAndGivesTheRecordFilterBack)
{
    GridFrameHost h;
    SetClipboard(&clipboard);
    for (int id : {100, 101, 102, 200})
        h.Add(id, QStringLiteral("Товар %1").arg(id));
    h.fr->SetMultiSelect(true);
    h.fr->Grid->SetSearchPanelVisible(true);
    h.Bind();
    delete dmMedFilter();   // made again over this test's connection
    clipboard.text = QStringLiteral("102\r\n");
    TGridSearchPanel* panel = h.fr->Grid->SearchPanel();
    panel->SetScope(ssEntireGridEh);
    panel->SetEditorMode(true);
    panel->SetText(QStringLiteral("Товар 200"));
    // Runs the search at once instead of waiting for the timer.
    h.fr->OnSearchTimer();
    ASSERT_EQ(h.Ids(), QSet<int>{200});

    Questions q;
    // The search hides row 102, so it has to end before that row can be selected.
    h.fr->actMedFilterSelectExecute(false);
    EXPECT_EQ(q.asked, QStringList{QStringLiteral("Выделено товаров 1")});
    EXPECT_FALSE(h.fr->SearchFilterActive());
    EXPECT_EQ(h.Ids().size(), 4);
    EXPECT_EQ(h.ds->FBN(u"MED_ID")->AsInteger(), 102);
    EXPECT_EQ(Stored(), QStringLiteral("102"));
    // The frame's record filter is in force again: a new search narrows the list.
    panel->SetEditorMode(true);
    panel->SetText(QStringLiteral("Товар 101"));
    // If the record filter had not been given back, all four rows would remain here.
    h.fr->OnSearchTimer();
    EXPECT_EQ(h.Ids(), QSet<int>{101});
    delete dmMedFilter();
}

} // namespace
} // namespace kel::pos::test
