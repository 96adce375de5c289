/*
 * Carries the call counters into and out of the register's JSON, and ends the process by SIGKILL
 * so that no destructor, exit handler or buffer flush runs.
 */
#include "SimFaults.h"

#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace kel::pos::fiscalsim {

void TSimCalls::writeCalls(QJsonObject& o) const
{
    QJsonObject calls;
    for (auto it = Calls.begin(); it != Calls.end(); ++it)
        calls[it.key()] = it.value();
    o["calls"] = calls;
    o["allCalls"] = AllCalls;
}

void TSimCalls::readCalls(const QJsonObject& o)
{
    const QJsonObject calls = o["calls"].toObject();
    // Entries are set over what Calls already holds, so a name absent from the JSON keeps its
    // count.
    for (auto it = calls.begin(); it != calls.end(); ++it)
        Calls[it.key()] = it.value().toInt();
    AllCalls = o["allCalls"].toInt();
}

void KillAfterSave()
{
    ::kill(::getpid(), SIGKILL);
    std::abort();   // not reached
}

} // namespace kel::pos::fiscalsim
