// The stock page of the main window, offscreen, on a generated pharmacy.
#include "TestDatabase.h"
#include "TestEnv.h"
#include "WhenModal.h"

#include "shortage/app/demo/DemoPharmacy.h"
#include "shortage/app/window/CheckListBox.h"
#include "shortage/app/window/FormHelp.h"
#include "shortage/app/window/FormRuzirizir.h"
#include "shortage/app/window/FormSearch.h"
#include "shortage/app/window/FormSelectAP.h"
#include "shortage/app/window/HintHidePause.h"
#include "shortage/app/window/ShortageStringGrid.h"
#include "deskdb/FirebirdDatabase.h"

#include "registry/RegStore.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace kel;
using namespace kel::shortage;
using kel::shortage::test::when_modal;

namespace {

const QDate kDate(2025, 12, 7);

struct StockMessage {
    QString text;
    QMessageBox::Icon icon;
    QString title;
};

class StockPageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        db_ = kel::test::TestDatabase::create({QStringLiteral("00-organization"), QStringLiteral("40-shortage")}).release();
        DemoPharmacyOptions o;
        o.plans = 4;
        o.keys_per_plan = 80;
        o.report_date = kDate;
        fill_demo_pharmacy(db_->attach(), o);
    }
    static void TearDownTestSuite() { delete db_; }

    void SetUp() override
    {
        static int n = 0;
        dir = kel::test::TestEnv::tempDir() + QStringLiteral("/stock-page-%1").arg(++n);
        QDir().mkpath(dir);
        QFile ini(dir + QStringLiteral("/keldb.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[DB]\r\nPath=" + db_->path().toUtf8() + "\r\n");
        ini.close();
        registry = std::make_unique<RegStore>(RegFile{dir + QStringLiteral("/ruzirizir.reg")});
        registry->writeString(kRegistryKey, QStringLiteral("prefix_ignore"), SettingsData::default_prefix_text());
        registry->writeInt(kRegistryKey, QStringLiteral("contract_prop_id"), kDemoContractPropId);

        RuzirizirServices s;
        s.database = &database;
        s.registry = registry.get();
        s.program_dir = dir;
        s.clock = [] { return QDateTime(kDate, QTime(10, 0)); };
        s.message_box = [this](QWidget*, const QString& title, const QString& text, QMessageBox::Icon icon) {
            messages.push_back({text, icon, title});
        };
        s.select_period = [](const QDate&, QDateTime&, QDateTime&) { return false; };
        s.keyboard_modifiers = [this] { return modifiers; };
        w = std::make_unique<TFormRuzirizir>(s);
        w->startup_setup();
        w->sb_refreshClick();
        ASSERT_TRUE(messages.empty()) << messages.front().text.toStdString();
        ASSERT_GE(w->cb_assort->count(), 3);
        w->PageControl1->setCurrentIndex(1);
        w->shown_once = true;   // the start-up ran above
        w->resize(2600, 700);
        w->show();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        if (w)
            w->close();
    }

    void choose(int index)
    {
        w->cb_assort->setCurrentIndex(index);
        w->cb_assortClick();
    }
    void key(QWidget* to, int k)
    {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(to, &press);
    }
    int data_rows() const
    {
        return w->sg_stock->row_count() == 2 && w->sg_stock->cell(StockGroupCode, 1).isEmpty() ? 0 : w->sg_stock->row_count() - 1;
    }
    // A good that two listed plans hold, and how many plans hold it.
    std::pair<std::int32_t, int> good_in_two_plans() const
    {
        std::map<std::int32_t, int> plans_of;
        for (const auto& [plan, goods] : w->data.plans)
            for (const auto& [k, g] : goods)
                ++plans_of[k];
        for (const auto& [k, n] : plans_of)
            if (n >= 2)
                return {k, n};
        return {0, 0};
    }

    static kel::test::TestDatabase* db_;
    QString dir;
    std::unique_ptr<RegStore> registry;
    FirebirdDatabase database;
    std::unique_ptr<TFormRuzirizir> w;
    std::vector<StockMessage> messages;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};
kel::test::TestDatabase* StockPageTest::db_ = nullptr;

TEST_F(StockPageTest, RebuildShowsTheChosenPlanAndTheCount)
{
    choose(-1);
    EXPECT_EQ(w->PageControl1->tabText(1), QStringLiteral("Остатки товара по дням"));
    EXPECT_EQ(w->sg_stock->row_count(), 2);
    EXPECT_EQ(w->l_selected_count->text(), QStringLiteral("Выделено: 0"));
    EXPECT_FALSE(w->sb_selection_select_from_buffer->isEnabled());

    choose(1);
    const int n = data_rows();
    ASSERT_GT(n, 0);
    EXPECT_EQ(w->PageControl1->tabText(1), QStringLiteral("Остатки товара по дням (%1)").arg(n));
    EXPECT_EQ(w->sb_selection_clear->toolTip(), QStringLiteral("Сбросить выделение для ") + w->cb_assort->currentText());
    for (int r = 1; r <= n; ++r) {
        const StockRowRef key = w->stock_rows()[std::size_t(r - 1)];
        EXPECT_EQ(w->sg_stock->cell(StockPlan, r), w->cb_assort->currentText());
        EXPECT_EQ(w->sg_stock->cell(StockGroupCode, r), QString::number(key.good_key));
        const GoodRow& g = w->data.plans.at(key.plan_id).at(key.good_key);
        EXPECT_NE(g.shown_status, 'N');   // the default filters
        EXPECT_NE(g.shown_status, 'X');
        EXPECT_NE(g.defect_days, 31);
    }
    EXPECT_FALSE(w->TimerFilterStock->isActive());

    // "Все АП" holds at least the rows of each plan.
    choose(0);
    EXPECT_GT(data_rows(), n);
    // Every status button down and "31": more rows.
    const int all_default = data_rows();
    for (QToolButton* b : {w->sb_filter_new, w->sb_filter_stop, w->sb_filter_empty})
        b->click();
    EXPECT_GT(data_rows(), all_default);
}

