// The discount-card module over an embedded database: what a number is, gift barcodes, the
// check before a card joins a bill, the card save with a bonus card's replacement, and the
// threshold advice around a bill.
#include "DisCardFixture.h"

#include "Isql.h"
#include "Printers.h"
#include "foundation/KelExcept.h"
#include "foundation/db/Connect.h"

namespace kel::pos::test {
namespace {

using DisCardClassify = DisCardFixture;

// The number is checked against stored cards, external prefixes and promo codes. The unmatched
// 1234 still gets its number written into the card with kind, type and system at zero, so a filled
// CardNum doesn't mean that the call returned true.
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
        // A stale name is put in first, so that an empty FIO afterwards can only come from the
        // call itself, even for the number that isn't recognized.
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
    // Forty-one characters is one past the limit. Unlike 1234, which also returns false but
    // rewrites the card, this number is turned away before the card is touched, and the stale
    // CardNum and kind 2 make that visible.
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
    // The number fits a card type but isn't stored, so the procedure has to make an id for it.
    // spCardTypeInfo stays on the row of the last run, which lets the test read CARD_ID directly.
    ASSERT_TRUE(module->FindCardType(QStringLiteral("2770000000099"), card));
    const qint64 first = module->spCardTypeInfo->FBN(u"CARD_ID")->AsLargeInt();
    ASSERT_TRUE(module->FindCardType(QStringLiteral("2770000000099"), card));
    EXPECT_EQ(module->spCardTypeInfo->FBN(u"CARD_ID")->AsLargeInt(), first);
    // New ids lie above 2147483648, so an id squeezed into a signed 32-bit integer anywhere on the
    // way would fail here.
    EXPECT_GT(first, qint64(1) << 31);
    // Another number in between runs it again.
    ASSERT_TRUE(module->FindCardType(QStringLiteral("2770000000088"), card));
    // Only the last number is remembered. The sequence 099, 088, 099 therefore runs the procedure
    // for each of the three calls and leaves 099 with a second id, different from the first.
    ASSERT_TRUE(module->FindCardType(QStringLiteral("2770000000099"), card));
    EXPECT_NE(module->spCardTypeInfo->FBN(u"CARD_ID")->AsLargeInt(), first);
}

TEST_F(DisCardClassify, FindCardType_AskedOfTheSystemsOnlyWithoutExtSaleType)
{
    TCardInfo card;
    // The procedure already names system 7 for this number through EXT_SALETYPE, so there is
    // nothing left to ask the systems.
    module->FindCardType(QStringLiteral("7777000000001"), card);
    EXPECT_TRUE(Calls({QStringLiteral("IsExtDiscount")}).isEmpty());
    module->FindCardType(QStringLiteral("2770000000011"), card);
    // The recorded calls add up over the test, so a count of one covers both numbers: nothing from
    // 7777000000001 and a single question for the discount card.
    EXPECT_EQ(Calls({QStringLiteral("IsExtDiscount")}).size(), 1);
}

// The longest matching prefix decides, but a prefix with a TOTAL_SIZE takes part only when the
// code has exactly that length. With 13 characters 2244 gives 3000, while with 12 it drops out and
// the shorter 22 gives 500. Codes are accepted up to 20 characters: 2 + 18 passes and 2 + 19 is
// refused.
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
        // Seven is a marker that no prefix pays. A refused code must leave the caller's sum alone,
        // so it still reads 7.0000 after a false result.
        Money sum = Money::fromUnits(7);
        EXPECT_EQ(module->IsGiftCard(c.code, sum), c.result);
        EXPECT_EQ(sum.toString(), c.result ? QString::fromLatin1(c.sum) : QStringLiteral("7.0000"));
    }
}

TEST_F(DisCardClassify, IsGiftCard_ZeroSumPrefixDoesNotFallBackToAShorterOne)
{
    // "2255" (0) is the longest match; "22" (500) must not take over.
    Money sum;
    // A zero sum is judged after the longest prefix has been picked, unlike a wrong length, which
    // takes the prefix out of the choice and lets 22 win for a 12-character code.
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
    // The name is copied into the closure, but runs is kept as a bare pointer, so the counter has
    // to outlive the installed dialog.
    return [fio, runs](TdmDisCard& m) {
        if (runs)
            ++*runs;
        // A row being browsed takes field values only after Edit. A new card's row is already
        // being inserted, so it is left in that state.
        if (m.qrCard->State() == dsBrowse)
            m.qrCard->Edit();
        m.qrCard->FBN(u"FIO")->SetAsString(fio);
        m.qrCard->Post();
        // Post only puts the row among the dataset's pending changes. ApplyUpdate is the step that
        // writes it to the database.
        m.ApplyUpdate();
        return true;
    };
}

