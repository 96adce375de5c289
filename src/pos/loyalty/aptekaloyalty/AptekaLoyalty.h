#pragma once
// AptekaLoyalty as external-discount system 6 ("Аптека Лоялти"). The service's workstation
// client (POSProcessAX.h) finds clients by phone, confirms phones by SMS, computes the points a
// bill earns and the points the client pays with (trial cheques on every refresh, the real
// cheque before the print), takes returns and cancels a transaction whose bill failed. The
// module prints its own slip after the bill.
//   RegistryExtDiscount<TdmAptekaLoyalty>(edsAptekaLoyalty);   // the program's registration
//
// The bill's transaction lives in BILL_TRANSACT: OK_CODE the service's transaction id (null
// when there is none), CONF_TOKEN the processing time as "dd.MM.yyyy hh:mm:ss". A real
// transaction is also kept as an 'AptekaLoyalty' row of BONUS_DELAY_OPS (TID from EXS_LOG_GN,
// TGUID the transaction id, OP 1), committed as the client returns it, before the print:
// ConfirmBill deletes it; ConfirmDelay cancels the transaction of a bill the start removed and
// drops the row of a closed bill.
#include "discount/ExtDiscountBase.h"
#include "foundation/KelExcept.h"

#include <QDateTime>
#include <QString>

#include <memory>

namespace kel::pos {

class TBonusDelayQueue;
class TIBCQueryEx;
class TLoggerExt;
class TMemTable;
class TDataSet;
class TPOSProcessAX;

inline const QString AptekaLoyaltyTag = QStringLiteral("AptekaLoyalty");
inline const QString AptekaLoyaltyName = QStringLiteral("Аптека Лоялти");

// An error of the service's client: its text, and its code as RetCode.
class EPAXError : public Exception {
public:
    EPAXError(const QString& message, int retCode) : Exception(message), RetCode(retCode) {}
    int RetCode = 0;
};

// Money as the client takes it: the shortest decimal form with "." (1234.50 -> "1234.5").
QString PaxMoney(Money Value);
// A money text of the client, "," or "." as separator; an unreadable text raises an error
// naming it.
Money PaxMoneyIn(const QString& Text);
// The processing time as CONF_TOKEN holds it, and back (one- or two-digit hour); invalid when
// the text is no date-time.
QString ConfTokenText(const QDateTime& Value);
QDateTime ConfTokenValue(const QString& Text);

class TdmAptekaLoyalty : public TdmExtDiscountBase {
    Q_OBJECT
public:
    explicit TdmAptekaLoyalty(QObject* owner);
    ~TdmAptekaLoyalty() override;

    // The external-discount slots.
    void ValidateCard(TCardInfo& Card) override;
    void CalcDiscount(qint64 DocID) override;
    void ConfirmBill(qint64 DocID) override;
    void ConfirmDelay(bool CloseSmen) override;
    void BeforeBill(qint64 DocID) override;
    void AbortBill(qint64 DocID) override;
    void ShowDlg(qint64 DocID) override;

    // What the dialogs use.
    void FindClient();
    void CheckPhone();
    void EditClient();
    void AutoEditClient();
    bool IncorrectClientData();
    bool NeedCheckPhone();
    bool CanBonusPay();
    TMemTable* tbCard = nullptr;
    void tbCardAfterInsert(TDataSet& DataSet);
    void tbCardCalcFields(TDataSet& DataSet);
    void tbCardBeforePost(TDataSet& DataSet);

    TPOSProcessAX* PAX() const { return FPAX.get(); }
    TLoggerExt* Logger() const { return FLogger; }
    const QString& Support() const { return FSupport; }
    int CardTypeDef() const { return FCardTypeDef; }

private:
    void LogResult(const QString& OkText = {});
    void CheckResult();
    // Called from a catch block: the error dialog with the operation (a silent abort passes).
    void HandleError(const std::exception& E, const QString& Operation);
    static QString AddPhonePrefix(const QString& Phone);
    static QString TrimPhonePrefix(const QString& Phone);

    void GetBalance(TCardInfo& Card);
    void RecreateCard();
    void AddItems();
    void ReadItems(bool BonusPay);
    void OpenBill(const QString& CardNum, qint64 DocID);
    void OpenItems(qint64 DocID);
    void ExtDiscount(int UKind, qint64 DocID, const QString& CardNum);
    void SetBonus(qint64 DocID, int BonusAdd, int BonusPay);
    void SetOkCode(const QVariant& Value);
    void SaveCard();
    QString CardNumber() const;
    [[noreturn]] void CardNotInBill(qint64 DocID, const QString& CardNum);
    void CloseQueries();
    // The slip of the bill's card, through the register's slip printing.
    void PrintSlip(qint64 DocID);

    // A real transaction kept until the bill is closed or the transaction cancelled; when it
    // cannot be kept it is cancelled at once and the error goes on.
    void KeepTransaction(qint64 DocID, const QString& CardNum, const QString& TranID);
    void ForgetTransaction(qint64 DocID, const QString& TranID);
    // The cancel call; true when the client reported success.
    bool CancelTransaction(const QString& CardNum, qint64 DocID, const QString& TranID);
    // A real transaction an unregistered bill still holds is cancelled before it is cleared; a
    // failure is shown and stops the caller (EAbort).
    void CancelStaleTransaction(qint64 DocID);

    QString FSupport;
    std::unique_ptr<TPOSProcessAX> FPAX;
    TLoggerExt* FLogger = nullptr;
    int FCardTypeDef = 0;
    std::unique_ptr<TBonusDelayQueue> FQueue;
    QString FBillCard;     // the bill query's card parameter (CanBonusPay reopens with it)
    qint64 FBillDoc = 0;

    TIBCQueryEx* qrParam = nullptr;
    TIBCQueryEx* qrCardType = nullptr;
    TIBCQueryEx* qrBill = nullptr;
    TIBCQueryEx* qrItems = nullptr;
    TIBCQueryEx* qrSetBonus = nullptr;
    TIBCQueryEx* qrReturnCard = nullptr;
    TIBCQueryEx* qrQueue = nullptr;
    TIBCQueryEx* qrQueueTid = nullptr;
    TIBCQueryEx* qrQueueBill = nullptr;
};

} // namespace kel::pos
