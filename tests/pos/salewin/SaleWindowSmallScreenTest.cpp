// The sale window on a 1366x768 screen, at the size the cashier gave it: as narrow as it goes and
// moved against the screen's right edge, it keeps that size through the day's first steps (the
// cashier's shift opened, the first sale paid by keys, which opens the register shift, the next
// bill) and its frame stays whole on the screen, the status bar's texts whole.
#include "SaleWindowFixture.h"

#include "EventWait.h"
#include "OffscreenScreens.h"
#include "TextFits.h"
#include "foundation/AppGlobals.h"
#include "salewin/PayComboDlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QResizeEvent>
#include <QScreen>
#include <QStatusBar>
#include <QTest>

namespace kel::pos::test {
namespace {

// Set before the shared main makes the application object.
const bool kScreens = (kel::test::UseOffscreenScreens({QRect(0, 0, 1366, 768)}), true);

// No shift open when the window starts: the cashier opens hers, the first receipt the register's.
class SaleWindowSmallScreen : public SaleWindowFixture {
protected:
    bool openShifts() const override { return false; }
    void SetUp() override
    {
        SaleWindowFixture::SetUp();
        if (HasFatalFailure())
            return;
        // The register shift opened a moment ago by the server's clock.
        clock.setNow(QDateTime::currentDateTime().addSecs(5));
        // The window as the program makes it: its own font height (14 pixels), the logged-on
        // employee's name in the status bar.
        glFontHeight = 14;
        glUserName = QStringLiteral("Администратор");
        makeWindow();
    }
    void TearDown() override
    {
        glFontHeight = FWasFontHeight;
        glUserName = FWasUserName;
        SaleWindowFixture::TearDown();
    }
    const int FWasFontHeight = glFontHeight;
    const QString FWasUserName = glUserName;
};

} // namespace

TEST_F(SaleWindowSmallScreen, KeepsTheCashiersSizeThroughTheFirstPayment_OnTheScreen)
{
    ASSERT_EQ(window->screen()->geometry(), QRect(0, 0, 1366, 768)) << "the offscreen platform did not take the screen";
    const QRect avail = window->screen()->availableGeometry();
    window->resize(window->minimumWidth(), 600);
    ASSERT_TRUE(kel::test::DeliverPostedEvents());
    window->move(avail.right() + 1 - window->frameGeometry().width(), 40);
    activate();
    ASSERT_EQ(window->frameGeometry().right(), avail.right());
    const QSize given = window->size();

    // Every size the window takes from here on.
    struct Sizes : QObject {
        QList<QSize> seen;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Resize)
                seen << static_cast<QResizeEvent*>(e)->size();
            return false;
        }
    } sizes;
    window->installEventFilter(&sizes);

    // The cashier's shift (Ctrl+Home, the start sum confirmed), a line, the payment (F9, 100, Enter).
    OnDialog<TfrmOpenUserSmen>([](TfrmOpenUserSmen* d) { d->btnOk->click(); });
    key(Qt::Key_Home, Qt::ControlModifier);
    ASSERT_TRUE(pos->USmenOpen()) << shown.join(u'|').toStdString();
    activate();
    addLine(kAscorbic, 1);
    activate();
    typeInto<TfrmPayComboDlg>(QStringLiteral("100"));
    key(Qt::Key_F9);
    ASSERT_EQ(window->DocStatus(), 2) << shown.join(u'|').toStdString();
    ASSERT_TRUE(pos->SmenOpen());
    ASSERT_TRUE(kel::test::DeliverPostedEvents());
    const auto statusFits = [this] {
        for (QLabel* panel : window->statusBar()->findChildren<QLabel*>()) {
            if (panel->text().isEmpty() || !panel->isVisible())
                continue;
            EXPECT_TRUE(kel::test::labelFits(panel)) << kel::test::fitReport(panel).toStdString();
        }
    };
    EXPECT_EQ(window->size(), given) << window->width() << " against " << given.width();
    EXPECT_TRUE(avail.contains(window->frameGeometry()))
        << window->frameGeometry().x() << "," << window->frameGeometry().y() << " " << window->frameGeometry().width();
    statusFits();

    // The next bill at the cashier's first key.
    ASSERT_TRUE(window->NextBillPauseRunning());
    key(Qt::Key_Down);
    ASSERT_TRUE(kel::test::WaitFor([this] { return !window->NextBillPauseRunning() && window->DocID() == 0; }));
    ASSERT_TRUE(kel::test::DeliverPostedEvents());
    window->removeEventFilter(&sizes);
    EXPECT_EQ(window->size(), given);
    for (const QSize& s : std::as_const(sizes.seen))
        EXPECT_EQ(s.width(), given.width()) << s.width() << "x" << s.height();
    EXPECT_TRUE(avail.contains(window->frameGeometry()));
    statusFits();
}

} // namespace kel::pos::test
