// "Колонки таблицы": which columns a grid shows and in what order.
#include "uiframework/grid/ColumnsDlg.h"
#include "GridFrameHost.h"

#include "foundation/db/MemTable.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

namespace kel::pos::test {
namespace {

// Each test starts with a bound grid of seven field columns, six visible and KIND hidden, and a
// dialog already loaded from it.
class ColumnsDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        h.ds->Close();
        for (const char* f : {"CODE", "VENDOR", "KIND"})
            h.ds->AddField(QString::fromLatin1(f), ftString, 20);
        h.ds->FBN(u"CODE")->SetDisplayLabel(QStringLiteral("Штрихкод"));
        h.ds->FBN(u"VENDOR")->SetDisplayLabel(QStringLiteral("Производитель"));
        h.ds->FBN(u"KIND")->SetDisplayLabel(QStringLiteral("Вид"));
        // Visibility and labels are set before the grid is bound, as its columns come from the
        // fields. The hidden KIND gives the tests a column that is in the full list but not yet
        // chosen.
        h.ds->FBN(u"KIND")->SetVisible(false);
        h.ds->Open();
        h.Add(1, QStringLiteral("Аспирин"));
        h.Bind();
        // Visible in this order: Код, Название, Примечание, Цена, Штрихкод, Производитель.
        dlg = std::make_unique<TfrmColumnsDlg>();
        dlg->LoadColumns(h.fr->Grid);
    }
    QStringList Names(const std::vector<TGridColumn*>& cols) const
    {
        QStringList s;
        for (TGridColumn* c : cols)
            s << c->FieldName();
        return s;
    }
    // Returns void because a fatal ASSERT leaves the function with a plain return.
    void MakeAllCurrent(const QString& title)
    {
        ASSERT_TRUE(dlg->frAll->Items->Locate(QStringLiteral("Name"), title));
    }
    // Declared before the dialog, so it is destroyed after it and the grid outlives the dialog
    // that lists its columns.
    GridFrameHost h;
    std::unique_ptr<TfrmColumnsDlg> dlg;
};

TEST_F(ColumnsDlgTest, ListsEveryFieldColumnAndTheVisibleOnesInGridOrder)
{
    EXPECT_EQ(dlg->frAll->Items->RecordCount(), 7);
    EXPECT_EQ(dlg->frAll->Items->RecNo(), 1);
    EXPECT_EQ(dlg->frAll->Items->FBN(u"Name")->AsString(), QStringLiteral("Вид"));   // sorted by name
    EXPECT_EQ(Names(dlg->VisibleColumns()),
              (QStringList{"MED_ID", "NAME", "NOTE", "PRICE", "CODE", "VENDOR"}));
    EXPECT_EQ(dlg->frVisible->Items->RecNo(), 6);   // the last row is current
    EXPECT_TRUE(dlg->IsChosen(h.Column("NAME")));
    EXPECT_FALSE(dlg->IsChosen(h.Column("KIND")));
}

TEST_F(ColumnsDlgTest, AddedColumnGoesRightAfterTheCurrentRow)
{
    // RecNo counts from one and the resulting vector from zero, so the place after row 3 is index
    // 3, and the place after the last row, 6, is index 6. With an empty list the column becomes
    // the first.
    struct Case {
        int currentRow;   // 0: the list is empty
        int expectedPlace;
    };
    for (const Case& c : {Case{3, 3}, Case{1, 1}, Case{6, 6}, Case{0, 0}}) {
        SCOPED_TRACE(c.currentRow);
        // Loading again restores the six visible columns, so a KIND added by the previous case
        // doesn't carry over.
        dlg->LoadColumns(h.fr->Grid);
        if (c.currentRow)
            dlg->frVisible->Items->SetRecNo(c.currentRow);
        else
            dlg->btnClear->click();
        MakeAllCurrent(QStringLiteral("Вид"));
        dlg->btnAdd->click();
        const std::vector<TGridColumn*> cols = dlg->VisibleColumns();
        ASSERT_GT(int(cols.size()), c.expectedPlace);
        EXPECT_EQ(cols[std::size_t(c.expectedPlace)]->FieldName(), QStringLiteral("KIND"));
        EXPECT_TRUE(dlg->IsChosen(h.Column("KIND")));
        // A column already chosen is not added twice.
        dlg->btnAdd->click();
        EXPECT_EQ(std::count(cols.begin(), cols.end(), h.Column("KIND")), 1);
        EXPECT_EQ(dlg->VisibleColumns().size(), cols.size());
    }
}

TEST_F(ColumnsDlgTest, OkShowsExactlyTheChosenColumnsInListOrder)
{
    dlg->frVisible->Items->SetRecNo(1);
    dlg->btnDelete->click();                  // Код leaves
    // Without Код the list begins Название, Примечание, Цена, so two steps up from row 3 make
    // PRICE the first column.
    dlg->frVisible->Items->SetRecNo(3);       // Цена
    dlg->frVisible->MoveCurrent(-1);          // to the top
    dlg->frVisible->MoveCurrent(-1);
    dlg->ApplyColumns();
    QStringList shown;
    for (TGridColumn* c : h.fr->Grid->Columns().VisibleInOrder())
        shown << c->FieldName();
    EXPECT_EQ(shown, (QStringList{"PRICE", "NAME", "NOTE", "CODE", "VENDOR"}));
    EXPECT_FALSE(h.Column("MED_ID")->Visible());
    EXPECT_EQ(h.Column("PRICE")->Index(), 0);
}

