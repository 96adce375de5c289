#include "IFptr.h"

#include "sale/KkmBase.h"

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
    throw EKkmVendorMissing(QStringLiteral("драйвер ККМ АТОЛ v10 (libfptr10)"));
}

void SetFptrFactory(TFptrFactory factory) { Factory() = std::move(factory); }

} // namespace kel::pos
