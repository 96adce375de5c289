// KelShowDataMatrix's windows on a 1366x768 screen beside a larger one, the pointer on the
// small one: each opens centred there, whole, and its texts are whole (the status bar's keys,
// the history's close dates, the re-binding grid's departments).
#include "MarkingWindowFixture.h"
#include "ModalAnswers.h"
#include "TestScanBus.h"

#include "OffscreenScreens.h"
#include "TextFits.h"

#include "marking/core/SecondDatabase.h"
#include "marking/forms/Authority.h"
#include "marking/forms/FormGetCount.h"
#include "marking/forms/FormHistory.h"
#include "marking/forms/FormRebind.h"
#include "marking/forms/FormScanner.h"
#include "marking/forms/FormScannerEmulator.h"

#include <QAction>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionFrame>

using namespace kel::marking;
using namespace kel::marking::test;

namespace {

const QRect kLarge(0, 0, 1920, 1080);
const QRect kSmall(1920, 0, 1366, 768);
// Set before the shared main makes the application object.
const bool kScreens = (kel::test::UseOffscreenScreens({kLarge, kSmall}), true);

// The frame inside the area and centred in it within the rounding of halves.
void expect_centred_inside(const QWidget* w)
{
    const QRect frame = w->frameGeometry();
    EXPECT_TRUE(kSmall.contains(frame)) << w->objectName().toStdString() << " " << frame.x() << "," << frame.y() << " "
                                        << frame.width() << "x" << frame.height();
    EXPECT_LE(std::abs(frame.center().x() - kSmall.center().x()), 1) << w->objectName().toStdString();
    EXPECT_LE(std::abs(frame.center().y() - kSmall.center().y()), 1) << w->objectName().toStdString();
}

// Every cell of the column shows its whole text: the cell is as wide as the text and the item
// delegate's margins on both sides.
void expect_column_whole(const QTableWidget* grid, int column)
{
    const QFontMetrics metrics(grid->font());
    const int margins = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1);
    int texts = 0;
    for (int r = 0; r < grid->rowCount(); ++r) {
        const QTableWidgetItem* item = grid->item(r, column);
        if (!item || item->text().isEmpty())
            continue;
        ++texts;
        EXPECT_LE(metrics.horizontalAdvance(item->text()) + margins, grid->columnWidth(column)) << item->text().toStdString();
    }
    EXPECT_GT(texts, 0);
}

// The width a line edit gives its text: the style's contents rectangle less the text margins and
// the two pixels the field keeps clear on each side.
int lineEditTextRoom(const QLineEdit* edit)
{
    QStyleOptionFrame opt;
    opt.initFrom(edit);
    opt.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit) : 0;
    const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &opt, edit);
    const QMargins text = edit->textMargins();
    return contents.width() - text.left() - text.right() - 2 * 2;
}

class SmallScreenTest : public MarkingWindowFixture {
protected:
    void SetUp() override
    {
        MarkingWindowFixture::SetUp();
        ASSERT_EQ(QGuiApplication::screens().size(), 2) << "the offscreen platform did not take the screens";
        QCursor::setPos(kSmall.center());
    }
};

TEST_F(SmallScreenTest, MainWindowOpensCentredWithItsKeysWholeBesideALongPath)
{
    // The database under a long folder, as a pharmacy's share names it.
    const QString folder = dir + QStringLiteral("/Аптечная сеть Здоровье/Кассовые узлы и склад/Аптека №5 на Октябрьской улице/База данных");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/pharmacy.fdb");
    ASSERT_TRUE(QFile::link(db->path(), path));
    start(path);
    EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
    expect_centred_inside(w.get());
    const QString keys = QStringLiteral(",  префикс=INS  (F1 для ручного набора ШК, затем Enter)");
    const QString shown = w->StatusBar1->currentMessage();
    EXPECT_TRUE(shown.endsWith(keys)) << shown.toStdString();
    // Drawn from 6 pixels in to 12 before the bar's end, or to its size grip.
    EXPECT_LE(QFontMetrics(w->StatusBar1->font()).horizontalAdvance(shown), w->StatusBar1->width() - 18);
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << "the path was whole: make it longer";
    EXPECT_EQ(w->StatusBar1->toolTip(), path + keys);
    // Wider, more of the path shows, the keys still whole.
    w->resize(1360, w->height());
    QCoreApplication::processEvents();
    const QString wider = w->StatusBar1->currentMessage();
    EXPECT_GT(wider.size(), shown.size());
    EXPECT_TRUE(wider.endsWith(keys));
    EXPECT_LE(QFontMetrics(w->StatusBar1->font()).horizontalAdvance(wider), w->StatusBar1->width() - 18);
}