// ValidateCard ends in one of three ways here: an EWarning whose text is compared, a silent
// EAbort, or a normal return with the card filled. Answering No and answering Yes but leaving the
// dialog without saving both end in the same silent abort. The local-mode and too-long refusals
// come before any question is asked.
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
        // The fixture gathers questions and beeps over the whole test, so they are reset for each
        // case to keep the counts separate.
        asked.clear();
        beeps = 0;
        answers = c.answers;
        int runs = 0;
        // The dialog holds references to this pass's case and counter. It is installed anew on
        // each pass, before ValidateCard can call it.
        SetDisCardDialog([&](TdmDisCard& m) {
            ++runs;
            return c.confirmDialog ? FillAndSave(QStringLiteral("Новый Покупатель"))(m) : false;
        });
        // A non-empty glLocalDB is what makes the module work in local mode. The path given is
        // that of the same test database, so the data doesn't change between the two modes, only
        // the rule about adding cards.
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
        // Local mode is switched off before the checks, because it is a global that the next case
        // and the queries below would otherwise inherit.
        glLocalDB.clear();
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(silent, c.silent);
        // A fatal assertion, since asked[0] is read next and must exist.
        ASSERT_EQ(int(asked.size()), c.questions);
        if (c.questions) {
            EXPECT_EQ(asked[0].Text, QStringLiteral("Карта ") + c.num
                                         + QStringLiteral(" не найдена. Добавить новую карту в справочник?"));
            EXPECT_EQ(asked[0].Icon, QMessageBox::Warning);
            EXPECT_EQ(asked[0].Default, QMessageBox::Yes);
            EXPECT_EQ(beeps, 1);
            // The expected answer comes from the case's own list, because the fixture got a copy
            // that the question may use up. The dialog opens once after Yes and stays closed after
            // No.
            EXPECT_EQ(runs, c.answers.front() == QMessageBox::Yes ? 1 : 0);
        }
        // Only the case with Yes and a saved dialog gets here. The card must come back filled from
        // the row just saved, with its new id, the typed name and kind 1.
        if (c.error.isEmpty() && !c.silent) {
            EXPECT_GT(card.CardID, qint64(1) << 31);
            EXPECT_EQ(card.FIO, QStringLiteral("Новый Покупатель"));
            EXPECT_EQ(card.CardKind, 1);
        }
        // The row count is compared for numbers of up to 40 characters. For the invalid card it
        // stays 1: the row is there, and it is the card's validity that was refused.
        if (c.num.size() <= 40) {
            EXPECT_EQ(rows(QStringLiteral("select count(*) from DIS_CARD where CARD_NUM=?"), {c.num}),
                      QStringList{QString::number(c.cardsAfter)});
        }
    }
    // The card the dialog added, as isql reads it.
    disconnect();
    // isql opens the database file itself, so the module's connection is closed first. CREATEDATE
    // is cast to a date to drop its time, which makes the difference a whole number of days: 365
    // for a card of this type.
    EXPECT_EQ(kel::test::isqlRowsUtf8(db->path(), QStringLiteral("select CARD_NUM || '|' || CARDTYPE || '|' || CARD_KIND || '|' || "
                                                                 "DISCOUNT || '|' || FIO || '|' || (ENDDATE - cast(CREATEDATE as date)) "
                                                                 "from DIS_CARD where CARD_NUM='2770000000077'")),
              QStringList{QStringLiteral("2770000000077|351|1|5.00|Новый Покупатель|365")});
}

// The stored name has a space on each side, as the copy test further down shows, and ValidateCard
// hands it over without them.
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
    // The balance is a matter for bonus cards, so a discount card of kind 1 must not cause a call
    // to the bonus system.
    EXPECT_TRUE(Calls({QStringLiteral("GetCardBalance")}).isEmpty());
}

