/*
 * Checks how TIBCQueryEx turns posts and deletes into calls of an update procedure, against an
 * embedded database. The fixture opens q over DBTEST_GOODS; a change sends the field values and,
 * under OLD_ names, the values before it, with UKIND 1 for insert, 0 for edit and 2 for delete.
 * Tests then look at the procedure's log table through log(), at the stored data through scalar(),
 * and at the query's own state. Both readers use new read-committed transactions, so what they
 * return has been committed. The last test covers the key lookup of TFastLookupList and needs no
 * database.
 */
#include "DbFixture.h"

using namespace kel;
using namespace kel::pos;
using kel::pos::test::DbFixture;

namespace {

// What PR_DBTEST_GOODS was called with, oldest first.
struct LogRow {
    // The order matters: log() fills these by position from its select list.
    QVariant ukind, oldId, name, oldName, price, oldPrice;
};

class UpdateProc : public DbFixture {
protected:
    void SetUp() override
    {
        // Creates the database and con, which query() relies on.
        DbFixture::SetUp();
        q = query(QStringLiteral("qrGoods"),
                  QStringLiteral("select g.ID, g.NAME, g.CODE, g.PRICE, g.QTTY, g.KIND_ID, g.FLAG, g.TOTAL "
                                 "from DBTEST_GOODS g order by g.ID"));
        q->SetUpdateProcName(QStringLiteral("PR_DBTEST_GOODS"));
        q->Open();
    }

    std::vector<LogRow> log()
    {
        TIBCQuery r;
        r.SetConnection(con->Connect);
        TIBCTransaction tr;
        // Calls uncommitted or rolled back don't show here, so an empty log after a failed post
        // also proves that its log row was undone.
        tr.SetIsolationLevel(iblReadOnlyReadCommitted);
        tr.SetDefaultConnection(con->Connect);
        r.SetTransaction(&tr);
        r.SetSQL(QStringLiteral("select UKIND, OLD_ID, NAME, OLD_NAME, PRICE, OLD_PRICE from DBTEST_UPD_LOG order by LOG_ID"));
        r.Open();
        std::vector<LogRow> rows;
        for (r.First(); !r.Eof(); r.Next())
            rows.push_back({r.Fields(0)->Value(), r.Fields(1)->Value(), r.Fields(2)->Value(), r.Fields(3)->Value(),
                            r.Fields(4)->Value(), r.Fields(5)->Value()});
        r.Close();
        tr.Commit();
        return rows;
    }

    // Owned by the fixture's owner object and deleted with it in TearDown(), so no test deletes
    // it.
    TIBCQueryEx* q = nullptr;
};

TEST_F(UpdateProc, InsertPassesUkind1AndNullOldValuesAndGetsTheNewKeyBack)
{
    q->Append();
    q->FBN(u"NAME")->SetAsString(QStringLiteral("Новый"));
    q->FBN(u"PRICE")->SetAsMoney(Money::fromUnits(10));
    q->FBN(u"QTTY")->SetAsInteger(2);
    q->Post();
    const auto rows = log();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].ukind.toInt(), 1);
    EXPECT_TRUE(VarIsNull(rows[0].oldId));
    EXPECT_TRUE(VarIsNull(rows[0].oldName));
    EXPECT_EQ(rows[0].name.toString(), QStringLiteral("Новый"));
    // Output parameters of the procedure are back in the record.
    EXPECT_EQ(q->FBN(u"ID")->AsInteger(), 101);
    // The test sets neither ID nor TOTAL; both come back from the procedure, here 10 * 2 = 20.
    EXPECT_EQ(q->FBN(u"TOTAL")->AsMoney(), Money::fromUnits(20));
    EXPECT_EQ(q->State(), dsBrowse);
    // Committed on its own: others see the row.
    EXPECT_FALSE(con->trWrite->Active());
    EXPECT_EQ(scalar(QStringLiteral("select NAME from DBTEST_GOODS where ID = 101")).toString(), QStringLiteral("Новый"));
}

