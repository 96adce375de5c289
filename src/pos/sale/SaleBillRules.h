#pragma once
// The sale window's bill row as the window and the payment dialog rely on it: the query text,
// the declared fields (money formats, defaults, the limits of the cash and electronic inputs,
// the electronic payment kind checked against the kinds offered at registers), the lookups of
// the payment kinds, the calculated fields and the change rules of the cash and electronic
// parts. Declare the fields before the query first opens.
//   qrBill->SetSQL(SaleBillSQL());
//   SetupSaleBillFields(qrBill, {dmSale->qrPayments, dmMixPos->qrEPayments});
//   qrBill->OpenWP({docId});   // then qrBill->SetUpdateProcName("PR_KM_BILL") once connected
#include "foundation/db/DataSet.h"
#include "money/Money.h"

#include <QString>

namespace kel::pos {

// The largest cash handed over or electronic amount a bill takes.
inline constexpr Money kMaxPayInput = Money::fromRaw(10000000LL * Money::kOne);

struct TSaleBillLists {
    TDataSet* Payments = nullptr;    // every payment kind (PAYMENT_ID, SHORT_NAME): the name lookups
    TDataSet* EPayments = nullptr;   // the electronic kinds offered at registers (PAYMENT_ID)
};

// The select of the current bill (parameter doc_id).
QString SaleBillSQL();

// Declares the fields and sets the dataset's calculation and before-post handlers.
void SetupSaleBillFields(TDataSet* bill, const TSaleBillLists& lists);

// The calculated fields of the current row: AllInput, RestPay, ChangeSum, BonusAfter,
// ExtDiscount, and FullDiscountName when the sale-type and discount-system lookups exist.
void CalcSaleBillFields(TDataSet& bill);

// Before a post: an empty payment kind is cash; the bonus limit stays only for a bonus action
// with a positive limit. A window with more to check calls it from its own handler.
void SaleBillBeforePost(TDataSet& bill);

// A change of the cash handed over or of the electronic part of a sale bill (type 40): an empty
// value becomes 0 and the cash part is the cash handed over, limited to what is left to pay
// after the electronic and advance parts (the rest is change).
void SaleBillPayInputChanged(TField& field);

} // namespace kel::pos
