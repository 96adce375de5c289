// The CloudLoyalty bonus module against the fake processing service on 127.0.0.1 and an
// embedded database: creation and its refusals, balances with client registration and update,
// bills reported through the real registration, returns, and the queue replay.
#include "CLBonusFixture.h"

#include "foundation/KelExcept.h"

#include <functional>

using namespace kel;
using namespace kel::pos;
using namespace kel::pos::test;
using kel::test::FakeCloudServer;

namespace {

// Adds to the fixture what these tests share: a card that matches the client held by the fake
// service, a way to turn a raise into a comparable text, and lookups of a bill's status and of the
// dialogs shown. The fixture supplies the rest: the fake service, the database, the open bill and
// the registration.
class CLBonusTest : public CLBonusFixture {
protected:
    // The defaults equal what the fake service holds for the first card, so a balance query with
    // an unchanged card needs no update-client. A test that wants an update changes one side only.
    TCardInfo Card(const QString& num = kCLCardNum, const QString& phone = kCLPhone)
    {
        TCardInfo c;
        c.CardNum = num;
        c.CardKind = 3;
        c.Phone = phone;
        c.FIO = QStringLiteral("Иванов Иван");
        c.Email = QStringLiteral("ivanov@example.ru");
        return c;
    }
    // The text of the exception f raises; empty when none.
    static QString Raised(const std::function<void()>& f, QString* cls = nullptr)
    {
        // An abort is given a fixed marker instead of its own text, because by then the user has
        // already seen a dialog and the tests must tell that from an exception that still carries
        // its message to the caller.
        try {
            f();
        } catch (const EAbort&) {
            if (cls)
                *cls = QStringLiteral("EAbort");
            return QStringLiteral("<abort>");
        } catch (const std::exception& e) {
            if (cls)
                *cls = ExceptionClassName(e);
            return GetDisplayMessage(e);
        }
        // Reached only when f ran to its end, so an empty result in a case table stands for
        // "nothing raised".
        return {};
    }
    int Status(qint64 docId) { return Scalar(QStringLiteral("select STATUS from DOCS where DOC_ID = ?"), {(long long)docId}).toInt(); }
    // A dialog shown holds every "|"-separated part.
    bool DialogHas(const QString& parts) const
    {
        // The parts must all be in one and the same dialog, in whatever order: "A|B" fails when A
        // is in one dialog and B in another. This is how a case ties an error text to the
        // procedure named with it.
        for (const QString& d : dialogs) {
            bool all = true;
            for (const QString& part : parts.split(u'|'))
                all = all && d.contains(part);
            if (all)
                return true;
        }
        return false;
    }
};

// -- creation ---------------------------------------------------------------------------------

TEST_F(CLBonusTest, CreationChecksSettingsAndRefusesWhatWouldReachTheService)
{
    // One set of integration settings and the refusal it must lead to. An empty clKey is written
    // as null, which leaves the other system unconfigured.
    struct Case {
        const char* name;
        QString url, key, shopCode, shopName;
        QVariant clKey;
        QString message;   // empty: created
    };
    const QString url = cloud->Url();
    // Each refused row spoils one setting of the complete one. A shop code of three spaces must
    // count as missing, and in the last row, where two settings are missing as well, only the
    // conflict of the two systems may be reported, so that check has to win over the missing
    // settings.
    const Case cases[] = {
        {"complete", url, kCLKey, QStringLiteral("A-17"), QStringLiteral("Аптека"), {}, {}},
        {"no url", QString(), kCLKey, QStringLiteral("A-17"), QStringLiteral("Аптека"), {},
         QStringLiteral("Не задан параметр Бонус-сервер.URL")},
        {"no key", url, QString(), QStringLiteral("A-17"), QStringLiteral("Аптека"), {},
         QStringLiteral("Не задан параметр Бонус-сервер.Секретный ключ")},
        {"blank shop code", url, kCLKey, QStringLiteral("   "), QStringLiteral("Аптека"), {},
         QStringLiteral("Не задан параметр Бонус-сервер.Код магазина")},
        {"no shop name", url, kCLKey, QStringLiteral("A-17"), QString(), {},
         QStringLiteral("Не задан параметр Бонус-сервер.Название магазина")},
        {"MAXMA configured", url, kCLKey, QStringLiteral("A-17"), QStringLiteral("Аптека"), QStringLiteral("maxma-key"),
         QStringLiteral("Бонус-сервер CloudLoyalty не может работать одновременно с системой MAXMA!")},
        {"MAXMA configured, settings missing too", url, QString(), QStringLiteral("A-17"), QString(), QStringLiteral("k"),
         QStringLiteral("Бонус-сервер CloudLoyalty не может работать одновременно с системой MAXMA!")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shown.clear();
        cloud->Http().clearLog();
        // Every refused case leaves its queue row behind, since the replay may not touch it.
        // Without this delete the next case would find the earlier row in a queue where exactly
        // one is expected.
        exec(QStringLiteral("delete from BONUS_DELAY_OPS"));
        // Settings are written before Make because the module checks them as it is created;
        // changing them afterwards would not test the creation.
        Settings(c.url, c.key, c.shopCode, c.shopName, c.clKey);
        TdmBonusCL& m = Make();
        EXPECT_EQ(m.Active(), c.message.isEmpty());
        if (c.message.isEmpty()) {
            EXPECT_TRUE(shown.isEmpty()) << shown.join(u'|').toStdString();
            // The complete settings end here: what follows checks refusals only, and an active
            // module would really send the requests.
            continue;
        }
        // Shown once at creation, then each step that would reach the service refuses with it.
        EXPECT_EQ(shown, QStringList{c.message});
        TCardInfo card = Card();
        EXPECT_EQ(Raised([&] { m.GetCardBalance(card); }), c.message);
        // The case's index keeps the bill ids apart: the second case (index 1) gets 8200000002,
        // the seventh 8200000007. BeforeBill is then called directly on the bill in the window, so
        // the text comes from the module itself and not through the registration.
        MakeCardBill(8200000001LL + (&c - cases), btSale, 1, 0);
        EXPECT_EQ(Raised([&] { m.BeforeBill(window->Bill(), window->Items()); }), c.message);
        // Neither the replay nor anything else sends a request.
        Row(8200000900LL, btSale, 5);
        m.CheckQueue(false);
        // A queue line reads document/row id, operation type, register and system tag. The row id
        // equals the document id unless Row is given another, and a sale is type 40.
        EXPECT_EQ(Queue(), QStringList{QStringLiteral("8200000900/8200000900 op40 pos2950 CloudLoyalty")});
        EXPECT_TRUE(cloud->Calls().isEmpty());
    }
}

TEST_F(CLBonusTest, FactoryMakesTheModuleForCloudLoyaltyInAnyLetterCase)
{
    // The name in the database differs from the registered one in letter case only, so the lookup
    // has to ignore case to find the class.
    exec(QStringLiteral("update INTEGRATION set BONUS_SYSTEM = 'cLoUdLoYaLtY'"));
    RegistryBonusClass<TdmBonusCL>(BonusClassCloudLoyalty);
    // Cleared first, so that a pointer found after Init can only be the module Init made. If it
    // made none, the cast below yields null and the assertion stops the test.
    dmBonus = nullptr;
    TdmBonusBase::Init(owner.get());
    auto* made = dynamic_cast<TdmBonusCL*>(dmBonus);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->Active());
    // The address and the key must come from the settings row, since nothing in this test passes
    // them to the module by hand.
    EXPECT_EQ(made->RestClient()->BaseURL(), cloud->Url());
    EXPECT_EQ(made->RestClient()->Header("X-Processing-Key"), kCLKey);
    // This module exists for this test alone: it is deleted here and the global is pointed back at
    // the fixture's own, which would otherwise leave dmBonus dangling.
    delete made;
    dmBonus = bonus;
}

// -- balances -----------------------------------------------------------------------------------

TEST_F(CLBonusTest, BalanceRegistersUpdatesOrRefusesTheCard)
{
    // The plant changes the fake service before the query. The resources are the requests it must
    // then see, in order, and the sums are compared only where nothing is raised.
    struct Case {
        const char* name;
        std::function<void(FakeCloudServer&)> plant;
        QString cardNum;
        QStringList resources;
        int sumAll, sumEnable;
        QString raised;     // "<abort>" for the silent abort after the dialog
        QString dialog;     // part of the error dialog's text
        QString box;        // the warning box
    };
    // The sums follow from the client added below: 300 points to spend plus 25 pending give 325 in
    // all and 300 enabled. Failures part in two ways: with no connection the card is accepted with
    // a warning box and zero sums, while an error reply, an HTTP error, a time-out or an unusable
    // body shows a dialog and aborts.
    const Case cases[] = {
        {"same data: nothing to update", {}, kCLCardNum, {QStringLiteral("get-balance")}, 325, 300, {}, {}, {}},
        {"phone differs: update-client first",
         [](FakeCloudServer& f) { const_cast<FakeCloudServer::Client*>(f.FindByCard(kCLCardNum))->Phone = QStringLiteral("+79990000000"); },
         kCLCardNum, {QStringLiteral("get-balance"), QStringLiteral("update-client")}, 325, 300, {}, {}, {}},
        {"unknown card: new-client answers the balance",
         [](FakeCloudServer& f) { f.SetNewClientBonuses(40); },
         kCLCardNum2, {QStringLiteral("get-balance"), QStringLiteral("new-client")}, 40, 40, {}, {}, {}},
        {"blocked client",
         [](FakeCloudServer& f) { f.Fail(QStringLiteral("get-balance"), FakeCloudServer::ErrorReply(4, QStringLiteral("blocked"))); },
         kCLCardNum, {QStringLiteral("get-balance")}, 0, 0, QStringLiteral("<abort>"),
         QStringLiteral("Аккаунт клиента заблокирован (код 4). Ошибка CloudLoyalty."), {}},
        {"unknown card, registration refused",
         [](FakeCloudServer& f) { f.Fail(QStringLiteral("new-client"), FakeCloudServer::ErrorReply(25, QStringLiteral("bound"))); },
         kCLCardNum2, {QStringLiteral("get-balance"), QStringLiteral("new-client")}, 0, 0, QStringLiteral("<abort>"),
         QStringLiteral("Карта уже привязана к другому клиенту (код 25). Ошибка CloudLoyalty.|Процедура: NewCard"), {}},
        {"update refused",
         [](FakeCloudServer& f) {
             // A difference in the e-mail alone is enough to call for update-client. Its refusal
             // aborts the whole query, although get-balance had already answered.
             const_cast<FakeCloudServer::Client*>(f.FindByCard(kCLCardNum))->Email = QStringLiteral("old@example.ru");
             f.Fail(QStringLiteral("update-client"), FakeCloudServer::ErrorReply(20, QStringLiteral("bad phone")));
         },
         kCLCardNum, {QStringLiteral("get-balance"), QStringLiteral("update-client")}, 325, 300, QStringLiteral("<abort>"),
         QStringLiteral("Номер телефона клиента не валиден (код 20). Ошибка CloudLoyalty.|Процедура: UpdateCard"), {}},
        {"service unreachable: warning, zero sums, accrual only",
         [](FakeCloudServer& f) { f.Refuse(); }, kCLCardNum, {}, 0, 0, {}, {}, CLNoLinkText},
        {"HTTP error", [](FakeCloudServer& f) { f.Fail(QStringLiteral("get-balance"), FakeCloudServer::HttpStatus(503)); },
         kCLCardNum, {QStringLiteral("get-balance")}, 0, 0, QStringLiteral("<abort>"), QStringLiteral("503 "), {}},
        {"empty reply",
         [](FakeCloudServer& f) {
             // The Body kind with no body set makes an HTTP success with nothing in it, which must
             // be told from an HTTP error and from valid JSON that lacks the client.
             FakeCloudServer::Fault empty;
             empty.Kind = FakeCloudServer::FaultKind::Body;
             f.Fail(QStringLiteral("get-balance"), empty);
         },
         kCLCardNum, {QStringLiteral("get-balance")}, 0, 0, QStringLiteral("<abort>"),
         QStringLiteral("Пустой ответ от бонус-сервера.|Процедура: GetBalance"), {}},
        {"time-out takes the other-error road",
         [](FakeCloudServer& f) {
             // The service takes the request and gives no answer. Unlike a refused connection,
             // this must not turn into the warning with zero sums: the request is in the resources
             // and the query ends with a dialog and an abort.
             FakeCloudServer::Fault hang;
             hang.Kind = FakeCloudServer::FaultKind::Hang;
             f.Fail(QStringLiteral("get-balance"), hang);
         },
         kCLCardNum, {QStringLiteral("get-balance")}, 0, 0, QStringLiteral("<abort>"), QStringLiteral("(12002)"), {}},
        {"reply without the client",
         [](FakeCloudServer& f) {
             // Well-formed JSON without a client object. Reading it as a zero balance would hide a
             // broken reply, so it has to be refused.
             FakeCloudServer::Fault body;
             body.Kind = FakeCloudServer::FaultKind::Body;
             body.Body = "{\"bonuses\": []}";
             f.Fail(QStringLiteral("get-balance"), body);
         },
         kCLCardNum, {QStringLiteral("get-balance")}, 0, 0, QStringLiteral("<abort>"),
         QStringLiteral("Ответ бонус-сервера без данных клиента."), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new service for each case, so a refusal, a planted error or a client registered by one
        // case cannot reach the next. Its address has to go into the settings, and the module has
        // to be made again to take it up.
        cloud = std::make_unique<FakeCloudServer>();
        FakeCloudServer::Client client;
        client.Card = kCLCardNum;
        client.Phone = kCLPhone;
        client.FullName = QStringLiteral("Иванов Иван");
        client.Email = QStringLiteral("ivanov@example.ru");
        client.Bonuses = 300;
        client.PendingBonuses = 25;
        cloud->AddClient(client);
        Settings(cloud->Url());
        TdmBonusCL& m = Make();
        // Planted only now because some plants change the client's record and need it to be there
        // already, and because a refusing service should meet the query and not the creation.
        if (c.plant)
            c.plant(*cloud);
        dialogs.clear();
        boxes.clear();
        TCardInfo card = Card(c.cardNum, c.cardNum == kCLCardNum ? kCLPhone : kCLPhone2);
        // A value no case expects. It shows that the sums are written even when the service is
        // unreachable: zeros must replace the 999, not just be left over from an empty card.
        card.BonusSumAll = card.BonusSumEnable = 999;
        EXPECT_EQ(Raised([&] { m.GetCardBalance(card); }), c.raised);
        // Compared as a whole list, so an extra, a repeated or a misplaced request fails the case
        // too.
        EXPECT_EQ(cloud->Resources(), c.resources);
        if (c.raised.isEmpty()) {
            EXPECT_EQ(card.BonusSumAll, c.sumAll);
            EXPECT_EQ(card.BonusSumEnable, c.sumEnable);
        }
        if (c.dialog.isEmpty()) {
            EXPECT_TRUE(dialogs.isEmpty()) << dialogs.join(u'|').toStdString();
        } else {
            EXPECT_TRUE(DialogHas(c.dialog)) << dialogs.join(u'|').toStdString();
            // Guards front() below, which is undefined on an empty list; the check before it does
            // not stop the test.
            ASSERT_FALSE(dialogs.isEmpty());
            EXPECT_TRUE(dialogs.front().startsWith(QStringLiteral("CloudLoyalty: ")));
        }
        EXPECT_EQ(boxes, c.box.isEmpty() ? QStringList() : QStringList{c.box});
        // The request bodies as Python reads them.
        for (const FakeCloudServer::Call& call : cloud->Calls()) {
            // PyJson gives each value as JSON text, so strings come with their quotes and numbers
            // without. Parsing the raw body outside Qt shows that another JSON reader sees the
            // same values.
            if (call.Resource == QLatin1String("get-balance")) {
                EXPECT_EQ(PyJson(call.Raw, {QStringLiteral("card")}), QStringList{QLatin1Char('"') + c.cardNum + QLatin1Char('"')});
            }
            if (call.Resource == QLatin1String("update-client") || call.Resource == QLatin1String("new-client")) {
                const QString prefix = call.Resource == QLatin1String("update-client") ? QStringLiteral("client.") : QStringLiteral("client.");
                const QStringList v = PyJson(call.Raw, {prefix + QStringLiteral("card"), prefix + QStringLiteral("phoneNumber"),
                                                        prefix + QStringLiteral("fullName"), prefix + QStringLiteral("birthdate"),
                                                        prefix + QStringLiteral("gender"), prefix + QStringLiteral("email")});
                // The values are taken by index below, so a short result, as from a body that
                // could not be read, has to end the test here.
                ASSERT_EQ(v.size(), 6);
                EXPECT_EQ(v[0], QLatin1Char('"') + c.cardNum + QLatin1Char('"'));
                EXPECT_EQ(v[1], QLatin1Char('"') + card.Phone + QLatin1Char('"'));
                EXPECT_EQ(v[3], QStringLiteral("\"\""));   // no birthday: written empty
                // The card has no sex set, which goes out as 0 and not as an absent field.
                EXPECT_EQ(v[4], QStringLiteral("0"));
            }
            // Checked on every call the case made, so a header set for one kind of request but
            // missing from another is caught.
            EXPECT_EQ(call.Request.header("X-Processing-Key"), kCLKey.toUtf8());
            EXPECT_EQ(call.Request.header("Cache-Control"), QByteArray("no-cache"));
            EXPECT_TRUE(call.Request.header("Content-Type").startsWith("application/json"));
        }
        // An update carries the card number twice: inside the client data and at the top level,
        // beside it. The loop above checks the first, this the second.
        if (c.resources.contains(QStringLiteral("update-client"))) {
            EXPECT_EQ(PyJson(cloud->Calls(QStringLiteral("update-client")).front().Raw, {QStringLiteral("card")}),
                      QStringList{QLatin1Char('"') + kCLCardNum + QLatin1Char('"')});
        }
        // The key never reaches the module's log.
        EXPECT_FALSE(ModuleLog().contains(kCLKey));
    }
}

TEST_F(CLBonusTest, BirthdayAndGenderAsTheServiceTakesThem)
{
    // The service holds no birthday and no gender: a card with either sends update-client.
    struct Case {
        // The birthdate is JSON text with its quotes, as PyJson returns it, so an empty birthday
        // is a pair of quotes and not an empty string.
        QDate birthday;
        QString sex;
        QString birthdate;
        int gender;
        bool update;
    };
    // The letter counts in either case and with a trailing blank, but a longer word such as the
    // fourth row's gives 0. The date 1899-12-30 is day zero of Delphi and OLE dates and counts as
    // no birthday, so the third row is updated for its gender alone. The last row has neither and
    // must send nothing more than the query.
    const Case cases[] = {
        {QDate(1980, 5, 7), QStringLiteral("М"), QStringLiteral("\"1980-05-07\""), 1, true},
        {QDate(1975, 12, 31), QStringLiteral("ж"), QStringLiteral("\"1975-12-31\""), 2, true},
        {QDate(1899, 12, 30), QStringLiteral("м "), QStringLiteral("\"\""), 1, true},
        {QDate(1985, 1, 2), QStringLiteral("муж"), QStringLiteral("\"1985-01-02\""), 0, true},
        {QDate(), QStringLiteral("X"), QStringLiteral("\"\""), 0, false},
    };
    TdmBonusCL& m = Make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.birthdate.toStdString() + " " + c.sex.toStdString());
        // One service and one module serve all the cases, so each looks only at the calls made
        // after this count.
        const qsizetype before = cloud->Calls().size();
        TCardInfo card = Card();
        card.Birthday = c.birthday;
        card.Sex = c.sex;
        m.GetCardBalance(card);
        const QList<FakeCloudServer::Call> calls = cloud->Calls().mid(before);
        // Stops the test on a wrong count, because calls[1] is read below.
        ASSERT_EQ(calls.size(), c.update ? 2 : 1);
        if (c.update) {
            EXPECT_EQ(calls[1].Resource, QStringLiteral("update-client"));
            EXPECT_EQ(PyJson(calls[1].Raw, {QStringLiteral("client.birthdate"), QStringLiteral("client.gender")}),
                      (QStringList{c.birthdate, QString::number(c.gender)}));
            // Back to what the service held, for the next case.
            auto* held = const_cast<FakeCloudServer::Client*>(cloud->FindByCard(kCLCardNum));
            // Changed in the fake's own record, without a request that would disturb the counts.
            // The last case expects no update, which holds only if the service again has neither
            // birthday nor gender.
            held->Birthdate.clear();
            held->Gender = 0;
        }
    }
}

