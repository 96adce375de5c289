// The dialogs of ruzirizir: settings, plan search, plan choice and help, alone and opened from
// the main window on the hand-built pharmacy.
#include "ShortageFixture.h"
#include "TestEnv.h"
#include "TextFits.h"
#include "WhenModal.h"

#include "shortage/app/report/ColorGradient.h"
#include "shortage/app/report/ReportError.h"
#include "shortage/app/window/CheckListBox.h"
#include "shortage/app/window/FormHelp.h"
#include "shortage/app/window/FormRuzirizir.h"
#include "shortage/app/window/FormSearch.h"
#include "shortage/app/window/FormSelectAP.h"
#include "shortage/app/window/FormSettings.h"
#include "shortage/app/window/HintHidePause.h"
#include "shortage/app/window/PlanNameWords.h"
#include "shortage/app/window/ShortageStringGrid.h"
#include "deskdb/FirebirdDatabase.h"

#include "registry/RegStore.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kel;
using namespace kel::shortage;
using kel::shortage::test::when_modal;
using kel::shortage::test::kReportDate;

namespace {

// Copies the colours of a theme into a vector, so that they can be compared with the stops held by
// the window's gradient.
std::vector<Colorref> stops_of(int theme)
{
    const auto stops = ThemeStops(theme);
    return {stops.begin(), stops.end()};
}

// Delivers a key press straight to the widget, which therefore needs no focus, and returns once it
// is handled. A key the widget ignores goes on to its parents, as with real input. The text
// matters only where a letter is typed.
void press(QWidget* w, int key, const QString& text = {})
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &down);
}

QStringList list_texts(const QListWidget* list)
{
    QStringList t;
    for (int i = 0; i < list->count(); ++i)
        t << list->item(i)->text();
    return t;
}

