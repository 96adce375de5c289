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

namespace kel::pos::test {
namespace {

using DisCardValidate = DisCardFixture;

// The card dialog as a cashier fills it: the holder's name, then OK (post, save).
TDisCardDialogProc FillAndSave(const QString& fio, int* runs = nullptr)
{
    return [fio, runs](TdmDisCard& m) {
        if (runs)
            ++*runs;
        if (m.qrCard->State() == dsBrowse)
            m.qrCard->Edit();
        m.qrCard->FBN(u"FIO")->SetAsString(fio);
        m.qrCard->Post();
        m.ApplyUpdate();
        return true;
    };
}

TEST_F(DisCardValidate, RefusalsAndQuestionsByCase)
{
    struct Case {
        QString num;
        bool local;
        std::deque<QMessageBox::StandardButton> answers;
        bool confirmDialog;
        QString error;      // empty: no error raised
        bool silent;        // EAbort
        int questions;
        int cardsAfter;     // rows with the number afterwards
    };
    const QString invalid = QStringLiteral("2770000000028");
    const QString unknown = QStringLiteral("2770000000077");
    const Case cases[] = {
        {invalid, false, {}, false, QStringLiteral("Карта 2770000000028 не действительна!"), false, 0, 1},
        {unknown, true, {}, false,
         QStringLiteral("Карта 2770000000077 не найдена. Нельзя добавить новую карту в справочник в автономном режиме."),
         false, 0, 0},
        {unknown, false, {QMessageBox::No}, false, {}, true, 1, 0},
        {unknown, false, {QMessageBox::Yes}, false, {}, true, 1, 0},
        {unknown, false, {QMessageBox::Yes}, true, {}, false, 1, 1},
        {QString(41, u'7'), false, {QMessageBox::Yes}, true, QStringLiteral("Карта 77777777777777777777777777777777777777777 "
                                                                           "не найдена: номер карты длиннее 40 символов."),
         false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.num.toStdString() + (c.local ? " local" : " server"));
        asked.clear();
        beeps = 0;
        answers = c.answers;
        int runs = 0;
        SetDisCardDialog([&](TdmDisCard& m) {
            ++runs;
            return c.confirmDialog ? FillAndSave(QStringLiteral("Новый Покупатель"))(m) : false;
        });
        glLocalDB = c.local ? db->path() : QString();
        TCardInfo card;
        QString error;
        bool silent = false;
        try {
            module->ValidateCard(c.num, card);
        } catch (const EAbort&) {
            silent = true;
        } catch (const EWarning& e) {
            error = e.message();
        }
        glLocalDB.clear();
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(silent, c.silent);
        ASSERT_EQ(int(asked.size()), c.questions);
        if (c.questions) {
            EXPECT_EQ(asked[0].Text, QStringLiteral("Карта ") + c.num
                                         + QStringLiteral(" не найдена. Добавить новую карту в справочник?"));
            EXPECT_EQ(asked[0].Icon, QMessageBox::Warning);
            EXPECT_EQ(asked[0].Default, QMessageBox::Yes);
            EXPECT_EQ(beeps, 1);
            EXPECT_EQ(runs, c.answers.front() == QMessageBox::Yes ? 1 : 0);
        }
        if (c.error.isEmpty() && !c.silent) {
            EXPECT_GT(card.CardID, qint64(1) << 31);
            EXPECT_EQ(card.FIO, QStringLiteral("Новый Покупатель"));
            EXPECT_EQ(card.CardKind, 1);
        }
        if (c.num.size() <= 40)
            EXPECT_EQ(rows(QStringLiteral("select count(*) from DIS_CARD where CARD_NUM=?"), {c.num}),
                      QStringList{QString::number(c.cardsAfter)});
    }
    // The card the dialog added, as isql reads it.
    disconnect();
    EXPECT_EQ(kel::test::isqlRowsUtf8(db->path(), QStringLiteral("select CARD_NUM || '|' || CARDTYPE || '|' || CARD_KIND || '|' || "
                                                                 "DISCOUNT || '|' || FIO || '|' || (ENDDATE - cast(CREATEDATE as date)) "
                                                                 "from DIS_CARD where CARD_NUM='2770000000077'")),
              QStringList{QStringLiteral("2770000000077|351|1|5.00|Новый Покупатель|365")});
}

TEST_F(DisCardValidate, StoredCardIsFilledTrimmed)
{
    TCardInfo card;
    module->ValidateCard(QStringLiteral("2770000000011"), card);
    EXPECT_EQ(card.CardNum, QStringLiteral("2770000000011"));
    EXPECT_EQ(card.CardID, 4000000351);
    EXPECT_EQ(card.CardKind, 1);
    EXPECT_EQ(card.CardType, 351);
    EXPECT_EQ(card.FIO, QStringLiteral("Иванова Анна"));
    EXPECT_EQ(card.Phone, QStringLiteral("+79001112233"));
    EXPECT_EQ(card.Email, QStringLiteral("anna@example.ru"));
    EXPECT_EQ(card.Sex, QStringLiteral("Ж"));
    EXPECT_EQ(card.Birthday, QDate(1980, 5, 17));
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(Calls({QStringLiteral("GetCardBalance")}).isEmpty());
}

TEST_F(DisCardValidate, OutsideKindsGoToTheirSystemOrNowhere)
{
    // Claimed by the active system: its ValidateCard fills the card.
    TCardInfo claimed;
    module->ValidateCard(QStringLiteral("5555000000001"), claimed);
    EXPECT_EQ(Calls({QStringLiteral("ValidateCard")}), QStringList{QStringLiteral("9 ValidateCard 5555000000001 wait")});
    EXPECT_EQ(claimed.FIO, QStringLiteral("Система 9"));
    // EXT_SALETYPE 7 names a system that is not active.
    TCardInfo ext;
    try {
        module->ValidateCard(QStringLiteral("7777000000001"), ext);
        ADD_FAILURE() << "no refusal";
    } catch (const std::exception& e) {
        EXPECT_EQ(GetDisplayMessage(e), ExtDiscountNotActiveText(7));
    }
    // A promo code needs nothing more: no question, no lookup, no system.
    TCardInfo promo;
    module->ValidateCard(QStringLiteral("PROMO2024"), promo);
    EXPECT_EQ(promo.CardKind, 5);
    EXPECT_EQ(promo.CardID, 0);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(Calls({QStringLiteral("ValidateCard")}).size(), 1);
}

TEST_F(DisCardValidate, BonusCardAsksTheBonusSystemForItsBalance)
{
    TCardInfo card;
    module->ValidateCard(QStringLiteral("2990000000014"), card);
    EXPECT_EQ(Calls({QStringLiteral("GetCardBalance")}), QStringList{QStringLiteral("bonus GetCardBalance 2990000000014")});
    EXPECT_EQ(card.BonusSumAll, 100);
    EXPECT_EQ(card.BonusSumEnable, 50);
    EXPECT_EQ(card.CardID, 4000000353);
}

class DisCardNoBonus : public DisCardFixture {
protected:
    bool withBonus() const override { return false; }
};

TEST_F(DisCardNoBonus, BonusCardRefusedWithoutABonusSystem)
{
    TCardInfo card;
    try {
        module->ValidateCard(QStringLiteral("2990000000014"), card);
        ADD_FAILURE() << "no refusal";
    } catch (const std::exception& e) {
        EXPECT_EQ(GetDisplayMessage(e), BonusNotConfiguredText);
    }
}

} // namespace
} // namespace kel::pos::test
