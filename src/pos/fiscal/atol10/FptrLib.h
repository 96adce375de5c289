#pragma once
// The ATOL driver 10 component on Linux: the vendor's shared library libfptr10.so, loaded at run
// time, and a component (IFptr) over its C functions. Where the library is looked for: the path
// in KelDB.ini [Atol10] Library when it is set, and then nowhere else (a file, or a folder holding
// libfptr10.so; a relative path counts from the program's folder); with nothing set,
// libfptr10.so in the program's folder, then in the system's library folders (those of
// /etc/ld.so.conf and the files it includes, then /lib64, /usr/lib64, /lib, /usr/lib; never
// LD_LIBRARY_PATH, never the current folder). Every file passes the trust rule before it is
// loaded (CheckTrustedFile: the file and every folder on its way, links followed, owned by root
// or the program's user and writable by no one else, a sticky folder excepted), and so do the
// libraries it needs where the system's loader would find them (OpenTrustedLibrary), so no
// constructor of a planted library ever runs; it is loaded from the path judged. Every function
// the drivers call is bound when the library loads (the settings dialog may be missing). Nothing found raises EKkmVendorMissing
// "… не найдена"; a file refused, one the loader rejects (its reason, dlerror, given) or one
// lacking a function "… не подходит"; each names every path tried. A loaded library stays loaded.
//   IFptr* fptr = CreateFptrLib(owner);    // what CreateFptr does without a factory
//   fptr->setParam(fptr->LIBFPTR_PARAM_TEXT(), QStringLiteral("Чек"));  fptr->printText();
// Texts cross as wchar_t strings (UTF-32 here), money as doubles in roubles, date-times as their
// six parts, byte values (tag 1162, composite tags) as byte arrays; a composite tag's value is
// read back as bytes and handed to the drivers as hexadecimal text.
#include "IFptr.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cwchar>

