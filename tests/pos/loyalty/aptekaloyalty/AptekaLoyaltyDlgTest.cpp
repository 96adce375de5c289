// The AptekaLoyalty window and the client card, offscreen, over the module, the simulated client
// and a sale window that posts the bill row into the database and lets the module calculate it.
#include "AptekaFixture.h"

#include "foundation/scanner/DmScanner.h"
#include "loyalty/aptekaloyalty/AptekaLoyaltyClient.h"
#include "loyalty/aptekaloyalty/AptekaLoyaltyDlg.h"
#include "loyalty/rest/PhoneEdit.h"
#include "uiframework/dbctrls/DBComboBoxEh.h"
#include "uiframework/dbctrls/DBEditsEh.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QTest>
#include <QToolButton>

namespace kel::pos::test {
namespace {

// Plays the sale window's part around the module: the handlers set in SetUp carry cards and points
// between the BILLS row and sale.Bill. Run drives the window in tests where no client card opens;
// AfterCard does so where one comes up first.
class AptekaLoyaltyDlgTest : public AptekaFixture {
protected:
    void SetUp() override
    {
        AptekaFixture::SetUp();
        // A second client, to be found by phone. The search test expects this card on the bill as
        // 12345, without the letters, and its balance as "all 500 enable 500".
        st.AddCard({.Card = QStringLiteral("zs12345"), .Phone = QStringLiteral("79035550011"),
                    .FirstName = QStringLiteral("Олег"), .Birthday = QDate(1990, 1, 2), .Balance = QStringLiteral("500")});
        scanner = std::make_unique<TdmScanner>();
        scanner->SetMode(smKeyboard);
        Make();
        // The sale window: a card goes into BILL_CARDS; a refresh posts the row's BONUS_ACT,
        // lets the module calculate and reads the points back.
        sale.OnAdd = [this](const TCardInfo& c) { PutCard(kDoc, c.CardNum); };
        // The order matters: the calculation works on the database, so the tick must be in BILLS
        // before CalcDiscount and the points are read back after it.
        sale.OnRefresh = [this] {
            exec(QStringLiteral("update BILLS set BONUS_ACT = ? where DOC_ID = ?"),
                 {sale.Bill->FBN(u"BONUS_ACT")->AsInteger(), (long long)kDoc});
            module->CalcDiscount(kDoc);
            const QStringList r = Rows(QStringLiteral("select BONUS_BEFORE, BONUS_ADD, BONUS_PAY from BILLS where DOC_ID = ?"),
                                       {(long long)kDoc});
            TMemTable& b = *sale.Bill;
            b.Edit();
            // The row comes as text parted by bars: "1000|12|0" gives 1000, 12 and 0. With no row
            // each part is empty and counts as 0.
            b.FBN(u"BONUS_BEFORE")->SetAsInteger(r.value(0).section(u'|', 0, 0).toInt());
            b.FBN(u"BONUS_ADD")->SetAsInteger(r.value(0).section(u'|', 1, 1).toInt());
            b.FBN(u"BONUS_PAY")->SetAsInteger(r.value(0).section(u'|', 2, 2).toInt());
            b.Post();
        };
    }
    void TearDown() override
    {
        // Left to the unique_ptr, the scanner would outlive the base TearDown, since members are
        // destroyed with the fixture object.
        scanner.reset();
        AptekaFixture::TearDown();
    }

