#pragma once
// Pirit fiscal printers ("ПИРИТ") through the maker's native library (TPiritLib): receipts with
// the marking tags of drugs and the buyer's contact, advances, cash in and out, correction
// receipts, X and Z reports, non-fiscal documents, the clock and OFD checks and the drawer. The
// port and speed are kept under "KkmConnect"; when the port cannot be opened the cashier picks
// them in "Подключение к ККМ".
//   RegisterPiritKkm();        // at program start, beside the other drivers
//   CreateKKM("ПИРИТ");         // the sale module, once
#include "fiscal/FiscalDriver.h"
#include "PiritLib.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>

namespace kel::pos {

// The name a node gives this driver.
inline const QString KkmAliasPirit = QStringLiteral("ПИРИТ");

class TKkmPirit : public TKkmDriver {
public:
    static constexpr TKkmReports ClassReports = KkmReports961;
    explicit TKkmPirit(QObject* AOwner);
    ~TKkmPirit() override;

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

    int SubModel() const { return FSubModel; }
    int TaxSystemsMask() const { return FTaxSystemsMask; }

    // Where the connection settings live and the speed used when none is stored.
    static const QString ConnectSubKey;   // "KkmConnect"
    static constexpr int DefaultSpeed = 57600;
    // The longest line of a style: the bold width for psBold, twice the normal width for psWrap
    // (bold comes first), else the normal width.
    static int PrintWidthOf(TPrintStyles Style, int Width, int BoldWidth);
    // Position of the lowest set bit of a byte (0 to 7), 8 for 0.
    static int BitPos(int AByte);
    // The product code (tag 1162) as the library takes it: each byte as "$" and two upper-case
    // hexadecimal digits.
    static QString NomenclatureText(const QByteArray& Tag1162);
    // The six VAT sums of a correction receipt (sum_18, sum_10, sum_0, sum_WT, sum_18_118,
    // sum_10_110): the VAT amount in its rate's slot (20 %, 18 % and unknown codes in sum_18,
    // 10 % in sum_10), the correction sum in sum_0 for 0 % and in sum_WT without VAT.
    struct TCorrectionVat {
        Money Sum18, Sum10, Sum0, SumWT, Sum18_118, Sum10_110;
        friend bool operator==(const TCorrectionVat&, const TCorrectionVat&) = default;
    };
    static TCorrectionVat CorrectionVat(int NDSRate, Money NDSSum, Money Sum);
    // The correction's flags byte: the initiator, bit 1 for a negative sign, the tax-system
    // number from bit 2 up.
    static int CorrectionFlags(int Initiator, int Sign, int TaxSystem);

protected:
    bool HasDevice() const override { return FPirit != nullptr; }
    int DeviceErrorCode() const override;
    QString DeviceErrorDescription() const override;
    bool IsNoLentaError() const override;
    void SendLine(const QString& Line, TPrintStyles Style) override;
    int PrintWidth(TPrintStyles Style) const override { return PrintWidthOf(Style, FRLen, FRBLen); }
    bool PaperPresent() override;
    QDateTime ReadKkmDateTime() override;
    // Answered 10, the setting is made once more and that answer counts.
    int WriteKkmDateTime(const QDateTime& Value) override;
    int SilentSetKkmDateTime(const QDateTime& Value) override;
    TClockCheck ClockCheck() const override;
    void ForceCancelCheck() override { ForceCloseCheck(); }
    void PrintZReport() override;
    // A failed Z report raises the register error, not marked fatal.
    TZReportOutcome ZReportFailed(Exception&) override { return zrRaise; }

    // The message of the last result (the frame's error text).
    QString ErrMessage(const QString& Context = {}) const override;
    // Any code but 0 raises: 8 and 9 EKkmNoLenta, others EKkmError.
    void CheckResult(int RCode, const QString& Context = {}) override;

private:
    void Create();
    void OpenPortWithDialog();
    // "Ошибка ККМ [Context] code.ext: text".
    QString ErrMessage(int RCode, const QString& Context, int ExtCode) const;
    void CheckResult(int RCode, const QString& Context, bool CheckExtError);
    void LogResult(int RCode, const QString& Context);
    void ForceCloseCheck();
    int ReadNextDocNum();
    QString UserNameINN() const;
    int CheckTaxSystem(int TaxSystem) const;
    int TaxNumber(const TBill& Bill, const TBillItem& Item) const;
    void RegRows(const TBill& Bill, TBillItem Items);
    void RegLine(int BillType, const TBillItem& Item, Money Qtty, Money Price, int TaxNumber);
    void RegAvansLine(const TBill& Bill);
    void RegPayments(const TBill& Bill, bool WithAvans);
    // The close of step 5: CloseDocumentEx with 1084 for a marked drug, else CloseDocument.
    int CloseReceipt(bool WithTag1084, TDocOut& Doc);
    // After a failed close: whether the register holds the receipt.
    bool RecoverClose(const TBill& Bill, bool WithTag1084, const QDateTime& KkmTime, TFiscInfo& FiscInfo);
    static void SetFiscInfo(const TDocOut& Doc, const QDateTime& KkmTime, TFiscInfo& FiscInfo);
    // The next receipt number (the whole state when the document opened the shift); a failure is
    // logged under Context and leaves the number 0, so the next bill is refused.
    void RefreshAfterBill(bool WasOpen, const QString& Context);
    void FooterAndCut();
    void OpenServiceDoc(const QString& UserName);
    void CloseServiceDoc();
    void CancelDoc();
    // Opens a service document, runs Body and closes it; an exception cancels it.
    void ServiceDoc(const QString& UserName, const std::function<void()>& Body);

    std::unique_ptr<TPiritLib> FPirit;
    int FSubModel = 0;
    bool FIsSmenOpen = false;
    bool FSmenLimit24 = false;
    bool FSmenCloseNeed = false;
    int FTotalSmenCount = 0;
    int FNextDoc = 0;
    Money FIncomeSum;
    Money FCacheSum;
    int FTaxSystemsMask = 0;
};

// Registers the driver under "ПИРИТ".
void RegisterPiritKkm();

} // namespace kel::pos
