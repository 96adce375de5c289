/*
 * Exercises an in-memory dataset and its helper functions through the calls a form would make:
 * navigation, editing, sorting, filtering, lookup and calculated fields, events and copying. Most
 * tests start from a fixture that opens a four-row goods table and stands on its first row; the
 * rest build small tables of their own. Fields are added before a table is opened, and a value is
 * written only between Edit, Insert or Append and the closing Post or Cancel. The expected lists
 * hold record IDs, so a test shows which rows are visible and in what order. Closing a memory
 * table discards its rows, which several tests rely on.
 */
#include "foundation/db/DataSetHelper.h"
#include "foundation/db/IBCQueryEx.h"
#include "foundation/db/MemTable.h"

#include "foundation/KelExcept.h"

#include <gtest/gtest.h>

using namespace kel;
using namespace kel::pos;

namespace {

// Goods with a key, a name, a price and a quantity; rows in the order given.
struct GoodsTable : ::testing::Test {
    // Fresh for each test, since the test framework builds a new fixture object every time; edits,
    // filters and handlers do not carry over.
    TMemTable t;

    void SetUp() override
    {
        // The object name is not decoration: it is the prefix of the missing-field message checked
        // further down.
        t.setObjectName(QStringLiteral("tbGoods"));
        t.AddField(QStringLiteral("ID"), ftInteger);
        t.AddField(QStringLiteral("NAME"), ftString, 40);
        t.AddField(QStringLiteral("PRICE"), ftBCD);
        t.AddField(QStringLiteral("QTTY"), ftInteger);
        t.AddField(QStringLiteral("KIND_ID"), ftInteger);
        t.Open();
        // Prices are raw ten-thousandths: 125, 1234.56, 99.9 and 0. The fourth row is the odd one
        // on purpose: its name begins with a small letter, its price is zero and its quantity is
        // Null, which the sort, filter and required-field tests need.
        add(1, "Анальгин", 1250000, 3, 1);
        add(2, "Аспирин", 12345600, 1, 1);
        add(3, "Називин", 999000, 10, 2);
        add(4, "бепантен", 0, QVariant(), 3);
        t.First();
    }

    // Appends and posts one row, leaving the cursor on it. The quantity comes as a variant so that
    // an empty QVariant can store Null, which an integer parameter could not express.
    void add(int id, const char* name, qint64 priceRaw, const QVariant& qtty, int kind)
    {
        t.Append();
        t.FBN(u"ID")->SetAsInteger(id);
        t.FBN(u"NAME")->SetAsString(QString::fromUtf8(name));
        t.FBN(u"PRICE")->SetAsMoney(Money::fromRaw(priceRaw));
        t.FBN(u"QTTY")->SetValue(qtty);
        t.FBN(u"KIND_ID")->SetAsInteger(kind);
        t.Post();
    }

    // Reads the rows by position without moving the cursor, so a test can list the view and then
    // still check the current record. Positions start at 0, unlike RecNo, and the list follows the
    // active filter and sort order.
    QList<int> ids()
    {
        QList<int> out;
        for (int row = 0; row < t.RecordCount(); ++row)
            out << t.ValueAt(row, t.FBN(u"ID")).toInt();
        return out;
    }
};

TEST_F(GoodsTable, Navigation_FirstNextEofVisitsEveryRecordOnce)
{
    QList<int> seen;
    // Eof turns true when Next is called on the last record, not on arriving there, so the loop
    // body still runs for record 4.
    for (t.First(); !t.Eof(); t.Next())
        seen << t.FBN(u"ID")->AsInteger();
    EXPECT_EQ(seen, (QList<int>{1, 2, 3, 4}));
    EXPECT_EQ(t.RecNo(), 4);   // the cursor stays on the last record at the end
    // Because the cursor never left record 4, one step back gives 3 and not 4 again.
    t.Prior();
    EXPECT_EQ(t.FBN(u"ID")->AsInteger(), 3);
    t.First();
    EXPECT_TRUE(t.Bof());
    t.Prior();
    EXPECT_TRUE(t.Bof());
    EXPECT_EQ(t.RecNo(), 1);
    // Last sets Eof at once, unlike reaching the last record with Next.
    t.Last();
    EXPECT_TRUE(t.Eof());
    // The result is the signed distance moved: from record 4 by -2 to record 2.
    EXPECT_EQ(t.MoveBy(-2), -2);
    EXPECT_EQ(t.FBN(u"ID")->AsInteger(), 2);
}

TEST_F(GoodsTable, FieldByName_IgnoresCaseAndNamesDataSetWhenMissing)
{
    EXPECT_EQ(t.FieldByName(u"name"), t.FBN(u"NAME"));
    // FieldByName throws for an unknown name where FindField returns null, so only the second
    // suits a field that may be absent. FAIL returns from the test without throwing, so the
    // handler below cannot swallow it.
    try {
        t.FieldByName(u"NOPE");
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("tbGoods: Поле 'NOPE' не найдено"));
    }
    EXPECT_EQ(t.FindField(u"NOPE"), nullptr);
}

TEST_F(GoodsTable, EditCancel_RestoresValuesAndOldValueIsTheValueBeforeEdit)
{
    t.Locate(QStringLiteral("ID"), 2);
    t.Edit();
    EXPECT_EQ(t.State(), dsEdit);
    t.FBN(u"NAME")->SetAsString(QStringLiteral("Новое"));
    // OldValue keeps the text from before Edit even after the field has been overwritten, and
    // Cancel goes back to that text.
    EXPECT_EQ(t.FBN(u"NAME")->OldValue().toString(), QStringLiteral("Аспирин"));
    EXPECT_TRUE(t.Modified());
    t.Cancel();
    EXPECT_EQ(t.State(), dsBrowse);
    EXPECT_EQ(t.FBN(u"NAME")->AsString(), QStringLiteral("Аспирин"));
}

