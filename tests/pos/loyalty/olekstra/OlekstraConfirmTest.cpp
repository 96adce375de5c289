// The Olekstra module after the print: the confirmation, the delayed confirmation (hourly by the
// program's clock, always at the shift's close, 24 hours, not for annulled bills or another
// register's), the warnings of the calculation and the module's two windows.
#include "OlekstraFixture.h"
#include "loyalty/olekstra/OlekstraTypes.h"
#include "uiframework/grid/DBGridEh.h"

#include <QKeyEvent>
#include <QTableView>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kel::pos::test {

namespace {

using kel::test::FakeOlekstraServer;

// The ids ascend because the delayed run goes in DOC_ID order: with several bills waiting, the
// lower id gets the lower confirmation code.
constexpr qint64 kConfirmDoc = 8'800'000'011LL;
constexpr qint64 kConfirmDoc2 = 8'800'000'012LL;
constexpr qint64 kConfirmDoc3 = 8'800'000'013LL;
constexpr qint64 kConfirmDoc4 = 8'800'000'014LL;
constexpr qint64 kAnnul = 8'800'000'019LL;

// Brings a bill to the state in which confirmation starts. Transact gives the stored exchange as
// "voucher|token|code" with "-" for a missing part, so a text ending in "|-" means the bill is
// still unconfirmed.
class OlekstraConfirmTest : public OlekstraFixture {
protected:
    // A sale approved by the server and printed; the card is the module's again.
    QString Approved(qint64 docId, const QString& ago = QStringLiteral("1 second"), int smen = kOlekstraSmen)
    {
        // The order matters: the calculation needs the stored bill and the validated card, and the
        // bill is closed only after the server has approved it. A test must set the server's
        // discount before this, or there is no token to confirm.
        Bill(docId, {.smen = smen});
        Validate();
        m()->CalcDiscount(docId);
        Close(docId, ago);
        const QString t = Transact(docId);
        // EXPECT and not ASSERT, since ASSERT can't be used in a function that returns a value.
        EXPECT_TRUE(t.contains(QStringLiteral("|TK-"))) << t.toStdString();
        return t.section(u'|', 1, 1);
    }
    // A running total for the whole test, so the checks compare it with all confirmations sent so
    // far.
    int ConfirmCalls() const { return int(server.Calls(QStringLiteral("confirm.json")).size()); }
};

} // namespace

