// The simulated register's second face: the vendor's C functions of libfptr10.so over the
// simulated component of the process that loads it (TFptrSim, with its transcript, clock, settings
// and register file), so the drivers reach the same register through the loader and the library
// boundary. The library holds no simulator of its own: the test program that loads it exports its
// symbols. Built twice more for tests, each lacking one function (FPTRSIM_LACKING_*).
#include "FptrSim.h"

#include <QByteArray>
#include <QDateTime>

#include <algorithm>
#include <cwchar>
#include <string>

// C linkage keeps each name exactly as written, so a loader can look it up by its text. Default
// visibility keeps the symbol exported even where the build hides the others.
#define FPTRSIM_EXPORT extern "C" __attribute__((visibility("default")))

using kel::Money;
using kel::pos::atol10sim::TFptrSim;

namespace {

// The handle must be the very TFptrSim pointer that libfptr_create stored. TFptrSim has two bases,
// so casting the void pointer to QObject or IFptr instead could give a wrong address.
TFptrSim* Sim(void* handle) { return static_cast<TFptrSim*>(handle); }

// Copies a text with its terminating zero as far as size allows; the size it needs.
int PutText(const QString& text, wchar_t* out, int size)
{
    const std::wstring w = text.toStdWString();
    // The terminating zero is counted, so a text of five characters needs 6. A result above size
    // tells the caller that the copy was cut and how large a buffer to bring.
    const int need = int(w.size()) + 1;
    if (out && size > 0) {
        // One place is kept for the zero. Five characters into a buffer of 4 give n = min(5, 3) =
        // 3, and the zero goes to out[3].
        const int n = std::min(need - 1, size - 1);
        std::wmemcpy(out, w.data(), std::size_t(n));
        out[n] = L'\0';
    }
    return need;
}

QString Text(const wchar_t* s) { return s ? QString::fromWCharArray(s) : QString(); }

QByteArray Bytes(const unsigned char* value, int size)
{
    // The length comes from size and not from a terminator, so zero bytes inside the value are
    // kept. A null pointer or a size of zero or less gives an empty array.
    return value && size > 0 ? QByteArray(reinterpret_cast<const char*>(value), size) : QByteArray();
}

} // namespace

// The caller owns the component from here until it passes the same handle to libfptr_destroy.
FPTRSIM_EXPORT int libfptr_create(void** handle)
{
    *handle = new TFptrSim();
    return 0;
}

FPTRSIM_EXPORT void libfptr_destroy(void** handle)
{
    // Deleting null does nothing and the handle is nulled afterwards, so destroying the same
    // handle twice does no harm.
    delete Sim(*handle);
    *handle = nullptr;
}

FPTRSIM_EXPORT const char* libfptr_get_version_string()
{
    // Static, because the caller gets a bare pointer into these bytes after the function has
    // returned. The next call assigns them anew, so the text has to be read or copied before that.
    static QByteArray version;
    version = TFptrSim::Version().toUtf8();
    return version.constData();
}

FPTRSIM_EXPORT void libfptr_set_param_bool(void* h, int paramId, int value) { Sim(h)->setParam(paramId, value != 0); }
// The cast picks the int overload, as an unsigned argument would be ambiguous between int and
// bool. A value above the int range arrives negative.
FPTRSIM_EXPORT void libfptr_set_param_int(void* h, int paramId, unsigned int value) { Sim(h)->setParam(paramId, int(value)); }
FPTRSIM_EXPORT void libfptr_set_param_double(void* h, int paramId, double value)
{
    // Fractional values enter the component as Money, which has its own setParam overload, while
    // double has none.
    Sim(h)->setParam(paramId, Money::fromDouble(value));
}
FPTRSIM_EXPORT void libfptr_set_param_str(void* h, int paramId, const wchar_t* value) { Sim(h)->setParam(paramId, Text(value)); }

FPTRSIM_EXPORT void libfptr_set_param_datetime(void* h, int paramId, int year, int month, int day, int hour, int minute,
                                               int second)
{
    // Parts that form no real date, such as month 13 or all zeros, reach the component as an
    // invalid QDateTime.
    Sim(h)->setParam(paramId, QDateTime(QDate(year, month, day), QTime(hour, minute, second)));
}

FPTRSIM_EXPORT void libfptr_set_param_bytearray(void* h, int paramId, const unsigned char* value, int size)
{
    Sim(h)->setParam(paramId, Bytes(value, size));
}

FPTRSIM_EXPORT void libfptr_set_non_printable_param_str(void* h, int paramId, const wchar_t* value)
{
    Sim(h)->setNonPrintableParam(paramId, Text(value));
}

FPTRSIM_EXPORT void libfptr_set_non_printable_param_bytearray(void* h, int paramId, const unsigned char* value, int size)
{
    // The component takes these bytes as upper-case hexadecimal text: the two bytes 4 and 78
    // become "044E".
    Sim(h)->setNonPrintableParamStrHex(paramId, QString::fromLatin1(Bytes(value, size).toHex().toUpper()));
}

