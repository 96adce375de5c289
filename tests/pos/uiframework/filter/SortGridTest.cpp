/*
 * Checks how a sort component reads a query's ORDER BY, keeps the current order and puts it on the
 * dataset as IndexFieldNames. The fixture wipes the stored order; the tests then bind a component
 * with SetDataSet, which settles on the default order or takes a stored one. From there the order
 * changes through SetSort, SetSortFromStr, or a dialog that FillDlg fills and ApplyDlg reads back.
 * Storage has to be attached before the binding, because the binding is what reads it.
 */
#include "FilterFixture.h"

#include "uiframework/filter/SortDlg.h"
#include "uiframework/filter/SortGrid.h"

#include "foundation/AppGlobals.h"
#include "foundation/db/DataSource.h"
#include "foundation/db/MemTable.h"
#include "foundation/forms/ProfileDlg.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

using namespace kel::pos;
using kel::pos::test::FilterFixture;

namespace {

// The sort component's key: its owners up to the window, without its own name.
const QString kSortKey = QStringLiteral("frmGoods\\frGrid");

class SortGridTest : public FilterFixture {
protected:
    void SetUp() override
    {
        glAppKey = QStringLiteral("POS");
        FilterFixture::SetUp();
        storage = new TFrmStorage(owner.get());
        storage->SetFormKey(QStringLiteral("TfrmSortTest"));
        // The dialog test writes an order under this key. A value left there by an earlier run
        // would be taken at the next binding in place of the query's own order.
        storage->DeleteSubKey(kSortKey);
        frame = new QObject(owner.get());
        frame->setObjectName(QStringLiteral("frGrid"));
    }

    // The frame owns the component, so tests don't delete it. Two calls in one test give two
    // components with the same parent and name, and so the same storage key; the dialog test uses
    // this to read back what the first one stored.
    TSortGrid* NewSort()
    {
        auto* s = new TSortGrid(frame);
        s->setObjectName(QStringLiteral("Sort"));
        s->SetStorage(storage);
        return s;
    }

    static QList<int> Order(TDataSet& ds)
    {
        QList<int> ids;
        for (ds.First(); !ds.Eof(); ds.Next())
            ids << ds.FBN(u"MED_ID")->AsInteger();
        return ids;
    }

