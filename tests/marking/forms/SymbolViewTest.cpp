/*
 * Drives the enlarged symbol window through real Qt events and checks its size, position, picture
 * and clipboard copy. The fixture encodes one marking code and creates a fresh, hidden view for
 * each test. Tests that need a drawn code lend the symbol to the view before showing it. After a
 * resize or move they let pending events run, so that layout and drawing have caught up before
 * geometry is read.
 */
#include "marking/core/DataMatrixSymbol.h"
#include "marking/core/MarkingCode.h"
#include "marking/forms/PictureBox.h"
#include "marking/forms/SymbolView.h"

#include "ZXingDecode.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace kel::marking;

namespace {

class EnlargedViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        symbol = EncodeDataMatrix(BuildDataMatrixText(QStringLiteral("046021930107142PA4dRT8cWx1k"), FullTagMap{}));
        // A fatal failure here makes gtest skip the test body, so no test runs with a null view.
        ASSERT_TRUE(symbol);
        view = std::make_unique<TFormDataMatrix>();
    }
    // Sends a vertical wheel turn straight to the window, not to the picture over it. Delivery is
    // synchronous, so the new size can be read as soon as this returns.
    void wheel(int delta)
    {
        const QPointF at(50, 50);
        QWheelEvent event(at, view->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.get(), &event);
    }

    std::shared_ptr<zint_symbol> symbol;
    std::unique_ptr<TFormDataMatrix> view;
};

} // namespace

TEST_F(EnlargedViewTest, SymbolFillsNinetyPercentOfTheSmallerSideInTheMiddle)
{
    view->symbol = symbol;
    view->show();
    view->resize(361, 300);
    QCoreApplication::processEvents();
    ASSERT_EQ(view->size(), QSize(361, 300));
    // The smaller side is 300, so the picture is 270 square; the margins are (361 - 270) / 2,
    // rounded down to 45, and (300 - 270) / 2 = 15.
    EXPECT_EQ(view->ImageDataMatrix->geometry(), QRect(45, 15, 270, 270));
    EXPECT_EQ(view->ImageDataMatrix->picture().size(), QSize(270, 270));
    EXPECT_EQ(test::decodeWithZXing(view->ImageDataMatrix->picture(), QStringLiteral("enlarged")),
              BuildDataMatrixText(QStringLiteral("046021930107142PA4dRT8cWx1k"), FullTagMap{}).toLatin1());

    view->symbol = nullptr;   // nothing lent: a white picture
    view->redraw();
    const QImage& picture = view->ImageDataMatrix->picture();
    EXPECT_EQ(picture.pixel(135, 135), qRgb(255, 255, 255));
    EXPECT_EQ(picture.pixel(0, 269), qRgb(255, 255, 255));
}

TEST_F(EnlargedViewTest, OpenersHideWhileItShowsAndComeBackWhenItCloses)
{
    // The view outlives these locals and holds plain pointers to them, so its list must be empty
    // before the test ends.
    QWidget first;
    QWidget second;
    first.show();
    second.show();
    view->hidden_forms = {&first, &second};
    view->symbol = symbol;
    view->show();
    EXPECT_FALSE(first.isVisible());
    EXPECT_FALSE(second.isVisible());
    QTest::keyClick(view.get(), Qt::Key_A);   // other keys do nothing
    EXPECT_TRUE(view->isVisible());
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_FALSE(view->isVisible());
    EXPECT_TRUE(first.isVisible());
    EXPECT_TRUE(second.isVisible());
    EXPECT_TRUE(view->hidden_forms.isEmpty());
    EXPECT_EQ(view->symbol, symbol);   // the view keeps its share for the next opening
}

TEST_F(EnlargedViewTest, WheelZoomsAroundTheTopLeftCornerWithinTheMinimumSize)
{
    view->show();
    view->resize(360, 360);
    view->move(100, 80);
    QCoreApplication::processEvents();
    const QPoint corner = view->pos();
    wheel(120);
    // A delta of 120 adds a tenth of itself, 12 pixels, to both sides; two turns back give 372 -
    // 24 = 348.
    EXPECT_EQ(view->size(), QSize(372, 372));
    wheel(-120);
    wheel(-120);
    EXPECT_EQ(view->size(), QSize(348, 348));
    wheel(9);   // finer than 10: no change
    wheel(-9);
    EXPECT_EQ(view->size(), QSize(348, 348));
    EXPECT_EQ(view->pos(), corner);
    // Thirty turns would take off 360 pixels, more than the 348 left, so the size must stop at the
    // minimum of 200.
    for (int i = 0; i < 30; ++i)
        wheel(-120);
    EXPECT_EQ(view->size(), QSize(200, 200));
    EXPECT_EQ(view->ImageDataMatrix->geometry(), QRect(10, 10, 180, 180));
}

TEST_F(EnlargedViewTest, LeftButtonDragMovesTheWindowWithThePointer)
{
    view->show();
    view->move(100, 80);
    QCoreApplication::processEvents();
    const QPoint start = view->pos();
    QTest::mousePress(view->ImageDataMatrix, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_TRUE(view->dragging);
    EXPECT_EQ(view->drag_x, 10);
    EXPECT_EQ(view->drag_y, 10);
    // A move event names no button of its own; the held left button is passed in the buttons
    // state. The pointer goes from (10, 10) to (30, 25), hence the shift of (20, 15).
    QMouseEvent move(QEvent::MouseMove, QPointF(30, 25), view->ImageDataMatrix->mapToGlobal(QPointF(30, 25)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->ImageDataMatrix, &move);
    EXPECT_EQ(view->pos(), start + QPoint(20, 15));
    QTest::mouseRelease(view->ImageDataMatrix, Qt::LeftButton, Qt::NoModifier, QPoint(30, 25));
    EXPECT_FALSE(view->dragging);
    QTest::mousePress(view.get(), Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_FALSE(view->dragging);   // only the left button drags
}

TEST_F(EnlargedViewTest, CopyPutsThePictureAtItsZoomedSize)
{
    view->symbol = symbol;
    view->show();
    view->resize(400, 400);
    QCoreApplication::processEvents();
    view->pu_copy->trigger();
    const QImage copied = QGuiApplication::clipboard()->image();
    EXPECT_EQ(copied.size(), QSize(360, 360));
    // Converted first, so that another pixel format coming back from the clipboard does not fail
    // the comparison.
    EXPECT_EQ(copied.convertToFormat(QImage::Format_RGB32), view->ImageDataMatrix->picture());
}
