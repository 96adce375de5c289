#pragma once
// The Shtrih-M driver control as the Shtrih-M drivers use it: input properties set, a method
// called without arguments, output properties read. Every method returns its result code and
// leaves it in ResultCode with its text in ResultCodeDescription: 0 success, a negative code
// the register cannot be reached, 114 no paper. The three editions of the control share the
// property set; the older ones lack the FN and e-mail methods, which then answer an error code.
//   fr.TableNumber = 1;  fr.GetTableStruct();  fr.FieldNumber = 7;  fr.RowNumber = 1;
//   if (fr.ReadTable() == 0) cutKind = fr.ValueOfFieldInteger;
// The vendor's control exists only for Windows: the control behind the interface is the one a
// factory makes (SetDrvFRFactory; the simulated register of sim/strih in tests and demo tools).
// Without a factory there is no control and the driver cannot be made.
#include "money/Money.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTime>

#include <functional>

namespace kel::pos {

// The edition of the control a driver binds to.
enum class TDrvFREdition {
    FRK,      // the oldest: classic sale and return commands
    Online,   // 1.3: adds the buyer's e-mail and the OFD exchange state
    FFD105,   // the newest: FN shifts, operations with item signs, tags, correction receipts
};

class IDrvFR {
public:
    virtual ~IDrvFR() = default;

    // ---- result of the last call
    int ResultCode = 0;
    QString ResultCodeDescription;

    // ---- access
    int Password = 0;   // the register's two-digit access password, set before every Connect

    // ---- state (GetECRStatus fills all, GetShortECRStatus the modes)
    int ECRMode = 0;            // 2 shift open, 3 open over 24 hours, 4 closed, 8 document open ...
    int ECRAdvancedMode = 0;    // 0 ready, 1 and 2 no paper, 3 waiting for ContinuePrint ...
    QString ECRModeDescription;
    QString ECRAdvancedModeDescription;
    int OpenDocumentNumber = 0;
    QDate Date;                 // the register's date (also the first unsent document's, FNGetInfoExchangeStatus)
    QTime Time;                 // the register's time; the input of SetTime
    int SessionNumber = 0;
    QString SerialNumber;       // the register's; after FNGetSerial the FN's
    qint64 RegistrationNumber = 0;
    int OperatorNumber = 0;

    // ---- device data
    int UModel = 0;
    QString UDescription;
    int UMinorProtocolVersion = 0;
    int RegisterNumber = 0;
    int ContentsOfOperationRegister = 0;
    Money ContentsOfCashRegister;

    // ---- tables
    int TableNumber = 0;
    int FieldNumber = 0;
    int RowNumber = 0;
    int ValueOfFieldInteger = 0;
    QString ValueOfFieldString;
    // GetTableStruct fills TableName; GetFieldStruct the field's name, kind (FieldType true for
    // text), width in bytes and, for a number, its range.
    QString TableName;
    QString FieldName;
    bool FieldType = false;
    int FieldSize = 0;
    qint64 MINValueOfField = 0;
    qint64 MAXValueOfField = 0;

    // ---- printing
    QString StringForPrinting;
    bool UseJournalRibbon = false;
    bool UseReceiptRibbon = true;
    bool UseSlipDocument = false;
    int StringQuantity = 0;     // lines fed by FeedDocument
    bool CutType = false;       // CutCheck: true a partial cut
    int DrawerNumber = 0;
    QString DocumentName;       // PrintDocumentTitle
    int DocumentNumber = 0;     // PrintDocumentTitle's number; after FNCloseCheckEx the fiscal document's
    QString FiscalSignAsString; // after FNCloseCheckEx

    // ---- receipt rows and closing
    int CheckType = 0;          // FNOperation: 1 income, 2 return of income
    double Quantity = 0;
    Money Price;
    bool Summ1Enabled = false;
    bool TaxValueEnabled = false;
    int Department = 0;
    int Tax1 = 0;
    int Tax2 = 0;
    int Tax3 = 0;
    int Tax4 = 0;
    int PaymentTypeSign = 0;    // tag 1214
    int PaymentItemSign = 0;    // tag 1212
    Money Summ1, Summ2, Summ3, Summ4, Summ5, Summ6, Summ7, Summ8;
    Money Summ9, Summ10, Summ11, Summ12, Summ13, Summ14, Summ15, Summ16;
    Money TaxValue1, TaxValue2, TaxValue3, TaxValue4, TaxValue5, TaxValue6;
    Money RoundingSumm;
    int TaxType = 0;            // the receipt's tax system (bits of the tax-system codes)
    double DiscountOnCheck = 0; // CloseCheck: percent
    QString CustomerEmail;

