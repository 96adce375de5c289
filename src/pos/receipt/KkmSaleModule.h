#pragma once
// What the fiscal-register base reads of the sale module: the register node, the shift as the
// database knows it and the shift totals. The sale module implements it and makes itself the
// one source at its creation; tests put a fake in its place.
//   class TdmPos : public QObject, public IKkmSaleModule { ... };   SetKkmSaleModule(this);
#include "BillTotal.h"
#include "money/Money.h"

#include <QString>

namespace kel::pos {

class IKkmSaleModule {
public:
    virtual ~IKkmSaleModule() = default;
    virtual int PosID() const = 0;          // the register node
    virtual int SmenNo() const = 0;         // number of the newest shift row, closed or not
    // SMEN_ID of the newest shift row while it is not closed (also before its first document);
    // 0 when the newest row is closed or there is none.
    virtual int SmenID() const = 0;
    virtual bool SmenOpen() const = 0;      // the register shift is open in the database
    virtual Money CacheSum() const = 0;     // cash in the drawer by the database
    virtual Money IncomeSum() const = 0;    // revenue of the shift
    virtual const TBillTotal& GetBillTotal(int BillType) const = 0;   // types 40 to 48
    virtual int KkmNo() const = 0;          // number of the register within the pharmacy
    virtual QString UserINN() const = 0;    // INN of the logged-on user, may be empty
    virtual bool IsAdmin() const = 0;       // the logged-on user holds full right on task 400
    virtual QString BranchID() const = 0;   // the node's place-of-business id for drug marking
    // The cashier the register works for (the logged-on user, or the senior cashier who kept the
    // register); a module that does not track one answers with the logged-on user.
    virtual int UserID() const;
    virtual const QString& UserName() const;
    // BranchID, or the user error "В карточке аптечного узла не указан параметр
    // \"Маркировка.ИД места деятельности\"" when it is empty.
    QString CheckBranchID() const;
};

// The current sale module; null until one is set. Setting null removes it.
IKkmSaleModule* KkmSaleModule();
void SetKkmSaleModule(IKkmSaleModule* module);
// The sale module, or the error "Не инициализирована глобальная переменная dmPos".
IKkmSaleModule& NeedKkmSaleModule();

} // namespace kel::pos