TEST_F(CLBonusTest, CardNumberWithQuotesCannotChangeTheBalanceBody)
{
    TdmBonusCL& m = Make();
    // The text has a bare quote and also a backslash right before a quote. If only quotes were
    // escaped, that pair would become two backslashes and a quote, which JSON reads as one
    // backslash and the end of the string, and the rest would spill out of the value.
    const QString odd = QStringLiteral("12\"3\\\", \"phoneNumber\": \"+79001234567");
    TCardInfo card = Card(odd, QStringLiteral("+79007770000"));
    m.GetCardBalance(card);   // unknown: registered under that very number
    EXPECT_TRUE(dialogs.isEmpty()) << dialogs.join(u'|').toStdString();
    const QList<FakeCloudServer::Call> calls = cloud->Calls(QStringLiteral("get-balance"));
    // A single query, and the guard for the front() calls that follow.
    ASSERT_EQ(calls.size(), 1);
    // One key, the whole text as its value.
    EXPECT_EQ(calls.front().Body.keys(), QStringList{QStringLiteral("card")});
    // Read once through the fake's parsed body and once through Python from the raw bytes: both
    // have to give back the number unchanged.
    EXPECT_EQ(calls.front().Body.value(QStringLiteral("card")).toString(), odd);
    EXPECT_EQ(PyJson(calls.front().Raw, {QStringLiteral("card")}),
              QStringList{QStringLiteral(R"("12\"3\\\", \"phoneNumber\": \"+79001234567")")});
    // The number also survives new-client: the service now holds a client under exactly this text.
    ASSERT_NE(cloud->FindByCard(odd), nullptr);
}

TEST_F(CLBonusTest, ServiceErrorTextsReplaceTheDescription)
{
    struct Case {
        QByteArray reply;
        QString dialog;   // empty: no error reply, read as the balance
    };
    // A known code has its own text, which replaces the service's description; an unknown one, 99,
    // keeps the description. The field names match in any letter case. An error needs both a
    // non-zero code and a description: code 5 with an empty one and code 0 with "ok" are both read
    // as balances.
    const Case cases[] = {
        {R"({"errorCode": 4, "description": "Client is blocked"})",
         QStringLiteral("Аккаунт клиента заблокирован (код 4). Ошибка CloudLoyalty.")},
        {R"({"errorCode": 99, "description": "Something new"})", QStringLiteral("Something new (код 99). Ошибка CloudLoyalty.")},
        {R"({"ERRORCODE": 17, "Description": "x"})", QStringLiteral("Чек с данным номером уже обработан (код 17). Ошибка CloudLoyalty.")},
        {R"({"errorCode": 5, "description": ""})", {}},
        {R"({"errorCode": 0, "description": "ok", "client": {"bonuses": 7, "pendingBonuses": 1}})", {}},
    };
    TdmBonusCL& m = Make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.toStdString());
        dialogs.clear();
        FakeCloudServer::Fault body;
        body.Kind = FakeCloudServer::FaultKind::Body;
        body.Body = c.reply;
        cloud->Fail(QStringLiteral("get-balance"), body);
        TCardInfo card = Card();
        const QString raised = Raised([&] { m.GetCardBalance(card); });
        // The two rows without a dialog end differently: the one with a client gives a balance and
        // raises nothing, the one without is refused for its missing client data. Either way it
        // must not pass for an error of the service.
        if (c.dialog.isEmpty()) {
            // Not an error object: read as the balance (a reply without a client is refused).
            EXPECT_TRUE(raised.isEmpty() || DialogHas(QStringLiteral("без данных клиента"))) << raised.toStdString();
        } else {
            EXPECT_EQ(raised, QStringLiteral("<abort>"));
            // Exactly one: the abort that follows the dialog must not bring up a second one on its
            // way out.
            ASSERT_EQ(dialogs.size(), 1);
            EXPECT_TRUE(DialogHas(c.dialog)) << dialogs.front().toStdString();
            EXPECT_TRUE(dialogs.front().contains(QStringLiteral("Процедура: GetBalance")));
        }
    }
    // value(0) gives an empty string for an empty list, so a missing support phone shows as a
    // failed comparison and not as a crash.
    EXPECT_EQ(supports.value(0), QStringLiteral("8-800-000-00-00"));
}

