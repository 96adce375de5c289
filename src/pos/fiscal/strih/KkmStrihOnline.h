#pragma once
// Shtrih-M online registers driven with the classic sale and return commands ("ШТРИХ-ОНЛАЙН"),
// through the 1.3 edition of the Shtrih-M driver control: no item signs, no FN shift calls and no
// marking tags; the buyer's address is the only requisite sent. The register's tax table (rows 1
// to 4 of table 6) is kept in FRTax and gives each row its tax group. Everything not stated here
// is TKkmStrih105's.
//   RegisterStrihOnlineKkm();         // KkmStrihFRK.h: "ШТРИХ-ОНЛАЙН" and "ШТРИХ-ФРК"
//   CreateKKM("ШТРИХ-ОНЛАЙН");
#include "KkmStrih105.h"

#include <QDate>
#include <QString>

#include <array>

namespace kel::pos {

// A row of the register's tax table: its name and its VAT rate in hundredths of a percent.
struct TFRTax {
    QString Name;
    int Rate = 0;   // 1800 for 18 %
    friend bool operator==(const TFRTax&, const TFRTax&) = default;
};
using TFRTaxTable = std::array<TFRTax, 4>;

// The text a receipt stops with when the register's tax table has no row for the rate.
inline const QString errTaxNotFound = QStringLiteral("В таблице налоговых ставок ККМ не найден налог %1 ставка %2");

// The name a node gives this driver.
inline const QString KkmAliasStrihOnline = QStringLiteral("ШТРИХ-ОНЛАЙН");

class TKkmStrihOnline : public TKkmStrih105 {
public:
    static constexpr TKkmReports ClassReports = KkmReports193;
    explicit TKkmStrihOnline(QObject* AOwner);
    ~TKkmStrihOnline() override;

    int GetNextBillNo(int BillType) override;
    int GetNextSmenBillNo(int BillType) override;
    void BeforeRegBill(int BillType) override;
    void RegBill(TBill Bill, TBillItem Items, TFiscInfo& FiscInfo) override;
    // Not offered by this register: the register base's answers.
    void RegCorrectBill(TCorrectBill Bill) override;
    void RegAvans(TBill Bill) override;

    const TFRTaxTable& FRTax() const { return FFRTax; }
    // The table SetKkmParams writes on that day: the standard VAT rate is 20 % from 1 January
    // 2019 and 18 % before it, so a VAT payer's rows find their group on either side of the date.
    static TFRTaxTable TaxTableFor(const QDate& Today);
    // The group (1 to 4) of the first row whose name begins with TaxName (letter case ignored) and
    // whose rate is Rate; 0 when none.
    static int FindTaxRow(const TFRTaxTable& Table, const QString& TaxName, int Rate);
    // The row's VAT rate in hundredths of a percent (20 % gives 2000).
    static int RateOf(const TBillItem& Item);

protected:
    // For the FRK driver: the totals only; its constructor runs Create.
    TKkmStrihOnline(QObject* AOwner, TKkmReports ReportSet);

    void ReadFNSerial() override;
    void SetKkmParamsTail() override;
    int SubstBT(int BillType) const override;
    // Whether the register keeps a total for the type (40 to 44 after folding).
    bool HasRegisterTotal(int BillType) const;
    // CloseSmen hands back the shift's sales sum read from the register.
    Money ShiftSum() override;
    int GetTaxNumber(const TBill& Bill, const TBillItem& Item) override;
    void PrintZReport() override;
    void PrintDocTitle(const QString& DocName, int DocNum) override;
    void PrintGoodBillHead(const TBill& Bill) override;
    bool GoodBillAvansLine() const override { return false; }

    // ---- receipt steps the FRK driver words its own way
    // One row: Quantity, Price, Tax and the text set, then Sale or ReturnSale (and what follows).
    virtual void RegRow(const TBill& Bill, const TBillItem& Item);
    // After the close was dealt with: the totals advanced.
    virtual void AfterClose(const TBill& Bill);
    // Table 6, rows 1 to 4: the table of that day written while the shift is closed (then the
    // payment names), and read back into FRTax.
    void WriteAndReadTaxTable(const TFRTaxTable& Table, bool WritePaymentNames);
    // Names are kept trimmed.
    virtual bool TrimTaxNames() const { return true; }
    // The row at Price, or as one unit at Sum when Price times the quantity (rounded to kopecks)
    // misses Sum; the name cut to NameWidth; Sale for a sale (40), ReturnSale for any other type.
    void RegClassicRow(const TBill& Bill, const TBillItem& Item, Money Price, Money Sum, int NameWidth);

    TFRTaxTable FFRTax;   // read by SetKkmParams
};

} // namespace kel::pos
