#pragma once
// All the small helpers with the system's fixed rules in one include, for the code that has
// always used them together; new code includes the one it needs:
//   StringFunc.h (strings), MoneyFunc.h (numbers and money), CodeFunc.h (codes),
//   DateFunc.h (dates), ReceiptText.h (receipt text), KeyboardState.h (keyboard),
//   ProcessLocale.h (process), CommandLine.h (command line and files).
//   Money s = RoundHUP(price * qtty, 2);             // halves away from zero, exact
//   QString code13; if (IsEanCode(scan, code13)) ...
#include "CodeFunc.h"
#include "CommandLine.h"
#include "DateFunc.h"
#include "KeyboardState.h"
#include "MoneyFunc.h"
#include "ProcessLocale.h"
#include "ReceiptText.h"
#include "StringFunc.h"
#include "U_propis.h"