TEST_F(StockPageTest, ResetLeavesNoPendingTimerAndEndsTheSelectedOnlyView)
{
    choose(1);
    const int all = data_rows();
    ASSERT_GE(all, 3);
    w->toggle_row_selection(2);
    EXPECT_EQ(w->l_selected_count->text(), QStringLiteral("Выделено: 1"));
    EXPECT_EQ(w->sg_stock->cell(StockMark, 2), QStringLiteral(" "));
    w->sb_selection_filter->click();   // down: the marked rows alone
    EXPECT_TRUE(w->sb_selection_filter->isChecked());
    EXPECT_EQ(data_rows(), 1);
    EXPECT_EQ(w->selection_filter_tag, 0);

    w->e_filter_stock->setText(QStringLiteral("zz"));   // typing arms the delayed rebuild
    EXPECT_TRUE(w->TimerFilterStock->isActive());
    w->sb_filter_stop->setChecked(false);
    w->sb_clear_filtersClick();
    EXPECT_FALSE(w->TimerFilterStock->isActive());
    EXPECT_FALSE(w->sb_selection_filter->isChecked());
    EXPECT_TRUE(w->e_filter_stock->text().isEmpty());
    EXPECT_TRUE(w->sb_filter_stop->isChecked());   // every status button down after the reset
    EXPECT_GE(data_rows(), all);
    EXPECT_EQ(w->selected_count, 1);   // marks are not reset
}

TEST_F(StockPageTest, MarkingFromClipboardCodes)
{
    const auto [shared, holders] = good_in_two_plans();
    ASSERT_NE(shared, 0);
    choose(-1);
    w->sb_selection_select_from_bufferClick();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("Сначала выберите АП"));
    EXPECT_EQ(messages[0].icon, QMessageBox::Information);
    EXPECT_EQ(messages[0].title, QStringLiteral("Дефектура по РН"));

    choose(0);   // "Все АП": the good counts once for each plan
    for (QToolButton* b : {w->sb_filter_new, w->sb_filter_stop, w->sb_filter_empty})
        b->setChecked(true);
    QApplication::clipboard()->setText(QStringLiteral("  %1  \r\nnot a code\r\n").arg(shared));
    w->sb_selection_select_from_bufferClick();
    EXPECT_EQ(w->selected_count, holders);
    EXPECT_EQ(w->l_selected_count->text(), QStringLiteral("Выделено: %1").arg(holders));
    EXPECT_TRUE(w->sb_selection_filter->isChecked());
    ASSERT_EQ(data_rows(), holders);
    for (int r = 1; r <= holders; ++r) {
        EXPECT_EQ(w->sg_stock->cell(StockGroupCode, r), QString::number(shared));
        EXPECT_EQ(w->sg_stock->cell(StockMark, r), QStringLiteral(" "));
    }

    // Copying the marked rows: the title line, then one line per marked row.
    w->sb_selection_copyClick();
    const QStringList lines = QApplication::clipboard()->text().split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), holders + 2);   // the title, the rows, and the empty text after the last CRLF
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Выбран\tАссортиментный план\tСт\t")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("ДА\t")));
    EXPECT_EQ(lines[1].split(QLatin1Char('\t')).size(), 48);
    EXPECT_TRUE(lines.back().isEmpty());

    // Written with a leading zero the code is no good's key: every mark goes.
    QApplication::clipboard()->setText(QStringLiteral("0%1").arg(shared));
    w->sb_selection_select_from_bufferClick();
    EXPECT_EQ(w->selected_count, 0);
    EXPECT_EQ(data_rows(), 0);
    EXPECT_EQ(w->sg_stock->row_count(), 2);

    messages.clear();
    QApplication::clipboard()->setText(QStringLiteral("abc"));
    w->sb_selection_select_from_bufferClick();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("В буфере обмена нет кодов товаров"));
    EXPECT_EQ(messages[0].icon, QMessageBox::Critical);

    messages.clear();
    w->sb_selection_copyClick();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("Нет выделенных позиций"));
}

TEST_F(StockPageTest, ClearingMarksKeepsTheSelectedOnlyViewUntilTheNextRebuild)
{
    const std::int32_t first = w->cb_assort->itemData(1).toInt();
    const std::int32_t second = w->cb_assort->itemData(2).toInt();
    auto marks_of = [&](std::int32_t plan) {
        int n = 0;
        for (const auto& [k, g] : w->data.plans[plan])
            n += g.selected ? 1 : 0;
        return n;
    };
    choose(2);
    w->toggle_row_selection(1);
    choose(1);
    w->sb_clear_filtersClick();   // the selection filter's own reset clears every filter too
    const int all = data_rows();
    ASSERT_GE(all, 3);
    w->toggle_row_selection(1);
    w->toggle_row_selection(2);
    w->sb_selection_filter->click();
    ASSERT_EQ(data_rows(), 2);

    w->sb_selection_clear->click();
    EXPECT_EQ(w->selected_count, 0);
    EXPECT_EQ(w->l_selected_count->text(), QStringLiteral("Выделено: 0"));
    EXPECT_EQ(marks_of(first), 0);
    EXPECT_EQ(marks_of(second), 1);   // only the chosen plan's marks go
    EXPECT_EQ(data_rows(), 2);        // no rebuild: the unmarked rows stay on screen
    for (int r = 1; r <= 2; ++r)
        EXPECT_TRUE(w->sg_stock->cell(StockMark, r).isEmpty()) << r;
    EXPECT_TRUE(w->sb_selection_filter->isChecked());
    EXPECT_TRUE(w->sb_selection_filter->isEnabled());
    EXPECT_FALSE(w->sb_selection_copy->isEnabled());
    EXPECT_FALSE(w->sb_selection_clear->isEnabled());

    // Typing arms the delayed rebuild; when it runs the button comes up and the plan's rows come back.
    w->e_filter_stock->setText(QStringLiteral(" "));
    ASSERT_TRUE(w->TimerFilterStock->isActive());
    w->cb_assortClick();   // what the timer runs
    EXPECT_FALSE(w->sb_selection_filter->isChecked());
    EXPECT_EQ(data_rows(), all);

    // The other plan kept its mark; "Все АП" clears every plan; no plan chosen changes nothing.
    choose(2);
    EXPECT_EQ(w->selected_count, 1);
    choose(0);
    w->toggle_row_selection(1);
    w->sb_selection_clearClick();
    EXPECT_EQ(marks_of(first) + marks_of(second), 0);
    choose(1);
    w->toggle_row_selection(1);
    choose(-1);
    w->sb_selection_clearClick();
    EXPECT_EQ(marks_of(first), 1);
}

