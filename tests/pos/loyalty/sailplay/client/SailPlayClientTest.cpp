// The SailPlay module's client operations against the fake service: the client tables, search
// by phone, registration (with a merge into the phone's client), change of data and phone, the
// client's card into the bill, and the checks of the client form.
#include "SailPlayClientFixture.h"

#include "loyalty/rest/PhoneEdit.h"
#include "loyalty/sailplay/SailPlayCard.h"
#include "uiframework/dbctrls/DBComboBoxEh.h"
#include "uiframework/dbctrls/DBEditsEh.h"

#include <QTest>

#include <optional>

namespace kel::pos::test {
namespace {

using Sail = kel::test::FakeSailPlayServer;

// Drives the SailPlay module through its client operations and compares three traces: the requests
// the fake service received, the cards put on or taken off the recorded bill, and the questions
// and errors shown. A test makes the module with Make, types a phone or passes a card number, and
// takes a Mark before the call under test so that just the later requests are compared. Steps for
// a form must be queued with OnCard or When before that call, because the form runs inside it. The
// seeded clients cover three cases: a card of a known prefix with a phone, a phone alone, and a
// card number matching no SailPlay prefix.
class SailPlayClientTest : public SailPlayClientFixture {
protected:
    void SetUp() override
    {
        // The base goes first because it creates the database that the next statement updates. No
        // module exists yet at this point; a test makes it later, so the module meets the changed
        // prefix from its construction on.
        SailPlayClientFixture::SetUp();
        // Card numbers from "3702" are of SailPlay's second card type.
        exec(QStringLiteral("update DIS_CARD_TYPE set NUM_PREFIX = '3702' where CARDTYPE = 372"));
        // The two point sums are kept different so that a bill line shows which one went where:
        // 300 confirmed and 50 unconfirmed come out as "all 350 enable 300".
        petrov = sail.AddClient({.OriginUserId = QStringLiteral("37020001"), .Phone = QStringLiteral("79161234567"),
                                 .FirstName = QStringLiteral("Пётр"), .LastName = QStringLiteral("Петров"),
                                 .MiddleName = QStringLiteral("Петрович"), .BirthDate = QStringLiteral("1980-05-17"),
                                 .Sex = 1, .Confirmed = 300, .Unconfirmed = 50});
        // A client registered by phone only.
        sail.AddClient({.Phone = QStringLiteral("79035550011"), .FirstName = QStringLiteral("Анна"),
                        .LastName = QStringLiteral("Сидорова"), .Confirmed = 20});
        // A card number of no SailPlay card type.
        sail.AddClient({.OriginUserId = QStringLiteral("2000000000017"), .Phone = QStringLiteral("79990000003"),
                        .Confirmed = 7, .Unconfirmed = 1});
    }

    // The client form shown by NewCard/EditCard: steps run on it, then OK (the SMS code dialog
    // answered with code when one is given), then Cancel when it is still open.
    void OnCard(std::function<void(TfrmSailPlayCard*)> steps, std::optional<QString> code = {})
    {
        // The lambda runs from a timer after OnCard has returned, while NewCard or EditCard is
        // waiting on the form, so steps and code are captured by copy. Whatever a test's own steps
        // capture by reference has to outlive that call.
        When<TfrmSailPlayCard>([this, steps, code](TfrmSailPlayCard* d) {
            cardTitle = d->windowTitle();
            cardNumReadOnly = IsReadOnly(d->edCARD_NUM);
            // OnCard({}) passes an empty function, meaning the form is confirmed as it opened;
            // calling an empty std::function would throw.
            if (steps)
                steps(d);
            // The SMS answer is queued before OK is clicked, since the click does not return until
            // the form's checks, the SMS dialog among them, are over. An optional holding an empty
            // string still queues an answer, one that cancels the dialog; an absent optional
            // queues nothing.
            if (code)
                AnswerSms(*code);
            // The outcome is recorded between the two clicks, so a form closed by OK can be told
            // from one that refused and had to be cancelled. Without the Cancel a refused form
            // would stay open and the NewCard or EditCard call under test would not return.
            d->btnOk->click();
            cardClosedByOk = !d->isVisible();
            if (d->isVisible())
                d->btnCancel->click();
        });
    }
    // The phone typed into the dialog's client table, as the phone field writes it.
    void TypePhone(const QString& digits)
    {
        // The table has to be open before its field is written. With no client held, opening gives
        // one empty row in insert state, and the phone goes into that row for FindClient to read.
        module->OpenClientDS();
        module->tbClient->FBN(u"PHONE")->SetAsString(digits);
    }

