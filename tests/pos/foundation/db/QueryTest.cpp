/*
 * Runs queries, stored procedures and data-set edits against real Firebird tables, where the
 * expected numbers come from the fixture's seed rows: five goods and three kinds. A test gets its
 * query from query(), opens or executes it and checks the fields, parameters or record counts.
 * Statements that write through ExecWP are first put on con->trWrite, and scalar() then reads the
 * table to show what really reached it. Several tests commit their changes, so the expectations
 * hold only while each test starts from the same seed data.
 */
#include "DbFixture.h"

#include "foundation/db/IbcUtils.h"

using namespace kel;
using namespace kel::pos;
using kel::pos::test::DbFixture;

namespace {

class Query : public DbFixture {};

// Opens the whole table and checks the first record, ID 1, column by column against a table of
// expected types and values. The ID order matters, because the cases describe that record and no
// other.
TEST_F(Query, OpenReadsEveryColumnKindIntoItsFieldType)
{
    auto* q = query(QStringLiteral("qrGoods"), QStringLiteral("select g.* from DBTEST_GOODS g order by g.ID"));
    q->Open();
    ASSERT_EQ(q->RecordCount(), 5);
    struct Case {
        const char* field;
        TFieldType type;
        QVariant value;
    };
    // Money is held as a whole number of ten-thousandths, so raw 125000 is 12.50. TOTAL agrees
    // with the other columns: 12.50 times QTTY 3 is 37.50, raw 375000.
    const Case cases[] = {
        {"ID", ftInteger, 1},
        {"NAME", ftString, QStringLiteral("Анальгин")},
        {"CODE", ftFixedChar, QStringLiteral("A1")},   // CHAR padding trimmed
        {"PRICE", ftBCD, VarFromMoney(Money::fromRaw(125000))},
        {"QTTY", ftInteger, 3},
        {"FLAG", ftBoolean, true},                      // smallint of a BOOLEAN domain
        {"ACTIVE", ftBoolean, true},
        {"BORN", ftDate, QDate(2024, 3, 5)},
        {"CREATED", ftDateTime, QDateTime(QDate(2024, 3, 5), QTime(9, 7, 5))},
        {"NOTE", ftMemo, QStringLiteral("Обезболивающее")},
        {"TOTAL", ftBCD, VarFromMoney(Money::fromRaw(375000))},
    };
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, and the streamed field name
    // tells which column failed.
    for (const Case& c : cases) {
        TField* f = q->FieldByName(QString::fromLatin1(c.field));
        EXPECT_EQ(f->DataType(), c.type) << c.field;
        EXPECT_TRUE(VarSameValue(f->Value(), c.value)) << c.field << " " << qPrintable(f->AsString());
    }
    EXPECT_EQ(q->FBN(u"NAME")->Size(), 60);
    EXPECT_EQ(q->FBN(u"PRICE")->Scale(), 2);
    EXPECT_EQ(q->FBN(u"FLAG")->Domain(), QStringLiteral("DBTEST_BOOLEAN"));
    // Record 3 has nulls in ACTIVE and NOTE but a real false in FLAG, which shows that a null
    // Boolean and a false one stay distinguishable after fetching.
    q->Locate(QStringLiteral("ID"), 3);
    EXPECT_TRUE(q->FBN(u"ACTIVE")->IsNull());
    EXPECT_TRUE(q->FBN(u"NOTE")->IsNull());
    EXPECT_FALSE(q->FBN(u"FLAG")->AsBoolean());
}

// Contrasts the two query classes on the same statement. TIBCQuery leaves the BOOLEAN-domain
// column a smallint and marks NOT NULL columns as required. The class that query() makes by
// default turns that column into a Boolean, as the test above shows, and does not mark NAME as
// required.
TEST_F(Query, PlainQueryKeepsTheIntegerAndMarksNotNullColumnsRequired)
{
    auto* q = query<TIBCQuery>(QStringLiteral("qrPlain"), QStringLiteral("select ID, NAME, FLAG from DBTEST_GOODS"));
    q->Open();
    EXPECT_EQ(q->FBN(u"FLAG")->DataType(), ftSmallint);
    EXPECT_TRUE(q->FBN(u"NAME")->Required());
    auto* ex = query(QStringLiteral("qrEx"), QStringLiteral("select ID, NAME, FLAG from DBTEST_GOODS"));
    ex->Open();
    EXPECT_FALSE(ex->FBN(u"NAME")->Required());
}

TEST_F(Query, FieldMetadata_ByIndexByOriginAndComputedColumns)
{
    auto* q = query(QStringLiteral("qrJoin"),
                    QStringLiteral("select g.ID, g.NAME as GNAME, k.KIND_NAME, g.PRICE * 2 as P2 "
                                   "from DBTEST_GOODS g join DBTEST_KIND k on k.KIND_ID = g.KIND_ID "
                                   "order by 2 desc, k.KIND_NAME"));
    // Closed: the query is prepared to know its fields.
    TField* second = FieldByIndex(q, 2);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->FieldName(), QStringLiteral("GNAME"));
    EXPECT_FALSE(q->Active());
    EXPECT_EQ(FieldByIndex(q, 9), nullptr);
    // The origin is built from the table alias and the real column name, not from the output name
    // GNAME. The search by origin ignores case, so k.kind_name finds KIND_NAME.
    EXPECT_EQ(FieldOrigin(second), QStringLiteral("G.NAME"));
    EXPECT_EQ(FieldByOrigin(q, QStringLiteral("k.kind_name")), q->FBN(u"KIND_NAME"));
    // A computed column has an empty origin. G.PRICE therefore finds nothing, although P2 is
    // calculated from it.
    EXPECT_EQ(FieldOrigin(q->FBN(u"P2")), QString());
    EXPECT_EQ(FieldByOrigin(q, QStringLiteral("G.PRICE")), nullptr);
    q->Open();
    EXPECT_EQ(q->FBN(u"GNAME")->AsString(), QStringLiteral("Називин"));
    // TableCalcFields asks about a table, not about this query: TOTAL is the computed column of
    // the goods table, and a table without such columns gives an empty string. The table name may
    // be in lower case.
    EXPECT_EQ(TableCalcFields(QStringLiteral("dbtest_goods"), con->trRead), QStringLiteral("TOTAL"));
    EXPECT_EQ(TableCalcFields(QStringLiteral("DBTEST_KIND"), con->trRead), QString());
}

