// The simulated ATOL 8.x register: connection and password, modes, status, receipts of both
// editions, cash, reports, registers, tables, tags, text and tape, clock, planted faults and a
// process killed after a call; the state file outlives the control that wrote it.
#include "TestEnv.h"
#include "clock/Clock.h"
#include "fiscal/sim/atol8/FprnM45Sim.h"

#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

using namespace kel;
using namespace kel::pos;
using namespace kel::pos::atol8sim;

namespace {

// Gives each test its own state file, named after the test, with 41 shifts already closed and one
// connected E816 control. Controls and helpers meet in that file: sim() edits it or plants a fault
// in it, state() loads it, and the control sees such a change at its next call.
class Atol8Sim : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path = kel::test::TestEnv::tempDir() + QStringLiteral("/atol8sim-%1.json").arg(QString::fromLatin1(info->name()));
        QFile::remove(path);
        TSimState st;
        st.Session = 41;
        st.Save(path);
        // The transcript is static and so shared by all controls of the process. Lines left by an
        // earlier test would break the tests that compare it whole.
        TFprnM45Sim::Transcript().clear();
        fr = make(TFprnM45Edition::E816);
    }

    // Returns an enabled control with the password a fresh state accepts. Two controls made here
    // work on one register, since both get the same path.
    std::unique_ptr<TFprnM45Sim> make(TFprnM45Edition edition)
    {
        auto c = std::make_unique<TFprnM45Sim>(nullptr, edition, path);
        c->Password = QStringLiteral("30");
        c->DeviceEnabled = true;
        return c;
    }
    TSimFile sim() const { return TSimFile(path); }
    // A snapshot: calls made later do not show in it, so a test loads the state again after
    // acting.
    TSimState state() const { return TSimState::Load(path); }

    // A receipt of that type opened in mode 1.
    void open(TFprnM45Sim& c, int type)
    {
        // Mode is the input of NewDocument, which enters that mode. An ASSERT in this helper
        // leaves only the helper, so a failed opening is reported but the test goes on.
        c.Mode = 1;
        ASSERT_EQ(c.NewDocument(), 0);
        c.CheckType = type;
        c.CheckMode = 1;
        ASSERT_EQ(c.OpenCheck(), 0);
    }
    // Registers one row by the calls of the control's edition and returns the code unchecked, so
    // that tests can also expect a refusal. On E812 the CheckType left on the control picks
    // Registration for 1 and Return for any other type; on E816 EndItem serves all types and needs
    // ItemType and PaymentMode as well.
    int row(TFprnM45Sim& c, const QString& name, double price, double qty, double sum, int tax = 1)
    {
        c.Name = name;
        c.Price = price;
        c.Quantity = qty;
        c.Summ = sum;
        c.Department = 0;
        c.TaxTypeNumber = tax;
        c.TextWrap = 2;
        if (c.Edition() == TFprnM45Edition::E812)
            return c.CheckType == 1 ? c.Registration() : c.Return();
        c.ItemType = 1;
        c.PaymentMode = 4;
        return c.EndItem();
    }
    // In these tests typeClose 0 is cash, 1 a card and 2 an advance, while 3 is refused. Several
    // payments may be made on one receipt before CloseCheck.
    int pay(TFprnM45Sim& c, double sum, int typeClose)
    {
        c.Summ = sum;
        c.TypeClose = typeClose;
        return c.Payment();
    }
    // The answer lands in ordinary properties such as DocNumber, Summ or Count, chosen by the
    // register number, so read them before another call overwrites them.
    int reg(TFprnM45Sim& c, int number)
    {
        c.RegisterNumber = number;
        return c.GetRegister();
    }

    // Time stands still at noon unless a test advances it, which lets dates be compared exactly.
    // Being declared before fr, the clock is destroyed after the control.
    kel::ScopedManualClock clock{QDateTime(QDate(2024, 3, 5), QTime(12, 0))};
    QString path;
    std::unique_ptr<TFprnM45Sim> fr;
};

TEST_F(Atol8Sim, ConnectionOffOrLostAnswersMinusOne)
{
    fr->DeviceEnabled = false;
    EXPECT_EQ(fr->GetStatus(), -1);
    EXPECT_EQ(fr->ResultCode, -1);
    EXPECT_EQ(fr->ResultDescription, QStringLiteral("Нет связи"));
    fr->DeviceEnabled = true;
    EXPECT_EQ(fr->GetStatus(), 0);
    EXPECT_EQ(fr->ResultCode, 0);

    // The control stays enabled throughout: power is looked up in the file at each call, so the
    // link comes back without reconnecting.
    sim().Edit([](TSimState& s) { s.PowerOn = false; });
    EXPECT_EQ(fr->GetStatus(), -1);
    sim().Edit([](TSimState& s) { s.PowerOn = true; });

    // The last two numbers are calls to let pass and calls to spoil: with 1 and 2 the answers run
    // 0, -1, -1, 0.
    sim().Plant("GetStatus", TSimFault::Error, 1, 2);
    EXPECT_EQ(fr->GetStatus(), 0);
    EXPECT_EQ(fr->GetStatus(), -1);
    EXPECT_EQ(fr->GetStatus(), -1);
    EXPECT_EQ(fr->GetStatus(), 0);
}

