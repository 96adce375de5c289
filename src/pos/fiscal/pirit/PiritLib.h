#pragma once
// The Pirit printer maker's native library as the Pirit driver uses it: TPiritLib loads it from
// one configured folder (never the system's search path) under the trust rule, binds its 31
// exports by name, hands texts over in the printer's code page (cp866; a few in cp1251), money as
// kopecks or floating roubles, parses the reply records and keeps the last result code. No
// wrapper raises on a nonzero code: the driver decides.
//   TPiritLib lib(folder);  if (lib.OpenPort("/dev/ttyS0", 57600) != 0) ... lib.ErrorMessage(lib.LastResult());
//   QVariantList v;  lib.GetKKMInfo(1, v);  QString serial = v.value(0).toString();
// PiritAbi below is the library's side of the boundary; the tests' simulated printer exports
// the same functions.
#include "money/Money.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <QVariant>
#include <QVariantList>

#include <cstdint>

namespace kel::pos {

// ---- the library's records and exports (C calling convention, natural alignment)
namespace PiritAbi {

// The reply record every query export returns by value: 264 bytes.
struct TMData {
    std::int32_t errCode;
    char data[256];            // text in cp866, zero-terminated when shorter
    std::int32_t dataLength;   // meaningful bytes of data
};
static_assert(sizeof(TMData) == 264);

struct TPLDate {
    std::int32_t year;   // four digits
    std::uint8_t month;
    std::uint8_t day;
};
struct TPLTime {
    std::uint8_t hours;
    std::uint8_t minutes;
    std::uint8_t seconds;
};

// Field separator of reply texts.
inline constexpr char16_t FieldSeparator = 0x1C;

extern "C" {
using openPort_t = int (*)(const char* fileName, int speed);
using closePort_t = int (*)();
using getStatusFlags_t = int (*)(std::int32_t* fatalStatus, std::int32_t* currentFlagsStatus, std::int32_t* documentStatus);
using libGetCountersAndRegisters_t = TMData (*)(std::uint8_t numRequest);
using libGetKKTInfo_t = TMData (*)(std::uint8_t numRequest);
using libGetInfoFromECT_t = TMData (*)(std::uint8_t numRequest, int param1, int param2);
using libFormatMessage_t = int (*)(int errorCode, char* buffer, int bufferSize);
using libGetExErrorInfo_t = TMData (*)(std::uint8_t numRequest);
using libGetPrinterStatus_t = TMData (*)();
using commandStart_t = int (*)();
using libGetPiritDateTime_t = TMData (*)();
using libSetPiritDateTime_t = int (*)(TPLDate date, TPLTime time);
using libPrintZReport_t = int (*)(const char* userName, int options);
using libPrintXReport_t = int (*)(const char* userName);
using libOpenDocumentEx_t = int (*)(std::uint8_t docType, std::uint8_t depNum, const char* userName, int docNum, std::uint8_t taxSystem);
using libCloseDocument_t = TMData (*)(int cutType);
using libCloseDocumentEx_t = TMData (*)(int cutType, const char* userTagName, const char* userTagData);
using libCancelDocument_t = int (*)();
using libCutDocument_t = int (*)();
using libPrintString_t = int (*)(const char* text, std::uint8_t attr);
using libPrintRequsit_t = int (*)(std::uint8_t reqId, std::uint8_t attr, const char* s1, const char* s2, const char* s3, const char* s4);
using libAddPositionEx_t = int (*)(const char* goodName, const char* barcode, double quantity, double price,
    std::uint8_t taxNumber, int numGoodsPos, std::uint8_t numDepart, std::uint8_t coefType, const char* coefName,
    double coefValue);
using libAddPositionLarge_t = int (*)(const char* goodName, const char* barcode, double quantity, double price,
    std::uint8_t taxNumber, int zero1, int zero2, int zero3, int zero4, int zero5, int paymentMode, int itemType);
using libAddPayment_t = int (*)(std::uint8_t paymentType, std::int64_t sumKopecks, const char* info);
using libCashInOut_t = int (*)(const char* info, std::int64_t sumKopecks);
using libPrintRequsitOFD_t = int (*)(int tagId, std::uint8_t attr, const char* tagName, const char* value);
using libOpenCashDrawer_t = int (*)(int pulseDuration);
using libSetBuyerAddress_t = int (*)(const char* address);
using libCleanBuyerAddress_t = int (*)();
using libDoCheckCorrectionEx_t = int (*)(const char* userName, double cash, double cashless, double sum1,
    double sum2, double sum3, std::uint8_t correctionFlags, TPLDate* docDate, const char* docNumber,
    const char* correctionName, double sum_18, double sum_10, double sum_0, double sum_WT, double sum_18_118,
    double sum_10_110);
using libSetExtraRequisite_t = int (*)(const char* nomenclatureCode, const char* extReq, const char* empty1,
    int zero, const char* e1, const char* e2, const char* e3, const char* e4, const char* e5, const char* e6,
    const char* e7, const char* e8, const char* e9, const char* e10);
}

} // namespace PiritAbi

// The library's file name in a folder: "PiritLib" with the platform's suffix.
QString PiritLibFileName();

// The result of closing a document as the binding reports it.
struct TDocOut {
    int Num = 0;
    QString FiskNum;
    QString FiskSign;
    QDateTime FiskDate;   // never filled by the binding
};

// ---- reply parsing
struct TMDataHelper {
    // The reply's text: data up to the first zero byte when dataLength > 0, cp866, without its
    // first 6 characters; empty for dataLength <= 0.
    static QString DataStr(const PiritAbi::TMData& Data);
};
// Field Index (from 1) of a reply text: separators at the start are skipped and a run of them
// counts as one; empty beyond the last field.
QString ReplyField(const QString& Data, int Index);
// One value per letter of Types from field StartIndex on: "c" money (Money), "d" date DDMMYY
// (QDate, null when short or bad), "t" time HHMMSS (QTime, invalid when short or bad), "i"
// integer, any other letter the text.
QVariantList ParseData(const QString& Data, const QString& Types, int StartIndex);
QDate Str2Date(const QString& S);
QTime Str2Time(const QString& S);
Money Str2CurrDef(const QString& S, Money Def);
QString Curr2Str(Money Value);
// The leading run of digits after First in Str (trimmed); empty when First is missing.
QString ExtractNum(const QString& Str, const QString& First);

class TPiritLib {
public:
    // Loads <Folder>/PiritLibFileName() (that file only: no search path, no other name; an empty
    // or relative Folder counts from the program's folder, not the current one), when it and the
    // libraries it needs pass the trust rule (OpenTrustedLibrary), and binds every export. A
    // failure raises Exception "Ошибка загрузки <file> : <why>" (the refusal, the system's
    // message, or "нет функции <export>") and leaves nothing loaded.
    explicit TPiritLib(const QString& Folder);
    ~TPiritLib();
    TPiritLib(const TPiritLib&) = delete;
    TPiritLib& operator=(const TPiritLib&) = delete;