TEST_F(Query, RepeatedParameterNameGetsOneValueAndOpenWPAssignsByPosition)
{
    // :k and :K are one parameter, since names ignore case, so a single value fills both places in
    // the statement.
    auto* q = query(QStringLiteral("qrCount"),
                    QStringLiteral("select count(*) as CNT from DBTEST_GOODS where KIND_ID = :k or ID = :K + 2"));
    EXPECT_EQ(q->Params().Count(), 1);
    q->OpenWP({1});
    EXPECT_EQ(q->FBN(u"CNT")->AsInteger(), 3);   // kind 1 (ID 1, 2) and ID 3
    // Changing a parameter does not touch the rows already fetched. The OpenWP call below runs the
    // statement again although the query is still open.
    q->ParamByName(u"K")->SetAsInteger(2);
    q->OpenWP();                                  // no values: the parameters as they are
    EXPECT_EQ(q->FBN(u"CNT")->AsInteger(), 2);    // kind 2 (ID 3) and ID 4
    // Two values for one parameter are refused with an exception; the surplus value is not
    // silently dropped.
    EXPECT_THROW(q->OpenWP({1, 2}), EDatabaseError);
}

// Goes through three cases in turn: no transaction running, one started by the caller, and
// auto-commit switched off. Each case writes a different quantity, so the number read back tells
// which write survived.
TEST_F(Query, ExecWPCommitsOnItsOwnUnlessTheTransactionWasStartedOrAutoCommitIsOff)
{
    auto* q = query(QStringLiteral("qrSet"), QStringLiteral("update DBTEST_GOODS set QTTY = :q where ID = :id"));
    q->SetTransaction(con->trWrite);
    // The values go by position: 7 to :q and 1 to :id. The transaction was not active before the
    // call, so ExecWP starts it and commits it, leaving it inactive.
    q->ExecWP({7, 1});
    EXPECT_EQ(q->RowsAffected(), 1);
    EXPECT_FALSE(con->trWrite->Active());
    EXPECT_EQ(scalar(QStringLiteral("select QTTY from DBTEST_GOODS where ID = 1")).toInt(), 7);

    // Once the caller has started the transaction, ExecWP must leave it open. The rollback then
    // discards the 8, and the 7 from the first case is still there.
    con->trWrite->StartTransaction();
    q->ExecWP({8, 1});
    EXPECT_TRUE(con->trWrite->Active());
    con->Rollback();
    EXPECT_EQ(scalar(QStringLiteral("select QTTY from DBTEST_GOODS where ID = 1")).toInt(), 7);

    // With auto-commit off ExecWP still starts the transaction itself but no longer ends it, so
    // the caller has to call Commit for the 9 to stay.
    q->SetAutoCommit(false);
    q->ExecWP({9, 1});
    EXPECT_TRUE(con->trWrite->Active());
    con->Commit();
    EXPECT_FALSE(con->trWrite->Active());
    EXPECT_EQ(scalar(QStringLiteral("select QTTY from DBTEST_GOODS where ID = 1")).toInt(), 9);
}