// -- bills --------------------------------------------------------------------------------------

TEST_F(CLBonusTest, BonusSaleIsReportedAfterThePrintWithItsRowFirst)
{
    TdmBonusCL& m = Make();
    (void)m;
    const qint64 doc = 8200000101LL;
    // One point accrued and 50 paid. The service starts with 300, so 250 are left afterwards; the
    // accrued point is pending and is not part of that figure.
    MakeCardBill(doc, btSale, 1, 50);
    // The row is in the database (committed) when the register prints.
    QStringList atPrint;
    // The hook is called with the number of each registration step, and 15 is the print. Reading
    // the queue there catches the row in the short time it exists, as it is gone again once the
    // report has succeeded.
    SaleHooks().StepHook = [&](int step) {
        if (step == 15)
            atPrint = Queue();
    };
    Register();
    EXPECT_EQ(atPrint, QStringList{QStringLiteral("8200000101/8200000101 op40 pos2950 CloudLoyalty")});
    EXPECT_EQ(Status(doc), 2);
    EXPECT_TRUE(Queue().isEmpty());
    // The balance is asked for because points are being paid; the purchase is reported after the
    // print. An accrual alone goes without the first request.
    EXPECT_EQ(cloud->Resources(), (QStringList{QStringLiteral("get-balance"), QStringLiteral("apply-purchase")}));
    EXPECT_EQ(cloud->Purchases(QString::number(doc)), 1);

    const QByteArray body = cloud->Calls(QStringLiteral("apply-purchase")).front().Raw;
    const QStringList v = PyJson(body, {
        QStringLiteral("transaction.id"), QStringLiteral("transaction.loyaltyAction"),
        QStringLiteral("transaction.totalAmount"), QStringLiteral("transaction.applyBonuses"),
        QStringLiteral("transaction.collectBonuses"), QStringLiteral("transaction.card"),
        QStringLiteral("transaction.phoneNumber"), QStringLiteral("transaction.shopCode"),
        QStringLiteral("transaction.shopName"),
        QStringLiteral("transaction.items.0.amount"), QStringLiteral("transaction.items.0.price"),
        QStringLiteral("transaction.items.0.itemCount"), QStringLiteral("transaction.items.0.sku"),
        QStringLiteral("transaction.items.0.itemTitle"),
        QStringLiteral("transaction.items.1.amount"), QStringLiteral("transaction.items.1.itemCount")});
    // Amounts count the points as money. The goods cost 123.45 and 20.10, 143.55 in all; the 50
    // points lie on the first row, making it 123.45 + 50 = 173.45, and the total 143.55 + 50 =
    // 193.55. The price of that row stays 123.45, without the points.
    EXPECT_EQ(v, (QStringList{
        QStringLiteral("\"8200000101\""), QStringLiteral("\"apply-collect\""),
        QStringLiteral("193.55"), QStringLiteral("50"), QStringLiteral("1"),
        QStringLiteral("\"2900000000017\""), QStringLiteral("\"+79001234567\""), QStringLiteral("\"A-17\""),
        QStringLiteral("\"Аптека на Ленина\""),
        QStringLiteral("173.45"), QStringLiteral("123.45"), QStringLiteral("1"), QStringLiteral("\"2002\""),
        QStringLiteral("\"Анальгин табл. 500мг №20\""),
        QStringLiteral("20.1"), QStringLiteral("2")}));
    // The money as exact texts in the body itself.
    EXPECT_TRUE(body.contains("\"totalAmount\":193.55")) << body.toStdString();
    // The time must carry its offset or a Z: a bare local time would leave the service to guess
    // the zone. The quotes in the pattern are those of the JSON text.
    const QString executedAt = PyJson(body, {QStringLiteral("transaction.executedAt")}).value(0);
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"re("\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d([+-]\d\d:\d\d|Z)")re")).match(executedAt).hasMatch())
        << executedAt.toStdString();
    // The service's points after the purchase.
    EXPECT_EQ(cloud->FindByCard(kCLCardNum)->Bonuses, 250);
    // The log has to let someone follow the bill through both stages, with the points and the
    // request, yet without the key.
    const QString log = ModuleLog();
    EXPECT_TRUE(log.contains(QStringLiteral("BeforeBill: DocID=8200000101 CardNum=2900000000017 PayBonus=50 AddBonus=1")));
    EXPECT_TRUE(log.contains(QStringLiteral("REQ: apply-purchase {")));
    EXPECT_TRUE(log.contains(QStringLiteral("ApplyPurchase: DocID=8200000101 CardNum=2900000000017 PayBonus=50 AddBonus=")));
    EXPECT_FALSE(log.contains(kCLKey));
}