TEST_F(DisCardValidate, OutsideKindsGoToTheirSystemOrNowhere)
{
    // Claimed by the active system: its ValidateCard fills the card.
    TCardInfo claimed;
    // The number is claimed during classification, and the card then goes to the system that
    // claimed it, which fills in the holder. The DIS_CARD lookup and the question about adding a
    // card are skipped.
    module->ValidateCard(QStringLiteral("5555000000001"), claimed);
    EXPECT_EQ(Calls({QStringLiteral("ValidateCard")}), QStringList{QStringLiteral("9 ValidateCard 5555000000001 wait")});
    EXPECT_EQ(claimed.FIO, QStringLiteral("Система 9"));
    // EXT_SALETYPE 7 names a system that is not active.
    TCardInfo ext;
    try {
        module->ValidateCard(QStringLiteral("7777000000001"), ext);
        // A call that returns normally would otherwise pass unnoticed. ADD_FAILURE records the
        // failure without throwing, so the handler below doesn't swallow it.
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
    // The one call is that of the claimed card at the top. Neither the inactive system's card nor
    // the promo code added another.
    EXPECT_EQ(Calls({QStringLiteral("ValidateCard")}).size(), 1);
}

// Two sources meet in one card: the id comes from the stored row, while the total of 100 and the
// usable 50 come from the bonus client's answer.
TEST_F(DisCardValidate, BonusCardAsksTheBonusSystemForItsBalance)
{
    TCardInfo card;
    module->ValidateCard(QStringLiteral("2990000000014"), card);
    EXPECT_EQ(Calls({QStringLiteral("GetCardBalance")}), QStringList{QStringLiteral("bonus GetCardBalance 2990000000014")});
    EXPECT_EQ(card.BonusSumAll, 100);
    EXPECT_EQ(card.BonusSumEnable, 50);
    EXPECT_EQ(card.CardID, 4000000353);
}

TEST_F(DisCardValidate, LostBonusServiceRefusesTheCard)
{
    for (const TRecordingFault fault : {rfRest, rfError}) {
        // Both passes use the same key, so the second fault replaces the first and each kind of
        // failure is tried on its own.
        RecordingPlan().faults[{0, QStringLiteral("GetCardBalance")}] = fault;
        TCardInfo card;
        EXPECT_THROW(module->ValidateCard(QStringLiteral("2990000000014"), card), std::exception);
        // A failed balance request must not be taken for an unknown card, which would offer to add
        // a number that is already stored.
        EXPECT_TRUE(asked.empty());
    }
}

class DisCardNoBonus : public DisCardFixture {
protected:
    // Tells the fixture to set up without a bonus client. The other tests of this file keep the
    // fixture's own answer or put their own client in its place.
    bool withBonus() const override { return false; }
};

TEST_F(DisCardNoBonus, BonusCardRefusedWithoutABonusSystem)
{
    TCardInfo card;
    try {
        module->ValidateCard(QStringLiteral("2990000000014"), card);
        ADD_FAILURE() << "no refusal";
    } catch (const std::exception& e) {
        // The card is stored and valid, so the refusal has to name the missing bonus setup and not
        // claim that the card wasn't found.
        EXPECT_EQ(GetDisplayMessage(e), BonusNotConfiguredText);
    }
}

} // namespace
} // namespace kel::pos::test

