/*
 * Checks a fiscal-register driver chosen by the test parameter against a fake sale module that
 * plays the database side. SetUp creates the driver while both sides stand at 41 closed shifts;
 * the tests then send it prepared table rows, mostly through registerBill, which also books them
 * in pos. What is compared is the driver's shift number, counts and sums against those of pos, so
 * code that changes pos directly has to call sync before it asks the driver again. Operations that
 * only print go through expectPrints, which compares the journal before and after the call. The
 * driver is a global object reached through Kkm(), and TearDown has to delete it between tests.
 */
#include "KkmConformance.h"

#include "BillTables.h"
#include "Printers.h"
#include "foundation/KelConst.h"
#include "foundation/forms/MixFuncWin.h"
#include "receipt/KkmBase.h"

#include <QCoreApplication>

#include <memory>

namespace kel::pos::test {

// The name becomes the suffix of the generated test names, so two targets in one instantiation
// need different names.
std::string KkmConformanceName(const ::testing::TestParamInfo<TKkmConformanceTarget>& info) { return info.param.Name; }

// Sync, Journal and JournalEntry stay unset, so sync() does nothing and expectPrints only checks
// that the call doesn't throw. Reports is unset too, which makes expectedReports take the set from
// the driver's registration.
TKkmConformanceTarget EmulatorConformanceTarget()
{
    TKkmConformanceTarget t;
    t.Name = "Emulator";
    t.Alias = TestKkmDriver;
    t.ReturnsFiscalData = false;
    return t;
}

namespace {

// The shift the node is in when a test starts: 41 closed shifts, the next is 42.
constexpr int kClosedShifts = 41;

} // namespace

// Input rows for the driver calls: one header row per bill type, one set of two item lines shared
// by the receipts, the cashier shift summary and a customer order. The tables are owned here,
// while TBill and TBillItem receive raw pointers, so this object has to outlive them.
struct TConformanceBills {
    std::unique_ptr<TMemTable> header = NewBillTable();
    std::unique_ptr<TMemTable> lines = NewItemsTable();
    std::unique_ptr<TMemTable> smenRows;
    std::unique_ptr<TMemTable> order;
    std::unique_ptr<TMemTable> orderItems;

