/*
 * Drives the shortage report window against a real Firebird fixture database, with the clock,
 * message boxes and period dialog replaced by lambdas that read or fill fields of the fixture. A
 * test writes the connection file and settings first, then builds the window, runs start-up and a
 * refresh, and reads the results back from the public widgets and data. The database is shared by
 * the whole suite, while the program folder and settings store are made anew in SetUp. Expected
 * percentages follow from the fixture's sales figures and a report date of 7 December 2025. The
 * last test works on the period dialog alone, without the fixture.
 */
#include "ShortageFixture.h"
#include "EventWait.h"
#include "TestEnv.h"
#include "TextFits.h"

#include "shortage/app/report/ReportError.h"
#include "shortage/app/window/CheckListBox.h"
#include "shortage/app/window/FormRuzirizir.h"
#include "shortage/app/window/FormSelectPeriod.h"
#include "shortage/app/window/ShortageStringGrid.h"
#include "deskdb/FirebirdDatabase.h"

#include "registry/RegStore.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kel;
using namespace kel::shortage;
using kel::shortage::test::kReportDate;

namespace {

// One call of the window's message_box service. Tests count these to prove that a failure was
// reported once, or that nothing was reported.
struct Message {
    QString title;
    QString text;
    QMessageBox::Icon icon;
};

// One window with its own program folder, settings store, clock and captured messages.
class WindowTest : public ::testing::Test {
protected:
    // The suite keeps the database through a raw pointer from here to TearDownTestSuite. A test
    // that changes rows has to put them back, because the tests after it read the same data.
    static void SetUpTestSuite() { db_ = kel::shortage::test::fixture_database().release(); }
    static void TearDownTestSuite() { delete db_; }

    void SetUp() override
    {
        // The counter is static, so a second SetUp call inside one test also gets a folder of its
        // own, with no connection file left from the call before.
        static int n = 0;
        dir = kel::test::TestEnv::tempDir() + QStringLiteral("/program-%1").arg(++n);
        QDir().mkpath(dir);
        registry = std::make_unique<RegStore>(RegFile{dir + QStringLiteral("/ruzirizir.reg")});
        // The clock lambda reads this member at each call, so a test moves the window's time by
        // assigning to it.
        now = QDateTime(kReportDate, QTime(10, 0));
    }

