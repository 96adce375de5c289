// The fiscal-register base: its constants and sets, the registry of drivers, the emulator's
// answers from the sale module, the routines drivers share (money text, bonus block,
// advertising lines, VAT per rate, the shift-sum comparison and its logged question), and the
// department's VAT facts of a bill.
#include "Printers.h"
#include "BillTables.h"
#include "FakeSaleModule.h"
#include "SaleDbFixture.h"
#include "ScriptKkm.h"
#include "TestEnv.h"
#include "foundation/Logger.h"
#include "foundation/MixFunc.h"
#include "foundation/forms/MixFuncWin.h"
#include "receipt/KkmBase.h"
#include "receipt/KkmBase.h"
#include "receipt/KkmExtDiscount.h"
#include "text/CodePage.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <clocale>

using namespace kel;
using namespace kel::pos;
using namespace kel::pos::test;

namespace {

// A driver of the emulator's behaviour printing 32 characters a line.
class TKkm32 : public TKkmBase {
public:
    explicit TKkm32(QObject* owner = nullptr) : TKkmBase(owner)
    {
        // The base class has a line width of 0. The bonus block and the advertising frame are laid
        // out to a width, so their tests need a register that has one.
        FRLen = 32;
        FRBLen = 16;
    }
};

// A register whose own shift sums the test sets, to compare with the sale module's.
class TKkmSums : public TKkmBase {
public:
    // There is no owner because the object is a member of a fixture; a QObject parent would delete
    // it a second time.
    TKkmSums() : TKkmBase(nullptr) {}
    // CompareSmenSums asks the register through these two virtual methods, so overriding them is
    // enough to simulate a difference.
    Money GetIncomeSum() override { return income; }
    Money GetCacheSum() override { return cache; }
    Money income, cache;
};

// An external-discount manager that answers what the test set and remembers what it was asked.
class TFakeExtDiscount : public IKkmExtDiscount {
public:
    // The manager is a global pointer: the constructor installs this object and the destructor
    // sets null, so it lives only as long as the test's scope and one instance should exist at a
    // time.
    TFakeExtDiscount() { SetKkmExtDiscount(this); }
    ~TFakeExtDiscount() override { SetKkmExtDiscount(nullptr); }
    bool OwnBonusPrint(const TBill&, QStringList& Lines) override
    {
        // Counted before the answer is chosen, so a test sees that the system was asked even when
        // it had no block of its own.
        ++asked;
        if (!own)
            return false;
        Lines = ownLines;
        return true;
    }
    // True means that the external system prints a slip of its own, in which case the receipt must
    // not carry the bonus block as well.
    bool IsExtraSlip(const TBill&) override { return extraSlip; }
    bool own = false;
    QStringList ownLines;
    bool extraSlip = false;
    int asked = 0;
};

class KkmBaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The register is global to the process, so one left by an earlier test is freed first and
        // each test starts with none.
        if (KkmCreated())
            delete &Kkm();
        // Answers message boxes without a window. Each question is recorded and must be a warning
        // with Yes and No. Answers are taken from the front of the queue; when it is empty the
        // answer is No, so an unforeseen question cannot let an operation go on.
        SetMessageBoxHook([this](QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons,
                                 QMessageBox::StandardButton) {
            asked << text;
            EXPECT_EQ(icon, QMessageBox::Warning);
            EXPECT_EQ(buttons, QMessageBox::Yes | QMessageBox::No);
            return answers.isEmpty() ? QMessageBox::No : answers.takeFirst();
        });
    }
    void TearDown() override
    {
        // The hook captures this fixture and must be removed before the fixture is destroyed.
        SetMessageBoxHook({});
        // The register goes here, while the sale module it asks is still alive: members are
        // destroyed only after TearDown.
        if (KkmCreated())
            delete &Kkm();
        TLogger::Reset();
        TLogger::SetClock({});
    }

    // Constructed before SetUp runs, so a register created in the test body finds a sale module.
    TFakeSaleModule pos;
    QStringList asked;
    QList<QMessageBox::StandardButton> answers;
};

