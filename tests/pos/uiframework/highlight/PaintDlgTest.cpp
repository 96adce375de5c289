/*
 * Runs the highlight rule dialog against a small in-memory table and checks both what it shows and
 * what it leaves in the grid. Most tests open it through the grid's own Customize: a body
 * registered beforehand acts on the shown dialog and closes it, after which the grid's rules can
 * be read back. Where a test needs rule lists or data of its own, it builds the dialog directly
 * and calls Init. Rows come in a fixed order, top rules, database rules, then the user's rules,
 * and just the last group can be edited, moved or deleted. Message boxes go to a hook that records
 * them and returns a preset answer.
 */
#include "ModalDriver.h"

#include "uiframework/highlight/ExprItem.h"
#include "uiframework/highlight/PaintDlg.h"
#include "uiframework/highlight/PaintGrid.h"
#include "uiframework/highlight/SynAnyFieldHighlighter.h"

#include "foundation/AppGlobals.h"
#include "foundation/db/MemTable.h"
#include "foundation/forms/FrmStorage.h"
#include "foundation/forms/MixFuncWin.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QComboBox>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QToolButton>
#include <gtest/gtest.h>

#include <ostream>

// Declared outside the namespaces, so its Qt class name is plain "TfrmPaintDlgHost", the same text
// SetUp gives the storage as form key. Q_OBJECT in a .cpp file is also why the .moc is included at
// the end.
class TfrmPaintDlgHost : public QWidget {
    Q_OBJECT
};

namespace kel::pos::test {
namespace {

// One message box request as the hook received it, kept so that a test can check the text, buttons
// and default afterwards.
struct Message {
    QMessageBox::Icon icon;
    QString text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
};

// Gives each test a grid with one top rule, two default user rules, a three-field table and three
// images. In the dialog these are rows 0, 1 and 2, and the row numbers in the tests below rest on
// that.
class PaintDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        glAppKey = QStringLiteral("POS");
        // The same name as the storage subkey cleared below.
        frame->setObjectName(QStringLiteral("frGrid"));
        grid = new TPaintGrid(frame);
        ds = new TMemTable(form.get());
        ds->AddField(QStringLiteral("PRICE"), ftFloat)->SetDisplayLabel(QStringLiteral("Цена"));
        ds->AddField(QStringLiteral("NAME"), ftString, 60)->SetDisplayLabel(QStringLiteral("Название"));
        ds->AddField(QStringLiteral("FLAG"), ftBoolean)->SetDisplayLabel(QStringLiteral("Флаг"));
        ds->Open();
        ds->AppendRecord({150.0, QStringLiteral("Аспирин"), true});
        ds->First();
        storage.SetFormKey(QStringLiteral("TfrmPaintDlgHost"));
        // Drops rules that an earlier run may have stored, so the grid starts from its defaults.
        // The reset test relies on this subkey being absent until something is saved.
        storage.DeleteSubKey(QStringLiteral("frGrid"));
        grid->SetStorage(&storage);
        // Empty icons are enough, since the tests look at image indexes alone: three images give
        // the picks 0, 1 and 2.
        grid->SetImages(std::make_shared<QList<QIcon>>(QList<QIcon>{QIcon(), QIcon(), QIcon()}));
        grid->OnPopulateTopItems = [](TPaintGrid& g, TPaintItemList& items) {
            auto top = TEventItem::CreateDef(&g, QStringLiteral("Дефектура"), QStringLiteral("DEF"));
            top->SetBackColor(clRed);
            items.Add(std::move(top));
        };
        // The user rules in force while nothing is stored, and the ones a reset brings back.
        grid->OnPopulateDefItems = [](TPaintGrid& g, TPaintItemList& items) {
            auto a = TFieldItem::CreateDef(&g, QStringLiteral(">"), QStringLiteral("100"), QStringLiteral("PRICE"));
            a->SetFontColor(clBlue);
            items.Add(std::move(a));
            auto b = TFieldItem::CreateDef(&g, QStringLiteral("="), QStringLiteral("Да"), QStringLiteral("FLAG"));
            b->SetBackColor(clYellow);
            items.Add(std::move(b));
        };
        grid->SetDataSet(ds);
        // The factory is static and outlives the fixture, so TearDown has to take it out again.
        TPaintGrid::SetPaintDlgFactory(CreatePaintDlg);
        // The answer is read at each call, so a test may change it between two dialogs.
        SetMessageBoxHook([this](QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons,
                                 QMessageBox::StandardButton def) {
            messages.push_back({icon, text, buttons, def});
            return answer;
        });
    }
    void TearDown() override
    {
        // The hook holds this fixture's pointer; left in place, it would write into a destroyed
        // object during a later test.
        SetMessageBoxHook({});
        TPaintGrid::SetPaintDlgFactory({});
        FlushStorages();
    }

