// Card numbers scanned into the sale window with the card module itself: a stored card joins the
// bill, an unknown one is offered for creation and joins once stored, an invalid one is refused.
#include "SaleWindowScanFixture.h"

#include "sale/DisCardDM.h"

namespace kel::pos::test {
namespace {

class DisCardScanTest : public SaleWindowScanFixture {
protected:
    QStringList Areas() const override { return SaleWindowAreas() << QStringLiteral("35b-pos-discards"); }
    void SetUp() override
    {
        SaleWindowScanFixture::SetUp();
        if (HasFatalFailure())
            return;
        cards = new TdmDisCard(owner.get());
    }
    void TearDown() override
    {
        SetDisCardDialog({});
        delete cards;
        SaleWindowScanFixture::TearDown();
    }
    QStringList billCards() const
    {
        QStringList out;
        if (!window->qrCards->Active())
            return out;
        for (window->qrCards->First(); !window->qrCards->Eof(); window->qrCards->Next())
            out << window->qrCards->FBN(u"CARD_NUM")->AsString();
        return out;
    }
    TdmDisCard* cards = nullptr;
};

TEST_F(DisCardScanTest, ScannedCardsAreCheckedCreatedAndJoinTheBill)
{
    ASSERT_EQ(scan(QStringLiteral("2000000032214")), QString());
    EXPECT_EQ(scan(QStringLiteral("2770000000011")), QString());
    EXPECT_EQ(billCards(), QStringList{QStringLiteral("2770000000011")});

    EXPECT_EQ(scanKind(QStringLiteral("2770000000028")), QStringLiteral("EWarning: Карта 2770000000028 не действительна!"));

    int dialogs = 0;
    SetDisCardDialog([&](TdmDisCard& m) {
        ++dialogs;
        m.qrCard->FBN(u"FIO")->SetAsString(QStringLiteral("Новый Покупатель"));
        m.qrCard->Post();
        m.ApplyUpdate();
        return true;
    });
    EXPECT_EQ(scan(QStringLiteral("2770000000077")), QString());
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(messages.contains(QStringLiteral("Карта 2770000000077 не найдена. Добавить новую карту в справочник?")));
    EXPECT_EQ(billCards(), (QStringList{QStringLiteral("2770000000011"), QStringLiteral("2770000000077")}));
}

} // namespace
} // namespace kel::pos::test
