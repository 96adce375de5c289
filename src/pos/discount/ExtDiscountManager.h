#pragma once
// The external-discount manager: the registry of system classes by number, and the one module
// (dmExtDiscount) that creates, at the program's start, every registered system whose sale
// type the database marks for external calculation, then routes cards and bill events to them.
// The sale module talks to the systems only through it.
//   RegistryExtDiscount<TdmSailPlay>(edsSailPlay);       // the program's registration
//   new TdmExtDiscount(app);                              // after the update module
//   dmExtDiscount->BeforeBill(bill);  ...  dmExtDiscount->ConfirmBill(bill);
#include "ExtDiscountBase.h"
#include "receipt/KkmExtDiscount.h"

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

namespace kel::pos {

class TIBCQueryEx;

using TExtDiscountClass = std::function<TdmExtDiscountBase*(QObject* owner)>;

// One registered system: its number, its class (a factory and the class name) and, in the
// manager's list, the instance.
struct TEDD {
    int ID = 0;
    QString ClassName;
    TExtDiscountClass EDClass;
    TdmExtDiscountBase* Obj = nullptr;
};

// Appends (number, class) to the registry; registration order is kept, and a number
// registered twice is kept twice.
void RegistryExtDiscount(const QString& ClassName, TExtDiscountClass EDClass, int ID);
template <class T> void RegistryExtDiscount(int ID, const QString& ClassName = {})
{
    RegistryExtDiscount(ClassName.isEmpty() ? QString::fromLatin1(T::staticMetaObject.className()) : ClassName,
                        [](QObject* owner) -> TdmExtDiscountBase* { return new T(owner); }, ID);
}
const std::vector<TEDD>& ExtDiscountRegistry();
// Empties the registry (a test that registers its own systems starts from none).
void ClearExtDiscountRegistry();

// The active systems in creation order.
class TEDDList {
public:
    // The first instance with that number, or null.
    TdmExtDiscountBase* FindByID(int ID) const;
    // The same; raises "Внешняя дисконтная система ID=%d не активна" when there is none.
    TdmExtDiscountBase& ByID(int ID) const;
    void Add(TEDD edd) { FItems.push_back(std::move(edd)); }
    int Count() const { return int(FItems.size()); }
    const TEDD& Items(int i) const { return FItems.at(std::size_t(i)); }
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    std::vector<TEDD> FItems;
};

QString ExtDiscountNotActiveText(int ID);

class TdmExtDiscount : public QObject, public IKkmExtDiscount {
    Q_OBJECT
public:
    // Creates the systems when the connection is open (else none is active). A system whose
    // constructor raises EAbort is left out silently, any other exception is shown once
    // (ShowDiscountError) and the system left out. The manager becomes the
    // fiscal base's source of bonus blocks.
    explicit TdmExtDiscount(QObject* owner = nullptr);
    ~TdmExtDiscount() override;

    TIBCQueryEx* qrSaleTypeExt;

    const TEDDList& EDList() const { return FEDList; }

    bool IsExtDiscount(const QString& CardNum, int& EDS_ID);
    bool ForEveryBill(const TBill& Bill, int& EDS_ID);
    // The system's call under the hourglass cursor, restored also on failure.
    void ValidateCard(TCardInfo& Card, int EDS_ID);
    void CalcDiscount(int EDS_ID, qint64 DocID);
    // With the bill's EDS_ID set: that system's call with its DOC_ID; otherwise nothing.
    void BeforeBill(const TBill& Bill);
    void AbortBill(const TBill& Bill);
    // The bill's system confirms it (when it has one), then every active system is told of it.
    void ConfirmBill(const TBill& Bill);
    void ConfirmDelay(bool CloseSmen);
    void ShowDlg(int EDS_ID, qint64 DocID);
    TdmExtDiscountBase* FindByID(int ID) const { return FEDList.FindByID(ID); }
    bool IsExtraSlip(const TBill& Bill) override;
    bool OwnBonusPrint(const TBill& Bill, QStringList& Lines) override;

private:
    void DataModuleCreate();
    // The bill's system number; 0 for a bill without one.
    static int BillSystem(const TBill& Bill);

    TEDDList FEDList;
};

extern TdmExtDiscount* dmExtDiscount;

} // namespace kel::pos