// SplitWords lower-cases the text, cuts it at blanks and tabs and drops repeats, so "ас АС ас" is
// one word. ContainsAllWords then wants each word somewhere in the name, whatever the case. No
// words at all match every name, which is why an empty filter lists everything.
TEST(PlanNameWordsTest, SplitAndMatch)
{
    EXPECT_EQ(SplitWords(QStringLiteral("  Гр   сев\t")), (QStringList{u"гр"_qs, u"сев"_qs}));
    EXPECT_EQ(SplitWords(QStringLiteral("ас АС ас")), QStringList{u"ас"_qs});
    EXPECT_TRUE(SplitWords(QStringLiteral("   ")).isEmpty());
    EXPECT_TRUE(SplitWords(QString()).isEmpty());
    struct Case {
        QString name;
        QString typed;
        bool kept;
    };
    const Case cases[] = {
        {u"Северная группа"_qs, u"гр сев"_qs, true},   // both pieces, in another order
        {u"Группа Юг"_qs, u"гр сев"_qs, false},
        {u"Касса"_qs, u"ас"_qs, true},                 // anywhere, not only at a word start
        {u"Касса"_qs, u"  АС  "_qs, true},
        {u"Касса"_qs, QString(), true},
        {u"Касса"_qs, u"ас юг"_qs, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ContainsAllWords(c.name, SplitWords(c.typed)), c.kept) << c.name.toStdString() << " / " << c.typed.toStdString();
}

// A shortage-percent grid with the totals row and four plans.
struct SearchFixture {
    // Declared before the form, so it is destroyed after it and the form's pointer to the grid
    // does not dangle.
    StringGrid grid{8};
    TFormSearch search;
    SearchFixture()
    {
        const QStringList names{u"Все АП"_qs, u"Группа Юг"_qs, u"Северная группа"_qs, u"Касса"_qs, u"Аптека"_qs};
        // One row more than there are names, as row 0 is left for the header. List entry i
        // therefore belongs to grid row i + 1 while nothing is filtered.
        grid.set_row_count(int(names.size()) + 1);
        for (int r = 0; r < names.size(); ++r)
            grid.set_cell(0, r + 1, names[r]);
        // Starts on "Касса", away from the first plan, so that an unwanted move of the grid is
        // seen.
        grid.set_current_row(4);
    }
    // Hands the form the grid and each plan name paired with its grid row, the totals row
    // included. Needed before every show, because closing the form empties plan_rows.
    void fill()
    {
        search.grid = &grid;
        for (int r = 1; r < grid.row_count(); ++r)
            search.plan_rows.emplace_back(grid.cell(0, r), r);
    }
};

// Walks one form through a whole use: first show, filtering, arrow keys, typing in the list,
// closing and a second show. Later steps depend on the row and the text that earlier ones left, so
// they cannot be reordered freely.
TEST(FormSearchTest, TypedWordsFilterAndTheGridFollows)
{
    SearchFixture f;
    f.fill();
    // A QLineEdit reports a change only when its text really differs. On this first show the field
    // is empty already, so no filtering runs that would highlight an entry.
    f.search.show();
    EXPECT_EQ(f.search.windowTitle(), QStringLiteral("Поиск АП"));
    EXPECT_EQ(f.search.ListBox1->count(), 5);
    EXPECT_EQ(f.search.ListBox1->currentRow(), -1);   // the field was empty: nothing highlighted
    EXPECT_EQ(f.grid.current_row(), 4);                // and the grid stays
    press(f.search.e_filter, Qt::Key_Up);               // nothing above nothing
    EXPECT_EQ(f.search.ListBox1->currentRow(), -1);
    EXPECT_EQ(f.grid.current_row(), 4);
    press(f.search.e_filter, Qt::Key_Down);             // one down from nothing: the first entry
    EXPECT_EQ(f.search.ListBox1->currentRow(), 0);
    EXPECT_EQ(f.grid.current_row(), 1);

    // Both pieces occur only in "Северная группа", the third name, so the highlight on the single
    // match takes the grid to row 3.
    f.search.e_filter->setText(QStringLiteral("гр сев"));
    EXPECT_EQ(list_texts(f.search.ListBox1), QStringList{u"Северная группа"_qs});
    EXPECT_EQ(f.grid.current_row(), 3);

    // Two plans match and the first is highlighted. The grid row comes from the pair stored with
    // the name, not from the position in the filtered list: entry 0 is row 2 here.
    f.search.e_filter->setText(QStringLiteral("  ГР "));
    EXPECT_EQ(list_texts(f.search.ListBox1), (QStringList{u"Группа Юг"_qs, u"Северная группа"_qs}));
    EXPECT_EQ(f.grid.current_row(), 2);
    press(f.search.e_filter, Qt::Key_Down);
    EXPECT_EQ(f.grid.current_row(), 3);
    press(f.search.e_filter, Qt::Key_Down);   // not past the last entry
    EXPECT_EQ(f.search.ListBox1->currentRow(), 1);
    // The highlight is on entry 1, so the first press reaches entry 0 and the second has to stop
    // there.
    press(f.search.e_filter, Qt::Key_Up);
    press(f.search.e_filter, Qt::Key_Up);
    EXPECT_EQ(f.search.ListBox1->currentRow(), 0);
    EXPECT_EQ(f.grid.current_row(), 2);

    f.search.e_filter->setText(QStringLiteral("юг север"));   // nothing: the grid stays
    EXPECT_EQ(f.search.ListBox1->count(), 0);
    EXPECT_EQ(f.grid.current_row(), 2);

    // Emptying the field lists all five names again, so list rows and grid rows differ by one once
    // more.
    f.search.e_filter->setText(QString());
    f.search.ListBox1->setCurrentRow(0);   // "Все АП" is listed and moves the grid to row 1
    EXPECT_EQ(f.grid.current_row(), 1);
    f.search.ListBox1->setCurrentRow(4);   // the last row like the others
    EXPECT_EQ(f.grid.current_row(), 5);

    // A letter typed in the list replaces the field's text.
    f.search.e_filter->setText(QStringLiteral("сев"));
    // The key goes to the list, not to the field. The result is "К" and not "севК", and the filter
    // runs at once: "Аптека" matches by its inner letter.
    press(f.search.ListBox1, Qt::Key_K, QStringLiteral("К"));
    EXPECT_EQ(f.search.e_filter->text(), QStringLiteral("К"));
    EXPECT_EQ(list_texts(f.search.ListBox1), (QStringList{u"Касса"_qs, u"Аптека"_qs}));
    EXPECT_EQ(f.grid.current_row(), 4);

    // Enter closes the form and drops the plan rows and the list, but the grid stays where the
    // search has put it.
    press(f.search.e_filter, Qt::Key_Return);
    EXPECT_FALSE(f.search.isVisible());
    EXPECT_TRUE(f.search.plan_rows.empty());
    EXPECT_EQ(f.search.ListBox1->count(), 0);
    EXPECT_EQ(f.search.e_filter->text(), QStringLiteral("К"));   // kept until the next show

    // The next show empties the field, which highlights the first entry and moves the grid.
    f.fill();
    f.search.show();
    EXPECT_EQ(f.search.e_filter->text(), QString());
    EXPECT_EQ(f.search.ListBox1->count(), 5);
    EXPECT_EQ(f.search.ListBox1->currentRow(), 0);
    EXPECT_EQ(f.grid.current_row(), 1);
    press(f.search.ListBox1, Qt::Key_Escape);
    EXPECT_FALSE(f.search.isVisible());
}

// A plan choice dialog, already shown. The items are those of the chooser, with "Все АП" first,
// and choice is an index among them. Both are set before the show, which takes the first item out
// of the list and turns the index into a list row.
struct ChoiceFixture {
    TFormSelectAP dialog;
    explicit ChoiceFixture(int choice)
    {
        dialog.ListBox1->addItems({u"Все АП"_qs, u"Группа Юг"_qs, u"Северная группа"_qs, u"Касса"_qs});
        dialog.choice = choice;
        dialog.show();
    }
};

TEST(FormSelectAPTest, OpensOnThePlanOfTheChooser)
{
    struct Case {
        int choice;
        int highlighted;
    };
    // The list lacks "Все АП", so chooser index 3 becomes list row 2. Index 0, the entry that is
    // not listed, and -1, no selection, both open on the first row.
    for (const Case c : {Case{3, 2}, Case{1, 0}, Case{0, 0}, Case{-1, 0}}) {
        ChoiceFixture f(c.choice);
        EXPECT_EQ(f.dialog.windowTitle(), QStringLiteral("Выберите АП"));
        EXPECT_EQ(list_texts(f.dialog.ListBox1), (QStringList{u"Группа Юг"_qs, u"Северная группа"_qs, u"Касса"_qs}));
        EXPECT_EQ(f.dialog.ListBox1->currentRow(), c.highlighted) << c.choice;
        EXPECT_EQ(f.dialog.current, c.highlighted);
    }
}

TEST(FormSelectAPTest, FilterKeepsTheHighlightedPlanAndEnterChoosesIt)
{
    ChoiceFixture f(3);   // "Касса"
    // All three plans contain this letter, so nothing is filtered out and the highlight has to
    // stay on the last one instead of jumping to the first.
    f.dialog.e_filter->setText(QStringLiteral("а"));
    EXPECT_EQ(f.dialog.ListBox1->currentItem()->text(), QStringLiteral("Касса"));
    f.dialog.e_filter->setText(QStringLiteral("гр"));   // "Касса" filtered out: the first entry
    EXPECT_EQ(f.dialog.ListBox1->currentItem()->text(), QStringLiteral("Группа Юг"));
    press(f.dialog.e_filter, Qt::Key_Down);
    // One press more than there are entries below: the highlight stays on the last one.
    press(f.dialog.e_filter, Qt::Key_Down);
    EXPECT_EQ(f.dialog.ListBox1->currentItem()->text(), QStringLiteral("Северная группа"));
    press(f.dialog.e_filter, Qt::Key_Return);
    EXPECT_EQ(f.dialog.result(), QDialog::Accepted);
    EXPECT_EQ(f.dialog.choice, 2);   // its item in the chooser, after "Все АП"
}

// With nothing highlighted there is nothing to choose, so Enter ends like a cancel and leaves
// choice as it was. Esc works in two steps: a filled filter is cleared first, and only with an
// empty filter does it close the dialog.
TEST(FormSelectAPTest, EnterOnAnEmptyListCancelsAndEscClearsFirst)
{
    ChoiceFixture f(1);
    f.dialog.e_filter->setText(QStringLiteral("нет такого"));
    EXPECT_EQ(f.dialog.ListBox1->count(), 0);
    press(f.dialog.e_filter, Qt::Key_Return);
    EXPECT_FALSE(f.dialog.isVisible());
    EXPECT_EQ(f.dialog.result(), QDialog::Rejected);
    EXPECT_EQ(f.dialog.choice, 1);

    ChoiceFixture g(2);
    g.dialog.e_filter->setText(QStringLiteral("юг"));
    press(g.dialog.e_filter, Qt::Key_Escape);   // clears the filter, the highlighted plan kept
    EXPECT_TRUE(g.dialog.isVisible());
    EXPECT_EQ(g.dialog.e_filter->text(), QString());
    EXPECT_EQ(g.dialog.ListBox1->count(), 3);
    // The dialog had opened on "Северная группа". The plan highlighted under the filter is kept,
    // not the one it opened with.
    EXPECT_EQ(g.dialog.ListBox1->currentItem()->text(), QStringLiteral("Группа Юг"));
    press(g.dialog.ListBox1, Qt::Key_Escape);   // the form sees the key wherever the focus is
    EXPECT_FALSE(g.dialog.isVisible());
    EXPECT_EQ(g.dialog.result(), QDialog::Rejected);
}

// The whole help text, compared character by character, so any change to the wording of the form
// has to be repeated here. It ends with a line break, which is why splitting it gives 60 parts for
// 59 lines, the last part being empty.
const char16_t kHelpGolden[] =
    u"Отчет «Дефектура по РН»\n"
    u"\n"
    u"Розничная наценка (РН), руб\n"
    u"  Сумма розничной наценки (сумма прибыли) для продаж за последние 90 дней, текущая дата не учитывается\n"
    u"  УСН: РН = Сумма продажи с учетом скидки - Сумма закупа с НДС\n"
    u"  ОСН: РН = Сумма продажи с учетом скидки - Сумма закупа с НДС - Сумма НДС аптеки\n"
    u"\n"
    u"Период отчета, дн\n"
    u"  Интервал от 1 до 31 дней, находящийся в границах последних 31 дней\n"
    u"\n"
    u"Потенциал, руб\n"
    u"  Потенциал РН за период отчета = (РН / 90) * кол-во дней в периоде отчета\n"
    u"\n"
    u"Потери (Деф РН), руб\n"
    u"  Потери РН за период отчета = (РН / 90) * кол-во дней отсутствия в период отчета\n"
    u"\n"
    u"Дефектура по РН, % (Ассортимент, Стоп, Новый, Общая ДРН)\n"
    u"  Дефектура по РН за период отчета = (Потери / Потенциал) * 100%\n"
    u"\n"
    u"Дефектура, дн\n"
    u"  Количество дней, когда товара не было на остатке. От 0 до 31 дней (с учетом текущей даты)\n"
    u"\n"
    u"Продажи, шт\n"
    u"  Количество товара, проданного за последние 31 дней (с учетом текущей даты)\n"
    u"\n"
    u"Код группы аналогов (ГА)\n"
    u"  Содержимое колонки \"Код товара\" из ассортиментного плана\n"
    u"  Если строка АП является группой аналогов, то это код ГА\n"
    u"  Если сторка АП является товаром, то это код товара\n"
    u"\n"
    u"Группа аналогов\n"
    u"  Название группы аналогов или товара (аналогично предыдущему пункту)\n"
    u"\n"
    u"ПЛ (прайс-листы)\n"
    u"  Количество прайс-листов, в которых есть данный товар.\n"
    u"  Учитываются только актуальные прайс-листы поставщиков:\n"
    u"   - тип прайс-листа \"Поставщик\"\n"
    u"   - прайс-лист не блокирован\n"
    u"   - дата прайс-листа актуальна (с учетом его срока действия)\n"
    u"   - прайс-листы с суффиксом \"_AUTO\" тоже учитываются\n"
    u"     т.е., \"Протек\" дает +1 и \"Протек_AUTO\" дает +1 в колонку ПЛ (итого, +2)\n"
    u"\n"
    u"Провал - несколько дней, идущие подряд, когда на остатке нет товара\n"
    u"  При фильтрации выбираются позиции, у которых длина максимального провала\n"
    u"  не меньше указанного значения. При этом, у позиции должно быть не менее\n"
    u"  двух провалов.\n"
    u"\n"
    u"Фильтр по названию\n"
    u"  Вводите фрагменты названий товаров (порядок и регистр не важен), либо код товара.\n"
    u"  Если первым символом указать пробел, то поиск идет с начала слов и чисел\n"
    u"  Пример использования начального пробела:\n"
    u"    \"очк\" - найдет \"очки\" и \"платочки\"\n"
    u"    \" очк\" - найдет только \"очки\"\n"
    u"    \"50\" - найдет 50, 250, 500\n"
    u"    \" 50\" найдет только 50 и 500\n"
    u"\n"
    u"Закладка \"Процент дефектуры РН\"\n"
    u"  Ctrl + F - найти АП по названию\n"
    u"  Enter или двойной щелчок мышью - переход на закладку \"Остатки товара по дням\"\n";

// Whether the help text is read without scrolling sideways: no line is wider than the text area,
// and the long fourth line ("Сумма розничной наценки ...") takes more than one screen line
// where the area is narrower than it.
void expect_wrapped(TFormHelp& help)
{
    // Lets pending resize and layout events run, as the scroll range and the line counts below
    // depend on them.
    QApplication::processEvents();
    QPlainTextEdit* memo = help.Memo1;
    EXPECT_EQ(memo->horizontalScrollBar()->maximum(), 0);
    // Blocks are counted from 0, so number 3 is the fourth line.
    const QTextBlock fourth = memo->document()->findBlockByNumber(3);
    ASSERT_TRUE(fourth.isValid());
    const int width = memo->fontMetrics().horizontalAdvance(fourth.text());
    // A wide window may hold the line whole, and then one screen line is right. Tests that need a
    // wrap for certain have to check it themselves.
    if (width > memo->viewport()->width())
        EXPECT_GT(fourth.lineCount(), 1) << width << " " << memo->viewport()->width();
}

TEST(FormHelpTest, GoldenTextReadOnlyWrappedAndEscCloses)
{
    TFormHelp help;
    EXPECT_EQ(help.windowTitle(), QStringLiteral("Краткая справка"));
    EXPECT_EQ(help.Memo1->toPlainText(), QString::fromUtf16(kHelpGolden));
    EXPECT_EQ(help.Memo1->toPlainText().split(QLatin1Char('\n')).size(), 60);
    EXPECT_TRUE(help.Memo1->isReadOnly());
    // The resize below asks for exactly this size, so the text is examined in the smallest window
    // the form allows.
    EXPECT_EQ(help.minimumSize(), QSize(200, 100));
    help.show();
    help.resize(200, 100);
    {
        SCOPED_TRACE("smallest window");
        expect_wrapped(help);
        // Checked without the width condition of expect_wrapped, which would pass without looking
        // at the line count if the area were wide enough.
        EXPECT_GT(help.Memo1->document()->findBlockByNumber(3).lineCount(), 1);
    }
    press(help.Memo1, Qt::Key_A, QStringLiteral("a"));   // read-only: typing changes nothing
    EXPECT_EQ(help.Memo1->toPlainText(), QString::fromUtf16(kHelpGolden));
    EXPECT_TRUE(help.isVisible());
    press(help.Memo1, Qt::Key_Escape);
    EXPECT_FALSE(help.isVisible());
}

// A message box the code under test asked for. The tests record these instead of showing them, so
// that none waits for a click.
struct Message {
    QString title;
    QString text;
};

// The settings dialog on the hand-built pharmacy (property 1020: "Вертекс-7", "Озон-2025").
class FormSettingsTest : public ::testing::Test {
protected:
    // The database is built once for a suite, as the tests only need to read it. WindowDialogsTest
    // inherits both functions, so googletest calls them again for that suite, and db_ then points
    // to a database of its own.
    static void SetUpTestSuite() { db_ = kel::shortage::test::fixture_database().release(); }
    static void TearDownTestSuite() { delete db_; }

    void SetUp() override
    {
        // The counter lives as long as the process, so each call gets a new folder and a registry
        // file that does not exist yet. That also lets a test call SetUp again to start afresh.
        static int n = 0;
        dir = kel::test::TestEnv::tempDir() + QStringLiteral("/settings-%1").arg(++n);
        QDir().mkpath(dir);
        registry = std::make_unique<RegStore>(RegFile{dir + QStringLiteral("/ruzirizir.reg")});
        database.set_database(db_->path(), 2);
        record.prefixes = QStringList{u"Карантин"_qs, u"яя"_qs};
        record.colors = 1;
        record.contract_prop_id = 1020;
        // The second contract does not exist for property 1020 in the database, so the dialog has
        // something to drop when it loads the list.
        record.selected_contracts = {u"Озон-2025"_qs, u"Ушедший"_qs};
    }
    // Builds the dialog as the main window would, but with theme changes and messages recorded in
    // the fixture. It refers to the fixture's database and registry, so it must not outlive them
    // or a second SetUp. The settings are a copy: later changes to record reach only dialogs made
    // afterwards.
    std::unique_ptr<TFormSettings> dialog()
    {
        auto d = std::make_unique<TFormSettings>();
        d->database = &database;
        d->registry = registry.get();
        d->apply_theme = [this](int theme) { themes.push_back(theme); };
        d->message_box = [this](QWidget*, const QString& title, const QString& text, QMessageBox::Icon) {
            messages.push_back({title, text});
        };
        d->settings = record;
        return d;
    }
    // Points the shared database object at a file that is not there. Dialogs hold a pointer to
    // that object, so this also hits one that is already open.
    void database_down() { database.set_database(dir + QStringLiteral("/gone.fdb"), 2); }
    // Tells whether anything was saved: the registry starts empty, so the key appears with the
    // first write. It says nothing in tests that call started, which writes the key itself.
    bool written() const { return registry->keyExists(kRegistryKey); }

    static kel::test::TestDatabase* db_;
    QString dir;
    std::unique_ptr<RegStore> registry;
    FirebirdDatabase database;
    SettingsData record;
    // The themes the dialog asked for, in order, so a preview followed by its undoing shows as two
    // entries.
    std::vector<int> themes;
    std::vector<Message> messages;
};
kel::test::TestDatabase* FormSettingsTest::db_ = nullptr;

TEST_F(FormSettingsTest, ShowFillsTheFieldsAndDropsVanishedContracts)
{
    auto d = dialog();
    // Reads the contracts and fills the fields, so it has to come before the show, with the
    // database still reachable.
    d->FormShow();
    d->show();
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Настройки"));
    EXPECT_EQ(d->MemoPrefixIgnore->toPlainText(), QStringLiteral("Карантин\nяя"));
    EXPECT_EQ(d->cb_theme_colors->currentText(), QStringLiteral("Светлая"));
    EXPECT_EQ(d->e_contract_prop_id->text(), QStringLiteral("1020"));
    EXPECT_EQ(d->l_contract_prop_name->text(), QStringLiteral("Контракт"));
    ASSERT_EQ(d->cb_contracts->count(), 2);
    EXPECT_FALSE(d->cb_contracts->checked(0));   // Вертекс-7
    EXPECT_TRUE(d->cb_contracts->checked(1));    // Озон-2025
    EXPECT_EQ(d->settings.selected_contracts, (std::set<QString>{u"Озон-2025"_qs}));   // "Ушедший" dropped
    EXPECT_EQ(d->l_contract_counts->text(), QStringLiteral("Выбрано 1 из 2"));
    // The longer hint pause is shared by the whole program, so the dialog has to put the default
    // back on closing, which the last line of the test checks.
    EXPECT_EQ(HintHidePause::ms(), 7000);
    EXPECT_TRUE(themes.empty());

    d->pu_check_allClick();
    EXPECT_EQ(d->l_contract_counts->text(), QStringLiteral("Выбрано 2 из 2"));
    // The tooltip names the selected contracts one per line, joined by a carriage return and a
    // line feed.
    EXPECT_EQ(d->l_contract_counts->toolTip(), QStringLiteral("Вертекс-7\r\nОзон-2025"));
    d->pu_uncheck_allClick();
    EXPECT_EQ(d->l_contract_counts->text(), QStringLiteral("Выбрано 0 из 2"));
    EXPECT_FALSE(d->cb_contracts->checked(1));
    // Changing a single box has to update the selection and the counter just as the two buttons
    // do.
    d->cb_contracts->set_checked(0, true);   // a check box toggled by the user
    EXPECT_EQ(d->settings.selected_contracts, (std::set<QString>{u"Вертекс-7"_qs}));
    EXPECT_EQ(d->l_contract_counts->text(), QStringLiteral("Выбрано 1 из 2"));
    d->reject();
    EXPECT_EQ(HintHidePause::ms(), HintHidePause::kDefaultMs);
}

TEST_F(FormSettingsTest, BrightThenCancelPutsTheThemeBackAndWritesNothing)
{
    auto d = dialog();
    d->FormShow();
    d->show();
    d->cb_theme_colors->setCurrentIndex(2);
    d->cb_theme_colorsChange();
    EXPECT_EQ(themes, std::vector<int>{2});   // previewed on the main window at once
    d->MemoPrefixIgnore->setPlainText(QStringLiteral("Другое"));
    press(d.get(), Qt::Key_Escape);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->result(), QDialog::Rejected);
    // Cancelling applies the theme once more, from the record, since the preview has already
    // changed the main window. The record itself was not touched by the preview, so it still holds
    // 1.
    EXPECT_EQ(themes, (std::vector<int>{2, 1}));   // back to the stored theme
    EXPECT_FALSE(written());
    EXPECT_EQ(d->settings.colors, 1);
}

