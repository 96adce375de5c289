/*
 * Puts a typed Qt layer over the printer library's C functions. The constructor resolves the
 * function pointers once, and the wrappers then encode the arguments, call through a pointer and,
 * with a few exceptions, store the code in FLastResult. Query replies travel one path: DataStr
 * cuts the text out of the fixed record, ReplyField picks a field by number, and ParseData turns
 * fields into values by a string of type letters. Parsing does not fail on bad text but gives zero
 * or null values, so a caller has to look at the result code before it believes them. The result
 * code is one shared field, so it must be read before the next wrapper overwrites it.
 */
#include "PiritLib.h"

#include "foundation/KelExcept.h"
#include "foundation/TrustedLibrary.h"
#include "foundation/db/Variants.h"   // Money in a QVariant: the one declaration of its meta type
#include "text/CodePage.h"

#include <QCoreApplication>
#include <QDir>
#include <QMetaType>
#include <QStringList>

#include <cstring>
#include <type_traits>
#include <vector>

#include <dlfcn.h>

namespace kel::pos {

using namespace PiritAbi;

namespace {

// Cuts of the texts the printer takes: a printed line, a payment's or cash operation's text, a
// tag value.
constexpr int kLineCut = 72;
constexpr int kPayTextCut = 40;
constexpr int kTagValueCut = 255;
// First try only: ErrorMessage asks again with a larger buffer when the text does not fit.
constexpr int kErrorBufferSize = 1024;

// The array is a temporary, so constData() of it is valid only to the end of the full expression.
// The wrappers therefore encode inside the call itself; a pointer kept in a variable beyond that
// statement would dangle.
QByteArray Oem(const QString& s) { return toCp866(s); }
QByteArray Ansi(const QString& s) { return toCp1251(s); }

// The library takes kopecks, truncated toward zero (10.9999 goes as 1099).
std::int64_t Kopecks(Money m) { return m.raw() / 100; }
// Keeps all four decimals, unlike Kopecks: raw 125000 gives 12.5. Quantities go through here as
// well as prices, so a fractional quantity is not cut to hundredths.
double Units(Money m) { return static_cast<double>(m.raw()) / static_cast<double>(Money::kOne); }

// Compares with '0' to '9' directly because QChar::isDigit also accepts the digits of other
// scripts. An empty string counts as not numeric.
bool IsAsciiDigits(const QString& s)
{
    for (QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return !s.isEmpty();
}

QString Repeat(QChar c, int n) { return QString(n, c); }

// One letter for each value, in reply order: letter n (from 0) reads field 2 + n and lands at
// Values[n]. Request 12, for example, yields 13 values, a text followed by six pairs of integer
// and money. An empty result marks the request as unknown to FillValues, so supporting a new
// request means adding its letters here.
QString RegistersTypes(int numRequest)
{
    switch (numRequest) {
    case 1: case 2: return QStringLiteral("i");
    case 3: case 5: case 13: case 14: case 16: case 17: return Repeat(u'c', 16);
    case 7: return Repeat(u'i', 6);
    case 8: case 9: return Repeat(u'c', 4);
    case 10: case 11: return Repeat(u'c', 6);
    case 12: return QStringLiteral("sicicicicicic");
    case 15: return QStringLiteral("ii");
    case 18: return QStringLiteral("icc");
    default: return {};
    }
}

// Same scheme as RegistersTypes. "dt" makes two separate values, a QDate and then a QTime, not one
// QDateTime.
QString KKMInfoTypes(int numRequest)
{
    switch (numRequest) {
    case 1: case 3: case 4: case 11: return QStringLiteral("s");
    case 2: return QStringLiteral("iii");
    case 5: case 17: return QStringLiteral("dt");
    case 6: case 14: return QStringLiteral("d");
    case 7: return QStringLiteral("c");
    case 8: case 9: case 10: case 15: case 16: case 21: return QStringLiteral("i");
    case 12: return QStringLiteral("cccc");
    case 23: return QStringLiteral("ii");
    default: return {};
    }
}

// Same scheme again; for request 7 the three integers come from fields 2 to 4, the date at index 3
// from field 5 and the time at index 4 from field 6.
QString FNInfoTypes(int numRequest)
{
    switch (numRequest) {
    case 1: case 3: case 14: return QStringLiteral("s");
    case 2: case 6: return QStringLiteral("iii");
    case 4: return QStringLiteral("dt");
    case 5: return QStringLiteral("i");
    case 7: return QStringLiteral("iiidt");
    default: return {};
    }
}

// Known request numbers are parsed from field 2 (field 1 repeats the request); unknown ones keep
// the caller's values.
void FillValues(const TMData& r, const QString& types, QVariantList& Values)
{
    // The result code is not looked at here. A known request replaces the caller's list even when
    // the reply carries an error; with no text in it the list then holds zeros, empty texts and
    // null dates, in its usual length.
    if (!types.isEmpty())
        Values = ParseData(TMDataHelper::DataStr(r), types, 2);
}

QString LoadError(const QString& file, const QString& what, const QString& system)
{
    // The three-argument arg() fills all places in one pass, so a "%2" that happens to stand in
    // the path is not taken for a placeholder.
    return QStringLiteral("Ошибка загрузки %1 %2: %3").arg(file, what, system);
}

} // namespace

QString PiritLibFileName()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("PiritLib.dll");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("PiritLib.dylib");
#else
    return QStringLiteral("PiritLib.so");
#endif
}

// ---- reply parsing

QString TMDataHelper::DataStr(const TMData& Data)
{
    // dataLength only tells whether there is any text; the end of the text is found by the zero
    // byte below.
    if (Data.dataLength <= 0)
        return {};
    // The search is bounded by the array because a text that fills all 256 bytes has no
    // terminator.
    const char* end = static_cast<const char*>(std::memchr(Data.data, 0, sizeof Data.data));
    const qsizetype n = end ? end - Data.data : qsizetype(sizeof Data.data);
    // cp866 uses one byte per character, so dropping six characters after decoding drops the first
    // six bytes of the record. A shorter text gives an empty string.
    return fromCp866(QByteArrayView(Data.data, n)).mid(6);
}

QString ReplyField(const QString& Data, int Index)
{
    if (Index < 1)
        return {};
    // The index counts non-empty fields only. With "|" standing for the separator, "|7||25" has 7
    // as field 1 and 25 as field 2.
    const QStringList fields = Data.split(QChar(FieldSeparator), Qt::SkipEmptyParts);
    return Index <= fields.size() ? fields.at(Index - 1) : QString();
}

// "310124" gives 31 January 2024, and the year always falls in 2000 to 2099. Anything after the
// sixth character is ignored.
QDate Str2Date(const QString& S)
{
    // The digit check comes first because toInt accepts a sign: without it "+10124" would pass as
    // the first day of a month.
    if (S.size() < 6 || !IsAsciiDigits(S.left(6)))
        return {};
    const QDate d(2000 + S.mid(4, 2).toInt(), S.mid(2, 2).toInt(), S.left(2).toInt());
    // Six digits may still name no real day, such as "310224"; those end as a null date.
    return d.isValid() ? d : QDate();
}

// Works like Str2Date with hours, minutes and seconds: "093005" is 09:30:05, while "240000" is out
// of range and gives a null time.
QTime Str2Time(const QString& S)
{
    if (S.size() < 6 || !IsAsciiDigits(S.left(6)))
        return {};
    const QTime t(S.left(2).toInt(), S.mid(2, 2).toInt(), S.mid(4, 2).toInt());
    return t.isValid() ? t : QTime();
}

// Def is returned only when the text does not parse as money. ParseData passes zero, so there an
// unreadable sum cannot be told from a real zero.
Money Str2CurrDef(const QString& S, Money Def)
{
    // Money::parse takes the point as well as the decimal comma, so no locale swap is needed.
    const auto m = Money::parse(S);
    return m ? *m : Def;
}

QString Curr2Str(Money Value)
{
    // The shortest form, as the register's money fields are written: 12.5, 100, 0.0001.
    QString s = Value.toString(Money::kDecimals, u'.');
    // The decimal point stops this loop, so 100.0000 becomes "100." and then "100", and the zeros
    // of the whole part stay.
    while (s.endsWith(u'0'))
        s.chop(1);
    if (s.endsWith(u'.'))
        s.chop(1);
    return s;
}

// The result has exactly one value per letter, whatever the reply holds, since a field that is
// missing or unreadable becomes the default of its type. Callers rely on this when they index with
// at() without checking the size.
QVariantList ParseData(const QString& Data, const QString& Types, int StartIndex)
{
    QVariantList out;
    out.reserve(Types.size());
    for (int i = 0; i < Types.size(); ++i) {
        const QString f = ReplyField(Data, StartIndex + i).trimmed();
        switch (Types.at(i).unicode()) {
        case u'c': out.append(QVariant::fromValue(Str2CurrDef(f, Money()))); break;
        case u'd': out.append(Str2Date(f)); break;
        case u't': out.append(Str2Time(f)); break;
        case u'i': {
            bool ok = false;
            const int v = f.toInt(&ok);
            out.append(ok ? v : 0);
            break;
        }
        default: out.append(f); break;
        }
    }
    return out;
}

// Uses the first occurrence of the label and skips spaces after it: from "ФД 15 ФП 42" the label
// "ФД" gives "15". Any other character between the label and the number ends the run at once, and
// the result is empty.
QString ExtractNum(const QString& Str, const QString& First)
{
    const qsizetype pos = Str.indexOf(First);
    if (pos < 0)
        return {};
    const QString rest = Str.mid(pos + First.size()).trimmed();
    qsizetype n = 0;
    while (n < rest.size() && rest.at(n) >= u'0' && rest.at(n) <= u'9')
        ++n;
    return rest.left(n);
}

// ---- loading

TPiritLib::TPiritLib(const QString& Folder)
{
    // Only the configured folder: an absolute path keeps the loader off the search path, and the
    // file must be there as named, so no "lib" prefix or other variant is tried either. An empty or
    // relative folder is taken from the program's folder, never from the current one, which
    // anyone starting the program can choose. The file, its folders and the libraries it needs
    // pass the trust rule before any of its code runs.
    const QDir programDir(QCoreApplication::applicationDirPath());
    // absoluteFilePath returns an absolute Folder as it is and joins a relative one to the
    // program's folder; cleanPath then resolves "." and ".." parts, so the path that is checked
    // and shown is the plain one.
    const QString folder =
        Folder.isEmpty() ? programDir.absolutePath() : QDir::cleanPath(programDir.absoluteFilePath(Folder));
    const QString path = QDir(folder).absoluteFilePath(PiritLibFileName());
    const QString shown = QDir::toNativeSeparators(path);
    const TOpenedLibrary opened = OpenTrustedLibrary(path);
    if (!opened.Handle)
        throw Exception(LoadError(shown, QString(), opened.Error()));
    // From here the object owns the handle. Until the constructor has finished, a failure has to
    // release it by hand.
    FLib = opened.Handle;

    QString missing;
    // Takes each pointer by reference and casts the symbol to that pointer's own type, so the
    // declared signature in PiritAbi is all that describes the call; a mismatch with the library
    // would not be noticed here. After the first missing name the remaining calls do nothing, so
    // the message names that one.
    auto bind = [&](auto& fn, const char* name) {
        if (!missing.isEmpty())
            return;
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(FLib, name));
        if (!fn)
            missing = QString::fromLatin1(name);
    };
    bind(FOpenPort, "openPort");
    bind(FClosePort, "closePort");
    bind(FGetStatusFlags, "getStatusFlags");
    bind(FGetCountersAndRegisters, "libGetCountersAndRegisters");
    bind(FGetKKTInfo, "libGetKKTInfo");
    bind(FGetInfoFromECT, "libGetInfoFromECT");
    bind(FFormatMessage, "libFormatMessage");
    bind(FGetExErrorInfo, "libGetExErrorInfo");
    bind(FGetPrinterStatus, "libGetPrinterStatus");
    bind(FCommandStart, "commandStart");
    bind(FGetPiritDateTime, "libGetPiritDateTime");
    bind(FSetPiritDateTime, "libSetPiritDateTime");
    bind(FPrintZReport, "libPrintZReport");
    bind(FPrintXReport, "libPrintXReport");
    bind(FOpenDocumentEx, "libOpenDocumentEx");
    bind(FCloseDocument, "libCloseDocument");
    bind(FCloseDocumentEx, "libCloseDocumentEx");
    bind(FCancelDocument, "libCancelDocument");
    bind(FCutDocument, "libCutDocument");
    bind(FPrintString, "libPrintString");
    bind(FPrintRequsit, "libPrintRequsit");
    bind(FAddPositionEx, "libAddPositionEx");
    bind(FAddPositionLarge, "libAddPositionLarge");
    bind(FAddPayment, "libAddPayment");
    bind(FCashInOut, "libCashInOut");
    bind(FPrintRequsitOFD, "libPrintRequsitOFD");
    bind(FOpenCashDrawer, "libOpenCashDrawer");
    bind(FSetBuyerAddress, "libSetBuyerAddress");
    bind(FCleanBuyerAddress, "libCleanBuyerAddress");
    bind(FDoCheckCorrectionEx, "libDoCheckCorrectionEx");
    bind(FSetExtraRequisite, "libSetExtraRequisite");
    if (!missing.isEmpty()) {
        ::dlclose(FLib);   // the destructor does not run for a half-built object
        throw Exception(LoadError(shown, QString(), QStringLiteral("нет функции ") + missing));
    }
}

