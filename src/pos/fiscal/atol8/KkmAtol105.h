#pragma once
// ATOL online registers of fiscal data format 1.05 through the driver 8.x control, edition 8.16
// ("АТОЛ 1.05"): the ATOL 8.x driver plus advances and their returns, correction receipts, the
// item signs of every row, the receipt's tax system, the cashier's INN and the fiscal number,
// sign and date of every receipt. The register's own VAT classes; no tax table, no VAT summary.
//   CreateKKM("АТОЛ 1.05");  Kkm().RegAvans(bill);  Kkm().RegCorrectBill(correction);
#include "KkmAtol.h"

namespace kel::pos {

// The name a node gives this driver.
inline const QString KkmAliasAtol105 = QStringLiteral("АТОЛ 1.05");

class TKkmAtol105 : public TKkmAtol {
public:
    static constexpr TKkmReports ClassReports = KkmReports961;
    explicit TKkmAtol105(QObject* AOwner);

    void SetKkmParams() override;
    void RegBill(TBill Bill, TBillItem Items, TFiscInfo& FiscInfo) override;
    void RegCache(TBill Bill) override;
    void RegCorrectBill(TCorrectBill Bill) override;
    void RegAvans(TBill Bill) override;

    int TaxSystemsMask() const { return FTaxSystemsMask; }
    // The register's VAT class of a row: 4 for a department without VAT, else 0 % → 1, 10 % → 2,
    // 18 % before 2019 and 20 % from then → 3; any other rate raises "Недопустимая ставка НДС ".
    static int TaxClass(Money Rate, bool PayNDS);
    // The correction's VAT class: 0 → 1, 10 → 2, -1 (without VAT) → 4, any other → 3.
    static int CorrectionTaxClass(int NDSRate);
    // Whether the firmware text (register 54) tells format 1.05 or later: its third part is 2
    // or more ("3.0.2" yes, "3.0.1" and "3.0.x" no).
    static bool SupportsFfd105(const QString& ROMVersion);

protected:
    void AfterStatusLoop() override;
    bool FooterCutByModel(int SubModel) const override;
    void AfterIdleMode() override;
    void AtCreateEnd() override;
    bool Online() const override { return true; }
    void WriteUser(const QString& Name) override;
    void BeforeZReport() override;
    void EndTextDocument(bool CheckFooter) override;

private:
    void SetFiscInfo(TFiscInfo& FiscInfo);

    int FTaxSystemsMask = 0;
};

} // namespace kel::pos