    int LastResult() const { return FLastResult; }

    int OpenPort(const QString& FileName, int Speed);
    int ClosePort();
    int GetStatusFlags(int& fatalStatus, int& currentFlagsStatus, int& documentStatus);
    int GetDocStatus(int& docStatus);
    int GetRegisters(int numRequest, QVariantList& Values);
    int GetKKMInfo(int numRequest, QVariantList& Values);
    int GetFNInfo(int numRequest, QVariantList& Values);
    // The library's text for a code (its own Windows text, cp1251); empty when it has none.
    QString ErrorMessage(int errorCode);
    int GetExErrorInfo();
    int GetPrinterStatus(int& PrinterStatus);
    int CommandStart();
    int GetDateTime(QDateTime& KkmDT);
    int SetDateTime(const QDateTime& dt);
    int PrintZReport(const QString& UserName, bool IsShort);
    int PrintXReport(const QString& UserName);
    int OpenDocument(int DocType, int DepNum, const QString& UserName, int taxSystem);
    int CloseDocument(TDocOut& Doc);
    int CloseDocumentEx(TDocOut& Doc, const QString& userTagName, const QString& userTagData);
    int CancelDocument();
    int CutDocument();
    int PrintString(const QString& str, int attr);
    int PrintRequsit(int ReqID, int attr, const QString& str1, const QString& str2, const QString& str3,
        const QString& str4);
    int AddPosition(const QString& GoodName, const QString& BarCode, Money Quantity, Money Price, int taxNumber,
        int PaymentMode, int ItemType);
    int AddPayment(int PaymentType, Money Sum, const QString& info);
    int CashInOut(const QString& info, Money Sum);
    int PrintTagOFD(int TagID, const QVariant& TagValue, int NoPrint, const QString& TagName);
    int OpenCashDrawer(int pulseDuration);
    int SetBuyerAddress(const QString& addr);
    void ClearBuyerAddress();
    int CheckCorrection(const QString& UserName, Money cash, Money cashless, Money sum1, Money sum2, Money sum3,
        int correctionFlags, const QDate& docDate, const QString& docNumber, const QString& correctionName,
        Money sum_18, Money sum_10, Money sum_0, Money sum_WT, Money sum_18_118, Money sum_10_110);
    int SetExtraRequisite(const QString& nomenclatureCode, const QString& extReq);

private:
    void* FLib = nullptr;   // dlopen's handle
    int FLastResult = 0;
    PiritAbi::openPort_t FOpenPort = nullptr;
    PiritAbi::closePort_t FClosePort = nullptr;
    PiritAbi::getStatusFlags_t FGetStatusFlags = nullptr;
    PiritAbi::libGetCountersAndRegisters_t FGetCountersAndRegisters = nullptr;
    PiritAbi::libGetKKTInfo_t FGetKKTInfo = nullptr;
    PiritAbi::libGetInfoFromECT_t FGetInfoFromECT = nullptr;
    PiritAbi::libFormatMessage_t FFormatMessage = nullptr;
    PiritAbi::libGetExErrorInfo_t FGetExErrorInfo = nullptr;
    PiritAbi::libGetPrinterStatus_t FGetPrinterStatus = nullptr;
    PiritAbi::commandStart_t FCommandStart = nullptr;
    PiritAbi::libGetPiritDateTime_t FGetPiritDateTime = nullptr;
    PiritAbi::libSetPiritDateTime_t FSetPiritDateTime = nullptr;
    PiritAbi::libPrintZReport_t FPrintZReport = nullptr;
    PiritAbi::libPrintXReport_t FPrintXReport = nullptr;
    PiritAbi::libOpenDocumentEx_t FOpenDocumentEx = nullptr;
    PiritAbi::libCloseDocument_t FCloseDocument = nullptr;
    PiritAbi::libCloseDocumentEx_t FCloseDocumentEx = nullptr;
    PiritAbi::libCancelDocument_t FCancelDocument = nullptr;
    PiritAbi::libCutDocument_t FCutDocument = nullptr;
    PiritAbi::libPrintString_t FPrintString = nullptr;
    PiritAbi::libPrintRequsit_t FPrintRequsit = nullptr;
    PiritAbi::libAddPositionEx_t FAddPositionEx = nullptr;
    PiritAbi::libAddPositionLarge_t FAddPositionLarge = nullptr;
    PiritAbi::libAddPayment_t FAddPayment = nullptr;
    PiritAbi::libCashInOut_t FCashInOut = nullptr;
    PiritAbi::libPrintRequsitOFD_t FPrintRequsitOFD = nullptr;
    PiritAbi::libOpenCashDrawer_t FOpenCashDrawer = nullptr;
    PiritAbi::libSetBuyerAddress_t FSetBuyerAddress = nullptr;
    PiritAbi::libCleanBuyerAddress_t FCleanBuyerAddress = nullptr;
    PiritAbi::libDoCheckCorrectionEx_t FDoCheckCorrectionEx = nullptr;
    PiritAbi::libSetExtraRequisite_t FSetExtraRequisite = nullptr;
};

} // namespace kel::pos
