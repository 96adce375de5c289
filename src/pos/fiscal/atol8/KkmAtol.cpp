/*
 * Drives an ATOL register through the driver 8 control: properties are set on the shared FR
 * object, a method is called, its code goes through CheckResult and the answers are read from the
 * same object. Creation connects, clears a leftover receipt, adopts the reported model and reads
 * the state. A sale passes BeforeRegBill, then RegBill, whose open and body steps RunReceipt
 * repeats after a paper-out. The document number read at the start of the receipt decides, after a
 * failed close, whether the receipt counts. As all calls share one set of properties, the order of
 * assignments and calls matters.
 */
#include "KkmAtol.h"

#include "fiscal/FiscalTags.h"
#include "KkmAtol105.h"
#include "clock/Clock.h"
#include "foundation/KelConst.h"
#include "foundation/Logger.h"
#include "foundation/MixFunc.h"
#include "foundation/db/MixFuncSys.h"
#include "foundation/forms/FrmStorage.h"
#include "foundation/forms/MixFuncWin.h"

namespace kel::pos {

namespace {

const QString kOFDContext = QStringLiteral("Ошибка запроса состояния обмена с ОФД: ");


// A VAT rate as a plain number: "10", "0", "9.5".
QString PlainNumber(Money Value)
{
    // Zeros are cut only behind a decimal point, so "10" cannot shrink to "1"; "10.0000" loses its
    // zeros and then the point.
    QString s = Value.toString(4);
    if (s.contains(u'.')) {
        while (s.endsWith(u'0'))
            s.chop(1);
        if (s.endsWith(u'.'))
            s.chop(1);
    }
    return s;
}

} // namespace

// This constructor binds the E812 edition and connects at once. The edition constructor below only
// stores the edition and the report set, so whoever uses it has to run Create itself.
TKkmAtol::TKkmAtol(QObject* AOwner) : TKkmAtol(AOwner, TFprnM45Edition::E812) { Create(); }

TKkmAtol::TKkmAtol(QObject* AOwner, TFprnM45Edition Edition) : TKkmDriver(AOwner), FEdition(Edition)
{
    FReportSet = ClassReports;
}

TKkmAtol::~TKkmAtol() = default;

// ---- creation

int TKkmAtol::StrToInt(const QString& S)
{
    // toInt gives 0 for bad text, so the flag is what tells a failure from a real zero; leading
    // zeros are accepted, "004" gives 4.
    bool ok = false;
    const int value = S.toInt(&ok);
    if (!ok)
        throw Exception(QStringLiteral("'%1' is not a valid integer value").arg(S));
    return value;
}

// Two bytes, high one first, each written as three decimal digits: "004078" gives 4 * 256 + 78 =
// 1102, one of the tags SetKkmParams looks for.
int TKkmAtol::Dec3Bytes2Int(const QString& S) { return StrToInt(S.left(3)) * 256 + StrToInt(S.mid(3, 3)); }

void TKkmAtol::Create()
{
    CreationGuard([this] {
        try {
            FR = CreateFprnM45(this, FEdition);
        } catch (EKkmVendorMissing&) {
            // Passed on unchanged, so that a control that does not exist stays distinguishable
            // from one that could not be made, which is wrapped below.
            throw;
        } catch (const std::exception& e) {
            throw Exception(QStringLiteral("Ошибка создания драйвера ККМ\r\n") + ExceptionMessage(e));
        }
        if (!FR)
            throw Exception(QStringLiteral("Ошибка создания драйвера ККМ\r\n"));
        IFprnM45& f = *FR;
        // The register's own access password; none is built in and it is never logged.
        f.Password = AppStorage()->ReadStrKey(QStringLiteral("KkmSettings\\ATOL8"), QStringLiteral("Password"), QString());
        f.DeviceEnabled = true;
        TLogger::LogStrTime(QStringLiteral("Версия драйвера ККМ: ") + f.Version);

        // Only a lost connection leads to another try. The loop ends with a good status or an
        // exception, so giving up has to leave AskConnectRetry as an exception.
        while (f.GetStatus() != 0) {
            if (f.ResultCode != NoConnectionCode)
                throw EFatal(ErrMessage());
            AskConnectRetry(ErrMessage(), false);
        }
        AfterStatusLoop();

        // Settle: paper in, no receipt left open, no report still running.
        for (;;) {
            // The pause stands at the head of the loop, so every continue below waits a second
            // before the status is read again.
            kel::SleepMs(1000);
            if (f.GetStatus() != 0)
                throw EFatal(ErrMessage());
            if (f.OutOfPaper) {
                if (MessageBox(QMessageBox::Critical, warnNoLenta, QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
                    throw EFatal(errNoLenta);
                continue;
            }
            if (f.Mode == 1) {
                if (f.CheckState == 0)
                    break;
                // A successful cancel does not end the loop: the next status must itself show
                // CheckState 0. A paper-out asks the user and tries again; another code, or a
                // refusal, is fatal.
                if (f.CancelCheck() != 0) {
                    if (f.ResultCode == NoPaperCode
                        && MessageBox(QMessageBox::Critical, warnNoLenta, QMessageBox::Ok | QMessageBox::Cancel)
                               == QMessageBox::Ok)
                        continue;
                    throw EFatal(QStringLiteral("Попытка аннулировать чек.\r\n") + ErrMessage());
                }
                continue;
            }
            // A report still running is waited out without a question.
            if ((f.Mode == 2 || f.Mode == 3) && f.AdvancedMode == 2)
                continue;
            break;
        }

        if (f.ResetMode() != 0)
            throw EFatal(QStringLiteral("%1\r\n Режим %2.%3").arg(ErrMessage()).arg(f.Mode).arg(f.AdvancedMode));
        // The mode is read back: a zero result of ResetMode alone is not taken as proof that mode
        // 0 was reached.
        f.GetCurrentMode();
        if (f.Mode != 0)
            throw EFatal(QStringLiteral("Не удается выйти из режима %1.%2").arg(f.Mode).arg(f.AdvancedMode));

        f.GetDeviceMetrics();
        FKKMNum = f.SerialNumber.trimmed();
        FModelName = f.UDescription;
        FSubModel = f.UModel;
        // The control is switched to the model the device reports. The status is then read again
        // and the serial number taken anew, replacing the one read under the previous model
        // setting.
        if (f.Model != FSubModel) {
            f.Model = FSubModel;
            if (f.GetStatus() != 0)
                throw EFatal(ErrMessage());
            FKKMNum = f.SerialNumber.trimmed();
        }
        FRLen = f.CharLineLength;
        FRBLen = FRLen / 2;
        // A negative number means "not known": BeforeRegBill refuses to sell and CompareSmenBills
        // does nothing until ReadKkmState has supplied a real one.
        FNextDoc = -100;
        FFooterCut = FooterCutByModel(FSubModel);

        try {
            // A trial entry into the receipt mode. A refusal here is only logged and shown, and
            // creation goes on; the return to mode 0 that follows must succeed.
            f.Mode = 1;
            CheckResult(f.SetMode());
        } catch (const std::exception& e) {
            TLogger::LogExcept(e, QStringLiteral("InitKKM"));
            MessageBox(QMessageBox::Warning, ExceptionMessage(e), QMessageBox::Ok);
        }
        f.Mode = 0;
        CheckResult(f.SetMode());
        AfterIdleMode();
        ReadKkmState();
    });
    CheckDateTimeAtCreate();
    WarnOFDStatus();
    AtCreateEnd();
}

// ---- errors

QString TKkmAtol::ErrMessage(const QString& Context) const
{
    // With the context "X" and the code -3807 the text begins "X -3807: "; without a context the
    // standard prefix stands there.
    const QString prefix = Context.isEmpty() ? KkmErrorPrefix : Context + QStringLiteral(" ");
    if (!FR)
        return prefix + KkmNotLoaded;
    return prefix + QString::number(FR->ResultCode) + QStringLiteral(": ") + FR->ResultDescription;
}

void TKkmAtol::CheckResult(int Res, const QString& Context)
{
    // Res only chooses the exception; the text comes from the control's current ResultCode, so
    // this has to run before another call replaces it. Paper-out has its own type because
    // RunReceipt, PrintSlip and ZReportFailed offer to go on only for that.
    if (Res == 0)
        return;
    if (Res == NoPaperCode)
        throw EKkmNoLenta(ErrMessage(Context));
    throw EKkmError(ErrMessage(Context));
}

void TKkmAtol::LogResult(int Res)
{
    // Goes through CheckResult so that the log gets the same text a raised error would carry.
    try {
        CheckResult(Res);
    } catch (const std::exception& e) {
        TLogger::LogExcept(e);
    }
}

// ---- device hooks of the frame

void TKkmAtol::SendLine(const QString& Line, TPrintStyles Style)
{
    IFprnM45& f = *FR;
    // Bold text is spread out with a tab before each character, "AB" becoming tab, A, tab, B, and
    // goes through PrintField. This branch returns, so psWrap has no effect on a bold line.
    if (Style.Contains(psBold)) {
        QString spaced;
        for (QChar c : Line)
            spaced += QStringLiteral("\t") + c;
        f.Caption = spaced;
        f.FontDblHeight = true;
        f.FontBold = true;
        f.RecFontHeight = 1;
        CheckResult(f.PrintField());
        return;
    }
    if (Style.Contains(psWrap))
        f.TextWrap = 2;
    f.Caption = Line;
    CheckResult(f.PrintString());
}

bool TKkmAtol::PaperPresent()
{
    // The status is asked first because OutOfPaper is only as fresh as the last answer.
    CheckResult(FR->GetStatus());
    return !FR->OutOfPaper;
}

QDateTime TKkmAtol::ReadKkmDateTime()
{
    IFprnM45& f = *FR;
    f.GetStatus();   // the clock is read even when the status is not
    return QDateTime(QDate(f.Year, f.Month, f.Day), QTime(f.Hour, f.Minute, f.Second));
}

int TKkmAtol::WriteKkmDateTime(const QDateTime& Value)
{
    IFprnM45& f = *FR;
    // Only the time of day is sent; the date of Value is not used. The code is returned, not
    // raised, so the caller decides what a refusal means.
    f.Hour = Value.time().hour();
    f.Minute = Value.time().minute();
    f.Second = Value.time().second();
    return f.SetTime();
}

TClockCheck TKkmAtol::ClockCheck() const
{
    TClockCheck c;
    // 60'000 ms is one minute, so the limit is 3 * 60 * 60 000 = 10 800 000 ms, the three hours
    // named in OverT3.
    c.T3Ms = 3 * 60 * 60'000;
    c.OverT3 = QStringLiteral("Системное время компьютера и ККМ различаются более чем на 3 часа.");
    c.AfterQuestion = TClockCheck::aqMoveForward;
    return c;
}

void TKkmAtol::ForceCancelCheck()
{
    // Mode and CheckState must be fresh, and the cancel is sent only when they show an open
    // receipt.
    CheckResult(FR->GetStatus());
    if (FR->Mode == 1 && FR->CheckState != 0)
        CheckResult(FR->CancelCheck());
}

void TKkmAtol::BeforeZReport()
{
    // A refusal to enter the report mode is raised as it comes: nothing was printed.
    FR->Mode = 3;
    CheckResult(FR->SetMode());
}

void TKkmAtol::PrintZReport()
{
    // Relies on BeforeZReport having entered mode 3; type 1 selects the Z report.
    FR->ReportType = 1;
    CheckResult(FR->Report());
}

TKkmDriver::TZReportOutcome TKkmAtol::ZReportFailed(Exception& E)
{
    // Only a paper-out can end well, because the register may have closed the shift although the
    // printing stopped.
    if (!dynamic_cast<EKkmNoLenta*>(&E))
        return zrRaiseFatal;
    if (MessageBox(QMessageBox::Critical, warnNoLenta, QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
        return zrRaiseFatal;
    kel::SleepMs(3000);
    // The report is not run a second time. It counts as done only if the status can be read and
    // shows the shift closed; otherwise the failure is fatal.
    if (FR->GetStatus() == 0 && !FR->SessionOpened)
        return zrClosed;
    return zrRaiseFatal;
}

void TKkmAtol::PrintReklama()
{
    // Without advertising text the three blank lines are left out too.
    if (!FReklama || FReklama->isEmpty())
        return;
    for (const QString& line : *FReklama)
        PrintLine(line, {psInBill});
    for (int i = 0; i < 3; ++i)
        PrintLine(QString(), {psInBill});
}

// ---- state

Money TKkmAtol::GetIncomeSum() { return FIncomeSum; }
Money TKkmAtol::GetCacheSum() { return FCacheSum; }
int TKkmAtol::TotalSmenCount() { return FTotalSmenCount; }
bool TKkmAtol::IsSmenOpen() { return FIsSmenOpen; }
// The bill type is ignored: one counter serves them all.
int TKkmAtol::GetNextBillNo(int) { return FNextDoc; }

void TKkmAtol::ReadKkmState()
{
    IFprnM45& f = *FR;
    // A failure here raises before a field has changed, so the previous state stays whole.
    CheckResult(f.GetStatus());
    // The sums are only logged when they cannot be read; they are read again before the next
    // document.
    FStateUnread = false;
    // LogResult swallows the error, so this wrapper also sets the flag that makes BeforeRegBill
    // read the state again.
    const auto logged = [this](int Res) {
        LogResult(Res);
        if (Res != 0)
            FStateUnread = true;
    };
    FIsSmenOpen = f.SessionOpened;
    FTotalSmenCount = f.Session;
    if (FSubModel == 14) {
        // This model tells the receipt number only in the receipt mode.
        if (f.Mode != 1) {
            f.Mode = 1;
            LogResult(f.SetMode());
            // The number comes with the status, so it is asked again after the mode change. If
            // Mode is still not 1, FNextDoc keeps its old value; during creation that is -100,
            // which blocks sales.
            f.GetStatus();
        }
        if (f.Mode == 1)
            FNextDoc = f.CheckNumber;
    } else {
        FNextDoc = f.CheckNumber;
    }
    logged(f.GetSumm());
    // GetSumm and register 11 both answer in Summ, so the cash sum has to be taken out before the
    // next request.
    FCacheSum = RoublesToMoney(f.Summ);
    // Cleared first, so that a closed shift shows zero income and not the sum of the one before
    // it.
    FIncomeSum = Money();
    if (FIsSmenOpen) {
        f.RegisterNumber = 11;
        logged(f.GetRegister());
        FIncomeSum = RoublesToMoney(f.Summ);
    }
}

void TKkmAtol::CompareSmenBills()
{
    if (FNextDoc >= 0)
        CompareSmenSums(false);
}

void TKkmAtol::SetKkmParams()
{
    // A filled list marks the table as read, so it is read once per driver, and only for an online
    // register.
    if (!FR->Is54FZ || !FTaxNumbers.isEmpty())
        return;
    IFprnM45& f = *FR;
    f.Mode = 4;
    CheckResult(f.SetMode());
    // The index is the VAT group: 0 without VAT, 1 for 0 %, 2 for 10 %, 3 for 18/20 %. The value
    // is the table row, and 0 means no row was found, which GetTaxNumber refuses.
    FTaxNumbers = {0, 0, 0, 0};
    try {
        for (int row = 1;; ++row) {
            f.Table = 13;
            f.Row = row;
            f.Field = 3;
            f.FieldType = 2;
            // The table's length is not known beforehand. The end-of-table code is the normal way
            // out and must be tested before CheckResult, which would raise it as an error.
            if (f.GetSettings() == EndOfTableCode)
                break;
            CheckResult(f.ResultCode);
            // The fiscal-data tags of the VAT sums: 18/20 %, 10 %, 0 %, without VAT.
            switch (Dec3Bytes2Int(f.Caption)) {
            case 1102: FTaxNumbers[3] = row; break;
            case 1103: FTaxNumbers[2] = row; break;
            case 1104: FTaxNumbers[1] = row; break;
            case 1105: FTaxNumbers[0] = row; break;
            default: break;
            }
        }
    } catch (...) {
        FTaxNumbers.clear();   // the next call reads the table again
        throw;
    }
    f.Mode = 0;
    f.SetMode();
}

void TKkmAtol::BeforeRegBill(int)
{
    BeforePrint(true);
    // The state is read again before the number is tested, since that reading can supply the
    // missing number.
    if (FStateUnread)
        ReadKkmState();
    if (FNextDoc < 0)
        throw Exception(QStringLiteral("Не определен номер чека!"));
    CheckKkmDateTime();
}

// ---- receipts

void TKkmAtol::WriteAttribute(int Number, const QString& Value)
{
    FR->AttrNumber = Number;
    FR->AttrValue = Value;
    CheckResult(FR->WriteAttribute());
}

void TKkmAtol::WriteUser(const QString& Name)
{
    // A register that is not online gets no tag; RegBill prints the cashier as a plain line there.
    if (Online())
        WriteAttribute(tagCashier, Name);
}

int TKkmAtol::GetTaxNumber(const TBillItem& Item, bool PayNDS) const
{
    // Group 0 stays for a bill sold without VAT, whatever rate the row carries. With VAT, a 10 %
    // row gives group 2 and so the row that SetKkmParams found for tag 1103.
    int group = 0;
    if (PayNDS) {
        switch (VatClass(Item.NDS(), true, true)) {
        case TVatClass::NoVat: group = 1; break;   // 0 %
        case TVatClass::Vat10: group = 2; break;
        case TVatClass::Vat18:
        case TVatClass::Vat20: group = 3; break;
        }
    }
    // The list is empty until SetKkmParams succeeds, and indexing it then would go out of bounds.
    if (FTaxNumbers.size() < 4)
        throw Exception(QStringLiteral("Ошибка чтения таблицы НАЛОГИ"));
    const int row = FTaxNumbers[group];
    if (row == 0)
        throw Exception(QStringLiteral("В таблице НАЛОГИ не найдена строка для ставки НДС ")
                        + QString::number(Item.NDS().raw() / Money::kOne));
    return row;
}

void TKkmAtol::SetRow(Money Qtty, Money Price, Money Sum)
{
    FR->Quantity = Qtty.toDouble();
    FR->Price = Price.toDouble();
    FR->Summ = Sum.toDouble();
}

int TKkmAtol::ReadDocNumber()
{
    FR->RegisterNumber = 19;
    CheckResult(FR->GetRegister());
    return FR->DocNumber;
}

bool TKkmAtol::DocNumberMoved(int OldDocNumber)
{
    TLogger::LogStrTime(QStringLiteral("GetDocNumber ..."));
    // Compares the number with the one from the start of the receipt: 121 against 120 means the
    // document was registered, 120 again means it was not. A failed reading is shown and repeated
    // until DocNumberTries is reached.
    for (int failures = 0;;) {
        try {
            const int number = ReadDocNumber();
            TLogger::LogStrTime(QStringLiteral("DocNumber = %1, OldDocNumber = %2").arg(number).arg(OldDocNumber));
            return number != OldDocNumber;
        } catch (Exception& e) {
            // Not knowing whether the receipt counts, the program must not go on selling.
            if (++failures >= DocNumberTries) {
                SetFatal(e);
                throw;
            }
            ShowKkmException(std::current_exception());
        }
    }
}

void TKkmAtol::RunReceipt(const std::function<void()>& Open, const std::function<void()>& Body)
{
    for (;;) {
        // Reset for every attempt: a flag left from an earlier close would make an early failure
        // look like a doubtful close.
        FClosing = false;
        FOldDocNumber = 0;
        // Open stands outside the try block, so its failure goes straight to the caller, with no
        // cancel and no retry.
        Open();
        try {
            Body();
            return;
        } catch (const std::exception& e) {
            const bool noLenta = dynamic_cast<const EKkmNoLenta*>(&e) != nullptr;
            bool restart = false;
            if (noLenta) {
                Beep(true);
                TLogger::LogExcept(e, QStringLiteral("RegBill"));
                // Only a paper-out lets the user start the receipt anew; other errors are shown
                // and end in EAbort after the cancel.
                restart = MessageBox(QMessageBox::Warning, warnNoLenta, QMessageBox::Ok | QMessageBox::Cancel)
                          == QMessageBox::Ok;
            } else {
                ShowKkmException(std::current_exception());
            }
            // The register is asked only if the close was attempted. A moved number means the
            // receipt is registered despite the error, so it is counted here, CloseReceipt having
            // raised before its own increment. This return also overrides a chosen restart, which
            // would register the sale twice.
            if (FClosing && DocNumberMoved(FOldDocNumber)) {
                FNextDoc += 1;
                return;
            }
            TLogger::LogStrTime(QStringLiteral("CancelCheck ..."));
            try {
                CheckResult(FR->CancelCheck());
                TLogger::LogStrTime(QStringLiteral("CancelCheck OK"));
            } catch (const std::exception&) {
                // A failed cancel is shown but does not change the outcome: the receipt is
                // restarted or abandoned as already decided.
                ShowKkmException(std::current_exception());
            }
            // The error has already been shown or logged, so only the abort goes up to the caller.
            if (!restart)
                throw EAbort();
        }
    }
}

void TKkmAtol::PrintBonus(const TBill& Bill)
{
    if (!NeedPrintBonus(Bill))
        return;
    // The bill's own figures, whoever filled the bonus lines.
    const auto line = [this](const char* name, int value) {
        PrintTwoLine(QString::fromUtf8(name), Sum2Str(Money::fromUnits(value), QStringLiteral("="), 2));
    };
    PrintLine(QStringLiteral("БОНУСЫ"));
    line(" БЫЛО", Bill.BonusBefore());
    line(" СПИСАНО", Bill.BonusPay());
    line(" НАЧИСЛЕНО", Bill.BonusAdd());
    line(" ОСТАТОК", Bill.BonusAfter());
    PrintSep();
}

bool TKkmAtol::PrintDiscountNote(const TBill& Bill)
{
    if (Bill.BillType() != btSale || Bill.DiscSum() <= Money())
        return false;
    PrintSep();
    PrintText(QStringLiteral("Цены указаны с учетом предоставленной скидки"));
    PrintSep();
    return true;
}

void TKkmAtol::PrintRefLine(const TBill& Bill)
{
    if (Bill.BillType() == btCancel)
        PrintLine(QStringLiteral("Аннулирование продажи %1").arg(Bill.RefID()), {psCenter});
    else if (Bill.BillType() == btReturn)
        PrintLine(QStringLiteral("Возврат продажи %1").arg(Bill.RefID()), {psCenter});
}

void TKkmAtol::Pay(Money Sum, int TypeClose)
{
    FR->Summ = Sum.toDouble();
    FR->TypeClose = TypeClose;
    CheckResult(FR->Payment());
}

void TKkmAtol::PayBill(const TBill& Bill)
{
    // The electronic part goes first and zero parts are skipped, so cash, which may exceed what is
    // left to pay, comes last.
    if (Bill.EPaySum() > Money())
        Pay(Bill.EPaySum(), 1);
    // When change is due, the register gets the money handed over: for 270 in cash paid with 500
    // it receives 500; without change it receives 270.
    if (Bill.CachePaySum() > Money())
        Pay(Bill.ChangeSum() > Money() ? Bill.CacheInput() : Bill.CachePaySum(), 0);
}

void TKkmAtol::EndRow(int BillType, const TBillItem& Items, const std::function<void()>& EndItem)
{
    TItem first;
    TItem second;
    // A divided row is registered as two items. SetRow replaces only quantity, price and sum; the
    // name, department and tax row are set once by the caller and serve both halves. An undivided
    // row goes out with the amounts the caller has set.
    if (NeedSplit(Items, first, second)) {
        SetRow(first.Qtty, first.Price, first.Sum);
        EndItem();
        SetRow(second.Qtty, second.Price, second.Sum);
    }
    EndItem();
    // A text line only, printed once after both halves; it changes no amount in the receipt.
    if (BillType == btSale && Items.DiscSum() > Money())
        PrintTwoLine(QStringLiteral("Скидка:"), Sum2Str(Items.DiscSum(), QStringLiteral("="), 2));
}

void TKkmAtol::CloseReceipt()
{
    // Must be set before CloseCheck: if that call fails, RunReceipt knows from it that the
    // document may exist. The increment below runs only on success, so a receipt is counted once,
    // here or in RunReceipt.
    FClosing = true;
    CheckResult(FR->CloseCheck());
    FNextDoc += 1;
}

void TKkmAtol::PrintTax()
{
    for (const TTaxLine& t : *FTax) {
        // A zero-rate line carries the sum of the goods and not a tax, hence its different
        // wording.
        const QString left = (t.Rate.isZero() ? QStringLiteral("Сумма с ") : QStringLiteral("Сумма "))
                             + QStringLiteral(" НДС ") + PlainNumber(t.Rate) + QStringLiteral("%");
        PrintTwoLine(left, Sum2Str(t.Sum, QStringLiteral("="), 2));
    }
}

void TKkmAtol::RegBill(TBill Bill, TBillItem Items, TFiscInfo&)
{
    IFprnM45& f = *FR;
    const int billType = Bill.BillType();
    // Kept from before the sale, since AfterReceipt needs to know whether the shift was closed
    // when the receipt began. In that case the cashier is also sent once ahead of the document.
    const bool wasOpen = FIsSmenOpen;
    if (!wasOpen)
        WriteUser(Bill.UserName());
    const auto open = [&] {
        f.Mode = 1;
        CheckResult(f.NewDocument());
        // Everything but a sale is opened as a return, and endItem below picks Return for the same
        // bills, so the type and the row calls agree.
        f.CheckType = billType == btSale ? 1 : 2;
        CheckResult(f.OpenCheck());
    };
    const auto body = [&] {
        // The base for DocNumberMoved; it has to be read before the close can change the number.
        FOldDocNumber = ReadDocNumber();
        PrintLine(QStringLiteral("ЧЕК ИД %1").arg(Bill.DocID()));
        const bool online = Online();
        if (online) {
            WriteUser(Bill.UserName());
            const QString address = BuyerAddress(Bill);
            if (!address.isEmpty())
                WriteAttribute(tagBuyerAddress, address);
        } else {
            PrintLine(QStringLiteral("Кассир: ") + Bill.UserName());
        }
        const bool payNDS = TBillHelper(Bill).GetPayNDS();
        const auto endItem = [&] { CheckResult(billType == btSale ? f.Registration() : f.Return()); };
        // The body can run again after a paper-out. Clearing the totals and going back to the
        // first row keep the repeated receipt from adding the tax twice or losing rows.
        FTax->Clear();
        for (Items.First(); !Items.Eof(); Items.Next()) {
            f.TextWrap = 2;
            // The name is cut to two printed lines: with 48 characters per line, 96 are kept.
            f.Name = Items.MedName().left(2 * FRLen);
            SetRow(Items.Qtty(), Items.DPrice(), Items.ASum());
            f.Department = 0;
            if (online)
                f.TaxTypeNumber = GetTaxNumber(Items, payNDS);
            EndRow(billType, Items, endItem);
            // A zero-rate row adds its full sum, others only their tax: a row of 110.00 with a tax
            // of 10.00 adds 10.00, at a zero rate 110.00.
            FTax->AddSum(Items.NDS(), Items.NDS().isZero() ? Items.ASum() : Items.NDSSum());
        }
        PrintDiscountNote(Bill);
        if (!online && payNDS)
            PrintTax();
        PrintBonus(Bill);
        PrintRefLine(Bill);
        PayBill(Bill);
        CloseReceipt();
    };
    RunReceipt(open, body);
    // Reached only for a registered receipt, because RunReceipt leaves by an exception in the
    // other cases.
    AfterReceipt(billType, wasOpen);
}

void TKkmAtol::ReadStateAfterDocument(const QString& Context)
{
    // The number already counted is set aside, so that a failed reading that leaves a negative
    // number cannot make the next one unknown.
    const int counted = FNextDoc;
    try {
        ReadKkmState();
    } catch (const std::exception& e) {
        TLogger::LogExcept(e, Context);
        FStateUnread = true;
        if (FNextDoc < 0)
            FNextDoc = counted;
    }
}

void TKkmAtol::AfterReceipt(int BillType, bool WasOpen)
{
    // The receipt is the register's: nothing after it makes the bill fail.
    if (!WasOpen)
        ReadStateAfterDocument(QStringLiteral("RegBill"));
    if (BillType == btSale) {
        // A failure to print the advertising is shown and goes no further.
        try {
            PrintReklama();
        } catch (const std::exception&) {
            ShowKkmException(std::current_exception());
        }
    }
}

void TKkmAtol::RegCache(TBill Bill)
{
    IFprnM45& f = *FR;
    f.Mode = 1;
    CheckResult(f.NewDocument());
    f.Summ = Bill.CachePaySum().toDouble();
    // The direction comes from the method called; the sum is passed the same way for both.
    switch (Bill.BillType()) {
    case btPutSum:
        CheckResult(f.CashIncome());
        break;
    case btGetSum:
        CheckResult(f.CashOutcome());
        break;
    default:
        throw Exception(QStringLiteral("Неправильный тип чека ") + QString::number(Bill.BillType()));
    }
}

// ---- reports

void TKkmAtol::PrintReport(TKkmReport RepKind)
{
    BeforePrint(false);
    // A receipt left open is cancelled before the register is moved to mode 2.
    ForceCancelCheck();
    FR->Mode = 2;
    CheckResult(FR->SetMode());
    if (RepKind == repX)
        FR->ReportType = 2;
    CheckResult(FR->Report());
}

void TKkmAtol::OpenDrawer() { CheckResult(FR->OpenDrawer()); }

bool TKkmAtol::CheckOFDStatus(QString& Text)
{
    IFprnM45& f = *FR;
    // True means nothing is waiting to be sent, and also covers a register that is not online,
    // where Text stays empty. Errors are not raised: they come back as false with their text.
    Text.clear();
    if (!Online())
        return true;
    try {
        f.RegisterNumber = 44;
        CheckResult(f.GetRegister(), kOFDContext);
        const int count = f.Count;
        if (count == 0) {
            Text = QStringLiteral("Все документы отправлены в ОФД");
            return true;
        }
        f.RegisterNumber = 43;
        int error = 0;
        // OFDLastError works both ways: the kind goes in, the error code comes out. The first
        // non-zero code ends the search: if kind 1 gives 0 and kind 2 gives 5, 5 is reported and
        // kind 3 is not asked.
        for (int kind = 1; kind <= 3; ++kind) {
            f.OFDLastError = kind;
            CheckResult(f.GetRegister(), kOFDContext);
            error = f.OFDLastError;
            if (error != 0)
                break;
        }
        f.RegisterNumber = 45;
        CheckResult(f.GetRegister(), kOFDContext);
        const QDateTime first(QDate(f.Year, f.Month, f.Day), QTime(f.Hour, f.Minute));
        Text = QStringLiteral("Количество неотправленных в ОФД документов %1.\r\nДата первого неотправленного документа "
                              "%2.\r\nКод ошибки обмена с ОФД %3.")
                   .arg(count)
                   .arg(KkmDateTimeText(first))
                   .arg(error);
        TLogger::LogStrTime(Text);
        return false;
    } catch (const std::exception& e) {
        TLogger::LogExcept(e);
        Text = kOFDContext + ExceptionMessage(e);
        return false;
    }
}

// ---- text documents

void TKkmAtol::BeginTextDocument()
{
    FR->Mode = 2;
    CheckResult(FR->NewDocument());
}

void TKkmAtol::EndTextDocument(bool CheckFooter)
{
    // The footer is always printed, but its failure is raised only on request. PrintSlip asks for
    // it, so that a paper-out in the footer reaches its retry.
    const int footer = FR->PrintFooter();
    if (CheckFooter)
        CheckResult(footer);
    // Models whose footer already cuts the paper get no second cut.
    if (!FFooterCut)
        FR->PartialCut();
}

void TKkmAtol::PrintGoodBill(TBill Bill, TBillItem Items)
{
    const QString eq = QStringLiteral("=");
    const bool ffd105 = FEdition == TFprnM45Edition::E816;
    BeginTextDocument();
    PrintLine(QStringLiteral("Товарный чек"), {psCenter, psUpper});
    PrintLine(QStringLiteral("ЧЕК ИД %1").arg(Bill.DocID()));
    if (ffd105)
        PrintLine(QStringLiteral("ДАТА ПРОДАЖИ ") + Bill.CloseDate().toString(QStringLiteral("dd.MM.yy HH:mm")));
    for (Items.First(); !Items.Eof(); Items.Next()) {
        PrintLine(Items.MedName(), {psWrap});
        PrintLine(Sum2Str(Items.Qtty(), QString(), 3) + QStringLiteral(" X ") + Sum2Str(Items.DPrice(), QString(), 2)
                      + QStringLiteral(" ") + Sum2Str(Items.ASum(), eq, 2),
                  {psRight});
        if (Items.DiscSum() > Money())
            PrintTwoLine(QStringLiteral("Скидка:"), Sum2Str(Items.DiscSum(), eq, 2));
    }
    PrintGoodBillTotals(Bill, ffd105, eq);
    EndTextDocument(false);
}

void TKkmAtol::PrintUSmenOpen(TBill Bill)
{
    BeginTextDocument();
    PrintLine(BillTypeName(Bill.BillType()), {psCenter, psUpper});
    PrintLine(QStringLiteral("Смена кассира № %1").arg(Bill.BillSmenNo()));
    PrintLine(QStringLiteral("Кассир: ") + Bill.UserName());
    PrintTwoLine(QStringLiteral("КАССА"), Sum2Str(Bill.CachePaySum(), QStringLiteral("="), 2));
    EndTextDocument(false);
}

void TKkmAtol::PrintUSmenClose(TBill Bill, TDataSet* Items)
{
    BeginTextDocument();
    PrintLine(BillTypeName(Bill.BillType()), {psCenter, psUpper});
    PrintLine(QStringLiteral("Смена кассира № %1").arg(Bill.BillSmenNo()));
    PrintLine(QStringLiteral("Кассир: ") + Bill.UserName());
    PrintSep();
    // Items may be null; the part between the separators is then empty. The first column is the
    // caption, the second the sum.
    if (Items)
        for (Items->First(); !Items->Eof(); Items->Next())
            PrintTwoLine(Items->Fields(0)->AsString(), Sum2Str(Items->Fields(1)->AsMoney(), QStringLiteral("="), 2));
    PrintSep();
    PrintTwoLine(QStringLiteral("КАССА"), Sum2Str(Bill.CachePaySum(), QStringLiteral("="), 2));
    EndTextDocument(false);
}

void TKkmAtol::PrintCliOrder(TDataSet* Order, TDataSet* Items)
{
    // The 1.05 driver names the advance's receipt and calls the prepayment an advance.
    const bool ffd105 = FEdition == TFprnM45Edition::E816;
    TCliOrderLayout layout;
    layout.AvansLine = ffd105;
    layout.PresumCaption = ffd105 ? QStringLiteral("АВАНС") : QStringLiteral("ПРЕДОПЛАТА");
    BeginTextDocument();
    PrintCliOrderLines(Order, Items, layout);
    EndTextDocument(true);
}

void TKkmAtol::PrintSlip(const QStringList& Lines, bool Wrap)
{
    if (Lines.isEmpty())
        return;
    // Wrapped once, outside the loop, so a retry prints the same lines.
    const QStringList list = Wrap ? WrapTextToFrame(Lines.join(QStringLiteral("\r\n")), FRLen) : Lines;
    const QString separator(PayCardBillSeparator);
    // After a paper-out the whole slip is printed again from its first line, including parts
    // already cut off. Another error, or a refusal, leaves the loop as an exception.
    for (;;) {
        try {
            // One document begun; a cut mark ends the part before it (footer and cut) and the
            // lines after it go on in the same mode.
            BeginTextDocument();
            bool lastCut = false;
            for (const QString& line : list) {
                // The mark itself is not printed. Lines A, mark, B give A, cut, B, cut; if the
                // mark comes last, the flag prevents a second footer and cut.
                lastCut = line == separator;
                if (lastCut)
                    EndTextDocument(true);
                else
                    PrintLine(line);
            }
            if (!lastCut)
                EndTextDocument(true);
            return;
        } catch (const EKkmNoLenta&) {
            if (MessageBox(QMessageBox::Warning, warnNoLenta, QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
                throw;
        }
    }
}

// ---- registry

void RegisterAtolKkm()
{
    // Has to run before either driver can be made by its alias.
    RegisterKkmClass<TKkmAtol>(KkmAliasAtol);
    RegisterKkmClass<TKkmAtol105>(KkmAliasAtol105);
}

} // namespace kel::pos
