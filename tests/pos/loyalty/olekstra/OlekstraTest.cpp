// The Olekstra module against the fake programme server and an embedded database: creation, the
// card numbers it claims, the card check with its questions, local and server discounts with the
// approval of the exact sums (read back by python3's json), the confirmation and the delayed
// confirmation by the program's clock, the warnings, the failures and the module's log.
#include "OlekstraFixture.h"
#include "loyalty/olekstra/OlekstraTypes.h"

#include <QJsonArray>
#include <QProcess>

namespace kel::pos::test {

namespace {

using kel::test::FakeOlekstraServer;

// The ids lie above 4,294,967,295, the largest unsigned 32-bit value, so an id cut to 32 bits on
// its way through the module or the database would no longer find its document.
constexpr qint64 kDoc = 8'800'000'001LL;
constexpr qint64 kDoc2 = 8'800'000'002LL;
constexpr qint64 kDoc3 = 8'800'000'003LL;

// python3 reads the JSON text and prints the expression's value (json.dumps of it).
QString PyJson(const QByteArray& raw, const QString& expr)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"), QStringLiteral("import json,sys; d=json.load(sys.stdin); print(json.dumps(%1, ensure_ascii=False))").arg(expr)});
    p.waitForStarted();
    p.write(raw);
    // json.load reads up to the end of its input. Without closing the channel python3 would keep
    // waiting and waitForFinished would run into its time-out.
    p.closeWriteChannel();
    p.waitForFinished();
    // Anything python3 writes to stderr is appended, so a bad expression or broken JSON shows its
    // traceback in the failed comparison instead of an empty string.
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed() + QString::fromUtf8(p.readAllStandardError()).trimmed();
}

// Adds nothing to the fixture; it gives the tests below their suite name.
class OlekstraTest : public OlekstraFixture {};

} // namespace

// ---- creation ----

TEST_F(OlekstraTest, Creation_SettingsRead_BlanksTrimmed_ServerTheBaseUrl)
{
    // The drugstore id and the server address are padded with blanks here, and the checks below
    // expect both without them.
    Settings(QStringLiteral("  APT-1 "), QStringLiteral(" ") + server.Url() + QStringLiteral(" "), QStringLiteral("Тел. 123"),
             "12.50", "3.00");
    Make();
    EXPECT_EQ(m()->SysID(), edsOlekstra);
    EXPECT_EQ(m()->DisplayName(), QStringLiteral("Олекстра"));
    EXPECT_EQ(m()->DrugstoreID(), QStringLiteral("APT-1"));
    EXPECT_EQ(m()->Server(), server.Url());
    // The REST client must get the trimmed address too, not only the module's own property.
    EXPECT_EQ(m()->restClient->BaseURL(), server.Url());
    // An invalid time means that no check of delayed confirmations has been made yet by a newly
    // created module.
    EXPECT_FALSE(m()->LastDelayCheck().isValid());
    EXPECT_TRUE(errors.texts.isEmpty());
}

// Two kinds of incomplete settings are told apart. Without a drugstore id creation ends in EAbort
// with no dialog, while an id without a server shows one dialog first and then ends in the same
// EAbort.
TEST_F(OlekstraTest, Creation_NoDrugstoreId_SilentAbort_NoServer_ErrorDialogThenSilentAbort)
{
    // A missing value and a value of blanks must count alike, which a check for null alone would
    // not give.
    for (const QVariant& id : {QVariant(), QVariant(QStringLiteral("   "))}) {
        Settings(id, server.Url(), {}, "10", "5");
        EXPECT_THROW(Make(), EAbort);
    }
    EXPECT_TRUE(errors.texts.isEmpty());
    // The id is valid here, so the blank server address is the sole reason for the failure and the
    // dialog must name that setting.
    Settings(kDrugstore, QStringLiteral("  "), QStringLiteral("Тел. 123"), "10", "5");
    EXPECT_THROW(Make(), EAbort);
    ASSERT_EQ(errors.texts.size(), 1);
    EXPECT_EQ(errors.texts[0], QStringLiteral("Олекстра | Не указан параметр Олекстра.Сервер\nПроцедура: Инициализация | Тел. 123"));
}

