#pragma once
// The ATOL driver 10 component as the ATOL 10 drivers use it: parameters set before the
// operation that uses them, answers read after it, every operation returning 0 or more for
// success and a negative number for failure (errorCode and errorDescription then say why).
// Every LIBFPTR_ name is a read-only property of the component, read at each use.
//   fptr.setParam(fptr.LIBFPTR_PARAM_DATA_TYPE(), fptr.LIBFPTR_DT_STATUS());
//   if (fptr.queryData() < 0) throw ...;  QString model = fptr.getParamStr(fptr.LIBFPTR_PARAM_MODEL_NAME());
// The vendor's component exists only for Windows: the component behind the interface is the
// one a factory makes (SetFptrFactory; the simulated register of sim/atol10 in tests and demo
// tools). Without a factory there is no component and the driver cannot be made.
#include "money/Money.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>

// The component's constants the drivers read, by group.
#define KEL_LIBFPTR_CONSTANTS(X)                                                                   \
    X(LIBFPTR_DT_STATUS) X(LIBFPTR_DT_SHORT_STATUS) X(LIBFPTR_DT_RECEIPT_STATE)                     \
    X(LIBFPTR_DT_SHIFT_STATE) X(LIBFPTR_DT_CASH_SUM) X(LIBFPTR_DT_SHIFT_TOTALS)                     \
    X(LIBFPTR_DT_PAYMENT_SUM) X(LIBFPTR_DT_REVENUE) X(LIBFPTR_DT_DATE_TIME)                         \
    X(LIBFPTR_FNDT_TAG_VALUE) X(LIBFPTR_FNDT_FN_INFO) X(LIBFPTR_FNDT_LAST_RECEIPT)                  \
    X(LIBFPTR_FNDT_OFD_EXCHANGE_STATUS) X(LIBFPTR_FNDT_ERRORS)                                      \
    X(LIBFPTR_RT_CLOSED) X(LIBFPTR_RT_SELL) X(LIBFPTR_RT_SELL_RETURN) X(LIBFPTR_RT_SELL_CORRECTION)  \
    X(LIBFPTR_RT_SELL_RETURN_CORRECTION) X(LIBFPTR_RT_CLOSE_SHIFT) X(LIBFPTR_RT_X)                  \
    X(LIBFPTR_PT_CASH) X(LIBFPTR_PT_ELECTRONICALLY) X(LIBFPTR_PT_PREPAID)                           \
    X(LIBFPTR_TAX_VAT10) X(LIBFPTR_TAX_VAT20) X(LIBFPTR_TAX_VAT120) X(LIBFPTR_TAX_VAT0)             \
    X(LIBFPTR_TAX_NO)                                                                              \
    X(LIBFPTR_SS_CLOSED) X(LIBFPTR_SS_OPENED) X(LIBFPTR_SS_EXPIRED)                                \
    X(LIBFPTR_PARAM_DATA_TYPE) X(LIBFPTR_PARAM_FN_DATA_TYPE) X(LIBFPTR_PARAM_MODEL)                 \
    X(LIBFPTR_PARAM_MODEL_NAME) X(LIBFPTR_PARAM_SERIAL_NUMBER) X(LIBFPTR_PARAM_UNIT_VERSION)        \
    X(LIBFPTR_PARAM_RECEIPT_LINE_LENGTH) X(LIBFPTR_PARAM_RECEIPT_PAPER_PRESENT)                     \
    X(LIBFPTR_PARAM_RECEIPT_TYPE) X(LIBFPTR_PARAM_TAG_NUMBER) X(LIBFPTR_PARAM_TAG_VALUE)            \
    X(LIBFPTR_PARAM_SHIFT_STATE) X(LIBFPTR_PARAM_SHIFT_NUMBER) X(LIBFPTR_PARAM_RECEIPT_NUMBER)      \
    X(LIBFPTR_PARAM_DATE_TIME) X(LIBFPTR_PARAM_SUM) X(LIBFPTR_PARAM_PAYMENT_TYPE)                   \
    X(LIBFPTR_PARAM_PAYMENT_SUM) X(LIBFPTR_PARAM_COMMODITY_NAME) X(LIBFPTR_PARAM_PRICE)             \
    X(LIBFPTR_PARAM_QUANTITY) X(LIBFPTR_PARAM_POSITION_SUM) X(LIBFPTR_PARAM_TAX_TYPE)               \
    X(LIBFPTR_PARAM_TAX_SUM) X(LIBFPTR_PARAM_TAX_MODE) X(LIBFPTR_PARAM_INFO_DISCOUNT_SUM)           \
    X(LIBFPTR_PARAM_DOCUMENT_CLOSED) X(LIBFPTR_PARAM_DOCUMENT_PRINTED)                              \
    X(LIBFPTR_PARAM_DOCUMENT_NUMBER) X(LIBFPTR_PARAM_FISCAL_SIGN) X(LIBFPTR_PARAM_REPORT_TYPE)      \
    X(LIBFPTR_PARAM_DOCUMENTS_COUNT) X(LIBFPTR_PARAM_NETWORK_ERROR) X(LIBFPTR_PARAM_OFD_ERROR)      \
    X(LIBFPTR_PARAM_FN_ERROR) X(LIBFPTR_PARAM_NETWORK_ERROR_TEXT) X(LIBFPTR_PARAM_OFD_ERROR_TEXT)   \
    X(LIBFPTR_PARAM_FN_ERROR_TEXT) X(LIBFPTR_PARAM_FONT_DOUBLE_WIDTH)                               \
    X(LIBFPTR_PARAM_FONT_DOUBLE_HEIGHT) X(LIBFPTR_PARAM_TEXT_WRAP)                                  \
    X(LIBFPTR_PARAM_STORE_IN_JOURNAL) X(LIBFPTR_PARAM_TEXT)                                         \
    X(LIBFPTR_FFD_1_0_5) X(LIBFPTR_TM_POSITION) X(LIBFPTR_TW_CHARS) X(LIBFPTR_GUI_PARENT_NATIVE)    \
    X(LIBFPTR_ERROR_NO_PAPER)