    // ---- tags
    // Raw bytes of a composite tag for FNSendTLVOperation. Kept as bytes, not as text in the
    // workstation's code page: cp1251 has no character for 0x98, so a GTIN holding that byte
    // could not pass through a text property.
    QByteArray TLVData;
    int TagNumber = 0;
    int TagType = 0;            // 6 date and time, 7 text
    QString TagValueStr;
    QDateTime TagValueDateTime;
    int TagID = 0;              // FNBeginSTLVTag gives it, FNAddTag and FNSendSTLVTag take it

    // ---- correction receipts
    int CorrectionType = 0;
    int CalculationSign = 0;

    // ---- OFD exchange (FNGetInfoExchangeStatus; Date and Time hold the first unsent document's)
    int MessageCount = 0;
    int InfoExchangeStatus = 0;

    // ---- methods
    virtual int Connect() = 0;
    virtual int ShowProperties() = 0;
    virtual int GetECRStatus() = 0;
    virtual int GetShortECRStatus() = 0;
    virtual int GetDeviceMetrics() = 0;
    virtual int GetOperationReg() = 0;
    virtual int GetCashReg() = 0;
    virtual int GetTableStruct() = 0;
    virtual int GetFieldStruct() = 0;
    virtual int ReadTable() = 0;
    virtual int WriteTable() = 0;
    virtual int ContinuePrint() = 0;
    virtual int ConfirmDate() = 0;
    virtual int InterruptTest() = 0;
    virtual int CancelCheck() = 0;
    virtual int SetTime() = 0;
    virtual int PrintString() = 0;
    virtual int PrintWideString() = 0;
    virtual int FeedDocument() = 0;
    virtual int CutCheck() = 0;
    virtual int OpenDrawer() = 0;
    virtual int PrintDocumentTitle() = 0;
    virtual int PrintReportWithoutCleaning() = 0;   // X report
    virtual int PrintReportWithCleaning() = 0;      // Z report
    virtual int CashIncome() = 0;
    virtual int CashOutcome() = 0;
    // classic receipt commands
    virtual int Sale() = 0;
    virtual int ReturnSale() = 0;
    virtual int Discount() = 0;
    virtual int CloseCheck() = 0;
    // 1.3 edition
    virtual int FNSendCustomerEmail() = 0;
    virtual int FNGetInfoExchangeStatus() = 0;
    // newest edition
    virtual int FNGetSerial() = 0;
    virtual int FNBeginOpenSession() = 0;
    virtual int FNOpenSession() = 0;
    virtual int FNBeginCloseSession() = 0;
    virtual int FNCloseSession() = 0;
    virtual int FNCancelDocument() = 0;
    virtual int FNOperation() = 0;
    virtual int FNSendTLVOperation() = 0;
    virtual int FNSendTagOperation() = 0;
    virtual int FNBeginSTLVTag() = 0;
    virtual int FNAddTag() = 0;
    virtual int FNSendSTLVTag() = 0;
    virtual int FNSendTag() = 0;
    virtual int FNCloseCheckEx() = 0;
    virtual int FNBeginCorrectionReceipt() = 0;
    virtual int FNBuildCorrectionReceipt2() = 0;
};

// The control made for a driver of that edition, owned by owner (freed with it). A failure
// (the control cannot be made) raises; the driver turns it into its creation error. With no
// factory set it raises EKkmVendorMissing.
using TDrvFRFactory = std::function<IDrvFR*(QObject* owner, TDrvFREdition edition)>;
IDrvFR* CreateDrvFR(QObject* owner, TDrvFREdition edition);
// Puts the control in place (tests, demo tools); an empty function takes it away.
void SetDrvFRFactory(TDrvFRFactory factory);

} // namespace kel::pos