FPTRSIM_EXPORT int libfptr_get_param_bool(void* h, int paramId) { return Sim(h)->getParamBool(paramId) ? 1 : 0; }
FPTRSIM_EXPORT unsigned int libfptr_get_param_int(void* h, int paramId) { return unsigned(Sim(h)->getParamInt(paramId)); }
FPTRSIM_EXPORT double libfptr_get_param_double(void* h, int paramId) { return Sim(h)->getParamDouble(paramId); }

FPTRSIM_EXPORT int libfptr_get_param_str(void* h, int paramId, wchar_t* value, int size)
{
    return PutText(Sim(h)->getParamString(paramId), value, size);
}

FPTRSIM_EXPORT void libfptr_get_param_datetime(void* h, int paramId, int* year, int* month, int* day, int* hour,
                                               int* minute, int* second)
{
    const QDateTime v = Sim(h)->getParamDateTime(paramId);
    const QDate d = v.isValid() ? v.date() : QDate();
    // An invalid time comes out as six zeros. Midnight stands in here because hour() of an invalid
    // QTime would be -1.
    const QTime t = v.isValid() ? v.time() : QTime(0, 0);
    *year = d.isValid() ? d.year() : 0;
    *month = d.isValid() ? d.month() : 0;
    *day = d.isValid() ? d.day() : 0;
    *hour = t.hour();
    *minute = t.minute();
    *second = t.second();
}

// The component keeps a composite tag as hexadecimal text; the library hands out its bytes.
FPTRSIM_EXPORT int libfptr_get_param_bytearray(void* h, int paramId, unsigned char* value, int size)
{
    const QByteArray bytes = QByteArray::fromHex(Sim(h)->getParamString(paramId).toLatin1());
    if (value && size > 0)
        std::copy_n(bytes.constData(), std::min(int(bytes.size()), size), reinterpret_cast<char*>(value));
    // The full length is returned even when the copy was cut, and no terminator is counted, unlike
    // in PutText: text "1E0400" with a size of 2 copies two bytes and returns 3.
    return int(bytes.size());
}

FPTRSIM_EXPORT int libfptr_error_code(void* h) { return Sim(h)->errorCode(); }
FPTRSIM_EXPORT int libfptr_error_description(void* h, wchar_t* value, int size)
{
    return PutText(Sim(h)->errorDescription(), value, size);
}

FPTRSIM_EXPORT int libfptr_set_settings(void* h, const wchar_t* settings) { return Sim(h)->setSettings(Text(settings)); }
FPTRSIM_EXPORT int libfptr_get_settings(void* h, wchar_t* settings, int size)
{
    return PutText(Sim(h)->getSettings(), settings, size);
}

#ifndef FPTRSIM_LACKING_SHOW_PROPERTIES
FPTRSIM_EXPORT int libfptr_show_properties(void* h, unsigned int parentType, void* parent)
{
    return Sim(h)->showProperties(int(parentType), parent);
}
#endif

// These operations carry no arguments: their inputs are the parameters set on the handle
// beforehand, and the method's result code is passed on unchanged.
#define FPTRSIM_METHOD(export_name, method) \
    FPTRSIM_EXPORT int export_name(void* h) { return Sim(h)->method(); }
FPTRSIM_METHOD(libfptr_open, open)
FPTRSIM_METHOD(libfptr_close, close)
FPTRSIM_METHOD(libfptr_query_data, queryData)
FPTRSIM_METHOD(libfptr_fn_query_data, fnQueryData)
#ifndef FPTRSIM_LACKING_UTIL_FORM_TLV
FPTRSIM_METHOD(libfptr_util_form_tlv, utilFormTlv)
#endif
FPTRSIM_METHOD(libfptr_operator_login, operatorLogin)
FPTRSIM_METHOD(libfptr_open_receipt, openReceipt)
FPTRSIM_METHOD(libfptr_registration, registration)
FPTRSIM_METHOD(libfptr_payment, payment)
FPTRSIM_METHOD(libfptr_receipt_total, receiptTotal)
FPTRSIM_METHOD(libfptr_receipt_tax, receiptTax)
FPTRSIM_METHOD(libfptr_close_receipt, closeReceipt)
FPTRSIM_METHOD(libfptr_cancel_receipt, cancelReceipt)
FPTRSIM_METHOD(libfptr_check_document_closed, checkDocumentClosed)
FPTRSIM_METHOD(libfptr_continue_print, continuePrint)
FPTRSIM_METHOD(libfptr_report, report)
FPTRSIM_METHOD(libfptr_print_text, printText)
FPTRSIM_METHOD(libfptr_begin_nonfiscal_document, beginNonfiscalDocument)
FPTRSIM_METHOD(libfptr_end_nonfiscal_document, endNonfiscalDocument)
FPTRSIM_METHOD(libfptr_cash_income, cashIncome)
FPTRSIM_METHOD(libfptr_cash_outcome, cashOutcome)
FPTRSIM_METHOD(libfptr_open_drawer, openDrawer)
FPTRSIM_METHOD(libfptr_write_date_time, writeDateTime)
#undef FPTRSIM_METHOD