namespace kel::pos::test {
namespace {

// The recording bonus client that also notes whether the new card's row is committed (seen by
// another attachment) when each replacement call comes.
class TOrderBonus : public TRecordingBonus {
public:
    TOrderBonus(QObject* owner, std::function<bool()> committed) : TRecordingBonus(owner), FCommitted(std::move(committed)) {}
    qint64 CardReplace(qint64 OldCardID, qint64 NewCardID) override
    {
        // The commit state is noted before the call is passed on, so it shows the moment the
        // request arrived. Both methods write to the same list, which keeps their order as well.
        seen << QStringLiteral("CardReplace committed=%1").arg(FCommitted() ? u"true" : u"false");
        return TRecordingBonus::CardReplace(OldCardID, NewCardID);
    }
    void ConfirmReplace(qint64 TranID) override
    {
        // Here the new card's row should already be visible. A confirmation before the commit
        // could move the balance to a card that a later rollback removes.
        seen << QStringLiteral("ConfirmReplace committed=%1").arg(FCommitted() ? u"true" : u"false");
        TRecordingBonus::ConfirmReplace(TranID);
    }
    QStringList seen;

private:
    std::function<bool()> FCommitted;
};

class DisCardSave : public DisCardFixture {
protected:
    void SetUp() override
    {
        // The base set-up has to come first: it makes the owner, the database and the bonus client
        // that is replaced right after.
        DisCardFixture::SetUp();
        delete dmBonus;
        // The check runs at each replacement call and counts the rows of kNewBonus. It holds this
        // fixture's pointer, so the client must not be used after the fixture is gone.
        order = new TOrderBonus(owner.get(), [this] {
            return rows(QStringLiteral("select count(*) from DIS_CARD where CARD_NUM=?"), {kNewBonus}) == QStringList{QStringLiteral("1")};
        });
        // The module reaches the bonus client through this global, so it has to point to the new
        // object before a card is saved.
        dmBonus = order;
    }
    // The dialog of a new card that replaces lastNum: the holder's fields copied, OK.
    TDisCardDialogProc ReplaceDialog(const QString& lastNum, QString* error = nullptr)
    {
        return [lastNum, error](TdmDisCard& m) {
            // The name is typed first because Post requires one. If the old card isn't found,
            // CopyLastFields changes nothing and this name is what gets saved.
            m.qrCard->FBN(u"FIO")->SetAsString(QStringLiteral("Покупатель"));
            // CopyLastFields finds the previous holder by LAST_NUM, so the number must be in the
            // row before the call.
            m.qrCard->FBN(u"LAST_NUM")->SetAsString(lastNum);
            m.CopyLastFields();
            m.qrCard->Post();
            // With an error pointer a refusal is stored as text and the dialog ends as not saved.
            // Without one the exception goes on to the caller unchanged.
            try {
                m.ApplyUpdate();
            } catch (const std::exception& e) {
                if (!error)
                    throw;
                *error = GetDisplayMessage(e);
                return false;
            }
            return true;
        };
    }
    const QString kNewBonus = QStringLiteral("2990000000021");
    TOrderBonus* order = nullptr;
};

// The balance moves in two steps around the commit. CardReplace is called while the new row is
// still uncommitted, so its refusal can roll the row back, and ConfirmReplace follows once the row
// is committed.
TEST_F(DisCardSave, NewBonusCardTakesTheOldBalanceOnceConfirmedAfterCommit)
{
    SetDisCardDialog(ReplaceDialog(QStringLiteral("2990000000014")));
    ASSERT_TRUE(module->NewDisCard(kNewBonus));
    const QStringList stored = rows(QStringLiteral("select CARD_ID, CARD_KIND, CARDTYPE, LAST_NUM, FIO, PHONE, EMAIL, SEX, BIRTHDAY, "
                                                   "CUSTOMER_ID, SPAM_ON, ADDR from DIS_CARD where CARD_NUM=?"), {kNewBonus});
    ASSERT_EQ(stored.size(), 1);
    // The id is generated, so it is taken from the row and used to build the expected calls. The
    // other columns are compared as one string.
    const qint64 newId = stored[0].section(u'|', 0, 0).toLongLong();
    EXPECT_GT(newId, qint64(1) << 31);
    // The name and the other holder fields are those of the old card, so the copy has replaced the
    // typed name, while the kind and type come from the new number.
    EXPECT_EQ(stored[0].section(u'|', 1), QStringLiteral("3|352|2990000000014|Сидоров Сидор|+79004445566|sid@example.ru|М|"
                                                         "1975-02-03|CUST-353|1|Самара, ул. Ленина, 5"));
    // The recording client's transaction number equals the new card's id, which is why the same
    // value is expected in both calls.
    EXPECT_EQ(Calls({QStringLiteral("Replace")}),
              (QStringList{QStringLiteral("bonus CardReplace 4000000353>%1").arg(newId),
                           QStringLiteral("bonus ConfirmReplace %1").arg(newId)}));
    EXPECT_EQ(order->seen, (QStringList{QStringLiteral("CardReplace committed=false"), QStringLiteral("ConfirmReplace committed=true")}));
    EXPECT_FALSE(module->NewCard());
    EXPECT_FALSE(module->qrCard->Active());
}

// The old number is saved in LAST_NUM in each case, even when no such card exists. Only a pair of
// two stored bonus cards goes to the bonus system.
TEST_F(DisCardSave, ReplacementMovesNothingUnlessBothCardsAreBonusCards)
{
    struct Case {
        QString newNum;
        QString lastNum;
    };
    const Case cases[] = {
        {kNewBonus, QStringLiteral("2770000000011")},          // the old one is a discount card
        {QStringLiteral("2770000000055"), QStringLiteral("2990000000014")},   // the new one is
        {kNewBonus, QStringLiteral("2990000009999")},          // the old one is unknown
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.newNum.toStdString() + " " + c.lastNum.toStdString());
        // Two cases use the same new number, and a number that is already stored is refused, so
        // the rows of the earlier pass are removed first.
        exec(QStringLiteral("delete from DIS_CARD where CARD_NUM in (?, '2770000000055')"), {kNewBonus});
        QString error;
        SetDisCardDialog(ReplaceDialog(c.lastNum, &error));
        EXPECT_TRUE(module->NewDisCard(c.newNum)) << error.toStdString();
        EXPECT_EQ(rows(QStringLiteral("select LAST_NUM from DIS_CARD where CARD_NUM=?"), {c.newNum}), QStringList{c.lastNum});
    }
    // Checked once after the loop, since calls add up over the cases. The filter covers both
    // CardReplace and ConfirmReplace.
    EXPECT_TRUE(Calls({QStringLiteral("Replace")}).isEmpty());
}

TEST_F(DisCardSave, RefusedReplacementRollsBackAndKeepsTheInputForTheRetry)
{
    // The fault hits the first of the two steps, when the new row is written but not yet
    // committed.
    RecordingPlan().faults[{0, QStringLiteral("CardReplace")}] = rfError;
    int tries = 0;
    SetDisCardDialog([&](TdmDisCard& m) {
        m.qrCard->FBN(u"LAST_NUM")->SetAsString(QStringLiteral("2990000000014"));
        m.qrCard->FBN(u"FIO")->SetAsString(QStringLiteral("Введено кассиром"));
        m.qrCard->Post();
        // OK: refused, the dialog stays with what was typed.
        EXPECT_THROW(m.ApplyUpdate(), std::exception);
        ++tries;
        // The database has lost the row through the rollback while the dataset still holds it as a
        // pending change. The retry depends on both: no duplicate number in the table, and the
        // typed values still at hand.
        EXPECT_EQ(rows(QStringLiteral("select count(*) from DIS_CARD where CARD_NUM=?"), {kNewBonus}), QStringList{QStringLiteral("0")});
        EXPECT_EQ(m.qrCard->RecordCount(), 1);
        EXPECT_EQ(m.qrCard->FBN(u"FIO")->AsString(), QStringLiteral("Введено кассиром"));
        EXPECT_TRUE(m.qrCard->UpdatesPending());
        // OK again once the bonus system answers: stored once, moved once.
        RecordingPlan().faults.clear();
        // No second Post is needed, because the refused row is still pending and ApplyUpdate sends
        // it again.
        m.ApplyUpdate();
        ++tries;
        return true;
    });
    ASSERT_TRUE(module->NewDisCard(kNewBonus));
    EXPECT_EQ(tries, 2);
    EXPECT_EQ(rows(QStringLiteral("select FIO from DIS_CARD where CARD_NUM=?"), {kNewBonus}), QStringList{QStringLiteral("Введено кассиром")});
    // The refused request is recorded too, which makes two CardReplace calls. Only the one that
    // succeeded was followed by a confirmation.
    EXPECT_EQ(Calls({QStringLiteral("CardReplace")}).size(), 2);
    EXPECT_EQ(Calls({QStringLiteral("ConfirmReplace")}).size(), 1);
    EXPECT_EQ(order->seen.last(), QStringLiteral("ConfirmReplace committed=true"));
}

TEST_F(DisCardSave, FailingUpdateProcedureKeepsTheInput)
{
    // Someone stores the number while the dialog is open: the procedure refuses the second one.
    SetDisCardDialog([&](TdmDisCard& m) {
        // The number was free when the dialog opened, so the clash can only show when the update
        // procedure runs.
        exec(QStringLiteral("insert into DIS_CARD (CARD_ID, CARD_NUM, CARDTYPE, CARD_KIND) values (4000000999, '2770000000066', 351, 1)"));
        m.qrCard->FBN(u"FIO")->SetAsString(QStringLiteral("Второй"));
        m.qrCard->Post();
        try {
            m.ApplyUpdate();
            ADD_FAILURE() << "saved twice";
        } catch (const std::exception& e) {
            EXPECT_TRUE(GetDisplayMessage(e).contains(QStringLiteral("Карта с номером 2770000000066 уже есть"))) << GetDisplayMessage(e).toStdString();
        }
        EXPECT_EQ(m.qrCard->FBN(u"FIO")->AsString(), QStringLiteral("Второй"));
        EXPECT_TRUE(m.qrCard->UpdatesPending());
        return false;
    });
    EXPECT_FALSE(module->NewDisCard(QStringLiteral("2770000000066")));
    // The row left is the one inserted on the side, with its own id and no name. Nothing of the
    // refused card was written over it.
    EXPECT_EQ(rows(QStringLiteral("select CARD_ID, coalesce(FIO, '-') from DIS_CARD where CARD_NUM='2770000000066'")),
              QStringList{QStringLiteral("4000000999|-")});
}

TEST_F(DisCardSave, NewCardRowTakesTheNumbersClassificationAndOnlyOwnKindsPost)
{
    struct Case {
        QString num;
        QString row;      // CARD_KIND|CARDTYPE|DISCOUNT after the number was set
        QString error;    // of the post; empty: posted
    };
    const Case cases[] = {
        {QStringLiteral("2770000000044"), QStringLiteral("1|351|5"), {}},
        {QStringLiteral("7777000000002"), QStringLiteral("4|353|0"), QStringLiteral("Карту вида \"Внешняя\" нельзя добавить в справочник")},
        {QStringLiteral("5555000000002"), QStringLiteral("4|355|"), QStringLiteral("Карту вида \"Внешняя\" нельзя добавить в справочник")},
        {QStringLiteral("PROMO77"), QStringLiteral("5|354|0"), QStringLiteral("Карту вида \"Промокод\" нельзя добавить в справочник")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.num.toStdString());
        QString row, error;
        SetDisCardDialog([&](TdmDisCard& m) {
            // Read before anything is typed, so the values are those that setting the number
            // produced. DISCOUNT is empty for the number claimed by a system, but 0 for the
            // external and promo types.
            row = QStringLiteral("%1|%2|%3").arg(m.qrCard->FBN(u"CARD_KIND")->AsString(), m.qrCard->FBN(u"CARDTYPE")->AsString(),
                                                 m.qrCard->FBN(u"DISCOUNT")->AsString());
            m.qrCard->FBN(u"FIO")->SetAsString(QStringLiteral("Покупатель"));
            // Post and ApplyUpdate share one handler, so a refusal from either ends up in the same
            // text. Cards of kind 4 and 5 are refused by the name of their kind, and no row may
            // remain.
            try {
                m.qrCard->Post();
                m.ApplyUpdate();
            } catch (const std::exception& e) {
                error = GetDisplayMessage(e);
                return false;
            }
            return true;
        });
        module->NewDisCard(c.num);
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(rows(QStringLiteral("select count(*) from DIS_CARD where CARD_NUM=?"), {c.num}),
                  QStringList{c.error.isEmpty() ? QStringLiteral("1") : QStringLiteral("0")});
    }
}

TEST_F(DisCardSave, RequiredFieldsAreCheckedBeforeThePost)
{
    // The field checks of DIS_CARD make the holder's name required.
    QString error;
    SetDisCardDialog([&](TdmDisCard& m) {
        try {
            // No name is entered. The message has to come from Post itself, since ApplyUpdate is
            // never called here.
            m.qrCard->Post();
        } catch (const std::exception& e) {
            error = GetDisplayMessage(e);
        }
        return false;
    });
    module->NewDisCard(QStringLiteral("2770000000045"));
    EXPECT_EQ(error, QStringLiteral("Поле 'ФИО клиента' должно иметь значение"));
}

TEST_F(DisCardSave, CopyLastFieldsTakesTheHoldersDataOrNothing)
{
    QStringList seen;
    SetDisCardDialog([&](TdmDisCard& m) {
        m.qrCard->FBN(u"FIO")->SetAsString(QStringLiteral("Своё"));
        // No card has this number, so the copy must leave the name already typed as it is.
        m.qrCard->FBN(u"LAST_NUM")->SetAsString(QStringLiteral("2770000009999"));
        m.CopyLastFields();
        seen << m.qrCard->FBN(u"FIO")->AsString();
        m.qrCard->FBN(u"LAST_NUM")->SetAsString(QStringLiteral("2770000000011"));
        m.CopyLastFields();
        // CARD_NUM stands last to show that the new card keeps its own number. The name arrives
        // with the spaces it is stored with, unlike in ValidateCard, which trims it.
        seen << QStringList{m.qrCard->FBN(u"LAST_NUM")->AsString(), m.qrCard->FBN(u"FIO")->AsString(),
                            m.qrCard->FBN(u"ADDR")->AsString(), m.qrCard->FBN(u"PHONE")->AsString(),
                            m.qrCard->FBN(u"SEX")->AsString(), m.qrCard->FBN(u"EMAIL")->AsString(),
                            m.qrCard->FBN(u"BIRTHDAY")->AsDate().toString(Qt::ISODate),
                            m.qrCard->FBN(u"CUSTOMER_ID")->AsString(), m.qrCard->FBN(u"SPAM_ON")->AsString(),
                            m.qrCard->FBN(u"CARD_NUM")->AsString()}
                    .join(u'|');
        return false;
    });
    module->NewDisCard(QStringLiteral("2770000000046"));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("Своё"),
                                 QStringLiteral("2770000000011| Иванова Анна |Самара, ул. Мира, 1|+79001112233|Ж|anna@example.ru|"
                                                "1980-05-17|CUST-351|True|2770000000046")}));
}

