// The start-up window on a 1366x768 screen beside a larger one: it opens whole and centred on
// the screen that holds the pointer while the main window is hidden, and over the main window
// once that is on show; it is placed once, at the size it keeps, and never stands at 0,0.
#include "foundation/AppGlobals.h"
#include "foundation/KelApplication.h"
#include "foundation/logon/LogoForm.h"

#include "OffscreenScreens.h"

#include <QCursor>
#include <QMainWindow>
#include <QMoveEvent>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

namespace kel::pos::test {
namespace {

const QRect kLarge(0, 0, 1920, 1080);
const QRect kSmall(1920, 0, 1366, 768);
// Set before the shared main makes KelPos's application object.
const bool kScreens = (kel::test::UseOffscreenScreens({kLarge, kSmall}), true);

void expect_centred_inside(const QRect& frame, const QRect& area, const QPoint& centre)
{
    EXPECT_TRUE(area.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    EXPECT_LE(std::abs(frame.center().x() - centre.x()), 1) << frame.x();
    EXPECT_LE(std::abs(frame.center().y() - centre.y()), 1) << frame.y();
}

class LogoFormSmallScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::screens().size(), 2) << "the offscreen platform did not take the screens";
        glAppKey = QStringLiteral("POS");
        // The register's main window makes the start-up window while it is itself still hidden,
        // at a size of its own.
        main = std::make_unique<QMainWindow>();
        main->resize(1600, 1000);
    }

    std::unique_ptr<QMainWindow> main;
};

TEST_F(LogoFormSmallScreenTest, OpensCentredOnThePointersScreenWhileTheMainWindowIsHidden)
{
    for (const QRect& screen : {kSmall, kLarge}) {
        SCOPED_TRACE(screen.width());
        QCursor::setPos(screen.center());
        TfrmLogo logo(main.get());
        logo.setWindowTitle(QStringLiteral("Zorvel"));
        logo.show();
        expect_centred_inside(logo.frameGeometry(), screen, screen.center());
        EXPECT_EQ(logo.screen(), QGuiApplication::screenAt(screen.center()));
    }
}

TEST_F(LogoFormSmallScreenTest, OpensOverTheMainWindowOnShow)
{
    QCursor::setPos(kLarge.center());
    main->resize(1000, 600);
    main->move(2100, 60);
    main->show();
    TfrmLogo logo(main.get());
    logo.show();
    expect_centred_inside(logo.frameGeometry(), kSmall, main->geometry().center());
}

// The start as the program makes it, the pointer on the small screen: the window is made where
// it opens, never at the screen's origin nor at 0,0 (a place the window system would keep as
// asked for by the user); the logon panel Exec shows later resizes and moves nothing: the frame
// stays whole inside the screen's free area, centred on it. Esc ends the logon.
TEST_F(LogoFormSmallScreenTest, PlacedOnceAtTheSizeItKeeps_NeverAtTheOrigin)
{
    QCursor::setPos(kSmall.center());
    TfrmLogo logo(main.get());
    logo.setWindowTitle(QStringLiteral("Zorvel Касса"));
    struct Watch : QObject {
        QWidget* window = nullptr;
        QList<QRect> made;     // the window system's window as it was made
        QList<QPoint> moves;   // every place the window was moved to
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::WinIdChange && window->windowHandle())
                made << window->windowHandle()->geometry();
            if (e->type() == QEvent::Move)
                moves << static_cast<QMoveEvent*>(e)->pos();
            return false;
        }
    } watch;
    watch.window = &logo;
    logo.installEventFilter(&watch);

    logo.show();   // as the main window does, both panels hidden
    const QRect shown = logo.frameGeometry();
    expect_centred_inside(shown, kSmall, kSmall.center());
    QRect waiting;
    QTimer::singleShot(0, &logo, [&] {
        EXPECT_TRUE(QTest::qWaitForWindowActive(&logo));
        waiting = logo.frameGeometry();
        QTest::keyClick(logo.edUser, Qt::Key_Escape);
        if (logo.Waiting())
            logo.CancelWait();
    });
    QString user, pass;
    EXPECT_FALSE(logo.Exec(QStringLiteral("/var/lib/kel/a-rather-long-folder-name/of-the-register/pharmacy.fdb"), user, pass));
    EXPECT_EQ(waiting, shown);
    expect_centred_inside(waiting, kSmall, kSmall.center());

    ASSERT_EQ(watch.made.size(), 1);
    EXPECT_TRUE(kSmall.contains(watch.made.first()))
        << watch.made.first().x() << "," << watch.made.first().y() << " " << watch.made.first().width() << "x"
        << watch.made.first().height();
    for (const QPoint& p : std::as_const(watch.moves))
        EXPECT_TRUE(kSmall.contains(p)) << p.x() << "," << p.y();
    logo.hide();
}

} // namespace
} // namespace kel::pos::test
