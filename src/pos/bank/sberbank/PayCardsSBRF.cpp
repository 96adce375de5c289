/*
 * Runs card operations through three C functions of the Pilot_nt library. InitPC loads the
 * library, binds the functions and tests the PIN pad; RunOperation and CloseDay call the bound
 * pointers, so InitPC must have succeeded first. Both pass a zeroed answer record and accept the
 * result only if the function returns 0 and the answer code consists of zeros. An approved
 * operation without a slip stands and leaves a warning for TakeWarning, while a day close without
 * a slip raises.
 */
#include "PayCardsSBRF.h"

#include "foundation/LoggerExt.h"
#include "text/CodePage.h"

#include <QDir>

#include <cstdlib>
#include <cstring>

namespace kel::pos {

using namespace PilotNtAbi;

namespace {

// The field may fill its whole width with no closing zero, so the search stops at width. In the
// three bytes of RCode, "00" plus a zero gives "00", and "000" is taken whole.
QString FixedText(const char* p, std::size_t width)
{
    const void* zero = std::memchr(p, 0, width);
    return fromCp1251(QByteArrayView(p, zero ? static_cast<const char*>(zero) - p : qsizetype(width)));
}

// The answer code means success when it is zero: "0", "00" or "000"; "05" is a refusal.
bool CodeApproved(const QString& code)
{
    const QString c = code.trimmed();
    // An empty code has no character for the loop to reject and would pass as approved, so it is
    // refused first.
    if (c.isEmpty())
        return false;
    for (QChar ch : c)
        if (ch != u'0')
            return false;
    return true;
}

// The library allocates the slip; it is freed here on every path.
struct SlipGuard {
    Ranswer& r;
    ~SlipGuard()
    {
        // A record without a slip has a null Check, which free() ignores. Setting it to null keeps
        // a freed pointer out of the record.
        std::free(r.Check);
        r.Check = nullptr;
    }
};

// Must be called while SlipGuard is still alive; the returned string no longer depends on the
// library's buffer. Character 1 becomes a space, so the texts on its two sides stay apart.
QString SlipText(const Ranswer& r)
{
    QString s = r.Check ? fromCp1251(QByteArrayView(r.Check, qsizetype(std::strlen(r.Check)))) : QString();
    s.replace(QChar(1), QChar(u' '));
    return CleanSlipText(s);
}

} // namespace

TPayCardsSBRF::~TPayCardsSBRF()
{
    if (FHlib.isLoaded())
        FHlib.unload();
}

// Reading the warning clears it, so it is reported once.
QString TPayCardsSBRF::TakeWarning() { return std::exchange(FWarning, QString()); }

void TPayCardsSBRF::InitPC(const TpcParams& Vparams, TLoggerExt* vLogger)
{
    FLogger = vLogger;
    FParams = Vparams;
    const QString lib = LibName();
    FLibPath = QDir(FParams.LibraryPath).filePath(lib);
    const QString shown = QDir::toNativeSeparators(FLibPath);
    const QString loadFailure = QStringLiteral("Ошибка загрузки библиотеки %1 (%2)").arg(lib, shown);
    QString judged;
    if (const QString refusal = BankLibraryRefusal(FParams.LibraryPath, lib, &judged); !refusal.isEmpty())
        RaiseError(loadFailure + QStringLiteral(" ") + refusal, FLogger);
    FHlib.setFileName(judged);
    if (!FHlib.load())
        RaiseError(loadFailure, FLogger, FHlib.errorString());
    // Deduces the function type from the member it fills. The exported name and the name shown in
    // the message differ, hence two arguments. The error text is saved before unload(), which can
    // replace it.
    auto bind = [&](auto& fn, const char* name, const char* shownName) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(FHlib.resolve(name));
        if (!fn) {
            const QString err = FHlib.errorString();
            FHlib.unload();
            RaiseError(QStringLiteral("Ошибка определения интерфейса %1 в библиотеке %2 (%3)")
                           .arg(QString::fromLatin1(shownName), lib, shown),
                       FLogger, err);
        }
    };
    bind(FCardAuthorize, "_card_authorize", "card_authorize");
    bind(FCloseDay, "_close_day", "close_day");
    bind(FTestPinpad, "_TestPinpad", "test_pinpad");
    // Comes last because it calls through a pointer bound just above; any result but 0 ends InitPC
    // with an error.
    if (FTestPinpad() != 0)
        RaiseError(QStringLiteral("ПинПад не найден"), FLogger);
}

