#pragma once
// The start-up window's progress bar as the later start-up steps see it (the local-schema update,
// the synchronisation, the upload and the sale module's initialisation). The start-up window
// registers itself while it is shown; tests register their own. Without one, the calls do nothing.
//   SetStartProgress(frmLogo);   ...   StartProgressStart(3, "Обновление кассовой БД ...");
#include <QString>

namespace kel::pos {

class IStartProgress {
public:
    virtual ~IStartProgress() = default;
    // Switches to the wait panel: maxCount steps (below 2 counts as 1) and the caption (empty: the
    // window's default text).
    virtual void ProgressStart(int maxCount, const QString& waitCaption) = 0;
    virtual void ProgressStep() = 0;
};

namespace detail {
inline IStartProgress*& startProgressSlot()
{
    static IStartProgress* slot = nullptr;
    return slot;
}
} // namespace detail

// null unregisters; the window unregisters itself before it goes away.
inline void SetStartProgress(IStartProgress* progress) { detail::startProgressSlot() = progress; }
inline IStartProgress* StartProgress() { return detail::startProgressSlot(); }

inline void StartProgressStart(int maxCount, const QString& waitCaption)
{
    if (IStartProgress* p = StartProgress())
        p->ProgressStart(maxCount, waitCaption);
}
inline void StartProgressStep()
{
    if (IStartProgress* p = StartProgress())
        p->ProgressStep();
}

} // namespace kel::pos