TEST_F(StockPageTest, OnlyAClickOnTheBareWindowRebuilds)
{
    choose(1);
    w->toggle_row_selection(1);
    w->sb_selection_filter->click();
    ASSERT_TRUE(w->sb_selection_filter->isChecked());   // a rebuild would bring it up
    auto release = [](QWidget* on, QPointF at) {
        QMouseEvent e(QEvent::MouseButtonRelease, at, on->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(on, &e);
    };
    // Labels pass the click on to their parents, up to the window's own area.
    QLabel* status_label = w->Panel1->findChild<QLabel*>(QStringLiteral("l_status"));
    ASSERT_NE(status_label, nullptr);
    for (QWidget* on : std::initializer_list<QWidget*>{w->Label1, status_label, w->l_selected_count}) {
        release(on, QPointF(2, 2));
        EXPECT_TRUE(w->sb_selection_filter->isChecked()) << on->objectName().toStdString();
    }
    // With the pages out of the way the window's own area shows, and a click there rebuilds.
    w->PageControl1->hide();
    QApplication::processEvents();
    const QPointF bare(10, w->centralWidget()->height() - 10);
    ASSERT_EQ(w->centralWidget()->childAt(bare.toPoint()), nullptr);
    release(w->centralWidget(), bare);
    EXPECT_FALSE(w->sb_selection_filter->isChecked());
    w->PageControl1->show();
}

TEST_F(StockPageTest, CopyTableGivesEveryFieldWithCrLf)
{
    choose(1);
    w->pu_stock_copy_table->trigger();
    QStringList lines = QApplication::clipboard()->text().split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), w->sg_stock->row_count() + 1);
    EXPECT_TRUE(lines.back().isEmpty());
    lines.removeLast();
    for (const QString& l : lines)
        EXPECT_EQ(l.split(QLatin1Char('\t')).size(), 48);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("\tАссортиментный план\tСт\t")));

    w->pu_defect_copy_table->trigger();
    lines = QApplication::clipboard()->text().split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), w->sg_defect->row_count() + 1);
    lines.removeLast();
    for (const QString& l : lines)
        EXPECT_EQ(l.split(QLatin1Char('\t')).size(), 8);

    // Codes of the shown rows: each once, in text order.
    w->pu_stock_copy_codesClick();
    const QStringList codes = QApplication::clipboard()->text().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QStringList sorted = codes;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(codes, sorted);
    EXPECT_EQ(codes.size(), data_rows());
}

TEST_F(StockPageTest, ShortcutKeys)
{
    choose(1);
    const int all = data_rows();
    // F8 empties the name filter and rebuilds at once; the same text again does not rebuild.
    w->set_stock_filter_text(QStringLiteral("zzzz"));
    EXPECT_EQ(data_rows(), 0);
    key(w->e_filter_stock, Qt::Key_F8);
    EXPECT_TRUE(w->e_filter_stock->text().isEmpty());
    EXPECT_EQ(data_rows(), all);
    EXPECT_FALSE(w->TimerFilterStock->isActive());

    // Esc with words in the open category panel clears only them; a second Esc the name filter.
    w->set_stock_filter_text(QStringLiteral("zzzz"));
    w->sb_filter_trade_kindsClick();
    ASSERT_TRUE(w->PanelTradeKinds->isVisible());
    w->e_filter_trade_kinds->setText(QStringLiteral("гор"));
    key(w->e_filter_trade_kinds, Qt::Key_Escape);
    EXPECT_TRUE(w->e_filter_trade_kinds->text().isEmpty());
    EXPECT_EQ(w->e_filter_stock->text(), QStringLiteral("zzzz"));
    key(w->e_filter_trade_kinds, Qt::Key_Escape);
    EXPECT_TRUE(w->e_filter_stock->text().isEmpty());

    // F12 gives the hidden min/max widths to the name column.
    w->pu_stock_min_max->trigger();
    key(w->sg_stock, Qt::Key_F12);
    const int narrow = w->sg_stock->col_width(StockGroupName);
    w->pu_stock_min_max->trigger();
    EXPECT_EQ(w->sg_stock->col_width(StockMin), -1);
    key(w->sg_stock, Qt::Key_F12);
    ASSERT_GT(narrow, 80);   // a window wide enough for every column
    EXPECT_EQ(w->sg_stock->col_width(StockGroupName), narrow + 2 * 41);

    // F3 does nothing while the plan choice is disabled.
    w->sb_select_ap->setEnabled(false);
    key(w->sg_stock, Qt::Key_F3);
    EXPECT_EQ(w->cb_assort->currentIndex(), 1);

    // F without Ctrl is no shortcut; the defect page has no stock-page keys.
    key(w->sg_stock, Qt::Key_F);
    EXPECT_EQ(w->PageControl1->currentIndex(), 1);
    // Ctrl held at that moment (the keyboard's state, not the key's): the name filter takes the
    // focus; the plan search reads the key's own state, which lacks Ctrl, so it does not open.
    w->activateWindow();
    w->sg_stock->setFocus();
    QApplication::processEvents();
    modifiers = Qt::ControlModifier;
    {
        QKeyEvent f(QEvent::KeyPress, Qt::Key_F, Qt::NoModifier, QStringLiteral("f"));
        EXPECT_TRUE(QApplication::sendEvent(w->sg_stock, &f));
    }
    modifiers = Qt::NoModifier;
    EXPECT_EQ(w->PageControl1->currentIndex(), 1);
    EXPECT_EQ(QApplication::focusWidget(), w->e_filter_stock);
    w->PageControl1->setCurrentIndex(0);
    w->set_stock_filter_text(QStringLiteral("zzzz"));
    key(w->sg_defect, Qt::Key_F8);
    EXPECT_EQ(w->e_filter_stock->text(), QStringLiteral("zzzz"));

    // Space marks the current row as a click on its mark does.
    w->PageControl1->setCurrentIndex(1);
    w->set_stock_filter_text(QString());
    w->sg_stock->set_current_row(3);
    key(w->sg_stock, Qt::Key_Space);
    EXPECT_EQ(w->sg_stock->cell(StockMark, 3), QStringLiteral(" "));
    EXPECT_EQ(w->selected_count, 1);
    // Arrows in the name filter move the grid's current row and stop at its ends.
    w->sg_stock->set_current_row(1);
    key(w->e_filter_stock, Qt::Key_Up);
    EXPECT_EQ(w->sg_stock->current_row(), 1);
    key(w->e_filter_stock, Qt::Key_Down);
    EXPECT_EQ(w->sg_stock->current_row(), 2);
}