TEST_F(Atol8Sim, PasswordGuardsEveryModeButIdleAndIsNeverWritten)
{
    fr->Password = QStringLiteral("31");
    // Idle mode 0 is left out here and entered below with the same wrong password, which must
    // succeed.
    for (int mode : {1, 2, 3, 4}) {
        fr->Mode = mode;
        EXPECT_EQ(fr->SetMode(), seBadPassword) << mode;
        EXPECT_EQ(fr->ResultDescription, QStringLiteral("Неверный пароль"));
    }
    fr->Mode = 1;
    EXPECT_EQ(fr->NewDocument(), seBadPassword);
    fr->Mode = 0;
    EXPECT_EQ(fr->SetMode(), 0);
    // Now the register changes instead of the control: once both passwords agree, mode 4 opens.
    sim().Edit([](TSimState& s) { s.Password = QStringLiteral("31"); });
    fr->Mode = 4;
    EXPECT_EQ(fr->SetMode(), 0);
    fr->GetCurrentMode();
    EXPECT_EQ(fr->Mode, 4);
    // The search is for bare digits, so any number or result code that happened to contain them
    // would fail this check too.
    for (const QString& line : TFprnM45Sim::Transcript())
        EXPECT_FALSE(line.contains(QStringLiteral("31")) || line.contains(QStringLiteral("Password"))) << line.toStdString();
}

TEST_F(Atol8Sim, ModesSwitchResetAndRefuseLeavingAnOpenReceipt)
{
    fr->Mode = 5;
    EXPECT_EQ(fr->SetMode(), seBadParam);
    fr->Mode = 2;
    ASSERT_EQ(fr->SetMode(), 0);
    // Mode is the input of SetMode and the output of GetCurrentMode. It is zeroed first so that
    // the 2 can only come from the register.
    fr->Mode = 0;
    fr->GetCurrentMode();
    EXPECT_EQ(fr->Mode, 2);
    EXPECT_EQ(fr->AdvancedMode, 0);

    // A busy register still answers 0; the state shows only in AdvancedMode, which reads 2 for the
    // two planted calls and 0 at the third.
    sim().Plant("GetStatus", TSimFault::Busy, 0, 2);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(fr->GetStatus(), 0);
        EXPECT_EQ(fr->AdvancedMode, 2);
    }
    fr->GetStatus();
    EXPECT_EQ(fr->AdvancedMode, 0);

    ASSERT_EQ(fr->ResetMode(), 0);
    fr->GetCurrentMode();
    EXPECT_EQ(fr->Mode, 0);

    open(*fr, 1);
    fr->Mode = 2;
    // An open receipt pins the mode: both ways out are refused, and GetStatus then puts 1 back
    // over the 2 that was asked for.
    EXPECT_EQ(fr->SetMode(), seReceiptOpen);
    EXPECT_EQ(fr->ResetMode(), seReceiptOpen);
    fr->GetStatus();
    EXPECT_EQ(fr->Mode, 1);
    EXPECT_EQ(fr->CheckState, 1);
}

TEST_F(Atol8Sim, StatusAndMetricsDescribeTheRegister)
{
    // The register's clock runs 90 seconds behind the test clock, so 12:00:00 reads as 11:58:30.
    sim().Edit([](TSimState& s) { s.ClockOffsetMs = -90 * 1000; });
    ASSERT_EQ(fr->GetStatus(), 0);
    EXPECT_EQ(QDateTime(QDate(fr->Year, fr->Month, fr->Day), QTime(fr->Hour, fr->Minute, fr->Second)),
              QDateTime(QDate(2024, 3, 5), QTime(11, 58, 30)));
    EXPECT_FALSE(fr->SessionOpened);
    EXPECT_EQ(fr->Session, 41);
    // This is the number the next receipt will take; it moves to 2 once a receipt is closed.
    EXPECT_EQ(fr->CheckNumber, 1);
    EXPECT_FALSE(fr->OutOfPaper);
    EXPECT_TRUE(fr->Is54FZ);
    EXPECT_EQ(fr->CharLineLength, 42);
    ASSERT_EQ(fr->GetDeviceMetrics(), 0);
    // UModel is the device that is connected, Model the one the control is set to. They agree here
    // and part below, when ControlModel becomes 14.
    EXPECT_EQ(fr->UModel, 57);
    EXPECT_EQ(fr->UDescription, QStringLiteral("АТОЛ 30Ф"));
    EXPECT_EQ(fr->Model, 57);
    EXPECT_EQ(fr->SerialNumber, QStringLiteral("00106107"));

    // A control set to another model reads no serial number until set to the connected one.
    sim().Edit([](TSimState& s) { s.ControlModel = 14; s.Online = false; });
    ASSERT_EQ(fr->GetDeviceMetrics(), 0);
    EXPECT_EQ(fr->Model, 14);
    EXPECT_EQ(fr->UModel, 57);
    EXPECT_TRUE(fr->SerialNumber.isEmpty());
    EXPECT_FALSE(fr->Is54FZ);
    // The new setting travels with the next call: GetStatus logs it as Model=57, stores it in the
    // file and can read the serial number again.
    fr->Model = fr->UModel;
    ASSERT_EQ(fr->GetStatus(), 0);
    EXPECT_EQ(fr->SerialNumber, QStringLiteral("00106107"));
    EXPECT_EQ(state().ControlModel, 57);
    EXPECT_EQ(TFprnM45Sim::Transcript().last(), QStringLiteral("GetStatus Model=57"));
}