// Runs the same procedure twice, first as statement text in a query and then through
// TIBCStoredProc, and reads the results ID and TOTAL back from the parameters in both cases.
TEST_F(Query, ExecuteProcedureOutputsLandInParameters)
{
    auto* q = query(QStringLiteral("qrProc"),
                    QStringLiteral("execute procedure PR_DBTEST_GOODS(1, :name, null, :price, :qtty, 1, 0, null, null, null)"));
    q->SetTransaction(con->trWrite);
    // Three values are enough for the three named inputs; the outputs are not counted among them.
    // A price of 2.50 (raw 25000) times 4 gives the TOTAL of 10.00.
    q->ExecWP({QStringLiteral("Новинка"), Money::fromRaw(25000), 4});
    EXPECT_EQ(q->ParamByName(u"ID")->AsInteger(), 101);
    EXPECT_EQ(q->ParamByName(u"TOTAL")->AsMoney(), Money::fromUnits(10));
    EXPECT_EQ(q->ParamByName(u"ID")->ParamType(), ptOutput);

    TIBCStoredProc sp;
    sp.SetConnection(con->Connect);
    sp.SetTransaction(con->trWrite);
    sp.SetStoredProcName(QStringLiteral("pr_dbtest_goods"));
    // Prepare builds the parameter list from the procedure's definition, so the calls to
    // ParamByName below work only after it. The 12 parameters are the ten inputs, as passed in the
    // statement above, and the outputs ID and TOTAL.
    sp.Prepare();
    EXPECT_EQ(sp.Params().Count(), 12);
    sp.ParamByName(u"UKIND")->SetAsInteger(1);
    sp.ParamByName(u"NAME")->SetAsString(QStringLiteral("Ещё"));
    sp.ParamByName(u"PRICE")->SetAsMoney(Money::fromUnits(3));
    sp.ParamByName(u"QTTY")->SetAsInteger(2);
    sp.ParamByName(u"FLAG")->SetAsBoolean(true);   // a Boolean into a smallint parameter goes as 1
    sp.ExecProc();
    // The second call gets the ID after 101, and TOTAL is 3.00 times 2.
    EXPECT_EQ(sp.ParamByName(u"ID")->AsInteger(), 102);
    EXPECT_EQ(sp.ParamByName(u"TOTAL")->AsMoney(), Money::fromUnits(6));
    EXPECT_EQ(scalar(QStringLiteral("select FLAG from DBTEST_GOODS where ID = 102")).toInt(), 1);
    // Setting an unknown name does not fail by itself; the error comes when Prepare looks for the
    // procedure.
    sp.SetStoredProcName(QStringLiteral("PR_NO_SUCH"));
    EXPECT_THROW(sp.Prepare(), EDatabaseError);
}

