// The InSystems dialog operations against the fake service on 127.0.0.1 and an embedded
// database, offscreen: finding a card by scan code or phone and putting it on the bill, the
// owner's questionnaire (Add or Edit, the body python's json reads, required names, refusals),
// the card's activation with its retry, and the InSystems window's controls, write-off and limit.
#include "InSysDlgFixture.h"

#include "loyalty/insystems/InSysClient.h"
#include "loyalty/insystems/InSysDlg.h"
#include "loyalty/rest/PhoneEdit.h"
#include "uiframework/dbctrls/DBComboBoxEh.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QProcess>
#include <QToolButton>

namespace kel::pos::test {

namespace {

// What python3's json makes of a body: its re-dump with sorted keys, or the error.
QJsonObject PythonReads(const QByteArray& body)
{
    // An independent parser checks the body: python's json refuses, for instance, a raw line break
    // or an unescaped quote inside a string, which shows as a nonzero exit code.
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"), QStringLiteral("import json,sys; d=json.loads(sys.stdin.buffer.read().decode('utf-8')); "
                                                   "print(json.dumps(d, sort_keys=True))")});
    py.write(body);
    // Python reads its input to the end, so without closing the channel it would wait until the
    // 30-second limit.
    py.closeWriteChannel();
    py.waitForFinished(30000);
    // The check does not stop the test: after a parse error the function returns an empty object,
    // and the caller's field checks fail as well.
    EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString() << body.toStdString();
    return QJsonDocument::fromJson(py.readAllStandardOutput()).object();
}

// Comparing the whole set of names also catches a field that was sent but should have been left
// out.
QStringList Keys(const QJsonObject& o)
{
    QStringList k = o.keys();
    k.sort();
    return k;
}

} // namespace

class InSysDlgTest : public InSysDlgFixture {};

// ---- finding the card

TEST_F(InSysDlgTest, FindClientByScanCodeOrPhone)
{
    // The bill must exist because OpenBill is called for kDocId below; it is stored without a
    // card.
    StoreBill();
    TdmInSystems& m = Make();
    const struct {
        QString scan, phone;
        QString added;      // the sale window's record of the card; empty: none
        // The first and the phone case find the same card c1 with the same 12 bonuses; only the
        // way of finding it differs, and with it the right to write off.
        bool byPhone;
        bool canPay;
        // A non-empty text marks a case that must throw, and is the exact message expected.
        QString error;
    } cases[] = {
        {kScan, {}, QStringLiteral("add %1 type 373 kind 4 eds 5 ext 1 all 12 enable 12").arg(kScan), false, true, {}},
        {kScanB, {}, QStringLiteral("add %1 type 374 kind 4 eds 5 ext 1 all 40 enable 40").arg(kScanB), false, true, {}},
        // The phone is reduced to its last ten digits; write-off is never allowed then.
        {{}, QStringLiteral("7") + kOwnerPhone, QStringLiteral("add %1 type 373 kind 4 eds 5 ext 1 all 12 enable 12").arg(kScan),
         true, false, {}},
        // A card not activated allows no write-off either.
        {kScanNew, {}, QStringLiteral("add %1 type 373 kind 4 eds 5 ext 1 all 0 enable 0").arg(kScanNew), false, false, {}},
        {{}, {}, {}, false, false, QStringLiteral("Не указан ни телефон ни штрих-код карты")},
        {QStringLiteral("A00000000000099"), {}, {}, false, false, QStringLiteral("Карта штрих-код A00000000000099 не найдена")},
        {{}, QStringLiteral("9000000000"), {}, false, false, QStringLiteral("Клиент по номеру телефона 9000000000 не найден")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.scan + u'/' + c.phone).toStdString());
        // One module serves all cases, so the card and the tables are cleared before each search;
        // otherwise ClientByPhone or the found card could come from the previous case.
        m.ResetCard();
        m.PrepareTables();
        sale.Log.clear();
        if (!c.error.isEmpty()) {
            // Both parts are needed: ADD_FAILURE reports a search that wrongly succeeds, and the
            // catch compares the message.
            try {
                m.FindClient(c.scan, c.phone);
                ADD_FAILURE() << "no error";
            } catch (const Exception& e) {
                EXPECT_EQ(e.message(), c.error);
            }
            // A failed search must not have touched the bill.
            EXPECT_TRUE(sale.Log.isEmpty());
            continue;
        }
        m.FindClient(c.scan, c.phone);
        // Comparing the complete list also proves that the card was added exactly once and that
        // nothing was refreshed.
        EXPECT_EQ(sale.Log, QStringList{c.added});
        EXPECT_EQ(m.ClientByPhone(), c.byPhone);
        // The scan code is read from the card table because the phone case starts without one.
        // CanBonusPay is asked only after the bill is opened for this card.
        m.OpenBill(m.tbCard->FBN(u"ScanCode")->AsString(), kDocId);
        EXPECT_EQ(m.CanBonusPay(), c.canPay);
    }
    // The owner came with the card: the phone kept as its ten digits, the birthday as a date.
    m.ResetCard();
    m.PrepareTables();
    m.FindClient(kScan, {});
    EXPECT_EQ(m.tbClient->FBN(u"Id")->AsString(), u"p-own");
    // The service holds 79161234567; the table keeps 9161234567. The 7 is put back when the person
    // is sent.
    EXPECT_EQ(m.tbClient->FBN(u"Phone")->AsString(), kOwnerPhone);
    EXPECT_EQ(m.tbClient->FBN(u"Birthday")->AsDateTime().date(), QDate(1985, 4, 12));
    EXPECT_EQ(m.tbCard->FBN(u"Id")->AsString(), u"c1");
}