void TPayCardsSBRF::RunOperation(std::uint8_t ot, Money sum, const TPCLastParams& LastParams, QStringList& PrintLines,
                                 QString& BankTran)
{
    // This library gives no reference: BankTran stays as given.
    FWarning.clear();
    std::uint8_t op = ot;
    Money amount = sum;
    // An emergency cancel is possible only after a payment. It takes the amount from LastParams
    // instead of sum and goes on as an ordinary cancel: after a payment of 150.50 the record
    // carries type 3 and 15050 kopecks.
    if (ot == otAlertCancel) {
        if (LastParams.LastOperType != otPay)
            RaiseError(QStringLiteral("Аварийная отмена операции \"Возврат/Отмена\" не предусмотрена."), FLogger);
        amount = LastParams.LastSum;
        op = otCancel;
    }
    Ranswer r;
    // Zeroing makes Check null, so the guard has nothing to free if the library allocates no slip.
    std::memset(&r, 0, sizeof r);
    r.TType = op == otPay ? 1 : 3;   // a cancel goes as a refund
    r.AMount = std::int32_t(PayKopecks(amount));
    r.Ctype = 0;
    // Set up before the call, so the slip is also freed when a refusal raises below.
    SlipGuard guard{r};
    const int result = FCardAuthorize(nullptr, &r);
    const QString code = FixedText(r.RCode, sizeof r.RCode);
    const QString message = FixedText(r.AMessage, sizeof r.AMessage);
    if (result != 0 || !CodeApproved(code))
        RaiseError(QStringLiteral("Ошибка проведения операции : ") + code + u' ' + message, FLogger);
    // Runs before the slip is looked at, because a missing slip does not undo the approval.
    Approved(BankTran);
    const QString slip = SlipText(r);
    if (FLogger)
        FLogger->LogStrTime(QStringLiteral("   Операция выполнена"));
    if (slip.isEmpty()) {
        // The terminal approved: the operation stands, only its slip is missing.
        FWarning = QStringLiteral("Ошибка проведения операции : Чек пустой");
        if (FLogger)
            FLogger->LogStrTime(FWarning);
        PrintLines.clear();
        return;
    }
    PrintLines = QStringList{slip};
}

void TPayCardsSBRF::CloseDay(QStringList& PrintLines)
{
    Ranswer r;
    std::memset(&r, 0, sizeof r);
    // Only the type is set; the amount and the card type stay 0 from the memset.
    r.TType = 7;
    SlipGuard guard{r};
    const int result = FCloseDay(&r);
    const QString code = FixedText(r.RCode, sizeof r.RCode);
    const QString message = FixedText(r.AMessage, sizeof r.AMessage);
    if (result != 0 || !CodeApproved(code))
        RaiseError(QStringLiteral("Ошибка проведения операции : ") + code + u' ' + message, FLogger);
    const QString slip = SlipText(r);
    // Here the slip is the report itself, so its absence is an error and not just a warning as in
    // RunOperation.
    if (slip.isEmpty())
        RaiseError(QStringLiteral("Ошибка проведения операции : Чек пустой. Ответ :") + code, FLogger);
    // The report goes to the log as it will be printed: within the slip's bound.
    PrintLines = CapSlipLines(QStringList{slip});
    if (FLogger)
        FLogger->LogStr(PrintLines.join(QStringLiteral("\r\n")));
}

} // namespace kel::pos