// The dialog's fixed size holds every caption and hint whole at its own font.
TEST_F(FormSettingsTest, CaptionsAndHintsFitTheirLabels)
{
    auto d = dialog();
    d->FormShow();
    d->show();
    // Sizes are final only after the pending layout events have run.
    QApplication::processEvents();
    for (const QLabel* label : {d->Label4, d->Label1, d->Label6, d->l_contracts, d->Label2, d->l_contract_prop_id, d->Label3,
                                d->Label5, d->l_contract_counts}) {
        EXPECT_TRUE(kel::test::labelFits(label)) << kel::test::fitReport(label).toStdString();
    }
    // Compared by hand because a combo box shares its width with the arrow: the current text has
    // to fit into the room that is left.
    EXPECT_LE(QFontMetrics(d->cb_theme_colors->font()).horizontalAdvance(d->cb_theme_colors->currentText()),
              kel::test::comboTextRoom(d->cb_theme_colors));
}

TEST_F(FormSettingsTest, CancelEscAndCloseBoxCloseWithTheDatabaseDown)
{
    using Close = std::function<void(TFormSettings&)>;
    const Close closes[] = {
        [](TFormSettings& d) { d.bb_cancel->click(); },
        [](TFormSettings& d) { press(&d, Qt::Key_Escape); },
        [](TFormSettings& d) { d.close(); },
    };
    for (const Close& close : closes) {
        // The previous pass has left the database down, so everything is set up again. The dialog
        // of that pass is gone by now, which matters because the registry it pointed to is
        // replaced here. The recorded messages are not cleared, so one from any pass fails the
        // test.
        SetUp();
        auto d = dialog();
        d->FormShow();
        d->show();
        // An edited property that was not refreshed is the hard case: closing must neither look it
        // up nor take it into the settings, which keep 1020.
        d->e_contract_prop_id->setText(QStringLiteral("1021"));   // typed, not refreshed
        database_down();
        close(*d);
        EXPECT_FALSE(d->isVisible());
        // The streamed text is evaluated only if the check fails, that is when there is a message,
        // so front() is not called on an empty vector.
        EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
        EXPECT_FALSE(written());
        EXPECT_EQ(d->settings.contract_prop_id, 1020);
    }
}

