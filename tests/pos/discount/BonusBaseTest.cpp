/*
 * Checks which bonus module TdmBonusBase::Init puts in the global dmBonus, what the base does when
 * no client is set up, and which bills IsBonusBill accepts. The factory tests register makers,
 * write the INTEGRATION row and only then call Init, since the choice is made from both at that
 * moment. Messages for the cashier are read from the fixture's shown list.
 */
#include "DiscountDbFixture.h"

#include "foundation/KelExcept.h"

using namespace kel::pos;
using namespace kel::pos::test;

namespace {

class BonusBaseTest : public DiscountDbFixture {
protected:
    void SetUp() override
    {
        DiscountDbFixture::SetUp();
        // Init leaves an existing module in place, so one left by an earlier test would decide
        // this one.
        ASSERT_EQ(dmBonus, nullptr);
    }
    void TearDown() override
    {
        // The module goes while its owner and the database still exist; after a test that made
        // none this deletes null, which does nothing.
        delete dmBonus;
        DiscountDbFixture::TearDown();
    }
    // A null text is NULL.
    void Integration(const char* system, const char* url)
    {
        // An empty text stays an empty string, so NULL and "" reach the table as different values.
        auto value = [](const char* t) { return t ? kel::fb::Value(t) : kel::fb::Value(kel::fb::Null{}); };
        exec(QStringLiteral("update or insert into INTEGRATION (ID, BONUS_SYSTEM, BONUS_URL) values (1, ?, ?) matching (ID)"),
             {value(system), value(url)});
    }
};

// A client that says which name the factory made it under.
template <int N> TBonusClass Named(const QString& name)
{
    // The name is captured by value because the registry calls the maker after Named has returned.
    return [name](QObject* owner) -> TdmBonusBase* {
        auto* b = new TdmBonusBase(owner);
        b->setObjectName(name);
        return b;
    };
}

TEST_F(BonusBaseTest, Factory_ChoosesByIntegrationSettings)
{
    struct Case { const char* system; const char* url; bool throwing; const char* made; int shownCount; };
    // The name of the made object tells the choice: the base is called dmBonus, a client by its
    // registered class name. The system's name is matched without regard to case, and a URL with
    // no system named gives TdmKelBonus.
    const Case cases[] = {
        {"CloudLoyalty", nullptr, false, "dmBonus", 0},           // no URL: the base
        {"CloudLoyalty", "", false, "dmBonus", 0},
        {"cloudloyalty", "https://cl", false, "TdmBonusCL", 0},
        {"KEL", "https://kel", false, "TdmKelBonus", 0},
        {nullptr, "DEMO", false, "TdmKelBonus", 0},
        {"KEL", "https://kel", true, "dmBonus", 1},               // the client fails: the base
    };
    for (const Case& c : cases) {
        // The registry is refilled on each pass because the second maker differs between cases.
        ClearBonusRegistry();
        RegistryBonusClass(BonusClassCloudLoyalty, Named<1>(BonusClassCloudLoyalty));
        if (c.throwing)
            RegistryBonusClass(BonusClassKel, [](QObject*) -> TdmBonusBase* {
                throw Exception(QStringLiteral("Бонус-сервер не отвечает"));
            });
        else
            RegistryBonusClass(BonusClassKel, Named<2>(BonusClassKel));
        // Cleared so that shownCount covers this case alone.
        shown.clear();
        Integration(c.system, c.url);
        TdmBonusBase::Init(owner.get());
        ASSERT_NE(dmBonus, nullptr);
        EXPECT_EQ(dmBonus->objectName(), QString::fromLatin1(c.made)) << (c.url ? c.url : "null");
        EXPECT_EQ(shown.size(), c.shownCount);
        EXPECT_EQ(dmBonus->parent(), owner.get());
        // Only the chosen module is left: the temporary base went with the choice.
        EXPECT_EQ(owner->findChildren<TdmBonusBase*>(Qt::FindDirectChildrenOnly).size(), 1);
        // Deleting the module also clears the global, which lets Init choose again on the next
        // pass.
        delete dmBonus;
        EXPECT_EQ(dmBonus, nullptr);
    }
}

TEST_F(BonusBaseTest, Factory_ClientMissingFromProgram_ShownAndBaseKept)
{
    // SetUp emptied the registry and nothing is registered here, so the settings name a client
    // that cannot be made.
    Integration("KEL", "https://kel");
    TdmBonusBase::Init(owner.get());
    EXPECT_EQ(dmBonus->objectName(), QStringLiteral("dmBonus"));
    EXPECT_EQ(shown, QStringList{QStringLiteral("Бонусная система KEL: модуль TdmKelBonus не подключен к программе")});
}

TEST_F(BonusBaseTest, SecondInit_LeavesModuleInPlace)
{
    RegisterRecordingBonus();
    Integration("KEL", "https://kel");
    TdmBonusBase::Init(owner.get());
    TdmBonusBase* first = dmBonus;
    // These settings would choose the base if Init looked at them again; the same pointer and a
    // single Create in the log show that it does not.
    Integration(nullptr, nullptr);
    TdmBonusBase::Init(owner.get());
    EXPECT_EQ(dmBonus, first);
    EXPECT_EQ(RecordingLog().filter(QStringLiteral("bonus Create")).size(), 1);
}

TEST_F(BonusBaseTest, Base_RefusesBalance_DoesNothingOnBills)
{
    Integration(nullptr, nullptr);
    TdmBonusBase::Init(owner.get());
    TCardInfo card;
    try {
        dmBonus->GetCardBalance(card);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Бонусная система не настроена"));
    }
    // Type 40, card kind 3 and 5 points make this a bonus bill by IsBonusBill, so the empty queue
    // at the end is due to the base and not to an unsuitable bill.
    const auto bill = MakeBill(100, QVariant(), 40, 3, 5, 0);
    dmBonus->BeforeBill(TBill(bill.get()), TBillItem());
    dmBonus->ConfirmBill(TBill(bill.get()), TBillItem());
    EXPECT_EQ(dmBonus->CardReplace(1, 2), 0);
    dmBonus->ConfirmReplace(5);
    dmBonus->CheckQueue(true);
    EXPECT_TRUE(QueueRows().isEmpty());
}

TEST(BonusBill, IsBonusBill_SaleWithBonusCardAndPoints)
{
    struct Case { int type; int kind; int add; int pay; bool bonus; };
    // Only type 40 with card kind 3 counts, and then either points added or points paid are
    // enough. MakeBill stores kind 0 as NULL, so the last case is a bill with no card kind.
    const Case cases[] = {
        {40, 3, 0, 0, false}, {40, 3, 0, 1, true}, {40, 3, 1, 0, true}, {40, 1, 5, 5, false},
        {42, 3, 5, 5, false}, {41, 3, 5, 0, false}, {40, 0, 5, 0, false},
    };
    for (const Case& c : cases) {
        const auto bill = MakeBill(1, QVariant(), c.type, c.kind, c.add, c.pay);
        EXPECT_EQ(TdmBonusBase::IsBonusBill(TBill(bill.get())), c.bonus)
            << c.type << " " << c.kind << " " << c.add << " " << c.pay;
    }
}

} // namespace
