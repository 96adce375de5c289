// The start-up window on a 1366x768 screen beside a larger one: it opens whole and centred on
// the screen that holds the pointer while the main window is hidden, and over the main window
// once that is on show.
#include "foundation/AppGlobals.h"
#include "foundation/KelApplication.h"
#include "foundation/logon/LogoForm.h"

#include "OffscreenScreens.h"

#include <QCursor>
#include <QMainWindow>
#include <QScreen>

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

} // namespace
} // namespace kel::pos::test