// Unloading makes every bound pointer invalid. The port is not closed here; that takes a ClosePort
// call beforehand.
TPiritLib::~TPiritLib() { ::dlclose(FLib); }

// ---- wrappers

int TPiritLib::OpenPort(const QString& FileName, int Speed)
{
    return FLastResult = FOpenPort(Ansi(FileName).constData(), Speed);
}

int TPiritLib::ClosePort() { return FLastResult = FClosePort(); }

int TPiritLib::GetStatusFlags(int& fatalStatus, int& currentFlagsStatus, int& documentStatus)
{
    // The library writes through 32-bit pointers, so it gets locals of that exact type. They start
    // at zero, and the caller's variables are set from them even when the call fails.
    std::int32_t fatal = 0, current = 0, doc = 0;
    FLastResult = FGetStatusFlags(&fatal, &current, &doc);
    fatalStatus = fatal;
    currentFlagsStatus = current;
    documentStatus = doc;
    return FLastResult;
}

// Overwrites LastResult like the full query; the other two status words are dropped.
int TPiritLib::GetDocStatus(int& docStatus)
{
    int fatal = 0, current = 0;
    return GetStatusFlags(fatal, current, docStatus);
}

// Values[0] is the first field after the repeated request number. An unknown request still reaches
// the printer and sets the result code, but leaves Values as it was.
int TPiritLib::GetRegisters(int numRequest, QVariantList& Values)
{
    const TMData r = FGetCountersAndRegisters(static_cast<std::uint8_t>(numRequest));
    FLastResult = r.errCode;
    FillValues(r, RegistersTypes(numRequest), Values);
    return FLastResult;
}

