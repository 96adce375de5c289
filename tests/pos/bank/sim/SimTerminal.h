#pragma once
// What the simulated bank terminals share. Each library reads its script from terminal.json in
// its own folder and writes beside it:
//   requests.jsonl  every call as the library got it ({"call": ..., fields...}), written first;
//   journal.jsonl   every operation the terminal approved ({"op", "amount", "rrn", "auth"}).
// The script: {"pinpad": 0, "answers": [answer, ...], "default": answer}; the n-th call takes
// answers[n] (counted over the folder's life, from requests.jsonl), the default beyond them.
// An answer: "result" (the call's return), "code", "message", "slip" (null: none), "rrn",
// "auth", "status", "exchangeError", "initError", "terminalId", "noCheck", "delayMs", and
// "kill": "beforeApproval" | "afterApproval" (SIGKILL of the calling process).
#include <QJsonObject>
#include <QString>

namespace kel::pos::banksim {

// The folder the library lies in.
QString LibraryFolder();
QJsonObject Script();
// Records the request and returns the answer scripted for it.
QJsonObject BeginCall(const QJsonObject& request);
// Approves: the operation goes to the journal (kills around it as scripted); returns the
// reference parts given or made.
struct TApproval {
    QString Rrn;
    QString Auth;
};
TApproval Approve(const QJsonObject& answer, const QString& op, qint64 amount, const QString& rrnIn);
// The scripted "kill" at "beforeApproval", for operations that the terminal refuses.
void KillPoint(const QJsonObject& answer, const char* point);
// The inCall marker: written at the start of a call, removed at its end; "delayMs" waits inside.
void Delay(const QJsonObject& answer);

} // namespace kel::pos::banksim
