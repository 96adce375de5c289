#pragma once
// A register's run in a process of its own for the SailPlay module's kill tests: the program's
// modules over a pharmacy database and the register's own file, the external-discount manager
// holding the SailPlay module over the service INTEGRATION names (the test's fake service, in
// the test's process), the sale module's start (its open bills removed, the receipt the
// register died on judged, the queue replayed, the last bill settled), then one bill registered
// through the sale module and killed with SIGKILL at a chosen point. What the run leaves is in
// the folder: kkm.log (one line per register call, kept across runs), shown.log, logs/.
//   <test program> --sailplay-kill-child <mode> <server db> <local db> <folder> <kill point> <doc id> <ref id>
// Modes: "start" (only the start), "sell" (a prepaid SailPlay sale: the client's card checked,
// the bill calculated with write-off; the bill is made unless it is there already), "annul" (of
// the sale <ref id>).
// Kill points: "step:<n>" (as step n of the registration begins), "kkm:<operation>" (the
// register's call, after it is journalled), "raise:<n>" (step n fails: the registration aborts
// the bill), "none"; the service's kill points are the test's.
#include <QString>

namespace kel::pos::test {

constexpr const char* SailPlayKillChildSwitch = "--sailplay-kill-child";

constexpr int kSailKillPos = 101;
inline const QString SailKillCard = QStringLiteral("2000000000017");
inline const QString SailKillKkmNum = QStringLiteral("SCRIPT00101");

// Exit code 0 when the run ended normally, 3 when it raised (its text on stderr), 2 for wrong
// arguments.
int RunSailPlayKillChild(int argc, char** argv);

} // namespace kel::pos::test