TEST_F(GoodsTable, InsertCancel_RemovesTheNewRecordAndReturnsToThePreviousOne)
{
    t.Locate(QStringLiteral("ID"), 3);
    t.Insert();
    // The new row counts as soon as it is inserted, before any Post. It takes position 3 and
    // pushes the old third row to 4; Cancel undoes both.
    EXPECT_EQ(t.RecordCount(), 5);
    EXPECT_EQ(t.RecNo(), 3);   // the new record stands before the current one
    EXPECT_TRUE(t.FBN(u"ID")->IsNull());
    EXPECT_TRUE(t.FBN(u"ID")->OldValue().isNull());
    t.Cancel();
    EXPECT_EQ(t.RecordCount(), 4);
    EXPECT_EQ(t.FBN(u"ID")->AsInteger(), 3);
}

TEST_F(GoodsTable, WritingOutsideEditState_IsRefused)
{
    // In the browse state the field refuses the write. On a read-only dataset the refusal comes
    // earlier, from Edit itself.
    EXPECT_THROW(t.FBN(u"NAME")->SetAsString(QStringLiteral("x")), EDatabaseError);
    t.SetReadOnly(true);
    EXPECT_THROW(t.Edit(), EDatabaseError);
}

TEST_F(GoodsTable, EditOnEmptyDataSet_Inserts)
{
    t.EmptyTable();
    EXPECT_TRUE(t.IsEmpty());
    // With no record to edit, Edit starts a new one, so callers need not test for an empty table
    // first.
    t.Edit();
    EXPECT_EQ(t.State(), dsInsert);
    t.Cancel();
}

TEST_F(GoodsTable, Delete_MovesToTheNextRecord)
{
    t.Locate(QStringLiteral("ID"), 2);
    t.Delete();
    EXPECT_EQ(t.RecordCount(), 3);
    // The cursor takes the row that followed the deleted one. After the last row is deleted there
    // is none, so it falls back to the new last row, again ID 3.
    EXPECT_EQ(t.FBN(u"ID")->AsInteger(), 3);
    t.Last();
    t.Delete();
    EXPECT_EQ(t.FBN(u"ID")->AsInteger(), 3);
    t.EmptyTable();
    EXPECT_THROW(t.Delete(), EDatabaseError);
}

TEST_F(GoodsTable, Bookmarks_SurviveSortAndFilterAndDieWithTheRecord)
{
    t.Locate(QStringLiteral("ID"), 3);
    // The bookmark belongs to the record and not to its position, so it still finds ID 3 after
    // sorting by name has moved the row.
    const TBookmark bm = t.GetBookmark();
    t.SetIndexFieldNames(QStringLiteral("NAME DESC"));
    t.First();
    t.GotoBookmark(bm);
    EXPECT_EQ(t.FBN(u"ID")->AsInteger(), 3);
    t.SetFilter(QStringLiteral("ID <> 3"));
    t.SetFiltered(true);
    // While the filter hides the record its bookmark is invalid, and going there throws. The
    // bookmark is not lost: it works again once the filter is off.
    EXPECT_FALSE(t.BookmarkValid(bm));
    EXPECT_THROW(t.GotoBookmark(bm), EDatabaseError);
    t.SetFiltered(false);
    EXPECT_TRUE(t.BookmarkValid(bm));
    t.GotoBookmark(bm);
    t.Delete();
    EXPECT_FALSE(t.BookmarkValid(bm));
    // Reopening does not revive an old bookmark, so one must not be kept across Close.
    t.Close();
    t.Open();
    EXPECT_FALSE(t.BookmarkValid(bm));
}

TEST_F(GoodsTable, Locate_CaseInsensitiveAndPartialKeyAndSeveralFields)
{
    // Without options a text must match in full and in case, which is why the same search fails
    // two lines later. The options loosen one rule each: case, or the end of the text.
    EXPECT_TRUE(t.Locate(QStringLiteral("NAME"), QStringLiteral("БЕПАНТЕН"), loCaseInsensitive));
    EXPECT_EQ(t.FBN(u"ID")->AsInteger(), 4);
    EXPECT_FALSE(t.Locate(QStringLiteral("NAME"), QStringLiteral("БЕПАНТЕН")));
    EXPECT_EQ(t.FBN(u"ID")->AsInteger(), 4);   // a failed locate does not move
    EXPECT_TRUE(t.Locate(QStringLiteral("NAME"), QStringLiteral("Ана"), loPartialKey));
    EXPECT_EQ(t.FBN(u"ID")->AsInteger(), 1);
    // Several key fields are separated by semicolons and take their values from the list in the
    // same order.
    EXPECT_TRUE(t.Locate(QStringLiteral("KIND_ID;NAME"), QVariantList{1, QStringLiteral("Аспирин")}));
    EXPECT_EQ(t.FBN(u"ID")->AsInteger(), 2);
    EXPECT_TRUE(t.Locate(QStringLiteral("QTTY"), QVariant()));   // Null finds Null
    EXPECT_EQ(t.FBN(u"ID")->AsInteger(), 4);
    // Lookup finds a row as Locate does but returns a value from it and leaves the cursor alone.
    EXPECT_EQ(t.Lookup(QStringLiteral("ID"), 3, QStringLiteral("NAME")).toString(), QStringLiteral("Називин"));
    EXPECT_EQ(t.FBN(u"ID")->AsInteger(), 4);   // Lookup does not move
}

