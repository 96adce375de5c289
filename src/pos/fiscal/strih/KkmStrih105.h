#pragma once
// Shtrih-M registers with a fiscal storage, fiscal data format 1.05 ("ШТРИХ 1.05"), through the
// newest edition of the Shtrih-M driver control: the driver opens and closes the FN shift itself,
// registers receipts row by row with the item signs, sends the marking tags and the cashier's INN,
// registers advances and correction receipts and reports the OFD exchange state. The online and
// FRK drivers (KkmStrihOnline.h, KkmStrihFRK.h) derive from it and replace the steps marked as
// hooks below.
//   RegisterStrihKkm();               // at program start
//   CreateKKM("ШТРИХ 1.05");          // the sale module, once
#include "fiscal/FiscalDriver.h"
#include "IDrvFR.h"
#include "receipt/BillTotal.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <vector>

namespace kel::pos {

// One bill type's totals as the register counts them: the base's shift figures plus the count of
// the type over the register's life.
class TKMBill : public TBillTotal {
public:
    explicit TKMBill(int billType = 0) : TBillTotal(billType) {}
    int TotalCount = 0;
};

// Register families of this driver (FSubModel; the FRK driver has its own seven).
enum TStrihModel { mUnknown = 0, mLight01F = 1, mStrih02F = 2 };

// The name a node gives this driver.
inline const QString KkmAliasStrih105 = QStringLiteral("ШТРИХ 1.05");

class TKkmStrih105 : public TKkmDriver {
public:
    static constexpr TKkmReports ClassReports = KkmReports961;
    explicit TKkmStrih105(QObject* AOwner);
    ~TKkmStrih105() override;

    Money GetIncomeSum() override;
    Money GetCacheSum() override;
    int TotalSmenCount() override;
    bool IsSmenOpen() override;
    void SetKkmParams() override;
    void ReadKkmState() override;
    void CompareSmenBills() override;
    int GetNextBillNo(int BillType) override;
    void BeforeRegBill(int BillType) override;
    void RegBill(TBill Bill, TBillItem Items, TFiscInfo& FiscInfo) override;
    void AfterRegBill() override;
    void RegCache(TBill Bill) override;
    void RegCorrectBill(TCorrectBill Bill) override;
    void RegAvans(TBill Bill) override;
    void PrintGoodBill(TBill Bill, TBillItem Items) override;
    void PrintUSmenOpen(TBill Bill) override;
    void PrintUSmenClose(TBill Bill, TDataSet* Items) override;
    void PrintReport(TKkmReport RepKind) override;
    void PrintCliOrder(TDataSet* Order, TDataSet* Items) override;
    void CloseSmen(Money& SmenSum) override;
    void PrintSlip(const QStringList& Lines, bool Wrap) override;
    bool CheckOFDStatus(QString& Text) override;
    void OpenDrawer() override;

    // The totals of a type from 40 to 44 (after folding no other type reaches it).
    TKMBill& GetBill(int BillType);
    // n + 1, reduced by 9999 while above 9999.
    static int NextNo(int n);
    // The registration lines of a row (quantity, price, sum; no discount): one line when the
    // price times the quantity meets the sum, else the frame's split (NeedSplit) into the units
    // at the raised or lowered price and the rest; when the rest would have no units, the first
    // line alone; when more kopecks are to be spread than there are units, one unit at the sum,
    // so that no line ever goes with a negative quantity.
    static std::vector<TItem> RowLines(Money Qtty, Money Price, Money Sum);
    // The register's access password: the setting KkmSettings\ShtrihM "Password", a number;
    // empty or not a number gives 0.
    static int AccessPassword();

protected:
    // The derived drivers: their report set. Makes the totals only; the most-derived class's
    // constructor then runs Create, so that its hooks take part in the handshake.
    TKkmStrih105(QObject* AOwner, TKkmReports ReportSet);
    // The creation handshake with the control of that edition.
    void Create(TDrvFREdition Edition);

    // ---- creation hooks
    // After GetDeviceMetrics: the family (FSubModel), the log line and the line widths.
    virtual void ReadDeviceModel();
    // The last step of the identification: the FN's serial number.
    virtual void ReadFNSerial();

    // ---- status
    // The short status (modes); the result code stays in FR->ResultCode.
    virtual int GetFRStatus();

    // ---- table parameters
    // SetKkmParams after the operator's name, the defaults and the register number: the family's
    // fields of table 1 (step 4) and what follows them (the tax-system mask here).
    virtual void SetFamilyParams();
    virtual void SetKkmParamsTail();
    int ReadIntegerField(int Field, int Row);
    QString ReadStringField(int Field, int Row);
    // Written only when the register holds another value.
    void WriteIntegerField(int Field, int Row, int Value);
    void WriteStringField(int Field, int Row, const QString& Text);
    // TableNumber := Table; GetTableStruct, through CheckResult.
    void SelectTable(int Table);

    // ---- totals
    virtual int SubstBT(int BillType) const;
    // After each registered receipt or cash operation.
    virtual void AddBill(int BillType, Money AllSum, Money CacheSum, Money AvansSum);
    int GetOperationReg(int n);
    Money GetCacheReg(int n);

