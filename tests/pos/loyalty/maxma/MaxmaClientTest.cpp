// The MAXMA module's client side against the fake service: card validation, search,
// registration and change with an SMS code, promo codes, the online probe.
#include "MaxmaClientFixture.h"

#include "loyalty/maxma/CloudLoyaltyClient.h"
#include "loyalty/maxma/CloudLoyaltyDlg.h"
#include "loyalty/rest/PhoneEdit.h"
#include "loyalty/smscode/SmsCodeDlg.h"
#include "uiframework/dbctrls/DBComboBoxEh.h"
#include "uiframework/dbctrls/DBEditsEh.h"

#include <QLineEdit>
#include <QProcess>
#include <QTest>

namespace kel::pos::test {
namespace {

using Cloud = kel::test::FakeCloudServer;

// Runs the module against a fake service holding four clients. A test plants its answers and
// window steps first, then makes the blocking call, because dialogs are answered by timers that
// fire while that call waits. What happened is read back from the recorders: the service's call
// list, sale.Log, asked, defaults, shown, extErrors and extButtons. These grow through a whole
// test, so a test with several rounds clears the ones it compares or counts from Mark().
class MaxmaClientTest : public MaxmaClientFixture {
protected:
    void SetUp() override
    {
        MaxmaClientFixture::SetUp();
        // The values are picked to tell fields apart: 300 points plus 50 pending give 350 in all
        // but only 300 to spend, and the two subscriptions differ, so a client card showing its
        // default ticks instead of the client's own is noticed.
        cloud.AddClient({.Card = QStringLiteral("33000001"), .Phone = QStringLiteral("+79161234567"),
                         .FullName = QStringLiteral("Петров Пётр Петрович"), .Name = QStringLiteral("Пётр"),
                         .Surname = QStringLiteral("Петров"), .PatronymicName = QStringLiteral("Петрович"),
                         .Email = QStringLiteral("petrov@example.ru"), .Birthdate = QStringLiteral("1980-05-17"),
                         .Gender = 1, .IsEmailSubscribed = false, .IsPhoneSubscribed = true, .Bonuses = 300,
                         .PendingBonuses = 50});
        // A client registered without a card.
        cloud.AddClient({.Phone = QStringLiteral("+79035550011"), .Name = QStringLiteral("Анна"),
                         .Surname = QStringLiteral("Сидорова"), .Bonuses = 20});
        // A card of the second MAXMA card type.
        cloud.AddClient({.Card = QStringLiteral("33010002"), .Phone = QStringLiteral("+79990000002"), .Bonuses = 5});
        // A card number of no MAXMA card type.
        cloud.AddClient({.Card = QStringLiteral("2000000000017"), .Phone = QStringLiteral("+79990000003")});
    }

    // The client card shown by NewClient/EditClient: steps run on it, then OK (and the SMS code
    // dialog answered with code when one comes up), then Cancel when it is still open.
    void OnCard(std::function<void(TfrmCloudLoyaltyClient*)> steps, std::optional<QString> code = {})
    {
        // Must be called before the NewClient, EditClient or ValidateCard call that opens the
        // card. When() looks every 10 ms, up to 501 times, so it waits about five seconds for the
        // window.
        When<TfrmCloudLoyaltyClient>([this, steps, code](TfrmCloudLoyaltyClient* d) {
            // Taken before the steps run, so these members hold what the module loaded into the
            // card and not what the test then typed. They also stay readable after the window is
            // gone.
            cardTitle = d->windowTitle();
            emailBox = d->chEMAIL_SUBSCRIBE->isChecked();
            phoneBox = d->chPHONE_SUBSCRIBE->isChecked();
            cardPhone = d->edPHONE->text();
            cardGender = d->cbGENDER->currentText();
            cardBirth = d->dtBIRTH_DATE->text();
            if (steps)
                steps(d);
            // The wait for the code dialog has to be planted before OK is clicked: the click does
            // not return until the dialogs it opens are closed, so nothing placed after it could
            // answer them.
            if (code)
                When<TfrmSmsCode>([c = *code](TfrmSmsCode* s) {
                    s->edSMS->setText(c);
                    s->btnOk->click();
                });
            d->btnOk->click();
            // A card still visible after OK means that saving was refused, by a check, an answer
            // of No, a wrong code or a service error. Cancel then ends the card, otherwise the
            // call that opened it would not return and the test would hang.
            cardClosedByOk = !d->isVisible();
            if (d->isVisible())
                d->btnCancel->click();
        });
    }