TEST_F(GoodsTable, ClientSort_ByFieldListTextKeepsTheCurrentRecord)
{
    t.Locate(QStringLiteral("ID"), 2);
    t.SetIndexFieldNames(QStringLiteral("KIND_ID DESC;NAME"));
    // Kinds run 3, 2, 1; the two rows of kind 1 are then ordered by name, Анальгин before Аспирин.
    // The cursor follows its record to the new position.
    EXPECT_EQ(ids(), (QList<int>{4, 3, 1, 2}));
    EXPECT_EQ(t.FBN(u"ID")->AsInteger(), 2);
    // Texts sort without regard to case unless CS is asked for.
    t.SetIndexFieldNames(QStringLiteral("NAME"));
    // Ignoring case, бепантен comes between Аспирин and Називин. With CS the small letter sorts
    // after the capitals, so the row goes last.
    EXPECT_EQ(ids(), (QList<int>{1, 2, 4, 3}));
    t.SetIndexFieldNames(QStringLiteral("NAME CS"));
    EXPECT_EQ(ids(), (QList<int>{1, 2, 3, 4}));
    // Nulls first ascending.
    t.SetIndexFieldNames(QStringLiteral("QTTY"));
    EXPECT_EQ(ids().first(), 4);
    // An empty field list brings back the order in which the rows were added.
    t.SetIndexFieldNames(QString());
    EXPECT_EQ(ids(), (QList<int>{1, 2, 3, 4}));
}

TEST_F(GoodsTable, PostedRecordMovesToItsPlaceInTheSortOrder)
{
    t.SetIndexFieldNames(QStringLiteral("NAME"));
    t.Locate(QStringLiteral("ID"), 1);
    t.Edit();
    t.FBN(u"NAME")->SetAsString(QStringLiteral("Яд"));
    t.Post();
    // Renamed to Яд, the record moves from the first place to the last on Post. The cursor goes
    // with it, so RecNo changes from 1 to 4 although nobody navigated.
    EXPECT_EQ(ids(), (QList<int>{2, 4, 3, 1}));
    EXPECT_EQ(t.FBN(u"ID")->AsInteger(), 1);
    EXPECT_EQ(t.RecNo(), 4);
}

// One filter text with the IDs it must let through, in view order.
struct FilterCase {
    const char* filter;
    QList<int> ids;
};

TEST_F(GoodsTable, FilterText_TheFormsTheFilterLanguageGenerates)
{
    // A star in a pattern stands for any run of characters at either end, and a price may be
    // written with a point or a comma. "PRICE < 99,9" leaves out the row at exactly 99.9. For
    // "QTTY * 2 > 5" the products are 6, 2 and 20, so rows 1 and 3 pass, and the Null row does
    // not.
    const FilterCase cases[] = {
        {"ID > 2", {3, 4}},
        {"ID >= 2 AND ID < 4", {2, 3}},
        {"ID = 1 OR KIND_ID = 3", {1, 4}},
        {"NOT ID = 1", {2, 3, 4}},
        {" NOT QTTY IS NULL", {1, 2, 3}},
        {"QTTY IS NULL", {4}},
        {"UPPER(NAME)='А*'", {1, 2}},
        {"UPPER(NAME)='*ИН'", {1, 2, 3}},
        {"UPPER(NAME)<>'А*'", {3, 4}},
        {"NAME = 'Аспирин'", {2}},
        {"NAME = 'аспирин'", {}},
        {"PRICE > 100", {1, 2}},
        {"PRICE < 99,9", {4}},
        {"PRICE = 99.9", {3}},
        {"QTTY * 2 > 5", {1, 3}},
        {"(ID=1 OR ID=2) AND KIND_ID=1", {1, 2}},
        {"KIND_ID IN (2, 3)", {3, 4}},
        {"NAME LIKE '%ин'", {1, 2, 3}},
        {"[NAME] <> 'Аспирин'", {1, 3, 4}},
        {"QTTY < 5", {1, 2, 4}},   // Null is below every value
    };
    // Filtering is switched on before any text is set, so each SetFilter below takes effect on the
    // view at once.
    t.SetFiltered(true);
    for (const FilterCase& c : cases) {
        t.SetFilter(QString::fromUtf8(c.filter));
        EXPECT_EQ(ids(), c.ids) << c.filter;
    }
}

TEST_F(GoodsTable, FilterText_ErrorsNameThePlaceAndLeaveTheFilterAsItWas)
{
    t.SetFiltered(true);
    t.SetFilter(QStringLiteral("ID = 1"));
    // A bad text is refused when it is set, not when the first row is tested. The three cases are
    // a missing operand, an unknown field and a stray bracket; after each the earlier filter must
    // still be in force, as the last two checks confirm.
    EXPECT_THROW(t.SetFilter(QStringLiteral("ID = ")), EDatabaseError);
    EXPECT_THROW(t.SetFilter(QStringLiteral("NOSUCH = 1")), EDatabaseError);
    EXPECT_THROW(t.SetFilter(QStringLiteral("ID = 1)")), EDatabaseError);
    EXPECT_EQ(ids(), (QList<int>{1}));
    EXPECT_EQ(t.Filter(), QStringLiteral("ID = 1"));
}

TEST_F(GoodsTable, FilterCaseInsensitiveOption)
{
    t.SetFilterOptions(foCaseInsensitive);
    t.SetFilter(QStringLiteral("NAME = 'АСПИРИН'"));
    t.SetFiltered(true);
    EXPECT_EQ(ids(), (QList<int>{2}));
}

TEST_F(GoodsTable, OnFilterRecord_ReadsTheTestedRecordAndCombinesWithTheText)
{
    // While the handler runs, the dataset's fields show the row under test and not the cursor's
    // row. Both conditions must hold: the text passes 2, 3 and 4, the handler 1 and 2, which
    // leaves 2.
    t.OnFilterRecord = [](TDataSet& ds, bool& accept) { accept = ds.FBN(u"KIND_ID")->AsInteger() == 1; };
    t.SetFilter(QStringLiteral("ID > 1"));
    t.SetFiltered(true);
    EXPECT_EQ(ids(), (QList<int>{2}));
    EXPECT_EQ(t.FBN(u"ID")->AsInteger(), 2);
}

