/*
 * Supplies the driver component: CreateFprnM45 asks the factory installed by SetFprnM45Factory,
 * and with none installed makes a simulator with the same owner and edition.
 */
#include "IFprnM45.h"

#include "atol8sim/FprnM45Sim.h"

#include <utility>

namespace kel::pos {

namespace {
TFprnM45Factory& Factory()
{
    static TFprnM45Factory factory;
    return factory;
}
} // namespace

IFprnM45* CreateFprnM45(QObject* owner, TFprnM45Edition edition)
{
    if (Factory())
        return Factory()(owner, edition);
    return new atol8sim::TFprnM45Sim(owner, edition);
}

void SetFprnM45Factory(TFprnM45Factory factory) { Factory() = std::move(factory); }

} // namespace kel::pos
