#include "POSProcessAX.h"

#include "foundation/KelExcept.h"

namespace kel::pos {

namespace {

TPOSProcessAXFactory& Factory()
{
    static TPOSProcessAXFactory factory;
    return factory;
}

} // namespace

void SetPOSProcessAXFactory(TPOSProcessAXFactory F) { Factory() = std::move(F); }

std::unique_ptr<TPOSProcessAX> CreatePOSProcessAX()
{
    if (Factory())
        return Factory()();
    // The vendor supplies its client for Windows only; this build has none to create.
    throw Exception(QStringLiteral("COM-клиент AptekaLoyalty TPOSProcessAX (библиотека типов wscardax, "
                                   "{88D61244-3096-42F9-B8BC-2F12EB9F8D70}) не установлен на этом рабочем месте"));
}

double DateToOle(const QDate& Date)
{
    return Date.isValid() ? double(QDate(1899, 12, 30).daysTo(Date)) : 0.0;
}

QDate OleToDate(double Value) { return QDate(1899, 12, 30).addDays(qint64(Value)); }

} // namespace kel::pos
