#pragma once
// A sale module for tests of the fiscal-register base and its drivers: the node, the shift as
// the database would know it and the totals, set by the test and changed as the sale module
// changes them. It is the current sale module while it lives.
//   TFakeSaleModule pos;  pos.smenNo = 41;  pos.AddBill(btSale, sum, cash, {});
#include "receipt/KkmSaleModule.h"

#include <array>

namespace kel::pos::test {

class TFakeSaleModule : public IKkmSaleModule {
public:
    TFakeSaleModule();
    ~TFakeSaleModule() override;
    TFakeSaleModule(const TFakeSaleModule&) = delete;
    TFakeSaleModule& operator=(const TFakeSaleModule&) = delete;

    int PosID() const override { return posId; }
    int SmenNo() const override { return smenNo; }
    int SmenID() const override { return smenId; }
    bool SmenOpen() const override { return smenOpen; }
    Money CacheSum() const override { return cacheSum; }
    Money IncomeSum() const override { return incomeSum; }
    const TBillTotal& GetBillTotal(int BillType) const override;
    int KkmNo() const override { return kkmNo; }
    QString UserINN() const override { return userInn; }
    bool IsAdmin() const override { return isAdmin; }
    QString BranchID() const override { return branchId; }
    TBillTotal& Total(int billType);

    // As the sale module counts a closed bill: count and sums of its type, the cash by the
    // type's sign, the revenue for the types that count in it.
    void AddBill(int billType, Money sum, Money cache, Money avans);
    // The first fiscal document opens the shift in the database as number TotalSmenCount + 1.
    void OpenShift(int number);
    // The Z report: the shift row closed; its totals stay until the next shift starts.
    void CloseShift();

    int posId = 7;
    int smenNo = 0;
    int smenId = 0;
    bool smenOpen = false;
    Money cacheSum;
    Money incomeSum;
    int kkmNo = 1;
    QString userInn = QStringLiteral("770123456789");
    bool isAdmin = true;
    QString branchId = QStringLiteral("00000000000123");

private:
    std::array<TBillTotal, 9> bills;
};

} // namespace kel::pos::test
