// The InSystems module against the fake InSystems service and an embedded database: recognising
// cards, the service's messages, creation, the card check, the discount, the bookings before the
// print with their journal, the undo, the confirmation and return of points, the settling of what
// a failed undo or an earlier run left, a lost link and the module's log.
#include "InSysFixture.h"
#include "foundation/forms/MixFuncWin.h"
#include "loyalty/insystems/InSysTypes.h"

#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTimeZone>

namespace kel::pos::test {

namespace {

// The ids lie above the 32-bit range, so a path that narrowed them to int would miss the bill.
// Tests also count up from them: the abort cases run from kDoc + 1 to kDoc + 4, and the return
// tests use kBack + 1 and kBack + 2, so the two runs don't meet.
constexpr qint64 kDoc = 8'500'000'001LL;
constexpr qint64 kDoc2 = 8'500'000'002LL;
constexpr qint64 kBack = 8'500'000'009LL;

using Fault = kel::test::FakeInSysServer::Fault;
using FaultKind = kel::test::FakeInSysServer::FaultKind;

// Paths are relative to the service's base address, which ends with its own slash: the log test
// expects the address and the path joined with nothing between them. The same strings pick out
// recorded calls and plant faults, so both concern the same request.
const QString kOutcome = QStringLiteral("CardService/api/Cash/Outcome");
const QString kIncome = QStringLiteral("CardService/api/Cash/Income");
const QString kReturn = QStringLiteral("CardService/api/Cash/Return");
const QString kCardGet = QStringLiteral("CardService/api/Card/Get");

} // namespace

// Adds nothing to the fixture; it only gives the suite its name. The InSystemsRules tests stand
// outside it because they call conversion functions that need neither a database nor the service.
class InSystemsTest : public InSysFixture {};

// The rule has two parts, and the table breaks them one at a time: the length must be exactly 15
// characters, and the text must not read as a number other than zero. That is why fifteen zeros
// count as a card while fifteen ordinary digits do not.
TEST_F(InSystemsTest, RecognisesFifteenCharactersThatAreNoNonZeroNumber)
{
    const struct {
        const char* num;
        bool ext;
    } cases[] = {
        {"A00000000000001", true},    // a letter
        {"000000000000000", true},    // a number equal to zero
        {"123456789012345", false},   // a 15-digit number
        {"00000000000001", false},    // 14 characters
        {"0000000000000001", false},  // 16 characters
        {"12345678901234X", true},
        {"-00000000000001", false},   // reads as a non-zero number
        {"", false},
    };
    Make();
    // One module answers for the whole table, since recognition here depends on the text alone and
    // no card is presented first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.num);
        EXPECT_EQ(m()->IsExtDiscount(QString::fromLatin1(c.num)), c.ext);
    }
}

// The message runs from the tag to the first semicolon after it, and at least two characters must
// stand between them; "ab" is cut out, while "a" and an empty message leave the whole text as it
// came. Without a tag or a semicolon the text is also kept whole, so the cashier still sees
// something.
TEST(InSystemsRules, UserMessageIsTheTextBetweenTheTagAndTheSemicolon)
{
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"Error UserMessage:Карта заблокирована;StackTrace", "Карта заблокирована"},
        {"UserMessage:ab;", "ab"},
        {"UserMessage:a;", "UserMessage:a;"},            // the ";" only one character later
        {"UserMessage:;tail", "UserMessage:;tail"},
        {"UserMessage: no semicolon", "UserMessage: no semicolon"},
        {"Просто текст", "Просто текст"},
        {"x UserMessage:Первое;второе;", "Первое"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(EInSysError(QString::fromUtf8(c.text)).message(), QString::fromUtf8(c.message));
    }
    // The prefix goes only before a ten-digit number: 9161234567 gains the 7, while the
    // eleven-digit form and the short 12345 come back unchanged, so applying it twice does no
    // harm.
    EXPECT_EQ(TdmInSystems::AddPhonePrefix(QStringLiteral("9161234567")), QStringLiteral("79161234567"));
    EXPECT_EQ(TdmInSystems::AddPhonePrefix(QStringLiteral("79161234567")), QStringLiteral("79161234567"));
    EXPECT_EQ(TdmInSystems::AddPhonePrefix(QStringLiteral("12345")), QStringLiteral("12345"));
    // Trimming keeps the last ten characters, which drops "+7" here; a text shorter than ten is
    // returned as it is.
    EXPECT_EQ(TdmInSystems::TrimPhonePrefix(QStringLiteral("+79161234567")), QStringLiteral("9161234567"));
    EXPECT_EQ(TdmInSystems::TrimPhonePrefix(QStringLiteral("12345")), QStringLiteral("12345"));
}

// The reply mixes "code", "MESSAGE", "Id" and "id" on purpose, since key lookup must not depend on
// case. The amount has to arrive as an exact Money value, not as a rounded number.
TEST(InSystemsRules, RepliesReadKeysWithoutRegardToCaseAndDatesAsUtc)
{
    TCardResult r;
    FromJson(QByteArray(R"({"code":1,"MESSAGE":"","value":{"items":[{"id":"c","scancode":"S","amount":12.75,"isblocked":false,
        "owner":{"Id":"p","Birthday":"1985-03-08T23:30:00+03:00","Gender":2,"FirstChildBirthday":"0001-01-01T00:00:00"}}]}})"),
             r);
    ASSERT_TRUE(r.Value);
    ASSERT_EQ(r.Value->Items.size(), 1u);
    const TCard& c = r.Value->Items[0];
    EXPECT_EQ(c.Amount, *Money::parse(QStringLiteral("12.75")));
    ASSERT_TRUE(c.Owner);
    // 23:30 at +03:00 is 20:30 UTC on the same day, so an explicit offset is converted.
    EXPECT_EQ(IsoDate(c.Owner->Birthday), QDateTime(QDate(1985, 3, 8), QTime(20, 30), QTimeZone::utc()));
    // The service's year 0001 date means no date and must turn into an invalid QDateTime, not a
    // birthday in the first century.
    EXPECT_FALSE(IsoDate(c.Owner->FirstChildBirthday).isValid());
    // A time without an offset is taken as UTC, not as the register's local time, so the result
    // doesn't depend on the machine's time zone.
    EXPECT_EQ(IsoDate(QStringLiteral("2024-01-15T10:00:00")), QDateTime(QDate(2024, 1, 15), QTime(10, 0), QTimeZone::utc()));
}