// The card has 900 behind it and its next threshold is 1000. With the bill's 150 the total is
// 1050, past the threshold, and IS_NEXT_BOUND reads 2.
TEST_F(DisCardSave, ShowDisCardShowsTheBillsThresholdAndSavesEdits)
{
    QString figures;
    SetDisCardDialog([&](TdmDisCard& m) {
        figures = QStringList{m.qrCard->FBN(u"CARD_SUM")->AsString(), m.qrCard->FBN(u"NEXT_BOUND_SUM")->AsString(),
                              m.qrCard->FBN(u"NEXT_DISCOUNT")->AsString(), m.qrCard->FBN(u"IS_NEXT_BOUND")->AsString()}
                      .join(u'|');
        EXPECT_FALSE(m.NewCard());
        // A stored card opens for browsing, not inserting, so the row has to be put into edit mode
        // before a field is changed.
        m.qrCard->Edit();
        m.qrCard->FBN(u"PHONE")->SetAsString(QStringLiteral("+79009998877"));
        m.qrCard->Post();
        m.ApplyUpdate();
        return true;
    });
    module->ShowDisCard(QStringLiteral("2770000000011"), Money::fromUnits(150));
    EXPECT_EQ(figures, QStringLiteral("900|1000|7|2"));
    EXPECT_EQ(rows(QStringLiteral("select PHONE from DIS_CARD where CARD_ID=4000000351")), QStringList{QStringLiteral("+79009998877")});
    EXPECT_FALSE(module->qrCard->Active());
    // Saving changes to an existing card must not start a balance replacement.
    EXPECT_TRUE(Calls({QStringLiteral("Replace")}).isEmpty());
}

} // namespace
} // namespace kel::pos::test