TEST_F(KkmBaseTest, ConstantsAreTheSystemsTexts)
{
    EXPECT_EQ(errSmenOpen24, QStringLiteral("Кассовая смена открыта более чем 24 часа. Для продолжения работы "
                                            "необходимо закрыть кассовую смену."));
    EXPECT_EQ(errNoLenta, QStringLiteral("Отсутствует чековая лента."));
    EXPECT_EQ(warnNoLenta, QStringLiteral("Отсутствует чековая лента.\r\nВставьте ленту и после этого нажмите OK."));
    EXPECT_EQ(TestKkmDriver, QStringLiteral("Эмулятор"));
    // Times are fractions of a day, with 1440 minutes in each. The products are compared with a
    // floating-point tolerance because 1/1440 has no exact binary form.
    EXPECT_DOUBLE_EQ(ONE_MINUTE * 1440, 1.0);
    EXPECT_DOUBLE_EQ(TEN_MINUTE * 1440, 10.0);
    EXPECT_EQ(StartNDS20, QDate(2019, 1, 1));
    // Counted from the zero date 30.12.1899, the day number must be 43466, the form in which dates
    // are held as numbers.
    EXPECT_EQ(QDate(1899, 12, 30).daysTo(StartNDS20), 43466);
    EXPECT_EQ(PayCardBillSeparator.unicode(), 8);
}

TEST_F(KkmBaseTest, ReportAndStyleSetsKeepTheirBits)
{
    // An enumerator's value is its bit position in the set, so inserting one in the middle would
    // change the meaning of every stored set value after it.
    const std::pair<TKkmReport, int> reports[] = {
        {repX, 0}, {repUsers, 1}, {repDeps, 2}, {repPayment, 3}, {repDiscount, 4}, {repNalog, 5},
        {repCliOrder, 6}, {repItemInfo, 7}, {repCorrectBill, 8}, {repAvans, 9}, {repShowKKTParams, 10}};
    for (const auto& [rep, bit] : reports) {
        EXPECT_EQ(int(rep), bit);
        EXPECT_EQ(TKkmReports{rep}.Value(), 1 << bit);
    }
    const std::pair<TPrintStyle, int> styles[] = {{psBold, 0}, {psRight, 1}, {psCenter, 2}, {psWrap, 3}, {psUpper, 4}, {psInBill, 5}};
    for (const auto& [style, bit] : styles)
        EXPECT_EQ(int(style), bit);
    // Bit 0 and bit 5 together: 1 + 32 = 33.
    EXPECT_EQ((TPrintStyles{psBold, psInBill}).Value(), 33);

    TKkmReports set;
    EXPECT_TRUE(set.IsEmpty());
    set.Include(repAvans);
    set.Include(repX);
    EXPECT_TRUE(set.Contains(repAvans));
    // Excluding one member must leave the others as they were; only repX remains.
    set.Exclude(repAvans);
    EXPECT_EQ(set, TKkmReports{repX});
}

TEST_F(KkmBaseTest, ReportSetsAndTheEmulatorsRegistration)
{
    EXPECT_EQ(KkmReports193, (TKkmReports{repX, repCliOrder, repItemInfo}));
    EXPECT_EQ(KkmReports961, (TKkmReports{repX, repCliOrder, repItemInfo, repCorrectBill, repAvans}));
    EXPECT_EQ(KkmReports1985, (TKkmReports{repX, repCliOrder, repItemInfo, repCorrectBill, repAvans, repShowKKTParams}));
    EXPECT_EQ(KkmReportsEmulator, (TKkmReports{repX, repCliOrder, repAvans}));
    // repX, repCliOrder and repAvans stand at bits 0, 6 and 9: 1 + 64 + 512 = 577.
    EXPECT_EQ(KkmReportsEmulator.Value(), 577);

    // The test main registers the emulator, as KelPos's start does; the drivers' names are the
    // fiscal tests' to check.
    RegisterEmulatorKkm();
    // The name is looked up in lower case on purpose: the search ignores case, while the alias
    // found keeps the spelling of its registration.
    const TKkmClass* emulator = FindKkmClass(QStringLiteral("эмулятор"));
    ASSERT_NE(emulator, nullptr);
    EXPECT_EQ(emulator->Alias, TestKkmDriver);
    EXPECT_EQ(emulator->ReportSet, KkmReportsEmulator);
    EXPECT_EQ(emulator->Type, std::type_index(typeid(TKkmBase)));
    // Looking up an unknown name gives null; only CreateKKM turns that into an exception.
    EXPECT_EQ(FindKkmClass(QStringLiteral("АТОЛ 11")), nullptr);
}

