/*
 * Keeps one process-wide factory that SetDrvFRFactory replaces and CreateDrvFR calls; while it is
 * empty, creation throws EKkmVendorMissing.
 */
#include "IDrvFR.h"

#include "receipt/KkmBase.h"

#include <utility>

namespace kel::pos {

namespace {
// Built on first use, so a factory can be set even during static initialisation.
TDrvFRFactory& Factory()
{
    static TDrvFRFactory factory;
    return factory;
}
} // namespace

IDrvFR* CreateDrvFR(QObject* owner, TDrvFREdition edition)
{
    if (Factory())
        return Factory()(owner, edition);
    throw EKkmVendorMissing(QStringLiteral("драйвер ККТ ШТРИХ-М (DrvFR)"));
}

void SetDrvFRFactory(TDrvFRFactory factory) { Factory() = std::move(factory); }

} // namespace kel::pos
