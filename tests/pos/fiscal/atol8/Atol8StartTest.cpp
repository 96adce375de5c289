// The ATOL 8.x drivers starting on the simulated register, judged on the register's state: the
// access password from the setting (none built in, never written to the transcript), a receipt
// left open by a stopped program, a control set to another model, a register busy printing, the
// clock check, the OFD queue and the tax table of an online register.
#include "../Atol10Bills.h"
#include "Atol8Fixture.h"
#include "fiscal/atol8/KkmAtol.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace kel;
using namespace kel::pos;
using namespace kel::pos::atol8sim;
using namespace kel::pos::test;

namespace {

class Atol8Start : public ::testing::TestWithParam<TAtol8Driver> {
protected:
    const QString& alias() const { return *GetParam().Alias; }
    Atol8Fixture f;
};

TEST_P(Atol8Start, ThePasswordComesFromTheSettingAndIsNeverWritten)
{
    // The register's own password, the setting holding it: modes open.
    f.sim().Edit([](TSimState& s) { s.Password = QStringLiteral("93"); });
    StoreAtol8Password(QStringLiteral("93"));
    TKkmBase& k = f.create(alias());
    EXPECT_TRUE(f.asked.isEmpty());
    k.SetKkmParams();
    TAtol10Bills bills;
    TFiscInfo fisc;
    k.BeforeRegBill(btSale);
    k.RegBill(bills.Bill(btSale), bills.Items(), fisc);
    EXPECT_EQ(f.state().ClosedReceipts(), 1);
    delete &k;

    // No setting: no password is assumed; the register refuses its modes.
    StoreAtol8Password(QString());
    TKkmBase& again = f.create(alias());
    ASSERT_FALSE(f.asked.isEmpty());
    EXPECT_TRUE(f.asked.first().Text.contains(QStringLiteral("-3809: Неверный пароль"))) << f.asked.first().Text.toStdString();
    again.BeforeRegBill(btSale);
    EXPECT_ANY_THROW(again.RegBill(bills.Bill(btSale), bills.Items(), fisc));
    EXPECT_EQ(f.state().ClosedReceipts(), 1);
    for (const QString& line : TFprnM45Sim::Transcript())
        EXPECT_FALSE(line.contains(QRegularExpression(QStringLiteral("=\"?93\\b|Password")))) << line.toStdString();
}

TEST_P(Atol8Start, AReceiptLeftOpenIsCancelledAtStart)
{
    f.sim().Edit([](TSimState& s) {
        s.Mode = 1;
        s.CheckState = sctSale;
        s.SessionOpened = true;
        s.SessionOpenedAt = kel::Now();
        s.Open.Kind = QStringLiteral("receipt");
        s.Open.CheckType = sctSale;
        s.Open.Total = Money::fromUnits(10);
    });
    f.pos.OpenShift(42);
    f.create(alias());
    const TSimState s = f.state();
    EXPECT_EQ(s.CheckState, 0);
    EXPECT_EQ(s.Mode, 0);
    ASSERT_EQ(s.Journal.size(), 1u);
    EXPECT_EQ(s.Journal[0].Kind, QStringLiteral("cancelled"));
    EXPECT_EQ(s.Journal[0].Total, Money::fromUnits(10));
}

TEST_P(Atol8Start, AControlSetToAnotherModelIsSetToTheConnectedOne)
{
    f.sim().Edit([](TSimState& s) { s.ControlModel = 14; });
    TKkmBase& k = f.create(alias());
    EXPECT_EQ(k.KkmNum(), QStringLiteral("00106107"));
    EXPECT_EQ(k.ModelName(), QStringLiteral("АТОЛ 30Ф"));
    EXPECT_EQ(f.state().ControlModel, 57);
    EXPECT_TRUE(f.takeTranscript().contains(QStringLiteral("GetStatus Model=57")));
}

TEST_P(Atol8Start, ARegisterBusyPrintingIsWaitedFor)
{
    f.sim().Edit([](TSimState& s) { s.Mode = 2; });
    f.sim().Plant(QStringLiteral("GetStatus"), TSimFault::Busy, 1, 3);
    const qint64 started = kel::MonotonicMs();
    f.create(alias());
    EXPECT_EQ(f.state().Mode, 0);
    // One settle pass a second while the register prints.
    EXPECT_GE(kel::MonotonicMs() - started, 4000);
    EXPECT_TRUE(f.asked.isEmpty());
}

TEST_P(Atol8Start, TheClockIsSetSilentlyUnderTenMinutesAndRefusedOverThreeHours)
{
    f.sim().Edit([](TSimState& s) { s.ClockOffsetMs = -5 * 60 * 1000; });
    f.create(alias());
    EXPECT_EQ(f.state().ClockOffsetMs, 0);
    EXPECT_TRUE(f.asked.isEmpty());
    EXPECT_EQ(f.takeTranscript().filter(QStringLiteral("SetTime")).join(u'|').toStdString(), "SetTime Hour=12 Minute=0 Second=1");   // after the settle loop's second
    delete &Kkm();

    f.sim().Edit([](TSimState& s) { s.ClockOffsetMs = -4LL * 3600 * 1000; });
    f.create(alias());
    EXPECT_EQ(f.state().ClockOffsetMs, -4LL * 3600 * 1000);
    ASSERT_EQ(f.shown.size(), 1);
    EXPECT_TRUE(f.shown[0].contains(QStringLiteral("более чем на 3 часа"))) << f.shown[0].toStdString();
}

TEST_P(Atol8Start, UnsentDocumentsAreReportedFromTheRegisters)
{
    f.sim().Edit([](TSimState& s) {
        s.OfdUnsent = 4;
        s.OfdFirstUnsent = QDateTime(QDate(2024, 3, 4), QTime(9, 15));
        s.OfdErrors = {0, 0, 17};
    });
    TKkmBase& k = f.create(alias());
    QString text;
    EXPECT_FALSE(k.CheckOFDStatus(text));
    EXPECT_EQ(text, QStringLiteral("Количество неотправленных в ОФД документов 4.\r\nДата первого неотправленного документа "
                                   "04.03.2024 09:15.\r\nКод ошибки обмена с ОФД 17."));
    f.sim().Edit([](TSimState& s) { s.OfdUnsent = 0; });
    EXPECT_TRUE(k.CheckOFDStatus(text));
    EXPECT_EQ(text, QStringLiteral("Все документы отправлены в ОФД"));
}

INSTANTIATE_TEST_SUITE_P(Atol8, Atol8Start, ::testing::ValuesIn(kAtol8Drivers),
                         [](const ::testing::TestParamInfo<TAtol8Driver>& info) { return std::string(info.param.Name); });

// "АТОЛ" on an online register takes its VAT groups from the register's tax table: the rows
// whose cell holds the tag of the VAT sum without VAT, at 0 %, 10 % and 20 %, read to the end of the
// table in mode 4.
TEST(Atol8TaxTable, TheGroupsAreTheRowsOfTheirTags)
{
    Atol8Fixture f;
    f.sim().Edit([](TSimState& s) {
        s.TaxRows = {{QStringLiteral("НДС 10%"), 1000, 1103}, {QStringLiteral("БЕЗ НДС"), 0, 1105},
                     {QStringLiteral("НДС 0%"), 0, 1104}, {QStringLiteral("НДС 20%"), 2000, 1102}};
    });
    auto& k = dynamic_cast<TKkmAtol&>(f.create(KkmAliasAtol));
    k.SetKkmParams();
    EXPECT_EQ(k.TaxNumbers(), (QList<int>{2, 3, 1, 4}));
    EXPECT_EQ(f.takeTranscript().filter(QStringLiteral("GetSettings")).last(),
              QStringLiteral("GetSettings Table=13 Row=5 Field=3 FieldType=2 -> -3840"));
    EXPECT_EQ(f.state().Mode, 0);
    delete &k;

    // Without a 20 % row that group has none.
    f.sim().Edit([](TSimState& s) { s.TaxRows.pop_back(); });
    auto& again = dynamic_cast<TKkmAtol&>(f.create(KkmAliasAtol));
    again.SetKkmParams();
    EXPECT_EQ(again.TaxNumbers(), (QList<int>{2, 3, 1, 0}));
}

} // namespace
