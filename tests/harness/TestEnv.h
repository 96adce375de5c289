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
    // The exit code of a run whose cases passed with some skipped: ctest shows the program as
    // skipped (kel_add_gtest makes it the test's SKIP_RETURN_CODE). A run with a failure ends
    // with 1 whatever it skipped; a run that skipped nothing, with 0.
    static constexpr int SkippedExitCode = 77;
    static void init(const char* argv0);
    static void cleanup();
    // Runs the cases gtest was set up with; returns the program's exit code as above.
    static int runTests();
    static void atCleanup(std::function<void()> f);   // run by cleanup(), newest first
    static QString tempDir();            // removed at exit unless KEL_KEEP_TEST_TMP is set
    static QString firebirdRoot();       // the FIREBIRD folder of this process
    static QString udfDir();             // the only folder external functions load from
    // Makes a Firebird root folder whose external functions load from udfDir() only, with the
    // extra firebird.conf settings in force.
    static void makeFirebirdRoot(const QString& dir, const QString& extraConf);
};

} // namespace kel::test