TEST_F(OlekstraConfirmTest, ConfirmBill_SendsVoucherAndToken_KeepsTheCode_ForgetsTheCard)
{
    // The calculation gets a token only when the server has a discount to approve.
    server.SetDiscount(kGvIid, 9000, 6000);
    Make();
    const QString token = Approved(kConfirmDoc);
    ASSERT_EQ(m()->LastCard(), kOlCard);
    m()->ConfirmBill(kConfirmDoc);
    EXPECT_TRUE(m()->LastCard().isEmpty());
    EXPECT_EQ(Transact(kConfirmDoc), QStringLiteral("V000001|%1|AC00001").arg(token));
    const auto calls = server.Calls(QStringLiteral("confirm.json"));
    ASSERT_EQ(calls.size(), 1);
    // QJsonObject writes its keys in alphabetical order, so this compares the content and not the
    // order in which the module sent the keys.
    EXPECT_EQ(QJsonDocument(calls[0].Body).toJson(QJsonDocument::Compact),
              QStringLiteral("{\"confirmationToken\":\"%1\",\"drugstoreId\":\"APT-1\",\"voucherId\":\"V000001\"}").arg(token).toUtf8());
    // Confirmed already, or without a token, or not a sale: nothing is sent, the card is forgotten.
    Validate();
    // The stored AC00001 stops a second request. The card was validated again just before, so the
    // empty LastCard below comes from this call.
    m()->ConfirmBill(kConfirmDoc);
    EXPECT_TRUE(m()->LastCard().isEmpty());
    Bill(kConfirmDoc2, {});   // local discounts only (no server discount configured for it: 0)
    // Without server discounts the calculation leaves no token, and the bill closes with nothing
    // to confirm.
    server.ClearDiscounts();
    Validate();
    m()->CalcDiscount(kConfirmDoc2);
    Close(kConfirmDoc2);
    m()->ConfirmBill(kConfirmDoc2);
    Bill(kConfirmDoc3, {.subtype = 42});
    m()->ConfirmBill(kConfirmDoc3);
    // No bill has this id; the call must pass quietly too.
    m()->ConfirmBill(8'800'000'999LL);
    // Still the one request from the first confirmation, after four more calls.
    EXPECT_EQ(ConfirmCalls(), 1);
    EXPECT_TRUE(errors.texts.isEmpty()) << errors.texts.join(u'/').toStdString();
}

TEST_F(OlekstraConfirmTest, ConfirmBill_NoCodeOrNoServer_ErrorShown_BillLeftForTheDelayedRun)
{
    server.SetDiscount(kGvIid, 9000, 6000);
    Make();
    Approved(kConfirmDoc);
    // First kind of failure: the server is reached but does not confirm.
    server.SetConfirm(false);
    m()->ConfirmBill(kConfirmDoc);
    // The card is forgotten after a failure as well, so it can't pass to the next client's bill.
    EXPECT_TRUE(m()->LastCard().isEmpty());
    ASSERT_EQ(errors.texts.size(), 1);
    EXPECT_TRUE(errors.texts[0].startsWith(QStringLiteral("Олекстра | Скидки не подтверждены сервером Олекстра.\nПроцедура: Подтвержедние чека |")))
        << errors.texts[0].toStdString();
    EXPECT_TRUE(Transact(kConfirmDoc).endsWith(QStringLiteral("|-")));

    Approved(kConfirmDoc2);
    // Second kind of failure: the connection itself is refused. Reopen follows at once, so only
    // this confirmation is hit.
    server.Refuse();
    m()->ConfirmBill(kConfirmDoc2);
    server.Reopen();
    ASSERT_EQ(errors.texts.size(), 2);
    EXPECT_TRUE(errors.texts[1].contains(QStringLiteral("(12029)"))) << errors.texts[1].toStdString();
    EXPECT_TRUE(errors.texts[1].contains(QStringLiteral("Процедура: Подтвержедние чека")));
    EXPECT_TRUE(Transact(kConfirmDoc2).endsWith(QStringLiteral("|-")));

    // The next delayed run confirms both, in DOC_ID order.
    server.SetConfirm(true);
    // Runs although false is passed, because the failed ConfirmBill calls do not count as a
    // delayed run and the hour has not begun.
    m()->ConfirmDelay(false);
    // The failed attempts used up no code, so numbering starts at AC00001 with the lower DOC_ID.
    EXPECT_TRUE(Transact(kConfirmDoc).endsWith(QStringLiteral("|AC00001")));
    EXPECT_TRUE(Transact(kConfirmDoc2).endsWith(QStringLiteral("|AC00002")));
    EXPECT_EQ(errors.texts.size(), 2);
}

TEST_F(OlekstraConfirmTest, ConfirmedButTheAnswerLost_TheDelayedRunResendsVoucherAndToken_SameCodeBack)
{
    server.SetDiscount(kGvIid, 9000, 6000);
    Make();
    const QString token = Approved(kConfirmDoc);
    // The server confirms, the register never hears it.
    server.Fail(QStringLiteral("confirm.json"), {.Kind = FakeOlekstraServer::FaultKind::Break, .Apply = true});
    m()->ConfirmBill(kConfirmDoc);
    // The two sides now differ: the register has no code while the server holds AC00001. The kept
    // voucher and token are what make the repeat possible.
    EXPECT_EQ(Transact(kConfirmDoc), QStringLiteral("V000001|%1|-").arg(token));
    EXPECT_EQ(server.VoucherOf(QStringLiteral("V000001")).Code, QStringLiteral("AC00001"));
    m()->ConfirmDelay(true);
    EXPECT_EQ(Transact(kConfirmDoc), QStringLiteral("V000001|%1|AC00001").arg(token));
    const auto calls = server.Calls(QStringLiteral("confirm.json"));
    ASSERT_EQ(calls.size(), 2);
    // The repeat is the same to the byte, so the server can recognise it and give back the code it
    // has already issued.
    EXPECT_EQ(calls[0].Raw, calls[1].Raw);
    // Two requests arrived for the voucher, yet only one voucher counts as confirmed.
    EXPECT_EQ(server.VoucherOf(QStringLiteral("V000001")).Confirms, 2);
    EXPECT_EQ(server.Confirmed(), 1);
    // The repeat succeeded, so even at the shift's close there is nothing to ask the cashier.
    EXPECT_TRUE(questions.isEmpty());
}

TEST_F(OlekstraConfirmTest, TheConfirmationTokenIsMaskedInTheLogLikeAKey)
{
    server.SetDiscount(kGvIid, 9000, 6000);
    Make();
    const QString token = Approved(kConfirmDoc);
    // Stops here on an empty token: every string contains the empty one, so the last check would
    // fail for a misleading reason.
    ASSERT_FALSE(token.isEmpty());
    m()->ConfirmBill(kConfirmDoc);
    // Shows that the request carrying the token was really made, so the log had something to mask.
    EXPECT_TRUE(Transact(kConfirmDoc).endsWith(QStringLiteral("|AC00001")));
    const QString log = ModuleLog();
    EXPECT_TRUE(log.contains(QStringLiteral("confirmationToken\":\"***\""))) << log.toStdString();
    EXPECT_FALSE(log.contains(token)) << log.toStdString();
}

TEST_F(OlekstraConfirmTest, ConfirmDelay_HourlyByTheProgramsClock_AlwaysAtTheShiftsClose)
{
    server.SetDiscount(kGvIid, 9000, 6000);
    Make();
    Approved(kConfirmDoc);
    m()->ConfirmDelay(false);   // never ran: runs
    EXPECT_TRUE(Transact(kConfirmDoc).endsWith(QStringLiteral("|AC00001")));
    const QDateTime first = m()->LastDelayCheck();
    EXPECT_TRUE(first.isValid());
    EXPECT_EQ(ConfirmCalls(), 1);

    // Approved before the clock moves, so the bill waits through all three steps and only the hour
    // decides when it is sent.
    Approved(kConfirmDoc2);
    const struct {
        qint64 shiftMin;
        bool close;
        int callsAfter;
    } steps[] = {
        {0, false, 1},      // within the hour: nothing sent
        {59, false, 1},
        {61, false, 2},     // an hour passed: the bill confirmed
    };
    for (const auto& st : steps) {
        // The shift is set in seconds from the real time and does not add up: 59 gives 3540, just
        // short of the hour, and 61 gives 3660, just past it.
        clock.Shift = st.shiftMin * 60;
        m()->ConfirmDelay(st.close);
        EXPECT_EQ(ConfirmCalls(), st.callsAfter) << st.shiftMin;
    }
    EXPECT_TRUE(Transact(kConfirmDoc2).endsWith(QStringLiteral("|AC00002")));
    // At the shift's close it runs at once, and sets the hour anew.
    Approved(kConfirmDoc3);
    // The last run was at this same clock reading, so the hourly rule alone would have held this
    // bill back.
    m()->ConfirmDelay(true);
    EXPECT_TRUE(Transact(kConfirmDoc3).endsWith(QStringLiteral("|AC00003")));
    Approved(kConfirmDoc4);
    // The clock has not moved since the run at the close, so the hour counted from it has not
    // passed and the fourth bill stays unconfirmed.
    m()->ConfirmDelay(false);
    EXPECT_TRUE(Transact(kConfirmDoc4).endsWith(QStringLiteral("|-")));
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_TRUE(errors.texts.isEmpty()) << errors.texts.join(u'/').toStdString();
}

// Each of the four rejected bills breaks one condition only, so a condition dropped from the
// selection shows up as an extra request.
TEST_F(OlekstraConfirmTest, ConfirmDelay_ThisRegistersClosedSalesOfTheLast24Hours_NotAnnulled)
{
    server.SetDiscount(kGvIid, 9000, 6000);
    Make();
    const qint64 kRecent = 8'800'000'015LL;
    Approved(kConfirmDoc, QStringLiteral("25 hour"));             // too old
    Approved(kConfirmDoc2);                                        // annulled below
    Approved(kConfirmDoc3, QStringLiteral("1 hour"), 88971);       // another register's shift
    // Stored without Approved, because that helper also closes the bill.
    Bill(kConfirmDoc4, {});                                        // approved, never closed
    Validate();
    m()->CalcDiscount(kConfirmDoc4);
    // 23 hours against the 25 of the first bill: the two lie on either side of the 24-hour limit.
    Approved(kRecent, QStringLiteral("23 hour"));           // the one to confirm
    // The annulment is a separate document, subtype 41, which points at the sale through REF_ID;
    // the sale's own row is not changed.
    exec(QStringLiteral("insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CLOSEDATE, USER_ID, DEP_ID, REF_ID, STATUS) "
                        "values (?, 40, 41, '2', current_date, current_timestamp, 21, 11, ?, 2)"),
         {(long long)kAnnul, (long long)kConfirmDoc2});
    m()->ConfirmDelay(false);
    const auto calls = server.Calls(QStringLiteral("confirm.json"));
    // ASSERT, because calls[0] is read next. The voucher is compared with the stored one, so the
    // test does not depend on how the server numbered the five bills.
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].Body.value(QLatin1String("voucherId")).toString(), Transact(kRecent).section(u'|', 0, 0));
    EXPECT_FALSE(Transact(kRecent).endsWith(QStringLiteral("|-")));
    for (qint64 doc : {kConfirmDoc, kConfirmDoc2, kConfirmDoc3, kConfirmDoc4})
        EXPECT_TRUE(Transact(doc).endsWith(QStringLiteral("|-"))) << doc;
}

