// The correction receipt and the electronic-receipt address of the sale window: the VAT
// computation, the base rate by the date, the required fields, the question, every field handed
// to the scriptable register, the emulator's refusal keeping the dialog open; the address typed
// into the bill row and stored with the bill (read back with isql), cleared again on Cancel.
#include "SaleWindowFixture.h"

#include "foundation/db/MemTable.h"
#include "receipt/SaleDialogs.h"
#include "salewin/CorrectBill.h"
#include "salewin/EAddress.h"
#include "uiframework/dbctrls/DBEditsEh.h"
#include "uiframework/lookup/DBLookupComboboxEh.h"

#include <QAction>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QFocusEvent>
#include <QTest>

namespace kel::pos::test {
namespace {

// Types any text, Cyrillic too, as key presses carrying the characters.
void TypeText(QWidget* w, const QString& text)
{
    // The key code is 0, so an editor sees only the event's text: this can type characters but
    // cannot send shortcuts or navigation keys. sendEvent delivers at once, so the text has
    // arrived when the function returns.
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

class CorrectBillTest : public SaleWindowFixture {
protected:
    void SetUp() override
    {
        // Both dialogs are registered before the base set-up and taken back after the base
        // tear-down, so they are there for the whole life of the window the base fixture makes.
        RegisterCorrectBillDialog();
        RegisterEAddressDialog();
        SaleWindowFixture::SetUp();
    }
    void TearDown() override
    {
        SaleWindowFixture::TearDown();
        // The registrations live outside the fixture. An empty entry under the same key keeps them
        // from reaching the next case.
        RegisterSaleDialog(QString::fromLatin1(kCorrectBillDlg), {});
        RegisterSaleDialog(QString::fromLatin1(kEAddressDlg), {});
    }
    // Tests set the day before the dialog is created, because the base rate it offers depends on
    // it.
    void setToday(const QDate& day) { clock.setNow(QDateTime(day, QTime(10, 0))); }

    // Leaving an editor writes its typed text. The focus-out is sent directly: offscreen the
    // dialog need not be the active window, and a focus move would then not reach the editor.
    static void leave(QWidget* editor)
    {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(editor, &out);
    }

    // Fills every field through the dialog's controls: a receipt of 1200 at the base rate.
    static void fillAll(TfrmCorrectBill* d, const QString& reason)
    {
        // The values differ from field to field where they can, so the register's record shows a
        // mix-up: sign -1, initiator 1, tax system 2, payment 2.
        d->cbCorrectSign->SetKeyValue(-1);
        d->cbInitiator->SetKeyValue(1);
        d->cbTaxSystem->SetKeyValue(2);
        d->cbPayment->SetKeyValue(2);
        // This reads the row the rate list stands on and relies on that being the day's base rate.
        // On 1 January 2019 the row holds 20 and 20 is chosen; any other row gives 18.
        d->cbNDS->SetKeyValue(d->qrNDS->FBN(u"ID")->AsInteger() == 20 ? 20 : 18);
        d->edCorrectSum->setFocus();
        QTest::keyClicks(d->edCorrectSum, QStringLiteral("1200"));
        leave(d->edCorrectSum);   // leaving the sum writes it
        TypeText(d->edRefDoc, QStringLiteral("ПР-17/5"));
        // The date goes straight into the record, without passing through its editor.
        d->qrBill->FBN(u"REF_DATE")->SetValue(QDate(2019, 3, 4));
        // An empty reason leaves the field untouched, so a caller can test the missing value or
        // type a text of its own.
        if (!reason.isEmpty()) {
            d->edReason->setFocus();
            TypeText(d->edReason, reason);
        }
    }
    // Taken before and after a dialog, the count shows that a correction adds no row to BILLS.
    qint64 billsOnServer() const { return serverInt(QStringLiteral("select count(*) from BILLS")); }
};

TEST(CorrectNDSSumTest, VatIncludedRoundedOnceHalfUp)
{
    // The VAT is contained in the sum: sum * rate / (100 + rate). 1200 at 18 gives 21600 / 118 =
    // 183.0508, so 183.05. 100.05 at 20 gives 16.675, so 16.68. 0.03 at 20 gives exactly 0.005 and
    // must become 0.01, which tells half-up from rounding half to even. Rates 0 and -1 both give
    // zero.
    struct Case {
        const char* sum;
        int nds;
        const char* vat;
    } cases[] = {
        {"1200", 20, "200.00"}, {"1200", 10, "109.09"}, {"1200", 18, "183.05"}, {"1200", 0, "0.00"},
        {"1200", -1, "0.00"},   {"100.05", 20, "16.68"}, {"0.01", 20, "0.00"},   {"0.03", 20, "0.01"},
        {"1000000", 20, "166666.67"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CorrectNDSSum(M(c.sum), c.nds).toString(2), QString::fromLatin1(c.vat)) << c.sum << " " << c.nds;
}

TEST(CorrectNDSSumTest, BaseRateChangesOnTheFirstOf2019)
{
    // The two neighbouring days pin the change to a single midnight; the distant date shows that
    // the rate stays at 20 afterwards.
    EXPECT_EQ(CorrectBaseNDS(QDate(2018, 12, 31)), 18);
    EXPECT_EQ(CorrectBaseNDS(QDate(2019, 1, 1)), 20);
    EXPECT_EQ(CorrectBaseNDS(QDate(2026, 6, 1)), 20);
}

TEST_F(CorrectBillTest, TheDialogOffersTheRateOfItsDay)
{
    struct Case {
        QDate day;
        QString first;
    } cases[] = {{QDate(2018, 12, 31), QStringLiteral("18")}, {QDate(2019, 1, 1), QStringLiteral("20")}};
    for (const Case& c : cases) {
        setToday(c.day);
        QStringList choices;
        QString ndsSumHint, sumHint;
        // OnDialog only starts a timer; the steps run inside Exec's modal loop. The watch must
        // therefore be set before Exec, and the steps must close the dialog or Exec does not
        // return.
        OnDialog<TfrmCorrectBill>([&](TfrmCorrectBill* d) {
            for (d->qrNDS->First(); !d->qrNDS->Eof(); d->qrNDS->Next())
                choices << d->qrNDS->FBN(u"NAME")->AsString() + u'=' + d->qrNDS->FBN(u"ID")->AsString();
            EXPECT_EQ(d->windowTitle(), QStringLiteral("Чек коррекции"));
            EXPECT_EQ(d->focusWidget(), d->cbCorrectSign);
            // The dialog works on a freshly inserted record, so its fields start out empty and the
            // hints can be seen.
            EXPECT_EQ(d->qrBill->State(), dsInsert);
            ndsSumHint = d->edNDSSum->placeholderText();
            EXPECT_EQ(d->edRefDate->text(), QStringLiteral("Не указано"));
            EXPECT_EQ(d->cbTaxSystem->placeholderText(), QStringLiteral("Не указано"));
            EXPECT_EQ(d->edReason->placeholderText(), QStringLiteral("Не указано"));
            sumHint = d->edCorrectSum->placeholderText();
            d->btnCancel->click();
        });
        EXPECT_FALSE(TfrmCorrectBill::Exec());
        // The day's base rate comes first. "Без НДС" has the key -1, which keeps it apart from the
        // 0 rate although both compute a VAT of 0.00.
        EXPECT_EQ(choices, (QStringList{c.first + u'=' + c.first, QStringLiteral("10=10"), QStringLiteral("0=0"),
                                        QStringLiteral("Без НДС=-1")}));
        EXPECT_EQ(ndsSumHint, QStringLiteral("Вычисляется"));
        EXPECT_EQ(sumHint, QStringLiteral("Не указано"));
    }
}

// The VAT follows the sum, and the rate unless the cashier typed the VAT.
TEST_F(CorrectBillTest, VatFollowsTheSumAndTheRateUnlessTyped)
{
    setToday(QDate(2024, 5, 1));
    QStringList seen;
    OnDialog<TfrmCorrectBill>([&](TfrmCorrectBill* d) {
        // The field is read straight from the record after each change, so a VAT computed late
        // would fail here.
        TField* vat = d->qrBill->FBN(u"NDS_SUM");
        EXPECT_TRUE(vat->IsNull());
        d->cbNDS->SetKeyValue(20);
        EXPECT_TRUE(vat->IsNull());   // no sum yet
        const struct {
            int nds;
            const char* vat;
        } rates[] = {{20, "200.00"}, {10, "109.09"}, {0, "0.00"}, {-1, "0.00"}};
        // The sum is set once, before the loop, so inside it the rate alone drives the VAT.
        d->qrBill->FBN(u"CORRECT_SUM")->SetAsMoney(M("1200"));
        for (const auto& r : rates) {
            d->cbNDS->SetKeyValue(r.nds);
            seen << d->qrBill->FBN(u"NDSName")->AsString() + u' ' + vat->AsMoney().toString(2);
            EXPECT_EQ(vat->AsMoney().toString(2), QString::fromLatin1(r.vat)) << r.nds;
        }
        d->cbNDS->SetKeyValue(20);
        // Now the sum alone changes while the rate stays 20: 100.05 * 20 / 120 = 16.675, rounded
        // to 16.68.
        d->qrBill->FBN(u"CORRECT_SUM")->SetAsMoney(M("100.05"));
        EXPECT_EQ(vat->AsMoney().toString(2), QStringLiteral("16.68"));
        // Typed: a new rate keeps it, a new sum computes it again.
        d->edNDSSum->setFocus();
        // The computed 16.68 is selected so that the typed 15 replaces it; leaving the editor then
        // writes 15.00 to the record.
        d->edNDSSum->selectAll();
        QTest::keyClicks(d->edNDSSum, QStringLiteral("15"));
        leave(d->edNDSSum);
        EXPECT_EQ(vat->AsMoney().toString(2), QStringLiteral("15.00"));
        // Computed at 10, the VAT of 100.05 would be 9.10, so 15.00 proves that the typed value
        // was kept.
        d->cbNDS->SetKeyValue(10);
        EXPECT_EQ(vat->AsMoney().toString(2), QStringLiteral("15.00"));
        // A new sum ends the hold of the typed value: 1200 at 10 gives 109.09, and the next rate
        // change computes again.
        d->qrBill->FBN(u"CORRECT_SUM")->SetAsMoney(M("1200"));
        EXPECT_EQ(vat->AsMoney().toString(2), QStringLiteral("109.09"));
        d->cbNDS->SetKeyValue(20);
        EXPECT_EQ(vat->AsMoney().toString(2), QStringLiteral("200.00"));
        d->btnCancel->click();
    });
    TfrmCorrectBill::Exec();
    EXPECT_EQ(seen, (QStringList{"20 200.00", "10 109.09", "0 0.00", "Без НДС 0.00"}));
}

TEST_F(CorrectBillTest, AnEmptyReasonNeverReachesTheRegister)
{
    setToday(QDate(2024, 5, 1));
    const qint64 bills = billsOnServer();
    bool stillOpen = false;
    QWidget* focused = nullptr;
    QWidget* reasonEdit = nullptr;
    OnDialog<TfrmCorrectBill>([&](TfrmCorrectBill* d) {
        // All fields but the reason are filled, so the reason alone can stop the OK button.
        fillAll(d, {});
        d->btnOk->click();
        stillOpen = d->isVisible();
        // The two pointers are only compared as addresses after Exec, never followed, so the
        // dialog need not exist any more by then.
        focused = d->focusWidget();
        reasonEdit = d->edReason;
        d->btnCancel->click();
    });
    EXPECT_FALSE(TfrmCorrectBill::Exec());
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(focused, reasonEdit);
    // A single message means the required fields are checked before the question is asked.
    EXPECT_EQ(messages, QStringList{"Поле 'Причина коррекции' должно иметь значение"});
    EXPECT_EQ(KkmScript().CountOf(QStringLiteral("RegCorrectBill")), 0);
    EXPECT_TRUE(KkmScript().CorrectBills.isEmpty());
    EXPECT_EQ(billsOnServer(), bills);
}

// Each empty field is named in turn, in the record's order; the lookups by their captions.
TEST_F(CorrectBillTest, TheFirstEmptyFieldIsNamed)
{
    setToday(QDate(2024, 5, 1));
    OnDialog<TfrmCorrectBill>([&](TfrmCorrectBill* d) {
        // Each OK stops at the first empty field and leaves the dialog open; the next step fills
        // that field and presses again, so the messages come out in the checking order.
        d->btnOk->click();
        d->cbCorrectSign->SetKeyValue(1);
        d->btnOk->click();
        d->cbInitiator->SetKeyValue(0);
        d->btnOk->click();
        d->cbTaxSystem->SetKeyValue(1);
        d->btnOk->click();
        d->cbNDS->SetKeyValue(10);
        d->btnOk->click();   // the VAT sum: computed from the sum, still empty
        // One assignment fills two fields: 10 at rate 10 gives a VAT of 0.91. The next field named
        // is therefore the payment, not the sum.
        d->qrBill->FBN(u"CORRECT_SUM")->SetAsMoney(M("10"));
        d->btnOk->click();
        d->btnCancel->click();
    });
    TfrmCorrectBill::Exec();
    // Six presses give six messages and no question, since the payment is still empty at the last
    // press.
    EXPECT_EQ(messages, (QStringList{"Поле 'Тип чека' должно иметь значение", "Поле 'Инициатор' должно иметь значение",
                                     "Поле 'Система налогообложения' должно иметь значение",
                                     "Поле 'НДС %' должно иметь значение", "Поле 'Сумма НДС' должно иметь значение",
                                     "Поле 'Средство платежа' должно иметь значение"}));
    EXPECT_EQ(KkmScript().CountOf(QStringLiteral("RegCorrectBill")), 0);
}

TEST_F(CorrectBillTest, TheRegisterGetsEveryFieldAfterTheQuestion)
{
    setToday(QDate(2019, 1, 1));
    const qint64 bills = billsOnServer();
    // No first: the dialog stays, nothing is registered.
    answer = QMessageBox::No;
    bool openAfterNo = false;
    OnDialog<TfrmCorrectBill>([&](TfrmCorrectBill* d) {
        fillAll(d, QStringLiteral("Пробит не тот чек"));
        d->btnOk->click();
        openAfterNo = d->isVisible();
        EXPECT_EQ(KkmScript().CountOf(QStringLiteral("RegCorrectBill")), 0);
        // The same dialog with the same values is confirmed again, so only the changed answer can
        // explain the registration.
        answer = QMessageBox::Yes;
        d->btnOk->click();
    });
    EXPECT_TRUE(TfrmCorrectBill::Exec());
    EXPECT_TRUE(openAfterNo);
    ASSERT_EQ(messages.size(), 2);
    // The sign -1 turns into the words "КОРРЕКЦИЯ РАСХОДА", and the thousands are parted by a
    // no-break space (0xA0), which an ordinary space would not match.
    EXPECT_EQ(messages[0], QStringLiteral("Действительно хотите выполнить операцию КОРРЕКЦИЯ РАСХОДА на сумму %1 ?")
                               .arg(QStringLiteral("1") + QChar(0xA0) + QStringLiteral("200,00")));
    EXPECT_EQ(messages[1], messages[0]);
    // OK was pressed twice, yet one call is expected: the press answered with No must leave no
    // trace.
    EXPECT_EQ(KkmScript().Calls.filter(QStringLiteral("RegCorrectBill")), QStringList{"RegCorrectBill -1 1200.00"});
    // The order is sign, initiator, tax system, rate, VAT, sum and payment, then document, date
    // and reason after bars.
    EXPECT_EQ(KkmScript().CorrectBills,
              QStringList{"-1 1 2 20 200.00 1200.00 2|ПР-17/5|04.03.2019|Пробит не тот чек"});
    EXPECT_EQ(billsOnServer(), bills);
}

// The question defaults to No: a hasty Enter registers nothing.
TEST_F(CorrectBillTest, TheQuestionDefaultsToNo)
{
    setToday(QDate(2024, 5, 1));
    QList<QMessageBox::StandardButton> defaults;
    // This hook takes the place of the fixture's answers and returns the box's default button, as
    // pressing Enter would.
    SetMessageBoxHook([&](QMessageBox::Icon, const QString&, QMessageBox::StandardButtons, QMessageBox::StandardButton def) {
        defaults << def;
        return def;
    });
    bool stillOpen = false;
    OnDialog<TfrmCorrectBill>([&](TfrmCorrectBill* d) {
        fillAll(d, QStringLiteral("Ошибка кассира"));
        d->btnOk->click();
        stillOpen = d->isVisible();
        d->btnCancel->click();
    });
    EXPECT_FALSE(TfrmCorrectBill::Exec());
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(defaults, QList<QMessageBox::StandardButton>{QMessageBox::No});
    EXPECT_EQ(KkmScript().CountOf(QStringLiteral("RegCorrectBill")), 0);
}

// The reason takes up to 255 characters, the reference number up to 32.
TEST_F(CorrectBillTest, TheTextsKeepTheirFieldsLengths)
{
    setToday(QDate(2024, 5, 1));
    OnDialog<TfrmCorrectBill>([&](TfrmCorrectBill* d) {
        fillAll(d, QString());
        d->edReason->setFocus();
        // 250 letters and then 14 more characters make 264; only the first five of the second
        // text, " втор", fit into 255.
        TypeText(d->edReason, QString(250, u'я'));
        TypeText(d->edReason, QStringLiteral(" вторая строка"));
        EXPECT_EQ(d->edReason->toPlainText().size(), 255);
        d->edRefDoc->setFocus();
        // The number typed by fillAll is selected first, so the 32 characters kept are all sevens.
        d->edRefDoc->selectAll();
        TypeText(d->edRefDoc, QString(40, u'7'));
        EXPECT_EQ(d->edRefDoc->text().size(), 32);
        d->btnOk->click();
    });
    ASSERT_TRUE(TfrmCorrectBill::Exec());
    ASSERT_EQ(KkmScript().CorrectBills.size(), 1);
    // None of the typed texts contains a bar, so the split gives exactly four parts: the numbers,
    // the document, the date and the reason.
    const QStringList parts = KkmScript().CorrectBills[0].split(u'|');
    ASSERT_EQ(parts.size(), 4);
    EXPECT_EQ(parts[1], QString(32, u'7'));
    EXPECT_EQ(parts[3], QString(250, u'я') + QStringLiteral(" втор"));
}

// The sale window offers the action to a register with correction receipts and opens the dialog.
TEST_F(CorrectBillTest, TheWindowsActionOpensTheDialog)
{
    window->UpdateActions();
    ASSERT_TRUE(window->actCorrectBill->isVisible());
    ASSERT_TRUE(window->actCorrectBill->isEnabled());
    setToday(QDate(2018, 12, 31));
    OnDialog<TfrmCorrectBill>([&](TfrmCorrectBill* d) {
        d->cbCorrectSign->SetKeyValue(1);
        d->cbInitiator->SetKeyValue(0);
        d->cbTaxSystem->SetKeyValue(1);
        d->cbNDS->SetKeyValue(18);
        d->cbPayment->SetKeyValue(1);
        // The rate is already 18, so setting the sum computes the VAT: 1200 * 18 / 118 = 183.05.
        d->qrBill->FBN(u"CORRECT_SUM")->SetAsMoney(M("1200"));
        d->qrBill->FBN(u"REF_DOC")->SetAsString(QStringLiteral("1"));
        d->qrBill->FBN(u"REF_DATE")->SetValue(QDate(2018, 12, 30));
        d->qrBill->FBN(u"REASON")->SetAsString(QStringLiteral("Ошибка"));
        d->btnOk->click();
    });
    // trigger returns only after the dialog has closed, which is why the watch is set before it.
    window->actCorrectBill->trigger();
    EXPECT_EQ(KkmScript().CorrectBills, QStringList{"1 0 1 18 183.05 1200.00 1|1|30.12.2018|Ошибка"});
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u'\n').toStdString();
}

// A register without correction receipts refuses: the refusal is shown, the dialog stays open.
TEST_F(CorrectBillTest, ARegisterWithoutCorrectionsKeepsTheDialogOpen)
{
    // The order matters: the second case replaces the register with the emulator, and the check
    // after the loop needs the emulator still in place.
    struct Case {
        const char* name;
        std::function<void()> make;
    } cases[] = {
        {"scriptable register without the report", [] { KkmScript().Reports = KkmReports193; }},
        {"emulator", [] {
             RegisterEmulatorKkm();
             CreateKKM(TestKkmDriver);
         }},
    };
    for (const Case& c : cases) {
        // Cleared for each register, so the count and the index below refer to this case alone.
        messages.clear();
        c.make();
        bool stillOpen = false;
        OnDialog<TfrmCorrectBill>([&](TfrmCorrectBill* d) {
            fillAll(d, QStringLiteral("Проверка"));
            d->btnOk->click();
            stillOpen = d->isVisible();
            d->btnCancel->click();
        });
        EXPECT_FALSE(TfrmCorrectBill::Exec()) << c.name;
        EXPECT_TRUE(stillOpen) << c.name;
        // The question comes first and the refusal second: the register is asked only after the
        // cashier has confirmed.
        ASSERT_EQ(messages.size(), 2) << c.name;
        EXPECT_EQ(messages[1], QStringLiteral("Чек коррекции не реализован!")) << c.name;
    }
    // The emulator offers no correction: the window keeps the action hidden.
    window->UpdateActions();
    EXPECT_FALSE(window->actCorrectBill->isVisible());
}

// Ctrl+E: the address goes into the bill row and is stored with the bill; Cancel clears it.
TEST_F(CorrectBillTest, TheAddressIsStoredWithTheBillAndClearedOnCancel)
{
    // A line is sold first so that there is a bill with a real DOC_ID to carry the address.
    addLine(kAscorbic, 1);
    const qint64 doc = window->DocID();
    ASSERT_GT(doc, 0);
    window->UpdateActions();
    ASSERT_TRUE(window->actEAddress->isVisible());
    ASSERT_TRUE(window->actEAddress->isEnabled());
    EXPECT_EQ(window->actEAddress->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));
    // 17 characters and 60 more make 77, over the editor's limit of 60.
    const QString longText = QStringLiteral("buyer@example.org") + QString(60, u'x');
    OnDialog<TfrmEAddress>([&](TfrmEAddress* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Электронный чек"));
        EXPECT_EQ(d->focusWidget(), d->edEAddress);
        EXPECT_EQ(d->edEAddress->ControlLabel()->Caption(), QStringLiteral("Электронный адрес: телефон или email"));
        EXPECT_TRUE(d->btnOk->isDefault());
        QTest::keyClicks(d->edEAddress, longText);
        EXPECT_EQ(d->edEAddress->text().size(), 60);
        d->edEAddress->selectAll();
        QTest::keyClicks(d->edEAddress, QStringLiteral("+79161234567"));
        d->btnOk->click();
    });
    window->actEAddress->trigger();
    EXPECT_EQ(window->qrBill->FBN(u"EADDR")->AsString(), QStringLiteral("+79161234567"));
    // The address so far sits in the row being edited; this posts the row, so the count on the
    // server can find it.
    window->qrBill->CheckBrowseMode();
    EXPECT_EQ(serverInt(QStringLiteral("select count(*) from BILLS where DOC_ID = ? and EADDR = '+79161234567'"),
                        {(long long)doc}),
              1);

    // Cancel: the window takes the address back. While the dialog was open the window's idle
    // update turned its actions off; the next one turns them on again, as for a cashier.
    ASSERT_TRUE(waitFor([this] { return window->actEAddress->isEnabled(); }));
    OnDialog<TfrmEAddress>([&](TfrmEAddress* d) {
        EXPECT_EQ(d->edEAddress->text(), QStringLiteral("+79161234567"));
        // A character is typed before Cancel, so the null below shows that neither the edited text
        // nor the earlier address survives.
        QTest::keyClicks(d->edEAddress, QStringLiteral("9"));
        d->btnCancel->click();
    });
    window->actEAddress->trigger();
    EXPECT_TRUE(window->qrBill->FBN(u"EADDR")->IsNull());
    disconnect();
    // coalesce gives a null a visible text, which tells a cleared address from an empty string.
    EXPECT_EQ(isqlServer(QStringLiteral("select coalesce(EADDR, '<null>') from BILLS where DOC_ID = %1").arg(doc)),
              QStringList{"<null>"});
}

} // namespace
} // namespace kel::pos::test
