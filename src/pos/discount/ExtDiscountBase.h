#pragma once
// The base of every external-discount system: a loyalty programme whose discounts and points an
// outside service computes. A system's module derives from it, sets its number, name and slip
// flag in its constructor, and raises EAbort there when its service is not configured; the
// manager (ExtDiscountManager.h) then leaves it out without a message. Any other exception of
// the constructor reaches the manager too, which shows it once: nothing is shown here.
//   class TdmSailPlay : public TdmExtDiscountBase { ... FSysID = edsSailPlay; ... };
//   RegistryExtDiscount<TdmSailPlay>(edsSailPlay);   // from the program's registration
//
// A module holds no state the sale relies on between calls: what it must confirm after the
// print it commits as a pending row in BeforeBill (loyalty/queue/BonusDelayQueue.h), ConfirmBill settles it,
// and ConfirmDelay(false) at the next start settles what a killed run left by the bill's state.
#include "foundation/KelConst.h"
#include "receipt/Bill.h"

#include <QObject>
#include <QString>
#include <QStringList>

namespace kel::pos {

// System numbers (the SALETYPES id of the system) are KelConst's edsCloudLoyalty ... edsOlekstra.
class TdmExtDiscountBase : public QObject {
    Q_OBJECT
public:
    explicit TdmExtDiscountBase(QObject* owner);
    ~TdmExtDiscountBase() override;

    int SysID() const { return FSysID; }
    const QString& DisplayName() const { return FDisplayName; }
    bool IsExtraSlip() const { return FIsExtraSlip; }

    // The system claims the card number although no card type says so.
    virtual bool IsExtDiscount(const QString& CardNum);
    // The system wants this bill although no card of it was presented.
    virtual bool ForEveryBill(const TBill& Bill);
    // Checks the card with the service and fills its holder and bonus fields; raises to keep
    // the card out of the bill.
    virtual void ValidateCard(TCardInfo& Card) = 0;
    // The service's discounts for the bill, written back into it.
    virtual void CalcDiscount(qint64 DocID) = 0;
    // The registered and saved bill confirmed with the service.
    virtual void ConfirmBill(qint64 DocID);
    // Confirmations still missing replayed; CloseSmen at the register shift's close, where
    // EAbort stops the closing.
    virtual void ConfirmDelay(bool CloseSmen);
    // Told of every registered bill, whichever system it belongs to.
    virtual void SendEveryBill(qint64 DocID);
    // The last step before the bill goes to the register; raises to stop registration.
    virtual void BeforeBill(qint64 DocID);
    // Registration failed after BeforeBill: what it or CalcDiscount reserved is undone.
    virtual void AbortBill(qint64 DocID);
    // The system's own dialog for the bill.
    virtual void ShowDlg(qint64 DocID);
    // Fills Lines with the system's own bonus block of the receipt.
    virtual bool OwnBonusPrint(const TBill& Bill, QStringList& Lines);

protected:
    int FSysID = 0;
    QString FDisplayName;
    bool FIsExtraSlip = false;
};

} // namespace kel::pos
