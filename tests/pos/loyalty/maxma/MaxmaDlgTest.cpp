// The MAXMA window and the client card, offscreen, over the module and the fake service.
#include "MaxmaClientFixture.h"

#include "foundation/scanner/DmScanner.h"
#include "loyalty/maxma/CloudLoyaltyClient.h"
#include "loyalty/maxma/CloudLoyaltyDlg.h"
#include "loyalty/rest/PhoneEdit.h"
#include "scanbus/ScanKeyMessage.h"
#include "uiframework/dbctrls/DBEditsEh.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QTest>
#include <QToolButton>

namespace kel::pos::test {
namespace {

// Fixture for the window tests: two known clients, a keyboard scanner and a ready module. A test
// prepares the bill with StoreBill, FindClient or BillRow and hands its steps to Run, which opens
// the window through the module. What the steps cause is then read from the recorded lists (shown,
// asked, sale.Log) and from sale.Bill.
class MaxmaDlgTest : public MaxmaClientFixture {
protected:
    void SetUp() override
    {
        MaxmaClientFixture::SetUp();
        // The full name is left empty so that the window has to build one from surname, name and
        // patronymic. The points show up later as 350 in all (300 + 50 pending) with 300 enabled.
        cloud.AddClient({.Card = QStringLiteral("33000001"), .Phone = QStringLiteral("+79161234567"),
                         .FullName = QStringLiteral(""), .Name = QStringLiteral("Пётр"),
                         .Surname = QStringLiteral("Петров"), .PatronymicName = QStringLiteral("Петрович"),
                         .Bonuses = 300, .PendingBonuses = 50});
        // No points and no name are given; the locked spending box test relies on this client
        // having nothing to spend.
        cloud.AddClient({.Card = QStringLiteral("33000002"), .Phone = QStringLiteral("+79990000002")});
        scanner = std::make_unique<TdmScanner>();
        // Keyboard mode matches how the tests feed the scanner: as a list of key messages passed
        // to TakeKeyMessages.
        scanner->SetMode(smKeyboard);
        Make();
    }
    void TearDown() override
    {
        // The scanner goes before the base fixture is torn down, the reverse of the order in
        // SetUp.
        scanner.reset();
        MaxmaClientFixture::TearDown();
    }

    // The bill row the window shows, as the sale window holds it.
    void BillRow(int before, int enable, int add, int pay, int act, QVariant limit)
    {
        TMemTable& b = *sale.Bill;
        b.Edit();
        b.FBN(u"BONUS_BEFORE")->SetAsInteger(before);
        b.FBN(u"BONUS_ENABLE")->SetAsInteger(enable);
        b.FBN(u"BONUS_ADD")->SetAsInteger(add);
        b.FBN(u"BONUS_PAY")->SetAsInteger(pay);
        b.FBN(u"BONUS_ACT")->SetAsInteger(act);
        // The limit is passed as a QVariant, unlike the integer fields, because a null value means
        // that no limit is set.
        b.FBN(u"BONUS_LIMIT")->SetValue(limit);
        // Post ends the edit, so the tests can check for dsBrowse later and know that an open edit
        // would come from the window.
        b.Post();
    }

    // Opens the window for the bill and runs steps on it; the window is closed afterwards if
    // the steps left it open.
    void Run(std::function<void(TfrmCloudLoyalty*)> steps)
    {
        // Without this flag a window that did not open would let every check inside the steps be
        // skipped, and the test would still pass.
        bool ran = false;
        When<TfrmCloudLoyalty>([&ran, steps](TfrmCloudLoyalty* d) {
            ran = true;
            steps(d);
            // The steps may have closed the window themselves, as the Escape test does; otherwise
            // it is closed here so that ShowDlg can return.
            if (d->isVisible())
                d->close();
        });
        // The steps run inside this call. Code after Run therefore sees the state left behind once
        // the window is closed.
        module->ShowDlg(kDocId);
        EXPECT_TRUE(ran);
    }

    // Return in a field is what applies the typed text: it starts the search in the number fields
    // and posts the promo code or the limit.
    static void Enter(QWidget* w) { QTest::keyClick(w, Qt::Key_Return); }

