/*
 * Simulates an ATOL register in memory behind the driver interface, so a test can run receipts and
 * reports without a device. A driver method on the control writes itself and its inputs as one
 * transcript line, then hands that line and a closure to the fake's Call, which decides whether
 * the closure runs and sets the result code. Closures change register state kept in the fake:
 * cash, income, counters, the open document, the shift. Finish moves the open document into the
 * journal. Attach has to come before the first call, because Call reads the password from, and
 * writes its result to, the attached control.
 */
#include "FakeFprnM45.h"

#include "clock/Clock.h"

#include <QObject>

namespace kel::pos::test {

namespace {

// Fixed decimals, two for money and three for quantities, keep transcript lines comparable as
// plain text: 5 gives 5.00 as a sum and 5.000 as a quantity.
QString Num(double v) { return QString::number(v, 'f', 2); }
QString Qty(double v) { return QString::number(v, 'f', 3); }
QString Quoted(const QString& s) { return u'"' + s + u'"'; }

} // namespace

// The control belongs to its QObject owner and the fake to the test, so either may die first. Each
// destructor clears the other side's pointer.
class TFakeControl : public QObject, public IFprnM45 {
public:
    TFakeControl(QObject* owner, TFakeFprnM45* fake) : QObject(owner), F(fake) {}
    ~TFakeControl() override
    {
        if (F)
            F->FControl = nullptr;
    }

    // Not owned. Null once the fake is gone, so driver calls need a live fake.
    TFakeFprnM45* F;

    // The first word of the line must be the method name, since Call cuts it out to count calls
    // and find faults. Without work the call is only recorded and answered.
    int Done(const QString& line, const std::function<void()>& work = {}) { return F->Call(line, work); }

    // The register's clock now.
    QDateTime Clock() const { return kel::Now().addMSecs(F->ClockOffsetMs); }
    // The date and time properties, to the minute.
    void SetDateTime(const QDateTime& t)
    {
        Day = t.date().day();
        Month = t.date().month();
        Year = t.date().year();
        Hour = t.time().hour();
        Minute = t.time().minute();
    }
    // A call that puts its transcript line into the open document.
    int Journaled(const QString& line)
    {
        // The line joins the document only if Call runs the work. A call that fails before its
        // work shows in the transcript but not in the journal.
        return Done(line, [this, line] { F->Open.Lines << line; });
    }

    void Status()
    {
        const QDateTime t = Clock();
        SetDateTime(t);
        // SetDateTime stops at the minute, so the seconds are filled in here.
        Second = t.time().second();
        Mode = F->Mode;
        AdvancedMode = F->AdvancedMode;
        CheckState = F->CheckState;
        OutOfPaper = F->OutOfPaper;
        SessionOpened = F->SessionOpened;
        Session = F->Session;
        CheckNumber = F->CheckNumber;
        SerialNumber = F->Serial;
        Is54FZ = F->Online;
    }
    // A document comes out: numbered, journaled, the shift opened.
    void Finish(const QString& kind, double total)
    {
        // The number goes up before it is stored, so the document carries the new one. The open
        // document is copied to the journal and then emptied, so the next one starts without old
        // lines. Since this also opens the shift, reports have to correct that flag afterwards.
        F->DocNumber += 1;
        F->Open.Kind = kind;
        F->Open.Number = F->DocNumber;
        F->Open.Total = total;
        F->Journal << F->Open;
        F->Open = TAtol8Doc();
        F->SessionOpened = true;
    }
    // Shared by Registration, Return and EndItem. The total grows by Summ as the caller set it,
    // not by Price times Quantity: 2 at 50.00 with Summ 95.00 adds 95.00.
    int AddItem(const QString& method)
    {
        QString line = method + QStringLiteral(" Name=") + Quoted(Name) + QStringLiteral(" Quantity=") + Qty(Quantity)
                       + QStringLiteral(" Price=") + Num(Price) + QStringLiteral(" Summ=") + Num(Summ)
                       + QStringLiteral(" Department=") + QString::number(Department) + QStringLiteral(" TaxTypeNumber=")
                       + QString::number(TaxTypeNumber) + QStringLiteral(" TextWrap=") + QString::number(TextWrap);
        if (F->FEdition == TFprnM45Edition::E816)
            line += QStringLiteral(" TaxMode=") + QString::number(TaxMode) + QStringLiteral(" TaxSumm=") + Num(TaxSumm)
                    + QStringLiteral(" ItemType=") + QString::number(ItemType) + QStringLiteral(" PaymentMode=")
                    + QString::number(PaymentMode);
        return Done(line, [&] {
            F->Open.Lines << line;
            F->Open.Total += Summ;
        });
    }

