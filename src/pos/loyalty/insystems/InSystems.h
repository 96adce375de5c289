#pragma once
// InSystems, the outside bonus-card service, as external-discount system 5. The service keeps
// the cards (service id, printed number, scan code), their owners and their bonus balances; the
// bill's discount is computed in the database (PR_KM_EXT_DISCOUNT_INSYS). A card is checked with
// the service when it is presented; the write-off and the accrual are booked on the service just
// before the receipt is registered, and given back when the closing fails.
//   RegistryExtDiscount<TdmInSystems>(edsInSystems);   // the program's registration
//
// Settings: INTEGRATION.INSYS_PRED_ID (company), INSYS_APT_ID (pharmacy; empty: the module is
// not used here), INSYS_SESSION (the X-SESSION_ID header, kept out of the log); the service's
// address is KelDB.ini, section [InSystems], key URL.
//
// Bookings happen exactly once. Every operation is a row of BONUS_DELAY_OPS tagged 'InSystems'
// (DOC_ID the bill, TID from EXS_LOG_GN, CARD_NUM the service's card id, BONSUM the points:
// negative for a write-off, positive for an accrual), committed with its operation key before
// the request and marked done when the service answers:
//   OP 40  booked: TGUID is the operation id the service returned;
//   OP 1   a booking sent, no answer yet: TGUID is its operation key (SysKey);
//   OP 2   a reversal sent, no answer yet: TGUID is its key, BONSUM minus the card's net;
//   OP 3   a return bill's points sent, no answer yet: TGUID is its key.
// The service books one operation per key, so a row whose answer was lost is sent again with
// its key. ConfirmBill clears the bill's rows; AbortBill gives back each card's net through a
// reversal row written first and clears only the rows it reversed. What a kill or a failed undo
// left is settled by ConfirmDelay (at the start, after the unclosed bills were removed, and at
// shift close) and, for the bill being closed, before BeforeBill books again.
//
// The bill operations, requests and journal are in InSystems.cpp; what the InSystems dialog and
// the client questionnaire use in InSystemsDlgOps.cpp.
#include "discount/ExtDiscountBase.h"
#include "foundation/KelExcept.h"
#include "loyalty/rest/JsonFields.h"
#include "loyalty/rest/RestClient.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <memory>

namespace kel::pos {

class TIBCQueryEx;
class TLoggerExt;
class TMemTable;
class TDataSet;
struct TBaseResult;
struct TCard;
struct TPerson;

inline const QString InSysTag = QStringLiteral("InSystems");
inline const QString InSysName = QStringLiteral("Инсистемс");
// Where the service's address is set.
inline const QString InSysIniSection = QStringLiteral("InSystems");
inline const QString InSysIniKey = QStringLiteral("URL");

// The journal's operation codes (see above).
constexpr int InSysOpBooked = 40;
constexpr int InSysOpSent = 1;
constexpr int InSysOpReversal = 2;
constexpr int InSysOpReturn = 3;

// A refusal of the service. The message is the text between "UserMessage:" and the next ";"
// when such a part of at least two characters is there, else the whole text.
class EInSysError : public EWarning {
public:
    explicit EInSysError(const QString& Text) : EWarning(UserMessage(Text)) {}
    static QString UserMessage(const QString& Text);
};

// One of the two request objects on the REST client: GET sends its parameters in the query,
// POST its single parameter as the JSON body.
struct TInSysRequest {
    QByteArray Method;                      // "GET" or "POST"
    QString Resource;                       // relative to the base URL
    TRestQuery Params;                      // GET: the query's parameters
    QByteArray Body;                        // POST: the JSON body
    QList<QPair<QByteArray, QString>> Headers;
    void SetHeader(const QByteArray& Name, const QString& Value);
};

class TdmInSystems : public TdmExtDiscountBase {
    Q_OBJECT
public:
    explicit TdmInSystems(QObject* owner);
    ~TdmInSystems() override;

    // ---- module (InSystems.cpp) ----

    // The external-discount slots.
    bool IsExtDiscount(const QString& CardNum) override;
    void ValidateCard(TCardInfo& Card) override;
    void CalcDiscount(qint64 DocID) override;
    void ConfirmBill(qint64 DocID) override;
    void ConfirmDelay(bool CloseSmen) override;
    void BeforeBill(qint64 DocID) override;
    void AbortBill(qint64 DocID) override;
    // Prepares the bill and the tables and shows the InSystems dialog (RunDlg).
    void ShowDlg(qint64 DocID) override;