    // Which client actions can be used, in the order Find, New, Edit, Online, Scanner.
    static QString Actions(TfrmCloudLoyalty* d)
    {
        // One digit per action, so a single comparison covers all five: "11001" means Find, New
        // and Scanner are enabled while Edit and Online are not.
        QString out;
        for (QAction* a : {d->actFindClient, d->actNewClient, d->actEditClient, d->actOnline, d->actScanner})
            out += a->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        return out;
    }

    std::unique_ptr<TdmScanner> scanner;
};

// Runs the same checks over a bill without a client and over one whose client was found before the
// window opened. The expected values differ by case; the captions, tooltips and shortcuts must be
// the same in both.
TEST_F(MaxmaDlgTest, WithAClientKnown_NumberFieldsAreLockedAndOnlyEditIsOffered)
{
    struct Case {
        const char* name;
        bool client;
        QString actions;
        bool numbersReadOnly;
        // With no client the focus waits in the phone field. With a client the number fields are
        // locked, so it goes to the spending box instead.
        QString focus;
    } cases[] = {
        {"no client", false, "11001", false, "edPHONE"},
        {"client known", true, "00100", true, "chBONUS_ACT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.client) {
            // Both steps are needed: the card has to be on the bill and the client has to be
            // loaded in the module, since a bill without the card makes the module drop its
            // client.
            StoreBill(QStringLiteral("33000001"));
            ASSERT_TRUE(module->FindClient(QStringLiteral("33000001"), QString()));
        } else {
            StoreBill();
        }
        Run([&](TfrmCloudLoyalty* d) {
            EXPECT_EQ(d->windowTitle(), QStringLiteral("MAXMA"));
            EXPECT_EQ(Actions(d), c.actions);
            EXPECT_EQ(IsReadOnly(d->edCARD_NUM), c.numbersReadOnly);
            EXPECT_EQ(IsReadOnly(d->edPHONE), c.numbersReadOnly);
            EXPECT_TRUE(IsReadOnly(d->edFULL_NAME));
            EXPECT_FALSE(IsReadOnly(d->edPROMO_CODE));
            EXPECT_FALSE(d->lbOffline->isVisible());
            // A failed ASSERT inside the lambda leaves just the lambda, so the remaining checks
            // are skipped but Run still closes the window.
            ASSERT_NE(d->focusWidget(), nullptr);
            EXPECT_EQ(d->focusWidget()->objectName(), c.focus);
            if (c.client) {
                EXPECT_EQ(d->edCARD_NUM->text(), QStringLiteral("33000001"));
                // The client was stored with +79161234567; the field shows the same digits through
                // its mask.
                EXPECT_EQ(d->edPHONE->text(), QStringLiteral("+7(916)123-45-67"));
                // No full name: surname, name and patronymic.
                EXPECT_EQ(d->edFULL_NAME->text(), QStringLiteral("Петров Пётр Петрович"));
            }
            EXPECT_EQ(d->actFindClient->text(), QStringLiteral("Поиск"));
            EXPECT_EQ(d->actFindClient->toolTip(), QStringLiteral("Поиск по телефону или номеру карты"));
            EXPECT_EQ(d->actOnline->toolTip(), QStringLiteral("Попробовать включить Клауд Лоялти"));
            EXPECT_EQ(d->actScanner->shortcut(), QKeySequence(Qt::Key_Insert));
            EXPECT_EQ(d->actClose->shortcut(), QKeySequence(Qt::Key_Escape));
        });
    }
}

// The client is found first and the bill is stored without a card afterwards, so the module and
// the bill disagree when the window opens. The bill wins.
TEST_F(MaxmaDlgTest, ABillWithoutItsMaxmaCardForgetsTheClient)
{
    ASSERT_TRUE(module->FindClient(QStringLiteral("33000001"), QString()));
    StoreBill();   // the bill holds no MAXMA card
    Run([&](TfrmCloudLoyalty* d) {
        EXPECT_EQ(Actions(d), QStringLiteral("11001"));
        EXPECT_TRUE(d->edCARD_NUM->text().isEmpty());
    });
    // Asked of the module after the window has closed: the client is gone there too, not just from
    // the fields.
    EXPECT_FALSE(module->ClientExist());
}

// Follows one phone number through its forms. The typed 9110001122 is shown as +7(911)000-11-22,
// sent to the service as +79110001122 and named in the question as the bare ten digits.
TEST_F(MaxmaDlgTest, EnterInThePhoneSearchesByPhone_NotFoundAsksAndYesOpensANewClientWithThePhone)
{
    StoreBill();
    answers = {QMessageBox::Yes};
    QString cardPhone;
    bool email = false, sms = false;
    // Registered before Run because the client window opens while the steps are still running. The
    // values are copied into locals, as the window is cancelled before they are checked.
    When<TfrmCloudLoyaltyClient>([&](TfrmCloudLoyaltyClient* c) {
        cardPhone = c->edPHONE->text();
        email = c->chEMAIL_SUBSCRIBE->isChecked();
        sms = c->chPHONE_SUBSCRIBE->isChecked();
        c->btnCancel->click();
    });
    // Taken before the window opens, so the bodies compared below are those of the search and not
    // of earlier requests.
    const int mark = Mark();
    Run([&](TfrmCloudLoyalty* d) {
        EXPECT_EQ(d->focusWidget(), d->edPHONE);   // typing starts at once
        QTest::keyClicks(d->edPHONE, QStringLiteral("9110001122"));
        EXPECT_EQ(d->edPHONE->text(), QStringLiteral("+7(911)000-11-22"));
        Enter(d->edPHONE);
        EXPECT_EQ(Actions(d), QStringLiteral("11001"));   // still no client
    });
    EXPECT_EQ(Bodies(QStringLiteral("get-balance"), mark), QStringList{QStringLiteral("{\"phoneNumber\":\"+79110001122\"}")});
    EXPECT_EQ(asked, QStringList{QStringLiteral("Клиент с телефоном 9110001122 не найден. Зарегистрировать нового клиента?")});
    // No is the default button, so a stray Enter on the question does not begin a registration.
    EXPECT_EQ(defaults, QStringList{QStringLiteral("No")});
    EXPECT_EQ(cardPhone, QStringLiteral("+7(911)000-11-22"));
    EXPECT_TRUE(email);
    EXPECT_TRUE(sms);
    // The registration was cancelled, so no card may have reached the bill.
    EXPECT_TRUE(sale.Log.isEmpty());
}

TEST_F(MaxmaDlgTest, Search_ByCardFillsTheFields_NotFoundNoEndsQuietly_EmptyIsRefused)
{
    // The card is on the bill, but FindClient is not called, so the window still starts without a
    // client and with open number fields.
    StoreBill(QStringLiteral("33000001"));
    Run([&](TfrmCloudLoyalty* d) {
        // Nothing typed: refused with the warning.
        d->actFindClient->trigger();
        EXPECT_EQ(shown, QStringList{QStringLiteral("Надо указать Номер карты или Телефон")});
        // An unknown card: the question names the card, No ends quietly.
        d->edCARD_NUM->setFocus();
        QTest::keyClicks(d->edCARD_NUM, QStringLiteral("33009999"));
        Enter(d->edCARD_NUM);
        // No answer was queued for this question, and the unchanged actions below show that it
        // ended as No.
        EXPECT_EQ(asked, QStringList{QStringLiteral("Клиент с номером карты 33009999 не найден. Зарегистрировать нового клиента?")});
        EXPECT_EQ(Actions(d), QStringLiteral("11001"));
        // A known card: found, put on the bill, the fields filled and locked.
        d->edCARD_NUM->selectAll();
        // The unknown number was selected just above, so this typing replaces it instead of being
        // added to it.
        QTest::keyClicks(d->edCARD_NUM, QStringLiteral("33000001"));
        // The button is used here, where the step before used Enter; both have to lead to the same
        // search.
        d->btnFindClient->click();
        EXPECT_EQ(Actions(d), QStringLiteral("00100"));
        EXPECT_EQ(d->edFULL_NAME->text(), QStringLiteral("Петров Пётр Петрович"));
        EXPECT_EQ(d->edPHONE->text(), QStringLiteral("+7(916)123-45-67"));
        EXPECT_TRUE(IsReadOnly(d->edCARD_NUM));
    });
    // One entry for three attempts: the empty and the unknown search leave the bill alone. The sum
    // is 300 + 50 pending = 350, of which 300 can be spent.
    EXPECT_EQ(sale.Log, QStringList{QStringLiteral("add 33000001 type 361 kind 4 eds 3 ext 1 all 350 enable 300")});
    // The one message is the warning about the empty search; declining the question adds no other.
    EXPECT_EQ(shown.size(), 1);
}

TEST_F(MaxmaDlgTest, SpendingBoxAndLimit_PostTheBillAndRecalculate)
{
    StoreBill(QStringLiteral("33000001"));
    ASSERT_TRUE(module->FindClient(QStringLiteral("33000001"), QString()));
    BillRow(350, 300, 12, 0, 0, 300);
    // Drops what the preparation logged, so the entries below come from the window alone.
    sale.Log.clear();
    Run([&](TfrmCloudLoyalty* d) {
        EXPECT_EQ(d->edBONUS_BEFORE->text(), QStringLiteral("350"));
        EXPECT_EQ(d->edBONUS_ENABLE->text(), QStringLiteral("300"));
        EXPECT_FALSE(d->chBONUS_ACT->isChecked());
        EXPECT_FALSE(IsReadOnly(d->chBONUS_ACT));
        EXPECT_TRUE(IsReadOnly(d->edBONUS_LIMIT));   // spending is off
        d->chBONUS_ACT->click();
        // The click reaches the bill at once, without Enter, and leaves no edit open.
        EXPECT_EQ(sale.Bill->FBN(u"BONUS_ACT")->AsInteger(), 1);
        EXPECT_EQ(sale.Bill->State(), dsBrowse);
        EXPECT_TRUE(d->chBONUS_ACT->isChecked());
        EXPECT_FALSE(IsReadOnly(d->edBONUS_LIMIT));
        EXPECT_EQ(sale.Log, QStringList{QStringLiteral("refresh")});

        // The steps build on each other, since each starts from the limit the step before left;
        // the first one starts from the 300 set by BillRow. Changing their order changes the
        // expected refresh counts.
        struct Step {
            QString typed;
            QVariant limit;
            // How many entries the step adds to the sale log; 0 means that the bill was not
            // recalculated.
            int refreshes;
        } steps[] = {
            {"150", 150, 1},
            {"150", 150, 0},    // unchanged: nothing posted
            {"0", QVariant(), 1},   // 0 clears the limit
            {"-5", QVariant(), 0},  // still no limit
            {"", QVariant(), 0},
            {"80", 80, 1},
        };
        for (const Step& s : steps) {
            SCOPED_TRACE(s.typed.toStdString());
            sale.Log.clear();
            d->edBONUS_LIMIT->setFocus();
            d->edBONUS_LIMIT->selectAll();
            // Deletes the selected text first. For the empty step nothing is typed afterwards, so
            // without this the old limit would stay in the field.
            QTest::keyClick(d->edBONUS_LIMIT, Qt::Key_Delete);
            QTest::keyClicks(d->edBONUS_LIMIT, s.typed);
            Enter(d->edBONUS_LIMIT);
            // The raw value is compared, so that a cleared limit has to be null and not the number
            // 0.
            EXPECT_EQ(sale.Bill->FBN(u"BONUS_LIMIT")->Value(), s.limit);
            EXPECT_EQ(sale.Bill->State(), dsBrowse);
            EXPECT_EQ(sale.Log.size(), s.refreshes);
        }
    });
}

// Two separate reasons lock the box: a bill marked as no discount although its client has 300
// points, and an ordinary bill whose client has none.
TEST_F(MaxmaDlgTest, SpendingBoxIsLockedWithoutPointsOrOnANoDiscountBill)
{
    struct Case {
        const char* name;
        QString card;
        bool noDiscount;
    } cases[] = {{"no discount", "33000001", true}, {"no points", "33000002", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the card the previous case stored, so that the second bill does not end up with
        // both.
        exec(QStringLiteral("delete from BILL_CARDS"));
        StoreBill(c.card, c.noDiscount);
        ASSERT_TRUE(module->FindClient(c.card, QString()));
        Run([&](TfrmCloudLoyalty* d) {
            EXPECT_TRUE(IsReadOnly(d->chBONUS_ACT));
            // Mouse, keyboard and a click from code are tried in turn, as each could get past a
            // lock that covers just one of them.
            QTest::mouseClick(d->chBONUS_ACT, Qt::LeftButton);
            QTest::keyClick(d->chBONUS_ACT, Qt::Key_Space);
            d->chBONUS_ACT->click();   // even a click from code changes nothing
            EXPECT_FALSE(d->chBONUS_ACT->isChecked());
        });
        EXPECT_EQ(sale.Bill->FBN(u"BONUS_ACT")->AsInteger(), 0);
    }
}

TEST_F(MaxmaDlgTest, Offline_ShowsTheLabelAndOnlineBringsTheServiceBack)
{
    StoreBill();
    Run([&](TfrmCloudLoyalty* d) {
        // The service is cut off after the window has opened, so it is the search that meets the
        // failure. Answering its dialog with Ignore is what takes the module offline.
        cloud.Refuse();
        AnswerExtError(mrIgnore);
        d->edCARD_NUM->setFocus();
        QTest::keyClicks(d->edCARD_NUM, QStringLiteral("33000001"));
        Enter(d->edCARD_NUM);
        EXPECT_TRUE(module->Offline());
        EXPECT_TRUE(d->lbOffline->isVisible());
        EXPECT_EQ(d->lbOffline->text(), QStringLiteral("Нет связи с сервером MAXMA"));
        EXPECT_TRUE(d->actOnline->isEnabled());
        // Still away: the probe's failure is shown, the label stays.
        d->btnOnline->click();
        // The failed probe is reported as an ordinary message, not through the outside-service
        // dialog that the search raised.
        EXPECT_EQ(shown.size(), 1);
        EXPECT_TRUE(d->lbOffline->isVisible());
        cloud.Reopen();
        d->btnOnline->click();
        EXPECT_FALSE(module->Offline());
        EXPECT_FALSE(d->lbOffline->isVisible());
        // Once the service answers again, the action has nothing left to do and is disabled, as it
        // was at the start.
        EXPECT_FALSE(d->actOnline->isEnabled());
    });
    // A single entry: across the search and both probes the outside-service dialog came up once.
    EXPECT_EQ(extButtons, QStringList{QStringLiteral("CI")});
}

TEST_F(MaxmaDlgTest, Scanner_PutsTheCodeIntoTheCardNumber)
{
    StoreBill();
    Run([&](TfrmCloudLoyalty* d) {
        // Imitates a keyboard scanner: Insert pressed and released as the prefix, then the
        // characters of the code, then a carriage return (13) as its end.
        QList<kel::ScanKeyMessage> msgs{{kel::ScanKeyMessage::Down, kel::VkInsert}, {kel::ScanKeyMessage::Up, kel::VkInsert}};
        for (const QChar ch : QStringLiteral("33000002"))
            msgs.append({kel::ScanKeyMessage::Char, ch.unicode()});
        msgs.append({kel::ScanKeyMessage::Char, 13});
        EXPECT_TRUE(scanner->TakeKeyMessages(d, msgs));
        EXPECT_EQ(d->edCARD_NUM->text(), QStringLiteral("33000002"));
        // The code has to be in the data behind the field as well, as a text set in the edit alone
        // would not show up here.
        EXPECT_EQ(module->tbDlg->FBN(u"CARD_NUM")->AsString(), QStringLiteral("33000002"));
    });
}

TEST_F(MaxmaDlgTest, PromoCode_EnterAppliesIt_ARefusedCodeKeepsTheOldValue)
{
    StoreBill();
    Run([&](TfrmCloudLoyalty* d) {
        d->edPROMO_CODE->setFocus();
        QTest::keyClicks(d->edPROMO_CODE, QStringLiteral("SPRING10"));
        Enter(d->edPROMO_CODE);
        EXPECT_EQ(module->PromoCode(), QStringLiteral("SPRING10"));
        // The order matters: the code is put on the bill first and the recalculation follows, so
        // that it can take the code into account. A promo card brings no points, hence the zeros.
        EXPECT_EQ(sale.Log, (QStringList{QStringLiteral("add SPRING10 type 354 kind 5 eds 0 ext 0 all 0 enable 0"),
                                         QStringLiteral("refresh")}));
        sale.Log.clear();
        d->edPROMO_CODE->selectAll();
        // This is the card number of a known client, so it is refused as not being a promo code.
        QTest::keyClicks(d->edPROMO_CODE, QStringLiteral("33000001"));
        Enter(d->edPROMO_CODE);
        EXPECT_EQ(shown, QStringList{QStringLiteral("Код 33000001 не является промо-кодом")});
        // The refusal restores the field and the data behind it, so the window keeps showing the
        // code that is really on the bill.
        EXPECT_EQ(d->edPROMO_CODE->text(), QStringLiteral("SPRING10"));
        EXPECT_EQ(module->tbDlg->FBN(u"PROMO_CODE")->AsString(), QStringLiteral("SPRING10"));
        EXPECT_TRUE(sale.Log.isEmpty());
    });
}

TEST_F(MaxmaDlgTest, Escape_AppliesPendingInputAndCloses_AFailureKeepsTheWindowOpen)
{
    StoreBill(QStringLiteral("33000001"));
    ASSERT_TRUE(module->FindClient(QStringLiteral("33000001"), QString()));
    // Spending is switched on here because the limit field is read-only without it, and the test
    // has to type into it.
    BillRow(350, 300, 0, 0, 1, 300);
    sale.Log.clear();
    Run([&](TfrmCloudLoyalty* d) {
        // A promo code the bill refuses: Escape shows the error and the window stays.
        d->edPROMO_CODE->setFocus();
        QTest::keyClicks(d->edPROMO_CODE, QStringLiteral("33000002"));
        // Enter is not pressed, so the code is still pending; closing tries to apply it, and the
        // refusal stops the closing.
        d->actClose->trigger();
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(shown, QStringList{QStringLiteral("Код 33000002 не является промо-кодом")});
        // A pending limit is applied on the way out.
        d->edPROMO_CODE->DataLink().Reset();
        d->edBONUS_LIMIT->setFocus();
        d->edBONUS_LIMIT->selectAll();
        // Again without Enter: the 120 is still unposted text when Escape is pressed.
        QTest::keyClicks(d->edBONUS_LIMIT, QStringLiteral("120"));
        QApplication::setActiveWindow(d);   // the window's shortcuts need it active
        QTest::keyClick(d, Qt::Key_Escape);
        EXPECT_FALSE(d->isVisible());
        // The result is mrCancel although the limit was applied; closing this window does not undo
        // input.
        EXPECT_EQ(d->ModalResult(), mrCancel);
    });
    EXPECT_EQ(sale.Bill->FBN(u"BONUS_LIMIT")->AsInteger(), 120);
    // One recalculation, for the limit. The refused code left nothing in the log.
    EXPECT_EQ(sale.Log, QStringList{QStringLiteral("refresh")});
}

TEST_F(MaxmaDlgTest, EditFromTheWindow_CardTakesAScanAndTheWindowShowsTheChangedClient)
{
    StoreBill(QStringLiteral("33000001"));
    ASSERT_TRUE(module->FindClient(QStringLiteral("33000001"), QString()));
    sale.Log.clear();
    QString title, scanned;
    // Runs while the first window is waiting in the click on btnEditClient, so it has to be
    // registered before Run.
    When<TfrmCloudLoyaltyClient>([&](TfrmCloudLoyaltyClient* c) {
        title = c->windowTitle();
        EXPECT_EQ(c->actScanner->shortcut(), QKeySequence(Qt::Key_Insert));
        QList<kel::ScanKeyMessage> msgs{{kel::ScanKeyMessage::Down, kel::VkInsert}, {kel::ScanKeyMessage::Up, kel::VkInsert}};
        for (const QChar ch : QStringLiteral("33000009"))
            msgs.append({kel::ScanKeyMessage::Char, ch.unicode()});
        msgs.append({kel::ScanKeyMessage::Char, 13});
        // The scan is handed to the client window, so the number must land in its card field and
        // not in the window underneath.
        EXPECT_TRUE(scanner->TakeKeyMessages(c, msgs));
        scanned = c->edCARD_NUM->text();
        // Changes the surname through the data set; the other name parts stay, which gives "Иванов
        // Пётр Петрович" in the first window.
        c->DS()->FBN(u"LAST_NAME")->SetAsString(QStringLiteral("Иванов"));
        c->btnOk->click();
    });
    Run([&](TfrmCloudLoyalty* d) {
        d->btnEditClient->click();
        EXPECT_EQ(d->edCARD_NUM->text(), QStringLiteral("33000009"));
        EXPECT_EQ(d->edFULL_NAME->text(), QStringLiteral("Иванов Пётр Петрович"));
        EXPECT_EQ(Actions(d), QStringLiteral("00100"));
    });
    EXPECT_EQ(title, QStringLiteral("MAXMA: Редактирование клиента"));
    EXPECT_EQ(scanned, QStringLiteral("33000009"));
    // A changed card number is a replacement on the bill: the old card is deleted before the new
    // one is added, with the same points as before.
    EXPECT_EQ(sale.Log, (QStringList{QStringLiteral("delete 33000001"),
                                     QStringLiteral("add 33000009 type 361 kind 4 eds 3 ext 1 all 350 enable 300")}));
}

TEST_F(MaxmaDlgTest, PromoCode_ThatTheServiceRejectsIsShownAndTheFieldShowsTheBillsCode)
{
    StoreBill(QStringLiteral("33000001"));
    ASSERT_TRUE(module->FindClient(QStringLiteral("33000001"), QString()));
    LiveBill();
    sale.Log.clear();
    // The service's rejection comes up as an outside-service dialog, which needs an answer waiting
    // or the test would have none to give.
    AnswerExtError(mrOk);
    Run([&](TfrmCloudLoyalty* d) {
        d->edPROMO_CODE->setFocus();
        QTest::keyClicks(d->edPROMO_CODE, QStringLiteral("PROMO9"));
        Enter(d->edPROMO_CODE);
        // The bill had no promo code before, so falling back to the bill's code leaves the field
        // empty.
        EXPECT_EQ(d->edPROMO_CODE->text(), QString());
        EXPECT_TRUE(d->isVisible());
    });
    EXPECT_EQ(extButtons, QStringList{QStringLiteral("O")});
    EXPECT_TRUE(shown.isEmpty());   // shown once, by the module
    EXPECT_EQ(module->PromoCode(), QString());
    // The last entry takes the rejected code off the bill again.
    EXPECT_EQ(sale.Log.last(), QStringLiteral("delete PROMO9"));
}

TEST_F(MaxmaDlgTest, TheWindowsShowTheirCaptions)
{
    StoreBill();
    QStringList window, card;
    When<TfrmCloudLoyaltyClient>([&](TfrmCloudLoyaltyClient* c) {
        // The texts are collected while the window is open, before Cancel closes it.
        card = VisibleTexts(c);
        c->btnCancel->click();
    });
    Run([&](TfrmCloudLoyalty* d) {
        window = VisibleTexts(d);
        d->btnNewClient->click();
    });
    // Checks that each caption is present, so further texts in the window do not fail the test; a
    // missing caption is printed with the failure.
    for (const char* text : {"MAXMA", "Нет связи с сервером MAXMA", "Номер карты", "Телефон моб", "ФИО", "Промо-код", "Бонусы",
                             "Всего бонусов", "Доступно бонусов", "Начислить", "Списать", "Списывать?",
                             "Списывать не более", "Не указано", "Поиск", "Новый клиент", "Редактировать", "Онлайн"})
        EXPECT_TRUE(window.contains(QString::fromUtf8(text))) << text;
    for (const char* text : {"MAXMA: Регистрация нового клиента", "Номер карты", "Телефон моб", "Фамилия", "Имя", "Отчество",
                             "День рождения", "Пол", "Электронная почта", "Рассылка по почте", "SMS рассылка", "Ok", "Отмена"})
        EXPECT_TRUE(card.contains(QString::fromUtf8(text))) << text;
}

} // namespace
} // namespace kel::pos::test
