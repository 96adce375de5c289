// The copy engine between a server database (loopback server) and a local file (embedded):
// destination statements, mirror deletion, dictionaries with parents, details and log rows.
#include "SyncFixture.h"
#include "../VerboseLog.h"

#include "foundation/db/IBCQueryEx.h"
#include "foundation/logon/StartProgress.h"
#include "foundation/sync/SyncDic.h"

namespace kel::pos::test {
namespace {

// Schema areas for the engine tests. SyncDicListTest at the end makes its own database from the
// first two alone, so MEDICINE has to stay reachable without the third.
QStringList EngineAreas()
{
    return {QStringLiteral("00-organization"), QStringLiteral("18-pos-sync"), QStringLiteral("18a-pos-sync-engine")};
}

// Fixture for the copy tests. Rows go in through Server and Local, the engine copies within the
// transaction set `down`, and results are read back with LocalRows after dstWrite has been
// committed or rolled back.
class SyncEngineTest : public SyncFixture {
protected:
    // googletest calls this before each test on a new fixture object, so no test may count on rows
    // another one inserted.
    void SetUp() override { MakeDatabases(EngineAreas()); }
};

// C is computed from A and B on both sides, so it must stay out of the write statement and still
// come out right locally. Row 1 shows it: A = 2 and B = 3 give C = 5 though C is never sent.
TEST_F(SyncEngineTest, ComputedColumnIsNeverWrittenAndBooleansArriveAsZeroOrOne)
{
    Server(QStringLiteral("insert into SE_CALC (ID, A, B, FLAG, NAME, PRICE, TS) values "
                          "(1, 2, 3, 1, 'Анальгин', 12.50, timestamp '2024-03-01 10:15:00')"));
    Server(QStringLiteral("insert into SE_CALC (ID, A, B, FLAG, NAME) values (2, 7, 1, 0, 'Но-шпа')"));
    // The stored FLAG is null while A < B holds (5 < 9). This row is what separates the sources
    // that select the expression from the one that reads the stored field.
    Server(QStringLiteral("insert into SE_CALC (ID, A, B, FLAG, NAME) values (3, 5, 9, null, null)"));

    // Table and key are given in lower case here and in upper case in the other tests; both must
    // find the same table.
    TSyncTable st(nullptr, down, QStringLiteral("se_calc"), QStringLiteral("id"));
    EXPECT_FALSE(st.Columns().contains(QStringLiteral("C")));
    EXPECT_TRUE(st.IgnoreList().contains(QStringLiteral("C")));
    // The quotes are part of the search: a bare letter C would also match inside PRICE.
    EXPECT_FALSE(st.SQL().contains(QStringLiteral("\"C\"")));

    // The same rows through the three kinds of source; FLAG is a real Boolean in the first two
    // (an expression) and a Boolean-domain field of the query extension in the third.
    const QString boolSelect = QStringLiteral("select ID, A, B, NAME, PRICE, TS, (A < B) as FLAG from SE_CALC");
    struct Case {
        const char* name;
        std::function<void()> copy;
    };
    // The lambdas capture by reference and share one `st`, so the same table object has to map
    // three kinds of source in turn.
    const std::vector<Case> cases = {
        {"cursor", [&] {
             fb::Statement sel(srcRead->Handle(), boolSelect);
             // The cursor is declared after its statement and so is destroyed before it; keep this
             // order.
             fb::Cursor cur = sel.open(srcRead->Handle());
             st.SyncMulti(cur, false);
         }},
        {"dataset", [&] {
             TIBCQuery q;
             q.SetConnection(srcCon);
             q.SetTransaction(srcRead);
             q.SetSQL(boolSelect);
             // The query is handed over unopened, and SyncMulti opens it. The next case hands over
             // one already open, so both states are accepted.
             st.SyncMulti(&q, false);
         }},
        {"boolean domain", [&] {
             TIBCQueryEx q;
             q.SetConnection(srcCon);
             q.SetTransaction(srcRead);
             q.SetSQL(QStringLiteral("select * from SE_CALC"));
             q.Open();
             // ASSERT_EQ returns from the lambda only, not from the test. On a mismatch the copy
             // is skipped and the row comparison in the loop fails as well.
             ASSERT_EQ(q.FBN(QStringLiteral("FLAG"))->DataType(), ftBoolean);
             st.SyncMulti(&q, false);
         }},
    };
    // C is 2+3=5, 7+1=8 and 5+9=14. FLAG is A < B: 2<3 gives 1, 7<1 gives 0, 5<9 gives 1.
    const QStringList expectBool = {"1|5|1|Анальгин|12.50", "2|8|0|Но-шпа|<null>", "3|14|1|<null>|<null>"};
    // Here FLAG is the stored value, so the third row keeps its null instead of the 1 that the
    // expression gives.
    const QStringList expectDomain = {"1|5|1|Анальгин|12.50", "2|8|0|Но-шпа|<null>", "3|14|<null>|<null>|<null>"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty table; otherwise rows left by the previous source could
        // hide a copy that wrote nothing.
        Local(QStringLiteral("delete from SE_CALC"));
        if (!dstCon->Connected())
            dstCon->Open();
        c.copy();
        // Firebird shows uncommitted rows only to the transaction that wrote them, so the copy is
        // committed before it is read back.
        dstWrite->Commit();
        // Joining text with a null gives null in SQL, so each nullable column is wrapped in
        // coalesce; without it one null would blank the whole row.
        const QStringList rows = LocalRows(QStringLiteral(
            "select ID || '|' || C || '|' || coalesce(FLAG, '<null>') || '|' || coalesce(NAME, '<null>') || '|' "
            "|| coalesce(PRICE, '<null>') from SE_CALC order by ID"));
        EXPECT_EQ(rows, QString(c.name) == QStringLiteral("boolean domain") ? expectDomain : expectBool);
    }
}

// Guards the column mapping kept for a source statement: a mapping remembered for one statement
// must not be applied to the next one, whose columns stand in another order.
TEST_F(SyncEngineTest, RowsOfStatementsMadeOneAfterAnotherAreMappedEachByItsOwnColumns)
{
    Server(QStringLiteral("insert into SE_CALC (ID, A, B, FLAG, NAME, PRICE, TS) values "
                          "(1, 2, 3, 1, 'Анальгин', 12.50, timestamp '2024-03-01 10:15:00')"));
    Server(QStringLiteral("insert into SE_CALC (ID, A, B, FLAG, NAME, PRICE, TS) values "
                          "(2, 7, 1, 0, 'Но-шпа', 3.10, timestamp '2024-03-02 11:00:00')"));
    TSyncTable st(nullptr, down, QStringLiteral("SE_CALC"), QStringLiteral("ID"));
    // Each statement and its row are gone before the next is made, so a new one may well take
    // the place of the last in memory: its row still goes by its own column order.
    const QStringList selects = {
        QStringLiteral("select ID, A, B, FLAG, NAME, PRICE, TS from SE_CALC where ID = ?"),
        QStringLiteral("select TS, PRICE, NAME, FLAG, B, A, ID from SE_CALC where ID = ?"),
    };
    // Twenty rounds of two records make 40 statements over two rows. The first write of a record
    // inserts it, and the later ones must update the same row.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        for (int id = 1; id <= 2; ++id) {
            // The column order switches with round and id: round 0 reads record 1 in reversed
            // order and record 2 in table order, round 1 the other way about. Both records thus
            // arrive in both orders.
            fb::Statement sel(srcRead->Handle(), selects[(round + id) % 2]);
            const fb::Row row = sel.execute(srcRead->Handle(), {id});
            // With a stale mapping the reversed row would offer TS where ID is expected, which
            // shows up either as an exception here or as a difference in the dumps below.
            ASSERT_NO_THROW(st.SyncOne(row));
        }
    }
    dstWrite->Commit();
    const QString dump = QStringLiteral(
        "select ID || '|' || A || '|' || B || '|' || FLAG || '|' || NAME || '|' || PRICE || '|' || TS from SE_CALC order by ID");
    EXPECT_EQ(LocalRows(dump), ServerRows(dump));
    // Two empty results would also compare equal, so the number of rows is checked separately.
    EXPECT_EQ(LocalRows(dump).size(), 2);
}