TEST_F(StockPageTest, ShortcutKeysOpenTheDialogsAndLeaveTheTableAlone)
{
    choose(1);
    // The selected-only view ends with the next rebuild, so it tells whether a key rebuilt.
    w->toggle_row_selection(1);
    w->sb_selection_filter->click();
    ASSERT_TRUE(w->sb_selection_filter->isChecked());
    const auto rebuilt = [&] { return !w->sb_selection_filter->isChecked(); };

    w->sg_stock->setFocus();
    key(w->sg_stock, Qt::Key_F7);
    EXPECT_EQ(w->focusWidget(), w->e_filter_stock);
    // F8, and Esc with the category panel closed, focus an empty name filter without a rebuild.
    for (int k : {Qt::Key_F8, Qt::Key_Escape}) {
        w->sg_stock->setFocus();
        key(w->sg_stock, k);
        EXPECT_EQ(w->focusWidget(), w->e_filter_stock) << k;
        EXPECT_FALSE(rebuilt()) << k;
    }

    // F3 opens the plan choice on the chosen plan; Esc, or Enter on the same plan, rebuilds nothing.
    ASSERT_TRUE(w->sb_select_ap->isEnabled());
    for (int k : {Qt::Key_Escape, Qt::Key_Return}) {
        QString opened_on;
        when_modal([&](QWidget* modal) {
            auto* d = qobject_cast<TFormSelectAP*>(modal);
            ASSERT_NE(d, nullptr);
            opened_on = d->ListBox1->currentItem() ? d->ListBox1->currentItem()->text() : QString();
            key(d->e_filter, k);
        });
        key(w->sg_stock, Qt::Key_F3);
        EXPECT_EQ(opened_on, w->cb_assort->itemText(1)) << k;
        EXPECT_EQ(w->cb_assort->currentIndex(), 1) << k;
        EXPECT_FALSE(rebuilt()) << k;
    }

    // F1 opens the help on either page.
    w->PageControl1->setCurrentIndex(0);
    bool help = false;
    when_modal([&](QWidget* modal) {
        help = qobject_cast<TFormHelp*>(modal) != nullptr;
        modal->close();
    });
    key(w->sg_defect, Qt::Key_F1);
    EXPECT_TRUE(help);

    // Ctrl+F on the stock page also opens the plan search, on the defect page, with every named
    // row of the defect table, "Все АП" first; afterwards the grid has the focus.
    w->PageControl1->setCurrentIndex(1);
    modifiers = Qt::ControlModifier;
    QStringList offered;
    when_modal([&](QWidget* modal) {
        auto* s = qobject_cast<TFormSearch*>(modal);
        ASSERT_NE(s, nullptr);
        for (int i = 0; i < s->ListBox1->count(); ++i)
            offered << s->ListBox1->item(i)->text();
        s->close();
    });
    {
        QKeyEvent f(QEvent::KeyPress, Qt::Key_F, Qt::ControlModifier, QStringLiteral("f"));
        EXPECT_TRUE(QApplication::sendEvent(w->sg_stock, &f));
    }
    modifiers = Qt::NoModifier;
    EXPECT_EQ(w->PageControl1->currentIndex(), 0);
    EXPECT_TRUE(w->PanelSelection->isHidden());
    ASSERT_EQ(offered.size(), w->sg_defect->row_count() - 1);
    EXPECT_EQ(offered.front(), kAllPlans);
    EXPECT_EQ(w->focusWidget(), w->sg_defect);

    // Widening the window keeps the "..." button touching the right end of the plan list.
    for (int width : {1400, 2000}) {
        w->resize(width, 700);
        QApplication::processEvents();
        EXPECT_EQ(w->sb_select_ap->geometry().left(), w->cb_assort->geometry().right() + 1) << width;
    }
}