// Rows of 3.34 and 6.66 make 10.00. Paying 5 by card and 10 in cash hands over 15, so the change
// is 5 and the drawer keeps 10 - 5 = 5.
TEST_F(Atol8Sim, SaleWithChangeIsJournalledAndCounted)
{
    fr->AttrNumber = 1021;
    fr->AttrValue = QStringLiteral("Иванова Анна");
    ASSERT_EQ(fr->WriteAttribute(), 0);   // before the receipt: kept for it
    open(*fr, 1);
    EXPECT_TRUE(state().SessionOpened);
    EXPECT_EQ(state().Session, 41);   // closed shifts
    ASSERT_EQ(reg(*fr, 19), 0);
    // Register 19 is read with the receipt already open. Closing is what advances it, so the
    // receipt is journalled as before + 1 and the register shows the same number afterwards.
    const int before = fr->DocNumber;
    fr->AttrNumber = 1008;
    fr->AttrValue = QStringLiteral("+79001234567");
    ASSERT_EQ(fr->WriteAttribute(), 0);
    ASSERT_EQ(fr->BeginItem(), 0);
    ASSERT_EQ(row(*fr, QStringLiteral("Бинт"), 3.34, 1, 3.34, 3), 0);
    // Three packs for 10.00 have no exact price per pack: 3 x 3.33 is 9.99. One pack therefore
    // goes at 3.34 and two at 3.33.
    ASSERT_EQ(row(*fr, QStringLiteral("Бинт"), 3.33, 2, 6.66, 3), 0);   // the split's second part
    ASSERT_EQ(pay(*fr, 5, 1), 0);
    ASSERT_EQ(pay(*fr, 10, 0), 0);
    ASSERT_EQ(fr->CloseCheck(), 0);

    const TSimState s = state();
    ASSERT_EQ(s.Journal.size(), 1u);
    const TSimDocument& d = s.Journal.back();
    EXPECT_EQ(d.Kind, QStringLiteral("receipt"));
    EXPECT_EQ(d.CheckType, 1);
    // A document carries the number of the shift it belongs to, one more than the 41 closed shifts
    // the state counts.
    EXPECT_EQ(d.Session, 42);
    EXPECT_EQ(d.CheckNumber, 1);
    EXPECT_EQ(d.DocNumber, before + 1);
    EXPECT_EQ(d.Total, Money::parse(u"10.00"));
    EXPECT_EQ(d.Change, Money::parse(u"5.00"));
    EXPECT_EQ(d.Payments.value(1), Money::parse(u"5"));
    EXPECT_EQ(d.Attributes.value("1021"), QStringLiteral("Иванова Анна"));
    EXPECT_EQ(d.Attributes.value("1008"), QStringLiteral("+79001234567"));
    ASSERT_EQ(d.ValuesOf("EndItem").size(), 2u);
    // Journalled parameters are kept as text, so they are compared as strings and not as numbers.
    EXPECT_EQ(d.ValuesOf("EndItem")[1]->Params.value("Quantity"), QStringLiteral("2"));
    EXPECT_EQ(d.ValuesOf("EndItem")[1]->Params.value("Total"), QStringLiteral("6.66"));
    EXPECT_EQ(d.FiscalNumber, s.FiscalNumber);
    EXPECT_EQ(d.FiscalSign.size(), 10);
    EXPECT_EQ(s.CheckNumber, 2);
    EXPECT_EQ(s.Cash, Money::parse(u"5"));   // 10 handed over, 5 back

    ASSERT_EQ(reg(*fr, 19), 0);
    EXPECT_EQ(fr->DocNumber, before + 1);
    // Register 11 gives the receipt's total of 10, not the 15 handed over. GetSumm then overwrites
    // the same Summ with the 5 left in the drawer.
    ASSERT_EQ(reg(*fr, 11), 0);
    EXPECT_DOUBLE_EQ(fr->Summ, 10.0);
    ASSERT_EQ(fr->GetSumm(), 0);
    EXPECT_DOUBLE_EQ(fr->Summ, 5.0);
    // DocNumber now holds the fiscal number and no longer the count read from register 19. Seconds
    // are left out of the time comparison, which works because the clock stands on a whole minute.
    ASSERT_EQ(reg(*fr, 51), 0);
    EXPECT_EQ(fr->DocNumber, d.FiscalNumber);
    EXPECT_EQ(fr->FiscalSign, d.FiscalSign);
    EXPECT_EQ(QDateTime(QDate(fr->Year, fr->Month, fr->Day), QTime(fr->Hour, fr->Minute)), kel::Now());
    ASSERT_EQ(reg(*fr, 44), 0);
    EXPECT_EQ(fr->Count, 1);
    ASSERT_EQ(reg(*fr, 45), 0);
    EXPECT_EQ(fr->Day, 5);
    EXPECT_EQ(fr->Hour, 12);
    ASSERT_EQ(reg(*fr, 47), 0);
    EXPECT_EQ(fr->SerialNumber, QStringLiteral("9960440301234567"));
    ASSERT_EQ(reg(*fr, 54), 0);
    EXPECT_EQ(fr->ROMVersion, QStringLiteral("3.0.2"));
    EXPECT_EQ(reg(*fr, 99), seBadParam);
}

