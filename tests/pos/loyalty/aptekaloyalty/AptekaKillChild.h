#pragma once
// A register's run in a process of its own for the AptekaLoyalty kill tests: the program's
// modules over a pharmacy database and the register's own file, the external-discount manager
// holding the AptekaLoyalty module over the simulated workstation client (its state in
// <folder>/pax.json, which outlives the process), the sale module's start (its open bills
// removed, the receipt the register died on judged, the kept transactions settled), then one
// bill registered through the sale module and killed with SIGKILL at a chosen point.
//   <test program> --apteka-kill-child <mode> <server db> <local db> <folder> <kill point> <doc id> <ref id>
// Modes: "start" (only the start), "sell" (a prepaid sale with the client's card; the bill is
// made unless it is there already), "return" (of the sale <ref id>, its first line).
// Kill points: "step:<n>", "kkm:<operation>", "raise:<n>" (as the sale kill kit has them),
// "none"; the client's own kill point ("<call>:<n>") is planted in the state file by the test.
#include <QString>

namespace kel::pos::test {

constexpr const char* AptekaKillChildSwitch = "--apteka-kill-child";

constexpr int kAptekaKillPos = 101;
inline const QString AptekaKillCard = QStringLiteral("27700001");
inline const QString AptekaKillKkmNum = QStringLiteral("SCRIPT00101");

// Exit code 0 when the run ended normally, 3 when it raised (its text on stderr), 2 for wrong
// arguments.
int RunAptekaKillChild(int argc, char** argv);

} // namespace kel::pos::test
