// ruzirizir's windows on a 1366x768 screen beside a larger one, the pointer on the small one:
// where they open, that a stored place comes back as it was start after start, and that the
// texts of the opening size are whole.
#include "EventWait.h"
#include "OffscreenScreens.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "TextFits.h"
#include "WhenModal.h"

#include "deskdb/FirebirdDatabase.h"
#include "registry/RegStore.h"
#include "shortage/app/demo/DemoPharmacy.h"
#include "shortage/app/window/FormHelp.h"
#include "shortage/app/window/FormRuzirizir.h"
#include "shortage/app/window/FormSelectPeriod.h"
#include "shortage/app/window/ShortageStringGrid.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QTabWidget>

#include <gtest/gtest.h>

using namespace kel;
using namespace kel::shortage;

namespace {

const QRect kLarge(0, 0, 1920, 1080);
const QRect kSmall(1920, 0, 1366, 768);
// Set before the shared main makes the application object.
const bool kScreens = (kel::test::UseOffscreenScreens({kLarge, kSmall}), true);
const QDate kDate(2025, 12, 7);

QScreen* small_screen() { return QGuiApplication::screenAt(kSmall.center()); }

// Where a window stands once show() returns, before the event loop ran anything (the start-up
// among it).
QRect shown_at(QWidget* w)
{
    w->show();
    return w->frameGeometry();
}

class SmallScreenTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        db_ = kel::test::TestDatabase::create({QStringLiteral("00-organization"), QStringLiteral("40-shortage")}).release();
        DemoPharmacyOptions o;
        o.plans = 8;
        o.keys_per_plan = 40;
        o.report_date = kDate;
        fill_demo_pharmacy(db_->attach(), o);
    }
    static void TearDownTestSuite() { delete db_; }

    void SetUp() override
    {
        ASSERT_NE(small_screen(), nullptr) << "the offscreen platform did not take the screens";
        ASSERT_EQ(small_screen()->availableGeometry(), kSmall);
        QCursor::setPos(kSmall.center());
        static int n = 0;
        dir = kel::test::TestEnv::tempDir() + QStringLiteral("/small-%1").arg(++n);
        QDir().mkpath(dir);
        registry = std::make_unique<RegStore>(RegFile{dir + QStringLiteral("/ruzirizir.reg")});
    }

    std::unique_ptr<TFormRuzirizir> make_window()
    {
        RuzirizirServices s;
        s.database = &database;
        s.registry = registry.get();
        s.program_dir = dir;
        s.clock = [] { return QDateTime(kDate, QTime(10, 0)); };
        s.message_box = [this](QWidget*, const QString&, const QString& text, QMessageBox::Icon) { messages << text; };
        s.select_period = [](const QDate&, QDateTime&, QDateTime&) { return false; };
        s.keyboard_modifiers = [] { return Qt::KeyboardModifiers(); };
        return std::make_unique<TFormRuzirizir>(s);
    }
    // The demo pharmacy's report in a window at its opening size, shown and started.
    std::unique_ptr<TFormRuzirizir> started_window()
    {
        QFile ini(dir + QStringLiteral("/keldb.ini"));
        EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[DB]\r\nPath=" + db_->path().toUtf8() + "\r\n");
        ini.close();
        registry->writeString(kRegistryKey, QStringLiteral("prefix_ignore"), SettingsData::default_prefix_text());
        registry->writeInt(kRegistryKey, QStringLiteral("contract_prop_id"), kDemoContractPropId);
        auto w = make_window();
        w->show();
        EXPECT_TRUE(kel::test::WaitFor([&] { return w->report_complete; })) << "the start-up never ran";
        EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
        return w;
    }
    void store_place(int left, int top, int width, int height)
    {
        registry->writeInt(kRegistryKey, QStringLiteral("Maximized"), 0);
        registry->writeInt(kRegistryKey, QStringLiteral("Left"), left);
        registry->writeInt(kRegistryKey, QStringLiteral("Top"), top);
        registry->writeInt(kRegistryKey, QStringLiteral("Width"), width);
        registry->writeInt(kRegistryKey, QStringLiteral("Height"), height);
    }

    static kel::test::TestDatabase* db_;
    QString dir;
    std::unique_ptr<RegStore> registry;
    FirebirdDatabase database;
    QStringList messages;
};
kel::test::TestDatabase* SmallScreenTest::db_ = nullptr;