    // Write-off allowed: a card held and activated, not found through its owner's phone, the
    // bill there and not NO_DISCOUNT (opens the bill query when it is closed).
    bool CanBonusPay();

    // The settings file the address is read from; empty: KelDB.ini beside the program.
    static void SetIniFile(const QString& FileName);
    static QString IniFile();

    // "7" before a phone of exactly ten characters; others unchanged.
    static QString AddPhonePrefix(const QString& Phone);
    // The last ten characters.
    static QString TrimPhonePrefix(const QString& Phone);

    const QString& CompanyID() const { return FCompanyID; }
    const QString& AptekaId() const { return FAptekaId; }
    int CardTypeDef() const { return FCardTypeDef; }
    bool ClientByPhone() const { return FClientByPhone; }
    TLoggerExt* Logger() const { return FLogger; }

    TRestClient* restClient = nullptr;
    TInSysRequest* reqGet = nullptr;
    TInSysRequest* reqPost = nullptr;

    // The current card: Id (the service's card id; null while none was found), ScanCode,
    // Number, IsActivated.
    TMemTable* tbCard = nullptr;
    // The card's owner: Id, Name, Surname, Patronymic, FullName, Gender, Birthday, Phone, EMail,
    // IsAllowToGetSMS, Comment, the three children's names and birthdays, IdContractor.
    TMemTable* tbClient = nullptr;
    // The bill (parameters CARD_NUM, DOC_ID); posts through PR_KM_BILL_TRANSACT.
    TIBCQueryEx* qrBill = nullptr;

    // Clears the GET request's parameters (none given: the GET request), then puts the headers
    // Cache-Control "no-cache" and X-SESSION_ID.
    void SetDefParams(TInSysRequest* Req = nullptr);
    // Sends the request on the path and returns the reply's body; logs "GET|POST <url>", the
    // body indented, "RESP <body>", "ERR: <message>".
    QString SendReqStr(TInSysRequest& Req, const QString& Path);
    // The same, the reply read into its class.
    template <class T>
    void SendRequest(TInSysRequest& Req, const QString& Path, T& Reply);
    // A Code other than 1 raises EInSysError with the reply's Message.
    static void TestCode(const TBaseResult& Reply);

    // The card by its scan code / through its owner's phone; an unknown or blocked card, or a
    // refusal, raises EInSysError.
    std::unique_ptr<TCard> FindByCardNum(const QString& ScanCode);
    std::unique_ptr<TCard> FindByPhone(const QString& Phone);
    // The card and client tables re-filled from the card and its owner.
    void Card2DS(const TCard& Card);
    void ReadPerson(const TPerson& Person);
    // Forgets the current card: both tables closed, the found-by-phone mark cleared.
    void ResetCard();
    // Makes sure both tables are open (a table that was closed gets an empty row).
    void PrepareTables();

    // "ERROR TdmInSystems.%s:  %s" to the program log; without Retry the error dialog and
    // EAbort; with it Cancel/Retry: Retry returns (the caller repeats), Cancel raises EAbort.
    void HandleError(const std::exception& E, const QString& Context, bool Retry);
    // A new operation key from the database.
    QString GetGuid();
    // Opens the bill with the card number (a null QVariant: no card).
    void OpenBill(const QVariant& CardNum, qint64 DocID);

    // ---- dialog operations (InSystemsDlgOps.cpp) ----

    // Finds the card by its scan code, or by the owner's phone when no scan code is given,
    // fills the tables and puts the card into the bill. Errors are shown.
    void FindClient(const QString& CardNum, const QString& Phone);
    // The owner's questionnaire; true when it was confirmed (a card not yet activated is
    // activated then and the bill recalculated).
    bool ShowClientDlg();

private:
    // ---- dialog operations (InSystemsDlgOps.cpp) ----
    // The InSystems dialog, modal, owned by the module (ShowDlg has prepared bill and tables).
    void RunDlg();