TEST_F(Atol8Sim, OfdErrorRegisterReadsTheIndexAsked)
{
    sim().Edit([](TSimState& s) { s.OfdErrors = {0, 7, 3}; });
    const int expected[] = {0, 7, 3};
    for (int i = 1; i <= 3; ++i) {
        fr->RegisterNumber = 43;
        // OFDLastError carries the index in and the error out, so it must be set again before each
        // read. Indexes start at 1: 1 gives 0, 2 gives 7, 3 gives 3, and 4 is past the end.
        fr->OFDLastError = i;
        ASSERT_EQ(fr->GetRegister(), 0);
        EXPECT_EQ(fr->OFDLastError, expected[i - 1]) << i;
    }
    fr->OFDLastError = 4;
    EXPECT_EQ(fr->GetRegister(), seBadParam);
    // A refused call is logged with an arrow and its code; a successful one has no such ending.
    EXPECT_EQ(TFprnM45Sim::Transcript().last(), QStringLiteral("GetRegister RegisterNumber=43 OFDLastError=4 -> -3801"));
    // A classic register has no fiscal storage registers.
    sim().Edit([](TSimState& s) { s.Online = false; });
    for (int r : {43, 44, 45, 47, 51})
        EXPECT_EQ(reg(*fr, r), seBadParam) << r;
    EXPECT_EQ(reg(*fr, 19), 0);
}

TEST_F(Atol8Sim, ReceiptErrorsChangeNothing)
{
    struct Case {
        const char* Name;
        double Price, Quantity, Summ;
        int Tax;
        int Code;
    };
    // Each case spoils one value of an otherwise good row, so the code can be traced to that
    // value. Bad quantities and tax classes answer seBadParam, bad money answers seBadSum.
    const Case cases[] = {
        {"negative quantity", 10, -1, 10, 1, seBadParam},
        {"zero quantity", 10, 0, 10, 1, seBadParam},
        {"negative price", -10, 1, 10, 1, seBadSum},
        {"negative sum", 10, 1, -10, 1, seBadSum},
        {"tax class 0", 10, 1, 10, 0, seBadParam},
        {"tax class 7", 10, 1, 10, 7, seBadParam},
    };
    // All cases run on the same open receipt. The cancelled document below has a total of 10,
    // which shows that none of the refused rows was added.
    open(*fr, 1);
    for (const Case& c : cases)
        EXPECT_EQ(row(*fr, QStringLiteral("x"), c.Price, c.Quantity, c.Summ, c.Tax), c.Code) << c.Name;
    ASSERT_EQ(row(*fr, QStringLiteral("x"), 10, 1, 10), 0);
    EXPECT_EQ(pay(*fr, 0, 0), seBadSum);
    EXPECT_EQ(pay(*fr, 5, 3), seBadParam);
    ASSERT_EQ(pay(*fr, 5, 0), 0);
    // The overpayment is accepted here and refused only at closing: the card's 20 exceeds the
    // total of 10, and change can be given from cash alone.
    ASSERT_EQ(pay(*fr, 20, 1), 0);
    EXPECT_EQ(fr->CloseCheck(), seBadSum);   // more by card than the receipt
    fr->TypeClose = 3;
    EXPECT_EQ(fr->CloseCheck(), seBadParam);
    fr->CheckType = 1;
    EXPECT_EQ(fr->OpenCheck(), seReceiptOpen);
    ASSERT_EQ(fr->CancelCheck(), 0);
    EXPECT_EQ(fr->CancelCheck(), seReceiptClosed);
    EXPECT_EQ(fr->CloseCheck(), seReceiptClosed);
    // A cancelled receipt still leaves its entry in the journal, but it adds nothing to revenue or
    // cash and does not use up its number.
    const TSimState s = state();
    ASSERT_EQ(s.Journal.size(), 1u);
    EXPECT_EQ(s.Journal[0].Kind, QStringLiteral("cancelled"));
    EXPECT_EQ(s.Journal[0].Total, Money::parse(u"10"));
    EXPECT_EQ(s.Revenue, Money());
    EXPECT_EQ(s.Cash, Money());
    EXPECT_EQ(s.CheckNumber, 1);

    fr->Mode = 2;
    // Leaving mode 1 works again because no receipt is open any more. In mode 2 a receipt is then
    // refused for the mode itself.
    ASSERT_EQ(fr->SetMode(), 0);
    fr->CheckType = 1;
    EXPECT_EQ(fr->OpenCheck(), seWrongMode);
}

TEST_F(Atol8Sim, ClassicEditionRefusesTheNewerMethods)
{
    // This control shares the state file with fr, so the edition belongs to the control and not to
    // the register.
    auto old = make(TFprnM45Edition::E812);
    EXPECT_EQ(old->Version, QStringLiteral("8.12.1.0"));
    // Called through member pointers before any mode is entered, so that the edition alone
    // accounts for the refusal.
    const std::pair<const char*, int (TFprnM45Sim::*)()> methods[] = {
        {"BeginItem", &TFprnM45Sim::BeginItem},
        {"EndItem", &TFprnM45Sim::EndItem},
        {"ReadAttribute", &TFprnM45Sim::ReadAttribute},
        {"BeginComplexAttribute", &TFprnM45Sim::BeginComplexAttribute},
        {"EndComplexAttribute", &TFprnM45Sim::EndComplexAttribute},
    };
    for (const auto& [name, method] : methods)
        EXPECT_EQ(((*old).*method)(), seNotSupported) << name;
    old->Mode = 1;
    ASSERT_EQ(old->NewDocument(), 0);
    // Type 7 is opened by the E816 control in the correction test; here the edition refuses it as
    // a bad parameter.
    for (int type : {7, 9}) {
        old->CheckType = type;
        EXPECT_EQ(old->OpenCheck(), seBadParam) << type;
    }
    old->CheckType = 2;
    ASSERT_EQ(old->OpenCheck(), 0);
    EXPECT_EQ(row(*old, QStringLiteral("x"), 10, 1, 10, 2), 0);
    EXPECT_EQ(old->Registration(), seBadParam);   // a sale row in a return receipt
    EXPECT_EQ(pay(*old, 10, 2), seBadParam);      // no payment from an advance
    // The 8.12 rows name a tax-table row, 0 for none.
    old->TaxTypeNumber = 7;
    EXPECT_EQ(old->Return(), seBadParam);
    old->TaxTypeNumber = 0;
    EXPECT_EQ(old->Return(), 0);
}