// Mirror deletion is bounded by the where clause: local rows of DEP_ID 1 that the source lacks go,
// while rows of DEP_ID 2 stay whatever the server holds for them.
TEST_F(SyncEngineTest, MirrorDeletionRemovesExactlyTheMatchingRowsTheSourceLacks)
{
    struct Case {
        const char* name;
        bool dataset;             // the caller's query (opened with the where values) or the table's own
        QStringList serverRows;   // "DEP_ID, IID, QTTY"
        QStringList expected;     // local rows after the copy of DEP_ID 1
    };
    // In the partial cases local row 10 is updated from 1 to 9, row 11 is inserted, and rows 12
    // and 13 are deleted. The server's row 99 belongs to DEP_ID 2, so it is not copied. With an
    // empty source all three local rows of DEP_ID 1 go.
    const std::vector<Case> cases = {
        {"empty source", false, {}, {"2|20|5", "2|21|6"}},
        {"partial source", false, {"1, 10, 9", "1, 11, 4", "2, 99, 1"}, {"1|10|9", "1|11|4", "2|20|5", "2|21|6"}},
        {"empty dataset", true, {}, {"2|20|5", "2|21|6"}},
        {"partial dataset", true, {"1, 10, 9", "1, 11, 4", "2, 99, 1"}, {"1|10|9", "1|11|4", "2|20|5", "2|21|6"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Server(QStringLiteral("delete from SE_STOCK"));
        for (const QString& r : c.serverRows)
            Server(QStringLiteral("insert into SE_STOCK (DEP_ID, IID, QTTY) values (%1)").arg(r));
        Local(QStringLiteral("delete from SE_STOCK"));
        for (const char* r : {"1, 10, 1", "1, 12, 2", "1, 13, 3", "2, 20, 5", "2, 21, 6"})
            Local(QStringLiteral("insert into SE_STOCK (DEP_ID, IID, QTTY) values (%1)").arg(QLatin1String(r)));
        if (!dstCon->Connected())
            dstCon->Open();

        TSyncTable st(nullptr, down, QStringLiteral("SE_STOCK"), QStringLiteral("IID;DEP_ID"));
        TIBCQuery q;
        q.SetConnection(srcCon);
        q.SetTransaction(srcRead);
        q.SetSQL(QStringLiteral("select * from SE_STOCK where DEP_ID = :DEP_ID"));
        // The value 1 is the only source of :DEP_ID, as the test sets no parameter on q. The where
        // text is needed with a dataset too: the query limits what is read, the clause limits
        // which local rows may be deleted.
        st.SyncMulti(c.dataset ? &q : nullptr, true, QStringLiteral("where DEP_ID = :DEP_ID"), {1});
        // A query that SyncMulti opened is closed again when it returns. In the cases without a
        // dataset q was never opened, so this holds there anyway.
        EXPECT_FALSE(q.Active());
        dstWrite->Commit();
        EXPECT_EQ(LocalRows(QStringLiteral("select DEP_ID || '|' || IID || '|' || QTTY from SE_STOCK order by DEP_ID, IID")),
                  c.expected);
    }
}

// Names end up inside statement text, so they must be matched against the database before use.
// Table, key and ignore list are each tried, and the message has to quote the offending name in
// full.
TEST_F(SyncEngineTest, UnknownNamesAreRefusedNamingThemBeforeAnythingIsWritten)
{
    // The same key holds different text on each side, so a write that slipped through would turn
    // the old name into the new one.
    Local(QStringLiteral("insert into SE_CALC (ID, A, NAME) values (1, 1, 'как было')"));
    Server(QStringLiteral("insert into SE_CALC (ID, A, NAME) values (1, 2, 'новое')"));
    struct Case {
        QString table, keys, ignored, named;
    };
    // The last two entries carry statement text and quotes within a name. They must be treated as
    // one unknown name each, and so come back whole in the message.
    const std::vector<Case> cases = {
        {"NO_SUCH_TABLE", "ID", "", "NO_SUCH_TABLE"},
        {"SE_CALC", "NOPE", "", "NOPE"},
        {"SE_CALC", "ID", "NAME;NOPE2", "NOPE2"},
        {"SE_CALC (ID) values (1); delete from SE_CALC", "ID", "", "SE_CALC (ID) values (1); delete from SE_CALC"},
        {"SE_CALC", "ID\" = 0 or \"ID", "", "ID\" = 0 or \"ID"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table.toStdString() + " / " + c.keys.toStdString() + " / " + c.ignored.toStdString());
        try {
            // Constructor and copy share one try block, so the test accepts a refusal from either,
            // provided it comes as EDatabaseError.
            TSyncTable st(nullptr, down, c.table, c.keys, c.ignored);
            // The null is cast so that the dataset overload is chosen; null means the table's own
            // select. Mirroring is on, so an accepted name could delete rows as well as change
            // them.
            st.SyncMulti(static_cast<TDataSet*>(nullptr), true);
            ADD_FAILURE() << "accepted";
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.message().contains(c.named)) << e.message().toStdString();
        }
    }
    try {
        // A dictionary has to refuse an unknown key while it is being constructed; no copy is
        // called here.
        TSyncDic dic(nullptr, down, 99, QStringLiteral("SE_GROUP"), QStringLiteral("NO_KEY"), false);
        ADD_FAILURE() << "accepted";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("NO_KEY"))) << e.message().toStdString();
    }
    // Commit, not rollback: anything written despite the refusals would then be visible in the
    // check that follows.
    dstWrite->Commit();
    EXPECT_EQ(LocalRows(QStringLiteral("select ID || '|' || NAME from SE_CALC")), QStringList{"1|как было"});
}

