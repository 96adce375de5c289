// The driver frame on a small scripted device: text output (widths, styles, two columns with the
// amount kept whole), the split of a row whose price misses its sum, error texts and results,
// the paper wait, the clock check with an injected clock, the shift close around the Z report,
// and the questions asked at creation; plus the bill-type names and the sale module's branch id.
#include "BillTables.h"
#include "CliOrderTables.h"
#include "FakeSaleModule.h"
#include "FreshLog.h"
#include "Printers.h"
#include "clock/Clock.h"
#include "fiscal/FiscalDriver.h"
#include "foundation/KelConst.h"
#include "foundation/Logger.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/logon/ParamDM.h"

#include <gtest/gtest.h>

using namespace kel;
using namespace kel::pos;
using namespace kel::pos::test;

namespace {

// A device the test scripts: paper answers, a clock running at an offset from the computer's,
// the result of setting it, error code and text, and a log of what the frame asked of it.
class TTestDriver : public TKkmDriver {
public:
    // Sets the two line widths the frame reads: the plain one and the bold one, which is half of
    // it. A width of 32 gives 16 bold characters, and 20 gives 10.
    explicit TTestDriver(int width = 32) : TKkmDriver(nullptr)
    {
        FRLen = width;
        FRBLen = width / 2;
    }

    bool HasDevice() const override { return device; }
    int DeviceErrorCode() const override { return code; }
    QString DeviceErrorDescription() const override { return description; }
    bool IsNoLentaError() const override { return code == kNoPaperCode; }
    void SendLine(const QString& Line, TPrintStyles Style) override
    {
        lines << Line;
        styles << Style;
    }
    // Each call is logged, then answered from the paper list. An empty list means paper is
    // present, and the last entry is never taken out, so it answers from then on: {false, false,
    // true} reports no paper twice and then paper for good, while {false} means no paper until the
    // test changes the list.
    bool PaperPresent() override
    {
        calls << QStringLiteral("paper");
        if (paper.isEmpty())
            return true;
        return paper.size() == 1 ? paper.front() : paper.takeFirst();
    }
    // The register's time is computed from the computer's clock at each call, so it moves along
    // when a test advances that clock. An invalid QDateTime stands for a clock that could not be
    // read.
    QDateTime ReadKkmDateTime() override
    {
        ++clockReads;
        if (unreadableClock)
            return QDateTime();
        return kel::Now().addMSecs(offsetMs);
    }
    // The value is recorded even when the write is set to fail, so the written list counts
    // attempts. Success clears the offset, and the next read then agrees with the computer.
    // Failure turns the result into the device's error code with the sign dropped: a writeResult
    // of -1 gives code 1, and the message reads "Ошибка ККМ 1".
    int WriteKkmDateTime(const QDateTime& Value) override
    {
        written << Value;
        if (writeResult == 0)
            offsetMs = 0;
        else
            code = -writeResult;
        return writeResult;
    }
    bool IsSmenOpen() override { return smenOpen; }
    void ReadKkmState() override { calls << QStringLiteral("read"); }
    bool unreadableClock = false;
    void ForceCancelCheck() override { calls << QStringLiteral("cancel"); }
    void BeforeZReport() override { calls << QStringLiteral("login"); }
    // The call is logged before the throw, so a failed Z report still leaves "z" in the log,
    // followed by the entry of ZReportFailed.
    void PrintZReport() override
    {
        calls << QStringLiteral("z");
        if (zFails)
            throw EKkmError(QStringLiteral("Ошибка ККМ 7: нет связи"));
    }
    // Logs the text of the error it is handed and returns the outcome the test chose; what follows
    // from that outcome is decided by the frame, which is what the shift close tests check.
    TZReportOutcome ZReportFailed(Exception& E) override
    {
        calls << QStringLiteral("zfailed ") + E.message();
        return zOutcome;
    }
    Money ShiftSum() override { return shiftSum; }
    // Text is filled whatever the result, so a test can show that the frame warns by the returned
    // flag and not by the presence of a text.
    bool CheckOFDStatus(QString& Text) override
    {
        Text = ofdText;
        return ofdOk;
    }

    using TKkmDriver::AskConnectRetry;
    using TKkmDriver::BeforePrint;
    using TKkmDriver::CheckCashierINN;
    using TKkmDriver::CheckDateTimeAtCreate;
    using TKkmDriver::CheckKkmDateTime;
    using TKkmDriver::CheckResult;
    using TKkmDriver::CreationGuard;
    using TKkmDriver::ErrMessage;
    using TKkmDriver::FLastDateCheck;
    using TKkmDriver::NoLentaNotice;
    using TKkmDriver::PrintCliOrderLines;
    using TKkmDriver::PrintLine;
    using TKkmDriver::PrintReklama;
    using TKkmDriver::PrintSep;
    using TKkmDriver::PrintText;
    using TKkmDriver::PrintTwoLine;
    using TKkmDriver::PrintWidth;
    using TKkmDriver::WarnOFDStatus;
    using TKkmDriver::WarnSmenOpen24;

    // A device code equal to this makes IsNoLentaError true, and CheckResult then throws
    // EKkmNoLenta in place of a plain EKkmError.
    static constexpr int kNoPaperCode = 44;
    // When false, ErrMessage ignores code and description and says that the driver is not loaded.
    bool device = true;
    int code = 0;
    QString description;
    QList<bool> paper;
    qint64 offsetMs = 0;
    // Zero means the clock was set; a failure is given as a negative number, since
    // WriteKkmDateTime negates it into the error code.
    int writeResult = 0;
    int clockReads = 0;
    QList<QDateTime> written;
    bool smenOpen = false;
    bool zFails = false;
    TZReportOutcome zOutcome = zrRaiseFatal;
    Money shiftSum;
    bool ofdOk = true;
    QString ofdText;
    QStringList lines;
    QList<TPrintStyles> styles;
    QStringList calls;
};

// One question as the hook received it. The fields stand in the order of the hook's arguments
// because the fixture fills them from a braced list.
struct TAsked {
    QMessageBox::Icon icon;
    QString text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
};

// Puts recording hooks around each test: questions, beeps and shown errors land in lists the test
// reads afterwards. Answers are taken from a queue, and with the queue empty the hook returns
// NoButton, so a test whose outcome depends on the reply must queue it before the call.
class FiscalDriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetMessageBoxHook([this](QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons,
                                 QMessageBox::StandardButton def) {
            asked.push_back({icon, text, buttons, def});
            if (answers.isEmpty())
                return QMessageBox::NoButton;
            return answers.takeFirst();
        });
        // Just the frequency is kept, which is enough to tell an error beep from a warning one.
        SetBeepHandler([this](int frequency, int) { beeps << frequency; });
        // An exception_ptr gives no access to its object, so it is thrown again to read the
        // message. Something not derived from std::exception would pass this handler and leave the
        // hook.
        SetKkmExceptionDisplay([this](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& ex) {
                shown << ExceptionMessage(ex);
            }
        });
        // The name is quoted in the question and the error about a cashier without an INN, so
        // those expected texts depend on it.
        glUserName = QStringLiteral("Иванова Анна");
    }
    // The hooks capture the fixture and must be gone before it is destroyed. The logger and its
    // clock are put back here too, since some tests fix them; the clock behind kel::Now is not, so
    // a test that calls SetClock restores it itself.
    void TearDown() override
    {
        SetMessageBoxHook({});
        SetBeepHandler({});
        SetKkmExceptionDisplay({});
        TLogger::Reset();
        TLogger::SetClock({});
    }

    // Tests steer the driver's checks through this object's fields, such as isAdmin, incomeSum and
    // userInn, without passing it to the driver.
    TFakeSaleModule pos;
    QList<TAsked> asked;
    QList<QMessageBox::StandardButton> answers;
    QList<int> beeps;
    QStringList shown;
};

