#pragma once
// The ATOL driver 8.x control as the ATOL 8.x drivers use it: properties set, a method called,
// properties read. Every method returns its result code and leaves it in ResultCode with its
// text in ResultDescription: 0 success, -1 no connection, -3807 no paper, -3840 end of a table.
// Read-only properties are the control's answers; the drivers never write them.
//   fr.Mode = 1;  if (fr.SetMode() != 0) ...;  fr.RegisterNumber = 19;  fr.GetRegister();  fr.DocNumber;
// The vendor's control exists only for Windows: the control behind the interface is the one a
// factory makes (SetFprnM45Factory; the simulated register of sim/atol8 in tests and demo tools).
// Without a factory there is no control and the driver cannot be made.
#include <QObject>
#include <QString>

#include <functional>

namespace kel::pos {

// The edition of the control's type library a driver binds to.
enum class TFprnM45Edition {
    E812,   // classic and early online registers
    E816,   // fiscal data format 1.05: item signs, attributes read and composite attributes
};

class IFprnM45 {
public:
    virtual ~IFprnM45() = default;

    // ---- answers (read-only)
    int ResultCode = 0;
    QString ResultDescription;
    QString Version;
    int CheckState = 0;         // non-zero while a receipt is open
    int AdvancedMode = 0;
    int UModel = 0;
    QString UDescription;
    bool OutOfPaper = false;
    bool SessionOpened = false;
    int CharLineLength = 0;
    bool Is54FZ = false;        // an online register

    // ---- connection and mode
    QString Password;           // the register's two-digit access password
    bool DeviceEnabled = false;
    int Mode = 0;               // 0 idle, 1 receipts and cash, 2 text and X report, 3 Z report, 4 tables
    int Model = 0;

    // ---- date and time (GetStatus, GetRegister 45 and 51; SetTime takes the time)
    int Day = 0, Month = 0, Year = 0, Hour = 0, Minute = 0, Second = 0;

    // ---- rows, payments, documents
    QString Caption;            // a line to print; the value read by GetSettings
    double Summ = 0;            // roubles
    QString Name;
    double Price = 0;           // roubles
    double Quantity = 0;
    int Department = 0;
    int TypeClose = 0;          // 0 cash, 1 electronic, 2 from an advance
    QString SerialNumber;       // the register's; after register 47 the FN's
    int CheckNumber = 0;
    int Session = 0;
    int ReportType = 0;         // 1 Z, 2 X
    int CheckType = 0;          // 1 sale, 2 return, 7 correction of income, 9 correction of expense
    int TaxTypeNumber = 0;

    // ---- tables (GetSettings)
    int Table = 0, Row = 0, Field = 0, FieldType = 0;

    // ---- registers (GetRegister)
    int RegisterNumber = 0;
    int Count = 0;              // register 44
    int DocNumber = 0;          // registers 19 and 51
    int OFDLastError = 0;       // register 43
    QString ROMVersion;         // register 54
    QString FiscalSign;         // register 51

    // ---- text attributes
    int RecFontHeight = 0;
    bool FontBold = false;
    bool FontDblHeight = false;
    int TextWrap = 0;           // 2: the register wraps long texts

    // ---- tags
    QString AttrValue;
    int AttrNumber = 0;

    // ---- 8.16 edition
    int PaymentMode = 0;        // tag 1214
    int ItemType = 0;           // tag 1212
    int TaxMode = 0;
    double TaxSumm = 0;
    int CheckMode = 0;

    // ---- methods
    virtual int GetStatus() = 0;
    virtual int GetCurrentMode() = 0;
    virtual int SetMode() = 0;
    virtual int ResetMode() = 0;
    virtual int GetDeviceMetrics() = 0;
    virtual int NewDocument() = 0;
    virtual int OpenCheck() = 0;
    virtual int Registration() = 0;
    virtual int Return() = 0;
    virtual int Payment() = 0;
    virtual int CloseCheck() = 0;
    virtual int CancelCheck() = 0;
    virtual int CashIncome() = 0;
    virtual int CashOutcome() = 0;
    virtual int Report() = 0;
    virtual int GetRegister() = 0;
    virtual int GetSumm() = 0;
    virtual int SetTime() = 0;
    virtual int PrintString() = 0;
    virtual int PrintField() = 0;
    virtual int PrintFooter() = 0;
    virtual int PartialCut() = 0;
    virtual int OpenDrawer() = 0;
    virtual int WriteAttribute() = 0;
    virtual int GetSettings() = 0;
    // 8.16 edition
    virtual int BeginItem() = 0;
    virtual int EndItem() = 0;
    virtual int ReadAttribute() = 0;
    virtual int BeginComplexAttribute() = 0;
    virtual int EndComplexAttribute() = 0;
};

// The control made for a driver of that edition, owned by owner (freed with it). A failure
// (the control cannot be made) raises; the driver turns it into its creation error. With no
// factory set it raises EKkmVendorMissing.
using TFprnM45Factory = std::function<IFprnM45*(QObject* owner, TFprnM45Edition edition)>;
IFprnM45* CreateFprnM45(QObject* owner, TFprnM45Edition edition);
// Puts the control in place (tests, demo tools); an empty function takes it away.
void SetFprnM45Factory(TFprnM45Factory factory);

} // namespace kel::pos