// Creation has three outcomes: a module, a silent EAbort when no pharmacy is set, and an EAbort
// after one dialog that names the wrong setting. A missing pharmacy is a normal state of a
// register that doesn't use the system, whereas the other gaps are configuration errors.
TEST_F(InSystemsTest, CreationReadsSettingsOrShowsWhyNot)
{
    const struct {
        const char* name;
        QVariant company, apt, session;
        const char* url;      // nullptr: the key left out
        const char* sql;
        const char* error;    // nullptr: made; "": silent abort
    } cases[] = {
        {"configured", kCompany, kApt, kSession, "", nullptr, nullptr},
        {"no pharmacy: not used here", kCompany, QVariant(), kSession, "", nullptr, ""},
        {"empty pharmacy", kCompany, QString(), kSession, "", nullptr, ""},
        {"no company", QVariant(), kApt, kSession, "", nullptr, "Поле 'Инсистемс.Код компании' должно иметь значение"},
        {"no session", kCompany, kApt, QVariant(), "", nullptr, "Поле 'Инсистемс.Код сессии' должно иметь значение"},
        {"no address key", kCompany, kApt, kSession, nullptr, nullptr,
         "Не задан адрес сервиса Инсистемс (KelDB.ini, раздел [InSystems], ключ URL)"},
        {"empty address", kCompany, kApt, kSession, " ", nullptr,
         "Не задан адрес сервиса Инсистемс (KelDB.ini, раздел [InSystems], ключ URL)"},
        {"no card type of system 5", kCompany, kApt, kSession, "", "update DIS_CARD_TYPE set EXT_SALETYPE = null where EXT_SALETYPE = 5",
         "Не найден тип карты для внешней дисконтной системы \"Инсистемс\"."},
    };
    // Creation reports through the dialog recorder, so it is set up once here and only its list is
    // cleared for each case.
    ResetDialogs();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.seen.clear();
        Settings(c.company, c.apt, c.session);
        // Three states of the address are told apart: nullptr leaves the key out, "" stands for
        // the fake service's own address, and a single blank is written as it is and must be
        // treated like a missing address.
        if (c.url)
            WriteIni(QString::fromUtf8(c.url).isEmpty() ? insys.Url() : QString::fromUtf8(c.url));
        else
            WriteIni({}, false);
        // The card types are changed before Make, because the module looks up its type while it is
        // being created.
        if (c.sql)
            exec(QString::fromUtf8(c.sql));
        try {
            Make();
            // Reached only when creation succeeded, so a case that expects an error fails here
            // instead of passing unnoticed.
            ASSERT_EQ(c.error, nullptr);
            EXPECT_EQ(m()->SysID(), 5);
            EXPECT_EQ(m()->DisplayName(), QStringLiteral("Инсистемс"));
            EXPECT_EQ(m()->restClient->BaseURL(), insys.Url());
            EXPECT_EQ(m()->CompanyID(), kCompany);
            EXPECT_EQ(m()->AptekaId(), kApt);
            // Types 373 and 374 both belong to sale type 5 (see the statement that restores them
            // below); 373 is the one expected as the default.
            EXPECT_EQ(m()->CardTypeDef(), 373);
            EXPECT_TRUE(dialogs.seen.isEmpty());
        } catch (const EAbort&) {
            ASSERT_NE(c.error, nullptr);
            // An empty error text means the abort must leave no dialog behind; a non-empty one
            // must appear exactly once, with the same wording on screen and in the log.
            if (QString::fromUtf8(c.error).isEmpty()) {
                EXPECT_TRUE(dialogs.seen.isEmpty());
            } else {
                ASSERT_EQ(dialogs.seen.size(), 1);
                EXPECT_EQ(dialogs.seen[0].text, QString::fromUtf8(c.error));
                EXPECT_EQ(dialogs.seen[0].title, QStringLiteral("Инсистемс"));
                EXPECT_TRUE(LogOf(QStringLiteral("*.log")).contains(
                    QStringLiteral("ERROR TdmInSystems.Инициализация:  ") + QString::fromUtf8(c.error)));
            }
        }
        // The module is dropped before the next case changes the settings, so each creation starts
        // from the database and ini file alone.
        module.reset();
        // Puts back both types by their numbers: after the case's update, the sale type can no
        // longer be used to find them.
        if (c.sql)
            exec(QStringLiteral("update DIS_CARD_TYPE set EXT_SALETYPE = 5 where CARDTYPE in (373, 374)"));
    }
}

// Goes through the manager instead of Make: the class is registered for its sale type, the
// SALETYPES row marks that type as externally calculated, and the manager then builds the module
// and asks it whether a scan code is its own.
TEST_F(InSystemsTest, ManagerMakesTheModuleForSaleType5)
{
    RegistryExtDiscount<TdmInSystems>(edsInSystems);
    exec(QStringLiteral("update or insert into SALETYPES (SALETYPE_ID, SALETYPE_NAME, EXT_CALC) values (5, 'Инсистемс', 1) "
                        "matching (SALETYPE_ID)"));
    {
        // The inner block ends the first manager before the settings change, so the second one
        // below has to build its list afresh.
        TdmExtDiscount manager(owner.get());
        TdmExtDiscountBase* found = manager.EDList().FindByID(edsInSystems);
        ASSERT_TRUE(found);
        int eds = 0;
        EXPECT_TRUE(manager.IsExtDiscount(kScan, eds));
        EXPECT_EQ(eds, edsInSystems);
    }
    Settings(kCompany, QVariant(), kSession);
    TdmExtDiscount manager(owner.get());
    // The silent abort of a module without a pharmacy must stay inside the manager: the list
    // simply lacks the entry, and nothing is shown to the cashier.
    EXPECT_FALSE(manager.EDList().FindByID(edsInSystems));
    EXPECT_TRUE(shown.isEmpty());
}

