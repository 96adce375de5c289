#pragma once
// MAXMA (the CloudLoyalty processing service) as external-discount system 3. The service finds
// or registers the client by card or phone, computes the bill's discounts and points, takes the
// purchase before the print (a ticket) and has it confirmed after the print or discarded when
// the bill is abandoned; returns are reported after they are closed.
//   RegistryExtDiscount<TdmCloudLoyalty>(edsCloudLoyalty);   // the program's registration
//
// What the service must still be told waits as a 'CloudLoyalty' row of BONUS_DELAY_OPS keyed
// (DOC_ID, TID = DOC_ID), committed before the request: OP 1 a ticket was taken, OP 2 its
// confirmation is due, OP 3 a return is to be reported, OP 4 an abandoned attempt's ticket whose
// discard failed (discarded by the replay, never confirmed). ConfirmDelay replays the register's rows
// of 30 days, oldest first. The bill's ticket lives in BILL_TRANSACT (CONF_TOKEN, OK_CODE "OK" or
// "Abort").
//
// The module's bill operations and requests are in CloudLoyalty.cpp; the client side (card
// validation, client search, registration and change with an SMS code, promo codes, the window's
// data, the online probe) in CloudLoyaltyClientOps.cpp.
#include "discount/ExtDiscountBase.h"
#include "foundation/KelExcept.h"

#include <QString>

#include <functional>
#include <memory>

namespace kel::pos {

class TBonusDelayQueue;
class TIBCQueryEx;
class TIBCStoredProc;
class TLoggerExt;
class TMemTable;
class TRestClient;
class TJsonObject;
struct TClientReply;
struct TClientBonuses;
struct TCalcQueryBase;
struct TCalcResult;
struct TClientInfoQuery;
struct TError;

inline const QString MaxmaTag = QStringLiteral("CloudLoyalty");
inline const QString MaxmaName = QStringLiteral("MAXMA");

// An error object of the service: "%s\r\nОшибка MAXMA %d." (a warning).
class ECloudLoyaltyError : public EWarning {
public:
    ECloudLoyaltyError(const QString& message, int code) : EWarning(message), Code(code) {}
    int Code = 0;
};
// An HTTP status of 400 or above: "%d %s".
class EHttpError : public ERESTException {
public:
    EHttpError(const QString& message, int status) : ERESTException(message), Status(status) {}
    int Status = 0;
};

class TdmCloudLoyalty : public TdmExtDiscountBase {
    Q_OBJECT
public:
    explicit TdmCloudLoyalty(QObject* owner);
    ~TdmCloudLoyalty() override;

    // The external-discount slots (bill operations: CloudLoyalty.cpp).
    bool ForEveryBill(const TBill& Bill) override;
    void ValidateCard(TCardInfo& Card) override;             // CloudLoyaltyClientOps.cpp
    void CalcDiscount(qint64 DocID) override;
    void ConfirmBill(qint64 DocID) override;
    void ConfirmDelay(bool CloseSmen) override;
    void BeforeBill(qint64 DocID) override;
    void AbortBill(qint64 DocID) override;
    void ShowDlg(qint64 DocID) override;                     // CloudLoyaltyClientOps.cpp
    bool OwnBonusPrint(const TBill& Bill, QStringList& Lines) override;

    // What the MAXMA window uses (CloudLoyaltyClientOps.cpp).
    void UpdateDlg(bool Reopen);
    bool ClientExist() const;
    bool CanBonusPay();
    bool FindClient(const QString& CardNum, const QString& Phone);
    bool NewClient(const QString& CardNum, const QString& Phone);
    bool EditClient();
    void TryOnline();
    void SavePromoCode(const QString& Text);
    bool Offline() const { return FOffline; }

    // The settings' address and key (a test points the module at its fake service).
    TRestClient* restClient = nullptr;
    TLoggerExt* Logger() const { return FLogger; }
    const TClientReply* Client() const { return FClient.get(); }
    const QString& LastCard() const { return FLastCard; }
    const QString& PromoCode() const { return FPromoCode; }

    TMemTable* tbClient = nullptr;   // the client card's record
    TMemTable* tbDlg = nullptr;      // the MAXMA window's record

