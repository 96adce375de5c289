#pragma once
// A register's run in a process of its own for the CloudLoyalty module's kill tests: the
// program's modules over a pharmacy database and the register's own file, the CloudLoyalty
// bonus module over the service INTEGRATION names (the test's fake service, in the test's
// process), the sale module's start (its replay of the queue and the last bill's report), then
// one bill registered and killed with SIGKILL at a chosen point. What the run leaves is in the
// folder: kkm.log (one line per register call, kept across runs), shown.log, logs/.
//   <test program> --clbonus-kill-child <mode> <server db> <local db> <folder> <kill point> <doc id> <ref id>
// Modes: "start" (only the start), "sell" (a prepaid bonus sale: 1 point accrued, 20 paid),
// "annul" and "return" (of the sale <ref id>).
// Kill points: "step:<n>" (as step n of the registration begins), "kkm:<operation>" (the
// register's call, after it is journalled), "none"; the service's kill points are the test's.
#include <QString>

namespace kel::pos::test {

constexpr const char* CLBonusKillChildSwitch = "--clbonus-kill-child";

constexpr int kCLKillPos = 101;
constexpr qint64 kCLKillCard = 4'300'000'001LL;
inline const QString CLKillCardNum = QStringLiteral("2900000000031");
inline const QString CLKillPhone = QStringLiteral("+79005554433");
inline const QString CLKillKkmNum = QStringLiteral("SCRIPT00101");

// Exit code 0 when the run ended normally, 3 when it raised (its text on stderr), 2 for wrong
// arguments.
int RunCLBonusKillChild(int argc, char** argv);

} // namespace kel::pos::test