TEST_F(OlekstraConfirmTest, ConfirmDelay_FirstFailureEndsTheRun_AtTheShiftsCloseTheCashierDecides)
{
    server.SetDiscount(kGvIid, 9000, 6000);
    Make();
    Approved(kConfirmDoc);
    Approved(kConfirmDoc2);
    const QString ask = QStringLiteral("Обнаружены чеки не подтвержденные сервером Олекстра. Закрыть смену?");
    // One failure is enough: two bills wait, but the run ends at the first error and the second is
    // not tried, hence a single request.
    server.Fail(QStringLiteral("confirm.json"), {.Status = 500});
    answers = {QMessageBox::No};
    // Answering No raises EAbort, which is how the caller learns that the shift must stay open.
    EXPECT_THROW(m()->ConfirmDelay(true), EAbort);
    EXPECT_EQ(ConfirmCalls(), 1);
    ASSERT_EQ(errors.texts.size(), 1);
    EXPECT_TRUE(errors.texts[0].startsWith(QStringLiteral("Олекстра | 500 Error\nПроцедура: Отложенное подтверждение чека |")))
        << errors.texts[0].toStdString();
    EXPECT_EQ(questions, QStringList{ask});

    // Not closing the shift: no question, whatever is left.
    server.Refuse();
    // Two hours on, so the hourly rule lets the run start and the refused server is really met;
    // otherwise the missing question would prove nothing.
    clock.Shift = 2 * 3600;
    m()->ConfirmDelay(false);
    EXPECT_EQ(questions.size(), 1);
    // Closing it: Yes closes the shift with bills unconfirmed.
    answers = {QMessageBox::Yes};
    // With Yes the call returns normally although both bills are still unconfirmed.
    m()->ConfirmDelay(true);
    EXPECT_EQ(questions.size(), 2);
    server.Reopen();
    // The bills left behind stay in line for later runs. Now both are confirmed, so no third
    // question comes.
    m()->ConfirmDelay(true);
    EXPECT_EQ(questions.size(), 2);
    EXPECT_TRUE(Transact(kConfirmDoc).endsWith(QStringLiteral("|AC00001")));
    EXPECT_TRUE(Transact(kConfirmDoc2).endsWith(QStringLiteral("|AC00002")));
}

