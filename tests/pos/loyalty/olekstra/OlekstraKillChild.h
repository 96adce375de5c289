#pragma once
// A register's run in a process of its own for the Olekstra module's kill tests: the program's
// modules over a pharmacy database and the register's own file, the external-discount manager
// holding the Olekstra module over the server INTEGRATION names (the test's fake server, in the
// test's process), the sale module's start (its open bills removed, the receipt the register
// died on judged, the delayed confirmation run), then one sale with the programme's card
// registered through the sale module and killed with SIGKILL at a chosen point. What the run
// leaves is in the folder: kkm.log, shown.log, logs/.
//   <test program> --olekstra-kill-child <mode> <server db> <local db> <folder> <kill point> <doc id>
// Modes: "start" (only the start), "sell" (the card checked, the bill's discounts calculated and
// approved, the bill registered; made unless it is there already), "close" (the start, then the
// register's shift closed).
// Kill points: "step:<n>" (as step n of the registration begins), "kkm:<operation>" (the
// register's call, after it is journalled), "none"; the server's kill points are the test's.
#include <QString>

namespace kel::pos::test {

constexpr const char* OlekstraKillChildSwitch = "--olekstra-kill-child";

constexpr int kOlekstraKillPos = 101;
inline const QString OlekstraKillCard = QStringLiteral("6800000000017");
inline const QString OlekstraKillKkmNum = QStringLiteral("SCRIPT00101");

// Exit code 0 when the run ended normally, 3 when it raised (its text on stderr), 2 for wrong
// arguments.
int RunOlekstraKillChild(int argc, char** argv);

} // namespace kel::pos::test
