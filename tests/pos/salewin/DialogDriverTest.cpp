// A dialog watch ends with the case that set it. The two cases run in this order: the first
// leaves a watch looking for a dialog that never comes; the second shows such a dialog.
#include "DialogDriver.h"

#include "EventWait.h"

#include <QDialog>

namespace kel::pos::test {
namespace {

class ProbeDialog : public QDialog {};

int leftoverStepsRan = 0;

TEST(DialogWatch, AWatchLeftLookingAtItsCasesEnd)
{
    OnDialog<ProbeDialog>([](ProbeDialog*) { ++leftoverStepsRan; });
}

TEST(DialogWatch, ALaterCasesDialogIsAnsweredOnlyByItsOwnWatch)
{
    ProbeDialog dialog;
    dialog.show();
    bool mine = false;
    OnDialog<ProbeDialog>([&](ProbeDialog*) { mine = true; });
    // A watch polls every 10 ms, so a leftover one would have found the dialog no later than
    // this case's own.
    ASSERT_TRUE(kel::test::WaitFor([&] { return mine; })) << "this case's watch never found its dialog";
    EXPECT_EQ(leftoverStepsRan, 0);
}

TEST(DialogWatch, FinishedIsCalledOnceTheStepsRan)
{
    ProbeDialog dialog;
    dialog.show();
    int steps = 0;
    bool finished = false;
    OnDialog<ProbeDialog>([&](ProbeDialog*) { ++steps; }, 500, [&] { finished = true; });
    ASSERT_TRUE(kel::test::WaitFor([&] { return finished; })) << "the watch never reported it finished";
    EXPECT_EQ(steps, 1);
}

} // namespace
} // namespace kel::pos::test