// ---- the questionnaire

TEST_F(InSysDlgTest, NewOwnerIsAddedThenTheCardActivatedAndTheBillRecalculated)
{
    StoreBill();
    TdmInSystems& m = Make();
    m.PrepareTables();
    m.FindClient(kScanNew, {});
    // Drops the "add" entry of the search, so that the log checked at the end holds only what the
    // questionnaire caused.
    sale.Log.clear();
    ASSERT_EQ(m.tbClient->State(), dsInsert);   // no owner yet

    QString title;
    bool focusOnName = false;
    // Registered before ShowClientDlg, which returns only after the window is closed; the steps
    // run inside that call.
    When<TfrmInSysClient>([&](TfrmInSysClient* d) {
        title = d->windowTitle();
        focusOnName = d->focusWidget() == d->edName;
        // The spaces around the name and its small first letter are there to be corrected: "Мария"
        // must be sent.
        Type(d->edName, QStringLiteral("  мария "));
        // The quote inside the surname must be escaped in the JSON body; it is checked both after
        // parsing and in the raw bytes.
        Type(d->edSurname, QStringLiteral("о\"брайен"));
        Type(d->edPhone, QStringLiteral("9035556677"));
        d->cbGender->setCurrentIndex(1);
        // setCurrentIndex does not emit activated in Qt, so the signal is sent by hand. Index 1
        // must arrive at the service as Gender 2.
        emit d->cbGender->activated(1);   // as the user picks "Ж"
        // Written straight into the table, past the controls, to get a line break into the value.
        m.tbClient->FBN(u"Comment")->SetAsString(QStringLiteral("звонить\r\nвечером"));
        d->btnOk->click();
    });
    EXPECT_TRUE(m.ShowClientDlg());
    EXPECT_EQ(title, u"Анкета клиента Инсистемс");
    EXPECT_TRUE(focusOnName);
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u'\n').toStdString();

    // A fatal check, because front() is called on the same list below.
    ASSERT_EQ(insys.Calls(QStringLiteral("CardService/api/Person/Add")).size(), 1);
    EXPECT_TRUE(insys.Calls(QStringLiteral("CardService/api/Person/Edit")).isEmpty());
    const QJsonObject sent = PythonReads(RawBodies(QStringLiteral("CardService/api/Person/Add")).front());
    // Empty fields are left out; the names trimmed and capitalised; the phone with its 7.
    EXPECT_EQ(Keys(sent), (QStringList{QStringLiteral("Comment"), QStringLiteral("FullName"), QStringLiteral("Gender"),
                                       QStringLiteral("IdContractor"), QStringLiteral("Name"), QStringLiteral("Phone"),
                                       QStringLiteral("Surname")}));
    EXPECT_EQ(sent.value(u"Name").toString(), u"Мария");
    EXPECT_EQ(sent.value(u"Surname").toString(), u"О\"брайен");
    EXPECT_EQ(sent.value(u"FullName").toString(), u"Мария О\"брайен");
    EXPECT_EQ(sent.value(u"Phone").toString(), u"79035556677");
    EXPECT_EQ(sent.value(u"Gender").toInt(), 2);
    EXPECT_EQ(sent.value(u"IdContractor").toString(), u"company-1");
    EXPECT_EQ(sent.value(u"Comment").toString(), u"звонитьвечером");   // the line break dropped
    EXPECT_TRUE(RawBodies(QStringLiteral("CardService/api/Person/Add")).front().contains("\"Surname\": \"О\\\"брайен\""));

    // The owner has the id the service gave; the card is activated for it.
    const QString ownerId = m.tbClient->FBN(u"Id")->AsString();
    // The fake service gives new persons ids that start with "p-"; the activation below must carry
    // this same id, so the person has to be added first.
    EXPECT_TRUE(ownerId.startsWith(u"p-"));
    const auto activate = insys.Calls(QStringLiteral("CardService/api/Card/Activate"));
    ASSERT_EQ(activate.size(), 1);
    const QJsonObject body = PythonReads(activate.front().Request.body);
    EXPECT_EQ(body.value(u"CardId").toString(), u"c2");
    EXPECT_EQ(body.value(u"OwnerId").toString(), ownerId);
    EXPECT_TRUE(m.tbCard->FBN(u"IsActivated")->AsBoolean());
    // The service's own card is checked besides the local table, so a flag set only locally would
    // not pass.
    EXPECT_TRUE(insys.FindCard(QStringLiteral("c2"))->IsActive);
    // Exactly one recalculation follows the activation.
    EXPECT_EQ(sale.Log, QStringList{QStringLiteral("refresh")});
    // Every request carried the session key, which the log never shows.
    for (const auto& c : insys.Calls())
        EXPECT_EQ(c.Request.header("X-SESSION_ID"), "session-1");
    QFile log(m.Logger()->LogFile());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    // Checked first so that the absence of the key below means something: the log does hold the
    // requests and is not just empty.
    EXPECT_TRUE(text.contains("CardService/api/Person/Add"));
    EXPECT_FALSE(text.contains("session-1"));
}