// Copying a record climbs its parent column first. Groups 1 to 3 form a plain chain, 7 is its own
// parent, 8 and 9 point at each other, and 10 hangs below that loop without being part of it.
TEST_F(SyncEngineTest, ParentsAreCopiedFirstAndASelfParentOrCycleEndsWithAnError)
{
    Server(QStringLiteral("insert into SE_GROUP (GROUP_ID, ROOT_ID, NAME) values (1, null, 'Лекарства')"));
    Server(QStringLiteral("insert into SE_GROUP (GROUP_ID, ROOT_ID, NAME) values (2, 1, 'Анальгетики')"));
    Server(QStringLiteral("insert into SE_GROUP (GROUP_ID, ROOT_ID, NAME) values (3, 2, 'Ненаркотические')"));
    Server(QStringLiteral("insert into SE_GROUP (GROUP_ID, ROOT_ID, NAME) values (7, 7, 'Сам себе родитель')"));
    Server(QStringLiteral("insert into SE_GROUP (GROUP_ID, ROOT_ID, NAME) values (8, null, 'Цикл А')"));
    Server(QStringLiteral("insert into SE_GROUP (GROUP_ID, ROOT_ID, NAME) values (9, 8, 'Цикл Б')"));
    // The loop is closed by an update once both rows exist, because 9 was inserted pointing at 8.
    Server(QStringLiteral("update SE_GROUP set ROOT_ID = 9 where GROUP_ID = 8"));
    Server(QStringLiteral("insert into SE_GROUP (GROUP_ID, ROOT_ID, NAME) values (10, 8, 'Под циклом')"));

    TSyncDic dic(nullptr, down, 18, QStringLiteral("SE_GROUP"), QStringLiteral("GROUP_ID"), false);
    dic.SetCaption(QStringLiteral("Группы"));
    dic.SetRootField(QStringLiteral("ROOT_ID"));
    // Only key 3 is asked for; 2 and 1 must follow through ROOT_ID, written in the order 1, 2, 3.
    dic.SyncRecord(3);
    // Committed now so that the rollbacks in the loop below cannot take the good chain with them.
    dstWrite->Commit();

    struct Case {
        int key;
        QString chain;
    };
    // The reported chain runs from the requested key to the first key met twice. For 10 that is
    // 10, 8, 9 and then 8 again, so the repeated key need not be the requested one.
    for (const Case& c : {Case{7, "7 -> 7"}, Case{8, "8 -> 9 -> 8"}, Case{10, "10 -> 8 -> 9 -> 8"}}) {
        SCOPED_TRACE(c.key);
        try {
            dic.SyncRecord(c.key);
            ADD_FAILURE() << "copied";
        } catch (const EDatabaseError& e) {
            // The heading names the key that was requested, even when the loop lies further up
            // among its parents.
            EXPECT_TRUE(e.message().startsWith(
                QStringLiteral("Ошибка синхронизации справочника \"Группы\" SE_GROUP.GROUP_ID=%1.\n").arg(c.key)))
                << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(c.chain)) << e.message().toStdString();
        }
        // Drops whatever the failed climb may have written, so the next case starts from the three
        // good groups alone.
        dstWrite->Rollback();
    }
    EXPECT_EQ(LocalRows(QStringLiteral("select GROUP_ID || '|' || coalesce(ROOT_ID, 0) from SE_GROUP order by GROUP_ID")),
              (QStringList{"1|0", "2|1", "3|2"}));
}

