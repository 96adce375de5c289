/*
 * Drives a fiscal cash register through one driver object, FR: a command puts its arguments into
 * FR's properties, calls a method, then reads the result code and the answers back from the same
 * object. Creation connects, brings the register into a workable mode and loads its identity and
 * counters. A receipt then runs through shift opening, a readiness check, item rows, tags, payment
 * and a check of how the close ended. Totals are kept locally between full reads, so a registered
 * document must be booked in them too. Since FR's properties are shared, the order of calls
 * matters throughout.
 */
#include "KkmStrih105.h"

#include "fiscal/FiscalTags.h"
#include "clock/Clock.h"
#include "foundation/KelConst.h"
#include "foundation/Logger.h"
#include "foundation/MixFunc.h"
#include "foundation/U_propis.h"
#include "foundation/db/DataSet.h"
#include "foundation/forms/FrmStorage.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/logon/ParamDM.h"
#include "receipt/KkmSaleModule.h"

#include <QCoreApplication>

#include <algorithm>

namespace kel::pos {

namespace {

const QString kCreateError = QStringLiteral("Ошибка инициализации драйвера ККМ\r\n");
const QString kNoLink = QStringLiteral("Нет связи с ФР. Чек не пробит.");
// RaiseKkmError turns this result code into EKkmNoLenta, which PrintSlip catches to ask for paper
// and print again.
constexpr int kNoPaperCode = 114;


void Log(const QString& s) { TLogger::LogStrTime(s); }

} // namespace

QString TKkmStrih105::Eq(Money Sum) { return Sum2Str(Sum, QStringLiteral("="), 2); }

// ---- construction

TKkmStrih105::TKkmStrih105(QObject* AOwner) : TKkmStrih105(AOwner, ClassReports)
{
    // Only this constructor calls Create. The two-argument one leaves FR unset, so a class built
    // on it has to call Create with its own edition before using the register.
    Create(TDrvFREdition::FFD105);
}

TKkmStrih105::TKkmStrih105(QObject* AOwner, TKkmReports ReportSet) : TKkmDriver(AOwner)
{
    FReportSet = ReportSet;
    // Entries are added in type order, without gaps, because GetBill finds one by its offset from
    // btSale.
    for (int type = btSale; type <= btGetSum; ++type)
        FBills.emplace_back(type);
    FSubModel = mUnknown;
}

TKkmStrih105::~TKkmStrih105() = default;

// A missing, empty or non-numeric setting gives 0 instead of an error. ConnectLoop asks again
// before each attempt.
int TKkmStrih105::AccessPassword()
{
    bool ok = false;
    const int value = AppStorage()->ReadStrKey(QStringLiteral("KkmSettings\\ShtrihM"), QStringLiteral("Password"), QString())
                          .trimmed()
                          .toInt(&ok);
    return ok ? value : 0;
}

// Order matters here: the driver object first, then the link, then a full status, the model, a
// permitted mode, and last the serial numbers and counters. Anything thrown on the way leaves
// through CreationGuard.
void TKkmStrih105::Create(TDrvFREdition Edition)
{
    CreationGuard([&] {
        try {
            // EKkmVendorMissing goes on unchanged so that its type survives. Other failures become
            // a plain Exception with the common initialization prefix, and a null result is
            // reported the same way.
            FR = CreateDrvFR(this, Edition);
        } catch (EKkmVendorMissing&) {
            throw;
        } catch (Exception& e) {
            throw Exception(kCreateError + e.message());
        } catch (const std::exception& e) {
            throw Exception(kCreateError + ExceptionMessage(e));
        }
        if (!FR)
            throw Exception(kCreateError);
        ConnectLoop();

        if (FR->GetECRStatus() != 0)
            throw EFatal(ErrMessage());

        FR->GetDeviceMetrics();
        FModelName = FR->UDescription;
        // The description can carry zero characters, which would otherwise stay inside the model
        // name.
        FModelName.remove(QChar(0));
        ReadDeviceModel();

        // Submodes above 3 are refused at the start, although ModeLoop waits out submode 5 if it
        // turns up later.
        if (FR->ECRAdvancedMode > 3)
            throw EFatal(QStringLiteral("Запрещенный подрежим ККМ \"%1\".").arg(FR->ECRAdvancedModeDescription));
        ModeLoop();

        // Must be taken before ReadFNSerial, because FNGetSerial leaves its own number in the same
        // SerialNumber property.
        FKKMNum = FR->SerialNumber.trimmed();
        // Has to be set before ReadKkmState, which picks the source of the shift count by it.
        FFiskMode = FR->RegistrationNumber > 0;
        ReadFNSerial();
        ReadKkmState();
    });
    CheckDateTimeAtCreate();
}

// Repeats until the register answers. OK opens the driver settings and tries again, Retry just
// tries again, and anything else ends in EFatal.
void TKkmStrih105::ConnectLoop()
{
    for (;;) {
        FR->Password = AccessPassword();
        FR->Connect();
        // Only a negative code means there is no link. A positive one is an answer from the
        // register, and the status request that follows in Create deals with it.
        if (FR->ResultCode >= 0)
            return;
        const QString text = ErrMessage() + QStringLiteral("\r\nВозможно ККМ выключена или не подключена к компьютеру. ")
                             + QStringLiteral("Убедитесь, что у ККМ горит индикатор \"Питание\" и она подключена к компьютеру. ")
                             + QStringLiteral("Если это не так - включите ККМ, дождитесь непреравного света зеленого индикатора, "
                                              "и нажмите \"Повтор\".\r\n")
                             + QStringLiteral("Для входа в настройки драйвера нажмите \"OK\".\r\n")
                             + QStringLiteral("Для выхода из программы нажмите \"Отмена\".");
        switch (MessageBox(QMessageBox::Warning, text, QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Retry,
                           QMessageBox::Retry)) {
        case QMessageBox::Ok:
            FR->ShowProperties();
            QCoreApplication::processEvents();
            break;
        case QMessageBox::Retry:
            break;
        default:
            throw EFatal(ErrMessage());
        }
    }
}

// Each pass takes one action for the current state, waits a second and reads the modes again; the
// way out is ECRMode 2, 3 or 4. The submode is judged first, so with submode 2, 3 or 5 ECRMode is
// not looked at. For example, submode 2 asks for paper, a following 3 continues the print, and
// once it is 0 with ECRMode 2 the loop returns.
void TKkmStrih105::ModeLoop()
{
    for (;;) {
        switch (FR->ECRAdvancedMode) {
        case 3:
            FR->ContinuePrint();
            break;
        case 2:
            if (MessageBox(QMessageBox::Critical, warnNoLenta, QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
                throw EFatal(errNoLenta);
            break;
        case 5:
            break;
        default:
            switch (FR->ECRMode) {
            case 1:
                break;
            case 2:
            case 3:
            case 4:
                return;
            case 6:
                if (FR->ConfirmDate() != 0)
                    throw EFatal(QStringLiteral("Попытка подтвердить ввод даты.\r\n") + ErrMessage());
                break;
            // A document still open at start is cancelled, since the loop returns only in modes
            // without one.
            case kModeDocumentOpen:
                if (FR->CancelCheck() != 0)
                    throw EFatal(QStringLiteral("Попытка аннулировать открытый чек.\r\n") + ErrMessage());
                break;
            case 10:
                FR->InterruptTest();
                break;
            default:
                throw EFatal(QStringLiteral("Запрещенный режим ККМ \"%1\".").arg(FR->ECRModeDescription));
            }
        }
        kel::SleepMs(1000);
        // A lost link here would leave the modes as they were read last and the loop spinning.
        CheckResult(GetFRStatus());
    }
}

// Models other than these two keep mUnknown from the constructor, and SetFamilyParams then leaves
// the general defaults in place. FRLen is the line width in characters used for wrapping slips and
// for cutting item names.
void TKkmStrih105::ReadDeviceModel()
{
    Log(QStringLiteral("Код модели ККМ: ") + QString::number(FR->UModel));
    if (FR->UModel == 250)
        FSubModel = mStrih02F;
    else if (FR->UModel == 252)
        FSubModel = mLight01F;
    FRLen = 32;
    FRBLen = 16;
}

void TKkmStrih105::ReadFNSerial()
{
    CheckResult(FR->FNGetSerial());
    FFNSerial = FR->SerialNumber;
}

// Refreshes ECRMode and ECRAdvancedMode and returns the result code without raising it.
// WaitPrinting relies on that to sit out a short loss of link.
int TKkmStrih105::GetFRStatus() { return FR->GetShortECRStatus(); }

// ---- errors

int TKkmStrih105::DeviceErrorCode() const { return FR->ResultCode; }
QString TKkmStrih105::DeviceErrorDescription() const { return FR->ResultCodeDescription; }
bool TKkmStrih105::IsNoLentaError() const { return FR->ResultCode == kNoPaperCode; }

// Describes the last command's result, so it must be called before another command replaces
// ResultCode. Code 114 with context "BeforePrint" gives the prefix, "114: ", the description and "
// [BeforePrint]". It also works while FR is still null.
QString TKkmStrih105::ErrMessage(const QString& Context) const
{
    QString text = KkmErrorPrefix;
    if (FR)
        text += QString::number(FR->ResultCode) + QStringLiteral(": ") + FR->ResultCodeDescription;
    else
        text += KkmNotLoaded;
    if (!Context.isEmpty())
        text += QStringLiteral(" [") + Context + QStringLiteral("]");
    return text;
}

// The exception type comes from Code but the text from FR, so Code should be the result of the
// command run last.
void TKkmStrih105::CheckResult(int Code, const QString& Context)
{
    if (Code != 0)
        RaiseKkmError(Code, ErrMessage(Context));
}

// Sorts codes into types that callers tell apart: -1 gives EKkmConnectLost, 114 gives EKkmNoLenta,
// and another positive code such as 6 gives EKkmError.
void TKkmStrih105::RaiseKkmError(int Code, const QString& Message)
{
    if (Code < 0)
        throw EKkmConnectLost(Message);
    if (Code == kNoPaperCode)
        throw EKkmNoLenta(Message);
    throw EKkmError(Message);
}

// ---- table parameters

void TKkmStrih105::SelectTable(int Table)
{
    // The table number stays in FR, and the field methods below work on whichever table was
    // selected last.
    FR->TableNumber = Table;
    CheckResult(FR->GetTableStruct());
}

void TKkmStrih105::ReadField(int Field, int Row)
{
    try {
        FR->FieldNumber = Field;
        FR->RowNumber = Row;
        CheckResult(FR->GetFieldStruct());
        CheckResult(FR->ReadTable());
    } catch (Exception& e) {
        // The exception is caught by reference and rethrown with a bare throw, so the place is
        // added to the text while the type, such as EKkmNoLenta, is kept.
        e.setMessage(e.message() + QStringLiteral("\r\nТаблица %1 Поле %2 Запись %3 чтение").arg(FR->TableNumber).arg(Field).arg(Row));
        throw;
    }
}

int TKkmStrih105::ReadIntegerField(int Field, int Row)
{
    ReadField(Field, Row);
    return FR->ValueOfFieldInteger;
}

QString TKkmStrih105::ReadStringField(int Field, int Row)
{
    ReadField(Field, Row);
    return FR->ValueOfFieldString;
}

// Reads the field first and skips the write when the value is already there, so repeated setup
// does not rewrite the register's tables. WriteStringField writes without comparing.
void TKkmStrih105::WriteIntegerField(int Field, int Row, int Value)
{
    try {
        if (ReadIntegerField(Field, Row) == Value)
            return;
    } catch (const Exception&) {
        // the write below tells what is wrong
    }
    WriteField(Field, Row, QString::number(Value), [&] { FR->ValueOfFieldInteger = Value; });
}

void TKkmStrih105::WriteStringField(int Field, int Row, const QString& Text)
{
    WriteField(Field, Row, QStringLiteral("\"") + Text + QStringLiteral("\""), [&] { FR->ValueOfFieldString = Text; });
}

// The caller passes a setter because integer and string values live in different FR properties. It
// runs after GetFieldStruct and just before WriteTable, so the value is the last thing put in
// place. ValueText serves only the error message.
void TKkmStrih105::WriteField(int Field, int Row, const QString& ValueText, const std::function<void()>& SetValue)
{
    try {
        FR->FieldNumber = Field;
        CheckResult(FR->GetFieldStruct());
        FR->RowNumber = Row;
        SetValue();
        CheckResult(FR->WriteTable());
    } catch (Exception& e) {
        e.setMessage(e.message()
                     + QStringLiteral("\r\nТаблица %1 Поле %2 Запись %3 Значение %4 запись").arg(FR->TableNumber).arg(Field).arg(Row).arg(ValueText));
        throw;
    }
}

void TKkmStrih105::SetKkmParams()
{
    try {
        CheckResult(FR->GetECRStatus());
        // Saved at once, because the table calls below use the same FR object. The cashier's name
        // goes into the row of the operator the register is working under.
        const int operatorRow = FR->OperatorNumber;
        SelectTable(2);
        WriteStringField(2, operatorRow, glUserName);
        // Defaults for models that SetFamilyParams does not know; they must be set before it runs
        // so that it can replace them.
        FRPrintOneQtty = false;
        FRBillCutKind = 2;
        // SetFamilyParams uses this selection without making its own, so no other table may be
        // selected between here and that call.
        SelectTable(1);
        WriteIntegerField(1, 1, NeedKkmSaleModule().KkmNo());
        SetFamilyParams();
        SetKkmParamsTail();
    } catch (Exception& e) {
        e.setMessage(QStringLiteral("Ошибка в процессе установки параметров:\r\n") + e.message());
        // The exception keeps its own type after going through SetFatal, whereas a standard
        // exception of another kind is replaced by EFatal below.
        SetFatal(e);
        throw;
    } catch (const std::exception& e) {
        throw EFatal(QStringLiteral("Ошибка в процессе установки параметров:\r\n") + ExceptionMessage(e));
    }
}

// Expects table 1 to be selected. Both known models take the cut kind from field 7, but only
// mLight01F also gets its fields set and the flag for printing a quantity of one read.
void TKkmStrih105::SetFamilyParams()
{
    if (FSubModel == mLight01F) {
        for (int field : {19, 20, 21})
            WriteIntegerField(field, 1, 1);
        for (int field : {23, 26})
            WriteIntegerField(field, 1, 0);
        FRBillCutKind = ReadIntegerField(7, 1);
        FRPrintOneQtty = ReadIntegerField(18, 1) > 0;
    } else if (FSubModel == mStrih02F) {
        FRBillCutKind = ReadIntegerField(7, 1);
    }
}

void TKkmStrih105::SetKkmParamsTail()
{
    SelectTable(18);
    // CheckTaxSystem chooses a receipt's tax system within this mask, so it has to be read before
    // receipts are registered.
    FTaxSystemsMask = ReadIntegerField(5, 1);
}

// ---- state and totals

TKMBill& TKkmStrih105::GetBill(int BillType)
{
    // Guards the index below: btSale maps to entry 0, and the last valid type is btGetSum. Advance
    // types have no entry of their own and go through SubstBT first.
    if (BillType < btSale || BillType > btGetSum)
        throw Exception(QStringLiteral("Неправильный тип чека ") + QString::number(BillType));
    return FBills.at(std::size_t(BillType - btSale));
}

// Tells under which type a document is counted: advances as sales, cancellations and returned
// advances as returns.
int TKkmStrih105::SubstBT(int BillType) const
{
    switch (BillType) {
    case btCancel:
    case btAvansBack:
        return btReturn;
    case btAvansPay:
        return btSale;
    default:
        return BillType;
    }
}

// Keeps numbers within 1 to 9999: 9998 gives 9999, and 9999 gives 1, not 0. The loop also folds
// larger input: 20000 becomes 20001, then 10002, then 3.
int TKkmStrih105::NextNo(int n)
{
    int next = n + 1;
    while (next > 9999)
        next -= 9999;
    return next;
}

// Cancelled receipts are booked under btReturn by AddBill, and ReadKkmState leaves the btCancel
// sum at zero, so no receipt is subtracted twice.
Money TKkmStrih105::GetIncomeSum() { return GetBill(btSale).Sum - GetBill(btCancel).Sum - GetBill(btReturn).Sum; }
Money TKkmStrih105::GetCacheSum() { return FCacheSum; }
int TKkmStrih105::TotalSmenCount() { return FTotalSmenCount; }
bool TKkmStrih105::IsSmenOpen() { return FIsSmenOpen; }
void TKkmStrih105::CompareSmenBills() { CompareSmenSums(false); }
// The type is ignored because all documents share one number sequence.
int TKkmStrih105::GetNextBillNo(int) { return NextNo(FDocNum); }

int TKkmStrih105::GetOperationReg(int n)
{
    FR->RegisterNumber = n;
    CheckResult(FR->GetOperationReg(), QStringLiteral("GetOperationReg(%1)").arg(n));
    return FR->ContentsOfOperationRegister;
}

Money TKkmStrih105::GetCacheReg(int n)
{
    FR->RegisterNumber = n;
    CheckResult(FR->GetCashReg(), QStringLiteral("GetCacheReg(%1)").arg(n));
    return FR->ContentsOfCashRegister;
}

// Replaces all local counters with the register's own, dropping whatever AddBill has added since
// the last read. A failed register read throws midway and leaves the state partly renewed.
void TKkmStrih105::ReadKkmState()
{
    CheckResult(FR->GetECRStatus());
    FDocNum = FR->OpenDocumentNumber;
    // Every mode except the closed one counts as an open shift, including one open for more than
    // 24 hours.
    FIsSmenOpen = FR->ECRMode != kModeShiftClosed;
    FTotalSmenCount = FFiskMode ? FR->SessionNumber : GetOperationReg(159);

    // Operation registers of each type's count in the shift and over the register's life.
    struct TRegs {
        int Count;
        int TotalCount;
    };
    // One row per type, in the order of FBills. The row with zeros has no registers, so that
    // type's counts stay at zero.
    static const TRegs regs[] = {{144, 148}, {0, 0}, {146, 150}, {153, 155}, {154, 156}};
    for (TKMBill& b : FBills) {
        b.Count = 0;
        b.TotalCount = 0;
        b.Sum = Money();
        b.Cache = Money();
        const TRegs& r = regs[b.BillType - btSale];
        if (r.Count != 0) {
            b.Count = GetOperationReg(r.Count);
            b.TotalCount = GetOperationReg(r.TotalCount);
        }
    }
    TKMBill& sale = GetBill(btSale);
    TKMBill& ret = GetBill(btReturn);
    // Each step covers one payment kind: register k holds sales and k + 2 returns, so the pairs
    // are 193/195, 197/199, 201/203 and 205/207. All four add to the sums, but only the first pair
    // is cash and also fills Cache.
    for (int k : {193, 197, 201, 205}) {
        const Money in = GetCacheReg(k);
        const Money back = GetCacheReg(k + 2);
        sale.Sum += in;
        ret.Sum += back;
        if (k == 193) {
            sale.Cache = in;
            ret.Cache = back;
        }
    }
    TKMBill& put = GetBill(btPutSum);
    // Cash put in or taken out has no other payment kind, so its sum and its cash part are the
    // same register.
    put.Sum = put.Cache = GetCacheReg(242);
    TKMBill& get = GetBill(btGetSum);
    get.Sum = get.Cache = GetCacheReg(243);
    FCacheSum = GetCacheReg(241);
}

// Books a finished document locally, which saves reading the registers again. The part paid by an
// earlier advance is left out, as it was counted when the advance was taken: with AllSum 1000,
// AvansSum 300 and CacheSum 700, Sum and Cache both grow by 700. The cash total moves by CacheSum
// times Znak() of the type it is booked under.
void TKkmStrih105::AddBill(int BillType, Money AllSum, Money CacheSum, Money AvansSum)
{
    TKMBill& b = GetBill(SubstBT(BillType));
    b.Count += 1;
    b.TotalCount += 1;
    b.Sum += AllSum - AvansSum;
    b.Cache += CacheSum;
    FCacheSum += CacheSum * b.Znak();
    FDocNum += 1;
}

// ---- clock

QDateTime TKkmStrih105::ReadKkmDateTime()
{
    CheckResult(FR->GetECRStatus());
    return QDateTime(FR->Date, FR->Time);
}

// Sets only the time; the date in Value is ignored. It returns the driver's code instead of
// throwing, so the caller must check it.
int TKkmStrih105::WriteKkmDateTime(const QDateTime& Value)
{
    FR->Time = Value.time();
    return FR->SetTime();
}

TClockCheck TKkmStrih105::ClockCheck() const
{
    TClockCheck c;
    // The three limits are in milliseconds: one minute, ten minutes (600,000) and three hours
    // (10,800,000).
    c.T1Ms = 60'000;
    c.T2Ms = 10 * 60'000;
    c.T3Ms = 3 * 60 * 60'000;
    c.OverT3 = QStringLiteral("Системное время компьютера и ККМ различаются более чем на 3 часа.");
    c.DateAfterQuestion = QStringLiteral("Коррекция времни невозможна. Дата компьютера отличается от даты ККМ.");
    c.SetTimeFailed = QStringLiteral("Попытка скорректировать время ККМ.\r\n");
    c.AfterQuestion = TClockCheck::aqReadAgain;
    return c;
}

// ---- paper

bool TKkmStrih105::PaperPresent()
{
    CheckResult(GetFRStatus());
    // Submodes 1 and 2 both mean missing paper. Submode 3 does not: there the print only waits to
    // be continued.
    return FR->ECRAdvancedMode != 1 && FR->ECRAdvancedMode != 2;
}

// Returns only when the submode is 0 and no document is left open. Without paper it throws
// EKkmNoLenta at once if AskPaper is false, otherwise it asks and checks again after OK. There is
// no time limit: other submodes are polled every 200 ms until they pass.
void TKkmStrih105::BeforePrint(bool AskPaper)
{
    CheckResult(GetFRStatus());
    while (FR->ECRAdvancedMode > 0) {
        const int mode = FR->ECRAdvancedMode;
        if (mode == 1 || mode == 2) {
            if (!AskPaper
                || MessageBox(QMessageBox::Warning, warnNoLenta, QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
                throw EKkmNoLenta(errNoLenta);
        } else if (mode == 3) {
            Log(QStringLiteral("ContinuePrint [BeforePrint]"));
            // A failure is only logged, because the status read below shows whether the submode
            // has changed and the loop tries again if not.
            if (FR->ContinuePrint() != 0)
                Log(ErrMessage(QStringLiteral("BeforePrint ContinuePrint")));
        }
        kel::SleepMs(200);
        CheckResult(GetFRStatus());
    }
    // A document still open here belongs to an earlier operation, and new output would end up
    // inside it.
    if (FR->ECRMode == kModeDocumentOpen) {
        Log(QStringLiteral("CancelCheck [BeforePrint]"));
        CheckResult(FR->CancelCheck(), QStringLiteral("BeforePrint"));
    }
}

void TKkmStrih105::WaitNoPaper() { MessageBox(QMessageBox::Warning, warnNoLenta, QMessageBox::Ok); }

// Waits until the register is idle: no error, submode below 2 and mode other than 12. Submode 1
// does not hold it, unlike in BeforePrint. Code 6 is waited out, other positive codes are raised,
// and missing paper brings up a message before polling goes on.
void TKkmStrih105::WaitPrinting()
{
    kel::SleepMs(200);
    GetFRStatus();
    int lost = 0;
    while (FR->ResultCode != 0 || FR->ECRAdvancedMode >= 2 || FR->ECRMode == 12) {
        // Kept in a variable because ContinuePrint below puts its own result into FR->ResultCode.
        const int rc = FR->ResultCode;
        if (rc < 0) {
            Log(ErrMessage(QStringLiteral("WaitPrinting")));
            // Failures are counted over the whole wait and not reset by a good answer: three are
            // tolerated and the fourth raises the lost link.
            if (++lost >= 4)
                CheckResult(rc, QStringLiteral("WaitPrinting"));
        } else if (rc == 0 && FR->ECRAdvancedMode == 2) {
            Log(QStringLiteral("NoPaperPrinting [WaitPrinting]"));
            WaitNoPaper();
        } else if (rc == 0 && FR->ECRAdvancedMode == 3) {
            Log(QStringLiteral("ContinuePrint [WaitPrinting]"));
            if (FR->ContinuePrint() != 0)
                Log(ErrMessage(QStringLiteral("WaitPrinting ContinuePrint")));
        } else if (rc > 0 && rc != 6) {
            CheckResult(rc, QStringLiteral("WaitPrinting"));
        }
        kel::SleepMs(200);
        GetFRStatus();
    }
    if (lost > 0)
        Log(QStringLiteral("Связь с ФР восстановлена"));
}

// ---- text output

void TKkmStrih105::SendLine(const QString& Line, TPrintStyles Style)
{
    // Inside an open document the line is sent straight away. Outside one the register must first
    // reach submode 0; missing paper is thrown, not asked about, so that a caller like PrintSlip
    // can decide to start over.
    if (FR->ECRMode != kModeDocumentOpen) {
        CheckResult(GetFRStatus());
        while (FR->ECRAdvancedMode > 0) {
            if (FR->ECRAdvancedMode == 1 || FR->ECRAdvancedMode == 2)
                throw EKkmNoLenta(errNoLenta);
            if (FR->ECRAdvancedMode == 3)
                FR->ContinuePrint();
            kel::SleepMs(100);
            CheckResult(GetFRStatus());
        }
    }
    FR->StringForPrinting = Line;
    FR->UseJournalRibbon = false;
    FR->UseReceiptRibbon = true;
    FR->UseSlipDocument = false;
    if (Style.Contains(psBold))
        FR->PrintWideString();
    else
        FR->PrintString();
    // Both print calls above leave their result here, so one check serves them both.
    CheckResult(FR->ResultCode);
}

// FRBillCutKind of 0 or less means no cut, 1 gives CutType false, and other values such as the
// default 2 give true.
void TKkmStrih105::CutBill()
{
    if (FRBillCutKind <= 0)
        return;
    FR->CutType = FRBillCutKind != 1;
    FR->CutCheck();
}

void TKkmStrih105::PrintReklama()
{
    if (!FReklama || FReklama->isEmpty())
        return;
    try {
        PrintLine(QString());
        for (const QString& line : *FReklama)
            PrintLine(line);
        PrintLine(QString());
    } catch (const std::exception&) {
        // Callers print these lines last, after their document is finished. A failure is therefore
        // logged and not thrown, so it cannot make that document look failed.
        Log(ErrMessage(QStringLiteral("PrintReklama")));
    }
}

void TKkmStrih105::PrintDocTitle(const QString& DocName, int DocNum)
{
    FR->DocumentName = DocName;
    FR->DocumentNumber = DocNum;
    CheckResult(FR->PrintDocumentTitle());
    // Moved on only after the title went through, so the local number stays in step with the
    // documents printed.
    FDocNum += 1;
}

// ---- shift

void TKkmStrih105::InFNDocument(const std::function<void()>& Steps)
{
    // The caller begins the document before this call, so a failed begin has nothing to cancel. If
    // a step fails, the document is cancelled and the original exception goes on, its text having
    // been built before the cancel changed ResultCode.
    try {
        Steps();
    } catch (...) {
        FR->FNCancelDocument();
        throw;
    }
}

void TKkmStrih105::SendUserINN()
{
    // Without a number the tag is left out and the document goes on. Callers have a document open
    // at this point, as the tag is sent into it.
    const QString inn = CashierINN();
    if (inn.isEmpty())
        return;
    FR->TagNumber = tagCashierINN;
    // Type 7 goes with TagValueStr for text tags here, as type 6 goes with TagValueDateTime for
    // the date in a correction.
    FR->TagType = 7;
    FR->TagValueStr = inn;
    if (FR->FNSendTag() != 0)
        throw EKkmError(QStringLiteral("Ошибка отправки ИНН кассира: %1 (код %2)").arg(FR->ResultCodeDescription).arg(FR->ResultCode));
}

void TKkmStrih105::SendBuyerAddress(const TBill& Bill)
{
    const QString address = BuyerAddress(Bill);
    if (address.isEmpty())
        return;
    FR->CustomerEmail = address;
    CheckResult(FR->FNSendCustomerEmail(), QStringLiteral("FNSendCustomerEmail"));
}

void TKkmStrih105::TryOpenSmen()
{
    // Uses ECRMode as it was read last and does nothing unless that shows a closed shift.
    if (FR->ECRMode != kModeShiftClosed)
        return;
    CheckResult(FR->FNBeginOpenSession());
    InFNDocument([this] {
        SendUserINN();
        CheckResult(FR->FNOpenSession());
    });
    // Opening the shift changes the document number, the shift count and the totals, so the local
    // copies are read afresh.
    ReadKkmState();
}

void TKkmStrih105::PrintZReport()
{
    CheckResult(FR->FNBeginCloseSession());
    InFNDocument([this] {
        SendUserINN();
        CheckResult(FR->FNCloseSession());
    });
}

void TKkmStrih105::InternalCloseSmen(bool IsTerminate)
{
    if (IsTerminate)
        Log(QStringLiteral("Аварийное завершение кассовой смены ККМ ..."));
    BeforePrint(true);
    // The sums are compared before the report, while the shift's totals can still be read. An
    // emergency close skips the comparison so that a mismatch cannot stop it.
    if (!IsTerminate) {
        ReadKkmState();
        CompareSmenSums(true);
    }
    PrintZReport();
    // The report has already been sent, so an error while it prints is only shown. Whether the
    // shift closed is decided by the state read next, and failing to read that is fatal.
    try {
        WaitPrinting();
    } catch (...) {
        ShowKkmException(std::current_exception());
    }
    try {
        ReadKkmState();
    } catch (...) {
        RethrowAsFatal(std::current_exception());
    }
    if (FIsSmenOpen)
        throw EAbort();
    if (IsTerminate)
        Log(QStringLiteral("Аварийное завершение кассовой смены ККМ произведено"));
}

void TKkmStrih105::CloseSmen(Money& SmenSum)
{
    ReadKkmState();
    // Taken before the close, while the register still holds this shift's totals.
    SmenSum = ShiftSum();
    InternalCloseSmen(false);
}

// ---- receipts

void TKkmStrih105::BeforeRegBill(int)
{
    BeforePrint(true);
    // Relies on the mode that BeforePrint has just read. A shift open for more than 24 hours must
    // be closed before more receipts.
    if (FR->ECRMode == kModeOver24Hours)
        throw Exception(errSmenOpen24);
    CheckKkmDateTime();
    // Read again after the clock check, so that FDocNum is the number just before the new
    // document. RegCorrectBill compares against it later.
    CheckResult(FR->GetECRStatus());
    FDocNum = FR->OpenDocumentNumber;
}

// Gives 1 for receipts that take money and 2 for those that give it back. Cash put in or taken out
// is not a receipt and throws.
int TKkmStrih105::FNOpenCheckType(int BillType) const
{
    switch (BillType) {
    case btSale:
    case btAvansPay:
        return 1;
    case btCancel:
    case btReturn:
    case btAvansBack:
        return 2;
    default:
        throw Exception(QStringLiteral("RegBill: Неправильный тип чека %1").arg(BillType));
    }
}

int TKkmStrih105::CheckTaxSystem(const TBill& Bill) const
{
    return ChooseTaxSystem(Bill, TaxSystemPos(), FTaxSystemsMask, TTaxRefusal::None);
}

// Maps the VAT class, as of today's date, to the register's tax number: 0 without VAT, 2 for 10%,
// and 1 for both 18% and 20%.
int TKkmStrih105::GetTaxNumber(const TBill& Bill, const TBillItem& Item)
{
    switch (VatClass(Item.NDS(), TBillHelper(Bill).GetPayNDS(), true, kel::Now().date())) {
    case TVatClass::NoVat: return 0;
    case TVatClass::Vat10: return 2;
    case TVatClass::Vat18:
    case TVatClass::Vat20: break;
    }
    return 1;
}

// Sets what all lines of one row have in common. RegRows calls it once and then RegOperation for
// each split line, so these properties must stay untouched in between.
void TKkmStrih105::PrepareOperation(int Tax, bool GiftCardOrAdvance, const QString& Text)
{
    FR->Summ1Enabled = true;
    FR->Department = 1;
    FR->TaxValueEnabled = false;
    FR->Tax1 = Tax;
    FR->Tax2 = FR->Tax3 = FR->Tax4 = 0;
    const TItemSigns signs = ItemSigns(GiftCardOrAdvance);
    FR->PaymentTypeSign = signs.Method;
    FR->PaymentItemSign = signs.Subject;
    FR->StringForPrinting = Text;
}

void TKkmStrih105::RegOperation(Money Qtty, Money Price, Money Sum)
{
    FR->Quantity = Qtty.toDouble();
    FR->Price = Price;
    FR->Summ1 = Sum;
    CheckResult(FR->FNOperation());
}

void TKkmStrih105::SetTag1162(const QByteArray& Value)
{
    FR->TLVData = TagTlv(tagProductCode, Value);
    CheckResult(FR->FNSendTLVOperation());
}

void TKkmStrih105::SetTag1191(const QString& Text)
{
    FR->TagNumber = tagItemRequisite;
    FR->TagType = 7;
    FR->TagValueStr = Text;
    CheckResult(FR->FNSendTagOperation());
}

void TKkmStrih105::SetTag1084()
{
    const QString value = Tag1086Text();
    FR->TagNumber = tagUserRequisite;
    CheckResult(FR->FNBeginSTLVTag());
    // The id ties the inner tags to the one just begun. It is kept here and put back before each
    // call, including the final send, so nothing depends on what the calls leave in TagID.
    const int id = FR->TagID;
    const auto add = [&](int tag, const QString& text) {
        FR->TagID = id;
        FR->TagNumber = tag;
        FR->TagType = 7;
        FR->TagValueStr = text;
        CheckResult(FR->FNAddTag());
    };
    add(tagUserRequisiteName, MarkingRequisite);
    add(tagUserRequisiteValue, value);
    FR->TagID = id;
    CheckResult(FR->FNSendSTLVTag());
}

// Splits a row so that quantity times price gives the sum exactly. With 3 units at 3.33 (9.99), a
// sum of 10.00 leaves one kopeck: one unit at 3.34 and two at 3.33. A sum of 10.02 gives three at
// 3.34. At 10.03 there are four kopecks for three units, so the row becomes a single unit at
// 10.03. The sum is what must hold, even at the cost of the quantity.
std::vector<TItem> TKkmStrih105::RowLines(Money Qtty, Money Price, Money Sum)
{
    TItem first;
    TItem rest;
    if (!NeedSplit(Qtty, Price, Sum, Money(), first, rest))
        return {TItem{Qtty, Price, Sum, Money()}};
    if (rest.Qtty > Money())
        return {first, rest};
    if (rest.Qtty.isZero())
        return {first};   // as many kopecks to spread as units: every unit at the raised price
    // More kopecks to spread than units: the rest would go as a negative quantity.
    const Money one = Money::fromUnits(1);
    return {TItem{one, Sum, Sum, Money()}};
}

void TKkmStrih105::RegRows(const TBill& Bill, TBillItem Items, bool& HasMarkedDrug)
{
    const int billType = Bill.BillType();
    const bool sale = billType == btSale;
    const Money one = Money::fromUnits(1);
    for (Items.First(); !Items.Eof(); Items.Next()) {
        Money qtty = Items.Qtty();
        Money price = Items.DPrice();
        const Money sum = Items.ASum();
        // A part of a marked pack is sold as one whole unit at the row's sum: 0.5 at 200.00 with a
        // sum of 100.00 goes as 1 at 100.00.
        if (sale && Items.IsMDLP() && qtty < one) {
            qtty = one;
            price = sum;
        }
        // The name is cut to two printed lines, 64 characters at the width set in ReadDeviceModel.
        PrepareOperation(GetTaxNumber(Bill, Items), Items.IsGiftCard(), Items.MedName().left(2 * FRLen));

        for (const TItem& line : RowLines(qtty, price, sum))
            RegOperation(line.Qtty, line.Price, line.Sum);

        // Product tags come after the row's operations, because they are sent for an operation
        // already registered. SGTIN takes precedence over CodeNKMI, and the latter is sent only if
        // it yields a value. By the time the tax system is refused the receipt may be open;
        // RunRegSteps then cancels it.
        if (!Items.SGTIN().isEmpty()) {
            if (sale && CheckTaxSystem(Bill) == taxENVD)
                throw Exception(errMarkedENVD);
            SetTag1162(Tag1162Value(Items.SGTIN(), QString()));
        } else if (!Items.CodeNKMI().isEmpty()) {
            const QByteArray ean = Tag1162Value(QString(), Items.CodeNKMI());
            if (!ean.isEmpty())
                SetTag1162(ean);
        }
        if (sale && Items.IsMDLP()) {
            SetTag1191(Tag1191Text(billType, Items));
            // Makes RegBill send the receipt-level requisite once, after all rows, however many
            // marked drugs there are.
            HasMarkedDrug = true;
        }
        if (!Items.DiscSum().isZero())
            PrintTwoLine(QStringLiteral("СКИДКА "), Eq(Items.DiscSum()));
    }
}

void TKkmStrih105::RegAvansLine(const TBill& Bill)
{
    const Money total = Bill.AllPaySum();
    // An advance has no goods rows: the whole payment goes as one unit whose price and sum are the
    // total. Its tax number is 5 or 0 and does not come from GetTaxNumber.
    PrepareOperation(TBillHelper(Bill).GetPayNDS() ? 5 : 0, true,
                     QStringLiteral("%1 на сумму %2 руб.")
                         .arg(Bill.BillType() == btAvansPay ? QStringLiteral("Аванс") : QStringLiteral("Возврат аванса"),
                              FloatText(total)));
    RegOperation(Money::fromUnits(1), total, total);
    if (Bill.BillType() == btAvansBack)
        PrintLine(QStringLiteral("Чек внесения аванса %1").arg(Bill.AvansID()), {psCenter});
}

void TKkmStrih105::PayAndClose(const TBill& Bill)
{
    // Sends the cash received when it exceeds the cash due: 700 due and 1000 given sends 1000,
    // while 700 due with nothing entered sends 700.
    FR->Summ1 = std::max(Bill.CachePaySum(), Bill.CacheInput());
    FR->Summ2 = FR->Summ3 = Money();
    FR->Summ4 = Bill.EPaySum();
    // These properties are shared with other commands and could still hold their values, so
    // whatever this receipt does not use is cleared. Summ14 is not in the list because it carries
    // the advance part.
    for (Money* s : {&FR->Summ5, &FR->Summ6, &FR->Summ7, &FR->Summ8, &FR->Summ9, &FR->Summ10, &FR->Summ11, &FR->Summ12,
                     &FR->Summ13, &FR->Summ15, &FR->Summ16, &FR->TaxValue1, &FR->TaxValue2, &FR->TaxValue3,
                     &FR->TaxValue4, &FR->TaxValue5, &FR->TaxValue6, &FR->RoundingSumm})
        *s = Money();
    FR->Summ14 = Bill.AvansPaySum();
    FR->TaxType = CheckTaxSystem(Bill);
    FR->StringForPrinting = QStringLiteral("ЧЕК ИД %1").arg(Bill.DocID());
    // The result is not checked here. CloseResult reads it from FR, so no other driver call may
    // come in between.
    FR->FNCloseCheckEx();
}

void TKkmStrih105::RunRegSteps(const std::function<void()>& Steps)
{
    try {
        Steps();
    } catch (...) {
        // With the link lost the receipt can be neither checked nor cancelled, so the failure goes
        // on as fatal. The test looks at ResultCode, not at the exception's type.
        if (FR->ResultCode < 0)
            RethrowAsFatal(std::current_exception());
        ShowKkmException(std::current_exception());
        // The modes as the register has them now: the failed step may have opened the receipt.
        GetFRStatus();
        if (FR->ResultCode == 0 && FR->ECRMode == kModeDocumentOpen) {
            if (FR->CancelCheck() != 0)
                throw EFatal(ErrMessage(QStringLiteral("RegBill CancelCheck")));
            Log(QStringLiteral("RegBill CancelCheck OK"));
        }
        // The cause has already been shown above, so the caller gets EAbort and not the original
        // exception.
        throw EAbort();
    }
}

// Decides whether the receipt was made. If the register answered, its code settles it. If the link
// broke, the document number read after reconnecting is compared with DocNum, the number from
// before the receipt.
void TKkmStrih105::CloseResult(int DocNum, const QDateTime& StartTime, TFiscInfo* FiscInfo)
{
    if (FR->ResultCode >= 0) {
        CheckResult(FR->ResultCode);
        if (FiscInfo) {
            FiscInfo->FiscNum = QString::number(FR->DocumentNumber);
            FiscInfo->FiscSign = FR->FiscalSignAsString;
            QDateTime minute = StartTime;
            // Seconds are dropped: a start at 12:34:56 is stored as 12:34:00. StartTime is the
            // register's clock, not the computer's.
            minute.setTime(QTime(StartTime.time().hour(), StartTime.time().minute()));
            FiscInfo->FiscDate = minute;
        }
        return;
    }
    // After a lost link the fiscal number and sign are unknown, and they stay empty even if the
    // receipt proves to have been made.
    if (FiscInfo)
        *FiscInfo = TFiscInfo();
    Log(ErrMessage(QStringLiteral("RegBill CloseCheck")));
    for (int attempt = 0; attempt < 3; ++attempt) {
        kel::SleepMs(1000);
        Log(QStringLiteral("Попытка восстановить связь ..."));
        GetFRStatus();
        if (FR->ResultCode != 0)
            continue;
        Log(QStringLiteral("Связь восстановлена"));
        if (FR->ECRAdvancedMode < 2) {
            CheckResult(FR->GetECRStatus());
            // If the number was 120 before and still is, no receipt was made; 121 means it was.
            // The error is thrown with the link working again, so RunRegSteps can still cancel an
            // open receipt.
            if (FR->OpenDocumentNumber == DocNum)
                throw EKkmError(kNoLink);
            Log(QStringLiteral("Чек пробит"));
        } else {
            // Submode 2 or above is taken as the receipt being printed, so it is accepted without
            // comparing numbers.
            Log(QStringLiteral("Чек в стадии печати ECRAdvancedMode=") + QString::number(FR->ECRAdvancedMode));
        }
        return;
    }
    Log(QStringLiteral("Не удалось восстановить связь"));
    // Reached only after three failed attempts, when ResultCode is not zero, so this throws.
    CheckResult(FR->ResultCode, QStringLiteral("RegBill GetFRStatus"));
}

void TKkmStrih105::RegBill(TBill Bill, TBillItem Items, TFiscInfo& FiscInfo)
{
    const int billType = Bill.BillType();
    TryOpenSmen();
    // Missing paper is thrown here, not asked about, and nothing of the receipt has been sent yet.
    BeforePrint(false);
    CheckResult(FR->GetECRStatus());
    // The number and time must be read before the first operation: CloseResult needs the earlier
    // number to tell whether the receipt went through.
    const int docNum = FR->OpenDocumentNumber;
    const QDateTime startTime(FR->Date, FR->Time);
    // An unsuitable bill type throws here, before the bill's number is changed or anything is
    // registered.
    FR->CheckType = FNOpenCheckType(billType);
    // The register's next document number becomes the bill's, in a row the caller is still
    // editing; a row handed over as stored keeps the number the sale module gave it (the module
    // writes the registration's result into the row itself).
    if (TDataSet* ds = Bill.DS(); ds && (ds->State() == dsEdit || ds->State() == dsInsert))
        Bill.SetBillNo(QString::number(GetNextBillNo(billType)));

    RunRegSteps([&] {
        if (billType == btAvansPay || billType == btAvansBack) {
            RegAvansLine(Bill);
        } else {
            bool markedDrug = false;
            RegRows(Bill, Items, markedDrug);
            if (markedDrug)
                SetTag1084();
            PrintBillFooter(Bill);
        }
        // The cashier's number and the buyer's address go into the still open receipt, so they
        // must come before the close, and the result check directly after it.
        SendUserINN();
        SendBuyerAddress(Bill);
        PayAndClose(Bill);
        CloseResult(docNum, startTime, &FiscInfo);
    });
    // Reached only if no step threw, so a failed receipt does not touch the local totals.
    AddBill(billType, Bill.AllPaySum(), Bill.CachePaySum(), Bill.AvansPaySum());
    FIsSmenOpen = true;
}

void TKkmStrih105::PrintDiscountTotals(const TBill& Bill)
{
    if (Bill.DiscSum() > Money()) {
        PrintTwoLine(QStringLiteral("ИТОГО БЕЗ СКИДКИ"), Eq(Bill.RSum()));
        PrintTwoLine(QStringLiteral("ИТОГО СКИДКА"), Eq(Bill.DiscSum()));
    }
}

void TKkmStrih105::PrintBillFooter(const TBill& Bill)
{
    PrintDiscountTotals(Bill);
    if (NeedPrintBonus(Bill))
        for (const QString& line : FBonusLines)
            PrintLine(line);
    // Both kinds are registered as returns; only this line on the receipt tells a cancellation
    // from a return.
    if (Bill.BillType() == btCancel)
        PrintLine(QStringLiteral("АННУЛИРОВАНИЕ ЧЕКА ") + QString::number(Bill.RefID()));
    else if (Bill.BillType() == btReturn)
        PrintLine(QStringLiteral("ВОЗВРАТ ПО ЧЕКУ ") + QString::number(Bill.RefID()));
}

void TKkmStrih105::AfterRegBill()
{
    // The receipt is already registered, so a printing problem is shown and does not reach the
    // caller.
    try {
        WaitPrinting();
    } catch (...) {
        ShowKkmException(std::current_exception());
    }
    PrintReklama();
}

void TKkmStrih105::RegAvans(TBill Bill)
{
    TFiscInfo dropped;
    // An empty item list is enough because RegBill does not touch Items for advance types. A bill
    // of another type must not be passed here. The fiscal details are discarded.
    RegBill(Bill, TBillItem(), dropped);
}

void TKkmStrih105::RegCache(TBill Bill)
{
    TKkmBase::RegCache(Bill);
    BeforePrint(true);
    FR->Summ1 = Bill.CachePaySum();
    // Every type other than btPutSum is treated as taking cash out.
    if (Bill.BillType() == btPutSum)
        CheckResult(FR->CashIncome());
    else
        CheckResult(FR->CashOutcome());
    AddBill(Bill.BillType(), Bill.CachePaySum(), Bill.CachePaySum(), Money());
}

void TKkmStrih105::RegCorrectBill(TCorrectBill Bill)
{
    BeforeRegBill(0);
    const int docNum = FDocNum;
    // Stays outside the try block: if the document could not be begun, there is nothing to cancel.
    CheckResult(FR->FNBeginCorrectionReceipt());
    try {
        // The value must be in FR before the call, in the property that suits the type.
        const auto sendTag = [this](int tag, int type) {
            FR->TagNumber = tag;
            FR->TagType = type;
            CheckResult(FR->FNSendTag());
        };
        FR->TagValueStr = Bill.Reason();
        sendTag(tagCorrectionReason, 7);
        FR->TagValueDateTime = Bill.RefDate().startOfDay();
        sendTag(tagCorrectionDate, 6);
        FR->TagValueStr = Bill.RefDoc();
        sendTag(tagCorrectionDoc, 7);
        SendUserINN();

        FR->CorrectionType = Bill.Initiator();
        FR->CalculationSign = Bill.Sign() == 1 ? 1 : 3;
        FR->TaxType = Bill.TaxSystem();
        const Money sum = Bill.Sum();
        FR->Summ1 = sum;
        // Clears amounts left by earlier commands before the payment and VAT are filled in.
        for (Money* s : {&FR->Summ2, &FR->Summ3, &FR->Summ4, &FR->Summ5, &FR->Summ6, &FR->Summ7, &FR->Summ8, &FR->Summ9,
                         &FR->Summ10, &FR->Summ11, &FR->Summ12})
            *s = Money();
        if (Bill.Payment() == 1)
            FR->Summ2 = sum;
        else
            FR->Summ3 = sum;
        // At 10, 18 and 20 percent the tax amount is sent, but for rates 0 and -1 the whole sum
        // is. A 120.00 correction at 20% with Payment 1 and 20.00 of VAT gives Summ1 and Summ2 of
        // 120.00 and Summ7 of 20.00.
        switch (Bill.NDSRate()) {
        case 0: FR->Summ9 = sum; break;
        case 10: FR->Summ8 = Bill.NDSSum(); break;
        case 18:
        case 20: FR->Summ7 = Bill.NDSSum(); break;
        case -1: FR->Summ10 = sum; break;
        default: break;
        }
    } catch (...) {
        FR->FNCancelDocument();
        throw;
    }
    if (FR->FNBuildCorrectionReceipt2() == 0)
        return;
    // The register may have made the document and failed only in answering: a document number
    // moved on means it is there, and cancelling would report a made correction as failed. A lost
    // link is waited for as at a receipt's close before the number is read.
    const int code = FR->ResultCode;
    // Code and text are saved before the status request replaces them, so that the original
    // failure can be raised at the end.
    const QString message = ErrMessage();
    Log(message);
    bool answered = FR->GetECRStatus() == 0;
    // Repeats only while the link is lost. A positive code is an answer, so it ends the wait and
    // the correction counts as failed.
    for (int attempt = 0; !answered && FR->ResultCode < 0 && attempt < 3; ++attempt) {
        kel::SleepMs(1000);
        Log(QStringLiteral("Попытка восстановить связь ..."));
        answered = FR->GetECRStatus() == 0;
    }
    if (answered && FR->OpenDocumentNumber != docNum) {
        Log(QStringLiteral("Чек коррекции пробит"));
        FDocNum = FR->OpenDocumentNumber;
        return;
    }
    FR->FNCancelDocument();
    RaiseKkmError(code, message);
}

// ---- reports

void TKkmStrih105::PrintReport(TKkmReport RepKind)
{
    BeforePrint(false);
    // Only repX sends a report command; for another kind the method just waits until the register
    // is ready and idle.
    if (RepKind == repX)
        FR->PrintReportWithoutCleaning();
    CheckResult(FR->ResultCode);
    WaitPrinting();
}

// Does not let standard exceptions out: a failed request also returns false, and only Text tells
// it from documents still waiting to be sent.
bool TKkmStrih105::CheckOFDStatus(QString& Text)
{
    try {
        CheckResult(FR->FNGetInfoExchangeStatus());
        if (FR->MessageCount == 0) {
            Text = QStringLiteral("Все документы отправлены в ОФД");
            return true;
        }
        // The status byte is shown as eight binary digits, so 5 appears as 00000101.
        Text = QStringLiteral("Количество неотправленных в ОФД документов %1.\r\nДата первого неотправленного документа %2.\r\n"
                              "Битовая маска статуса обмена с ОФД %3.")
                   .arg(FR->MessageCount)
                   .arg(KkmDateTimeText(QDateTime(FR->Date, FR->Time)))
                   .arg(QString::number(FR->InfoExchangeStatus & 0xFF, 2).rightJustified(8, u'0'));
        Log(Text);
        return false;
    } catch (const std::exception& e) {
        TLogger::LogExcept(e);
        Text = QStringLiteral("Ошибка запроса состояния обмена с ОФД: ") + ExceptionMessage(e);
        return false;
    }
}

void TKkmStrih105::OpenDrawer()
{
    FR->DrawerNumber = 0;
    CheckResult(FR->OpenDrawer());
}

// ---- non-fiscal documents

void TKkmStrih105::PrintSlip(const QStringList& Lines, bool Wrap)
{
    if (Lines.isEmpty())
        return;
    const QStringList list = Wrap ? WrapTextToFrame(Lines.join(QStringLiteral("\r\n")), FRLen) : Lines;
    const QString cut(PayCardBillSeparator);
    BeforePrint(true);
    // When paper runs out and the user confirms, the slip starts again from its first line, so a
    // complete copy comes out. Other errors leave at once.
    for (;;) {
        try {
            bool lastCut = false;
            for (const QString& line : list) {
                lastCut = line == cut;
                if (lastCut)
                    CutBill();
                else
                    PrintLine(line);
            }
            // A slip that ends with a separator has just been cut, and a second cut would give an
            // empty piece.
            if (!lastCut)
                CutBill();
            return;
        } catch (const EKkmNoLenta&) {
            if (MessageBox(QMessageBox::Warning, warnNoLenta, QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
                throw;
        }
    }
}

void TKkmStrih105::PrintGoodBillHead(const TBill& Bill)
{
    PrintDocTitle(QStringLiteral("ТОВАРНЫЙ ЧЕК"), Bill.BillNo().toInt());
    PrintLine(QStringLiteral("ЧЕК ИД %1").arg(Bill.DocID()));
    PrintLine(QStringLiteral("ДАТА ПРОДАЖИ ") + Bill.CloseDate().toString(QStringLiteral("dd.MM.yy HH:mm")));
}

void TKkmStrih105::PrintGoodBillRow(const TBill&, const TBillItem& Item)
{
    PrintLine(Item.MedName());
    // The quantity line is left out for a single unit, unless the register's own setting, read in
    // SetFamilyParams, asks for it.
    if (Item.Qtty() != Money::fromUnits(1) || FRPrintOneQtty)
        PrintLine(Sum2Str(Item.Qtty(), QString(), 3) + QStringLiteral(" X ") + Sum2Str(Item.DPrice(), QString(), 2), {psRight});
    if (Item.DiscSum() > Money())
        PrintTwoLine(QStringLiteral("СКИДКА"), Eq(Item.DiscSum()));
    PrintTwoLine(QStringLiteral("1"), Eq(Item.ASum()));
}

void TKkmStrih105::PrintGoodBill(TBill Bill, TBillItem Items)
{
    BeforePrint(true);
    PrintGoodBillHead(Bill);
    for (Items.First(); !Items.Eof(); Items.Next())
        PrintGoodBillRow(Bill, Items);
    PrintDiscountTotals(Bill);
    PrintTwoLine(QStringLiteral("ИТОГО"), Eq(Bill.ASum()), {psBold});
    PrintLine(QStringLiteral("ОПЛАТА"));
    if (GoodBillAvansLine() && Bill.AvansPaySum() > Money())
        PrintTwoLine(QStringLiteral("АВАНСОМ"), Eq(Bill.AvansPaySum()));
    if (Bill.EPaySum() > Money())
        PrintTwoLine(QStringLiteral("ЭЛЕКТРОННЫМИ"), Eq(Bill.EPaySum()));
    if (Bill.CachePaySum() > Money()) {
        PrintTwoLine(QStringLiteral("НАЛИЧНЫМИ"), Eq(Bill.CachePaySum()));
        // Cash received and change appear only if there is change: for 700 due and 1000 given,
        // both 1000 and 300 are printed.
        if (Bill.ChangeSum() > Money()) {
            PrintTwoLine(QStringLiteral("ПОЛУЧЕНО"), Eq(Bill.CacheInput()));
            PrintTwoLine(QStringLiteral("СДАЧА"), Eq(Bill.ChangeSum()));
        }
    }
    PrintSep();
    PrintText(QStringLiteral("СУММА: ") + MoneyPropis(Bill.ASum()));
    PrintLine(QStringLiteral("ПОДПИСЬ:"));
    PrintLine(QString());
    CutBill();
    // Comes after the cut, so the document is already complete if the extra lines fail.
    PrintReklama();
}

void TKkmStrih105::PrintCliOrder(TDataSet* Order, TDataSet* Items)
{
    BeforePrint(true);
    TCliOrderLayout layout;
    layout.AvansLine = false;
    layout.PresumCaption = QStringLiteral("ПРЕДОПЛАТА");
    PrintCliOrderLines(Order, Items, layout);
    CutBill();
    PrintReklama();
}

void TKkmStrih105::PrintUSmenOpen(TBill Bill)
{
    BeforePrint(true);
    PrintDocTitle(BillTypeName(Bill.BillType()), Bill.BillSmenNo());
    PrintLine(QStringLiteral("Кассир: ") + Bill.UserName());
    PrintTwoLine(QStringLiteral("КАССА"), Eq(Bill.CachePaySum()), {psBold});
    CutBill();
}

void TKkmStrih105::PrintUSmenClose(TBill Bill, TDataSet* Items)
{
    BeforePrint(true);
    PrintDocTitle(BillTypeName(Bill.BillType()), Bill.BillSmenNo());
    PrintLine(QStringLiteral("Кассир: ") + Bill.UserName());
    PrintSep();
    // The list is optional. When present, its first column is the caption and the second the
    // amount.
    if (Items)
        for (Items->First(); !Items->Eof(); Items->Next())
            PrintTwoLine(Items->Fields(0)->AsString(), Eq(Items->Fields(1)->AsMoney()));
    PrintSep();
    PrintTwoLine(QStringLiteral("КАССА"), Eq(Bill.CachePaySum()), {psBold});
    CutBill();
}

// ---- registry

void RegisterStrihKkm() { RegisterKkmClass<TKkmStrih105>(KkmAliasStrih105); }

} // namespace kel::pos