TEST_F(Query, MacroUFilterJoinsTheWhereClause)
{
    // The macro has no value yet and stands for nothing. The constant 1=1 keeps the statement
    // valid in that case and lets a filter begin with "and".
    auto* q = query(QStringLiteral("qrMacro"), QStringLiteral("select ID from DBTEST_GOODS where 1=1 &UFILTER order by ID"));
    q->Open();
    EXPECT_EQ(q->RecordCount(), 5);
    q->Close();
    q->MacroByName(u"UFILTER")->SetValue(QStringLiteral(" and (ID > :MINID)"));
    EXPECT_EQ(q->Params().FindParam(u"MINID"), nullptr);   // the macro takes effect when prepared
    // MINID exists only in the macro's text, so the statement has to be prepared before the
    // parameter can be looked up and set. With the limit 3, two of the five rows remain, those
    // with an ID above it.
    q->Prepare();
    q->ParamByName(u"MINID")->SetAsInteger(3);
    q->Open();
    EXPECT_EQ(q->RecordCount(), 2);
    q->Close();
    // Emptying the macro removes the filter together with its parameter from the text, and all
    // five rows return.
    q->SetMacro(QStringLiteral("UFILTER"), QString());
    q->Open();
    EXPECT_EQ(q->RecordCount(), 5);
}

// Moves through the master and checks that the detail follows by itself: kind 1 has two goods,
// kind 2 only ID 3, and kind 3 begins with ID 4.
TEST_F(Query, MasterDetailByParameters)
{
    auto* kinds = query(QStringLiteral("qrKinds"), QStringLiteral("select * from DBTEST_KIND order by KIND_ID"));
    auto* goods = query(QStringLiteral("qrItems"), QStringLiteral("select ID from DBTEST_GOODS where KIND_ID = :KIND_ID order by ID"));
    // The detail takes its :KIND_ID from the master's field of that name. It is not opened here by
    // hand: opening the master opens it and closing the master closes it.
    goods->SetMasterSource(kinds, QStringLiteral("KIND_ID"));
    kinds->Open();
    EXPECT_TRUE(goods->Active());
    EXPECT_EQ(goods->RecordCount(), 2);
    kinds->Next();
    EXPECT_EQ(goods->RecordCount(), 1);
    EXPECT_EQ(goods->FBN(u"ID")->AsInteger(), 3);
    kinds->Next();
    EXPECT_EQ(goods->FBN(u"ID")->AsInteger(), 4);
    // While the master's controls are disabled the detail holds still, then follows once.
    kinds->DisableControls();
    kinds->First();
    // The master is already on kind 1, yet the detail still shows the goods of kind 3.
    // EnableControls brings it up to date.
    EXPECT_EQ(goods->FBN(u"ID")->AsInteger(), 4);
    kinds->EnableControls();
    EXPECT_EQ(goods->RecordCount(), 2);
    kinds->Close();
    EXPECT_FALSE(goods->Active());
}