int TPiritLib::GetKKMInfo(int numRequest, QVariantList& Values)
{
    const TMData r = FGetKKTInfo(static_cast<std::uint8_t>(numRequest));
    FLastResult = r.errCode;
    FillValues(r, KKMInfoTypes(numRequest), Values);
    return FLastResult;
}

int TPiritLib::GetFNInfo(int numRequest, QVariantList& Values)
{
    const TMData r = FGetInfoFromECT(static_cast<std::uint8_t>(numRequest), 0, 0);
    FLastResult = r.errCode;
    FillValues(r, FNInfoTypes(numRequest), Values);
    return FLastResult;
}

// Does not touch FLastResult, so asking for the text of a failure leaves its code in place for the
// caller.
QString TPiritLib::ErrorMessage(int errorCode)
{
    // The library answers the text's length; a longer text than the buffer is asked again in a
    // buffer of that length.
    std::vector<char> buf(kErrorBufferSize, '\0');
    int len = FFormatMessage(errorCode, buf.data(), static_cast<int>(buf.size()));
    if (len > static_cast<int>(buf.size())) {
        buf.assign(static_cast<size_t>(len), '\0');
        len = FFormatMessage(errorCode, buf.data(), static_cast<int>(buf.size()));
    }
    if (len <= 0)
        return {};
    // The second answer could again exceed the buffer, so the length is limited to what was really
    // allocated before the bytes are scanned.
    const qsizetype n = std::min<qsizetype>(len, qsizetype(buf.size()));
    const void* zero = std::memchr(buf.data(), 0, static_cast<size_t>(n));
    // The message is the library's own Windows text, in the ANSI code page.
    return fromCp1251(QByteArrayView(buf.data(), zero ? static_cast<const char*>(zero) - buf.data() : n));
}