    TConformanceBills()
    {
        const auto add = [this](int type, Money sum, Money cash, Money epay, Money avans) {
            TBillRow r;
            // Type 40 gives 3000000040, which exceeds a signed 32-bit integer, hence the LL. The
            // scriptable register's expected PrintGoodBill entry contains this very number, so
            // changing the base breaks that entry.
            r.DocID = 3000000000LL + type;
            r.BillType = type;
            r.BillNo = QString::number(type);
            r.ASum = sum;
            r.RSum = sum;
            r.CachePay = cash;
            r.CacheInput = cash;
            r.EPay = epay;
            // A bill without an electronic part gets a null payment kind, not a zero one.
            r.EPayment = epay.isZero() ? QVariant() : QVariant(pmtCard);
            r.AvansPay = avans;
            r.Paid = true;
            AppendBill(*header, r);
        };
        // The cash and card parts add up to the total: 100 + 23.15 = 123.15. It is also the sum of
        // the two item lines below, 35.77 + 87.38, so the amounts have to be changed together.
        add(btSale, M("123.15"), M("100"), M("23.15"), {});
        add(btCancel, M("45.99"), M("45.99"), {}, {});
        add(btReturn, M("43.69"), M("43.69"), {}, {});
        add(btPutSum, M("1000"), M("1000"), {}, {});
        add(btGetSum, M("250"), M("250"), {}, {});
        add(btUSmenOpen, M("1500"), M("1500"), {}, {});
        add(btUSmenClose, M("2293.46"), M("2293.46"), {}, {});
        add(btAvansPay, M("300"), M("300"), {}, {});
        add(btAvansBack, M("300"), M("300"), {}, {});

        // A split pack: 3 of 10 units is 0.3, 0.3 × 125.50 = 37.65, and less the discount of 1.88
        // that leaves 35.77. The 10% tax is contained in that amount: 35.77 × 10 / 110 = 3.25.
        AppendItem(*lines, {.MedID = 2001, .MedName = QStringLiteral("Нурофен табл. п/о 200мг №10"),
                            .FloatQtty = M("0.3"), .Qtty = 3, .Divisor = 10, .Price = M("125.50"), .NDS = M("10"),
                            .RSum = M("37.65"), .ASum = M("35.77"), .DiscSum = M("1.88"), .NDSSum = M("3.25"),
                            .SGTIN = QStringLiteral("046012345678930000000001ABC"), .HasTags = true});
        // Whole packs: 2 × 45.99 = 91.98, less 4.60 is 87.38, with 87.38 × 20 / 120 = 14.56 of tax
        // inside. SGTIN and HasTags are left at their defaults, so the receipt mixes a tagged and
        // an untagged line.
        AppendItem(*lines, {.MedID = 2002, .FloatQtty = M("2"), .Qtty = 2, .Divisor = 1, .Price = M("45.99"),
                            .NDS = M("20"), .RSum = M("91.98"), .ASum = M("87.38"), .DiscSum = M("4.60"),
                            .NDSSum = M("14.56")});

        // The cashier shift's summary as the sale module hands it over, ending with the sum left.
        smenRows = std::make_unique<TMemTable>();
        smenRows->AddField(QStringLiteral("ANAME"), ftString, 60);
        smenRows->AddField(QStringLiteral("ASUM"), ftBCD);
        smenRows->AddField(QStringLiteral("BILLTYPE"), ftInteger);
        smenRows->AddField(QStringLiteral("PAYMENT_ID"), ftInteger);
        smenRows->Open();
        smenRows->AppendRecord({QStringLiteral("Выручка НАЛ"), VarFromMoney(M("100")), 40, 1});
        smenRows->AppendRecord({QStringLiteral("Выручка КАРТА"), VarFromMoney(M("23.15")), 40, 2});
        smenRows->AppendRecord({QStringLiteral("Внесения"), VarFromMoney(M("1000")), 43, 1});
        smenRows->AppendRecord({QStringLiteral("Сумма на начало"), VarFromMoney(M("1500")), 45, 1});
        // 100 + 1000 + 1500 = 2600: the card revenue of 23.15 is left out, as it never reaches the
        // drawer.
        smenRows->AppendRecord({QStringLiteral("Сумма на конец"), VarFromMoney(M("2600")), 0, 0});

        order = std::make_unique<TMemTable>();
        order->AddField(QStringLiteral("ORD_ID"), ftInteger);
        order->AddField(QStringLiteral("CREATE_TIME"), ftDateTime);
        order->AddField(QStringLiteral("FIO"), ftString, 100);
        order->AddField(QStringLiteral("PHONE"), ftString, 20);
        order->AddField(QStringLiteral("COMMENT"), ftString, 250);
        order->AddField(QStringLiteral("PRESUM"), ftBCD);
        order->AddField(QStringLiteral("AVANS_ID"), ftLargeint);
        order->Open();
        order->AppendRecord({77, QDateTime(QDate(2024, 3, 5), QTime(9, 30)), QStringLiteral("Петрова М.И."),
                             QStringLiteral("+79001112233"), QStringLiteral("после 18:00"), VarFromMoney(M("250")),
                             QVariant::fromValue<qlonglong>(7000000001LL)});
        orderItems = std::make_unique<TMemTable>();
        orderItems->AddField(QStringLiteral("MED_NAME"), ftString, 250);
        orderItems->AddField(QStringLiteral("QTTY"), ftInteger);
        orderItems->AddField(QStringLiteral("RPRICE"), ftBCD);
        orderItems->Open();
        orderItems->AppendRecord({QStringLiteral("Арбидол капс. 100мг №20"), 1, VarFromMoney(M("410"))});
    }