    int GetStatus() override { return Done(QStringLiteral("GetStatus"), [this] { Status(); }); }
    int GetCurrentMode() override
    {
        return Done(QStringLiteral("GetCurrentMode"), [this] {
            Mode = F->Mode;
            AdvancedMode = F->AdvancedMode;
        });
    }
    int SetMode() override
    {
        // Taken before the call, so the work uses the same value as the transcript line even if
        // the OnCall hook changes the property in between.
        const int mode = Mode;
        return Done(QStringLiteral("SetMode Mode=%1").arg(mode), [this, mode] { F->Mode = mode; });
    }
    int ResetMode() override
    {
        return Done(QStringLiteral("ResetMode"), [this] {
            F->Mode = 0;
            F->AdvancedMode = 0;
        });
    }
    int GetDeviceMetrics() override
    {
        return Done(QStringLiteral("GetDeviceMetrics"), [this] {
            UModel = F->UModel;
            UDescription = F->UDescription;
            CharLineLength = F->LineLength;
            SerialNumber = F->Serial;
            Model = F->Model;
            Version = QStringLiteral("8.16.2");
        });
    }
    int NewDocument() override
    {
        const int mode = Mode;
        return Done(QStringLiteral("NewDocument Mode=%1").arg(mode), [this, mode] {
            F->Mode = mode;
            F->Open = TAtol8Doc();
            // OpenCheck and CloseCheck leave Paid alone, so a receipt needs NewDocument first, or
            // the payments of the previous one would count in its change.
            F->Paid = 0;
        });
    }
    int OpenCheck() override
    {
        QString line = QStringLiteral("OpenCheck CheckType=%1").arg(CheckType);
        if (F->FEdition == TFprnM45Edition::E816)
            line += QStringLiteral(" CheckMode=%1").arg(CheckMode);
        const int type = CheckType;
        return Done(line, [this, type] { F->CheckState = type; });
    }
    int Registration() override { return AddItem(QStringLiteral("Registration")); }
    int Return() override { return AddItem(QStringLiteral("Return")); }
    int BeginItem() override { return Done(QStringLiteral("BeginItem")); }
    int EndItem() override { return AddItem(QStringLiteral("EndItem")); }
    int Payment() override
    {
        const QString line = QStringLiteral("Payment Summ=%1 TypeClose=%2").arg(Num(Summ)).arg(TypeClose);
        return Done(line, [this, line] {
            F->Open.Lines << line;
            F->Paid += Summ;
            // Only type 0 goes into the cash drawer, while Paid sums all types for the change
            // worked out in CloseCheck.
            if (TypeClose == 0)
                F->Cash += Summ;
        });
    }
    int CloseCheck() override
    {
        return Done(QStringLiteral("CloseCheck"), [this] {
            const int type = F->CheckState;
            const double total = F->Open.Total;
            if (type == 1) {
                // Change leaves the drawer: a sale of 80 paid with 100 in cash added 100 in
                // Payment, and taking off 20 here leaves 80.
                F->Cash -= F->Paid > total ? F->Paid - total : 0;
                F->Income += total;
            } else if (type == 2) {
                // For a cash return of 80, Payment added 80, so taking off 160 leaves the drawer
                // 80 lower.
                F->Cash -= 2 * F->Paid;   // the payment lines took it in; a return pays it out
                F->Income -= total;
            }
            const QString kind = type == 1   ? QStringLiteral("sale")
                                 : type == 2 ? QStringLiteral("return")
                                 : type == 7 ? QStringLiteral("correction+")
                                             : QStringLiteral("correction-");
            Finish(kind, total);
            F->CheckState = 0;
            F->CheckNumber += 1;
        });
    }
    int CancelCheck() override
    {
        return Done(QStringLiteral("CancelCheck"), [this] {
            // With no receipt open this still succeeds, but journals nothing and moves no cash.
            if (F->CheckState == 0)
                return;
            F->Cash -= F->Paid;
            // A cancelled receipt takes a document number and enters the journal, but leaves
            // Income and CheckNumber as they were.
            Finish(QStringLiteral("cancelled"), F->Open.Total);
            F->CheckState = 0;
        });
    }
    int CashIncome() override
    {
        return Done(QStringLiteral("CashIncome Summ=%1").arg(Num(Summ)), [this] {
            F->Cash += Summ;
            Finish(QStringLiteral("in"), Summ);
        });
    }
    int CashOutcome() override
    {
        return Done(QStringLiteral("CashOutcome Summ=%1").arg(Num(Summ)), [this] {
            F->Cash -= Summ;
            Finish(QStringLiteral("out"), Summ);
        });
    }
    int Report() override
    {
        const int type = ReportType;
        return Done(QStringLiteral("Report ReportType=%1").arg(type), [this, type] {
            if (type == 1) {
                Finish(QStringLiteral("Z"), F->Income);
                // Must follow Finish, which marks the shift open. Income is likewise cleared only
                // after Finish has taken it as the report's total.
                F->SessionOpened = false;
                F->Session += 1;
                F->Income = 0;
            } else {
                // Finish would open the shift, so the flag is saved and put back: an X report
                // leaves the shift as it found it.
                const bool open = F->SessionOpened;
                Finish(QStringLiteral("X"), F->Income);
                F->SessionOpened = open;
            }
            F->Mode = 0;
        });
    }
    int GetRegister() override
    {
        const int reg = RegisterNumber;
        QString line = QStringLiteral("GetRegister RegisterNumber=%1").arg(reg);
        // For this register OFDLastError is also an input, a position counted from 1, so it is
        // logged before the answer overwrites it. Asking with 1 returns the first entry of
        // OfdErrors; a position outside the list gives the default value.
        if (reg == 43)
            line += QStringLiteral(" OFDLastError=%1").arg(OFDLastError);
        return Done(line, [this, reg] {
            switch (reg) {
            case 11: Summ = F->Income; break;
            case 19: DocNumber = F->DocNumber; break;
            case 43: OFDLastError = F->OfdErrors.value(OFDLastError - 1); break;
            case 44: Count = F->OfdQueue; break;
            case 45: SetDateTime(F->OfdFirst); break;
            case 47: SerialNumber = F->FnSerial; break;
            case 51:
                DocNumber = F->DocNumber;
                FiscalSign = F->FiscalSign;
                SetDateTime(Clock());
                break;
            case 54: ROMVersion = F->RomVersion; break;
            default: break;
            }
        });
    }
    int GetSumm() override { return Done(QStringLiteral("GetSumm"), [this] { Summ = F->Cash; }); }
    int SetTime() override
    {
        const QTime time(Hour, Minute, Second);
        return Done(QStringLiteral("SetTime Hour=%1 Minute=%2 Second=%3").arg(Hour).arg(Minute).arg(Second), [this, time] {
            const QDateTime now = kel::Now();
            const QDateTime kkm = now.addMSecs(F->ClockOffsetMs);
            // Only the time is set; the date stays that of the register's clock. At 23:58 with an
            // offset of +5 minutes the register shows 00:03 of the next day, so setting 00:00:00
            // leaves an offset of +2 minutes.
            F->ClockOffsetMs = now.msecsTo(QDateTime(kkm.date(), time));
        });
    }
    int PrintString() override
    {
        const QString line = QStringLiteral("PrintString Caption=%1 TextWrap=%2").arg(Quoted(Caption)).arg(TextWrap);
        const QString text = Caption;
        return Done(line, [this, text] { F->Open.Lines << text; });
    }
    int PrintField() override
    {
        const QString line = QStringLiteral("PrintField Caption=%1 FontBold=%2 FontDblHeight=%3 RecFontHeight=%4")
                                 .arg(Quoted(Caption))
                                 .arg(int(FontBold))
                                 .arg(int(FontDblHeight))
                                 .arg(RecFontHeight);
        const QString text = Caption;
        return Done(line, [this, text] { F->Open.Lines << text; });
    }
    int PrintFooter() override
    {
        return Done(QStringLiteral("PrintFooter"), [this] {
            // Loose printed lines become a text document of their own. Inside an open receipt they
            // stay in it and come out with CloseCheck or CancelCheck.
            if (F->CheckState == 0 && !F->Open.Lines.isEmpty())
                Finish(QStringLiteral("text"), 0);
            F->Mode = 0;
        });
    }
    int PartialCut() override { return Done(QStringLiteral("PartialCut")); }
    int OpenDrawer() override { return Done(QStringLiteral("OpenDrawer")); }
    int WriteAttribute() override
    {
        return Journaled(QStringLiteral("WriteAttribute AttrNumber=%1 AttrValue=%2").arg(AttrNumber).arg(Quoted(AttrValue)));
    }
    int ReadAttribute() override
    {
        const int number = AttrNumber;
        return Done(QStringLiteral("ReadAttribute AttrNumber=%1").arg(number), [this, number] {
            AttrValue = number == 1062 ? F->TaxSystems : QString();
        });
    }
    int GetSettings() override
    {
        const QString line =
            QStringLiteral("GetSettings Table=%1 Row=%2 Field=%3 FieldType=%4").arg(Table).arg(Row).arg(Field).arg(FieldType);
        // Rows count from 1, and the end of the table is an ordinary answer: with 6 entries, row 7
        // returns -3840. This path skips Call, so it is logged but not counted, and neither the
        // hook, the password nor planned faults apply.
        if (Table == 13 && (Row < 1 || Row > F->TaxTable.size())) {
            F->FTranscript << line;
            ResultCode = -3840;
            ResultDescription = QStringLiteral("Конец таблицы");
            return ResultCode;
        }
        const int row = Row;
        return Done(line, [this, row] { Caption = F->TaxTable.value(row - 1); });
    }
    int BeginComplexAttribute() override
    {
        return Journaled(QStringLiteral("BeginComplexAttribute AttrNumber=%1").arg(AttrNumber));
    }
    int EndComplexAttribute() override
    {
        return Journaled(QStringLiteral("EndComplexAttribute AttrNumber=%1").arg(AttrNumber));
    }
};

TFakeFprnM45::TFakeFprnM45()
{
    OfdFirst = QDateTime(QDate(2024, 3, 4), QTime(18, 5));
}

TFakeFprnM45::~TFakeFprnM45()
{
    // The owner may delete the control later, and its destructor must not write into a fake that
    // no longer exists.
    if (auto* c = dynamic_cast<TFakeControl*>(FControl))
        c->F = nullptr;
}

IFprnM45* TFakeFprnM45::Attach(QObject* owner, TFprnM45Edition edition)
{
    FEdition = edition;
    auto* c = new TFakeControl(owner, this);
    FControl = c;
    return c;
}

// Faults for one method queue up in the order added, and Call uses the first that is due.
void TFakeFprnM45::Fail(const QString& method, TAtol8Fault fault) { FFaults[method] << fault; }

QStringList TFakeFprnM45::TakeTranscript()
{
    QStringList t = FTranscript;
    FTranscript.clear();
    return t;
}

// The order matters: log, count, hook, password, planned fault, paper, then work. A call refused
// for its password is thus still logged and counted, but uses up no fault.
int TFakeFprnM45::Call(const QString& line, const std::function<void()>& work)
{
    IFprnM45& c = *FControl;
    FTranscript << line;
    const QString method = line.section(u' ', 0, 0);
    const int n = ++FCalls[method];
    // The hook runs before the checks, so a state it changes, such as OutOfPaper, already affects
    // this same call.
    if (OnCall)
        OnCall(method);
    // The password guards every call but the status.
    if (method != QStringLiteral("GetStatus") && c.Password != Password) {
        c.ResultCode = -3826;
        c.ResultDescription = QStringLiteral("Неверный пароль");
        return c.ResultCode;
    }
    for (TAtol8Fault& f : FFaults[method]) {
        // At is the call number from which the fault applies and Times how often it strikes. With
        // At 2 and Times 1, the first call passes, the second fails and the third passes again.
        if (n < f.At || f.Times <= 0)
            continue;
        f.Times -= 1;
        // With Done set the register does the work and still reports an error, so a test can see
        // how the driver copes with an operation that took effect despite the failure.
        if (f.Done && work)
            work();
        c.ResultCode = f.Code;
        c.ResultDescription = f.Code == -3807 ? QStringLiteral("Нет бумаги") : QStringLiteral("Ошибка %1").arg(f.Code);
        return c.ResultCode;
    }
    // The work is skipped, so a receipt stays open when CloseCheck meets missing paper, and the
    // call can be repeated once OutOfPaper is cleared.
    if (method != QStringLiteral("GetStatus") && OutOfPaper && (method.startsWith(QStringLiteral("Print"))
                                                                 || method == QStringLiteral("CloseCheck"))) {
        c.ResultCode = -3807;
        c.ResultDescription = QStringLiteral("Нет бумаги");
        return c.ResultCode;
    }
    if (work)
        work();
    c.ResultCode = 0;
    c.ResultDescription = QStringLiteral("Ошибок нет");
    return 0;
}

} // namespace kel::pos::test