// ---- the calculation's other ends ----

TEST_F(OlekstraConfirmTest, CalcDiscount_CardNotInTheBillOrDiscountsForbidden_ExternalDiscountRemoved_Shown)
{
    Make();
    // The bill carries another card than the one Validate gives the module, which ends in the
    // first message.
    Bill(kConfirmDoc, {.card = QStringLiteral("6800000000024")});
    Validate();
    m()->CalcDiscount(kConfirmDoc);
    // The module still holds the card from the Validate above, so this bill fails on the ban on
    // discounts and not on a missing card.
    Bill(kConfirmDoc2, {.noDiscount = true});
    m()->CalcDiscount(kConfirmDoc2);
    // Not a sale: neither a message nor an external discount call is expected.
    Bill(kConfirmDoc3, {.subtype = 42});
    m()->CalcDiscount(kConfirmDoc3);
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Олекстра: Карта \"6800000000017\" отсутствует в чеке"),
                                  QStringLiteral("Олекстра: Карта не может быть использована в этом чеке - скидки запрещены!")}));
    EXPECT_EQ(ExtCalls(kConfirmDoc), QStringList{QStringLiteral("2|-")});
    EXPECT_EQ(ExtCalls(kConfirmDoc2), QStringList{QStringLiteral("2|-")});
    EXPECT_TRUE(ExtCalls(kConfirmDoc3).isEmpty());
    // All three calculations end before anything is sent; the one request comes from Validate.
    EXPECT_EQ(server.Calls(QStringLiteral("check.json")).size(), 1);   // the card check only
}

