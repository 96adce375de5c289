#pragma once
// ATOL registers through ATOL's driver 8.x control, edition 8.12 ("АТОЛ"): classic registers,
// which print the cashier and a VAT summary, and early online ones (Is54FZ), which get the
// cashier and the buyer's address as tags and the register's own VAT groups read from its tax
// table. X report and client pre-order slips; no advances, no correction receipts. The fiscal
// data format 1.05 driver ("АТОЛ 1.05", KkmAtol105.h) is this code with its differences.
//   RegisterAtolKkm();     // at program start, beside the emulator
//   CreateKKM("АТОЛ");      // the sale module, once
#include "fiscal/FiscalDriver.h"
#include "IFprnM45.h"

#include <QList>
#include <QString>

namespace kel::pos {

// The name a node gives this driver.
inline const QString KkmAliasAtol = QStringLiteral("АТОЛ");

class TKkmAtol : public TKkmDriver {
public:
    static constexpr TKkmReports ClassReports = KkmReports193;
    explicit TKkmAtol(QObject* AOwner);
    ~TKkmAtol() override;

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
    void RegCache(TBill Bill) override;
    void PrintGoodBill(TBill Bill, TBillItem Items) override;
    void PrintUSmenOpen(TBill Bill) override;
    void PrintUSmenClose(TBill Bill, TDataSet* Items) override;
    void PrintReport(TKkmReport RepKind) override;
    void PrintCliOrder(TDataSet* Order, TDataSet* Items) override;
    void PrintSlip(const QStringList& Lines, bool Wrap) override;
    bool CheckOFDStatus(QString& Text) override;
    void OpenDrawer() override;

    // The tax-table rows of the four VAT groups (no VAT, 0 %, 10 %, 18 or 20 %); empty until
    // SetKkmParams read them.
    const QList<int>& TaxNumbers() const { return FTaxNumbers; }
    // A tax-table cell: the first three characters as a number × 256 plus the next three
    // ("004078" gives 1102, the tag of the VAT sum at 18/20 %); a part that is no number raises
    // the number parser's error.
    static int Dec3Bytes2Int(const QString& S);
    // After a failed close the register's document number is asked until it answers; this many
    // failed questions in a row end the program.
    static constexpr int DocNumberTries = 6;
    // A decimal number, or the number parser's error.
    static int StrToInt(const QString& S);

protected:
    // Makes the control of that edition; the constructor of the class built last runs Create.
    TKkmAtol(QObject* AOwner, TFprnM45Edition Edition);
    // The creation handshake (the hooks below are the 1.05 driver's additions).
    void Create();
    virtual void AfterStatusLoop() {}
    virtual bool FooterCutByModel(int SubModel) const { return SubModel == 30; }
    virtual void AfterIdleMode() {}
    virtual void AtCreateEnd() {}
    // Whether the register sends its documents to the OFD (tags instead of printed lines).
    virtual bool Online() const { return FR->Is54FZ; }

    // ---- device hooks of the frame
    bool HasDevice() const override { return FR != nullptr; }
    int DeviceErrorCode() const override { return FR->ResultCode; }
    QString DeviceErrorDescription() const override { return FR->ResultDescription; }
    bool IsNoLentaError() const override { return FR->ResultCode == NoPaperCode; }
    void SendLine(const QString& Line, TPrintStyles Style) override;
    bool PaperPresent() override;
    QDateTime ReadKkmDateTime() override;
    int WriteKkmDateTime(const QDateTime& Value) override;
    TClockCheck ClockCheck() const override;
    void ForceCancelCheck() override;
    void BeforeZReport() override;
    void PrintZReport() override;
    TZReportOutcome ZReportFailed(Exception& E) override;
    void PrintReklama() override;

    // "Context code: description", "Ошибка ККМ code: description" without a context.
    QString ErrMessage(const QString& Context = {}) const override;
    // 0 passes; -3807 raises EKkmNoLenta, any other code EKkmError.
    void CheckResult(int Res, const QString& Context = {}) override;
    // CheckResult whose exception is only logged.
    void LogResult(int Res);
    // The cashier as a tag (online registers only here).
    virtual void WriteUser(const QString& Name);
    void WriteAttribute(int Number, const QString& Value);
    // Starts a text document: mode 2 and a new document.
    void BeginTextDocument();
    // Ends a text document: the footer (its result checked when CheckFooter) and the cut.
    virtual void EndTextDocument(bool CheckFooter);
    void PrintBonus(const TBill& Bill);
    // A sale with a bill discount: the note between separator lines; true when printed.
    bool PrintDiscountNote(const TBill& Bill);
    // "Аннулирование продажи %d" or "Возврат продажи %d" (REF_ID) centred, for those bill types.
    void PrintRefLine(const TBill& Bill);
    // One payment of that type (0 cash, 1 electronic, 2 from an advance).
    void Pay(Money Sum, int TypeClose);
    // The electronic payment, then the cash one (what the buyer handed over when there is change).
    void PayBill(const TBill& Bill);
    // Ends a row with EndItem, once for each of its two lines when it is split (see NeedSplit);
    // on a sale its discount is printed after it.
    void EndRow(int BillType, const TBillItem& Items, const std::function<void()>& EndItem);
    // The receipt marked as closing, closed, and the next receipt's number counted.
    void CloseReceipt();
    void PrintTax();
    void SetRow(Money Qtty, Money Price, Money Sum);
    // After a failed close: the register's document number against the one read after the
    // receipt opened; true when it moved on (the receipt is registered).
    bool DocNumberMoved(int OldDocNumber);
    int ReadDocNumber();
    // The receipt skeleton: Open starts the document (its failure reaches the caller as it is),
    // Body registers the rest (it sets FOldDocNumber, and FClosing just before CloseCheck). A
    // paper question restarts both after OK; a failure before the close, or a close after which
    // the document number stayed, cancels the receipt and ends in a silent abort. Returns when
    // the register printed the receipt (FNextDoc counted).
    void RunReceipt(const std::function<void()>& Open, const std::function<void()>& Body);
    // After a registered receipt: the state read again when the receipt opened the shift, and
    // the advertising lines after a sale (an error there is only shown).
    void AfterReceipt(int BillType, bool WasOpen);
    // The state read again after a document the register closed: a failure there is logged
    // under Context and the reading made again before the next document; the document stays
    // registered and the receipt number counted.
    void ReadStateAfterDocument(const QString& Context);

    static constexpr int NoConnectionCode = -1;
    static constexpr int NoPaperCode = -3807;
    static constexpr int EndOfTableCode = -3840;

    IFprnM45* FR = nullptr;   // owned by this driver as its child
    TFprnM45Edition FEdition;
    int FSubModel = 0;
    bool FIsSmenOpen = false;
    int FTotalSmenCount = 0;
    int FNextDoc = -100;
    bool FStateUnread = false;   // the last reading after a document failed
    Money FIncomeSum;
    Money FCacheSum;
    bool FFooterCut = false;
    QList<int> FTaxNumbers;

    bool FClosing = false;
    int FOldDocNumber = 0;

private:
    int GetTaxNumber(const TBillItem& Item, bool PayNDS) const;
};

// Registers "АТОЛ" and "АТОЛ 1.05".
void RegisterAtolKkm();

} // namespace kel::pos