// Details are fetched for groups of keys, and 250 keys make two full groups of 100 and a last one
// of 50. A slip at a group's edge would show as missing or doubled details.
TEST_F(SyncEngineTest, TwoHundredFiftyTextKeyedRecordsGetAllTheirDetails)
{
    // Keys with quotes, spaces and Cyrillic letters: pasted into the statement they would break it.
    Server(QStringLiteral(R"(execute block as
  declare i integer = 0;
  declare k varchar(20);
begin
  while (i < 250) do
  begin
    k = 'Ключ''' || lpad(i, 3, '0') || ' "x"';
    insert into SE_CODE (CODE, NAME) values (:k, 'Запись ' || :i);
    insert into SE_CODE_ITEM (CODE, NUM, VAL) values (:k, 1, 'первая ' || :i);
    insert into SE_CODE_ITEM (CODE, NUM, VAL) values (:k, 2, 'вторая ' || :i);
    i = i + 1;
  end
end)"));
    // A local detail the server no longer has, in the last group of 100 keys.
    Local(QStringLiteral("insert into SE_CODE (CODE, NAME) values ('Ключ''249 \"x\"', 'старое')"));
    // The server has only NUM 1 and 2 for this key, so this third row must be removed by the copy;
    // if it stayed, the count below would be 501.
    Local(QStringLiteral("insert into SE_CODE_ITEM (CODE, NUM, VAL) values ('Ключ''249 \"x\"', 3, 'удалена на сервере')"));
    dstCon->Close();
    dstCon->Open();

    // The last argument is false and the test writes no DICLOG rows: the delta is taken without
    // the change log, and from 0 it covers all 250 records.
    TSyncDic dic(nullptr, down, 901, QStringLiteral("SE_CODE"), QStringLiteral("CODE"), false);
    // The detail's key list starts with the master's key, CODE, which ties the item rows to their
    // record; NUM tells them apart within it.
    dic.AddDetail(QStringLiteral("SE_CODE_ITEM"), QStringLiteral("CODE;NUM"));
    dic.SetBatchDetail(true);
    dic.SyncDelta(0);
    dstWrite->Commit();

    EXPECT_EQ(LocalRows(QStringLiteral("select count(*) || '|' || count(distinct CODE) from SE_CODE_ITEM")), QStringList{"500|250"});
    // Checks that each detail sits under its own key. The word and the apostrophe take five
    // characters, so the digits are characters 6 to 8: key number 007 casts to 7 and must hold the
    // text ending in 7.
    EXPECT_EQ(LocalRows(QStringLiteral("select count(*) from SE_CODE_ITEM c where c.VAL = iif(c.NUM = 1, 'первая ', 'вторая ') "
                                       "|| cast(substring(c.CODE from 6 for 3) as integer)")),
              QStringList{"500"});
    EXPECT_EQ(LocalRows(QStringLiteral("select NAME from SE_CODE where CODE = 'Ключ''249 \"x\"'")), QStringList{"Запись 249"});
}

// The member refers to a group that is not there locally, so its first write breaks the foreign
// key. The handler gets one chance to mend that, and the write is tried once more.
TEST_F(SyncEngineTest, AFailedWriteIsRepairedOnceAndRetriedWithoutLooping)
{
    Server(QStringLiteral("insert into SE_GROUP (GROUP_ID, ROOT_ID, NAME) values (1, null, 'Группа')"));
    Server(QStringLiteral("insert into SE_MEMBER (MEMBER_ID, GROUP_ID, NAME) values (5, 1, 'Участник')"));
    TSyncDic groups(nullptr, down, 18, QStringLiteral("SE_GROUP"), QStringLiteral("GROUP_ID"), false);

    struct Case {
        const char* name;
        bool fetches;      // the repair copies the missing group
        bool succeeds;
    };
    for (const Case& c : {Case{"repair fetches the row", true, true}, Case{"repair fetches nothing", false, false}}) {
        SCOPED_TRACE(c.name);
        // A new table object for each case, so the handler and any state of the previous case do
        // not carry over.
        TSyncTable members(nullptr, down, QStringLiteral("SE_MEMBER"), QStringLiteral("MEMBER_ID"));
        int asked = 0;
        // The handler reports a repair in both cases, even when it fetched nothing. That is the
        // situation that could loop: the retry fails again, and the error must then leave
        // SyncMulti instead of bringing another call.
        members.SetForeignKeyRepair([&](const EFbError& e, TSyncTable& failed) {
            ++asked;
            EXPECT_TRUE(e.codes().size() > 0 && e.errorCode() == fb::isc::foreignKey) << e.message().toStdString();
            EXPECT_EQ(failed.TableName(), QStringLiteral("SE_MEMBER"));
            if (c.fetches)
                groups.SyncRecord(1);
            return true;
        });
        bool ok = true;
        try {
            members.SyncMulti(static_cast<TDataSet*>(nullptr), false);
        } catch (const EFbError& e) {
            ok = false;
            EXPECT_TRUE(e.message().contains(QStringLiteral("FK_SE_MEMBER_GROUP"))) << e.message().toStdString();
        }
        EXPECT_EQ(ok, c.succeeds);
        // One call in either case: after a useful repair the retry succeeds, after a useless one
        // the second failure is final.
        EXPECT_EQ(asked, 1);
        dstWrite->Commit();
        EXPECT_EQ(LocalRows(QStringLiteral("select count(*) from SE_MEMBER")), QStringList{c.succeeds ? "1" : "0"});
        // Members go before groups, since the foreign key forbids deleting a group that is still
        // referred to.
        Local(QStringLiteral("delete from SE_MEMBER"));
        Local(QStringLiteral("delete from SE_GROUP"));
        dstCon->Open();
    }
}

// The delta is picked by the log's LVERNO, which is 5, 10 and 15 for records 1 to 3. Starting from
// 10 takes records 2 and 3, so the bound is inclusive and record 1 must not appear locally at all.
TEST_F(SyncEngineTest, DeltaCopiesChangedRecordsWithDetailsAndTheirLogRows)
{
    for (int id = 1; id <= 3; ++id) {
        Server(QStringLiteral("insert into MEDICINE (MED_ID, MED_NAME, PRICE, IS_VITAL) values (?, ?, ?, ?)"),
               {id, QStringLiteral("Препарат %1").arg(id), Money::fromUnits(10 * id), id % 2});
        Server(QStringLiteral("insert into MEDPROPS (MED_ID, PROP_ID, VAL_STR) values (?, 1, ?)"), {id, QStringLiteral("свойство %1").arg(id)});
        Server(QStringLiteral("insert into DICLOG (DIC_ID, GID, NODE_ID, OWNER_NODE, LVERNO, FINISHED) values (3, ?, 42, 1, ?, 1)"),
               {id, id * 5});
    }
    // A stale property of record 3 and a record the delta does not reach.
    Local(QStringLiteral("insert into MEDICINE (MED_ID, MED_NAME) values (3, 'старое имя')"));
    // The server has no property 9 for record 3, so this row must go when the record's details are
    // mirrored.
    Local(QStringLiteral("insert into MEDPROPS (MED_ID, PROP_ID, VAL_STR) values (3, 9, 'удалено')"));
    dstCon->Close();
    dstCon->Open();

    TSyncDic dic(nullptr, down, 3, QStringLiteral("MEDICINE"), QStringLiteral("MED_ID"), true);
    dic.SetCaption(QStringLiteral("Товары"));
    dic.AddDetail(QStringLiteral("MEDPROPS"), QStringLiteral("MED_ID;PROP_ID"));
    dic.SetBatchDetail(true);
    // The key's type is known right after construction, before anything has been copied.
    EXPECT_EQ(dic.KeyDataType(), fb::Column::Kind::Int32);
    // Records the calls as text so that their order can be compared: one start with the number of
    // records, then one step for each.
    struct Progress : IStartProgress {
        QStringList seen;
        void ProgressStart(int max, const QString& caption) override { seen << QStringLiteral("%1 %2").arg(caption).arg(max); }
        void ProgressStep() override { seen << QStringLiteral("step"); }
    } progress;
    SetStartProgress(&progress);
    dic.SyncDelta(10);
    // The engine was given a pointer to a local object, so it is taken back as soon as the delta
    // is done.
    SetStartProgress(nullptr);
    EXPECT_EQ(progress.seen, (QStringList{"Справочник Товары ... 2", "step", "step"}));
    try {
        // A missing record is an error, not an empty copy. It is raised before the commit, and the
        // delta's rows must survive it in the same transaction.
        dic.SyncRecord(999);
        ADD_FAILURE() << "copied";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Ошибка синхронизации справочника \"Товары\" MEDICINE.MED_ID=999.\nЗапись не найдена"));
    }
    dstWrite->Commit();

    // Prices come from 10 * id units, so record 2 costs 20.00, and IS_VITAL is id % 2. Record 3
    // has lost its old local name.
    EXPECT_EQ(LocalRows(QStringLiteral("select MED_ID || '|' || MED_NAME || '|' || PRICE || '|' || IS_VITAL from MEDICINE order by MED_ID")),
              (QStringList{"2|Препарат 2|20.00|0", "3|Препарат 3|30.00|1"}));
    EXPECT_EQ(LocalRows(QStringLiteral("select MED_ID || '|' || PROP_ID || '|' || VAL_STR from MEDPROPS order by MED_ID, PROP_ID")),
              (QStringList{"2|1|свойство 2", "3|1|свойство 3"}));
    // The creating node arrives as NODE_ID; the server's change number is kept.
    EXPECT_EQ(LocalRows(QStringLiteral("select GID || '|' || NODE_ID || '|' || LVERNO || '|' || FINISHED from DICLOG where DIC_ID = 3 order by GID")),
              (QStringList{"2|42|10|1", "3|42|15|1"}));
}

