#pragma once
// "Бронировать чек": the open sale bill becomes a reservation for a named client. The client's
// name, phone and note are posted with the bill through the database's reservation procedure,
// which moves the bill's goods into the reservation in the same transaction.
//   if (TfrmReserveBill::Exec(docId)) ... close the bill, open a new one ...
#include "uiframework/anketa/AnketaDb.h"

#include "foundation/db/IBCQueryEx.h"

namespace kel::pos {

class TDBEditEh;

class TfrmReserveBill : public TfrmAnketaDb {
    Q_OBJECT
public:
    explicit TfrmReserveBill(QWidget* owner = nullptr);
    ~TfrmReserveBill() override;

    QString FormKey() const override { return QStringLiteral("frmReserveBill"); }

    // True when the dialog was confirmed and the bill DocID became a reservation.
    static bool Exec(qint64 DocID);

    TIBCQueryEx* qrReserve;   // opens empty; posts through PR_KM_BILL_RESERVE
    TDBEditEh* edFIO;
    TDBEditEh* edPHONE;
    TDBEditEh* edCOMMENT;
};

} // namespace kel::pos
