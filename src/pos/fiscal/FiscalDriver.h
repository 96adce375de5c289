#pragma once
// What every vendor driver of a fiscal register shares on top of the register base: error texts
// from the device's result, the paper wait, the clock check, the shift close around the Z report,
// the creation-time questions, the receipt's text output and the split of a row whose rounded
// price misses its sum. A driver derives from TKkmDriver, answers the device hooks and keeps its
// own device calls.
//   class TKkmAtolD10_7 : public TKkmDriver { ... bool PaperPresent() override; ... };
//   BeforePrint(true);  PrintTwoLine("ИТОГО", Sum2Str(sum, "=", 2), {psBold});
#include "receipt/KkmBase.h"
#include "receipt/KkmSaleModule.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <exception>
#include <functional>

namespace kel::pos {

// The hints of the connection question, in the order shown after the error text.
inline const QString ConnectHintOff = QStringLiteral("\n\rВозможно ККМ выключена либо не подключена к компьютеру. ");
inline const QString ConnectHintPower = QStringLiteral(
    "Убедитесь, что у ККМ горит индикатор \"Питание\" и она подключена к компьютеру. ");
inline const QString ConnectHintRetry = QStringLiteral(
    "Если это не так - включите ККМ, дождитесь непреравного света зеленого индикатора, и нажмите \"Повтор\". ");
inline const QString ConnectHintExit = QStringLiteral("Для выхода из программы нажмите \"Отмена\"");
inline const QString KkmErrorPrefix = QStringLiteral("Ошибка ККМ ");
inline const QString KkmNotLoaded = QStringLiteral(": Драйвер ККМ не загружен");

// A moment as the drivers' texts write it: "dd.mm.yyyy hh:nn".
QString KkmDateTimeText(const QDateTime& t);

// The register's clock when it answered no readable date: the zero date of the date type.
inline const QDate UnreadableKkmDate{1899, 12, 30};

// Where a driver's swallowed exceptions are shown: the application's exception display
// (KelApplication::handleException) unless a test set its own.
using TKkmExceptionDisplay = std::function<void(std::exception_ptr)>;
void SetKkmExceptionDisplay(TKkmExceptionDisplay display);   // empty restores the application's
void ShowKkmException(std::exception_ptr e);

// One registration line of a row split in two (see TKkmDriver::NeedSplit).
struct TItem {
    Money Qtty;
    Money Price;
    Money Sum;
    Money DiscSum;
    friend bool operator==(const TItem&, const TItem&) = default;
};

// The thresholds and texts of a driver's clock check. The defaults are ATOL driver 10's.
struct TClockCheck {
    enum TAfterQuestion {
        aqReadAgain,     // read the register's clock again before comparing the dates
        aqMoveForward,   // move the register's time on by the time the question took
        aqKeep,          // use the register's time read before the question
    };
    qint64 T1Ms = 60'000;          // below: in order
    qint64 T2Ms = 10 * 60'000;     // below: set silently while the shift is closed
    qint64 T3Ms = 60 * 60'000;     // above: refused
    QString SilentFixError = QStringLiteral("Ошибка коррекция вермени KKM <10 мин : ");
    QString OverT3 = QStringLiteral("Системное время компьютера и ККМ различаются более чем на 1 час.");
    QString OverT2 = QStringLiteral("Системная время компьютера и ККМ различаются более чем на 10 минут.\r\n");
    QString DateAfterQuestion = QStringLiteral("Коррекция времни ККМ невозможна. Дата компьютера отличается от даты ККМ.");
    bool SilentFixAnyState = false;   // below T2: set whatever the shift and the dates
    bool CompareDates = true;         // above T2: different calendar dates are refused
    // Not empty: a failed setting after the question raises a plain Exception of this text and
    // ErrMessage(); empty: the result goes through CheckResult.
    QString SetTimeFailed;
    TAfterQuestion AfterQuestion = aqReadAgain;
};

// How a driver lays out the client pre-order (see TKkmDriver::PrintCliOrderLines).
struct TCliOrderLayout {
    bool AvansLine = true;   // "Чек внесения аванса " and AVANS_ID, centred, when it is set
    // The left column of an item's line; empty: QTTY + " X " + RPRICE.
    std::function<QString(int Qtty, Money Price)> ItemLeft;
    TPrintStyles TotalStyle;   // of the total, the advance and the rest to pay
    QString PresumCaption = QStringLiteral("АВАНС");
};

class TKkmDriver : public TKkmBase {
public:
    explicit TKkmDriver(QObject* AOwner);
    ~TKkmDriver() override;

    // What a driver found after a failed Z report (see ZReportFailed).
    enum TZReportOutcome { zrClosed, zrRaise, zrRaiseFatal };

    // The Z report around the hooks below; SmenSum becomes ShiftSum().
    void CloseSmen(Money& SmenSum) override;
    void TerminateSmen() override;

    // ---- text output, pure parts (public for the drivers' tables and tests)
    // The line as PrintLine sends it at that width: upper-cased with psUpper, an empty text one
    // blank, a longer one cut to the width, else right-aligned (psRight) or centred (psCenter).
    static QString FormatLine(const QString& Text, TPrintStyles Style, int Width);
    // Left and Right at the two ends of Width characters. When both do not fit, the right part
    // stays whole and the left one is shortened (at least one blank between them); a right part
    // wider than the line is all that is printed.
    static QString TwoColumns(const QString& Left, const QString& Right, int Width);
    // "%.2f" as the program writes it in texts: two decimals, decimal comma, halves away from zero.
    static QString FloatText(Money Value);
    // Money the device gives back as floating roubles: × 10,000, to the nearest integer.
    static Money RoublesToMoney(double Roubles);