    // Opens the window for the bill and runs steps on it; closed afterwards when still open.
    void Run(std::function<void(TfrmAptekaLoyalty*)> steps)
    {
        // The steps run while ShowDlg is still busy with the window. Should the window never
        // appear, ran stays false and the test fails instead of passing with its expectations
        // unvisited.
        bool ran = false;
        When<TfrmAptekaLoyalty>([&ran, steps](TfrmAptekaLoyalty* d) {
            ran = true;
            QApplication::setActiveWindow(d);
            steps(d);
            // A step may have closed the window itself, as the Esc check does.
            if (d->isVisible())
                d->close();
        });
        module->ShowDlg(kDoc);
        EXPECT_TRUE(ran);
    }
    // Steps on the window once a client card it opened while showing has closed; then closed.
    void AfterCard(std::function<void(TfrmAptekaLoyalty*)> steps, int attempts = 500)
    {
        // Looks every 10 ms, about five seconds with 500 attempts. The pollers object is the
        // timer's context, so a pending look is dropped once that object is destroyed.
        QTimer::singleShot(10, pollers.get(), [this, steps = std::move(steps), attempts]() mutable {
            TfrmAptekaLoyalty* dlg = nullptr;
            bool card = false;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                // A card counts as long as its widget exists, even hidden, while the window must
                // be visible: the steps wait until the card is really gone.
                card = card || dynamic_cast<TfrmAptekaLoyaltyClient*>(w) != nullptr;
                if (auto* d = dynamic_cast<TfrmAptekaLoyalty*>(w); d && d->isVisible())
                    dlg = d;
            }
            if (dlg && !card) {
                steps(dlg);
                dlg->close();
            } else if (attempts > 0) {
                // Each look is a new single shot, which lets the event loop close the card in
                // between. The steps are moved on, hence the mutable lambda.
                AfterCard(std::move(steps), attempts - 1);
            }
        });
    }
    static void Enter(QWidget* w) { QTest::keyClick(w, Qt::Key_Return); }
    // Find, Check, Client: which can be used.
    static QString Actions(TfrmAptekaLoyalty* d)
    {
        // One digit for each action in this order: "001" means that just Client is enabled.
        QString out;
        for (QAction* a : {d->actFindClient, d->actCheckPhone, d->actEditClient})
            out += a->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        return out;
    }