TEST_F(ColumnsDlgTest, EmptyVisibleListHidesEveryFieldColumn)
{
    dlg->btnClear->click();
    EXPECT_TRUE(dlg->VisibleColumns().empty());
    EXPECT_FALSE(dlg->IsChosen(h.Column("NAME")));
    dlg->ApplyColumns();
    // InPlaceOrder is walked here because VisibleInOrder would leave out the hidden columns being
    // checked. Columns without a field are outside this rule.
    for (TGridColumn* c : h.fr->Grid->Columns().InPlaceOrder()) {
        if (!c->FieldName().isEmpty()) {
            EXPECT_FALSE(c->Visible()) << c->FieldName().toStdString();
        }
    }
}

TEST_F(ColumnsDlgTest, KeysAndDoubleClicksMoveColumnsBetweenTheLists)
{
    MakeAllCurrent(QStringLiteral("Вид"));
    // The events go straight to the grids, so neither focus nor a shown dialog is needed. Right in
    // the full list adds its current column and Left in the visible list removes one, so six plus
    // one minus one gives six again.
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(dlg->frAll->Grid, &right);
    EXPECT_TRUE(dlg->IsChosen(h.Column("KIND")));
    ASSERT_TRUE(dlg->frVisible->Items->Locate(QStringLiteral("Name"), QStringLiteral("Название")));
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QApplication::sendEvent(dlg->frVisible->Grid, &left);
    EXPECT_FALSE(dlg->IsChosen(h.Column("NAME")));
    EXPECT_EQ(dlg->VisibleColumns().size(), 6u);
}

TEST_F(ColumnsDlgTest, DraggedRowNumberMovesItsColumn)
{
    // A moved number is taken as a request to move the record: the rows are reordered and the
    // header section goes back to its own place.
    QHeaderView* numbers = dlg->frVisible->Grid->verticalHeader();
    numbers->moveSection(4, 1);   // Штрихкод, fifth, dragged to the second place
    EXPECT_EQ(Names(dlg->VisibleColumns()), (QStringList{"MED_ID", "CODE", "NAME", "NOTE", "PRICE", "VENDOR"}));
    EXPECT_EQ(numbers->visualIndex(4), 4);   // the numbers themselves stay in order
}

TEST_F(ColumnsDlgTest, LeftListTakesHalfOfTheWidthBesideTheButtons)
{
    dlg->show();
    // Two widths show that the split follows a resize. processEvents lets the layout settle before
    // measuring, and 2 pixels allow for rounding.
    for (int width : {500, 900}) {
        dlg->resize(width, 400);
        QApplication::processEvents();
        EXPECT_NEAR(dlg->plLeft->width(), dlg->plRight->width(), 2);
        EXPECT_LT(dlg->plLeft->geometry().right(), dlg->plBar->geometry().left());
    }
    dlg->hide();
}

TEST_F(ColumnsDlgTest, ColumnsBuiltAnewWhileTheDialogIsOpenAreStillTheOnesChosen)
{
    dlg->frVisible->Items->SetRecNo(1);
    MakeAllCurrent(QStringLiteral("Вид"));
    dlg->btnAdd->click();
    // Column pointers taken before this call no longer belong to the grid. The choice made earlier
    // has to be carried over to the new objects, with KIND still after row 1.
    h.fr->Grid->RebuildColumns();   // the rows were reset: new column objects
    dlg->ApplyColumns();
    QStringList shown;
    for (TGridColumn* c : h.fr->Grid->Columns().VisibleInOrder())
        shown << c->FieldName();
    EXPECT_EQ(shown, (QStringList{"MED_ID", "KIND", "NAME", "NOTE", "PRICE", "CODE", "VENDOR"}));
}

TEST_F(ColumnsDlgTest, FrameActionSavesTheLayoutOnOk)
{
    // With the fixture's own dialog gone, the search below can find just the one the action opens.
    dlg.reset();
    // The dialog is modal: a queued call presses its buttons once it is up.
    QTimer::singleShot(0, [] {
        // qobject_cast gives null when no modal widget is active or it is of another class; then a
        // visible top-level dialog is looked for.
        auto* d = qobject_cast<TfrmColumnsDlg*>(QApplication::activeModalWidget());
        if (!d) {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* c = qobject_cast<TfrmColumnsDlg*>(w); c && c->isVisible())
                    d = c;
            }
        }
        ASSERT_NE(d, nullptr);
        d->btnClear->click();
        ASSERT_TRUE(d->frAll->Items->Locate(QStringLiteral("Name"), QStringLiteral("Цена")));
        d->btnAdd->click();
        d->btnOk->click();
    });
    h.fr->actColumnSet->trigger();
    QStringList shown;
    for (TGridColumn* c : h.fr->Grid->Columns().VisibleInOrder())
        if (!c->FieldName().isEmpty())
            shown << c->FieldName();
    EXPECT_EQ(shown, QStringList{"PRICE"});
}

} // namespace
} // namespace kel::pos::test
