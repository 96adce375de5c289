#pragma once
// The bonus framework: the base of the one bonus-point module of a register (dmBonus) and the
// factory that picks its class from the pharmacy's integration settings. Without settings the
// base itself is the module: it refuses every balance question as not configured and does
// nothing on bill events.
//   RegistryBonusClass<TdmKelBonus>(BonusClassKel);      // the program's registration
//   TdmBonusBase::Init(app);  dmBonus->CheckQueue(false); // the sale module's initialisation
//
// A client holds no state the sale relies on between calls: what it must confirm after the
// print it commits as a pending row in BeforeBill (loyalty/queue/BonusDelayQueue.h), ConfirmBill settles it,
// and CheckQueue(false) at the next start settles what a killed run left by the bill's state.
#include "receipt/Bill.h"

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

namespace kel::pos {

class TIBCQueryEx;

inline const QString BonusNotConfiguredText = QStringLiteral("Бонусная система не настроена");
// The factory's names of the two service clients.
inline const QString BonusClassKel = QStringLiteral("TdmKelBonus");
inline const QString BonusClassCloudLoyalty = QStringLiteral("TdmBonusCL");

class TdmBonusBase : public QObject {
    Q_OBJECT
public:
    explicit TdmBonusBase(QObject* owner);
    ~TdmBonusBase() override;

    TIBCQueryEx* qrInit;   // the one-row integration settings

    // Fills the card's balance and holder, or raises to refuse the card.
    virtual void GetCardBalance(TCardInfo& Card);
    // Before the register prints; raises to stop registration.
    virtual void BeforeBill(const TBill& Bill, const TBillItem& Items);
    // After the bill was saved; its errors are only shown by the caller.
    virtual void ConfirmBill(const TBill& Bill, const TBillItem& Items);
    // A new bonus card replaces an old one; the operation id to confirm after the commit, 0 none.
    virtual qint64 CardReplace(qint64 OldCardID, qint64 NewCardID);
    virtual void ConfirmReplace(qint64 TranID);
    // Queued operations replayed; at the start with RaiseError false.
    virtual void CheckQueue(bool RaiseError);

    // A sale bill with a bonus card on which points are accrued or written off.
    static bool IsBonusBill(const TBill& Bill);
    // Raises "Бонусная система не настроена".
    [[noreturn]] static void CheckInit();

    // The factory, once: the configured client or the base. A client that cannot be made is
    // shown (ShowDiscountError) and the register stays on the base.
    static void Init(QObject* AOwner);
};

extern TdmBonusBase* dmBonus;

using TBonusClass = std::function<TdmBonusBase*(QObject* owner)>;
// The class the factory makes under that name (BonusClassKel, BonusClassCloudLoyalty).
void RegistryBonusClass(const QString& ClassName, TBonusClass BonusClass);
template <class T> void RegistryBonusClass(const QString& ClassName)
{
    RegistryBonusClass(ClassName, [](QObject* owner) -> TdmBonusBase* { return new T(owner); });
}
// Empties the bonus registry (a test that registers its own clients starts from none).
void ClearBonusRegistry();

} // namespace kel::pos
