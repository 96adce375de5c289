#pragma once
// Per-process test environment: a private temporary folder with its own XDG folders and
// a private Firebird root, set up before anything touches Qt or fbclient.
//   kel::test::TestEnv::init(argv[0]);   // first line of main
//   QString dir = kel::test::TestEnv::tempDir();
#include <QString>

#include <functional>

namespace kel::test {

class TestEnv {
public:
    // The line a test program prints at its end when every case passed or skipped and some
    // skipped (followed by their number); ctest then shows the program as skipped, not passed.
    static constexpr const char* SkippedMarker = "[ KEL CASES SKIPPED ]";
    static void init(const char* argv0);
    static void cleanup();
    static void atCleanup(std::function<void()> f);   // run by cleanup(), newest first
    static QString tempDir();            // removed at exit unless KEL_KEEP_TEST_TMP is set
    static QString firebirdRoot();       // the FIREBIRD folder of this process
    static QString udfDir();             // the only folder external functions load from
    // Makes a Firebird root folder whose external functions load from udfDir() only, with the
    // extra firebird.conf settings in force.
    static void makeFirebirdRoot(const QString& dir, const QString& extraConf);
};

} // namespace kel::test