// A successful check fills two in-memory tables, the card and its owner, and returns the balance
// in whole points. The checks follow the same order: tables, then the request that was sent, then
// the two edge cases of a missing owner and a fractional balance.
TEST_F(InSystemsTest, CardCheckFillsTablesAndDropsTheBalanceFraction)
{
    Make();
    const TCardInfo card = Present();
    EXPECT_EQ(card.BonusSumAll, 500);
    EXPECT_EQ(card.BonusSumEnable, 500);
    EXPECT_EQ(m()->tbCard->FBN(u"Id")->AsString(), kCardId);
    EXPECT_EQ(m()->tbCard->FBN(u"ScanCode")->AsString(), kScan);
    EXPECT_EQ(m()->tbCard->FBN(u"Number")->AsString(), QStringLiteral("0001"));
    EXPECT_TRUE(m()->tbCard->FBN(u"IsActivated")->AsBoolean());
    EXPECT_EQ(m()->tbClient->FBN(u"Id")->AsString(), QStringLiteral("person-1"));
    EXPECT_EQ(m()->tbClient->FBN(u"FullName")->AsString(), QStringLiteral("Анна Петрова"));
    // The phone is stored without its country prefix, in the ten-character form that the search by
    // phone also uses.
    EXPECT_EQ(m()->tbClient->FBN(u"Phone")->AsString(), QStringLiteral("9161234567"));
    EXPECT_EQ(m()->tbClient->FBN(u"Gender")->AsInteger(), 2);
    EXPECT_EQ(m()->tbClient->FBN(u"Birthday")->AsDate(), QDate(1985, 3, 8));
    // A text the service leaves out is kept as null, not as an empty string.
    EXPECT_TRUE(m()->tbClient->FBN(u"Comment")->IsNull());
    // The card came by its scan code; the flag matters later, because a card found by phone may
    // not pay with points.
    EXPECT_FALSE(m()->ClientByPhone());

    // The request: the query and the headers.
    const auto call = insys.Calls(kCardGet).back();
    EXPECT_EQ(call.Method, QStringLiteral("GET"));
    EXPECT_EQ(call.Query.queryItemValue(QStringLiteral("customerId")), kCompany);
    EXPECT_EQ(call.Query.queryItemValue(QStringLiteral("searchPattern")), kScan);
    EXPECT_EQ(call.Query.queryItemValue(QStringLiteral("start")), QStringLiteral("0"));
    EXPECT_EQ(call.Query.queryItemValue(QStringLiteral("end")), QStringLiteral("50"));
    // The session travels in a header and not in the address, which keeps it out of the logged
    // request line.
    EXPECT_EQ(call.Request.header("X-SESSION_ID"), kSession.toUtf8());
    EXPECT_EQ(call.Request.header("Cache-Control"), "no-cache");
    EXPECT_EQ(call.Request.header("User-Agent"), "Zorvel");
    EXPECT_EQ(call.Request.header("Accept"), "application/json, text/plain; q=0.9, text/html;q=0.8,");
    EXPECT_EQ(call.Request.header("Accept-Charset"), "UTF-8, *;q=0.8");

    // A card without an owner: an empty client row.
    Present(kScan2);
    EXPECT_TRUE(m()->tbClient->Active());
    // The table is open but its fields are null, so the previous owner, person-1, must not linger
    // after a card without an owner.
    EXPECT_TRUE(m()->tbClient->FBN(u"Id")->IsNull());

    // 12.75 gives 12.
    insys.AddCard({.Id = QStringLiteral("card-3"), .ScanCode = QStringLiteral("C00000000000003"),
                   .Amount = *Money::parse(QStringLiteral("12.75"))});
    const TCardInfo small = Present(QStringLiteral("C00000000000003"));
    EXPECT_EQ(small.BonusSumAll, 12);
    EXPECT_EQ(small.BonusSumEnable, 12);
}

