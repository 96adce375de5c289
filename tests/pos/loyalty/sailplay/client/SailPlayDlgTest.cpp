// The "Мое здоровье" window and the SailPlay client form, offscreen, over the module and the
// fake service.
#include "SailPlayClientFixture.h"

#include "foundation/scanner/DmScanner.h"
#include "loyalty/rest/PhoneEdit.h"
#include "loyalty/sailplay/SailPlayCard.h"
#include "loyalty/sailplay/SailPlayDlg.h"
#include "scanbus/ScanKeyMessage.h"
#include "uiframework/dbctrls/DBComboBoxEh.h"
#include "uiframework/dbctrls/DBEditsEh.h"
#include "uiframework/grid/DBGridEh.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QTest>
#include <QToolButton>

namespace kel::pos::test {
namespace {

using Sail = kel::test::FakeSailPlayServer;

// Each test seeds the fake service and the bill, then opens the real window through Run and checks
// it from inside while ShowDlg is still executing. State is shared three ways: the module holds
// the client, the bill row holds the points and the write-off mark, and the fake service records
// what reached it. After Run returns, the tests look at the module, the bill and the service to
// see what outlived the window.
class SailPlayDlgTest : public SailPlayClientFixture {
protected:
    void SetUp() override
    {
        // The base runs first because the lines below already use the fake service and the
        // module's fixture state.
        SailPlayClientFixture::SetUp();
        // The id 37020001 doubles as the card number that the tests put on the bill. 300 confirmed
        // and 50 unconfirmed points give the "all 350 enable 300" expected in the sale log after a
        // search. The phone is stored with a leading 7, while the tests type the ten digits
        // 9161234567.
        sail.AddClient({.OriginUserId = QStringLiteral("37020001"), .Phone = QStringLiteral("79161234567"),
                        .FirstName = QStringLiteral("Пётр"), .LastName = QStringLiteral("Петров"),
                        .MiddleName = QStringLiteral("Петрович"), .Sex = 1, .Confirmed = 300, .Unconfirmed = 50});
        // This client has no OriginUserId, so the edit test reaches her by phone and stores
        // TEL+79035550011 on the bill where a card number would be.
        sail.AddClient({.Phone = QStringLiteral("79035550011"), .FirstName = QStringLiteral("Анна"),
                        .LastName = QStringLiteral("Сидорова"), .Confirmed = 20});
        scanner = std::make_unique<TdmScanner>();
        scanner->SetMode(smKeyboard);
        Make();
        StoreBill();
        CardsIntoBill();
    }
    void TearDown() override
    {
        // Teardown runs in the reverse order of SetUp: the scanner goes before the state that the
        // base set up ahead of it.
        scanner.reset();
        SailPlayClientFixture::TearDown();
    }