// Details are read as one stream and matched to the delta's records. Property rows on either side
// that belong to no copied record must be passed over, neither written nor deleted.
TEST_F(SyncEngineTest, StreamedDetailsFollowOnlyTheDeltasRecordsAndMirrorOnlyThem)
{
    for (int id = 1; id <= 4; ++id) {
        Server(QStringLiteral("insert into MEDICINE (MED_ID, MED_NAME) values (?, ?)"), {id, QStringLiteral("Препарат %1").arg(id)});
        Server(QStringLiteral("insert into MEDPROPS (MED_ID, PROP_ID, VAL_STR) values (?, 1, ?)"), {id, QStringLiteral("свойство %1").arg(id)});
        Server(QStringLiteral("insert into DICLOG (DIC_ID, GID, NODE_ID, LVERNO) values (3, ?, 1, ?)"), {id, id * 10});
    }
    // Logged, yet the record is gone: its property row goes nowhere, as the record does not.
    Server(QStringLiteral("insert into MEDPROPS (MED_ID, PROP_ID, VAL_STR) values (5, 1, 'сирота')"));
    Server(QStringLiteral("insert into DICLOG (DIC_ID, GID, NODE_ID, LVERNO) values (3, 5, 1, 50)"));
    // Record 1 is before the delta: its local rows stay; record 3's stale row goes; record 4's is replaced.
    for (int id : {1, 3, 4})
        Local(QStringLiteral("insert into MEDICINE (MED_ID, MED_NAME) values (?, 'старое')"), {id});
    Local(QStringLiteral("insert into MEDPROPS (MED_ID, PROP_ID, VAL_STR) values (1, 9, 'вне дельты')"));
    Local(QStringLiteral("insert into MEDPROPS (MED_ID, PROP_ID, VAL_STR) values (3, 9, 'удалено на сервере')"));
    Local(QStringLiteral("insert into MEDPROPS (MED_ID, PROP_ID, VAL_STR) values (4, 1, 'старое значение')"));
    dstCon->Close();
    dstCon->Open();

    TSyncDic dic(nullptr, down, 3, QStringLiteral("MEDICINE"), QStringLiteral("MED_ID"), true);
    dic.AddDetail(QStringLiteral("MEDPROPS"), QStringLiteral("MED_ID;PROP_ID"));
    dic.SetBatchDetail(true);
    // Log numbers are 10 to 40 for records 1 to 4 and 50 for the missing record 5. From 20 the log
    // names 2, 3, 4 and 5, of which the first three have a record to copy.
    dic.SyncDelta(20);
    dstWrite->Commit();
    EXPECT_EQ(LocalRows(QStringLiteral("select MED_ID || '|' || PROP_ID || '|' || VAL_STR from MEDPROPS order by MED_ID, PROP_ID")),
              (QStringList{"1|9|вне дельты", "2|1|свойство 2", "3|1|свойство 3", "4|1|свойство 4"}));

    // A local table empty when the copy begins is filled without reading it.
    Local(QStringLiteral("delete from MEDPROPS"));
    // The appended word marks rows brought by the second copy. The orphan of record 5 changes too
    // and must still stay out.
    Server(QStringLiteral("update MEDPROPS set VAL_STR = VAL_STR || ' новое'"));
    dstCon->Open();
    // From 0 the delta now includes record 1, so its server property arrives; its local row 9 went
    // with the delete above.
    dic.SyncDelta(0);
    dstWrite->Commit();
    EXPECT_EQ(LocalRows(QStringLiteral("select MED_ID || '|' || PROP_ID || '|' || VAL_STR from MEDPROPS order by MED_ID, PROP_ID")),
              (QStringList{"1|1|свойство 1 новое", "2|1|свойство 2 новое", "3|1|свойство 3 новое", "4|1|свойство 4 новое"}));
}