TEST_F(KkmBaseTest, RegistryCreatesByNameAndTheApplicationOwnsTheRegister)
{
    try {
        Kkm();
        ADD_FAILURE() << "a register before CreateKKM";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Драйвер ККМ не инициализирован!"));
    }
    EXPECT_FALSE(KkmCreated());
    EXPECT_TRUE(KkmClassAliases().contains(TestKkmDriver));   // the test main registers it, as KelPos's start does

    try {
        CreateKKM(QStringLiteral("ККМ-НЕТ"));
        ADD_FAILURE() << "an unknown driver name";
    } catch (const EKkmClassNotFound& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("ККМ-НЕТ"))) << e.what();
    }
    // A failed creation must not leave a half-made register behind as the current one.
    EXPECT_FALSE(KkmCreated());

    TKkmBase& k = CreateKKM(QStringLiteral("эмулятор"));
    EXPECT_EQ(&Kkm(), &k);
    // The exact type is compared, since a cast to the base would also succeed for any driver
    // derived from it.
    EXPECT_EQ(typeid(k), typeid(TKkmBase));
    EXPECT_EQ(k.parent(), QCoreApplication::instance());
    // A QPointer becomes null when its object is deleted. It is taken now because the reference k
    // no longer refers to anything after the next creation.
    const QPointer<TKkmBase> first(&k);

    // Another creation frees the register made before.
    TKkmBase& second = CreateKKM(ScriptKkmDriver);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(&Kkm(), &second);
    EXPECT_NE(dynamic_cast<TScriptKkm*>(&second), nullptr);

    // A name registered again gets the new class.
    RegisterKkmClass<TKkm32>(QStringLiteral("Тест 32"));
    // The same name in another case replaces the entry and does not add one: the first spelling is
    // still listed once, and creating by it gives the class registered last.
    RegisterKkmClass<TScriptKkm>(QStringLiteral("ТЕСТ 32"));
    EXPECT_EQ(KkmClassAliases().count(QStringLiteral("Тест 32")), 1);
    EXPECT_NE(dynamic_cast<TScriptKkm*>(&CreateKKM(QStringLiteral("Тест 32"))), nullptr);
}

TEST_F(KkmBaseTest, EmulatorIsNamedAfterTheNode)
{
    struct Case { int posId; const char* num; };
    // The node's number is padded with zeros to five digits and is not cut when longer, so 7 gives
    // KEL00007 and 123456 gives KEL123456.
    const Case cases[] = {{7, "KEL00007"}, {0, "KEL00000"}, {12345, "KEL12345"}, {123456, "KEL123456"}};
    for (const Case& c : cases) {
        pos.posId = c.posId;
        TKkmBase k(nullptr);
        EXPECT_EQ(k.KkmNum(), QString::fromLatin1(c.num));
        EXPECT_EQ(k.ModelName(), QStringLiteral("Эмулятор"));
        EXPECT_EQ(k.ReportSet().Value(), 577);
        EXPECT_EQ(k.LineWidth(), 0);
        EXPECT_TRUE(k.FNSerial().isEmpty());
        EXPECT_TRUE(k.ReklamaText().isEmpty());
        EXPECT_EQ(k.Tax().Count(), 0);
        EXPECT_TRUE(k.BonusLines().isEmpty());
        EXPECT_EQ(k.TaxSystemPos(), 0);
        EXPECT_TRUE(k.CliBillText().isEmpty());
    }
    TKkmBase k(nullptr);
    k.SetCliBillText(QStringLiteral("Заказ можно забрать в течение 3 дней"));
    k.SetTaxSystemPos(taxUSN);
    EXPECT_EQ(k.CliBillText(), QStringLiteral("Заказ можно забрать в течение 3 дней"));
    EXPECT_EQ(k.TaxSystemPos(), taxUSN);
}

// Written without the fixture on purpose, because the fixture's member would install a sale
// module.
TEST(KkmBaseNoSaleModuleTest, EmulatorNeedsTheSaleModule)
{
    // Holds only because the fake module clears the global pointer in its destructor; a test that
    // left one behind would make the rest meaningless, so the test stops here.
    ASSERT_EQ(KkmSaleModule(), nullptr);
    try {
        CreateKKM(TestKkmDriver);
        ADD_FAILURE() << "made without a sale module";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Не инициализирована глобальная переменная dmPos"));
    }
    EXPECT_FALSE(KkmCreated());
}