TEST_F(StockPageTest, MouseMarksAndSortsAndEnterOpensAPlan)
{
    choose(1);
    ASSERT_GE(data_rows(), 4);
    QWidget* vp = w->sg_stock->viewport();
    const int x = w->sg_stock->columnViewportPosition(StockMark) + 5;
    auto mouse = [&](QEvent::Type type, int row, Qt::MouseButton button, Qt::MouseButtons buttons) {
        const QPointF p(x, w->sg_stock->rowViewportPosition(row - 1) + 5);
        QMouseEvent e(type, p, vp->mapToGlobal(p), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(vp, &e);
    };
    mouse(QEvent::MouseButtonPress, 1, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, 1, Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, 2, Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, 3, Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, 3, Qt::LeftButton, Qt::NoButton);
    mouse(QEvent::MouseMove, 4, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(w->selected_count, 3);
    for (int r = 1; r <= 4; ++r)
        EXPECT_EQ(w->sg_stock->cell(StockMark, r).isEmpty(), r == 4) << r;

    // A title click sorts through the delayed rebuild; a second click turns the order over.
    QWidget* hv = w->sg_stock->header()->viewport();
    const QPointF code(w->sg_stock->columnViewportPosition(StockGroupCode) + 10, 5);
    for (int i = 0; i < 2; ++i) {
        QMouseEvent e(QEvent::MouseButtonPress, code, hv->mapToGlobal(code), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(hv, &e);
        EXPECT_EQ(w->stock_sort_column, StockGroupCode);
        EXPECT_EQ(w->stock_sort_forward, i == 0);
        EXPECT_TRUE(w->TimerFilterStock->isActive());
    }
    w->cb_assortClick();
    EXPECT_GT(w->sg_stock->cell(StockGroupCode, 1).toInt(), w->sg_stock->cell(StockGroupCode, 2).toInt());

    // Enter on a plan row of the defect table shows that plan's stock.
    w->PageControl1->setCurrentIndex(0);
    w->sg_defect->set_current_row(w->sg_defect->row_count() - 1);
    const QString plan = w->sg_defect->cell(DefectPlan, w->sg_defect->row_count() - 1);
    key(w->sg_defect, Qt::Key_Return);
    EXPECT_EQ(w->PageControl1->currentIndex(), 1);
    EXPECT_EQ(w->cb_assort->currentText(), plan);
    EXPECT_FALSE(w->PanelSelection->isHidden());
}

TEST_F(StockPageTest, UnknownStatusIsReportedOnceAndPaintsNoDisc)
{
    choose(1);
    const StockRowRef key = w->stock_rows().front();
    w->data.plans[key.plan_id][key.good_key].shown_status = 'Q';
    w->sg_stock->refresh_rows(1, 1);
    QPixmap canvas(w->sg_stock->size());
    EXPECT_NO_THROW(w->sg_stock->render(&canvas));
    EXPECT_NO_THROW(w->sg_stock->render(&canvas));
    QApplication::processEvents();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("Ошибка отладки - непредусмотренный статус позиции АП Q"));
    // The program's error display, not one of the window's own messages.
    EXPECT_EQ(messages[0].icon, QMessageBox::Critical);
    EXPECT_NE(messages[0].title, TFormRuzirizir::title());
}

TEST_F(StockPageTest, FilterListsAndTheirCommands)
{
    choose(0);
    const int all = data_rows();
    // Goods kinds: all unchecked then inverted back; the caption and the delayed rebuild.
    w->set_all_checked(w->cb_filter_med_kinds, 0);
    EXPECT_EQ(w->sb_filter_med_kinds->text(), QStringLiteral("0 из %1").arg(w->data.kind_names.size()));
    EXPECT_TRUE(w->TimerFilterStock->isActive());
    w->cb_assortClick();
    EXPECT_EQ(data_rows(), 0);
    w->set_all_checked(w->cb_filter_med_kinds, -1);
    EXPECT_EQ(w->sb_filter_med_kinds->text(), QStringLiteral("-"));

    // Categories: "Снять все" clears the flags of the categories not shown too.
    w->e_filter_trade_kinds->setText(QStringLiteral("zzzz"));
    w->pu_trade_kinds_set(0);
    for (const auto& [id, k] : w->data.trade_kinds)
        EXPECT_FALSE(k.checked) << id;
    w->pu_trade_kinds_set(1);
    // A tick by hand sets its category's flag; Insert in the search field walks and ticks.
    w->e_filter_trade_kinds->clear();
    ASSERT_GE(w->cb_filter_trade_kinds->count(), 2);
    w->cb_filter_trade_kinds->setCurrentRow(-1);
    key(w->e_filter_trade_kinds, Qt::Key_Insert);   // no current item: nothing ticked, the first becomes current
    EXPECT_EQ(w->cb_filter_trade_kinds->currentRow(), 0);
    EXPECT_EQ(w->cb_filter_trade_kinds->checked_count(), w->cb_filter_trade_kinds->count());
    key(w->e_filter_trade_kinds, Qt::Key_Insert);
    EXPECT_FALSE(w->cb_filter_trade_kinds->checked(0));
    EXPECT_FALSE(w->data.trade_kinds.at(w->cb_filter_trade_kinds->id(0)).checked);
    EXPECT_EQ(w->cb_filter_trade_kinds->currentRow(), 1);
    EXPECT_NE(w->sb_filter_trade_kinds->text(), QStringLiteral("-"));
    key(w->e_filter_trade_kinds, Qt::Key_Up);
    EXPECT_EQ(w->cb_filter_trade_kinds->currentRow(), 0);
    w->pu_trade_kinds_set(1);
    EXPECT_EQ(w->sb_filter_trade_kinds->text(), QStringLiteral("-"));

    // Contracts: "Этот контракт" on "позиции без контракта" leaves only it and rebuilds at once.
    w->cb_filter_contracts->setCurrentRow(-1);
    w->pu_contractsPopup();
    EXPECT_FALSE(w->pu_contracts_check_current->isEnabled());
    EXPECT_EQ(w->pu_contracts_check_current->text(), QStringLiteral("Этот контракт"));
    w->cb_filter_contracts->setCurrentRow(0);
    w->pu_contractsPopup();
    EXPECT_EQ(w->pu_contracts_check_current->text(), QStringLiteral("позиции без контракта"));
    w->pu_contracts_check_current->trigger();
    EXPECT_EQ(w->cb_filter_contracts->checked_count(), 1);
    EXPECT_FALSE(w->TimerFilterStock->isActive());
    for (int r = 1; r <= data_rows(); ++r)
        EXPECT_TRUE(w->sg_stock->cell(StockContract, r).isEmpty());

    // The code filter from the clipboard, and the reset that ends it.
    const QString code = w->sg_stock->cell(StockGroupCode, 1);
    QApplication::clipboard()->setText(code + QStringLiteral("\r\n999999999\r\n"));
    w->pu_stock_filter_by_codesClick();
    EXPECT_EQ(w->pu_stock_filter_clear_codes->text(), QStringLiteral("Очистить фильтр по кодам (2)"));
    EXPECT_TRUE(w->pu_stock_filter_clear_codes->isEnabled());
    for (int r = 1; r <= data_rows(); ++r)
        EXPECT_EQ(w->sg_stock->cell(StockGroupCode, r), code);
    w->sb_clear_filters->click();
    EXPECT_FALSE(w->pu_stock_filter_clear_codes->isEnabled());
    EXPECT_EQ(w->pu_stock_filter_clear_codes->text(), QStringLiteral("Очистить фильтр по кодам"));
    EXPECT_GE(data_rows(), all);
    EXPECT_EQ(w->sb_filter_contracts->text(), QStringLiteral("-"));
}

} // namespace

namespace {

QStringList menu_texts(const QMenu* menu)
{
    QStringList t;
    for (const QAction* a : menu->actions())
        t << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return t;
}

TEST_F(StockPageTest, PopupMenusHoldEveryItemInOrderAndEachItemWorks)
{
    const QStringList check_menu = {u"Выбрать все"_qs, u"Снять все"_qs, u"Инвертировать"_qs};
    EXPECT_EQ(menu_texts(w->pu_med_kinds), check_menu);
    EXPECT_EQ(menu_texts(w->pu_trade_kinds), check_menu);
    EXPECT_EQ(menu_texts(w->pu_contracts), (QStringList{u"Этот контракт"_qs, u"-"_qs, u"Выбрать все"_qs, u"Снять все"_qs}));
    EXPECT_EQ(menu_texts(w->pu_defect), (QStringList{u"Копировать"_qs, u"-"_qs, u"Копировать таблицу"_qs}));
    EXPECT_EQ(menu_texts(w->pu_stock),
              (QStringList{u"Копировать"_qs, u"-"_qs, u"Копировать таблицу"_qs,
                           u"Копировать коды товаров (отображаемые позиции)"_qs,
                           u"Копировать коды товаров (выделенные позиции)"_qs, u"-"_qs,
                           u"Показать колонку \"Потребительская категория\""_qs, u"Показать колонку \"Контракт\""_qs,
                           u"Показать колонки min/max"_qs, u"-"_qs, u"Фильтр по коду товара"_qs,
                           u"Фильтр по названию товара"_qs, u"-"_qs, u"Фильтр по кодам из буфера обмена"_qs,
                           u"Очистить фильтр по кодам"_qs}));
    EXPECT_FALSE(w->pu_stock_filter_by_code->isVisible());
    EXPECT_FALSE(w->pu_stock_filter_by_med_name->isVisible());
    EXPECT_FALSE(w->pu_stock_filter_clear_codes->isEnabled());
    for (const QAction* a : {w->pu_stock_trade_kind, w->pu_stock_contract, w->pu_stock_min_max}) {
        EXPECT_TRUE(a->isCheckable());
        EXPECT_FALSE(a->isChecked());
    }

    choose(0);
    const int all = data_rows();
    const int kinds = int(w->data.kind_names.size());
    // Goods kinds: none, inverted back to all, none, all; the timer rebuilds later.
    const auto kind = w->pu_med_kinds->actions();
    kind[1]->trigger();
    EXPECT_EQ(w->cb_filter_med_kinds->checked_count(), 0);
    EXPECT_EQ(w->sb_filter_med_kinds->text(), QStringLiteral("0 из %1").arg(kinds));
    EXPECT_TRUE(w->TimerFilterStock->isActive());
    kind[2]->trigger();
    EXPECT_EQ(w->sb_filter_med_kinds->text(), QStringLiteral("-"));
    kind[1]->trigger();
    kind[0]->trigger();
    EXPECT_EQ(w->cb_filter_med_kinds->checked_count(), w->cb_filter_med_kinds->count());
    EXPECT_EQ(w->sb_filter_med_kinds->text(), QStringLiteral("-"));

    // Categories: with the list narrowed to nothing the commands still set every category's flag.
    w->e_filter_trade_kinds->setText(QStringLiteral("zzzz"));
    const auto trade = w->pu_trade_kinds->actions();
    auto flags = [&] {
        int n = 0;
        for (const auto& [id, k] : w->data.trade_kinds)
            n += id != 0 && k.checked ? 1 : 0;
        return n;
    };
    const int categories = int(std::count_if(w->data.trade_kinds.begin(), w->data.trade_kinds.end(),
                                             [](const auto& e) { return e.first != 0; }));
    ASSERT_GT(categories, 0);
    trade[1]->trigger();
    EXPECT_EQ(flags(), 0);
    trade[2]->trigger();
    EXPECT_EQ(flags(), categories);
    trade[1]->trigger();
    trade[0]->trigger();
    EXPECT_EQ(flags(), categories);
    EXPECT_EQ(w->sb_filter_trade_kinds->text(), QStringLiteral("-"));
    w->e_filter_trade_kinds->clear();

    // Contracts: none and all rebuild at once.
    const auto contract = w->pu_contracts->actions();
    const int items = w->cb_filter_contracts->count();
    contract[3]->trigger();
    EXPECT_FALSE(w->TimerFilterStock->isActive());
    EXPECT_EQ(w->sb_filter_contracts->text(), QStringLiteral("0 из %1").arg(items));
    EXPECT_EQ(data_rows(), 0);
    contract[2]->trigger();
    EXPECT_EQ(w->sb_filter_contracts->text(), QStringLiteral("-"));
    EXPECT_EQ(data_rows(), all);

    // Optional columns: each switch shows and hides its own columns.
    struct Column {
        QAction* action;
        std::vector<int> columns;
        int width;
    };
    for (const Column& c : {Column{w->pu_stock_trade_kind, {StockTradeKind}, 82}, Column{w->pu_stock_contract, {StockContract}, 82},
                            Column{w->pu_stock_min_max, {StockMin, StockMax}, 40}}) {
        c.action->trigger();
        for (int col : c.columns)
            EXPECT_EQ(w->sg_stock->col_width(col), c.width) << col;
        c.action->trigger();
        for (int col : c.columns)
            EXPECT_EQ(w->sg_stock->col_width(col), -1) << col;
    }

    // "Копировать" copies the cell of the last right-clicked column in the current row.
    w->sg_stock->set_current_row(2);
    w->last_clicked_column = StockGroupName;
    w->pu_stock_copy->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), w->sg_stock->cell(StockGroupName, 2));
    w->sg_defect->set_current_row(2);
    w->last_clicked_column = DefectPlan;
    w->pu_defect_copy->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), w->sg_defect->cell(DefectPlan, 2));

    // The hidden entries filter by the current row's code or name when an implementation shows them.
    const QString code = w->sg_stock->cell(StockGroupCode, 2);
    w->pu_stock_filter_by_code->trigger();
    EXPECT_EQ(w->e_filter_stock->text(), code);
    bool found = false;
    for (int r = 1; r <= data_rows(); ++r)
        found = found || w->sg_stock->cell(StockGroupCode, r) == code;
    EXPECT_TRUE(found);
    w->sg_stock->set_current_row(1);
    const QString name = w->sg_stock->cell(StockGroupName, 1);
    w->pu_stock_filter_by_med_name->trigger();
    EXPECT_EQ(w->e_filter_stock->text(), name);
    EXPECT_FALSE(w->TimerFilterStock->isActive());
}

