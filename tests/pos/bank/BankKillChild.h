#pragma once
// One register start in a process of its own, as the kill tests run it: the bank module started
// on the database (which settles the card journal an earlier run left), then, for a payment, the
// payment dialog's steps on a fixture bill (the row edited, the terminal paid, the reference
// stored, the row posted), optionally dying at a chosen step. What the user is shown goes to a
// reports file, one line per text; the register's calls to a log file; both survive a kill.
//   <test program> --bank-child <database> <settings file> <log folder> <reports file> <register log>
//                  <step: start | pay> <die: none | beforePay | atAnswer | afterPay | afterPost> [<doc id> <sum>]
// atAnswer: dead as the back-end logs the terminal's approval, the answer in its hands.
namespace kel::pos::test {

constexpr const char* BankKillChildSwitch = "--bank-child";

// Exit code 0 when the steps ran, 3 when one raised (its text on stderr), 2 for wrong arguments.
int RunBankKillChild(int argc, char** argv);

} // namespace kel::pos::test