// The caller supplies the select, and the engine fills in :LVERNO from the number given to
// SyncDelta; the test itself never sets it. No DICLOG rows are needed for this.
TEST_F(SyncEngineTest, ACallersDeltaQueryTakesTheChangeNumberAsItsLvernoParameter)
{
    for (int id = 1; id <= 4; ++id)
        Server(QStringLiteral("insert into DIS_CARD (CARD_ID, CARD_NUM, LVERNO) values (?, ?, ?)"),
               {id, QStringLiteral("29000000000%1").arg(id), id * 10});
    TIBCQuery cards;
    cards.SetConnection(srcCon);
    cards.SetTransaction(srcRead);
    cards.SetSQL(QStringLiteral("select c.*\nfrom DIS_CARD c\nwhere c.LVERNO>=:LVERNO"));

    TSyncDic dic(nullptr, down, 24, QStringLiteral("DIS_CARD"), QStringLiteral("CARD_ID"), false);
    // The cards carry 10, 20, 30 and 40, so 25 leaves cards 3 and 4. The query remains the
    // caller's object and comes back closed.
    dic.SyncDelta(25, &cards);
    EXPECT_FALSE(cards.Active());
    dstWrite->Commit();
    EXPECT_EQ(LocalRows(QStringLiteral("select CARD_ID || '|' || CARD_NUM || '|' || LVERNO from DIS_CARD order by CARD_ID")),
              (QStringList{"3|290000000003|30", "4|290000000004|40"}));
}