TEST_F(CLBonusTest, LoyaltyActionFollowsThePointsOfTheBill)
{
    struct Case {
        int add, pay;
        QString action, total;
        QStringList resources;
    };
    // The action follows from which of the two numbers is non-zero. Each total is the 143.55 of
    // goods plus the points paid: 163.55 with 20 and 243.55 with 100. Only the rows that spend
    // points ask for the balance first.
    const Case cases[] = {
        {1, 0, QStringLiteral("\"collect\""), QStringLiteral("143.55"), {QStringLiteral("apply-purchase")}},
        {0, 20, QStringLiteral("\"apply\""), QStringLiteral("163.55"), {QStringLiteral("get-balance"), QStringLiteral("apply-purchase")}},
        {3, 100, QStringLiteral("\"apply-collect\""), QStringLiteral("243.55"),
         {QStringLiteral("get-balance"), QStringLiteral("apply-purchase")}},
    };
    Make();
    qint64 doc = 8200000110LL;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action.toStdString());
        cloud->Http().clearLog();
        // Taken before the bill is made, so the list below holds all that making and registering
        // it sent.
        const int before = int(cloud->Calls().size());
        MakeCardBill(++doc, btSale, c.add, c.pay);
        Register();
        QStringList resources;
        for (const auto& call : cloud->Calls().mid(before))
            resources << call.Resource;
        EXPECT_EQ(resources, c.resources);
        // The report is the last request of a registration, so back() is this case's
        // apply-purchase.
        EXPECT_EQ(PyJson(cloud->Calls().back().Raw, {QStringLiteral("transaction.loyaltyAction"),
                                                     QStringLiteral("transaction.totalAmount")}),
                  (QStringList{c.action, c.total}));
    }
    // A sale with the bonus card but no points, and one without a card: nothing to report.
    const int before = int(cloud->Calls().size());
    // Two different reasons for silence: here there is a card but neither kind of point, and in
    // the next bill a point to accrue but no card to put it on. Neither may send a request or
    // leave a row.
    MakeCardBill(++doc, btSale, 0, 0);
    Register();
    MakeCardBill(++doc, btSale, 1, 0, {}, std::nullopt);
    Register();
    EXPECT_EQ(cloud->Calls().size(), before);
    EXPECT_TRUE(Queue().isEmpty());
}