TEST_F(Atol8Sim, CorrectionWithCompositeTagAndAdvancePayment)
{
    open(*fr, 7);
    fr->AttrNumber = 1173;
    fr->AttrValue = QStringLiteral("0");
    ASSERT_EQ(fr->WriteAttribute(), 0);
    fr->AttrNumber = 1174;
    // AttrNumber at this call names the group. Tags written until EndComplexAttribute go under it,
    // as in 1174/1178, and are also joined into the value of 1174 itself. Groups do not nest, and
    // an end without a begin is refused.
    ASSERT_EQ(fr->BeginComplexAttribute(), 0);
    EXPECT_EQ(fr->BeginComplexAttribute(), seBadParam);
    const std::pair<int, const char*> parts[] = {{1177, "Неучтенная выручка"}, {1178, "1709596800"}, {1179, "б/н"}};
    for (const auto& [tag, value] : parts) {
        fr->AttrNumber = tag;
        fr->AttrValue = QString::fromUtf8(value);
        ASSERT_EQ(fr->WriteAttribute(), 0);
    }
    ASSERT_EQ(fr->EndComplexAttribute(), 0);
    EXPECT_EQ(fr->EndComplexAttribute(), seBadParam);
    fr->Summ = 150;
    fr->TaxTypeNumber = 4;
    fr->Quantity = -5;   // left from before: a correction takes only its sum
    ASSERT_EQ(fr->EndItem(), 0);
    ASSERT_EQ(pay(*fr, 150, 0), 0);
    ASSERT_EQ(fr->CloseCheck(), 0);
    TSimState s = state();
    const TSimDocument& c = s.Journal.back();
    EXPECT_EQ(c.CheckType, 7);
    EXPECT_EQ(c.Total, Money::parse(u"150"));
    EXPECT_EQ(c.Attributes.value("1173"), QStringLiteral("0"));
    EXPECT_EQ(c.Attributes.value("1174/1178"), QStringLiteral("1709596800"));
    EXPECT_EQ(c.Attributes.value("1174"), QStringLiteral("1177=Неучтенная выручка;1178=1709596800;1179=б/н"));
    // A correction moves cash but not revenue. The sale below does both, which is why the two
    // figures differ by the end.
    EXPECT_EQ(s.Cash, Money::parse(u"150"));
    EXPECT_EQ(s.Revenue, Money());
    // The receipt is closed by now, so the tag is read back from the finished document. Tag 1062
    // was not written by the test: the register supplies it.
    fr->AttrNumber = 1173;
    ASSERT_EQ(fr->ReadAttribute(), 0);
    EXPECT_EQ(fr->AttrValue, QStringLiteral("0"));
    fr->AttrNumber = 1062;
    ASSERT_EQ(fr->ReadAttribute(), 0);
    EXPECT_EQ(fr->AttrValue, QStringLiteral("1"));

    // A sale partly paid from an advance.
    open(*fr, 1);
    ASSERT_EQ(row(*fr, QStringLiteral("x"), 100, 1, 100), 0);
    ASSERT_EQ(pay(*fr, 60, 2), 0);
    // Of 100 only 60 is paid, so CloseCheck books the missing 40 under its own TypeClose, without
    // a Payment call.
    fr->TypeClose = 0;   // the rest, as the control closes a receipt paid short
    ASSERT_EQ(fr->CloseCheck(), 0);
    // Assigning s replaces the journal that c refers into, so c must not be used from here on.
    s = state();
    EXPECT_EQ(s.Journal.back().Payments.value(2), Money::parse(u"60"));
    EXPECT_EQ(s.Journal.back().Payments.value(0), Money::parse(u"40"));
    EXPECT_EQ(TFprnM45Sim::Transcript().last(), QStringLiteral("CloseCheck TypeClose=0"));
    // Only cash reaches the drawer: 150 from the correction and 40 from this sale make 190.
    // Revenue counts the whole sale, advance included.
    EXPECT_EQ(s.Cash, Money::parse(u"190"));
    EXPECT_EQ(s.Revenue, Money::parse(u"100"));
}