TEST_F(GoodsTable, PostedRecordThatNoLongerPassesTheFilterLeavesTheView)
{
    t.SetFilter(QStringLiteral("KIND_ID = 1"));
    t.SetFiltered(true);
    t.First();
    t.Edit();
    t.FBN(u"KIND_ID")->SetAsInteger(5);
    // Post tests the record against the filter again. Record 1 now has kind 5 and drops out of the
    // view, and the cursor moves on to record 2, so code running after a Post cannot assume it
    // still stands on the record it posted.
    t.Post();
    EXPECT_EQ(ids(), (QList<int>{2}));
    EXPECT_EQ(t.FBN(u"ID")->AsInteger(), 2);
}

TEST_F(GoodsTable, CalculatedFields_FollowEveryChangeOfTheRow)
{
    TMemTable c;
    c.AddField(QStringLiteral("PRICE"), ftBCD);
    c.AddField(QStringLiteral("QTTY"), ftInteger);
    c.AddCalcField(QStringLiteral("SUMMA"), ftBCD);
    int calls = 0;
    // The handler runs in a state of its own, dsCalcFields, in which it may write the calculated
    // field. Its value must depend only on the row, since it is worked out again whenever the row
    // changes.
    c.OnCalcFields = [&calls](TDataSet& ds) {
        ++calls;
        EXPECT_EQ(ds.State(), dsCalcFields);
        ds.FBN(u"SUMMA")->SetAsMoney(ds.FBN(u"PRICE")->AsMoney() * ds.FBN(u"QTTY")->AsLargeInt());
    };
    c.Open();
    c.Append();
    c.FBN(u"PRICE")->SetAsMoney(Money::fromUnits(10));
    c.FBN(u"QTTY")->SetAsInteger(3);
    // 10 times 3 is visible before Post, so the sum follows the edit field by field. The later
    // change to 4 gives 40, and Cancel returns it to 30.
    EXPECT_EQ(c.FBN(u"SUMMA")->AsMoney(), Money::fromUnits(30));
    c.Post();
    c.Edit();
    c.FBN(u"QTTY")->SetAsInteger(4);
    EXPECT_EQ(c.FBN(u"SUMMA")->AsMoney(), Money::fromUnits(40));
    c.Cancel();
    EXPECT_EQ(c.FBN(u"SUMMA")->AsMoney(), Money::fromUnits(30));
    EXPECT_GT(calls, 0);
    // Calculated fields cannot be written by the program outside the calculation or an edit.
    EXPECT_THROW(c.FBN(u"SUMMA")->SetAsMoney(Money()), EDatabaseError);
}

TEST_F(GoodsTable, LookupFields_ResolveThroughTheListAndFollowTheLookupDataSet)
{
    // Declared before the goods table and therefore destroyed after it, because the lookup field
    // works through a pointer to this table.
    TMemTable kinds;
    kinds.AddField(QStringLiteral("KIND_ID"), ftInteger);
    kinds.AddField(QStringLiteral("KIND_NAME"), ftString, 30);
    kinds.Open();
    kinds.AppendRecord({1, QStringLiteral("Таблетки")});
    kinds.AppendRecord({2, QStringLiteral("Капли")});

    TMemTable goods;
    goods.AddField(QStringLiteral("ID"), ftInteger);
    goods.AddField(QStringLiteral("KIND_ID"), ftInteger);
    TField* name = goods.AddLookupField(QStringLiteral("KindName"), ftString, 30, &kinds, QStringLiteral("KIND_ID"),
                                        QStringLiteral("KIND_NAME"), QStringLiteral("KIND_ID"));
    goods.Open();
    goods.AppendRecord({10, 2});
    // Kind 3 has no row in the lookup table yet, so the name is Null rather than an error until
    // that row is added.
    goods.AppendRecord({11, 3});
    goods.First();
    EXPECT_EQ(name->AsString(), QStringLiteral("Капли"));
    goods.Next();
    EXPECT_TRUE(name->IsNull());
    // The lookup dataset gains the key: the value follows.
    kinds.AppendRecord({3, QStringLiteral("Мази")});
    EXPECT_EQ(name->AsString(), QStringLiteral("Мази"));
    // Changing the key field in an edit changes the lookup at once.
    goods.Edit();
    goods.FBN(u"KIND_ID")->SetAsInteger(1);
    EXPECT_EQ(name->AsString(), QStringLiteral("Таблетки"));
    goods.Cancel();
    // A lookup field sorts and filters like any other.
    goods.SetIndexFieldNames(QStringLiteral("KindName"));
    // By the looked-up names Капли comes before Мази, so ID 10 is first.
    goods.First();
    EXPECT_EQ(goods.FBN(u"ID")->AsInteger(), 10);
    EXPECT_EQ(FindLookupField(goods.FBN(u"KIND_ID")), name);
}

TEST(FastLookupList, IntegerKeysGoThroughTheHashOtherKeysSearchTheList)
{
    // KeyType is 0 for an empty list, 1 once integer keys are in and -1 for keys of another type.
    // The width of an integer does not matter: 7 is added as a 64-bit value and found as an int. A
    // missing key and a Null key both give Null.
    TFastLookupList l;
    EXPECT_EQ(l.KeyType(), 0);
    l.Add(qlonglong(7), QStringLiteral("семь"));
    l.Add(8, QStringLiteral("восемь"));
    EXPECT_EQ(l.KeyType(), 1);
    EXPECT_EQ(l.ValueOfKey(7).toString(), QStringLiteral("семь"));
    EXPECT_EQ(l.ValueOfKey(qlonglong(8)).toString(), QStringLiteral("восемь"));
    EXPECT_TRUE(l.ValueOfKey(9).isNull());
    EXPECT_TRUE(l.ValueOfKey(QVariant()).isNull());
    // Clear also resets the key type, so the same list may be filled with text keys next.
    l.Clear();
    EXPECT_EQ(l.KeyType(), 0);
    l.Add(QStringLiteral("A"), 1);
    EXPECT_EQ(l.KeyType(), -1);
    EXPECT_EQ(l.ValueOfKey(QStringLiteral("A")).toInt(), 1);
    EXPECT_TRUE(l.ValueOfKey(QStringLiteral("B")).isNull());
}