    // Sends one JSON text to the resource and returns the reply text (logged "REQ:", "RES:",
    // "ERR:"); a success clears Offline. BeforeReplyLogged sees the reply before its "RES:" line
    // is written (the SMS code is registered as a log secret there).
    QString SendReqStr(const QString& Resource, const QString& Json,
                       const std::function<void(const QString&)>& BeforeReplyLogged = {});
    // The same for the calculation and "set-purchase": a transient error asks Cancel, Retry,
    // Ignore (Ignore goes offline); Cancel and Ignore end in EAbort.
    QString SendReqRetry(const QString& Resource, const QString& Json);
    // Raises ECloudLoyaltyError when the reply is an error object of the service.
    static void CheckReplyError(const QString& Reply);
    // EHttpError, the REST client's own failure and an unreachable service.
    static bool IsTransient(const std::exception& E);
    // The bill steps' error handling: true when handled (shown, or EAbort); Ignore goes offline.
    bool HandleError(const std::exception& E);

private:
    // ---- bill operations (CloudLoyalty.cpp) ----
    void DoConfirmBill(bool Delayed, qint64 DocID);
    void DoAbortBill(bool Delayed, qint64 DocID);
    // The replay's discard of a ticket left open (read from BILL_TRANSACT, the bill may be gone
    // or closed): marked "Abort" and its row deleted; unreachable, EAbort and the row stays.
    void DiscardLeftTicket(qint64 DocID);
    // The bill leaves MAXMA (Ignore): its unconfirmed ticket and its row are dropped.
    void DropUnconfirmedTicket(qint64 DocID, const QString& Context);
    // A closed bill was given to MAXMA: it holds a card of the system, or every bill is.
    bool CarriesMaxma(qint64 DocID);
    void DoReturn(bool Delayed, qint64 DocID);
    void FillCalcQuery(TCalcQueryBase& Query);
    void SaveCalcResult(const TCalcResult& Result, qint64 DocID);
    void OpenBill(qint64 DocID);
    void DropFromBill(qint64 DocID, int UKind);
    void OpenItems(qint64 DocID);
    void SetBonus(qint64 DocID, const QVariant& BonusAdd, const QVariant& BonusPay);
    void ExecBill(int UKind, qint64 DocID, const QString& CardNum, int RoundBill);
    void SetTicket(const QVariant& Token, const QVariant& OkCode);
    void PutQueue(qint64 DocID, int Op);
    void DeleteQueue(qint64 DocID);
    void SettleFailure(const std::exception& E, const QString& Context, qint64 DocID, bool Delayed, bool DropRow);
    void DiscardStaleTicket(qint64 DocID, const QString& Token);
    TIBCQueryEx* qrQueueDel = nullptr;   // the bill's rows of OP 1 to 3
    // Tests put a client's card on the bill as the client operations do.
    friend struct TdmCloudLoyaltyTestPeer;

    // ---- client operations (CloudLoyaltyClientOps.cpp) ----
    std::unique_ptr<TClientReply> FindClientReq(const QString& CardNum, const QString& Phone);
    void AddCardToBill();
    void AddPromoCodeToBill(const QString& Code);
    void PrepareDS();
    void Client2DS();
    void DS2Client(TClientInfoQuery& Client);
    void CheckClientFields();
    void NewClientPost();
    void EditClientPost();
    void CheckPhoneNumber(const QString& Phone);
    // SendReqStr and CheckReplyError; a failure goes through HandleError (handled: EAbort),
    // except "client not found" of "get-balance", which the caller reads.
    QString ClientRequest(const QString& Resource, const QString& Json,
                          const std::function<void(const QString&)>& BeforeReplyLogged = {});
    void CreateDlgTable();
    bool RunClientCard(const std::function<void()>& SaveStep);
    // A reply the service should not have given, shown as its error (EAbort once handled).
    [[noreturn]] void ServiceFault(const QString& Text);
    // A reply read into its class; unreadable, or without the client, it is a service fault.
    void ParseClientReply(const QString& Resource, const QString& Reply, TJsonObject& Obj);
    std::unique_ptr<TClientReply> ReadClientReply(const QString& Resource, const QString& Reply);

    // ---- state ----
    TLoggerExt* FLogger = nullptr;
    QString FSupport;
    QString FShopCode, FShopName;
    int FRoundBill = 0;
    int FCardTypeDef = 0;
    int FPromoTypeDef = 0;
    bool FForAllBills = false;
    std::unique_ptr<TClientReply> FClient;
    QString FLastCard;
    bool FOffline = false;
    QString FPromoCode;
    std::unique_ptr<TClientBonuses> FBonusAfter;
    bool FInSavePromoCode = false;
    std::unique_ptr<TBonusDelayQueue> FQueue;

    TIBCQueryEx* qrParam = nullptr;
    TIBCQueryEx* qrBill = nullptr;
    TIBCQueryEx* qrItems = nullptr;
    TIBCQueryEx* qrSetBonus = nullptr;
    TIBCQueryEx* qrQueue = nullptr;
    TIBCQueryEx* qrCardType = nullptr;
    TIBCQueryEx* qrPromoType = nullptr;
    TIBCQueryEx* qrReturn = nullptr;
    TIBCStoredProc* spBill = nullptr;
};

} // namespace kel::pos
