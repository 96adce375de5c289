/*
 * Runs Arcus operations by filling a zeroed record, calling the library and reading the slip file
 * it leaves behind. InitPC must succeed first, since it sets the library entry that Call uses.
 * RunOperation and CloseDay both delete the old slip file, make the call and then look for a new
 * one; Call turns a declined answer into an exception, so the code after it runs only on approval.
 * A payment without a slip still succeeds and leaves a warning for TakeWarning, whereas a day
 * close without a report raises.
 */
#include "PayCardsArcus.h"

#include "foundation/KelExcept.h"
#include "foundation/LoggerExt.h"
#include "text/CodePage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <type_traits>
#include <utility>

namespace kel::pos {

using namespace ArcComAbi;

namespace {

// A field filled to its last byte has no terminating zero, so the search is bounded by the width
// and the whole width is then taken.
QString FixedText(const char* p, std::size_t width)
{
    const void* zero = std::memchr(p, 0, width);
    return fromCp1251(QByteArrayView(p, zero ? static_cast<const char*>(zero) - p : qsizetype(width)));
}

// Cuts the text to the field and writes no terminator: a shorter text ends properly only because
// the caller zeroed the record first.
template <std::size_t N> void PutText(char (&field)[N], const QString& text)
{
    const QByteArray b = toCp1251(text).left(qsizetype(N));
    std::memcpy(field, b.constData(), std::size_t(b.size()));
}

// Far more of the file than one slip may print (one byte a character): what lies beyond it is
// never read, and the slip says it was cut.
constexpr qint64 kSlipFileBytes = 2 * (qint64(SlipMaxChars) + 2 * qint64(SlipMaxLines));

QStringList FileLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString text = fromCp1251(f.read(kSlipFileBytes));
    // Must be asked before the text is reshaped: bytes left after the read limit, 2 * (40000 + 2 *
    // 1000) = 84000, mean that the slip is incomplete.
    const bool cut = !f.atEnd();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = CleanSlipText(text).split(u'\n');
    // A file ending in a line break splits into one empty piece too many; an empty file thus gives
    // an empty list.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (cut)
        lines << SlipCutLine();
    // If the lines are over the limits, the notice added above falls away with the excess and
    // CapSlipLines puts its own at the end.
    return CapSlipLines(lines);
}

} // namespace

TPayCardsArcus::~TPayCardsArcus()
{
    // QLibrary's own destructor does not unload the library, so it is done here.
    if (FHlib.isLoaded())
        FHlib.unload();
}

QString TPayCardsArcus::TakeWarning() { return std::exchange(FWarning, QString()); }

QString TPayCardsArcus::CheckFile() const { return QDir(FParams.LibraryPath).filePath(QStringLiteral("check.txt")); }

void TPayCardsArcus::InitPC(const TpcParams& Vparams, TLoggerExt* vLogger)
{
    FParams = Vparams;
    FLogger = vLogger;
    const QString lib = LibName();
    FLibPath = QDir(FParams.LibraryPath).filePath(lib);
    const QString shown = QDir::toNativeSeparators(FLibPath);
    const QString loadFailure = QStringLiteral("Ошибка загрузки библиотеки %1 (%2)").arg(lib, shown);
    QString judged;
    if (const QString refusal = BankLibraryRefusal(FParams.LibraryPath, lib, &judged); !refusal.isEmpty())
        throw Exception(loadFailure + QStringLiteral(" ") + refusal);
    // Loads the path that was judged, with links resolved, rather than FLibPath, so the file
    // checked is the file loaded.
    FHlib.setFileName(judged);
    if (!FHlib.load())
        throw Exception(loadFailure + EXCEPT_ORIGINAL_HEADER + FHlib.errorString());
    FProcessOw = reinterpret_cast<ProcessOw_t>(FHlib.resolve("ProcessOw"));
    if (!FProcessOw) {
        // Taken before unload, which may replace the error text.
        const QString err = FHlib.errorString();
        FHlib.unload();
        throw Exception(QStringLiteral("Ошибка определения интерфейса ProcessOW в библиотеке %1 (%2)").arg(lib, shown)
                        + EXCEPT_ORIGINAL_HEADER + err);
    }
}

void TPayCardsArcus::Call(TUserAuthInt& data)
{
    const int result = FProcessOw(&data);
    const QString code = FixedText(data.responseCode, sizeof data.responseCode);
    // Both signs of success are required. As the record starts zeroed, a library that returns 0
    // but sets no response code yields an empty code and counts as a failure.
    if (result != 0 || code != u"000")
        throw Exception(QStringLiteral("Ошибка проведения операции : ") + code + u' '
                        + FixedText(data.text_message, sizeof data.text_message));
}

void TPayCardsArcus::RunOperation(std::uint8_t ot, Money sum, const TPCLastParams& LastParams, QStringList& PrintLines,
                                  QString& BankTran)
{
    FWarning.clear();
    TUserAuthInt data;
    std::memset(&data, 0, sizeof data);
    std::uint8_t op = ot;
    Money amount = sum;
    // An emergency cancel takes its reference and sum from the last payment and ignores the sum
    // passed in. It and a refund both reach the terminal as otCancel, so 5 and 3 are sent as 8.
    if (ot == otAlertCancel) {
        op = otCancel;
        BankTran = LastParams.LastBankTran;
        amount = LastParams.LastSum;
    }
    if (op == otRemove)
        op = otCancel;
    // Only the part before "#" goes back to the terminal: "123456#789" sends "123456". This undoes
    // the joining of rrn and authCode done after the call.
    if (op == otCancel && !BankTran.isEmpty())
        PutText(data.rrn, BankTran.section(u'#', 0, 0).left(lnRetrievalReference));
    data.operType = op;
    PutText(data.currency, QString::number(FParams.CurrencyID));
    PutText(data.amount, QString::number(PayKopecks(amount)));

    // A slip left by an earlier operation must never be printed for this one.
    const QString check = CheckFile();
    QFile::remove(check);
    Call(data);
    BankTran = FixedText(data.rrn, sizeof data.rrn) + u'#' + FixedText(data.authCode, sizeof data.authCode);
    Approved(BankTran);
    const bool haveSlip = QFileInfo(check).isFile();
    if (FLogger)
        FLogger->LogStrTime(QStringLiteral("   Операция выполнена"));
    if (!haveSlip) {
        // The terminal approved: the operation stands, only its slip is missing.
        FWarning = QStringLiteral("Не найден файл чека ") + QDir::toNativeSeparators(check);
        if (FLogger)
            FLogger->LogStrTime(FWarning);
        PrintLines.clear();
        return;
    }
    const QStringList lines = FileLines(check);
    // The slip is given twice with the separator between, so two copies can be cut apart.
    PrintLines = lines;
    PrintLines << PayCardBillSeparator;
    PrintLines << lines;
}

void TPayCardsArcus::CloseDay(QStringList& PrintLines)
{
    TUserAuthInt data;
    std::memset(&data, 0, sizeof data);
    data.operType = otCloseDay;
    PutText(data.currency, QString::number(FParams.CurrencyID));
    const QString check = CheckFile();
    QFile::remove(check);
    Call(data);
    // The report is the result the caller needs here, so its absence raises instead of setting
    // FWarning; unlike a payment slip, it is returned as a single copy.
    if (!QFileInfo(check).isFile())
        throw Exception(QStringLiteral("Не найден файл отчета сверки итогов ") + QDir::toNativeSeparators(check));
    PrintLines = FileLines(check);
    if (FLogger)
        FLogger->LogStr(PrintLines.join(QStringLiteral("\r\n")));
}

} // namespace kel::pos
