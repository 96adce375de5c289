#pragma once
// SailPlay ("Мое здоровье") as external-discount system 7. The service keeps the pharmacy's
// loyalty clients, known by a card number (origin_user_id) or by a phone; a phone-only client is
// written into the bill as the card number "TEL+7" and ten digits. The module checks a presented
// card with the service, recomputes the points to accrue and the write-off spread over the rows
// at every change of the bill, and records each closed sale (an annulment as the deletion of the
// sale's purchase) after the print.
//   RegistryExtDiscount<TdmSailPlay>(edsSailPlay);   // the program's registration
//
// Every request is a GET with its parameters in the query string; the token of the login is
// kept for the module's life. What the service must still take waits as a 'SailPlay' row of
// BONUS_DELAY_OPS keyed (DOC_ID, TID 0), OP the bill type (40 sale, 41 annulment), committed in
// BeforeBill before the print; ConfirmBill sends it and deletes the row, ConfirmDelay replays the
// register's rows of seven days (at most every 15 minutes, always at shift close). The service
// keeps one purchase per order_num (the bill's document id), so a purchase sent again after a
// lost answer is not counted twice.
//
// Bill operations, requests and the replay are in SailPlay.cpp; the client operations behind the
// "Мое здоровье" dialog and the client form in SailPlayClientOps.cpp.
#include "discount/ExtDiscountBase.h"
#include "foundation/KelExcept.h"
#include "loyalty/rest/RestClient.h"
#include "SailPlayTypes.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>

namespace kel::pos {

class TBonusDelayQueue;
class TDataSet;
class TIBCQueryEx;
class TIBCStoredProc;
class TLoggerExt;
class TMemTable;

inline const QString SailPlayTag = QStringLiteral("SailPlay");     // BS_ID of the queue rows
inline const QString SailPlayName = QStringLiteral("Сейл Плэй");    // the display name

class TdmSailPlay : public TdmExtDiscountBase {
    Q_OBJECT
public:
    explicit TdmSailPlay(QObject* owner);
    ~TdmSailPlay() override;

    // ================= bill operations (SailPlay.cpp) =================

    // The external-discount slots.
    void ValidateCard(TCardInfo& Card) override;
    void CalcDiscount(qint64 DocID) override;
    // Commits the bill's queue row before the print, so a bill killed after it is still sent.
    void BeforeBill(qint64 DocID) override;
    // Registration failed after BeforeBill: the row of a bill that stays open is dropped.
    void AbortBill(qint64 DocID) override;
    void ConfirmBill(qint64 DocID) override;
    void ConfirmDelay(bool CloseSmen) override;
    void SendEveryBill(qint64 DocID) override;

    // What the dialog uses.
    void TryOnline();
    bool ClientExists() const { return FClient != nullptr; }
    bool CanBonusPay();
    // An SMS code before write-off, unless the client's phone is confirmed for this bill.
    void TryCheckPhone();
    bool Offline() const { return FOffline; }

    // The login on first need; raises "%s\r\nЗапрос токена" when the service refuses it.
    void GetToken();
    // Sends the code to the phone; the code of an "ok" reply. Any failure, a reply whose status
    // is not "ok" too, raises "Ошибка отправки СМС: " and the reason.
    QString SendSMS(const QString& Phone);
    // Sends a code and has the cashier enter it (TfrmSmsCode); the phone is then confirmed.
    void CheckSMSCode(const QString& Phone);

    // Phone and card-number rules.
    static QString AddPhonePrefix(const QString& Phone);     // ten characters: "7" in front
    static QString TrimPhonePrefix(const QString& Phone);    // the last ten characters
    static QString Phone2CardNum(const QString& Phone);      // "TEL" "+" "7" and ten digits
    static bool IsCardNumPhone(const QString& CardNum);      // starts with "TEL"
    static QString GetCardNum(const sailplay::TClientInfo& Client);   // origin_user_id, else phone card

    // Requests: the parameters of the next request (SetDefParams starts them), one request's
    // body, and a typed request whose reply belongs to the caller. With CheckStatus a
    // TBaseResponse whose status is not "ok" raises its message, "\r\nзапрос " and the path.
    void SetDefParams();
    void SetClientID(const QString& CardNum, const QString& Phone);
    void AddParam(const QString& Name, const QString& Value);
    QString SendRequest(const QString& Path);
    template <class T>
    std::unique_ptr<T> SendDefReq(const QString& Path, bool CheckStatus);

    // The error dialog with the context on a second line (nothing for a silent abort), and the
    // logs only.
    void HandleError(const std::exception& E, const QString& Context);
    void LogError(const std::exception& E, const QString& Context);
    // The text with the store key, the PIN, the token and the SMS codes seen written as "***"
    // (for the program log and the error dialog, which do not mask them).
    QString MaskSecrets(const QString& Text) const;

    // State a test and the dialogs read.
    TRestClient* restClient = nullptr;
    TLoggerExt* Logger() const { return FLogger; }
    const sailplay::TClientInfo* Client() const { return FClient.get(); }
    sailplay::TClientInfo* Client() { return FClient.get(); }
    const sailplay::TPurchCalc* LastCalc() const { return FLastCalc.get(); }
    const QString& LastCard() const { return FLastCard; }
    const QString& CheckedPhone() const { return FCheckedPhone; }
    const TRestQuery& Params() const { return FParams; }
    const sailplay::TToken* Token() const { return FToken.get(); }
    bool AllBills() const { return FAllBills; }
    bool UseMedID() const { return FUseMedID; }
    bool NewCardSMS() const { return FNewCardSMS; }
    bool ForceComplete() const { return FForceComplete; }
    int CardTypeDef() const { return FCardTypeDef; }
    const QString& StoreDepID() const { return FStoreDepID; }