TEST_F(FormSettingsTest, OkWithTheDatabaseDownIsRefusedWithTheMessage)
{
    auto d = dialog();
    d->FormShow();
    d->show();
    database_down();
    // Accepting needs the contracts of the property from the database. When that fails the dialog
    // reports it once, stays open and saves nothing.
    d->bb_ok->click();
    EXPECT_TRUE(d->isVisible());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_FALSE(messages[0].text.isEmpty());
    EXPECT_FALSE(written());
    // Once the property field is emptied the close needs no database.
    d->e_contract_prop_id->setText(QString());
    d->bb_ok->click();
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->settings.contract_prop_id, 0);
    EXPECT_TRUE(d->settings.contracts.empty());
}

// The database works here and the failure comes only at the last step, the write. The dialog must
// stay open with the user's entries, so that saving can be tried again.
TEST_F(FormSettingsTest, OkThatCannotSaveIsRefusedWithTheSaveMessage)
{
    auto d = dialog();
    d->FormShow();
    d->show();
    // A folder takes the name of the registry file, which makes opening that file for writing fail
    // whatever the access rights.
    QDir().mkpath(dir + QStringLiteral("/ruzirizir.reg"));   // the store's file can no longer be written
    d->cb_theme_colors->setCurrentIndex(3);
    d->bb_ok->click();
    EXPECT_TRUE(d->isVisible());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, QStringLiteral("Настройки"));
    const QString head = QStringLiteral("Ошибка сохранения настроек: ");
    EXPECT_TRUE(messages[0].text.startsWith(head)) << messages[0].text.toStdString();
    EXPECT_GT(messages[0].text.size(), head.size());   // the store's own reason follows
    EXPECT_EQ(d->cb_theme_colors->currentIndex(), 3);  // the fields as the user left them
}

