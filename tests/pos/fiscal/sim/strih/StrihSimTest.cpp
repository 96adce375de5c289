// The simulated Shtrih-M register on its own, through the driver control: the state file a new
// control finds again, the password, the editions, modes and paper, tables and registers per
// family, receipts classic and FN with their tags, corrections, the journal, the transcript and
// the planted faults (lost link included).
#include "TestEnv.h"
#include "clock/Clock.h"
#include "fiscal/sim/strih/DrvFRSim.h"
#include "text/CodePage.h"

#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

using namespace kel;
using namespace kel::pos;
using namespace kel::pos::strihsim;

namespace {

// The parse result is dereferenced unchecked, so s has to be a literal that parses as an amount.
Money M(const char* s) { return *Money::parse(QString::fromLatin1(s)); }

// Each test has a register of its own in a JSON file, and the controls, reg() and state() meet
// only there. A test drives a control as the driver would, plants conditions in the file through
// reg(), and reads the outcome back through state(). Inputs and results of a call are public
// fields of the control that keep their values between calls, so the helpers set what a call reads
// before making it. The default file and the transcript are static, shared by all controls, and
// are set up anew for each test.
class StrihSim : public ::testing::Test {
protected:
    StrihSim()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test's name goes into the file name, so two tests never work on the same register.
        path = kel::test::TestEnv::tempDir() + QStringLiteral("/sim-%1.json").arg(QString::fromLatin1(info->name()));
        QFile::remove(path);
        TStrihSimState s;
        // 41 is the last closed shift, so the first document of a test opens shift 42.
        s.Session = 41;
        s.Save(path);
        // Set before a control is made, because control() passes no path and the new control takes
        // this default.
        TDrvFRSim::SetDefaultFile(path);
        TDrvFRSim::Transcript().clear();
    }
    // An empty name drops the test's file, so a later control falls back to the environment's file
    // or the user's data folder.
    ~StrihSim() override { TDrvFRSim::SetDefaultFile(QString()); }

    // A control of that edition, connected with the register's password.
    std::unique_ptr<TDrvFRSim> control(TDrvFREdition edition = TDrvFREdition::FFD105)
    {
        auto fr = std::make_unique<TDrvFRSim>(nullptr, edition);
        // The password goes in before Connect, which already checks it. 30 is what a fresh state
        // expects.
        fr->Password = 30;
        // EXPECT and not ASSERT: gtest's ASSERT returns without a value and cannot stand in a
        // function that returns one.
        EXPECT_EQ(fr->Connect(), 0);
        return fr;
    }
    TStrihSimFile reg() const { return TStrihSimFile(path); }
    // Each call reads the file again and returns a copy, so a state kept in a variable does not
    // follow later calls.
    TStrihSimState state() const { return reg().Read(); }

    // One FN row of a sale (CheckType 1) or a return (2) at price x quantity.
    static int Row(TDrvFRSim& fr, int checkType, const char* price, double qty, const QString& name = QStringLiteral("Бинт"))
    {
        fr.CheckType = checkType;
        fr.Quantity = qty;
        fr.Price = M(price);
        // With Summ1Enabled off the row's sum is price x quantity. With it on, Summ1 is taken
        // instead, and an amount left there by an earlier call would become the row's sum.
        fr.Summ1Enabled = false;
        fr.TaxValueEnabled = false;
        fr.Department = 1;
        fr.Tax1 = 1;
        fr.PaymentTypeSign = 4;
        fr.PaymentItemSign = 1;
        fr.StringForPrinting = name;
        // This opens what is missing as well: on a closed shift it first opens the shift, then the
        // receipt, then adds the row. No separate opening call is needed.
        return fr.FNOperation();
    }
    static void ClearSums(TDrvFRSim& fr)
    {
        // The close reads these fields as payments. Without the reset, the 250 set for a
        // CashOutcome would count as cash in the next receipt.
        for (Money* m : {&fr.Summ1, &fr.Summ2, &fr.Summ3, &fr.Summ4, &fr.Summ5, &fr.Summ6, &fr.Summ7, &fr.Summ8, &fr.Summ9,
                         &fr.Summ10, &fr.Summ11, &fr.Summ12, &fr.Summ13, &fr.Summ14, &fr.Summ15, &fr.Summ16})
            *m = Money();
    }
    static int Close(TDrvFRSim& fr, const char* cash, const char* card = "0")
    {
        ClearSums(fr);
        // Summ1 is cash and may exceed the total, the excess being change. Summ4 is the card and
        // may not.
        fr.Summ1 = M(cash);
        fr.Summ4 = M(card);
        fr.TaxType = 1;
        fr.StringForPrinting = QStringLiteral("ЧЕК ИД 1");
        return fr.FNCloseCheckEx();
    }

    // Time stands at 12:00 on 5 March 2024 until a test advances it. As a member it is in place
    // before the constructor body saves the first state.
    kel::ScopedManualClock clock{QDateTime(QDate(2024, 3, 5), QTime(12, 0))};
    QString path;
};

// ---- the state file