TEST_F(UpdateProc, EditPassesUkind0TheNewValuesAndTheValuesBeforeTheEdit)
{
    q->Locate(QStringLiteral("ID"), 1);
    q->Edit();
    q->FBN(u"PRICE")->SetAsMoney(Money::fromUnits(13));
    q->Post();
    const auto rows = log();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].ukind.toInt(), 0);
    EXPECT_EQ(rows[0].oldId.toInt(), 1);
    EXPECT_EQ(rows[0].name.toString(), QStringLiteral("Анальгин"));
    EXPECT_EQ(rows[0].oldName.toString(), QStringLiteral("Анальгин"));
    EXPECT_EQ(VarToMoney(rows[0].price), Money::fromUnits(13));
    // 10000 raw units make one, so this is 12.5, the price before it became 13. With quantity 3
    // the new total is 39.
    EXPECT_EQ(VarToMoney(rows[0].oldPrice), Money::fromRaw(125000));
    EXPECT_EQ(q->FBN(u"TOTAL")->AsMoney(), Money::fromUnits(39));
}

TEST_F(UpdateProc, DeletePassesUkind2AndTheOldValuesOfTheDeletedRecord)
{
    q->Locate(QStringLiteral("ID"), 2);
    q->Delete();
    const auto rows = log();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].ukind.toInt(), 2);
    EXPECT_EQ(rows[0].oldId.toInt(), 2);
    EXPECT_EQ(rows[0].oldName.toString(), QStringLiteral("Аспирин"));
    // This is 1234.56: the values of the deleted record still reach the procedure.
    EXPECT_EQ(VarToMoney(rows[0].oldPrice), Money::fromRaw(12345600));
    EXPECT_EQ(q->RecordCount(), 4);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from DBTEST_GOODS where ID = 2")).toInt(), 0);
}

TEST_F(UpdateProc, AfterPostMayReopenAndBeforeOpenSetsTheDetailsParameters)
{
    // As the sale window does: the lines query takes its key from the header before it opens,
    // and the header is read again after each post.
    auto* lines = query(QStringLiteral("qrLines"), QStringLiteral("select ID, TOTAL from DBTEST_GOODS where ID = :ID"));
    // Runs before each open, so every reopening takes the ID of the header record current at that
    // moment. The cast needs the handler to sit on a TIBCQuery.
    lines->BeforeOpen = [this](TDataSet& ds) {
        static_cast<TIBCQuery&>(ds).ParamByName(u"ID")->SetValue(q->FBN(u"ID")->Value());
    };
    int reopened = 0;
    q->AfterPost = [&](TDataSet& ds) {
        // The ID is read before Close() drops the record; it is already the 101 returned by the
        // procedure. Locate() must come before lines->CloseOpen(), or the lines would open for
        // whichever record the reopened query stands on.
        const QVariant id = ds.FieldByName(u"ID")->Value();
        ds.Close();
        ds.Open();
        ds.Locate(QStringLiteral("ID"), id);
        lines->CloseOpen();
        ++reopened;
    };
    q->Append();
    q->FBN(u"NAME")->SetAsString(QStringLiteral("Чек"));
    q->FBN(u"PRICE")->SetAsMoney(Money::fromUnits(7));
    q->FBN(u"QTTY")->SetAsInteger(3);
    q->Post();
    EXPECT_EQ(reopened, 1);
    EXPECT_EQ(q->State(), dsBrowse);
    EXPECT_EQ(q->RecordCount(), 6);
    EXPECT_EQ(q->FBN(u"ID")->AsInteger(), 101);
    EXPECT_EQ(lines->RecordCount(), 1);
    EXPECT_EQ(lines->FBN(u"TOTAL")->AsMoney(), Money::fromUnits(21));
}

TEST_F(UpdateProc, SettingFieldsToTheirOwnValuesRunsNothing)
{
    q->Locate(QStringLiteral("ID"), 1);
    q->Edit();
    // The assignments open no real change: Post() finds the new values equal to the old and makes
    // no procedure call.
    q->FBN(u"PRICE")->SetAsMoney(q->FBN(u"PRICE")->AsMoney());
    q->FBN(u"NAME")->SetAsString(QStringLiteral("Анальгин"));
    q->FBN(u"CODE")->SetAsString(QStringLiteral("A1"));
    q->Post();
    EXPECT_EQ(q->State(), dsBrowse);
    EXPECT_TRUE(log().empty());
    EXPECT_FALSE(con->trWrite->Active());
}