TEST_F(CLBonusTest, BeforeBillRefusalsKeepTheBillOpenAndUnprinted)
{
    struct Case {
        const char* name;
        std::function<void(CLBonusTest&)> plant;
        int pay;
        QString raised;
        QStringList resources;
        QString box;
    };
    // The missing phone is found before any request goes out. The service holds 300 points, so 301
    // is the first amount refused. With no connection the balance counts as zero, so even 10
    // points are too many: the warning comes first and then the same text as for a real shortage.
    const Case cases[] = {
        {"holder without a phone",
         [this](CLBonusTest&) { exec(QStringLiteral("update DIS_CARD set PHONE = null where CARD_ID = ?"), {(long long)kCLCard}); },
         10, CLNoPhoneText, {}, {}},
        {"more points than the service holds", {}, 301, CLNotEnoughText, {QStringLiteral("get-balance")}, {}},
        {"service unreachable: spending refused after the warning",
         [this](CLBonusTest&) { cloud->Refuse(); }, 10, CLNotEnoughText, {}, CLNoLinkText},
        {"balance refused by the service",
         [this](CLBonusTest&) { cloud->Fail(QStringLiteral("get-balance"), FakeCloudServer::ErrorReply(4, QStringLiteral("x"))); },
         10, QStringLiteral("<abort>"), {QStringLiteral("get-balance")}, {}},
    };
    Make();
    qint64 doc = 8200000130LL;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts back the phone that the first case removes; otherwise the later cases would all
        // stop at the missing phone and not reach their own reason.
        exec(QStringLiteral("update DIS_CARD set PHONE = ? where CARD_ID = ?"), {kCLPhone, (long long)kCLCard});
        // Ends the refusal planted by the unreachable case, so that the next one gets its answer
        // from the service.
        cloud->Reopen();
        cloud->Http().clearLog();
        const int before = int(cloud->Calls().size());
        boxes.clear();
        if (c.plant)
            c.plant(*this);
        MakeCardBill(++doc, btSale, 1, c.pay);
        // Goes through the real registration, to show that a refusal by the module stops it and
        // not just that the module raises.
        EXPECT_EQ(Raised([&] { Register(); }), c.raised);
        QStringList resources;
        for (const auto& call : cloud->Calls().mid(before))
            resources << call.Resource;
        EXPECT_EQ(resources, c.resources);
        // The bill must stay open with no row: a row written before the refusal would later be
        // taken for a bill to report.
        EXPECT_EQ(Status(doc), 0);
        EXPECT_TRUE(Queue().isEmpty());
        EXPECT_EQ(boxes, c.box.isEmpty() ? QStringList() : QStringList{c.box});
        EXPECT_FALSE(Steps().contains(QStringLiteral("15")));
    }
}

