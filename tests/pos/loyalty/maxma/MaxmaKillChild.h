#pragma once
// A register's run in a process of its own for the MAXMA module's kill tests: the module over the
// test's database (INTEGRATION names the fake service of the test's process), the start's replay
// (ConfirmDelay), then one bill operation in the order the sale core calls the module, killed with
// SIGKILL at a chosen point. The test's fake service may kill it too, while it answers a request.
//   <test program> --maxma-kill-child <database> <folder> <mode> <kill point> <doc id> <card>
// Modes: "start" (the replay only), "sell" (BeforeBill, the print - the bill paid and closed in
// one commit -, ConfirmBill), "abandon" (BeforeBill, then AbortBill), "return" (ConfirmBill of a
// closed return). Kill points: "before-print" (BeforeBill returned), "after-print" (the print
// committed, before ConfirmBill), "none".
// What the run leaves in the folder: run.log ("start", "replayed", "done" or "error <text>").
namespace kel::pos::test {

constexpr const char* MaxmaKillChildSwitch = "--maxma-kill-child";

// Exit code 0 when the run ended normally, 3 when it raised, 2 for wrong arguments.
int RunMaxmaKillChild(int argc, char** argv);

} // namespace kel::pos::test