    // The service's id of the first seeded client, compared with the id in the reply parsed by
    // PhoneExists.
    qint64 petrov = 0;
    QString cardTitle;
    // These hold what the last form showed: a second OnCard in the same test overwrites them, and
    // they keep their former values when no form appears.
    bool cardNumReadOnly = false, cardClosedByOk = false;
};

// Checks the structure of the module's in-memory tables and the events tied to their fields. No
// request is needed, so the test does not log in.
TEST_F(SailPlayClientTest, Tables_FieldsLabelsAndEvents)
{
    TdmSailPlay& m = Make();
    m.CreateCardTable();
    m.CreateClientTable();
    m.CreateActTables();
    struct Case {
        TMemTable* table;
        const char* field;
        QString label;
        int size;
    } cases[] = {
        {m.tbCard, "CARD_NUM", "Карта №", 40},       {m.tbCard, "PHONE", "Телефон", 20},
        {m.tbCard, "FIRST_NAME", "Имя", 40},          {m.tbCard, "LAST_NAME", "Фамилия", 40},
        {m.tbCard, "MIDDLE_NAME", "Отчество", 40},    {m.tbCard, "BIRTH_DATE", "День рождения", 0},
        {m.tbCard, "SEX", "Пол", 0},                  {m.tbCard, "PHONE_EXISTS", "PHONE_EXISTS", 0},
        {m.tbClient, "FIO", "ФИО", 100},              {m.tbClient, "MAX_BONUS_PAY", "Можно списать", 0},
        {m.tbClient, "CARD_NUM", "Карта №", 40},      {m.tbAppliedActs, "NAME", "Название акции", 100},
        {m.tbAppliedActs, "CLIENT_MSG", "Клиенту", 1000}, {m.tbPossibleActs, "SERVICE_MSG", "Служебное", 1000},
        {m.tbPossibleActs, "ALIAS", "ALIAS", 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        TField* f = c.table->FBN(QString::fromLatin1(c.field));
        EXPECT_EQ(f->DisplayLabel(), c.label);
        // A size of 0 in the case table means that the size is not compared, as for the date and
        // number fields.
        if (c.size) {
            EXPECT_EQ(f->Size(), c.size);
        }
    }
    EXPECT_EQ(m.tbCard->FBN(u"BIRTH_DATE")->DataType(), ftDateTime);
    EXPECT_EQ(m.tbCard->FBN(u"SEX")->DataType(), ftSmallint);
    EXPECT_EQ(m.tbClient->FBN(u"FIO")->FieldKind(), fkCalculated);

    // A new card row and a phone change reset PHONE_EXISTS.
    m.tbCard->Open();
    m.tbCard->Append();
    // The null check comes apart from the value check, so that the false read next is known to be
    // a stored value and not an unset field.
    EXPECT_FALSE(m.tbCard->FBN(u"PHONE_EXISTS")->IsNull());
    EXPECT_FALSE(m.tbCard->FBN(u"PHONE_EXISTS")->AsBoolean());
    // The flag is raised by hand first; otherwise the false expected after the phone is written
    // would prove nothing, because a new row already starts with false.
    m.tbCard->FBN(u"PHONE_EXISTS")->SetAsBoolean(true);
    m.tbCard->FBN(u"PHONE")->SetAsString(QStringLiteral("9161234567"));
    EXPECT_FALSE(m.tbCard->FBN(u"PHONE_EXISTS")->AsBoolean());
    // The sex box's texts.
    m.tbCard->FBN(u"SEX")->SetText(QStringLiteral("Ж"));
    // The sex field converts both ways: the text "Ж" is stored as 2, and 2 is displayed as "Ж"
    // again.
    EXPECT_EQ(m.tbCard->FBN(u"SEX")->AsInteger(), 2);
    EXPECT_EQ(m.tbCard->FBN(u"SEX")->DisplayText(), QStringLiteral("Ж"));
    // Drops the half-filled row before the table is closed, so it is not posted.
    m.tbCard->Cancel();
    m.tbCard->Close();

    // The client table without a client: one open empty row, MAX_BONUS_PAY 0.
    m.OpenClientDS();
    EXPECT_EQ(m.tbClient->State(), dsInsert);
    EXPECT_EQ(m.tbClient->FBN(u"MAX_BONUS_PAY")->AsInteger(), 0);
    EXPECT_TRUE(m.tbClient->FBN(u"CARD_NUM")->IsNull());
}

// PhoneExists has three outcomes. A found phone gives true and a filled client, a "user not found"
// reply in whatever letter case the service used here gives false, and another error message is
// raised as an exception instead of being taken for an unknown phone.
TEST_F(SailPlayClientTest, PhoneExists_OkNotFoundAndOtherMessages)
{
    TdmSailPlay& m = Make();
    m.GetToken();
    struct Case {
        const char* what;
        QString phone;
        std::optional<Sail::Fault> fault;
        int result;   // 1 found, 0 not found, -1 raises
        QString error;
    } cases[] = {
        {"known, ten digits", "9161234567", {}, 1, {}},
        {"known, with 7", "79161234567", {}, 1, {}},
        {"unknown", "9990001122", {}, 0, {}},
        {"not found in capitals", "9161234567", Sail::ErrorReply("USER NOT FOUND"), 0, {}},
        {"another message", "9161234567", Sail::ErrorReply("Service is busy"), -1, "Service is busy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.fault)
            sail.Fail(Sail::PathInfo, *c.fault);
        const int mark = Mark();
        // The pointer starts out filled on purpose: for an unknown phone the call has to reset it
        // to null, which a pointer that was null from the start could not show.
        auto client = std::make_unique<TClientInfo>();
        if (c.result < 0) {
            try {
                m.PhoneExists(c.phone, client);
                ADD_FAILURE() << "no exception";
            } catch (const std::exception& e) {
                EXPECT_EQ(ExceptionMessage(e), c.error);
            }
            // A raising case ends here, as there is no result or client to compare.
            continue;
        }
        EXPECT_EQ(m.PhoneExists(c.phone, client), c.result == 1);
        EXPECT_EQ(client != nullptr, c.result == 1);
        if (client) {
            EXPECT_EQ(client->id, petrov);
        }
        // A ten-digit phone is sent with a leading 7, so 9161234567 goes out as 79161234567, while
        // the eleven-digit form is sent unchanged.
        EXPECT_EQ(CallsOf(Sail::PathInfo, mark), QStringList{"user_phone=" + (c.phone.size() == 10 ? "7" + c.phone : c.phone)});
    }
}

// Checks which key names the client in each request: the card number goes as origin_user_id, and
// the old phone is used when the card is empty. The steps depend on each other, since each leaves
// the fake service's clients changed for the next.
TEST_F(SailPlayClientTest, UpdateRequests_Parameters)
{
    TdmSailPlay& m = Make();
    m.GetToken();
    sail.AddClient({.OriginUserId = QStringLiteral("37020009")});
    int mark = Mark();
    m.AddPhone(QStringLiteral("37020009"), QStringLiteral("9267770011"));
    EXPECT_EQ(CallsOf(Sail::PathUpdate, mark), QStringList{"origin_user_id=37020009&add_phone=79267770011"});
    mark = Mark();
    m.NewPhone(QStringLiteral("37020009"), QStringLiteral("79267770011"), QStringLiteral("9267770022"));
    m.NewPhone(QString(), QStringLiteral("79267770022"), QStringLiteral("9267770033"));
    EXPECT_EQ(CallsOf(Sail::PathUpdate, mark),
              QStringList({"origin_user_id=37020009&new_phone=79267770022", "user_phone=79267770022&new_phone=79267770033"}));
    // Both changes reached the same client. The first moved the card's client to 79267770022, and
    // the second, sent without a card, found it by that phone and moved it to 79267770033.
    EXPECT_EQ(sail.FindByCard("37020009")->Phone, "79267770033");
    // Merge: from the card when given, else from the phone.
    sail.AddClient({.OriginUserId = QStringLiteral("37020010")});
    mark = Mark();
    m.MergeClient(QStringLiteral("37020010"), QStringLiteral("9267770033"), QStringLiteral("9035550011"));
    EXPECT_EQ(CallsOf(Sail::PathMerge, mark), QStringList{"from_oid=37020010&to_phone=79035550011"});
    mark = Mark();
    m.MergeClient(QString(), QStringLiteral("9267770033"), QStringLiteral("9035550011"));
    EXPECT_EQ(CallsOf(Sail::PathMerge, mark), QStringList{"from_phone=79267770033&to_phone=79035550011"});
    // A refused update raises the service's message and the path.
    try {
        m.AddPhone(QStringLiteral("37029999"), QStringLiteral("9267770044"));
        ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
        // The exception text is the service's message, a CR LF pair and the request's path, so a
        // test has to compare both parts.
        EXPECT_EQ(ExceptionMessage(e), Sail::MsgUserNotFound + "\r\nзапрос api/v2/users/update");
    }
}

TEST_F(SailPlayClientTest, FindClient_EmptyPhoneIsARequiredField)
{
    TdmSailPlay& m = Make();
    m.OpenClientDS();
    try {
        m.FindClient();
        ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_EQ(ExceptionMessage(e), QStringLiteral("Поле 'Телефон' должно иметь значение"));
    }
    // Not even a login was sent: the required field is checked before the module turns to the
    // service.
    EXPECT_TRUE(sail.Calls().isEmpty());
}

TEST_F(SailPlayClientTest, FindClient_KnownPhonePutsTheClientsCardIntoTheBill)
{
    struct Case {
        QString phone;
        QString billLine;
        QString card, fio, phoneCell;
    } cases[] = {
        // A real card of the second SailPlay type keeps its type.
        {"9161234567", "add 37020001 type 372 kind 4 eds 7 ext 1 all 350 enable 300", "37020001", "Петров Пётр Петрович",
         "9161234567"},
        // A phone-only client: its phone card and the default type.
        {"9035550011", "add TEL+79035550011 type DEF kind 4 eds 7 ext 1 all 20 enable 20", "", "Сидорова Анна", "9035550011"},
        // A card number of no SailPlay type: the default type.
        {"9990000003", "add 2000000000017 type DEF kind 4 eds 7 ext 1 all 8 enable 7", "2000000000017", "", "9990000003"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phone.toStdString());
        // Each case gets a module of its own that has not logged in yet, which is why every
        // expected path list below starts with the login.
        TdmSailPlay& m = Make();
        sale.Log.clear();
        const int mark = Mark();
        TypePhone(c.phone);
        m.FindClient();
        EXPECT_TRUE(asked.isEmpty()) << asked.join(" | ").toStdString();
        ASSERT_TRUE(m.ClientExists());
        // The card type follows the number's prefix: 37020001 starts with 3702 and gets type 372,
        // while 2000000000017 matches no prefix and gets the default. The sums are confirmed plus
        // unconfirmed and confirmed alone, so 7 and 1 give "all 8 enable 7".
        EXPECT_EQ(sale.Log, Typed(QStringList{c.billLine}));
        // The expected card is the second word of the bill line, so "add TEL+79035550011 type ..."
        // yields TEL+79035550011.
        EXPECT_EQ(m.LastCard(), c.billLine.section(' ', 1, 1));
        EXPECT_EQ(m.tbClient->State(), dsBrowse);
        // For the client known by phone alone this cell stays empty: the TEL+ number exists on the
        // bill and is not shown as a card of the client.
        EXPECT_EQ(m.tbClient->FBN(u"CARD_NUM")->AsString(), c.card);
        EXPECT_EQ(m.tbClient->FBN(u"PHONE")->AsString(), c.phoneCell);
        EXPECT_EQ(m.tbClient->FBN(u"FIO")->AsString(), c.fio);
        // The login first, then the phone asked twice.
        EXPECT_EQ(PathsSince(mark), QStringList({Sail::PathLogin, Sail::PathInfo, Sail::PathInfo}));
        // A client found by phone has not confirmed the phone.
        EXPECT_TRUE(m.CheckedPhone().isEmpty());
        delete module;
        // The pointer is cleared along with the object, because Typed reads the default card type
        // through it.
        module = nullptr;
    }
}

TEST_F(SailPlayClientTest, FindClient_UnknownPhoneAsks_NoEndsSilently_YesRegistersByPhone)
{
    TdmSailPlay& m = Make();
    TypePhone(QStringLiteral("9267770011"));
    answers = {QMessageBox::No};
    // Answering No ends the search with EAbort, which the error handler swallows, so nothing but
    // the question itself is shown.
    EXPECT_THROW(m.FindClient(), EAbort);
    EXPECT_EQ(asked, QStringList{QStringLiteral(
                         "Клиент с телефоном 9267770011 не зарегистрирован. Зарегистрировать нового клиента?")});
    EXPECT_EQ(icons.value(0), QMessageBox::Warning);
    EXPECT_EQ(defaults, QStringList{"Yes"});
    EXPECT_FALSE(m.ClientExists());
    EXPECT_TRUE(sale.Log.isEmpty());

    // Yes: the client form opens for a new client with the phone; without a card it asks again.
    asked.clear();
    defaults.clear();
    answers = {QMessageBox::Yes, QMessageBox::Yes};
    QString phoneShown;
    OnCard([&phoneShown](TfrmSailPlayCard* d) {
        phoneShown = d->edPHONE->text();
        d->DS()->FBN(u"LAST_NAME")->SetAsString(QStringLiteral("О'Нил"));
        d->DS()->FBN(u"FIRST_NAME")->SetAsString(QStringLiteral("Джон"));
        d->DS()->FBN(u"SEX")->SetAsInteger(1);
        d->DS()->FBN(u"BIRTH_DATE")->SetAsDateTime(QDateTime(QDate(1975, 3, 9), QTime(0, 0)));
    });
    const int mark = Mark();
    // The phone is not typed again: the row from the first call is still in the client table after
    // the refusal, and the form opens with that same number.
    m.FindClient();
    EXPECT_TRUE(cardClosedByOk);
    EXPECT_EQ(cardTitle, QStringLiteral("Мое здоровье: регистрация нового клиента"));
    EXPECT_FALSE(cardNumReadOnly);
    EXPECT_EQ(phoneShown, QStringLiteral("+7(926)777-00-11"));
    EXPECT_EQ(asked, QStringList({QStringLiteral("Клиент с телефоном 9267770011 не зарегистрирован. Зарегистрировать "
                                                 "нового клиента?"),
                                  QStringLiteral("Зарегистрировать нового клиента без карты, по номеру телефона?")}));
    EXPECT_EQ(defaults, QStringList({"Yes", "Yes"}));
    // The client is registered under the phone, with no origin_user_id. The middle name was left
    // empty and is not sent, and the date goes out as year-month-day.
    EXPECT_EQ(CallsOf(Sail::PathAdd, mark),
              QStringList{"user_phone=79267770011&first_name=Джон&last_name=О'Нил&sex=1&birth_date=1975-03-09"});
    // The phone is asked: before the question, in the form's checks, and once more after.
    EXPECT_EQ(CallsOf(Sail::PathInfo, mark).size(), 3);
    EXPECT_EQ(sail.SmsPhones().size(), 0);   // no SMS for a new phone unless the setting asks
    ASSERT_TRUE(m.ClientExists());
    EXPECT_EQ(sale.Log, Typed(QStringList{"add TEL+79267770011 type DEF kind 4 eds 7 ext 1 all 0 enable 0"}));
    EXPECT_EQ(m.tbClient->FBN(u"FIO")->AsString(), QStringLiteral("О'Нил Джон"));
    EXPECT_EQ(m.tbCard->Active(), false);
}

TEST_F(SailPlayClientTest, NewCard_ACardAndAPhoneOfAnotherClient_SmsThenMergeIntoThePhonesClient)
{
    TdmSailPlay& m = Make();
    m.GetToken();
    answers = {};
    OnCard(
        [](TfrmSailPlayCard* d) {
            EXPECT_EQ(d->edCARD_NUM->text(), QStringLiteral("37020077"));
            d->DS()->FBN(u"PHONE")->SetAsString(QStringLiteral("9035550011"));
        },
        QStringLiteral("1234"));
    const int mark = Mark();
    m.NewCard(QStringLiteral("37020077"), QString());
    EXPECT_TRUE(cardClosedByOk);
    EXPECT_EQ(smsDialogs, 1);
    EXPECT_EQ(sail.SmsPhones(), QStringList{"79035550011"});
    EXPECT_EQ(m.CheckedPhone(), QStringLiteral("9035550011"));
    // The order matters. The phone is looked up and found to belong to another client, the SMS
    // code confirms it, the card is registered without the phone, and after that the new card's
    // client is merged into the phone's client.
    EXPECT_EQ(PathsSince(mark), QStringList({Sail::PathInfo, Sail::PathSms, Sail::PathAdd, Sail::PathMerge}));
    EXPECT_EQ(CallsOf(Sail::PathAdd, mark), QStringList{"origin_user_id=37020077"});
    EXPECT_EQ(CallsOf(Sail::PathMerge, mark), QStringList{"from_oid=37020077&to_phone=79035550011"});
    EXPECT_EQ(sail.Merges(), 1);
    ASSERT_TRUE(m.ClientExists());
    EXPECT_EQ(m.Client()->origin_user_id, QStringLiteral("37020077"));
    EXPECT_EQ(m.Client()->phone, QStringLiteral("79035550011"));
    // The phone's client now holds the card.
    EXPECT_EQ(sail.FindByPhone("9035550011")->OriginUserId, QStringLiteral("37020077"));
}

TEST_F(SailPlayClientTest, NewCard_ACardAndANewPhone_ThePhoneJoinsTheCardsClient)
{
    TdmSailPlay& m = Make();
    m.GetToken();
    OnCard([](TfrmSailPlayCard* d) { d->DS()->FBN(u"PHONE")->SetAsString(QStringLiteral("9267770055")); });
    // GetToken ran before this mark, so the login stays out of the compared path list.
    const int mark = Mark();
    m.NewCard(QStringLiteral("37020078"), QString());
    EXPECT_EQ(smsDialogs, 0);
    // The lookup finds no owner for the phone, so there is no SMS and no merge; the card is
    // registered first and the phone is then added to it by an update.
    EXPECT_EQ(PathsSince(mark), QStringList({Sail::PathInfo, Sail::PathAdd, Sail::PathUpdate}));
    EXPECT_EQ(CallsOf(Sail::PathUpdate, mark), QStringList{"origin_user_id=37020078&add_phone=79267770055"});
    EXPECT_EQ(m.Client()->phone, QStringLiteral("79267770055"));
    EXPECT_EQ(sail.FindByCard("37020078")->Phone, QStringLiteral("79267770055"));
}

TEST_F(SailPlayClientTest, NewCard_NewCardSmsSetting_ConfirmsAnyNewPhone_WrongOrCancelledKeepsTheFormOpen)
{
    // The setting is written before Make, as the module is expected to report it right after
    // construction.
    exec(QStringLiteral("update INTEGRATION set SAILPLAY_NEWCARD_SMS = 1 where ID = 1"));
    TdmSailPlay& m = Make();
    ASSERT_TRUE(m.NewCardSMS());
    m.GetToken();
    // Cancelled SMS dialog: the form stays open (closed by Cancel then: a silent abort).
    OnCard([](TfrmSailPlayCard* d) { d->DS()->FBN(u"PHONE")->SetAsString(QStringLiteral("9267770066")); }, QString());
    EXPECT_THROW(m.NewCard(QStringLiteral("37020079"), QString()), EAbort);
    EXPECT_FALSE(cardClosedByOk);
    EXPECT_EQ(smsDialogs, 1);
    EXPECT_FALSE(m.ClientExists());
    EXPECT_EQ(sail.FindByCard("37020079"), nullptr);
    // The right code registers.
    OnCard([](TfrmSailPlayCard* d) { d->DS()->FBN(u"PHONE")->SetAsString(QStringLiteral("9267770066")); },
           QStringLiteral("1234"));
    m.NewCard(QStringLiteral("37020079"), QString());
    EXPECT_TRUE(cardClosedByOk);
    // The count runs over the whole test: one dialog cancelled and one answered with the right
    // code.
    EXPECT_EQ(smsDialogs, 2);
    EXPECT_NE(sail.FindByCard("37020079"), nullptr);
}

TEST_F(SailPlayClientTest, NewCard_FailedSmsSendRefusesTheConfirmation)
{
    TdmSailPlay& m = Make();
    m.GetToken();
    sail.SetSmsCode(QStringLiteral("9999"), QStringLiteral("error"), QStringLiteral("SMS gateway is down"));
    // The phone belongs to a client: the code is asked, the send fails, the form stays open.
    OnCard([](TfrmSailPlayCard* d) { d->DS()->FBN(u"PHONE")->SetAsString(QStringLiteral("9035550011")); });
    EXPECT_THROW(m.NewCard(QStringLiteral("37020080"), QString()), EAbort);
    EXPECT_FALSE(cardClosedByOk);
    // The send fails before the code dialog would open, so there is nothing to answer and OnCard
    // was given no code. The EAbort comes from cancelling the form that stayed open.
    EXPECT_EQ(smsDialogs, 0);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Ошибка отправки СМС: "))) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains(QStringLiteral("SMS gateway is down")));
    // A phone counts as confirmed after a successful code check, so the failed send leaves it
    // empty and no registration is sent.
    EXPECT_TRUE(m.CheckedPhone().isEmpty());
    EXPECT_EQ(sail.Calls(Sail::PathAdd).size(), 0);
}

TEST_F(SailPlayClientTest, ClientForm_Checks)
{
    TdmSailPlay& m = Make();
    m.GetToken();
    // Neither card nor phone: the error is shown and the form stays open; then a card is typed.
    OnCard([this](TfrmSailPlayCard* d) {
        // The step presses OK itself to provoke the error and then fills in the card; the OK
        // pressed by OnCard afterwards is the second attempt, the one that succeeds.
        d->btnOk->click();
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(shown, QStringList{QStringLiteral("Необходимо указать номер карты или телефон!")});
        d->DS()->FBN(u"CARD_NUM")->SetAsString(QStringLiteral("37020081"));
    });
    m.NewCard(QString(), QString());
    EXPECT_TRUE(cardClosedByOk);
    EXPECT_EQ(CallsOf(Sail::PathAdd), QStringList{"origin_user_id=37020081"});

    // A phone without a card: asked; No keeps the form open (then cancelled).
    shown.clear();
    answers = {QMessageBox::No};
    OnCard({});
    EXPECT_THROW(m.NewCard(QString(), QStringLiteral("9267770088")), EAbort);
    EXPECT_FALSE(cardClosedByOk);
    EXPECT_EQ(asked.value(0), QStringLiteral("Зарегистрировать нового клиента без карты, по номеру телефона?"));
    // Declining the question is not an error: the form stays open without a message.
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(sail.FindByPhone("9267770088"), nullptr);
}

TEST_F(SailPlayClientTest, NewCard_RefusedRegistrationLeavesNoClient)
{
    TdmSailPlay& m = Make();
    m.GetToken();
    OnCard({});
    sail.Fail(Sail::PathAdd, Sail::ErrorReply("Card is blocked"));
    try {
        m.NewCard(QStringLiteral("37020082"), QString());
        ADD_FAILURE() << "no exception";
    } catch (const EAbort&) {
        // The service's refusal has to arrive as an exception with a text. A silent EAbort is
        // caught apart and counted as a failure, because it would hide the reason from the user.
        ADD_FAILURE() << "silent";
    } catch (const std::exception& e) {
        EXPECT_EQ(ExceptionMessage(e), QStringLiteral("Card is blocked\r\nзапрос api/v2/users/add"));
    }
    EXPECT_FALSE(m.ClientExists());
    EXPECT_FALSE(m.tbCard->Active());
}

TEST_F(SailPlayClientTest, EditCard_WithoutPhoneChange_OnlyUpdateAndRefresh)
{
    TdmSailPlay& m = Make();
    StoreBill();
    CardsIntoBill();
    TypePhone(QStringLiteral("9161234567"));
    m.FindClient();
    // Set by hand so that the test can see it survive: EditCard reads the client anew from the
    // service, and this limit has to be carried over to the refreshed client and to MAX_BONUS_PAY.
    m.Client()->BonusMaxDiscount = 40;
    sale.Log.clear();
    OnCard([](TfrmSailPlayCard* d) {
        EXPECT_EQ(d->edPHONE->text(), QStringLiteral("+7(916)123-45-67"));
        EXPECT_EQ(d->cbSEX->currentText(), QStringLiteral("М"));
        d->DS()->FBN(u"MIDDLE_NAME")->SetAsString(QStringLiteral("Павлович"));
    });
    const int mark = Mark();
    m.EditCard();
    EXPECT_TRUE(cardClosedByOk);
    EXPECT_EQ(cardTitle, QStringLiteral("Мое здоровье: редактирование данных клиента"));
    EXPECT_TRUE(cardNumReadOnly);
    // With the phone unchanged there is no phone lookup or SMS, just the update of the data and
    // the rereading of the client by its card number.
    EXPECT_EQ(PathsSince(mark), QStringList({Sail::PathUpdate, Sail::PathInfo}));
    EXPECT_EQ(CallsOf(Sail::PathUpdate, mark),
              QStringList{"origin_user_id=37020001&first_name=Пётр&last_name=Петров&middle_name=Павлович&sex=1&"
                          "birth_date=1980-05-17"});
    EXPECT_EQ(CallsOf(Sail::PathInfo, mark), QStringList{"origin_user_id=37020001"});
    EXPECT_EQ(m.Client()->middle_name, QStringLiteral("Павлович"));
    EXPECT_EQ(m.Client()->BonusMaxDiscount, 40);
    EXPECT_EQ(m.tbClient->FBN(u"MAX_BONUS_PAY")->AsInteger(), 40);
    EXPECT_EQ(m.tbClient->FBN(u"FIO")->AsString(), QStringLiteral("Петров Пётр Павлович"));
    // The card is the same after the refresh, so the bill is neither cleared of it nor given it a
    // second time.
    EXPECT_TRUE(sale.Log.isEmpty()) << sale.Log.join(" | ").toStdString();
    EXPECT_TRUE(TdmSailPlayTestPeer::OldPhone(m).isEmpty());
    EXPECT_FALSE(m.tbCard->Active());
}

TEST_F(SailPlayClientTest, EditCard_CancelSendsNothing)
{
    TdmSailPlay& m = Make();
    TypePhone(QStringLiteral("9161234567"));
    m.FindClient();
    // When is used directly because OnCard would press OK first. Cancelling an edit returns
    // normally and keeps the client held, unlike a cancelled NewCard, which raises EAbort.
    When<TfrmSailPlayCard>([](TfrmSailPlayCard* d) { d->btnCancel->click(); });
    const int mark = Mark();
    m.EditCard();
    EXPECT_TRUE(PathsSince(mark).isEmpty());
    EXPECT_TRUE(m.ClientExists());
    EXPECT_FALSE(m.tbCard->Active());
}

TEST_F(SailPlayClientTest, EditCard_NewPhone_ChangedOnTheCardsClient)
{
    TdmSailPlay& m = Make();
    TypePhone(QStringLiteral("9161234567"));
    m.FindClient();
    OnCard([](TfrmSailPlayCard* d) { d->DS()->FBN(u"PHONE")->SetAsString(QStringLiteral("9267770099")); });
    const int mark = Mark();
    m.EditCard();
    EXPECT_EQ(smsDialogs, 0);
    // The first request looks up the new phone, which nobody has, so no SMS follows. The data and
    // the phone then go in two separate updates, and the last request rereads the client.
    EXPECT_EQ(PathsSince(mark), QStringList({Sail::PathInfo, Sail::PathUpdate, Sail::PathUpdate, Sail::PathInfo}));
    EXPECT_EQ(CallsOf(Sail::PathUpdate, mark).value(1), QStringLiteral("origin_user_id=37020001&new_phone=79267770099"));
    EXPECT_EQ(m.Client()->phone, QStringLiteral("79267770099"));
    EXPECT_EQ(m.tbClient->FBN(u"PHONE")->AsString(), QStringLiteral("9267770099"));
}

TEST_F(SailPlayClientTest, EditCard_PhoneOfAnotherClient_SmsMergeAndTheBillsCardReplaced)
{
    TdmSailPlay& m = Make();
    StoreBill();
    CardsIntoBill();
    // The phone-only client is held; its phone changes to the phone of the card's client.
    sail.AddClient({.Phone = QStringLiteral("79264440000"), .Confirmed = 5});
    sail.AddClient({.OriginUserId = QStringLiteral("37020090"), .Phone = QStringLiteral("79264441111"), .Confirmed = 9});
    TypePhone(QStringLiteral("9264440000"));
    m.FindClient();
    ASSERT_EQ(m.LastCard(), QStringLiteral("TEL+79264440000"));
    sale.Log.clear();
    OnCard(
        [](TfrmSailPlayCard* d) {
            // Answered Yes: a client without a card.
            d->DS()->FBN(u"PHONE")->SetAsString(QStringLiteral("9264441111"));
        },
        QStringLiteral("1234"));
    answers = {QMessageBox::Yes};
    const int mark = Mark();
    m.EditCard();
    EXPECT_EQ(smsDialogs, 1);
    EXPECT_EQ(PathsSince(mark), QStringList({Sail::PathInfo, Sail::PathSms, Sail::PathUpdate, Sail::PathMerge,
                                              Sail::PathInfo}));
    // The held client has no card, so the merge names it by its old phone, and the reread that
    // follows uses the new phone, since the old one has been merged away.
    EXPECT_EQ(CallsOf(Sail::PathMerge, mark), QStringList{"from_phone=79264440000&to_phone=79264441111"});
    EXPECT_EQ(CallsOf(Sail::PathInfo, mark).value(1), QStringLiteral("user_phone=79264441111"));
    // The refreshed client is the card's: the bill's phone card is replaced by the card.
    EXPECT_EQ(m.Client()->origin_user_id, QStringLiteral("37020090"));
    // The old phone card leaves the bill before the real card is put on. The points of both
    // clients are joined, 5 and 9 giving 14, and the prefix 3702 gives type 372.
    EXPECT_EQ(sale.Log, Typed(QStringList({"delete TEL+79264440000", "add 37020090 type 372 kind 4 eds 7 ext 1 all 14 enable 14"})));
    EXPECT_EQ(m.LastCard(), QStringLiteral("37020090"));
}

TEST_F(SailPlayClientTest, FindClient_AReplyWithoutPointsPutsTheCardWithNoPoints)
{
    // "points" missing, null, or an object without its fields: the client has no points, the
    // register goes on and puts the card into the bill.
    for (const char* points : {"", R"(, "points": null)", R"(, "points": {})"}) {
        SCOPED_TRACE(points);
        TdmSailPlay& m = Make();
        sale.Log.clear();
        // Each variant brings its own leading comma, so it can be appended after the last name and
        // closed with a brace; the empty variant leaves the field out altogether.
        const QByteArray reply = QByteArray(R"({"status": "ok", "id": 77, "phone": "79161234567", "origin_user_id": "37020001",
                                                "first_name": "Пётр", "last_name": "Петров")") + points + "}";
        // The reply is set for two requests because FindClient asks for the phone twice; with one,
        // the second answer would come from the seeded client and bring its points.
        sail.Fail(Sail::PathInfo, {.Kind = Sail::FaultKind::Body, .Body = reply}, 2);
        TypePhone(QStringLiteral("9161234567"));
        m.FindClient();
        EXPECT_TRUE(asked.isEmpty()) << asked.join(" | ").toStdString();
        ASSERT_TRUE(m.ClientExists());
        EXPECT_EQ(sale.Log, Typed(QStringList{QStringLiteral("add 37020001 type 372 kind 4 eds 7 ext 1 all 0 enable 0")}));
        sail.ClearFaults();
        delete module;
        module = nullptr;
    }
}

} // namespace
} // namespace kel::pos::test