    // A row whose price (rounded to kopecks) times its quantity misses its sum by a kopeck or
    // more becomes two lines: First is |k| units at Price ± 0.01 (k the difference in kopecks,
    // truncated), Second the rest at Price; the discount is shared by the first line's part of
    // the sum. False (and both lines untouched) when the row goes as one line.
    static bool NeedSplit(Money Qtty, Money DPrice, Money ASum, Money DiscSum, TItem& First, TItem& Second);
    static bool NeedSplit(const TBillItem& Item, TItem& First, TItem& Second);

protected:
    // ---- device hooks
    // Whether the device-interface object exists.
    virtual bool HasDevice() const = 0;
    virtual int DeviceErrorCode() const = 0;
    virtual QString DeviceErrorDescription() const = 0;
    // The device's last error is its paper-out code.
    virtual bool IsNoLentaError() const = 0;
    // Sends one prepared line with the device's attributes for the style.
    virtual void SendLine(const QString& Line, TPrintStyles Style) = 0;
    // Whether psWrap lines may be twice the line width (the device wraps them).
    virtual bool DeviceCanWrap() const { return true; }
    // Reads the status; true when paper is in. Device errors raise.
    virtual bool PaperPresent() = 0;
    // The register's clock; device errors raise.
    virtual QDateTime ReadKkmDateTime() = 0;
    // Sets the register's clock; the device's result (0 done, negative failed).
    virtual int WriteKkmDateTime(const QDateTime& Value) = 0;
    // The setting below T2, without a question (a device may set its clock its own way).
    virtual int SilentSetKkmDateTime(const QDateTime& Value) { return WriteKkmDateTime(Value); }
    virtual TClockCheck ClockCheck() const { return TClockCheck(); }

    // ---- shift-close hooks
    virtual void ForceCancelCheck() {}   // cancel a receipt left open
    virtual void BeforeZReport() {}      // e.g. the cashier's log-in
    virtual void PrintZReport() = 0;     // the report with clearing; raises on failure
    // After a failed Z report: whether the shift got closed after all. The default: fatal.
    virtual TZReportOutcome ZReportFailed(Exception& E);
    // The sum CloseSmen hands back (0: none).
    virtual Money ShiftSum() { return Money(); }

    // ---- error texts
    // "Ошибка ККМ [Context] code: description"; without a device "Ошибка ККМ [Context] : Драйвер
    // ККМ не загружен".
    virtual QString ErrMessage(const QString& Context = {}) const;
    // A result of 0 or more passes; a negative one raises EKkmNoLenta for the paper-out code,
    // else EKkmError, with ErrMessage(Context).
    virtual void CheckResult(int Res, const QString& Context = {});

    // ---- common steps
    // Paper wait: returns with paper in; without paper raises EKkmNoLenta (errNoLenta) at once
    // unless WaitLenta, when warnNoLenta is asked with OK (test again) and Cancel (raise).
    void BeforePrint(bool WaitLenta);
    // The register's clock against the computer's (thresholds and texts of ClockCheck()).
    void CheckKkmDateTime();
    // Behind CloseSmen and TerminateSmen.
    virtual void InternalCloseSmen(bool IsTerminate);

    // ---- creation steps
    // Runs the steps; any exception they raise leaves marked fatal.
    static void CreationGuard(const std::function<void()>& Steps);
    // The connection question (warning, Retry default and Cancel). Retry returns; anything else
    // raises EFatal with ErrText. EndWithPoint puts "." after the last hint.
    static void AskConnectRetry(const QString& ErrText, bool EndWithPoint);
    // The error box warnNoLenta with OK only.
    static void NoLentaNotice();
    // The clock check at creation: an exception is only shown.
    void CheckDateTimeAtCreate();
    // The OFD status at creation: false shows its text with the warning beep (OK).
    void WarnOFDStatus();
    // The 24-hour notice with the warning beep (OK).
    static void WarnSmenOpen24();
    // The cashier's INN; when empty, the warning beep and "У кассира \"%s\" не указан ИНН."
    // logged and asked with " Продолжить работу?" (Yes/No, default No): No raises it. Returns
    // the INN, empty when the cashier went on without one.
    static QString CheckCashierINN();

    // ---- text output
    // The longest line of a style (a driver whose device orders the styles otherwise overrides it).
    virtual int PrintWidth(TPrintStyles Style) const;
    void PrintLine(const QString& Text, TPrintStyles Style = {});
    void PrintTwoLine(const QString& Left, const QString& Right, TPrintStyles Style = {});
    // Nothing for a blank text; lines of the normal width, right-trimmed, in the style given
    // (plain by default; psInBill keeps them inside an open fiscal document).
    void PrintText(const QString& Text, TPrintStyles Style = {});
    void PrintSep(TPrintStyles Style = {});
    // The client pre-order's lines: number, time, name, phone, the advance receipt, comment, each
    // item with QTTY × RPRICE, the total, the advance and the rest to pay, and CliBillText.
    void PrintCliOrderLines(TDataSet* Order, TDataSet* Items, const TCliOrderLayout& Layout = {});
    // The goods bill of the ATOL drivers after its rows: "ИТОГО" in bold, the payments (the
    // advance part with AvansPrefix before its sum when AvansLine, the electronic and the cash
    // part, what was handed over and the change), the seller, the cashier, the sum in words and
    // the signature line.
    void PrintGoodBillTotals(const TBill& Bill, bool AvansLine, const QString& AvansPrefix);
    // Each advertising line in the receipt, then an empty one.
    virtual void PrintReklama();

    QDateTime FLastDateCheck;   // invalid: the next clock check runs in full
};

} // namespace kel::pos