// Whatever the form of a refusal, the caller gets an EInSysError with text fit for the cashier,
// and no dialog is offered for retry. An HTTP error belongs here as long as its body is the
// service's JSON; a body of another kind is a lost link.
TEST_F(InSystemsTest, CardRefusalsAndTheServiceMessages)
{
    insys.AddCard({.Id = QStringLiteral("card-b"), .ScanCode = QStringLiteral("D00000000000004"), .IsBlocked = true,
                   .BlockReason = QStringLiteral("Утеряна")});
    Make();
    const struct {
        const char* name;
        const char* scan;
        std::function<void()> plant;
        const char* message;
    } cases[] = {
        {"unknown", "E00000000000005", [] {}, "Карта штрих-код E00000000000005 не найдена"},
        {"blocked", "D00000000000004", [] {}, "Карта штрих-код D00000000000004 заблокирована.\r\nПричина блокировки: Утеряна"},
        {"refusal with a user message", "A00000000000001",
         [this] { insys.Fail(kCardGet, {.Code = 3, .Message = QStringLiteral("System.Exception UserMessage:Сервис закрыт;at X")}); },
         "Сервис закрыт"},
        {"refusal without one", "A00000000000001", [this] { insys.Fail(kCardGet, {.Code = 0, .Message = QStringLiteral("Ошибка базы")}); },
         "Ошибка базы"},
        {"HTTP error with a JSON body", "A00000000000001",
         [this] {
             insys.Fail(kCardGet, {.Kind = FaultKind::Http, .Status = 500,
                                   .Body = QStringLiteral(R"({"Code":5,"Message":"UserMessage:Нет связи с БД;"})").toUtf8()});
         },
         "Нет связи с БД"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A planted fault hits the next matching request only, so it is set just before the check
        // it is meant for.
        c.plant();
        TCardInfo card;
        card.CardNum = QString::fromLatin1(c.scan);
        try {
            m()->ValidateCard(card);
            ADD_FAILURE() << "no refusal";
        } catch (const EInSysError& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
        }
        // A refused card must leave the card table closed, so that later steps can't work with a
        // card that failed its check.
        EXPECT_FALSE(m()->tbCard->Active());
    }
    // The HTTP error's log line: "RESP", the status and the body.
    EXPECT_TRUE(ModuleLog().contains(QStringLiteral(R"(RESP 500 {"Code":5,"Message":"UserMessage:Нет связи с БД;"})")))
        << ModuleLog().toStdString();
}

// A failure that isn't an answer of the service raises a dialog. Retry repeats the request inside
// the same call, and Cancel ends it with EAbort, which callers treat as already reported.
TEST_F(InSystemsTest, LinkLostOffersRetryOrCancel)
{
    Make();
    ResetDialogs();
    // An HTTP error whose body is no JSON: "%d %s", offered for retry; Retry finds the card.
    insys.Fail(kCardGet, {.Kind = FaultKind::Http, .Status = 502, .Body = "Bad gateway"});
    dialogs.answers = {QStringLiteral("Retry")};
    // The fault is used up by the first request, so the retry gets the normal answer and the
    // caller sees a successful check with just one dialog.
    Present();
    ASSERT_EQ(dialogs.seen.size(), 1);
    EXPECT_TRUE(dialogs.seen[0].text.startsWith(QStringLiteral("502 Error"))) << dialogs.seen[0].text.toStdString();
    EXPECT_TRUE(dialogs.seen[0].buttons.contains(QStringLiteral("btnRetry")));
    EXPECT_TRUE(LogOf(QStringLiteral("*.log")).contains(QStringLiteral("ERROR TdmInSystems.ValidateCard:  502 Error")));

    // Refused: Cancel ends silently.
    dialogs.seen.clear();
    insys.Refuse();
    dialogs.answers = {QStringLiteral("Cancel")};
    TCardInfo card;
    card.CardNum = kScan;
    // EAbort and not EInSysError: the cashier has already seen the text in the dialog, and a
    // second message would repeat it.
    EXPECT_THROW(m()->ValidateCard(card), EAbort);
    ASSERT_EQ(dialogs.seen.size(), 1);
    EXPECT_TRUE(dialogs.seen[0].text.contains(QStringLiteral("12029"))) << dialogs.seen[0].text.toStdString();
    insys.Reopen();
}

// The search takes two requests: the phone finds the person, then the person's id finds the card.
// Each step can come back empty and has its own message.
TEST_F(InSystemsTest, FindByPhoneUsesTheLastTenCharacters)
{
    Make();
    auto card = m()->FindByPhone(QStringLiteral("+7 9161234567"));
    ASSERT_TRUE(card);
    EXPECT_EQ(card->Id, kCardId);
    EXPECT_EQ(insys.Calls(QStringLiteral("CardService/api/Person/Get")).back().Query.queryItemValue(QStringLiteral("searchPattern")),
              QStringLiteral("9161234567"));
    EXPECT_EQ(insys.Calls(QStringLiteral("CardService/api/Card/GetOwnerCard")).back().Query.queryItemValue(QStringLiteral("ownerId")),
              QStringLiteral("person-1"));
    // A person without a card passes the first request and stops at the second; the message shows
    // the number trimmed to ten digits, 9990000000.
    insys.AddPerson({.Id = QStringLiteral("person-2"), .Phone = QStringLiteral("79990000000")});
    const struct {
        const char* phone;
        const char* message;
    } cases[] = {
        {"9001112233", "Клиент по номеру телефона 9001112233 не найден"},
        {"79990000000", "У клиента с номером телефона 9990000000 нет карты"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phone);
        try {
            m()->FindByPhone(QString::fromLatin1(c.phone));
            ADD_FAILURE();
        } catch (const EInSysError& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
        }
    }
}

// For a sale, the presented card decides and must be activated. A return bill takes the card
// stored in the bill, and an annulment gets no calculation at all.
TEST_F(InSystemsTest, DiscountOnlyForAnActivatedCardOrAReturnsCard)
{
    insys.AddCard({.Id = QStringLiteral("card-n"), .ScanCode = QStringLiteral("F00000000000006"), .IsActive = false});
    Make();
    Bill(kDoc, {.card = kScan});
    Present();
    m()->CalcDiscount(kDoc);
    EXPECT_EQ(CalcCalls(kDoc), QStringList{kScan});

    // Not activated: no calculation.
    Bill(kDoc2, {.card = QStringLiteral("F00000000000006")});
    Present(QStringLiteral("F00000000000006"));
    m()->CalcDiscount(kDoc2);
    EXPECT_TRUE(CalcCalls(kDoc2).isEmpty());

    // A return bill: its own InSystems card from the bill, whatever the current card.
    Bill(kBack, {.subtype = 42, .card = kScan2});
    // The card presented last is the one not activated, so a calculation with kScan2 proves that
    // the bill's own card was used.
    m()->CalcDiscount(kBack);
    EXPECT_EQ(CalcCalls(kBack), QStringList{kScan2});
    // An annulment is left alone.
    Bill(kBack + 1, {.subtype = 41, .card = kScan2});
    m()->CalcDiscount(kBack + 1);
    EXPECT_TRUE(CalcCalls(kBack + 1).isEmpty());
}

// Follows one bill through booking and undo. Journal amounts are signed from the card's side, -30
// for the write-off and 12 for the accrual, so their sum of -18 tells the undo to give 18 back in
// a single operation.
TEST_F(InSystemsTest, WriteOffAndAccrualBookedWithJournalAndUndoneAsOneNet)
{
    Make();
    Bill(kDoc, {.bonusPay = 30, .bonusAdd = 12});
    Present();
    m()->BeforeBill(kDoc);
    // The write-off goes out before the accrual; the order is part of what is checked.
    ASSERT_EQ(Ops(), (QStringList{QStringLiteral("Outcome card-1 30"), QStringLiteral("Income card-1 12")}));
    const QJsonObject out = Body(kOutcome);
    EXPECT_EQ(out.value(QStringLiteral("CardId")).toString(), kCardId);
    EXPECT_EQ(out.value(QStringLiteral("DpId")).toString(), kApt);
    EXPECT_EQ(out.value(QStringLiteral("Amount")).toInt(), 30);
    const QString outKey = out.value(QStringLiteral("SysKey")).toString();
    const QString inKey = Body(kIncome).value(QStringLiteral("SysKey")).toString();
    // Each operation has its own key of 36 characters, the length of a GUID written with hyphens
    // and without braces. The service recognises a repeated request by it, so two operations
    // sharing one key would be taken for one.
    EXPECT_EQ(outKey.size(), 36);
    EXPECT_NE(outKey, inKey);
    // The body as the service's format writes it.
    EXPECT_EQ(insys.Calls(kOutcome).back().Request.body,
              QStringLiteral(R"({"CardId":"card-1", "DpId":"apt-17", "SysKey":"%1", "Amount":30})").arg(outKey).toUtf8());
    const QString outId = insys.Operations()[0].Id, inId = insys.Operations()[1].Id;
    EXPECT_EQ(Journal(kDoc), (QStringList{QStringLiteral("40|card-1|-30|") + outId, QStringLiteral("40|card-1|12|") + inId}));
    // The bill keeps the accrual's id first, then the write-off's; the third part stays "-" until
    // the confirmation sets it to OK.
    EXPECT_EQ(Transact(kDoc), inId + u'|' + outId + QStringLiteral("|-"));

    // Abort: one Income of the net write-off on the same card id; the journal empty.
    m()->AbortBill(kDoc);
    EXPECT_EQ(Ops().mid(2), QStringList{QStringLiteral("Income card-1 18")});
    EXPECT_TRUE(Journal(kDoc).isEmpty());
    // Counted over the whole bill: -30 + 12 + 18 = 0.
    EXPECT_EQ(insys.Net(kCardId), 0);
}

// The sign of the journal's sum chooses the operation: -30 is given back with an Income of 30, and
// +12 is taken back with a Return of 12. A sum of zero needs no request, because the card already
// stands where it was before the bill.
TEST_F(InSystemsTest, AbortGivesBackTheNetWithIncomeOrTakesItBackWithReturn)
{
    const struct {
        const char* name;
        int pay, add;
        QStringList undo;   // the operations the abort sends
        int journalAfter;
    } cases[] = {
        {"write-off only", 30, 0, {QStringLiteral("Income card-1 30")}, 0},
        {"accrual only", 0, 12, {QStringLiteral("Return card-1 12")}, 0},
        // Equal write-off and accrual: nothing is sent and the rows stay.
        {"net zero", 20, 20, {}, 2},
        {"nothing booked", 0, 0, {}, 0},
    };
    Make();
    qint64 doc = kDoc;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a bill of its own, since the net-zero case leaves two journal rows that
        // would otherwise count for the next one.
        ++doc;
        Bill(doc, {.bonusPay = c.pay, .bonusAdd = c.add});
        Present();
        const qsizetype before = insys.Operations().size();
        m()->BeforeBill(doc);
        // The fake service's list grows over all cases, so the abort's operations are those that
        // come after this count.
        const qsizetype booked = insys.Operations().size();
        m()->AbortBill(doc);
        EXPECT_EQ(Ops().mid(booked), c.undo);
        EXPECT_EQ(Journal(doc).size(), c.journalAfter);
        EXPECT_EQ(insys.Net(kCardId), 0);
        (void)before;
    }
}