TEST_F(SmallScreenTest, HistoryFitsTheScreenAndShowsItsCloseDatesWhole)
{
    db = kel::test::TestDatabase::create(markingAreas() << QStringLiteral("55-marking-history")
                                                          << QStringLiteral("55a-marking-history-data"));
    start();
    chooseDepartment(551);
    selectParty(QStringLiteral("550000000017"));
    const QStringList seen = answerModals({[&](QWidget* dialog) {
                                              auto* form = qobject_cast<TFormHistory*>(dialog);
                                              ASSERT_NE(form, nullptr);
                                              EXPECT_TRUE(kSmall.contains(form->frameGeometry()));
                                              expect_column_whole(form->sg, 2);
                                              EXPECT_GE(form->sg->columnWidth(2), 140);
                                              form->close();
                                          }},
                                          [&] { w->pu_stock_history->trigger(); });
    EXPECT_EQ(seen, QStringList{"FormHistory"});
}

TEST_F(SmallScreenTest, RebindingOpensCentredAndShowsItsDepartmentsWhole)
{
    start();
    TFormRebind f(MakeSecondDatabase(*registry), [this](QWidget*, QMessageBox::Icon icon, const QString& text) {
        messages.push_back({icon, text});
    });
    f.db_path = db->path();
    f.goods_code = QStringLiteral("5301");
    f.party_iid = QStringLiteral("200530000048");
    f.goods_name = QStringLiteral("Парацетамол табл. 500мг №20");
    f.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.TimerAfterShow->isActive(); }, 5000));
    expect_centred_inside(&f);
    f.e_sgtin->setText(QStringLiteral("04650053000055OM000000001hh"));   // a code of other goods
    ASSERT_EQ(f.sgCell(3, 1), QStringLiteral("Зал маркированных товаров"));
    expect_column_whole(f.sg, 3);
    for (int c = 0; c < 3; ++c)
        expect_column_whole(f.sg, c);
}

// The authority question shows its whole prompt and its field holds a line of the prompt's
// font, whatever font stands in for the designed one.
TEST_F(SmallScreenTest, PasswordPromptIsWhole)
{
    TFormGetPassword password;
    password.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(password.Label3->text(), QStringLiteral("Для подтверждения полномочий введите пароль:"));
    EXPECT_TRUE(kel::test::labelFits(password.Label3)) << kel::test::fitReport(password.Label3).toStdString();
    EXPECT_TRUE(password.rect().contains(password.Label3->geometry()));
    EXPECT_TRUE(password.rect().contains(password.e_password->geometry()));
    EXPECT_GE(password.e_password->height(), password.e_password->sizeHint().height());
    EXPECT_FALSE(password.Label3->geometry().intersects(password.e_password->geometry()));
    EXPECT_TRUE(kSmall.contains(password.frameGeometry()));
}

// The re-binding window's field shows a whole code: the guide's, and codes of the widest letters
// a serial may hold.
TEST_F(SmallScreenTest, RebindingCodeFieldHoldsAWholeCode)
{
    TFormRebind f(MakeSecondDatabase(*registry), [this](QWidget*, QMessageBox::Icon icon, const QString& text) {
        messages.push_back({icon, text});
    });
    const QFontMetrics metrics(f.e_sgtin->font());
    const int room = lineEditTextRoom(f.e_sgtin);
    for (const QString& code : {QStringLiteral("04600000016344DEMOREBIND001"), QStringLiteral("04650053000055WWWWWWWWWWWWW"),
                                QStringLiteral("04650053000055MMMMMMMMMMMMM"), QStringLiteral("88888888888888%%%%%%%%%%%%%")}) {
        EXPECT_LE(metrics.horizontalAdvance(code), room) << code.toStdString() << " in " << f.e_sgtin->width();
    }
    EXPECT_LE(f.e_sgtin->geometry().right(), f.width());
}

TEST_F(SmallScreenTest, SideWindowsOpenCentredOnThePointersScreen)
{
    TestScanBus bus;
    TFormScannerEmulator emulator(nullptr, bus.folder);
    TFormGetPassword password;
    TFormGetCount count;
    TFormScanner manual;
    const std::pair<const char*, QWidget*> windows[] = {
        {"scanner emulator", &emulator}, {"password", &password}, {"count", &count}, {"manual entry", &manual}};
    for (const auto& [name, window] : windows) {
        SCOPED_TRACE(name);
        window->show();
        expect_centred_inside(window);
    }
}

} // namespace