TEST_F(FormSettingsTest, ShowWithTheDatabaseDownRaisesBeforeTheDialogIsShown)
{
    database_down();
    auto d = dialog();
    // The exception has to leave run before the dialog becomes modal, otherwise the test would
    // wait for someone to close it.
    EXPECT_THROW(d->run(), std::exception);
    EXPECT_FALSE(d->isVisible());
    d.reset();
    // Checked after the dialog is destroyed: a show that failed half way must not leave the longer
    // hint pause behind.
    EXPECT_EQ(HintHidePause::ms(), HintHidePause::kDefaultMs);
    record.contract_prop_id = 0;   // no property: the dialog opens without the database
    d = dialog();
    EXPECT_NO_THROW(d->FormShow());
    EXPECT_EQ(d->cb_contracts->count(), 0);
}

// The new id is accepted without pressing refresh. The contracts are taken for 1021 on OK, and the
// selection, which named contracts of 1020, is emptied with them.
TEST_F(FormSettingsTest, NewPropertyIdThenOkEmptiesTheSelectionAndSaves)
{
    auto d = dialog();
    d->FormShow();
    d->show();
    d->e_contract_prop_id->setText(QStringLiteral("1021"));
    // Five lines go in and three prefixes come out: the empty second line and the empty end after
    // the last break are dropped, the line of three blanks is kept.
    d->MemoPrefixIgnore->setPlainText(QStringLiteral("Карантин\n\n   \nяя\n"));
    d->bb_ok->click();
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(d->settings.contract_prop_id, 1021);
    EXPECT_TRUE(d->settings.selected_contracts.empty());
    EXPECT_TRUE(d->settings.contracts.empty());
    // Empty lines vanish, the line of blanks stays a prefix.
    EXPECT_EQ(d->settings.prefixes, (QStringList{u"Карантин"_qs, u"   "_qs, u"яя"_qs}));
    // Loaded into a new record from the same store, so the check covers what was saved and not
    // only what the dialog holds.
    SettingsData stored;
    stored.load(*registry);
    EXPECT_EQ(stored.contract_prop_id, 1021);
    EXPECT_TRUE(stored.selected_contracts.empty());
    EXPECT_EQ(stored.colors, 1);
    EXPECT_EQ(stored.prefixes, d->settings.prefixes);
    EXPECT_TRUE(themes.empty());   // the theme shown is the record's
}

