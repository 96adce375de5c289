#pragma once
// The progress of the start-up steps after the logon (schema update, synchronisation, upload,
// the sale module's initialisation): shown on the start-up window's wait panel. Modules report
// through the free functions; the start-up window installs itself, tests install their own.
//   ProgressStart(tables.size(), QStringLiteral("Синхронизация ..."));
//   for (...) { ...; ProgressStep(); }
#include <QString>

namespace kel::pos {

class IStartProgress {
public:
    virtual ~IStartProgress() = default;
    // MaxCount steps follow; WaitCaption empty shows "Подождите, идет загрузка ...".
    virtual void ProgressStart(int MaxCount, const QString& WaitCaption) = 0;
    virtual void ProgressStep() = 0;
};

// The receiver of the reports; null (the default) drops them.
void SetStartProgress(IStartProgress* progress);
IStartProgress* StartProgress();

void ProgressStart(int MaxCount, const QString& WaitCaption = {});
void ProgressStep();

} // namespace kel::pos