    // Runs the grid's Customize with the body acting on the shown dialog.
    bool Customize(std::function<void(TfrmPaintDlg*)> body)
    {
        // Has to be registered first, because Customize returns only once the dialog is closed.
        // The body must therefore end by closing it. OK makes the result true, Cancel false.
        WhenShown<TfrmPaintDlg>(std::move(body));
        return grid->Customize();
    }
    // The caption must match exactly, leading blanks included: the button for "<>" is found as "
    // <>". Returns null when there is none.
    static QToolButton* Button(TfrmPaintDlg* d, const QString& caption)
    {
        for (QToolButton* b : d->OperatorButtons)
            if (b->text() == caption)
                return b;
        return nullptr;
    }
    // Searches the list as it is now, so the chosen tab and the search text limit what can be
    // found. It goes by caption because the list is sorted and a row number says nothing about the
    // order of the fields.
    static bool SelectFieldByCaption(TfrmPaintDlg* d, const QString& caption)
    {
        for (int i = 0; i < d->lvFields->count(); ++i)
            if (d->lvFields->item(i)->text() == caption) {
                d->lvFields->setCurrentRow(i);
                return true;
            }
        return false;
    }

    std::unique_ptr<TfrmPaintDlgHost> form = std::make_unique<TfrmPaintDlgHost>();
    // Must stay below form, whose pointer it uses: members are initialised in the order they are
    // declared. The form deletes it as its child.
    QWidget* frame = new QWidget(form.get());
    TPaintGrid* grid = nullptr;
    TMemTable* ds = nullptr;
    TFrmStorage storage;
    // Grows over the whole test and is not cleared between dialogs, so the sizes checked are
    // running totals.
    std::vector<Message> messages;
    QMessageBox::StandardButton answer = QMessageBox::Ok;
};

TEST_F(PaintDlgTest, ShowsTopRulesReadOnlyThenTheWorkingCopy)
{
    EXPECT_TRUE(Customize([](TfrmPaintDlg* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Настройка подсветки"));
        // One top rule and the two defaults.
        ASSERT_EQ(d->RowCount(), 3);
        EXPECT_TRUE(d->RowIsGlobal(0));
        EXPECT_FALSE(d->RowIsGlobal(1));
        EXPECT_EQ(d->tbItems->item(0, TfrmPaintDlg::colType)->text(), QStringLiteral("Др"));
        EXPECT_EQ(d->tbItems->item(1, TfrmPaintDlg::colType)->text(), QStringLiteral("П"));
        EXPECT_EQ(d->tbItems->item(1, TfrmPaintDlg::colCaption)->text(), QStringLiteral("Цена"));
        EXPECT_TRUE(d->tbItems->item(0, TfrmPaintDlg::colCaption)->font().bold());
        EXPECT_FALSE(d->tbItems->item(1, TfrmPaintDlg::colCaption)->font().bold());
        EXPECT_FALSE(d->tbItems->item(0, TfrmPaintDlg::colBoolOp)->flags() & Qt::ItemIsEditable);
        EXPECT_TRUE(d->tbItems->item(1, TfrmPaintDlg::colBoolOp)->flags() & Qt::ItemIsEditable);
        // Colour cells hold an index into the colour table, not the colour: clBlue is 12.
        EXPECT_EQ(d->RowValue(1, TfrmPaintDlg::colFontColor), QVariant(ColorIndex(clBlue)));
        // An unset colour is null in the row, although the finished rule answers with a window
        // colour for it.
        EXPECT_TRUE(VarIsNull(d->RowValue(1, TfrmPaintDlg::colBackColor)));
        EXPECT_TRUE(VarIsNull(d->RowValue(1, TfrmPaintDlg::colImage)));
        EXPECT_EQ(d->ColorSwatches().size(), ColorCount);
        EXPECT_EQ(d->PickList(TfrmPaintDlg::colImage), QStringList({"0", "1", "2"}));
        EXPECT_EQ(d->PickList(TfrmPaintDlg::colBoolOp).last(), QStringLiteral("НЕ ПУСТО"));
        // A top row refuses edits.
        d->SetCurrentRow(0);
        d->SetRowValue(TfrmPaintDlg::colBoolOp, QStringLiteral("<>"));
        // The write is dropped without an error, and the cell keeps its first operator.
        EXPECT_EQ(d->RowValue(0, TfrmPaintDlg::colBoolOp), QVariant(QStringLiteral("=")));
        EXPECT_EQ(d->FieldTabs(), QStringList({"Поля", "Свойства", "Другое"}));
        EXPECT_EQ(d->lvFields->count(), 3);   // the fields, by caption
        // Sorted by caption: the table has PRICE first, but "Название" comes before "Флаг" and
        // "Цена".
        EXPECT_EQ(d->lvFields->item(0)->text(), QStringLiteral("Название"));
        // Formulas name a rule from the third tab with the prefix "Др.", and the highlighter has
        // to know that same spelling.
        EXPECT_TRUE(d->Highlighter->FieldList().contains(QStringLiteral("Др.Дефектура")));
        d->btnOk->click();
    }));
}

