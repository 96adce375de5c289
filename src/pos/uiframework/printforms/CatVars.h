#pragma once
// The variables a window hands to its print forms, in categories: setting a name that begins
// with a blank opens that category and makes it current; any other name goes into the current
// category (at top level while there is none). Clearing forgets the current category too.
//   vars.SetVariable(" Аптека", {});  vars.SetVariable("Адрес", addr);   // Аптека / Адрес
#include "uiframework/report/ReportVariables.h"

namespace kel::pos {

class TCatVars : public TKelReportVariables {
public:
    void SetVariable(const QString& name, const QVariant& value) override;
    void Clear() override;
    // The current category, without its blank; empty at top level.
    const QString& LastCat() const { return FLastCat; }

private:
    QString FLastCat;
};

} // namespace kel::pos
