/*
 * Gives the optional hooks neutral answers: no card or bill is claimed, events do nothing and no
 * bonus block is printed, so a system overrides what it needs beside the two pure virtual calls.
 */
#include "ExtDiscountBase.h"

namespace kel::pos {

TdmExtDiscountBase::TdmExtDiscountBase(QObject* owner) : QObject(owner) {}
TdmExtDiscountBase::~TdmExtDiscountBase() = default;

bool TdmExtDiscountBase::IsExtDiscount(const QString&) { return false; }
bool TdmExtDiscountBase::ForEveryBill(const TBill&) { return false; }
void TdmExtDiscountBase::ConfirmBill(qint64) {}
void TdmExtDiscountBase::ConfirmDelay(bool) {}
void TdmExtDiscountBase::SendEveryBill(qint64) {}
void TdmExtDiscountBase::BeforeBill(qint64) {}
void TdmExtDiscountBase::AbortBill(qint64) {}
void TdmExtDiscountBase::ShowDlg(qint64) {}
bool TdmExtDiscountBase::OwnBonusPrint(const TBill&, QStringList&) { return false; }

} // namespace kel::pos