TEST_F(PaintDlgTest, ActionsOnTopAndUserRows)
{
    Customize([](TfrmPaintDlg* d) {
        struct Case {
            int row;
            bool del, up, down;
        };
        // Top row; the first user rule (cannot go above the top rules); the last one.
        for (const Case c : {Case{0, false, false, false}, Case{1, true, false, true}, Case{2, true, true, false}}) {
            SCOPED_TRACE(c.row);
            ASSERT_TRUE(d->SetCurrentRow(c.row));
            EXPECT_EQ(d->actDelete->isEnabled(), c.del);
            EXPECT_EQ(d->actUp->isEnabled(), c.up);
            EXPECT_EQ(d->actDown->isEnabled(), c.down);
            EXPECT_TRUE(d->actAddFormula->isEnabled());
            EXPECT_TRUE(d->actReset->isEnabled());
            EXPECT_FALSE(d->edFormula->isEnabled());
            EXPECT_FALSE(d->actInsertField->isEnabled());   // not a formula
        }
        EXPECT_TRUE(d->actAdd->isEnabled());
        // A search without hits leaves no current field, and so nothing to add.
        d->edFieldSearch->setText(QStringLiteral("нет такого"));
        EXPECT_EQ(d->CurrentField(), nullptr);
        EXPECT_FALSE(d->actAdd->isEnabled());
        d->edFieldSearch->clear();

        // Down from the first user row, then up again.
        d->SetCurrentRow(1);
        d->actDown->trigger();
        // The selection follows the moved rule: PRICE goes from row 1 to row 2 and stays current,
        // which is why the next triggers act on it again.
        EXPECT_EQ(d->CurrentRow(), 2);
        EXPECT_EQ(d->RowItem(2)->ItemID(), QStringLiteral("PRICE"));
        // Up and down cancel out, so the saved order is still FLAG, PRICE.
        d->actUp->trigger();
        d->actDown->trigger();
        d->btnOk->click();
    });
    // Only user rules come back to the grid. Its index is the row less the single top row: rows 1
    // and 2 become items 0 and 1.
    ASSERT_EQ(grid->Items().Count(), 2);
    EXPECT_EQ(grid->Items()[0]->ItemID(), QStringLiteral("FLAG"));
    EXPECT_EQ(grid->Items()[1]->ItemID(), QStringLiteral("PRICE"));
}

