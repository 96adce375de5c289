#pragma once
// A scriptable fiscal register for tests of the sale module: registered under its own name, it
// logs every call, answers what the test set, returns the fiscal data the test set, and at a
// chosen call raises a chosen error or kills its own process with SIGKILL.
//   KkmScript().Reset();  KkmScript().Fisc = {"42", "3141592653", now};
//   KkmScript().FailAt = "RegBill";  KkmScript().Fault = TKkmFault::NoLenta;
//   CreateKKM(ScriptKkmDriver);  ...  EXPECT_EQ(KkmScript().Calls.last(), "RegBill 40 ...");
#include "receipt/KkmBase.h"
#include "receipt/KkmBase.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace kel::pos::test {

inline const QString ScriptKkmDriver = QStringLiteral("Тестовая ККМ");

enum class TKkmFault {
    None,
    NoLenta,       // EKkmNoLenta with errNoLenta
    ConnectLost,   // EKkmConnectLost
    KkmError,      // EKkmError
    Fatal,         // EFatal
    Kill,          // SIGKILL of the process, after the call is logged
};

struct TKkmScript {
    // What the register answers.
    TKkmReports Reports = KkmReports961;
    QString ModelName = QStringLiteral("Сценарий");
    QString KkmNum = QStringLiteral("SCRIPT00001");
    QString FNSerial = QStringLiteral("9999078900001234");
    int LineWidth = 32;
    Money IncomeSum;
    Money CacheSum;
    int TotalSmenCount = 0;
    bool SmenOpen = false;
    int NextBillNo = 0;
    QHash<int, int> NextSmenBillNo;   // by bill type; 1 when not set
    bool ComBusy = false;
    bool OFDOk = true;
    QString OFDText;
    Money SmenSum;
    TFiscInfo Fisc;

    // The fault, raised at the FailOnCall-th call of the operation named FailAt ("Create" for the
    // constructor); the call is logged first.
    QString FailAt;
    TKkmFault Fault = TKkmFault::None;
    QString FaultText;                // the error's text; the register's usual text when empty
    int FailOnCall = 1;

    // One line per call: the operation's name, then its arguments after a blank. With LogFd
    // open, each line also goes there at once (it survives a kill).
    QStringList Calls;
    int LogFd = -1;
    // Every correction receipt taken, one line of all its fields: "sign initiator tax_system
    // nds nds_sum sum payment|ref_doc|dd.MM.yyyy|reason".
    QStringList CorrectBills;
    // The lines of every slip printed, in order.
    QList<QStringList> Slips;
    // The positions of every receipt registered, in order, one "packs price discount sum" each
    // (two decimals, packs three): what the register prints and tells the tax service.
    QList<QStringList> Receipts;
    // The summary rows of the last cashier-shift close, one "name|sum" (two decimals) per row.
    QStringList USmenCloseRows;

    void Reset() { *this = TKkmScript(); }
    // The calls of one operation.
    int CountOf(const QString& op) const;
};

TKkmScript& KkmScript();

class TScriptKkm : public TKkmBase {
public:
    explicit TScriptKkm(QObject* AOwner);

    Money GetIncomeSum() override;
    Money GetCacheSum() override;
    int TotalSmenCount() override;
    bool IsSmenOpen() override;
    void SetKkmParams() override;
    void ReadKkmState() override;
    void CompareSmenBills() override;
    int GetNextBillNo(int BillType) override;
    int GetNextSmenBillNo(int BillType) override;
    bool ComIsBusy(const QString& APort) override;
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
    void TerminateSmen() override;
    void PrintSlip(const QStringList& Lines, bool Wrap) override;
    bool CheckOFDStatus(QString& Text) override;
    void OpenDrawer() override;
    void ShowKKTParams() override;
};

// Registers the scriptable register under ScriptKkmDriver.
void RegisterScriptKkm();

// Logs the call and raises the scripted fault when this call is the chosen one.
void KkmScriptCall(const QString& op, const QString& args = {});

} // namespace kel::pos::test
