#pragma once
// The services manager of a server (or of the embedded engine): reading the server's log.
//   kel::fb::Services svc({.database = "127.0.0.1/3050", .user = "SYSDBA", .password = pw});
//   QString log = svc.serverLog();
#include "Attachment.h"

#include <memory>

namespace kel::fb {

class Services {
public:
    // params.database names the server ("host/port" or empty for the embedded engine).
    explicit Services(const ConnectParams& params);
    ~Services();
    QString serverLog();      // the whole firebird.log text
    QString serverVersion();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace kel::fb