TEST_F(StrihSim, ANewControlFindsTheRegisterAsTheLastOneLeftIt)
{
    auto first = control();
    ASSERT_EQ(first->GetECRStatus(), 0);
    // The last document's number before the sale. Two more follow, the shift's opening and the
    // receipt, hence before + 2 below.
    const int before = first->OpenDocumentNumber;
    EXPECT_EQ(first->ECRMode, 4);
    ASSERT_EQ(Row(*first, 1, "10.00", 2), 0);
    // The control is destroyed in the middle of a receipt, without a close or a cancel, so what
    // the next one finds can come only from the file.
    first.reset();

    // The receipt left open is the next control's: mode 8, and it closes it.
    auto second = control();
    ASSERT_EQ(second->GetECRStatus(), 0);
    EXPECT_EQ(second->ECRMode, 8);
    EXPECT_EQ(second->ECRModeDescription, QStringLiteral("Открытый документ"));
    ASSERT_EQ(Close(*second, "20.00"), 0);
    ASSERT_EQ(second->GetECRStatus(), 0);
    EXPECT_EQ(second->ECRMode, 2);
    EXPECT_EQ(second->SessionNumber, 41);   // the last closed shift; 42 is open
    // The first receipt opened the shift (a document of its own), then the receipt itself.
    EXPECT_EQ(second->OpenDocumentNumber, before + 2);
    const TStrihSimState s = state();
    ASSERT_EQ(s.Journal.size(), 2u);
    EXPECT_EQ(s.Journal[0].Kind, QStringLiteral("shiftOpen"));
    EXPECT_EQ(s.Journal[1].Kind, QStringLiteral("receipt"));
    EXPECT_EQ(s.Journal[1].Total, M("20.00"));
    EXPECT_EQ(s.Journal[1].Number, before + 2);
    // The file is the user's own.
    EXPECT_EQ(QFile(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
}

TEST_F(StrihSim, ADamagedFileIsALostLink)
{
    auto fr = control();
    QFile f(path);
    // WriteOnly empties the file first, so nothing of the valid state is left behind the broken
    // text. The control is already connected; the damage shows at its next call, which reads the
    // file again.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{not json");
    f.close();
    EXPECT_EQ(fr->GetECRStatus(), sseNoLink);
    EXPECT_EQ(fr->ResultCodeDescription, QStringLiteral("Нет связи"));
}

TEST_F(StrihSim, TheControlsSettingsNameTheRegisterFile)
{
    // Until a test or the settings dialog names one: the environment's, else the user's data folder.
    TDrvFRSim::SetDefaultFile(QString());
    // With no default set, the variable decides. It is removed right after the check because it
    // belongs to the whole process and would reach later tests.
    qputenv("KEL_STRIHSIM_FILE", path.toUtf8());
    EXPECT_EQ(TDrvFRSim::DefaultFile(), path);
    qunsetenv("KEL_STRIHSIM_FILE");
    EXPECT_TRUE(TDrvFRSim::DefaultFile().endsWith(QStringLiteral("/strihsim.json")));
    EXPECT_NE(TDrvFRSim::DefaultFile(), path);

    // The settings dialog: a file chosen is this control's register and the next control's.
    TDrvFRSim::SetDefaultFile(path);
    const QString other = kel::test::TestEnv::tempDir() + QStringLiteral("/sim-other.json");
    TStrihSimState o;
    // A serial number of its own, so the status read after the dialog proves which of the two
    // files answered.
    o.SerialNumber = QStringLiteral("0099887766554433");
    o.Save(other);
    QString offered;
    // The dialog is static and this one captures the local variable offered by reference, so it
    // has to be taken out before the test ends, as the last line does.
    TDrvFRSim::SetPropertiesDialog([&](const QString& current) {
        offered = current;
        return std::optional<QString>(other);
    });
    auto fr = control();
    EXPECT_EQ(fr->ShowProperties(), 0);
    EXPECT_EQ(offered, path);
    EXPECT_EQ(fr->File(), other);
    EXPECT_EQ(TDrvFRSim::DefaultFile(), other);
    // After the dialog the control connects again.
    EXPECT_EQ(fr->GetECRStatus(), sseNoLink);
    fr->Password = 30;
    ASSERT_EQ(fr->Connect(), 0);
    ASSERT_EQ(fr->GetECRStatus(), 0);
    EXPECT_EQ(fr->SerialNumber, QStringLiteral("0099887766554433"));
    // Cancelled: nothing changes.
    TDrvFRSim::SetPropertiesDialog([](const QString&) { return std::optional<QString>(); });
    // An empty optional stands for Cancel. It has a result code of its own, and the file chosen
    // before stays in use.
    EXPECT_EQ(fr->ShowProperties(), sseCancelled);
    EXPECT_EQ(fr->File(), other);
    TDrvFRSim::SetPropertiesDialog({});
}

// ---- access and editions

TEST_F(StrihSim, AWrongPasswordIsRefusedAndNeverWritten)
{
    // Built by hand because control() expects Connect to succeed.
    TDrvFRSim fr;
    fr.Password = 31;
    EXPECT_EQ(fr.Connect(), sseBadPassword);
    EXPECT_EQ(fr.ResultCode, sseBadPassword);
    EXPECT_EQ(fr.ResultCodeDescription, QStringLiteral("Неверный пароль"));
    // The link is up: every call carries the password and is refused.
    EXPECT_EQ(fr.GetECRStatus(), sseBadPassword);
    // The password is checked again at each call, so correcting it is enough and no second Connect
    // is needed.
    fr.Password = 30;
    EXPECT_EQ(fr.GetECRStatus(), 0);
    // A register with another password.
    reg().Edit([](TStrihSimState& s) { s.Password = 12; });
    EXPECT_EQ(fr.GetECRStatus(), sseBadPassword);
    // Neither the field's name nor its digits may appear. The search for 30 looks at whole lines,
    // so a call added to this test must not have an input or a result containing 30.
    for (const QString& line : TDrvFRSim::Transcript()) {
        EXPECT_FALSE(line.contains(QStringLiteral("Password"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("30"))) << line.toStdString();
    }
    // A control that never connected reaches nothing.
    TDrvFRSim silent;
    // The password is the right one by now, so the answer shows that a missing link is reported
    // before the password matters.
    silent.Password = 12;
    EXPECT_EQ(silent.GetECRStatus(), sseNoLink);
}

TEST_F(StrihSim, AMethodTheEditionLacksAnswersNotSupported)
{
    struct Case {
        TDrvFREdition Edition;
        const char* Method;
        int Code;
    };
    // The cases show the editions widening: FRK has none of the methods listed for it, Online has
    // the exchange status but not the shift's begin or the serial, and FFD105 has both of those.
    const Case cases[] = {
        {TDrvFREdition::FRK, "FNSendCustomerEmail", sseNotSupported},
        {TDrvFREdition::FRK, "FNGetInfoExchangeStatus", sseNotSupported},
        {TDrvFREdition::FRK, "FNOperation", sseNotSupported},
        {TDrvFREdition::Online, "FNGetInfoExchangeStatus", 0},
        {TDrvFREdition::Online, "FNBeginOpenSession", sseNotSupported},
        {TDrvFREdition::Online, "FNGetSerial", sseNotSupported},
        {TDrvFREdition::FFD105, "FNGetSerial", 0},
        {TDrvFREdition::FFD105, "FNBeginOpenSession", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Method);
        auto fr = control(c.Edition);
        const QString m = QString::fromLatin1(c.Method);
        // Starts away from 0, so a method name that matches no branch below cannot be taken for a
        // success.
        int rc = -100;
        if (m == u"FNSendCustomerEmail") rc = fr->FNSendCustomerEmail();
        if (m == u"FNGetInfoExchangeStatus") rc = fr->FNGetInfoExchangeStatus();
        if (m == u"FNOperation") rc = Row(*fr, 1, "1.00", 1);
        if (m == u"FNBeginOpenSession") rc = fr->FNBeginOpenSession();
        if (m == u"FNGetSerial") rc = fr->FNGetSerial();
        EXPECT_EQ(rc, c.Code);
        if (rc == 0 && m == u"FNBeginOpenSession") {
            // The begun shift document lives in the file that all cases share. Left open, it would
            // give the FRK control below mode 8 instead of 4.
            EXPECT_EQ(fr->FNCancelDocument(), 0);
        }
    }
    // The classic commands serve every edition.
    auto frk = control(TDrvFREdition::FRK);
    EXPECT_EQ(frk->GetShortECRStatus(), 0);
    EXPECT_EQ(frk->ECRMode, 4);
}

// ---- modes and paper

TEST_F(StrihSim, ModesFollowTheShiftTheDocumentAndThePlantedOnes)
{
    auto fr = control();
    // Asks the register each time instead of remembering. Each call uses up one of the planted
    // reads, so adding or removing a mode() call changes the results after it.
    const auto mode = [&] {
        EXPECT_EQ(fr->GetShortECRStatus(), 0);
        return fr->ECRMode;
    };
    EXPECT_EQ(mode(), 4);
    EXPECT_EQ(fr->ECRModeDescription, QStringLiteral("Закрытая смена"));
    ASSERT_EQ(fr->FNBeginOpenSession(), 0);
    ASSERT_EQ(fr->FNOpenSession(), 0);
    EXPECT_EQ(mode(), 2);
    // Exactly 24 hours, with nothing over, already counts as expired: opened at 12:00, the shift
    // is in mode 3 at 12:00 the next day.
    clock->advance(24LL * 3600 * 1000);
    EXPECT_EQ(mode(), 3);
    EXPECT_EQ(fr->ECRModeDescription, QStringLiteral("Открытая смена, 24 часа кончились"));
    // Past 24 hours the register takes no receipt, only the shift's close.
    EXPECT_EQ(Row(*fr, 1, "1.00", 1), sseShiftExpired);
    ASSERT_EQ(fr->FNBeginCloseSession(), 0);
    ASSERT_EQ(fr->FNCloseSession(), 0);
    EXPECT_EQ(mode(), 4);

    // Planted: 6 until ConfirmDate, 10 until InterruptTest, 1 for two reads.
    reg().Edit([](TStrihSimState& s) { s.PlantedMode = 6; });
    EXPECT_EQ(mode(), 6);
    EXPECT_EQ(mode(), 6);
    // Each planted mode has its own way out: InterruptTest is refused in 6 and leaves it in place,
    // and only ConfirmDate ends it.
    EXPECT_EQ(fr->InterruptTest(), sseBadMode);
    EXPECT_EQ(fr->ConfirmDate(), 0);
    EXPECT_EQ(mode(), 4);
    reg().Edit([](TStrihSimState& s) { s.PlantedMode = 10; });
    EXPECT_EQ(mode(), 10);
    EXPECT_EQ(fr->InterruptTest(), 0);
    EXPECT_EQ(mode(), 4);
    reg().Edit([](TStrihSimState& s) {
        s.PlantedMode = 1;
        // The count goes down with each status read, so the modes seen are 1, 1 and then 4, with
        // no call needed to end it.
        s.PlantedModeReads = 2;
    });
    EXPECT_EQ(mode(), 1);
    EXPECT_EQ(mode(), 1);
    EXPECT_EQ(mode(), 4);
    reg().Edit([](TStrihSimState& s) {
        s.PlantedAdvancedMode = 5;
        // The advanced mode has a separate count. One read returns 5 and the next is back at 0.
        s.PlantedAdvancedModeReads = 1;
    });
    EXPECT_EQ(fr->GetECRStatus(), 0);
    EXPECT_EQ(fr->ECRAdvancedMode, 5);
    EXPECT_EQ(fr->ECRAdvancedModeDescription, QStringLiteral("Фаза печати операции"));
    EXPECT_EQ(fr->GetECRStatus(), 0);
    EXPECT_EQ(fr->ECRAdvancedMode, 0);
}

TEST_F(StrihSim, PaperOutWhilePrintingWaitsForContinuePrintOncePaperIsBack)
{
    auto fr = control();
    // Like mode() above but for the advanced mode, which tells paper that is merely missing (1)
    // from a print it interrupted (2), and from paper that is back with the print still waiting
    // (3).
    const auto advanced = [&] {
        EXPECT_EQ(fr->GetShortECRStatus(), 0);
        return fr->ECRAdvancedMode;
    };
    // Out of paper while idle: 1, a print fails with 114, nothing is interrupted.
    reg().Edit([](TStrihSimState& s) { s.PaperPresent = false; });
    EXPECT_EQ(advanced(), 1);
    fr->StringForPrinting = QStringLiteral("строка");
    EXPECT_EQ(fr->PrintString(), sseNoPaper);
    EXPECT_EQ(advanced(), 1);
    reg().Edit([](TStrihSimState& s) { s.PaperPresent = true; });
    EXPECT_EQ(advanced(), 0);

    // The paper ends during a print: 2; paper back: 3, prints wait for ContinuePrint.
    reg().Plant(QStringLiteral("PrintString"), TStrihSimFault::NoPaper);
    EXPECT_EQ(fr->PrintString(), sseNoPaper);
    EXPECT_EQ(advanced(), 2);
    EXPECT_EQ(fr->ECRAdvancedModeDescription, QStringLiteral("Активное отсутствие бумаги"));
    EXPECT_EQ(fr->ContinuePrint(), sseNoPaper);
    reg().Edit([](TStrihSimState& s) { s.PaperPresent = true; });
    EXPECT_EQ(advanced(), 3);
    // Paper alone is not enough. In advanced mode 3 a new print is refused until ContinuePrint has
    // been called.
    EXPECT_EQ(fr->PrintString(), sseWaitContinue);
    EXPECT_EQ(fr->ContinuePrint(), 0);
    EXPECT_EQ(advanced(), 0);
    EXPECT_EQ(fr->PrintString(), 0);

    // Paper out planted at a call that does not print: the call goes through, the paper is gone.
    reg().Plant(QStringLiteral("GetECRStatus"), TStrihSimFault::NoPaper);
    EXPECT_EQ(fr->GetECRStatus(), 0);
    EXPECT_EQ(advanced(), 1);
    reg().Edit([](TStrihSimState& s) { s.PaperPresent = true; });

    // The close is made, then the paper ends while it prints.
    ASSERT_EQ(Row(*fr, 1, "5.00", 1), 0);
    // Unlike NoPaper, this fault lets the work finish and the call answers 0. The lack of paper
    // can be seen only in the advanced mode, and the receipt is counted.
    reg().Plant(QStringLiteral("FNCloseCheckEx"), TStrihSimFault::DoneNoPaper);
    EXPECT_EQ(Close(*fr, "5.00"), 0);
    EXPECT_EQ(advanced(), 2);
    EXPECT_EQ(state().ClosedReceipts(), 1);
    // Of the four PrintString calls the first found no paper, the second lost it and the third had
    // to wait, so one line is on the tape. ContinuePrint did not add the interrupted one.
    EXPECT_EQ(state().Tape.filter(QStringLiteral("строка")).size(), 1);
}

// ---- device and tables per family

TEST_F(StrihSim, FamiliesHaveTheirMetricsAndTables)
{
    // What a model is expected to have. Table1Fields and TaxRows are the last valid numbers, so
    // the loop tries each of them and the one after it.
    struct Case {
        int UModel;
        int Minor;
        int Table1Fields;
        int TaxRows;
        bool Table18;
        const char* FirstTax;
    };
    const Case cases[] = {
        {250, 2, 40, 6, true, "НДС 20%"}, {252, 2, 40, 6, true, "НДС 20%"}, {0, 4, 32, 4, false, "НДС 18%"},
        {0, 3, 32, 4, false, "НДС 18%"},  {4, 1, 36, 4, false, "НДС 18%"},  {7, 1, 32, 4, false, "НДС 18%"},
        {232, 1, 32, 4, false, "НДС 18%"}, {240, 1, 32, 4, false, "НДС 18%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.UModel);
        // The model is changed in the file before the control is made, and the same file serves
        // all the cases in turn.
        reg().Edit([&](TStrihSimState& s) {
            s.UModel = c.UModel;
            s.UMinorProtocolVersion = c.Minor;
            s.UDescription = QStringLiteral("Модель %1").arg(c.UModel);
        });
        // The narrowest edition is used for 250 and 252 too: tables depend on the register's
        // model, not on the control's edition.
        auto fr = control(TDrvFREdition::FRK);
        ASSERT_EQ(fr->GetDeviceMetrics(), 0);
        EXPECT_EQ(fr->UModel, c.UModel);
        EXPECT_EQ(fr->UMinorProtocolVersion, c.Minor);
        EXPECT_EQ(fr->UDescription, QStringLiteral("Модель %1").arg(c.UModel));
        fr->TableNumber = 1;
        fr->FieldNumber = c.Table1Fields;
        EXPECT_EQ(fr->GetFieldStruct(), 0);
        // One past the end has to fail. For model 250 field 40 is described and 41 is refused; for
        // model 4 the limit lies between 36 and 37.
        fr->FieldNumber = c.Table1Fields + 1;
        EXPECT_EQ(fr->GetFieldStruct(), sseBadParams);
        fr->TableNumber = 6;
        fr->FieldNumber = 2;
        fr->RowNumber = c.TaxRows;
        EXPECT_EQ(fr->ReadTable(), 0);
        fr->RowNumber = c.TaxRows + 1;
        EXPECT_EQ(fr->ReadTable(), sseBadParams);
        fr->RowNumber = 1;
        ASSERT_EQ(fr->ReadTable(), 0);
        EXPECT_EQ(fr->ValueOfFieldString, QString::fromUtf8(c.FirstTax));
        fr->TableNumber = 18;
        EXPECT_EQ(fr->GetTableStruct(), c.Table18 ? 0 : sseNoTable);
    }
}

TEST_F(StrihSim, TableFieldsHaveKindWidthAndRangeAndRefuseWhatDoesNotFit)
{
    auto fr = control();
    const auto field = [&](int table, int fieldNo) {
        fr->TableNumber = table;
        fr->FieldNumber = fieldNo;
        EXPECT_EQ(fr->GetFieldStruct(), 0);
    };
    field(6, 1);
    // FieldType false means a whole number with a range, true a string whose FieldSize is its
    // greatest length in bytes.
    EXPECT_FALSE(fr->FieldType);
    EXPECT_EQ(fr->FieldSize, 2);
    EXPECT_EQ(fr->MINValueOfField, 0);
    EXPECT_EQ(fr->MAXValueOfField, 9999);
    field(2, 2);
    EXPECT_TRUE(fr->FieldType);
    EXPECT_EQ(fr->FieldSize, 21);
    fr->TableNumber = 18;
    ASSERT_EQ(fr->GetTableStruct(), 0);
    EXPECT_EQ(fr->TableName, QStringLiteral("Параметры ФН"));

    // Integer is set for number fields. Where it is empty the field is a string and Text is what
    // gets written and compared.
    struct Case {
        int Table, Row, Field;
        std::optional<int> Integer;
        QString Text;
        int Code;
    };
    const Case cases[] = {
        {1, 1, 7, 1, {}, 0},
        {1, 1, 1, 12, {}, 0},
        {1, 1, 1, 100, {}, sseBadParams},               // the register's number is 1..99
        {1, 2, 1, 5, {}, sseBadParams},                 // table 1 has one row
        {2, 30, 2, {}, QStringLiteral("Иванова Анна"), 0},
        {2, 30, 2, {}, QStringLiteral("Константинопольская Анна"), sseBadParams},   // 24 > 21 bytes
        {5, 4, 1, {}, QStringLiteral("ПЛАТ. КАРТОЙ"), 0},
        {6, 1, 1, 2000, {}, 0},
        {6, 1, 1, 10000, {}, sseBadParams},
        {18, 1, 5, 3, {}, sseTableReadOnly},
        {9, 1, 1, 1, {}, sseNoTable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1.%2.%3").arg(c.Table).arg(c.Row).arg(c.Field).toStdString());
        fr->TableNumber = c.Table;
        fr->RowNumber = c.Row;
        fr->FieldNumber = c.Field;
        // Both value fields are filled, and the kind of the table's field decides which one
        // WriteTable takes.
        fr->ValueOfFieldInteger = c.Integer.value_or(0);
        fr->ValueOfFieldString = c.Text;
        EXPECT_EQ(fr->WriteTable(), c.Code);
        if (c.Code != 0)
            continue;
        // Both fields are overwritten before the read, so the comparison cannot succeed on what
        // the test itself had put there.
        fr->ValueOfFieldInteger = -1;
        fr->ValueOfFieldString.clear();
        ASSERT_EQ(fr->ReadTable(), 0);
        if (c.Integer)
            EXPECT_EQ(fr->ValueOfFieldInteger, *c.Integer);
        else
            EXPECT_EQ(fr->ValueOfFieldString, c.Text);
    }
    // The written values are the register's: a new control reads them.
    auto other = control();
    other->TableNumber = 2;
    other->RowNumber = 30;
    other->FieldNumber = 2;
    ASSERT_EQ(other->ReadTable(), 0);
    EXPECT_EQ(other->ValueOfFieldString, QStringLiteral("Иванова Анна"));
    // The tax systems of table 18 are the register's registration.
    reg().Edit([](TStrihSimState& s) { s.TableValues[QStringLiteral("18.1.5")] = QStringLiteral("3"); });
    other->TableNumber = 18;
    other->RowNumber = 1;
    other->FieldNumber = 5;
    ASSERT_EQ(other->ReadTable(), 0);
    EXPECT_EQ(other->ValueOfFieldInteger, 3);
    // The tax table changes only with the shift closed.
    reg().Edit([](TStrihSimState& s) { s.ShiftOpen = true; s.ShiftOpenedAt = kel::Now(); });
    other->TableNumber = 6;
    other->RowNumber = 1;
    other->FieldNumber = 1;
    other->ValueOfFieldInteger = 1800;
    // 1800 lies within the field's 0..9999, so the refusal comes from the open shift and not from
    // the value.
    EXPECT_EQ(other->WriteTable(), sseBadMode);
    // The write is in the transcript with the value of the field's kind.
    EXPECT_TRUE(TDrvFRSim::Transcript().contains(
        QStringLiteral("WriteTable TableNumber=2 RowNumber=30 FieldNumber=2 ValueOfFieldString=\"Иванова Анна\"")));
    // This write was refused and is listed all the same: the transcript records calls made, not
    // calls that succeeded.
    EXPECT_TRUE(TDrvFRSim::Transcript().contains(
        QStringLiteral("WriteTable TableNumber=6 RowNumber=1 FieldNumber=1 ValueOfFieldInteger=1800")));
}

// ---- registers

TEST_F(StrihSim, RegistersCountSalesReturnsAndCashAsTheRegisterDoes)
{
    auto fr = control();
    // Sale of 150.00: 200.00 cash (change 50.00), then a sale paid 30.00 by card.
    ASSERT_EQ(Row(*fr, 1, "50.00", 3), 0);
    ASSERT_EQ(Close(*fr, "200.00"), 0);
    // 50.00 x 3 = 150.00, and 200.00 in cash leaves 50.00. The cash register 193 below must hold
    // 150.00, not the 200.00 tendered.
    EXPECT_EQ(state().Journal.back().Change, M("50.00"));
    ASSERT_EQ(Row(*fr, 1, "30.00", 1), 0);
    ASSERT_EQ(Close(*fr, "0", "30.00"), 0);
    // Return of 20.00 in cash.
    ASSERT_EQ(Row(*fr, 2, "20.00", 1), 0);
    ASSERT_EQ(Close(*fr, "20.00"), 0);
    // Cash in 1000, out 250.
    fr->Summ1 = M("1000");
    ASSERT_EQ(fr->CashIncome(), 0);
    fr->Summ1 = M("250");
    ASSERT_EQ(fr->CashOutcome(), 0);

    const auto op = [&](int n) {
        fr->RegisterNumber = n;
        EXPECT_EQ(fr->GetOperationReg(), 0);
        return fr->ContentsOfOperationRegister;
    };
    const auto cash = [&](int n) {
        fr->RegisterNumber = n;
        EXPECT_EQ(fr->GetCashReg(), 0);
        return fr->ContentsOfCashRegister;
    };
    struct OpCase {
        int Reg, Value;
    };
    // 144 holds the two sales and 146 the one return. 148 and 150 hold the same counts here and
    // part from them only at the Z report, which resets the first pair and not the second.
    const OpCase dayOps[] = {{144, 2}, {146, 1}, {148, 2}, {150, 1}, {153, 1}, {154, 1}, {155, 1}, {156, 1}, {159, 0}};
    for (const OpCase& c : dayOps)
        EXPECT_EQ(op(c.Reg), c.Value) << c.Reg;
    struct CashCase {
        int Reg;
        const char* Value;
    };
    // 241 is the drawer: 150.00 of cash sales - 20.00 returned + 1000 in - 250 out = 880.00. The
    // 30.00 paid by card stands in 205 and does not enter it.
    const CashCase dayCash[] = {{193, "150.00"}, {195, "20.00"}, {197, "0"}, {205, "30.00"},
                                {207, "0"},      {241, "880.00"}, {242, "1000"}, {243, "250"}};
    for (const CashCase& c : dayCash)
        EXPECT_EQ(cash(c.Reg), M(c.Value)) << c.Reg;
    fr->RegisterNumber = 256;
    EXPECT_EQ(fr->GetCashReg(), sseBadParams);

    // The Z report closes the shift: the shift's registers start again, the drawer keeps its cash.
    ASSERT_EQ(fr->PrintReportWithCleaning(), 0);
    // 159 goes from 0 to 1 with this report, while 148, 150 and 155 keep their counts across the
    // shift's end.
    const OpCase nextOps[] = {{144, 0}, {146, 0}, {148, 2}, {150, 1}, {153, 0}, {155, 1}, {159, 1}};
    for (const OpCase& c : nextOps)
        EXPECT_EQ(op(c.Reg), c.Value) << c.Reg;
    const CashCase nextCash[] = {{193, "0"}, {205, "0"}, {241, "880.00"}, {242, "0"}};
    for (const CashCase& c : nextCash)
        EXPECT_EQ(cash(c.Reg), M(c.Value)) << c.Reg;
    // The shift is closed, so a second Z has nothing to close and is refused. The closing in the
    // journal still belongs to shift 42.
    EXPECT_EQ(fr->PrintReportWithCleaning(), sseBadMode);
    EXPECT_EQ(state().LastOf(QStringLiteral("shiftClose"))->Session, 42);
}

// ---- receipts

TEST_F(StrihSim, AClassicReceiptWithADiscountAndChange)
{
    // The family is set before the control is made. Without fiscal storage the receipt's
    // FiscalDocument stays 0, which is checked below.
    reg().Edit([](TStrihSimState& s) {
        s.UModel = 4;
        s.HasFn = false;
    });
    auto fr = control(TDrvFREdition::FRK);
    fr->Quantity = 2;
    fr->Price = M("125.50");
    fr->Department = 1;
    fr->Tax1 = 2;
    fr->StringForPrinting = QStringLiteral("Нурофен");
    ASSERT_EQ(fr->Sale(), 0);
    // The discount is read from Summ1, the field the close later uses for cash: 2 x 125.50 =
    // 251.00, less 5.00 = 246.00.
    fr->Summ1 = M("5.00");
    fr->StringForPrinting.clear();
    ASSERT_EQ(fr->Discount(), 0);
    // A return row cannot join a sale.
    fr->Quantity = 1;
    // The refused row does not spoil the receipt, which still closes with its single sale row.
    EXPECT_EQ(fr->ReturnSale(), sseBadOperation);
    fr->Summ1 = M("240");
    fr->Summ2 = fr->Summ3 = fr->Summ4 = Money();
    fr->DiscountOnCheck = 0;
    // 240 is below 246.00, so the close is refused and the receipt stays open. Repeated with 300,
    // it succeeds and gives 54.00 of change.
    EXPECT_EQ(fr->CloseCheck(), sseShortPayment);
    fr->Summ1 = M("300");
    ASSERT_EQ(fr->CloseCheck(), 0);
    const TStrihSimState s = state();
    const TStrihSimDocument* d = s.LastOf(QStringLiteral("receipt"));
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->Classic);
    EXPECT_EQ(d->CheckType, 1);
    EXPECT_EQ(d->Total, M("246.00"));
    EXPECT_EQ(d->Change, M("54.00"));
    EXPECT_EQ(d->FiscalDocument, 0);   // the oldest families keep no fiscal storage
    // The discount is an operation of the document and not a row, so one row is counted beside one
    // Discount.
    ASSERT_EQ(d->Rows().size(), 1u);
    EXPECT_EQ(d->Rows()[0]->Value(QStringLiteral("Price")), QStringLiteral("125.50"));
    EXPECT_EQ(d->Rows()[0]->Value(QStringLiteral("Tax1")), QStringLiteral("2"));
    EXPECT_EQ(d->OpsOf(QStringLiteral("Discount")).size(), 1u);
    // CloseCheck is in the transcript twice and last() takes the one that succeeded. Summ2 to
    // Summ4 are zero and left out of the line, while zero taxes are written.
    EXPECT_EQ(TDrvFRSim::Transcript().filter(QStringLiteral("CloseCheck")).last(),
              QStringLiteral("CloseCheck Summ1=300.00 DiscountOnCheck=0 Tax1=2 Tax2=0 Tax3=0 Tax4=0 StringForPrinting=\"\""));
}

TEST_F(StrihSim, AnFnShiftAndAReceiptWithTagsReachTheJournalWhole)
{
    auto fr = control();
    ASSERT_EQ(fr->FNBeginOpenSession(), 0);
    // Sent between FNBeginOpenSession and FNOpenSession, the tag belongs to the shift's opening
    // document, where it is looked up below.
    fr->TagNumber = 1203;
    fr->TagType = 7;
    fr->TagValueStr = QStringLiteral("500100732259");
    ASSERT_EQ(fr->FNSendTag(), 0);
    ASSERT_EQ(fr->FNOpenSession(), 0);
    // The snapshot is kept in a variable because opened points into it and is used again at the
    // end to compare fiscal numbers.
    const TStrihSimState afterOpen = state();
    const TStrihSimDocument* opened = afterOpen.LastOf(QStringLiteral("shiftOpen"));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->Tag(1203), QStringLiteral("500100732259"));
    EXPECT_EQ(opened->Session, 42);
    EXPECT_GT(opened->FiscalDocument, 0);

    // A GTIN whose bytes hold 0x98: cp1251 has no character for that byte, so only bytes carry it.
    const QByteArray block = QByteArray::fromHex("8A041500444D0098967F000041424300000000000000000000");
    ASSERT_EQ(block.size(), 25);
    // Shows that the block really contains a byte that text would lose. If the round trip
    // preserved it, the check of the journalled bytes would prove nothing about how they travel.
    EXPECT_NE(toCp1251(fromCp1251(block)), block);
    ASSERT_EQ(Row(*fr, 1, "35.77", 1, QStringLiteral("Нурофен табл. п/о 200мг №10")), 0);
    // Sent after the row, because these bytes and the tags that follow attach to the receipt's
    // last row. With no receipt open the call is refused.
    fr->TLVData = block;
    ASSERT_EQ(fr->FNSendTLVOperation(), 0);
    fr->TagNumber = 1191;
    fr->TagType = 7;
    fr->TagValueStr = QStringLiteral("mdlp3/10&");
    ASSERT_EQ(fr->FNSendTagOperation(), 0);
    fr->TagNumber = 1084;
    ASSERT_EQ(fr->FNBeginSTLVTag(), 0);
    // The register hands out the id of the compound tag. The inner tags and the final send name
    // it, so it has to be saved before TagID is written again.
    const int id = fr->TagID;
    EXPECT_GT(id, 0);
    for (const auto& [number, value] : {std::pair{1085, QStringLiteral("mdlp")}, std::pair{1086, QStringLiteral("sid123&")}}) {
        fr->TagID = id;
        fr->TagNumber = number;
        fr->TagType = 7;
        fr->TagValueStr = value;
        ASSERT_EQ(fr->FNAddTag(), 0);
    }
    // A wrong id is refused and does not drop the tag being built: the right id still sends it
    // with both inner tags.
    fr->TagID = id + 1;
    EXPECT_EQ(fr->FNSendSTLVTag(), sseBadParams);
    fr->TagID = id;
    ASSERT_EQ(fr->FNSendSTLVTag(), 0);
    fr->CustomerEmail = QStringLiteral("+79001234567");
    ASSERT_EQ(fr->FNSendCustomerEmail(), 0);
    ASSERT_EQ(Close(*fr, "50.00"), 0);

    const TStrihSimState s = state();
    const TStrihSimDocument* d = s.LastOf(QStringLiteral("receipt"));
    ASSERT_TRUE(d);
    ASSERT_EQ(d->Tlv().size(), 1);
    EXPECT_EQ(d->Tlv()[0], block);
    EXPECT_EQ(d->Tag(1191), QStringLiteral("mdlp3/10&"));
    EXPECT_EQ(d->Tag(1085), QStringLiteral("mdlp"));
    EXPECT_EQ(d->Tag(1086), QStringLiteral("sid123&"));
    EXPECT_EQ(d->OpsOf(QStringLiteral("FNBeginSTLVTag"))[0]->Value(QStringLiteral("TagNumber")), QStringLiteral("1084"));
    EXPECT_EQ(d->Email, QStringLiteral("+79001234567"));
    EXPECT_EQ(d->Payments.value(1), M("50.00"));
    // 50.00 in cash for 35.77 leaves 14.23. Payments are keyed by the number of the Summ field, so
    // key 1 is Summ1.
    EXPECT_EQ(d->Change, M("14.23"));
    EXPECT_EQ(d->TaxType, 1);
    // The close hands back the fiscal document's number and sign, as the journal keeps them.
    EXPECT_EQ(fr->DocumentNumber, d->FiscalDocument);
    EXPECT_EQ(fr->FiscalSignAsString, d->FiscalSign);
    EXPECT_EQ(d->FiscalSign.size(), 10);
    // The receipt's fiscal number comes right after the shift opening's. Rows and tags sent in
    // between take no number of their own.
    EXPECT_EQ(d->FiscalDocument, opened->FiscalDocument + 1);
    EXPECT_TRUE(TDrvFRSim::Transcript().contains(
        QStringLiteral("FNSendTLVOperation TLVData=8A041500444D0098967F000041424300000000000000000000")));

    // The FN shift closes with its own document.
    ASSERT_EQ(fr->FNBeginCloseSession(), 0);
    ASSERT_EQ(fr->FNCloseSession(), 0);
    ASSERT_EQ(fr->GetECRStatus(), 0);
    EXPECT_EQ(fr->ECRMode, 4);
    EXPECT_EQ(state().Journal.back().Kind, QStringLiteral("shiftClose"));
}

TEST_F(StrihSim, RowsAndClosesRefuseWhatTheRegisterWouldRefuse)
{
    auto fr = control();
    struct Case {
        const char* Name;
        std::function<void(TDrvFRSim&)> Set;
        int Code;
    };
    // Each entry changes one field of a row that is otherwise accepted, so the refusal can be put
    // down to that field.
    const Case cases[] = {
        {"negative quantity", [](TDrvFRSim& f) { f.Quantity = -1; }, sseBadParams},
        {"zero quantity", [](TDrvFRSim& f) { f.Quantity = 0; }, sseBadParams},
        {"tax group 7", [](TDrvFRSim& f) { f.Tax1 = 7; }, sseBadParams},
        {"item sign 0", [](TDrvFRSim& f) { f.PaymentItemSign = 0; }, sseBadParams},
        {"check type 5", [](TDrvFRSim& f) { f.CheckType = 5; }, sseBadParams},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The fields keep the previous case's bad value, so all that a case may change is set back
        // first. Otherwise the tax group case would still carry the quantity 0.
        fr->CheckType = 1;
        fr->Quantity = 1;
        fr->Price = M("1.00");
        fr->Summ1Enabled = false;
        fr->Tax1 = 1;
        fr->PaymentTypeSign = 4;
        fr->PaymentItemSign = 1;
        c.Set(*fr);
        EXPECT_EQ(fr->FNOperation(), c.Code);
    }
    EXPECT_TRUE(state().OpenKind.isEmpty());   // nothing was opened by a refused row
    // Summ1 given is the row's sum.
    fr->CheckType = 1;
    fr->Quantity = 3;
    fr->Price = M("10.00");
    fr->Summ1Enabled = true;
    // 3 x 10.00 would be 30.00. The 30.01 given in Summ1 wins, and the total below confirms it.
    fr->Summ1 = M("30.01");
    fr->Tax1 = 1;
    fr->PaymentTypeSign = 4;
    fr->PaymentItemSign = 1;
    ASSERT_EQ(fr->FNOperation(), 0);
    // Tags of a row need a row; several tax systems at once are refused; change only from cash.
    EXPECT_EQ(Close(*fr, "0", "40.00"), sseBadParams);
    // Set by hand and closed directly, because the Close helper would put TaxType back to 1.
    fr->TaxType = 3;
    ClearSums(*fr);
    fr->Summ1 = M("30.01");
    EXPECT_EQ(fr->FNCloseCheckEx(), sseBadParams);
    EXPECT_EQ(Close(*fr, "30.00"), sseShortPayment);
    // Three refused closes have left the receipt open and unchanged, so the exact sum still closes
    // it.
    EXPECT_EQ(Close(*fr, "30.01"), 0);
    // The receipt is closed by now, so there is no row for the bytes to attach to and the call is
    // refused.
    fr->TLVData = QByteArray::fromHex("8A040800450D042F4EF3B2D5");
    EXPECT_EQ(fr->FNSendTLVOperation(), sseBadOperation);
    EXPECT_EQ(state().Journal.back().Total, M("30.01"));
}

TEST_F(StrihSim, ACorrectionReceiptWithItsTags)
{
    auto fr = control();
    ASSERT_EQ(fr->FNBeginCorrectionReceipt(), 0);
    // A second begin is refused while the first correction is open, and the tags below still go to
    // that first one.
    EXPECT_EQ(fr->FNBeginCorrectionReceipt(), sseReceiptOpen);
    fr->TagNumber = 1177;
    fr->TagType = 7;
    fr->TagValueStr = QStringLiteral("Ошибка кассира");
    ASSERT_EQ(fr->FNSendTag(), 0);
    fr->TagNumber = 1178;
    // The type decides which value field is read: 7 takes TagValueStr and 6 takes
    // TagValueDateTime. The journal keeps the date as text, 04.03.2024 00:00:00.
    fr->TagType = 6;
    fr->TagValueDateTime = QDateTime(QDate(2024, 3, 4), QTime(0, 0));
    ASSERT_EQ(fr->FNSendTag(), 0);
    fr->CorrectionType = 1;
    fr->CalculationSign = 1;
    fr->TaxType = 1;
    ClearSums(*fr);
    // Summ1 is the correction's total, and the payment kinds after it have to add up to it. 50 in
    // Summ2 does not make 100; 100 in Summ3 does.
    fr->Summ1 = M("100");
    fr->Summ2 = M("50");   // the kinds do not make up the sum
    EXPECT_EQ(fr->FNBuildCorrectionReceipt2(), sseBadParams);
    fr->Summ2 = Money();
    fr->Summ3 = M("100");
    // Summ7 is not one of the kinds that make up the sum: with 100 already in Summ3, another 16.67
    // here is accepted.
    fr->Summ7 = M("16.67");
    ASSERT_EQ(fr->FNBuildCorrectionReceipt2(), 0);
    const TStrihSimState s = state();
    const TStrihSimDocument* d = s.LastOf(QStringLiteral("correction"));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->CheckType, 1);
    EXPECT_EQ(d->Total, M("100"));
    EXPECT_EQ(d->Payments.value(7), M("16.67"));
    EXPECT_EQ(d->Tag(1177), QStringLiteral("Ошибка кассира"));
    EXPECT_EQ(d->Tag(1178), QStringLiteral("04.03.2024 00:00:00"));
    EXPECT_EQ(fr->DocumentNumber, d->FiscalDocument);
    // The refused attempt is in the transcript as well, so last() picks the second. Summ2 was set
    // back to zero and is missing from the line.
    EXPECT_EQ(TDrvFRSim::Transcript().filter(QStringLiteral("FNBuildCorrectionReceipt2")).last(),
              QStringLiteral("FNBuildCorrectionReceipt2 CorrectionType=1 CalculationSign=1 TaxType=1 Summ1=100.00 "
                             "Summ3=100.00 Summ7=16.67"));
}

TEST_F(StrihSim, CancelledDocumentsAreJournalledWithTheirRows)
{
    auto fr = control();
    // The row also opens the shift. Cancelling the receipt does not undo that, so the journal
    // begins with shiftOpen and the shift is still open at the end.
    ASSERT_EQ(Row(*fr, 1, "10.00", 1), 0);
    ASSERT_EQ(fr->CancelCheck(), 0);
    ASSERT_EQ(Row(*fr, 2, "7.00", 1), 0);
    ASSERT_EQ(fr->FNCancelDocument(), 0);
    // Neither cancel accepts a register with no open document.
    EXPECT_EQ(fr->CancelCheck(), sseBadMode);
    EXPECT_EQ(fr->FNCancelDocument(), sseBadMode);
    // A shift document begun and cancelled leaves nothing; begun, it shows as a document open.
    ASSERT_EQ(fr->FNBeginCloseSession(), 0);
    ASSERT_EQ(fr->FNCancelDocument(), 0);
    ASSERT_EQ(fr->FNBeginCloseSession(), 0);
    ASSERT_EQ(fr->GetShortECRStatus(), 0);
    EXPECT_EQ(fr->ECRMode, 8);
    // CancelCheck ends a begun shift document as FNCancelDocument does.
    ASSERT_EQ(fr->CancelCheck(), 0);
    const TStrihSimState s = state();
    QStringList kinds;
    for (const TStrihSimDocument& d : s.Journal)
        kinds << d.Kind;
    EXPECT_EQ(kinds, (QStringList{QStringLiteral("shiftOpen"), QStringLiteral("cancelled"), QStringLiteral("cancelled")}));
    EXPECT_EQ(s.Journal[1].CheckType, 1);
    EXPECT_EQ(s.Journal[2].CheckType, 2);
    EXPECT_EQ(s.Journal[2].Rows().size(), 1u);
    // A cancelled receipt uses up a document number, though it is not counted among the closed
    // ones.
    EXPECT_EQ(s.Journal[2].Number, s.Journal[1].Number + 1);
    EXPECT_EQ(s.ClosedReceipts(), 0);
    EXPECT_TRUE(s.ShiftOpen);
}

// ---- printing, clock, OFD

TEST_F(StrihSim, PrintedLinesCutsFeedsAndTitlesAreOnTheTape)
{
    auto fr = control();
    // The ribbon has to be chosen for PrintString to work. With it switched off further down, the
    // same call is refused and adds nothing to the tape.
    fr->UseReceiptRibbon = true;
    fr->StringForPrinting = QStringLiteral("ТОВАРНЫЙ ЧЕК");
    ASSERT_EQ(fr->PrintWideString(), 0);
    fr->StringForPrinting = QStringLiteral("строка");
    ASSERT_EQ(fr->PrintString(), 0);
    fr->StringQuantity = 10;
    ASSERT_EQ(fr->FeedDocument(), 0);
    fr->CutType = true;
    ASSERT_EQ(fr->CutCheck(), 0);
    fr->DocumentName = QStringLiteral("ТОВАРНЫЙ ЧЕК");
    fr->DocumentNumber = 7;
    ASSERT_EQ(fr->PrintDocumentTitle(), 0);
    fr->UseReceiptRibbon = false;
    EXPECT_EQ(fr->PrintString(), sseBadParams);
    fr->DrawerNumber = 0;
    EXPECT_EQ(fr->OpenDrawer(), 0);
    ASSERT_EQ(fr->PrintReportWithoutCleaning(), 0);
    const TStrihSimState s = state();
    // The tape holds the output in the order of the calls, including cuts, feeds and the drawer as
    // lines marked with ~~.
    EXPECT_EQ(s.Tape, (QStringList{QStringLiteral("[wide] ТОВАРНЫЙ ЧЕК"), QStringLiteral("строка"), QStringLiteral("~~ feed 10"),
                                   QStringLiteral("~~ cut partial"), QStringLiteral("ТОВАРНЫЙ ЧЕК № 7"),
                                   QStringLiteral("~~ drawer 0"), QStringLiteral("СУТОЧНЫЙ ОТЧЕТ БЕЗ ГАШЕНИЯ")}));
    // Only the title and the report are documents with consecutive numbers. Lines, feeds, cuts and
    // the drawer leave the journal untouched.
    ASSERT_EQ(s.Journal.size(), 2u);
    EXPECT_EQ(s.Journal[0].Kind, QStringLiteral("title"));
    EXPECT_EQ(s.Journal[1].Kind, QStringLiteral("xReport"));
    EXPECT_EQ(s.Journal[1].Number, s.Journal[0].Number + 1);
}

TEST_F(StrihSim, TheClockIsSetOnlyWithTheShiftClosed)
{
    // Seven minutes ahead of the test's 12:00, so the register reads 12:07.
    reg().Edit([](TStrihSimState& s) { s.ClockOffsetMs = 7 * 60 * 1000; });
    auto fr = control();
    ASSERT_EQ(fr->GetECRStatus(), 0);
    EXPECT_EQ(fr->Date, QDate(2024, 3, 5));
    EXPECT_EQ(fr->Time, QTime(12, 7));
    // Set after the status read, because GetECRStatus writes the register's own time into this
    // same field.
    fr->Time = QTime(12, 0, 30);
    ASSERT_EQ(fr->SetTime(), 0);
    ASSERT_EQ(fr->GetECRStatus(), 0);
    EXPECT_EQ(fr->Time, QTime(12, 0, 30));
    // The register keeps running after being set: a minute on, 12:00:30 has become 12:01:30.
    clock->advance(60 * 1000);
    ASSERT_EQ(fr->GetECRStatus(), 0);
    EXPECT_EQ(fr->Time, QTime(12, 1, 30));
    ASSERT_EQ(fr->FNBeginOpenSession(), 0);
    ASSERT_EQ(fr->FNOpenSession(), 0);
    fr->Time = QTime(12, 5);
    EXPECT_EQ(fr->SetTime(), sseBadMode);
    EXPECT_EQ(TDrvFRSim::Transcript().filter(QStringLiteral("SetTime")).first(), QStringLiteral("SetTime Time=12:00:30"));
}

TEST_F(StrihSim, TheOfdQueueIsReported)
{
    // Online is enough here, the FRK edition lacking this call.
    auto fr = control(TDrvFREdition::Online);
    ASSERT_EQ(fr->FNGetInfoExchangeStatus(), 0);
    EXPECT_EQ(fr->MessageCount, 0);
    reg().Edit([](TStrihSimState& s) {
        s.OfdUnsent = 3;
        s.OfdFirstUnsent = QDateTime(QDate(2024, 3, 4), QTime(18, 45));
        s.OfdStatus = 0x21;
    });
    ASSERT_EQ(fr->FNGetInfoExchangeStatus(), 0);
    EXPECT_EQ(fr->MessageCount, 3);
    // Date and Time now hold the first unsent document's moment, not the register's clock: the
    // same two fields serve both calls.
    EXPECT_EQ(fr->Date, QDate(2024, 3, 4));
    EXPECT_EQ(fr->Time, QTime(18, 45));
    EXPECT_EQ(fr->InfoExchangeStatus, 0x21);
}

// ---- faults and the lost link

TEST_F(StrihSim, PlantedFaultsFailWorkOrLoseTheLink)
{
    auto fr = control();
    // Error: nothing is done.
    ASSERT_EQ(Row(*fr, 1, "10.00", 1), 0);
    // The numbers say how many calls to let through, how many to fail and with what code. Here the
    // next close fails once with 0x45, which the transcript shows as 69.
    reg().Plant(QStringLiteral("FNCloseCheckEx"), TStrihSimFault::Error, 0, 1, 0x45);
    EXPECT_EQ(Close(*fr, "10.00"), 0x45);
    EXPECT_EQ(state().ClosedReceipts(), 0);
    // The receipt has to be open still, because the next part of the test closes this same one.
    EXPECT_EQ(state().OpenKind, QStringLiteral("receipt"));
    EXPECT_EQ(TDrvFRSim::Transcript().last(), QStringLiteral("  -> 69 Сумма всех типов оплаты меньше итога чека"));

    // The close is made, its answer is lost and the link stays down for two more calls.
    ASSERT_EQ(fr->GetECRStatus(), 0);
    const int number = fr->OpenDocumentNumber;
    // The last argument adds two calls without a link after the failed one. The two status reads
    // use them up, and the third gets through without a new Connect.
    reg().Plant(QStringLiteral("FNCloseCheckEx"), TStrihSimFault::DoneButError, 0, 1, sseNoLink, 2);
    EXPECT_EQ(Close(*fr, "10.00"), sseNoLink);
    EXPECT_EQ(fr->ResultCodeDescription, QStringLiteral("Нет связи"));
    EXPECT_EQ(fr->GetShortECRStatus(), sseNoLink);
    EXPECT_EQ(fr->GetShortECRStatus(), sseNoLink);
    ASSERT_EQ(fr->GetECRStatus(), 0);
    // The caller was told the link was lost, yet the number has gone up by one and the receipt is
    // counted. This is how a close that was made can be recognised.
    EXPECT_EQ(fr->OpenDocumentNumber, number + 1);
    EXPECT_EQ(fr->ECRMode, 2);
    EXPECT_EQ(state().ClosedReceipts(), 1);

    // A link lost for a number of calls, whatever they are.
    reg().Edit([](TStrihSimState& s) { s.LinkLostCalls = 1; });
    EXPECT_EQ(fr->GetDeviceMetrics(), sseNoLink);
    EXPECT_EQ(fr->GetDeviceMetrics(), 0);
    // Power off: no link until it is back.
    reg().Edit([](TStrihSimState& s) { s.PowerOn = false; });
    EXPECT_EQ(fr->GetShortECRStatus(), sseNoLink);
    reg().Edit([](TStrihSimState& s) { s.PowerOn = true; });
    EXPECT_EQ(fr->GetShortECRStatus(), 0);

    // "*" counts every call: the third call from now fails, twice.
    reg().Plant(QStringLiteral("*"), TStrihSimFault::Error, 2, 2, 0x50);
    EXPECT_EQ(fr->GetShortECRStatus(), 0);
    EXPECT_EQ(fr->GetDeviceMetrics(), 0);
    EXPECT_EQ(fr->GetShortECRStatus(), 0x50);
    EXPECT_EQ(fr->GetECRStatus(), 0x50);
    EXPECT_EQ(fr->GetECRStatus(), 0);
    // Every call was counted.
    const TStrihSimState s = state();
    // Both closes failed for the caller and both are counted, so the count is of calls made and
    // not of successes.
    EXPECT_EQ(s.Calls.value(QStringLiteral("FNCloseCheckEx")), 2);
    // The test makes 16 calls on the register after Connect, so the bound holds with one to spare.
    EXPECT_GE(s.AllCalls, 15);
}

TEST_F(StrihSim, AKillAfterTheWorkLeavesItSaved)
{
    auto fr = control();
    ASSERT_EQ(Row(*fr, 1, "10.00", 1), 0);
    reg().Plant(QStringLiteral("FNCloseCheckEx"), TStrihSimFault::Kill);
    // EXPECT_EXIT runs the close in a child process and the kill ends that child. Nothing changes
    // in this process, so what is read afterwards can come only from the file the child saved
    // before it died.
    EXPECT_EXIT(Close(*fr, "10.00"), ::testing::KilledBySignal(SIGKILL), "");
    const TStrihSimState s = state();
    EXPECT_EQ(s.ClosedReceipts(), 1);
    EXPECT_TRUE(s.OpenKind.isEmpty());
    // The next control goes on with the register.
    auto next = control();
    ASSERT_EQ(next->GetECRStatus(), 0);
    EXPECT_EQ(next->ECRMode, 2);
    // The number the new control reports is the killed close's own receipt, the last entry of the
    // journal.
    EXPECT_EQ(next->OpenDocumentNumber, s.Journal.back().Number);
}

TEST_F(StrihSim, TheTranscriptListsEachCallWithTheInputsItRead)
{
    auto fr = control();
    // Clears what control() itself has logged, because the list at the end is compared whole.
    TDrvFRSim::Transcript().clear();
    fr->CheckType = 1;
    fr->Quantity = 0.5;
    fr->Price = M("10");
    fr->Summ1Enabled = true;
    // The row's sum is given and matches 0.5 x 10 = 5.00, which the two payments below have to
    // cover.
    fr->Summ1 = M("5");
    fr->TaxValueEnabled = false;
    fr->Department = 1;
    fr->Tax1 = 2;
    fr->PaymentTypeSign = 4;
    fr->PaymentItemSign = 1;
    fr->StringForPrinting = QStringLiteral("Бинт");
    ASSERT_EQ(fr->FNOperation(), 0);
    fr->RegisterNumber = 241;
    ASSERT_EQ(fr->GetCashReg(), 0);
    fr->CutType = false;
    reg().Edit([](TStrihSimState& s) { s.PaperPresent = false; });
    // A failed call is followed by a line with its code and text, while the calls that succeed
    // here have none.
    EXPECT_EQ(fr->CutCheck(), sseNoPaper);
    fr->Summ1 = M("4.5");
    fr->Summ4 = Money();
    // 4.50 in cash and 0.50 as the advance make up the 5.00. Summ4 is zero and does not appear in
    // the logged close.
    fr->Summ14 = M("0.5");
    fr->TaxType = 2;
    fr->StringForPrinting = QStringLiteral("ЧЕК ИД 7");
    // The cut found no paper while nothing was being printed, so putting the paper back is enough
    // and the close needs no ContinuePrint.
    reg().Edit([](TStrihSimState& s) { s.PaperPresent = true; });
    ASSERT_EQ(fr->FNCloseCheckEx(), 0);
    EXPECT_EQ(TDrvFRSim::Transcript(),
              (QStringList{
                  QStringLiteral("FNOperation CheckType=1 Quantity=0.5 Price=10.00 Summ1Enabled=true Summ1=5.00 "
                                 "TaxValueEnabled=false Department=1 Tax1=2 PaymentTypeSign=4 PaymentItemSign=1 "
                                 "StringForPrinting=\"Бинт\""),
                  QStringLiteral("GetCashReg RegisterNumber=241"),
                  QStringLiteral("CutCheck CutType=false"),
                  QStringLiteral("  -> 114 Нет чековой ленты"),
                  QStringLiteral("FNCloseCheckEx Summ1=4.50 Summ14=0.50 TaxType=2 StringForPrinting=\"ЧЕК ИД 7\""),
              }));
    // The advance offset counts in no register of takings.
    EXPECT_EQ(state().Journal.back().Change, Money());
    EXPECT_EQ(state().CashReg(193), M("4.5"));
}

} // namespace