// A retry must reuse the key made for the first attempt. The service then answers with the
// operation it already booked; a new key would write off another 30 points.
TEST_F(InSystemsTest, FailedBookingRetriedWithTheSameKey)
{
    Make();
    ResetDialogs();
    Bill(kDoc, {.bonusPay = 30});
    Present();
    // The service books the write-off, the answer is lost; Retry sends the same key again.
    insys.Fail(kOutcome, {.Kind = FaultKind::Break, .Apply = true});
    dialogs.answers = {QStringLiteral("Retry")};
    m()->BeforeBill(kDoc);
    ASSERT_EQ(insys.Calls(kOutcome).size(), 2);
    const QString key = Body(kOutcome, 0).value(QStringLiteral("SysKey")).toString();
    EXPECT_EQ(Body(kOutcome, 1).value(QStringLiteral("SysKey")).toString(), key);
    // Two requests reached the service under this key, yet only one operation exists, and the
    // journal holds one row with that operation's id.
    EXPECT_EQ(insys.Attempts(key), 2);
    EXPECT_EQ(Ops(), QStringList{QStringLiteral("Outcome card-1 30")});
    ASSERT_EQ(dialogs.seen.size(), 1);
    EXPECT_TRUE(dialogs.seen[0].buttons.contains(QStringLiteral("btnRetry")));
    EXPECT_TRUE(LogOf(QStringLiteral("*.log")).contains(QStringLiteral("ERROR TdmInSystems.CashOutcome:  ")));
    EXPECT_EQ(Journal(kDoc), QStringList{QStringLiteral("40|card-1|-30|") + insys.Operations()[0].Id});
}

// A refusal is a definite answer that nothing was booked, so the accrual's row can go. This
// differs from a lost answer, where the row has to stay because the outcome is unknown.
TEST_F(InSystemsTest, RefusedBookingCancelledLeavesNoRowAndTheUndoRestoresTheWriteOff)
{
    Make();
    ResetDialogs();
    Bill(kDoc, {.bonusPay = 30, .bonusAdd = 12});
    Present();
    // The fault is spent on the refused accrual; the Income that the undo sends later is a new
    // request and goes through.
    insys.Fail(kIncome, {.Code = 4, .Message = QStringLiteral("UserMessage:Начисление запрещено;")});
    dialogs.answers = {QStringLiteral("Cancel")};
    EXPECT_THROW(m()->BeforeBill(kDoc), EAbort);
    ASSERT_EQ(dialogs.seen.size(), 1);
    EXPECT_TRUE(dialogs.seen[0].text.startsWith(QStringLiteral("Начисление запрещено"))) << dialogs.seen[0].text.toStdString();
    // The refused accrual left no row; the write-off's row is there for the undo.
    EXPECT_EQ(Journal(kDoc).size(), 1);
    m()->AbortBill(kDoc);
    // Only the write-off of 30 is reversed. Had the refused accrual stayed in the journal, the sum
    // would be -18 and the card would lose 12 points.
    EXPECT_EQ(Ops(), (QStringList{QStringLiteral("Outcome card-1 30"), QStringLiteral("Income card-1 30")}));
    EXPECT_TRUE(Journal(kDoc).isEmpty());
}

// A booking without an answer may or may not have reached the service. The undo first repeats it
// under the same key to learn its fate, and only then reverses the sum.
TEST_F(InSystemsTest, UnansweredBookingIsAskedAgainWithItsKeyBeforeTheUndo)
{
    Make();
    ResetDialogs();
    Bill(kDoc, {.bonusPay = 30});
    Present();
    // Booked by the service, the register heard nothing; the cashier cancels.
    insys.Fail(kOutcome, {.Kind = FaultKind::Hang, .Apply = true});
    // Shortens the wait, since the hanging request ends only by the timeout.
    m()->restClient->SetTimeoutMs(500);
    dialogs.answers = {QStringLiteral("Cancel")};
    EXPECT_THROW(m()->BeforeBill(kDoc), EAbort);
    const QString key = Body(kOutcome).value(QStringLiteral("SysKey")).toString();
    // While the outcome is unknown, the row starts with 1 and holds the request's key; once
    // answered, it starts with 40 and holds the operation's id.
    EXPECT_EQ(Journal(kDoc), QStringList{QStringLiteral("1|card-1|-30|") + key});
    m()->AbortBill(kDoc);
    // The same key again (the service answers its first operation), then the net given back.
    EXPECT_EQ(insys.Attempts(key), 2);
    EXPECT_EQ(Ops(), (QStringList{QStringLiteral("Outcome card-1 30"), QStringLiteral("Income card-1 30")}));
    EXPECT_EQ(insys.Net(kCardId), 0);
    EXPECT_TRUE(Journal(kDoc).isEmpty());
}