TEST_F(Query, RefreshKeepsTheRecordByKeyAndRefreshRecordRereadsOneRow)
{
    auto* q = query(QStringLiteral("qrRefresh"), QStringLiteral("select ID, NAME, QTTY from DBTEST_GOODS order by NAME"));
    // Refresh uses the key to find the current record again after the rows are read anew. The row
    // number alone would not do, because the rename below moves the record to another place in the
    // NAME order.
    q->SetKeyFields(QStringLiteral("ID"));
    q->Open();
    q->Locate(QStringLiteral("ID"), 3);
    auto* w = query(QStringLiteral("qrW"), QStringLiteral("update DBTEST_GOODS set NAME = :n, QTTY = 77 where ID = :id"));
    w->SetTransaction(con->trWrite);
    w->ExecWP({QStringLiteral("Ааа"), 3});
    q->Refresh();
    EXPECT_EQ(q->FBN(u"ID")->AsInteger(), 3);
    EXPECT_EQ(q->RecNo(), 1);   // it sorts first now
    EXPECT_EQ(q->FBN(u"QTTY")->AsInteger(), 77);

    w->SetSQL(QStringLiteral("update DBTEST_GOODS set QTTY = 5 where ID = :id"));
    w->ExecWP({3});
    // :ID is filled from the current record. The statement returns only QTTY, so that field is
    // replaced and NAME keeps the value already in the view.
    q->SetSQLRefresh(QStringLiteral("select QTTY from DBTEST_GOODS where ID = :ID"));
    q->RefreshRecord();
    EXPECT_EQ(q->FBN(u"QTTY")->AsInteger(), 5);
    EXPECT_EQ(q->FBN(u"NAME")->AsString(), QStringLiteral("Ааа"));

    // A refresh statement of only a WHERE clause joins the query's own text.
    auto* items = query(QStringLiteral("qrItems"), QStringLiteral("select ID, QTTY from DBTEST_GOODS where KIND_ID = :kind order by ID"));
    // The ORDER BY text can be read before the query is opened.
    EXPECT_EQ(items->GetOrderBy(), QStringLiteral("ID"));
    items->SetSQLRefresh(QStringLiteral("where ID = :ID"));
    // Kind 2 consists of the single row with ID 3, which is the row the next update changes.
    items->OpenWP({2});
    w->SetSQL(QStringLiteral("update DBTEST_GOODS set QTTY = 6 where ID = 3"));
    w->Execute();
    items->RefreshRecord();
    EXPECT_EQ(items->FBN(u"QTTY")->AsInteger(), 6);
    // Only the text is set here. The delete runs further down, after the refresh statement of q
    // has been cleared.
    w->SetSQL(QStringLiteral("delete from DBTEST_GOODS where ID = :id"));

    // Without a refresh statement the row is found by its key; a vanished row leaves the view.
    q->SetSQLRefresh(QString());
    w->ExecWP({3});
    q->RefreshRecord();
    // Four of the five records remain: RefreshRecord raises no error when the row is gone but
    // takes it out of the view.
    EXPECT_EQ(q->RecordCount(), 4);
    EXPECT_FALSE(q->Locate(QStringLiteral("ID"), 3));
}