    // ---- module (InSystems.cpp) ----
    // A write-off ("Outcome") or accrual ("Income") booked with the key: its journal row
    // (BonSum) committed first, marked done with the returned operation id. Failures offer
    // Retry (the same key again) and Cancel (EAbort); a refusal drops the row.
    QString CacheReq(qint64 DocID, const QString& OpName, int Points, int BonSum, const QString& SysKey);
    // One request giving Amount back on the card: "Income" for 0 or below, "Return" above; the
    // operation id.
    QString ReturnReq(const QString& CardId, int Amount, const QString& SysKey);
    // The points of a closed annulment or return bill given back; BILL_GUID and OK_CODE.
    void ReturnBill(qint64 DocID);
    // The POST body of a cash operation.
    QByteArray CacheBody(const QString& CardId, int Points, const QString& SysKey) const;

    // The journal; every write is committed at once. Add returns the row's TID.
    qint64 JournalAdd(qint64 DocID, int Op, const QString& CardId, int BonSum, const QString& TGUID);
    void JournalDone(qint64 DocID, qint64 TID, const QString& OperationId);
    void JournalDropRow(qint64 DocID, qint64 TID);
    void JournalClear(qint64 DocID);
    // Every row but a return's.
    void JournalClearBooked(qint64 DocID);
    void JournalClearCard(qint64 DocID, const QString& CardId);
    // Settles what the journal holds for a bill that was not registered: a reversal sent
    // without an answer sent again; bookings sent without an answer sent again with their keys
    // (a refusal drops the row); then each card's net given back through a reversal row
    // written first. Raises on the first failure (rows kept). A card whose rows sum to 0
    // keeps them unless DropZero.
    void SettleJournal(qint64 DocID, bool DropZero);
    // Net given back on the card through the reversal row TID (0: written here first with a
    // new key); the card's rows are cleared on the answer, the row dropped on a refusal.
    void SendReversal(qint64 DocID, qint64 TID, const QString& CardId, int Net, QString SysKey);
    // A return bill's points sent (again) with the row's key: BILL_GUID, OK_CODE and the row
    // settled in one commit; a refusal drops the row.
    void SendReturn(qint64 DocID, qint64 TID, const QString& CardId, int Amount, const QString& SysKey);
    // ConfirmDelay's work: the register's leftover rows settled bill by bill. A bill the service
    // fails for keeps its rows (the later ones that need the service too); the first failure's
    // text is returned, empty when every bill was settled.
    QString SettleLeftovers();
    void CreateTables();
    void LogError(const QString& Context, const std::exception& E);

    // ---- dialog operations (InSystemsDlgOps.cpp) ----
    // The found card as a card record in the main window's bill.
    void AddCardToBill(const TCard& Card);
    // The questionnaire's check before posting the client.
    void ClientBeforePost(TDataSet& DataSet);
    // Registers ("Add") or edits ("Edit") the owner; the client table re-filled from the reply.
    void AddPersonReq();
    // The owner's JSON, the ten-digit phone prefixed.
    QByteArray BuildPerson();
    // Activates the card for its owner (Retry/Cancel on failure).
    void ActivateCardReq();

    // ---- state ----
    QString FCompanyID;
    QString FAptekaId;
    QString FSession;
    int FCardTypeDef = 0;
    TLoggerExt* FLogger = nullptr;
    bool FClientByPhone = false;
    QString FSupport;           // never filled

    TIBCQueryEx* qrParam = nullptr;
    TIBCQueryEx* qrCardType = nullptr;
    TIBCQueryEx* qrRet = nullptr;
    TIBCQueryEx* qrGuid = nullptr;
    TIBCQueryEx* qrJournalAdd = nullptr;
    TIBCQueryEx* qrJournalSum = nullptr;
    TIBCQueryEx* qrJournalRows = nullptr;
    TIBCQueryEx* qrJournalDone = nullptr;
    TIBCQueryEx* qrJournalDel = nullptr;
    TIBCQueryEx* qrJournalDelRow = nullptr;
    TIBCQueryEx* qrJournalDelBooked = nullptr;
    TIBCQueryEx* qrJournalTid = nullptr;
    TIBCQueryEx* qrJournalDelCard = nullptr;
    TIBCQueryEx* qrPending = nullptr;
    TIBCQueryEx* spCalc = nullptr;   // the discount procedure

    friend struct TdmInSystemsTestPeer;
};

template <class T>
void TdmInSystems::SendRequest(TInSysRequest& Req, const QString& Path, T& Reply)
{
    FromJson(SendReqStr(Req, Path), Reply);
}

} // namespace kel::pos