TEST_F(PaintDlgTest, DatabaseRulesAreReadOnlyLikeTopRules)
{
    // Filled by hand because the fixture's grid brings no database rules. They are declared before
    // the dialog and so outlive it, which matters because its read-only rows point at the lists'
    // own items.
    TPaintItemList top, global, items, all;
    top.Add(TEventItem::CreateDef(grid, QStringLiteral("Дефектура"), QStringLiteral("DEF")))->SetBackColor(clRed);
    global.Add(TFieldItem::CreateDef(grid, QStringLiteral(">"), QStringLiteral("500"), QStringLiteral("PRICE")))
        ->SetFontColor(clRed);
    items.Add(TFieldItem::CreateDef(grid, QStringLiteral(">"), QStringLiteral("100"), QStringLiteral("PRICE")))
        ->SetFontColor(clBlue);
    items.Add(TFieldItem::CreateDef(grid, QStringLiteral("="), QStringLiteral("Да"), QStringLiteral("FLAG")))
        ->SetBackColor(clYellow);
    all.Add(TFieldItem::CreateDef(grid, QStringLiteral("="), QString(), QStringLiteral("NAME")));
    TfrmPaintDlg d(*grid);
    d.Init(items, top, all, global);
    // One top, one database and two user rules; the catalogue in "all" adds no rows.
    ASSERT_EQ(d.RowCount(), 4);
    EXPECT_EQ(d.RowItem(1), global[0]);
    // The user rule in row 2 tests the same field with the same operator, so the value tells them
    // apart: 500 here, 100 there.
    EXPECT_EQ(d.tbItems->item(1, TfrmPaintDlg::colValue)->text(), QStringLiteral("500"));
    struct Case {
        int row;
        bool bold, editable, del, up, down;
    };
    // Top row, database row, the first user rule (cannot go above them), the last one.
    for (const Case c : {Case{0, true, false, false, false, false}, Case{1, true, false, false, false, false},
                         Case{2, false, true, true, false, true}, Case{3, false, true, true, true, false}}) {
        SCOPED_TRACE(c.row);
        ASSERT_TRUE(d.SetCurrentRow(c.row));
        EXPECT_EQ(d.tbItems->item(c.row, TfrmPaintDlg::colCaption)->font().bold(), c.bold);
        for (int col = TfrmPaintDlg::colBoolOp; col < TfrmPaintDlg::colCount; ++col)
            EXPECT_EQ(bool(d.tbItems->item(c.row, col)->flags() & Qt::ItemIsEditable), c.editable) << col;
        EXPECT_EQ(d.actDelete->isEnabled(), c.del);
        EXPECT_EQ(d.actUp->isEnabled(), c.up);
        EXPECT_EQ(d.actDown->isEnabled(), c.down);
    }
    // A database rule takes no edits through the table either.
    ASSERT_TRUE(d.SetCurrentRow(1));
    d.SetRowValue(TfrmPaintDlg::colValue, QStringLiteral("1"));
    // Still 500: the write was ignored, just as for a top row.
    EXPECT_EQ(d.RowValue(1, TfrmPaintDlg::colValue), QVariant(QStringLiteral("500")));
}

TEST_F(PaintDlgTest, RuleWithoutColoursOrImageIsRefused)
{
    EXPECT_TRUE(Customize([this](TfrmPaintDlg* d) {
        ASSERT_TRUE(SelectFieldByCaption(d, QStringLiteral("Цена")));
        d->actAdd->trigger();
        // The new rule goes below the last user rule, here row 3, and becomes current.
        ASSERT_EQ(d->RowCount(), 4);
        EXPECT_EQ(d->CurrentRow(), 3);
        d->SetRowValue(TfrmPaintDlg::colBoolOp, QStringLiteral("<"));
        d->SetRowValue(TfrmPaintDlg::colValue, QStringLiteral("10"));
        EXPECT_FALSE(d->SetCurrentRow(1));   // leaving the row posts it: refused
        EXPECT_EQ(d->CurrentRow(), 3);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, QStringLiteral("Не указаны ни цвета, ни значок"));
        d->btnOk->click();   // OK posts first: refused again, the dialog stays
        EXPECT_EQ(messages.size(), 2u);
        EXPECT_EQ(d->ModalResult(), mrNone);
        // An image alone is enough to make the rule valid; no colour is needed.
        d->SetRowValue(TfrmPaintDlg::colImage, 2);
        EXPECT_TRUE(d->SetCurrentRow(1));
        d->btnOk->click();
    }));
    ASSERT_EQ(grid->Items().Count(), 3);
    TPaintItem* added = grid->Items()[2];
    EXPECT_EQ(added->ItemID(), QStringLiteral("PRICE"));
    EXPECT_EQ(added->BoolOp(), QStringLiteral("<"));
    EXPECT_EQ(added->ImageIndex(), 2);
    // No background was chosen, so the rule reports the window colour.
    EXPECT_EQ(added->BackColor(), clWindow);
}