TEST_F(OlekstraConfirmTest, CalcDiscount_RowIdNotAWholeNumber_Fails_LocalDiscountsStay)
{
    // The last argument is the row id the server sends back. The module needs a whole number there
    // to find the bill's line.
    server.SetDiscount(kGvIid, 9000, 6000, {}, QStringLiteral("A-1"));
    Bill(kConfirmDoc, {});
    Make();
    Validate();
    m()->CalcDiscount(kConfirmDoc);
    ASSERT_EQ(errors.texts.size(), 1);
    EXPECT_TRUE(errors.texts[0].contains(QStringLiteral("\"A-1\" не является целым числом"))) << errors.texts[0].toStdString();
    EXPECT_FALSE(errors.texts[0].contains(QStringLiteral("Процедура")));
    // The local discounts stand: 60.00 off leaves 540.00 of 600.00, and 3.00 off leaves 57.00 of
    // 60.00.
    EXPECT_EQ(Lines(kConfirmDoc), (QStringList{QStringLiteral("1|60.00|0.00|540.00"), QStringLiteral("2|3.00|0.00|57.00")}));
    // The voucher number is kept but no token, so this bill has nothing to confirm later.
    EXPECT_EQ(Transact(kConfirmDoc), QStringLiteral("V000001|-|-"));
}