    // Locate moves the cursor of the one shared header table, and TBill is handed that table, so
    // the row must be found first. A missing type is only recorded as a failure; the function
    // still returns a TBill on whatever row is current.
    TBill bill(int type)
    {
        EXPECT_TRUE(header->Locate(QStringLiteral("BILLTYPE"), type)) << type;
        return TBill(header.get());
    }
};

namespace {

// Takes the current record's values in field order, so two snapshots of the same row can be
// compared as lists.
QVariantList rowValues(TDataSet& ds)
{
    QVariantList values;
    for (TField* f : ds.FieldList())
        values << f->Value();
    return values;
}

} // namespace

// Constructor and destructor are defined here because the header only forward-declares
// TConformanceBills, and unique_ptr needs the complete type to delete it.
KkmConformance::KkmConformance() : bills(std::make_unique<TConformanceBills>()) {}
KkmConformance::~KkmConformance() = default;

// A set given by the target wins over the one registered for its alias. An unknown alias records a
// failure and yields an empty set, so the null pointer isn't dereferenced.
TKkmReports KkmConformance::expectedReports() const
{
    if (GetParam().Reports)
        return *GetParam().Reports;
    const TKkmClass* registered = FindKkmClass(GetParam().Alias);
    EXPECT_NE(registered, nullptr) << "no driver registered as " << GetParam().Alias.toStdString();
    return registered ? registered->ReportSet : TKkmReports();
}

void KkmConformance::sync()
{
    if (GetParam().Sync)
        GetParam().Sync(pos);
}

void KkmConformance::SetUp()
{
    // The hook captures this, so it must be removed before the fixture is destroyed. Answering No
    // at once keeps a test from waiting for a user, and the recorded text makes TearDown fail.
    SetMessageBoxHook([this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons,
                             QMessageBox::StandardButton) {
        questions << text;
        return QMessageBox::No;
    });
    pos.posId = 7;
    pos.smenNo = kClosedShifts;
    pos.smenOpen = false;
    sync();
    CreateKKM(GetParam().Alias);
    // As the start-up reconciliation does once the register is found: the driver's settings
    // (some drivers read the register's tax table there).
    Kkm().SetKkmParams();
}

void KkmConformance::TearDown()
{
    // The driver's parent is the application object, so without this delete it would live on into
    // the next test. It goes before the hook is removed, so a question asked during destruction is
    // still recorded.
    if (KkmCreated())
        delete &Kkm();
    SetMessageBoxHook({});
    EXPECT_TRUE(questions.isEmpty()) << "the driver asked: " << questions.join(u'|').toStdString();
}

// Returns the fiscal data left by RegBill; for the other document kinds it is empty. The order
// matters: the driver registers first, then pos counts the bill and opens the shift if needed,
// then sync aligns the device, and AfterRegBill comes last.
TFiscInfo KkmConformance::registerBill(int billType)
{
    TBill bill = bills->bill(billType);
    TDataSet* ds = bill.DS();
    const QVariantList before = rowValues(*ds);
    const int recNo = ds->RecNo();
    // Deposits and payouts count as fiscal here, so either can open the shift; the two cashier
    // shift documents can't.
    const bool fiscal = billType != btUSmenOpen && billType != btUSmenClose;

    if (fiscal)
        kkm().BeforeRegBill(billType);
    TFiscInfo fisc;
    switch (billType) {
    case btSale:
    case btCancel:
    case btReturn: {
        // Recognisable values show whether the driver touched the structure. A driver that returns
        // fiscal data starts from an empty one instead, so whatever is found afterwards came from
        // RegBill.
        const TFiscInfo callerSet{QStringLiteral("caller"), QStringLiteral("set"), QDateTime(QDate(2001, 2, 3), QTime(4, 5))};
        fisc = callerSet;
        if (GetParam().ReturnsFiscalData)
            fisc = TFiscInfo();
        kkm().RegBill(bill, TBillItem(bills->lines.get()), fisc);
        if (GetParam().ReturnsFiscalData) {
            EXPECT_FALSE(fisc.FiscNum.isEmpty());
            EXPECT_FALSE(fisc.FiscSign.isEmpty());
            EXPECT_TRUE(fisc.FiscDate.isValid());
        } else {
            EXPECT_EQ(fisc.FiscNum, callerSet.FiscNum);
            EXPECT_EQ(fisc.FiscSign, callerSet.FiscSign);
            EXPECT_EQ(fisc.FiscDate, callerSet.FiscDate);
        }
        break;
    }
    case btPutSum:
    case btGetSum:
        kkm().RegCache(bill);
        break;
    case btUSmenOpen:
        kkm().PrintUSmenOpen(bill);
        break;
    case btUSmenClose:
        kkm().PrintUSmenClose(bill, bills->smenRows.get());
        break;
    case btAvansPay:
    case btAvansBack:
        kkm().RegAvans(bill);
        break;
    default:
        ADD_FAILURE() << "no document for bill type " << billType;
    }
    // The core stores the result in the same row afterwards: the driver leaves it as it was.
    EXPECT_EQ(ds->RecNo(), recNo);
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(rowValues(*ds), before);

    // The bill is saved and counted; the first fiscal document opens the shift in the database.
    pos.AddBill(billType, bill.ASum(), bill.CachePaySum(), bill.AvansPaySum());
    // The driver's count excludes the shift being opened: with 41 closed, the database shift gets
    // number 42. Later bills find the shift open and keep its number.
    if (fiscal && !pos.SmenOpen())
        pos.OpenShift(kkm().TotalSmenCount() + 1);
    sync();
    // This test goes by the numeric order of the bill types, unlike the one for BeforeRegBill, so
    // a new or renumbered type may change which documents get AfterRegBill.
    if (billType <= btReturn || billType >= btAvansPay)
        kkm().AfterRegBill();
    return fisc;
}

// Without a journal only the absence of exceptions is checked. With a journal but no JournalEntry,
// the journal has to grow and keep its old lines, whatever was added.
void KkmConformance::expectPrints(const QString& operation, const QString& arguments, const std::function<void()>& call)
{
    SCOPED_TRACE(operation.toStdString() + " " + arguments.toStdString());
    const auto& target = GetParam();
    const QStringList before = target.Journal ? target.Journal() : QStringList();
    EXPECT_NO_THROW(call());
    if (!target.Journal)
        return;
    const QStringList after = target.Journal();
    const QString entry = target.JournalEntry ? target.JournalEntry(operation, arguments) : QString();
    // An empty entry means that this operation prints nothing on the register, so the journal has
    // to be identical.
    if (target.JournalEntry && entry.isEmpty()) {
        EXPECT_EQ(after, before) << "printed where nothing is printed";
        return;
    }
    // ASSERT leaves only this function; the calling test goes on with its next operation.
    ASSERT_GT(after.size(), before.size()) << "nothing went into the journal";
    EXPECT_EQ(after.mid(0, before.size()), before) << "the journal was rewritten";
    const QStringList added = after.mid(before.size());
    if (target.JournalEntry) {
        // The entry's lines, one after another, somewhere among the added ones.
        const QStringList lines = entry.split(u'\n');
        bool found = false;
        // Slides a window over the added lines: with two expected and three added, it tries
        // positions 0 and 1. An entry longer than what was added is never found.
        for (qsizetype i = 0; !found && i + lines.size() <= added.size(); ++i)
            found = added.mid(i, lines.size()) == lines;
        EXPECT_TRUE(found) << "expected:\n" << entry.toStdString() << "\nadded:\n" << added.join(u'\n').toStdString();
    }
}

TEST_P(KkmConformance, IsCreatedByItsNameAndOwnedByTheApplication)
{
    TKkmBase& k = kkm();
    EXPECT_EQ(k.parent(), QCoreApplication::instance());
    EXPECT_EQ(k.ReportSet(), expectedReports());
    EXPECT_FALSE(k.ModelName().isEmpty());
    EXPECT_FALSE(k.KkmNum().isEmpty());
    EXPECT_GE(k.LineWidth(), 0);
    // The same name in another letter case finds the same class; the new register replaces it.
    const std::type_info& cls = typeid(k);
    // cls refers to a type_info object, which lives until the program ends, so it can still be
    // compared once k has been replaced.
    TKkmBase& again = CreateKKM(GetParam().Alias.toLower());
    EXPECT_EQ(typeid(again), cls);
    EXPECT_EQ(&Kkm(), &again);
}

TEST_P(KkmConformance, ShiftStateAgreesWithTheDatabaseAtStart)
{
    kkm().SetKkmParams();
    kkm().ReadKkmState();
    EXPECT_FALSE(kkm().IsSmenOpen());
    EXPECT_EQ(kkm().TotalSmenCount() + 1, kClosedShifts + 1);

    // A shift left open with sales in it: both sides know it as number 42.
    pos.OpenShift(kClosedShifts + 1);
    pos.AddBill(btUSmenOpen, M("1500"), M("1500"), {});
    pos.AddBill(btSale, M("200"), M("200"), {});
    pos.AddBill(btReturn, M("50"), M("50"), {});
    sync();
    kkm().ReadKkmState();
    EXPECT_TRUE(kkm().IsSmenOpen());
    EXPECT_EQ(kkm().TotalSmenCount() + 1, pos.SmenNo());
    EXPECT_NO_THROW(kkm().CompareSmenBills());
    EXPECT_NO_THROW(kkm().CompareSmenSums(true));
}

TEST_P(KkmConformance, BillsRegisterAndTheFirstOpensTheShift)
{
    kkm().ReadKkmState();
    // Only the sale finds the shift closed; the return and the cancel must stay in shift 42.
    for (int type : {btSale, btReturn, btCancel}) {
        SCOPED_TRACE(type);
        registerBill(type);
        EXPECT_TRUE(kkm().IsSmenOpen());
        EXPECT_EQ(pos.SmenNo(), kClosedShifts + 1);
        EXPECT_EQ(kkm().TotalSmenCount() + 1, pos.SmenNo());
    }
    EXPECT_EQ(kkm().GetIncomeSum(), pos.IncomeSum());
    EXPECT_EQ(kkm().GetCacheSum(), pos.CacheSum());
    // That is 33.47: a cancel lowers the income just as a return does, and the sale counts in full
    // although 23.15 of it was paid by card.
    EXPECT_EQ(kkm().IncomeSum(), M("123.15") - M("43.69") - M("45.99"));
    EXPECT_NO_THROW(kkm().CompareSmenSums(true));
}

TEST_P(KkmConformance, ServiceBillsPrintAndNumberWithinTheShift)
{
    // The first deposit opens the shift, and registerBill counts it before calling OpenShift. The
    // final number 3 and the sum of 1750 both include it, so opening a shift must not clear the
    // totals of pos.
    for (int type : {btUSmenOpen, btPutSum, btPutSum, btGetSum, btUSmenClose}) {
        SCOPED_TRACE(type);
        EXPECT_GE(kkm().GetNextBillNo(type), 0);
        EXPECT_EQ(kkm().GetNextSmenBillNo(type), pos.GetBillTotal(type).Count + 1);
        registerBill(type);
    }
    EXPECT_EQ(kkm().GetNextSmenBillNo(btPutSum), 3);
    EXPECT_EQ(kkm().GetCacheSum(), pos.CacheSum());
    // The 1500 and 2293.46 of the cashier shift documents don't enter the cash sum.
    EXPECT_EQ(pos.CacheSum(), M("1750"));   // two deposits less one payout
}

TEST_P(KkmConformance, AdvancesAndCorrectionReceiptsFollowTheReportSet)
{
    const TKkmReports reports = kkm().ReportSet();
    if (reports.Contains(repAvans)) {
        registerBill(btAvansPay);
        registerBill(btAvansBack);
        EXPECT_EQ(kkm().GetIncomeSum(), pos.IncomeSum());
    }
    // 16.67 is the 20% tax contained in 100: 100 × 20 / 120.
    auto correction = NewCorrectBillTable(1, 0, taxNDS, 20, M("16.67"), M("100"), 1, QStringLiteral("Ошибка кассира"),
                                          QStringLiteral("1"), QDate(2024, 3, 5));
    if (reports.Contains(repCorrectBill)) {
        // The correction bypasses registerBill, so the preparation is called by hand. Nothing is
        // booked in pos either, which is why no sums are compared afterwards.
        kkm().BeforeRegBill(btSale);
        EXPECT_NO_THROW(kkm().RegCorrectBill(TCorrectBill(correction.get())));
    } else {
        try {
            kkm().RegCorrectBill(TCorrectBill(correction.get()));
            ADD_FAILURE() << "a correction receipt on a register without it";
        } catch (const EWarning& e) {
            // The text is compared exactly, so rewording the driver's warning fails this test. An
            // exception of another type isn't caught here and fails it as well.
            EXPECT_EQ(e.message(), QStringLiteral("Чек коррекции не реализован!"));
        }
    }
}

TEST_P(KkmConformance, ReportsSlipsAndTheDrawerPrintWhatTheCoreOffers)
{
    // Gives the reports an open shift with a sale in it.
    registerBill(btSale);
    const TKkmReports reports = kkm().ReportSet();
    if (reports.Contains(repX))
        expectPrints(QStringLiteral("PrintReport"), QString::number(int(repX)), [&] { kkm().PrintReport(repX); });
    if (reports.Contains(repCliOrder))
        expectPrints(QStringLiteral("PrintCliOrder"), {}, [&] { kkm().PrintCliOrder(bills->order.get(), bills->orderItems.get()); });
    if (reports.Contains(repShowKKTParams))
        expectPrints(QStringLiteral("ShowKKTParams"), {}, [&] { kkm().ShowKKTParams(); });
    // From here on the operations don't depend on the report set: a driver has to accept them all.
    expectPrints(QStringLiteral("PrintGoodBill"), {}, [&] { kkm().PrintGoodBill(bills->bill(btSale), TBillItem(bills->lines.get())); });
    // Two copies of a card slip with the separator between them, five elements in all; the
    // scriptable register's expected entry counts those five.
    const QStringList slip = {QStringLiteral("ПАО СБЕРБАНК"), QStringLiteral("ОПЛАТА    23.15"), QString(PayCardBillSeparator),
                              QStringLiteral("ПАО СБЕРБАНК"), QStringLiteral("ОПЛАТА    23.15")};
    expectPrints(QStringLiteral("PrintSlip"), QStringLiteral("wrap"), [&] { kkm().PrintSlip(slip, true); });
    expectPrints(QStringLiteral("PrintSlip"), {}, [&] { kkm().PrintSlip(slip, false); });
    expectPrints(QStringLiteral("OpenDrawer"), {}, [&] { kkm().OpenDrawer(); });
}

TEST_P(KkmConformance, OFDStatusExplainsAWait)
{
    QString text = QStringLiteral("before");
    const bool sent = kkm().CheckOFDStatus(text);
    if (!sent) {
        EXPECT_FALSE(text.isEmpty());
    }
    // The text has to be replaced whatever the answer. It may become empty only when the driver
    // reports that everything was sent.
    EXPECT_NE(text, QStringLiteral("before"));
}

TEST_P(KkmConformance, HoldsNoPortTheCustomerDisplayWants)
{
    for (const char* port : {"/dev/ttyS0", "/dev/ttyUSB1", "COM3"})
        EXPECT_FALSE(kkm().ComIsBusy(QString::fromLatin1(port))) << port;
}

TEST_P(KkmConformance, ZReportClosesTheShiftAndReturnsItsSum)
{
    registerBill(btSale);
    const int number = pos.SmenNo();
    // A negative start value exposes a driver that never sets the sum, since the check below wants
    // zero or more.
    Money smenSum = M("-1");
    expectPrints(QStringLiteral("CloseSmen"), {}, [&] { kkm().CloseSmen(smenSum); });
    EXPECT_GE(smenSum, Money());
    // The register closes first and the database follows; sync then shows the driver a closed
    // shift. The closed one now counts, so the total equals its own number, 42, and the next
    // receipt opens 43.
    pos.CloseShift();
    sync();
    EXPECT_FALSE(kkm().IsSmenOpen());
    EXPECT_EQ(kkm().TotalSmenCount(), number);
    // The next receipt opens the following shift.
    registerBill(btSale);
    EXPECT_EQ(pos.SmenNo(), number + 1);
}

TEST_P(KkmConformance, EmergencyCloseEndsAnOpenShift)
{
    registerBill(btSale);
    const int number = pos.SmenNo();
    // Unlike CloseSmen this hands back no sum, and the journal isn't examined; only the shift
    // state and the count are checked.
    EXPECT_NO_THROW(kkm().TerminateSmen());
    pos.CloseShift();
    sync();
    EXPECT_FALSE(kkm().IsSmenOpen());
    EXPECT_EQ(kkm().TotalSmenCount(), number);
}

} // namespace kel::pos::test