// An undo that fails must neither throw nor lose anything: the rows left behind are enough for the
// next closing to finish it. Only after that may the bill be booked again, or the card would be
// charged twice.
TEST_F(InSystemsTest, FailedUndoKeepsTheJournalAndTheNextClosingSettlesItFirst)
{
    Make();
    Bill(kDoc, {.bonusPay = 30});
    Present();
    m()->BeforeBill(kDoc);
    // The undo cannot reach the service: only logged, the journal stays.
    insys.Refuse();
    m()->AbortBill(kDoc);
    insys.Reopen();
    // The booking's row and the reversal's, written with its key before the request.
    const QStringList left = Journal(kDoc);
    // The reversal's row starts with 2 and carries its own key, so a later attempt repeats the
    // same reversal instead of making a second one.
    ASSERT_EQ(left.size(), 2);
    EXPECT_EQ(left[0], QStringLiteral("40|card-1|-30|") + insys.Operations()[0].Id);
    EXPECT_TRUE(left[1].startsWith(QStringLiteral("2|card-1|30|"))) << left[1].toStdString();
    EXPECT_TRUE(LogOf(QStringLiteral("*.log")).contains(QStringLiteral("ERROR TdmInSystems.AbortBill:  ")));
    // Closed again: the earlier write-off is given back before the bill books again, and the
    // registration's confirmation leaves the bill's single write-off.
    m()->BeforeBill(kDoc);
    EXPECT_EQ(Ops(), (QStringList{QStringLiteral("Outcome card-1 30"), QStringLiteral("Income card-1 30"),
                                  QStringLiteral("Outcome card-1 30")}));
    Close(kDoc);
    m()->ConfirmBill(kDoc);
    // The card ends at -30 + 30 - 30 = -30, which is the one write-off the closed bill is entitled
    // to.
    EXPECT_EQ(insys.Net(kCardId), -30);
    EXPECT_TRUE(Journal(kDoc).isEmpty());
    EXPECT_EQ(Transact(kDoc).section(u'|', 2), QStringLiteral("OK"));
    // Confirmation also ends work with the card, so the next bill starts without it.
    EXPECT_FALSE(m()->tbCard->Active());
}

// The undo sums the journal by card, not by bill. One common sum here would be -30 + 15 = -15 and
// would credit a single card, leaving both balances wrong.
TEST_F(InSystemsTest, TwoCardsInTheJournalAreEachReversed)
{
    Make();
    // A first closing with card 1 whose undo failed, then the bill closed with card 2 and aborted.
    Bill(kDoc, {.bonusPay = 30});
    Present();
    m()->BeforeBill(kDoc);
    exec(QStringLiteral("update BONUS_DELAY_OPS set OP = 40 where DOC_ID = ?"), {(long long)kDoc});
    // The second card's rows written as an earlier run would have left them (both cards held).
    exec(QStringLiteral("insert into BONUS_DELAY_OPS (DOC_ID, TID, OP, POS_ID, BS_ID, CARD_NUM, BONSUM, TGUID) "
                        "values (?, gen_id(EXS_LOG_GN, 1), 40, 7, 'InSystems', ?, 15, 'op-x')"),
         {(long long)kDoc, kCardId2});
    m()->AbortBill(kDoc);
    // Skips the original write-off. The order of the two reversals is left open, so the checks
    // look for each of them and then for the count.
    const QStringList undo = Ops().mid(1);
    EXPECT_TRUE(undo.contains(QStringLiteral("Income card-1 30"))) << undo.join(u',').toStdString();
    EXPECT_TRUE(undo.contains(QStringLiteral("Return card-2 15"))) << undo.join(u',').toStdString();
    EXPECT_EQ(undo.size(), 2);
    EXPECT_TRUE(Journal(kDoc).isEmpty());
}

// Settling treats leftovers by the state of their bill: rows of a bill that no longer exists are
// reversed, rows of a closed bill are simply dropped because its points are rightly booked, and
// rows of another register are not touched.
TEST_F(InSystemsTest, StartSettlesRemovedBillsAndDropsClosedOnes)
{
    Make();
    // Bill 1 booked, then removed by the start (never printed).
    Bill(kDoc, {.bonusPay = 30, .bonusAdd = 12});
    Present();
    m()->BeforeBill(kDoc);
    // Bill 2 booked and printed, its confirmation never ran.
    Bill(kDoc2, {.bonusPay = 10});
    Present();
    m()->BeforeBill(kDoc2);
    // The bill counts as closed here although ConfirmBill hasn't run, which leaves its journal row
    // behind.
    Close(kDoc2);
    Remove(kDoc);
    // Another register's row is not this register's to settle.
    exec(QStringLiteral("insert into BONUS_DELAY_OPS (DOC_ID, TID, OP, POS_ID, BS_ID, CARD_NUM, BONSUM, TGUID) "
                        "values (77, gen_id(EXS_LOG_GN, 1), 40, 8, 'InSystems', 'card-9', -5, 'op-y')"));
    const qsizetype booked = insys.Operations().size();

    // The service down at a first start: nothing changes, only the log says why.
    insys.Refuse();
    // With false, a failure is only logged and nothing is thrown, so an unreachable service
    // doesn't stop the start.
    m()->ConfirmDelay(false);
    insys.Reopen();
    EXPECT_EQ(Journal(kDoc).size(), 3);      // the bookings and the reversal that waits
    EXPECT_TRUE(Journal(kDoc2).isEmpty());   // a closed bill's rows need no service

    m()->ConfirmDelay(false);
    EXPECT_EQ(Ops().mid(booked), QStringList{QStringLiteral("Income card-1 18")});
    EXPECT_TRUE(Journal(kDoc).isEmpty());
    EXPECT_EQ(Journal(77).size(), 1);
    // Bill 1 comes to -30 + 12 + 18 = 0, so only the 10 points of the printed bill 2 stay written
    // off.
    EXPECT_EQ(insys.Net(kCardId), -10);
    // Nothing is left to send.
    const qsizetype calls = insys.Calls().size();
    m()->ConfirmDelay(false);
    EXPECT_EQ(insys.Calls().size(), calls);
}

