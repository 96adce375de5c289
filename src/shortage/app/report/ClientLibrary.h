#pragma once
// The Firebird client library and the connection file. On this system the client library is
// the system's own (package libfbclient2, linked by the program); opening a plain database
// path also needs the embedded engine (package firebird3.0-server-core). Nothing is copied or
// downloaded: what is missing is named so the user can install it.
//   auto lib = EnsureClientLibrary(path);  if (!lib.ok()) status(lib.message);
//   QString path = ReadDatabasePath(dir + "/keldb.ini");
#include <QString>

namespace kel::shortage {

struct ClientLibraryStatus {
    QString library_path;      // the client library the program runs on
    QString engine_path;       // the embedded engine plugin, when found
    bool engine_needed = false;
    QString message;           // empty when everything needed is there

    bool ok() const { return message.isEmpty(); }
};

// connection: the database path; a plain path (no "host:" or "host/port:") needs the engine.
ClientLibraryStatus EnsureClientLibrary(const QString& connection);
bool IsEmbeddedPath(const QString& connection);

// Section "DB", key "Path" of the ini file; "" when the file, section or key is missing.
QString ReadDatabasePath(const QString& ini_path);

} // namespace kel::shortage