// Returns the second of the reply's two integers, or 0 when the query itself fails. FLastResult is
// left alone on purpose of order: this is asked after a failed command, whose code must still be
// readable.
int TPiritLib::GetExErrorInfo()
{
    const TMData r = FGetExErrorInfo(1);
    if (r.errCode != 0)
        return 0;
    return ParseData(TMDataHelper::DataStr(r), QStringLiteral("ii"), 1).at(1).toInt();
}

int TPiritLib::GetPrinterStatus(int& PrinterStatus)
{
    const TMData r = FGetPrinterStatus();
    FLastResult = r.errCode;
    // Counted from field 1, unlike the numbered queries, whose field 1 repeats the request. An
    // unreadable status comes out as 0, so the result code has to be checked first.
    PrinterStatus = ParseData(TMDataHelper::DataStr(r), QStringLiteral("i"), 1).at(0).toInt();
    return FLastResult;
}

int TPiritLib::CommandStart() { return FLastResult = FCommandStart(); }

int TPiritLib::GetDateTime(QDateTime& KkmDT)
{
    const TMData r = FGetPiritDateTime();
    FLastResult = r.errCode;
    const QVariantList v = ParseData(TMDataHelper::DataStr(r), QStringLiteral("dt"), 1);
    const QDate d = v.at(0).toDate();
    const QTime t = v.at(1).toTime();
    // A reply without a usable date gives a null QDateTime, while a good date with a bad time
    // counts as midnight. The output is set whatever the result code is.
    KkmDT = d.isValid() ? QDateTime(d, t.isValid() ? t : QTime(0, 0)) : QDateTime();
    return FLastResult;
}