TEST_F(UpdateProc, ABlobFieldCountsAsChangedWithoutComparison)
{
    auto* b = query(QStringLiteral("qrNote"), QStringLiteral("select g.ID, g.NAME, g.CODE, g.PRICE, g.QTTY, g.KIND_ID, g.FLAG, g.NOTE "
                                                           "from DBTEST_GOODS g order by g.ID"));
    b->SetUpdateProcName(QStringLiteral("PR_DBTEST_GOODS"));
    b->Open();
    b->Edit();
    // The price again gets its own value, but here NOTE is among the selected fields. It isn't
    // compared, so the post can't be taken as empty and one call is logged.
    b->FBN(u"PRICE")->SetAsMoney(b->FBN(u"PRICE")->AsMoney());
    b->Post();
    EXPECT_EQ(log().size(), 1u);
}

TEST_F(UpdateProc, AParameterNoFieldFillsIsAFatalErrorNamingOwnerQueryAndProcedure)
{
    q->SetUpdateProcName(QStringLiteral("PR_DBTEST_BAD"));
    q->Locate(QStringLiteral("ID"), 1);
    q->Edit();
    q->FBN(u"PRICE")->SetAsMoney(Money::fromUnits(1));
    try {
        q->Post();
        FAIL();
    } catch (const EFatal& e) {
        // OLD_PRICE and OLD_ID pass (fields PRICE and ID exist); PRICE2 has no field.
        EXPECT_EQ(e.message(), QStringLiteral("В датасете dmTest.qrGoods не найдено поле для параметра PRICE2 "
                                              "хранимой процедуры PR_DBTEST_BAD."));
        EXPECT_TRUE(IsFatalException(e));
    }
    // The failed post keeps the edit open, so the same values can be posted again once PRICE2 is
    // supplied.
    EXPECT_EQ(q->State(), dsEdit);
    // A handler that gives the parameter its value lets the post through.
    q->BeforeUpdateExecute = [](TDataSet& ds, TStatementTypes, TParams& params) {
        params.ParamByName(u"PRICE2")->SetValue(ds.FieldByName(u"PRICE")->Value());
    };
    q->Post();
    EXPECT_EQ(VarToMoney(scalar(QStringLiteral("select PRICE from DBTEST_GOODS where ID = 1"))), Money::fromUnits(1));
}

TEST_F(UpdateProc, ADatabaseErrorOfTheProcedureComesWithItsTextAndRollsTheWriteBack)
{
    // Opens the write transaction by hand and puts an unrelated update in it. The failing post
    // must take that update back too, which the quantity still at 10 shows below.
    con->trWrite->StartTransaction();
    auto* w = query(QStringLiteral("qrW"), QStringLiteral("update DBTEST_GOODS set QTTY = 55 where ID = 3"));
    // query() put it on the read transaction; it has to share the transaction that the failing
    // post uses.
    w->SetTransaction(con->trWrite);
    w->Execute();
    q->Locate(QStringLiteral("ID"), 1);
    q->Edit();
    // This name makes the procedure raise EX_DBTEST.
    q->FBN(u"NAME")->SetAsString(QStringLiteral("FAIL"));
    try {
        q->Post();
        FAIL();
    } catch (const EFbError& e) {
        EXPECT_EQ(GetDisplayMessage(e), QStringLiteral("Цена не может быть изменена!"));
        TDbExcept rec;
        EXPECT_TRUE(IsDbExcept(e, rec));
        EXPECT_EQ(rec.Name, QStringLiteral("EX_DBTEST"));
    }
    EXPECT_EQ(q->State(), dsEdit);
    EXPECT_FALSE(con->trWrite->Active());
    EXPECT_EQ(scalar(QStringLiteral("select QTTY from DBTEST_GOODS where ID = 3")).toInt(), 10);
    EXPECT_TRUE(log().empty());
    q->Cancel();
}