TEST_F(GoodsTable, EventsMayReopenTheDataSet)
{
    // The counter is attached after the fixture has opened the table, so it sees only the
    // reopening done by the handler.
    int opens = 0;
    t.AfterOpen = [&opens](TDataSet&) { ++opens; };
    // After a post the module reopens its query, as the sale window does after a bill post.
    t.AfterPost = [](TDataSet& ds) {
        // The dataset is closed and opened while Post is still on the call stack. Post must
        // therefore not count on the old record once its handler returns.
        ds.Close();
        ds.Open();
    };
    t.Edit();
    t.FBN(u"NAME")->SetAsString(QStringLiteral("Другое"));
    t.Post();
    EXPECT_TRUE(t.Active());
    EXPECT_EQ(t.State(), dsBrowse);
    EXPECT_TRUE(t.IsEmpty());   // a memory table starts empty when reopened
    EXPECT_EQ(opens, 1);

    // An after-scroll handler that closes the dataset ends the walk cleanly.
    TMemTable m;
    m.AddField(QStringLiteral("ID"), ftInteger);
    m.Open();
    m.AppendRecord({1});
    m.AppendRecord({2});
    // Attached after the rows are in, so that appending them does not trigger it. Next arrives on
    // row 2, the handler closes the table, and Next has to return without touching the record that
    // is gone.
    m.AfterScroll = [](TDataSet& ds) {
        if (ds.FBN(u"ID")->AsInteger() == 2)
            ds.Close();
    };
    m.First();
    m.Next();
    EXPECT_FALSE(m.Active());
}

TEST_F(GoodsTable, EventOrder_OfOpenInsertPostDeleteAndAHandlerCode)
{
    QStringList log;
    // Builds a handler that logs its own name. The handlers are attached after the fixture has
    // added its rows, so the log holds only the events of the three calls below.
    auto note = [&log](const char* what) { return TDataSetNotifyEvent([&log, what](TDataSet&) { log << QLatin1String(what); }); };
    t.BeforePost = note("BeforePost");
    t.AfterPost = note("AfterPost");
    t.BeforeInsert = note("BeforeInsert");
    t.AfterInsert = note("AfterInsert");
    t.OnNewRecord = note("OnNewRecord");
    t.BeforeDelete = note("BeforeDelete");
    t.AfterDelete = note("AfterDelete");
    t.Append();
    t.FBN(u"ID")->SetAsInteger(9);
    t.Post();
    t.Delete();
    // OnNewRecord falls between BeforeInsert and AfterInsert, so defaults set there are already in
    // place when AfterInsert runs. Append raises the same events as Insert.
    EXPECT_EQ(log, (QStringList{"BeforeInsert", "OnNewRecord", "AfterInsert", "BeforePost", "AfterPost",
                                "BeforeDelete", "AfterDelete"}));

    // Only the address of this variable matters: it is a tag that lets a caller ask whether a
    // handler is the one it installed. A plain lambda assigned later carries no such tag, so the
    // comparison turns false.
    static const char frameCode = 0;
    t.AfterScroll = TDataSetNotifyEvent([](TDataSet&) {}, &frameCode);
    EXPECT_TRUE(t.AfterScroll.SameCode(&frameCode));
    t.AfterScroll = [](TDataSet&) {};
    EXPECT_FALSE(t.AfterScroll.SameCode(&frameCode));
}

TEST_F(GoodsTable, OnValidateRefusesAValueAndOnChangeSeesTheNewOne)
{
    TField* q = t.FBN(u"QTTY");
    // Validation runs before the value is stored, so throwing here leaves the field at 3. OnChange
    // runs after the store and reads the new value, 7.
    q->OnValidate = [](TField& f) {
        if (f.AsInteger() < 0)
            throw EWarning(QStringLiteral("Количество не может быть отрицательным"));
    };
    int seen = 0;
    q->OnChange = [&seen](TField& f) { seen = f.AsInteger(); };
    t.Edit();
    EXPECT_THROW(q->SetAsInteger(-1), EWarning);
    EXPECT_EQ(q->AsInteger(), 3);
    q->SetAsInteger(7);
    EXPECT_EQ(seen, 7);
    t.Cancel();
}

TEST_F(GoodsTable, RequiredAndRangeChecks)
{
    TField* q = t.FBN(u"QTTY");
    // The limits are inclusive: 10000000 is accepted and 10000001 is refused at the moment it is
    // assigned, without waiting for Post.
    q->SetMaxValue(10000000);
    q->SetMinValue(0);
    t.Edit();
    EXPECT_THROW(q->SetAsInteger(10000001), EDatabaseError);
    q->SetAsInteger(10000000);
    t.Cancel();
    t.FBN(u"NAME")->SetRequired(true);
    t.Append();
    try {
        // The appended row has no name, and the required check is made in Post. The dataset stays
        // in the insert state, so the user can fill the field and post again, or Cancel as here.
        t.Post();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Поле 'NAME' должно иметь значение"));
    }
    EXPECT_EQ(t.State(), dsInsert);   // a refused post keeps the record for correction
    t.Cancel();
}