TEST_F(PaintDlgTest, FormulaNamingAnUnknownRuleIsRefused)
{
    EXPECT_FALSE(Customize([this](TfrmPaintDlg* d) {
        d->actAddFormula->trigger();
        ASSERT_EQ(d->RowCount(), 4);
        EXPECT_EQ(d->RowItem(3)->ItemType(), itExpr);
        EXPECT_TRUE(d->edFormula->isEnabled());
        d->edFormula->setPlainText(QStringLiteral("  <Нет поля> > 1 "));
        // Typing reaches the row at once, before any post. Blanks at both ends are cut, those
        // inside stay.
        EXPECT_EQ(d->RowValue(3, TfrmPaintDlg::colValue), QVariant(QStringLiteral("<Нет поля> > 1")));
        // Gives the rule a colour, so that the refusal can come only from the unknown name and not
        // from the check for missing colours.
        d->SetRowValue(TfrmPaintDlg::colBackColor, ColorIndex(clLime));
        EXPECT_FALSE(d->PostRow());
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].icon, QMessageBox::Warning);
        EXPECT_EQ(messages[0].buttons, QMessageBox::StandardButtons(QMessageBox::Cancel));
        EXPECT_TRUE(messages[0].text.contains(QStringLiteral("Поле <Нет поля> не найдено"))) << messages[0].text.toStdString();
        // A formula over known rules posts.
        d->edFormula->setPlainText(QStringLiteral("<Цена> > 100"));
        // Names in angle brackets are captions: <Цена> is found as the PRICE field.
        EXPECT_TRUE(d->PostRow());
        EXPECT_EQ(d->RowItem(3)->ValueStr(), QStringLiteral("<Цена> > 100"));
        d->btnCancel->click();
    }));
    EXPECT_EQ(grid->Items().Count(), 2);   // cancelled: nothing changed
}

TEST_F(PaintDlgTest, ResetAsksAndNoLeavesEverything)
{
    // Must be set before the dialog opens, as the hook reads it while the body runs.
    answer = QMessageBox::No;
    Customize([this](TfrmPaintDlg* d) {
        d->actReset->trigger();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, QStringLiteral("Сбросить настройку подсветки?"));
        EXPECT_EQ(messages[0].buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(messages[0].defaultButton, QMessageBox::No);
        // After No the dialog stays open and no reset is noted, so the later OK saves the edited
        // rules instead of the defaults.
        EXPECT_TRUE(d->isVisible());
        EXPECT_FALSE(d->ResetToDef());
        d->SetCurrentRow(1);
        // Deletes the PRICE rule, so that OK saves a list differing from the defaults: one rule,
        // under a stored subkey.
        d->actDelete->trigger();
        d->btnOk->click();
    });
    ASSERT_EQ(grid->Items().Count(), 1);
    EXPECT_TRUE(storage.SubKeyExists(grid->RegKey()));

    answer = QMessageBox::Yes;
    // Yes closes the dialog by itself, with a true result, so the body clicks nothing more.
    EXPECT_TRUE(Customize([](TfrmPaintDlg* d) { d->actReset->trigger(); }));
    EXPECT_EQ(grid->Items().Count(), 2);   // the defaults again
    // A reset removes the stored rules instead of saving a copy of the defaults.
    EXPECT_FALSE(storage.SubKeyExists(grid->RegKey()));
}

TEST_F(PaintDlgTest, SameCatalogueRuleTwiceGivesTwoRules)
{
    Customize([](TfrmPaintDlg* d) {
        ASSERT_TRUE(SelectFieldByCaption(d, QStringLiteral("Флаг")));
        d->actAdd->trigger();
        // A boolean field starts with "=" and "Да".
        EXPECT_EQ(d->RowValue(3, TfrmPaintDlg::colBoolOp), QVariant(QStringLiteral("=")));
        EXPECT_EQ(d->RowValue(3, TfrmPaintDlg::colValue), QVariant(QStringLiteral("Да")));
        // Adding the next rule leaves this row and so posts it; without a colour or image it would
        // be refused.
        d->SetRowValue(TfrmPaintDlg::colFontColor, ColorIndex(clRed));
        d->FieldDoubleClick();   // not a formula: a double click adds
        ASSERT_EQ(d->RowCount(), 5);
        d->SetRowValue(TfrmPaintDlg::colValue, QStringLiteral("Нет"));
        d->SetRowValue(TfrmPaintDlg::colBackColor, ColorIndex(clLime));
        // Each add makes a rule of its own, so changing row 4 must not touch row 3, although both
        // come from the same catalogue entry.
        EXPECT_NE(d->RowItem(3), d->RowItem(4));
        d->btnOk->click();
    });
    ASSERT_EQ(grid->Items().Count(), 4);
    TPaintItem* a = grid->Items()[2];
    TPaintItem* b = grid->Items()[3];
    EXPECT_EQ(a->ItemID(), b->ItemID());
    EXPECT_EQ(a->ValueStr(), QStringLiteral("Да"));
    EXPECT_EQ(a->FontColor(), clRed);
    EXPECT_EQ(b->ValueStr(), QStringLiteral("Нет"));
    EXPECT_EQ(b->BackColor(), clLime);
    // The red given to the first rule has not spread to the second.
    EXPECT_EQ(b->FontColor(), clWindowText);
}