TEST_F(OlekstraTest, Manager_CreatesSystem8_WhenItsSaleTypeIsExternal_ClaimsItsCardNumbers)
{
    // The sale type row and the class registration both precede the manager, because the module is
    // looked up by its id right after the manager is constructed.
    SaleTypes({{8, 1}});
    RegistryExtDiscount<TdmOlekstra>(edsOlekstra);
    TdmExtDiscount manager(owner.get());
    auto* ol = dynamic_cast<TdmOlekstra*>(manager.FindByID(edsOlekstra));
    ASSERT_NE(ol, nullptr);
    // Starts at 0 so that the id compared below can only have been written by IsExtDiscount.
    int eds = 0;
    EXPECT_TRUE(manager.IsExtDiscount(QStringLiteral("6812345"), eds));
    EXPECT_EQ(eds, edsOlekstra);
}

// A number is claimed by its length, its digits and the prefix 68. For 6800000000017 the EAN sum
// is 6 + 8*3 + 1*3 = 33, which gives the check digit 7; the same number ending in 8 is claimed as
// well, so a mistyped digit is left for the server to refuse. The rows with a letter or a blank
// have 13 characters, so their length cannot be what rejects them.
TEST_F(OlekstraTest, IsExtDiscount_EanOf7_8_12_13DigitsFrom68)
{
    Make();
    const struct {
        const char* num;
        bool claimed;
    } cases[] = {
        {"6812345", true},          // 7
        {"68123456", true},         // 8
        {"681234567890", true},     // 12
        {"6800000000017", true},    // 13, the check digit right
        {"6800000000018", true},    // 13, no check digit verified
        {"68123", false},           // 5
        {"681234567", false},       // 9
        {"68000000000170", false},  // 14
        {"6900000000017", false},   // another prefix
        {"0680000000017", false},
        {"68000000A0017", false},   // not digits
        {"68 0000000001", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(m()->IsExtDiscount(QString::fromLatin1(c.num)), c.claimed) << c.num;
}

// ---- the card check ----

TEST_F(OlekstraTest, ValidateCard_ActiveCard_Accepted_RequestHoldsTheCardOnly)
{
    Make();
    Validate();
    EXPECT_EQ(m()->LastCard(), kOlCard);
    const auto calls = server.Calls(QStringLiteral("check.json"));
    // The check takes a single exchange. Later tests rely on this when they count calls, since the
    // card check is the first entry in their lists.
    ASSERT_EQ(calls.size(), 1);
    const QByteArray raw = calls[0].Raw;
    // The keys are sorted, so their order in the text does not matter, but a field added to the
    // request or dropped from it fails here.
    EXPECT_EQ(PyJson(raw, QStringLiteral("sorted(d.keys())")),
              QStringLiteral("[\"cardBarcode\", \"drugstoreId\", \"exactNonRefundSum\", \"exactRefundSum\", \"exactSumToPay\", "
                             "\"products\", \"voucherId\"]"));
    // An empty product list is what makes this a card check: the fake server opens a voucher only
    // for a request with products.
    EXPECT_EQ(PyJson(raw, QStringLiteral("[d['drugstoreId'], d['cardBarcode'], d['voucherId'], d['products'], d['exactSumToPay']]")),
              QStringLiteral("[\"APT-1\", \"6800000000017\", \"\", [], 0]"));
    EXPECT_EQ(calls[0].Request.header("Content-Type"), QByteArray("application/json"));
}

// The refusals surface as EWarning with a text for the cashier, not as error dialogs. The text is
// the server's first warning if there is one, otherwise a general one, and positive answers to all
// the questions are needed for a card that has them.
TEST_F(OlekstraTest, ValidateCard_Refusals_Table)
{
    // Of the two warnings the first alone is expected in the message; the second is there to show
    // that they are not joined.
    server.AddCard({.Number = QStringLiteral("6800000000024"), .Active = false, .Warnings = {QStringLiteral("Карта заблокирована"), QStringLiteral("x")}});
    // Inactive with no warnings, so the module has to supply its own text.
    server.AddCard({.Number = QStringLiteral("6800000000031"), .Active = false});
    server.AddCard({.Number = QStringLiteral("6800000000048"), .Checks = {QStringLiteral("Рецепт предъявлен?"), QStringLiteral("Покупатель старше 18 лет?")}});
    Make();
    const struct {
        const char* card;
        QList<bool> yes;
        const char* error;   // "" accepted
    } cases[] = {
        {"6800000000024", {}, "Карта заблокирована"},
        {"6800000000031", {}, "Карта не активна!"},
        {"6800000000055", {}, "Карта 6800000000055 не найдена"},
        {"6800000000048", {true, true}, ""},
        {"6800000000048", {true, false}, "Карта Олекстра не может быть использована, так как не на все вопросы получен положительный ответ!"},
        {"6800000000048", {false, true}, "Карта Олекстра не может быть использована, так как не на все вопросы получен положительный ответ!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.card);
        Validate();   // a card accepted before: forgotten by the next check
        ASSERT_EQ(m()->LastCard(), kOlCard);
        // The planted answers to the questions, in the order of the card's Checks.
        windows.yes = c.yes;
        const QString card = QString::fromLatin1(c.card);
        QString error;
        // Only EWarning is caught. A refusal that came as EAbort would leave the loop and fail the
        // test.
        try {
            Validate(card);
        } catch (const EWarning& e) {
            error = e.message();
        }
        EXPECT_EQ(error, QString::fromUtf8(c.error));
        // A refused card must leave LastCard empty, not holding the card accepted a moment before;
        // otherwise a later calculation could run for the wrong card.
        EXPECT_EQ(m()->LastCard(), error.isEmpty() ? card : QString());
    }
    // Three windows for six rows: the refused cards and the default card have no window, so only
    // the three rows of the card with questions count.
    ASSERT_EQ(windows.checks.size(), 3);
    EXPECT_EQ(windows.checks[0], (QStringList{QStringLiteral("Рецепт предъявлен?=да"), QStringLiteral("Покупатель старше 18 лет?=да")}));
    EXPECT_EQ(windows.checks[1].last(), QStringLiteral("Покупатель старше 18 лет?=нет"));
    EXPECT_TRUE(errors.texts.isEmpty());
}

// Closing the window by its own button must not lose the answer on the current row. The yes is
// therefore accepted, and the no given in the same way still refuses the card.
TEST_F(OlekstraTest, ValidateCard_QuestionsWindowClosedByItsButton_LastRowKept_AnswerCounts)
{
    server.AddCard({.Number = QStringLiteral("6800000000048"), .Checks = {QStringLiteral("Рецепт предъявлен?")}});
    Make();
    windows.closeCheckWithX = true;
    windows.yes = {true};
    Validate(QStringLiteral("6800000000048"));
    EXPECT_EQ(m()->LastCard(), QStringLiteral("6800000000048"));
    windows.yes = {false};
    EXPECT_THROW(Validate(QStringLiteral("6800000000048")), EWarning);
}

// Four failures go through the same path: an HTTP error, valid JSON without the card, a body that
// is not JSON and a refused connection. Each gives one dialog naming the procedure and then
// EAbort, so the caller has nothing more to show.
TEST_F(OlekstraTest, ValidateCard_ServerFailures_ErrorDialogWithProcedure_SilentAbort_CardNotKept)
{
    Make();
    Validate();
    // A planted fault is used up by one call, so every Fail below is paired with the Validate that
    // follows it.
    server.Fail(QStringLiteral("check.json"), {.Status = 500, .Body = "boom"});
    EXPECT_THROW(Validate(), EAbort);
    // The card accepted by the first Validate is gone, although this failed check was for the same
    // number.
    EXPECT_TRUE(m()->LastCard().isEmpty());
    server.Fail(QStringLiteral("check.json"), {.Kind = FakeOlekstraServer::FaultKind::Body, .Body = "{\"voucherId\": \"\"}"});
    EXPECT_THROW(Validate(), EAbort);
    server.Fail(QStringLiteral("check.json"), {.Kind = FakeOlekstraServer::FaultKind::Body, .Body = "<html>"});
    EXPECT_THROW(Validate(), EAbort);
    server.Refuse();
    EXPECT_THROW(Validate(), EAbort);
    server.Reopen();
    ASSERT_EQ(errors.texts.size(), 4);
    EXPECT_TRUE(errors.texts[0].startsWith(QStringLiteral("Олекстра | 500 Error\nПроцедура: Проверка карты |")))
        << errors.texts[0].toStdString();
    EXPECT_TRUE(errors.texts[1].contains(QStringLiteral("В ответе сервера Олекстра нет данных карты\nПроцедура: Проверка карты")))
        << errors.texts[1].toStdString();
    EXPECT_TRUE(errors.texts[2].contains(QStringLiteral("Ошибка чтения ответа JSON"))) << errors.texts[2].toStdString();
    EXPECT_TRUE(errors.texts[3].contains(QStringLiteral("Процедура: Проверка карты"))) << errors.texts[3].toStdString();
    EXPECT_TRUE(errors.texts[0].endsWith(QStringLiteral("Поддержка: 8-800-000-00-00")));
    // The log: each request and reply, the HTTP error's body and the failure.
    const QString log = ModuleLog();
    // The log keeps what the dialog leaves out: the dialog shows the status line, while the body
    // of the error reply is found here.
    EXPECT_EQ(ModuleLogDir(), QStringLiteral("Olekstra"));
    EXPECT_TRUE(log.contains(QStringLiteral("REQ: {\"drugstoreId\":\"APT-1\""))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("RESP: boom")));
    EXPECT_TRUE(log.contains(QStringLiteral("ERR: 500 Error")));
}

// ---- the calculation ----

TEST_F(OlekstraTest, CalcDiscount_LocalThenServer_ExactSumsApproved_TokenAndVoucherKept)
{
    // The amounts are in kopecks and apply to the whole line: 90.00 off, of which 60.00 is
    // refunded.
    server.SetDiscount(kGvIid, 9000, 6000);
    Bill(kDoc, {});
    Make();
    Validate();
    m()->CalcDiscount(kDoc);
    EXPECT_TRUE(errors.texts.isEmpty()) << errors.texts.join(u'/').toStdString();
    // The GV line: the server's 90.00, 60.00 of it refunded; the other keeps its local 5 %.
    EXPECT_EQ(Lines(kDoc), (QStringList{QStringLiteral("1|90.00|60.00|510.00"), QStringLiteral("2|3.00|0.00|57.00")}));
    const auto v = server.VoucherOf(QStringLiteral("V000001"));
    // The fields are the voucher, the token and a third that is still unset; a dash stands for an
    // unset one. The token is compared with the one the server holds, as confirmation works with
    // that one alone.
    EXPECT_EQ(Transact(kDoc), QStringLiteral("V000001|%1|-").arg(v.Token));
    EXPECT_EQ(v.Approvals, 1);
    EXPECT_EQ(ExtCalls(kDoc), (QStringList{QStringLiteral("1|") + kOlCard, QStringLiteral("1|") + kOlCard}));

    const auto calls = server.Calls(QStringLiteral("check.json"));
    ASSERT_EQ(calls.size(), 3);   // the card, the discounts, the approval
    const QByteArray first = calls[1].Raw;
    // The first request with products carries no voucher yet and zero sums, which the fake server
    // takes as a question about discounts rather than an approval.
    EXPECT_EQ(PyJson(first, QStringLiteral("[d['voucherId'], d['cardBarcode'], d['exactSumToPay'], d['exactRefundSum'], d['exactNonRefundSum']]")),
              QStringLiteral("[\"\", \"6800000000017\", 0, 0, 0]"));
    // The prices and quantities sent are those before any discount, 2 at 300 and 3 at 20, though
    // local discounts are already worked out by then. Goods without a barcode are sent with an
    // empty one.
    EXPECT_EQ(PyJson(first, QStringLiteral("[[p['clientPackId'], p['clientPackName'], p['ekt'], p['barcode'], p['quantity'], p['price'], "
                                           "p['exactSumToPay']] for p in d['products']]")),
              QStringLiteral("[[\"3800000001\", \"Кардиомагнил таб. 75мг №100\", \"\", \"4607001234561\", 2, 300, 0], "
                             "[\"3800000003\", \"Пластырь бактерицидный\", \"\", \"\", 3, 20, 0]]"));
    const QByteArray exact = calls[2].Raw;
    // The totals are sums over the lines: to pay 510 + 57 = 567, refunded 60 + 0 = 60, not
    // refunded 30 + 3 = 33.
    EXPECT_EQ(PyJson(exact, QStringLiteral("[d['voucherId'], d['exactSumToPay'], d['exactRefundSum'], d['exactNonRefundSum']]")),
              QStringLiteral("[\"V000001\", 567, 60, 33]"));
    // The part not refunded is the discount less the refund, 90 - 60 = 30. A local discount has no
    // refund, so its 3 falls wholly into that part.
    EXPECT_EQ(PyJson(exact, QStringLiteral("[[p['exactSumToPay'], p['exactRefundSum'], p['exactNonRefundSum']] for p in d['products']]")),
              QStringLiteral("[[510, 60, 30], [57, 0, 3]]"));
    // The money as written: exact decimals with a point.
    EXPECT_TRUE(exact.contains("\"price\":300,"));
}

TEST_F(OlekstraTest, CalcDiscount_LocalPercentages_RoundedToKopecks_ByGvMark)
{
    Settings(kDrugstore, server.Url(), {}, "12.50", "7.00");
    // One line rounds up, one rounds down to no discount at all, and one has a quantity, so
    // rounding each unit instead of the line would show: 7 % of 10.05 is 0.70, and three times
    // that is 2.10, not 2.11.
    Bill(kDoc, {.rows = {{1, kGvIid, 1, "33.33"}, {2, kPlainIid, 1, "0.07"}, {3, kPlainIid, 3, "10.05"}}});
    Make();
    Validate();
    m()->CalcDiscount(kDoc);
    // 12.5 % of 33.33 = 4.16625; 7 % of 0.07 = 0.0049; 7 % of 30.15 = 2.1105.
    EXPECT_EQ(Lines(kDoc), (QStringList{QStringLiteral("1|4.17|0.00|29.16"), QStringLiteral("2|0.00|0.00|0.07"),
                                        QStringLiteral("3|2.11|0.00|28.04")}));
    // No server discount: no approval asked, no token.
    EXPECT_EQ(server.Calls(QStringLiteral("check.json")).size(), 2);
    // The voucher is kept even without an approval, because the next calculation has to send it.
    EXPECT_EQ(Transact(kDoc), QStringLiteral("V000001|-|-"));
}

TEST_F(OlekstraTest, CalcDiscount_SplitPackages_NoDiscountNotSent_WarnedWithWholeLines)
{
    // The same goods item stands in both lines, so a discount matched by goods item alone could
    // land on the line that was never sent.
    server.SetDiscount(kSplitIid, 1000, 0);
    Bill(kDoc, {.rows = {{1, kSplitIid, 13, "90.00"}, {2, kSplitIid, 20, "90.00"}}});
    Make();
    Validate();
    m()->CalcDiscount(kDoc);
    // Line 1 (a package and 3 units) has no discount and is not sent; line 2 (2 packages of the same
    // goods item) gets the server's 10.00, and the exact sums are approved.
    EXPECT_TRUE(errors.texts.isEmpty()) << errors.texts.join(u'/').toStdString();
    EXPECT_EQ(Lines(kDoc), (QStringList{QStringLiteral("1|0.00|0.00|117.00"), QStringLiteral("2|10.00|0.00|170.00")}));
    EXPECT_TRUE(Transact(kDoc).startsWith(QStringLiteral("V000001|TK-")));
    const auto calls = server.Calls(QStringLiteral("check.json"));
    ASSERT_EQ(calls.size(), 3);
    // The server gets whole packages, 20 units as 2, not the units of the bill.
    EXPECT_EQ(PyJson(calls[1].Raw, QStringLiteral("[[p['clientPackId'], p['quantity']] for p in d['products']]")),
              QStringLiteral("[[\"3800000002\", 2]]"));
    ASSERT_EQ(windows.warnings.size(), 1);
    EXPECT_EQ(windows.warnings[0],
              QStringList{QStringLiteral("На разделенные упаковки скидки не начисляются|Нурофен таб. 200мг №10")});

    // A bill of split packages only: local discounts, nothing sent, the warning not shown.
    Bill(kDoc2, {.rows = {{1, kSplitIid, 13, "90.00"}}});
    // This card check is the fourth call, so a total of four below proves that the calculation
    // itself sent nothing.
    Validate();
    m()->CalcDiscount(kDoc2);
    EXPECT_EQ(Lines(kDoc2), QStringList{QStringLiteral("1|0.00|0.00|117.00")});
    EXPECT_EQ(server.Calls(QStringLiteral("check.json")).size(), 4);   // the card check only
    EXPECT_EQ(windows.warnings.size(), 1);
    // No exchange about the goods took place, so there is no voucher to record for this document.
    EXPECT_EQ(Transact(kDoc2), QStringLiteral("none"));
}

TEST_F(OlekstraTest, CalcDiscount_RowWithoutDiscount_KeepsLocal_SecondCalculationSendsTheVoucher)
{
    // The goods item has a row in the reply, but with a zero discount. The row must not overwrite
    // the local 60.00 with nothing.
    server.SetDiscount(kGvIid, 0, 0);
    Bill(kDoc, {});
    Make();
    Validate();
    m()->CalcDiscount(kDoc);
    EXPECT_EQ(Lines(kDoc), (QStringList{QStringLiteral("1|60.00|0.00|540.00"), QStringLiteral("2|3.00|0.00|57.00")}));
    EXPECT_EQ(Transact(kDoc), QStringLiteral("V000001|-|-"));
    server.SetDiscount(kGvIid, 9000, 6000);
    m()->CalcDiscount(kDoc);
    const auto calls = server.Calls(QStringLiteral("check.json"));
    ASSERT_EQ(calls.size(), 4);
    // Calls 0 and 1 belong to the card check and the first calculation. The second calculation
    // sends the known voucher with both its discount request and its approval.
    EXPECT_EQ(calls[2].Body.value(QLatin1String("voucherId")).toString(), QStringLiteral("V000001"));
    EXPECT_EQ(calls[3].Body.value(QLatin1String("voucherId")).toString(), QStringLiteral("V000001"));
    // Had the voucher been left out, the fake server would have opened V000002 for the same bill.
    EXPECT_EQ(server.Vouchers().size(), 1);
    EXPECT_EQ(Lines(kDoc).first(), QStringLiteral("1|90.00|60.00|510.00"));
    EXPECT_TRUE(Transact(kDoc).startsWith(QStringLiteral("V000001|TK-V000001-")));
}

TEST_F(OlekstraTest, CalcDiscount_ApprovalRefused_ErrorWithProcedure_LocalDiscountsBack_NoToken)
{
    server.SetDiscount(kGvIid, 9000, 6000);
    Bill(kDoc, {});
    Make();
    Validate();
    m()->CalcDiscount(kDoc);
    // A token exists before the refusal, so the dash at the end proves that it was removed, not
    // that it was never there.
    ASSERT_FALSE(Transact(kDoc).endsWith(QStringLiteral("|-|-")));
    // The server still answers with status 200 and the discounts, but with an empty
    // confirmationToken, so the module has to look at the token itself.
    server.SetApprove(false);
    m()->CalcDiscount(kDoc);
    ASSERT_EQ(errors.texts.size(), 1);
    EXPECT_TRUE(errors.texts[0].startsWith(QStringLiteral("Олекстра | Суммы не одобрены сервером Олекстра.\nПроцедура: Проверка сумм |")))
        << errors.texts[0].toStdString();
    // The server's 90.00 is taken back along with its refund, and the local 60.00 returns. Keeping
    // it would give a discount the programme has not approved.
    EXPECT_EQ(Lines(kDoc), (QStringList{QStringLiteral("1|60.00|0.00|540.00"), QStringLiteral("2|3.00|0.00|57.00")}));
    EXPECT_EQ(Transact(kDoc), QStringLiteral("V000001|-|-"));
}

TEST_F(OlekstraTest, CalcDiscount_LinkLostOrTimedOut_LocalDiscounts_NoToken_ErrorShown)
{
    server.SetDiscount(kGvIid, 9000, 6000);
    Bill(kDoc, {});
    Make();
    Validate();
    // Each row plants one failure and names the text that must appear in the dialog. Rows with
    // After = 1 let the discount request through and strike the approval, when the server's
    // discounts are already known.
    const struct {
        const char* what;
        std::function<void()> plant;
        const char* error;   // in the dialog's text
    } cases[] = {
        {"refused", [this] { server.Refuse(); }, "(12029)"},
        {"hang", [this] { server.Fail(QStringLiteral("check.json"), {.Kind = FakeOlekstraServer::FaultKind::Hang}); }, "(12002)"},
        {"cut", [this] { server.Fail(QStringLiteral("check.json"), {.Kind = FakeOlekstraServer::FaultKind::Break}); }, "(12030)"},
        // The discounts answered, the approval refused by the server.
        {"http 502 at the approval",
         [this] { server.Fail(QStringLiteral("check.json"), {.Status = 502, .Body = "Bad Gateway", .After = 1}); },
         "| 502 Error\nПроцедура: Проверка сумм |"},
        {"time-out at the approval",
         [this] { server.Fail(QStringLiteral("check.json"), {.Kind = FakeOlekstraServer::FaultKind::Hang, .After = 1}); },
         "Процедура: Проверка сумм"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every pass begins with an approved bill, so falling back to local discounts and dropping
        // the token are real changes in each case. The voucher stays V000001 throughout, as the
        // module keeps sending it.
        m()->CalcDiscount(kDoc);   // approved first
        ASSERT_TRUE(Transact(kDoc).startsWith(QStringLiteral("V000001|TK-")));
        errors.texts.clear();
        c.plant();
        m()->CalcDiscount(kDoc);
        // Undone for every row, whichever kind was planted, so that the next pass can get its
        // approval.
        server.Reopen();
        server.ClearFaults();
        ASSERT_EQ(errors.texts.size(), 1);
        EXPECT_TRUE(errors.texts[0].contains(QString::fromUtf8(c.error))) << errors.texts[0].toStdString();
        EXPECT_EQ(Lines(kDoc), (QStringList{QStringLiteral("1|60.00|0.00|540.00"), QStringLiteral("2|3.00|0.00|57.00")}));
        EXPECT_EQ(Transact(kDoc), QStringLiteral("V000001|-|-"));
    }
}

// Keys are matched without regard to case, which makes two spellings of a key in one object
// ambiguous. Such a reply is refused as a whole, at the top level and inside the card alike.
TEST(OlekstraReplies, AKeyInTwoCasesIsRefusedNeverMixed)
{
    // "card"/"CARD" and "rows"/"Rows" must not give the card's fields from one object and its
    // control questions from the other (nor the rows likewise).
    const char* twice[] = {
        R"({"card": {"number": "1", "active": true, "checks": []}, "CARD": {"number": "2", "active": false, "checks": ["Паспорт?"]}})",
        R"({"rows": [{"clientPackId": "1", "warnings": []}], "Rows": [{"clientPackId": "2", "warnings": ["Стоп"]}]})",
        R"({"card": {"number": "1", "checks": ["A"], "Checks": ["B"]}})",
        R"({"warnings": ["A"], "Warnings": ["B"]})",
    };
    for (const char* text : twice) {
        SCOPED_TRACE(text);
        olekstra::TResponse reply;
        try {
            olekstra::ReadOlekstraReply(QString::fromUtf8(text), reply);
            // Reached only if the reply was accepted. It records the failure without throwing, so
            // the other texts are still tried.
            ADD_FAILURE() << "read";
        } catch (const EJsonError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("дважды"))) << e.message().toStdString();
        }
    }
    // One form of a key in any case is read, lists included.
    olekstra::TResponse reply;
    olekstra::ReadOlekstraReply(QStringLiteral(R"({"CARD": {"Number": "7", "Active": true, "CHECKS": ["Паспорт?"]},
                                                   "Rows": [{"ClientPackId": "3", "Warnings": ["Стоп"]}]})"), reply);
    // An ASSERT, since the lines below dereference the card and would crash without it.
    ASSERT_TRUE(reply.card);
    EXPECT_EQ(reply.card->number, QStringLiteral("7"));
    EXPECT_EQ(reply.card->checks, QStringList{QStringLiteral("Паспорт?")});
    ASSERT_EQ(reply.rows.size(), 1u);
    EXPECT_EQ(reply.rows[0].warnings, QStringList{QStringLiteral("Стоп")});
}

} // namespace kel::pos::test