TEST_F(StockPageTest, DropDownsCloseOnFocusChangeAndMouseDowns)
{
    choose(0);
    w->activateWindow();
    QApplication::processEvents();
    w->sb_filter_med_kindsClick();
    ASSERT_TRUE(w->cb_filter_med_kinds->isVisible());
    EXPECT_FALSE(w->cb_filter_med_kinds->windowFlags() & Qt::Popup);   // a child over the page
    EXPECT_EQ(w->cb_filter_med_kinds->parentWidget(), w->TabSheet_ReportStock);
    EXPECT_LE(w->cb_filter_med_kinds->height(), w->sg_stock->height() - 20);
    w->sb_filter_med_kindsClick();   // the button again closes it
    EXPECT_FALSE(w->cb_filter_med_kinds->isVisible());

    // The category panel keeps the focus in its search field; moving the focus out closes it.
    w->sb_filter_trade_kindsClick();
    ASSERT_TRUE(w->PanelTradeKinds->isVisible());
    w->cb_filter_trade_kinds->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(w->PanelTradeKinds->isVisible());
    w->e_filter_stock->setFocus();
    QApplication::processEvents();
    if (QApplication::focusWidget() == w->e_filter_stock) {   // the platform gave the window the focus
        EXPECT_FALSE(w->PanelTradeKinds->isVisible());
    } else {
        ADD_FAILURE() << "no focus in the offscreen window";
    }

    // A press on the tool bar, the filter row or the status bar closes every drop-down.
    for (QWidget* at : std::initializer_list<QWidget*>{w->PanelTools, w->PanelStockFilter, w->StatusBar1}) {
        w->sb_filter_contractsClick();   // opened under its button, as the user opens it
        ASSERT_TRUE(w->cb_filter_contracts->isVisible());
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), at->mapToGlobal(QPointF(1, 1)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(at, &press);
        EXPECT_FALSE(w->cb_filter_contracts->isVisible()) << at->objectName().toStdString();
    }

    // A press on the category panel's own hint, which passes the press on to its parents, keeps it open.
    w->sb_filter_trade_kindsClick();
    ASSERT_TRUE(w->PanelTradeKinds->isVisible());
    QLabel* hint = nullptr;
    for (QLabel* l : w->PanelTradeKinds->findChildren<QLabel*>())
        if (l->text() == QStringLiteral("Используйте <Insert> для установки и снятия галочек"))
            hint = l;
    ASSERT_NE(hint, nullptr);
    {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), hint->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(hint, &press);
    }
    EXPECT_TRUE(w->PanelTradeKinds->isVisible());
    w->HideFilterDropDowns();

    // Enter in a list closes it; Insert ticks the current item and moves on, staying on the last.
    w->sb_filter_med_kindsClick();
    const int last = w->cb_filter_med_kinds->count() - 1;
    ASSERT_GE(last, 1);
    w->cb_filter_med_kinds->setCurrentRow(last);
    key(w->cb_filter_med_kinds, Qt::Key_Insert);
    EXPECT_FALSE(w->cb_filter_med_kinds->checked(last));
    EXPECT_EQ(w->cb_filter_med_kinds->currentRow(), last);
    EXPECT_EQ(w->sb_filter_med_kinds->text(), QStringLiteral("%1 из %2").arg(last).arg(last + 1));
    key(w->cb_filter_med_kinds, Qt::Key_Return);
    EXPECT_FALSE(w->cb_filter_med_kinds->isVisible());
}