// With true, the same settling runs at the close of a shift, and a failure becomes a question: No
// throws EAbort and stops the close, Yes lets the call return normally.
TEST_F(InSystemsTest, ShiftCloseAsksWhenTheLeftoversCannotBeSettledAndKeepsTheirRows)
{
    Make();
    Bill(kDoc, {.bonusPay = 30});
    Present();
    m()->BeforeBill(kDoc);
    Remove(kDoc);
    QStringList questions;
    QList<QMessageBox::StandardButton> answers{QMessageBox::No, QMessageBox::Yes};
    // The question is a plain message box and not the retry dialog, so it is caught by a hook of
    // its own; the dialog recorder must stay empty. Once the planned answers run out, the hook
    // says No.
    SetMessageBoxHook([&](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons buttons,
                          QMessageBox::StandardButton) {
        questions << text;
        EXPECT_EQ(buttons, QMessageBox::Yes | QMessageBox::No);
        return answers.isEmpty() ? QMessageBox::No : answers.takeFirst();
    });
    insys.Refuse();
    // No: the shift stays open. Yes: it closes; the rows wait for the next settling either way.
    EXPECT_THROW(m()->ConfirmDelay(true), EAbort);
    m()->ConfirmDelay(true);
    insys.Reopen();
    EXPECT_TRUE(dialogs.seen.isEmpty()) << Shown();
    ASSERT_EQ(questions.size(), 2);
    EXPECT_TRUE(questions[0].startsWith(QStringLiteral("Обнаружены чеки не подтвержденные сервером %1.").arg(InSysName)))
        << questions[0].toStdString();
    EXPECT_TRUE(questions[0].endsWith(QStringLiteral("Закрыть смену?")));
    // Still the booking and one reversal after two failed attempts: the second attempt took up the
    // waiting reversal and didn't add another.
    EXPECT_EQ(Journal(kDoc).size(), 2);
    // The service back: settled without a question.
    m()->ConfirmDelay(true);
    // The hook refers to local variables of this test, so it has to be removed before they go out
    // of scope.
    SetMessageBoxHook({});
    EXPECT_EQ(questions.size(), 2);
    EXPECT_TRUE(Journal(kDoc).isEmpty());
    EXPECT_EQ(insys.Net(kCardId), 0);
}

// A return has its points settled when it is confirmed, not before the print. The sign of the
// bill's figure picks the operation, and the id stored in the bill shows on a second confirmation
// that the work is done.
TEST_F(InSystemsTest, ConfirmedReturnGivesThePointsBackOnce)
{
    Make();
    Bill(kBack, {.subtype = 42, .status = 2, .card = kScan, .bonusPay = 30, .bonusAdd = 12});
    m()->ConfirmBill(kBack);
    // BONUS_RET = -(12 - 30) = 18, positive: "Return".
    EXPECT_EQ(Ops(), QStringList{QStringLiteral("Return card-1 18")});
    const QString id = insys.Operations()[0].Id;
    // The operation's id takes the first place, the second stays empty, and OK marks the bill as
    // settled.
    EXPECT_EQ(Transact(kBack), id + QStringLiteral("|-|OK"));
    EXPECT_TRUE(Journal(kBack).isEmpty());
    EXPECT_FALSE(m()->tbCard->Active());
    // Confirmed again (a start settling the last bill): nothing sent twice.
    m()->ConfirmBill(kBack);
    EXPECT_EQ(insys.Operations().size(), 1);

    // An annulment whose figures give back a write-off: "Income".
    Bill(kBack + 1, {.subtype = 41, .status = 2, .card = kScan2, .bonusPay = 0, .bonusAdd = 12});
    // The figure is -(12 - 0) = -12, and a negative one goes out as an Income of its absolute
    // value.
    m()->ConfirmBill(kBack + 1);
    EXPECT_EQ(Ops().mid(1), QStringList{QStringLiteral("Income card-2 12")});

    // A card the service refuses: no request.
    insys.AddCard({.Id = QStringLiteral("card-b"), .ScanCode = QStringLiteral("D00000000000004"), .IsBlocked = true});
    Bill(kBack + 2, {.subtype = 42, .status = 2, .card = QStringLiteral("D00000000000004"), .bonusPay = 5});
    // The blocked card is refused at its check, and the confirmation still returns without an
    // exception; the count stays at the two operations booked above, and the bill gets no
    // transaction record.
    m()->ConfirmBill(kBack + 2);
    EXPECT_EQ(insys.Operations().size(), 2);
    EXPECT_EQ(Transact(kBack + 2), QStringLiteral("none"));
}

// The row of a return starts with 3 and is there before the answer comes. If the answer is lost,
// the settling repeats the request with the stored key and then completes the bill as the
// confirmation would have done.
TEST_F(InSystemsTest, ReturnWhoseAnswerWasLostIsSentAgainWithItsKey)
{
    Make();
    ResetDialogs();
    Bill(kBack, {.subtype = 42, .status = 2, .card = kScan, .bonusPay = 30});
    insys.Fail(kReturn, {.Kind = FaultKind::Break, .Apply = true});
    dialogs.answers = {QStringLiteral("Cancel")};
    EXPECT_THROW(m()->ConfirmBill(kBack), EAbort);
    ASSERT_EQ(Journal(kBack).size(), 1);
    EXPECT_TRUE(Journal(kBack)[0].startsWith(QStringLiteral("3|card-1|30|")));
    const QString key = Body(kReturn).value(QStringLiteral("SysKey")).toString();
    m()->ConfirmDelay(false);
    EXPECT_EQ(insys.Attempts(key), 2);
    // Although two requests were sent, the points came off the card once.
    EXPECT_EQ(Ops(), QStringList{QStringLiteral("Return card-1 30")});
    EXPECT_EQ(Transact(kBack), insys.Operations()[0].Id + QStringLiteral("|-|OK"));
    EXPECT_TRUE(Journal(kBack).isEmpty());
}

