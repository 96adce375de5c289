#pragma once
// ATOL registers through ATOL driver 10, interface edition 10.7 ("АТОЛ 10.7"): receipts of fiscal
// data format 1.05 or later with the marking tags of drugs, advances, correction receipts, shift
// totals read from the register, clock correction, the OFD exchange status and the component's
// own settings dialog. The editions 10.5 ("АТОЛ 10") and 10.6.3 ("АТОЛ 10.6.3") are this code
// with their differences (KkmAtolD10.h, KkmAtolD10_6_3.h).
//   RegisterAtolD10Kkm();          // at program start, beside the emulator
//   CreateKKM("АТОЛ 10.7");         // the sale module, once
#include "fiscal/FiscalDriver.h"
#include "IFptr.h"

#include <QDateTime>
#include <QString>

namespace kel::pos {

enum class TAtolD10Edition { e10_5, e10_6_3, e10_7 };

// The name a node gives this driver.
inline const QString KkmAliasAtolD10_7 = QStringLiteral("АТОЛ 10.7");

class TKkmAtolD10_7 : public TKkmDriver {
public:
    static constexpr TKkmReports ClassReports = KkmReports1985;
    explicit TKkmAtolD10_7(QObject* AOwner);
    ~TKkmAtolD10_7() override;

    Money GetIncomeSum() override;
    Money GetCacheSum() override;
    int TotalSmenCount() override;
    bool IsSmenOpen() override;
    void ReadKkmState() override;
    void CompareSmenBills() override;
    int GetNextBillNo(int BillType) override;
    void BeforeRegBill(int BillType) override;
    void RegBill(TBill Bill, TBillItem Items, TFiscInfo& FiscInfo) override;
    void RegCache(TBill Bill) override;
    void RegCorrectBill(TCorrectBill Bill) override;
    void RegAvans(TBill Bill) override;
    void PrintGoodBill(TBill Bill, TBillItem Items) override;
    void PrintUSmenOpen(TBill Bill) override;
    void PrintUSmenClose(TBill Bill, TDataSet* Items) override;
    void PrintReport(TKkmReport RepKind) override;
    void PrintCliOrder(TDataSet* Order, TDataSet* Items) override;
    void PrintSlip(const QStringList& Lines, bool Wrap) override;
    bool CheckOFDStatus(QString& Text) override;
    void OpenDrawer() override;
    void ShowKKTParams() override;

    TAtolD10Edition Edition() const { return FEdition; }
    // Where the edition keeps the component's settings text (value "Settings").
    static QString SettingsSubKey(TAtolD10Edition Edition);
    // Where the settings text lives and which keys it holds, for a connection that failed where
    // the component offers no settings dialog.
    static QString SettingsHint(const QString& subKey);

protected:
    TKkmAtolD10_7(QObject* AOwner, TAtolD10Edition Edition, TKkmReports ReportSet);

    bool HasDevice() const override { return FPtr != nullptr; }
    int DeviceErrorCode() const override;
    QString DeviceErrorDescription() const override;
    bool IsNoLentaError() const override;
    void SendLine(const QString& Line, TPrintStyles Style) override;
    bool PaperPresent() override;
    QDateTime ReadKkmDateTime() override;
    int WriteKkmDateTime(const QDateTime& Value) override;
    void ForceCancelCheck() override;
    void BeforeZReport() override;
    void PrintZReport() override;
    TZReportOutcome ZReportFailed(Exception& E) override;

private:
    void Create();
    void Connect(const QString& subKey, const QString& defSettings);
    void Query(int DataType);
    void FnQuery(int FnDataType);
    Money SumParam();
    void OperatorLogin();
    int CheckTaxSystem(const TBill& Bill) const;
    int GetTaxNumber(const TBillItem& Item, const TBill& Bill) const;
    void TrySetTag1084();
    // One registration line of the current row.
    void RegItem(const TBill& Bill, const TBillItem& Item, Money Qtty, Money Price, Money Sum, Money DiscSum);
    void RegRows(const TBill& Bill, TBillItem Items);
    void RegAvansLine(const TBill& Bill);
    void PrintBonus(const TBill& Bill);
    void Pay(int PaymentType, Money Sum);
    // After a failed close: whether the register closed the document (six failed questions in
    // a row are fatal).
    bool DocumentClosed();
    void SetFiscInfo(TFiscInfo& FiscInfo);
    // The register's state read into the fields (ReadKkmState without its bookkeeping).
    void ReadState();
    // The state read again after a document the register closed: a failure there is logged
    // under Context and the reading made again before the next document; the document stays
    // registered and the receipt number counted.
    void ReadStateAfterDocument(const QString& Context);

    TAtolD10Edition FEdition;
    IFptr* FPtr = nullptr;   // owned by this driver as its child
    int FSubModel = 0;
    bool FIsSmenOpen = false;
    bool FSmenLimit24 = false;
    QDateTime FSmenEndTime;   // invalid while the shift is closed
    int FTotalSmenCount = 0;
    int FNextDoc = -100;
    bool FStateUnread = false;   // the last reading after a document failed
    Money FIncomeSum;
    Money FCacheSum;
    int FTaxSystemsMask = 0;
    QString FDefSettings;
};

// Registers the three editions under "АТОЛ 10", "АТОЛ 10.6.3" and "АТОЛ 10.7".
void RegisterAtolD10Kkm();

} // namespace kel::pos