// ---- text output

TEST(FiscalText, FormatLineFollowsTheStyles)
{
    // Centring starts at width / 2 - length / 2 in whole numbers, so an odd remainder falls on
    // either side: "abc" in 8 starts at 4 - 1 = 3, "abcd" in 9 at 4 - 2 = 2. Right alignment wins
    // over centring. An empty text becomes one space when unaligned, but is padded to the full
    // width when aligned right. Text that is too long loses its end, aligned or not.
    struct Case {
        const char* text;
        TPrintStyles style;
        int width;
        const char* expected;
    } cases[] = {
        {"Итого", {}, 10, "Итого"},
        {"итого", {psUpper}, 10, "ИТОГО"},
        {"", {}, 10, " "},
        {"", {psRight}, 4, "    "},
        {"Цены указаны с учетом", {}, 10, "Цены указа"},
        {"Цены указаны с учетом", {psRight}, 10, "Цены указа"},
        {"abc", {psRight}, 8, "     abc"},
        {"abc", {psCenter}, 8, "   abc  "},
        {"abcd", {psCenter}, 9, "  abcd   "},
        {"abc", {psCenter, psRight}, 8, "     abc"},
        {"чек", {psUpper, psCenter}, 7, "  ЧЕК  "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TKkmDriver::FormatLine(QString::fromUtf8(c.text), c.style, c.width), QString::fromUtf8(c.expected))
            << c.text << " / " << c.width;
}

// The right part is never cut. When both parts fit, spaces fill the gap, and an exact fit leaves
// none: "ИТОГО" and "=100.00" make 5 + 7 = 12. When they do not fit, the name is cut to leave one
// space before the amount: in 20 columns an amount of 8 leaves 20 - 8 - 1 = 11 letters. An amount
// as wide as the line drops the name altogether.
TEST(FiscalText, TwoColumnsKeepTheAmountWhole)
{
    struct Case {
        const char* left;
        const char* right;
        int width;
        const char* expected;
    } cases[] = {
        {"Скидка:", "=10.00", 20, "Скидка:       =10.00"},
        {"ИТОГО", "=100.00", 12, "ИТОГО=100.00"},
        // Longer than the line: the name gives way, the amount stays whole.
        {"Анальгин табл. 500мг №20", "=1234.50", 20, "Анальгин та =1234.50"},
        {"ИТОГО БЕЗ СКИДКИ", "=100000.00", 16, "ИТОГО =100000.00"},
        {"ИТОГО", "=1234567890.00", 14, "=1234567890.00"},
        {"X", "=1234567890.00", 15, "X=1234567890.00"},
    };
    for (const Case& c : cases) {
        const QString line = TKkmDriver::TwoColumns(QString::fromUtf8(c.left), QString::fromUtf8(c.right), c.width);
        EXPECT_EQ(line, QString::fromUtf8(c.expected)) << c.left;
        // Checked apart from the full text, because a receipt line that loses a digit of its
        // amount would show a wrong sum.
        EXPECT_TRUE(line.endsWith(QString::fromUtf8(c.right)));
    }
}

TEST_F(FiscalDriverTest, TwoColumnLineLongerThanTheWidthPrintsTheWholeAmount)
{
    TTestDriver d(20);
    d.PrintTwoLine(QStringLiteral("Анальгин табл. 500мг №20 упаковка"), TKkmBase::Sum2Str(M("1234.5"), QStringLiteral("="), 2));
    // A bold line has 20 / 2 = 10 columns; the amount takes 8 and the space 1, so one letter of
    // the name is left.
    d.PrintTwoLine(QStringLiteral("ИТОГО К ОПЛАТЕ"), QStringLiteral("=1234.50"), {psBold});
    ASSERT_EQ(d.lines.size(), 2);
    EXPECT_EQ(d.lines[0], QStringLiteral("Анальгин та =1234.50"));
    EXPECT_EQ(d.lines[0].length(), 20);
    EXPECT_TRUE(d.lines[0].endsWith(QStringLiteral("=1234.50")));
    EXPECT_EQ(d.lines[1], QStringLiteral("И =1234.50"));   // bold: half the width
    EXPECT_EQ(d.styles[1], TPrintStyles({psBold}));
}

// Bold halves the width and psWrap doubles it, while alignment and psInBill leave it alone.
// PrintLine cuts at that width and does not continue on a second line: 70 letters become 64 with
// psWrap, and 20 become 16 in bold.
TEST_F(FiscalDriverTest, WidthsOfTheStyles)
{
    TTestDriver d(32);
    EXPECT_EQ(d.PrintWidth({}), 32);
    EXPECT_EQ(d.PrintWidth({psBold}), 16);
    EXPECT_EQ(d.PrintWidth({psWrap}), 64);
    EXPECT_EQ(d.PrintWidth({psRight, psInBill}), 32);
    d.PrintLine(QString(70, u'a'), {psWrap});
    d.PrintLine(QString(20, u'b'), {psBold});
    EXPECT_EQ(d.lines, QStringList({QString(64, u'a'), QString(16, u'b')}));
}

TEST_F(FiscalDriverTest, PrintTextWrapsAtTheLineWidthAndTrimsTheRight)
{
    TTestDriver d(20);
    // A text that is empty or all spaces prints nothing, unlike an empty line given to FormatLine,
    // which becomes a space.
    d.PrintText(QStringLiteral("   "));
    d.PrintText(QString());
    EXPECT_TRUE(d.lines.isEmpty());

    // Breaks fall between words. "Цены указаны с" is 14 long, and adding " учетом" would make 21,
    // one more than the line holds, so the word moves down.
    d.PrintText(QStringLiteral("Цены указаны с учетом предоставленной скидки"));
    EXPECT_EQ(d.lines, QStringList({QStringLiteral("Цены указаны с"), QStringLiteral("учетом"),
                                    QStringLiteral("предоставленной"), QStringLiteral("скидки")}));
    for (const TPrintStyles& s : d.styles)
        EXPECT_TRUE(s.IsEmpty());

    d.lines.clear();
    // The spaces before the line break are trimmed, and a carriage return with a line feed counts
    // as a single break, with no empty line between the two.
    d.PrintText(QStringLiteral("Аптека №1  \r\nул. Ленина, 1"));
    EXPECT_EQ(d.lines, QStringList({QStringLiteral("Аптека №1"), QStringLiteral("ул. Ленина, 1")}));
}

TEST_F(FiscalDriverTest, SeparatorAndAdvertisingLines)
{
    TTestDriver d(12);
    d.PrintSep();
    d.PrintReklama();   // none yet
    d.SetReklamaText(QStringLiteral("Спасибо!"));
    d.PrintReklama();
    EXPECT_EQ(d.lines, QStringList({QString(12, u'-'), QString(12, u'*'), QStringLiteral("Спасибо!"),
                                    QString(12, u'*'), QStringLiteral(" ")}));
    // Starts at 1 to pass over the separator; the four advertising lines, the closing blank one
    // included, must carry psInBill.
    for (int i = 1; i < d.styles.size(); ++i)
        EXPECT_EQ(d.styles[i], TPrintStyles({psInBill}));
}

// The client pre-order in the frame's layout and in one with its own item column, no advance
// receipt line, "ПРЕДОПЛАТА" and bold totals.
TEST_F(FiscalDriverTest, ClientPreOrderLayouts)
{
    TCliOrderTables preorder;
    // Taken from the field itself, so the expected line follows whatever display format the table
    // gives to dates.
    const QString time = preorder.order.FBN(u"CREATE_TIME")->DisplayText();
    const auto two = [](const char* left, const char* right, int width) {
        return TKkmDriver::TwoColumns(QString::fromUtf8(left), QString::fromUtf8(right), width);
    };
    // Differs from the default in four places: the advance receipt line is dropped, the item
    // column is built by a function, the totals are bold and the prepayment has its own caption.
    TCliOrderLayout own;
    own.AvansLine = false;
    // Receives the quantity and the unit price and returns the left column alone, here "1250.50
    // *2"; the row sum on the right still comes from the frame.
    own.ItemLeft = [](int Qtty, Money Price) { return TKkmDriver::Sum2Str(Price, QString(), 2) + QStringLiteral(" *") + QString::number(Qtty); };
    own.TotalStyle = {psBold};
    own.PresumCaption = QStringLiteral("ПРЕДОПЛАТА");
    struct Case {
        const char* name;
        TCliOrderLayout layout;
        QStringList lines;
    };
    const QString sep(42, u'-');
    // Both layouts must reach the same figures: 2 × 1250.50 = 2501.00, less the 100.00 paid ahead,
    // is 2401.00. Dropping the advance receipt line changes nothing in the deduction. The second
    // layout's totals are 21 wide because bold halves the 42 columns.
    const Case cases[] = {
        {"frame's", {},
         {QStringLiteral("ПРЕДЗАКАЗ 512"), time, QStringLiteral("Петров Пётр Петрович"), QStringLiteral("+79007654321"),
          QStringLiteral("      Чек внесения аванса 7000000001      "), sep, QStringLiteral("Позвонить после поступления"), sep,
          QStringLiteral("Линзы контактные однодневные -2,5 №30"), two("2 X 1250.50", "=2501.00", 42), sep,
          two("ИТОГО ", "=2501.00", 42), two("АВАНС", "=100.00", 42), two("К ОПЛАТЕ", "=2401.00", 42), sep,
          QStringLiteral("Заказ хранится 3 дня"), sep}},
        {"own", own,
         {QStringLiteral("ПРЕДЗАКАЗ 512"), time, QStringLiteral("Петров Пётр Петрович"), QStringLiteral("+79007654321"), sep,
          QStringLiteral("Позвонить после поступления"), sep, QStringLiteral("Линзы контактные однодневные -2,5 №30"),
          two("1250.50 *2", "=2501.00", 42), sep, two("ИТОГО ", "=2501.00", 21), two("ПРЕДОПЛАТА", "=100.00", 21),
          two("К ОПЛАТЕ", "=2401.00", 21), sep, QStringLiteral("Заказ хранится 3 дня"), sep}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTestDriver d(42);
        d.SetCliBillText(QStringLiteral("Заказ хранится 3 дня"));
        d.PrintCliOrderLines(&preorder.order, &preorder.items, c.layout);
        EXPECT_EQ(d.lines, c.lines);
        // The three totals are followed by a separator, the closing text and another separator, so
        // they start six lines from the end. Counting from the end works for both layouts, whose
        // heads differ by the advance receipt line: 17 lines give index 11, 16 give 10.
        const int totals = int(d.lines.size()) - 6;
        for (int i = totals; i < totals + 3; ++i) {
            // The comparison of the lines above does not stop the test when it fails, so the index
            // may be out of range here; value() then returns a default style where at() or []
            // would assert.
            EXPECT_EQ(d.styles.value(i), c.layout.TotalStyle) << i;
        }
    }
}

TEST(FiscalText, FloatTextWritesTheDecimalCommaAndSum2StrThePoint)
{
    EXPECT_EQ(TKkmDriver::FloatText(M("100")), QStringLiteral("100,00"));
    EXPECT_EQ(TKkmDriver::FloatText(M("0.005")), QStringLiteral("0,01"));
    EXPECT_EQ(TKkmDriver::FloatText(M("-12.345")), QStringLiteral("-12,35"));
    EXPECT_EQ(QStringLiteral("%1 на сумму %2 руб.").arg(QStringLiteral("Аванс"), TKkmDriver::FloatText(M("1500.5"))),
              QStringLiteral("Аванс на сумму 1500,50 руб."));
    EXPECT_EQ(TKkmBase::Sum2Str(M("1500.5"), QStringLiteral("="), 2), QStringLiteral("=1500.50"));
}

// Sums that arrive as doubles carry binary error: 0.29 * 3 is not exactly 0.87. Rounding to the
// money unit, a ten-thousandth, removes it, so that later comparisons with exact Money values
// hold.
TEST(FiscalText, RoublesReadBackAreRoundedToTheMoneyUnit)
{
    EXPECT_EQ(TKkmDriver::RoublesToMoney(100.1), M("100.1"));
    EXPECT_EQ(TKkmDriver::RoublesToMoney(0.29 * 3), M("0.87"));
    EXPECT_EQ(TKkmDriver::RoublesToMoney(-33.33), M("-33.33"));
    EXPECT_EQ(TKkmDriver::RoublesToMoney(1.00005), M("1.0001"));
}

// ---- NeedSplit

TEST(FiscalSplit, RowsWhosePriceMissesTheSum)
{
    // The missing kopecks are moved onto as many units as there are kopecks. 3 × 33.33 = 99.99
    // lacks one, so one unit goes at 33.34 and two stay at 33.33. 7 × 14.29 = 100.03 is three
    // over, so three units go at 14.28 and four stay. No split is made when the rounded product
    // already meets the sum: 0.333 × 30.03 = 9.99999 rounds to 10.00.
    struct Case {
        const char* name;
        const char *qtty, *dprice, *asum, *disc;
        bool split;
        // The first row takes its share of the discount by sum: 10 × 33.34 / 100 = 3.33, and the
        // second gets the remaining 6.67. The first share is capped at that row's own sum: for a
        // discount of 200 it would be 66.68, so it becomes 33.34 and the second row receives
        // 166.66.
        TItem first, second;
    } cases[] = {
        {"3 x 33.33 = 100.00 with a discount share", "3", "33.33", "100", "10", true,
         {M("1"), M("33.34"), M("33.34"), M("3.33")}, {M("2"), M("33.33"), M("66.66"), M("6.67")}},
        {"3 units at 10.00", "3", "3.33", "10", "0", true, {M("1"), M("3.34"), M("3.34"), M("0")},
         {M("2"), M("3.33"), M("6.66"), M("0")}},
        {"negative difference", "3", "33.34", "100.01", "0", true, {M("1"), M("33.33"), M("33.33"), M("0")},
         {M("2"), M("33.34"), M("66.68"), M("0")}},
        {"two kopecks off", "7", "14.29", "100", "7", true, {M("3"), M("14.28"), M("42.84"), M("3")},
         {M("4"), M("14.29"), M("57.16"), M("4")}},
        {"discount share capped at the first sum", "3", "33.33", "100", "200", true,
         {M("1"), M("33.34"), M("33.34"), M("33.34")}, {M("2"), M("33.33"), M("66.66"), M("166.66")}},
        {"exact", "2", "50", "100", "5", false, {}, {}},
        {"under a kopeck", "0.333", "30.03", "10", "0", false, {}, {}},
        {"fractional packs, product rounds to the sum", "0.5", "20.01", "10.005", "0", false, {}, {}},
        {"nothing sold", "0", "0", "0", "0", false, {}, {}},
    };
    for (const Case& c : cases) {
        // Filled with a value no case produces, so a call that returns false but still writes to
        // its outputs is noticed.
        TItem first{M("9"), M("9"), M("9"), M("9")}, second = first;
        const TItem untouched = first;
        const bool split = TKkmDriver::NeedSplit(M(c.qtty), M(c.dprice), M(c.asum), M(c.disc), first, second);
        EXPECT_EQ(split, c.split) << c.name;
        if (c.split) {
            EXPECT_EQ(first, c.first) << c.name << ": first " << first.Qtty.toString().toStdString() << " x "
                                      << first.Price.toString().toStdString() << " = "
                                      << first.Sum.toString().toStdString() << " disc "
                                      << first.DiscSum.toString().toStdString();
            EXPECT_EQ(second, c.second) << c.name << ": second " << second.Qtty.toString().toStdString() << " x "
                                        << second.Price.toString().toStdString() << " = "
                                        << second.Sum.toString().toStdString() << " disc "
                                        << second.DiscSum.toString().toStdString();
            // Both parts must add up to the bill row exactly. A kopeck lost here would make the
            // receipt total differ from the bill.
            EXPECT_EQ(first.Sum + second.Sum, M(c.asum)) << c.name;
            EXPECT_EQ(first.DiscSum + second.DiscSum, M(c.disc)) << c.name;
        } else {
            EXPECT_EQ(first, untouched) << c.name;
            EXPECT_EQ(second, untouched) << c.name;
        }
    }
}

TEST(FiscalSplit, TheRowProductIsRoundedOnce)
{
    // 0.165 × 0.03 = 0.00495: rounded once it is 0.00; through four decimals it would be 0.01.
    EXPECT_EQ(MulDivRoundHUP(M("0.165"), M("0.03"), M("1"), 2), M("0"));
    // The sign must not change the outcome: -0.00495 is nearer to zero as well.
    EXPECT_EQ(MulDivRoundHUP(M("-0.165"), M("0.03"), M("1"), 2), M("0"));
    // 0.167 × 0.03 = 0.00501 has just passed half a kopeck and goes up, which brackets the limit
    // from the other side.
    EXPECT_EQ(MulDivRoundHUP(M("0.167"), M("0.03"), M("1"), 2), M("0.01"));
    // This is the calculation behind the discount share of a split row: 3.334 goes down to 3.33,
    // and the next line's 3.335 is a half and goes up.
    EXPECT_EQ(MulDivRoundHUP(M("10"), M("33.34"), M("100"), 2), M("3.33"));
    EXPECT_EQ(MulDivRoundHUP(M("10"), M("33.35"), M("100"), 2), M("3.34"));
    EXPECT_EQ(DivRoundHUP(M("100"), M("3"), 2), M("33.33"));
    // Halves move away from zero for negative values too, hence -0.01 and not 0.
    EXPECT_EQ(DivRoundHUP(M("-0.005"), M("1"), 2), M("-0.01"));
}

TEST_F(FiscalDriverTest, SplitReadsTheBillRow)
{
    auto items = NewItemsTable();
    // The split has to use the sum after the discount: 100 over 3 units gives the price 33.33. The
    // row's own Price and RSum, 36.67 and 110, are there to differ from it, so reading the wrong
    // fields would change the expected parts.
    AppendItem(*items, {.FloatQtty = M("3"), .Qtty = 3, .Divisor = 1, .Price = M("36.67"), .RSum = M("110"),
                        .ASum = M("100"), .DiscSum = M("10")});
    TBillItem item(items.get());
    item.First();
    TItem first, second;
    ASSERT_TRUE(TKkmDriver::NeedSplit(item, first, second));
    EXPECT_EQ(first, (TItem{M("1"), M("33.34"), M("33.34"), M("3.33")}));
    EXPECT_EQ(second, (TItem{M("2"), M("33.33"), M("66.66"), M("6.67")}));
}

// ---- errors

TEST_F(FiscalDriverTest, ErrorTextsAndResults)
{
    TTestDriver d;
    d.code = -3822;
    d.description = QStringLiteral("Смена превысила 24 часа");
    EXPECT_EQ(d.ErrMessage(), QStringLiteral("Ошибка ККМ -3822: Смена превысила 24 часа"));
    EXPECT_EQ(d.ErrMessage(QStringLiteral("cancelReceipt")),
              QStringLiteral("Ошибка ККМ [cancelReceipt] -3822: Смена превысила 24 часа"));
    // Without a device there is no code to show, so the text has nothing between the space and the
    // colon, while the name of the operation is still printed.
    d.device = false;
    EXPECT_EQ(d.ErrMessage(), QStringLiteral("Ошибка ККМ : Драйвер ККМ не загружен"));
    EXPECT_EQ(d.ErrMessage(QStringLiteral("open")), QStringLiteral("Ошибка ККМ [open] : Драйвер ККМ не загружен"));
    d.device = true;

    EXPECT_NO_THROW(d.CheckResult(0));
    // A positive result is not an error: of the values tried here, just the negative ones throw.
    EXPECT_NO_THROW(d.CheckResult(5));
    try {
        d.CheckResult(-1, QStringLiteral("report"));
        FAIL() << "no error";
    } catch (const EKkmNoLenta&) {
        FAIL() << "not a paper error";
    } catch (const EKkmError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Ошибка ККМ [report] -3822: Смена превысила 24 часа"));
    }
    d.code = TTestDriver::kNoPaperCode;
    d.description = QStringLiteral("Нет бумаги");
    try {
        d.CheckResult(-1);
        FAIL() << "no error";
    } catch (const EKkmNoLenta& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Ошибка ККМ 44: Нет бумаги"));
    }
}

// ---- paper

TEST_F(FiscalDriverTest, PaperWait)
{
    TTestDriver d;
    d.BeforePrint(true);
    EXPECT_TRUE(asked.isEmpty());

    // Ok repeats the paper check. The answers no, no, yes cost two questions and three checks,
    // which with the single check above make four.
    d.paper = {false, false, true};
    answers = {QMessageBox::Ok, QMessageBox::Ok};
    d.BeforePrint(true);
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0].text, warnNoLenta);
    EXPECT_EQ(asked[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(d.calls.count(QStringLiteral("paper")), 4);

    // Cancel ends the wait with the refusal text, which is a different constant from the
    // question's.
    asked.clear();
    d.paper = {false};
    answers = {QMessageBox::Cancel};
    try {
        d.BeforePrint(true);
        FAIL() << "no error";
    } catch (const EKkmNoLenta& e) {
        EXPECT_EQ(e.message(), errNoLenta);
    }
    EXPECT_EQ(asked.size(), 1);

    asked.clear();
    // With false the frame does not ask but throws at once. The paper list still holds its one
    // false from the step above, so the device is out of paper here too.
    EXPECT_THROW(d.BeforePrint(false), EKkmNoLenta);
    EXPECT_TRUE(asked.isEmpty());
}

// ---- clock

struct ClockCase {
    const char* name;
    QTime start;
    // How far the register runs ahead of the computer, in minutes. Zero is replaced by 30 seconds
    // in the test body.
    qint64 offsetMin;
    bool smenOpen;
    bool admin;
    // Queued whether or not a question is due, so the question count, not the queue, shows that
    // the driver stayed silent.
    QMessageBox::StandardButton answer;
    const char* error;     // empty: passes
    int writes;
    bool question;
    bool remembered;       // the check counts as passed (FLastDateCheck set)
};

// Inherits the fixture, so each case gets fresh hooks, lists and sale module.
class ClockCheckTest : public FiscalDriverTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(ClockCheckTest, Thresholds)
{
    const ClockCase& c = GetParam();
    // The clock stands still during the case, which lets the message texts, with both times in
    // them, be compared exactly.
    ScopedManualClock clock(QDateTime(QDate(2024, 3, 1), c.start));
    TTestDriver d;
    // The first case needs a difference that is under a minute but not zero, so an offset of 0
    // becomes 30 seconds.
    d.offsetMs = c.offsetMin * 60'000 + (c.offsetMin == 0 ? 30'000 : 0);
    d.smenOpen = c.smenOpen;
    pos.isAdmin = c.admin;
    answers = {c.answer};
    if (*c.error) {
        try {
            d.CheckKkmDateTime();
            FAIL() << c.name << ": no refusal";
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.error)) << c.name;
        }
    } else {
        EXPECT_NO_THROW(d.CheckKkmDateTime()) << c.name;
    }
    EXPECT_EQ(d.written.size(), c.writes) << c.name;
    EXPECT_EQ(asked.size(), c.question ? 1 : 0) << c.name;
    if (c.question) {
        EXPECT_TRUE(asked[0].text.endsWith(QStringLiteral("Скорректировать время ККМ?")));
        EXPECT_EQ(asked[0].buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(beeps, QList<int>({glBeepErrFreq}));
    }
    // A difference the check merely lets pass is not remembered; it is remembered when the clocks
    // agree or were corrected.
    EXPECT_EQ(d.FLastDateCheck.isValid(), c.remembered) << c.name;
}

