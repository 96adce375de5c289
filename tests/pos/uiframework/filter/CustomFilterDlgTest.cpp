/*
 * Drives a TCustomFilter and its dialogs over the goods dataset of FilterFixture. Filter texts go
 * from the editor or a menu item into the filter, which applies them through OnApply and keeps the
 * last text and the named ones in a TFrmStorage under its own key. Tests check the filter's state
 * and the stored values side by side, because cancel, parse errors and loading into the editor
 * must change one without the other. Modal dialogs are answered by WhenShown handlers, registered
 * before the call that opens the dialog; message boxes are caught by a hook and collected in
 * messages.
 */
#include "FilterFixture.h"
#include "ModalDriver.h"

#include "uiframework/filter/CustomFilter.h"
#include "uiframework/filter/CustomFilterDlg.h"
#include "uiframework/filter/FilterListDlg.h"

#include "foundation/AppGlobals.h"
#include "foundation/db/MemTable.h"
#include "foundation/forms/FrmStorage.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/forms/ProfileDlg.h"
#include "uiframework/highlight/SynAnyFieldHighlighter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabBar>
#include <QToolButton>
#include <QTreeWidget>

#include <ostream>

namespace kel::pos::test {
namespace {

// An entry of another tab, as goods properties are.
class OtherEntry : public TFilterEntry {
public:
    // The constructor argument of the base is the category, which becomes the dialog's second tab.
    // SubCategory becomes the group row in the tree, and Prefix goes before the name in the
    // inserted text: "Холод" gives [Св.Холод].
    OtherEntry(const QString& name, const QString& group) : TFilterEntry(QStringLiteral("Свойства товара"))
    {
        DisplayName = name;
        Prefix = QStringLiteral("Св");
        SubCategory = group;
        FilterKinds = fksLocal;
        DataType = etBoolean;
    }
    // Both statement methods return fixed texts and ignore kind, operation and value; these tests
    // look at how the entry is listed and inserted, not at its result.
    QString CalcStatment(TFilterKind) const override { return QStringLiteral("FLAG"); }
    QString BoolStatemant(TFilterKind, TFilterBoolOp, const TCalcNode*) const override { return QStringLiteral("FLAG=True"); }
};

// The filter sits in a small window tree that imitates a form with a grid frame, because its
// storage key is derived from object names. storage and filter are plain pointers that are not
// deleted here; they are created under window, whose reset ends their use.
class FilterDlgTest : public FilterFixture {
protected:
    void SetUp() override
    {
        // The base goes first, since goods is needed by SetDataSet below.
        FilterFixture::SetUp();
        glAppKey = QStringLiteral("POS");
        window = std::make_unique<QWidget>();
        window->setObjectName(QStringLiteral("frmGoodsList"));
        auto* frame = new QWidget(window.get());
        // This name and the filter's own name form the key frGrid\Filter. A second filter with the
        // same two names therefore reads the same settings.
        frame->setObjectName(QStringLiteral("frGrid"));
        storage = new TFrmStorage(window.get());
        storage->SetFormKey(QStringLiteral("TfrmFilterDlgTest"));
        // Removes what an earlier test or run left under the frame's key, so each test starts with
        // no stored text and no named filters.
        storage->DeleteSubKey(QStringLiteral("frGrid"));
        filter = new TCustomFilter(frame);
        filter->setObjectName(QStringLiteral("Filter"));
        filter->SetStorage(storage);
        // The filter decides when to switch on or off; the work on the rows is done by
        // ApplyLocalFilter on goods.
        filter->OnApply = [this](TCustomFilter& f, bool state) { ApplyLocalFilter(f, *goods, state); };
        // Adds two entries in another category and in two different groups. Tests that count
        // entries or tabs rely on exactly these two.
        filter->OnPrepare = [](TCustomFilter& f) {
            f.EntryList().AddEntry(std::make_unique<OtherEntry>(QStringLiteral("Холод"), QStringLiteral("Хранение")));
            f.EntryList().AddEntry(std::make_unique<OtherEntry>(QStringLiteral("Гормоны"), QStringLiteral("Группы")));
        };
        // Comes after storage and both callbacks, because taking the dataset is the point where a
        // stored text is read back, as the test of the reopened window shows.
        filter->SetDataSet(goods);
        SetMessageBoxHook([this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons, QMessageBox::StandardButton) {
            messages << text;
            return QMessageBox::Ok;
        });
    }
    void TearDown() override
    {
        // The hook holds this fixture and is cleared first. The window with the filter goes before
        // the base teardown, so the filter does not outlive the fixture that supplies its dataset.
        SetMessageBoxHook({});
        window.reset();
        FilterFixture::TearDown();
    }