namespace kel::pos {

// ---- the library's side of the boundary (C calling convention)
namespace FptrAbi {

using libfptr_handle = void*;

extern "C" {
using create_t = int (*)(libfptr_handle* handle);
using destroy_t = void (*)(libfptr_handle* handle);
using get_version_string_t = const char* (*)();
using set_param_bool_t = void (*)(libfptr_handle, int paramId, int value);
using set_param_int_t = void (*)(libfptr_handle, int paramId, unsigned int value);
using set_param_double_t = void (*)(libfptr_handle, int paramId, double value);
using set_param_str_t = void (*)(libfptr_handle, int paramId, const wchar_t* value);
using set_param_datetime_t = void (*)(libfptr_handle, int paramId, int year, int month, int day, int hour,
                                      int minute, int second);
using set_param_bytearray_t = void (*)(libfptr_handle, int paramId, const unsigned char* value, int size);
using get_param_bool_t = int (*)(libfptr_handle, int paramId);
using get_param_int_t = unsigned int (*)(libfptr_handle, int paramId);
using get_param_double_t = double (*)(libfptr_handle, int paramId);
// Texts and bytes: the size the whole value needs (characters with the terminating zero, or
// bytes); at most size of it is copied.
using get_param_str_t = int (*)(libfptr_handle, int paramId, wchar_t* value, int size);
using get_param_datetime_t = void (*)(libfptr_handle, int paramId, int* year, int* month, int* day, int* hour,
                                      int* minute, int* second);
using get_param_bytearray_t = int (*)(libfptr_handle, int paramId, unsigned char* value, int size);
using error_code_t = int (*)(libfptr_handle);
using error_description_t = int (*)(libfptr_handle, wchar_t* value, int size);
using set_settings_t = int (*)(libfptr_handle, const wchar_t* settings);
using get_settings_t = int (*)(libfptr_handle, wchar_t* settings, int size);
using show_properties_t = int (*)(libfptr_handle, unsigned int parentType, void* parent);
// Every operation: 0 for success, -1 for failure.
using method_t = int (*)(libfptr_handle);
}

} // namespace FptrAbi

// The operations the drivers call, by the component's name and the library's export.
#define KEL_LIBFPTR_METHODS(X)                                                                     \
    X(open, "libfptr_open") X(close, "libfptr_close") X(queryData, "libfptr_query_data")           \
    X(fnQueryData, "libfptr_fn_query_data") X(utilFormTlv, "libfptr_util_form_tlv")                 \
    X(operatorLogin, "libfptr_operator_login") X(openReceipt, "libfptr_open_receipt")              \
    X(registration, "libfptr_registration") X(payment, "libfptr_payment")                          \
    X(receiptTotal, "libfptr_receipt_total") X(receiptTax, "libfptr_receipt_tax")                   \
    X(closeReceipt, "libfptr_close_receipt") X(cancelReceipt, "libfptr_cancel_receipt")             \
    X(checkDocumentClosed, "libfptr_check_document_closed") X(continuePrint, "libfptr_continue_print") \
    X(report, "libfptr_report") X(printText, "libfptr_print_text")                                  \
    X(beginNonfiscalDocument, "libfptr_begin_nonfiscal_document")                                   \
    X(endNonfiscalDocument, "libfptr_end_nonfiscal_document") X(cashIncome, "libfptr_cash_income") \
    X(cashOutcome, "libfptr_cash_outcome") X(openDrawer, "libfptr_open_drawer")                     \
    X(writeDateTime, "libfptr_write_date_time")

// The bound functions of one loaded library.
struct TFptrExports {
    QString Path;   // the file as it was loaded
    FptrAbi::create_t Create = nullptr;
    FptrAbi::destroy_t Destroy = nullptr;
    FptrAbi::get_version_string_t GetVersionString = nullptr;
    FptrAbi::set_param_bool_t SetParamBool = nullptr;
    FptrAbi::set_param_int_t SetParamInt = nullptr;
    FptrAbi::set_param_double_t SetParamDouble = nullptr;
    FptrAbi::set_param_str_t SetParamStr = nullptr;
    FptrAbi::set_param_datetime_t SetParamDateTime = nullptr;
    FptrAbi::set_param_bytearray_t SetParamByteArray = nullptr;
    FptrAbi::set_param_str_t SetNonPrintableParamStr = nullptr;
    FptrAbi::set_param_bytearray_t SetNonPrintableParamByteArray = nullptr;
    FptrAbi::get_param_bool_t GetParamBool = nullptr;
    FptrAbi::get_param_int_t GetParamInt = nullptr;
    FptrAbi::get_param_double_t GetParamDouble = nullptr;
    FptrAbi::get_param_str_t GetParamStr = nullptr;
    FptrAbi::get_param_datetime_t GetParamDateTime = nullptr;
    FptrAbi::get_param_bytearray_t GetParamByteArray = nullptr;
    FptrAbi::error_code_t ErrorCode = nullptr;
    FptrAbi::error_description_t ErrorDescription = nullptr;
    FptrAbi::set_settings_t SetSettings = nullptr;
    FptrAbi::get_settings_t GetSettings = nullptr;
    FptrAbi::show_properties_t ShowProperties = nullptr;   // may be missing
#define KEL_LIBFPTR_METHOD_POINTER(name, symbol) FptrAbi::method_t name = nullptr;
    KEL_LIBFPTR_METHODS(KEL_LIBFPTR_METHOD_POINTER)
#undef KEL_LIBFPTR_METHOD_POINTER
};

// The library's file name.
inline constexpr const char* FptrLibFileName = "libfptr10.so";
// What the drivers name as the missing control.
QString FptrLibControl();

// The ini file the library's path is read from; empty (the default): KelDB.ini beside the program.
void SetFptrIniFile(const QString& iniFile);
// The paths to try, in order: the configured one alone when [Atol10] Library is set, else the
// program's folder and then the bare name (looked for in FptrSystemFolders).
QStringList FptrLibCandidates();
// The system's library folders the bare name is looked for in, in order.
QStringList FptrSystemFolders();
// The library of the first candidate that loads with every required function, loaded once per
// path; raises EKkmVendorMissing otherwise.
const TFptrExports& LoadFptrLib();

// A component over the loaded library (a new handle of it), owned by owner.
IFptr* CreateFptrLib(QObject* owner);

class TFptrLib : public QObject, public IFptr {
public:
    TFptrLib(const TFptrExports& lib, QObject* owner);
    ~TFptrLib() override;

#define KEL_LIBFPTR_LIB_CONSTANT(name, value) \
    int name() const override { return value; }
    KEL_LIBFPTR_CONSTANTS(KEL_LIBFPTR_LIB_CONSTANT)
#undef KEL_LIBFPTR_LIB_CONSTANT

    int errorCode() override;
    QString errorDescription() override;

    void setParam(int paramId, int value) override;
    void setParam(int paramId, bool value) override;
    void setParam(int paramId, Money value) override;
    void setParam(int paramId, const QDateTime& value) override;
    void setParam(int paramId, const QString& value) override;
    void setParam(int paramId, const QByteArray& value) override;
    void setNonPrintableParam(int paramId, const QString& value) override;
    void setParamStrHex(int paramId, const QString& hex) override;
    void setNonPrintableParamStrHex(int paramId, const QString& hex) override;

    int getParamInt(int paramId) override;
    bool getParamBool(int paramId) override;
    double getParamDouble(int paramId) override;
    QString getParamStr(int paramId) override;
    QString getParamString(int paramId) override;
    QDateTime getParamDateTime(int paramId) override;

    QString version() override;
    QString getSettings() override;
    int setSettings(const QString& settings) override;
    int showProperties(int parentType, void* parent) override;
    bool hasProperties() const override { return FLib.ShowProperties != nullptr; }

#define KEL_LIBFPTR_METHOD_DECLARE(name, symbol) int name() override;
    KEL_LIBFPTR_METHODS(KEL_LIBFPTR_METHOD_DECLARE)
#undef KEL_LIBFPTR_METHOD_DECLARE

private:
    // A text the library writes into a buffer of the caller's: asked again with the size it needs.
    template <typename Read>
    static QString ReadText(Read read);
    int Call(FptrAbi::method_t method);

    const TFptrExports& FLib;
    FptrAbi::libfptr_handle FHandle = nullptr;
    // An error of this side (no settings dialog), reported until the next call of the library.
    bool FOwnError = false;
    int FOwnErrorCode = 0;
    QString FOwnErrorText;
};

} // namespace kel::pos