// The search loads person p-own, so the client table has an id and OK must send Edit and not Add.
TEST_F(InSysDlgTest, KnownOwnerIsEditedAndOnlyThePhoneGetsItsSeven)
{
    StoreBill();
    TdmInSystems& m = Make();
    m.PrepareTables();
    m.FindClient(kScan, {});
    sale.Log.clear();
    // The comment repeats the owner's ten digits. Replacing the phone throughout the finished body
    // would also change the comment to 79161234567; only the Phone field may change.
    When<TfrmInSysClient>([&](TfrmInSysClient* d) {
        // The phone's digits elsewhere in the record stay as typed.
        m.tbClient->FBN(u"Comment")->SetAsString(QStringLiteral("второй тел. ") + kOwnerPhone);
        d->btnOk->click();
    });
    EXPECT_TRUE(m.ShowClientDlg());
    EXPECT_TRUE(insys.Calls(QStringLiteral("CardService/api/Person/Add")).isEmpty());
    // Fatal, since front() needs the one recorded call.
    ASSERT_EQ(insys.Calls(QStringLiteral("CardService/api/Person/Edit")).size(), 1);
    const QJsonObject sent = PythonReads(RawBodies(QStringLiteral("CardService/api/Person/Edit")).front());
    EXPECT_EQ(sent.value(u"Id").toString(), u"p-own");
    EXPECT_EQ(sent.value(u"Phone").toString(), QStringLiteral("7") + kOwnerPhone);
    EXPECT_EQ(sent.value(u"Comment").toString(), QStringLiteral("второй тел. ") + kOwnerPhone);
    EXPECT_EQ(sent.value(u"FullName").toString(), u"Анна Ивановна Петрова");
    EXPECT_EQ(sent.value(u"Gender").toInt(), 2);
    EXPECT_EQ(sent.value(u"IdContractor").toString(), u"company-1");
    // Only the start is compared, so what follows the milliseconds is left unchecked.
    EXPECT_TRUE(sent.value(u"Birthday").toString().startsWith(u"1985-04-12T00:00:00.000")) << sent.value(u"Birthday").toString().toStdString();
    // Already activated: no activation, no recalculation.
    EXPECT_TRUE(insys.Calls(QStringLiteral("CardService/api/Card/Activate")).isEmpty());
    EXPECT_TRUE(sale.Log.isEmpty());
}

