/*
 * Checks that data sets, the item models laid over them and the grid columns stay in step, with
 * in-memory tables in all but one test. A test fills a small table, connects a model to it,
 * changes one side and reads the outcome on the other through fields, model indexes and signal
 * spies. Several models also run under QAbstractItemModelTester in Fatal mode, so a row change
 * announced wrongly or a bad parent index ends the run even where no expectation mentions it. The
 * data error handler is shared by the whole process, so the tests that watch it install it through
 * a scoped object.
 */
#include "DbFixture.h"

#include "foundation/db/DataSource.h"
#include "foundation/db/GridColumns.h"
#include "foundation/db/MemTable.h"
#include "foundation/db/TreeModels.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QLocale>
#include <QSignalSpy>
#include <QTableView>

using namespace kel;
using namespace kel::pos;
using kel::pos::test::DbFixture;

namespace {

// Counts what reaches the exception handler of data slots, and puts the default back.
struct HandlerSpy {
    int calls = 0;
    QString lastText;
    // The handler captures this, so the spy has to stay where it was built for as long as the
    // handler is installed; the destructor replaces the handler before the object goes away.
    HandlerSpy()
    {
        SetDataErrorHandler([this](std::exception_ptr e) {
            ++calls;
            try {
                // An exception_ptr cannot be looked into directly, so it is thrown again to reach
                // its text. The call is counted before that, whatever the exception turns out to
                // be.
                std::rethrow_exception(e);
            } catch (const std::exception& ex) {
                lastText = QString::fromUtf8(ex.what());
            }
        });
    }
    ~HandlerSpy() { SetDataErrorHandler({}); }
};

class RefusedMove : public DbFixture {};

// Leaving a row with an unposted edit posts it first. When that post fails the move must not
// happen, the edit must survive, and the failure must come out through the handler exactly once.
TEST_F(RefusedMove, AFailedPostKeepsTheDataSetAndTellsTheViewsItsRowAndReportsOnce)
{
    auto* q = query(QStringLiteral("qrGoods"), QStringLiteral("select g.ID, g.NAME, g.CODE, g.PRICE, g.QTTY, g.KIND_ID, g.FLAG "
                                                             "from DBTEST_GOODS g order by g.ID"));
    // Edits are posted through this procedure, which gives the server a chance to refuse one.
    q->SetUpdateProcName(QStringLiteral("PR_DBTEST_GOODS"));
    q->Open();
    TDataSource ds;
    ds.SetDataSet(q);
    // Connected after SetDataSet, so signals sent while the data set was being attached are not
    // recorded.
    QSignalSpy moved(&ds, &TDataSource::currentRowChanged);
    HandlerSpy handler;
    q->Edit();
    q->FBN(u"NAME")->SetAsString(QStringLiteral("FAIL"));   // the update procedure refuses this name
    // SetCurrentRow serves as a slot, and Qt does not support exceptions that escape from a slot
    // into its signal delivery. The error of the failed post therefore has to stay inside the
    // call.
    EXPECT_NO_THROW(ds.SetCurrentRow(2));
    EXPECT_EQ(handler.calls, 1);
    EXPECT_EQ(q->CurrentRow(), 0);
    EXPECT_EQ(q->State(), dsEdit);
    // ASSERT rather than EXPECT, because last() on an empty spy would be invalid.
    ASSERT_FALSE(moved.isEmpty());
    EXPECT_EQ(moved.last().at(0).toInt(), 0);   // the views go back to row 0
    // Once the edit is right the move goes through and nothing more is reported.
    q->FBN(u"NAME")->SetAsString(QStringLiteral("Анальгин 2"));
    // The data set is still in the edit begun above, so no second Edit() is needed: the corrected
    // name is posted and the cursor goes to row 2. The count stays at 1, and the handler's last
    // text is printed if it does not.
    ds.SetCurrentRow(2);
    EXPECT_EQ(handler.calls, 1) << handler.lastText.toStdString();
    EXPECT_EQ(q->CurrentRow(), 2);
}

// The model reports two kinds of failure by returning false and calling the handler: a value the
// field cannot take, in setData, and a post that is refused, in submit.
TEST(DataSlots, EditsThatFailReachTheHandlerNotTheCaller)
{
    TMemTable t;
    t.AddField(QStringLiteral("QTTY"), ftInteger);
    t.Open();
    t.AppendRecord({1});
    t.First();
    TDataSource ds;
    ds.SetDataSet(&t);
    HandlerSpy handler;
    // Starts as true so that the EXPECT_FALSE below proves that setData returned false, and did
    // not merely leave the variable untouched.
    bool ok = true;
    EXPECT_NO_THROW(ok = ds.setData(ds.index(0, 0), QStringLiteral("не число")));
    EXPECT_FALSE(ok);
    EXPECT_EQ(handler.calls, 1);
    // The value 5 suits the field, so this hook makes the post itself the step that fails.
    t.BeforePost = [](TDataSet&) { throw EDatabaseError(QStringLiteral("отказ")); };
    t.Edit();
    t.FBN(u"QTTY")->SetAsInteger(5);
    EXPECT_NO_THROW(ok = ds.submit());
    EXPECT_FALSE(ok);
    // One call for setData and one for submit: neither failure is reported twice.
    EXPECT_EQ(handler.calls, 2);
    EXPECT_TRUE(handler.lastText.contains(QStringLiteral("отказ")));
}

// ---------------------------------------------------------------- Russian order

TEST(RussianOrder, CaseInsensitiveCompareFollowsTheAlphabetWithYoAsYe)
{
    // The system's locale plays no part.
    QLocale::setDefault(QLocale::c());
    // Only the sign of the result is fixed here. In Unicode Ё (U+0401) comes before А and ё
    // (U+0451) after я, so comparing codes would put "ёлка" after "Яблоко". With ё taken as е,
    // "Ёж" against "ель" is decided by the second letter, ж before л, which gives -1.
    struct Case {
        const char16_t* a;
        const char16_t* b;
        int sign;
    } cases[] = {
        {u"ёлка", u"Яблоко", -1}, {u"ёлка", u"ЕЛКА", 0}, {u"Ёж", u"ель", -1}, {u"арбуз", u"Ёж", -1},
        {u"Жук", u"ёж", 1},       {u"abc", u"Абв", -1},  {u"ель", u"ЕЛЬ", 0}, {u"я", u"ЯЯ", -1},
    };
    for (const Case& c : cases) {
        const int r = VarCompare(QString::fromUtf16(c.a), QString::fromUtf16(c.b), true);
        // Reduces a result of any size to -1, 0 or 1 so it can be compared with the expected sign.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << QString::fromUtf16(c.a).toStdString() << " / "
                                             << QString::fromUtf16(c.b).toStdString();
    }
    // Case-sensitive stays the code order.
    EXPECT_GT(VarCompare(QStringLiteral("a"), QStringLiteral("B")), 0);
    // Taking ё as е belongs to the case-insensitive compare; here the two letters stay different.
    EXPECT_NE(VarCompare(QStringLiteral("ёлка"), QStringLiteral("елка")), 0);
}

// The sort by an index field must use the alphabet order too. Read with е for ё, the three middle
// names are еж, елка and ель: ж comes before л, then к before ь. By character codes "Ёж" would
// come first and "ёлка" last.
TEST(RussianOrder, ClientSortPutsYoWithYe)
{
    TMemTable t;
    t.AddField(QStringLiteral("NAME"), ftString, 20);
    t.Open();
    for (const char* n : {"Яблоко", "ёлка", "Ель", "арбуз", "Ёж", "Жасмин"})
        t.AppendRecord({QString::fromUtf8(n)});
    // Set after the rows are in, so this sorts existing rows rather than placing new ones.
    t.SetIndexFieldNames(QStringLiteral("NAME"));
    QStringList names;
    for (t.First(); !t.Eof(); t.Next())
        names << t.FBN(u"NAME")->AsString();
    EXPECT_EQ(names, (QStringList{QStringLiteral("арбуз"), QStringLiteral("Ёж"), QStringLiteral("ёлка"),
                                  QStringLiteral("Ель"), QStringLiteral("Жасмин"), QStringLiteral("Яблоко")}));
}

// ---------------------------------------------------------------- lookup editing

struct LookupTables : ::testing::Test {
    // The lookup field of goods refers to kinds. Members are destroyed in reverse order, so with
    // this declaration order goods goes first and never outlives the table it looks into.
    TMemTable kinds, goods;
    // Third field of goods, hence model column 2 in the read-only test.
    TField* kind = nullptr;
    void SetUp() override
    {
        kinds.AddField(QStringLiteral("KIND_ID"), ftInteger);
        kinds.AddField(QStringLiteral("KIND_NAME"), ftString, 30);
        kinds.Open();
        kinds.AppendRecord({1, QStringLiteral("Таблетки")});
        kinds.AppendRecord({2, QStringLiteral("Капли")});
        goods.AddField(QStringLiteral("NAME"), ftString, 30);
        goods.AddField(QStringLiteral("KIND_ID"), ftInteger);
        // Shows the KIND_NAME of the kinds row whose KIND_ID matches the one in the goods row.
        kind = goods.AddLookupField(QStringLiteral("KindName"), ftString, 30, &kinds, QStringLiteral("KIND_ID"),
                                    QStringLiteral("KIND_NAME"), QStringLiteral("KIND_ID"));
        goods.Open();
        // Two values for three fields: the lookup text is not stored but follows from the key, so
        // key 1 shows "Таблетки".
        goods.AppendRecord({QStringLiteral("Аспирин"), 1});
        goods.First();
    }
};

// Writing the lookup text searches the list backwards: "Капли" is found in the row with key 2, and
// 2 goes into KIND_ID. A text that is not listed throws and leaves the key alone, while clearing
// the lookup sets the key to null.
TEST_F(LookupTables, ALookupFieldWritesItsKeyField)
{
    EXPECT_TRUE(kind->CanModify());
    goods.Edit();
    kind->SetAsString(QStringLiteral("Капли"));
    EXPECT_EQ(goods.FBN(u"KIND_ID")->AsInteger(), 2);
    EXPECT_EQ(kind->AsString(), QStringLiteral("Капли"));
    EXPECT_THROW(kind->SetAsString(QStringLiteral("Мазь")), EDatabaseError);   // not in the list: key kept
    EXPECT_EQ(goods.FBN(u"KIND_ID")->AsInteger(), 2);
    kind->Clear();
    EXPECT_TRUE(goods.FBN(u"KIND_ID")->IsNull());
    // The null key has to survive the post as well, not just the edit buffer.
    goods.Post();
    EXPECT_TRUE(goods.FBN(u"KIND_ID")->IsNull());
}

// Since an edit of the lookup is really an edit of its key, locking the key must lock the lookup,
// both for the field itself and for the views that ask the model's flags.
TEST_F(LookupTables, AReadOnlyKeyFieldKeepsTheLookupReadOnly)
{
    goods.FBN(u"KIND_ID")->SetReadOnly(true);
    EXPECT_FALSE(kind->CanModify());
    TDataSource ds;
    ds.SetDataSet(&goods);
    EXPECT_FALSE(ds.flags(ds.index(0, 2)) & Qt::ItemIsEditable);
}

// ---------------------------------------------------------------- appending

TEST(MemTableAppend, EachAppendIsOneInsertedRowAtItsPlace)
{
    TMemTable t;
    t.AddField(QStringLiteral("N"), ftInteger);
    t.Open();
    TDataSource ds;
    ds.SetDataSet(&t);
    // Watches each insertion below and fails if the announced rows do not match the model's row
    // count.
    QAbstractItemModelTester tester(&ds, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(&ds, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&ds, &QAbstractItemModel::rowsInserted);
    t.AppendRecord({5});
    t.AppendRecord({1});
    EXPECT_EQ(t.RecNo(), 1);   // the first row became current and stays
    // The rows now stand as 1, 5. The spies are cleared after this, so that only the next append
    // is measured.
    t.SetIndexFieldNames(QStringLiteral("N"));
    resets.clear();
    inserted.clear();
    t.AppendRecord({3});
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(inserted.count(), 1);
    // Argument 1 of rowsInserted is the first new row, counted from 0.
    EXPECT_EQ(inserted.first().at(1).toInt(), 1);   // between 1 and 5
    t.SetFilter(QStringLiteral("N > 2"));
    t.SetFiltered(true);
    inserted.clear();
    t.AppendRecord({2});   // filtered out: stored, not shown
    EXPECT_EQ(inserted.count(), 0);
    // The filter leaves 5 and 3 visible; without it all four rows, 1, 2, 3 and 5, are back, which
    // proves that the hidden append was stored.
    EXPECT_EQ(t.RecordCount(), 2);
    t.SetFiltered(false);
    EXPECT_EQ(t.RecordCount(), 4);
}

// ---------------------------------------------------------------- the column layer

TEST(GridColumnLayer, ColumnsWithAndWithoutFieldsTitlesOrderAndFooters)
{
    TMemTable t;
    t.AddField(QStringLiteral("NAME"), ftString, 20)->SetDisplayLabel(QStringLiteral("Название"));
    t.AddField(QStringLiteral("PRICE"), ftBCD);
    t.AddField(QStringLiteral("QTTY"), ftInteger)->SetVisible(false);
    t.Open();
    // Money counts raw units of 1/10000, so 1255000 is 125.5. Together with the 100 of the next
    // row it gives the raw sum 2255000, or 225.5, expected in the footer.
    t.AppendRecord({QStringLiteral("Аспирин"), VarFromMoney(Money::fromRaw(1255000)), 2});
    t.AppendRecord({QStringLiteral("Но-шпа"), VarFromMoney(Money::fromUnits(100)), 3});
    TGridColumns cols;
    TDataSource ds;
    ds.SetDataSet(&t);
    ds.SetColumns(&cols);
    QAbstractItemModelTester tester(&ds, QAbstractItemModelTester::FailureReportingMode::Fatal);
    cols.RebuildFromFields(&t);
    ASSERT_EQ(ds.columnCount(), 3);
    EXPECT_FALSE(cols.Items(2)->Visible());   // as its field
    // A column has two numbers: Index() is its place on screen, ID() its section in the model.
    // Inserting at place 0 moves NAME to place 1, while model indexes go on using ID().
    TGridColumn* image = cols.Insert(0);       // a column without a field
    ASSERT_EQ(ds.columnCount(), 4);
    EXPECT_EQ(image->Index(), 0);
    EXPECT_EQ(cols.ColumnByField(QStringLiteral("NAME"))->Index(), 1);
    EXPECT_FALSE(ds.data(ds.index(0, image->ID())).isValid());
    TGridColumn* price = cols.ColumnByField(QStringLiteral("PRICE"));
    // The bar in a title becomes a line break in the header text. The header's UserRole still
    // gives the field name, so a column can be identified whatever its title says.
    price->SetTitle(QStringLiteral("Цена|с НДС"));
    EXPECT_EQ(ds.headerData(price->ID(), Qt::Horizontal).toString(), QStringLiteral("Цена\nс НДС"));
    EXPECT_EQ(ds.headerData(price->ID(), Qt::Horizontal, Qt::UserRole).toString(), QStringLiteral("PRICE"));
    EXPECT_EQ(ds.FieldAt(price->ID()), t.FBN(u"PRICE"));
    // The hook gets the text already formatted and may change it in place; the result for row 1 is
    // "#1" followed by the usual display text.
    price->OnGetCellText = [](TGridColumn&, int row, QString& text) { text = u'#' + QString::number(row) + text; };
    EXPECT_EQ(ds.data(ds.index(1, price->ID())).toString(), QStringLiteral("#1") + t.DisplayTextAt(1, t.FBN(u"PRICE")));
    // Places and visibility with a header: the header and the columns agree both ways.
    QTableView view;
    // The model is set first so that the header already has its sections when the columns attach
    // to it.
    view.setModel(&ds);
    cols.Attach(view.horizontalHeader());
    price->SetIndex(0);
    EXPECT_EQ(view.horizontalHeader()->visualIndex(price->ID()), 0);
    // The opposite direction: the section is moved in the header, as a user's drag would do, and
    // the columns must take over the new places, pushing price from 0 to 1.
    view.horizontalHeader()->moveSection(view.horizontalHeader()->visualIndex(image->ID()), 0);
    EXPECT_EQ(image->Index(), 0);
    EXPECT_EQ(price->Index(), 1);
    price->SetWidth(123);
    EXPECT_EQ(view.horizontalHeader()->sectionSize(price->ID()), 123);
    // A reset of the rows keeps the columns' places.
    t.SetIndexFieldNames(QStringLiteral("NAME DESC"));
    cols.ApplyToHeader();
    EXPECT_EQ(image->Index(), 0);
    // Footers.
    price->SetFooterType(fvtSum);
    cols.ColumnByField(QStringLiteral("NAME"))->SetFooterType(fvtCount);
    cols.RecalcFooters();
    EXPECT_EQ(price->FooterValue(), t.FBN(u"PRICE")->FormatValue(VarFromMoney(Money::fromRaw(2255000)), true));
    EXPECT_EQ(cols.ColumnByField(QStringLiteral("NAME"))->FooterValue(), QStringLiteral("2"));
}

} // namespace

// ---------------------------------------------------------------- grouped and tree models

namespace {

// Top-level rows are the distinct CAT values and their children are the data set's rows. Поля
// holds rows 0 and 2, Свойства row 1, and the null value forms a group of its own with an empty
// caption.
TEST(TreeModels, RowsGroupedByAColumnFollowTheDataSet)
{
    TMemTable t;
    t.AddField(QStringLiteral("CAT"), ftString, 20);
    t.AddField(QStringLiteral("NAME"), ftString, 20);
    t.Open();
    t.AppendRecord({QStringLiteral("Поля"), QStringLiteral("Цена")});
    t.AppendRecord({QStringLiteral("Свойства"), QStringLiteral("Холод")});
    t.AppendRecord({QStringLiteral("Поля"), QStringLiteral("Название")});
    t.AppendRecord({QVariant(), QStringLiteral("Прочее")});
    TGroupModel m;
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    m.SetGroupField(QStringLiteral("CAT"));
    m.SetDataSet(&t);
    ASSERT_EQ(m.rowCount(), 3);   // in the order the values first come
    EXPECT_EQ(m.data(m.index(0, 0)).toString(), QStringLiteral("Поля"));
    EXPECT_EQ(m.data(m.index(1, 0)).toString(), QStringLiteral("Свойства"));
    EXPECT_EQ(m.data(m.index(2, 0)).toString(), QString());
    const QModelIndex fields = m.index(0, 0);
    ASSERT_EQ(m.rowCount(fields), 2);
    EXPECT_EQ(m.data(m.index(1, 1, fields)).toString(), QStringLiteral("Название"));
    // DataSetRow leads from a child back to its row in the data set and gives -1 for a group,
    // which has none; IndexOfRow goes the other way.
    EXPECT_EQ(m.DataSetRow(m.index(1, 1, fields)), 2);
    EXPECT_EQ(m.DataSetRow(fields), -1);
    EXPECT_EQ(m.parent(m.IndexOfRow(2)), fields);
    t.AppendRecord({QStringLiteral("Свойства"), QStringLiteral("Рецепт")});
    EXPECT_EQ(m.rowCount(m.index(1, 0)), 2);
    // By NAME the order becomes Название, Прочее, Рецепт, Холод, Цена, so Поля is still met first
    // but its children change places. The indexes are fetched anew because a plain QModelIndex is
    // not kept valid across such a change.
    t.SetIndexFieldNames(QStringLiteral("NAME"));
    EXPECT_EQ(m.data(m.index(0, 1, m.index(0, 0))).toString(), QStringLiteral("Название"));
}

// Each row hangs under the row whose ID equals its PARENT_ID. Rows 6 and 7 name each other as
// parent, so neither is reachable from a true root; one of them must be shown at the top with the
// other as its childless child, or both would vanish or nest forever.
TEST(TreeModels, ATreeByNodeAndParentWithMissingParentsAsRootsAndLoopsCut)
{
    TMemTable t;
    t.AddField(QStringLiteral("ID"), ftInteger);
    t.AddField(QStringLiteral("PARENT_ID"), ftInteger);
    t.AddField(QStringLiteral("NAME"), ftString, 20);
    t.Open();
    t.AppendRecord({1, QVariant(), QStringLiteral("Формы")});
    t.AppendRecord({2, 1, QStringLiteral("Чеки")});
    t.AppendRecord({3, 1, QStringLiteral("Накладные")});
    t.AppendRecord({4, 2, QStringLiteral("Возвраты")});
    t.AppendRecord({5, 99, QStringLiteral("Сироты")});   // parent not there: a root
    t.AppendRecord({6, 7, QStringLiteral("Петля А")});
    t.AppendRecord({7, 6, QStringLiteral("Петля Б")});
    TTreeModel m;
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
    m.SetKeys(QStringLiteral("ID"), QStringLiteral("PARENT_ID"));
    m.SetDataSet(&t);
    ASSERT_EQ(m.rowCount(), 3);   // Формы, Сироты and one row of the loop
    EXPECT_EQ(m.data(m.index(0, 2)).toString(), QStringLiteral("Формы"));
    EXPECT_EQ(m.data(m.index(1, 2)).toString(), QStringLiteral("Сироты"));
    const QModelIndex root = m.index(0, 0);
    ASSERT_EQ(m.rowCount(root), 2);
    const QModelIndex checks = m.index(0, 0, root);
    ASSERT_EQ(m.rowCount(checks), 1);
    EXPECT_EQ(m.data(m.index(0, 2, checks)).toString(), QStringLiteral("Возвраты"));
    // Data set row 3 is the one with ID 4, whose parent has ID 2.
    EXPECT_EQ(m.parent(m.IndexOfRow(3)), checks);
    const QModelIndex loop = m.index(2, 0);
    EXPECT_EQ(m.rowCount(loop), 1);
    EXPECT_EQ(m.rowCount(m.index(0, 0, loop)), 0);
    // Deleting 7 leaves 6 with a parent that is not there, and deleting 6 removes the rest of the
    // loop. Only Формы and Сироты remain at the top.
    t.Last();
    t.Delete();
    t.Last();
    t.Delete();
    EXPECT_EQ(m.rowCount(), 2);
}

} // namespace