TEST_F(FormSettingsTest, NonNumericPropertyIdEmptiesTheList)
{
    auto d = dialog();
    d->FormShow();
    d->e_contract_prop_id->setValidator(nullptr);   // pasted text gets past the digit filter
    d->e_contract_prop_id->setText(QStringLiteral("abc"));
    // A text that is no number counts as 0, the same as no property, so the list and the selection
    // are emptied.
    d->sb_refresh_contractsClick();
    EXPECT_EQ(d->settings.contract_prop_id, 0);
    EXPECT_EQ(d->cb_contracts->count(), 0);
    EXPECT_TRUE(d->settings.selected_contracts.empty());
    EXPECT_EQ(d->l_contract_counts->text(), QStringLiteral("Выбрано 0 из 0"));
}

// The dialogs opened from the main window.
class WindowDialogsTest : public FormSettingsTest {
protected:
    // Returns a main window that has started up and loaded its report, using the fixture's
    // database, registry and message list. The settings are stored first because startup takes
    // them from the registry. The window points into the fixture, so it must be destroyed before
    // it.
    std::unique_ptr<TFormRuzirizir> started()
    {
        QFile ini(dir + QStringLiteral("/keldb.ini"));
        EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[DB]\r\nPath=" + db_->path().toUtf8() + "\r\n");
        ini.close();
        registry->writeString(kRegistryKey, QStringLiteral("prefix_ignore"), SettingsData::default_prefix_text());
        registry->writeInt(kRegistryKey, QStringLiteral("colors"), 1);
        registry->writeInt(kRegistryKey, QStringLiteral("contract_prop_id"), 1020);
        registry->writeString(kRegistryKey, QStringLiteral("selected_contracts"), QStringLiteral("Вертекс-7"));
        RuzirizirServices s;
        s.database = &database;
        s.registry = registry.get();
        s.program_dir = dir;
        // A fixed clock keeps the report period on the dates of the hand-built data, whatever day
        // the tests run.
        s.clock = [] { return QDateTime(kReportDate, QTime(10, 0)); };
        s.message_box = [this](QWidget*, const QString& title, const QString& text, QMessageBox::Icon) {
            messages.push_back({title, text});
        };
        auto w = std::make_unique<TFormRuzirizir>(s);
        // Startup reads the settings the refresh works with, so the order matters. A message from
        // either step fails the test here, before its own checks begin.
        w->startup_setup();
        w->sb_refreshClick();
        EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
        return w;
    }
};