TEST_F(OlekstraConfirmTest, Warnings_SortedWithTheirGoods_LineWarningsEveryTime_LineZeroOncePerCardCheck)
{
    // Covers the clean-up of texts: "\r\n" and a lone "\r" each become one space, and a warning of
    // blanks only is dropped.
    server.SetDiscount(kGvIid, 9000, 6000, {QStringLiteral("Проверьте рецепт"), QStringLiteral("Строка 1\r\nстрока 2\rконец"), QStringLiteral("  ")});
    server.SetDiscount(kPlainIid, 0, 0, {QStringLiteral("Акция для всего чека")});
    Bill(kConfirmDoc, {.rows = {{0, kPlainIid, 1, "20.00"}, {1, kGvIid, 2, "300.00"}}});
    Make();
    Validate();
    m()->CalcDiscount(kConfirmDoc);
    const QStringList all{QStringLiteral("Акция для всего чека|Пластырь бактерицидный"),
                          QStringLiteral("Проверьте рецепт|Кардиомагнил таб. 75мг №100"),
                          QStringLiteral("Строка 1 строка 2 конец|Кардиомагнил таб. 75мг №100")};
    ASSERT_EQ(windows.warnings.size(), 1);
    EXPECT_EQ(windows.warnings[0], all);
    m()->CalcDiscount(kConfirmDoc);
    ASSERT_EQ(windows.warnings.size(), 2);
    EXPECT_EQ(windows.warnings[1], all.mid(1));
    Validate();
    m()->CalcDiscount(kConfirmDoc);
    ASSERT_EQ(windows.warnings.size(), 3);
    EXPECT_EQ(windows.warnings[2], all);
    EXPECT_TRUE(errors.texts.isEmpty()) << errors.texts.join(u'/').toStdString();
}

// ---- the windows and the messages ----

TEST_F(OlekstraConfirmTest, WarnDialog_TextAndWhatItIsAbout_WholeBillWhenNoGoods)
{
    TfrmOlekstraWarnDlg dlg;
    // Each entry is line number, text and goods, separated by "\b". The number is not shown, and
    // empty goods are replaced by words for the whole bill.
    dlg.Fill({QStringLiteral("0\bНа весь чек\b"), QStringLiteral("3\bПроверьте срок\bБинт")});
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Олекстра Предупреждения"));
    QStringList rows;
    for (dlg.tbWarn->First(); !dlg.tbWarn->Eof(); dlg.tbWarn->Next())
        rows << dlg.tbWarn->FBN(u"TEXT")->AsString() + u'|' + dlg.tbWarn->FBN(u"ITEM")->AsString();
    EXPECT_EQ(rows, (QStringList{QStringLiteral("На весь чек|Чеку в целом"), QStringLiteral("Проверьте срок|Бинт")}));
    EXPECT_EQ(dlg.tbWarn->FBN(u"TEXT")->DisplayLabel(), QStringLiteral("Предупреждение"));
    EXPECT_EQ(dlg.tbWarn->FBN(u"ITEM")->DisplayLabel(), QStringLiteral("Относится к"));
    EXPECT_TRUE(dlg.grWarn->ReadOnly());
}

TEST_F(OlekstraConfirmTest, CheckDialog_EnterPressesOk_ResultTrueOnlyWhenEveryRowIsYes)
{
    TfrmOlekstraCheckDlg dlg;
    dlg.Fill({QStringLiteral("Рецепт есть?"), QStringLiteral("Старше 18?")});
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Олекстра Контрольные вопросы"));
    // Unanswered rows count as not confirmed.
    EXPECT_FALSE(dlg.AllYes());
    dlg.tbCheck->First();
    dlg.tbCheck->Edit();
    dlg.tbCheck->FBN(u"YES")->SetValue(true);
    dlg.tbCheck->Post();
    // One Yes out of two is not enough.
    EXPECT_FALSE(dlg.AllYes());
    dlg.tbCheck->Last();
    dlg.tbCheck->Edit();
    // Left without Post on purpose of the next check: AllYes must see a value still being edited.
    dlg.tbCheck->FBN(u"YES")->SetValue(true);
    EXPECT_TRUE(dlg.AllYes());   // the row in edit is posted first
    EXPECT_TRUE(dlg.tbCheck->FBN(u"TEXT")->ReadOnly());
    // Enter in the grid ends the window with OK.
    QTimer::singleShot(50, [&dlg] {
        QApplication::setActiveWindow(&dlg);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        // Sent to the grid's inner view, where a key press arrives while the cashier is in the
        // table.
        QApplication::sendEvent(dlg.grCheck->View(), &enter);
    });
    // Bound to dlg, so when the window ends in time the pending timer goes away with it.
    QTimer::singleShot(3000, &dlg, &QWidget::close);   // a safety net: the test fails, it does not hang
    EXPECT_EQ(dlg.ShowModal(), mrOk);
}