TEST_F(UpdateProc, CachedUpdatesWriteNothingUntilApplied)
{
    q->Close();
    q->SetCachedUpdates(true);
    q->Open();
    q->Locate(QStringLiteral("ID"), 1);
    q->Edit();
    q->FBN(u"QTTY")->SetAsInteger(4);
    // While editing there is one old value per field, changed or not.
    EXPECT_EQ(q->OldValues().size(), std::size_t(q->FieldCount()));
    q->Post();
    q->Edit();
    q->FBN(u"QTTY")->SetAsInteger(4);   // same as the cached value: a cancel
    q->Post();
    q->Locate(QStringLiteral("ID"), 2);
    q->Delete();
    q->Append();
    q->FBN(u"NAME")->SetAsString(QStringLiteral("Кэш"));
    q->Post();
    EXPECT_TRUE(q->UpdatesPending());
    EXPECT_TRUE(log().empty());
    // The order counts: ApplyUpdates() runs the procedure calls, Commit() makes them permanent,
    // and CommitUpdates() then clears the pending changes. Clearing them before the commit would
    // leave nothing to repeat if it failed.
    q->ApplyUpdates();
    con->Commit();
    q->CommitUpdates();
    EXPECT_FALSE(q->UpdatesPending());
    const auto rows = log();
    // One call per changed record: the second edit of ID 1 added none.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].ukind.toInt(), 0);
    EXPECT_EQ(rows[1].ukind.toInt(), 2);
    EXPECT_EQ(rows[1].oldName.toString(), QStringLiteral("Аспирин"));
    EXPECT_EQ(rows[2].ukind.toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select QTTY from DBTEST_GOODS where ID = 1")).toInt(), 4);

    q->Locate(QStringLiteral("ID"), 3);
    q->Edit();
    q->FBN(u"QTTY")->SetAsInteger(0);
    q->Post();
    // Drops the cached 0 and brings back the 10 read from the database.
    q->CancelUpdates();
    EXPECT_EQ(q->FBN(u"QTTY")->AsInteger(), 10);
    EXPECT_FALSE(q->UpdatesPending());
}

TEST_F(UpdateProc, ApplyUpdatesFailingPartWayWritesNothingAndCanBeRepeated)
{
    con->SetRollbackOnError(false);   // the savepoint alone must take the first write back
    q->Close();
    q->SetCachedUpdates(true);
    q->Open();
    q->Locate(QStringLiteral("ID"), 1);
    q->Edit();
    q->FBN(u"QTTY")->SetAsInteger(11);
    q->Post();
    q->Locate(QStringLiteral("ID"), 2);
    q->Edit();
    q->FBN(u"NAME")->SetAsString(QStringLiteral("FAIL"));
    q->Post();
    // ID 1 is written first and ID 2 then fails on its name. The changes stay pending, and the
    // commit that follows has nothing to keep: the quantity is still 3, not 11.
    EXPECT_THROW(q->ApplyUpdates(), EFbError);
    EXPECT_TRUE(q->UpdatesPending());
    con->Commit();
    EXPECT_EQ(scalar(QStringLiteral("select QTTY from DBTEST_GOODS where ID = 1")).toInt(), 3);
    // The cursor is still on ID 2, so only its name is corrected; the second attempt writes both
    // records.
    q->Edit();
    q->FBN(u"NAME")->SetAsString(QStringLiteral("Аспирин С"));
    q->Post();
    q->ApplyUpdates();
    con->Commit();
    q->CommitUpdates();
    EXPECT_EQ(scalar(QStringLiteral("select QTTY from DBTEST_GOODS where ID = 1")).toInt(), 11);
    EXPECT_EQ(scalar(QStringLiteral("select NAME from DBTEST_GOODS where ID = 2")).toString(), QStringLiteral("Аспирин С"));
    EXPECT_EQ(log().size(), 2u);   // the failed attempt left no trace
}

TEST_F(UpdateProc, AssignedBeforeTheConnectionOpensIsPreparedOnFirstPostOrAgainOnceOpen)
{
    // A local query without an owner: it is destroyed at the end of the test, before the fixture
    // deletes the connection module.
    TIBCQueryEx early;
    early.SetUpdateProcName(QStringLiteral("PR_DBTEST_GOODS"));   // no connection yet: nothing prepared
    EXPECT_EQ(early.UpdProc(), nullptr);
    early.SetConnection(con->Connect);
    early.SetTransaction(con->trRead);
    early.SetUpdateTransaction(con->trWrite);
    // Loaded() tries again now that the connection is open, and this time the procedure object
    // exists afterwards.
    early.Loaded();
    ASSERT_NE(early.UpdProc(), nullptr);
    EXPECT_EQ(early.UpdProc()->objectName(), QStringLiteral("UpdProc"));
    EXPECT_TRUE(early.UpdObjAssigned());
    EXPECT_FALSE(con->trWrite->Active());   // preparing commits nothing
}

TEST_F(UpdateProc, AfterOpenGivesMoneyFieldsAnEditFormatWithoutGroups)
{
    q->Close();
    // The fields outlive Close(), so formats set now are in place when the open derives the edit
    // format: #,##0.00 gives 0.00, while TOTAL keeps the 0.0 it already has.
    q->FBN(u"PRICE")->SetDisplayFormat(QStringLiteral("#,##0.00"));
    q->FBN(u"TOTAL")->SetDisplayFormat(QStringLiteral(" ##0.00"));
    q->FBN(u"TOTAL")->SetEditFormat(QStringLiteral("0.0"));
    q->Open();
    EXPECT_EQ(q->FBN(u"PRICE")->EditFormat(), QStringLiteral("0.00"));
    EXPECT_EQ(q->FBN(u"TOTAL")->EditFormat(), QStringLiteral("0.0"));
    q->Locate(QStringLiteral("ID"), 2);
    EXPECT_EQ(q->FBN(u"PRICE")->DisplayText(), QStringLiteral("1\u00a0234,56"));
    // The same 1234.56 without the group space, as the text to edit.
    EXPECT_EQ(q->FBN(u"PRICE")->Text(), QStringLiteral("1234,56"));
}

TEST_F(UpdateProc, SetParamsFromDSAndEmptyTextIsNull)
{
    q->Locate(QStringLiteral("ID"), 3);
    auto* p = query(QStringLiteral("qrByKind"), QStringLiteral("select count(*) as CNT from DBTEST_GOODS where KIND_ID = :KIND_ID and :FLAG = 0"));
    // The type is set before the copy, so the Boolean of the record arrives as a number that the
    // SQL can compare with 0.
    p->Params().ParamByName(u"FLAG")->SetDataType(ftSmallint);
    p->SetParamsFromDS(*q);
    EXPECT_EQ(p->ParamByName(u"FLAG")->Value().toInt(), 0);   // a Boolean field into a number
    p->Open();
    EXPECT_EQ(p->FBN(u"CNT")->AsInteger(), 1);
    q->Edit();
    // Empty text is stored as null, not as an empty string.
    q->FBN(u"CODE")->SetAsString(QString());
    EXPECT_TRUE(q->FBN(u"CODE")->IsNull());
    q->Cancel();
}

TEST(FastLookupList, OnlyAnIntegralKeyFindsAnIntegerKey)
{
    TFastLookupList l;
    // A 64-bit key and an int key together still make an integer list, which KeyType 1 confirms.
    l.Add(qlonglong(5), QStringLiteral("пять"));
    l.Add(6, QStringLiteral("шесть"));
    ASSERT_EQ(l.KeyType(), 1);
    // A key of another type matches when its value is exactly an integer: 6.0 and the text with
    // spaces find 6, while 5.7 and money with raw 57000 find nothing. 1e300 fits no 64-bit
    // integer, and NaN equals nothing.
    struct Case {
        QVariant key;
        const char* found;   // null: not found
    } cases[] = {
        {6, "шесть"},
        {6.0, "шесть"},
        {VarFromMoney(Money::fromUnits(6)), "шесть"},
        {QStringLiteral(" 6 "), "шесть"},
        {5.7, nullptr},                                       // not rounded to 6
        {5.2, nullptr},
        {VarFromMoney(Money::fromRaw(57000)), nullptr},
        {QStringLiteral("5.7"), nullptr},
        {QStringLiteral("шесть"), nullptr},
        {1e300, nullptr},
        {std::numeric_limits<double>::quiet_NaN(), nullptr},
    };
    for (const Case& c : cases) {
        const QVariant v = l.ValueOfKey(c.key);
        if (c.found)
            EXPECT_EQ(v.toString(), QString::fromUtf8(c.found)) << qPrintable(c.key.toString());
        else
            EXPECT_TRUE(v.isNull()) << qPrintable(c.key.toString());
    }
}

} // namespace