TEST_F(Atol8Sim, CashInAndOut)
{
    fr->Mode = 1;
    ASSERT_EQ(fr->NewDocument(), 0);
    fr->Summ = 1000;
    ASSERT_EQ(fr->CashIncome(), 0);
    EXPECT_TRUE(state().SessionOpened);
    // One hundredth more than the drawer holds is enough for a refusal. The 250 taken next leaves
    // 750.
    fr->Summ = 1000.01;
    EXPECT_EQ(fr->CashOutcome(), seNoCash);
    fr->Summ = 250;
    ASSERT_EQ(fr->CashOutcome(), 0);
    fr->Summ = 0;
    EXPECT_EQ(fr->CashIncome(), seBadSum);
    ASSERT_EQ(fr->OpenDrawer(), 0);
    const TSimState s = state();
    EXPECT_EQ(s.DrawerOpened, 1);
    EXPECT_EQ(s.Tape.back(), QStringLiteral("<drawer>"));
    EXPECT_EQ(s.Cash, Money::parse(u"750"));
    ASSERT_EQ(s.Journal.size(), 2u);
    EXPECT_EQ(s.Journal[0].Kind, QStringLiteral("cashIncome"));
    EXPECT_EQ(s.Journal[1].Kind, QStringLiteral("cashOutcome"));
    EXPECT_EQ(s.Journal[1].Total, Money::parse(u"250"));
    // The refused withdrawal stood between these two documents, yet their numbers are consecutive:
    // a refused call takes none.
    EXPECT_EQ(s.Journal[1].DocNumber, s.Journal[0].DocNumber + 1);
}

TEST_F(Atol8Sim, ReportsNeedTheirModesAndZClosesTheShift)
{
    open(*fr, 1);
    ASSERT_EQ(row(*fr, QStringLiteral("x"), 100, 1, 100), 0);
    ASSERT_EQ(pay(*fr, 100, 0), 0);
    ASSERT_EQ(fr->CloseCheck(), 0);
    // Report type 2 works in mode 2 and type 1 in mode 3; each is first tried in the wrong mode
    // with the receipt already closed.
    fr->ReportType = 2;
    EXPECT_EQ(fr->Report(), seWrongMode);
    fr->Mode = 2;
    ASSERT_EQ(fr->SetMode(), 0);
    ASSERT_EQ(fr->Report(), 0);
    fr->ReportType = 1;
    EXPECT_EQ(fr->Report(), seWrongMode);
    fr->Mode = 3;
    ASSERT_EQ(fr->SetMode(), 0);
    // No document is open, so the tag is kept for the next one, which is the report.
    fr->AttrNumber = 1021;
    fr->AttrValue = QStringLiteral("Иванова Анна");
    ASSERT_EQ(fr->WriteAttribute(), 0);
    ASSERT_EQ(fr->Report(), 0);
    // Type 1 closes the shift: 41 closed shifts become 42, revenue is cleared and receipts count
    // from 1 again. The 100 survives as the total of the journalled report.
    TSimState s = state();
    EXPECT_FALSE(s.SessionOpened);
    EXPECT_EQ(s.Session, 42);
    EXPECT_EQ(s.Revenue, Money());
    EXPECT_EQ(s.CheckNumber, 1);
    const TSimDocument& z = s.Journal.back();
    EXPECT_EQ(z.Kind, QStringLiteral("report"));
    EXPECT_EQ(z.ReportType, 1);
    EXPECT_EQ(z.Total, Money::parse(u"100"));
    EXPECT_EQ(z.Attributes.value("1021"), QStringLiteral("Иванова Анна"));
    EXPECT_GT(z.FiscalNumber, 0);
    // The type 2 report is journalled as well, directly before this one, and it left the shift
    // open.
    EXPECT_EQ(s.Journal[s.Journal.size() - 2].ReportType, 2);
    // An online register has no shift to close now; a classic one prints an empty Z.
    EXPECT_EQ(fr->Report(), seShiftClosed);
    sim().Edit([](TSimState& st) { st.Online = false; });
    EXPECT_EQ(fr->Report(), 0);
}

TEST_F(Atol8Sim, PaperOutRefusesPrintingAndShowsInStatus)
{
    sim().Edit([](TSimState& s) { s.PaperPresent = false; });
    ASSERT_EQ(fr->GetStatus(), 0);
    EXPECT_TRUE(fr->OutOfPaper);
    fr->Mode = 1;
    // Entering the mode succeeds without paper; the refusal comes with the first call that prints.
    ASSERT_EQ(fr->NewDocument(), 0);
    fr->CheckType = 1;
    EXPECT_EQ(fr->OpenCheck(), seNoPaper);
    EXPECT_EQ(fr->ResultDescription, QStringLiteral("Нет бумаги"));
    fr->Caption = QStringLiteral("x");
    EXPECT_EQ(fr->PrintString(), seNoPaper);
    EXPECT_EQ(fr->PrintFooter(), seNoPaper);
    EXPECT_EQ(fr->PartialCut(), seNoPaper);

    // A planted paper end takes the paper away at that call.
    sim().Edit([](TSimState& s) { s.PaperPresent = true; });
    open(*fr, 1);
    ASSERT_EQ(row(*fr, QStringLiteral("x"), 10, 1, 10), 0);
    ASSERT_EQ(pay(*fr, 10, 0), 0);
    // The fault alters the register and not just the answer: paper stays out afterwards, and the
    // receipt remains open instead of being closed or lost.
    sim().Plant("CloseCheck", TSimFault::NoPaper);
    EXPECT_EQ(fr->CloseCheck(), -3807);
    fr->GetStatus();
    EXPECT_TRUE(fr->OutOfPaper);
    EXPECT_EQ(fr->CheckState, 1);
    EXPECT_EQ(state().ClosedReceipts(), 0);
}