    // ---- receipts
    int FNOpenCheckType(int BillType) const;
    // Opens the FN shift when the register's shift is closed.
    virtual void TryOpenSmen();
    virtual int GetTaxNumber(const TBill& Bill, const TBillItem& Item);
    int CheckTaxSystem(const TBill& Bill) const;
    void SendUserINN();
    // The buyer's address, when the bill has one (the FRK driver sends none).
    virtual void SendBuyerAddress(const TBill& Bill);
    // Steps of a registration that may leave a receipt open: a lost link is fatal; any other
    // failure is shown, an open receipt cancelled and a silent abort raised.
    void RunRegSteps(const std::function<void()>& Steps);
    // What the close left: ResultCode 0 or above is checked (with FiscInfo, when given, filled
    // from the register); a lost link is retried and the document number compared with DocNum.
    void CloseResult(int DocNum, const QDateTime& StartTime, TFiscInfo* FiscInfo);
    // After a receipt's rows: the bill's discount totals, the bonus block, and the annulment's or
    // return's reference line.
    void PrintBillFooter(const TBill& Bill);

    // ---- shift close
    void InternalCloseSmen(bool IsTerminate) override;
    // The Z step: here the FN shift close.
    void PrintZReport() override;

    // ---- printing
    void BeforePrint(bool AskPaper);
    virtual void WaitPrinting();
    // WaitPrinting's answer to a register out of paper after the document closed.
    virtual void WaitNoPaper();
    virtual void CutBill();
    virtual void PrintDocTitle(const QString& DocName, int DocNum);
    void PrintReklama() override;
    // Parts of the goods bill the derived drivers word their own way.
    virtual void PrintGoodBillHead(const TBill& Bill);
    virtual void PrintGoodBillRow(const TBill& Bill, const TBillItem& Item);
    virtual bool GoodBillAvansLine() const { return true; }
    // A sum as the documents print it: "=" and two decimals.
    static QString Eq(Money Sum);

    // ---- frame hooks
    bool HasDevice() const override { return FR != nullptr; }
    int DeviceErrorCode() const override;
    QString DeviceErrorDescription() const override;
    bool IsNoLentaError() const override;
    void SendLine(const QString& Line, TPrintStyles Style) override;
    bool DeviceCanWrap() const override { return false; }
    bool PaperPresent() override;
    QDateTime ReadKkmDateTime() override;
    int WriteKkmDateTime(const QDateTime& Value) override;
    TClockCheck ClockCheck() const override;
    QString ErrMessage(const QString& Context = {}) const override;
    // 0 passes; negative EKkmConnectLost, 114 EKkmNoLenta, any other EKkmError.
    void CheckResult(int Code, const QString& Context = {}) override;

    // The register's modes (ECRMode) the drivers act on.
    static constexpr int kModeOver24Hours = 3;
    static constexpr int kModeShiftClosed = 4;
    static constexpr int kModeDocumentOpen = 8;

    // ---- data
    IDrvFR* FR = nullptr;        // owned by this driver (freed with it)
    int FSubModel = mUnknown;    // TStrihModel, or the FRK driver's families
    bool FIsSmenOpen = false;
    bool FFiskMode = false;
    int FTotalSmenCount = 0;
    Money FCacheSum;
    int FRBillCutKind = 2;
    bool FRPrintOneQtty = false;
    int FDocNum = 0;
    std::vector<TKMBill> FBills;   // types 40 to 44
    int FTaxSystemsMask = 0;

    // EKkmConnectLost for a negative code, EKkmNoLenta for 114, EKkmError otherwise.
    [[noreturn]] static void RaiseKkmError(int Code, const QString& Message);

private:
    // FieldNumber, RowNumber, GetFieldStruct and ReadTable, a failure naming the field read.
    void ReadField(int Field, int Row);
    // FieldNumber, GetFieldStruct, RowNumber, SetValue and WriteTable, a failure naming the field
    // and ValueText.
    void WriteField(int Field, int Row, const QString& ValueText, const std::function<void()>& SetValue);
    void ConnectLoop();
    void ModeLoop();
    void RegRows(const TBill& Bill, TBillItem Items, bool& HasMarkedDrug);
    void RegAvansLine(const TBill& Bill);
    // The fields every FNOperation of a receipt goes with: department 1, the one tax group, the
    // item signs and the text.
    void PrepareOperation(int Tax, bool GiftCardOrAdvance, const QString& Text);
    void RegOperation(Money Qtty, Money Price, Money Sum);
    void SetTag1162(const QByteArray& Value);
    void SetTag1191(const QString& Text);
    void SetTag1084();
    void PayAndClose(const TBill& Bill);
    // The sum before the discount and the discount, when the bill has one.
    void PrintDiscountTotals(const TBill& Bill);
    // Runs Steps inside an open FN document; a failure cancels it and goes on.
    void InFNDocument(const std::function<void()>& Steps);
};

// Registers "ШТРИХ 1.05".
void RegisterStrihKkm();

} // namespace kel::pos
