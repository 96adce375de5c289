/*
 * Carries out the steps a fiscal register driver shares whatever the device: laying out and
 * printing text, checking the register's clock, closing the shift, splitting goods lines and
 * turning device errors into exceptions. The device is reached through calls such as SendLine,
 * PaperPresent, ReadKkmDateTime and PrintZReport. Receipt text goes from the Print methods through
 * PrintLine, where PrintWidth and FormatLine shape it, to SendLine. Error texts are built from the
 * device's error at that moment, so a result has to be checked before the next device call.
 * FLastDateCheck keeps the time of the last successful clock check between calls.
 */
#include "FiscalDriver.h"

#include "clock/Clock.h"
#include "foundation/KelApplication.h"
#include "foundation/KelExcept.h"
#include "foundation/Logger.h"
#include "foundation/MixFunc.h"
#include "foundation/U_propis.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/logon/ParamDM.h"
#include "text/RuFormat.h"

#include <cmath>
#include <cstdlib>
#include <utility>

namespace kel::pos {

namespace {

TKkmExceptionDisplay& ExceptionDisplay()
{
    // A function-local static is built on first use, so the display can be set even while other
    // units are still initialising their globals.
    static TKkmExceptionDisplay display;
    return display;
}


} // namespace

QString KkmDateTimeText(const QDateTime& t) { return t.toString(QStringLiteral("dd.MM.yyyy HH:mm")); }

void SetKkmExceptionDisplay(TKkmExceptionDisplay display) { ExceptionDisplay() = std::move(display); }

// Tries the display set by SetKkmExceptionDisplay first, then the application's handler, and falls
// back to the log when there is neither. A null pointer is ignored.
void ShowKkmException(std::exception_ptr e)
{
    if (!e)
        return;
    if (ExceptionDisplay()) {
        ExceptionDisplay()(e);
        return;
    }
    if (KelApplication* app = KelApplication::instance()) {
        app->handleException(e);
        return;
    }
    TLogger::LogExcept(e);
}

TKkmDriver::TKkmDriver(QObject* AOwner) : TKkmBase(AOwner) {}

TKkmDriver::~TKkmDriver() = default;

// ---- pure parts

QString TKkmDriver::FormatLine(const QString& Text, TPrintStyles Style, int Width)
{
    // Upper case comes before the length is measured, because toUpper can lengthen a text ("ß"
    // becomes "SS").
    QString s = Style.Contains(psUpper) ? Text.toUpper() : Text;
    if (s.isEmpty())
        s = QStringLiteral(" ");
    // Cutting first means the alignment below only has to pad. A width of zero or less sets no
    // limit.
    if (Width > 0 && s.length() > Width)
        return s.left(Width);
    if (Style.Contains(psRight))
        return s.rightJustified(Width, u' ');
    // Half the text is set left of the middle: 5 characters in a width of 20 get 10 - 2 = 8 blanks
    // before them, then 7 after them.
    if (Style.Contains(psCenter))
        return (QString(Width / 2 - s.length() / 2, u' ') + s).leftJustified(Width, u' ');
    return s;
}

QString TKkmDriver::TwoColumns(const QString& Left, const QString& Right, int Width)
{
    if (Left.length() + Right.length() <= Width)
        return MiddlePad(Left, Right, Width);
    // Without this exit keep would be negative, and QString::left would then return the whole name
    // instead of none of it.
    if (Right.length() >= Width)
        return Right;
    // The amount must stay whole: the name gives way, one blank is kept between them.
    const int keep = Width - Right.length() - 1;
    // With a width of 20 and an amount of 6 characters, keep is 13: 13 of the name, one blank and
    // the amount fill the line exactly.
    return Left.left(keep) + QStringLiteral(" ") + Right;
}

QString TKkmDriver::FloatText(Money Value) { return Value.toString(2, RuFormat::decimalSeparator()); }

// Rounds to the nearest raw unit, halves away from zero. Plain truncation could lose a unit on
// values such as 0.29, whose binary form lies slightly below the decimal one.
Money TKkmDriver::RoublesToMoney(double Roubles) { return Money::fromRaw(std::llround(Roubles * double(Money::kOne))); }

// Splits a line whose sum is not price times quantity into two that are. For 3 at 33.33 with a sum
// of 100.00, c is 99.99 and k is 1, giving 1 at 33.34 and 2 at 33.33, or 33.34 + 66.66. Returns
// false and leaves First and Second untouched when the difference is under a kopeck.
bool TKkmDriver::NeedSplit(Money Qtty, Money DPrice, Money ASum, Money DiscSum, TItem& First, TItem& Second)
{
    const Money one = Money::fromUnits(1);
    const Money c = MulDivRoundHUP(Qtty, DPrice, one, 2);
    const Money kopeck = Money::fromScaled(1, -2);
    if ((c - ASum).abs() < kopeck)
        return false;
    // The check above guarantees at least one whole kopeck of difference, so k is not zero here.
    // Its sign tells whether the first part's price goes up or down, its size how many units
    // change price.
    const std::int64_t k = (ASum - c).raw() / kopeck.raw();   // truncated toward zero
    const Money units = Money::fromUnits(std::llabs(k));
    TItem first;
    first.Qtty = units;
    first.Price = k > 0 ? DPrice + kopeck : DPrice - kopeck;
    first.Sum = first.Qtty * first.Price;
    // The discount is shared in proportion to the sums: 10.00 on the example above gives 10.00 *
    // 33.34 / 100.00, so 3.33 here and 6.67 for the second part. A zero ASum would be a zero
    // divisor, and the share may not exceed the part's own sum.
    first.DiscSum = ASum.isZero() ? Money() : std::min(MulDivRoundHUP(DiscSum, first.Sum, ASum, 2), first.Sum);
    TItem second;
    second.Qtty = Qtty - units;
    second.Price = DPrice;
    // Sum and discount of the second part are found by subtraction, so the two parts add up to the
    // original amounts with no rounding left over.
    second.Sum = ASum - first.Sum;
    second.DiscSum = DiscSum - first.DiscSum;
    First = first;
    Second = second;
    return true;
}

bool TKkmDriver::NeedSplit(const TBillItem& Item, TItem& First, TItem& Second)
{
    return NeedSplit(Item.Qtty(), Item.DPrice(), Item.ASum(), Item.DiscSum(), First, Second);
}

// ---- errors

QString TKkmDriver::ErrMessage(const QString& Context) const
{
    QString text = KkmErrorPrefix;
    if (!Context.isEmpty())
        text += QStringLiteral("[") + Context + QStringLiteral("] ");
    if (!HasDevice())
        return text + KkmNotLoaded;
    return text + QString::number(DeviceErrorCode()) + QStringLiteral(": ") + DeviceErrorDescription();
}

// A negative result is a failure; zero and positive values pass. Lack of paper gets its own
// exception type so that callers can tell it from other device errors.
void TKkmDriver::CheckResult(int Res, const QString& Context)
{
    if (Res >= 0)
        return;
    if (HasDevice() && IsNoLentaError())
        throw EKkmNoLenta(ErrMessage(Context));
    throw EKkmError(ErrMessage(Context));
}

// ---- common steps

void TKkmDriver::BeforePrint(bool WaitLenta)
{
    // Each Ok asks the device about the paper again, so the loop ends only with paper present or
    // with EKkmNoLenta.
    for (;;) {
        if (PaperPresent())
            return;
        if (!WaitLenta)
            throw EKkmNoLenta(errNoLenta);
        if (MessageBox(QMessageBox::Warning, warnNoLenta, QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
            throw EKkmNoLenta(errNoLenta);
    }
}

void TKkmDriver::CheckKkmDateTime()
{
    const TClockCheck cfg = ClockCheck();
    QDateTime now = kel::Now();
    // A good check is reused for ten minutes within the same day: one made at 23:55 does not count
    // at 00:02. The absolute difference also covers a computer clock that was set back.
    if (FLastDateCheck.isValid() && std::llabs(FLastDateCheck.msecsTo(now)) < 10 * 60'000
        && FLastDateCheck.date() == now.date())
        return;
    // Cleared before the check starts, so if it ends in an exception the next call checks again in
    // full.
    FLastDateCheck = QDateTime();

    QDateTime kkm = ReadKkmDateTime();
    // A clock the register answered unreadably counts as the zero date, so the check refuses
    // it instead of taking an unknown time for a correct one.
    if (!kkm.isValid())
        kkm = QDateTime(UnreadableKkmDate, QTime(0, 0));
    const qint64 diff = std::llabs(kkm.msecsTo(now));
    if (diff < cfg.T1Ms) {
        FLastDateCheck = now;
        return;
    }
    if (diff < cfg.T2Ms) {
        // Unless the settings allow it in any state, the silent correction needs a closed shift
        // and equal dates. When it is not allowed or fails, the method still returns normally but
        // records no check, so the next call tries again.
        if (cfg.SilentFixAnyState || (!IsSmenOpen() && kkm.date() == now.date())) {
            if (SilentSetKkmDateTime(now) == 0)
                FLastDateCheck = now;
            else
                TLogger::LogStrTime(cfg.SilentFixError + ErrMessage());
        }
        return;
    }

    QString mess = QStringLiteral("Компьютер: ") + KkmDateTimeText(now) + QStringLiteral(".\r\n") + QStringLiteral("ККМ: ")
                   + KkmDateTimeText(kkm) + QStringLiteral(".\r\n");
    // From here the difference is at least T2Ms. Each refusal below raises, and the correction is
    // offered only when the dates and T3Ms permit it, the shift is closed and the user is an
    // administrator.
    if (cfg.CompareDates && kkm.date() != now.date())
        throw Exception(QStringLiteral("Системная дата компьютера отличается от даты ККМ.\r\n") + mess);
    if (diff > cfg.T3Ms)
        throw Exception(cfg.OverT3 + QStringLiteral("\r\n") + mess);
    mess = cfg.OverT2 + mess;
    if (IsSmenOpen())
        throw Exception(mess + QStringLiteral("Для корректировки времени ККМ необходимо закрыть кассовую смену."));
    if (!NeedKkmSaleModule().IsAdmin())
        throw Exception(mess + QStringLiteral("Для корректировки времени ККМ необходимы полномочия администратора."));

    TLogger::LogStrTime(mess);
    Beep(true);
    const qint64 asked = kel::MonotonicMs();
    if (MessageBox(QMessageBox::Warning, mess + QStringLiteral("Скорректировать время ККМ?"),
                   QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        throw Exception(QStringLiteral("Отказ от коррекции времени ККМ"));

    // The question may have stood on the screen for a long time, so the computer's time is taken
    // afresh; the old value would set the register behind.
    now = kel::Now();
    switch (cfg.AfterQuestion) {
    case TClockCheck::aqReadAgain:
        kkm = ReadKkmDateTime();
        break;
    case TClockCheck::aqMoveForward:
        // The register's clock kept running during the question, so the waiting time is added.
        // Asked at 23:59 and answered two minutes later, kkm becomes 00:01 and its date matches
        // the new day. The monotonic clock is not disturbed by changes to the system time.
        kkm = kkm.addMSecs(kel::MonotonicMs() - asked);
        break;
    case TClockCheck::aqKeep:
        break;
    }
    if (cfg.CompareDates && kkm.date() != now.date())
        throw Exception(cfg.DateAfterQuestion);
    const int set = WriteKkmDateTime(now);
    // With no text of its own in the settings, a failure goes through CheckResult, which accepts
    // positive results; with one, any result other than zero is a failure.
    if (cfg.SetTimeFailed.isEmpty())
        CheckResult(set);
    else if (set != 0)
        throw Exception(cfg.SetTimeFailed + ErrMessage());
    FLastDateCheck = now;
    TLogger::LogStrTime(QStringLiteral("Время ККМ скорректировано"));
}

// Decides what InternalCloseSmen does after a failed report; this answer marks the error fatal and
// raises it.
TKkmDriver::TZReportOutcome TKkmDriver::ZReportFailed(Exception&) { return zrRaiseFatal; }

void TKkmDriver::InternalCloseSmen(bool IsTerminate)
{
    if (IsTerminate)
        TLogger::LogStrTime(QStringLiteral("Аварийное завершение кассовой смены ККМ ..."));
    BeforePrint(true);
    ForceCancelCheck();
    // An emergency closing skips the comparison of shift sums, so a mismatch there cannot prevent
    // the report.
    if (!IsTerminate) {
        ReadKkmState();
        CompareSmenSums(true);
    }
    // Asked again right before the report, since the paper may have run out during the steps
    // above.
    BeforePrint(true);
    BeforeZReport();
    try {
        PrintZReport();
    } catch (Exception& e) {
        switch (ZReportFailed(e)) {
        // The shift counts as closed despite the error, so the work goes on to reading the
        // register's state.
        case zrClosed:
            break;
        case zrRaiseFatal:
            SetFatal(e);
            throw;
        case zrRaise:
            throw;
        }
    }
    if (IsTerminate)
        TLogger::LogStrTime(QStringLiteral("Аварийное завершение кассовой смены ККМ произведено"));
    ReadKkmState();
}

void TKkmDriver::CloseSmen(Money& SmenSum)
{
    // If the closing raises, SmenSum keeps the caller's value.
    InternalCloseSmen(false);
    SmenSum = ShiftSum();
}

void TKkmDriver::TerminateSmen() { InternalCloseSmen(true); }

// ---- creation steps

void TKkmDriver::CreationGuard(const std::function<void()>& Steps)
{
    try {
        Steps();
    } catch (...) {
        RethrowAsFatal(std::current_exception());
    }
}

// A normal return means the user chose to retry, so the caller should attempt the connection
// again. Any other answer raises EFatal with the bare error text, without the hints.
void TKkmDriver::AskConnectRetry(const QString& ErrText, bool EndWithPoint)
{
    const QString text = ErrText + ConnectHintOff + ConnectHintPower + ConnectHintRetry + ConnectHintExit
                         + (EndWithPoint ? QStringLiteral(".") : QString());
    if (MessageBox(QMessageBox::Warning, text, QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Retry)
        != QMessageBox::Retry)
        throw EFatal(ErrText);
}

void TKkmDriver::NoLentaNotice() { MessageBox(QMessageBox::Critical, warnNoLenta, QMessageBox::Ok); }

void TKkmDriver::CheckDateTimeAtCreate()
{
    try {
        CheckKkmDateTime();
    } catch (...) {
        // A clock problem is shown but not raised, so it does not stop the creation of the driver.
        ShowKkmException(std::current_exception());
    }
}

void TKkmDriver::WarnOFDStatus()
{
    QString text;
    if (!CheckOFDStatus(text))
        WarningBeep(text, QMessageBox::Ok);
}

void TKkmDriver::WarnSmenOpen24() { WarningBeep(errSmenOpen24, QMessageBox::Ok); }

// An empty result means the cashier has no INN and chose to go on without it, so callers must
// accept an empty string. Refusing raises.
QString TKkmDriver::CheckCashierINN()
{
    const QString inn = NeedKkmSaleModule().UserINN();
    if (!inn.isEmpty())
        return inn;
    Beep(false);
    const QString text = QStringLiteral("У кассира \"%1\" не указан ИНН.").arg(glUserName);
    TLogger::LogStrTime(text);
    if (MessageBox(QMessageBox::Warning, text + QStringLiteral(" Продолжить работу?"), QMessageBox::Yes | QMessageBox::No,
                   QMessageBox::No)
        != QMessageBox::Yes)
        throw Exception(text);
    return {};
}

// ---- text output

int TKkmDriver::PrintWidth(TPrintStyles Style) const
{
    int width = FRLen;
    if (Style.Contains(psBold))
        width = FRBLen;
    // Tested last, so it replaces the bold width. A device that wraps by itself gets up to two
    // lines of text at once: 64 characters when FRLen is 32.
    if (Style.Contains(psWrap) && DeviceCanWrap())
        width = 2 * FRLen;
    return width;
}

void TKkmDriver::PrintLine(const QString& Text, TPrintStyles Style)
{
    SendLine(FormatLine(Text, Style, PrintWidth(Style)), Style);
}

void TKkmDriver::PrintTwoLine(const QString& Left, const QString& Right, TPrintStyles Style)
{
    PrintLine(TwoColumns(Left, Right, Style.Contains(psBold) ? FRBLen : FRLen), Style);
}

void TKkmDriver::PrintText(const QString& Text, TPrintStyles Style)
{
    // Blank text prints nothing here, whereas PrintLine sends a single blank for an empty string.
    if (Text.trimmed().isEmpty())
        return;
    const bool breaks = Text.contains(u'\n') || Text.contains(u'\r');
    const QStringList lines =
        breaks ? WrapTextToFrame(Text, FRLen) : WrapTextStrong(Text, FRLen).split(QStringLiteral("\r\n"));
    for (QString line : lines) {
        // Trailing blanks left by the wrapping would shift right-aligned or centred text. A line
        // emptied this way is still printed as a blank one.
        while (!line.isEmpty() && line.back().isSpace())
            line.chop(1);
        PrintLine(line, Style);
    }
}

void TKkmDriver::PrintSep(TPrintStyles Style) { PrintLine(QString(std::max(FRLen, 0), u'-'), Style); }

void TKkmDriver::PrintGoodBillTotals(const TBill& Bill, bool AvansLine, const QString& AvansPrefix)
{
    PrintTwoLine(QStringLiteral("ИТОГО"), Sum2Str(Bill.ASum(), QStringLiteral("="), 2), {psBold});
    PrintLine(QStringLiteral("ОПЛАТА"));
    if (AvansLine && Bill.AvansPaySum() > Money())
        PrintTwoLine(QStringLiteral("АВАНСОМ"), Sum2Str(Bill.AvansPaySum(), AvansPrefix, 2));
    if (Bill.EPaySum() > Money())
        PrintTwoLine(QStringLiteral("ЭЛЕКТРОННЫМИ"), Sum2Str(Bill.EPaySum(), QString(), 2));
    if (Bill.CachePaySum() > Money()) {
        PrintTwoLine(QStringLiteral("НАЛИЧНЫМИ"), Sum2Str(Bill.CachePaySum(), QString(), 2));
        // The cash received is printed only together with change; without change it would add
        // nothing to the cash line.
        if (Bill.ChangeSum() > Money()) {
            PrintTwoLine(QStringLiteral("ПОЛУЧЕНО"), Sum2Str(Bill.CacheInput(), QString(), 2));
            PrintTwoLine(QStringLiteral("СДАЧА"), Sum2Str(Bill.ChangeSum(), QString(), 2));
        }
    }
    // Without glParams the captions are still printed, with nothing after them.
    PrintText(QStringLiteral("Пользователь: ") + (glParams ? glParams->PredName() : QString()));
    PrintText(QStringLiteral("Адрес: ") + (glParams ? glParams->UAddr() : QString()));
    PrintLine(QStringLiteral("Кассир: ") + Bill.UserName());
    PrintText(QStringLiteral("СУММА: ") + MoneyPropis(Bill.ASum()));
    PrintLine(QStringLiteral("ПОДПИСЬ:"));
    PrintLine(QString());
}

void TKkmDriver::PrintCliOrderLines(TDataSet* Order, TDataSet* Items, const TCliOrderLayout& Layout)
{
    const QString eq = QStringLiteral("=");
    PrintLine(QStringLiteral("ПРЕДЗАКАЗ ") + Order->FBN(u"ORD_ID")->AsString());
    PrintLine(Order->FBN(u"CREATE_TIME")->DisplayText());
    PrintLine(Order->FBN(u"FIO")->AsString(), {psWrap});
    PrintLine(Order->FBN(u"PHONE")->DisplayText());
    if (Layout.AvansLine && !Order->FBN(u"AVANS_ID")->IsNull())
        PrintLine(QStringLiteral("Чек внесения аванса ") + Order->FBN(u"AVANS_ID")->AsString(), {psCenter});
    const QString comment = Order->FBN(u"COMMENT")->AsString();
    if (!comment.isEmpty()) {
        PrintSep();
        PrintText(comment);
    }
    PrintSep();
    Money total;
    // The loop rewinds Items and leaves it at its end, so a caller that needs the current record
    // must restore it.
    for (Items->First(); !Items->Eof(); Items->Next()) {
        const int qtty = Items->FBN(u"QTTY")->AsInteger();
        const Money price = Items->FBN(u"RPRICE")->AsMoney();
        PrintLine(Items->FBN(u"MED_NAME")->AsString(), {psWrap});
        const QString left = Layout.ItemLeft ? Layout.ItemLeft(qtty, price)
                                             : QString::number(qtty) + QStringLiteral(" X ") + Sum2Str(price, QString(), 2);
        PrintTwoLine(left, Sum2Str(price * qtty, eq, 2));
        // The total is built from the same products that are printed, so it agrees with the lines
        // above it.
        total += price * qtty;
    }
    PrintSep();
    PrintTwoLine(QStringLiteral("ИТОГО "), Sum2Str(total, eq, 2), Layout.TotalStyle);
    const Money presum = Order->FBN(u"PRESUM")->AsMoney();
    // A prepayment adds two lines: with a total of 500.00 and 200.00 prepaid, 300.00 remains to be
    // paid.
    if (presum > Money()) {
        PrintTwoLine(Layout.PresumCaption, Sum2Str(presum, eq, 2), Layout.TotalStyle);
        PrintTwoLine(QStringLiteral("К ОПЛАТЕ"), Sum2Str(total - presum, eq, 2), Layout.TotalStyle);
    }
    if (!CliBillText().isEmpty()) {
        PrintSep();
        PrintText(CliBillText());
        PrintSep();
    }
}

void TKkmDriver::PrintReklama()
{
    // With no advertising lines the closing blank line is left out too.
    if (!FReklama || FReklama->isEmpty())
        return;
    for (const QString& line : *FReklama)
        PrintLine(line, {psInBill});
    PrintLine(QString(), {psInBill});
}

} // namespace kel::pos