TEST_F(InSysDlgTest, NameAndSurnameAreRequiredAndTheQuestionnaireStaysOpen)
{
    StoreBill();
    TdmInSystems& m = Make();
    // Each case leaves just one of the two names empty, so the message shows which field was
    // refused.
    const struct {
        const char* name;
        const char* surname;
        const char* message;
    } cases[] = {{"", "Петров", "Поле 'Имя' должно иметь значение"},
                 {"Пётр", "", "Поле 'Фамилия' должно иметь значение"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Clears what the previous case typed, so that its name or surname cannot fill the field
        // that should be empty now.
        m.ResetCard();
        m.PrepareTables();
        m.FindClient(kScanNew, {});
        shown.clear();
        bool stillOpen = false;
        When<TfrmInSysClient>([&](TfrmInSysClient* d) {
            Type(d->edName, QString::fromUtf8(c.name));
            Type(d->edSurname, QString::fromUtf8(c.surname));
            d->btnOk->click();
            // Read between the two clicks: click() runs its handler before returning, so the
            // refusal has already happened here.
            stillOpen = d->isVisible();
            // The refused window is still open, and ShowClientDlg returns only when it is closed.
            d->btnCancel->click();
        });
        EXPECT_FALSE(m.ShowClientDlg());
        EXPECT_TRUE(stillOpen);
        // One message per attempt, and through the data error handler, not the outside-service
        // dialog.
        EXPECT_EQ(shown, QStringList{QString::fromUtf8(c.message)});
    }
    // Covers both cases together: a missing name is found before anything is sent, so no person is
    // added and no card activated.
    EXPECT_TRUE(insys.Calls(QStringLiteral("CardService/api/Person/Add")).isEmpty());
    EXPECT_TRUE(insys.Calls(QStringLiteral("CardService/api/Card/Activate")).isEmpty());
    EXPECT_FALSE(m.tbCard->FBN(u"IsActivated")->AsBoolean());
}

TEST_F(InSysDlgTest, ARefusalOfTheOwnerIsShownAndTheQuestionnaireStaysOpen)
{
    StoreBill();
    TdmInSystems& m = Make();
    m.PrepareTables();
    m.FindClient(kScanNew, {});
    // From this reply the cashier should see the part after "UserMessage:" up to the semicolon,
    // "Телефон уже зарегистрирован"; the ending "trace 12" must not appear.
    insys.Fail(QStringLiteral("CardService/api/Person/Add"),
               {.Code = 7, .Message = QStringLiteral("Error 7. UserMessage:Телефон уже зарегистрирован; trace 12")});
    bool stillOpen = false;
    When<TfrmInSysClient>([&](TfrmInSysClient* d) {
        Type(d->edName, QStringLiteral("Пётр"));
        Type(d->edSurname, QStringLiteral("Петров"));
        Type(d->edPhone, kOwnerPhone);
        d->btnOk->click();
        // Recorded before Cancel, to show that the refusal itself did not close the questionnaire
        // and the typed data can be corrected.
        stillOpen = d->isVisible();
        d->btnCancel->click();
    });
    EXPECT_FALSE(m.ShowClientDlg());
    EXPECT_TRUE(stillOpen);
    // No answer was planted, so the fixture ended the dialog with mrCancel. One entry means the
    // refusal was shown once and not repeated.
    ASSERT_EQ(extErrors.size(), 1);
    EXPECT_TRUE(extErrors.front().contains(u"Телефон уже зарегистрирован")) << extErrors.front().toStdString();
    EXPECT_FALSE(extErrors.front().contains(u"trace 12"));
    EXPECT_EQ(extButtons.front(), u"O");   // shown, no retry
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u'\n').toStdString();   // the abort is silent
    // Activation needs the owner's id, so a refused owner must stop the operation before it.
    EXPECT_TRUE(insys.Calls(QStringLiteral("CardService/api/Card/Activate")).isEmpty());
}

