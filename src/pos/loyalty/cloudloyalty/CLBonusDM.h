#pragma once
// The CloudLoyalty bonus module: bonus cards (kind 3) whose points live at the CloudLoyalty
// processing service. The bonus factory makes it when INTEGRATION names BONUS_SYSTEM
// "CloudLoyalty" with a bonus URL; it is dmBonus until the program ends.
//   RegistryBonusClass<TdmBonusCL>(BonusClassCloudLoyalty);
//
// What the service must still be told after the print waits as a 'CloudLoyalty' row of
// BONUS_DELAY_OPS keyed (DOC_ID, TID = DOC_ID) with OP = the bill type (40 sale, 41 annulment,
// 42 return), committed by BeforeBill before the register prints. ConfirmBill sends the bill
// and deletes the row; a bill whose row is gone was settled already and is not sent again.
// CheckQueue replays the register's rows of the last 7 days, oldest first: a closed bill is
// sent, a removed bill's row is deleted, an open one is left. A purchase or return the service
// already holds answers code 17 and counts as done. A bill closed as no bonus bill (the card
// taken off, no points moved after a failed attempt) has its row dropped, by the replay and by
// its registration, and is never reported. Rows are matched and deleted with their
// system tag and the OP range 40..42, so the MAXMA module's rows of the same tag (OP 1..3)
// are never touched.
#include "discount/BonusBaseDM.h"
#include "foundation/KelExcept.h"

#include <QString>

#include <map>
#include <memory>

namespace kel::pos {

namespace cltypes {
class TTransactionBase;
}

class TBonusDelayQueue;
class TIBCQueryEx;
class TLoggerExt;
class TRestClient;
class TdmBill;

inline const QString CLBonusTag = QStringLiteral("CloudLoyalty");
inline const QString CLTitle = QStringLiteral("CloudLoyalty");
inline const QString CLNoLinkText =
    QStringLiteral("Нет соединения с бонус-сервером. Возможно только начисление бонусов на карту.");
inline const QString CLMaxmaText =
    QStringLiteral("Бонус-сервер CloudLoyalty не может работать одновременно с системой MAXMA!");
inline const QString CLEmptyReplyText = QStringLiteral("Пустой ответ от бонус-сервера.");
inline const QString CLNoPhoneText = QStringLiteral("У держателя карты не указан телефон");
inline const QString CLNotEnoughText = QStringLiteral("Недостаточно бонусов для списания");
inline const QString CLNoConfirmationText = QStringLiteral("Ответ бонус-сервера без подтверждения операции.");

// An error object of the service: "%s (код %d). Ошибка CloudLoyalty." (a warning).
class ECLError : public EWarning {
public:
    ECLError(const QString& text, int code);
    int Code = 0;
};

// An HTTP status of 400 or above from the service: "%d %s".
class ECLHttpError : public Exception {
public:
    ECLHttpError(const QString& message, int status) : Exception(message), Status(status) {}
    int Status = 0;
};

// The Russian text of the service's error code; empty for a code not in the list.
QString CLErrorText(int code);

class TdmBonusCL : public TdmBonusBase {
    Q_OBJECT
public:
    explicit TdmBonusCL(QObject* owner);
    ~TdmBonusCL() override;

    void GetCardBalance(TCardInfo& Card) override;
    void BeforeBill(const TBill& Bill, const TBillItem& Items) override;
    void ConfirmBill(const TBill& Bill, const TBillItem& Items) override;
    void CheckQueue(bool RaiseError) override;

    TIBCQueryEx* qrParams;   // the settings
    TIBCQueryEx* qrQueue;    // this register's rows of the last 7 days, oldest first

    bool Active() const { return FActive; }
    TRestClient* RestClient() const { return restCli; }
    TLoggerExt* Logger() const { return FLogger; }

private:
    // The settings check: "Не задан параметр " and the first empty required field's label.
    void CheckConfig();
    // A creation that failed refuses what would reach the service, with its message.
    void CheckCreated() const;
    void GetBalance(TCardInfo& Card, bool CheckClient);
    void NewCard(TCardInfo& Card);
    void UpdateCard(const TCardInfo& Card);
    void ApplyPurchase(const TBill& Bill, const TBillItem& Items);
    void ApplyReturn(const TBill& Bill, const TBillItem& Items);
    // The part of a sale and a return alike; a sale's row amounts include their bonus-paid part.
    void FillTransactFor(cltypes::TTransactionBase& T, const TBill& Bill, TBillItem Items, bool Sale);
    static int CountItems(TBillItem Items);
    // Sends the bill by its type; the service's "already processed" (17) counts as sent.
    void SendBill(const TBill& Bill, const TBillItem& Items);
    QByteArray SendRequest(const QString& Resource, const QByteArray& Json);
    void AddToQueue(int Op, qint64 DocID);
    // A bill the service hears of: a sale with the bonus card and points, or an annulment or
    // return with the bonus card.
    static bool ReportedBill(const TBill& Bill);
    // The bill's row is deleted when there is one (logged): the bill closed as no bonus bill.
    void DropUnreportedRow(qint64 DocID, const QString& Context);
    void DeleteFromQueue(qint64 DocID);
    bool InQueue(qint64 DocID);
    // Shown in the service's error dialog, then a silent abort.
    [[noreturn]] void HandleError(const std::exception& E, const QString& Context, bool Abort);
    void ShowHandledError(const std::exception& E, const QString& Context);
    void LogError(const std::exception& E, const QString& Context, qint64 DocID, int DocType);
    void LogError(const std::exception& E, const QString& Context);

    TRestClient* restCli;
    TLoggerExt* FLogger;
    std::unique_ptr<TBonusDelayQueue> FQueue;
    TIBCQueryEx* qrInQueue;
    TIBCQueryEx* qrDelete;
    bool FActive = false;
    QString FCreateError;   // the message of a creation that failed
    QString FSupport, FShopCode, FShopName;
};

} // namespace kel::pos
