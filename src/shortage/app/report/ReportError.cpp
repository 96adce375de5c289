#include "ReportError.h"

#include "fb/Error.h"
#include "fb/ErrorText.h"

namespace kel::shortage {

QString error_text(const std::exception& e)
{
    if (const auto* r = dynamic_cast<const ReportError*>(&e))
        return r->message();
    if (const auto* f = dynamic_cast<const fb::Error*>(&e))
        return fb::errorMessage(*f);   // what failed, then the server's text
    return QString::fromUtf8(e.what());
}

} // namespace kel::shortage
