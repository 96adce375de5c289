/*
 * Runs TDataSource as a Qt item model over a data set and checks that the two stay in step: rows,
 * texts and the cursor flow from the set to the model, edits and row selection flow back. The
 * Model tests share a three-record memory table, while the last test uses a database query with a
 * lookup and a calculated field. Both setups attach a QAbstractItemModelTester, so a wrong model
 * signal aborts the run even where no expectation looks at it.
 */
#include "DbFixture.h"

#include "foundation/db/DataSource.h"
#include "foundation/db/MemTable.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QSignalSpy>
#include <QTableView>

using namespace kel;
using namespace kel::pos;
using kel::pos::test::DbFixture;

namespace {

// Members are destroyed in reverse order, so the tester goes before the model it watches and the
// model before its table; keep this declaration order.
struct Model : ::testing::Test {
    TMemTable t;
    TDataSource ds;
    std::unique_ptr<QAbstractItemModelTester> tester;

    void SetUp() override
    {
        t.AddField(QStringLiteral("ID"), ftInteger);
        t.AddField(QStringLiteral("NAME"), ftString, 20)->SetDisplayLabel(QStringLiteral("Название"));
        t.AddField(QStringLiteral("PRICE"), ftBCD)->SetDisplayFormat(QStringLiteral("#,##0.00"));
        t.AddField(QStringLiteral("PAID"), ftBoolean);
        t.Open();
        t.AppendRecord({1, QStringLiteral("Анальгин"), VarFromMoney(Money::fromUnits(1250)), true});
        t.AppendRecord({2, QStringLiteral("Аспирин"), VarFromMoney(Money::fromRaw(55000)), false});
        t.AppendRecord({3, QStringLiteral("Называн"), QVariant(), QVariant()});
        // Starts the cursor on row 0, so that a later Last() is a real move with a signal to
        // record.
        t.First();
        ds.SetDataSet(&t);
        tester = std::make_unique<QAbstractItemModelTester>(&ds, QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
};

TEST_F(Model, ShowsRowsFieldsLabelsAndDisplayTexts)
{
    EXPECT_EQ(ds.rowCount(), 3);
    EXPECT_EQ(ds.columnCount(), 4);
    EXPECT_EQ(ds.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Название"));
    // Display texts group with a non-breaking space and use a decimal comma, so 1250 units become
    // 1 250,00.
    EXPECT_EQ(ds.data(ds.index(0, 2)).toString(), QStringLiteral("1\u00a0250,00"));
    EXPECT_EQ(ds.data(ds.index(1, 1)).toString(), QStringLiteral("Аспирин"));
    EXPECT_EQ(ds.data(ds.index(0, 3), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    EXPECT_EQ(ds.data(ds.index(2, 2)).toString(), QString());
    EXPECT_EQ(ds.data(ds.index(1, 2), TDataSource::ValueRole).value<Money>(), Money::fromRaw(55000));
    EXPECT_TRUE(ds.data(ds.index(0, 2), Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight);
    EXPECT_EQ(ds.FieldAt(1), t.FBN(u"NAME"));
    EXPECT_EQ(ds.ColumnOf(t.FBN(u"PAID")), 3);
}

TEST_F(Model, FollowsInsertsDeletesFiltersSortsAndTheCursor)
{
    QSignalSpy moved(&ds, &TDataSource::currentRowChanged);
    t.Last();
    ASSERT_FALSE(moved.isEmpty());
    // The signal carries the zero-based row, so the third record is 2.
    EXPECT_EQ(moved.last().at(0).toInt(), 2);
    EXPECT_EQ(ds.CurrentRow(), 2);
    ds.SetCurrentRow(0);
    EXPECT_EQ(t.FBN(u"ID")->AsInteger(), 1);

    t.Append();
    // The new record counts as a row before it is posted.
    EXPECT_EQ(ds.rowCount(), 4);
    t.FBN(u"ID")->SetAsInteger(4);
    t.FBN(u"NAME")->SetAsString(QStringLiteral("Б"));
    t.Post();
    t.SetIndexFieldNames(QStringLiteral("NAME"));
    // Sorted by name the order is Анальгин, Аспирин, Б, Называн, which puts the new record at row
    // 2.
    EXPECT_EQ(ds.data(ds.index(2, 1)).toString(), QStringLiteral("Б"));
    t.Edit();
    t.FBN(u"NAME")->SetAsString(QStringLiteral("Я"));
    t.Post();   // moves to the end of the order
    EXPECT_EQ(ds.data(ds.index(3, 1)).toString(), QStringLiteral("Я"));
    // Deletes the record just renamed, since the cursor followed it to its new place. IDs 1 to 3
    // remain, and the filter then leaves two.
    t.Delete();
    EXPECT_EQ(ds.rowCount(), 3);
    t.SetFilter(QStringLiteral("ID > 1"));
    t.SetFiltered(true);
    EXPECT_EQ(ds.rowCount(), 2);
    t.Close();
    EXPECT_EQ(ds.rowCount(), 0);
    t.Open();
    // Closing dropped the records of the memory table, so reopening brings none back.
    EXPECT_EQ(ds.rowCount(), 0);
}

TEST_F(Model, EditsGoThroughTheFieldsTextAndPostOnSubmit)
{
    ASSERT_TRUE(ds.flags(ds.index(0, 1)) & Qt::ItemIsEditable);
    // Writing to row 1 moves the cursor there from row 0 and opens the edit; RecNo counts from 1,
    // hence 2.
    EXPECT_TRUE(ds.setData(ds.index(1, 2), QStringLiteral("1 234,5")));
    EXPECT_EQ(t.State(), dsEdit);
    EXPECT_EQ(t.RecNo(), 2);
    // A second cell of the same row joins the edit already open, and submit() posts both values
    // together.
    EXPECT_TRUE(ds.setData(ds.index(1, 3), int(Qt::Checked), Qt::CheckStateRole));
    EXPECT_TRUE(ds.submit());
    EXPECT_EQ(t.State(), dsBrowse);
    EXPECT_EQ(t.FBN(u"PRICE")->AsMoney(), Money::fromRaw(12345000));
    EXPECT_TRUE(t.FBN(u"PAID")->AsBoolean());
    t.SetReadOnly(true);
    EXPECT_FALSE(ds.flags(ds.index(0, 1)) & Qt::ItemIsEditable);
    EXPECT_FALSE(ds.setData(ds.index(0, 1), QStringLiteral("x")));
}

TEST_F(Model, HoldsStillWhileControlsAreDisabledAndResetsOnceAfter)
{
    QSignalSpy resets(&ds, &QAbstractItemModel::modelReset);
    // Three records plus one insert less two deletes give 2, but the model keeps reporting 3 until
    // EnableControls(), which sends one reset in place of separate row signals.
    t.DisableControls();
    t.Append();
    t.FBN(u"ID")->SetAsInteger(9);
    t.Post();
    t.First();
    t.Delete();
    t.Delete();
    EXPECT_EQ(ds.rowCount(), 3);   // frozen
    EXPECT_EQ(resets.count(), 0);
    t.EnableControls();
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(ds.rowCount(), 2);
}

TEST_F(Model, ATableViewBindsUnderTheOffscreenPlatform)
{
    QTableView view;
    view.setModel(&ds);
    view.resize(400, 200);
    view.show();
    QApplication::processEvents();
    EXPECT_EQ(view.model()->rowCount(), 3);
    t.Append();
    t.FBN(u"NAME")->SetAsString(QStringLiteral("Новый"));
    t.Post();
    QApplication::processEvents();
    EXPECT_EQ(view.model()->rowCount(), 4);
    EXPECT_EQ(view.model()->data(view.model()->index(3, 1)).toString(), QStringLiteral("Новый"));
}

class ModelOverQuery : public DbFixture {};

TEST_F(ModelOverQuery, AQueryWithLookupAndCalculatedFieldsPassesTheModelTester)
{
    auto* kinds = query(QStringLiteral("qrKinds"), QStringLiteral("select * from DBTEST_KIND"));
    kinds->Open();
    auto* q = query(QStringLiteral("qrGoods"), QStringLiteral("select g.ID, g.NAME, g.CODE, g.PRICE, g.QTTY, g.KIND_ID, g.FLAG "
                                                             "from DBTEST_GOODS g order by g.ID"));
    q->AddLookupField(QStringLiteral("KindName"), ftString, 30, kinds, QStringLiteral("KIND_ID"),
                      QStringLiteral("KIND_NAME"), QStringLiteral("KIND_ID"));
    q->AddCalcField(QStringLiteral("Doubled"), ftBCD);
    q->OnCalcFields = [](TDataSet& d) { d.FBN(u"Doubled")->SetAsMoney(d.FBN(u"PRICE")->AsMoney() * 2); };
    q->SetUpdateProcName(QStringLiteral("PR_DBTEST_GOODS"));
    TDataSource ds;
    // The model is attached while the query is closed, so the tester also follows the change from
    // no rows to five.
    ds.SetDataSet(q);
    QAbstractItemModelTester tester(&ds, QAbstractItemModelTester::FailureReportingMode::Fatal);
    q->Open();
    ASSERT_EQ(ds.rowCount(), 5);
    // Seven selected columns plus KindName at index 7 and Doubled at index 8.
    EXPECT_EQ(ds.columnCount(), 9);
    EXPECT_EQ(ds.data(ds.index(2, 7)).toString(), QStringLiteral("Капли"));
    EXPECT_EQ(ds.data(ds.index(4, 7)).toString(), QString());   // kind 9 is not in the list
    EXPECT_EQ(ds.data(ds.index(0, 8), TDataSource::ValueRole).value<Money>(), Money::fromUnits(25));
    EXPECT_EQ(ds.data(ds.index(0, 6), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    EXPECT_TRUE(ds.flags(ds.index(0, 7)) & Qt::ItemIsEditable);   // edited through its key field
    // An edit through the model posts through the update procedure.
    EXPECT_TRUE(ds.setData(ds.index(1, 3), QStringLiteral("10,00")));
    ds.submit();
    EXPECT_EQ(VarToMoney(scalar(QStringLiteral("select PRICE from DBTEST_GOODS where ID = 2"))), Money::fromUnits(10));
    // The calculated field follows the posted price: 10 doubled is 20.
    EXPECT_EQ(ds.data(ds.index(1, 8), TDataSource::ValueRole).value<Money>(), Money::fromUnits(20));
    q->Refresh();
    EXPECT_EQ(ds.rowCount(), 5);
}

} // namespace