TEST_F(Atol8Sim, CloseThatClosedButReportsAnErrorAdvancesTheNumber)
{
    open(*fr, 1);
    ASSERT_EQ(reg(*fr, 19), 0);
    const int before = fr->DocNumber;
    ASSERT_EQ(row(*fr, QStringLiteral("x"), 10, 1, 10), 0);
    ASSERT_EQ(pay(*fr, 10, 0), 0);
    // The call does its work and then answers -1, the same code as a lost link. The result alone
    // cannot tell the two apart, but register 19 can: it has moved from before to before + 1.
    sim().Plant("CloseCheck", TSimFault::DoneButError, 0, 1, -1);
    EXPECT_EQ(fr->CloseCheck(), -1);
    ASSERT_EQ(reg(*fr, 19), 0);
    EXPECT_EQ(fr->DocNumber, before + 1);
    EXPECT_EQ(state().ClosedReceipts(), 1);
    EXPECT_EQ(TFprnM45Sim::Transcript().filter("CloseCheck"), QStringList{"CloseCheck TypeClose=0 -> -1"});
}

TEST_F(Atol8Sim, TablesEndWithMinus3840)
{
    fr->Table = 13;
    fr->Row = 1;
    fr->Field = 3;
    fr->FieldType = 2;
    EXPECT_EQ(fr->GetSettings(), seWrongMode);
    fr->Mode = 4;
    ASSERT_EQ(fr->SetMode(), 0);
    sim().Edit([](TSimState& s) { s.TaxRows[1].Tag = 1103 + 0; s.TaxRows[2].Tag = 1104; });
    QStringList cells;
    // The loop has no bound of its own. It ends at -3840, and any other error leaves the test
    // through the ASSERT, so it cannot run forever.
    for (int r = 1;; ++r) {
        fr->Row = r;
        const int rc = fr->GetSettings();
        if (rc == -3840)
            break;
        ASSERT_EQ(rc, 0);
        cells << fr->Caption;
    }
    EXPECT_EQ(cells, (QStringList{"004078", "004079", "004080", "004081", "004082", "004083"}));
    EXPECT_EQ(fr->ResultDescription, QStringLiteral("Конец таблицы"));

    fr->Table = 12;
    fr->Field = 1;
    fr->FieldType = 1;
    QStringList names;
    for (int r = 1; r < 10; ++r) {
        fr->Row = r;
        if (fr->GetSettings() != 0)
            break;
        names << fr->Caption;
    }
    // Shows that the loop stopped at the end of the table, not at another error or at its limit of
    // nine rows.
    EXPECT_EQ(fr->ResultCode, -3840);
    EXPECT_EQ(names, state().PaymentNames);
    // Row 0 is a bad parameter, not an end of table, so a reader must start from 1.
    fr->Row = 0;
    EXPECT_EQ(fr->GetSettings(), seBadParam);
    fr->Table = 2;
    fr->Row = 1;
    EXPECT_EQ(fr->GetSettings(), seBadParam);
}

TEST_F(Atol8Sim, TextIsPrintedOnTheTapeAndFooterEndsTheDocument)
{
    sim().Edit([](TSimState& s) { s.CharLineLength = 10; });
    fr->Mode = 2;
    ASSERT_EQ(fr->NewDocument(), 0);
    fr->Caption = QStringLiteral("ОЧЕНЬ ДЛИННАЯ СТРОКА");
    // The caption has 20 characters and the tape 10 columns. TextWrap 0 cuts it to one line, and 2
    // continues it on a second, breaking inside the word.
    fr->TextWrap = 0;
    ASSERT_EQ(fr->PrintString(), 0);
    fr->TextWrap = 2;
    ASSERT_EQ(fr->PrintString(), 0);
    // Tabs between the letters do not reach the tape, and the font settings appear there as marks
    // before the text.
    fr->Caption = QStringLiteral("\tИ\tТ\tО\tГ\tО");
    fr->FontBold = true;
    fr->FontDblHeight = true;
    fr->RecFontHeight = 1;
    ASSERT_EQ(fr->PrintField(), 0);
    ASSERT_EQ(fr->PrintFooter(), 0);
    ASSERT_EQ(fr->PartialCut(), 0);
    fr->Caption = QStringLiteral("после отреза");
    fr->TextWrap = 0;
    // The footer ended the first document, so this line starts a second one without another
    // NewDocument.
    ASSERT_EQ(fr->PrintString(), 0);
    ASSERT_EQ(fr->PrintFooter(), 0);
    const TSimState s = state();
    EXPECT_EQ(s.Tape, (QStringList{"ОЧЕНЬ ДЛИН", "ОЧЕНЬ ДЛИН", "НАЯ СТРОКА", "[B][H][h1]ИТОГО", "<footer>", "<cut>",
                                   "после отре", "<footer>"}));
    ASSERT_EQ(s.Journal.size(), 2u);
    EXPECT_EQ(s.Journal[0].Kind, QStringLiteral("text"));
    EXPECT_TRUE(s.Journal[0].Footer);
    // One cut line, two wrapped ones and the field make four; the footer and the cut mark are not
    // counted.
    EXPECT_EQ(s.Journal[0].Lines.size(), 4);
    EXPECT_EQ(s.Journal[1].Lines, QStringList{"после отре"});
    EXPECT_EQ(TFprnM45Sim::Transcript().filter("PrintField"),
              QStringList{"PrintField Caption=\"\\tИ\\tТ\\tО\\tГ\\tО\" FontBold=true FontDblHeight=true RecFontHeight=1"});
    ASSERT_EQ(fr->ResetMode(), 0);
    EXPECT_EQ(fr->PrintString(), seWrongMode);
}