    // An empty path still writes the file, with a bare "Path=" line; that is how the unusable
    // connection string case is made. The ASSERT leaves this helper, not the test that called it.
    void writeIni(const QString& path)
    {
        QFile f(dir + QStringLiteral("/keldb.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[DB]\r\nPath=" + path.toUtf8() + "\r\n");
    }
    // Must run before the refresh that is to see the values. Without a selected contract the value
    // is left out altogether rather than written empty.
    void defaultSettings(const QString& selected = {})
    {
        registry->writeString(kRegistryKey, QStringLiteral("prefix_ignore"), SettingsData::default_prefix_text());
        registry->writeInt(kRegistryKey, QStringLiteral("colors"), 1);
        registry->writeInt(kRegistryKey, QStringLiteral("contract_prop_id"), 1020);
        if (!selected.isEmpty())
            registry->writeString(kRegistryKey, QStringLiteral("selected_contracts"), selected);
    }

    std::unique_ptr<TFormRuzirizir> makeWindow()
    {
        RuzirizirServices s;
        s.database = &database;
        s.registry = registry.get();
        s.program_dir = dir;
        // The lambdas capture the fixture, and the services hold plain pointers to its database
        // and registry, so a window must be destroyed before the fixture is. Tests keep it in a
        // local variable for that reason.
        s.clock = [this] {
            if (clockFails)
                throw ReportError(QStringLiteral("часы недоступны"));
            return now;
        };
        s.message_box = [this](QWidget*, const QString& title, const QString& text, QMessageBox::Icon icon) {
            messages.push_back({title, text, icon});
        };
        // A default-constructed QDateTime is invalid, so unless a test sets chosenFrom this
        // answers "no change" and leaves both arguments untouched.
        s.select_period = [this](const QDate&, QDateTime& from, QDateTime& to) {
            if (!chosenFrom.isValid())
                return false;
            from = chosenFrom;
            to = chosenTo;
            return true;
        };
        return std::make_unique<TFormRuzirizir>(s);
    }
    // Start-up and first refresh as the first show runs them.
    std::unique_ptr<TFormRuzirizir> started()
    {
        // Start-up and refresh are called directly, without show(), so the refresh has ended when
        // this returns and a test can check its results at once.
        auto w = makeWindow();
        w->startup_setup();
        w->sb_refreshClick();
        return w;
    }
    static QStringList items(const QComboBox* box)
    {
        QStringList t;
        for (int i = 0; i < box->count(); ++i)
            t << box->itemText(i);
        return t;
    }
    // Collects one grid row from left to right; cell() takes the column first and the row second.
    static QStringList row(const StringGrid* g, int r)
    {
        QStringList t;
        for (int c = 0; c < g->col_count(); ++c)
            t << g->cell(c, r);
        return t;
    }

    static kel::test::TestDatabase* db_;
    QString dir;
    std::unique_ptr<RegStore> registry;
    FirebirdDatabase database;
    QDateTime now;
    bool clockFails = false;
    QDateTime chosenFrom, chosenTo;
    std::vector<Message> messages;
};
kel::test::TestDatabase* WindowTest::db_ = nullptr;

// Nothing is loaded here: the titles, filters and period must come from the constructor and the
// clock alone.
TEST_F(WindowTest, ConstructionLaysOutTitlesFiltersAndPeriod)
{
    auto w = makeWindow();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Дефектура по РН v3.0"));
    EXPECT_EQ(w->font().family(), QStringLiteral("Segoe UI"));
    EXPECT_EQ(w->font().pixelSize(), 12);
    EXPECT_EQ(w->l_period->font().pixelSize(), 16);
    EXPECT_EQ(w->minimumSize(), QSize(880, 230));
    EXPECT_EQ(w->sg_stock->col_count(), 48);
    EXPECT_EQ(row(w->sg_defect, 0), (QStringList{u"Ассортиментный план"_qs, u"Ассортимент"_qs, u"Стоп"_qs, u"Новый"_qs,
                                                 u"Контракт"_qs, u"Общая ДРН"_qs, u"Потери, руб."_qs, u"Потенциал, руб."_qs}));
    EXPECT_EQ(w->sg_stock->cell(TFormRuzirizir::StockGroupName, 0), QStringLiteral("Группа аналогов"));
    // The day columns cover 31 days ending on the report date, so the first and the last both read
    // 07. Column 24 after the first is 7 November plus 24 days, which is 1 December.
    EXPECT_EQ(w->sg_stock->cell(TFormRuzirizir::StockFirstDay, 0), QStringLiteral("07"));        // 7 November
    EXPECT_EQ(w->sg_stock->cell(TFormRuzirizir::StockColumns - 1, 0), QStringLiteral("07"));     // 7 December
    EXPECT_EQ(w->sg_stock->cell(TFormRuzirizir::StockFirstDay + 24, 0), QStringLiteral("01"));
    // Width -1 is what these four columns start with; ColumnFittingRules ticks pu_stock_min_max
    // and expects StockMin to become 40.
    for (int c : {TFormRuzirizir::StockTradeKind, TFormRuzirizir::StockContract, TFormRuzirizir::StockMin, TFormRuzirizir::StockMax})
        EXPECT_EQ(w->sg_stock->col_width(c), -1) << c;
    EXPECT_EQ(w->sg_stock->col_width(TFormRuzirizir::StockKind), 82);
    EXPECT_EQ(w->sg_stock->col_width(TFormRuzirizir::StockFirstDay + 3), 28);
    EXPECT_EQ(w->cb_filter_absence->count(), 29);
    EXPECT_EQ(w->cb_filter_absence->itemText(1), QStringLiteral("2"));
    EXPECT_EQ(w->cb_filter_defect->count(), 32);
    EXPECT_EQ(w->cb_filter_defect->itemText(31), QStringLiteral("31"));
    EXPECT_EQ(w->sb_filter_empty->toolTip(), QStringLiteral("Нет на остатке 31 и более дней"));
    // Both ends of the period count: 1 to 7 December gives 7 days.
    EXPECT_EQ(w->l_period_title->text(), QStringLiteral("Период  7 дн"));
    EXPECT_EQ(w->l_period->text(), QStringLiteral("01.12.2025 (пн) - 07.12.2025 (вс)"));
    EXPECT_EQ(w->cb_filter_contracts->size(), QSize(303, 496));

    // The window is never shown here, so isVisible() would be false on either tab. isHidden()
    // tells whether the panel itself was hidden, which is what switching the page changes.
    EXPECT_TRUE(w->PanelSelection->isHidden());
    w->PageControl1->setCurrentIndex(1);
    EXPECT_FALSE(w->PanelSelection->isHidden());
    w->PageControl1->setCurrentIndex(0);
    EXPECT_TRUE(w->PanelSelection->isHidden());
}

// At the design size the stock grid's last free column is the narrowest it gets: its title
// stays whole beside the sort arrow.
TEST_F(WindowTest, TheAnalogueGroupTitleFitsItsColumnAtTheDesignSize)
{
    auto w = makeWindow();
    // Set before show(), so that the start-up belonging to a first show is not run; this test has
    // no connection file and needs the layout alone.
    w->shown_once = true;
    w->show();
    // Qt lays out a tab page properly once it is the current one, so the page is switched and the
    // pending events are delivered before the columns are measured.
    w->PageControl1->setCurrentIndex(1);
    QApplication::processEvents();
    w->layout_stock_columns(false);
    const StringGridHeader* header = w->sg_stock->header();
    const QString title = w->sg_stock->cell(TFormRuzirizir::StockGroupName, 0);
    ASSERT_EQ(title, QStringLiteral("Группа аналогов"));
    // The arrow stands in the sorted column, so the width check below means something only while
    // the group name is that column.
    ASSERT_EQ(w->stock_sort_column, int(TFormRuzirizir::StockGroupName));
    // The column must hold the title plus two arrow widths; a column just as wide as its text
    // would fail.
    EXPECT_GE(w->sg_stock->col_width(TFormRuzirizir::StockGroupName),
              kel::test::headerTitleNeed(header, title) + 2 * TFormRuzirizir::kSortArrowWidth)
        << header->fontMetrics().horizontalAdvance(title);
    // The header keeps section sizes of its own. If they differed from the grid's width, the check
    // above would not describe what is drawn.
    EXPECT_EQ(header->sectionSize(TFormRuzirizir::StockGroupName), w->sg_stock->col_width(TFormRuzirizir::StockGroupName));
}

TEST_F(WindowTest, WithoutUsableConnectionFileRefreshCannotStart)
{
    struct Case {
        bool ini;
        QString status;
    };
    const Case cases[] = {
        {false, QStringLiteral("Не найден файл keldb.ini")},
        {true, QStringLiteral("Ошибка получения строки подключения к БД из файла keldb.ini")},
    };
    for (const Case& c : cases) {
        // Called again by hand to give the case a fresh folder and settings store. The messages
        // and the database object are not reset, so the checks at the end of the loop also cover
        // the earlier case. The previous window is already gone when the store is replaced.
        SetUp();
        if (c.ini)
            writeIni(QString());
        auto w = started();
        EXPECT_EQ(w->status_text(), c.status);
        EXPECT_FALSE(w->sb_refresh->isEnabled());
        EXPECT_FALSE(w->sb_select_ap->isEnabled());
        // Two rows are the empty state of the grid: the titles and one blank row.
        EXPECT_EQ(w->sg_defect->row_count(), 2);
        EXPECT_EQ(w->cb_assort->count(), 0);
        // A missing or unusable connection file is reported in the status text, not in a message
        // box.
        EXPECT_TRUE(messages.empty());
        EXPECT_FALSE(database.connected());
    }
}

TEST_F(WindowTest, RefreshComputesEveryPlanWithTotalsAndContracts)
{
    writeIni(db_->path());
    defaultSettings(QStringLiteral("Вертекс-7"));
    auto w = started();
    ASSERT_TRUE(messages.empty()) << messages.front().text.toStdString();
    EXPECT_EQ(w->status_text(), db_->path() + QStringLiteral("  Аптека на Садовой"));
    EXPECT_EQ(items(w->cb_assort), (QStringList{u"Все АП"_qs, u"Аптека с филиалом"_qs, u"Аптека центральная"_qs, u"Без отделов"_qs}));
    // With several plans in the list none is preselected;
    // SingleQualifyingPlanIsChosenWithoutTotals covers the opposite case.
    EXPECT_EQ(w->cb_assort->currentIndex(), -1);
    EXPECT_TRUE(w->sb_select_ap->isEnabled());
    EXPECT_TRUE(w->sb_refresh->isEnabled());
    EXPECT_TRUE(w->ProgressBarLoad->isHidden());
    EXPECT_FALSE(database.connected());   // closed after the last read

    // Plan 1, period 1-7 December: good 107 (contract chosen) lost 3 of 7 days of 900/90 a day;
    // 104 and 113 never ran out: A potential 30/90*7 + 270/90*7 = 23.33 without losses.
    ASSERT_EQ(w->sg_defect->row_count(), 5);
    // Good 107 sells 10 a day, so 3 lost days cost 30 of its potential 70, which is 42,86% in the
    // contract column. The overall share is 30 of 70 + 23.33 = 93.33, which is 32,14%, and the
    // potential is shown as 93.
    EXPECT_EQ(row(w->sg_defect, 3), (QStringList{u"Аптека центральная"_qs, {}, {}, {}, u"42,86%"_qs, u"32,14%"_qs, u"30"_qs, u"93"_qs}));
    // The totals repeat the figures of plan 1, while the branch plan below shows blanks instead of
    // zeros.
    EXPECT_EQ(row(w->sg_defect, 1), (QStringList{u"Все АП"_qs, {}, {}, {}, u"42,86%"_qs, u"32,14%"_qs, u"30"_qs, u"93"_qs}));
    EXPECT_EQ(row(w->sg_defect, 2), (QStringList{u"Аптека с филиалом"_qs, {}, {}, {}, {}, {}, {}, {}}));
    EXPECT_EQ(w->data.plans.at(1).at(107).shown_status, 'C');

    EXPECT_EQ(w->cb_defect_contracts->count(), 1);
    // One entry more than the two contracts in the settings: the first is the fixed "without
    // contract" item. Unchecking a contract below takes one entry away again.
    EXPECT_EQ(w->cb_filter_contracts->count(), 3);
    EXPECT_EQ(w->cb_filter_contracts->text(0), QStringLiteral("позиции без контракта"));
    EXPECT_EQ(w->sb_filter_contracts->text(), QStringLiteral("-"));
    EXPECT_EQ(w->cb_filter_med_kinds->count(), 2);
    EXPECT_EQ(w->cb_filter_trade_kinds->count(), 3);
    EXPECT_EQ(w->settings.contracts.size(), 2u);

    // Unchecking the contract on the defect page moves 107 back to A at once, without the database.
    w->cb_defect_contracts->set_checked(0, false);
    // As an A position, 107 shares its column with 104 and 113, so the 30 lost is now measured
    // against 93.33 there too and both percentages read 32,14%.
    EXPECT_EQ(row(w->sg_defect, 3), (QStringList{u"Аптека центральная"_qs, u"32,14%"_qs, {}, {}, {}, u"32,14%"_qs, u"30"_qs, u"93"_qs}));
    EXPECT_EQ(w->cb_filter_contracts->count(), 2);
    EXPECT_FALSE(database.connected());
}

TEST_F(WindowTest, PeriodChangeRecomputesWithoutTheDatabase)
{
    writeIni(db_->path());
    defaultSettings();
    auto w = started();
    // 27 November .. 3 December: good 107 had no stock on any of the 7 days.
    chosenFrom = QDateTime(kReportDate.addDays(-10), QTime(0, 0));
    chosenTo = QDateTime(kReportDate.addDays(-4), QTime(0, 0));
    // Points the connection at a file that does not exist. Any read during the recalculation would
    // fail and leave a message, so the empty list below shows that the loaded data was enough.
    database.set_database(kel::test::TestEnv::tempDir() + QStringLiteral("/gone.fdb"), 2);
    w->l_periodClick();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(w->l_period->text(), QStringLiteral("27.11.2025 (чт) - 03.12.2025 (ср)"));
    // The offset counts days from the end of the period to the report date: 3 December is 4 days
    // before 7 December.
    EXPECT_EQ(w->period.period_end_offset, 4);
    // All 7 days are lost now: 10 a day gives 70, and 70 of 93.33 is 75,00%. No contract is
    // selected, so the share stands in the assortment column.
    EXPECT_EQ(row(w->sg_defect, 3), (QStringList{u"Аптека центральная"_qs, u"75,00%"_qs, {}, {}, {}, u"75,00%"_qs, u"70"_qs, u"93"_qs}));

    // A dialog answered "no change" recomputes nothing.
    chosenFrom = {};
    // A marker in a computed cell: a recalculation would write a percentage over it.
    w->sg_defect->set_cell(5, 3, QStringLiteral("x"));
    w->l_periodClick();
    EXPECT_EQ(w->sg_defect->cell(5, 3), QStringLiteral("x"));
}

TEST_F(WindowTest, ChosenPeriodStaysForTheDayAndMovesWithTheDate)
{
    writeIni(db_->path());
    defaultSettings();
    auto w = started();
    chosenFrom = QDateTime(kReportDate.addDays(-2), QTime(0, 0));
    chosenTo = QDateTime(kReportDate, QTime(0, 0));
    w->l_periodClick();
    // A second refresh on the same date must keep the three chosen days instead of going back to
    // the period set at construction.
    w->sb_refreshClick();
    EXPECT_EQ(w->l_period->text(), QStringLiteral("05.12.2025 (пт) - 07.12.2025 (вс)"));
    EXPECT_EQ(w->l_period_title->text(), QStringLiteral("Период  3 дн"));

    now = now.addDays(1);   // after midnight: Monday 8 December
    w->sb_refreshClick();
    EXPECT_EQ(w->period.report_date, kReportDate.addDays(1));
    // The three chosen days are dropped with the new date: the period is 7 days again and ends the
    // day before the new report date.
    EXPECT_EQ(w->l_period->text(), QStringLiteral("01.12.2025 (пн) - 07.12.2025 (вс)"));
    EXPECT_EQ(w->sg_stock->cell(TFormRuzirizir::StockColumns - 1, 0), QStringLiteral("08"));
    // The 31 day columns move along and now run from 8 November to 8 December, so both ends read
    // 08.
    EXPECT_EQ(w->sg_stock->cell(TFormRuzirizir::StockFirstDay, 0), QStringLiteral("08"));
}

TEST_F(WindowTest, UnreachableDatabaseReportsOnceAndRefreshStaysUsable)
{
    writeIni(db_->path());
    defaultSettings();
    auto w = started();
    ASSERT_EQ(w->cb_assort->count(), 4);
    // The same window has already loaded once, so the checks below also show that the old results
    // are cleared and not merely absent.
    database.set_database(kel::test::TestEnv::tempDir() + QStringLiteral("/gone.fdb"), 2);
    w->sb_refreshClick();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, QStringLiteral("Дефектура по РН"));
    EXPECT_EQ(messages[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(messages[0].text.startsWith(QStringLiteral("Ошибка подключения к БД\r\n\r\n")));
    // The fixed text with its two line breaks is 27 characters long, so more than 30 means that
    // the cause was appended.
    EXPECT_GT(messages[0].text.size(), 30);
    EXPECT_TRUE(w->sb_refresh->isEnabled());
    EXPECT_FALSE(w->sb_select_ap->isEnabled());
    // No plan of the previous run is left to read as a report without figures.
    EXPECT_EQ(w->cb_assort->count(), 0);
    EXPECT_TRUE(w->data.plans.empty());
    EXPECT_EQ(w->sg_defect->row_count(), 2);
    for (int c = 0; c < DefectColumns; ++c)
        EXPECT_EQ(w->sg_defect->cell(c, 1), QString()) << c;
    EXPECT_FALSE(w->report_complete);
    // The path is put back and the same window refreshed, to show that a failed refresh leaves
    // nothing behind that blocks the next one. The message count stays at 1.
    database.set_database(db_->path(), 2);
    w->sb_refreshClick();
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(w->cb_assort->count(), 4);
    EXPECT_TRUE(w->report_complete);
}

TEST_F(WindowTest, LoaderErrorIsShownAndTheLoadedListsStay)
{
    writeIni(db_->path());
    defaultSettings();
    {
        // The change is made over a separate attachment and committed, because the window reads
        // through its own connection and would not see uncommitted rows.
        fb::Transaction tr(db_->attach());
        tr.execute(QStringLiteral("update ORGANIZATION set OFFICE_ID = 0"));
        tr.commit();
    }
    auto w = started();
    {
        // The row is restored before the first assertion. A failing ASSERT leaves the test at once
        // and would otherwise leave the shared database broken for the tests that follow.
        fb::Transaction tr(db_->attach());
        tr.execute(QStringLiteral("update ORGANIZATION set OFFICE_ID = 1"));
        tr.commit();
    }
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("Ошибка получения параметра OFFICE_ID из таблицы ORGANIZATION"));
    EXPECT_TRUE(w->sb_refresh->isEnabled());
    EXPECT_EQ(w->cb_filter_med_kinds->count(), 0);   // the later loaders did not run
    EXPECT_FALSE(database.connected());
}

// A failure outside the guarded block reaches the caller, and the button still comes back.
TEST_F(WindowTest, FailureOutsideTheGuardedBlockLeavesRefreshUsable)
{
    writeIni(db_->path());
    defaultSettings();
    auto w = started();
    // The clock throws from here on, which stands for a failure that the refresh does not turn
    // into a message by itself.
    clockFails = true;
    EXPECT_THROW(w->sb_refreshClick(), ReportError);
    EXPECT_TRUE(w->sb_refresh->isEnabled());
    EXPECT_TRUE(w->ProgressBarLoad->isHidden());
    clockFails = false;
    // Through the button the failure is shown, not thrown into the event loop.
    clockFails = true;
    w->sb_refresh->click();
    clockFails = false;
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("часы недоступны"));
    EXPECT_TRUE(w->sb_refresh->isEnabled());
}

TEST_F(WindowTest, ClosingWhilePlansLoadStopsWithoutFurtherWork)
{
    writeIni(db_->path());
    defaultSettings();
    auto w = makeWindow();
    w->startup_setup();
    // Posted before the refresh, because that call blocks. The zero timer fires when the refresh
    // processes events, so the close arrives in the middle of loading.
    QTimer::singleShot(0, w.get(), [&] { w->close(); });
    w->sb_refreshClick();
    EXPECT_TRUE(w->terminating());
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(w->data.plans.size(), 1u);       // stopped after the first plan
    // Unlike after an error, the button stays disabled, since the window is on its way out.
    EXPECT_FALSE(w->sb_refresh->isEnabled());
    EXPECT_EQ(w->sg_defect->cell(0, 1), QString());   // tables not rebuilt
}

TEST_F(WindowTest, SingleQualifyingPlanIsChosenWithoutTotals)
{
    writeIni(db_->path());
    defaultSettings();
    // Written after defaultSettings, which stores the default list under the same name. The
    // prefixes are separated by tabs; of the plans listed with the defaults, "Аптека центральная"
    // is the one that starts with none of them.
    registry->writeString(kRegistryKey, QStringLiteral("prefix_ignore"), QStringLiteral("Аптека с\tБез\tКарантин"));
    auto w = started();
    EXPECT_EQ(items(w->cb_assort), QStringList{u"Аптека центральная"_qs});   // the empty plan left the list
    EXPECT_EQ(w->cb_assort->currentIndex(), 0);
    EXPECT_FALSE(w->sb_select_ap->isEnabled());
    // Titles and the plan itself: with a single plan there is no totals row.
    EXPECT_EQ(w->sg_defect->row_count(), 2);
    EXPECT_EQ(w->sg_defect->cell(0, 1), QStringLiteral("Аптека центральная"));
}

TEST_F(WindowTest, ChosenPlanSurvivesARefresh)
{
    writeIni(db_->path());
    defaultSettings();
    auto w = started();
    // Index 2 is "Аптека центральная". The check after the refresh compares the text, because the
    // list is filled anew and the choice has to be found again.
    w->cb_assort->setCurrentIndex(2);
    w->sb_refreshClick();
    EXPECT_EQ(w->cb_assort->currentText(), QStringLiteral("Аптека центральная"));
    w->cb_assort->setCurrentIndex(0);   // "Все АП": no item chosen after a refresh
    w->sb_refreshClick();
    EXPECT_EQ(w->cb_assort->currentIndex(), -1);
}

TEST_F(WindowTest, FirstShowRunsTheStartUpOnce)
{
    writeIni(db_->path());
    defaultSettings();
    auto w = makeWindow();
    w->show();
    // The start-up is run by a timer after the show and not inside show(), so the test has to wait
    // for its result.
    ASSERT_TRUE(kel::test::WaitFor([&] { return w->cb_assort->count() > 0; })) << "the start-up never ran";
    EXPECT_EQ(w->cb_assort->count(), 4);
    EXPECT_TRUE(w->shown_once);
    w->hide();
    w->show();
    // Gives the second show a chance to start the timer again before it is found inactive.
    QApplication::processEvents();
    EXPECT_FALSE(w->TimerAfterShow->isActive());
    w->close();
}

TEST_F(WindowTest, ColumnFittingRules)
{
    auto w = makeWindow();
    StringGrid* g = w->sg_defect;
    g->set_row_count(3);
    g->set_cell(0, 1, QStringLiteral("Аптека"));
    // Far wider than the limit, so the first column must stop at 400.
    g->set_cell(0, 2, QString(200, QLatin1Char('W')));
    g->set_cell(1, 1, QStringLiteral("100,00%"));
    w->auto_fit_columns(g);
    EXPECT_EQ(g->col_width(0), 400);
    // The second column takes the wider of its title and its longest value, plus 25. Columns 2 to
    // 5 get the same width although titles such as "Стоп" need less.
    const int a = std::max(g->text_width(QStringLiteral("Ассортимент")), g->text_width(QStringLiteral("100,00%"))) + 25;
    EXPECT_EQ(g->col_width(1), a);
    for (int c = 2; c <= 5; ++c)
        EXPECT_EQ(g->col_width(c), a);
    EXPECT_GE(g->col_width(6), a);

    // Without room the column keeps what its title needs beside the sort arrow (80 at least).
    w->resize(880, 300);
    w->layout_stock_columns(false);
    EXPECT_EQ(w->sg_stock->col_width(TFormRuzirizir::StockGroupName), w->group_title_width());
    EXPECT_GE(w->group_title_width(), 80);
    w->pu_stock_min_max->setChecked(true);
    w->layout_stock_columns(false);
    EXPECT_EQ(w->sg_stock->col_width(TFormRuzirizir::StockMin), 40);

    // Eight entries with the first checked, then two added with the default state, which is
    // checked: 1 + 2 gives "3 из 10".
    for (int i = 0; i < 8; ++i)
        w->cb_filter_contracts->add(QString::number(i), 0, i < 1);
    w->cb_filter_contracts->add(u"a"_qs);
    w->cb_filter_contracts->add(u"b"_qs);
    w->update_contracts_filter(false);
    EXPECT_EQ(w->sb_filter_contracts->text(), QStringLiteral("3 из 10"));
    // The timer is pending after the call, so the stock table has not been filtered on the spot.
    EXPECT_TRUE(w->TimerFilterStock->isActive());
}

TEST(PeriodDialogTest, ShowsTheDaysAndReturnsOnlyAChangedPeriod)
{
    TFormSelectPeriod dialog;
    QDateTime from(kReportDate.addDays(-6), QTime(0, 0)), to(kReportDate, QTime(0, 0));
    // Row n stands for the report date minus 30 - n days: row 30 is Sunday 7 December and row 24
    // is Monday 1 December. The given period selects rows 24 to 30.
    dialog.fill_days(kReportDate, from, to);
    EXPECT_EQ(dialog.sg->item(30, 0)->text(), QStringLiteral("вс"));
    EXPECT_EQ(dialog.sg->item(24, 0)->text(), QStringLiteral("пн"));
    EXPECT_EQ(dialog.sg->item(30, 1)->text(), QStringLiteral("  07.12.2025"));
    EXPECT_EQ(dialog.l_days->text(), QStringLiteral("7"));
    EXPECT_EQ(dialog.selected_rows(), std::make_pair(24, 30));

    // SelectPeriod blocks in the dialog's own event loop, so the action is queued first and runs
    // inside that loop; it has to end the dialog or the call would not return. The dates are
    // captured by reference, so each run starts from what the one before it left.
    auto run = [&](std::function<void()> act) {
        QTimer::singleShot(0, &dialog, act);
        return SelectPeriod(dialog, kReportDate, from, to);
    };
    EXPECT_FALSE(run([&] { dialog.accept(); }));   // unchanged
    // A rejected dialog must drop the new selection: the dates checked below are still the
    // original ones.
    EXPECT_FALSE(run([&] {
        dialog.select_rows(10, 16);
        dialog.reject();
    }));
    EXPECT_EQ(from.date(), kReportDate.addDays(-6));
    EXPECT_TRUE(run([&] {
        dialog.select_rows(10, 16);
        EXPECT_EQ(dialog.l_days->text(), QStringLiteral("7"));
        dialog.accept();
    }));
    // Row 10 is 20 days before the report date and row 16 is 14 days before it.
    EXPECT_EQ(from.date(), kReportDate.addDays(-20));
    EXPECT_EQ(to.date(), kReportDate.addDays(-14));
    EXPECT_TRUE(run([&] {
        dialog.select_rows(0, 30);
        EXPECT_EQ(dialog.l_days->text(), QStringLiteral("31"));
        dialog.accept();
    }));
    EXPECT_EQ(from.date(), kReportDate.addDays(-30));
}

} // namespace