// The record has no room for fractions of a second, so milliseconds are dropped.
int TPiritLib::SetDateTime(const QDateTime& dt)
{
    const QDate d = dt.date();
    const QTime t = dt.time();
    const TPLDate date{d.year(), static_cast<std::uint8_t>(d.month()), static_cast<std::uint8_t>(d.day())};
    const TPLTime time{static_cast<std::uint8_t>(t.hour()), static_cast<std::uint8_t>(t.minute()),
        static_cast<std::uint8_t>(t.second())};
    return FLastResult = FSetPiritDateTime(date, time);
}

int TPiritLib::PrintZReport(const QString& UserName, bool IsShort)
{
    return FLastResult = FPrintZReport(Oem(UserName).constData(), IsShort ? 11 : 0);
}

int TPiritLib::PrintXReport(const QString& UserName)
{
    return FLastResult = FPrintXReport(Oem(UserName).constData());
}

int TPiritLib::OpenDocument(int DocType, int DepNum, const QString& UserName, int taxSystem)
{
    return FLastResult = FOpenDocumentEx(static_cast<std::uint8_t>(DocType), static_cast<std::uint8_t>(DepNum),
               Oem(UserName).constData(), 1, static_cast<std::uint8_t>(taxSystem));
}

namespace {

void FillDocOut(const TMData& r, TDocOut& Doc)
{
    // After a failed close Doc keeps what the caller had in it; only a successful one fills it.
    if (r.errCode != 0)
        return;
    // Clears leftovers of an earlier document, so a reply without the fiscal text leaves both
    // fiscal fields empty, not stale.
    Doc = TDocOut();
    // Three fields from field 1 on: the number, a text that is not used, and the text with the
    // fiscal numbers. A third field "ФД 15 ФП 1234567890" gives FiskNum "15" and FiskSign
    // "1234567890".
    const QVariantList v = ParseData(TMDataHelper::DataStr(r), QStringLiteral("iss"), 1);
    Doc.Num = v.at(0).toInt();
    const QString fiscal = v.at(2).toString();
    if (!fiscal.isEmpty()) {
        Doc.FiskNum = ExtractNum(fiscal, QStringLiteral("ФД"));
        Doc.FiskSign = ExtractNum(fiscal, QStringLiteral("ФП"));
    }
}

} // namespace