TEST_F(InSysDlgTest, ActivationOffersRetryAndCancelEndsSilently)
{
    StoreBill();
    TdmInSystems& m = Make();
    // Used for both halves. It types no phone, which the questionnaire accepts, and clicks only
    // OK, because the activation that follows decides how the operation ends.
    const auto fill = [&](TfrmInSysClient* d) {
        Type(d->edName, QStringLiteral("Пётр"));
        Type(d->edSurname, QStringLiteral("Петров"));
        d->btnOk->click();
    };

    // The link fails once: Retry sends the activation again, which succeeds.
    m.PrepareTables();
    m.FindClient(kScanNew, {});
    sale.Log.clear();
    // Affects one call only: the first activation gets status 503, the repeated one goes through,
    // which makes the two calls counted below.
    insys.Fail(QStringLiteral("CardService/api/Card/Activate"),
               {.Kind = kel::test::FakeInSysServer::FaultKind::Http, .Status = 503, .Body = "busy"});
    // Planted before the operation starts, because the answering timer would otherwise choose
    // Cancel.
    AnswerExtError(mrRetry);
    When<TfrmInSysClient>(fill);
    EXPECT_TRUE(m.ShowClientDlg());
    // A failed link offers Cancel and Retry, unlike a refusal by the service, which offers only
    // OK.
    EXPECT_EQ(extButtons, QStringList{QStringLiteral("CR")});
    EXPECT_EQ(insys.Calls(QStringLiteral("CardService/api/Card/Activate")).size(), 2);
    EXPECT_TRUE(m.tbCard->FBN(u"IsActivated")->AsBoolean());
    EXPECT_EQ(sale.Log, QStringList{QStringLiteral("refresh")});

    // The connection breaks: Cancel ends the operation silently; the card stays not activated.
    insys.AddCard({.Id = QStringLiteral("c4"), .ScanCode = QStringLiteral("A00000000000004"), .IsActive = false});
    // The second half uses the new card c4, because c2 is activated by now and would cause no
    // activation request.
    m.ResetCard();
    m.PrepareTables();
    m.FindClient(QStringLiteral("A00000000000004"), {});
    sale.Log.clear();
    // The list grows over the whole test, so the first half's entry has to go before the next
    // comparison.
    extButtons.clear();
    insys.Fail(QStringLiteral("CardService/api/Card/Activate"), {.Kind = kel::test::FakeInSysServer::FaultKind::Break});
    AnswerExtError(mrCancel);
    When<TfrmInSysClient>(fill);
    // Cancel leaves ShowClientDlg as EAbort and not as a false result, so a caller must be ready
    // for the exception.
    EXPECT_THROW(m.ShowClientDlg(), EAbort);
    EXPECT_EQ(extButtons, QStringList{QStringLiteral("CR")});
    // The table, the service and the bill agree: nothing is marked activated and no recalculation
    // is asked for.
    EXPECT_FALSE(m.tbCard->FBN(u"IsActivated")->AsBoolean());
    EXPECT_FALSE(insys.FindCard(QStringLiteral("c4"))->IsActive);
    EXPECT_TRUE(sale.Log.isEmpty());
}

// ---- the window