    // Each card overwrites these, so they describe the last card shown; compare them before the
    // next OnCard round runs.
    QString cardTitle, cardPhone, cardGender, cardBirth;
    bool emailBox = false, phoneBox = false, cardClosedByOk = false;
};

// One module serves all the cases, so each case also shows that the state left by the one before
// it is replaced.
TEST_F(MaxmaClientTest, ValidateCard_LooksTheNumberUpAsCardAndFillsThePoints)
{
    TdmCloudLoyalty& m = Make();
    struct Case {
        QString number;
        bool known;
        // Expected points: all is the balance plus pending points (300 + 50 = 350), enable is the
        // balance alone (300). The second client has nothing pending, so both are 5.
        int all, enable;
    } cases[] = {
        {"33000001", true, 350, 300},
        {"33010002", true, 5, 5},
        // A number that begins with "TEL" is still sent as a card number.
        {"TEL+79035550011", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number.toStdString());
        const int mark = Mark();
        asked.clear();
        sale.Log.clear();
        TCardInfo card;
        card.CardNum = c.number;
        if (c.known) {
            m.ValidateCard(card);
            EXPECT_EQ(card.BonusSumAll, c.all);
            EXPECT_EQ(card.BonusSumEnable, c.enable);
            EXPECT_EQ(m.LastCard(), c.number);
            EXPECT_TRUE(m.ClientExist());
            EXPECT_TRUE(asked.isEmpty());
        } else {
            // No answer is planted, so the message box hook returns No for a question that offers
            // Yes. The phone in this number does belong to a client, but it goes out under "card"
            // and therefore matches nobody.
            EXPECT_THROW(m.ValidateCard(card), EAbort);   // asked, answered No
            // The client of the previous case, 33010002, must be forgotten here and not stay
            // behind as the current one.
            EXPECT_FALSE(m.ClientExist());
        }
        // The list comparison proves both the body and the count: exactly one lookup since the
        // mark, with "card" as its single key.
        EXPECT_EQ(Bodies(QStringLiteral("get-balance"), mark),
                  QStringList{QStringLiteral("{\"card\":\"%1\"}").arg(c.number)});
        // Validating a known card only fills the caller's TCardInfo. Putting it on the bill is
        // left to the caller, unlike FindClient, which adds the card itself.
        EXPECT_TRUE(sale.Log.isEmpty()) << sale.Log.join(" | ").toStdString();
    }
}

TEST_F(MaxmaClientTest, ValidateCard_UnknownCardAsks_NoLeavesNothing_YesRegisters)
{
    TdmCloudLoyalty& m = Make();
    cloud.SetNewClientBonuses(15);
    TCardInfo card;
    card.CardNum = QStringLiteral("33009999");
    // No: refused silently, nothing sent but the lookup, nothing on the bill.
    answers = {QMessageBox::No};
    EXPECT_THROW(m.ValidateCard(card), EAbort);
    EXPECT_EQ(asked, QStringList{QStringLiteral("Клиент с картой 33009999 не зарегистрирован в системе MAXMA. "
                                                "Зарегистрировать нового?")});
    EXPECT_EQ(cloud.Resources(), QStringList{QStringLiteral("get-balance")});
    EXPECT_TRUE(sale.Log.isEmpty());
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(extErrors.isEmpty());

    // Yes: the client card opens with the number; registered without a phone (asked again).
    asked.clear();
    // Answers are taken in order: the first Yes agrees to register, the second agrees to do so
    // without a phone. With only one planted, the second question would get No and the card would
    // not be saved.
    answers = {QMessageBox::Yes, QMessageBox::Yes};
    OnCard([](TfrmCloudLoyaltyClient* d) {
        EXPECT_EQ(d->edCARD_NUM->text(), QStringLiteral("33009999"));
        d->DS()->FBN(u"LAST_NAME")->SetAsString(QStringLiteral("Кузнецов"));
    });
    m.ValidateCard(card);
    EXPECT_EQ(asked, (QStringList{QStringLiteral("Клиент с картой 33009999 не зарегистрирован в системе MAXMA. "
                                                 "Зарегистрировать нового?"),
                                  QStringLiteral("Не указан номер телефона. Зарегистрировать клиента без телефона?")}));
    // asked was cleared between the two rounds but defaults was not, so the first entry belongs to
    // the refused round and the other two to this one. Registering is the default; registering
    // without a phone is not.
    EXPECT_EQ(defaults, (QStringList{QStringLiteral("Yes"), QStringLiteral("Yes"), QStringLiteral("No")}));
    EXPECT_EQ(cardTitle, QStringLiteral("MAXMA: Регистрация нового клиента"));
    EXPECT_TRUE(emailBox);
    EXPECT_TRUE(phoneBox);
    EXPECT_EQ(card.CardNum, QStringLiteral("33009999"));
    // The points come from the new client's balance on the service and reach the caller through
    // the same TCardInfo it passed in.
    EXPECT_EQ(card.BonusSumAll, 15);
    EXPECT_EQ(card.BonusSumEnable, 15);
    // Without a phone there is nowhere to send a code, so registration goes straight to
    // "new-client".
    EXPECT_EQ(cloud.Calls(QStringLiteral("send-confirmation-code")).size(), 0);
    const auto created = cloud.Calls(QStringLiteral("new-client"));
    ASSERT_EQ(created.size(), 1);
    const QJsonObject client = created[0].Body.value(QStringLiteral("client")).toObject();
    EXPECT_EQ(client.value(QStringLiteral("card")).toString(), QStringLiteral("33009999"));
    EXPECT_EQ(client.value(QStringLiteral("surname")).toString(), QStringLiteral("Кузнецов"));
    EXPECT_FALSE(client.contains(QStringLiteral("phoneNumber")));
    // The cashier code is glUserID (17) and the shop code is CL_SHOP_CODE from INTEGRATION, both
    // set by the fixture.
    EXPECT_EQ(created[0].Body.value(QStringLiteral("cashier")).toObject().value(QStringLiteral("code")).toString(),
              QStringLiteral("17"));
    EXPECT_EQ(created[0].Body.value(QStringLiteral("shop")).toObject().value(QStringLiteral("code")).toString(),
              QStringLiteral("A17"));
    // Registration does put the card on the bill, even when it starts from ValidateCard. Type 361
    // follows from the "3300" at the start of the number. The single entry also shows that the
    // refused round added nothing.
    EXPECT_EQ(sale.Log, QStringList{QStringLiteral("add 33009999 type 361 kind 4 eds 3 ext 1 all 15 enable 15")});
}

// Each case gives the typed card and phone, the exact lookup body and the line the sale window
// records. The second case has spaces around the number and a phone as well: the number is
// trimmed, and the card is used for the lookup in preference to the phone.
TEST_F(MaxmaClientTest, FindClient_PutsTheClientOnTheBillUnderItsCardOrTelAndTheRightType)
{
    struct Case {
        QString card, phone;
        QString body;
        QString added;
    } cases[] = {
        {"33000001", "", "{\"card\":\"33000001\"}", "add 33000001 type 361 kind 4 eds 3 ext 1 all 350 enable 300"},
        {" 33010002 ", "9990000002", "{\"card\":\"33010002\"}", "add 33010002 type 362 kind 4 eds 3 ext 1 all 5 enable 5"},
        // A card of no MAXMA type gets the first type of system 3.
        {"2000000000017", "", "{\"card\":\"2000000000017\"}", "add 2000000000017 type 361 kind 4 eds 3 ext 1 all 0 enable 0"},
        // A client without a card: by phone, put on the bill as "TEL" and the phone.
        {"", "9035550011", "{\"phoneNumber\":\"+79035550011\"}", "add TEL+79035550011 type 361 kind 4 eds 3 ext 1 all 20 enable 20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        // A new module for each case, so ClientExist and LastCard cannot be satisfied by the
        // client found in the case before.
        Make();
        const int mark = Mark();
        sale.Log.clear();
        EXPECT_TRUE(module->FindClient(c.card, c.phone));
        EXPECT_EQ(Bodies(QStringLiteral("get-balance"), mark), QStringList{c.body});
        EXPECT_EQ(sale.Log, QStringList{c.added});
        // The second word of the recorded line is the card number: "add TEL+79035550011 type ..."
        // gives "TEL+79035550011". LastCard must match what went on the bill, including the "TEL"
        // form.
        EXPECT_EQ(module->LastCard(), c.added.section(u' ', 1, 1));
        EXPECT_TRUE(module->ClientExist());
    }
}

TEST_F(MaxmaClientTest, FindClient_NeedsANumberAndAnUnknownOneIsNoError)
{
    TdmCloudLoyalty& m = Make();
    try {
        // A card number of spaces counts as empty. The warning must come before anything is sent,
        // which the empty call list below confirms.
        m.FindClient(QStringLiteral("  "), QString());
        ADD_FAILURE() << "no warning";
    } catch (const EWarning& e) {
        EXPECT_EQ(GetDisplayMessage(e), QStringLiteral("Надо указать Номер карты или Телефон"));
    }
    EXPECT_TRUE(cloud.Calls().isEmpty());
    // Ten digits are sent with "+7" in front. An unknown client gives false, with no exception and
    // no error dialog, unlike ValidateCard, which asks to register and aborts on No.
    EXPECT_FALSE(m.FindClient(QString(), QStringLiteral("9110000000")));
    EXPECT_EQ(Bodies(QStringLiteral("get-balance")), QStringList{QStringLiteral("{\"phoneNumber\":\"+79110000000\"}")});
    EXPECT_FALSE(m.ClientExist());
    EXPECT_TRUE(sale.Log.isEmpty());
    EXPECT_TRUE(extErrors.isEmpty());
}

TEST_F(MaxmaClientTest, ClientRequests_OnALostLinkOfferCancelAndIgnore_AndTheProbeBringsTheServiceBack)
{
    TdmCloudLoyalty& m = Make();
    cloud.Refuse();
    // Cancel: silent end, still online.
    AnswerExtError(mrCancel);
    EXPECT_THROW(m.FindClient(QStringLiteral("33000001"), QString()), EAbort);
    EXPECT_FALSE(m.Offline());
    // Ignore: offline.
    AnswerExtError(mrIgnore);
    TCardInfo card;
    card.CardNum = QStringLiteral("33000001");
    EXPECT_THROW(m.ValidateCard(card), EAbort);
    EXPECT_TRUE(m.Offline());
    // One text per dialog, a letter per visible button in the order O, C, R, I. "CI" means Cancel
    // and Ignore without OK or Retry: client requests do not offer to repeat themselves.
    EXPECT_EQ(extButtons, (QStringList{QStringLiteral("CI"), QStringLiteral("CI")}));
    EXPECT_EQ(extErrors.size(), 2);
    // The probe while the service is still away raises to the window and stays offline.
    EXPECT_THROW(m.TryOnline(), ERESTException);
    EXPECT_TRUE(m.Offline());
    // Back: "not found" for the probe's number clears the offline state.
    cloud.Reopen();
    // Leaving the offline state needs only an answer from the service, not a known client. The
    // probe's number belongs to none of the clients added in SetUp.
    m.TryOnline();
    EXPECT_FALSE(m.Offline());
    const auto probes = Bodies(QStringLiteral("get-balance"));
    ASSERT_FALSE(probes.isEmpty());
    // Only the last body is compared, since the client lookups earlier in the test use the same
    // "get-balance" resource.
    EXPECT_EQ(probes.last(), QStringLiteral("{\"card\":\"1234567890123456\"}"));
    // A service error (not the link) is shown with OK only.
    cloud.Fail(QStringLiteral("get-balance"), Cloud::ErrorReply(4, QStringLiteral("Клиент заблокирован")));
    AnswerExtError(mrOk);
    EXPECT_THROW(m.FindClient(QStringLiteral("33000001"), QString()), EAbort);
    EXPECT_EQ(extButtons.last(), QStringLiteral("O"));
    EXPECT_TRUE(extErrors.last().contains(QStringLiteral("Клиент заблокирован")));
    EXPECT_FALSE(m.Offline());
}

TEST_F(MaxmaClientTest, AReplyWithoutTheClientIsAServiceErrorAndKeepsTheKnownClient)
{
    TdmCloudLoyalty& m = Make();
    ASSERT_TRUE(m.FindClient(QStringLiteral("33000001"), QString()));
    sale.Log.clear();
    // The request succeeds but its reply is an empty JSON object with no client in it. The module
    // must treat that as a service error and not take it for a client with empty fields.
    cloud.Fail(QStringLiteral("update-client"), {.Kind = Cloud::FaultKind::Body, .Body = "{}"});
    AnswerExtError(mrOk);
    OnCard([](TfrmCloudLoyaltyClient* d) { d->DS()->FBN(u"FIRST_NAME")->SetAsString(QStringLiteral("Павел")); });
    EXPECT_FALSE(m.EditClient());
    EXPECT_EQ(extButtons, QStringList{QStringLiteral("O")});
    EXPECT_FALSE(cardClosedByOk);
    ASSERT_NE(m.Client(), nullptr);
    // The new name was written to the card's data set only. The module's own client changes after
    // a valid reply, so it still has the name FindClient brought.
    EXPECT_EQ(m.Client()->client->name, QStringLiteral("Пётр"));
    EXPECT_TRUE(sale.Log.isEmpty());
}

TEST_F(MaxmaClientTest, EditClient_NameOnlySendsNoCode_PhoneChangeAsksForOne)
{
    TdmCloudLoyalty& m = Make();
    ASSERT_TRUE(m.FindClient(QStringLiteral("33000001"), QString()));
    sale.Log.clear();

    // Only the name: no code asked, "update-client" names the client by its card.
    OnCard([](TfrmCloudLoyaltyClient* d) {
        // The old name is selected first so that the typing replaces it. Going through the
        // control, not the field, also covers the path from the edit box into the data set.
        d->edFIRST_NAME->setFocus();
        d->edFIRST_NAME->selectAll();
        Type(d->edFIRST_NAME, QStringLiteral("Павел"));
    });
    EXPECT_TRUE(m.EditClient());
    EXPECT_EQ(cardTitle, QStringLiteral("MAXMA: Редактирование клиента"));
    EXPECT_FALSE(emailBox);   // the client's own subscriptions
    EXPECT_TRUE(phoneBox);
    EXPECT_EQ(cardPhone, QStringLiteral("+7(916)123-45-67"));
    EXPECT_EQ(cardGender, QStringLiteral("М"));
    EXPECT_EQ(cardBirth, QStringLiteral("17.05.1980"));   // the date alone
    EXPECT_TRUE(cloud.Calls(QStringLiteral("send-confirmation-code")).isEmpty());
    auto updates = cloud.Calls(QStringLiteral("update-client"));
    ASSERT_EQ(updates.size(), 1);
    EXPECT_EQ(updates[0].Body.value(QStringLiteral("card")).toString(), QStringLiteral("33000001"));
    // The body names the client twice: at the top level by the key the service finds it with, here
    // the card alone, and inside "client" by the new values, where the phone does appear.
    EXPECT_FALSE(updates[0].Body.contains(QStringLiteral("phoneNumber")));
    QJsonObject sent = updates[0].Body.value(QStringLiteral("client")).toObject();
    EXPECT_EQ(sent.value(QStringLiteral("name")).toString(), QStringLiteral("Павел"));
    EXPECT_EQ(sent.value(QStringLiteral("phoneNumber")).toString(), QStringLiteral("+79161234567"));
    EXPECT_EQ(sent.value(QStringLiteral("gender")).toInt(), 1);
    // Only the beginning is compared, so whatever follows the seconds is left open. The date
    // itself must not shift by a day.
    EXPECT_TRUE(sent.value(QStringLiteral("birthdate")).toString().startsWith(QStringLiteral("1980-05-17T00:00:00")));
    EXPECT_FALSE(sent.contains(QStringLiteral("fullName")));
    EXPECT_EQ(m.Client()->client->name, QStringLiteral("Павел"));
    EXPECT_TRUE(sale.Log.isEmpty());   // the same card stays on the bill

    // A new phone: a code is sent to it and asked for; the right one saves.
    cloud.SetCode(QStringLiteral("4096"));
    OnCard(
        [](TfrmCloudLoyaltyClient* d) {
            d->edPHONE->setFocus();
            d->edPHONE->selectAll();
            // Only the ten digits are typed; the edit supplies the "+7", so 9267654321 is sent as
            // +79267654321.
            QTest::keyClicks(d->edPHONE, QStringLiteral("9267654321"));
        },
        QStringLiteral("4096"));
    EXPECT_TRUE(m.EditClient());
    EXPECT_EQ(Bodies(QStringLiteral("send-confirmation-code")),
              QStringList{QStringLiteral("{\"isAnonymousClient\":true,\"to\":\"+79267654321\"}")});
    updates = cloud.Calls(QStringLiteral("update-client"));
    // The list covers the whole test, so the two are the name change above and this phone change.
    // The third round must leave the count at two.
    ASSERT_EQ(updates.size(), 2);
    EXPECT_EQ(updates[1].Body.value(QStringLiteral("client")).toObject().value(QStringLiteral("phoneNumber")).toString(),
              QStringLiteral("+79267654321"));

    // A wrong code: "Не правильный код!", nothing saved, the card stays open.
    OnCard(
        [](TfrmCloudLoyaltyClient* d) {
            d->DS()->FBN(u"PHONE")->SetText(QStringLiteral("9031112233"));
        },
        QStringLiteral("0000"));
    EXPECT_FALSE(m.EditClient());
    EXPECT_FALSE(cardClosedByOk);
    EXPECT_EQ(shown, QStringList{QStringLiteral("Не правильный код!")});
    EXPECT_EQ(cloud.Calls(QStringLiteral("update-client")).size(), 2);
    // The phone from the second round stays. Comparing the last ten digits keeps the check
    // independent of how the prefix is written.
    EXPECT_EQ(m.Client()->client->phoneNumber.right(10), QStringLiteral("9267654321"));
}

TEST_F(MaxmaClientTest, EditClient_ClientWithoutCardIsNamedByPhone_NewCardReplacesTheBillCard)
{
    TdmCloudLoyalty& m = Make();
    // This client has no card, so its bill entry is "TEL" and the phone. The edit below gives it a
    // card, and that entry then no longer matches the client.
    ASSERT_TRUE(m.FindClient(QString(), QStringLiteral("9035550011")));
    EXPECT_EQ(m.LastCard(), QStringLiteral("TEL+79035550011"));
    sale.Log.clear();
    OnCard([](TfrmCloudLoyaltyClient* d) { d->DS()->FBN(u"CARD_NUM")->SetText(QStringLiteral(" 33000777 ")); });
    EXPECT_TRUE(m.EditClient());
    const auto updates = cloud.Calls(QStringLiteral("update-client"));
    ASSERT_EQ(updates.size(), 1);
    // The client has to be named by the phone the service already knows. The new card appears only
    // inside "client", since a lookup by it would find nobody yet.
    EXPECT_EQ(updates[0].Body.value(QStringLiteral("phoneNumber")).toString(), QStringLiteral("+79035550011"));
    EXPECT_FALSE(updates[0].Body.contains(QStringLiteral("card")));
    EXPECT_EQ(updates[0].Body.value(QStringLiteral("client")).toObject().value(QStringLiteral("card")).toString(),
              QStringLiteral("33000777"));
    // The old entry is deleted before the new one is added, so the bill does not hold the same
    // client twice. The 20 points move to the new entry, and the spaces typed around the number
    // are gone.
    EXPECT_EQ(sale.Log, (QStringList{QStringLiteral("delete TEL+79035550011"),
                                     QStringLiteral("add 33000777 type 361 kind 4 eds 3 ext 1 all 20 enable 20")}));
    EXPECT_EQ(m.LastCard(), QStringLiteral("33000777"));
}

// With neither number the card is refused without a question. With one of them missing the user is
// asked, and only Yes saves. The one saving case has no phone, so no case needs a code dialog.
TEST_F(MaxmaClientTest, ClientCardChecks_NeedANumberAndAskBeforeSavingWithoutOne)
{
    TdmCloudLoyalty& m = Make();
    struct Case {
        const char* name;
        QString card, phone;
        std::deque<QMessageBox::StandardButton> answers;
        QStringList asked;
        QStringList shown;
        bool saved;
    } cases[] = {
        {"neither", "", "", {}, {}, {"Надо указать Номер карты или Телефон!"}, false},
        {"no card, No", "", "9051234567", {QMessageBox::No},
         {"Не указан номер карты. Зарегистрировать клиента без карты?"}, {}, false},
        {"no phone, No", "33000555", "", {QMessageBox::No},
         {"Не указан номер телефона. Зарегистрировать клиента без телефона?"}, {}, false},
        {"no phone, Yes", "33000556", "", {QMessageBox::Yes},
         {"Не указан номер телефона. Зарегистрировать клиента без телефона?"}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        asked.clear();
        defaults.clear();
        shown.clear();
        sale.Log.clear();
        // The service keeps its calls from all the cases, so each case compares the growth of the
        // list and not its size.
        const int before = cloud.Calls(QStringLiteral("new-client")).size();
        answers = c.answers;
        // Empty steps: the card is accepted just as NewClient filled it from the two arguments,
        // and cancelled if OK leaves it open.
        OnCard({});
        EXPECT_EQ(m.NewClient(c.card, c.phone), c.saved);
        EXPECT_EQ(asked, c.asked);
        // Builds a list with one "No" per expected question, so the case without questions expects
        // an empty list.
        EXPECT_EQ(defaults, QStringList(c.asked.size(), QStringLiteral("No")));   // No is the default
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(cloud.Calls(QStringLiteral("new-client")).size() - before, c.saved ? 1 : 0);
        EXPECT_EQ(sale.Log.size(), c.saved ? 1 : 0);
    }
}

TEST_F(MaxmaClientTest, NewClientWithPhone_ConfirmsItAndTheCodeNeverReachesTheLog)
{
    TdmCloudLoyalty& m = Make();
    cloud.SetCode(QStringLiteral("58317"));
    answers = {QMessageBox::Yes};   // without a card
    OnCard(
        [](TfrmCloudLoyaltyClient* d) {
            // The ten digits passed to NewClient are shown in the phone mask: 9057654321 becomes
            // +7(905)765-43-21.
            EXPECT_EQ(d->edPHONE->text(), QStringLiteral("+7(905)765-43-21"));
            d->DS()->FBN(u"FIRST_NAME")->SetAsString(QStringLiteral("Ольга"));
            // The field takes the letter shown to the user and the request carries a number: "Ж"
            // is sent as 2 below, as "М" is sent as 1 in the edit test.
            d->DS()->FBN(u"GENDER")->SetText(QStringLiteral("Ж"));
            EXPECT_EQ(d->cbGENDER->currentText(), QStringLiteral("Ж"));
            d->DS()->FBN(u"BIRTH_DATE")->SetAsDateTime(QDateTime(QDate(1990, 2, 28), QTime(0, 0)));
            // One subscription is switched off and the other left at its default, so the request
            // shows that each box goes to its own key.
            d->DS()->FBN(u"EMAIL_SUBSCRIBE")->SetAsBoolean(false);
        },
        QStringLiteral("58317"));
    ASSERT_TRUE(m.NewClient(QString(), QStringLiteral("9057654321")));
    EXPECT_EQ(cloud.CodesSentTo(), QStringList{QStringLiteral("+79057654321")});
    const auto created = cloud.Calls(QStringLiteral("new-client"));
    ASSERT_EQ(created.size(), 1);
    const QJsonObject client = created[0].Body.value(QStringLiteral("client")).toObject();
    EXPECT_EQ(client.value(QStringLiteral("phoneNumber")).toString(), QStringLiteral("+79057654321"));
    EXPECT_EQ(client.value(QStringLiteral("gender")).toInt(), 2);
    EXPECT_TRUE(client.value(QStringLiteral("birthdate")).toString().startsWith(QStringLiteral("1990-02-28T00:00:00.000")));
    EXPECT_EQ(client.value(QStringLiteral("isEmailSubscribed")).toBool(), false);
    EXPECT_EQ(client.value(QStringLiteral("isPhoneSubscribed")).toBool(), true);
    EXPECT_FALSE(client.contains(QStringLiteral("card")));
    EXPECT_EQ(sale.Log, QStringList{QStringLiteral("add TEL+79057654321 type 361 kind 4 eds 3 ext 1 all 0 enable 0")});

    // python3's json reads the body as sent.
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"), QStringLiteral("import json,sys; d=json.loads(sys.stdin.buffer.read().decode('utf-8')); "
                                                   "print(d['client']['name'], d['shop']['name'], d['cashier']['name'])")});
    py.write(created[0].Raw);
    // The script reads its input to the end, so it would wait forever if the channel stayed open.
    py.closeWriteChannel();
    ASSERT_TRUE(py.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(py.readAllStandardOutput()).trimmed(), QStringLiteral("Ольга Аптека №17 Иванова А.А."));

