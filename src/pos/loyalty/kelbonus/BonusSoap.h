#pragma once
// The SOAP 1.1 envelopes of the bonus server, written and read by hand: RPC style, encoded
// parameters (SOAP-ENC encodingStyle), the operation element in the service namespace, the
// parameters unqualified with xsi:type, Int64 arrays as SOAP-ENC:Array of xsd:long. A reply's
// result and var parameters are found by name; structs may stand inline or be referenced by
// href/id (multiRef). A Fault becomes ERemotableException, EOfflineException when its detail
// names that class. A reply is read once, in pieces, and refused as unreadable as soon as it
// exceeds a budget (nesting, elements, characters of text: SoapReplyTokens.h; what its hrefs
// expand into), so a hostile reply of the transport's 16 MB costs no more than the part read up
// to that budget.
//   QByteArray body = TBonusSoap::WriteRequest("Confirm", {{"PredID", 1}, {"NodeID", 2}, {"TID", qint64(7)}});
//   TSoapNode reply = TBonusSoap::ReadReply("Confirm", bytes);   // raises on a fault
#include "BonusServerIntf.h"

#include <QByteArray>
#include <QString>

#include <variant>
#include <vector>

namespace kel::pos {

// One parameter of a request: its element name and its value.
struct TSoapArg {
    QString Name;
    std::variant<int, qint64, QString, bool, TInt64Arr> Value;
};

// An element of a reply, hrefs already resolved.
struct TSoapNode {
    QString Name;       // local name
    QString Text;       // text content of a simple value
    bool Nil = false;   // xsi:nil="true"
    std::vector<TSoapNode> Children;

    const TSoapNode* Child(const QString& name) const;   // by local name, case-insensitively
};

class TBonusSoap {
public:
    static QByteArray WriteRequest(const QString& operation, const std::vector<TSoapArg>& args);

    // The operation's response element. A Fault raises ERemotableException (EOfflineException);
    // anything unreadable, or beyond a budget, raises ESOAPDomConvertError naming why.
    static TSoapNode ReadReply(const QString& operation, const QByteArray& reply);

    // Typed reads of a response element's child (ESOAPDomConvertError when absent or not of the type).
    static int ReadInt(const TSoapNode& response, const QString& name);
    static qint64 ReadInt64(const TSoapNode& response, const QString& name);
    static TBonusMoveArr ReadMoves(const TSoapNode& response, const QString& name);
    static TBonusMove ReadMove(const TSoapNode& node);
};

}  // namespace kel::pos