TEST_F(GoodsTable, DefaultExpressionsFillANewRecord)
{
    TMemTable m;
    m.AddField(QStringLiteral("SALETYPE"), ftInteger)->SetDefaultExpression(QStringLiteral("1"));
    m.AddField(QStringLiteral("PAID"), ftBoolean)->SetDefaultExpression(QStringLiteral("True"));
    m.AddField(QStringLiteral("SUMMA"), ftBCD)->SetDefaultExpression(QStringLiteral("0"));
    // Turns the default of the Boolean field from True into Да. It is called before the table is
    // opened, and the new record below still reads the value as true.
    FixDefaultExpr(&m);
    EXPECT_EQ(m.FBN(u"PAID")->DefaultExpression(), QStringLiteral("Да"));
    m.Open();
    m.Append();
    EXPECT_EQ(m.FBN(u"SALETYPE")->AsInteger(), 1);
    EXPECT_TRUE(m.FBN(u"PAID")->AsBoolean());
    EXPECT_EQ(m.FBN(u"SUMMA")->AsMoney(), Money());
    // The default 0 is stored as a real value, which is not the same as a field left Null.
    EXPECT_FALSE(m.FBN(u"SUMMA")->IsNull());
}

TEST_F(GoodsTable, ForEachRecord_VisitsAllWithControlsDisabledAndReturns)
{
    t.Locate(QStringLiteral("ID"), 3);
    QList<int> seen;
    bool disabled = true;
    // The walk starts at the first row although the cursor stood on 3, and the cursor is put back
    // afterwards. The flag is combined with "and", so one row visited with the controls enabled is
    // enough to fail.
    t.ForEachRecord([&] {
        seen << t.FBN(u"ID")->AsInteger();
        disabled = disabled && t.ControlsDisabled();
    });
    EXPECT_EQ(seen, (QList<int>{1, 2, 3, 4}));
    EXPECT_TRUE(disabled);
    EXPECT_FALSE(t.ControlsDisabled());
    EXPECT_EQ(t.FBN(u"ID")->AsInteger(), 3);
    // A failing proc still re-enables the controls.
    EXPECT_THROW(t.ForEachRecord([] { throw EWarning(QStringLiteral("стоп")); }), EWarning);
    EXPECT_FALSE(t.ControlsDisabled());
}

TEST_F(GoodsTable, DisplayFormatsOfFields)
{
    TField* price = t.FBN(u"PRICE");
    price->SetDisplayFormat(QStringLiteral("#,##0.00"));
    t.Locate(QStringLiteral("ID"), 2);
    EXPECT_EQ(price->DisplayText(), QStringLiteral("1\u00a0234,56"));
    EXPECT_EQ(price->Text(), QStringLiteral("1\u00a0234,56"));   // no edit format: the display one
    price->SetEditFormat(QStringLiteral("0.00"));
    // With an edit format set, the two texts part: DisplayText is for showing, Text for the
    // editor. AsString uses neither format and gives the plain number without groups.
    EXPECT_EQ(price->Text(), QStringLiteral("1234,56"));
    EXPECT_EQ(price->AsString(), QStringLiteral("1234,56"));
    t.Edit();
    // Text typed with a group space and a decimal comma is accepted: 1 000,5 becomes raw 10005000.
    price->SetText(QStringLiteral("1\u00a0000,5"));
    EXPECT_EQ(price->AsMoney(), Money::fromRaw(10005000));
    t.Cancel();
    // A handler of the text wins.
    t.FBN(u"QTTY")->OnGetText = [](TField& f, QString& text, bool) { text = QStringLiteral("%1 уп.").arg(f.AsInteger()); };
    // The cursor is on record 2, whose quantity is 1, while position 0 in the next check is record
    // 1 with 3. The same handler serves both.
    EXPECT_EQ(t.FBN(u"QTTY")->DisplayText(), QStringLiteral("1 уп."));
    EXPECT_EQ(t.DisplayTextAt(0, t.FBN(u"QTTY")), QStringLiteral("3 уп."));   // the row asked for, not the current
}

TEST_F(GoodsTable, CopyFieldValues_PairsAndSameNames)
{
    TMemTable dst;
    dst.AddField(QStringLiteral("ID"), ftInteger);
    dst.AddField(QStringLiteral("PRICE"), ftBCD);
    dst.AddField(QStringLiteral("EXTRA"), ftString, 10);
    dst.Open();
    dst.Append();
    t.Locate(QStringLiteral("ID"), 2);
    // PRICE=QTTY: the destination's PRICE from the source's QTTY; EXTRA exists on one side only.
    CopyFieldValues(&t, &dst, QStringLiteral("PRICE=QTTY;EXTRA;ID"));
    // The pair wins over the equal name: PRICE receives the quantity 1 and not the source price of
    // 1234.56.
    EXPECT_EQ(dst.FBN(u"PRICE")->AsMoney(), Money::fromUnits(1));
    EXPECT_EQ(dst.FBN(u"ID")->AsInteger(), 2);
    dst.Post();
    t.Locate(QStringLiteral("ID"), 4);
    // An empty list copies the fields that have the same name on both sides. The destination was
    // in the browse state after Post, and the call puts it into edit by itself but does not post,
    // so the caller has to finish with Post or Cancel.
    CopyFieldValues(&t, &dst, QString(), true);   // QTTY of 4 is Null: skipped; PRICE copied
    EXPECT_EQ(dst.State(), dsEdit);
    EXPECT_EQ(dst.FBN(u"PRICE")->AsMoney(), Money());
    EXPECT_EQ(dst.FBN(u"ID")->AsInteger(), 4);
    dst.Cancel();
}