TEST_F(PaintDlgTest, CatalogueInRussianOrderWithYoAsYe)
{
    grid->OnPopulateAllItems = [](TPaintGrid& g, TPaintItemList& items) {
        for (const char* caption : {"Яблоко", "ёлка", "Арбуз", "Ель"})
            items.Add(TEventItem::CreateDef(&g, QString::fromUtf8(caption), QString::fromUtf8(caption)));
    };
    Customize([](TfrmPaintDlg* d) {
        // Tab 2 is "Другое", which lists these event rules.
        d->tcFields->setCurrentIndex(2);
        QStringList shown;
        for (int i = 0; i < d->lvFields->count(); ++i)
            shown << d->lvFields->item(i)->text();
        // Five captions from four added: "Дефектура" comes from the top rule. With ё read as е,
        // "ёлка" precedes "Ель" because к comes before ь in the third place. Plain character codes
        // would put "ёлка" last, after "Яблоко".
        EXPECT_EQ(shown, QStringList({"Арбуз", "Дефектура", "ёлка", "Ель", "Яблоко"}));
        d->btnCancel->click();
    });
}

TEST_F(PaintDlgTest, FormulaEditorButtonsAndFields)
{
    Customize([](TfrmPaintDlg* d) {
        d->actAddFormula->trigger();
        struct Case {
            const char* caption;
            const char* text;
        };
        for (const Case c : {Case{"И", " and"}, Case{"НЕ", " not"}, Case{" <>", " <>"}, Case{"ПУСТО", " = null "},
                             Case{">=", " >="}, Case{"*", " *"}}) {
            SCOPED_TRACE(c.caption);
            // Emptied on each pass, so the text compared is what this one button inserted, blanks
            // included.
            d->edFormula->clear();
            QToolButton* b = Button(d, QString::fromUtf8(c.caption));
            ASSERT_NE(b, nullptr);
            b->click();
            EXPECT_EQ(d->edFormula->toPlainText(), QString::fromUtf8(c.text));
        }
        d->edFormula->setPlainText(QStringLiteral("x"));
        d->edFormula->selectAll();
        Button(d, QStringLiteral("(Скобки)"))->click();
        // The brackets go round the selected text instead of replacing it.
        EXPECT_EQ(d->edFormula->toPlainText(), QStringLiteral("(x)"));
        d->edFormula->clear();
        ASSERT_TRUE(SelectFieldByCaption(d, QStringLiteral("Цена")));
        ASSERT_TRUE(d->actInsertField->isEnabled());
        d->FieldDoubleClick();   // a formula: a double click inserts the field
        EXPECT_EQ(d->edFormula->toPlainText(), QStringLiteral("<Цена>"));
        // Still four rows: on a formula the double click inserts and adds no rule.
        EXPECT_EQ(d->RowCount(), 4);
        d->tcFields->setCurrentIndex(2);
        ASSERT_EQ(d->lvFields->count(), 1);
        d->lvFields->setCurrentRow(0);
        d->actInsertField->trigger();
        // The second name goes in straight after the first, with no blank or operator between
        // them.
        EXPECT_EQ(d->edFormula->toPlainText(), QStringLiteral("<Цена><Др.Дефектура>"));
        EXPECT_FALSE(d->actInsertValue->isEnabled());   // the value box is empty
        // Back on a field rule the editor is off and empty.
        d->edFormula->setPlainText(QStringLiteral("<Цена> > 1"));
        // The formula row needs a colour or image before it can be left; which colour does not
        // matter here.
        d->SetRowValue(TfrmPaintDlg::colFontColor, 3);
        ASSERT_TRUE(d->SetCurrentRow(1));
        EXPECT_FALSE(d->edFormula->isEnabled());
        EXPECT_TRUE(d->edFormula->toPlainText().isEmpty());
        d->SetCurrentRow(3);
        // The text was kept in the row, so returning to it fills the editor again.
        EXPECT_EQ(d->edFormula->toPlainText(), QStringLiteral("<Цена> > 1"));
        d->btnCancel->click();
    });
}