    QString Stored(const QString& name) { return storage->ReadStrKey(filter->FilterKey(), name, QStringLiteral("<none>")); }
    QString StoredFilter(const QString& name)
    {
        // Named filters lie one level below the filter's key, each as a value whose name is the
        // filter name and whose data is the text.
        return storage->ReadStrKey(filter->FilterKey() + QStringLiteral("\\FilterList"), name, QStringLiteral("<none>"));
    }
    // Finds an operator button by its exact caption. Returns nullptr if there is none, so callers
    // that are unsure check before clicking.
    static QToolButton* Button(TfrmCustomFilterDlg& dlg, const QString& caption)
    {
        for (QToolButton* b : dlg.OperatorButtons)
            if (b->text() == caption)
                return b;
        return nullptr;
    }
    // The check marks of the name items, by name.
    static QStringList Checked(QMenu& menu)
    {
        QStringList names;
        for (QAction* a : menu.actions())
            if (a->isChecked())
                names << a->text();
        return names;
    }

    std::unique_ptr<QWidget> window;
    TFrmStorage* storage = nullptr;
    TCustomFilter* filter = nullptr;
    QStringList messages;
};

TEST_F(FilterDlgTest, EveryStoredOperationNeedsTheStore)
{
    TCustomFilter bare;
    // Each operation is wrapped in a function so that one loop can demand the same error from all
    // of them. The arguments hardly matter, because the missing store has to be reported first.
    const std::pair<const char*, std::function<void()>> ops[] = {
        {"ReadFilter", [&] { bare.ReadFilter(); }},
        {"SaveDefFilter", [&] { bare.SaveDefFilter(); }},
        {"UpdateFilterList", [&] { bare.UpdateFilterList(); }},
        {"SaveFilterAs", [&] { bare.SaveFilterAs(QStringLiteral("a"), QStringLiteral("b")); }},
        {"LoadFilterByName", [&] { bare.LoadFilterByName(QStringLiteral("a"), true); }},
        {"RemoveOutOfList", [&] { bare.RemoveOutOfList({}); }},
    };
    for (const auto& [name, op] : ops) {
        SCOPED_TRACE(name);
        try {
            op();
            // Reached only when the operation returns without throwing.
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Не инициализировано свойство TCustomFilter.Storage"));
        }
    }
    // A filter without a store still takes a dataset.
    EXPECT_NO_THROW(bare.SetDataSet(goods));
}

TEST_F(FilterDlgTest, NamedFiltersAreKeptSortedAndReplaced)
{
    // The parent's object name, a backslash, then the filter's own object name.
    EXPECT_EQ(filter->FilterKey(), QStringLiteral("frGrid\\Filter"));
    int changes = 0;
    filter->OnChangeFilterList = [&](TCustomFilter&) { ++changes; };
    filter->SaveFilterAs(QStringLiteral("Дорогие"), QStringLiteral("[Цена] > 100"));
    filter->SaveFilterAs(QStringLiteral("Аспирин"), QStringLiteral("[Название] = 'асп*'"));
    // Saved as "Дорогие", "Аспирин" but listed alphabetically. The change callback has run once
    // for each save.
    EXPECT_EQ(filter->FilterList, QStringList({"Аспирин", "Дорогие"}));
    EXPECT_EQ(changes, 2);
    // A saved name becomes current only when its text equals the filter's source, and the source
    // is still empty here.
    EXPECT_TRUE(filter->CurFilterName.isEmpty());
    // Same name: the text is replaced; the source equals it: the name is current.
    filter->SetSource(QStringLiteral("[Цена] > 200"));
    filter->SaveFilterAs(QStringLiteral("Дорогие"), QStringLiteral("[Цена] > 200"));
    EXPECT_EQ(StoredFilter(QStringLiteral("Дорогие")), QStringLiteral("[Цена] > 200"));
    EXPECT_EQ(filter->CurFilterName, QStringLiteral("Дорогие"));
    // An empty text deletes the name; the current name goes with it.
    filter->SaveFilterAs(QStringLiteral("Дорогие"), QString());
    EXPECT_EQ(filter->FilterList, QStringList({"Аспирин"}));
    EXPECT_TRUE(filter->CurFilterName.isEmpty());

    // An unknown name gives an empty text without an error and does not become current, even
    // though applying was requested.
    EXPECT_EQ(filter->LoadFilterByName(QStringLiteral("Нет такого"), true), QString());
    EXPECT_TRUE(filter->CurFilterName.isEmpty());
    // With false the text is returned and the name becomes current, but the source stays as it
    // was. With true, further down, the text also becomes the source and the filter is switched
    // on.
    EXPECT_EQ(filter->LoadFilterByName(QStringLiteral("Аспирин"), false), QStringLiteral("[Название] = 'асп*'"));
    EXPECT_EQ(filter->CurFilterName, QStringLiteral("Аспирин"));
    EXPECT_EQ(filter->Source(), QStringLiteral("[Цена] > 200"));   // not applied
    filter->LoadFilterByName(QStringLiteral("Аспирин"), true);
    EXPECT_TRUE(filter->Active());
    EXPECT_EQ(filter->Source(), QStringLiteral("[Название] = 'асп*'"));

    filter->SaveFilterAs(QStringLiteral("Б"), QStringLiteral("[Цена] > 1"));
    filter->SaveFilterAs(QStringLiteral("В"), QStringLiteral("[Цена] > 2"));
    // The argument lists the names to keep, and its order has no effect: "В", "Аспирин" leaves the
    // list as "Аспирин", "В". "Б" is missing from it and is erased from the store as well.
    filter->RemoveOutOfList({QStringLiteral("В"), QStringLiteral("Аспирин")});
    EXPECT_EQ(filter->FilterList, QStringList({"Аспирин", "В"}));
    EXPECT_EQ(StoredFilter(QStringLiteral("Б")), QStringLiteral("<none>"));
}

TEST_F(FilterDlgTest, MenuChecksTheFilterInForce)
{
    filter->SaveFilterAs(QStringLiteral("Дорогие"), QStringLiteral("[Цена] > 100"));
    filter->SaveFilterAs(QStringLiteral("Дешёвые"), QStringLiteral("[Цена] < 100"));
    QMenu menu;
    filter->BuildListMenu(&menu);
    const QList<QAction*> items = menu.actions();
    // One item to switch off, a separator and two names. An item's data is its index in
    // FilterList, with -1 for the two that are not names, so "Дорогие" at menu position 3 carries
    // 1.
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Выключить"));
    EXPECT_EQ(items[0]->data().toInt(), -1);
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_EQ(items[1]->data().toInt(), -1);
    EXPECT_EQ(items[2]->text(), QStringLiteral("Дешёвые"));
    EXPECT_EQ(items[2]->data().toInt(), 0);
    EXPECT_EQ(items[3]->text(), QStringLiteral("Дорогие"));
    EXPECT_EQ(items[3]->data().toInt(), 1);

    items[3]->trigger();
    EXPECT_TRUE(filter->Active());
    EXPECT_EQ(filter->Source(), QStringLiteral("[Цена] > 100"));
    EXPECT_EQ(filter->CurFilterName, QStringLiteral("Дорогие"));
    // Check marks are brought up to date when the menu is about to show. The menu is never opened
    // here, so the signal is sent by hand before each look at the marks.
    emit menu.aboutToShow();
    EXPECT_EQ(Checked(menu), QStringList({"Дорогие"}));

    // Another text than the stored one: no name is current, nothing checked.
    filter->SetSource(QStringLiteral("[Цена] > 101"));
    EXPECT_TRUE(filter->CurFilterName.isEmpty());
    emit menu.aboutToShow();
    EXPECT_TRUE(Checked(menu).isEmpty());

    items[2]->trigger();
    emit menu.aboutToShow();
    EXPECT_EQ(Checked(menu), QStringList({"Дешёвые"}));
    // Switching off must also clear the mark, although the name "Дешёвые" was chosen just before.
    items[0]->trigger();   // "Выключить"
    EXPECT_FALSE(filter->Active());
    emit menu.aboutToShow();
    EXPECT_TRUE(Checked(menu).isEmpty());

    // The list form keeps the host's own items and replaces the filter's.
    QMenu host;
    QAction* own = host.addAction(QStringLiteral("Фильтр по выделенным"));
    filter->BuildListMenu(&host, nullptr);
    // A third name between two builds shows that the second build replaces the filter's items
    // instead of adding another set. The result has six items: the host's one, the switch, the
    // separator and three names.
    filter->SaveFilterAs(QStringLiteral("Третий"), QStringLiteral("[Цена] = 5"));
    filter->BuildListMenu(&host, nullptr);
    QStringList texts;
    for (QAction* a : host.actions())
        texts << a->text();
    EXPECT_EQ(texts, QStringList({"Фильтр по выделенным", "Выключить", "-", "Дешёвые", "Дорогие", "Третий"}));
    // Ownership separates the two kinds of item: the host's action keeps the menu as parent, while
    // those built for the list have the filter as parent.
    EXPECT_EQ(own->parent(), &host);
    EXPECT_EQ(host.actions()[1]->parent(), filter);
}

TEST_F(FilterDlgTest, MenuItemThatFailsReportsAndLeavesTheFilterOff)
{
    // A stored text the fields no longer know.
    storage->WriteStrKey(filter->FilterKey() + QStringLiteral("\\FilterList"), QStringLiteral("Старый"), QStringLiteral("[Нет поля] = 1"));
    filter->UpdateFilterList();
    QMenu menu;
    filter->BuildListMenu(&menu);
    // Position 2 is the first name, after the switch and the separator.
    menu.actions()[2]->trigger();
    // The error must end in a message box inside the action's handler; an exception must not
    // travel through Qt's signal code.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("Поле Нет поля не найдено"))) << messages[0].toStdString();
    EXPECT_FALSE(filter->Active());
}

TEST_F(FilterDlgTest, ReopenedWindowShowsTheLastTextWithoutApplyingIt)
{
    filter->SetPreferSQL(true);
    filter->SetSource(QStringLiteral("[Цена] > 100"));
    filter->SaveDefFilter();
    EXPECT_EQ(Stored(QStringLiteral("DefFilter")), QStringLiteral("[Цена] > 100"));
    EXPECT_EQ(storage->ReadIntKey(filter->FilterKey(), QStringLiteral("PreferSQL"), -1), 1);

    // Has the same parent and gets the same object name, so its key equals that of the first
    // filter, as when a window is opened again.
    TCustomFilter again(window->findChild<QWidget*>(QStringLiteral("frGrid")));
    again.setObjectName(QStringLiteral("Filter"));
    again.SetStorage(storage);
    again.SetDataSet(goods);
    // The text and the server preference are restored, but the filter stays off and its Filter()
    // is empty: reopening a window must not hide rows unasked.
    EXPECT_EQ(again.Source(), QStringLiteral("[Цена] > 100"));
    EXPECT_TRUE(again.PreferSQL());
    EXPECT_FALSE(again.Active());
    EXPECT_TRUE(again.Filter().isEmpty());

    // Defaults are not stored.
    filter->SetPreferSQL(false);
    filter->SetSource(QString());
    filter->SaveDefFilter();
    EXPECT_EQ(Stored(QStringLiteral("DefFilter")), QStringLiteral("<none>"));
    EXPECT_EQ(storage->ReadIntKey(filter->FilterKey(), QStringLiteral("PreferSQL"), -1), -1);
}

TEST_F(FilterDlgTest, CancelSwitchesTheFilterOff)
{
    filter->SetSource(QStringLiteral("[Цена] > 100"));
    // Setting a text that parses switches the filter on at once; cancel therefore has something to
    // switch off.
    ASSERT_TRUE(filter->Active());
    // Registered before Customize, which does not return until the dialog closes.
    WhenShown<TfrmCustomFilterDlg>([](TfrmCustomFilterDlg* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Фильтр"));
        EXPECT_EQ(d->edFilter->toPlainText(), QStringLiteral("[Цена] > 100"));
        d->btnCancel->click();
    });
    // The runner is static and shared by all filters, so it is taken out again right after the
    // call to keep it from other tests.
    TCustomFilter::SetFilterDlgRunner(RunCustomFilterDlg);
    EXPECT_FALSE(filter->Customize());
    TCustomFilter::SetFilterDlgRunner({});
    EXPECT_FALSE(filter->Active());
    // Cancelling stores nothing: the text was set but not saved before the dialog opened.
    EXPECT_EQ(Stored(QStringLiteral("DefFilter")), QStringLiteral("<none>"));
}

TEST_F(FilterDlgTest, OkAppliesAndKeepsTheText)
{
    WhenShown<TfrmCustomFilterDlg>([](TfrmCustomFilterDlg* d) {
        d->edFilter->setPlainText(QStringLiteral("[Цена] > 100"));
        // This box ends up as the filter's PreferSQL setting when OK is pressed.
        d->cbServer->setChecked(true);
        d->btnOk->click();
    });
    TfrmCustomFilterDlg dlg(*filter);
    EXPECT_TRUE(dlg.ExecDlg());
    EXPECT_TRUE(filter->Active());
    EXPECT_TRUE(filter->PreferSQL());
    EXPECT_EQ(Stored(QStringLiteral("DefFilter")), QStringLiteral("[Цена] > 100"));
    EXPECT_EQ(Ids(*goods).size(), goods->RecordCount());
}

TEST_F(FilterDlgTest, UnparsableTextIsShownAndNotSaved)
{
    // A valid text is saved first, so that the end of the test can show that the bad one replaced
    // neither the source nor the stored value.
    filter->SetSource(QStringLiteral("[Цена] > 100"));
    filter->SaveDefFilter();
    WhenShown<TfrmCustomFilterDlg>([this](TfrmCustomFilterDlg* d) {
        d->edFilter->setPlainText(QStringLiteral("[Цена] >"));
        d->btnOk->click();
        // The error is shown and the dialog stays open.
        EXPECT_EQ(messages.size(), 1);
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(d->ModalResult(), mrNone);
        // OK was refused and the dialog is still running, so the handler must cancel it or ExecDlg
        // would not return.
        d->btnCancel->click();
    });
    TfrmCustomFilterDlg dlg(*filter);
    EXPECT_FALSE(dlg.ExecDlg());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Ошибка разбора фильтра: "))) << messages[0].toStdString();
    EXPECT_EQ(Stored(QStringLiteral("DefFilter")), QStringLiteral("[Цена] > 100"));
    EXPECT_EQ(filter->Source(), QStringLiteral("[Цена] > 100"));
    // The source survives, but the final cancel has switched the filter off.
    EXPECT_FALSE(filter->Active());
}

TEST_F(FilterDlgTest, SaveFilterThroughTheListDialog)
{
    // The dialog is not shown in this test; its actions are triggered directly. For the first two
    // attempts no handler is registered, because no list dialog may open.
    TfrmCustomFilterDlg dlg(*filter);
    // A text that does not parse: the error, nothing saved, no list.
    dlg.edFilter->setPlainText(QStringLiteral("[Цена] > > 1"));
    dlg.actSaveFilter->trigger();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(filter->FilterList.isEmpty());
    // An empty text switches the filter off and opens no list.
    filter->SetSource(QStringLiteral("[Цена] > 1"));
    dlg.edFilter->clear();
    dlg.actSaveFilter->trigger();
    EXPECT_FALSE(filter->Active());
    EXPECT_TRUE(filter->FilterList.isEmpty());

    dlg.edFilter->setPlainText(QStringLiteral("[Цена] > 100"));
    WhenShown<TfrmFilterList>([](TfrmFilterList* l) {
        EXPECT_EQ(l->windowTitle(), QStringLiteral("Сохранить фильтр как"));
        EXPECT_TRUE(l->plName->isVisibleTo(l));
        // Names are trimmed before they are checked: two blanks count as no name, and "  Дорогие "
        // is stored below as "Дорогие".
        l->edName->setText(QStringLiteral("  "));
        l->btnOk->click();   // a blank name is refused and the list stays
        EXPECT_TRUE(l->isVisible());
        l->edName->setText(QStringLiteral("  Дорогие "));
        l->btnOk->click();
    });
    dlg.actSaveFilter->trigger();
    // Two messages in all: the parse error from the first attempt and the refused blank name.
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[1], QStringLiteral("Не указано название фильтра"));
    EXPECT_EQ(filter->FilterList, QStringList({"Дорогие"}));
    EXPECT_EQ(StoredFilter(QStringLiteral("Дорогие")), QStringLiteral("[Цена] > 100"));
    EXPECT_EQ(filter->CurFilterName, QStringLiteral("Дорогие"));
}

TEST_F(FilterDlgTest, DeletingInTheListReachesTheStoreOnlyOnOk)
{
    filter->SaveFilterAs(QStringLiteral("А"), QStringLiteral("[Цена] > 1"));
    filter->SaveFilterAs(QStringLiteral("Б"), QStringLiteral("[Цена] > 2"));
    TfrmCustomFilterDlg dlg(*filter);
    WhenShown<TfrmFilterList>([](TfrmFilterList* l) {
        EXPECT_EQ(l->windowTitle(), QStringLiteral("Загрузить фильтр"));
        EXPECT_FALSE(l->plName->isVisibleTo(l));
        // Deletes both names, but only in the dialog's list. With nothing left to select the
        // action disables itself, and after cancel the filter still has both names.
        l->actDelete->trigger();
        l->actDelete->trigger();
        EXPECT_FALSE(l->actDelete->isEnabled());
        l->btnCancel->click();
    });
    dlg.actLoadFilter->trigger();
    EXPECT_EQ(filter->FilterList, QStringList({"А", "Б"}));

    WhenShown<TfrmFilterList>([](TfrmFilterList* l) {
        // After "А" is deleted the selection moves on to "Б", so the click that follows loads "Б".
        // As this counts as OK, the deletion reaches the store.
        l->actDelete->trigger();   // "А"
        l->NameClick();            // load mode: a click on a name is OK
    });
    dlg.actLoadFilter->trigger();
    EXPECT_EQ(filter->FilterList, QStringList({"Б"}));
    EXPECT_EQ(dlg.edFilter->toPlainText(), QStringLiteral("[Цена] > 2"));
    EXPECT_EQ(filter->CurFilterName, QStringLiteral("Б"));
    EXPECT_FALSE(filter->Active());   // loaded into the editor only

    // OK on an empty list cancels silently.
    WhenShown<TfrmFilterList>([](TfrmFilterList* l) {
        // Removes the last name from the dialog's list. OK then has nothing to load and acts as
        // cancel, so "Б" remains in the store and no message appears.
        l->actDelete->trigger();
        l->btnOk->click();
    });
    dlg.actLoadFilter->trigger();
    EXPECT_EQ(filter->FilterList, QStringList({"Б"}));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(FilterDlgTest, EntriesByCategoryAndGroup)
{
    TfrmCustomFilterDlg dlg(*filter);
    EXPECT_EQ(dlg.Categories(), QStringList({"Поля", "Свойства товара"}));
    EXPECT_EQ(dlg.tcCategory->count(), 2);
    // The editor highlights the same names the filter accepts, each introduced by an opening
    // bracket.
    EXPECT_EQ(dlg.Highlighter->FieldList(), FilterEntryNames(*filter));
    EXPECT_EQ(dlg.Highlighter->FieldStart(), u'[');
    EXPECT_EQ(dlg.Highlighter->KeyList(), QStringList({"ИЛИ", "И", "НЕ"}));
    // The first tab is a flat list with one row for each entry, less the two OtherEntry objects
    // that belong to the second tab.
    EXPECT_EQ(dlg.tvEntries->topLevelItemCount(), filter->EntryList().Count() - 2);
    dlg.tcCategory->setCurrentIndex(1);
    // Grouped by sub-category, sorted, group rows bold.
    ASSERT_EQ(dlg.tvEntries->topLevelItemCount(), 2);
    EXPECT_EQ(dlg.tvEntries->topLevelItem(0)->text(0), QStringLiteral("Группы"));
    EXPECT_TRUE(dlg.tvEntries->topLevelItem(0)->font(0).bold());
    EXPECT_EQ(dlg.tvEntries->topLevelItem(1)->child(0)->text(0), QStringLiteral("Холод"));
    // A group row stands for no entry, so CurrentEntry is null and inserting is disabled until a
    // child row is selected.
    dlg.tvEntries->setCurrentItem(dlg.tvEntries->topLevelItem(0));
    EXPECT_EQ(dlg.CurrentEntry(), nullptr);
    EXPECT_FALSE(dlg.actInsertField->isEnabled());
    dlg.tvEntries->setCurrentItem(dlg.tvEntries->topLevelItem(1)->child(0));
    ASSERT_TRUE(dlg.actInsertField->isEnabled());
    dlg.actInsertField->trigger();
    EXPECT_EQ(dlg.edFilter->toPlainText(), QStringLiteral("[Св.Холод]"));
    // The search ignores case: "гор" finds "Гормоны" and nothing else on this tab. The match also
    // becomes the current entry without a click.
    dlg.edSearch->setText(QStringLiteral("гор"));
    ASSERT_EQ(dlg.tvEntries->topLevelItemCount(), 1);
    EXPECT_EQ(dlg.CurrentEntry()->DisplayName, QStringLiteral("Гормоны"));
}

TEST_F(FilterDlgTest, EntriesAndNamesInRussianOrderWithYoAsYe)
{
    // Added before the dialog is built, to the group that already holds "Холод".
    filter->EntryList().AddEntry(std::make_unique<OtherEntry>(QStringLiteral("Ёмкость"), QStringLiteral("Хранение")));
    TfrmCustomFilterDlg dlg(*filter);
    dlg.tcCategory->setCurrentIndex(1);
    ASSERT_EQ(dlg.tvEntries->topLevelItemCount(), 2);
    // "Хранение" sorts after "Группы", hence index 1.
    const QTreeWidgetItem* keeping = dlg.tvEntries->topLevelItem(1);
    ASSERT_EQ(keeping->childCount(), 2);
    EXPECT_EQ(keeping->child(0)->text(0), QStringLiteral("Ёмкость"));
    EXPECT_EQ(keeping->child(1)->text(0), QStringLiteral("Холод"));

    for (const char* name : {"Яблоко", "ёлка", "Арбуз", "Ель"})
        filter->SaveFilterAs(QString::fromUtf8(name), QStringLiteral("[Цена] > 1"));
    // "ёлка" is compared as "елка", and "к" precedes "ь", so it stands before "Ель". Plain code
    // point order would put it last, after "Яблоко", because the small "ё" lies behind the whole
    // basic alphabet.
    EXPECT_EQ(filter->FilterList, QStringList({"Арбуз", "ёлка", "Ель", "Яблоко"}));
}

TEST_F(FilterDlgTest, OperatorButtonsAndLookupValues)
{
    TfrmCustomFilterDlg dlg(*filter);
    struct Case {
        const char* caption;
        const char* text;
    };
    // Operators are inserted with a blank on each side, so they can be clicked between two
    // operands. "ПУСТО" inserts a whole comparison, with the equals sign included.
    for (const Case c : {Case{"И", " И "}, Case{"ИЛИ", " ИЛИ "}, Case{"<>", " <> "}, Case{"ПУСТО", " = ПУСТО "}, Case{"/", " / "}}) {
        SCOPED_TRACE(c.caption);
        // Each button starts from an empty editor, so the text compared is the button's alone.
        dlg.edFilter->clear();
        QToolButton* b = Button(dlg, QString::fromUtf8(c.caption));
        ASSERT_NE(b, nullptr);
        b->click();
        EXPECT_EQ(dlg.edFilter->toPlainText(), QString::fromUtf8(c.text));
    }
    EXPECT_EQ(dlg.OperatorButtons.size(), 16);
    // The wraps: around the selection, or the caret between the two.
    dlg.edFilter->setPlainText(QStringLiteral("асп"));
    dlg.edFilter->selectAll();
    Button(dlg, QStringLiteral("'Кавычки'"))->click();
    EXPECT_EQ(dlg.edFilter->toPlainText(), QStringLiteral("'асп'"));
    dlg.edFilter->clear();
    Button(dlg, QStringLiteral("(Скобки)"))->click();
    // The caret was left between the two brackets, so the inserted x lands inside them and not
    // after them.
    dlg.InsertText(QStringLiteral("x"));
    EXPECT_EQ(dlg.edFilter->toPlainText(), QStringLiteral("(x)"));
    dlg.actClearFilter->trigger();
    EXPECT_TRUE(dlg.edFilter->toPlainText().isEmpty());

    // A lookup entry lists its values; a plain one clears the box.
    TFilterEntry* producer = filter->EntryList().EntryByRefName(QStringLiteral("Производитель"));
    // Selecting an entry only starts a timer; the values are loaded when it fires. The test calls
    // FillValueBox itself rather than wait.
    ASSERT_TRUE(dlg.SelectEntry(producer));
    EXPECT_TRUE(dlg.tmValue->isActive());
    dlg.FillValueBox();
    EXPECT_EQ(dlg.cbValue->count(), qrProducer->RecordCount());
    // The box is filled but has no current value, so there is nothing to insert yet.
    EXPECT_FALSE(dlg.actInsertValue->isEnabled());
    dlg.cbValue->setCurrentIndex(0);
    ASSERT_TRUE(dlg.actInsertValue->isEnabled());
    dlg.btnValue->click();
    // The editor was cleared above, so it now holds just the value, enclosed in apostrophes.
    EXPECT_EQ(dlg.edFilter->toPlainText(), u'\'' + qrProducer->DisplayTextAt(0, qrProducer->FBN(u"PRODUCER_NAME")) + u'\'');
    // A value with an apostrophe goes in double quotes, so the text still parses.
    dlg.edFilter->setPlainText(QStringLiteral("[Производитель] ="));
    // setPlainText leaves the caret at the start; without this move the value would go in front of
    // the field name.
    dlg.edFilter->moveCursor(QTextCursor::End);
    dlg.cbValue->setCurrentIndex(dlg.cbValue->findText(QStringLiteral("O'Reilly Pharma")));
    dlg.actInsertValue->trigger();
    EXPECT_EQ(dlg.edFilter->toPlainText(), QStringLiteral("[Производитель] =\"O'Reilly Pharma\""));
    filter->SetSource(dlg.edFilter->toPlainText());
    // Shows that the double-quoted text not only parses but selects the right rows: the local
    // result must equal a server query for producer 2.
    EXPECT_EQ(Ids(*goods), ServerIds(QStringLiteral("g.PRODUCER_ID = 2")));
    // The price field has no lookup, so filling the box again must drop the producer values and
    // disable the insert action.
    ASSERT_TRUE(dlg.SelectEntry(filter->EntryList().EntryByRefName(QStringLiteral("Цена"))));
    dlg.FillValueBox();
    EXPECT_EQ(dlg.cbValue->count(), 0);
    EXPECT_FALSE(dlg.actInsertValue->isEnabled());

    // The editor's context menu is found by object name and reuses the dialog's own actions, so
    // their enabled state is the same in both places.
    auto* menu = dlg.edFilter->findChild<QMenu*>(QStringLiteral("pmEditor"));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions()[0], dlg.actInsertField);
    EXPECT_EQ(menu->actions()[1], dlg.actInsertValue);
    EXPECT_TRUE(menu->actions()[2]->isSeparator());
    EXPECT_EQ(menu->actions().size(), 7);
}

TEST_F(FilterDlgTest, PanelSizesAreKeptInTheDialogsStore)
{
    {
        TfrmCustomFilterDlg dlg(*filter);
        WhenShown<TfrmCustomFilterDlg>([](TfrmCustomFilterDlg* d) {
            // The sizes are set while the dialog is visible, and it is then closed with cancel:
            // panel sizes are saved however the dialog ends.
            d->spMain->setSizes({400, 330});
            d->btnCancel->click();
        });
        dlg.ExecDlg();
        // Compared with the panel's real width and not with 330, because a splitter adjusts the
        // requested sizes to the space it has.
        EXPECT_EQ(dlg.Storage()->ReadIntKey(QStringLiteral("Size"), QStringLiteral("plRight.Width"), -1), dlg.plRight->width());
        EXPECT_GT(dlg.Storage()->ReadIntKey(QStringLiteral("Size"), QStringLiteral("plButtons.Height"), -1), 0);
    }
}

} // namespace
} // namespace kel::pos::test
