/*
 * Drives a Pirit cash register through TPiritLib: connects to it, registers sales, returns,
 * advances, cash movements and corrections, and prints reports and service documents. Creation
 * opens the port, reads the device's identity, settles a document left open and then loads the
 * shift state into fields that the later calls answer from. A fiscal receipt is opened, filled and
 * closed in RegBill, and if closing fails the register's own document status decides whether it
 * counts as registered. Driver return codes pass through CheckResult, which turns them into
 * exceptions, or through LogResult where cleanup must not throw. FNextDoc doubles as a validity
 * mark: it is 0 while the state is unknown, and BeforeRegBill then refuses to go on.
 */
#include "KkmPirit.h"

#include "fiscal/FiscalTags.h"
#include "fiscal/KkmConnectForm.h"
#include "foundation/KelConst.h"
#include "foundation/Logger.h"
#include "foundation/MixFunc.h"
#include "foundation/U_propis.h"
#include "foundation/forms/FrmStorage.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/logon/ParamDM.h"

#include <QCoreApplication>

#include <algorithm>

namespace kel::pos {

namespace {

// Document types of OpenDocument.
enum TPiritDocType { dtService = 1, dtSale = 2, dtReturn = 3, dtCashIn = 4, dtCashOut = 5 };
// Payment types of AddPayment.
enum TPiritPayment { ptCash = 0, ptElectronic = 1, ptAvans = 13 };

constexpr int kDepartment = 1;
// Create gives this width to both FRLen and FRBLen, so normal and bold lines are laid out to the
// same 42 characters.
constexpr int kLineWidth = 42;
constexpr int kDrawerPulse = 150;
constexpr int kTextAttr = 1;                     // a printed line's attribute: the normal font
constexpr int kBoldTextAttr = kTextAttr | 0x10;  // and bold
constexpr int kDocPrintedNotFinished = 0x80;   // document-status bit: registered, not printed to its end
constexpr int kAnswerSetAgain = 10;            // SetDateTime: set the clock once more
constexpr int kStartAccepted = 11;             // CommandStart at creation
constexpr int kSkippedIncomePosition = 13;     // the advance offset among the shift's payment sums

const QString kPort = QStringLiteral("Port");
const QString kSpeed = QStringLiteral("Speed");
const QString kLibFolder = QStringLiteral("LibFolder");
const QString kCtxCloseDocument = QStringLiteral("CloseDocument");
const QString kCtxCloseDocumentEx = QStringLiteral("CloseDocumentEx");
const QString kNotPrinted = QStringLiteral(
    "Чек пробит но недопечатан. Возможно отсутствует чековая лента. Вставьте ленту и после этого нажмите OK.");


// QVariantList::value gives an invalid variant past the end of the list, so a reply shorter than
// expected reads as a default Money instead of failing an index check.
Money MoneyAt(const QVariantList& v, int i) { return v.value(i).value<Money>(); }

} // namespace

const QString TKkmPirit::ConnectSubKey = QStringLiteral("KkmConnect");

// Create runs inside the constructor, so any virtual call it makes resolves to this class's
// version, not to that of a class derived from it.
TKkmPirit::TKkmPirit(QObject* AOwner) : TKkmDriver(AOwner)
{
    FReportSet = ClassReports;
    Create();
}

TKkmPirit::~TKkmPirit() = default;

// ---- pure parts

int TKkmPirit::BitPos(int AByte)
{
    // Returns the position of the lowest set bit and looks at the low 8 bits only: 4 gives 2, 12
    // (binary 1100) also gives 2, and 0 or 256 gives 8. This turns a one-bit tax system mask into
    // the number the driver calls take.
    const unsigned b = unsigned(AByte) & 0xFF;
    for (int i = 0; i < 8; ++i)
        if (b & (1u << i))
            return i;
    return 8;
}

// Each byte becomes "$" and two upper-case hex digits, so 0x44 0x0A gives "$44$0A"; hence the
// reserve of three characters per byte. The cast to an unsigned byte keeps values from 0x80 up
// from being sign-extended into longer numbers. Empty input gives empty text, which RegLine reads
// as nothing to send.
QString TKkmPirit::NomenclatureText(const QByteArray& Tag1162)
{
    QString text;
    text.reserve(Tag1162.size() * 3);
    for (char c : Tag1162)
        text += QStringLiteral("$%1").arg(unsigned(std::uint8_t(c)), 2, 16, QChar(u'0')).toUpper();
    return text;
}

// The taxed slots receive the VAT amount, while the 0 % slot and the slot without VAT receive the
// whole sum. With a sum of 120 and VAT of 20, rate 20 sets Sum18 to 20, and rate 0 sets Sum0 to
// 120 and ignores NDSSum.
TKkmPirit::TCorrectionVat TKkmPirit::CorrectionVat(int NDSRate, Money NDSSum, Money Sum)
{
    // Each amount goes in its own rate's slot; the others stay 0.
    TCorrectionVat vat;
    switch (NDSRate) {
    case 10: vat.Sum10 = NDSSum; break;
    case 0: vat.Sum0 = Sum; break;
    case -1: vat.SumWT = Sum; break;
    // Any rate other than 10, 0 and -1 lands here, so 18 and 20 share one slot.
    default: vat.Sum18 = NDSSum; break;
    }
    return vat;
}

// Bold is tested first and wins over wrap. A wrapped line may take up two printed lines: at a
// width of 42 it gets 84 characters.
int TKkmPirit::PrintWidthOf(TPrintStyles Style, int Width, int BoldWidth)
{
    if (Style.Contains(psBold))
        return BoldWidth;
    if (Style.Contains(psWrap))
        return 2 * Width;
    return Width;
}

// Bit 0 carries the initiator, bit 1 a negative sign, and the tax system number starts at bit 2,
// so the initiator must be 0 or 1 to stay out of the other fields. Initiator 1, sign -1 and tax
// system mask 4 give 1 | 2 | (2 << 2) = 11.
int TKkmPirit::CorrectionFlags(int Initiator, int Sign, int TaxSystem)
{
    return Initiator | (Sign < 0 ? 2 : 0) | (BitPos(TaxSystem) << 2);
}

// ---- creation

void TKkmPirit::OpenPortWithDialog()
{
    TFrmStorage* st = AppStorage();
    QString port = st->ReadStrKey(ConnectSubKey, kPort, QString());
    int speed = int(st->ReadIntKey(ConnectSubKey, kSpeed, DefaultSpeed));
    // The first pass tries the stored port without asking. The dialog appears when no port is
    // stored or the previous attempt failed, and the loop ends only with an open port or with the
    // exception raised when the dialog is refused.
    for (int res = 0;;) {
        if (port.isEmpty() || res != 0) {
            if (!TfrmKkmConnect::ExecDlg(port, speed))
                throw Exception(QStringLiteral("Ошибка подключения к ККМ"));
        }
        res = FPirit->OpenPort(port, speed);
        if (res == 0)
            break;
        // The code is thrown and caught on the spot so that the user sees the usual error text;
        // the loop then goes on with res still nonzero, which brings up the dialog.
        try {
            CheckResult(res, QStringLiteral("OpenPort"));
        } catch (...) {
            ShowKkmException(std::current_exception());
        }
    }
    // The settings are written only after the port has opened, so a failed choice does not replace
    // the stored one.
    st->WriteStrKey(ConnectSubKey, kPort, port);
    st->WriteIntKey(ConnectSubKey, kSpeed, speed);
}

void TKkmPirit::Create()
{
    CreationGuard([this] {
        const QString folder =
            AppStorage()->ReadStrKey(ConnectSubKey, kLibFolder, QCoreApplication::applicationDirPath());
        FPirit = std::make_unique<TPiritLib>(folder);
        OpenPortWithDialog();
        const int start = FPirit->CommandStart();
        if (start != 0 && start != kStartAccepted)
            CheckResult(start);

        // One list serves all the requests below and is cleared before each, so that values of an
        // earlier reply cannot be taken for those of the next.
        QVariantList v;
        CheckResult(FPirit->GetKKMInfo(1, v));
        FKKMNum = v.value(0).toString();
        v.clear();
        CheckResult(FPirit->GetKKMInfo(21, v));
        FSubModel = v.value(0).toInt();
        TLogger::LogStrTime(QStringLiteral("Код модели ККМ: ") + QString::number(FSubModel));
        v.clear();
        CheckResult(FPirit->GetKKMInfo(23, v));
        FTaxSystemsMask = v.value(0).toInt();
        v.clear();
        CheckResult(FPirit->GetKKMInfo(2, v));
        TLogger::LogStrTime(QStringLiteral("ИД прошивки ККТ %1.%2.%3")
                                .arg(v.value(0).toString(), v.value(1).toString(), v.value(2).toString()));
        v.clear();
        CheckResult(FPirit->GetFNInfo(1, v));
        FFNSerial = v.value(0).toString();

        FRLen = kLineWidth;
        FRBLen = kLineWidth;
        FModelName = FSubModel == 3 ? QStringLiteral("ВикиПринт-57Ф") : QStringLiteral("Пирит X");

        // An unfinished document is closed or cancelled before the state is read; otherwise the
        // sums and the next document number could change right after they were loaded.
        ForceCloseCheck();
        ReadKkmState();
        // The register reports a shift closing that was begun but not completed. The Z report is
        // repeated with its second argument true, unlike the ordinary PrintZReport, and the state
        // is read again because the shift flags and sums loaded above no longer hold. The 24-hour
        // check below then works on the fresh flags.
        if (FSmenCloseNeed) {
            TLogger::LogStrTime(QStringLiteral("Не было завершено закрытие смены, необходимо повторить операцию"));
            CheckResult(FPirit->PrintZReport(UserNameINN(), true));
            ReadKkmState();
        }
        if (FSmenLimit24) {
            TLogger::LogStrTime(errSmenOpen24);
            WarnSmenOpen24();
        }
    });
    CheckDateTimeAtCreate();
    WarnOFDStatus();
    CheckCashierINN();
}

// ---- results

int TKkmPirit::DeviceErrorCode() const { return FPirit->LastResult(); }

QString TKkmPirit::DeviceErrorDescription() const { return FPirit->ErrorMessage(FPirit->LastResult()); }

// The same two codes make CheckResult throw EKkmNoLenta, so both places must change together.
bool TKkmPirit::IsNoLentaError() const { return FPirit->LastResult() == 8 || FPirit->LastResult() == 9; }

// With context "OpenPort", code 5 and extended code 12 the text is the prefix, then "[OpenPort]
// 5.12: " and the driver's message for 5. An extended code of 0 or less is left out. A missing
// FPirit is handled here because a message may be needed before the library has loaded.
QString TKkmPirit::ErrMessage(int RCode, const QString& Context, int ExtCode) const
{
    QString text = KkmErrorPrefix;
    if (!Context.isEmpty())
        text += QStringLiteral("[") + Context + QStringLiteral("] ");
    if (!FPirit)
        return text + KkmNotLoaded;
    text += QString::number(RCode);
    if (ExtCode > 0)
        text += QStringLiteral(".") + QString::number(ExtCode);
    return text + QStringLiteral(": ") + FPirit->ErrorMessage(RCode);
}

QString TKkmPirit::ErrMessage(const QString& Context) const
{
    return ErrMessage(FPirit ? FPirit->LastResult() : 0, Context, 0);
}

void TKkmPirit::CheckResult(int RCode, const QString& Context) { CheckResult(RCode, Context, false); }

// Paper errors get a type of their own so that PrintSlip can catch them and offer a retry. The
// extended code is requested only after another failure and only when the caller asks for it, as
// the calls that add receipt rows do.
void TKkmPirit::CheckResult(int RCode, const QString& Context, bool CheckExtError)
{
    if (RCode == 0)
        return;
    if (RCode == 8 || RCode == 9)
        throw EKkmNoLenta(ErrMessage(RCode, Context, 0));
    const int ext = CheckExtError && FPirit ? FPirit->GetExErrorInfo() : 0;
    throw EKkmError(ErrMessage(RCode, Context, ext));
}

// For steps taken while another error is being handled: a throw here would replace the error that
// matters.
void TKkmPirit::LogResult(int RCode, const QString& Context)
{
    if (RCode != 0)
        TLogger::LogStrTime(ErrMessage(RCode, Context, 0));
}

// ---- device hooks of the frame

void TKkmPirit::SendLine(const QString& Line, TPrintStyles Style)
{
    // The psInBill style selects the driver call: with it the line goes out as a requisite of the
    // receipt, without it as a plain string. Bold affects only the attribute and works with both.
    const int attr = Style.Contains(psBold) ? kBoldTextAttr : kTextAttr;
    if (Style.Contains(psInBill))
        CheckResult(FPirit->PrintRequsit(0, attr, Line, QString(), QString(), QString()));
    else
        CheckResult(FPirit->PrintString(Line, attr));
}

bool TKkmPirit::PaperPresent()
{
    int status = 0;
    CheckResult(FPirit->GetPrinterStatus(status));
    // Both low bits must be clear for paper to count as present: status 4 passes, while 1, 2 and 3
    // do not.
    return (status & 3) == 0;
}

QDateTime TKkmPirit::ReadKkmDateTime()
{
    QDateTime t;
    CheckResult(FPirit->GetDateTime(t));
    return t;   // an unreadable date: the clock check counts it as the zero date
}

int TKkmPirit::WriteKkmDateTime(const QDateTime& Value)
{
    // The clock is set a second time only when the register asks for it, and the second answer is
    // returned as it is, so there is no endless repetition.
    const int res = FPirit->SetDateTime(Value);
    return res == kAnswerSetAgain ? FPirit->SetDateTime(Value) : res;
}

void TKkmPirit::PrintZReport() { CheckResult(FPirit->PrintZReport(UserNameINN(), false)); }

// ---- state

Money TKkmPirit::GetIncomeSum() { return FIncomeSum; }
Money TKkmPirit::GetCacheSum() { return FCacheSum; }
int TKkmPirit::TotalSmenCount() { return FTotalSmenCount; }
bool TKkmPirit::IsSmenOpen() { return FIsSmenOpen; }

int TKkmPirit::GetNextBillNo(int BillType)
{
    switch (BillType) {
    case btSale:
    case btCancel:
    case btReturn:
    case btAvansPay:
    case btAvansBack:
        return FNextDoc;
    default:
        return GetNextSmenBillNo(BillType);
    }
}

int TKkmPirit::ReadNextDocNum()
{
    QVariantList v;
    CheckResult(FPirit->GetRegisters(2, v));
    return v.value(0).toInt();
}

void TKkmPirit::ReadKkmState()
{
    // Reset first and filled by the last statement: if any request in between throws, the number
    // stays 0 and BeforeRegBill refuses a receipt based on half-read state.
    FNextDoc = 0;
    int fatal = 0;
    int current = 0;
    int document = 0;
    CheckResult(FPirit->GetStatusFlags(fatal, current, document));
    // The flags are separate bits of one value: 12 = 4 + 8 means a shift that is open and has
    // passed its 24 hours, and 256 means that its closing was left unfinished.
    FIsSmenOpen = (current & 4) != 0;
    FSmenLimit24 = (current & 8) != 0;
    FSmenCloseNeed = (current & 256) != 0;

    QVariantList v;
    CheckResult(FPirit->GetRegisters(1, v));
    FTotalSmenCount = v.value(0).toInt() - 1;
    v.clear();
    CheckResult(FPirit->GetKKMInfo(7, v));
    FCacheSum = MoneyAt(v, 0);

    // With the shift closed the income is zero and the payment registers are not requested at all.
    FIncomeSum = Money();
    if (FIsSmenOpen) {
        // Adds up 16 payment sums except the advance offset, because that money was already
        // counted when the advance was taken as a sale. An advance of 500 in cash and a later
        // purchase of 1200 paid with it and 700 more give 500 + 700 = 1200, not 1700.
        const auto total = [this](int request) {
            QVariantList sums;
            CheckResult(FPirit->GetRegisters(request, sums));
            Money sum;
            for (int i = 0; i < 16; ++i)
                if (i != kSkippedIncomePosition)
                    sum += MoneyAt(sums, i);
            return sum;
        };
        const Money sales = total(3);
        const Money returns = total(5);
        FIncomeSum = sales - returns;
    }
    FNextDoc = ReadNextDocNum();
}

void TKkmPirit::CompareSmenBills()
{
    if (FNextDoc >= 0)
        CompareSmenSums(false);
}

void TKkmPirit::ForceCloseCheck()
{
    // Status 0 means that no document is open. One that is already registered can only be carried
    // to its end, so it is closed; any other is cancelled. A failure of either step is thrown, so
    // the callers do not go on with a document still hanging.
    int status = 0;
    CheckResult(FPirit->GetDocStatus(status));
    if (status == 0)
        return;
    if (status & kDocPrintedNotFinished) {
        TLogger::LogStrTime(QStringLiteral("docStatus %1, ForceClose ...").arg(status));
        TDocOut doc;
        CheckResult(FPirit->CloseDocument(doc));
        TLogger::LogStrTime(QStringLiteral("Closed"));
    } else {
        TLogger::LogStrTime(QStringLiteral("docStatus %1, ForceCancel ...").arg(status));
        CheckResult(FPirit->CancelDocument());
        TLogger::LogStrTime(QStringLiteral("Canceled"));
    }
}

QString TKkmPirit::UserNameINN() const
{
    // The driver takes the cashier as one string with the INN before "&" and the name after it;
    // without an INN the name goes alone, with no separator.
    const QString inn = NeedKkmSaleModule().UserINN();
    return inn.isEmpty() ? glUserName : inn + QStringLiteral("&") + glUserName;
}

// ---- clock

TClockCheck TKkmPirit::ClockCheck() const
{
    // The limits are in milliseconds: 60 000 is one minute, 480 000 eight minutes, and the last
    // comes to 86 399 999, one short of a day.
    TClockCheck c;
    c.T1Ms = 60'000;
    c.T2Ms = 8 * 60'000;
    c.T3Ms = 24 * 60 * 60'000LL - 1;   // a whole day apart is refused already
    c.SilentFixError = QStringLiteral("Ошибка коррекция вермени KKM <8 мин : ");
    c.OverT3 = QStringLiteral("Системное время компьютера и ККМ различаются более чем на сутки.");
    c.OverT2 = QStringLiteral("Системная время компьютера и ККМ различаются более чем на 8 минут.\r\n");
    c.SilentFixAnyState = true;
    c.CompareDates = false;
    c.AfterQuestion = TClockCheck::aqKeep;
    return c;
}

// The start command sets the register's clock from the computer's, whatever the shift.
int TKkmPirit::SilentSetKkmDateTime(const QDateTime&) { return FPirit->CommandStart(); }

// ---- receipts

int TKkmPirit::CheckTaxSystem(int TaxSystem) const
{
    // The chosen tax system comes back as a bit, while OpenDocument takes its number: 4 becomes 2.
    return BitPos(ChooseTaxSystem(TaxSystem, TaxSystemPos(), FTaxSystemsMask, TTaxRefusal::Pirit));
}

int TKkmPirit::TaxNumber(const TBill& Bill, const TBillItem& Item) const
{
    // Every class other than the 20 % and 10 % ones is sent as number 3. The class depends on the
    // department as well as on the row's rate, which is why the bill is needed here.
    switch (VatClass(Item.NDS(), TBillHelper(Bill).GetPayNDS())) {
    case TVatClass::Vat20: return 0;
    case TVatClass::Vat10: return 1;
    default: return 3;
    }
}

void TKkmPirit::BeforeRegBill(int)
{
    // The order matters: a missing document number stops the receipt before anything is done to
    // the register, and a hanging document is settled before the clock is checked. The number is
    // below 1 after a failed state read or a failed refresh following the previous receipt.
    BeforePrint(true);
    if (FNextDoc < 1)
        throw Exception(QStringLiteral("Не определен номер чека!"));
    ForceCloseCheck();
    CheckKkmDateTime();
}

void TKkmPirit::RegLine(int BillType, const TBillItem& Item, Money Qtty, Money Price, int TaxNumber)
{
    // The marking code and the 1191 text belong to the position added next, so they are sent
    // before AddPosition, and the call is skipped when both are empty.
    const QString code = NomenclatureText(Tag1162Value(Item));
    const QString extra = Tag1191Text(BillType, Item);
    if (!code.isEmpty() || !extra.isEmpty())
        CheckResult(FPirit->SetExtraRequisite(code, extra), QStringLiteral("SetExtraRequisite"), true);
    const TItemSigns signs = ItemSigns(Item.IsGiftCard());
    CheckResult(FPirit->AddPosition(Item.MedName(), QString(), Qtty, Price, TaxNumber, signs.Method, signs.Subject),
                QStringLiteral("AddPosition"), true);
}

void TKkmPirit::RegRows(const TBill& Bill, TBillItem Items)
{
    const int billType = Bill.BillType();
    for (Items.First(); !Items.Eof(); Items.Next()) {
        Money qtty = Items.Qtty();
        Money price = Items.DPrice();
        // A quantity of 0.5 with a row sum of 150 is registered as 1 × 150. This applies to sales
        // only; a return keeps its fractional quantity and unit price.
        if (billType == btSale && Items.IsMDLP() && qtty < Money::fromUnits(1)) {
            // Part of a marked pack goes as one piece at the row's sum; 1191 tells the part.
            qtty = Money::fromUnits(1);
            price = Items.ASum();
        }
        const int tax = TaxNumber(Bill, Items);
        TItem first;
        TItem second;
        // NeedSplit gets the quantity and price as adjusted above, not the row's own. When it
        // splits the row, both parts go out with the same name, tax number and marking, each with
        // its own quantity and price.
        if (NeedSplit(qtty, price, Items.ASum(), Items.DiscSum(), first, second)) {
            RegLine(billType, Items, first.Qtty, first.Price, tax);
            RegLine(billType, Items, second.Qtty, second.Price, tax);
        } else {
            RegLine(billType, Items, qtty, price, tax);
        }
        if (billType == btSale && !Items.DiscSum().isZero())
            PrintTwoLine(QStringLiteral("СКИДКА "), Sum2Str(Items.DiscSum(), QStringLiteral("="), 2), {psInBill});
    }
}

// Only positive amounts are sent. Cash goes as the larger of the amount due and the amount handed
// over: 730 due and 1000 given sends 1000, and with no amount entered 730 is sent. WithAvans is
// false for the advance receipts themselves, which are not paid for with an advance.
void TKkmPirit::RegPayments(const TBill& Bill, bool WithAvans)
{
    if (WithAvans && Bill.AvansPaySum() > Money())
        CheckResult(FPirit->AddPayment(ptAvans, Bill.AvansPaySum(), QString()));
    if (Bill.EPaySum() > Money())
        CheckResult(FPirit->AddPayment(ptElectronic, Bill.EPaySum(), QString()));
    // The cash handed over, so that the register prints the change.
    if (Bill.CachePaySum() > Money())
        CheckResult(FPirit->AddPayment(ptCash, std::max(Bill.CachePaySum(), Bill.CacheInput()), QString()));
}

void TKkmPirit::RegAvansLine(const TBill& Bill)
{
    const int billType = Bill.BillType();
    const QString name = QStringLiteral("%1 на сумму %2 руб.")
                             .arg(billType == btAvansPay ? QStringLiteral("Аванс") : QStringLiteral("Возврат аванса"),
                                  FloatText(Bill.AllPaySum()));
    // An advance has no goods rows, so the whole payment becomes one position of quantity 1. Its
    // tax number is 4 for a department that pays VAT, which TaxNumber does not return for goods,
    // and 3 otherwise. The item signs are the ones a gift card gets.
    const int tax = TBillHelper(Bill).GetPayNDS() ? 4 : 3;
    const TItemSigns signs = ItemSigns(true);
    CheckResult(FPirit->AddPosition(name, QString(), Money::fromUnits(1), Bill.AllPaySum(), tax, signs.Method,
                                    signs.Subject),
                QStringLiteral("AddPosition"), true);
    RegPayments(Bill, false);
    if (billType == btAvansBack)
        PrintLine(QStringLiteral("Чек внесения аванса %1").arg(Bill.AvansID()), {psCenter});
}

// Returns the driver's code instead of throwing, because RegBill raises it as an error while
// RecoverClose only logs it.
int TKkmPirit::CloseReceipt(bool WithTag1084, TDocOut& Doc)
{
    if (WithTag1084)
        return FPirit->CloseDocumentEx(Doc, MarkingRequisite, Tag1086Text());
    return FPirit->CloseDocument(Doc);
}

void TKkmPirit::SetFiscInfo(const TDocOut& Doc, const QDateTime& KkmTime, TFiscInfo& FiscInfo)
{
    FiscInfo.FiscNum = Doc.FiskNum;
    FiscInfo.FiscSign = Doc.FiskSign;
    // The close reply has no date (TDocOut::FiskDate stays empty): the register's time to the minute.
    QDateTime minute = KkmTime;
    // Seconds are dropped: 14:35:48 is stored as 14:35:00. The time passed in was read just after
    // the document was opened, not at its closing.
    minute.setTime(QTime(KkmTime.time().hour(), KkmTime.time().minute()));
    FiscInfo.FiscDate = minute;
}

bool TKkmPirit::RecoverClose(const TBill& Bill, bool WithTag1084, const QDateTime& KkmTime, TFiscInfo& FiscInfo)
{
    // Called after a failed close to learn what the register did. True means that the receipt must
    // be treated as registered, false that it was cancelled or that cancelling was attempted. A
    // failed status request throws, and RegBill turns that into a fatal error because the outcome
    // is then unknown.
    int status = 0;
    CheckResult(FPirit->GetDocStatus(status));
    // No document is open any more, so the close took effect although its call failed; FiscInfo
    // keeps what the caller passed in.
    if (status == 0)
        return true;
    TLogger::LogStrTime(QStringLiteral("DOC_ID %1 docStatus %2").arg(Bill.DocID()).arg(status));
    // The sale is already in the register and only its printing is incomplete. After the user has
    // put in paper the close is repeated, and the result is true even if that fails too, since
    // reporting failure would drop a sale the register has counted.
    if (status & kDocPrintedNotFinished) {
        MessageBox(QMessageBox::Warning, kNotPrinted, QMessageBox::Ok);
        LogResult(FPirit->CommandStart(), QStringLiteral("CommandStart"));
        TLogger::LogStrTime(QStringLiteral("CloseDocument ..."));
        TDocOut doc;
        CloseReceipt(WithTag1084, doc);
        if (FPirit->LastResult() == 0) {
            SetFiscInfo(doc, KkmTime, FiscInfo);
            TLogger::LogStrTime(QStringLiteral("Closed"));
        } else {
            LogResult(FPirit->LastResult(), WithTag1084 ? kCtxCloseDocumentEx : kCtxCloseDocument);
        }
        return true;
    }
    TLogger::LogStrTime(QStringLiteral("CancelDocument ..."));
    const int res = FPirit->CancelDocument();
    if (res == 0)
        TLogger::LogStrTime(QStringLiteral("Canceled"));
    else
        LogResult(res, QStringLiteral("CancelDocument"));
    return false;
}

void TKkmPirit::RefreshAfterBill(bool WasOpen, const QString& Context)
{
    // The receipt is already registered at this point, so an error is logged rather than thrown,
    // and the zero number makes BeforeRegBill refuse the next receipt. With the shift already open
    // only the number is read; the cash and income sums keep their values until the next
    // ReadKkmState.
    try {
        if (WasOpen)
            FNextDoc = ReadNextDocNum();
        else
            ReadKkmState();   // the receipt opened the shift
    } catch (const std::exception& e) {
        TLogger::LogExcept(e, Context);
        FNextDoc = 0;
    }
}

void TKkmPirit::RegBill(TBill Bill, TBillItem Items, TFiscInfo& FiscInfo)
{
    BeforePrint(false);
    const int billType = Bill.BillType();
    int docType = 0;
    switch (billType) {
    case btSale:
    case btAvansPay:
        docType = dtSale;
        break;
    case btCancel:
    case btReturn:
    case btAvansBack:
        docType = dtReturn;
        break;
    default:
        throw Exception(QStringLiteral("RegBill: Неправильный тип чека %1").arg(billType));
    }
    const bool rows = billType == btSale || billType == btCancel || billType == btReturn;
    // Decided before the document is opened, and used again if the close has to be repeated. For
    // advances the && stops before the rows are scanned, so their empty Items is not touched.
    const bool withTag1084 = rows && NeedTag1084(billType, ScanBillMarks(Items).HasMarkedDrug, true);
    // Taken before the receipt, since registering it may open the shift and RefreshAfterBill needs
    // to know the state before that.
    const bool wasOpen = FIsSmenOpen;
    // Stands outside the try: if opening fails there is no document of this receipt to cancel.
    CheckResult(
        FPirit->OpenDocument(docType, kDepartment, UserNameINN(), CheckTaxSystem(TBillHelper(Bill).GetTaxSystem())));

    QDateTime kkmTime;
    try {
        CheckResult(FPirit->GetDateTime(kkmTime));
        PrintLine(QStringLiteral("ЧЕК ИД %1").arg(Bill.DocID()), {psInBill});
        if (rows) {
            RegRows(Bill, Items);
            RegPayments(Bill, true);
            if (billType == btSale && Bill.DiscSum() > Money()) {
                PrintSep({psInBill});
                PrintText(QStringLiteral("Цены указаны с учетом предоставленной скидки"), {psInBill});
                PrintSep({psInBill});
            }
            if (NeedPrintBonus(Bill))
                for (const QString& line : FBonusLines)
                    PrintLine(line, {psInBill});
            if (billType == btCancel)
                PrintLine(QStringLiteral("Аннулирование продажи %1").arg(Bill.RefID()), {psCenter, psInBill});
            else if (billType == btReturn)
                PrintLine(QStringLiteral("Возврат продажи %1").arg(Bill.RefID()), {psCenter, psInBill});
        } else {
            RegAvansLine(Bill);
        }
        // The address is cleared first so that one set for an earlier receipt cannot go with this
        // one. The codes of both address calls are not checked, so a refusal here does not stop
        // the sale.
        FPirit->ClearBuyerAddress();
        const QString address = Bill.EAddress();
        if (!address.isEmpty())
            FPirit->SetBuyerAddress(address);
    } catch (...) {
        // CancelDoc logs its own failure code, so the error passed on is the one that interrupted
        // the receipt.
        CancelDoc();
        throw;
    }

    // From here on an error no longer means a plain cancel, because the register may have recorded
    // the receipt before the call failed. The error is shown to the user, and RecoverClose then
    // decides by the document status.
    bool registered = false;
    try {
        TDocOut doc;
        const int res = CloseReceipt(withTag1084, doc);
        CheckResult(res, withTag1084 ? kCtxCloseDocumentEx : kCtxCloseDocument);
        SetFiscInfo(doc, kkmTime, FiscInfo);
        registered = true;
    } catch (...) {
        ShowKkmException(std::current_exception());
    }
    if (!registered) {
        try {
            registered = RecoverClose(Bill, withTag1084, kkmTime, FiscInfo);
        } catch (...) {
            RethrowAsFatal(std::current_exception());
        }
        // The receipt did not go through and the user has already seen why, so EAbort only stops
        // the caller.
        if (!registered)
            throw EAbort();
    }
    RefreshAfterBill(wasOpen, QStringLiteral("AfterRegBill"));
}

void TKkmPirit::RegAvans(TBill Bill)
{
    // RegBill does not read the rows for an advance, so an empty item set is enough; the fiscal
    // data it fills in is dropped here.
    TFiscInfo scratch;
    RegBill(Bill, TBillItem(), scratch);
}

void TKkmPirit::RegCache(TBill Bill)
{
    int docType = 0;
    switch (Bill.BillType()) {
    case btPutSum: docType = dtCashIn; break;
    case btGetSum: docType = dtCashOut; break;
    default: throw Exception(QStringLiteral("Неправильный тип чека ") + QString::number(Bill.BillType()));
    }
    CheckResult(
        FPirit->OpenDocument(docType, kDepartment, UserNameINN(), CheckTaxSystem(TBillHelper(Bill).GetTaxSystem())));
    // Closing is inside the try as well, so a document that fails to close is also cancelled
    // before the error goes on.
    try {
        CheckResult(FPirit->CashInOut(QString(), Bill.CachePaySum()));
        CloseServiceDoc();
    } catch (...) {
        CancelDoc();
        throw;
    }
}

void TKkmPirit::RegCorrectBill(TCorrectBill Bill)
{
    const Money sum = Bill.Sum();
    // The whole sum goes either to cash, for payment kind 1, or to cashless for any other kind;
    // the remaining three payment amounts are zero.
    const Money cash = Bill.Payment() == 1 ? sum : Money();
    const Money cashless = Bill.Payment() == 1 ? Money() : sum;
    const TCorrectionVat vat = CorrectionVat(Bill.NDSRate(), Bill.NDSSum(), sum);
    CheckResult(FPirit->CheckCorrection(UserNameINN(), cash, cashless, Money(), Money(), Money(),
                                        CorrectionFlags(Bill.Initiator(), Bill.Sign(), Bill.TaxSystem()),
                                        Bill.RefDate(), Bill.RefDoc(), Bill.Reason(), vat.Sum18, vat.Sum10, vat.Sum0,
                                        vat.SumWT, vat.Sum18_118, vat.Sum10_110));
    // Passing true limits the refresh to the next document number.
    RefreshAfterBill(true, QStringLiteral("AfterCorrectBill"));
}

// ---- reports and shift

void TKkmPirit::PrintReport(TKkmReport RepKind)
{
    BeforePrint(false);
    ForceCloseCheck();
    // Only the X report is printed here; for any other kind the method just prepares the register
    // and finishes a hanging document.
    if (RepKind == repX)
        CheckResult(FPirit->PrintXReport(UserNameINN()));
}

bool TKkmPirit::CheckOFDStatus(QString& Text)
{
    // The result is true only when nothing is waiting to be sent. A failed request is reported
    // through Text and false rather than thrown, so the caller cannot tell it from unsent
    // documents by the result alone.
    Text.clear();
    try {
        QVariantList v;
        CheckResult(FPirit->GetFNInfo(7, v));
        const int status = v.value(0).toInt();
        const int count = v.value(1).toInt();
        if (count == 0) {
            Text = QStringLiteral("Все документы отправлены в ОФД");
            return true;
        }
        // The date and the time of the first unsent document arrive as separate values and are
        // joined here.
        const QDateTime first(v.value(3).toDate(), v.value(4).toTime());
        Text = QStringLiteral("Количество неотправленных в ОФД документов %1.\r\nДата первого неотправленного "
                              "документа %2.\r\nСтатус обмена с ОФД %3.")
                   .arg(count)
                   .arg(KkmDateTimeText(first))
                   .arg(status);
        TLogger::LogStrTime(Text);
        return false;
    } catch (const std::exception& e) {
        TLogger::LogExcept(e);
        Text = QStringLiteral("Ошибка запроса состояния обмена с ОФД: ") + ExceptionMessage(e);
        return false;
    }
}

void TKkmPirit::OpenDrawer() { CheckResult(FPirit->OpenCashDrawer(kDrawerPulse)); }

// ---- non-fiscal documents

void TKkmPirit::FooterAndCut() { CheckResult(FPirit->CutDocument()); }

void TKkmPirit::OpenServiceDoc(const QString& UserName)
{
    CheckResult(FPirit->OpenDocument(dtService, kDepartment, UserName, 0));
}

void TKkmPirit::CloseServiceDoc()
{
    TDocOut doc;
    CheckResult(FPirit->CloseDocument(doc));
}

void TKkmPirit::CancelDoc() { LogResult(FPirit->CancelDocument(), QStringLiteral("CancelDocument")); }

void TKkmPirit::ServiceDoc(const QString& UserName, const std::function<void()>& Body)
{
    // Opening is outside the try, as there is nothing to cancel if it fails. Body and closing are
    // inside, so an error in either cancels the document and is then passed on with its type kept;
    // PrintSlip relies on that to recognise the lack of paper.
    OpenServiceDoc(UserName);
    try {
        Body();
        CloseServiceDoc();
    } catch (...) {
        CancelDoc();
        throw;
    }
}

void TKkmPirit::PrintGoodBill(TBill Bill, TBillItem Items)
{
    const QString eq = QStringLiteral("=");
    ServiceDoc(Bill.UserName(), [&] {
        PrintLine(QStringLiteral("ТОВАРНЫЙ ЧЕК"), {psCenter});
        PrintLine(QStringLiteral("ЧЕК ИД %1").arg(Bill.DocID()));
        for (Items.First(); !Items.Eof(); Items.Next()) {
            PrintLine(Items.MedName(), {psWrap});
            PrintTwoLine(QStringLiteral("   ") + Sum2Str(Items.DPrice(), QString(), 2) + QStringLiteral(" *")
                             + Sum2Str(Items.Qtty(), QString(), 3),
                         Sum2Str(Items.ASum(), eq, 2));
            if (Items.DiscSum() > Money())
                PrintTwoLine(QStringLiteral("СКИДКА "), Sum2Str(Items.DiscSum(), eq, 2));
        }
        PrintTwoLine(QStringLiteral("ИТОГО К ОПЛАТЕ"), Sum2Str(Bill.ASum(), eq, 2), {psBold});
        if (Bill.AvansPaySum() > Money())
            PrintTwoLine(QStringLiteral("АВАНСОМ"), Sum2Str(Bill.AvansPaySum(), eq, 2));
        if (Bill.EPaySum() > Money())
            PrintTwoLine(QStringLiteral("ЭЛЕКТРОННЫМИ"), Sum2Str(Bill.EPaySum(), eq, 2));
        if (Bill.CachePaySum() > Money()) {
            PrintTwoLine(QStringLiteral("НАЛИЧНЫМИ"), Sum2Str(Bill.CachePaySum(), eq, 2));
            // The amount received and the change are printed only when there is change; for an
            // exact payment the cash line stands alone.
            if (Bill.ChangeSum() > Money()) {
                PrintTwoLine(QStringLiteral("ПОЛУЧЕНО"), Sum2Str(Bill.CacheInput(), eq, 2));
                PrintTwoLine(QStringLiteral("СДАЧА"), Sum2Str(Bill.ChangeSum(), eq, 2));
            }
        }
        // glParams may be null, and the label is then printed with nothing after it.
        PrintText(QStringLiteral("ПОЛЬЗОВАТЕЛЬ ") + (glParams ? glParams->PredName() : QString()));
        PrintText(QStringLiteral("МЕСТО РАСЧЕТОВ ") + (glParams ? glParams->UAddr() : QString()));
        PrintLine(QStringLiteral("КАССИР ") + Bill.UserName());
        PrintText(QStringLiteral("СУММА: ") + MoneyPropis(Bill.ASum()));
        PrintLine(QStringLiteral("ПОДПИСЬ:"));
        for (int i = 0; i < 3; ++i)
            PrintLine(QString());
    });
}

void TKkmPirit::PrintUSmenOpen(TBill Bill)
{
    ServiceDoc(Bill.UserName(), [&] {
        PrintLine(BillTypeName(Bill.BillType()), {psCenter, psUpper});
        PrintLine(QStringLiteral("Смена кассира № %1").arg(Bill.BillSmenNo()));
        PrintLine(QStringLiteral("Кассир: ") + Bill.UserName());
        PrintTwoLine(QStringLiteral("КАССА"), Sum2Str(Bill.CachePaySum(), QStringLiteral("="), 2), {psBold});
    });
}

void TKkmPirit::PrintUSmenClose(TBill Bill, TDataSet* Items)
{
    const QString eq = QStringLiteral("=");
    ServiceDoc(Bill.UserName(), [&] {
        PrintLine(BillTypeName(Bill.BillType()), {psCenter, psUpper});
        PrintLine(QStringLiteral("Смена кассира № %1").arg(Bill.BillSmenNo()));
        PrintLine(QStringLiteral("Кассир: ") + Bill.UserName());
        PrintSep();
        // The rows are optional: without them the two separators are printed one after the other.
        // Columns are taken by position, so the query must put the caption first and the money
        // second.
        if (Items)
            for (Items->First(); !Items->Eof(); Items->Next())
                PrintTwoLine(Items->Fields(0)->AsString(), Sum2Str(Items->Fields(1)->AsMoney(), eq, 2));
        PrintSep();
        PrintTwoLine(QStringLiteral("КАССА"), Sum2Str(Bill.CachePaySum(), eq, 2), {psBold});
    });
}

void TKkmPirit::PrintCliOrder(TDataSet* Order, TDataSet* Items)
{
    TCliOrderLayout layout;
    layout.ItemLeft = [](int Qtty, Money Price) {
        return QStringLiteral("    ") + Sum2Str(Price, QString(), 2) + QStringLiteral(" *") + QString::number(Qtty);
    };
    layout.TotalStyle = {psBold};
    ServiceDoc(glUserName, [&] { PrintCliOrderLines(Order, Items, layout); });
}

void TKkmPirit::PrintSlip(const QStringList& Lines, bool Wrap)
{
    if (Lines.isEmpty())
        return;
    // Wrapping joins the lines first and then breaks the text to 42 characters; otherwise the
    // lines are printed as they came.
    const QStringList list = Wrap ? WrapTextToFrame(Lines.join(QStringLiteral("\r\n")), FRLen) : Lines;
    const QString cut(PayCardBillSeparator);
    // Each pass prints the slip as a new service document, the failed one having been cancelled by
    // ServiceDoc. Only a lack of paper leads to another pass, and only if the user agrees; any
    // other error leaves the loop at once.
    for (;;) {
        try {
            ServiceDoc(glUserName, [&] {
                for (const QString& line : list) {
                    // The paper is cut only where an entire line equals the separator, and the
                    // separator itself is not printed.
                    if (line == cut)
                        FooterAndCut();
                    else
                        PrintLine(line);
                }
            });
            return;
        } catch (const EKkmNoLenta&) {
            // The whole slip again from its first line once paper is in.
            if (MessageBox(QMessageBox::Warning, warnNoLenta, QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
                throw;
        }
    }
}

// ---- registry

void RegisterPiritKkm() { RegisterKkmClass<TKkmPirit>(KkmAliasPirit); }

} // namespace kel::pos