namespace kel::pos::test {
namespace {

class DisCardWarning : public DisCardFixture {
protected:
    // A bill of that sum, with that card (0: none).
    qint64 Bill(const char* sum, qint64 cardId)
    {
        // The counter is static, so document ids stay unique over the tests of one run. They begin
        // at 4500000001, which no longer fits into 32 bits.
        static qint64 next = 4500000000;
        const qint64 docId = ++next;
        // A bill without a card gets a null DCARD, not a zero.
        exec(QStringLiteral("insert into BILLS (DOC_ID, PAY_SUM, DCARD) values (?, ?, ?)"),
             {(long long)docId, Money::parse(QString::fromLatin1(sum)).value(),
              cardId ? kel::fb::Value((long long)cardId) : kel::fb::Value()});
        return docId;
    }
};

TEST_F(DisCardWarning, BeforeBillQuestionsAndFlagsByCase)
{
    struct Case {
        const char* sum;
        qint64 card;
        QString question;   // empty: none asked
        bool newCardWarn;
        bool nextBoundWarn;
    };
    // Without a card the threshold is 2000: 1600 lacks 400 and asks, 1000 is too far off to ask,
    // and 2500 has passed it and only sets a flag. Card 4000000351 has 900 towards 1000, so its
    // bill must reach 100: 50 lacks 50, 99.99 lacks 0.01, and 150 is past it. The other card has
    // no advice to give.
    const Case cases[] = {
        {"1600", 0,
         QStringLiteral("Покупатель может получить дисконтную карту если увеличит сумму чека до 2000,00 (+400,00).\r\n"
                        "Увеличить сумму?"),
         false, false},
        {"2500", 0, {}, true, false},
        {"1000", 0, {}, false, false},
        {"50", 4000000351,
         QStringLiteral("Покупатель близок к следующему порогу скидки 7,00%.\r\n"
                        "Для этого надо увеличить сумма чека до 100,00 (+50,00).\r\n"
                        "Увеличить сумму?"),
         false, false},
        {"99.99", 4000000351,
         QStringLiteral("Покупатель близок к следующему порогу скидки 7,00%.\r\n"
                        "Для этого надо увеличить сумма чека до 100,00 (+0,01).\r\n"
                        "Увеличить сумму?"),
         false, false},
        {"150", 4000000351, {}, false, true},
        {"10", 4000000352, {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sum) + " card " + std::to_string(c.card));
        const qint64 doc = Bill(c.sum, c.card);
        // The same bill is tried with both answers. The flags must come out the same each time, as
        // they depend on the bill and not on the reply.
        for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
            asked.clear();
            beeps = 0;
            answers = {answer};
            bool stopped = false;
            try {
                // Called through the sale hooks, as the sale does it. The flags are then read from
                // the module, which shows that the hook leads to it.
                SaleHooks().WarningBeforeBill(doc);
            } catch (const EAbort&) {
                stopped = true;
            }
            if (c.question.isEmpty()) {
                EXPECT_TRUE(asked.empty());
                EXPECT_FALSE(stopped);
                EXPECT_EQ(beeps, 0);
            } else {
                ASSERT_EQ(asked.size(), 1u);
                EXPECT_EQ(asked[0].Text, c.question);
                EXPECT_EQ(asked[0].Icon, QMessageBox::Warning);
                EXPECT_EQ(asked[0].Buttons, QMessageBox::Yes | QMessageBox::No);
                EXPECT_EQ(beeps, 1);
                // Yes: the cashier adds goods, registration stops silently.
                EXPECT_EQ(stopped, answer == QMessageBox::Yes);
            }
            // The flags carry the result over to WarningAfterBill. Where a question was asked the
            // threshold isn't reached yet, so both stay false.
            EXPECT_EQ(module->NewCardWarn(), c.newCardWarn);
            EXPECT_EQ(module->NextBoundWarn(), c.nextBoundWarn);
        }
    }
}

TEST_F(DisCardWarning, AfterBillOffersANewCardOrTellsTheThreshold)
{
    int dialogs = 0;
    // The dash tells a dialog that never ran from one that opened with an empty number.
    QString presetNum = QStringLiteral("-");
    SetDisCardDialog([&](TdmDisCard& m) {
        ++dialogs;
        presetNum = m.qrCard->FBN(u"CARD_NUM")->AsString();
        EXPECT_TRUE(m.NewCard());
        return false;
    });
    const qint64 earned = Bill("2500", 0);
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        // WarningAfterBill works from the flags set here, so each pass calls this first. The list
        // of questions is cleared in between, to leave only those asked after the bill.
        SaleHooks().WarningBeforeBill(earned);
        asked.clear();
        answers = {answer};
        SaleHooks().WarningAfterBill();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].Text, QStringLiteral("Покупатель заслуживает дисконтной карты. Выдать дисконтную карту?"));
        EXPECT_EQ(asked[0].Default, QMessageBox::Yes);
    }
    // Two passes but one dialog: only Yes opens it. The number is empty, because the cashier is
    // yet to enter the new card.
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(presetNum, QString());

    const qint64 reached = Bill("150", 4000000351);
    SaleHooks().WarningBeforeBill(reached);
    asked.clear();
    beeps = 0;
    SaleHooks().WarningAfterBill();
    ASSERT_EQ(asked.size(), 1u);
    // A reached threshold is only announced, with no choice to make, so the dialog count below
    // stays at 1.
    EXPECT_EQ(asked[0].Text, QStringLiteral("Покупатель достиг следующего порога скидки 7%."));
    EXPECT_EQ(asked[0].Icon, QMessageBox::Information);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(dialogs, 1);
}

TEST_F(DisCardWarning, NoAdviceOnTheLocalDatabase)
{
    const qint64 reached = Bill("150", 4000000351);
    // Sets the flag in normal mode first, so that the local call has something to clear.
    module->WarningBeforeBill(reached);
    ASSERT_TRUE(module->NextBoundWarn());
    glLocalDB = db->path();
    // On the server this bill would bring up the question about the missing 400. In local mode it
    // asks nothing and must also drop the flag left by the previous bill.
    module->WarningBeforeBill(Bill("1600", 0));
    glLocalDB.clear();
    EXPECT_FALSE(module->NextBoundWarn());
    EXPECT_TRUE(asked.empty());
    // Local mode is already off again, so the silence here comes from the cleared flag and not
    // from the mode.
    module->WarningAfterBill();
    EXPECT_TRUE(asked.empty());
}

} // namespace
} // namespace kel::pos::test
