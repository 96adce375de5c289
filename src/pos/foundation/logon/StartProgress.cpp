/*
 * Keeps one process-wide pointer to the receiver of start-up progress and forwards each report to
 * it, so modules can report without knowing whether a window is listening.
 */
#include "StartProgress.h"

namespace kel::pos {

namespace {
IStartProgress*& current()
{
    static IStartProgress* progress = nullptr;
    return progress;
}
} // namespace

void SetStartProgress(IStartProgress* progress) { current() = progress; }
IStartProgress* StartProgress() { return current(); }

void ProgressStart(int MaxCount, const QString& WaitCaption)
{
    if (IStartProgress* p = current())
        p->ProgressStart(MaxCount, WaitCaption);
}

void ProgressStep()
{
    if (IStartProgress* p = current())
        p->ProgressStep();
}

} // namespace kel::pos