// The pair of times for a register 30 minutes ahead at 10:00. The log test that uses it relies on
// the default start of ScopedManualClock being that same moment.
const QString P30 = QStringLiteral("Компьютер: 01.03.2024 10:00.\r\nККМ: 01.03.2024 10:30.\r\n");

// Up to ten minutes the register is corrected without a question, but an open shift or a different
// date leaves it as it is: 23:58 plus 5 minutes is already the next day. Between ten minutes and
// an hour the correction needs a closed shift, an administrator and a Yes. Beyond an hour, or on
// another date as with 23:50 plus 30 minutes, the check refuses without asking, even for an
// administrator.
INSTANTIATE_TEST_SUITE_P(
    Clock, ClockCheckTest,
    ::testing::Values(
        ClockCase{"under one minute", QTime(10, 0), 0, true, false, QMessageBox::NoButton, "", 0, false, true},
        ClockCase{"five minutes, shift closed", QTime(10, 0), 5, false, false, QMessageBox::NoButton, "", 1, false, true},
        ClockCase{"five minutes, shift open", QTime(10, 0), 5, true, true, QMessageBox::NoButton, "", 0, false, false},
        ClockCase{"five minutes into another day", QTime(23, 58), 5, false, true, QMessageBox::NoButton, "", 0, false,
                  false},
        ClockCase{"thirty minutes, admin says Yes", QTime(10, 0), 30, false, true, QMessageBox::Yes, "", 1, true, true},
        ClockCase{"thirty minutes, admin says No", QTime(10, 0), 30, false, true, QMessageBox::No,
                  "Отказ от коррекции времени ККМ", 0, true, false},
        ClockCase{"thirty minutes, not admin", QTime(10, 0), 30, false, false, QMessageBox::Yes,
                  "Системная время компьютера и ККМ различаются более чем на 10 минут.\r\n"
                  "Компьютер: 01.03.2024 10:00.\r\nККМ: 01.03.2024 10:30.\r\n"
                  "Для корректировки времени ККМ необходимы полномочия администратора.",
                  0, false, false},
        ClockCase{"thirty minutes, shift open", QTime(10, 0), 30, true, true, QMessageBox::Yes,
                  "Системная время компьютера и ККМ различаются более чем на 10 минут.\r\n"
                  "Компьютер: 01.03.2024 10:00.\r\nККМ: 01.03.2024 10:30.\r\n"
                  "Для корректировки времени ККМ необходимо закрыть кассовую смену.",
                  0, false, false},
        ClockCase{"over one hour", QTime(10, 0), 61, false, true, QMessageBox::Yes,
                  "Системное время компьютера и ККМ различаются более чем на 1 час.\r\n"
                  "Компьютер: 01.03.2024 10:00.\r\nККМ: 01.03.2024 11:01.\r\n",
                  0, false, false},
        ClockCase{"another day", QTime(23, 50), 30, false, true, QMessageBox::Yes,
                  "Системная дата компьютера отличается от даты ККМ.\r\n"
                  "Компьютер: 01.03.2024 23:50.\r\nККМ: 02.03.2024 00:20.\r\n",
                  0, false, false}),
    [](const ::testing::TestParamInfo<ClockCase>& info) {
        // GoogleTest accepts letters, digits and underscores in these names, so other characters
        // become underscores. Case names must remain different after that. The cast is needed
        // because isalnum is undefined for a negative char.
        std::string name;
        for (const char* p = info.param.name; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// A passed check is reused until ten minutes have gone by or the date changes. From 23:45 the call
// at 23:54 does not touch the register, the one at 23:56 does and restarts the period, and the one
// at 00:01 reads again although five minutes have passed.
TEST_F(FiscalDriverTest, ClockCheckIsCachedForTenMinutesOfTheSameDay)
{
    ManualClock clock(QDateTime(QDate(2024, 3, 1), QTime(23, 45)));
    SetClock(&clock);
    TTestDriver d;
    d.CheckKkmDateTime();
    EXPECT_EQ(d.clockReads, 1);
    clock.advance(9 * 60'000);
    d.CheckKkmDateTime();
    EXPECT_EQ(d.clockReads, 1);
    clock.advance(2 * 60'000);   // eleven minutes after the check
    d.CheckKkmDateTime();
    EXPECT_EQ(d.clockReads, 2);
    clock.advance(5 * 60'000);   // five minutes later, but the next day
    d.CheckKkmDateTime();
    EXPECT_EQ(d.clockReads, 3);
    // The global clock points at a local object, so it has to be reset before the function
    // returns.
    SetClock(nullptr);
}

// An invalid time is treated as the zero date 30.12.1899. It therefore fails the comparison of
// dates, and the check neither passes nor offers a correction.
TEST_F(FiscalDriverTest, UnreadableRegisterClockIsRefusedNotTakenAsCorrect)
{
    ScopedManualClock clock(QDateTime(QDate(2024, 3, 1), QTime(10, 0)));
    TTestDriver d;
    d.unreadableClock = true;
    try {
        d.CheckKkmDateTime();
        FAIL() << "no refusal";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Системная дата компьютера отличается от даты ККМ.\r\n"
                                              "Компьютер: 01.03.2024 10:00.\r\nККМ: 30.12.1899 00:00.\r\n"));
    }
    EXPECT_FALSE(d.FLastDateCheck.isValid());
    EXPECT_TRUE(d.written.isEmpty());
}

TEST_F(FiscalDriverTest, ClockWithTheShiftOpenIsCheckedAgainEveryTime)
{
    ScopedManualClock clock;
    TTestDriver d;
    d.offsetMs = 5 * 60'000;
    d.smenOpen = true;
    // Five minutes with the shift open is tolerated but not remembered, so the second call reads
    // the register again.
    d.CheckKkmDateTime();
    d.CheckKkmDateTime();
    EXPECT_EQ(d.clockReads, 2);
    EXPECT_TRUE(d.written.isEmpty());
}

TEST_F(FiscalDriverTest, FailedSilentCorrectionIsOnlyLogged)
{
    ScopedManualClock clock;
    // The logger has its own clock beside the one behind kel::Now, and both are fixed here.
    TLogger::SetClock([] { return QDateTime(QDate(2024, 3, 1), QTime(10, 0)); });
    StartFreshLog();
    TTestDriver d;
    d.offsetMs = 5 * 60'000;
    d.writeResult = -1;
    d.description = QStringLiteral("Неверная дата/время");
    EXPECT_NO_THROW(d.CheckKkmDateTime());
    // The failed attempt is not counted as a passed check, so the next call examines the clock
    // again.
    EXPECT_FALSE(d.FLastDateCheck.isValid());
    EXPECT_TRUE(FreshLogText().contains(QStringLiteral("Ошибка коррекция вермени KKM <10 мин : Ошибка ККМ 1: Неверная дата/время")))
        << FreshLogText().toStdString();
}

TEST_F(FiscalDriverTest, CorrectionAfterTheQuestionIsLoggedAndFailsLoudly)
{
    ScopedManualClock clock;
    TLogger::SetClock([] { return QDateTime(QDate(2024, 3, 1), QTime(10, 0)); });
    StartFreshLog();
    TTestDriver d;
    d.offsetMs = 30 * 60'000;
    answers = {QMessageBox::Yes};
    d.CheckKkmDateTime();
    // The computer's time is what gets written. Equality holds because the manual clock has not
    // moved since the call.
    EXPECT_EQ(d.written, QList<QDateTime>({kel::Now()}));
    EXPECT_TRUE(FreshLogText().contains(P30)) << FreshLogText().toStdString();
    EXPECT_TRUE(FreshLogText().contains(QStringLiteral("Время ККМ скорректировано")));

    // After a Yes the user is waiting for a result, so here the failed write reaches the caller as
    // an EKkmError, unlike the silent correction, which is just logged.
    TTestDriver failing;
    failing.offsetMs = 30 * 60'000;
    failing.writeResult = -1;
    failing.description = QStringLiteral("Неверная дата/время");
    answers = {QMessageBox::Yes};
    try {
        failing.CheckKkmDateTime();
        FAIL() << "no error";
    } catch (const EKkmError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Ошибка ККМ 1: Неверная дата/время"));
    }
    EXPECT_FALSE(failing.FLastDateCheck.isValid());
}

// The question can stay on screen for any length of time, so the dates have to be compared again
// after the answer. At 23:40 the register shows 23:55 and the question is allowed; by the answer
// it is 23:50 against 00:05, and writing the time would move the register back over midnight.
TEST_F(FiscalDriverTest, DayChangedWhileAskingRefusesTheCorrection)
{
    ManualClock clock(QDateTime(QDate(2024, 3, 1), QTime(23, 40)));
    SetClock(&clock);
    TTestDriver d;
    d.offsetMs = 15 * 60'000;   // the register shows 23:55
    // Replaces the fixture's hook, so nothing is added to asked in this test; TearDown removes
    // this hook as well.
    SetMessageBoxHook([&](QMessageBox::Icon, const QString&, QMessageBox::StandardButtons, QMessageBox::StandardButton) {
        clock.advance(10 * 60'000);   // the cashier answers at 23:50; the register is past midnight
        return QMessageBox::Yes;
    });
    try {
        d.CheckKkmDateTime();
        FAIL() << "no refusal";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Коррекция времни ККМ невозможна. Дата компьютера отличается от даты ККМ."));
    }
    EXPECT_TRUE(d.written.isEmpty());
    SetClock(nullptr);
}

// ---- shift close

TEST_F(FiscalDriverTest, CloseSmenRunsTheZReportBetweenTheChecks)
{
    TTestDriver d;
    d.shiftSum = M("1234.5");
    // Starts from a value other than the expected one, which shows that CloseSmen assigns the
    // shift sum and does not add to it.
    Money sum = M("1");
    d.CloseSmen(sum);
    EXPECT_EQ(sum, M("1234.5"));
    // The order matters: an unfinished receipt is cancelled before the state is read, paper is
    // checked again just before the report, the login comes directly ahead of it, and the state is
    // read once more because the report has changed it.
    EXPECT_EQ(d.calls, QStringList({"paper", "cancel", "read", "paper", "login", "z", "read"}));
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(FiscalDriverTest, TerminateSmenSkipsTheComparisonAndLogs)
{
    TLogger::SetClock([] { return QDateTime(QDate(2024, 3, 1), QTime(10, 0)); });
    StartFreshLog();
    TTestDriver d;
    pos.incomeSum = M("5");   // differs from nothing: no comparison is made
    d.TerminateSmen();
    // The same sequence as CloseSmen without the first state read, which belongs to the comparison
    // skipped here.
    EXPECT_EQ(d.calls, QStringList({"paper", "cancel", "paper", "login", "z", "read"}));
    EXPECT_TRUE(FreshLogText().contains(QStringLiteral("Аварийное завершение кассовой смены ККМ ...")));
    EXPECT_TRUE(FreshLogText().contains(QStringLiteral("Аварийное завершение кассовой смены ККМ произведено")));
}

// The driver's ZReportFailed decides between three endings: zrRaiseFatal marks the error as fatal
// and rethrows it, zrRaise rethrows it unmarked, and zrClosed drops it because the shift did get
// closed.
TEST_F(FiscalDriverTest, FailedZReportIsFatalUnlessTheDriverFindsTheShiftClosed)
{
    TTestDriver d;
    d.zFails = true;
    try {
        d.TerminateSmen();
        FAIL() << "no error";
    } catch (const EKkmError& e) {
        EXPECT_TRUE(e.markedFatal());
        EXPECT_TRUE(IsFatalException(e));
    }
    // Nothing follows the failure handler: when the error is raised, the closing state read is not
    // made.
    EXPECT_EQ(d.calls.last(), QStringLiteral("zfailed Ошибка ККМ 7: нет связи"));

    d.calls.clear();
    d.zOutcome = TKkmDriver::zrRaise;
    try {
        d.TerminateSmen();
        FAIL() << "no error";
    } catch (const EKkmError& e) {
        EXPECT_FALSE(e.markedFatal());
    }

    d.calls.clear();
    d.zOutcome = TKkmDriver::zrClosed;
    EXPECT_NO_THROW(d.TerminateSmen());
    // With zrClosed the flow continues as after a successful report, up to the final state read.
    EXPECT_EQ(d.calls.last(), QStringLiteral("read"));
}

TEST_F(FiscalDriverTest, CloseSmenStopsSilentlyWhenTheCashierRefusesADifference)
{
    // The base reads the register's sums from the sale module; a register differing from it
    // is made by a driver of its own sums.
    class TSums : public TTestDriver {
    public:
        Money GetIncomeSum() override { return M("1"); }
    } d;
    answers = {QMessageBox::No};
    // CloseSmen takes its sum by non-const reference, so the dereferenced pointer supplies an
    // object to bind to. EAbort is the exception for a stop the user has chosen.
    EXPECT_THROW(d.CloseSmen(*std::make_unique<Money>()), EAbort);
    // The refusal must come before the report, because a printed Z report cannot be taken back.
    EXPECT_EQ(d.calls.count(QStringLiteral("z")), 0);
}

// ---- creation

TEST_F(FiscalDriverTest, CreationGuardMarksEveryFailureFatal)
{
    try {
        // An error of the driver's own family keeps its type and is marked fatal.
        TTestDriver::CreationGuard([] { throw EKkmError(QStringLiteral("Ошибка ККМ -1: нет связи")); });
        FAIL();
    } catch (const EKkmError& e) {
        EXPECT_TRUE(e.markedFatal());
    }
    try {
        // A foreign exception has no such mark, so it is replaced by an EFatal with the same text.
        TTestDriver::CreationGuard([] { throw std::runtime_error("bad settings"); });
        FAIL();
    } catch (const EFatal& e) {
        EXPECT_EQ(e.message(), QStringLiteral("bad settings"));
    }
    EXPECT_NO_THROW(TTestDriver::CreationGuard([] {}));
}

TEST_F(FiscalDriverTest, ConnectionQuestion)
{
    // One answer for each of the two calls: Retry returns normally and leaves the new attempt to
    // the caller, Cancel throws.
    answers = {QMessageBox::Retry, QMessageBox::Cancel};
    EXPECT_NO_THROW(TTestDriver::AskConnectRetry(QStringLiteral("Ошибка ККМ -1: Нет связи"), true));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].text,
              QStringLiteral("Ошибка ККМ -1: Нет связи\n\rВозможно ККМ выключена либо не подключена к компьютеру. "
                             "Убедитесь, что у ККМ горит индикатор \"Питание\" и она подключена к компьютеру. "
                             "Если это не так - включите ККМ, дождитесь непреравного света зеленого индикатора, и "
                             "нажмите \"Повтор\". Для выхода из программы нажмите \"Отмена\"."));
    EXPECT_EQ(asked[0].buttons, QMessageBox::Retry | QMessageBox::Cancel);
    EXPECT_EQ(asked[0].defaultButton, QMessageBox::Retry);
    EXPECT_EQ(asked[0].icon, QMessageBox::Warning);
    try {
        // The flag picks the wording of the question; with false it ends at the word for Cancel.
        // The thrown EFatal carries the device error alone, without the advice.
        TTestDriver::AskConnectRetry(QStringLiteral("Ошибка ККМ -1: Нет связи"), false);
        FAIL();
    } catch (const EFatal& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Ошибка ККМ -1: Нет связи"));
    }
    EXPECT_TRUE(asked[1].text.endsWith(QStringLiteral("нажмите \"Отмена\"")));
}

TEST_F(FiscalDriverTest, CashierWithoutINNIsAskedWithNoAsDefault)
{
    EXPECT_EQ(TTestDriver::CheckCashierINN(), QStringLiteral("770123456789"));
    EXPECT_TRUE(asked.isEmpty());

    // Without an INN the cashier chooses: No throws with the same sentence minus its question, Yes
    // lets work go on and returns an empty string.
    pos.userInn.clear();
    answers = {QMessageBox::No, QMessageBox::Yes};
    try {
        TTestDriver::CheckCashierINN();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("У кассира \"Иванова Анна\" не указан ИНН."));
    }
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].text, QStringLiteral("У кассира \"Иванова Анна\" не указан ИНН. Продолжить работу?"));
    EXPECT_EQ(asked[0].defaultButton, QMessageBox::No);
    EXPECT_EQ(asked[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(beeps, QList<int>({glBeepWarnFreq}));
    EXPECT_EQ(TTestDriver::CheckCashierINN(), QString());
}

TEST_F(FiscalDriverTest, NoticesAtCreation)
{
    // Pins the time of day, so the two-hour offset set further down stays on the same date and
    // brings the message about the hour, not the one about the date.
    ScopedManualClock clock;
    TTestDriver d;
    d.ofdOk = false;
    d.ofdText = QStringLiteral("Количество неотправленных в ОФД документов 3.");
    d.WarnOFDStatus();
    // The text is still set from before, so a second question would show that the flag was
    // ignored. The count of three below covers this.
    d.ofdOk = true;
    d.WarnOFDStatus();
    TTestDriver::WarnSmenOpen24();
    TTestDriver::NoLentaNotice();
    ASSERT_EQ(asked.size(), 3);
    EXPECT_EQ(asked[0].text, d.ofdText);
    EXPECT_EQ(asked[0].buttons, QMessageBox::Ok);
    EXPECT_EQ(asked[1].text, errSmenOpen24);
    EXPECT_EQ(asked[2].text, warnNoLenta);
    EXPECT_EQ(asked[2].buttons, QMessageBox::Ok);
    EXPECT_EQ(asked[2].icon, QMessageBox::Critical);
    // Three notices give two beeps, both at the warning frequency.
    EXPECT_EQ(beeps, QList<int>({glBeepWarnFreq, glBeepWarnFreq}));

    // A clock refusal at creation is only shown.
    d.offsetMs = 2 * 3600'000;
    // The two-hour difference makes the clock check refuse. Here the refusal goes to the exception
    // display and the call returns, so the register can still be created.
    EXPECT_NO_THROW(d.CheckDateTimeAtCreate());
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Системное время компьютера и ККМ различаются более чем на 1 час.")));
}

// ---- services the drivers use

TEST(FiscalServices, BillTypeNames)
{
    // Listed in the order of the type constants, which the loop walks from btSale to btAvansBack;
    // a new type in that range needs a name here, or the index runs past the array.
    const char* names[] = {"Продажа", "Аннулирование", "Возврат", "Внесение", "Выплата", "Открытие смены кассира",
                           "Закрытие смены кассира", "Внесение аванса", "Возврат аванса"};
    for (int t = btSale; t <= btAvansBack; ++t)
        EXPECT_EQ(BillTypeName(t), QString::fromUtf8(names[t - btSale]));
    // The numbers directly below and above the range give an empty name, not a neighbour's.
    EXPECT_EQ(BillTypeName(39), QString());
    EXPECT_EQ(BillTypeName(49), QString());
}

TEST(FiscalServices, BranchIDOrTheUserError)
{
    // This test has no fixture, so it makes its own sale module. The default id is the one that
    // the day test of the ATOL driver 10 expects after "sid" in tag 1086.
    TFakeSaleModule pos;
    EXPECT_EQ(pos.CheckBranchID(), QStringLiteral("00000000000123"));
    pos.branchId.clear();
    try {
        pos.CheckBranchID();
        FAIL();
    } catch (const EUserError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("В карточке аптечного узла не указан параметр \"Маркировка.ИД места деятельности\""));
    }
}

} // namespace