TEST_F(CLBonusTest, ReturnsAndAnnulmentsAreReportedOrKeptForTheReplay)
{
    // rowKept tells whether the report is still owed after the registration, and returns how many
    // the service holds by then. The two differ for a blocked or unknown client, where nothing is
    // held and nothing is owed.
    struct Case {
        const char* name;
        int billType;
        std::function<void(FakeCloudServer&, const QString& id)> plant;
        bool rowKept;
        int returns;
        QString dialog;
    };
    // Errors 4 and 3 settle the row, because a repeat could not succeed for such a client. Every
    // other failure keeps it. The planted errors are limited to one call and to the return's own
    // id, so they touch neither the sale before it nor the replay after it.
    const Case cases[] = {
        {"return", btReturn, {}, false, 1, {}},
        {"annulment", btCancel, {}, false, 1, {}},
        {"client blocked: counts as reported", btReturn,
         [](FakeCloudServer& f, const QString& id) { f.Fail(QStringLiteral("apply-return"), FakeCloudServer::ErrorReply(4, QStringLiteral("blocked")), 1, id); },
         false, 0, {}},
        {"client unknown: counts as reported", btReturn,
         [](FakeCloudServer& f, const QString& id) { f.Fail(QStringLiteral("apply-return"), FakeCloudServer::ErrorReply(3, QStringLiteral("who")), 1, id); },
         false, 0, {}},
        {"refused otherwise: shown, row kept", btReturn,
         [](FakeCloudServer& f, const QString& id) { f.Fail(QStringLiteral("apply-return"), FakeCloudServer::ErrorReply(11, QStringLiteral("too much")), 1, id); },
         true, 0, QStringLiteral("Сумма возврата больше суммы продажи (код 11). Ошибка CloudLoyalty.")},
        {"unreachable: logged, row kept", btReturn, [](FakeCloudServer& f, const QString&) { f.Refuse(); }, true, 0, {}},
        {"reply without confirmation: shown, row kept", btReturn,
         [](FakeCloudServer& f, const QString& id) {
             // Valid JSON and no error code, but no confirmation either. Success needs a
             // confirmation, so the row has to stay.
             FakeCloudServer::Fault body;
             body.Kind = FakeCloudServer::FaultKind::Body;
             body.Body = "{}";
             f.Fail(QStringLiteral("apply-return"), body, 1, id);
         },
         true, 0, CLNoConfirmationText},
    };
    Make();
    qint64 doc = 8200000150LL;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cloud->Reopen();
        exec(QStringLiteral("delete from BONUS_DELAY_OPS"));
        dialogs.clear();
        // Each case has its own sale for its return to refer to, with ids that no other case uses.
        const qint64 sale = ++doc;
        MakeCardBill(sale, btSale, 1, 0);
        Register();
        // The return refers to this purchase. If it were not with the service, the result below
        // would say nothing about the return.
        ASSERT_EQ(cloud->Purchases(QString::number(sale)), 1);
        const qint64 ret = ++doc;
        const QString id = QString::number(ret);
        // Planted between the two bills: a service refusing connections any earlier would already
        // lose the report of the sale.
        if (c.plant)
            c.plant(*cloud, id);
        MakeCardBill(ret, c.billType, 0, 0, sale);
        Register();
        // The receipt is printed by the time the report is made, so the bill closes whatever the
        // service answers.
        EXPECT_EQ(Status(ret), 2);
        EXPECT_EQ(Queue(), c.rowKept ? QStringList{QStringLiteral("%1/%1 op%2 pos2950 CloudLoyalty").arg(ret).arg(c.billType)}
                                     : QStringList());
        EXPECT_EQ(cloud->Returns(id), c.returns);
        if (c.dialog.isEmpty()) {
            EXPECT_TRUE(dialogs.isEmpty()) << dialogs.join(u'|').toStdString();
        } else {
            // Only these failures reach the cashier, under the name of the procedure that confirms
            // a bill; a lost connection goes to the log alone.
            EXPECT_TRUE(DialogHas(c.dialog + QStringLiteral("|Процедура: ConfirmBill"))) << dialogs.join(u'|').toStdString();
        }
        if (c.returns == 1) {
            // The return as Python reads it: the sale it annuls, the bill sum, row sums as sold.
            const QByteArray body = cloud->Calls(QStringLiteral("apply-return")).back().Raw;
            // purchaseId is the sale and id the return itself. The refund is the whole bill,
            // 143.55 = 123.45 + 20.10, as the sale was paid without points.
            EXPECT_EQ(PyJson(body, {QStringLiteral("transaction.id"), QStringLiteral("transaction.purchaseId"),
                                    QStringLiteral("transaction.refundAmount"), QStringLiteral("transaction.items.0.amount"),
                                    QStringLiteral("transaction.items.1.itemCount")}),
                      (QStringList{QLatin1Char('"') + id + QLatin1Char('"'), QLatin1Char('"') + QString::number(sale) + QLatin1Char('"'),
                                   QStringLiteral("143.55"), QStringLiteral("123.45"), QStringLiteral("2")}));
        }
        // A row kept is sent by the next replay once the service answers again.
        if (c.rowKept) {
            // The one-time error was used up by the registration, so the replay meets a service
            // that works, and the row kept becomes exactly one return.
            cloud->Reopen();
            module->CheckQueue(false);
            EXPECT_TRUE(Queue().isEmpty());
            EXPECT_EQ(cloud->Returns(id), 1);
        }
    }
}

TEST_F(CLBonusTest, LinkLostAccrualOnlySaleIsPrintedAndReportedLater)
{
    TdmBonusCL& m = Make();
    // The module is made while the service still answers; the connection is lost only afterwards,
    // as it would be during a working day.
    cloud->Refuse();
    // The card is accepted with a zero balance after the warning.
    TCardInfo card = Card();
    m.GetCardBalance(card);
    EXPECT_EQ(boxes, QStringList{CLNoLinkText});
    EXPECT_EQ(card.BonusSumEnable, 0);
    // Accrual only: printed and closed, the report waits in the queue; nothing is shown.
    const qint64 doc = 8200000170LL;
    // No points are paid, so the zero balance does not stand in the way and the sale needs nothing
    // from the service before the print.
    MakeCardBill(doc, btSale, 1, 0);
    Register();
    EXPECT_EQ(Status(doc), 2);
    EXPECT_EQ(Queue(), QStringList{QStringLiteral("8200000170/8200000170 op40 pos2950 CloudLoyalty")});
    EXPECT_TRUE(dialogs.isEmpty()) << dialogs.join(u'|').toStdString();
    // The cashier sees no dialog for the failed report, so the log is where it can be found.
    EXPECT_TRUE(ModuleLog().contains(QStringLiteral("(12029)")));
    // The next balance query, with the service back, replays it first.
    cloud->Reopen();
    boxes.clear();
    card = Card();
    m.GetCardBalance(card);
    // The order matters: with the purchase sent first, the balance already counts it, 300 + 25
    // pending + 1 accrued = 326. Asked the other way round, the cashier would see 325.
    EXPECT_EQ(cloud->Resources(), (QStringList{QStringLiteral("apply-purchase"), QStringLiteral("get-balance")}));
    EXPECT_EQ(cloud->Purchases(QString::number(doc)), 1);
    EXPECT_TRUE(Queue().isEmpty());
    EXPECT_EQ(card.BonusSumAll, 326);   // the accrued point pending
    EXPECT_TRUE(boxes.isEmpty());
}

// -- the replay ---------------------------------------------------------------------------------

