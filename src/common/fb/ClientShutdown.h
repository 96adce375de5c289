#pragma once
// Ends the client library and the embedded engine on the calling thread, once every attachment
// of the program is detached. The engine would otherwise stop its threads in its own exit
// handlers, or, at SIGINT/SIGTERM, on a thread of its own while the program still works: from
// its making on, the engine's shutdown on those signals is refused (the program ends on them
// the normal way and stops the engine here).
//   int main(...) { kel::fb::ClientShutdown engine;  QApplication app(...); ... }
//   // the engine stops when `engine` leaves scope, after everything declared later
namespace kel::fb {

// After it no call of this layer works any more.
void shutdownClient();
// The engine's own handler of SIGINT and SIGTERM starts no shutdown any more.
void refuseShutdownOnSignal();

class ClientShutdown {
public:
    ClientShutdown() { refuseShutdownOnSignal(); }
    ~ClientShutdown() { shutdownClient(); }
    ClientShutdown(const ClientShutdown&) = delete;
    ClientShutdown& operator=(const ClientShutdown&) = delete;
};

} // namespace kel::fb