// The frame inside the area, centred in it within the rounding of halves, or within slack
// where the room kept for a title bar not yet known moved it.
void expect_centred_inside(const QRect& frame, const QRect& area, int slack = 1)
{
    EXPECT_TRUE(area.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    EXPECT_LE(std::abs(frame.center().x() - area.center().x()), slack) << frame.x();
    EXPECT_LE(std::abs(frame.center().y() - area.center().y()), slack) << frame.y();
}

TEST_F(SmallScreenTest, NewWindowOpensCentredOnThePointersScreenAtItsDesignSize)
{
    auto w = make_window();
    const QRect first = shown_at(w.get());
    expect_centred_inside(first, kSmall);
    EXPECT_EQ(w->size(), QSize(1177, 661));
    EXPECT_EQ(w->frameGeometry(), first);
    EXPECT_EQ(w->screen(), small_screen());
    w->close();
}

// Each start shows the window where the last one closed, from its first show on: no title
// bar's height lost per start.
TEST_F(SmallScreenTest, StoredPlaceComesBackAsItWasStartAfterStart)
{
    store_place(1950, 40, 1000, 600);
    QPoint expected(1950, 40);
    for (int start = 0; start < 3; ++start) {
        SCOPED_TRACE(start);
        auto w = make_window();
        const QRect first = shown_at(w.get());
        EXPECT_EQ(first.topLeft(), expected);
        EXPECT_EQ(w->size(), QSize(1000, 600));
        ASSERT_TRUE(kel::test::WaitFor([&] { return !w->TimerAfterShow->isActive(); }));
        EXPECT_EQ(w->frameGeometry().topLeft(), expected);   // the start-up left it there
        if (start == 1) {
            w->move(2000, 90);   // the user moved it
            expected = QPoint(2000, 90);
        }
        w->close();
        EXPECT_EQ(registry->readInt(kRegistryKey, QStringLiteral("Left")), expected.x());
        EXPECT_EQ(registry->readInt(kRegistryKey, QStringLiteral("Top")), expected.y());
        EXPECT_EQ(registry->readInt(kRegistryKey, QStringLiteral("Width")), 1000);
    }
}

TEST_F(SmallScreenTest, StoredPlaceNoScreenHoldsOpensCentredAndWithinTheScreen)
{
    struct Case {
        const char* name;
        QRect stored;
        QSize size;
        int slack;
    };
    const Case cases[] = {
        {"right of every screen", QRect(3400, 100, 1000, 600), QSize(1000, 600), 1},
        {"taller than the small screen", QRect(1930, 10, 1300, 900), QSize(1300, 768 - 40), 20},
        {"at the screen's edge: not used", QRect(1, 1, 1000, 600), QSize(1177, 661), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store_place(c.stored.x(), c.stored.y(), c.stored.width(), c.stored.height());
        auto w = make_window();
        const QRect first = shown_at(w.get());
        expect_centred_inside(first, kSmall, c.slack);
        EXPECT_EQ(w->size(), c.size);
        w->close();
    }
}

TEST_F(SmallScreenTest, MaximizedOrIncompletePlacementStillStarts)
{
    store_place(1950, 40, 1000, 600);
    registry->writeInt(kRegistryKey, QStringLiteral("Maximized"), 1);
    {
        auto w = make_window();
        w->show();
        EXPECT_TRUE(w->windowState() & Qt::WindowMaximized);
        w->close();
        EXPECT_EQ(registry->readInt(kRegistryKey, QStringLiteral("Maximized")), 1);
        EXPECT_EQ(registry->readInt(kRegistryKey, QStringLiteral("Left")), 1950);   // the normal bounds stay
    }
    registry->deleteValue(kRegistryKey, QStringLiteral("Maximized"));
    registry->deleteValue(kRegistryKey, QStringLiteral("Height"));
    {
        auto w = make_window();
        QRect first;
        EXPECT_NO_THROW(first = shown_at(w.get()));
        expect_centred_inside(first, kSmall);
        EXPECT_EQ(w->size(), QSize(1177, 661));
        ASSERT_TRUE(kel::test::WaitFor([&] { return !w->TimerAfterShow->isActive(); }));
        EXPECT_TRUE(w->isVisible());
    }
}

// F1 opens the manual no taller than the screen, over the window, its text wrapped.
TEST_F(SmallScreenTest, HelpWindowFitsTheScreen)
{
    auto w = make_window();
    w->show();
    ASSERT_TRUE(kel::test::WaitFor([&] { return !w->TimerAfterShow->isActive(); }));
    QRect frame;
    kel::shortage::test::when_modal([&](QWidget* d) {
        auto* help = qobject_cast<TFormHelp*>(d);
        ASSERT_NE(help, nullptr);
        frame = help->frameGeometry();
        EXPECT_EQ(help->Memo1->horizontalScrollBar()->maximum(), 0);
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(help->Memo1, &esc);
    });
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(w->sg_defect, &f1);
    EXPECT_TRUE(kSmall.contains(frame)) << frame.y() << " " << frame.height();
    EXPECT_GT(frame.height(), 600);
    w->close();
}

// The period dialog's 31 days scroll on a low screen, each date whole beside the scroll bar.
TEST_F(SmallScreenTest, PeriodDialogFitsTheScreenAndItsDatesStayWhole)
{
    TFormSelectPeriod dialog;
    dialog.fill_days(kDate, QDateTime(kDate.addDays(-6), QTime(0, 0)), QDateTime(kDate, QTime(0, 0)));
    dialog.show();
    QApplication::processEvents();
    EXPECT_TRUE(kSmall.contains(dialog.frameGeometry())) << dialog.frameGeometry().height();
    QTableWidget* sg = dialog.sg;
    const int room = sg->viewport()->width();
    EXPECT_LE(sg->columnWidth(0) + sg->columnWidth(1), room);
    const QString date = sg->item(30, 1)->text();
    EXPECT_LE(sg->fontMetrics().horizontalAdvance(date), sg->columnWidth(1)) << date.toStdString();
    if (sg->verticalHeader()->length() > sg->viewport()->height())
        EXPECT_TRUE(sg->verticalScrollBar()->isVisible());
    sg->scrollToBottom();
    QApplication::processEvents();
    EXPECT_LE(sg->visualItemRect(sg->item(30, 1)).bottom(), sg->viewport()->height());
}

// At the opening size every title of the shortage-percent page shows whole, inside the grid.
TEST_F(SmallScreenTest, DefectTitlesAreWholeAtTheOpeningSize)
{
    auto w = started_window();
    ASSERT_EQ(w->size(), QSize(1177, 661));
    QApplication::processEvents();
    const QHeaderView* header = w->sg_defect->header();
    const int view = w->sg_defect->viewport()->width();
    for (int c = 0; c < DefectColumns; ++c) {
        const QString title = w->sg_defect->cell(c, 0);
        SCOPED_TRACE(title.toStdString());
        const int left = header->sectionViewportPosition(c);
        const int width = header->sectionSize(c);
        EXPECT_GE(width, kel::test::headerTitleNeed(header, title));
        EXPECT_GE(left, 0);
        EXPECT_LE(left + width, view);
    }
    w->close();
}

// The stock page's titles "Ассортиментный план", "Группа аналогов" and "Вид товара" show whole at
// the opening size, and again after F12 (fit the table) once the header's font is larger (a
// desktop whose font stands in for the designed one); a title narrowed by hand ends in an
// ellipsis.
TEST_F(SmallScreenTest, StockTitlesAreWholeInAnyFont)
{
    auto w = started_window();
    w->PageControl1->setCurrentWidget(w->TabSheet_ReportStock);
    QApplication::processEvents();
    const QHeaderView* header = w->sg_stock->header();
    const int columns[] = {TFormRuzirizir::StockPlan, TFormRuzirizir::StockGroupName, TFormRuzirizir::StockKind};
    auto expect_whole = [&] {
        for (int c : columns) {
            const QString title = w->sg_stock->cell(c, 0);
            SCOPED_TRACE(title.toStdString());
            EXPECT_GE(header->sectionSize(c), kel::test::headerTitleNeed(header, title));
        }
    };
    {
        SCOPED_TRACE("opening size");
        expect_whole();
    }
    QFont larger = header->font();
    larger.setPixelSize(QFontInfo(larger).pixelSize() * 3 / 2);
    w->sg_stock->header()->setFont(larger);
    QKeyEvent f12(QEvent::KeyPress, Qt::Key_F12, Qt::NoModifier);
    QApplication::sendEvent(w->sg_stock, &f12);
    QApplication::processEvents();
    {
        SCOPED_TRACE("larger font");
        expect_whole();
    }
    EXPECT_EQ(header->textElideMode(), Qt::ElideRight);
    w->close();
}

} // namespace
