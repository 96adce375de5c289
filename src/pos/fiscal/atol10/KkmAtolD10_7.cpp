/*
 * Runs an ATOL register through the IFptr component for three interface editions, with FEdition
 * choosing the behaviour where they differ. Creation connects, checks the fiscal format and reads
 * the register's state into fields, and the getters answer from those fields without asking the
 * device. RegBill takes a bill from cashier login through rows and payments to the close; when the
 * close fails it asks the register whether the document was made before cancelling anything.
 * Parameters are set just before the operation that uses them, and its answers are read before the
 * next query.
 */
#include "KkmAtolD10_7.h"

#include "fiscal/FiscalTags.h"
#include "KkmAtolD10.h"
#include "KkmAtolD10_6_3.h"
#include "clock/Clock.h"
#include "foundation/KelConst.h"
#include "foundation/Logger.h"
#include "foundation/MixFunc.h"
#include "foundation/forms/FrmStorage.h"
#include "foundation/forms/MixFuncWin.h"

namespace kel::pos {

namespace {

// SettingsHint spells this same value name out in its text for the cashier, so the two have to
// change together.
const QString kSettingsValue = QStringLiteral("Settings");
const QString kCheckClosedContext = QStringLiteral("checkDocumentClosed");
const QString kCancelOpenContext = QStringLiteral("отмена открытого чека");

// Tag 1209 holds the format's number (1 for 1.0, 2 for 1.05, 3 for 1.1, 4 for 1.2), while the
// component's LIBFPTR_FFD_ constants count the version itself (105 for 1.05): the number is
// turned into the version before the two are compared. A value that is already a version stays.
int FfdVersionOfTag(int tag1209)
{
    // A register answering 2 becomes 105 and passes the floor in Create, while 1 becomes 100 and
    // is refused. Compared as it stands, the 2 would fall below 105 and a valid format would be
    // turned away.
    switch (tag1209) {
    case 1: return 100;
    case 2: return 105;
    case 3: return 110;
    case 4: return 120;
    default: return tag1209;
    }
}

} // namespace

// Each edition keeps its connection text under its own key, so settings saved by one are not
// picked up by another. The 10.7 key also serves as the result for a value outside the
// enumeration.
QString TKkmAtolD10_7::SettingsSubKey(TAtolD10Edition Edition)
{
    switch (Edition) {
    case TAtolD10Edition::e10_5: return QStringLiteral("KkmSettings\\ATOL10");
    case TAtolD10Edition::e10_6_3: return QStringLiteral("KkmSettings\\ATOL10.6.3");
    case TAtolD10Edition::e10_7: break;
    }
    return QStringLiteral("KkmSettings\\ATOL10.7");
}

TKkmAtolD10_7::TKkmAtolD10_7(QObject* AOwner) : TKkmAtolD10_7(AOwner, TAtolD10Edition::e10_7, ClassReports) {}

// The common constructor of the three editions. FEdition has to be set before Create, which picks
// the settings key and the income reading by it. The derived part does not exist yet while this
// runs, so virtual calls made from Create stop at this class.
TKkmAtolD10_7::TKkmAtolD10_7(QObject* AOwner, TAtolD10Edition Edition, TKkmReports ReportSet)
    : TKkmDriver(AOwner), FEdition(Edition)
{
    FReportSet = ReportSet;
    // Any negative number means that the next receipt number is unknown; BeforeRegBill and
    // CompareSmenBills test for below zero, not for this value.
    FNextDoc = -100;
    Create();
}

TKkmAtolD10_7::~TKkmAtolD10_7() = default;

// ---- creation

QString TKkmAtolD10_7::SettingsHint(const QString& subKey)
{
    QString key = QStringLiteral("AppParams\\") + subKey;
    try {
        key = AppStorage()->GetRegKey(subKey);
    } catch (const std::exception&) {
        // Before the program's key is known the store's own part of the name is enough.
    }
    return QStringLiteral("\n\rНастройки связи с ККМ хранятся в хранилище настроек программы, раздел «%1», "
                          "значение «Settings»: текст JSON драйвера АТОЛ v10 с ключами «Model» (модель, 500 — "
                          "определить автоматически), «Port» (0 — COM, в том числе USB-COM, 1 — USB, 2 — TCP/IP), «ComFile» "
                          "(устройство, например /dev/ttyACM0), «BaudRate» (скорость), «IPAddress» и «IPPort» "
                          "(адрес и порт ККМ в сети). ")
        .arg(key);
}

// Tries to open up to three times: at once, after AskConnectRetry returns, and after the settings
// dialog. Where the component has no dialog, showProperties fails, so the last try runs with the
// settings unchanged.
void TKkmAtolD10_7::Connect(const QString& subKey, const QString& defSettings)
{
    IFptr& f = *FPtr;
    if (f.open() >= 0)
        return;
    // Without the component's dialog the cashier can only mend the stored text by hand: the
    // question says where it is.
    AskConnectRetry(f.hasProperties() ? ErrMessage() : ErrMessage() + SettingsHint(subKey), true);
    if (f.open() >= 0)
        return;
    // Stays null unless the dialog was accepted, and that is how the end of the method knows
    // whether there is anything to store.
    QString chosen;
    if (f.showProperties(f.LIBFPTR_GUI_PARENT_NATIVE(), nullptr) == 0)
        chosen = f.getSettings();
    try {
        CheckResult(f.open());
    } catch (Exception& e) {
        // The exception is caught by reference and rethrown with a bare throw, so the longer
        // message travels with the original type.
        if (!f.hasProperties())
            e.setMessage(e.message() + SettingsHint(subKey));
        throw;
    }
    // Written only after open has succeeded with the chosen settings, so a choice that does not
    // connect is not kept for the next start.
    if (!chosen.isNull())
        AppStorage()->WriteStrKey(subKey, kSettingsValue, chosen, defSettings);
}

// The order of the steps matters. Stored settings go in before the connection is opened, a receipt
// left open is cancelled before anything else is asked, the format is checked before the driver
// goes on, and the state is read last, after the cashier's login. The clock, OFD and shift
// warnings come after that, when the fields they rely on are filled.
void TKkmAtolD10_7::Create()
{
    CreationGuard([this] {
        try {
            FPtr = CreateFptr(this);
        } catch (EKkmVendorMissing&) {
            // Passed on untouched, so the caller still sees that the vendor's library is the
            // trouble. Other failures get a heading that says the component could not be created,
            // and a plain standard exception is turned into Exception on the way.
            throw;
        } catch (Exception& e) {
            e.setMessage(QStringLiteral("Ошибка создания компонента драйвера ККМ\r\n") + e.message());
            throw;
        } catch (const std::exception& e) {
            throw Exception(QStringLiteral("Ошибка создания компонента драйвера ККМ\r\n") + ExceptionMessage(e));
        }
        IFptr& f = *FPtr;
        TLogger::LogStrTime(QStringLiteral("Версия драйвера ККМ: ") + f.version());

        const QString subKey = SettingsSubKey(FEdition);
        // Taken before the stored text is applied, so it is the component's own default. It goes
        // with the chosen settings when they are written; 10.7 also keeps it in a field, because
        // its ShowKKTParams writes settings later.
        const QString defSettings = f.getSettings();
        if (FEdition == TAtolD10Edition::e10_7)
            FDefSettings = defSettings;
        const QString stored = AppStorage()->ReadStrKey(subKey, kSettingsValue, QString());
        // Stored text that is empty or equal to the default is not sent. Text the component
        // refuses is deleted, so the next start does not stumble over it again, and this start
        // goes on to connect without it.
        if (!stored.isEmpty() && stored != defSettings && f.setSettings(stored) < 0)
            AppStorage()->DeleteValue(subKey, kSettingsValue);
        Connect(subKey, defSettings);

        Query(f.LIBFPTR_DT_STATUS());
        FSubModel = f.getParamInt(f.LIBFPTR_PARAM_MODEL());
        FModelName = f.getParamStr(f.LIBFPTR_PARAM_MODEL_NAME());
        FKKMNum = f.getParamStr(f.LIBFPTR_PARAM_SERIAL_NUMBER());
        const QString firmware = f.getParamStr(f.LIBFPTR_PARAM_UNIT_VERSION());
        FRLen = f.getParamInt(f.LIBFPTR_PARAM_RECEIPT_LINE_LENGTH());
        // Half a line, rounded down: 48 characters give 24, 57 give 28. SendLine prints bold text
        // at double width, where only half as many characters fit.
        FRBLen = FRLen / 2;
        TLogger::LogStrTime(QStringLiteral("Номер модели ККМ: ") + QString::number(FSubModel));
        TLogger::LogStrTime(QStringLiteral("Версия прошивки ККМ: ") + firmware);
        if (!f.getParamBool(f.LIBFPTR_PARAM_RECEIPT_PAPER_PRESENT()))
            NoLentaNotice();
        // The receipt type still comes from the status query above. A receipt left open by an
        // earlier run is cancelled here, so the driver starts with nothing open.
        if (f.getParamInt(f.LIBFPTR_PARAM_RECEIPT_TYPE()) != f.LIBFPTR_RT_CLOSED())
            CheckResult(f.cancelReceipt(), kCancelOpenContext);

        // Reading a tag takes two parameters, the kind of data and the tag number, so it cannot go
        // through FnQuery, which sets the kind alone.
        f.setParam(f.LIBFPTR_PARAM_FN_DATA_TYPE(), f.LIBFPTR_FNDT_TAG_VALUE());
        f.setParam(f.LIBFPTR_PARAM_TAG_NUMBER(), tagFfdVersion);
        CheckResult(f.fnQueryData());
        const int ffd = f.getParamInt(f.LIBFPTR_PARAM_TAG_VALUE());
        TLogger::LogStrTime(QStringLiteral("Версия ФФД: ") + QString::number(ffd));
        if (FfdVersionOfTag(ffd) < f.LIBFPTR_FFD_1_0_5())
            throw Exception(QStringLiteral("Версия ФФД должна быть не меньше 1.05"));

        // The identifier LIBFPTR_PARAM_SERIAL_NUMBER gave the register's number after the status
        // query and gives the fiscal storage's number after this one. Its meaning follows the last
        // query, so the reading has to stay right behind it.
        FnQuery(f.LIBFPTR_FNDT_FN_INFO());
        FFNSerial = f.getParamStr(f.LIBFPTR_PARAM_SERIAL_NUMBER());

        f.setParam(f.LIBFPTR_PARAM_FN_DATA_TYPE(), f.LIBFPTR_FNDT_TAG_VALUE());
        f.setParam(f.LIBFPTR_PARAM_TAG_NUMBER(), tagRegisteredTaxSystems);
        CheckResult(f.fnQueryData());
        // Kept for the driver's lifetime; CheckTaxSystem chooses a bill's tax system against this
        // mask.
        FTaxSystemsMask = f.getParamInt(f.LIBFPTR_PARAM_TAG_VALUE());

        // Not done through OperatorLogin, because here the cashier's INN comes from
        // CheckCashierINN and a refused login names that INN in its message, as the likely cause.
        f.setParam(tagCashier, CashierName());
        const QString inn = CheckCashierINN();
        if (!inn.isEmpty())
            f.setParam(tagCashierINN, inn);
        try {
            CheckResult(f.operatorLogin());
        } catch (Exception& e) {
            if (!inn.isEmpty())
                e.setMessage(e.message() + QStringLiteral(". Возможно неправильный ИНН кассира ") + inn + QStringLiteral("."));
            throw;
        }
        ReadKkmState();
    });
    CheckDateTimeAtCreate();
    WarnOFDStatus();
    // ReadKkmState set this from the shift state, so the warning has to come after the guarded
    // block.
    if (FSmenLimit24)
        WarnSmenOpen24();
}

// ---- device hooks of the frame

int TKkmAtolD10_7::DeviceErrorCode() const { return FPtr->errorCode(); }
QString TKkmAtolD10_7::DeviceErrorDescription() const { return FPtr->errorDescription(); }
bool TKkmAtolD10_7::IsNoLentaError() const { return FPtr->errorCode() == FPtr->LIBFPTR_ERROR_NO_PAPER(); }

// A parameter is set only for a style that is present, which relies on nothing being carried over
// from the line before. Styles other than bold, wrap and in-bill set nothing here.
void TKkmAtolD10_7::SendLine(const QString& Line, TPrintStyles Style)
{
    IFptr& f = *FPtr;
    if (Style.Contains(psBold)) {
        f.setParam(f.LIBFPTR_PARAM_FONT_DOUBLE_WIDTH(), true);
        f.setParam(f.LIBFPTR_PARAM_FONT_DOUBLE_HEIGHT(), true);
    }
    if (Style.Contains(psWrap))
        f.setParam(f.LIBFPTR_PARAM_TEXT_WRAP(), f.LIBFPTR_TW_CHARS());
    // Text printed inside a receipt under this style goes to paper but is kept out of the
    // register's journal.
    if (Style.Contains(psInBill))
        f.setParam(f.LIBFPTR_PARAM_STORE_IN_JOURNAL(), false);
    f.setParam(f.LIBFPTR_PARAM_TEXT(), Line);
    CheckResult(f.printText());
}

bool TKkmAtolD10_7::PaperPresent()
{
    // Asks the register at every call, so the answer follows a paper roll put in since the last
    // one.
    Query(FPtr->LIBFPTR_DT_SHORT_STATUS());
    return FPtr->getParamBool(FPtr->LIBFPTR_PARAM_RECEIPT_PAPER_PRESENT());
}

QDateTime TKkmAtolD10_7::ReadKkmDateTime()
{
    Query(FPtr->LIBFPTR_DT_DATE_TIME());
    return FPtr->getParamDateTime(FPtr->LIBFPTR_PARAM_DATE_TIME());
}

// Hands back the component's raw result and raises nothing; a negative number means the clock was
// not set, and the caller has to look at it.
int TKkmAtolD10_7::WriteKkmDateTime(const QDateTime& Value)
{
    FPtr->setParam(FPtr->LIBFPTR_PARAM_DATE_TIME(), Value);
    return FPtr->writeDateTime();
}

void TKkmAtolD10_7::ForceCancelCheck()
{
    IFptr& f = *FPtr;
    // Create already has the receipt type from its status query; here it may be stale, so it is
    // asked for first. With no receipt open nothing is sent.
    Query(f.LIBFPTR_DT_RECEIPT_STATE());
    if (f.getParamInt(f.LIBFPTR_PARAM_RECEIPT_TYPE()) != f.LIBFPTR_RT_CLOSED())
        CheckResult(f.cancelReceipt(), kCancelOpenContext);
}

// The cashier may have changed since the last login, so the current one is logged in before the
// shift is closed.
void TKkmAtolD10_7::BeforeZReport() { OperatorLogin(); }

void TKkmAtolD10_7::PrintZReport()
{
    FPtr->setParam(FPtr->LIBFPTR_PARAM_REPORT_TYPE(), FPtr->LIBFPTR_RT_CLOSE_SHIFT());
    CheckResult(FPtr->report());
}

// Lets the register's own answer decide what a failed shift report amounts to. If it cannot be
// asked the failure is fatal; if the document is not closed the error is raised; if it is closed
// the report counts as done, although the operation returned an error, so the shift is not closed
// a second time.
TKkmDriver::TZReportOutcome TKkmAtolD10_7::ZReportFailed(Exception& E)
{
    IFptr& f = *FPtr;
    if (dynamic_cast<EKkmNoLenta*>(&E))
        NoLentaNotice();
    if (f.checkDocumentClosed() < 0)
        return zrRaiseFatal;
    if (!f.getParamBool(f.LIBFPTR_PARAM_DOCUMENT_CLOSED()))
        return zrRaise;
    // The document can be closed in the fiscal storage and yet not be on paper, for example when
    // the roll ran out. The result is not looked at, because the shift is closed either way.
    if (!f.getParamBool(f.LIBFPTR_PARAM_DOCUMENT_PRINTED()))
        f.continuePrint();
    return zrClosed;
}

// ---- state

void TKkmAtolD10_7::Query(int DataType)
{
    // For questions that need the data type alone; ReadState sets the parameters itself where a
    // receipt or payment type is needed as well.
    FPtr->setParam(FPtr->LIBFPTR_PARAM_DATA_TYPE(), DataType);
    CheckResult(FPtr->queryData());
}

void TKkmAtolD10_7::FnQuery(int FnDataType)
{
    FPtr->setParam(FPtr->LIBFPTR_PARAM_FN_DATA_TYPE(), FnDataType);
    CheckResult(FPtr->fnQueryData());
}

// The component gives money as a floating-point number of roubles. It is turned into Money at
// once, so that the sums worked out from it stay in exact arithmetic.
Money TKkmAtolD10_7::SumParam() { return RoublesToMoney(FPtr->getParamDouble(FPtr->LIBFPTR_PARAM_SUM())); }

// This and the getters below answer from the fields, as of the last ReadState. Only the next
// receipt number moves in between, when RegBill counts it up.
Money TKkmAtolD10_7::GetIncomeSum() { return FIncomeSum; }
Money TKkmAtolD10_7::GetCacheSum() { return FCacheSum; }
int TKkmAtolD10_7::TotalSmenCount() { return FTotalSmenCount; }
bool TKkmAtolD10_7::IsSmenOpen() { return FIsSmenOpen; }
int TKkmAtolD10_7::GetNextBillNo(int) { return FNextDoc; }

void TKkmAtolD10_7::ReadKkmState()
{
    ReadState();
    // Reached only when ReadState went through to its end; an exception leaves the mark as it was.
    FStateUnread = false;
}

// For use once the register has made a document: a failed reading is logged and not raised, since
// the document stands. ReadState begins by making the number unknown, so the counted one is put
// back if no new one arrived. With 58 counted, a failure in the first query leaves 58, while a
// failure at the cash query keeps the number the register had already given. The mark makes
// BeforeRegBill read again.
void TKkmAtolD10_7::ReadStateAfterDocument(const QString& Context)
{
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

void TKkmAtolD10_7::ReadState()
{
    IFptr& f = *FPtr;
    // Unknown until the register gives a number, so a reading that breaks off before that cannot
    // leave the old one looking fresh.
    FNextDoc = -100;
    Query(f.LIBFPTR_DT_STATUS());
    const int state = f.getParamInt(f.LIBFPTR_PARAM_SHIFT_STATE());
    FIsSmenOpen = state != f.LIBFPTR_SS_CLOSED();
    FSmenLimit24 = state == f.LIBFPTR_SS_EXPIRED();
    // A shift still open is not counted as done: number 15 gives 14 while the shift is open and 15
    // once it is closed.
    FTotalSmenCount = f.getParamInt(f.LIBFPTR_PARAM_SHIFT_NUMBER()) - (FIsSmenOpen ? 1 : 0);
    FNextDoc = f.getParamInt(f.LIBFPTR_PARAM_RECEIPT_NUMBER());

    // Left invalid for a closed shift, and BeforeRegBill then skips its comparison with the clock.
    FSmenEndTime = QDateTime();
    if (FIsSmenOpen) {
        Query(f.LIBFPTR_DT_SHIFT_STATE());
        FSmenEndTime = f.getParamDateTime(f.LIBFPTR_PARAM_DATE_TIME());
    }
    Query(f.LIBFPTR_DT_CASH_SUM());
    FCacheSum = SumParam();

    FIncomeSum = Money();
    if (!FIsSmenOpen)
        return;
    // This edition takes the income as one figure from the register; the others work it out below
    // from the shift's totals.
    if (FEdition == TAtolD10Edition::e10_5) {
        Query(f.LIBFPTR_DT_REVENUE());
        FIncomeSum = SumParam();
        return;
    }
    const auto total = [&](int receiptType) {
        f.setParam(f.LIBFPTR_PARAM_DATA_TYPE(), f.LIBFPTR_DT_SHIFT_TOTALS());
        f.setParam(f.LIBFPTR_PARAM_RECEIPT_TYPE(), receiptType);
        CheckResult(f.queryData());
        return SumParam();
    };
    const Money sales = total(f.LIBFPTR_RT_SELL());
    const Money returns = total(f.LIBFPTR_RT_SELL_RETURN());
    f.setParam(f.LIBFPTR_PARAM_DATA_TYPE(), f.LIBFPTR_DT_PAYMENT_SUM());
    f.setParam(f.LIBFPTR_PARAM_PAYMENT_TYPE(), f.LIBFPTR_PT_PREPAID());
    f.setParam(f.LIBFPTR_PARAM_RECEIPT_TYPE(), f.LIBFPTR_RT_SELL());
    CheckResult(f.queryData());
    const Money prepaid = SumParam();
    // An advance is registered as a sale when it is paid in, and again as part of the purchase it
    // later covers, so the prepaid part is taken off once. An advance of 250 and a purchase of 750
    // that uses it make sales of 1000; less 250 prepaid and no returns, the income is 750.
    FIncomeSum = sales - returns - prepaid;
}

void TKkmAtolD10_7::CompareSmenBills()
{
    // Without a known receipt number there is nothing sound to compare, so the check is passed
    // over.
    if (FNextDoc >= 0)
        CompareSmenSums(false);
}

// Refuses a bill while nothing is open on the register yet, so an exception here needs no
// cancelling. The state is read again before the number and the shift are judged by it.
void TKkmAtolD10_7::BeforeRegBill(int)
{
    BeforePrint(true);
    // A reading that failed after an earlier document is made up for here, and this time a failure
    // is raised.
    if (FStateUnread)
        ReadKkmState();
    if (FNextDoc < 0)
        throw Exception(QStringLiteral("Не определен номер чека!"));
    CheckKkmDateTime();
    // FSmenLimit24 is only as fresh as the last reading. A shift read as open in the morning can
    // pass its end with no new reading, so the stored end time is also compared with the clock.
    if (FSmenLimit24 || (FSmenEndTime.isValid() && kel::Now() >= FSmenEndTime))
        throw EWarning(errSmenOpen24);
}

void TKkmAtolD10_7::OperatorLogin()
{
    FPtr->setParam(tagCashier, CashierName());
    const QString inn = CashierINN();
    if (!inn.isEmpty())
        FPtr->setParam(tagCashierINN, inn);
    CheckResult(FPtr->operatorLogin());
}

// ---- receipts

int TKkmAtolD10_7::CheckTaxSystem(const TBill& Bill) const
{
    return ChooseTaxSystem(Bill, TaxSystemPos(), FTaxSystemsMask, TTaxRefusal::Atol10);
}

int TKkmAtolD10_7::GetTaxNumber(const TBillItem& Item, const TBill& Bill) const
{
    switch (VatClass(Item.NDS(), TBillHelper(Bill).GetPayNDS())) {
    case TVatClass::Vat10: return FPtr->LIBFPTR_TAX_VAT10();
    case TVatClass::Vat20: return FPtr->LIBFPTR_TAX_VAT20();
    case TVatClass::NoVat:
    case TVatClass::Vat18: break;   // 18 only under the date rule, which this driver does not follow
    }
    return FPtr->LIBFPTR_TAX_NO();
}

// The name and the value are set as tags, utilFormTlv packs them into one composite, and its hex
// text is attached to the coming receipt without being printed. It has to run before openReceipt.
// A refusal raises, in spite of the method's name.
void TKkmAtolD10_7::TrySetTag1084()
{
    IFptr& f = *FPtr;
    const QString value = Tag1086Text();
    f.setParam(tagUserRequisiteName, MarkingRequisite);
    f.setParam(tagUserRequisiteValue, value);
    CheckResult(f.utilFormTlv());
    f.setNonPrintableParamStrHex(tagUserRequisite, f.getParamString(f.LIBFPTR_PARAM_TAG_VALUE()));
}

// Sends one receipt line: the calls before registration only set its parameters. The name, codes
// and tax come from the row, while the amounts are arguments, because RegRows may regroup or split
// them. Both parts of a split row therefore carry the same product code.
void TKkmAtolD10_7::RegItem(const TBill& Bill, const TBillItem& Item, Money Qtty, Money Price, Money Sum, Money DiscSum)
{
    IFptr& f = *FPtr;
    const int billType = Bill.BillType();
    const QByteArray code = Tag1162Value(Item);
    if (!code.isEmpty())
        f.setParam(tagProductCode, code);
    const QString t1191 = Tag1191Text(billType, Item,
                                      FEdition == TAtolD10Edition::e10_5 ? TPartPackRule::BelowDivisor : TPartPackRule::Positive);
    if (!t1191.isEmpty())
        f.setNonPrintableParam(tagItemRequisite, t1191);
    // The name is cut to two printed lines: with 48 characters in a line, 96 are kept.
    f.setParam(f.LIBFPTR_PARAM_COMMODITY_NAME(), Item.MedName().left(2 * FRLen));
    f.setParam(f.LIBFPTR_PARAM_PRICE(), Price);
    f.setParam(f.LIBFPTR_PARAM_QUANTITY(), Qtty);
    f.setParam(f.LIBFPTR_PARAM_POSITION_SUM(), Sum);
    f.setParam(f.LIBFPTR_PARAM_TAX_TYPE(), GetTaxNumber(Item, Bill));
    f.setParam(f.LIBFPTR_PARAM_TAX_SUM(), Money());
    f.setParam(f.LIBFPTR_PARAM_TAX_MODE(), f.LIBFPTR_TM_POSITION());
    // Only 10.7 marks a gift card as a payment by advance.
    const TItemSigns signs = ItemSigns(FEdition == TAtolD10Edition::e10_7 && Item.IsGiftCard());
    f.setParam(tagSubjectSign, signs.Subject);
    f.setParam(tagMethodSign, signs.Method);
    // For information only, as price and sum already have the discount taken off. Returns and rows
    // without a discount leave the parameter unset.
    if (billType == btSale && DiscSum > Money())
        f.setParam(f.LIBFPTR_PARAM_INFO_DISCOUNT_SUM(), DiscSum);
    CheckResult(f.registration());
}

// Items is both the cursor and the row it stands on, so passing it to RegItem passes the current
// row. The editions differ only in how a row's amounts are put into lines.
void TKkmAtolD10_7::RegRows(const TBill& Bill, TBillItem Items)
{
    const bool sale = Bill.BillType() == btSale;
    const Money one = Money::fromUnits(1);
    for (Items.First(); !Items.Eof(); Items.Next()) {
        switch (FEdition) {
        case TAtolD10Edition::e10_5:
            RegItem(Bill, Items, Items.Qtty(), Items.DPrice(), Items.ASum(), Items.DiscSum());
            break;
        case TAtolD10Edition::e10_6_3:
            // Three tenths of a pack at 150.00 go as 1 at 45.00 and not as 0.3 at 150.00; the
            // line's sum is the same. In a return the fractional quantity is kept.
            if (sale && Items.IsMDLP() && IsPartPack(Items.RQtty(), Items.Divisor()))
                RegItem(Bill, Items, one, Items.ASum(), Items.ASum(), Items.DiscSum());
            else
                RegItem(Bill, Items, Items.Qtty(), Items.DPrice(), Items.ASum(), Items.DiscSum());
            break;
        case TAtolD10Edition::e10_7: {
            // Here the test is a quantity below one, and not the part-pack check of 10.6.3: 0.3
            // goes as one unit, while 1.3 goes on to NeedSplit. When NeedSplit asks for two lines
            // it fills both, each with its own quantity, price, sum and discount.
            TItem first;
            TItem second;
            if (sale && Items.IsMDLP() && Items.Qtty() < one) {
                RegItem(Bill, Items, one, Items.ASum(), Items.ASum(), Items.DiscSum());
            } else if (NeedSplit(Items, first, second)) {
                RegItem(Bill, Items, first.Qtty, first.Price, first.Sum, first.DiscSum);
                RegItem(Bill, Items, second.Qtty, second.Price, second.Sum, second.DiscSum);
            } else {
                RegItem(Bill, Items, Items.Qtty(), Items.DPrice(), Items.ASum(), Items.DiscSum());
            }
            break;
        }
        }
    }
}

// Puts the whole advance into one line, quantity 1 at the full sum, and makes the payments itself,
// because RegBill skips its own payment steps for advances. The reference to the original advance
// is printed between the line and the payments.
void TKkmAtolD10_7::RegAvansLine(const TBill& Bill)
{
    IFptr& f = *FPtr;
    const int billType = Bill.BillType();
    const Money total = Bill.AllPaySum();
    f.setParam(f.LIBFPTR_PARAM_COMMODITY_NAME(),
               QStringLiteral("%1 на сумму %2 руб.")
                   .arg(billType == btAvansPay ? QStringLiteral("Аванс") : QStringLiteral("Возврат аванса"), FloatText(total)));
    f.setParam(f.LIBFPTR_PARAM_PRICE(), total);
    f.setParam(f.LIBFPTR_PARAM_QUANTITY(), Money::fromUnits(1));
    // An advance has its VAT taken out of the sum at the rate 20/120: 120.00 paid in holds 20.00
    // of tax.
    f.setParam(f.LIBFPTR_PARAM_TAX_TYPE(), TBillHelper(Bill).GetPayNDS() ? f.LIBFPTR_TAX_VAT120() : f.LIBFPTR_TAX_NO());
    f.setParam(f.LIBFPTR_PARAM_TAX_SUM(), Money());
    f.setParam(f.LIBFPTR_PARAM_TAX_MODE(), f.LIBFPTR_TM_POSITION());
    const TItemSigns signs = ItemSigns(true);
    f.setParam(tagSubjectSign, signs.Subject);
    f.setParam(tagMethodSign, signs.Method);
    CheckResult(f.registration());
    if (billType == btAvansBack)
        PrintLine(QStringLiteral("Чек внесения аванса %1").arg(Bill.AvansID()), {psCenter});
    if (Bill.EPaySum() > Money())
        Pay(f.LIBFPTR_PT_ELECTRONICALLY(), Bill.EPaySum());
    if (Bill.CachePaySum() > Money())
        Pay(f.LIBFPTR_PT_CASH(), Bill.CachePaySum());
}

void TKkmAtolD10_7::Pay(int PaymentType, Money Sum)
{
    FPtr->setParam(FPtr->LIBFPTR_PARAM_PAYMENT_TYPE(), PaymentType);
    FPtr->setParam(FPtr->LIBFPTR_PARAM_PAYMENT_SUM(), Sum);
    CheckResult(FPtr->payment());
}

void TKkmAtolD10_7::PrintBonus(const TBill& Bill)
{
    // The check covers all editions; after it 10.6.3 and 10.7 print the lines already prepared in
    // FBonusLines just as they are.
    if (!NeedPrintBonus(Bill))
        return;
    if (FEdition != TAtolD10Edition::e10_5) {
        for (const QString& line : FBonusLines)
            PrintLine(line);
        return;
    }
    // 10.5 prints the standard block from the bill's figures, whoever filled the bonus lines.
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

// After a failed close only the register knows whether the receipt was made, so it is asked until
// it answers. Five failures are shown and tried again; the sixth makes the driver's state fatal
// and is raised, and then the caller neither counts the receipt nor cancels it.
bool TKkmAtolD10_7::DocumentClosed()
{
    IFptr& f = *FPtr;
    TLogger::LogStrTime(QStringLiteral("checkDocumentClosed  ..."));
    for (int failures = 0;;) {
        try {
            CheckResult(f.checkDocumentClosed(), kCheckClosedContext);
            return f.getParamBool(f.LIBFPTR_PARAM_DOCUMENT_CLOSED());
        } catch (Exception& e) {
            if (++failures >= 6) {
                SetFatal(e);
                throw;
            }
            ShowKkmException(std::current_exception());
        }
    }
}

// Makes one receipt, or a line of attempts at it. The loop goes round again only when paper ran
// out and the receipt was not made; otherwise it ends with the receipt registered or with an
// exception. Rows and payments are sent afresh in each attempt.
void TKkmAtolD10_7::RegBill(TBill Bill, TBillItem Items, TFiscInfo& FiscInfo)
{
    IFptr& f = *FPtr;
    const int billType = Bill.BillType();
    OperatorLogin();
    for (;;) {
        // Preparation: a refusal here leaves at once, nothing is open on the register.
        TBillMarks marks;
        // Only sales are scanned. For the other bill types the marks stay as constructed.
        if (billType == btSale)
            marks = ScanBillMarks(Items);
        // This step and the next are lambdas so that both edition branches below run the same code
        // in a different order. An unknown bill type raises here, before a receipt is open.
        const auto receiptTags = [&] {
            if (billType == btSale || billType == btAvansPay)
                f.setParam(f.LIBFPTR_PARAM_RECEIPT_TYPE(), f.LIBFPTR_RT_SELL());
            else if (billType == btCancel || billType == btReturn || billType == btAvansBack)
                f.setParam(f.LIBFPTR_PARAM_RECEIPT_TYPE(), f.LIBFPTR_RT_SELL_RETURN());
            else
                throw Exception(QStringLiteral("RegBill: Неправильный тип чека %1").arg(billType));
            f.setParam(tagTaxSystem, CheckTaxSystem(Bill));
            const QString address = BuyerAddress(Bill);
            if (!address.isEmpty())
                f.setParam(tagBuyerAddress, address);
        };
        const auto refuseENVD = [&] {
            if (marks.HasMarkingCode)
                CheckMarkedENVD(billType, true, CheckTaxSystem(Bill));
        };
        if (FEdition == TAtolD10Edition::e10_7) {
            refuseENVD();
            if (NeedTag1084(billType, marks.HasMarkedDrug))
                TrySetTag1084();
            receiptTags();
        } else {
            // The composite 1084 takes every tag set before it, so it is formed before the
            // receipt's own tags; the refusal still comes after them, as these editions do it.
            if (NeedTag1084(billType, marks.HasMarkedDrug))
                TrySetTag1084();
            receiptTags();
            refuseENVD();
        }
        // From here on a document may be open on the register, so each failure below has to end
        // either in a confirmed close or in a cancel.
        CheckResult(f.openReceipt());

        // Tells a failure of closeReceipt, after which the receipt may or may not exist, from an
        // earlier one, when it is certainly not closed. Only the first kind is worth asking the
        // register about.
        bool closing = false;
        bool registered = false;
        try {
            PrintLine(QStringLiteral("ЧЕК ИД %1").arg(Bill.DocID()));
            if (billType == btAvansPay || billType == btAvansBack) {
                RegAvansLine(Bill);
            } else {
                RegRows(Bill, Items);
                const bool discount = billType == btSale && Bill.DiscSum() > Money();
                if (discount) {
                    PrintSep();
                    PrintText(QStringLiteral("Цены указаны с учетом предоставленной скидки"));
                    PrintSep();
                }
                PrintBonus(Bill);
                if (billType == btSale) {
                    PrintReklama();
                    if (discount)
                        PrintTwoLine(QStringLiteral("ИТОГО БЕЗ СКИДКИ"), Sum2Str(Bill.RSum(), QString(), 2));
                } else if (billType == btCancel) {
                    PrintLine(QStringLiteral("Аннулирование продажи %1").arg(Bill.RefID()), {psCenter});
                } else {
                    PrintLine(QStringLiteral("Возврат продажи %1").arg(Bill.RefID()), {psCenter});
                }
                if (Bill.AvansPaySum() > Money())
                    Pay(f.LIBFPTR_PT_PREPAID(), Bill.AvansPaySum());
                if (Bill.EPaySum() > Money())
                    Pay(f.LIBFPTR_PT_ELECTRONICALLY(), Bill.EPaySum());
                // Cash goes last, and with change due it is the money handed over that is sent: a
                // bill of 870 paid with 1000 sends 1000, so the receipt can show 130 of change.
                // Without change the sum due in cash is sent.
                if (Bill.CachePaySum() > Money())
                    Pay(f.LIBFPTR_PT_CASH(), Bill.ChangeSum() > Money() ? Bill.CacheInput() : Bill.CachePaySum());
            }
            closing = true;
            CheckResult(f.closeReceipt());
            // Counted here because the state is not read again after a receipt in an open shift.
            FNextDoc += 1;
            registered = true;
        } catch (const std::exception& e) {
            // Running out of paper is the one failure that leads to another attempt at the bill.
            // The others are shown here and end in EAbort below.
            const bool noLenta = dynamic_cast<const EKkmNoLenta*>(&e) != nullptr;
            if (noLenta) {
                TLogger::LogExcept(e, QStringLiteral("RegBill"));
                WarningBeep(warnNoLenta, QMessageBox::Ok);
            } else {
                ShowKkmException(std::current_exception());
            }
            if (closing) {
                TLogger::LogStrTime(QStringLiteral("Error at close document %1").arg(Bill.DocID()));
                // The receipt was made although the close reported an error. It is counted and its
                // printing finished, and it must not be cancelled or registered again.
                if (DocumentClosed()) {
                    TLogger::LogStrTime(QStringLiteral("Document closed"));
                    FNextDoc += 1;
                    f.continuePrint();
                    registered = true;
                } else {
                    TLogger::LogStrTime(QStringLiteral("Document not closed"));
                }
            }
            if (!registered) {
                TLogger::LogStrTime(QStringLiteral("cancelReceipt ..."));
                try {
                    CheckResult(f.cancelReceipt(), QStringLiteral("cancelReceipt"));
                    TLogger::LogStrTime(QStringLiteral("cancelReceipt OK"));
                } catch (const std::exception&) {
                    // A failed cancel is shown but not raised, so that the way on still depends on
                    // the first failure: another attempt after paper, otherwise an abort.
                    ShowKkmException(std::current_exception());
                }
                if (noLenta)
                    continue;
                // The cashier has already seen the reason, so what goes up only stops the
                // operation.
                throw EAbort();
            }
        }
        break;
    }
    // From here on the receipt is the register's: nothing after it makes the bill fail.
    SetFiscInfo(FiscInfo);
    // The field still tells of the time before this receipt. If no shift was open then, the
    // receipt has opened one, and its number and end time have to be read.
    if (!IsSmenOpen())
        ReadStateAfterDocument(QStringLiteral("RegBill"));
}

// Reads the fiscal data of the receipt just made, with up to three tries and half a second's wait
// after each failure. If none succeeds FiscInfo is left as it came and nothing is raised, because
// the receipt already exists.
void TKkmAtolD10_7::SetFiscInfo(TFiscInfo& FiscInfo)
{
    IFptr& f = *FPtr;
    for (int attempt = 0; attempt < 3; ++attempt) {
        f.setParam(f.LIBFPTR_PARAM_FN_DATA_TYPE(), f.LIBFPTR_FNDT_LAST_RECEIPT());
        if (f.fnQueryData() != 0) {
            TLogger::LogStrTime(ErrMessage(QStringLiteral("SetFiscInfo")));
            kel::SleepMs(500);
            continue;
        }
        FiscInfo.FiscNum = QString::number(f.getParamInt(f.LIBFPTR_PARAM_DOCUMENT_NUMBER()));
        FiscInfo.FiscSign = f.getParamStr(f.LIBFPTR_PARAM_FISCAL_SIGN());
        FiscInfo.FiscDate = f.getParamDateTime(f.LIBFPTR_PARAM_DATE_TIME());
        return;
    }
}

void TKkmAtolD10_7::RegAvans(TBill Bill)
{
    // RegBill touches the rows of neither kind of advance, so an empty set will do. The fiscal
    // data it returns is dropped.
    TFiscInfo scratch;
    RegBill(Bill, TBillItem(), scratch);
}

void TKkmAtolD10_7::RegCache(TBill Bill)
{
    IFptr& f = *FPtr;
    f.setParam(f.LIBFPTR_PARAM_SUM(), Bill.CachePaySum());
    // The type decides the operation; a wrong one raises before the register has been told to do
    // anything.
    switch (Bill.BillType()) {
    case btPutSum:
        CheckResult(f.cashIncome());
        break;
    case btGetSum:
        CheckResult(f.cashOutcome());
        break;
    default:
        throw Exception(QStringLiteral("Неправильный тип чека ") + QString::number(Bill.BillType()));
    }
    // As after a receipt: with the shift closed before, this document may have opened one.
    if (!IsSmenOpen())
        ReadStateAfterDocument(QStringLiteral("RegCache"));
}

// Unlike RegBill it makes the checks before a receipt itself. The basis is packed first, from
// reason, date and document alone; tax system and correction type are set only afterwards, because
// the composite takes in every tag set before it.
void TKkmAtolD10_7::RegCorrectBill(TCorrectBill Bill)
{
    IFptr& f = *FPtr;
    BeforeRegBill(btSale);
    f.setParam(tagCorrectionReason, Bill.Reason());
    // The basis date carries no time of day, so it goes as the first moment of that day.
    f.setParam(tagCorrectionDate, Bill.RefDate().startOfDay());
    f.setParam(tagCorrectionDoc, Bill.RefDoc());
    CheckResult(f.utilFormTlv());
    f.setParamStrHex(tagCorrectionBasis, f.getParamString(f.LIBFPTR_PARAM_TAG_VALUE()));
    f.setParam(f.LIBFPTR_PARAM_RECEIPT_TYPE(),
               Bill.Sign() == 1 ? f.LIBFPTR_RT_SELL_CORRECTION() : f.LIBFPTR_RT_SELL_RETURN_CORRECTION());
    f.setParam(tagTaxSystem, Bill.TaxSystem());
    f.setParam(tagCorrectionType, Bill.Initiator());
    CheckResult(f.openReceipt());

    bool closing = false;
    try {
        f.setParam(f.LIBFPTR_PARAM_SUM(), Bill.Sum());
        CheckResult(f.receiptTotal());
        // A rate of -1 means without VAT, 0 and 10 have their own codes, and every other value
        // goes as VAT 20.
        int tax = f.LIBFPTR_TAX_VAT20();
        switch (Bill.NDSRate()) {
        case -1: tax = f.LIBFPTR_TAX_NO(); break;
        case 0: tax = f.LIBFPTR_TAX_VAT0(); break;
        case 10: tax = f.LIBFPTR_TAX_VAT10(); break;
        default: break;
        }
        f.setParam(f.LIBFPTR_PARAM_TAX_TYPE(), tax);
        f.setParam(f.LIBFPTR_PARAM_TAX_SUM(), Bill.NDSSum());
        CheckResult(f.receiptTax());
        // There is no separate payment call: closeReceipt uses the type set here. A payment value
        // of 1 is cash and any other is electronic.
        f.setParam(f.LIBFPTR_PARAM_PAYMENT_TYPE(), Bill.Payment() == 1 ? f.LIBFPTR_PT_CASH() : f.LIBFPTR_PT_ELECTRONICALLY());
        closing = true;
        CheckResult(f.closeReceipt());
    } catch (const std::exception&) {
        // A close that failed may still have closed the document: asking keeps a correction the
        // register made from being reported failed and made again.
        if (closing && DocumentClosed()) {
            TLogger::LogStrTime(QStringLiteral("Document closed"));
            f.continuePrint();
            return;
        }
        // Its result is not checked, so the error that goes up is the one that stopped the
        // correction and not one from the cancel.
        f.cancelReceipt();
        throw;
    }
}

// ---- reports and shift

void TKkmAtolD10_7::PrintReport(TKkmReport RepKind)
{
    // Any other kind of report is passed over without an error. Before the X report a receipt left
    // open is cancelled and the current cashier logged in.
    if (RepKind != repX)
        return;
    BeforePrint(false);
    ForceCancelCheck();
    OperatorLogin();
    FPtr->setParam(FPtr->LIBFPTR_PARAM_REPORT_TYPE(), FPtr->LIBFPTR_RT_X());
    CheckResult(FPtr->report());
}

// True means that nothing is waiting to be sent. A failed query is not raised: it is logged, put
// into Text and answered with false, so the caller has something to show in either case.
bool TKkmAtolD10_7::CheckOFDStatus(QString& Text)
{
    IFptr& f = *FPtr;
    Text.clear();
    try {
        FnQuery(f.LIBFPTR_FNDT_OFD_EXCHANGE_STATUS());
        const int count = f.getParamInt(f.LIBFPTR_PARAM_DOCUMENTS_COUNT());
        if (count == 0) {
            Text = QStringLiteral("Все документы отправлены в ОФД");
            return true;
        }
        // Read before the next query, whose answers take the place of these.
        const QDateTime first = f.getParamDateTime(f.LIBFPTR_PARAM_DATE_TIME());
        FnQuery(f.LIBFPTR_FNDT_ERRORS());
        QString error;
        const struct {
            int Code;
            int Text;
            const char* Format;
        } kinds[] = {
            {f.LIBFPTR_PARAM_NETWORK_ERROR(), f.LIBFPTR_PARAM_NETWORK_ERROR_TEXT(), "Ошибка сети (%1) %2."},
            {f.LIBFPTR_PARAM_OFD_ERROR(), f.LIBFPTR_PARAM_OFD_ERROR_TEXT(), "Ошибка ОФД (%1) %2."},
            {f.LIBFPTR_PARAM_FN_ERROR(), f.LIBFPTR_PARAM_FN_ERROR_TEXT(), "Ошибка ФН (%1) %2."},
        };
        // Only the first error found is reported, in the order network, OFD, fiscal storage; a
        // code of 0 means there is none of that kind.
        for (const auto& k : kinds) {
            const int code = f.getParamInt(k.Code);
            if (code != 0) {
                error = QString::fromUtf8(k.Format).arg(code).arg(f.getParamString(k.Text));
                break;
            }
        }
        Text = QStringLiteral("Количество неотправленных в ОФД документов %1.\r\nДата первого неотправленного документа %2.")
                   .arg(count)
                   .arg(KkmDateTimeText(first));
        if (!error.isEmpty())
            Text += QStringLiteral("\r\n") + error;
        TLogger::LogStrTime(Text);
        return false;
    } catch (const std::exception& e) {
        TLogger::LogExcept(e);
        Text = QStringLiteral("Ошибка запроса состояния обмена с ОФД: ") + ExceptionMessage(e);
        return false;
    }
}

void TKkmAtolD10_7::OpenDrawer() { CheckResult(FPtr->openDrawer()); }

// Cancelling the dialog or getting an empty text changes nothing. Otherwise the connection is
// closed and opened again, and the settings are stored only if that succeeds.
void TKkmAtolD10_7::ShowKKTParams()
{
    IFptr& f = *FPtr;
    if (f.showProperties(f.LIBFPTR_GUI_PARENT_NATIVE(), nullptr) != 0)
        return;
    const QString settings = f.getSettings();
    if (settings.isEmpty())
        return;
    f.close();
    try {
        CheckResult(f.open());
    } catch (Exception& e) {
        // The old connection is already closed, so without a new one the driver cannot go on
        // working.
        SetFatal(e);
        throw;
    }
    AppStorage()->WriteStrKey(SettingsSubKey(FEdition), kSettingsValue, settings, FDefSettings);
}

// ---- non-fiscal documents

void TKkmAtolD10_7::PrintGoodBill(TBill Bill, TBillItem Items)
{
    const QString eq = QStringLiteral("=");
    CheckResult(FPtr->beginNonfiscalDocument());
    PrintLine(QStringLiteral("Товарный чек"), {psCenter, psUpper});
    PrintLine(QStringLiteral("ЧЕК ИД %1").arg(Bill.DocID()));
    PrintLine(QStringLiteral("ДАТА ПРОДАЖИ ") + Bill.CloseDate().toString(QStringLiteral("dd.MM.yy HH:mm")));
    for (Items.First(); !Items.Eof(); Items.Next()) {
        PrintLine(Items.MedName(), {psWrap});
        PrintLine(Sum2Str(Items.Qtty(), QString(), 3) + QStringLiteral(" X ") + Sum2Str(Items.DPrice(), QString(), 2)
                      + QStringLiteral(" ") + Sum2Str(Items.ASum(), eq, 2),
                  {psRight});
        if (Items.DiscSum() > Money())
            PrintTwoLine(QStringLiteral("Скидка"), Sum2Str(Items.DiscSum(), eq, 2));
    }
    PrintGoodBillTotals(Bill, true, QString());
    CheckResult(FPtr->endNonfiscalDocument());
}

void TKkmAtolD10_7::PrintUSmenOpen(TBill Bill)
{
    CheckResult(FPtr->beginNonfiscalDocument());
    PrintLine(BillTypeName(Bill.BillType()), {psCenter, psUpper});
    PrintLine(QStringLiteral("Смена кассира № %1").arg(Bill.BillSmenNo()));
    PrintLine(QStringLiteral("Кассир: ") + Bill.UserName());
    PrintTwoLine(QStringLiteral("КАССА"), Sum2Str(Bill.CachePaySum(), QStringLiteral("="), 2), {psBold});
    CheckResult(FPtr->endNonfiscalDocument());
}

void TKkmAtolD10_7::PrintUSmenClose(TBill Bill, TDataSet* Items)
{
    CheckResult(FPtr->beginNonfiscalDocument());
    PrintLine(BillTypeName(Bill.BillType()), {psCenter, psUpper});
    PrintLine(QStringLiteral("Смена кассира № %1").arg(Bill.BillSmenNo()));
    PrintLine(QStringLiteral("Кассир: ") + Bill.UserName());
    PrintSep();
    // The data set may be absent, and then only the cash line is printed. Its columns are taken by
    // position, the label first and the sum second, so the query behind it has to keep that order.
    if (Items)
        for (Items->First(); !Items->Eof(); Items->Next())
            PrintTwoLine(Items->Fields(0)->AsString(), Sum2Str(Items->Fields(1)->AsMoney(), QStringLiteral("="), 2));
    PrintSep();
    PrintTwoLine(QStringLiteral("КАССА"), Sum2Str(Bill.CachePaySum(), QStringLiteral("="), 2), {psBold});
    CheckResult(FPtr->endNonfiscalDocument());
}

void TKkmAtolD10_7::PrintCliOrder(TDataSet* Order, TDataSet* Items)
{
    CheckResult(FPtr->beginNonfiscalDocument());
    PrintCliOrderLines(Order, Items);
    CheckResult(FPtr->endNonfiscalDocument());
}

// Prints the slip as one or more non-fiscal documents, cut at the separator line. When paper runs
// out and the cashier agrees to go on, the whole slip is printed again from its first line,
// including documents that had already come out.
void TKkmAtolD10_7::PrintSlip(const QStringList& Lines, bool Wrap)
{
    if (Lines.isEmpty())
        return;
    const QStringList list = Wrap ? WrapTextToFrame(Lines.join(QStringLiteral("\r\n")), FRLen) : Lines;
    const QString separator(PayCardBillSeparator);
    for (;;) {
        bool open = false;
        try {
            for (const QString& line : list) {
                if (line == separator && open) {
                    CheckResult(FPtr->endNonfiscalDocument());
                    open = false;
                    continue;
                }
                // A document is begun only when there is a line for it, so a slip that ends with
                // the separator leaves no empty document behind.
                if (!open) {
                    CheckResult(FPtr->beginNonfiscalDocument());
                    open = true;
                }
                PrintLine(line);
            }
            if (open)
                CheckResult(FPtr->endNonfiscalDocument());
            return;
        } catch (const EKkmNoLenta&) {
            if (MessageBox(QMessageBox::Warning, warnNoLenta, QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
                throw;
            // The half-printed document is ended before the slip starts anew; the result is not
            // checked, since the next attempt reports any lasting trouble.
            if (open)
                FPtr->endNonfiscalDocument();
        }
    }
}

// ---- registry

void RegisterAtolD10Kkm()
{
    // The alias is the name a node's settings give the driver, so each has to stay bound to the
    // class of its own edition.
    RegisterKkmClass<TKkmAtolD10>(KkmAliasAtolD10);
    RegisterKkmClass<TKkmAtolD10_6_3>(KkmAliasAtolD10_6_3);
    RegisterKkmClass<TKkmAtolD10_7>(KkmAliasAtolD10_7);
}

} // namespace kel::pos