TEST_F(OlekstraConfirmTest, Types_RepliesReadIgnoringCase_StringLists_UnknownKeysIgnored)
{
    using namespace olekstra;
    TResponse r;
    // The keys vary in case on purpose, the number 7 stands in a list of strings, and "extra" is a
    // key the types do not have.
    ReadOlekstraReply(QStringLiteral("{\"VOUCHERID\":\"V9\",\"Card\":{\"Active\":true,\"CHECKS\":[\"a\",\"b\",7]},"
                                     "\"rows\":[{\"clientPackId\":\"12\",\"discountSum\":10.05,\"REFUNDSUM\":0.01,"
                                     "\"warnings\":[\"w1\"],\"replacePacks\":[{\"packId\":\"p\"}]}],"
                                     "\"warnings\":[\"x\"],\"confirmationToken\":\"T\",\"extra\":{\"n\":1}}"),
                      r);
    EXPECT_EQ(r.voucherId, QStringLiteral("V9"));
    ASSERT_TRUE(r.card);
    EXPECT_TRUE(r.card->active);
    // The 7 is left out and the rest of the list is kept, without an error.
    EXPECT_EQ(r.card->checks, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    ASSERT_EQ(r.rows.size(), 1u);
    // Compared as exact money, so a rounding slip in reading 10.05 as a binary fraction would
    // show.
    EXPECT_EQ(r.rows[0].discountSum, *Money::parse(u"10.05"));
    EXPECT_EQ(r.rows[0].refundSum, *Money::parse(u"0.01"));
    EXPECT_EQ(r.rows[0].warnings, QStringList{QStringLiteral("w1")});
    EXPECT_EQ(r.rows[0].replacePacks.size(), 1u);
    EXPECT_EQ(r.warnings, QStringList{QStringLiteral("x")});
    EXPECT_EQ(r.confirmationToken, QStringLiteral("T"));
    // A key absent from the reply leaves its field empty.
    EXPECT_TRUE(r.authorizationCode.isEmpty());

    TConfirmRequst c;
    c.drugstoreId = QStringLiteral("A\"1");
    // The quote is escaped, and empty fields are written as empty strings instead of being left
    // out.
    EXPECT_EQ(ToJson(c), QByteArray("{\"drugstoreId\":\"A\\\"1\",\"voucherId\":\"\",\"confirmationToken\":\"\"}"));
    TRequest q;
    TProduct& p = q.products.emplace_back();
    p.price = *Money::parse(u"12.5");
    p.exactNonRefundSum = *Money::parse(u"-0.05");
    const QByteArray body = ToJson(q);
    // Amounts go out as bare JSON numbers without padding: 12.5, not 12.50 or a quoted string. The
    // comma and the closing brace in these checks also fix where each value ends.
    EXPECT_TRUE(body.contains("\"price\":12.5,")) << body.toStdString();
    EXPECT_TRUE(body.contains("\"exactNonRefundSum\":-0.05}")) << body.toStdString();
    // A reply must be a JSON object; valid JSON of another kind raises an error instead of reading
    // as an empty answer.
    EXPECT_THROW(ReadOlekstraReply(QStringLiteral("[1]"), r), EJsonError);
}

} // namespace kel::pos::test