TEST_F(CLBonusTest, ReplaySettlesRowsByTheirBills)
{
    TdmBonusCL& m = Make();
    // One bill and the age of its queue row. The ages decide the order of the replay, oldest
    // first, and whether a row is still within its 7 days.
    struct Bill {
        qint64 doc;
        int status;   // 2 closed, 0 open, 3 removed
        qint64 card;
        int minutesAgo;
        const char* what;
    };
    // The ages fall from 90 to 40 minutes, so the replay meets the bills in the order of their
    // ids. The last row is 8 days old, 11520 minutes against the 10080 of 7 days. The sixth bill
    // uses the second card, which the service does not know yet.
    const Bill bills[] = {
        {8200000201LL, 2, kCLCard, 90, "closed: sent, row deleted"},
        {8200000202LL, 0, kCLCard, 80, "open: skipped, row kept"},
        {8200000203LL, 3, kCLCard, 70, "removed: row deleted, nothing sent"},
        {8200000204LL, 2, kCLCard, 60, "service holds it already (17): done"},
        {8200000205LL, 2, kCLCard, 50, "HTTP error: skipped, row kept"},
        {8200000206LL, 2, kCLCard2, 40, "client unknown (3): registered, tried once more"},
        {8200000207LL, 2, kCLCard, 8 * 24 * 60, "past 7 days: untouched"},
    };
    for (const Bill& b : bills) {
        MakeCardBill(b.doc, btSale, 1, 0, {}, b.card);
        // The status is set directly, without registering, so nothing has been reported before the
        // replay and its row is the only trace of the bill.
        SetStatus(b.doc, b.status);
        Row(b.doc, btSale, b.minutesAgo);
    }
    // Rows the replay must not touch: another register's, MAXMA's of the same tag, a sale row
    // whose bill is an annulment (type differs).
    Row(8200000201LL, btSale, 30, kRegPos + 1, QStringLiteral("CloudLoyalty"), 1);
    Row(8200000201LL, 1, 30, kRegPos, QStringLiteral("CloudLoyalty"), 2);
    // This bill has a row of its own that does match. Settling that one must not take along this
    // one, which differs in type.
    Row(8200000204LL, btCancel, 20, kRegPos, QStringLiteral("CloudLoyalty"), 3);
    // Both errors are for one call and one bill. Code 17 means the service already has the
    // purchase, so the row is done with; the HTTP error leaves the outcome open, so the row waits
    // for the next replay.
    cloud->Fail(QStringLiteral("apply-purchase"), FakeCloudServer::ErrorReply(17, QStringLiteral("done")), 1, QStringLiteral("8200000204"));
    cloud->Fail(QStringLiteral("apply-purchase"), FakeCloudServer::HttpStatus(500), 1, QStringLiteral("8200000205"));

    m.CheckQueue(false);

    // The first four requests are the bills 201, 204, 205 and 206, by the end of their ids. The
    // last of them gets "client unknown", so new-client follows and then 206 again. The open, the
    // removed and the expired bill do not appear at all.
    EXPECT_EQ(cloud->Resources(), (QStringList{QStringLiteral("apply-purchase"), QStringLiteral("apply-purchase"),
                                               QStringLiteral("apply-purchase"), QStringLiteral("apply-purchase"),
                                               QStringLiteral("new-client"), QStringLiteral("apply-purchase")}));
    EXPECT_EQ(cloud->Purchases(QStringLiteral("8200000201")), 1);
    EXPECT_EQ(cloud->Purchases(QStringLiteral("8200000206")), 1);
    // Two attempts but one purchase: the first was answered with an error, and the second came
    // after the registration.
    EXPECT_EQ(cloud->Attempts(QStringLiteral("apply-purchase"), QStringLiteral("8200000206")), 2);
    EXPECT_EQ(cloud->Attempts(QStringLiteral("apply-purchase"), QStringLiteral("8200000203")), 0);
    EXPECT_EQ(cloud->Attempts(QStringLiteral("apply-purchase"), QStringLiteral("8200000207")), 0);
    ASSERT_NE(cloud->FindByCard(kCLCardNum2), nullptr);
    // The card was registered with the holder's own data from the database, as a replay has no
    // cashier to ask.
    EXPECT_EQ(cloud->FindByCard(kCLCardNum2)->Phone, kCLPhone2);
    // What stays is the three rows that do not belong to this replay, the open bill, the HTTP
    // error and the expired row. Gone are 201, 204 and 206 as reported, and 203 as removed.
    EXPECT_EQ(Queue(), (QStringList{
        QStringLiteral("8200000201/1 op40 pos2951 CloudLoyalty"),
        QStringLiteral("8200000201/2 op1 pos2950 CloudLoyalty"),
        QStringLiteral("8200000202/8200000202 op40 pos2950 CloudLoyalty"),
        QStringLiteral("8200000204/3 op41 pos2950 CloudLoyalty"),
        QStringLiteral("8200000205/8200000205 op40 pos2950 CloudLoyalty"),
        QStringLiteral("8200000207/8200000207 op40 pos2950 CloudLoyalty")}));
    const QString log = ModuleLog();
    EXPECT_TRUE(log.contains(QStringLiteral("Queue: Документов в очереди 7"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Queue: Успешно обработано 3")));
    EXPECT_TRUE(dialogs.isEmpty());

    // A second replay: the open bill is skipped again, the HTTP error row sent now.
    cloud->Http().clearLog();
    // Counts what the second replay adds, as the calls of the first may still be in the list.
    const int before = int(cloud->Calls().size());
    m.CheckQueue(false);
    QStringList resources;
    for (const auto& call : cloud->Calls().mid(before))
        resources << call.Resource;
    // Just the one that met the HTTP error, which was planted for a single call. Had a settled row
    // come back, or the open bill been sent, the list would be longer.
    EXPECT_EQ(resources, QStringList{QStringLiteral("apply-purchase")});
    EXPECT_EQ(cloud->Purchases(QStringLiteral("8200000205")), 1);
    EXPECT_FALSE(Queue().contains(QStringLiteral("8200000205/8200000205 op40 pos2950 CloudLoyalty")));
    EXPECT_TRUE(Queue().contains(QStringLiteral("8200000202/8200000202 op40 pos2950 CloudLoyalty")));
}

TEST_F(CLBonusTest, RowOfAFailedCloseIsDroppedWhenTheBillClosesWithoutBonus)
{
    // The two ways a bill that once had points can close with nothing to report: no card any more,
    // or a card with both numbers at zero.
    const struct {
        const char* name;
        bool keepCard;
    } cases[] = {{"bonus card taken off", false}, {"card kept, no points moved", true}};
    TdmBonusCL& m = Make();
    qint64 doc = 8200000310LL;
    // Kept so that it can be put back after the failing close.
    const auto steps = SaleHooks().StepHook;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++doc;
        MakeCardBill(doc, btSale, 1, 50);
        // The close fails after the row was written, before the print.
        SaleHooks().StepHook = [](int step) {
            // Step 10 lies between the writing of the row and the print at step 15. The bill is
            // left open and unprinted, with a row that announces a purchase.
            if (step == 10)
                throw Exception(QStringLiteral("Ошибка ККМ"));
        };
        EXPECT_EQ(Raised([&] { Register(); }), QStringLiteral("Ошибка ККМ"));
        // Restored before the second close, which would otherwise fail at step 10 as well.
        SaleHooks().StepHook = steps;
        EXPECT_EQ(Status(doc), 0);
        // The starting point of the case: without this row, an empty queue at the end would prove
        // nothing.
        ASSERT_EQ(Queue(), QStringList{QStringLiteral("%1/%1 op40 pos2950 CloudLoyalty").arg(doc)});
        // The cashier takes the card or the points off, and the bill closes.
        exec(QStringLiteral("update BILLS set DCARD = ?, BONUS_ADD = 0, BONUS_PAY = 0 where DOC_ID = ?"),
             {c.keepCard ? kel::fb::Value((long long)kCLCard) : kel::fb::Value(), (long long)doc});
        // The rows of the bill hold their share of the points too, and have to agree with the
        // header that was just set to zero.
        exec(QStringLiteral("update DOCITEM set BONSUM = 0 where DOC_ID = ?"), {(long long)doc});
        // The changes went straight to the database, so the window has to load the bill again; the
        // registration would otherwise work with the old card and points.
        window->Open(doc);
        Register();
        EXPECT_EQ(Status(doc), 2);
        // The close itself must drop the row. The replay after it shows that nothing remained to
        // be sent by another road.
        EXPECT_TRUE(Queue().isEmpty()) << Queue().join(u',').toStdString();
        m.CheckQueue(false);
        EXPECT_EQ(cloud->Attempts(QStringLiteral("apply-purchase"), QString::number(doc)), 0);
    }
    // The replay drops such rows as well: a register stopped before the registration's end.
    MakeCardBill(++doc, btSale, 0, 0, {}, std::nullopt);
    // Closed by status alone, so the registration had no chance to drop the row and the replay has
    // to. This bill has no card, the next one a card without points.
    SetStatus(doc, 2);
    Row(doc, btSale, 30);
    MakeCardBill(++doc, btSale, 0, 0);
    SetStatus(doc, 2);
    Row(doc, btSale, 20);
    m.CheckQueue(false);
    EXPECT_TRUE(cloud->Calls(QStringLiteral("apply-purchase")).isEmpty());
    EXPECT_TRUE(Queue().isEmpty()) << Queue().join(u',').toStdString();
    // The log names the reason for each row dropped unsent; the number checked is that of the last
    // bill, the one with a card.
    EXPECT_TRUE(ModuleLog().contains(QStringLiteral("Queue: DocID=%1 закрыт без бонусов, не отправляется").arg(doc)));
}

TEST_F(CLBonusTest, ReplayStopsOrMovesOnByTheFailure)
{
    // Three closed bills wait in the queue in every case. The resources show how far the replay
    // got and the queue which rows it left.
    struct Case {
        const char* name;
        std::function<void(FakeCloudServer&)> plant;
        QStringList resources;   // what reached the service
        QStringList queue;       // the rows left
        qint64 firstCard = kCLCard;   // the first row's card (kCLCard2: unknown to the service)
    };
    const QString r1 = QStringLiteral("8200000301/8200000301 op40 pos2950 CloudLoyalty");
    const QString r2 = QStringLiteral("8200000302/8200000302 op40 pos2950 CloudLoyalty");
    const QString r3 = QStringLiteral("8200000303/8200000303 op40 pos2950 CloudLoyalty");
    const QString ap = QStringLiteral("apply-purchase");
    // A lost connection or a time-out ends the replay at once, since the next rows would meet the
    // same: no request in the first case, one in the second, and all three rows kept. An error
    // that concerns one bill leaves only its row and moves on. With an unknown client the first
    // bill is sent, registered and sent once more, and then the other two follow.
    const Case cases[] = {
        {"unreachable: stops at the first row, keeps all", [](FakeCloudServer& f) { f.Refuse(); }, {}, {r1, r2, r3}},
        {"time-out: stops too",
         [](FakeCloudServer& f) {
             FakeCloudServer::Fault hang;
             hang.Kind = FakeCloudServer::FaultKind::Hang;
             f.Fail(QStringLiteral("apply-purchase"), hang);
         },
         {ap}, {r1, r2, r3}},
        {"client unknown twice: one registration, one retry, then the next row",
         [](FakeCloudServer& f) {
             // Planted for two calls, because after new-client the fake would accept the bill. The
             // second error shows that the replay gives up after one retry and does not register
             // again.
             f.Fail(QStringLiteral("apply-purchase"), FakeCloudServer::ErrorReply(3, QStringLiteral("who")), 2, QStringLiteral("8200000301"));
         },
         {ap, QStringLiteral("new-client"), ap, ap, ap}, {r1}, kCLCard2},
        {"registration refused: the next row",
         [](FakeCloudServer& f) { f.Fail(QStringLiteral("new-client"), FakeCloudServer::ErrorReply(25, QStringLiteral("bound"))); },
         {ap, QStringLiteral("new-client"), ap, ap}, {r1}, kCLCard2},
        {"empty reply: skipped",
         [](FakeCloudServer& f) {
             // Limited to the second bill, so that the third shows the replay going on behind a
             // failure in the middle.
             FakeCloudServer::Fault empty;
             empty.Kind = FakeCloudServer::FaultKind::Body;
             f.Fail(QStringLiteral("apply-purchase"), empty, 1, QStringLiteral("8200000302"));
         },
         {ap, ap, ap}, {r2}},
        {"reply without confirmation: skipped",
         [](FakeCloudServer& f) {
             // There is a confirmation here, but it names "x" and not the bill that was sent. The
             // reply must not count as success, and the row stays.
             FakeCloudServer::Fault body;
             body.Kind = FakeCloudServer::FaultKind::Body;
             body.Body = "{\"confirmation\": {\"purchaseId\": \"x\"}}";
             f.Fail(QStringLiteral("apply-purchase"), body, 1, QStringLiteral("8200000303"));
         },
         {ap, ap, ap}, {r3}},
    };
    TdmBonusCL& m = Make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases use the same three ids, so the bills of the case before have to go first. The
        // rows that depend on a document are deleted ahead of the document itself.
        exec(QStringLiteral("delete from BONUS_DELAY_OPS"));
        exec(QStringLiteral("delete from DOCITEM where DOC_ID between 8200000301 and 8200000303"));
        exec(QStringLiteral("delete from BILLS where DOC_ID between 8200000301 and 8200000303"));
        exec(QStringLiteral("delete from DOCS where DOC_ID between 8200000301 and 8200000303"));
        cloud = std::make_unique<FakeCloudServer>();
        FakeCloudServer::Client client;
        client.Card = kCLCardNum;
        client.Phone = kCLPhone;
        client.Bonuses = 100;
        cloud->AddClient(client);
        Settings(cloud->Url());
        // Made again because the service, and with it the address in the settings, is new in each
        // case. The replay below runs on this module and not on the one made before the loop.
        TdmBonusCL& fresh = Make();
        (void)m;
        for (int k = 1; k <= 3; ++k) {
            const qint64 doc = 8200000300LL + k;
            // Only the first bill may have another card, so trouble with an unknown client always
            // comes at the head of the queue, with two good bills behind it.
            MakeCardBill(doc, btSale, 1, 0, {}, k == 1 ? c.firstCard : kCLCard);
            SetStatus(doc, 2);
            // Ages of 99, 98 and 97 minutes put the rows in the order of their ids, which the
            // expected requests rely on.
            Row(doc, btSale, 100 - k);
        }
        if (c.plant)
            c.plant(*cloud);
        fresh.CheckQueue(false);
        EXPECT_EQ(cloud->Resources(), c.resources);
        EXPECT_EQ(Queue(), c.queue);
        // A replay runs without anyone having asked for it, so its failures go to the log and not
        // into a dialog, even those that a registration would show.
        EXPECT_TRUE(dialogs.isEmpty());
        // Nothing is reported twice: every purchase the service holds, it holds once.
        for (int k = 1; k <= 3; ++k)
            EXPECT_LE(cloud->Purchases(QString::number(8200000300LL + k)), 1);
    }
}

} // namespace