TEST_F(GoodsTable, RequiredFieldHelpers_StarEmptyAndNamedLists)
{
    t.Locate(QStringLiteral("ID"), 4);   // QTTY is Null
    EXPECT_NO_THROW(CheckRequiredFields(&t));   // nothing is marked required
    // Without a list only fields marked required are checked, with a star the whole record, and
    // with names just those fields. The Null quantity therefore fails under the star and passes
    // when only ID and NAME are named.
    EXPECT_THROW(CheckRequiredFields(&t, QStringLiteral("*")), EDatabaseError);
    EXPECT_NO_THROW(CheckRequiredFields(&t, QStringLiteral("ID;NAME")));
    t.FBN(u"QTTY")->SetRequired(true);
    try {
        CheckRequiredFields(&t);
        FAIL();
    } catch (const EDatabaseError& e) {
        // The exception counts as a user error, which lets callers tell a field left empty from a
        // failure of the program.
        EXPECT_TRUE(IsUserError(e));
        EXPECT_EQ(e.message(), QStringLiteral("Поле 'QTTY' должно иметь значение"));
    }
}

TEST_F(GoodsTable, KeyListsStringsAndLookupKeyChecks)
{
    // The second argument is a field index from 0: 0 is ID here, and 1 in the next helper is NAME.
    EXPECT_EQ(CalcKeyList(&t, 0), QStringLiteral("1,2,3,4"));
    t.Locate(QStringLiteral("ID"), 3);
    QStringList list{QStringLiteral("old")};
    // Reads from the current record to the end, so Анальгин and Аспирин are missing. With false as
    // the last argument the new names go after the existing entry, and the dataset is left closed.
    FillStrings(list, &t, 1, false);
    EXPECT_EQ(list, (QStringList{"old", "Називин", "бепантен"}));
    EXPECT_FALSE(t.Active());
    t.Open();
    // Reopened, the table has no rows, and the given replacement text comes back instead of an
    // empty list.
    EXPECT_EQ(CalcKeyList(&t, 0, QStringLiteral("-1")), QStringLiteral("-1"));
    TMemTable kinds;
    kinds.AddField(QStringLiteral("KIND_ID"), ftInteger);
    kinds.Open();
    kinds.AppendRecord({5});
    // Returns the key itself when the lookup table has it and Null otherwise, so the result can be
    // assigned straight to the key field.
    EXPECT_EQ(CheckLookupKey(5, &kinds, QStringLiteral("KIND_ID")).toInt(), 5);
    EXPECT_TRUE(CheckLookupKey(6, &kinds, QStringLiteral("KIND_ID")).isNull());
    EXPECT_TRUE(CheckLookupKey(QVariant(), &kinds, QStringLiteral("KIND_ID")).isNull());
}

TEST_F(GoodsTable, SetValuePostAndDBErrorFocus)
{
    // Edit, assignment and Post in one call. If the assignment fails, as "abc" does for an integer
    // field, the edit is cancelled: the dataset is back in the browse state with 42 in place.
    SetValuePost(t.FBN(u"QTTY"), 42);
    EXPECT_EQ(t.State(), dsBrowse);
    EXPECT_EQ(t.FBN(u"QTTY")->AsInteger(), 42);
    EXPECT_THROW(SetValuePost(t.FBN(u"QTTY"), QStringLiteral("abc")), Exception);
    EXPECT_EQ(t.State(), dsBrowse);
    EXPECT_EQ(t.FBN(u"QTTY")->AsInteger(), 42);
    try {
        // The placeholders are filled from the list in order, %s with QTTY and %d with 5.
        DBErrorFocus(QStringLiteral("Поле %s: %d"), {QStringLiteral("QTTY"), 5}, nullptr, t.FBN(u"QTTY"));
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Поле QTTY: 5"));
    }
}

TEST(DataSetFilter, UpperPatternsAndMoneyCompareAsTheTextsAndAmountsDo)
{
    TMemTable t;
    t.AddField(QStringLiteral("ID"), ftInteger);
    t.AddField(QStringLiteral("NAME"), ftString, 40);
    t.AddField(QStringLiteral("PRICE"), ftBCD);
    t.Open();
    // Texts whose upper case is longer than they are, a pair of halves, Cyrillic with Ё, a null.
    t.AppendRecord({1, QStringLiteral("straße"), VarFromMoney(Money::fromRaw(1000001))});
    t.AppendRecord({2, QStringLiteral("Strasse"), VarFromMoney(Money::fromRaw(1000000))});
    t.AppendRecord({3, QStringLiteral("ёлка зелёная"), VarFromMoney(Money::fromRaw(999999))});
    t.AppendRecord({4, QStringLiteral("ﬁlm"), QVariant()});
    t.AppendRecord({5, QStringLiteral("𝒜bc"), VarFromMoney(Money::fromRaw(100000000000000LL))});
    t.AppendRecord({6, QVariant(), VarFromMoney(Money::fromRaw(-1000000))});
    // Patterns are matched against the upper-case text, in which ß becomes SS and the ligature ﬁ
    // becomes FI. UPPER also takes the integer ID and matches its digits. A Null name is not equal
    // to a pattern, so row 6 passes the "<>" case.
    const FilterCase cases[] = {
        {"UPPER(NAME)='STRASSE*'", {1, 2}},
        {"UPPER(NAME)='ЁЛКА*'", {3}},
        {"UPPER(NAME)='*ЗЕЛЁН*'", {3}},
        {"UPPER(NAME)='FILM*'", {4}},
        {"UPPER(NAME)='*BC'", {5}},
        {"UPPER(NAME)<>'*BC'", {1, 2, 3, 4, 6}},
        {"UPPER(ID)='1*'", {1}},
        {"PRICE > 100", {1, 5}},
        {"PRICE >= 100", {1, 2, 5}},
        {"PRICE = 100", {2}},
        {"PRICE <> 100", {1, 3, 4, 5, 6}},
        {"PRICE < 100", {3, 4, 6}},       // Null is below every value
        {"PRICE <= -100", {4, 6}},
        {"PRICE > 99.9999", {1, 2, 5}},
        {"PRICE > 99,9999", {1, 2, 5}},
        {"PRICE > 10000000000", {}},
        {"PRICE = 10000000000", {5}},
    };
    t.SetFiltered(true);
    for (int pass = 0; pass < 2; ++pass) {   // a condition reused keeps what it learnt at the first row
        for (const FilterCase& c : cases) {
            t.SetFilter(QString::fromUtf8(c.filter));
            QList<int> ids;
            for (t.First(); !t.Eof(); t.Next())
                ids << t.FBN(u"ID")->AsInteger();
            EXPECT_EQ(ids, c.ids) << c.filter;
        }
        // Switching the filter off and on between the passes makes the second one start over with
        // the same texts, where a result wrongly remembered from the first would show.
        t.SetFiltered(false);
        t.SetFiltered(true);
    }
}