TEST_F(Atol8Sim, SetTimeKeepsTheDateAndShiftsTheClock)
{
    fr->Hour = 14;
    fr->Minute = 30;
    fr->Second = 15;
    // Only the time of day is passed. The date stays 5 March, and the register keeps the
    // difference to the test clock.
    ASSERT_EQ(fr->SetTime(), 0);
    ASSERT_EQ(fr->GetStatus(), 0);
    EXPECT_EQ(QDateTime(QDate(fr->Year, fr->Month, fr->Day), QTime(fr->Hour, fr->Minute, fr->Second)),
              QDateTime(QDate(2024, 3, 5), QTime(14, 30, 15)));
    // One minute on the test clock takes 14:30:15 to 14:31:15, so the register's time runs on from
    // the value set.
    clock->advance(60 * 1000);
    ASSERT_EQ(fr->GetStatus(), 0);
    EXPECT_EQ(fr->Minute, 31);
    fr->Hour = 25;
    EXPECT_EQ(fr->SetTime(), seBadParam);
    EXPECT_EQ(TFprnM45Sim::Transcript().filter("SetTime").first(), QStringLiteral("SetTime Hour=14 Minute=30 Second=15"));
}

TEST_F(Atol8Sim, ShiftOlderThanADayRefusesReceipts)
{
    fr->Mode = 1;
    ASSERT_EQ(fr->NewDocument(), 0);
    fr->Summ = 10;
    // Cash paid in opens the shift, so its age counts from this noon.
    ASSERT_EQ(fr->CashIncome(), 0);
    // The age is exactly 24 hours, not more, and that is already refused.
    clock->advance(24LL * 3600 * 1000);
    fr->CheckType = 1;
    EXPECT_EQ(fr->OpenCheck(), seShiftExpired);
    EXPECT_EQ(fr->ResultDescription, QStringLiteral("Смена превысила 24 часа"));
}

TEST_F(Atol8Sim, TranscriptNamesEveryCallWithWhatItRead)
{
    open(*fr, 1);
    ASSERT_EQ(row(*fr, QStringLiteral("Аспирин \"Байер\""), 10, 0.5, 5), 0);
    ASSERT_EQ(pay(*fr, 5, 0), 0);
    ASSERT_EQ(fr->CloseCheck(), 0);
    // Setting a property leaves no line; a call logs the values it read, sums with two decimals
    // and quotes escaped. The whole list is compared, so a change to open(), row() or pay() must
    // be repeated here.
    EXPECT_EQ(TFprnM45Sim::Transcript(),
              (QStringList{"NewDocument Mode=1", "OpenCheck CheckType=1 CheckMode=1",
                           "EndItem Name=\"Аспирин \\\"Байер\\\"\" Price=10.00 Quantity=0.5 Summ=5.00 Department=0 "
                           "TaxTypeNumber=1 TaxMode=0 TaxSumm=0.00 ItemType=1 PaymentMode=4 TextWrap=2",
                           "Payment Summ=5.00 TypeClose=0", "CloseCheck TypeClose=0"}));
}

TEST_F(Atol8Sim, StateOutlivesTheControlAndTheProcess)
{
    open(*fr, 1);
    ASSERT_EQ(row(*fr, QStringLiteral("x"), 10, 1, 10), 0);
    // The first control is gone before the second is made, so mode and open receipt can only come
    // from the file.
    fr.reset();
    auto again = make(TFprnM45Edition::E816);
    ASSERT_EQ(again->GetStatus(), 0);
    EXPECT_EQ(again->Mode, 1);
    EXPECT_EQ(again->CheckState, 1);
    ASSERT_EQ(pay(*again, 10, 0), 0);
    sim().Plant("CloseCheck", TSimFault::Kill);
    // The statement runs in a child process that writes the same state file, which is how its work
    // becomes visible here. An ordinary exit of the child would fail the check.
    EXPECT_EXIT(again->CloseCheck(), ::testing::KilledBySignal(SIGKILL), "");
    // The child closed the receipt and saved before it died; this process's copy did not run.
    const TSimState s = state();
    EXPECT_EQ(s.ClosedReceipts(), 1);
    EXPECT_EQ(s.CheckState, 0);
    EXPECT_EQ(s.Journal.back().Total, Money::parse(u"10"));
}

TEST_F(Atol8Sim, DamagedOrUnwritableFileIsNoConnection)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The control is already enabled when its file is spoiled. The next call reads the file anew
    // and reports the damage as a lost connection.
    f.write("{broken");
    f.close();
    EXPECT_EQ(fr->GetStatus(), -1);
    TSimFile missing(kel::test::TestEnv::tempDir() + QStringLiteral("/no-such-dir/reg.json"));
    // The folder in this path does not exist, so no state can be created there; the answer is the
    // same -1.
    TFprnM45Sim other(nullptr, TFprnM45Edition::E816, missing.Path());
    other.DeviceEnabled = true;
    EXPECT_EQ(other.GetStatus(), -1);
}

} // namespace