TEST_F(SyncEngineTest, ALoggedDeltaKeepsTheLogsOwnColumnsAndIsWrittenToTheVerboseLog)
{
    // DIS_CARD has an LVERNO of its own next to the change log's in the delta's row.
    for (int id = 1; id <= 3; ++id) {
        Server(QStringLiteral("insert into DIS_CARD (CARD_ID, CARD_NUM, LVERNO) values (?, ?, ?)"),
               {id, QStringLiteral("29000000000%1").arg(id), id * 10});
        // The log's number is one more than the card's own (21 against 20 for card 2), so swapping
        // the two columns in either direction would show in the results.
        Server(QStringLiteral("insert into DICLOG (DIC_ID, GID, NODE_ID, OWNER_NODE, LVERNO, FINISHED) values (24, ?, 42, 1, ?, 0)"),
               {id, id * 10 + 1});
    }
    // Set up before the dictionary is made and the delta runs, so that their lines are caught.
    VerboseLog verbose;

    TSyncDic dic(nullptr, down, 24, QStringLiteral("DIS_CARD"), QStringLiteral("CARD_ID"), true);
    dic.SetCaption(QStringLiteral("Дисконтные карты"));
    dic.SyncDelta(15);
    dstWrite->Commit();

    const std::optional<QString> text = verbose.text();
    ASSERT_TRUE(text.has_value());
    const QString log = *text;
    qsizetype at = 0;
    for (const char* line : {"Справочник Дисконтные карты ...", "Записей 2", "OK"}) {
        // Each search starts where the previous line was found, so the three lines must appear in
        // this order, not merely somewhere in the log.
        at = log.indexOf(QString::fromUtf8(line), at);
        EXPECT_GE(at, 0) << line << "\n" << log.toStdString();
    }

    // The card keeps its own 20 and 30, while the log rows checked next keep 21 and 31.
    EXPECT_EQ(LocalRows(QStringLiteral("select CARD_ID || '|' || LVERNO from DIS_CARD order by CARD_ID")),
              (QStringList{"2|20", "3|30"}));
    EXPECT_EQ(LocalRows(QStringLiteral("select GID || '|' || NODE_ID || '|' || LVERNO || '|' || FINISHED from DICLOG "
                                       "where DIC_ID = 24 order by GID")),
              (QStringList{"2|42|21|0", "3|42|31|0"}));
}