    // Opens the window for the bill and runs steps on it; closed afterwards if still open.
    void Run(std::function<void(TfrmSailPlayDlg*)> steps)
    {
        // Steps run inside a callback, so a window that never opened would skip every expectation
        // in them and the test would still pass. The flag turns that into a failure. Capturing it
        // by reference is sound as long as the callback runs before ShowDlg returns, which is what
        // the check after the call demands.
        bool ran = false;
        When<TfrmSailPlayDlg>([&ran, steps](TfrmSailPlayDlg* d) {
            ran = true;
            // Shortcuts such as Esc work in the active window, and offscreen nobody activates it
            // by hand.
            QApplication::setActiveWindow(d);
            steps(d);
            // The steps may have closed the window themselves, as the Esc check does. A failed
            // ASSERT inside the steps leaves the steps alone, so control still arrives here and
            // the window is closed.
            if (d->isVisible())
                d->close();
        });
        module->ShowDlg(kDocId);
        EXPECT_TRUE(ran);
    }
    // Which actions can be used: Find, Edit, TryOnline.
    static QString Actions(TfrmSailPlayDlg* d)
    {
        // One digit per action in the order of the list, 1 for enabled: "100" means Find alone,
        // "010" Edit alone, "001" TryOnline alone.
        QString out;
        for (QAction* a : {d->actFindClient, d->actEditCard, d->actTryOnline})
            out += a->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        return out;
    }
    // The bill row's points as the main window holds them.
    void BillRow(int before, int enable, int add, int pay, int act)
    {
        // The row is put into edit state and posted, so the window opened afterwards reads
        // finished values. Call this before Run.
        TMemTable& b = *sale.Bill;
        b.Edit();
        b.FBN(u"BONUS_BEFORE")->SetAsInteger(before);
        b.FBN(u"BONUS_ENABLE")->SetAsInteger(enable);
        b.FBN(u"BONUS_ADD")->SetAsInteger(add);
        b.FBN(u"BONUS_PAY")->SetAsInteger(pay);
        b.FBN(u"BONUS_ACT")->SetAsInteger(act);
        b.Post();
    }
    // A client found by phone (the card on the bill) who may write points off.
    void FoundByPhone(const QString& phone, int maxPay)
    {
        // The phone goes through the same table and search that the window uses, so the client is
        // held as found by phone and not by a presented card; the write-off tests depend on that
        // difference. The limit is set last because it belongs to the client object that the
        // search yields. With maxPay 0 the write-off box stays read-only.
        module->OpenClientDS();
        module->tbClient->FBN(u"PHONE")->SetAsString(phone);
        module->FindClient();
        module->Client()->BonusMaxDiscount = maxPay;
    }

