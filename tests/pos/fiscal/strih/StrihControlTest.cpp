// The Shtrih-M driver control a driver gets: the simulated register of the driver's edition on
// the control's register file, owned by the driver, once the simulated register is plugged in;
// a test's factory in its place; none at all when no factory is set.
#include "StrihFixture.h"
#include "fiscal/strih/IDrvFR.h"

#include <QPointer>

#include <gtest/gtest.h>

using namespace kel::pos;
using namespace kel::pos::strihsim;
using namespace kel::pos::test;

namespace {

class StrihControl : public ::testing::Test, public StrihFixture {};

TEST_F(StrihControl, EachEditionGetsTheSimulatedRegisterOwnedByItsDriver)
{
    for (const TDrvFREdition edition : {TDrvFREdition::FRK, TDrvFREdition::Online, TDrvFREdition::FFD105}) {
        auto owner = std::make_unique<QObject>();
        IDrvFR* fr = CreateDrvFR(owner.get(), edition);
        auto* control = dynamic_cast<TDrvFRSim*>(fr);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->Edition(), edition);
        EXPECT_EQ(control->parent(), owner.get());
        EXPECT_EQ(control->File(), sim().Path());
        fr->Password = kStrihPassword;
        EXPECT_EQ(fr->Connect(), 0);
        QPointer<TDrvFRSim> alive(control);
        owner.reset();
        EXPECT_TRUE(alive.isNull());
    }
}

TEST_F(StrihControl, ATestsFactoryTakesThePlaceUntilCleared)
{
    std::vector<TDrvFREdition> asked;
    SetDrvFRFactory([&](QObject* owner, TDrvFREdition edition) -> IDrvFR* {
        asked.push_back(edition);
        if (edition == TDrvFREdition::FRK)
            throw std::runtime_error("control not registered");
        return new TDrvFRSim(owner, TDrvFREdition::FRK);
    });
    QObject owner;
    auto* made = dynamic_cast<TDrvFRSim*>(CreateDrvFR(&owner, TDrvFREdition::FFD105));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Edition(), TDrvFREdition::FRK);
    EXPECT_THROW(CreateDrvFR(&owner, TDrvFREdition::FRK), std::runtime_error);
    EXPECT_EQ(asked, (std::vector<TDrvFREdition>{TDrvFREdition::FFD105, TDrvFREdition::FRK}));
    SetDrvFRFactory({});
    EXPECT_THROW(CreateDrvFR(&owner, TDrvFREdition::Online), EKkmVendorMissing);
    UseSimulatedRegister();
    auto* back = dynamic_cast<TDrvFRSim*>(CreateDrvFR(&owner, TDrvFREdition::Online));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Edition(), TDrvFREdition::Online);
    EXPECT_EQ(asked.size(), 2u);
}

} // namespace