TEST_F(InSysDlgTest, WindowFindsByPhoneAndThenAllowsNoWriteOff)
{
    StoreBill();
    TdmInSystems& m = Make();
    // The steps collect texts and the test compares them after the window is closed, so one
    // comparison covers both the values and their order.
    QStringList seen;
    When<TfrmInSysDlg>([&](TfrmInSysDlg* d) {
        seen << d->windowTitle();
        seen << QStringLiteral("focus phone %1").arg(d->focusWidget() == d->edPhone);
        // Takes a snapshot of which controls can be edited and which actions are enabled, once at
        // the start and once after the search.
        const auto state = [&](const char* when) {
            seen << QStringLiteral("%1: phone %2 scan %3 fio %4 act %5 pay %6 find %7 client %8")
                        .arg(QString::fromLatin1(when))
                        .arg(IsReadOnly(d->edPhone) ? "ro" : "rw")
                        .arg(IsReadOnly(d->edScanCode) ? "ro" : "rw")
                        .arg(IsReadOnly(d->edFIO) ? "ro" : "rw")
                        .arg(IsReadOnly(d->chBONUS_ACT) ? "ro" : "rw")
                        .arg(IsReadOnly(d->edBONUS_PAY) ? "ro" : "rw")
                        .arg(d->actFind->isEnabled() ? "on" : "off")
                        .arg(d->actClient->isEnabled() ? "on" : "off");
        };
        state("start");
        // Nothing typed: the search is refused with its message.
        Key(d->edPhone, Qt::Key_Return);
        // The refused search left the phone field editable, so the number goes into the same
        // window.
        Type(d->edPhone, kOwnerPhone);
        Key(d->edPhone, Qt::Key_Return);
        state("found");
        // A true value is printed as 1, so "activated 1 blue 1" means a ticked box with blue text.
        seen << QStringLiteral("fio %1 activated %2 blue %3")
                    .arg(d->edFIO->text())
                    .arg(d->chIsActivated->isChecked())
                    .arg(d->chIsActivated->palette().color(QPalette::WindowText) == QColor(Qt::blue));
        d->actClose->trigger();
    });
    m.ShowDlg(kDocId);
    // After the search both search fields are locked and Find is off, while the client action
    // turns on. The write-off controls stay read-only although 12 bonuses are available, because
    // the card was found by phone.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("Инсистемс"), QStringLiteral("focus phone 1"),
                                 QStringLiteral("start: phone rw scan rw fio ro act ro pay ro find on client off"),
                                 QStringLiteral("found: phone ro scan ro fio ro act ro pay ro find off client on"),
                                 QStringLiteral("fio Анна Ивановна Петрова activated 1 blue 1")}));
    // A single message, from the first Enter on empty fields; the second search raised none.
    EXPECT_EQ(shown, QStringList{QStringLiteral("Надо указать телефон или штрих-код карты")});
    EXPECT_EQ(sale.Log, QStringList{QStringLiteral("add %1 type 373 kind 4 eds 5 ext 1 all 12 enable 12").arg(kScan)});
    EXPECT_TRUE(m.ClientByPhone());
}

TEST_F(InSysDlgTest, WindowWriteOffAndItsLimit)
{
    // The card is already on the stored bill, unlike in the phone test above.
    StoreBill(kScan);
    TdmInSystems& m = Make();
    // The same row the window works on, so its values are read directly after each step.
    TDataSet& bill = *sale.Bill;
    QStringList seen;
    When<TfrmInSysDlg>([&](TfrmInSysDlg* d) {
        // A scanned code goes into the scan code; Enter there searches.
        d->TakeScannedCode(kScan);
        Key(d->edScanCode, Qt::Key_Return);
        // After the search the check box can be used but the amount is still locked; ticking the
        // box unlocks it.
        seen << QStringLiteral("act %1 pay %2").arg(IsReadOnly(d->chBONUS_ACT) ? "ro" : "rw").arg(IsReadOnly(d->edBONUS_PAY) ? "ro" : "rw");
        d->chBONUS_ACT->click();
        seen << QStringLiteral("BONUS_ACT %1 pay %2").arg(bill.FBN(u"BONUS_ACT")->AsInteger()).arg(IsReadOnly(d->edBONUS_PAY) ? "ro" : "rw");
        // Selecting all first makes the typed digits replace the old value instead of adding to
        // it.
        const auto limit = [&](const QString& typed) {
            d->edBONUS_PAY->selectAll();
            Type(d->edBONUS_PAY, typed);
            Key(d->edBONUS_PAY, Qt::Key_Return);
            seen << QStringLiteral("%1 -> limit %2 pay %3 refreshes %4 state %5")
                        .arg(typed, bill.FBN(u"BONUS_LIMIT")->IsNull() ? QStringLiteral("null") : bill.FBN(u"BONUS_LIMIT")->AsString())
                        .arg(bill.FBN(u"BONUS_PAY")->AsInteger())
                        .arg(sale.Log.count(QStringLiteral("refresh")))
                        .arg(int(bill.State()));
        };
        // One refresh has been logged before this entry; setting 15 brings the count to 2, and
        // typing 15 again leaves it there.
        limit(QStringLiteral("15"));
        limit(QStringLiteral("15"));   // the same value again: nothing
        limit(QStringLiteral("0"));    // 0 clears the limit
        // The limit is already null, which the window treats as equal to 0, so the count stays at
        // 3.
        limit(QStringLiteral("0"));
        // Closing writes a limit typed without Enter first.
        d->edBONUS_PAY->selectAll();
        Type(d->edBONUS_PAY, QStringLiteral("20"));
        d->actClose->trigger();
    });
    m.ShowDlg(kDocId);
    EXPECT_EQ(bill.FBN(u"BONUS_LIMIT")->AsInteger(), 20);
    // Traced: 1 before the first limit, 15 makes 2, 0 makes 3, and the 20 written on closing makes
    // 4; the two repeated values add nothing.
    EXPECT_EQ(sale.Log.count(QStringLiteral("refresh")), 4);
    EXPECT_EQ(seen, (QStringList{QStringLiteral("act rw pay ro"), QStringLiteral("BONUS_ACT 1 pay rw"),
                                 QStringLiteral("15 -> limit 15 pay 0 refreshes 2 state 1"),
                                 QStringLiteral("15 -> limit 15 pay 0 refreshes 2 state 1"),
                                 QStringLiteral("0 -> limit null pay 0 refreshes 3 state 1"),
                                 QStringLiteral("0 -> limit null pay 0 refreshes 3 state 1")}));
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u'\n').toStdString();
    // Found by scan code, which is why the write-off controls could be unlocked here.
    EXPECT_FALSE(m.ClientByPhone());
}

