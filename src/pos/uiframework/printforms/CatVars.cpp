/*
 * Files print variables under a remembered category: a name with a leading blank changes FLastCat,
 * which later plain names are added to.
 */
#include "CatVars.h"

namespace kel::pos {

void TCatVars::SetVariable(const QString& name, const QVariant& value)
{
    if (name.startsWith(QLatin1Char(' '))) {
        FLastCat = name.mid(1);
        TKelReportVariables::SetVariable(name, value);
        return;
    }
    AddVariable(FLastCat, name, value);
}

void TCatVars::Clear()
{
    TKelReportVariables::Clear();
    FLastCat.clear();
}

} // namespace kel::pos