    // ModuleLog returns an empty text when the file cannot be opened, and an empty text would pass
    // the check for the missing code. The checks for "REQ:", "RES:" and "***" prove that the
    // exchange was logged, with a mask in it.
    const QString log = ModuleLog();
    EXPECT_TRUE(log.contains(QStringLiteral("REQ: send-confirmation-code"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("RES: ")));
    EXPECT_FALSE(log.contains(QStringLiteral("58317"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("***")));
}

TEST_F(MaxmaClientTest, AReplyWithoutACodeConfirmsNothing)
{
    TdmCloudLoyalty& m = Make();
    // The request for a code succeeds, but the reply has no code to compare with. This must end in
    // a service error before any code is asked for, so no code dialog is planted, and nothing may
    // be registered.
    cloud.Fail(QStringLiteral("send-confirmation-code"), {.Kind = Cloud::FaultKind::Body, .Body = "{}"});
    answers = {QMessageBox::Yes};
    AnswerExtError(mrOk);
    OnCard({});
    EXPECT_FALSE(m.NewClient(QString(), QStringLiteral("9057654321")));
    EXPECT_EQ(extButtons, QStringList{QStringLiteral("O")});
    EXPECT_TRUE(cloud.Calls(QStringLiteral("new-client")).isEmpty());
}

// The steps run on one module and build on each other: each starts with the code the previous one
// left. A change is recorded as delete old, add new, refresh; the first step has nothing to delete
// and the last, an empty code, nothing to add.
TEST_F(MaxmaClientTest, PromoCodes_ReplaceTheBillsCodeAndRefuseWhatIsNoPromoCode)
{
    TdmCloudLoyalty& m = Make();
    struct Step {
        QString typed;
        QStringList log;
        QString warning;
        QString promo;
    } steps[] = {
        {"  SPRING10 ", {"add SPRING10 type 354 kind 5 eds 0 ext 0 all 0 enable 0", "refresh"}, "", "SPRING10"},
        {"SPRING10", {}, "", "SPRING10"},   // unchanged: nothing
        {"AUTUMN", {"delete SPRING10", "add AUTUMN type 354 kind 5 eds 0 ext 0 all 0 enable 0", "refresh"}, "", "AUTUMN"},
        // A MAXMA card number is no promo code: refused, the bill keeps its code.
        {"33000001", {}, "Код 33000001 не является промо-кодом", "AUTUMN"},
        // A number of the promo-code type's range.
        {"PROMO777", {"delete AUTUMN", "add PROMO777 type 354 kind 5 eds 0 ext 0 all 0 enable 0", "refresh"}, "", "PROMO777"},
        {"", {"delete PROMO777", "refresh"}, "", ""},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.typed.toStdString());
        sale.Log.clear();
        try {
            m.SavePromoCode(s.typed);
            // Reached only when no warning was raised, so a step that expects one fails here
            // instead of passing unnoticed.
            EXPECT_TRUE(s.warning.isEmpty());
        } catch (const EWarning& e) {
            EXPECT_EQ(GetDisplayMessage(e), s.warning);
        }
        EXPECT_EQ(sale.Log, s.log);
        EXPECT_EQ(m.PromoCode(), s.promo);
    }
}

TEST_F(MaxmaClientTest, PromoCodes_TheServiceCalculatesWithTheCodeAndARejectedOneLeavesTheBill)
{
    StoreBill(QStringLiteral("33000001"));
    TdmCloudLoyalty& m = Make();
    // From here a refresh of the bill runs CalcDiscount, so SavePromoCode reaches the service
    // through the sale window and not by a call of its own. The refresh uses the fixture's module,
    // which therefore has to exist already.
    LiveBill();
    ASSERT_TRUE(m.FindClient(QStringLiteral("33000001"), QString()));
    cloud.SetPromoCode(QStringLiteral("PROMO5"), 5);
    // Marked after FindClient, so the count below covers only what SavePromoCode caused: one
    // calculation per code.
    int mark = Mark();
    sale.Log.clear();
    m.SavePromoCode(QStringLiteral("PROMO5"));
    EXPECT_EQ(m.PromoCode(), QStringLiteral("PROMO5"));
    auto calcs = CallsOf(QStringLiteral("v2/calculate-purchase"), mark);
    ASSERT_EQ(calcs.size(), 1);
    EXPECT_EQ(calcs[0].Body.value(QStringLiteral("calculationQuery")).toObject().value(QStringLiteral("promocode")).toString(),
              QStringLiteral("PROMO5"));
    EXPECT_TRUE(extErrors.isEmpty()) << extErrors.join(" | ").toStdString();

    // Another code the service refuses: its error shown, the code taken off the bill and
    // forgotten, the typing refused silently.
    mark = Mark();
    sale.Log.clear();
    AnswerExtError(mrOk);
    EXPECT_THROW(m.SavePromoCode(QStringLiteral("PROMO9")), EAbort);
    calcs = CallsOf(QStringLiteral("v2/calculate-purchase"), mark);
    ASSERT_EQ(calcs.size(), 1);
    EXPECT_EQ(calcs[0].Body.value(QStringLiteral("calculationQuery")).toObject().value(QStringLiteral("promocode")).toString(),
              QStringLiteral("PROMO9"));
    EXPECT_EQ(extButtons, QStringList{QStringLiteral("O")});
    // The recorder logs "refresh" before it runs the calculation, so the final delete is the
    // reaction to the service's refusal. PROMO5 is not put back: the bill ends without a code.
    EXPECT_EQ(sale.Log, (QStringList{QStringLiteral("delete PROMO5"),
                                     QStringLiteral("add PROMO9 type 354 kind 5 eds 0 ext 0 all 0 enable 0"),
                                     QStringLiteral("refresh"), QStringLiteral("delete PROMO9")}));
    EXPECT_EQ(m.PromoCode(), QString());
}

TEST_F(MaxmaClientTest, PromoCodes_WithoutAPromoCardTypeAnUnknownCodeIsRefused)
{
    // Leaves no card type of kind 5. SPRING10 was accepted in the earlier test because the first
    // such type takes codes outside its own number range; without it there is no type to add the
    // code under.
    exec(QStringLiteral("update DIS_CARD_TYPE set CARD_KIND = 1 where CARD_KIND = 5"));
    TdmCloudLoyalty& m = Make();
    EXPECT_THROW(m.SavePromoCode(QStringLiteral("SPRING10")), EWarning);
    EXPECT_TRUE(sale.Log.isEmpty());
    EXPECT_EQ(m.PromoCode(), QString());
}

// Starts from a case where paying with points is allowed; the others fail it for a bill closed to
// discounts, a client without points and a missing bill.
TEST_F(MaxmaClientTest, CanBonusPay_NeedsAClientWithPointsAndABillThatAllowsThem)
{
    struct Case {
        const char* name;
        QString card;
        bool bill, noDiscount;
        bool can;
    } cases[] = {
        {"client with points", "33000001", true, false, true},
        {"no discount bill", "33000001", true, true, false},
        {"no points", "2000000000017", true, false, false},
        {"no bill", "33000001", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // StoreBill matches card rows by bill and number, so without this a card of an earlier
        // case would stay on the bill: 33000001 would sit beside 2000000000017 in the third case.
        exec(QStringLiteral("delete from BILL_CARDS"));
        exec(QStringLiteral("delete from BILLS"));
        exec(QStringLiteral("delete from DOCS"));
        if (c.bill)
            StoreBill(c.card, c.noDiscount);
        TdmCloudLoyalty& m = Make();
        ASSERT_TRUE(m.FindClient(c.card, QString()));
        // The window's opening reads the bill; closing it at once.
        bool can = false;
        // Planted before ShowDlg, which returns only after the window closes. CanBonusPay is asked
        // while the window is open, and the answer is kept in a local for the check afterwards.
        When<TfrmCloudLoyalty>([&](TfrmCloudLoyalty* d) {
            can = m.CanBonusPay();
            d->close();
        });
        m.ShowDlg(kDocId);
        EXPECT_EQ(can, c.can);
    }
}

} // namespace
} // namespace kel::pos::test
