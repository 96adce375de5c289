#pragma once
// The scan bus: how one program types a scan into another's window. Each program that takes
// scans serves a local socket per window class in a folder only the user can enter; a sender
// finds the window by class (and caption) and posts the scan's key messages.
//
// Place: <runtime folder>/kel-scanbus, 0700 and the user's own, else nothing is served or
// sent. Without a runtime folder of the user's own ($XDG_RUNTIME_DIR unset, or not a folder
// that only this user may write), <home>/.kel-scanbus: a fallback in a shared temporary folder
// could be made first by another user, who would then keep the bus from being served.
// Endpoint: <folder>/<window class>, or <class>.<ExeSuffix> for a copy with a suffix.
// Frames: one UTF-8 JSON object per line, at most 64 KiB:
//   {"op":"windows"}                    -> {"windows":[{"class":"TfrmPosMain","caption":"..."}]}
//   {"op":"keys","msgs":[["down",45],["up",45],["char",48],...,["down",13],["up",13]]}
//                                       -> {"ok":true}  the scan was taken
//                                       -> {"ok":false,"error":"..."}  it was not, and why
// Anything else closes the connection; so does a peer of another user, one that leaves more
// than ScanBusMaxPending bytes of answers unread, and one that sends no whole frame for
// ScanBusIdleMs while it is owed no answer. A peer beyond ScanBusMaxConnections takes the place
// of the one idle longest, or is closed unread when every one waits for its answer.
#include "scanbus/ScanKeyMessage.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace kel {

struct ScanBusWindow {
    QString windowClass;
    QString caption;

    friend bool operator==(const ScanBusWindow&, const ScanBusWindow&) = default;
};

inline constexpr int ScanBusMaxFrame = 64 * 1024;   // bytes of one line, newline excluded
// What one peer may leave unread of its answers, and have sent beyond the frame being taken,
// before the receiver stops: a peer that never reads is dropped, one that floods is read no
// further until it has its answers.
inline constexpr int ScanBusMaxPending = 4 * ScanBusMaxFrame;
// Peers one receiver serves at a time. A sender holds one connection only while it asks, and a
// few programs send at once at most.
inline constexpr int ScanBusMaxConnections = 16;
// How long a connection owed no answer may go without sending a whole frame before it is
// closed: a sender asks at once, so this is a hung or stuck peer, partial frame or not.
inline constexpr int ScanBusIdleMs = 5000;

// "<runtime folder>/kel-scanbus", else "<home>/.kel-scanbus" with why the runtime folder was not
// taken (in Russian, for the log) in *why; empty when neither is known. Servers and senders
// choose by this one rule.
QString ScanBusFolder(QString* why = nullptr);
// Creates the folder (0700) when missing; false with the reason (in Russian) when it is not a
// folder of this user's own that nobody else may enter.
bool CheckScanBusFolder(const QString& folder, QString* error = nullptr);
// A window class or suffix usable as a file name: not empty, no "/", not "." or "..".
bool IsScanBusName(const QString& name);
// "<folder>/<class>" or "<folder>/<class>.<suffix>" (suffix trimmed); empty for a bad name.
QString ScanBusEndpoint(const QString& folder, const QString& windowClass, const QString& exeSuffix = {});

// A request frame as the server reads it.
struct ScanBusRequest {
    enum Op { Windows, Keys };
    Op op = Windows;
    QList<ScanKeyMessage> msgs;
};
// One line without its newline; nullopt for anything that is not a documented frame.
std::optional<ScanBusRequest> ParseScanBusRequest(const QByteArray& line);
// The frames as sent (each with its newline).
QByteArray ScanBusWindowsRequest();
QByteArray ScanBusKeysRequest(const QList<ScanKeyMessage>& msgs);
QByteArray ScanBusWindowsAnswer(const QList<ScanBusWindow>& windows);
QByteArray ScanBusOkAnswer();
QByteArray ScanBusRefusal(const QString& why);

// The uid of the process at the other end of a local socket; nullopt when unknown.
std::optional<unsigned> ScanBusPeerUid(qintptr socketDescriptor);

} // namespace kel