// Naming the table is enough for Post and Delete to write to it: an insert, an update that changes
// the key, and a delete are each checked with a separate select.
TEST_F(Query, UpdatingTableGeneratesStatementsKeyedByThePrimaryKey)
{
    auto* q = query<TIBCQuery>(QStringLiteral("qrKind"), QStringLiteral("select * from DBTEST_KIND order by KIND_ID"));
    q->SetUpdatingTable(QStringLiteral("dbtest_kind"));
    q->Open();
    q->Append();
    q->FBN(u"KIND_ID")->SetAsInteger(7);
    q->FBN(u"KIND_NAME")->SetAsString(QStringLiteral("Пластыри"));
    q->Post();
    EXPECT_EQ(scalar(QStringLiteral("select KIND_NAME from DBTEST_KIND where KIND_ID = 7")).toString(), QStringLiteral("Пластыри"));
    q->Locate(QStringLiteral("KIND_ID"), 1);
    q->Edit();
    q->FBN(u"KIND_ID")->SetAsInteger(11);   // the key itself changes: the old key finds the row
    q->Post();
    EXPECT_EQ(scalar(QStringLiteral("select KIND_NAME from DBTEST_KIND where KIND_ID = 11")).toString(), QStringLiteral("Таблетки"));
    q->Locate(QStringLiteral("KIND_ID"), 2);
    q->Delete();
    // Three seed rows plus the appended 7 minus the deleted 2 leave three. The change of key 1 to
    // 11 alters no count.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from DBTEST_KIND")).toInt(), 3);

    // Local updates: a delete is only remembered.
    q->Options().LocalUpdate = true;
    q->First();
    q->Delete();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from DBTEST_KIND")).toInt(), 3);

    // A query with no way to write refuses the post with a clear error.
    auto* r = query<TIBCQuery>(QStringLiteral("qrRO"), QStringLiteral("select * from DBTEST_KIND"));
    r->Open();
    r->Edit();
    r->FBN(u"KIND_NAME")->SetAsString(QStringLiteral("x"));
    EXPECT_THROW(r->Post(), EDatabaseError);
    EXPECT_EQ(r->State(), dsEdit);
    r->Cancel();
}

// Compares two queries that differ only in the NOTE blob, which decides how their rows are stored.
// Whatever one returns the other must return too, for plain reading, sorting, filtering, locating
// and editing. A new column type belongs in the shared list, so that both ways are tested on it.
TEST_F(Query, RowsKeptAsFetchedReadTheSameValuesAsRowsDecodedAtOnce)
{
    // Without the blob the rows are kept as fetched and decoded when read; with it, at once.
    const QString columns = QStringLiteral("g.ID, g.NAME, g.CODE, g.PRICE, g.QTTY, g.KIND_ID, g.FLAG, g.ACTIVE, g.BORN, "
                                           "g.CREATED, g.TOTAL, g.PRICE * 1.5 as HALF, cast(g.QTTY as bigint) as BIG, "
                                           "cast(g.PRICE as double precision) as DBL, cast(g.CREATED as time) as TM, "
                                           "cast(g.NAME as char(12) character set win1251) as CP");
    auto* packed = query(QStringLiteral("qrPacked"), QStringLiteral("select ") + columns + QStringLiteral(" from DBTEST_GOODS g order by g.ID"));
    auto* eager = query(QStringLiteral("qrEager"), QStringLiteral("select ") + columns + QStringLiteral(", g.NOTE from DBTEST_GOODS g order by g.ID"));
    packed->Open();
    eager->Open();
    ASSERT_EQ(packed->RecordCount(), eager->RecordCount());
    ASSERT_GT(packed->RecordCount(), 3);
    for (int row = 0; row < packed->RecordCount(); ++row) {
        for (TField* f : packed->FieldList()) {
            const TField* e = eager->FieldByName(f->FieldName());
            EXPECT_EQ(f->DataType(), e->DataType()) << qPrintable(f->FieldName());
            // The metatype is compared as well as the value, so that equal numbers held in
            // different types, such as an int and a 64-bit integer, count as a difference.
            const QVariant a = packed->ValueAt(row, f), b = eager->ValueAt(row, e);
            EXPECT_EQ(a.metaType(), b.metaType()) << row << " " << qPrintable(f->FieldName());
            EXPECT_TRUE(VarSameValue(a, b) && VarIsNull(a) == VarIsNull(b))
                << row << " " << qPrintable(f->FieldName()) << " " << qPrintable(VarToStr(a)) << " / " << qPrintable(VarToStr(b));
            // Read again: the same.
            EXPECT_TRUE(VarSameValue(packed->ValueAt(row, f), a)) << row << " " << qPrintable(f->FieldName());
        }
    }

    // Sort, filter, search, edit and cancel on rows not read yet.
    for (TIBCQueryEx* q : {packed, eager}) {
        q->Close();
        q->SetIndexFieldNames(QStringLiteral("NAME DESC"));
        q->Open();
    }
    // Comparing the IDs row by row checks the resulting order itself, which a comparison of record
    // counts would miss.
    for (int row = 0; row < packed->RecordCount(); ++row)
        EXPECT_EQ(packed->ValueAt(row, packed->FBN(u"ID")), eager->ValueAt(row, eager->FBN(u"ID"))) << row;
    for (TIBCQueryEx* q : {packed, eager}) {
        q->Close();
        q->SetIndexFieldNames(QString());
        q->Open();
        q->SetFilter(QStringLiteral("PRICE > 10 AND UPPER(NAME) <> 'Я*'"));
        q->SetFiltered(true);
    }
    EXPECT_EQ(packed->RecordCount(), eager->RecordCount());
    for (TIBCQueryEx* q : {packed, eager}) {
        q->SetFiltered(false);
        q->Close();
        q->Open();
    }
    // ASSERT, because the edit below makes sense only on the record that was found.
    ASSERT_TRUE(packed->Locate(QStringLiteral("ID"), 2));
    const QString name = packed->FBN(u"NAME")->AsString();
    packed->Edit();
    packed->FBN(u"QTTY")->SetAsInteger(41);
    // Changing one field must leave the rest of the record readable with its old values. After
    // Cancel, value and old value must equal those of the eager query, which was never edited.
    EXPECT_EQ(packed->FBN(u"NAME")->AsString(), name);
    packed->Cancel();
    EXPECT_TRUE(eager->Locate(QStringLiteral("ID"), 2));
    EXPECT_TRUE(VarSameValue(packed->FBN(u"QTTY")->Value(), eager->FBN(u"QTTY")->Value()));
    EXPECT_EQ(packed->FBN(u"QTTY")->OldValue(), eager->FBN(u"QTTY")->OldValue());
}

