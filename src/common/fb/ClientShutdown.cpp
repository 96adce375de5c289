#include "ClientShutdown.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <cerrno>

namespace kel::fb {

namespace {

// Asked before any shutdown: the one the engine's signal handler starts is refused. That handler
// is chained in front of the program's at the first attachment and still passes the signal on.
int RefuseOnSignal(const int reason, const int, void*) { return reason == fb_shutrsn_signal ? 1 : 0; }

} // namespace

void refuseShutdownOnSignal()
{
    ISC_STATUS_ARRAY status;
    fb_shutdown_callback(status, &RefuseOnSignal, fb_shut_confirmation, nullptr);
}

void shutdownClient()
{
    errno = 0;   // see detail::Status
    // Attachments still open are ended by the engine; its threads are joined before it returns.
    fb_shutdown(10000, fb_shutrsn_app_stopped);
}

} // namespace kel::fb
