/*
 * Keeps the totals of bill types 40 to 48 in memory for fiscal-register tests, and is the current
 * sale module from its constructor to its destructor.
 */
#include "FakeSaleModule.h"

#include <stdexcept>

namespace kel::pos::test {

TFakeSaleModule::TFakeSaleModule()
    : bills{TBillTotal(40), TBillTotal(41), TBillTotal(42), TBillTotal(43), TBillTotal(44),
            TBillTotal(45), TBillTotal(46), TBillTotal(47), TBillTotal(48)}
{
    SetKkmSaleModule(this);
}

TFakeSaleModule::~TFakeSaleModule()
{
    // A module installed later must stay current when this one goes.
    if (KkmSaleModule() == this)
        SetKkmSaleModule(nullptr);
}

const TBillTotal& TFakeSaleModule::GetBillTotal(int BillType) const
{
    if (BillType < 40 || BillType > 48)
        throw std::out_of_range("bill type out of 40..48");
    return bills[std::size_t(BillType - 40)];
}

TBillTotal& TFakeSaleModule::Total(int billType) { return const_cast<TBillTotal&>(GetBillTotal(billType)); }

void TFakeSaleModule::AddBill(int billType, Money sum, Money cache, Money avans)
{
    TBillTotal& t = Total(billType);
    t.Count += 1;
    t.Sum += sum;
    t.Avans += avans;
    t.Cache += cache;
    cacheSum += cache * t.Znak();
    // An advance was counted when it was paid in, so a sale of 500 with 100 of advance adds only
    // 400.
    if (t.InItog())
        incomeSum += (sum - avans) * t.Znak();
}

void TFakeSaleModule::OpenShift(int number)
{
    smenNo = number;
    smenId = number;
    smenOpen = true;
}

void TFakeSaleModule::CloseShift()
{
    smenOpen = false;
    smenId = 0;
}

} // namespace kel::pos::test
