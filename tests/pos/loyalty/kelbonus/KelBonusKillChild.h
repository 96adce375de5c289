#pragma once
// A register's run in a process of its own for the bonus module's kill tests: the program's
// modules over a pharmacy database and the register's own file, the own bonus module over the
// fake server's ledger file (ledger.json, which also holds the server's kill point), the sale
// module's start (its replay of the queue), then one operation, killed with SIGKILL at a chosen
// point. What the run leaves is in the folder: kkm.log (one line per register call, kept across
// runs), shown.log (messages shown), ledger.json, logs/.
//   <test program> --kelbonus-kill-child <mode> <server db> <local db> <folder> <kill point> <doc id> <ref id>
// Modes: "start" (only the start), "sell" (a prepaid bonus sale: 5 points accrued, 2 paid),
// "annul" and "return" (of the sale <ref id>), "replace" (a new bonus card saved in place of
// the sale's card, the replacement confirmed after the save's commit).
// With the environment variable KelBonusKillPassPhraseVar set, the module uses the signed client
// with that pass phrase against the server INTEGRATION names (the test's fake bonus server).
// Kill points: "step:<n>" (as step n of the registration begins), "kkm:<operation>" (the
// register's call, after it is journalled), "saved" (the card save committed, before its
// confirmation), "none"; the server's kill points are set in the ledger by the test.
#include <QString>

namespace kel::pos::test {

constexpr const char* KelBonusKillChildSwitch = "--kelbonus-kill-child";
constexpr const char* KelBonusKillPassPhraseVar = "KEL_TEST_BONUS_PASS_PHRASE";

constexpr int kBonusKillPos = 101;
constexpr qint64 kBonusKillCard = 4'200'000'001LL;
constexpr qint64 kBonusKillNewCard = 4'200'000'002LL;
inline const QString BonusKillKkmNum = QStringLiteral("SCRIPT00101");

// Exit code 0 when the run ended normally, 3 when it raised (its text on stderr), 2 for wrong
// arguments.
int RunKelBonusKillChild(int argc, char** argv);

} // namespace kel::pos::test