TEST_F(KkmBaseTest, EmulatorAnswersFromTheSaleModule)
{
    TKkmBase& k = CreateKKM(TestKkmDriver);
    // The newest row not closed (open, or made at the first cashier-shift opening and not yet
    // started: SmenID set) already carries the count + 1.
    struct Case { int smenNo; bool open; int smenId; int total; };
    // One is taken off the shift number when the shift is open or SmenID is set. Number 18 with id
    // 503, not yet open, gives 17 completed shifts; number 17 with id 0 is closed and counts
    // itself, which also gives 17. No shift at all gives 0.
    const Case cases[] = {{17, true, 501, 16}, {17, false, 0, 17}, {0, false, 0, 0}, {1, true, 502, 0},
                          {18, false, 503, 17}, {1, false, 504, 0}};
    for (const Case& c : cases) {
        pos.smenNo = c.smenNo;
        pos.smenOpen = c.open;
        pos.smenId = c.smenId;
        EXPECT_EQ(k.TotalSmenCount(), c.total) << c.smenNo << c.open << c.smenId;
        EXPECT_EQ(k.IsSmenOpen(), c.open);
    }
    pos.incomeSum = M("1000.50");
    pos.cacheSum = M("2500.05");
    EXPECT_EQ(k.GetIncomeSum(), M("1000.50"));
    EXPECT_EQ(k.IncomeSum(), M("1000.50"));
    EXPECT_EQ(k.GetCacheSum(), M("2500.05"));
    EXPECT_EQ(k.CacheSum(), M("2500.05"));

    for (int i = 0; i < 3; ++i)
        pos.AddBill(btPutSum, M("100"), M("100"), {});
    // The next number is the count of that bill type plus one: three cash-ins give 4, and a type
    // with no bills starts from 1.
    EXPECT_EQ(k.GetNextSmenBillNo(btPutSum), 4);
    EXPECT_EQ(k.GetNextSmenBillNo(btGetSum), 1);
    for (int type = 40; type <= 48; ++type)
        EXPECT_EQ(k.GetNextBillNo(type), 0);
    EXPECT_FALSE(k.ComIsBusy(QStringLiteral("/dev/ttyS0")));

    // The text goes in filled so that the check sees it emptied: the emulator reports a good state
    // and wipes whatever message the caller had.
    QString text = QStringLiteral("осталось 3 чека");
    EXPECT_TRUE(k.CheckOFDStatus(text));
    EXPECT_TRUE(text.isEmpty());
    // CloseSmen takes the sum by reference and sets it to zero.
    Money smenSum = M("123");
    k.CloseSmen(smenSum);
    EXPECT_EQ(smenSum, Money());

    // A correction receipt is the one operation the emulator refuses instead of silently passing
    // over. The exception must be EWarning; any other type would escape this handler and fail the
    // test.
    auto correction = NewCorrectBillTable(1, 0, taxNDS, 20, M("1"), M("6"), 1, {}, {}, {});
    try {
        k.RegCorrectBill(TCorrectBill(correction.get()));
        ADD_FAILURE();
    } catch (const EWarning& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Чек коррекции не реализован!"));
    }
}

// Every file under the test process's private folders (the engine's own excepted).
QStringList filesNow()
{
    // Path, size and modification time go into each entry, so a file rewritten at the same length
    // is noticed too. Hidden files are included.
    QStringList files;
    QDirIterator it(kel::test::TestEnv::tempDir(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.startsWith(kel::test::TestEnv::firebirdRoot()))
            continue;
        const QFileInfo fi(path);
        files << path + u' ' + QString::number(fi.size()) + u' ' + QString::number(fi.lastModified().toMSecsSinceEpoch());
    }
    // The directory walk gives no fixed order; without sorting, two equal snapshots could compare
    // as different.
    files.sort();
    return files;
}

