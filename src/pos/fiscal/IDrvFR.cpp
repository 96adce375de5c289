/*
 * Supplies the driver component: CreateDrvFR asks the factory installed by SetDrvFRFactory, and
 * with none installed makes a simulator with the same owner and edition.
 */
#include "IDrvFR.h"

#include "strihsim/DrvFRSim.h"

#include <utility>

namespace kel::pos {

namespace {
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
    return new strihsim::TDrvFRSim(owner, edition);
}

void SetDrvFRFactory(TDrvFRFactory factory) { Factory() = std::move(factory); }

} // namespace kel::pos