TEST_F(PaintDlgTest, ValueBoxListsALookupFieldForFormulas)
{
    TMemTable producers;
    producers.AddField(QStringLiteral("PRODUCER_ID"), ftInteger);
    producers.AddField(QStringLiteral("PRODUCER_NAME"), ftString, 40);
    producers.Open();
    // The apostrophe is there for the quoting check at the end.
    producers.AppendRecord({1, QStringLiteral("O'Brien")});
    producers.AppendRecord({2, QStringLiteral("Фармстандарт")});
    TMemTable goods;
    goods.AddField(QStringLiteral("PRODUCER_ID"), ftInteger)->SetVisible(false);
    goods.AddLookupField(QStringLiteral("PRODUCER"), ftString, 40, &producers, QStringLiteral("PRODUCER_ID"),
                         QStringLiteral("PRODUCER_NAME"), QStringLiteral("PRODUCER_ID"))
        ->SetDisplayLabel(QStringLiteral("Производитель"));
    goods.AddField(QStringLiteral("QTTY"), ftInteger)->SetDisplayLabel(QStringLiteral("Кол-во"));
    goods.Open();
    TPaintGrid g;
    g.SetDataSet(&goods);
    TPaintItemList items, top, globals;
    // The only row is a formula, so the editor can take the inserted value.
    items.Add(std::make_unique<TExprItem>(&g));
    const std::unique_ptr<TPaintItemList> all = g.CreateAllItemList();
    TfrmPaintDlg dlg(g);
    dlg.Init(items, top, *all, globals);
    // Looks the field up in the very list handed to Init, so the dialog gets one of its own
    // catalogue items.
    ASSERT_TRUE(dlg.SelectField(all->FindItem(itField, QStringLiteral("QTTY"))));
    // Called directly, so the test need not wait for the timer. A plain number field has no list
    // of values to offer.
    dlg.FillValueBox();
    EXPECT_EQ(dlg.cbValue->count(), 0);
    ASSERT_TRUE(dlg.SelectField(all->FindItem(itField, QStringLiteral("PRODUCER"))));
    EXPECT_TRUE(dlg.tmValue->isActive());   // filled 200 ms later
    dlg.FillValueBox();
    ASSERT_EQ(dlg.cbValue->count(), 2);
    EXPECT_TRUE(producers.Active());
    // Each entry carries the producer's key, not its position: entry 1 holds key 2.
    EXPECT_EQ(dlg.cbValue->itemData(1), QVariant(2));
    // A filled box is not enough; an entry has to be chosen before it can be inserted.
    EXPECT_FALSE(dlg.actInsertValue->isEnabled());
    dlg.cbValue->setCurrentIndex(0);
    ASSERT_TRUE(dlg.actInsertValue->isEnabled());
    // Inserts the name as a quoted text, not the key 1 stored with the entry.
    dlg.btnValue->click();
    // The formula's own quoting: an apostrophe is doubled.
    EXPECT_EQ(dlg.edFormula->toPlainText(), QStringLiteral("'O''Brien'"));
}

TEST_F(PaintDlgTest, PanelSizesAreRestoredWithTheirLeast)
{
    // Serves to reach the storage that the dialog uses, so that sizes can be planted before the
    // real one opens. Both lie below the least allowed: 20 against 100 and 30 against 150.
    TfrmPaintDlg probe(*grid);
    TFrmStorage* st = probe.Storage();
    st->WriteIntKey(QStringLiteral("Size"), QStringLiteral("plRight.Width"), 20);
    st->WriteIntKey(QStringLiteral("Size"), QStringLiteral("plEditor.Height"), 30);
    int right = 0, editor = 0;
    Customize([&](TfrmPaintDlg* d) {
        // Read while the dialog is shown, since it is not at hand after Customize returns. Pane 1
        // is the second one of each splitter.
        right = d->spMain->sizes().value(1);
        editor = d->spCenter->sizes().value(1);
        d->btnCancel->click();
    });
    EXPECT_GE(right, 100);
    EXPECT_GE(editor, 150);
    // Sizes are saved on Cancel too, and the corrected ones replace the 20 and 30. The fallback of
    // -1 makes a missing key fail the check.
    EXPECT_GE(st->ReadIntKey(QStringLiteral("Size"), QStringLiteral("plRight.Width"), -1), 100);
    EXPECT_GE(st->ReadIntKey(QStringLiteral("Size"), QStringLiteral("plEditor.Height"), -1), 150);
}

