#include "LocalTime.h"

#include <mutex>

#include <stdlib.h>

namespace kel::fb {

void pinLocalTimeZone()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (!::getenv("TZ"))
            ::setenv("TZ", ":/etc/localtime", 0);
    });
}

} // namespace kel::fb