TEST_F(KkmBaseTest, EmulatorPrintsNothingKeepsNothingAndLeavesTheBillAsItWas)
{
    auto bill = NewBillTable();
    auto items = NewItemsTable();
    AppendBill(*bill, {.ASum = M("123.15"), .CachePay = M("123.15")});
    AppendItem(*items, {.FloatQtty = M("1"), .Price = M("123.15"), .ASum = M("123.15")});
    // Taken before the register is created, so files written by its constructor would be noticed
    // as well.
    const QStringList before = filesNow();
    pos.smenNo = 5;
    pos.smenOpen = true;

    TKkmBase& k = CreateKKM(TestKkmDriver);
    // Goes through the register's operations in one pass and returns what it answers afterwards,
    // so two passes can be compared.
    const auto run = [&] {
        k.SetKkmParams();
        k.ReadKkmState();
        k.CompareSmenBills();
        for (int type : {btSale, btCancel, btReturn, btPutSum, btGetSum, btAvansPay, btAvansBack})
            k.BeforeRegBill(type);
        // The fiscal data is filled in beforehand: empty fields could not show whether RegBill had
        // left them alone.
        TFiscInfo fisc{QStringLiteral("77"), QStringLiteral("88"), QDateTime(QDate(2024, 1, 2), QTime(3, 4))};
        k.RegBill(TBill(bill.get()), TBillItem(items.get()), fisc);
        EXPECT_EQ(fisc.FiscNum, QStringLiteral("77"));
        EXPECT_EQ(fisc.FiscSign, QStringLiteral("88"));
        EXPECT_EQ(fisc.FiscDate, QDateTime(QDate(2024, 1, 2), QTime(3, 4)));
        k.AfterRegBill();
        k.RegCache(TBill(bill.get()));
        k.RegAvans(TBill(bill.get()));
        k.PrintGoodBill(TBill(bill.get()), TBillItem(items.get()));
        k.PrintUSmenOpen(TBill(bill.get()));
        k.PrintUSmenClose(TBill(bill.get()), items.get());
        k.PrintReport(repX);
        k.PrintCliOrder(bill.get(), items.get());
        // The slip holds two copies with the separator as a line between them, the form that card
        // slips take.
        k.PrintSlip({QStringLiteral("СЛИП"), QString(PayCardBillSeparator), QStringLiteral("СЛИП")}, true);
        k.OpenDrawer();
        k.ShowKKTParams();
        k.TerminateSmen();
        return std::make_tuple(k.TotalSmenCount(), k.IsSmenOpen(), k.GetIncomeSum(), k.GetCacheSum(),
                               k.GetNextSmenBillNo(btSale));
    };
    const auto first = run();
    // The second pass starts from whatever the first one left, so a counter or sum kept inside the
    // emulator would show up as a difference.
    EXPECT_EQ(run(), first);   // nothing it did changed what it answers
    // Browse state and a null fiscal number show that the bill was neither opened for editing nor
    // stamped.
    EXPECT_EQ(bill->State(), dsBrowse);
    EXPECT_EQ(bill->RecordCount(), 1);
    EXPECT_TRUE(bill->FBN(u"FISC_NUM")->IsNull());
    EXPECT_EQ(items->RecordCount(), 1);
    EXPECT_EQ(filesNow(), before);
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(KkmBaseTest, Sum2StrWritesAFullStopWhateverTheLocale)
{
    // Both the application's regional settings and the C library's numeric locale are set to
    // Russian, where the decimal sign is a comma. The result must still have a full stop.
    RussianRegionSettings();
    std::setlocale(LC_NUMERIC, "ru_RU.UTF-8");
    struct Case { const char* sum; const char* prefix; int prec; const char* text; };
    // Halves go away from zero on both sides: 0.005 gives 0.01 and -0.005 gives -0.01. A precision
    // of -1 is taken as whole units, and one beyond Money's four decimals is filled up with zeros.
    const Case cases[] = {
        {"1234.5", "=", 2, "=1234.50"},
        {"150", "=", 2, "=150.00"},
        {"1234567.891", "", 2, "1234567.89"},
        {"0.005", "", 2, "0.01"},
        {"-0.005", "", 2, "-0.01"},
        {"1.2345", "", 3, "1.235"},
        {"-2.5", "", 0, "-3"},
        {"2.5", "", -1, "3"},
        {"7", "СУММА ", 6, "СУММА 7.000000"},
        {"0", "=", 2, "=0.00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TKkmBase::Sum2Str(M(c.sum), QString::fromUtf8(c.prefix), c.prec), QString::fromUtf8(c.text)) << c.sum;
    // The C locale belongs to the whole process, so it is put back for the tests that follow.
    std::setlocale(LC_NUMERIC, "C");
}

TEST_F(KkmBaseTest, BonusBlockAtThirtyTwoCharacters)
{
    TKkm32 k;
    auto bill = NewBillTable();
    // The balance adds up as 120 - 20 + 7 = 107.
    AppendBill(*bill, {.CardKind = dckBonus, .BonusBefore = 120, .BonusAdd = 7, .BonusPay = 20, .BonusAfter = 107});
    // NeedPrintBonus does more than decide: it also builds the lines that BonusLines returns, so
    // it has to be called first.
    ASSERT_TRUE(k.NeedPrintBonus(TBill(bill.get())));
    // In each line the label stands at the left and the sum at the right, with blanks between them
    // up to the width: 5 characters of label, 20 blanks and 7 of sum make 32.
    const QStringList expected = {
        QStringLiteral("БОНУСЫ"),
        QStringLiteral(" БЫЛО                    =120.00"),
        QStringLiteral(" СПИСАНО                  =20.00"),
        QStringLiteral(" НАЧИСЛЕНО                 =7.00"),
        QStringLiteral(" ОСТАТОК                 =107.00"),
        QStringLiteral("--------------------------------"),
    };
    EXPECT_EQ(k.BonusLines(), expected);
    // The loop starts at 1 because the title line is not padded.
    for (int i = 1; i < expected.size(); ++i)
        EXPECT_EQ(k.BonusLines()[i].size(), 32) << i;
}

TEST_F(KkmBaseTest, BonusBlockIsPrintedForSalesWithBonuses)
{
    // The block is for sales only, and needs either a bonus card or a balance that is not zero
    // before or after. A slip printed by the external system suppresses it even when both hold.
    struct Case { const char* name; int type; QVariant kind; int before; int after; bool extraSlip; bool print; };
    const Case cases[] = {
        {"return", btReturn, dckBonus, 10, 10, false, false},
        {"discount card, no bonuses", btSale, dckDiscount, 0, 0, false, false},
        {"no card, no bonuses", btSale, QVariant(), 0, 0, false, false},
        {"bonus card, all zero", btSale, dckBonus, 0, 0, false, true},
        {"balance before", btSale, dckDiscount, 10, 0, false, true},
        {"balance after", btSale, QVariant(), 0, 5, false, true},
        {"external slip", btSale, dckBonus, 10, 10, true, false},
        {"annulment", btCancel, dckBonus, 0, 0, false, false},
    };
    TKkm32 k;
    for (const Case& c : cases) {
        // A new manager for each case makes the count of questions start from zero. It has no
        // block of its own, so the register's own rule decides.
        TFakeExtDiscount ext;
        ext.extraSlip = c.extraSlip;
        auto bill = NewBillTable();
        AppendBill(*bill, {.BillType = c.type, .CardKind = c.kind, .BonusBefore = c.before, .BonusAfter = c.after});
        EXPECT_EQ(k.NeedPrintBonus(TBill(bill.get())), c.print) << c.name;
        // One register serves all cases, so a count of 0 after a case that printed also proves
        // that the old lines were cleared.
        EXPECT_EQ(k.BonusLines().size(), c.print ? 6 : 0) << c.name;
        // The external system is asked exactly once for every bill, including returns and
        // annulments that the rule itself would refuse.
        EXPECT_EQ(ext.asked, 1) << c.name;
    }
    // Without a manager no external system prints.
    ASSERT_EQ(KkmExtDiscount(), nullptr);
    auto bill = NewBillTable();
    AppendBill(*bill, {.CardKind = dckBonus});
    EXPECT_TRUE(k.NeedPrintBonus(TBill(bill.get())));
}

TEST_F(KkmBaseTest, ExternalSystemPrintsItsOwnBonusBlock)
{
    TKkm32 k;
    TFakeExtDiscount ext;
    ext.own = true;
    auto bill = NewBillTable();
    // A return with a discount card is refused by the ordinary rule, so a positive answer below
    // can come only from the external system.
    AppendBill(*bill, {.BillType = btReturn, .CardKind = dckDiscount});

    ext.ownLines = {QStringLiteral("МОИ БАЛЛЫ"), QStringLiteral(" НАЧИСЛЕНО  =5")};
    EXPECT_TRUE(k.NeedPrintBonus(TBill(bill.get())));
    EXPECT_EQ(k.BonusLines(), ext.ownLines);

    // Lines that are blank throughout count as nothing to print, yet they stay in BonusLines. A
    // caller must therefore go by the answer and not by whether the list is empty.
    ext.ownLines = {QStringLiteral("   "), QString()};
    EXPECT_FALSE(k.NeedPrintBonus(TBill(bill.get())));
    EXPECT_EQ(k.BonusLines(), ext.ownLines);

    ext.ownLines.clear();
    EXPECT_FALSE(k.NeedPrintBonus(TBill(bill.get())));

    // A system without a block of its own leaves the receipt's rule in force.
    ext.own = false;
    bill->EmptyTable();
    AppendBill(*bill, {.CardKind = dckBonus});
    EXPECT_TRUE(k.NeedPrintBonus(TBill(bill.get())));
    EXPECT_EQ(k.BonusLines().first(), QStringLiteral("БОНУСЫ"));
}

TEST_F(KkmBaseTest, AdvertisingIsFramedAtTheLineWidth)
{
    // At a width of 0 there is nothing to wrap or frame to, and the emulator drops the text.
    TKkmBase emulator(nullptr);
    emulator.SetReklamaText(QStringLiteral("Спасибо за покупку!"));
    EXPECT_TRUE(emulator.ReklamaText().isEmpty());

    TKkm32 k;
    k.SetReklamaText(QStringLiteral("Спасибо за покупку! Ждём вас снова в аптеке на Садовой."));
    const QStringList lines = k.ReklamaText().split(QStringLiteral("\r\n"));
    // Lines break between words. The first part takes 29 characters with its closing blank, and
    // the 5 of the next word would make 34, over the limit of 32. The blank stays at the end of
    // the line.
    EXPECT_EQ(lines, (QStringList{QString(32, u'*'), QStringLiteral("Спасибо за покупку! Ждём вас "),
                                  QStringLiteral("снова в аптеке на Садовой."), QString(32, u'*')}));
    for (const QString& line : lines)
        EXPECT_LE(line.size(), 32);

    k.SetReklamaText(QStringLiteral("Скидки по средам"));
    EXPECT_EQ(k.ReklamaText(), QString(32, u'*') + QStringLiteral("\r\nСкидки по средам\r\n") + QString(32, u'*'));
    // An empty text removes the frame too, so no bare rows of asterisks are printed.
    k.SetReklamaText(QString());
    EXPECT_TRUE(k.ReklamaText().isEmpty());
}

TEST_F(KkmBaseTest, TaxLinesAddUpPerRateInOrderOfAppearance)
{
    TTaxSumm tax;
    // Sums of one rate are added to its first entry even when another rate came between: 100 + 1 =
    // 101 stays in first place.
    tax.AddSum(M("20"), M("100"));
    tax.AddSum(M("10"), M("5"));
    tax.AddSum(M("20"), M("1"));
    ASSERT_EQ(tax.Count(), 2);
    EXPECT_EQ(tax[0].Rate, M("20"));
    EXPECT_EQ(tax[0].Sum, M("101"));
    EXPECT_EQ(tax.Items(1).Rate, M("10"));
    EXPECT_EQ(tax.Items(1).Sum, M("5"));
    tax.Clear();
    EXPECT_EQ(tax.Count(), 0);
}

class CompareSumsTest : public KkmBaseTest {
protected:
    void SetUp() override
    {
        // The base SetUp comes first because it installs the message-box hook these tests answer
        // through.
        KkmBaseTest::SetUp();
        TLogger::Reset();
        TLogger::SetProgramName(QStringLiteral("KelPos"));
        TLogger::SetConfig({}, {});
        // A fixed clock makes the time stamp in each log line predictable.
        TLogger::SetClock([] { return QDateTime(QDate(2024, 5, 10), QTime(12, 0, 0)); });
        // The old log folder is removed before Init, so the file holds only what this test writes
        // and can be compared as a whole.
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/KEL")).removeRecursively();
        TLogger::Init(3, false);
        pos.incomeSum = M("1000.50");
        pos.cacheSum = M("2600");
        // The register starts out equal to the sale module, so a test changes only the sum it is
        // about.
        k.income = pos.incomeSum;
        k.cache = pos.cacheSum;
    }
    QString log() const
    {
        QFile f(TLogger::GetLogFile());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Not the global register, so the base TearDown leaves it alone; as a member of the derived
    // class it is destroyed before the sale module.
    TKkmSums k;
};

const QString kIncomeText = QStringLiteral(
    "Обнаружено расхождение в сумме выручки за кассовую смену.\r\nККМ:         1000,00\r\nБД:         1000,50");
const QString kCashText = QStringLiteral(
    "Обнаружено расхождение по сумме наличных в кассе.\r\nККМ:        -2600,00\r\nБД:         2600,00");

TEST_F(CompareSumsTest, EqualSumsPassSilently)
{
    EXPECT_NO_THROW(k.CompareSmenSums(true));
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_FALSE(log().contains(QStringLiteral("расхождение")));
}

TEST_F(CompareSumsTest, YesGoesOnToTheCash)
{
    k.income = M("1000");
    // Only the sign differs from the sale module's 2600, so a comparison of magnitudes would miss
    // it. Yes to the revenue question does not skip the cash check.
    k.cache = M("-2600");
    answers = {QMessageBox::Yes, QMessageBox::Yes};
    EXPECT_NO_THROW(k.CompareSmenSums(true));
    EXPECT_EQ(asked, (QStringList{kIncomeText + QStringLiteral("\r\nПродолжить?"), kCashText + QStringLiteral("\r\nПродолжить?")}));
    // The log gets the statement with both sums but not the question added for the cashier.
    EXPECT_TRUE(log().contains(QStringLiteral("10.05.2024 12:00:00 ") + kIncomeText)) << log().toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("10.05.2024 12:00:00 ") + kCashText));
}

TEST_F(CompareSumsTest, NoAbortsSilentlyOrRaisesTheMessage)
{
    k.income = M("1000");
    answers = {QMessageBox::No};
    // With the argument true, No ends the operation with EAbort, the silent exception; the
    // difference has been logged by then.
    EXPECT_THROW(k.CompareSmenSums(true), EAbort);
    EXPECT_EQ(asked.size(), 1);
    EXPECT_TRUE(log().contains(kIncomeText));

    asked.clear();
    // The revenue is made equal again so that only the cash differs in the second half.
    k.income = pos.incomeSum;
    k.cache = M("-2600");
    answers = {QMessageBox::No};
    try {
        k.CompareSmenSums(false);
        // EAbort has a handler of its own ahead of the general one, to tell a silent abort from an
        // error with a message.
        ADD_FAILURE() << "No went on";
    } catch (const EAbort&) {
        ADD_FAILURE() << "silent abort without DoAbort";
    } catch (const Exception& e) {
        // With the argument false, the exception carries only the first sentence, without the two
        // sums shown in the question.
        EXPECT_EQ(e.message(), QStringLiteral("Обнаружено расхождение по сумме наличных в кассе."));
    }
    EXPECT_EQ(asked, QStringList{kCashText + QStringLiteral("\r\nПродолжить?")});
}

TEST_F(CompareSumsTest, WarningLogLogsThenAsks)
{
    answers = {QMessageBox::Yes, QMessageBox::No};
    EXPECT_TRUE(k.WarningLog(QStringLiteral("Смена не закрыта."), QStringLiteral("Закрыть?")));
    EXPECT_FALSE(k.WarningLog(QStringLiteral("Бумага кончается."), QStringLiteral("Печатать?")));
    EXPECT_EQ(asked, (QStringList{QStringLiteral("Смена не закрыта.\r\nЗакрыть?"), QStringLiteral("Бумага кончается.\r\nПечатать?")}));
    // The whole file is compared: each warning is written once whatever the answer was, and the
    // questions are left out.
    EXPECT_EQ(log(), QStringLiteral("10.05.2024 12:00:00 Смена не закрыта.\r\n10.05.2024 12:00:00 Бумага кончается.\r\n"));
}

TEST(BillTotalTest, SignAndRevenueOfEachBillType)
{
    struct Case { int type; int znak; bool inItog; };
    // The sign says which way the cash moves, and the flag whether the type counts as revenue. The
    // two are independent: type 43 adds cash but no revenue.
    const Case cases[] = {{40, 1, true}, {41, -1, true}, {42, -1, true}, {43, 1, false}, {44, -1, false},
                          {45, 0, false}, {46, 0, false}, {47, 1, true}, {48, -1, true}};
    for (const Case& c : cases) {
        const TBillTotal t(c.type);
        EXPECT_EQ(t.Znak(), c.znak) << c.type;
        EXPECT_EQ(t.InItog(), c.inItog) << c.type;
    }
    TFakeSaleModule pos;
    pos.AddBill(btSale, M("500"), M("300"), M("100"));
    pos.AddBill(btReturn, M("50"), M("50"), {});
    pos.AddBill(btPutSum, M("1000"), M("1000"), {});
    // The sale gives 500 - 100 = 400 and the return takes off 50, leaving 350; the cash-in is not
    // revenue. Cash is 300 - 50 + 1000 = 1250.
    EXPECT_EQ(pos.IncomeSum(), M("350"));
    EXPECT_EQ(pos.CacheSum(), M("1250"));
    EXPECT_EQ(pos.GetBillTotal(btSale).Count, 1);
    EXPECT_EQ(pos.GetBillTotal(btSale).Avans, M("100"));
}

class BillHelperTest : public SaleDbFixture {};

TEST_F(BillHelperTest, DepartmentDecidesVatAndTaxSystem)
{
    struct Case { int dep; bool payNds; int taxSystem; };
    // Department 99 gets no VAT and tax system 0, the answer when a department has no facts to
    // give.
    const Case cases[] = {{11, true, taxNDS}, {12, false, taxUSN}, {99, false, 0}};
    auto bill = NewBillTable();
    for (const Case& c : cases) {
        bill->EmptyTable();
        AppendBill(*bill, {.DepID = c.dep});
        // The record passed in is a temporary that is gone after this statement, so the helper
        // must not depend on a reference to it.
        const TBillHelper h(TBill(bill.get()));
        EXPECT_EQ(h.GetPayNDS(), c.payNds) << c.dep;
        EXPECT_EQ(h.GetTaxSystem(), c.taxSystem) << c.dep;
    }
}

} // namespace