TEST(DataSetFilter, PrefixPatternsNegationsAndNullTestsAsTheWholeTextsHaveThem)
{
    TMemTable t;
    t.AddField(QStringLiteral("ID"), ftInteger);
    t.AddField(QStringLiteral("NAME"), ftString, 40);
    t.AddField(QStringLiteral("PRICE"), ftBCD);
    t.AddField(QStringLiteral("OK"), ftBoolean);
    t.Open();
    // Shorter than the prefix; a character widening under UPPER inside and after the prefix; the
    // Cyrillic letters outside а..я (ё, ў, ї) and their capitals; Latin and Greek.
    t.AppendRecord({1, QStringLiteral("ан"), VarFromMoney(Money::fromRaw(10000)), true});
    t.AppendRecord({2, QStringLiteral("ß"), VarFromMoney(Money::fromRaw(20000)), false});
    t.AppendRecord({3, QStringLiteral("ssß и ещё"), QVariant(), QVariant()});
    t.AppendRecord({4, QStringLiteral("ёжик ўї"), VarFromMoney(Money::fromRaw(30000)), true});
    t.AppendRecord({5, QStringLiteral("ЁЖИК ЎЇ"), VarFromMoney(Money::fromRaw(40000)), false});
    t.AppendRecord({6, QStringLiteral("Анальгин"), VarFromMoney(Money::fromRaw(50000)), true});
    t.AppendRecord({7, QStringLiteral("αβγ"), VarFromMoney(Money::fromRaw(60000)), true});
    t.AppendRecord({8, QVariant(), VarFromMoney(Money::fromRaw(70000)), QVariant()});
    // In upper case row 3 begins with SSSS, three letters having grown to four, so the prefix
    // cannot be compared letter by letter with the stored text. AND binds tighter than OR, and NOT
    // covers only the test right after it. A Null in OK passes neither "OK" nor "NOT OK", yet row
    // 8 passes "NOT (PRICE > 3 AND OK)" because the bracket as a whole is not true. "*" accepts
    // any text but not Null.
    const FilterCase cases[] = {
        {"UPPER(NAME)='АНА*'", {6}},
        {"UPPER(NAME)='АН*'", {1, 6}},
        {"UPPER(NAME)='SS*'", {2, 3}},
        {"UPPER(NAME)='SSS*'", {3}},
        {"UPPER(NAME)='SSSS*'", {3}},
        {"UPPER(NAME)='ЁЖИК ЎЇ*'", {4, 5}},
        {"UPPER(NAME)='ЁЖИК ЎЇ'", {4, 5}},
        {"UPPER(NAME)='ΑΒ*'", {7}},
        {"UPPER(NAME)<>'АН*'", {2, 3, 4, 5, 7, 8}},
        {"UPPER(NAME)='*'", {1, 2, 3, 4, 5, 6, 7}},
        {"NOT (PRICE > 3)", {1, 2, 3, 4}},
        {"NOT (PRICE > 3 AND OK)", {1, 2, 3, 4, 5, 8}},
        {"NOT OK", {2, 5}},
        {"NOT NAME IS NULL AND PRICE IS NULL", {3}},
        {"NAME IS NOT NULL OR OK", {1, 2, 3, 4, 5, 6, 7}},
        {"OK AND PRICE >= 5 OR ID = 8", {6, 7, 8}},
    };
    t.SetFiltered(true);
    for (int pass = 0; pass < 2; ++pass) {
        for (const FilterCase& c : cases) {
            t.SetFilter(QString::fromUtf8(c.filter));
            QList<int> ids;
            // Walks with First and Next instead of reading by position, so the filter is checked
            // through the navigation calls as well.
            for (t.First(); !t.Eof(); t.Next())
                ids << t.FBN(u"ID")->AsInteger();
            EXPECT_EQ(ids, c.ids) << c.filter;
        }
        t.SetFiltered(false);
        t.SetFiltered(true);
    }
}

TEST(MemTable, LoadFromDataSetCopiesStructureAndRows)
{
    TMemTable src;
    src.AddField(QStringLiteral("ID"), ftInteger)->SetDisplayLabel(QStringLiteral("Код"));
    src.AddField(QStringLiteral("NAME"), ftString, 20);
    src.Open();
    src.AppendRecord({1, QStringLiteral("a")});
    src.AppendRecord({2, QStringLiteral("b")});
    TMemTable dst;
    // The destination has no fields and is not open; with true the call creates the fields from
    // the source, labels included, and leaves the table open and filled.
    dst.LoadFromDataSet(src, true);
    EXPECT_EQ(dst.RecordCount(), 2);
    EXPECT_EQ(dst.FBN(u"ID")->DisplayLabel(), QStringLiteral("Код"));
    dst.Last();
    EXPECT_EQ(dst.FBN(u"NAME")->AsString(), QStringLiteral("b"));
}

} // namespace
