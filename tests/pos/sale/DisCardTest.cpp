// The discount-card module over an embedded database: what a number is, gift barcodes, the
// check before a card joins a bill, the card save with a bonus card's replacement, and the
// threshold advice around a bill.
#include "DisCardFixture.h"

#include "Isql.h"
#include "foundation/KelExcept.h"
#include "foundation/db/Connect.h"

namespace kel::pos::test {
namespace {

using DisCardClassify = DisCardFixture;

TEST_F(DisCardClassify, FindCardType_ClassifiesOwnExternalAndPromoNumbers)
{
    struct Case {
        QString num;
        bool result;
        int kind;
        int type;
        bool ext;
        int edsId;
    };
    const Case cases[] = {
        {QStringLiteral("2770000000011"), true, 1, 351, false, 0},   // a stored discount card
        {QStringLiteral("2770000000099"), true, 1, 351, false, 0},   // a new number of that type
        {QStringLiteral("2990000000014"), true, 3, 352, false, 0},   // a bonus card
        {QStringLiteral("7777000000001"), true, 4, 353, true, 7},    // EXT_SALETYPE: kind 4 whatever the type says
        {QStringLiteral("5555000000001"), true, 4, 355, true, kClaimingSystem},   // claimed by the system
        {QStringLiteral("PROMO2024"), true, 5, 354, false, 0},
        {QStringLiteral("1234"), false, 0, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.num.toStdString());
        TCardInfo card;
        card.FIO = QStringLiteral("прежний");
        EXPECT_EQ(module->FindCardType(c.num, card), c.result);
        EXPECT_EQ(card.CardNum, c.num);
        EXPECT_EQ(card.CardKind, c.kind);
        EXPECT_EQ(card.CardType, c.type);
        EXPECT_EQ(card.ExtDiscount, c.ext);
        EXPECT_EQ(card.EDS_ID, c.edsId);
        EXPECT_TRUE(card.FIO.isEmpty());   // cleared before classifying
    }
}

TEST_F(DisCardClassify, FindCardType_LongerThanFortyIsNotClassifiedAndCardUntouched)
{
    const QString num41(41, u'2');
    TCardInfo card;
    card.CardNum = QStringLiteral("прежний");
    card.CardKind = 2;
    EXPECT_FALSE(module->FindCardType(num41, card));
    EXPECT_EQ(card.CardNum, QStringLiteral("прежний"));
    EXPECT_EQ(card.CardKind, 2);
    // Nothing reached the outside systems either.
    EXPECT_TRUE(Calls({QStringLiteral("IsExtDiscount")}).isEmpty());
    // Forty characters still are classified.
    EXPECT_TRUE(module->FindCardType(QStringLiteral("2770") + QString(36, u'1'), card));
}

TEST_F(DisCardClassify, FindCardType_SameNumberTwiceRunsTheProcedureOnce)
{
    // A new number's classification makes a card id; a second run would make another.
    TCardInfo card;
    ASSERT_TRUE(module->FindCardType(QStringLiteral("2770000000099"), card));
    const qint64 first = module->spCardTypeInfo->FBN(u"CARD_ID")->AsLargeInt();
    ASSERT_TRUE(module->FindCardType(QStringLiteral("2770000000099"), card));
    EXPECT_EQ(module->spCardTypeInfo->FBN(u"CARD_ID")->AsLargeInt(), first);
    EXPECT_GT(first, qint64(1) << 31);
    // Another number in between runs it again.
    ASSERT_TRUE(module->FindCardType(QStringLiteral("2770000000088"), card));
    ASSERT_TRUE(module->FindCardType(QStringLiteral("2770000000099"), card));
    EXPECT_NE(module->spCardTypeInfo->FBN(u"CARD_ID")->AsLargeInt(), first);
}

TEST_F(DisCardClassify, FindCardType_AskedOfTheSystemsOnlyWithoutExtSaleType)
{
    TCardInfo card;
    module->FindCardType(QStringLiteral("7777000000001"), card);
    EXPECT_TRUE(Calls({QStringLiteral("IsExtDiscount")}).isEmpty());
    module->FindCardType(QStringLiteral("2770000000011"), card);
    EXPECT_EQ(Calls({QStringLiteral("IsExtDiscount")}).size(), 1);
}

TEST_F(DisCardClassify, IsGiftCard_LongestPrefixTotalSizeZeroSumAndLength)
{
    struct Case {
        QString code;
        bool result;
        const char* sum;
    };
    const Case cases[] = {
        {QStringLiteral("2200000000001"), true, "500.0000"},     // "22"
        {QStringLiteral("2233000000001"), true, "1000.0000"},    // "22" and "2233": the longer wins
        {QStringLiteral("2244000000001"), true, "3000.0000"},    // TOTAL_SIZE 13, 13 characters
        {QStringLiteral("224400000001"), true, "500.0000"},      // 12 characters: only "22" matches
        {QStringLiteral("2255000000001"), false, nullptr},       // GIFT_SUM 0
        {QStringLiteral("3300000000001"), false, nullptr},       // no prefix
        {QStringLiteral("22") + QString(18, u'0'), true, "500.0000"},    // 20 characters
        {QStringLiteral("22") + QString(19, u'0'), false, nullptr},      // 21 characters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code.toStdString());
        Money sum = Money::fromUnits(7);
        EXPECT_EQ(module->IsGiftCard(c.code, sum), c.result);
        EXPECT_EQ(sum.toString(), c.result ? QString::fromLatin1(c.sum) : QStringLiteral("7.0000"));
    }
}

TEST_F(DisCardClassify, IsGiftCard_ZeroSumPrefixDoesNotFallBackToAShorterOne)
{
    // "2255" (0) is the longest match; "22" (500) must not take over.
    Money sum;
    EXPECT_FALSE(module->IsGiftCard(QStringLiteral("2255000000001"), sum));
    EXPECT_EQ(sum, Money());
}

} // namespace
} // namespace kel::pos::test