// Lookup goes by dictionary id, not by order of adding: 250 is added before 12. Ids in a gap,
// beyond the largest and below zero must give null.
TEST(SyncDicListTest, GrowsByIdAndAnswersNoneForUnknownIds)
{
    TSyncDicList list;
    struct Fake {
        int id;
    };
    // Dictionaries need a database only for their names; the list itself is tested with the
    // ids alone through dictionaries made against the engine's test schema.
    auto db = kel::test::TestDatabase::create({QStringLiteral("00-organization"), QStringLiteral("18-pos-sync")});
    TIBCConnection con;
    con.SetDatabase(db->path());
    con.SetUsername(QStringLiteral("SYSDBA"));
    TIBCTransaction tr;
    tr.SetDefaultConnection(&con);
    con.SetDefaultTransaction(&tr);
    con.Open();
    // One transaction fills all three places; that is enough here, as no rows are copied.
    const TTranSet trans{&tr, &tr, &tr};
    for (const Fake f : {Fake{3}, Fake{250}, Fake{12}})
        list.Add(new TSyncDic(nullptr, trans, f.id, QStringLiteral("MEDICINE"), QStringLiteral("MED_ID"), true));
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.GetByID(250)->DicID(), 250);
    EXPECT_EQ(list.GetByID(12)->DicID(), 12);
    EXPECT_EQ(list.GetByID(7), nullptr);
    EXPECT_EQ(list.GetByID(349), nullptr);
    EXPECT_EQ(list.GetByID(100000), nullptr);
    EXPECT_EQ(list.GetByID(-1), nullptr);
    // Emptied while the connection and transaction still exist: the list is declared before them,
    // so its own destructor runs after theirs.
    list.Clear();
    EXPECT_EQ(list.GetByID(3), nullptr);
}

} // namespace
} // namespace kel::pos::test
