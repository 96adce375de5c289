#pragma once
// The bonus server's service contract: the operations of IBonusServer, the movement record
// TBonusMove and its array, and the faults the client raises. The server speaks SOAP 1.1,
// RPC style with encoded parameters, in the namespace "urn:BonusServerIntf-IBonusServer";
// the SOAP action of an operation is that namespace, "#" and the operation name.
//   TBonusMoveArr moves = client.GetBonusMovesN(1, 100, lastId);
//   catch (const EOfflineException& e) { ... the server cannot serve now ... }
#include "foundation/KelExcept.h"

#include <QString>
#include <QtGlobal>

#include <vector>

namespace kel::pos {

namespace BonusServerIntf {
inline const QString Namespace = QStringLiteral("urn:BonusServerIntf-IBonusServer");
// The operations in the order of the interface.
inline const QString Logon = QStringLiteral("Logon");
inline const QString GetBonusSum = QStringLiteral("GetBonusSum");
inline const QString BillTransact = QStringLiteral("BillTransact");
inline const QString CancelTransact = QStringLiteral("CancelTransact");
inline const QString GetBonusMoves = QStringLiteral("GetBonusMoves");
inline const QString GetBonusMovesId = QStringLiteral("GetBonusMovesId");
inline const QString GetBonusMovesN = QStringLiteral("GetBonusMovesN");
inline const QString AddBonuses = QStringLiteral("AddBonuses");
inline const QString AddBonusesN = QStringLiteral("AddBonusesN");
inline const QString ResetBonuses = QStringLiteral("ResetBonuses");
inline const QString GetBonusSum2 = QStringLiteral("GetBonusSum2");
inline const QString BillTransact2 = QStringLiteral("BillTransact2");
inline const QString Confirm = QStringLiteral("Confirm");
inline const QString CardReplace = QStringLiteral("CardReplace");
// namespace + "#" + operation
QString SoapAction(const QString& operation);
}  // namespace BonusServerIntf

// One movement of bonus points on the server. Dates travel as text "dd.mm.yyyy hh:nn:ss".
struct TBonusMove {
    qint64 Id = 0;
    qint64 CardID = 0;
    QString ExpireDate;
    int ASum = 0;
    QString ADate;
    int PredID = 0;
    int NodeID = 0;
    qint64 DocID = 0;
    qint64 TID = 0;        // what Confirm and CancelTransact take
    QString CreateTime;
    QString DeleteTime;

    bool operator==(const TBonusMove&) const = default;
};
using TBonusMoveArr = std::vector<TBonusMove>;
using TInt64Arr = std::vector<qint64>;

// A fault the server returned. FaultClass is the exception class the fault names in its
// detail (empty when it names none); the message is the fault's text.
class ERemotableException : public Exception {
public:
    ERemotableException(const QString& message, const QString& faultCode = {},
                        const QString& faultActor = {}, const QString& faultClass = {});
    const QString& FaultCode() const { return FFaultCode; }
    const QString& FaultActor() const { return FFaultActor; }
    const QString& FaultClass() const { return FFaultClass; }

private:
    QString FFaultCode;
    QString FFaultActor;
    QString FFaultClass;
};

// The server cannot serve the request now: the client moves to its other address.
class EOfflineException : public ERemotableException {
public:
    using ERemotableException::ERemotableException;
};

// No SOAP fault: the server was not reached, the link broke or timed out, or it answered with
// an HTTP error and no fault. The message carries the HTTP status where there was one.
class ESOAPHTTPException : public Exception {
public:
    explicit ESOAPHTTPException(const QString& message, int statusCode = 0)
        : Exception(message), FStatusCode(statusCode) {}
    int StatusCode() const { return FStatusCode; }

private:
    int FStatusCode;
};

// A reply that is not a readable answer to the operation (no envelope, wrong element, a value
// of the wrong type).
class ESOAPDomConvertError : public Exception {
public:
    using Exception::Exception;
};

}  // namespace kel::pos