TEST_F(InSysDlgTest, WindowOpensOnTheWriteOffOrTheQuestionnaire)
{
    // A card the bill holds stays; with write-off allowed the focus goes to the check box.
    StoreBill(kScan);
    TdmInSystems& m = Make();
    // The card is found before the window opens, so ShowDlg starts with a card in place and the
    // focus depends on that card's state.
    m.PrepareTables();
    m.FindClient(kScan, {});
    QString focus;
    When<TfrmInSysDlg>([&](TfrmInSysDlg* d) {
        // With no focused widget the name is empty, and the comparison fails instead of the test
        // crashing.
        focus = d->focusWidget() ? d->focusWidget()->objectName() : QString();
        d->actClose->trigger();
    });
    m.ShowDlg(kDocId);
    EXPECT_EQ(focus, u"chBONUS_ACT");

    // A card not activated: the questionnaire's button; "Анкета" opens it, Cancel sends nothing.
    exec(QStringLiteral("update or insert into BILL_CARDS (DOC_ID, CARD_NUM, CARDTYPE, CARDKIND) values (?, ?, 373, 4) "
                        "matching (DOC_ID, CARD_NUM)"),
         {(long long)kDocId, kScanNew});
    // The module still holds the first card; it is cleared before the second one is searched for.
    m.ResetCard();
    m.PrepareTables();
    m.FindClient(kScanNew, {});
    bool questionnaire = false;
    When<TfrmInSysDlg>([&](TfrmInSysDlg* d) {
        focus = d->focusWidget() ? d->focusWidget()->objectName() : QString();
        // Registered before the client action is triggered, because that call returns only when
        // the questionnaire is closed; these steps run inside it, nested in the outer window's
        // steps.
        When<TfrmInSysClient>([&](TfrmInSysClient* c) {
            questionnaire = true;
            c->btnCancel->click();
        });
        d->actClient->trigger();
        // Reached after the questionnaire has closed, so the two windows end in the reverse order
        // of opening.
        d->actClose->trigger();
    });
    m.ShowDlg(kDocId);
    EXPECT_EQ(focus, u"btnClient");
    // Needed because When gives up silently: without this flag a questionnaire that did not open
    // would go unnoticed.
    EXPECT_TRUE(questionnaire);
    EXPECT_TRUE(insys.Calls(QStringLiteral("CardService/api/Person/Add")).isEmpty());
    EXPECT_TRUE(insys.Calls(QStringLiteral("CardService/api/Card/Activate")).isEmpty());
}

} // namespace kel::pos::test