TEST_F(Query, ANumericBeyondMoneysRangeFailsTheOpenAsItDidWhenDecodedAtOnce)
{
    // numeric(18,2) takes money four decimals: the widest such value fits, a larger one does not.
    auto* fits = query(QStringLiteral("qrFits"),
                       QStringLiteral("select cast(922337203685477.58 as numeric(18,2)) as M, 1 as N from rdb$database"));
    // The value becomes 9223372036854775800 ten-thousandths, just under the 64-bit limit of
    // 9223372036854775807. One hundredth more adds 100 to the raw number and goes past the limit.
    fits->Open();
    EXPECT_EQ(fits->FBN(u"M")->AsMoney().raw(), 9223372036854775800LL);
    // The value that is too large stands in the second row, after one that fits, so the check has
    // to cover all the rows. The error must come from Open, not from a later reading of the field,
    // and leave the query closed.
    auto* big = query(QStringLiteral("qrBig"),
                      QStringLiteral("select cast(1 as numeric(18,2)) as M from rdb$database union all "
                                     "select cast(922337203685477.59 as numeric(18,2)) from rdb$database"));
    EXPECT_ANY_THROW(big->Open());
    EXPECT_FALSE(big->Active());
}

TEST_F(Query, ErrorsOfTheQueryPassTheConnectionsHandler)
{
    auto* q = query(QStringLiteral("qrBad"), QStringLiteral("select NO_SUCH_COLUMN from DBTEST_KIND"));
    // The catch accepts only EFbError, which carries the server's error code; the code must not be
    // zero.
    try {
        q->Open();
        FAIL();
    } catch (const EFbError& e) {
        EXPECT_NE(e.errorCode(), 0);
    }
    EXPECT_FALSE(q->Active());
    auto* n = query(QStringLiteral("qrNoCon"), QStringLiteral("select 1 from rdb$database"));
    // Without a connection there is no server to answer, so Open raises the general
    // EDatabaseError.
    n->SetConnection(nullptr);
    EXPECT_THROW(n->Open(), EDatabaseError);
}

} // namespace