TEST_F(WindowDialogsTest, ThemeStopsFollowTheStoredTheme)
{
    auto w = started();
    EXPECT_EQ(w->gradient.stops, stops_of(1));
    // A number with no theme of its own falls back to the stops of theme 0.
    w->ApplyColorTheme(9);
    EXPECT_EQ(w->gradient.stops, stops_of(0));
}

TEST_F(WindowDialogsTest, BrightPreviewThenCancelRestoresTheWindowTheme)
{
    auto w = started();
    std::vector<Colorref> during;
    // Armed before the click, because sb_settingsClick returns only after the dialog has closed.
    // The callback runs while it is open and has to close it, or the test would hang. The colours
    // are noted inside, since cancelling puts the old ones back.
    when_modal([&](QWidget* modal) {
        auto* d = qobject_cast<TFormSettings*>(modal);
        ASSERT_NE(d, nullptr);
        d->cb_theme_colors->setCurrentIndex(2);
        d->cb_theme_colorsChange();
        during = w->gradient.stops;
        d->bb_cancel->click();
    });
    w->sb_settingsClick();
    EXPECT_EQ(during, stops_of(2));
    EXPECT_EQ(w->gradient.stops, stops_of(1));
    EXPECT_EQ(w->settings.colors, 1);
    EXPECT_EQ(registry->readInt(kRegistryKey, QStringLiteral("colors"), -1), 1);
}