TEST_F(PaintDlgTest, CellEditorsOfferPickListsAndWriteTheRow)
{
    Customize([](TfrmPaintDlg* d) {
        ASSERT_TRUE(d->SetCurrentRow(1));
        QAbstractItemDelegate* delegate = d->tbItems->itemDelegate();
        QStyleOptionViewItem option;
        // Takes the delegate through the steps a view would: create the editor, load it from the
        // cell, change it, write it back. Returns the number of entries offered before the change.
        const auto edit = [&](TfrmPaintDlg::TColumn column, const std::function<void(QComboBox*)>& change) {
            const QModelIndex index = d->tbItems->model()->index(1, column);
            std::unique_ptr<QWidget> editor(delegate->createEditor(d->tbItems->viewport(), option, index));
            auto* box = qobject_cast<QComboBox*>(editor.get());
            EXPECT_NE(box, nullptr);
            // An ASSERT cannot be used in a lambda that returns a value, so a missing box is
            // reported above and left here with 0.
            if (!box)
                return 0;
            delegate->setEditorData(box, index);
            const int count = box->count();
            change(box);
            delegate->setModelData(box, d->tbItems->model(), index);
            return count;
        };
        // Colours: "none" and the palette, the row's colour chosen.
        EXPECT_EQ(edit(TfrmPaintDlg::colFontColor, [](QComboBox* b) {
                      // Entries carry the colour index as data; entry 0 stands for no colour,
                      // which makes 58 + 1 = 59 entries.
                      EXPECT_EQ(b->currentData(), QVariant(ColorIndex(clBlue)));
                      b->setCurrentIndex(0);
                  }),
                  ColorCount + 1);
        EXPECT_TRUE(VarIsNull(d->RowValue(1, TfrmPaintDlg::colFontColor)));
        EXPECT_EQ(edit(TfrmPaintDlg::colBackColor, [](QComboBox* b) { b->setCurrentIndex(b->findData(ColorIndex(clLime))); }),
                  ColorCount + 1);
        EXPECT_EQ(d->RowValue(1, TfrmPaintDlg::colBackColor), QVariant(ColorIndex(clLime)));
        // Three images and the entry for none.
        EXPECT_EQ(edit(TfrmPaintDlg::colImage, [](QComboBox* b) { b->setCurrentIndex(b->findData(1)); }), 4);
        EXPECT_EQ(d->RowValue(1, TfrmPaintDlg::colImage), QVariant(1));
        EXPECT_EQ(edit(TfrmPaintDlg::colBoolOp, [](QComboBox* b) { b->setCurrentText(QStringLiteral("<=")); }), 8);
        edit(TfrmPaintDlg::colValue, [](QComboBox* b) { b->setCurrentText(QStringLiteral("99")); });
        EXPECT_EQ(d->tbItems->item(1, TfrmPaintDlg::colValue)->text(), QStringLiteral("99"));
        // The cell shows the colour's name, while the row value is its index.
        EXPECT_EQ(d->tbItems->item(1, TfrmPaintDlg::colBackColor)->text(), ColorNames(ColorIndex(clLime)));
        d->btnOk->click();
    });
    TPaintItem* rule = grid->Items()[0];
    EXPECT_EQ(rule->BoolOp(), QStringLiteral("<="));
    EXPECT_EQ(rule->ValueStr(), QStringLiteral("99"));
    // Choosing none took the default rule's blue away, so the plain text colour is back.
    EXPECT_EQ(rule->FontColor(), clWindowText);
    EXPECT_EQ(rule->BackColor(), clLime);
    EXPECT_EQ(rule->ImageIndex(), 1);
}

} // namespace
} // namespace kel::pos::test

#include "PaintDlgTest.moc"