int TPiritLib::CloseDocument(TDocOut& Doc)
{
    const TMData r = FCloseDocument(0);
    FLastResult = r.errCode;
    FillDocOut(r, Doc);
    return FLastResult;
}

// The tag's name and value go in cp1251, while most other texts go in cp866. The reply is read the
// same way as for CloseDocument.
int TPiritLib::CloseDocumentEx(TDocOut& Doc, const QString& userTagName, const QString& userTagData)
{
    const TMData r = FCloseDocumentEx(0, Ansi(userTagName).constData(), Ansi(userTagData).constData());
    FLastResult = r.errCode;
    FillDocOut(r, Doc);
    return FLastResult;
}

int TPiritLib::CancelDocument() { return FLastResult = FCancelDocument(); }

int TPiritLib::CutDocument() { return FLastResult = FCutDocument(); }

// A longer line loses its tail without an error, so wrapping has to happen before this call.
int TPiritLib::PrintString(const QString& str, int attr)
{
    return FLastResult = FPrintString(Oem(str.left(kLineCut)).constData(), static_cast<std::uint8_t>(attr));
}

int TPiritLib::PrintRequsit(int ReqID, int attr, const QString& str1, const QString& str2, const QString& str3,
    const QString& str4)
{
    return FLastResult = FPrintRequsit(static_cast<std::uint8_t>(ReqID), static_cast<std::uint8_t>(attr),
               Oem(str1.left(kLineCut)).constData(), Oem(str2.left(kLineCut)).constData(),
               Oem(str3.left(kLineCut)).constData(), Oem(str4.left(kLineCut)).constData());
}

// Quantity and price go as floating values in whole units, not in kopecks as in AddPayment.
// Neither the name nor the bar code is shortened here.
int TPiritLib::AddPosition(const QString& GoodName, const QString& BarCode, Money Quantity, Money Price,
    int taxNumber, int PaymentMode, int ItemType)
{
    return FLastResult = FAddPositionLarge(Oem(GoodName).constData(), Oem(BarCode).constData(), Units(Quantity),
               Units(Price), static_cast<std::uint8_t>(taxNumber), 0, 0, 0, 0, 0, PaymentMode, ItemType);
}

int TPiritLib::AddPayment(int PaymentType, Money Sum, const QString& info)
{
    return FLastResult = FAddPayment(static_cast<std::uint8_t>(PaymentType), Kopecks(Sum),
               Oem(info.left(kPayTextCut)).constData());
}

