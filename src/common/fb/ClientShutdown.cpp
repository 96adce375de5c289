#include "ClientShutdown.h"

#include <firebird/Interface.h>
#include <ibase.h>

namespace kel::fb {

void shutdownClient()
{
    // Attachments still open are ended by the engine; its threads are joined before it returns.
    fb_shutdown(10000, fb_shutrsn_app_stopped);
}

} // namespace kel::fb
