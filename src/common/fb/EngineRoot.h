#pragma once
// A private root folder for the embedded engine, so tests, benchmarks and demo tools never
// write locks into or change the system's Firebird folder.
//   kel::fb::makeEngineRoot(dir, "UdfAccess = Restrict /opt/udf\n");
//   kel::fb::useEngineRoot(dir, tmpDir);   // before the first fbclient call of the process
#include <QString>

namespace kel::fb {

// The system's engine folder (plugins, character sets, messages, firebird.conf).
QString systemEngineFolder();

// Links to the engine's plugins, messages and libraries, a copy of its character-set module
// and a firebird.conf copied from the system's with `settings` ("Name = value" lines) in force.
// Throws std::runtime_error when the folder cannot be made.
void makeEngineRoot(const QString& dir, const QString& settings = {});

// Points FIREBIRD, FIREBIRD_LOCK (dir/lock) and FIREBIRD_TMP at the root.
void useEngineRoot(const QString& dir, const QString& tempDir);

} // namespace kel::fb
