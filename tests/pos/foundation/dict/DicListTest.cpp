/*
 * Tests the registry of dictionaries, in which data sets are attached to a dictionary's id and are
 * all reopened when that dictionary is refreshed. RegDic creates the description, AddRef or
 * AddRefs attaches data sets to it, and RefreshDataSets on the description reopens them. The
 * registry does not own the data sets, so either side may be destroyed first and must not leave
 * the other with a dangling pointer. Most tests use in-memory tables; the last one reads a real
 * query.
 */
#include "foundation/dict/DicList.h"

#include "DictFixture.h"
#include "foundation/KelExcept.h"
#include "foundation/db/MemTable.h"

#include <gtest/gtest.h>

namespace kel::pos::test {
namespace {

// A table that counts its openings.
struct CountingTable {
    explicit CountingTable(QObject* owner = nullptr) : t(new TMemTable(owner))
    {
        t->AddField(QStringLiteral("ID"), ftInteger);
        // The handler keeps a pointer to this object, so a CountingTable must not be copied or
        // moved and has to stay alive while its table can still be opened.
        t->AfterOpen = [this](TDataSet&) { ++opens; };
    }
    // The struct has no destructor that frees the table. The tests delete it themselves, at the
    // moment they want to examine.
    TMemTable* t;
    int opens = 0;
};

TEST(DicList, RegDic_SecondRegistrationKeepsTheFirstNameAndTask)
{
    TDicList list;
    TDicDesc* first = list.RegDic(77, 164, QStringLiteral("Рецептурные организации"), false);
    TDicDesc* again = list.RegDic(77, 999, QStringLiteral("Другое"), true);
    // The second call returns the existing description and ignores its own arguments, so pointers
    // handed out earlier stay valid.
    EXPECT_EQ(first, again);
    EXPECT_EQ(again->TaskID, 164);
    EXPECT_EQ(again->DicName, QStringLiteral("Рецептурные организации"));
    EXPECT_FALSE(again->CanSubst);
    EXPECT_EQ(list.Count(), 1);
}

TEST(DicList, RegDic_IdZeroIsFatal)
{
    TDicList list;
    // The exception is caught by hand because the test checks its text as well as its type.
    try {
        list.RegDic(0, 1, QStringLiteral("x"), false);
        FAIL() << "no exception";
    } catch (const EFatal& e) {
        EXPECT_EQ(e.message(), QStringLiteral("TDicList.RegDic: Не указан параметр DicID"));
    }
}

TEST(DicList, GetDicByID_UnknownIdRaisesWithTheId)
{
    TDicList list;
    list.RegDic(5, 1, QStringLiteral("Виды"), false);
    EXPECT_EQ(list.GetDicByID(5)->DicID, 5);
    try {
        list.GetDicByID(42);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("TDicList: Справочник с кодом 42 не найден в списке справочников."));
    }
}

TEST(DicList, AddRef_IgnoresUnregisteredIdsAndDuplicates)
{
    TDicList list;
    TDicDesc* d = list.RegDic(9, 1, QStringLiteral("Отделы"), false);
    CountingTable a, b;
    list.AddRef(12, a.t);          // not registered
    // Table a appears twice in the list and b is attached again below, yet two entries remain, in
    // the order of first attachment.
    list.AddRefs(9, {a.t, b.t, a.t});
    list.AddRef(9, b.t);
    ASSERT_EQ(d->DataSetCount(), 2);
    EXPECT_EQ(d->DataSets(0), a.t);
    EXPECT_EQ(d->DataSets(1), b.t);
    delete a.t;
    delete b.t;
}

TEST(DicList, RefreshDataSets_ReopensInAttachingOrderAndNeverAFreedDataSet)
{
    TDicList list;
    TDicDesc* d = list.RegDic(9, 1, QStringLiteral("Отделы"), false);
    TDicDesc* other = list.RegDic(12, 1, QStringLiteral("Узлы"), false);
    CountingTable a, b;
    a.t->Open();
    b.t->Open();
    std::vector<TDataSet*> order;
    // The handlers are set after the first Open, so the order list records only the reopening.
    a.t->BeforeOpen = [&](TDataSet& ds) { order.push_back(&ds); };
    b.t->BeforeOpen = [&](TDataSet& ds) { order.push_back(&ds); };
    list.AddRef(9, b.t);
    list.AddRef(9, a.t);
    // One data set may belong to several dictionaries, and deleting it must remove it from each of
    // them.
    list.AddRef(12, a.t);
    d->RefreshDataSets();
    EXPECT_EQ(order, (std::vector<TDataSet*>{b.t, a.t}));
    // One opening by the test and one by the refresh.
    EXPECT_EQ(a.opens, 2);

    delete a.t;   // leaves both dictionaries
    EXPECT_EQ(d->DataSetCount(), 1);
    EXPECT_EQ(other->DataSetCount(), 0);
    d->RefreshDataSets();
    other->RefreshDataSets();
    // One opening by the test and two by refreshing dictionary 9. Refreshing the other, now empty,
    // dictionary adds none.
    EXPECT_EQ(b.opens, 3);
    delete b.t;
}

TEST(DicList, RefreshDataSets_StopsAtAFailingDataSet)
{
    TDicList list;
    TDicDesc* d = list.RegDic(9, 1, QStringLiteral("Отделы"), false);
    CountingTable a, b;
    a.t->Open();
    b.t->Open();
    // Set after the first Open, so that only the reopening fails.
    a.t->BeforeOpen = [](TDataSet&) { throw Exception(QStringLiteral("нет связи")); };
    list.AddRefs(9, {a.t, b.t});
    EXPECT_THROW(d->RefreshDataSets(), Exception);
    // Table b was open before the refresh and is closed now, although the failure came at a: the
    // data sets are closed before the first one is reopened. After an error the caller must expect
    // the remaining ones to be closed.
    EXPECT_FALSE(b.t->Active());
    delete a.t;
    delete b.t;
}

TEST(DicList, RegistryDestroyedBeforeItsDataSetsLeavesThemAlone)
{
    CountingTable a;
    {
        TDicList list;
        list.RegDic(9, 1, QStringLiteral("Отделы"), false);
        list.AddRef(9, a.t);
    }
    delete a.t;   // must not reach the freed registry
    SUCCEED();
}

class DicQueryTest : public DictFixture {};

TEST_F(DicQueryTest, RefreshedQueryShowsTheEditedDictionary)
{
    TDicList list;
    TDicDesc* d = list.RegDic(11, 1, QStringLiteral("Поставщики"), false);
    TIBCQueryEx* q = NewDicQuery(owner.get(), QStringLiteral("qrSup"),
                                 {QStringLiteral("select PARTNER_NAME from PARTNERS where PARTNERTYPE=2")});
    q->Open();
    // Attaching a query that is already open is allowed; its rows change only when the dictionary
    // is refreshed.
    list.AddRef(11, q);
    EXPECT_EQ(q->RecordCount(), 1);
    exec(QStringLiteral("insert into PARTNERS (PARTNER_ID, PARTNER_NAME, PARTNERTYPE) values (703, 'Протек', 2)"));
    con->trRead->Commit();   // a new read sees the committed row
    d->RefreshDataSets();
    EXPECT_EQ(q->RecordCount(), 2);
}

} // namespace
} // namespace kel::pos::test
