#pragma once
// The ATOL driver 10 component as the ATOL 10 drivers use it: parameters set before the
// operation that uses them, answers read after it, every operation returning 0 or more for
// success and a negative number for failure (errorCode and errorDescription then say why).
// Every LIBFPTR_ name is a read-only property of the component, read at each use.
//   fptr.setParam(fptr.LIBFPTR_PARAM_DATA_TYPE(), fptr.LIBFPTR_DT_STATUS());
//   if (fptr.queryData() < 0) throw ...;  QString model = fptr.getParamStr(fptr.LIBFPTR_PARAM_MODEL_NAME());
// The component is the vendor's Linux library libfptr10.so, loaded at run time (FptrLib.h), unless a
// factory is set (SetFptrFactory: the simulated register of sim/atol10 in tests and demo tools).
#include "money/Money.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>

// The component's constants the drivers read, by group, with the values of the vendor's published
// C interface (libfptr10): this table is the only place they are written. The loader passes them
// to the vendor's library as they are; the simulated register takes the same values.
//   LIBFPTR_PARAM_ identifiers count from 65536, above every fiscal-data tag number.
#define KEL_LIBFPTR_CONSTANTS(X)                                                                   \
    X(LIBFPTR_DT_STATUS, 0) X(LIBFPTR_DT_CASH_SUM, 1) X(LIBFPTR_DT_PAYMENT_SUM, 7)                 \
    X(LIBFPTR_DT_REVENUE, 12) X(LIBFPTR_DT_DATE_TIME, 13) X(LIBFPTR_DT_SHIFT_STATE, 14)             \
    X(LIBFPTR_DT_RECEIPT_STATE, 15) X(LIBFPTR_DT_SHORT_STATUS, 41) X(LIBFPTR_DT_SHIFT_TOTALS, 45)   \
    X(LIBFPTR_FNDT_TAG_VALUE, 0) X(LIBFPTR_FNDT_OFD_EXCHANGE_STATUS, 1) X(LIBFPTR_FNDT_FN_INFO, 2)  \
    X(LIBFPTR_FNDT_LAST_RECEIPT, 4) X(LIBFPTR_FNDT_ERRORS, 11)                                      \
    X(LIBFPTR_RT_CLOSED, 0) X(LIBFPTR_RT_SELL, 1) X(LIBFPTR_RT_SELL_RETURN, 2)                      \
    X(LIBFPTR_RT_SELL_CORRECTION, 7) X(LIBFPTR_RT_SELL_RETURN_CORRECTION, 8)                       \
    X(LIBFPTR_RT_CLOSE_SHIFT, 0) X(LIBFPTR_RT_X, 1)                                                \
    X(LIBFPTR_PT_CASH, 0) X(LIBFPTR_PT_ELECTRONICALLY, 1) X(LIBFPTR_PT_PREPAID, 2)                  \
    X(LIBFPTR_TAX_VAT10, 2) X(LIBFPTR_TAX_VAT0, 5) X(LIBFPTR_TAX_NO, 6) X(LIBFPTR_TAX_VAT20, 7)     \
    X(LIBFPTR_TAX_VAT120, 8)                                                                       \
    X(LIBFPTR_SS_CLOSED, 0) X(LIBFPTR_SS_OPENED, 1) X(LIBFPTR_SS_EXPIRED, 2)                       \
    X(LIBFPTR_PARAM_TEXT, 65536) X(LIBFPTR_PARAM_TEXT_WRAP, 65537)                                 \
    X(LIBFPTR_PARAM_FONT_DOUBLE_WIDTH, 65540) X(LIBFPTR_PARAM_FONT_DOUBLE_HEIGHT, 65541)            \
    X(LIBFPTR_PARAM_MODEL, 65544) X(LIBFPTR_PARAM_RECEIPT_TYPE, 65545)                             \
    X(LIBFPTR_PARAM_REPORT_TYPE, 65546) X(LIBFPTR_PARAM_SERIAL_NUMBER, 65559)                      \
    X(LIBFPTR_PARAM_INFO_DISCOUNT_SUM, 65562) X(LIBFPTR_PARAM_PAYMENT_TYPE, 65564)                 \
    X(LIBFPTR_PARAM_PAYMENT_SUM, 65565) X(LIBFPTR_PARAM_TAX_TYPE, 65569)                           \
    X(LIBFPTR_PARAM_TAX_SUM, 65570) X(LIBFPTR_PARAM_TAX_MODE, 65571)                               \
    X(LIBFPTR_PARAM_DATA_TYPE, 65587) X(LIBFPTR_PARAM_DATE_TIME, 65590)                            \
    X(LIBFPTR_PARAM_SHIFT_STATE, 65592) X(LIBFPTR_PARAM_RECEIPT_PAPER_PRESENT, 65594)              \
    X(LIBFPTR_PARAM_RECEIPT_NUMBER, 65597) X(LIBFPTR_PARAM_DOCUMENT_NUMBER, 65598)                 \
    X(LIBFPTR_PARAM_SHIFT_NUMBER, 65599) X(LIBFPTR_PARAM_RECEIPT_LINE_LENGTH, 65601)               \
    X(LIBFPTR_PARAM_MODEL_NAME, 65603) X(LIBFPTR_PARAM_UNIT_VERSION, 65604)                        \
    X(LIBFPTR_PARAM_SUM, 65613) X(LIBFPTR_PARAM_FN_DATA_TYPE, 65622)                               \
    X(LIBFPTR_PARAM_TAG_NUMBER, 65623) X(LIBFPTR_PARAM_TAG_VALUE, 65624)                           \
    X(LIBFPTR_PARAM_DOCUMENTS_COUNT, 65625) X(LIBFPTR_PARAM_FISCAL_SIGN, 65626)                    \
    X(LIBFPTR_PARAM_COMMODITY_NAME, 65631) X(LIBFPTR_PARAM_PRICE, 65632)                           \
    X(LIBFPTR_PARAM_QUANTITY, 65633) X(LIBFPTR_PARAM_POSITION_SUM, 65634)                          \
    X(LIBFPTR_PARAM_DOCUMENT_CLOSED, 65644) X(LIBFPTR_PARAM_NETWORK_ERROR, 65663)                  \
    X(LIBFPTR_PARAM_OFD_ERROR, 65664) X(LIBFPTR_PARAM_FN_ERROR, 65665)                             \
    X(LIBFPTR_PARAM_NETWORK_ERROR_TEXT, 65698) X(LIBFPTR_PARAM_FN_ERROR_TEXT, 65699)                \
    X(LIBFPTR_PARAM_OFD_ERROR_TEXT, 65700) X(LIBFPTR_PARAM_DOCUMENT_PRINTED, 65709)                \
    X(LIBFPTR_PARAM_STORE_IN_JOURNAL, 65735)                                                       \
    X(LIBFPTR_FFD_1_0_5, 105) X(LIBFPTR_TM_POSITION, 0) X(LIBFPTR_TW_CHARS, 2)                      \
    X(LIBFPTR_GUI_PARENT_NATIVE, 0) X(LIBFPTR_ERROR_NO_PAPER, 44)

namespace kel::pos {

class IFptr {
public:
    virtual ~IFptr() = default;

#define KEL_LIBFPTR_DECLARE(name, value) virtual int name() const = 0;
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
    // False where the component has no settings dialog (showProperties then always fails).
    virtual bool hasProperties() const { return true; }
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

// The component made for a driver, owned by it (freed with it). A failure raises. With no factory
// set it is the vendor's library (LoadFptrLib); a library that is not there or lacks a function
// raises EKkmVendorMissing.
using TFptrFactory = std::function<IFptr*(QObject* owner)>;
IFptr* CreateFptr(QObject* owner);
// Puts the component in place (tests, demo tools); an empty function takes it away.
void SetFptrFactory(TFptrFactory factory);

} // namespace kel::pos
