#pragma once
// A register's run in a process of its own, for the kill tests of the refund, payment-cancel and
// advance-return dialogs: the program's modules over a pharmacy database and the register's own
// file, the sale module's start, then one money operation whose terminal call the simulated
// terminal's script ends with SIGKILL (before or after it approves), or which ends at the
// register's print, or finishes. Mode "start" only starts. What the run leaves (settings store
// with the card journal, the register's journal kkm.log, shown.log, logs/) is in the folder.
//   <test program> --refund-kill-child <mode> <server db> <local db> <folder> <kill>
// Modes: start, refund (the card return of a closed card sale), cancel (the card payment of an
// open sale, the bank's last operation), cancelOther (the same after another bill's card
// payment), avansBack (a card advance paid back). Kill: beforeApproval, afterApproval (the
// terminal's answer to the operation), kkm:<call> (the register's call), beforePost (refund and
// cancel: the terminal approved and the journal holds the answer, the bill's store refused by the
// database, the process ends with the dialog open), cancelRefused (avansBack: the return's store
// refused and the dialog's own cancel of the refund refused by the terminal, then the same end),
// none.
#include <QtGlobal>

namespace kel::pos::test {

constexpr const char* RefundKillChildSwitch = "--refund-kill-child";

// The documents the runs make.
inline constexpr qint64 kKillSale = 8350000001LL;     // the closed card sale (300)
inline constexpr qint64 kKillReturn = 8350000002LL;   // its open return
inline constexpr qint64 kKillOpen = 8350000003LL;     // an open sale paid by card (500)
inline constexpr qint64 kKillOther = 8350000004LL;    // another open sale paid by card (200)
inline constexpr qint64 kKillAvans = 8350000005LL;    // a card advance (250)

// Exit code 0 when the run ended normally, 3 when it raised (its text on stderr), 2 for wrong
// arguments.
int RunRefundKillChild(int argc, char** argv);

} // namespace kel::pos::test