int TPiritLib::CashInOut(const QString& info, Money Sum)
{
    return FLastResult = FCashInOut(Oem(info.left(kPayTextCut)).constData(), Kopecks(Sum));
}

// The type held in TagValue decides the form: the integer 5 goes as "#5", Money 12.5 as "12.5",
// both with bit 0x40 added to NoPrint, and a text goes unchanged with NoPrint alone. The caller
// must therefore pass a number as a number; the text "5" would be sent without the mark and the
// bit.
int TPiritLib::PrintTagOFD(int TagID, const QVariant& TagValue, int NoPrint, const QString& TagName)
{
    int attr = NoPrint;
    QString value;
    switch (TagValue.metaType().id()) {
    case QMetaType::Double:
    case QMetaType::Float:
        attr |= 0x40;
        // Goes through Money so that the text has at most four decimals and no exponent.
        value = Curr2Str(Money::fromDouble(TagValue.toDouble()));
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::SChar:
    case QMetaType::UChar:
        attr |= 0x40;
        value = QStringLiteral("#") + TagValue.toString();
        break;
    default:
        // Money is a custom type whose id is assigned at run time, so it cannot be a case label
        // and is compared here.
        if (TagValue.metaType() == QMetaType::fromType<Money>()) {
            attr |= 0x40;
            value = Curr2Str(TagValue.value<Money>());
        } else {
            value = TagValue.toString();
        }
        break;
    }
    return FLastResult = FPrintRequsitOFD(TagID, static_cast<std::uint8_t>(attr),
               Oem(TagName.left(kLineCut)).constData(), Oem(value.left(kTagValueCut)).constData());
}

int TPiritLib::OpenCashDrawer(int pulseDuration) { return FLastResult = FOpenCashDrawer(pulseDuration); }

// LastResult keeps the code of the command before this one, so a failure shows only in the
// returned value.
int TPiritLib::SetBuyerAddress(const QString& addr)
{
    // Returned only: the driver does not check the buyer's contact.
    return FSetBuyerAddress(Oem(addr).constData());
}

void TPiritLib::ClearBuyerAddress() { (void)FCleanBuyerAddress(); }

// All sums go as floating roubles, and the call passes them on as given, without checking that
// they add up.
int TPiritLib::CheckCorrection(const QString& UserName, Money cash, Money cashless, Money sum1, Money sum2,
    Money sum3, int correctionFlags, const QDate& docDate, const QString& docNumber, const QString& correctionName,
    Money sum_18, Money sum_10, Money sum_0, Money sum_WT, Money sum_18_118, Money sum_10_110)
{
    // An invalid docDate is sent as a date of zeros, not as a null pointer. The record is a local
    // whose address is passed, so it is valid only during the call.
    TPLDate date{0, 0, 0};
    if (docDate.isValid())
        date = TPLDate{docDate.year(), static_cast<std::uint8_t>(docDate.month()),
            static_cast<std::uint8_t>(docDate.day())};
    return FLastResult = FDoCheckCorrectionEx(Oem(UserName).constData(), Units(cash), Units(cashless), Units(sum1),
               Units(sum2), Units(sum3), static_cast<std::uint8_t>(correctionFlags), &date,
               Oem(docNumber).constData(), Oem(correctionName).constData(), Units(sum_18), Units(sum_10),
               Units(sum_0), Units(sum_WT), Units(sum_18_118), Units(sum_10_110));
}

int TPiritLib::SetExtraRequisite(const QString& nomenclatureCode, const QString& extReq)
{
    // Returned only, as the driver checks it itself with its own context.
    const char* e = "";
    // One shared empty text fills every text parameter the driver has no value for.
    return FSetExtraRequisite(Ansi(nomenclatureCode).constData(), Ansi(extReq).constData(), e, 0, e, e, e, e, e, e,
        e, e, e, e);
}

} // namespace kel::pos
