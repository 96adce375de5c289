#pragma once
// Sale types, external-discount systems, discount-card kinds and types, payment kinds, fiscal
// registers and the field rules of tables: lookup sources opened once after the logon.
//   dmSale->CheckOwnCardKind(kind);            // EWarning for a card kind the program cannot store
//   if (dmSale->PaymentAPI(paymentId)) ...     // settled through a payment service
#include "DicList.h"

namespace kel::pos {

class TdmSale : public QObject {
public:
    explicit TdmSale(QObject* owner = nullptr);
    ~TdmSale() override;

    TIBCQueryEx* qrSaleTypes;
    TIBCQueryEx* qrExtDiscSys;
    TIBCQueryEx* qrDisCardKind;
    TIBCQueryEx* qrDisCardKindOwn;
    TIBCQueryEx* qrDisCardTypes;
    TIBCQueryEx* qrPayments;
    TIBCQueryEx* qrKkms;
    TIBCQueryEx* qrFieldCheck;

    static bool IsOwnCardKind(int cardKind);
    // Raises EWarning "Карту вида "<kind name>" нельзя добавить в справочник" for other kinds.
    void CheckOwnCardKind(int cardKind);
    // Cash (1) never; otherwise PAY_API of the payment kind, false when unknown.
    bool PaymentAPI(int paymentID);
    // The table's field rules applied to destDS: required, edit mask, default expression.
    void SetFieldsCheck(TDataSet* destDS, const QString& tableName);
};

extern TdmSale* dmSale;

} // namespace kel::pos