TEST_F(StockPageTest, DefectTitleClickSortsAndKeepsTheCurrentPlan)
{
    w->PageControl1->setCurrentIndex(0);
    ASSERT_GE(w->sg_defect->row_count(), 4);
    const int last = w->sg_defect->row_count() - 1;
    w->sg_defect->set_current_row(last);
    const QString current = w->sg_defect->cell(DefectPlan, last);
    QWidget* hv = w->sg_defect->header()->viewport();
    auto click = [&](int column) {
        const QPointF p(w->sg_defect->columnViewportPosition(column) + 3, 5);
        QMouseEvent e(QEvent::MouseButtonPress, p, hv->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(hv, &e);
    };
    click(DefectPlan);   // the sort column again: descending
    EXPECT_FALSE(w->defect_sort_forward);
    EXPECT_EQ(w->sg_defect->cell(DefectPlan, 1), kAllPlans);   // the totals row stays on top
    QStringList names;
    for (int r = 2; r < w->sg_defect->row_count(); ++r)
        names << w->sg_defect->cell(DefectPlan, r);
    QStringList sorted = names;
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) { return a.toLower() > b.toLower(); });
    EXPECT_EQ(names, sorted);
    EXPECT_EQ(w->sg_defect->cell(DefectPlan, w->sg_defect->current_row()), current);
    click(DefectLosses);
    EXPECT_EQ(w->defect_sort_column, DefectLosses);
    EXPECT_TRUE(w->defect_sort_forward);
    EXPECT_EQ(w->sg_defect->cell(DefectPlan, w->sg_defect->current_row()), current);
    EXPECT_EQ(w->defect_ranges.column_ranges().front().compressed, false);   // the placeholder at index 0
}

