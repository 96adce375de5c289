/*
 * Keeps the one factory for the process in a function-local static, built on first use; without a
 * factory, making a control raises EKkmVendorMissing.
 */
#include "IFprnM45.h"

#include "receipt/KkmBase.h"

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
    throw EKkmVendorMissing(QStringLiteral("драйвер ККМ АТОЛ v8 (FprnM45)"));
}

void SetFprnM45Factory(TFprnM45Factory factory) { Factory() = std::move(factory); }

} // namespace kel::pos