    std::unique_ptr<TdmScanner> scanner;
};

TEST_F(AptekaLoyaltyDlgTest, AScannedCard_PhoneLockedSearchAndCheckOffClientOn)
{
    StoreBill(kDoc, kAptCard);
    Validate();
    // No refresh happens in this test, so the points are put into the row by hand.
    sale.Bill->Edit();
    sale.Bill->FBN(u"BONUS_BEFORE")->SetAsInteger(1000);
    sale.Bill->FBN(u"BONUS_ADD")->SetAsInteger(12);
    sale.Bill->Post();
    Run([](TfrmAptekaLoyalty* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Аптека Лоялти"));
        EXPECT_EQ(d->gbBonus->title(), QStringLiteral("Бонусы"));
        EXPECT_EQ(d->edBONUS_BEFORE->text(), QStringLiteral("1000"));
        EXPECT_EQ(d->edBONUS_ADD->text(), QStringLiteral("12"));
        EXPECT_EQ(d->chBONUS_ACT->text(), QStringLiteral("Списывать?"));
        EXPECT_EQ(d->edMobile->text(), QStringLiteral("+7(916)123-45-67"));
        EXPECT_EQ(d->edCardNumber->text(), kAptCard);
        EXPECT_EQ(d->edFIO->text(), QStringLiteral("Петрова Анна Сергеевна"));
        EXPECT_EQ(d->mmPersonalMessage->toPlainText(), QStringLiteral("С днём рождения!"));
        EXPECT_EQ(d->mmCashierMessage->toPlainText(), QStringLiteral("Предложите витамины"));
        EXPECT_TRUE(IsReadOnly(d->edMobile));
        EXPECT_TRUE(IsReadOnly(d->edCardNumber));
        EXPECT_TRUE(IsReadOnly(d->edFIO));
        EXPECT_TRUE(IsReadOnly(d->mmPersonalMessage));
        EXPECT_TRUE(IsReadOnly(d->edBONUS_PAY));   // not paying with points
        EXPECT_FALSE(IsReadOnly(d->chBONUS_ACT));
        EXPECT_EQ(Actions(d), QStringLiteral("001"));
        EXPECT_EQ(d->btnFindClient->text(), QStringLiteral("Поиск"));
        EXPECT_EQ(d->actFindClient->toolTip(), QStringLiteral("Поиск по телефону"));
        EXPECT_EQ(d->actCheckPhone->toolTip(), QStringLiteral("Проверка телефона"));
        EXPECT_EQ(d->btnEditClient->text(), QStringLiteral("Клиент"));
        EXPECT_EQ(d->actEditClient->toolTip(), QStringLiteral("Ввод информации о клиенте"));
        EXPECT_FALSE(d->lbIncorrectClient->isVisible());
        // The phone is read-only here, so the focus starts on the tick box; without a client it
        // starts on the phone.
        EXPECT_EQ(d->focusWidget(), d->chBONUS_ACT);
        // Esc closes it.
        QTest::keyClick(d, Qt::Key_Escape);
        EXPECT_FALSE(d->isVisible());
        EXPECT_EQ(d->ModalResult(), mrCancel);
    });
    EXPECT_TRUE(extErrors.isEmpty());
}

TEST_F(AptekaLoyaltyDlgTest, FoundByPhone_CheckBeforeClient_TickingAsksForTheSmsCancelLeavesTheBill)
{
    StoreBill(kDoc, {});
    Run([this](TfrmAptekaLoyalty* d) {
        EXPECT_EQ(d->edMobile->placeholderText(), QStringLiteral("Не указано"));
        EXPECT_EQ(d->focusWidget(), d->edMobile);
        EXPECT_FALSE(IsReadOnly(d->edMobile));
        EXPECT_EQ(Actions(d), QStringLiteral("100"));
        // Ten digits without the leading 7; they find the client stored as 79035550011.
        QTest::keyClicks(d->edMobile, QStringLiteral("9035550011"));
        Enter(d->edMobile);
        EXPECT_EQ(sale.Log.value(0), QStringLiteral("add 12345 type 366 kind 4 eds 6 ext 1 all 500 enable 500"));
        EXPECT_EQ(d->edCardNumber->text(), QStringLiteral("12345"));
        EXPECT_TRUE(IsReadOnly(d->edMobile));
        EXPECT_EQ(Actions(d), QStringLiteral("010"));   // the phone first

        // Ticking asks for the code; cancelled, the box and the bill stay as they were.
        sale.Log.clear();
        // The answer is set up before the click, because the click itself brings up the code
        // prompt. An empty answer stands for cancelling.
        AnswerSms({});
        d->chBONUS_ACT->click();
        EXPECT_FALSE(d->chBONUS_ACT->isChecked());
        EXPECT_EQ(sale.Bill->FBN(u"BONUS_ACT")->AsInteger(), 0);
        EXPECT_TRUE(sale.Log.isEmpty());
        EXPECT_EQ(Actions(d), QStringLiteral("010"));
        // With the code the phone is confirmed, the bill pays with points and is calculated.
        AnswerSms(QStringLiteral("4321"));
        d->chBONUS_ACT->click();
        EXPECT_TRUE(d->chBONUS_ACT->isChecked());
        EXPECT_EQ(sale.Bill->FBN(u"BONUS_ACT")->AsInteger(), 1);
        // Exactly one refresh: the tick is posted and the bill calculated once.
        EXPECT_EQ(sale.Log, QStringList{QStringLiteral("refresh")});
        EXPECT_EQ(Actions(d), QStringLiteral("001"));
        EXPECT_FALSE(IsReadOnly(d->edBONUS_PAY));
        EXPECT_EQ(d->edBONUS_PAY->text(), QStringLiteral("225"));
        // Unticked: no code asked again.
        d->chBONUS_ACT->click();
        EXPECT_FALSE(d->chBONUS_ACT->isChecked());
        EXPECT_EQ(sale.Bill->FBN(u"BONUS_ACT")->AsInteger(), 0);
    });
    // Two ticks asked for a code, the cancelled and the answered one, but one code was sent.
    // Unticking adds neither a request nor a second cheque with points.
    EXPECT_EQ(CallsOf(QStringLiteral("RequestSMSValidationCode")).size(), 2);
    EXPECT_EQ(CallsOf(QStringLiteral("SetSMSValidationCode")).size(), 1);
    EXPECT_EQ(CallsOf(QStringLiteral("MakeChequeWithBonusDiscount")).size(), 1);
}

TEST_F(AptekaLoyaltyDlgTest, TypedPointsAreTheLimit_ZeroRemovesIt_TheSameValueDoesNotRefresh)
{
    StoreBill(kDoc, kAptCard, {{1, 3660000001, 2, "100.00"}, {2, 3660000002, 1, "50.00"}}, 40, 0, 1);
    Validate();
    sale.Bill->Edit();
    // OnRefresh copies this value into BILLS; left at 0, the first refresh would switch paying
    // with points off.
    sale.Bill->FBN(u"BONUS_ACT")->SetAsInteger(1);
    sale.Bill->Post();
    // Calculated beforehand, so the window opens with 225 points on a bill of 2 x 100.00 + 50.00 =
    // 250.00.
    module->CalcDiscount(kDoc);
    Run([this](TfrmAptekaLoyalty* d) {
        EXPECT_TRUE(d->chBONUS_ACT->isChecked());
        EXPECT_FALSE(IsReadOnly(d->edBONUS_PAY));
        EXPECT_EQ(d->edBONUS_PAY->text(), QStringLiteral("225"));
        // The rows depend on their order, each starting from the limit the one before left. After
        // 100, "0" clears the limit and the payment returns to 225; "-3" then finds no limit to
        // remove, so nothing is refreshed. A null QVariant means no limit.
        const struct {
            const char* typed;
            QVariant limit;
            int refreshes;
            const char* pay;
        } steps[] = {
            {"100", 100, 1, "100"},
            {"100", 100, 0, "100"},          // the same limit: nothing refreshed
            {"0", QVariant(), 1, "225"},     // 0 removes the limit
            {"-3", QVariant(), 0, "225"},
            {"150", 150, 1, "150"},
        };
        for (const auto& s : steps) {
            SCOPED_TRACE(s.typed);
            // Emptied for each row, so the size below counts this row's refreshes alone.
            sale.Log.clear();
            d->edBONUS_PAY->setFocus();
            // The old number has to go first, or the typed digits would be added to it.
            d->edBONUS_PAY->selectAll();
            QTest::keyClick(d->edBONUS_PAY, Qt::Key_Delete);
            QTest::keyClicks(d->edBONUS_PAY, QString::fromLatin1(s.typed));
            Enter(d->edBONUS_PAY);
            EXPECT_EQ(module->tbCard->FBN(u"BONUS_LIMIT")->Value(), s.limit);
            EXPECT_EQ(sale.Log.size(), s.refreshes);
            EXPECT_EQ(d->edBONUS_PAY->text(), QString::fromLatin1(s.pay));
            EXPECT_EQ(module->tbCard->FBN(u"BONUS_PAY")->AsString(), QString::fromLatin1(s.pay));
            EXPECT_TRUE(d->isVisible());   // Enter is swallowed
        }
    });
    // The last typed limit, 150, goes to the service beside the unchanged 225.
    EXPECT_EQ(CallsOf(QStringLiteral("MakeChequeWithBonusDiscount")).last(),
              QStringLiteral("MakeChequeWithBonusDiscount(27700001, 3660000101, 225, 225, 150, soft)"));
}

TEST_F(AptekaLoyaltyDlgTest, IncompleteClient_RedLabelAndTheClientCardOpensAtOnce_AScanFillsTheEmployeeCard)
{
    // Blanked in the simulated service before Validate reads the client, which makes the client
    // incomplete.
    Sim().Cards[0].FirstName.clear();
    StoreBill(kDoc, kAptCard);
    // The card opens by itself: the caption, the fields (the service gives no gender), a scan,
    // then an age that is refused (the card stays open), then a good one.
    QStringList seen;
    bool stayedOpen = false;
    // Registered before ShowDlg, which does not return until the windows are closed. What the card
    // shows is gathered in seen and compared afterwards.
    When<TfrmAptekaLoyaltyClient>([&, this](TfrmAptekaLoyaltyClient* c) {
        QApplication::setActiveWindow(c);
        seen << c->windowTitle() << c->edFirstName->placeholderText() << c->edLastName->text()
             << c->cbGender->currentText();
        EXPECT_TRUE(IsReadOnly(c->edCardNumber));
        EXPECT_EQ(c->actScanner->shortcut(), QKeySequence(Qt::Key_Insert));
        // The scan must land in the employee's card and leave the client's card number alone; both
        // are recorded.
        c->TakeScannedCode(QStringLiteral("E-2024"));
        seen << c->edUserCard->text() << c->edCardNumber->text();
        c->DS()->FBN(u"FirstName")->SetAsString(QStringLiteral("Анна"));
        c->DS()->FBN(u"Gender")->SetAsInteger(2);
        seen << c->cbGender->currentText();
        c->dtBirthday->setFocus();
        // Born on 1 January eleven years back, the client is 11 on whatever day the test runs.
        c->dtBirthday->setDate(QDate(kel::Now().date().year() - 11, 1, 1));
        c->btnOk->click();
        // Noted right after the refused click, because the next one closes the card.
        stayedOpen = c->isVisible();
        c->dtBirthday->setDate(QDate(1980, 5, 17));
        c->btnOk->click();
        // If the good date is refused too, the test reports the messages shown and cancels the
        // card, so that ShowDlg can still return.
        if (c->isVisible()) {
            ADD_FAILURE() << "the card stayed open: " << shown.join(" / ").toStdString();
            c->btnCancel->click();
        }
        // The window goes on once the card is closed.
        AfterCard([](TfrmAptekaLoyalty* d) {
            EXPECT_FALSE(d->lbIncorrectClient->isVisible());   // completed in the card
            EXPECT_EQ(d->edFIO->text(), QStringLiteral("Петрова Анна Сергеевна"));
            EXPECT_EQ(Actions(d), QStringLiteral("001"));
        });
    });
    Validate();
    module->ShowDlg(kDoc);
    // In order: caption, first name hint, last name, the empty gender, employee card, client card,
    // and the gender after 2 was set.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("Аптека Лоялти: Карточка клиента"), QStringLiteral("Обязательно"),
                                 QStringLiteral("Петрова"), QString(), QStringLiteral("E-2024"), kAptCard,
                                 QStringLiteral("Ж")}));
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(shown, QStringList{QStringLiteral("Неверное значение для поля 'День рождения'")});
    // A single call: the refused birthday never reached the service.
    EXPECT_EQ(CallsOf(QStringLiteral("ChangeData")),
              QStringList{QStringLiteral("ChangeData(27700001, Иванова А.А., E-2024, 0, 0, 79161234567, Анна, 1980-05-17, 2)")});
    EXPECT_EQ(Sim().Cards[0].FirstName, QStringLiteral("Анна"));

    // Incomplete again, the card cancelled: the red label shows.
    module->tbCard->Edit();
    // Cleared in the module's own table, as the service now holds the name. No Validate follows
    // that would read it back.
    module->tbCard->FBN(u"FirstName")->Clear();
    module->tbCard->Post();
    When<TfrmAptekaLoyaltyClient>([this](TfrmAptekaLoyaltyClient* c) {
        c->btnCancel->click();
        // Queued after the cancel; it also closes the window, which lets ShowDlg return.
        AfterCard([](TfrmAptekaLoyalty* d) { EXPECT_TRUE(d->lbIncorrectClient->isVisible()); });
    });
    module->ShowDlg(kDoc);
}

TEST_F(AptekaLoyaltyDlgTest, ABillWithoutTheCardForgetsTheClient)
{
    StoreBill(kDoc, {});
    // The module now knows a client while the bill has no card row. The window must go by the
    // bill: empty card number, phone open for typing, Find alone enabled.
    Validate();   // read, but never put on this bill
    Run([](TfrmAptekaLoyalty* d) {
        EXPECT_TRUE(d->edCardNumber->text().isEmpty());
        EXPECT_EQ(Actions(d), QStringLiteral("100"));
        EXPECT_FALSE(IsReadOnly(d->edMobile));
    });
}

} // namespace
} // namespace kel::pos::test