// Paying with points needs an activated card that was physically presented, and a bill that isn't
// barred from discounts. Each case after the first breaks one of these conditions.
TEST_F(InSystemsTest, WriteOffAllowedOnlyForAnActivatedCardNotFoundByPhone)
{
    Make();
    Bill(kDoc, {});
    Present();
    window.calls.clear();
    const struct {
        const char* name;
        std::function<void()> set;
        bool allowed;
    } cases[] = {
        {"scanned and activated", [] {}, true},
        {"found by phone", [this] { TdmInSystemsTestPeer::SetClientByPhone(*m(), true); }, false},
        {"not activated", [this] {
             m()->tbCard->Edit();
             m()->tbCard->FBN(u"IsActivated")->SetAsBoolean(false);
             m()->tbCard->Post();
         }, false},
        {"no discount bill", [this] { exec(QStringLiteral("update BILLS set NO_DISCOUNT = 1 where DOC_ID = ?"), {(long long)kDoc}); },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Presenting the card again and clearing NO_DISCOUNT restores the allowed state, so a
        // refusal comes from what this case changes and not from the one before.
        Present();
        exec(QStringLiteral("update BILLS set NO_DISCOUNT = 0 where DOC_ID = ?"), {(long long)kDoc});
        c.set();
        // The bill is opened only after the case's change, so the answer is taken from the card
        // and bill as the case left them.
        m()->OpenBill(kScan, kDoc);
        EXPECT_EQ(m()->CanBonusPay(), c.allowed);
    }
}

// The log has to be complete enough to trace a request, its body and its reply, yet free of the
// session value.
TEST_F(InSystemsTest, LogHoldsRequestsAndRepliesButNeverTheSession)
{
    Make();
    Bill(kDoc, {.bonusPay = 30});
    Present();
    m()->BeforeBill(kDoc);
    const QString log = ModuleLog();
    EXPECT_FALSE(log.contains(kSession));
    EXPECT_TRUE(log.contains(QStringLiteral("GET ") + insys.Url() + QStringLiteral("CardService/api/Card/Get?customerId=company-1&"
                                                                                    "searchPattern=A00000000000001&start=0&end=50")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("POST ") + insys.Url() + kOutcome)) << log.toStdString();
    // The body indented by 20 blanks on a line of its own, without a time stamp.
    EXPECT_TRUE(log.contains(QStringLiteral("\n") + QString(20, u' ') + QStringLiteral("{\"CardId\":\"card-1\"")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("RESP {\"Code\":1")));
    // A failure without a service message: "ERR:".
    insys.Refuse();
    ResetDialogs();
    TCardInfo card;
    card.CardNum = kScan;
    EXPECT_THROW(m()->ValidateCard(card), EAbort);
    insys.Reopen();
    // "ERR:" marks a failure of the link. An answer from the service, even a refusal, is already
    // logged as a reply.
    EXPECT_TRUE(ModuleLog().contains(QStringLiteral("ERR: ")));
    // A refusal of the service is not an "ERR:" line.
    const qsizetype errs = ModuleLog().count(QStringLiteral("ERR: "));
    insys.Fail(kCardGet, {.Code = 2, .Message = QStringLiteral("Отказ")});
    EXPECT_THROW(m()->ValidateCard(card), EInSysError);
    EXPECT_EQ(ModuleLog().count(QStringLiteral("ERR: ")), errs);
}

} // namespace kel::pos::test

namespace kel::pos::test {

// python3's json reads what the module sends, with a quote and a backslash in the texts.
TEST_F(InSystemsTest, CashBodiesReadByPythonJson)
{
    // The pharmacy code is read when the module is created, so it is set before Make. Its quote
    // and backslash would break a body assembled without escaping.
    Settings(kCompany, QStringLiteral("apt\"7\\b"), kSession);
    Make();
    insys.AddCard({.Id = QStringLiteral("card\"q"), .ScanCode = QStringLiteral("Q00000000000009"), .Amount = Money::fromUnits(90)});
    Bill(kDoc2, {.card = QStringLiteral("Q00000000000009"), .bonusPay = 25});
    Present(QStringLiteral("Q00000000000009"));
    m()->BeforeBill(kDoc2);
    ASSERT_EQ(insys.Calls(QStringLiteral("CardService/api/Cash/Outcome")).size(), 1);
    const QByteArray body = insys.Calls(QStringLiteral("CardService/api/Cash/Outcome")).back().Request.body;
    // Looks only in /usr/bin and not along PATH; without an interpreter there the test fails and
    // isn't skipped.
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    ASSERT_FALSE(python.isEmpty());
    QProcess p;
    // The script prints the length of the key because its value differs on each run, and the repr
    // of the amount because it tells the number 25 from the text '25' or from 25.0.
    p.start(python, {QStringLiteral("-c"),
                     QStringLiteral("import json,sys; d=json.loads(sys.stdin.buffer.read().decode('utf-8')); "
                                    "print('|'.join([d['CardId'], d['DpId'], str(len(d['SysKey'])), repr(d['Amount'])]))")});
    ASSERT_TRUE(p.waitForStarted());
    p.write(body);
    // The script reads to the end of its input, so without closing the channel it would wait until
    // the time limit.
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), QStringLiteral("card\"q|apt\"7\\b|36|25"));
    EXPECT_EQ(Ops(), QStringList{QStringLiteral("Outcome card\"q 25")});
}

} // namespace kel::pos::test

namespace kel::pos::test {

// An unreachable service is not waited for bill after bill: the settling stops at the first
// failure and the next one starts over.
TEST_F(InSystemsTest, SettlingStopsAtTheFirstFailure)
{
    Make();
    // Leaves two removed bills in the journal, each with a write-off of 10 waiting to be reversed.
    for (qint64 doc : {kDoc, kDoc2}) {
        Bill(doc, {.bonusPay = 10});
        Present();
        m()->BeforeBill(doc);
        Remove(doc);
    }
    m()->restClient->SetTimeoutMs(300);
    // Two faults are planted although one request is expected: if the settling went on to the
    // second bill, that request would hang too and the count below would be 2.
    insys.Fail(kIncome, {.Kind = FaultKind::Hang}, 2);
    m()->ConfirmDelay(false);
    EXPECT_EQ(insys.Calls(kIncome).size(), 1);
    // The first bill has its booking and the reversal that was tried; the second still has only
    // its booking, so its reversal was not even prepared.
    EXPECT_EQ(Journal(kDoc).size(), 2);
    EXPECT_EQ(Journal(kDoc2).size(), 1);
    // Removes the second fault, which was never used and would otherwise hit the next settling.
    insys.ClearFaults();
    m()->ConfirmDelay(false);
    EXPECT_TRUE(Journal(kDoc).isEmpty());
    EXPECT_TRUE(Journal(kDoc2).isEmpty());
    EXPECT_EQ(insys.Net(kCardId), 0);
    EXPECT_EQ(Ops().size(), 4);   // two write-offs, two reversals: the first sent again with its key
}

} // namespace kel::pos::test
