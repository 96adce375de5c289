#pragma once
// Per-process test environment: a private temporary folder with its own XDG folders and
// a private Firebird root, set up before anything touches Qt or fbclient. A test program's
// child (a kill test's, started with the test's environment) makes its folder inside its
// parent's, so a child killed before its cleanup leaves nothing in the shared temporary folder:
// the parent removes it once the child has ended, at the latest after each test.
//   kel::test::TestEnv::init(argv[0]);   // first line of main
//   QString dir = kel::test::TestEnv::tempDir();
#include <QString>
#include <QStringList>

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
    // Removes the folders of this process's children that have ended (killed or not); a running
    // child's stays. Run after each test.
    static void removeEndedChildren();
    // The folders this process's children have made in tempDir() and not yet removed.
    static QStringList childFolders();
    // The folders this test program's processes hold in the shared temporary folder (each test
    // process's own): a test that kills children finds the same list after them as before.
    static QStringList sharedFolders();
    // For a test that kills children, once they have ended: their folders are gone and the
    // shared temporary folder holds the same folders of this program as before them.
    static void expectEndedChildrenLeftNothing(const QStringList& sharedBefore);
    static QString firebirdRoot();       // the FIREBIRD folder of this process
    static QString udfDir();             // the only folder external functions load from
    // Makes a Firebird root folder whose external functions load from udfDir() only, with the
    // extra firebird.conf settings in force.
    static void makeFirebirdRoot(const QString& dir, const QString& extraConf);
};

} // namespace kel::test