    TFrmStorage* storage = nullptr;
    QObject* frame = nullptr;
};

TEST_F(SortGridTest, DefaultOrderComesFromOrderByPositionsAliasesAndTableNames)
{
    // def is the order in dataset field names. In the first row position 2 is the second selected
    // column, PRICE, and the alias before MED_NAME is dropped. In the third g.QTTY becomes Q, the
    // name it has in the result, and asc leaves no mark. In the fourth the upper() expression is
    // skipped, so just MED_ID remains.
    struct Case {
        const char* sql;
        const char* def;
    } cases[] = {
        {"select a.MED_ID, a.PRICE, a.MED_NAME from FLT_GOODS a order by 2 DESC, a.MED_NAME", "PRICE DESC;MED_NAME"},
        {"select MED_ID, MED_NAME from FLT_GOODS order by FLT_GOODS.MED_NAME desc nulls last", "MED_NAME DESC"},
        {"select g.MED_ID, g.QTTY as Q from FLT_GOODS g order by g.QTTY asc, 1", "Q;MED_ID"},
        {"select g.MED_ID from FLT_GOODS g order by upper(g.MED_NAME), MED_ID", "MED_ID"},
        {"select g.MED_ID from FLT_GOODS g", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        TIBCQueryEx* q = query(QStringLiteral("qrSort"), QString::fromLatin1(c.sql));
        q->Open();
        TSortGrid sort;
        sort.SetDataSet(q);
        ASSERT_TRUE(sort.DefSort());
        EXPECT_EQ(sort.DefSort()->AsString(), QString::fromLatin1(c.def));
        EXPECT_EQ(sort.CurrSort().AsString(), QString::fromLatin1(c.def));
        EXPECT_TRUE(q->IndexFieldNames().isEmpty());   // the rows already come in that order
        EXPECT_TRUE(sort.IsDefSort());
        delete q;
    }
}

TEST_F(SortGridTest, ClientSortIsSetOnlyWhenTheOrderDiffers)
{
    TSortGrid* sort = NewSort();
    int changes = 0;
    sort->OnChange = [&](TSortGrid&) { ++changes; };
    sort->SetDataSet(goods);
    EXPECT_EQ(sort->CurrSort().AsString(), QStringLiteral("MED_ID"));
    EXPECT_TRUE(goods->IndexFieldNames().isEmpty());
    EXPECT_EQ(changes, 2);

    // true asks for descending order. The hint shows the field's display label with ∨ for
    // descending and ∧ for ascending.
    sort->SetSort(QStringLiteral("PRICE"), true);
    EXPECT_EQ(goods->IndexFieldNames(), QStringLiteral("PRICE DESC"));
    EXPECT_EQ(Order(*goods).mid(0, 3), QList<int>({9, 4, 2}));
    EXPECT_FALSE(sort->IsDefSort());
    EXPECT_EQ(sort->SortHint(), QStringLiteral("Цена ∨"));

    sort->SetSort(QStringLiteral("NO_SUCH"), false);   // unknown: nothing
    EXPECT_EQ(goods->IndexFieldNames(), QStringLiteral("PRICE DESC"));

    // Both comma and semicolon separate fields, DESC is accepted in either case, and the unknown
    // nope is dropped with its direction while the rest still applies.
    sort->SetSortFromStr(QStringLiteral("QTTY, nope DESC; MED_NAME desc"));
    EXPECT_EQ(sort->CurrSort().AsString(), QStringLiteral("QTTY;MED_NAME DESC"));
    EXPECT_EQ(goods->IndexFieldNames(), QStringLiteral("QTTY;MED_NAME DESC"));
    EXPECT_EQ(sort->SortHint(), QStringLiteral("Кол-во ∧ Название ∨"));

    // Back to the query's own order: the client sort stays as the dataset has it, equal.
    sort->SetSortFromStr(QStringLiteral("MED_ID"));
    EXPECT_EQ(goods->IndexFieldNames(), QStringLiteral("MED_ID"));
    EXPECT_TRUE(sort->IsDefSort());

    // A fresh query ordered as asked: nothing set, unless KeepSort or DesignSort.
    TIBCQueryEx* q = query(QStringLiteral("qrKeep"), kGoodsSql);
    q->Open();
    TSortGrid plain;
    plain.SetDataSet(q);
    // The asked order equals the query's own and no client sort was set before, so the index stays
    // empty. Above, goods already had one and got MED_ID instead.
    plain.SetSortFromStr(QStringLiteral("MED_ID"));
    EXPECT_TRUE(q->IndexFieldNames().isEmpty());
    TIBCQueryEx* k = query(QStringLiteral("qrKeep2"), kGoodsSql);
    k->Open();
    TSortGrid keep;
    // Set before the binding, KeepSort makes SetDataSet write the index even for the default
    // order.
    keep.SetKeepSort(true);
    keep.SetDataSet(k);
    EXPECT_EQ(k->IndexFieldNames(), QStringLiteral("MED_ID"));
    TIBCQueryEx* d = query(QStringLiteral("qrDesign"), kGoodsSql);
    d->Open();
    TSortGrid design;
    // A design order replaces the default read from ORDER BY. It differs from the order of the
    // rows, so the binding has to set an index.
    design.SetDesignSort(QStringLiteral("MED_NAME DESC"));
    design.SetDataSet(d);
    EXPECT_EQ(design.DefSort()->AsString(), QStringLiteral("MED_NAME DESC"));
    EXPECT_EQ(d->IndexFieldNames(), QStringLiteral("MED_NAME DESC"));

    // Only queries are sorted.
    TMemTable t;
    t.AddField(QStringLiteral("A"), ftInteger);
    t.Open();
    TSortGrid mem;
    mem.SetDataSet(&t);
    // The order is ignored for a memory table. No timer is queued here to close a dialog, so
    // ExecDlg has to return false without opening one.
    mem.SetSort(QStringLiteral("A"), true);
    EXPECT_TRUE(t.IndexFieldNames().isEmpty());
    EXPECT_FALSE(mem.ExecDlg());
}

TEST_F(SortGridTest, DialogOffersFieldsBuildsTheOrderAndStoresOrResetsIt)
{
    goods->FBN(u"DISC")->SetDisplayLabel(QStringLiteral("Цена"));   // a label offered once
    goods->FBN(u"CODE")->SetDisplayLabel(QStringLiteral("Код товара"));   // invisible with its own label
    TSortGrid* sort = NewSort();
    sort->SetDataSet(goods);
    sort->SetSortFromStr(QStringLiteral("PRICE DESC"));

    TfrmSortDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Сортировка"));
    EXPECT_EQ(dlg.cbSaveSort->text(), QStringLiteral("Сохранить сортировку"));
    EXPECT_EQ(dlg.cbResetSort->toolTip(), QStringLiteral("Сбросит сортировку в значение по-умолчанию"));
    sort->FillDlg(dlg);
    // Field names in list order; a plus marks a checked row, which in SortCols means descending.
    auto names = [](TfrGridList* list) {
        QStringList out;
        list->ForEachItem([&](QObject* item, int, bool checked) {
            out << TfrmSortDlg::FieldOf(item) + (checked ? QStringLiteral("+") : QString());
        });
        return out;
    };
    // Sorted by label: Дата, Ид, Код, Код товара, Кол-во, Название, Производитель, Сумма, Флаг.
    EXPECT_EQ(names(dlg.AllCols), QStringList({QStringLiteral("DOC_DATE"), QStringLiteral("MED_ID"), QStringLiteral("CODE_NAME"),
                                               QStringLiteral("CODE"), QStringLiteral("QTTY"), QStringLiteral("MED_NAME"),
                                               QStringLiteral("PRODUCER"), QStringLiteral("SUMMA"), QStringLiteral("FLAG")}));
    EXPECT_EQ(names(dlg.SortCols), QStringList({QStringLiteral("PRICE+")}));
    EXPECT_TRUE(dlg.AllCols->Grid->isColumnHidden(0));
    EXPECT_FALSE(dlg.SortCols->Grid->verticalHeader()->isHidden());

    // Add Кол-во, then Название; drop Цена; Название descending.
    dlg.AllCols->dsItems->SetCurrentRow(4);
    // Rows count from zero: Дата 0, Ид 1, Код 2, Код товара 3, Кол-во 4. The added field leaves
    // this list, so the same number then points at Название.
    dlg.btnAdd->click();
    dlg.AllCols->dsItems->SetCurrentRow(4);   // Название moved up into the freed place
    dlg.btnAdd->click();
    EXPECT_EQ(names(dlg.SortCols), QStringList({QStringLiteral("PRICE+"), QStringLiteral("QTTY"), QStringLiteral("MED_NAME")}));
    dlg.SortCols->dsItems->SetCurrentRow(0);
    dlg.btnDelete->click();
    EXPECT_EQ(names(dlg.AllCols).size(), 8);
    EXPECT_TRUE(names(dlg.AllCols).contains(QStringLiteral("PRICE")));
    dlg.SortCols->dsItems->SetCurrentRow(1);
    dlg.SortCols->Items->Edit();
    dlg.SortCols->Items->FBN(u"Checked")->SetAsBoolean(true);
    dlg.SortCols->Items->Post();
    // Dragging row 2 by its number to the top.
    dlg.SortCols->Grid->verticalHeader()->moveSection(1, 0);
    EXPECT_EQ(names(dlg.SortCols), QStringList({QStringLiteral("MED_NAME+"), QStringLiteral("QTTY")}));

    dlg.cbSaveSort->setChecked(true);
    // The two boxes exclude each other and the last one ticked wins, so saving is what remains on
    // when ApplyDlg runs.
    dlg.cbResetSort->setChecked(true);
    EXPECT_FALSE(dlg.cbSaveSort->isChecked());
    dlg.cbSaveSort->setChecked(true);
    EXPECT_FALSE(dlg.cbResetSort->isChecked());
    sort->ApplyDlg(dlg);
    EXPECT_EQ(goods->IndexFieldNames(), QStringLiteral("MED_NAME DESC;QTTY"));
    EXPECT_EQ(storage->ReadStrKey(kSortKey, QStringLiteral("Sort")), QStringLiteral("MED_NAME DESC;QTTY"));

    // The next binding of the window's dataset takes the stored order.
    TIBCQueryEx* again = query(QStringLiteral("qrAgain"), kGoodsSql);
    again->Open();
    TSortGrid* next = NewSort();
    next->SetDataSet(again);
    EXPECT_EQ(again->IndexFieldNames(), QStringLiteral("MED_NAME DESC;QTTY"));
    EXPECT_EQ(Order(*again).mid(0, 2), QList<int>({5, 6}));   // "%" after the blank

    // Clear, then reset: the stored value goes and the default order is back.
    TfrmSortDlg reset;
    next->FillDlg(reset);
    reset.btnClear->click();
    EXPECT_TRUE(names(reset.SortCols).isEmpty());
    EXPECT_EQ(names(reset.AllCols).size(), 9);   // the fresh query: every column visible
    reset.cbResetSort->setChecked(true);
    next->ApplyDlg(reset);
    EXPECT_EQ(next->CurrSort().AsString(), QStringLiteral("MED_ID"));
    // The index is MED_ID and not empty, since this query already had a client sort to replace.
    EXPECT_EQ(again->IndexFieldNames(), QStringLiteral("MED_ID"));
    EXPECT_EQ(storage->ReadStrKey(kSortKey, QStringLiteral("Sort"), QStringLiteral("none")), QStringLiteral("none"));
}

TEST_F(SortGridTest, ExecDlgRunsModallyAndCancelChangesNothing)
{
    TSortGrid* sort = NewSort();
    sort->SetDataSet(goods);
    auto runDialog = [&](bool ok) {
        // Queued before ExecDlg, because that call blocks in the dialog's own event loop; the
        // timer fires inside it and ends the dialog.
        QTimer::singleShot(0, [ok] {
            auto* dlg = FindFormOfClass<TfrmSortDlg>();
            ASSERT_TRUE(dlg);
            // MED_ID is already in the sort, so the first row left by label is Дата, DOC_DATE.
            dlg->AllCols->dsItems->SetCurrentRow(0);
            dlg->btnAdd->click();
            dlg->SetModalResult(ok ? mrOk : mrCancel);
        });
        return sort->ExecDlg();
    };
    // The column is added in the dialog in both runs, so the unchanged order here shows that a
    // cancelled edit doesn't reach the component.
    EXPECT_FALSE(runDialog(false));
    EXPECT_EQ(sort->CurrSort().AsString(), QStringLiteral("MED_ID"));
    EXPECT_TRUE(runDialog(true));
    EXPECT_EQ(sort->CurrSort().AsString(), QStringLiteral("MED_ID;DOC_DATE"));
    EXPECT_EQ(goods->IndexFieldNames(), QStringLiteral("MED_ID;DOC_DATE"));
}

} // namespace
