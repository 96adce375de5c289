/*
 * Drives a progress box through whole loops and checks three things: how a count becomes a step
 * size and a bar maximum, how an abort ends the loop, and what happens to the window behind. The
 * fixture makes its main window the active one first, because Show disables the form that LastForm
 * returns, and closing or aborting enables it again.
 */
#include "foundation/forms/ProgressBox.h"

#include "foundation/AppGlobals.h"
#include "foundation/KelExcept.h"

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

using namespace kel::pos;

namespace {

class ProgressTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        glAppKey = QStringLiteral("POS");
        main = CreateForm<TfrmBase>();
        main->show();
        QApplication::setActiveWindow(main);
        ASSERT_EQ(QApplication::activeWindow(), main);
    }
    void TearDown() override { delete main; }
    TfrmBase* main = nullptr;
};

TEST(ProgressSteps, StepSizeFollowsCountAndPoints)
{
    // The step size is the count divided by the points in whole numbers, at least 1, and the bar
    // maximum is the count divided by that step. So 250 with 100 points gives step 2 and maximum
    // 125, more than the points asked for.
    struct Case {
        int count, points, stepSize, barMax;
    } cases[] = {
        {1000, 100, 10, 100},
        {50, 100, 1, 50},
        {100, 100, 1, 100},
        {250, 100, 2, 125},
        {0, 100, 1, 1},      // below 2 counts as 1
        {500, 0, 1, 500},    // no points: every step
    };
    for (const auto& c : cases) {
        TProgressBox pb;
        pb.SetPointCount(c.points);
        pb.Show(c.count);
        EXPECT_EQ(pb.StepSize(), c.stepSize) << c.count;
        EXPECT_EQ(pb.BoxForm()->Bar->maximum(), c.barMax) << c.count;
        pb.Close();
    }
}

TEST_F(ProgressTest, BarAdvancesEveryStepSizeAndTheFormComesBack)
{
    TProgressBox pb;
    EXPECT_EQ(pb.Caption(), QStringLiteral("В процессе ..."));
    EXPECT_TRUE(pb.Step());   // without a window
    pb.Show(1000);
    EXPECT_FALSE(main->isEnabled());
    EXPECT_EQ(pb.LastForm(), main);
    EXPECT_EQ(pb.BoxForm()->btnAbort->text(), QStringLiteral("Прервать"));
    // With 1000 steps the step size is 10: nine steps leave the bar at 0 and the tenth moves it to
    // 1.
    for (int i = 0; i < 9; ++i)
        pb.Step();
    EXPECT_EQ(pb.BoxForm()->Bar->value(), 0);
    pb.Step();
    EXPECT_EQ(pb.BoxForm()->Bar->value(), 1);
    for (int i = 0; i < 2000; ++i)
        pb.Step();
    EXPECT_EQ(pb.BoxForm()->Bar->value(), 100);   // never past full
    pb.Close();
    EXPECT_TRUE(main->isEnabled());
    EXPECT_EQ(pb.BoxForm(), nullptr);
}

TEST_F(ProgressTest, AbortEndsTheLoopAtTheNextStepSilently)
{
    TProgressBox pb;
    pb.Show(50);
    // The loop below never returns to the event loop, so this queued click arrives only because
    // Step lets events run.
    QTimer::singleShot(0, pb.BoxForm()->btnAbort, &QPushButton::click);
    int steps = 0;
    bool aborted = false;
    try {
        for (; steps < 50; ++steps)
            pb.Step();
    } catch (const EAbort&) {
        aborted = true;
    }
    EXPECT_TRUE(aborted);
    EXPECT_LT(steps, 50);
    EXPECT_TRUE(main->isEnabled());

    // Without the exception the step says false.
    pb.SetExceptOnAbort(false);
    pb.Show(50);
    pb.BoxForm()->btnAbort->click();
    EXPECT_FALSE(pb.Step());
    EXPECT_TRUE(main->isEnabled());
}

TEST_F(ProgressTest, SecondShowKeepsTheFirstFormDisabled)
{
    TProgressBox pb;
    pb.SetAbortBtn(false);
    pb.Show(10);
    EXPECT_FALSE(pb.BoxForm()->btnAbort->isVisibleTo(pb.BoxForm()));
    TfrmProgressBox* first = pb.BoxForm();
    // The pointer turns null when the first box is destroyed, which proves that the second Show
    // replaces it.
    QPointer<TfrmProgressBox> watch(first);
    pb.Show(20);
    EXPECT_TRUE(watch.isNull());
    EXPECT_FALSE(main->isEnabled());
    EXPECT_EQ(pb.LastForm(), main);
    pb.SetCaption(QStringLiteral("Экспорт"));
    EXPECT_EQ(pb.BoxForm()->windowTitle(), QStringLiteral("Экспорт"));
    pb.Close();
    EXPECT_TRUE(main->isEnabled());
}

} // namespace
