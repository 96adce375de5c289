#pragma once
// The Olekstra discount programme as external-discount system 8 ("Олекстра"). A client shows a
// programme card; the programme's server decides which goods get which discount and how much of
// it the programme refunds, approves the exact sums with a confirmation token, and confirms the
// registered sale with an authorisation code.
//   RegistryExtDiscount<TdmOlekstra>(edsOlekstra);   // the program's registration
//
// The bill's state lives in BILL_TRANSACT: BILL_GUID the server's voucher, CONF_TOKEN the
// approval of the exact sums (null while the bill has local discounts only), OK_CODE the
// confirmation. A sale closed with a token and no code is confirmed by ConfirmDelay within 24
// hours (hourly by the program's clock, always at the shift's close, and at the start), which
// sends the same voucher and token again. Without the server the bill keeps the local
// percentages of INTEGRATION and no token.
#include "discount/ExtDiscountBase.h"
#include "foundation/KelExcept.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace kel::pos {

class TIBCQueryEx;
class TIBCStoredProc;
class TLoggerExt;
class TProgressBox;
class TRestClient;
class TJsonObject;

inline const QString OlekstraName = QStringLiteral("Олекстра");

class TdmOlekstra : public TdmExtDiscountBase {
    Q_OBJECT
public:
    explicit TdmOlekstra(QObject* owner);
    ~TdmOlekstra() override;

    bool IsExtDiscount(const QString& CardNum) override;
    void ValidateCard(TCardInfo& Card) override;
    void CalcDiscount(qint64 DocID) override;
    void ConfirmBill(qint64 DocID) override;
    void ConfirmDelay(bool CloseSmen) override;

    // Posts the JSON text to the resource ("check.json", "confirm.json") and returns the reply
    // text; both are logged ("REQ: ", "RESP: "). HTTP 400 and above: Exception "%d %s".
    QString SendRequest(const QString& Json, const QString& Resource);

    // The settings' server (a test points the module at its fake server and time-out).
    TRestClient* restClient = nullptr;
    TLoggerExt* Logger() const { return FLogger; }
    const QString& LastCard() const { return FLastCard; }
    const QString& DrugstoreID() const { return FDrugstoreID; }
    const QString& Server() const { return FServer; }
    const QDateTime& LastDelayCheck() const { return FLastDelayCheck; }

private:
    // The failure shown in the service's error dialog (procedure name appended when given),
    // logged in the module's and the program's logs; the progress window closed.
    void HandleError(const std::exception& E, const QString& ProcName = {});
    void OpenBill(const QVariant& CardNum, qint64 DocID);
    void OpenItems(qint64 DocID);
    void ExtDiscount(int UKind, qint64 DocID, const QVariant& CardNum);
    void SetLocalDiscounts(QStringList& Warnings);
    void SetTransact(const char* Field, const QVariant& Value);
    // The request of the open bill: every whole-package line, with the exact sums or without.
    bool BuildRequest(class TOlekstraRequestBuilder& Builder, bool Exact);
    // Collects a warning of a line (see the .cpp); returns nothing, fills Warnings.
    void AddWarning(QStringList& Warnings, const QString& LineNum, const QString& Text, const QString& Goods);
    void ShowProgress(int Steps);
    void StepProgress();
    void CloseProgress();

    QString FDrugstoreID;
    QString FServer;
    QString FSupport;
    Money FDiscGV;
    Money FDiscNotGV;
    QString FReqURL;
    QString FConfURL;
    TLoggerExt* FLogger = nullptr;
    QStringList FWarnings;
    QString FLastCard;
    QDateTime FLastDelayCheck;   // invalid: never ran

    TIBCQueryEx* qrParam = nullptr;
    TIBCQueryEx* qrBill = nullptr;
    TIBCQueryEx* qrItems = nullptr;
    TIBCQueryEx* qrDelay = nullptr;
    TIBCStoredProc* spExtDiscount = nullptr;
    TProgressBox* FProgress = nullptr;
};

} // namespace kel::pos