TEST_F(WindowDialogsTest, CancelWithTheDatabaseDownCloses)
{
    auto w = started();
    when_modal([&](QWidget* modal) {
        // The window has loaded its data and the dialog its contracts by now, so only the closing
        // itself could still need the database.
        database_down();
        static_cast<TFormSettings*>(modal)->bb_cancel->click();
    });
    w->sb_settingsClick();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
}

TEST_F(WindowDialogsTest, NewPropertyIdThenOkEmptiesTheWindowSelection)
{
    auto w = started();
    // The stored selection holds one contract, so the window's list starts with one entry and its
    // later emptying means something.
    ASSERT_EQ(w->cb_defect_contracts->count(), 1);
    when_modal([&](QWidget* modal) {
        auto* d = static_cast<TFormSettings*>(modal);
        d->e_contract_prop_id->setText(QStringLiteral("1021"));
        d->bb_ok->click();
    });
    w->sb_settingsClick();
    EXPECT_EQ(w->settings.contract_prop_id, 1021);
    EXPECT_TRUE(w->settings.selected_contracts.empty());
    EXPECT_EQ(w->cb_defect_contracts->count(), 0);
    EXPECT_EQ(registry->readInt(kRegistryKey, QStringLiteral("contract_prop_id"), 0), 1021);
    // The default "x" tells a stored empty text from a missing value: only an empty text that was
    // really written reads back as empty.
    EXPECT_EQ(registry->readString(kRegistryKey, QStringLiteral("selected_contracts"), u"x"_qs), QString());
}

TEST_F(WindowDialogsTest, SearchMovesTheDefectGrid)
{
    auto w = started();
    // Starts on the other tab, so the test also shows that the search brings the tab with the
    // defect grid to the front.
    w->PageControl1->setCurrentIndex(1);
    when_modal([&](QWidget* modal) {
        auto* s = qobject_cast<TFormSearch*>(modal);
        ASSERT_NE(s, nullptr);
        // Pieces of two words in reverse order, which only one plan contains. The grid moves as
        // the text is set, and Enter merely closes the form.
        s->e_filter->setText(QStringLiteral("фил апт"));
        ASSERT_EQ(s->ListBox1->count(), 1);
        press(s->e_filter, Qt::Key_Return);
    });
    w->sb_findClick();
    EXPECT_EQ(w->PageControl1->currentIndex(), 0);
    EXPECT_EQ(w->sg_defect->cell(0, w->sg_defect->current_row()), QStringLiteral("Аптека с филиалом"));
}

TEST_F(WindowDialogsTest, ChoiceOpensOnThePlanAndEnterOnAnEmptyListCancels)
{
    auto w = started();
    // Item 2 of the chooser, which is row 1 in the dialog because "Все АП" is not listed there.
    w->cb_assort->setCurrentIndex(2);
    int opened_on = -1;
    when_modal([&](QWidget* modal) {
        auto* d = qobject_cast<TFormSelectAP*>(modal);
        ASSERT_NE(d, nullptr);
        opened_on = d->ListBox1->currentRow();
        d->e_filter->setText(QStringLiteral("нет такого плана"));
        press(d->e_filter, Qt::Key_Return);
    });
    w->sb_select_apClick();
    EXPECT_EQ(opened_on, 1);
    EXPECT_EQ(w->cb_assort->currentIndex(), 2);

    when_modal([&](QWidget* modal) {
        auto* d = static_cast<TFormSelectAP*>(modal);
        // The filter leaves the wanted plan highlighted, so Enter accepts it and the window
        // selects the matching item of its chooser.
        d->e_filter->setText(QStringLiteral("отдел"));
        press(d->e_filter, Qt::Key_Return);
    });
    w->sb_select_apClick();
    EXPECT_EQ(w->cb_assort->currentText(), QStringLiteral("Без отделов"));
}

TEST_F(WindowDialogsTest, HelpShowsTheTextAndEscCloses)
{
    auto w = started();
    QString shown;
    when_modal([&](QWidget* modal) {
        auto* h = qobject_cast<TFormHelp*>(modal);
        ASSERT_NE(h, nullptr);
        // The text is copied out while the dialog is open and compared once it has closed.
        shown = h->Memo1->toPlainText();
        {
            SCOPED_TRACE("window as it opens");
            expect_wrapped(*h);
        }
        press(h->Memo1, Qt::Key_Escape);
    });
    // The window was not shown, so perhaps no widget in it has the focus. The key then goes to the
    // window itself, where a key ignored by a focused child would arrive too.
    press(w->focusWidget() ? w->focusWidget() : w.get(), Qt::Key_F1);
    EXPECT_EQ(shown, QString::fromUtf16(kHelpGolden));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
