#pragma once
// A register's run in a process of its own for the InSystems module's kill tests: the program's
// modules over a pharmacy database and the register's own file, the external-discount manager
// holding the InSystems module over the service the folder's KelDB.ini names (the test's fake
// service, in the test's process), the sale module's start (its open bills removed, the receipt
// the register died on judged, the leftovers settled, the last bill settled), then one bill
// registered through the sale module and killed with SIGKILL at a chosen point. What the run
// leaves is in the folder: kkm.log (one line per register call, kept across runs), shown.log,
// logs/.
//   <test program> --insys-kill-child <mode> <server db> <local db> <folder> <kill point> <doc id> <ref id>
// Modes: "start" (only the start), "sell" (a prepaid InSystems sale with the card, 30 points
// written off and 12 accrued; the bill is made unless it is there already), "return" (of the
// sale <ref id>, the same points).
// Kill points: "step:<n>" (as step n of the registration begins), "kkm:<operation>" (the
// register's call, after it is journalled), "raise:<n>" (step n fails with an error: the
// registration aborts the bill), "none"; the service's kill points are the test's.
#include <QString>

namespace kel::pos::test {

constexpr const char* InSysKillChildSwitch = "--insys-kill-child";

constexpr int kInSysKillPos = 101;
inline const QString InSysKillScan = QStringLiteral("K00000000000001");
inline const QString InSysKillCardId = QStringLiteral("kill-card-1");
inline const QString InSysKillKkmNum = QStringLiteral("SCRIPT00101");

// Exit code 0 when the run ended normally, 3 when it raised (its text on stderr), 2 for wrong
// arguments.
int RunInSysKillChild(int argc, char** argv);

} // namespace kel::pos::test