    // ================= client operations (SailPlayClientOps.cpp) =================

    void ShowDlg(qint64 DocID) override;

    // Search by the phone typed into the dialog, registering the client when the cashier agrees.
    void FindClient();
    // Edit the held client in the client form and send the changes.
    void EditCard();
    // Register a client through the client form (either may be empty).
    void NewCard(const QString& CardNum, const QString& Phone);
    // Whether the service knows a client with the phone; the found client is handed out.
    bool PhoneExists(const QString& Phone, std::unique_ptr<sailplay::TClientInfo>& Client);
    void AddPhone(const QString& CardNum, const QString& Phone);
    void NewPhone(const QString& CardNum, const QString& OldPhone, const QString& NewPhone);
    void MergeClient(const QString& FromCardNum, const QString& FromPhone, const QString& ToPhone);
    // The held client's card into the current bill.
    void AddCardToBill();
    // The client table refilled from the held client.
    void OpenClientDS();

    // The memory tables (created empty with the module; their fields are made here).
    void CreateCardTable();
    void CreateClientTable();
    void CreateActTables();
    // Events of the client tables: a new card row and a phone change reset PHONE_EXISTS; the
    // checks on OK in the client form before the card row is posted (off while FCheckCard is
    // false); FIO of the client table.
    void tbCardNewRecord(TDataSet& DataSet);
    void tbCardPHONEChange();
    void tbCardBeforePost(TDataSet& DataSet);
    void tbClientCalcFields(TDataSet& DataSet);

    TMemTable* tbCard = nullptr;          // the client being registered or edited
    TMemTable* tbClient = nullptr;        // the client shown in the dialog
    TMemTable* tbAppliedActs = nullptr;   // marketing actions of the last calculation
    TMemTable* tbPossibleActs = nullptr;

private:
    // ---- bill operations (SailPlay.cpp) ----
    void ReadSettings();
    // Forgets the client of the bill: last card, confirmed phone, client, last calculation.
    void ResetLastCard();
    // The bill with the last card (or the card given) and the bill id.
    void OpenBill(qint64 DocID);
    void OpenBill(qint64 DocID, const QString& CardNum);
    void OpenItems(qint64 DocID);
    void ExecBill(int UKind, qint64 DocID, const QString& CardNum);
    void SetBonus(qint64 DocID, const QVariant& BonusAdd, const QVariant& BonusPay);
    void SetTransact(const QVariant& ConfToken, const QVariant& OkCode);
    // One calculation of the bill's rows; the previous reply spreads the write-off budget.
    std::unique_ptr<sailplay::TPurchCalc> CalcReq(const sailplay::TPurchCalc* Prev);
    QString SkuOf() const;
    QString AttrsJson() const;
    // The queue row of the open bill (committed at once), its deletion.
    void AddToQueue();
    void DeleteFromQueue(qint64 DocID);
    // The card the bill's row was written with; empty without a row or card.
    QString QueueCard(qint64 DocID);
    // Record the open bill's sale, delete its sale's purchase (an annulment).
    void SaveSale();
    void SaveReturn();
    // ConfirmDelay's replay of the register's queue rows.
    void CheckQueue();
    void AddSecret(const QString& Secret);
    // The reply's token and SMS code are secrets before the reply is logged; "RESP: " line.
    void LogReply(const QString& Body);
    // A line of the module's log, line breaks made blanks.
    void LogLine(const QString& Text);

    // ---- state ----
    QString FStoreDepID, FStoreDepKey, FPinCode;
    bool FAllBills = false;
    bool FUseMedID = false;
    bool FNewCardSMS = false;
    int FCardTypeDef = 0;
    bool FForceComplete = false;
    TLoggerExt* FLogger = nullptr;
    std::unique_ptr<sailplay::TToken> FToken;
    std::unique_ptr<sailplay::TClientInfo> FClient;
    std::unique_ptr<sailplay::TPurchCalc> FLastCalc;
    QString FLastCard;
    QString FCheckedPhone;
    QString FOldPhone;
    bool FOffline = false;
    QDateTime FLastDelayCheck;
    QString FSupport;
    QStringList FSecrets;
    bool FCheckCard = true;   // the client form's checks on OK
    TRestQuery FParams;
    std::unique_ptr<TBonusDelayQueue> FQueue;

    TIBCQueryEx* qrParam = nullptr;
    TIBCQueryEx* qrCardType = nullptr;
    TIBCQueryEx* qrBill = nullptr;
    TIBCQueryEx* qrItems = nullptr;
    TIBCQueryEx* qrSetBonus = nullptr;
    TIBCQueryEx* qrQueue = nullptr;
    TIBCQueryEx* qrQueueCard = nullptr;
    TIBCStoredProc* spBill = nullptr;

    friend struct TdmSailPlayTestPeer;
};

// ---- typed request ----

template <class T>
std::unique_ptr<T> TdmSailPlay::SendDefReq(const QString& Path, bool CheckStatus)
{
    const QString body = SendRequest(Path);
    auto reply = std::make_unique<T>();
    sailplay::SailPlayFromJson(body, *reply);
    if constexpr (std::is_base_of_v<sailplay::TBaseResponse, T>) {
        if (CheckStatus && !reply->StatusOk()) {
            const QString message = reply->message;
            reply.reset();
            throw Exception(message + QStringLiteral("\r\nзапрос ") + Path);
        }
    }
    return reply;
}

} // namespace kel::pos