namespace kel::pos {

class IFptr {
public:
    virtual ~IFptr() = default;

#define KEL_LIBFPTR_DECLARE(name) virtual int name() const = 0;
    KEL_LIBFPTR_CONSTANTS(KEL_LIBFPTR_DECLARE)
#undef KEL_LIBFPTR_DECLARE

    // After a failed operation.
    virtual int errorCode() = 0;
    virtual QString errorDescription() = 0;

    // A parameter identifier is a LIBFPTR_PARAM_ constant or a fiscal-data tag number. Money and
    // quantities go as currency (four decimals), tag 1162 as bytes.
    virtual void setParam(int paramId, int value) = 0;
    virtual void setParam(int paramId, bool value) = 0;
    virtual void setParam(int paramId, Money value) = 0;
    virtual void setParam(int paramId, const QDateTime& value) = 0;
    virtual void setParam(int paramId, const QString& value) = 0;
    virtual void setParam(int paramId, const QByteArray& value) = 0;
    virtual void setNonPrintableParam(int paramId, const QString& value) = 0;
    virtual void setParamStrHex(int paramId, const QString& hex) = 0;
    virtual void setNonPrintableParamStrHex(int paramId, const QString& hex) = 0;

    virtual int getParamInt(int paramId) = 0;
    virtual bool getParamBool(int paramId) = 0;
    virtual double getParamDouble(int paramId) = 0;   // money in roubles
    virtual QString getParamStr(int paramId) = 0;
    virtual QString getParamString(int paramId) = 0;
    virtual QDateTime getParamDateTime(int paramId) = 0;

    // The connection settings as one text.
    virtual QString version() = 0;
    virtual QString getSettings() = 0;
    virtual int setSettings(const QString& settings) = 0;
    // The component's settings dialog; 0 when accepted (the choice is applied).
    virtual int showProperties(int parentType, void* parent) = 0;
    virtual int open() = 0;
    virtual int close() = 0;

    virtual int queryData() = 0;
    virtual int fnQueryData() = 0;
    virtual int utilFormTlv() = 0;   // LIBFPTR_PARAM_TAG_VALUE: the composite as hex text
    virtual int operatorLogin() = 0;
    virtual int openReceipt() = 0;
    virtual int registration() = 0;
    virtual int payment() = 0;
    virtual int receiptTotal() = 0;
    virtual int receiptTax() = 0;
    virtual int closeReceipt() = 0;
    virtual int cancelReceipt() = 0;
    virtual int checkDocumentClosed() = 0;
    virtual int continuePrint() = 0;
    virtual int report() = 0;
    virtual int printText() = 0;
    virtual int beginNonfiscalDocument() = 0;
    virtual int endNonfiscalDocument() = 0;
    virtual int cashIncome() = 0;
    virtual int cashOutcome() = 0;
    virtual int openDrawer() = 0;
    virtual int writeDateTime() = 0;
};

// The component made for a driver, owned by it (freed with it). A failure raises; with no
// factory set it raises EKkmVendorMissing.
using TFptrFactory = std::function<IFptr*(QObject* owner)>;
IFptr* CreateFptr(QObject* owner);
// Puts the component in place (tests, demo tools); an empty function takes it away.
void SetFptrFactory(TFptrFactory factory);

} // namespace kel::pos
