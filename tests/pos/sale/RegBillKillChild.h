#pragma once
// A register's run in a process of its own, for the kill tests of bill registration: the program's
// modules over a pharmacy database and the register's own file, the sale module's start, then
// (mode "sell") one bill registered, killed with SIGKILL at a chosen point, (mode "return") the
// return of a sale registered so (the sale, <doc id> + 50, paid in cash or by card as the kill
// point says, is stored before the start), or (mode "start") only
// the start, or (mode "offline") only the start on the register's own file, as when the server
// cannot be reached. Everything the run leaves is in the folder: the settings store (settings.reg), the
// register's journal (kkm.log, one line per call, kept across runs: each "RegBill" line is a
// receipt printed), the loyalty modules' log (loyalty.log), the messages shown (shown.log) and
// the program log (logs/).
//   <test program> --regbill-kill-child sell|return|start|offline <server db> <local db> <folder> <kill point> <doc id>
// Kill points: "kkm:<operation>" (the register's call, after it is journalled), "step:<n>" (as step
// n of the registration begins), "answer" (the terminal's approval journalled, in the bank's log), "none"; "card:<terminal kill>" pays the sale by card in "Оплата" on the
// node's terminal, whose script kills the process in that call; "card+<point>" pays by card, then
// kills at the point; "cash+<point>" pays in cash in "Оплата", then kills at the point; "box:<text>"
// kills the start while its box beginning with the text stands.
#include <QString>

namespace kel::pos::test {

constexpr const char* RegBillKillChildSwitch = "--regbill-kill-child";

// The register node of the kill runs and its register.
constexpr int kKillPos = 101;
inline const QString KillKkmNum = QStringLiteral("SCRIPT00001");

// Exit code 0 when the run ended normally, 3 when it raised (its text on stderr), 2 for wrong
// arguments.
int RunRegBillKillChild(int argc, char** argv);

} // namespace kel::pos::test