    std::unique_ptr<TdmScanner> scanner;
};

TEST_F(SailPlayDlgTest, Layout_CaptionsLabelsAndReadOnlyControls)
{
    // 120 and 100 differ on purpose: if the window swapped the two point fields, the text checks
    // below would fail.
    BillRow(120, 100, 7, 0, 0);
    Run([&](TfrmSailPlayDlg* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Мое здоровье"));
        EXPECT_FALSE(d->imLogo->pixmap().isNull());
        struct Field {
            QWidget* w;
            QString label;
        } fields[] = {{d->edFIO, "ФИО"},
                      {d->edCARD_NUM, "Карта №"},
                      {d->edPHONE, "Телефон"},
                      {d->edBONUS_BEFORE, "Начислено ранее"},
                      {d->edBONUS_ENABLE, "Подтвержденно"},
                      {d->edBONUS_ADD, "Начислить"},
                      {d->edBONUS_PAY, "Списать"},
                      {d->edMAX_BONUS_PAY, "Можно списать"}};
        for (const Field& f : fields) {
            SCOPED_TRACE(f.label.toStdString());
            bool labelled = false;
            // One label must match on both counts, being the buddy of this control and carrying
            // the expected text. A right caption tied to the wrong field does not pass.
            for (QLabel* l : d->findChildren<QLabel*>())
                labelled |= l->buddy() == f.w && l->text() == f.label;
            EXPECT_TRUE(labelled);
            if (f.w != d->edPHONE) {
                EXPECT_TRUE(IsReadOnly(f.w));
            }
            // Comparing two booleans checks both directions at once: the phone must accept focus,
            // and each other field in the table must refuse it.
            EXPECT_EQ(f.w->focusPolicy() == Qt::NoFocus, f.w != d->edPHONE);
        }
        EXPECT_EQ(d->edBONUS_BEFORE->text(), QStringLiteral("120"));
        EXPECT_EQ(d->edBONUS_ENABLE->text(), QStringLiteral("100"));
        EXPECT_EQ(d->edFIO->placeholderText(), QStringLiteral("Не указано"));
        EXPECT_EQ(d->chBONUS_ACT->text(), QStringLiteral("Списывать?"));
        EXPECT_EQ(d->actFindClient->text(), QStringLiteral("Поиск"));
        EXPECT_EQ(d->actFindClient->toolTip(), QStringLiteral("Поиск по номеру телефона"));
        EXPECT_EQ(d->actEditCard->text(), QStringLiteral("Клиент"));
        EXPECT_EQ(d->actEditCard->toolTip(), QStringLiteral("Редактировать информацию о клиенте"));
        EXPECT_EQ(d->actTryOnline->text(), QStringLiteral("Проверить связь"));
        EXPECT_EQ(d->actClose->shortcut(), QKeySequence(Qt::Key_Escape));
        EXPECT_EQ(d->lbOffline->text(), QStringLiteral("Нет связи с сервером SailPlay"));
        EXPECT_EQ(d->gbPossibleActs->title(), QStringLiteral("Возможные акции"));
        EXPECT_EQ(d->gbAppliedActs->title(), QStringLiteral("Примененные акции"));
        for (TDBGridEh* g : {d->PossibleActsGrid, d->AppliedActGrid}) {
            EXPECT_TRUE(g->ReadOnly());
            QStringList fields;
            // Columns are read in display order, so the check covers their order as well as their
            // set.
            for (TGridColumn* c : g->Columns().InPlaceOrder())
                fields << c->FieldName();
            EXPECT_EQ(fields, QStringList({"CLIENT_MSG", "SERVICE_MSG", "NAME"}));
            // Two text lines per row.
            EXPECT_GE(g->View()->verticalHeader()->defaultSectionSize(), 2 * g->View()->fontMetrics().lineSpacing());
            EXPECT_TRUE(g->View()->wordWrap());
        }
        // Esc closes.
        QTest::keyClick(d, Qt::Key_Escape);
        EXPECT_FALSE(d->isVisible());
    });
}

TEST_F(SailPlayDlgTest, ControlsFollowTheClientAndTheLink)
{
    // Being offline outweighs the client: both offline rows expect "001", a read-only phone and
    // the focus on the reconnect button, whether or not a client is held.
    struct Case {
        const char* name;
        bool client, offline;
        QString actions;
        bool phoneReadOnly, label;
        QString focus;
    } cases[] = {
        {"no client", false, false, "100", false, false, "edPHONE"},
        {"client held", true, false, "010", true, false, "chBONUS_ACT"},
        {"offline, no client", false, true, "001", true, true, "btnTryOnline"},
        {"offline, client held", true, true, "001", true, true, "btnTryOnline"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.client) {
            // The client's card must be on the bill too, or opening the window would make the
            // module drop the client.
            FoundByPhone(QStringLiteral("9161234567"), 0);
            StoreBill(QStringLiteral("37020001"));
        } else {
            // The client found in the previous case is still in the module here. Removing the
            // cards makes the window forget it, so the "offline, no client" case starts without
            // one.
            exec(QStringLiteral("delete from BILL_CARDS where DOC_ID = ?"), {(long long)kDocId});
        }
        // Set after the search above, so the client is found while the link is still up.
        TdmSailPlayTestPeer::SetOffline(*module, c.offline);
        Run([&](TfrmSailPlayDlg* d) {
            EXPECT_EQ(Actions(d), c.actions);
            EXPECT_EQ(IsReadOnly(d->edPHONE), c.phoneReadOnly);
            EXPECT_EQ(d->lbOffline->isVisible(), c.label);
            // No write-off without points that may be spent.
            EXPECT_TRUE(IsReadOnly(d->chBONUS_ACT));
            // The next line dereferences this pointer, so a window without a focused control must
            // stop the steps here.
            ASSERT_NE(d->focusWidget(), nullptr);
            EXPECT_EQ(d->focusWidget()->objectName(), c.focus);
            if (c.client) {
                EXPECT_EQ(d->edFIO->text(), QStringLiteral("Петров Пётр Петрович"));
                EXPECT_EQ(d->edCARD_NUM->text(), QStringLiteral("37020001"));
                // The field shows the number formatted: 9161234567 in the search becomes
                // +7(916)123-45-67.
                EXPECT_EQ(d->edPHONE->text(), QStringLiteral("+7(916)123-45-67"));
            }
        });
        EXPECT_EQ(module->ClientExists(), c.client);
        // The link is restored for the next case, whose search needs it.
        TdmSailPlayTestPeer::SetOffline(*module, false);
    }
}

TEST_F(SailPlayDlgTest, ABillWithoutTheClientsCardForgetsTheClient)
{
    // A client is held before the window opens, so the empty fields below prove that opening it
    // cleared the client, not that there never was one.
    FoundByPhone(QStringLiteral("9161234567"), 10);
    exec(QStringLiteral("delete from BILL_CARDS where DOC_ID = ?"), {(long long)kDocId});
    Run([&](TfrmSailPlayDlg* d) {
        EXPECT_EQ(Actions(d), QStringLiteral("100"));
        EXPECT_TRUE(d->edCARD_NUM->text().isEmpty());
        EXPECT_FALSE(IsReadOnly(d->edPHONE));
    });
    EXPECT_FALSE(module->ClientExists());
    // The remembered card is cleared along with the client.
    EXPECT_TRUE(module->LastCard().isEmpty());
}

TEST_F(SailPlayDlgTest, EnterInThePhoneSearches_NotFoundAsks)
{
    Run([&](TfrmSailPlayDlg* d) {
        d->edPHONE->setFocus();
        // Ten digits are typed without the country code, and Enter alone starts the search; the
        // Find button is not touched.
        QTest::keyClicks(d->edPHONE, QStringLiteral("9161234567"));
        QTest::keyClick(d->edPHONE, Qt::Key_Return);
        EXPECT_TRUE(module->ClientExists());
        EXPECT_EQ(Actions(d), QStringLiteral("010"));
        EXPECT_TRUE(IsReadOnly(d->edPHONE));
        EXPECT_EQ(d->edFIO->text(), QStringLiteral("Петров Пётр Петрович"));
    });
    // The find also puts the client's card on the sale, with 350 points in all (300 + 50) and 300
    // usable.
    EXPECT_EQ(sale.Log, Typed(QStringList{"add 37020001 type DEF kind 4 eds 7 ext 1 all 350 enable 300"}));

}

TEST_F(SailPlayDlgTest, UnknownPhone_NoLeavesTheWindowAsItWas)
{
    // The reply is queued before the window opens because the question comes up while the Enter
    // key is being handled.
    answers = {QMessageBox::No};
    Run([&](TfrmSailPlayDlg* d) {
        d->edPHONE->setFocus();
        QTest::keyClicks(d->edPHONE, QStringLiteral("9267770011"));
        QTest::keyClick(d->edPHONE, Qt::Key_Return);
        EXPECT_EQ(asked, QStringList{QStringLiteral(
                             "Клиент с телефоном 9267770011 не зарегистрирован. Зарегистрировать нового клиента?")});
        // Refusing registration ends quietly: no further message follows the question.
        EXPECT_TRUE(shown.isEmpty());
        EXPECT_EQ(Actions(d), QStringLiteral("100"));
        EXPECT_FALSE(IsReadOnly(d->edPHONE));
    });
    EXPECT_FALSE(module->ClientExists());
    EXPECT_TRUE(sale.Log.isEmpty());
}

TEST_F(SailPlayDlgTest, WriteOff_AClientFoundByPhoneConfirmsThePhoneFirst)
{
    FoundByPhone(QStringLiteral("9161234567"), 40);
    StoreBill(QStringLiteral("37020001"));
    BillRow(350, 300, 7, 0, 0);
    // Earlier entries are dropped so that the log checks below see just what the write-off box
    // causes.
    sale.Log.clear();
    Run([&](TfrmSailPlayDlg* d) {
        ASSERT_FALSE(IsReadOnly(d->chBONUS_ACT));
        // Cancelled code: nothing changes, the box shows the bill's mark again.
        AnswerSms(QString());
        d->chBONUS_ACT->click();
        // The dialog count runs 1, 2, 2, 2 over the four clicks: cancelled, confirmed, switched
        // off, switched on again.
        EXPECT_EQ(smsDialogs, 1);
        EXPECT_FALSE(d->chBONUS_ACT->isChecked());
        EXPECT_EQ(sale.Bill->FBN(u"BONUS_ACT")->AsInteger(), 0);
        EXPECT_TRUE(sale.Log.isEmpty());
        // The right code: the bill's mark set and the bill read again.
        AnswerSms(QStringLiteral("1234"));
        d->chBONUS_ACT->click();
        EXPECT_EQ(smsDialogs, 2);
        EXPECT_TRUE(d->chBONUS_ACT->isChecked());
        EXPECT_EQ(sale.Bill->FBN(u"BONUS_ACT")->AsInteger(), 1);
        EXPECT_EQ(sale.Log, Typed(QStringList{"refresh"}));
        // Off again: no code asked.
        d->chBONUS_ACT->click();
        EXPECT_EQ(smsDialogs, 2);
        EXPECT_FALSE(d->chBONUS_ACT->isChecked());
        EXPECT_EQ(sale.Bill->FBN(u"BONUS_ACT")->AsInteger(), 0);
        // On once more: the phone is confirmed for this bill.
        d->chBONUS_ACT->click();
        EXPECT_EQ(smsDialogs, 2);
        EXPECT_EQ(sale.Bill->FBN(u"BONUS_ACT")->AsInteger(), 1);
    });
    // Two messages for four clicks: one for the cancelled code and one for the accepted code.
    EXPECT_EQ(sail.SmsPhones(), QStringList({"79161234567", "79161234567"}));
}

TEST_F(SailPlayDlgTest, WriteOff_APresentedCardNeedsNoCode)
{
    TCardInfo card;
    card.CardNum = QStringLiteral("37020001");
    // The client comes in through its card and not through a phone search, which is the one
    // difference from the previous test that matters: the box then switches on at the first click.
    module->ValidateCard(card);
    ASSERT_TRUE(module->ClientExists());
    module->Client()->BonusMaxDiscount = 40;
    StoreBill(QStringLiteral("37020001"));
    BillRow(350, 300, 7, 0, 0);
    Run([&](TfrmSailPlayDlg* d) {
        d->chBONUS_ACT->click();
        EXPECT_TRUE(d->chBONUS_ACT->isChecked());
    });
    EXPECT_EQ(smsDialogs, 0);
    EXPECT_TRUE(sail.SmsPhones().isEmpty());
    EXPECT_EQ(sale.Bill->FBN(u"BONUS_ACT")->AsInteger(), 1);
}

TEST_F(SailPlayDlgTest, WriteOff_AFailedSmsSendKeepsWriteOffOff)
{
    FoundByPhone(QStringLiteral("9161234567"), 40);
    StoreBill(QStringLiteral("37020001"));
    BillRow(350, 300, 7, 0, 0);
    // The service now answers the send request with an error, so the code dialog must not open at
    // all.
    sail.SetSmsCode(QStringLiteral("5555"), QStringLiteral("error"), QStringLiteral("Limit exceeded"));
    Run([&](TfrmSailPlayDlg* d) {
        d->chBONUS_ACT->click();
        EXPECT_FALSE(d->chBONUS_ACT->isChecked());
    });
    EXPECT_EQ(smsDialogs, 0);
    // ASSERT, since the next line indexes the first message.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Ошибка отправки СМС: "))) << shown[0].toStdString();
    EXPECT_EQ(sale.Bill->FBN(u"BONUS_ACT")->AsInteger(), 0);
    // A failed send does not count as confirmation, so the phone remains unconfirmed.
    EXPECT_TRUE(module->CheckedPhone().isEmpty());
}

TEST_F(SailPlayDlgTest, ActionGridsShowTheLastCalculation)
{
    // The bill holds the client's card, so the last calculation is kept.
    FoundByPhone(QStringLiteral("9161234567"), 0);
    auto calc = std::make_unique<TPurchCalc>();
    // One applied action and two possible ones, so the differing row counts would reveal grids
    // wired to each other's table.
    SailPlayFromJson(QStringLiteral(
                         R"({"status":"ok","cart":{"id":5},
                            "marketing_actions_applied":[{"name":"Скидка 10%","client_msg":"Вам скидка 10%",
                              "service_msg":"Проверьте рецепт","alias":"sale10"}],
                            "possible_marketing_actions":[{"name":"Купи два","client_msg":"Третий в подарок",
                              "service_msg":"","alias":"3for2"},{"name":"Бонус x2","client_msg":"Двойные баллы",
                              "service_msg":"До пятницы","alias":"x2"}]})"),
                     *calc);
    // The module takes ownership here; calc is empty afterwards.
    TdmSailPlayTestPeer::SetLastCalc(*module, std::move(calc));
    Run([&](TfrmSailPlayDlg* d) {
        TDataSet* applied = d->AppliedActGrid->DataSet();
        TDataSet* possible = d->PossibleActsGrid->DataSet();
        ASSERT_NE(applied, nullptr);
        ASSERT_NE(possible, nullptr);
        EXPECT_EQ(applied->RecordCount(), 1);
        EXPECT_EQ(possible->RecordCount(), 2);
        applied->First();
        EXPECT_EQ(applied->FBN(u"CLIENT_MSG")->AsString(), QStringLiteral("Вам скидка 10%"));
        EXPECT_EQ(applied->FBN(u"SERVICE_MSG")->AsString(), QStringLiteral("Проверьте рецепт"));
        EXPECT_EQ(applied->FBN(u"ALIAS")->AsString(), QStringLiteral("sale10"));
        possible->First();
        EXPECT_EQ(possible->FBN(u"NAME")->AsString(), QStringLiteral("Купи два"));
        possible->Next();
        EXPECT_EQ(possible->FBN(u"NAME")->AsString(), QStringLiteral("Бонус x2"));
        // The table was checked above; this checks that the visible grid got both rows as well.
        EXPECT_EQ(d->PossibleActsGrid->View()->model()->rowCount(), 2);
    });
    // The tables are closed with the window.
    EXPECT_FALSE(module->tbAppliedActs->Active());
    EXPECT_FALSE(module->tbPossibleActs->Active());
    EXPECT_FALSE(module->tbClient->Active());
}

TEST_F(SailPlayDlgTest, EditButtonOpensTheClientForm)
{
    FoundByPhone(QStringLiteral("9035550011"), 0);
    StoreBill(QStringLiteral("TEL+79035550011"));
    Run([&](TfrmSailPlayDlg* d) {
        bool formSeen = false;
        // Registered before the click, because the form opens and finishes inside it. That is also
        // why formSeen can be a local captured by reference.
        When<TfrmSailPlayCard>([&formSeen](TfrmSailPlayCard* f) {
            formSeen = true;
            EXPECT_EQ(f->windowTitle(), QStringLiteral("Мое здоровье: редактирование данных клиента"));
            EXPECT_TRUE(IsReadOnly(f->edCARD_NUM));
            EXPECT_EQ(f->focusWidget(), static_cast<QWidget*>(f->edPHONE));
            f->DS()->FBN(u"FIRST_NAME")->SetAsString(QStringLiteral("Анна-Мария"));
            f->btnOk->click();
        });
        answers = {QMessageBox::Yes};   // no card: asked once
        d->btnEditCard->click();
        EXPECT_TRUE(formSeen);
        // The window shows the new name without being reopened.
        EXPECT_EQ(d->edFIO->text(), QStringLiteral("Сидорова Анна-Мария"));
    });
    // The change reached the service too, not just the local table.
    EXPECT_EQ(sail.FindByPhone("9035550011")->FirstName, QStringLiteral("Анна-Мария"));
}

TEST_F(SailPlayDlgTest, ClientForm_ScanIntoTheCardNumberOnlyForANewClient)
{
    module->CreateCardTable();
    TMemTable* t = module->tbCard;
    struct Case {
        const char* name;
        bool insert;
        QString card;
    } cases[] = {{"new client", true, "37020555"}, {"known client", false, "37020001"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reopening the table clears out the previous case's record.
        t->Close();
        t->Open();
        t->Append();
        t->FBN(u"CARD_NUM")->SetAsString(QStringLiteral("37020001"));
        t->FBN(u"PHONE")->SetAsString(QStringLiteral("9161234567"));
        // The form takes its mode from the record's state. Append leaves the record in insert
        // state, a new client; Post followed by Edit turns the same values into a known client.
        if (!c.insert) {
            // Posted without the checks, as the module does for an edit.
            t->BeforePost = nullptr;
            t->Post();
            t->Edit();
        }
        // Kept outside the callback because it is compared after Exec has returned.
        QString title;
        When<TfrmSailPlayCard>([&](TfrmSailPlayCard* f) {
            QApplication::setActiveWindow(f);
            title = f->windowTitle();
            EXPECT_EQ(f->focusWidget(), static_cast<QWidget*>(f->edPHONE));
            EXPECT_EQ(IsReadOnly(f->edCARD_NUM), !c.insert);
            EXPECT_EQ(f->actScanner->shortcut(), QKeySequence(Qt::Key_Insert));
            // Insert, then the scanner's characters and Enter.
            QList<kel::ScanKeyMessage> msgs{{kel::ScanKeyMessage::Down, kel::VkInsert},
                                            {kel::ScanKeyMessage::Up, kel::VkInsert}};
            for (const QChar ch : QStringLiteral("37020555"))
                msgs.append({kel::ScanKeyMessage::Char, ch.unicode()});
            // Code 13, Enter, ends the scan.
            msgs.append({kel::ScanKeyMessage::Char, 13});
            scanner->TakeKeyMessages(f, msgs);
            // The new client's 37020001 is replaced by the scanned 37020555; the known client
            // keeps 37020001 although the same keys were sent.
            EXPECT_EQ(f->DS()->FBN(u"CARD_NUM")->AsString(), c.card);
            // The sex box stores 1 and 2.
            const int female = f->cbSEX->findText(QStringLiteral("Ж"));
            f->cbSEX->setCurrentIndex(female);
            // Setting the index from code does not emit activated, so the signal is raised by
            // hand.
            emit f->cbSEX->activated(female);   // as the user's choice
            // Flushes the control's pending value into the record before it is read.
            f->DS()->UpdateRecord();
            EXPECT_EQ(f->DS()->FBN(u"SEX")->AsInteger(), 2);
            f->btnCancel->click();
        });
        std::unique_ptr<TfrmSailPlayCard> form(CreateForm<TfrmSailPlayCard>());
        // Exec returns false because the steps end with Cancel.
        EXPECT_FALSE(form->Exec(t));
        EXPECT_EQ(title, c.insert ? QStringLiteral("Мое здоровье: регистрация нового клиента")
                                  : QStringLiteral("Мое здоровье: редактирование данных клиента"));
    }
}

TEST_F(SailPlayDlgTest, Offline_OnlyTryOnline_ThenBackOnline)
{
    TdmSailPlayTestPeer::SetOffline(*module, true);
    Run([&](TfrmSailPlayDlg* d) {
        EXPECT_EQ(Actions(d), QStringLiteral("001"));
        EXPECT_TRUE(d->lbOffline->isVisible());
        d->btnTryOnline->click();
        EXPECT_FALSE(module->Offline());
        // With the link back and no client held, the actions change to Find alone within the same
        // open window.
        EXPECT_EQ(Actions(d), QStringLiteral("100"));
        EXPECT_FALSE(d->lbOffline->isVisible());
        EXPECT_FALSE(IsReadOnly(d->edPHONE));
    });
    // Coming back online took a single login.
    EXPECT_EQ(sail.Logins(), 1);
}

} // namespace
} // namespace kel::pos::test