TEST_F(StockPageTest, SelectionPanelSitsRightOfTheStockPageCaption)
{
    choose(0);
    ASSERT_FALSE(w->PanelSelection->isHidden());
    const QRect tab = w->PageControl1->tabBar()->tabRect(1);
    const int caption_right = w->PageControl1->tabBar()->mapTo(w.get(), tab.topRight()).x();
    EXPECT_GT(w->PanelSelection->x(), caption_right);
    for (QToolButton* b : {w->sb_selection_copy, w->sb_selection_select_from_buffer, w->sb_selection_filter, w->sb_selection_clear})
        EXPECT_EQ(b->parentWidget(), w->PanelSelection);
    EXPECT_FALSE(w->sb_selection_copy->isEnabled());
    EXPECT_TRUE(w->sb_selection_select_from_buffer->isEnabled());
    EXPECT_EQ(w->sb_selection_filter->toolTip(), QStringLiteral("Фильтр по выделенным"));
}

} // namespace

namespace {

TEST_F(StockPageTest, HintsStayForTheProgramsPause)
{
    EXPECT_EQ(HintHidePause::ms(), 3000);
    const QPoint at = w->sb_refresh->mapToGlobal(QPoint(5, 5));
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), at);
    EXPECT_TRUE(QApplication::sendEvent(w->sb_refresh, &help));
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Сформировать отчет"));
    QToolTip::hideText();
    HintHidePause::set(7000);
    EXPECT_EQ(HintHidePause::ms(), 7000);
    HintHidePause::set(HintHidePause::kDefaultMs);
}

TEST_F(StockPageTest, CopyingMarkedCodesWithoutMarksOnlyTells)
{
    choose(1);
    w->set_stock_filter_text(QStringLiteral("zzzz"));
    QApplication::clipboard()->setText(QStringLiteral("before"));
    w->pu_stock_copy_codes_selectedClick();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("Нет выделенных позиций"));
    EXPECT_EQ(messages[0].icon, QMessageBox::Information);
    EXPECT_EQ(w->e_filter_stock->text(), QStringLiteral("zzzz"));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));

    // With marks: the marked rows alone, their codes on the clipboard once each.
    w->set_stock_filter_text(QString());
    w->toggle_row_selection(1);
    w->toggle_row_selection(2);
    const QStringList expected = {w->sg_stock->cell(StockGroupCode, 1), w->sg_stock->cell(StockGroupCode, 2)};
    w->pu_stock_copy_codes_selectedClick();
    EXPECT_TRUE(w->sb_selection_filter->isChecked());
    EXPECT_EQ(data_rows(), 2);
    QStringList codes = QApplication::clipboard()->text().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QStringList sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(codes, sorted);
}

} // namespace

namespace {

TEST_F(StockPageTest, DefectContractsPopupAndDoubleClick)
{
    registry->writeString(kRegistryKey, QStringLiteral("selected_contracts"), QStringLiteral("Озон МКТ-118\r\nВертекс 07-ДП"));
    w->startup_setup();
    w->sb_refreshClick();
    ASSERT_EQ(w->cb_defect_contracts->count(), 2);
    EXPECT_EQ(w->cb_filter_contracts->count(), 4);
    auto count_c = [&] {
        int n = 0;
        for (const auto& [p, goods] : w->data.plans)
            for (const auto& [k, g] : goods)
                n += g.shown_status == 'C' ? 1 : 0;
        return n;
    };
    ASSERT_GT(count_c(), 0);
    const auto actions = w->pu_defect_contracts->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Выбрать все"));
    actions[1]->trigger();   // "Снять все"
    EXPECT_EQ(w->cb_defect_contracts->checked_count(), 0);
    EXPECT_EQ(count_c(), 0);
    EXPECT_EQ(w->cb_filter_contracts->count(), 2);   // only the two fixed entries, checked
    EXPECT_EQ(w->cb_filter_contracts->checked_count(), 2);
    actions[0]->trigger();
    EXPECT_EQ(w->cb_filter_contracts->count(), 4);
    EXPECT_GT(count_c(), 0);

    // A double click on a plan row shows its stock; on the "Все АП" row all plans.
    w->PageControl1->setCurrentIndex(0);
    w->sg_defect->set_current_row(1);
    QWidget* vp = w->sg_defect->viewport();
    const QPointF p(10, w->sg_defect->rowViewportPosition(0) + 5);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, p, vp->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &dbl);
    EXPECT_EQ(w->PageControl1->currentIndex(), 1);
    EXPECT_EQ(w->cb_assort->currentText(), kAllPlans);
}

} // namespace
