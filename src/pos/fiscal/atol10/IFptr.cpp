/*
 * Hands out the register component, from the replaceable factory when one is set and otherwise
 * from the vendor library's loader.
 */
#include "IFptr.h"

#include "FptrLib.h"

#include <utility>

namespace kel::pos {

namespace {
TFptrFactory& Factory()
{
    static TFptrFactory factory;
    return factory;
}
} // namespace

IFptr* CreateFptr(QObject* owner)
{
    if (Factory())
        return Factory()(owner);
    return CreateFptrLib(owner);
}

void SetFptrFactory(TFptrFactory factory) { Factory() = std::move(factory); }

} // namespace kel::pos
