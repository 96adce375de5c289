// "Оплата" driven offscreen over the sale window's bill row: the look and the focus at show, cash
// with change, the refusals of OK, the advance and gift-card preset, the electronic part filled
// in and taken back, the keys, the bank-mode label, a card payment on the simulated terminal,
// and Cancel after the terminal took the money.
#include "PayComboFixture.h"
#include "foundation/KelExcept.h"
#include "foundation/db/DataSource.h"

#include "EventWait.h"

#include <QApplication>
#include <QMessageBox>
#include <QWindow>

using namespace kel::pos;
using kel::Money;
using namespace kel::pos::test;

namespace {

class PayCombo : public PayComboFixture {};

QColor CaptionColor(QLabel* l) { return l->palette().color(QPalette::WindowText); }

} // namespace

TEST_F(PayCombo, Look_CaptionsColoursAndFocusOnCash)
{
    open();
    const bool ok = run([&](TfrmPayComboDlg* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Оплата"));
        EXPECT_FALSE(d->windowFlags() & Qt::WindowCloseButtonHint);
        EXPECT_EQ(d->CPanel->font().pixelSize(), 20);
        EXPECT_EQ(d->CPanel->font().family(), QStringLiteral("Tahoma"));
        struct Case { QLabel* label; const char* text; QColor color; };
        for (const Case& c : {Case{d->lbASUM, "ИТОГО", QColor(0, 0, 255)}, Case{d->lbCACHE_IN, "НАЛИЧНЫЕ", QColor(0, 128, 0)},
                              Case{d->lbE_PAY, "ЭЛЕКТРОННЫЕ", QColor(0, 0, 128)}, Case{d->lbAVANS_PAY, "АВАНС", QColor(128, 0, 0)},
                              Case{d->lbChange, "СДАЧА", QColor(128, 0, 128)}, Case{d->lbRest, "ОСТАТОК", QColor(0, 0, 255)}}) {
            EXPECT_EQ(c.label->text(), QString::fromUtf8(c.text));
            EXPECT_EQ(CaptionColor(c.label), c.color) << c.text;
        }
        EXPECT_EQ(d->txtASUM->text(), field("ASUM")->DisplayText());
        EXPECT_TRUE(d->txtASUM->alignment() & Qt::AlignRight);
        EXPECT_TRUE(d->edCACHE_IN->alignment() & Qt::AlignRight);
        EXPECT_EQ(d->txtRestPay->text(), field("RestPay")->DisplayText());
        EXPECT_FALSE(d->lbGiftCards->isVisible());
        EXPECT_EQ(d->lbBankMode->text(), QString());   // no kind chosen
        EXPECT_EQ(d->btnOk->text(), QStringLiteral("Ok"));
        EXPECT_EQ(d->btnCancel->text(), QStringLiteral("Отмена"));
        EXPECT_EQ(d->actOk->text(), QStringLiteral("Ok"));
        EXPECT_EQ(d->actOk->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Return));
        EXPECT_FALSE(d->actOkShortCut->isEnabled());
        EXPECT_EQ(d->focusWidget(), d->edCACHE_IN);
        EXPECT_FALSE(d->btnOk->isEnabled());   // 500 still to pay
        EXPECT_FALSE(d->actOk->isEnabled());
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(qrBill->State(), dsBrowse);
}

// Bill 500, cash 1000: the cash part is 500, change 500, nothing left; OK gives cash payment.
TEST_F(PayCombo, Cash1000ForBill500_ChangeAndPaymentKindCash)
{
    open();
    const bool ok = run([&](TfrmPayComboDlg* d) {
        type(d->edCACHE_IN, QStringLiteral("1000"));
        EXPECT_EQ(field("CACHE_PAY")->AsMoney(), Mn("500"));
        EXPECT_EQ(field("ChangeSum")->AsMoney(), Mn("500"));
        EXPECT_EQ(field("RestPay")->AsMoney(), Money());
        EXPECT_EQ(d->txtChangeSum->text(), field("ChangeSum")->DisplayText());
        EXPECT_EQ(d->txtRestPay->text(), field("RestPay")->DisplayText());
        EXPECT_TRUE(d->btnOk->isEnabled());
        d->btnOk->click();
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(qrBill->State(), dsBrowse);
    EXPECT_EQ(stored(QStringLiteral("PAID, PAYMENT, CACHE_INPUT, CACHE_PAY, E_PAY, AVANS_PAY")),
              (QStringList{"1", "1", "1000.00", "500.00", "0.00", "0.00"}));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
}

// Too little cash keeps OK off; Enter then keeps the dialog open and says what is missing; the
// typing follows into the row.
TEST_F(PayCombo, CashBelowTheBill_OkStaysOffAndEnterSaysWhy)
{
    open();
    const bool ok = run([&](TfrmPayComboDlg* d) {
        type(d->edCACHE_IN, QStringLiteral("200"));
        EXPECT_EQ(field("CACHE_PAY")->AsMoney(), Mn("200"));
        EXPECT_EQ(field("RestPay")->AsMoney(), Mn("300"));
        EXPECT_EQ(field("ChangeSum")->AsMoney(), Money());
        EXPECT_FALSE(d->btnOk->isEnabled());
        QTest::keyClick(d->edCACHE_IN, Qt::Key_Return);
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(messages, QStringList{QStringLiteral("Сумма оплаты меньше суммы чека: не хватает 300,00")});
        type(d->edCACHE_IN, QStringLiteral("500"));
        QTest::keyClick(d->edCACHE_IN, Qt::Key_Return);   // now it closes with OK
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(stored(QStringLiteral("PAID, PAYMENT, CACHE_PAY")), (QStringList{"1", "1", "500.00"}));
    EXPECT_EQ(messages.size(), 1);
}

// The cash field opens with its amount selected: the cashier types the cash handed over at once
// (no "0,002100") and Enter pays; a second opening after the window went to the back and came
// again still replaces what is shown.
TEST_F(PayCombo, CashTypedAtOnceReplacesTheShownAmountAndEnterPays)
{
    open();
    const bool ok = run([&](TfrmPayComboDlg* d) {
        ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(d->edCACHE_IN));
        EXPECT_FALSE(d->edCACHE_IN->text().isEmpty());
        EXPECT_EQ(d->edCACHE_IN->selectedText(), d->edCACHE_IN->text());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("2100"));
        EXPECT_EQ(d->edCACHE_IN->text(), QStringLiteral("2100"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
    });
    EXPECT_TRUE(ok) << messages.join(u'|').toStdString();
    EXPECT_EQ(stored(QStringLiteral("PAID, PAYMENT, CACHE_INPUT, CACHE_PAY")), (QStringList{"1", "1", "2100.00", "500.00"}));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
}

// The focus given before the window manager activates the dialog (the order a real display
// has): the amount is selected with the activation, and again each time the dialog comes to
// the front, so what the cashier types replaces it.
TEST_F(PayCombo, CashSelectedWhenTheDialogIsActivatedLate)
{
    open();
    QWidget other;
    other.setWindowTitle(QStringLiteral("other"));
    const bool ok = run([&](TfrmPayComboDlg* d) {
        ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(d->edCACHE_IN));
        EXPECT_FALSE(d->edCACHE_IN->text().isEmpty());
        EXPECT_EQ(d->edCACHE_IN->selectedText(), d->edCACHE_IN->text());
        // The window goes to the back with the caret at the end of the amount, its cash field
        // keeps the focus it was given, and comes to the front again.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
        ASSERT_TRUE(d->edCACHE_IN->selectedText().isEmpty());
        other.show();
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        d->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(d));
        ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(d->edCACHE_IN));
        EXPECT_EQ(d->edCACHE_IN->selectedText(), d->edCACHE_IN->text());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("700"));
        EXPECT_EQ(d->edCACHE_IN->text(), QStringLiteral("700"));
        // A field entered from the keyboard selects its amount too.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(d->edCACHE_IN));
        EXPECT_EQ(d->edCACHE_IN->selectedText(), d->edCACHE_IN->text());
    });
    EXPECT_FALSE(ok);
}

// An amount below the bill refused by the warning box (a real one, closed with Enter): the
// cash field has its text selected again, so the next amount typed replaces the refused one,
// and OK follows the new amount.
TEST_F(PayCombo, AmountTypedAfterTheWarningReplacesTheRefusedOne)
{
    open("2207.70");
    SetMessageBoxHook({});
    QStringList boxes;
    // Answers the next box with Enter, as the cashier does.
    const auto answerNextBox = [&boxes] {
        OnDialog<QMessageBox>([&boxes](QMessageBox* box) {
            EXPECT_TRUE(QTest::qWaitForWindowActive(box));
            boxes << box->text();
            QWidget* key = QApplication::focusWidget() && QApplication::focusWidget()->window() == box
                               ? QApplication::focusWidget()
                               : box;
            QTest::keyClick(key, Qt::Key_Return);
        });
    };
    // The box closed, the window manager gives the activation back to the dialog (offscreen
    // there is none: the test does it).
    const auto backInTheCashField = [](TfrmPayComboDlg* d) {
        d->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(d));
        ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(d->edCACHE_IN));
    };
    const bool ok = run([&](TfrmPayComboDlg* d) {
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("2100"));
        answerNextBox();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ASSERT_EQ(boxes, QStringList{QStringLiteral("Сумма оплаты меньше суммы чека: не хватает 107,70")});
        ASSERT_NO_FATAL_FAILURE(backInTheCashField(d));
        EXPECT_EQ(d->edCACHE_IN->selectedText(), QStringLiteral("2100"));

        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("500"));
        EXPECT_EQ(d->edCACHE_IN->text(), QStringLiteral("500"));
        EXPECT_EQ(field("CACHE_INPUT")->AsMoney(), Mn("500"));
        EXPECT_EQ(field("CACHE_PAY")->AsMoney(), Mn("500"));
        EXPECT_EQ(field("ChangeSum")->AsMoney(), Money());
        EXPECT_EQ(field("RestPay")->AsMoney(), Mn("1707.70"));
        EXPECT_EQ(d->txtRestPay->text(), field("RestPay")->DisplayText());
        EXPECT_FALSE(d->btnOk->isEnabled());

        answerNextBox();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
        ASSERT_EQ(boxes.size(), 2);
        EXPECT_EQ(boxes[1], QStringLiteral("Сумма оплаты меньше суммы чека: не хватает %1").arg(field("RestPay")->DisplayText()));
        ASSERT_NO_FATAL_FAILURE(backInTheCashField(d));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("2500"));
        EXPECT_EQ(d->edCACHE_IN->text(), QStringLiteral("2500"));
        EXPECT_EQ(field("ChangeSum")->AsMoney(), Mn("292.30"));
        EXPECT_TRUE(d->btnOk->isEnabled());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(boxes.size(), 2);
    EXPECT_EQ(stored(QStringLiteral("PAID, PAYMENT, CACHE_INPUT, CACHE_PAY")), (QStringList{"1", "1", "2500.00", "2207.70"}));
}

// An amount above what a payment field takes (or below 0) is refused naming both bounds of the
// field; the bill stays unpaid.
TEST_F(PayCombo, AmountOutOfRange_RefusedNamingBothBounds)
{
    open();
    QStringList errors;
    SetDataErrorHandler([&errors](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            errors << GetDisplayMessage(x);
        }
    });
    struct Case { const char* field; const char* typed; const char* label; };
    const Case cases[] = {{"edCACHE_IN", "10000001", "Наличные"},
                          {"edCACHE_IN", "-5", "Наличные"},
                          {"edE_PAY", "10000001", "Электронные"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        errors.clear();
        const bool ok = run([&](TfrmPayComboDlg* d) {
            auto* edit = d->findChild<QLineEdit*>(QString::fromLatin1(c.field));
            ASSERT_NE(edit, nullptr);
            if (edit != QApplication::focusWidget())
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
            ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(edit));
            QTest::keyClicks(edit, QString::fromLatin1(c.typed));
            QTest::keyClick(edit, Qt::Key_Return);
            EXPECT_TRUE(d->isVisible());
        });
        EXPECT_FALSE(ok);
        EXPECT_EQ(errors, QStringList{QStringLiteral("%1 не является допустимым значением для поля '%2'. "
                                                     "Допустимый диапазон от 0 до 10000000")
                                          .arg(QString::fromLatin1(c.typed), QString::fromUtf8(c.label))});
        EXPECT_EQ(stored(QStringLiteral("PAID")), QStringList{"0"});
    }
    SetDataErrorHandler({});
}

TEST_F(PayCombo, CancelUndoesEveryChange)
{
    open();
    const QStringList before = stored(QStringLiteral("PAID, PAYMENT, CACHE_INPUT, CACHE_PAY, E_PAY, EPAYMENT"));
    const bool ok = run([&](TfrmPayComboDlg* d) {
        type(d->edCACHE_IN, QStringLiteral("700"));
        QTest::keyClick(d, Qt::Key_Escape);
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(qrBill->State(), dsBrowse);
    EXPECT_EQ(field("CACHE_INPUT")->AsMoney(), Money());
    EXPECT_EQ(field("CACHE_PAY")->AsMoney(), Money());
    EXPECT_EQ(stored(QStringLiteral("PAID, PAYMENT, CACHE_INPUT, CACHE_PAY, E_PAY, EPAYMENT")), before);
}

// Bill 500, cash 200, electronic 300 of kind 2 while combined payment is off: refused, dialog
// open; with the switch on the same gives the combined kind 8.
TEST_F(PayCombo, CombinedPayment_RefusedWhenSwitchedOff)
{
    for (const bool on : {false, true}) {
        messages.clear();
        db->execute(QStringLiteral("update ORGANIZATION set COMBO_PAY_ON=?"), {on ? 1 : 0});
        params->RefreshParams();
        open();
        bool stayed = false;
        const bool ok = run([&](TfrmPayComboDlg* d) {
            type(d->edCACHE_IN, QStringLiteral("200"));
            type(d->edE_PAY, QStringLiteral("300"));
            d->lcEPayment->SetKeyValue(2);
            EXPECT_EQ(field("RestPay")->AsMoney(), Money());
            QTest::keyClick(d->edE_PAY, Qt::Key_Return, Qt::ControlModifier);
            stayed = d->isVisible();
            if (stayed) {
                EXPECT_EQ(field("CACHE_INPUT")->AsMoney(), Mn("200"));   // the values as typed
                EXPECT_EQ(field("E_PAY")->AsMoney(), Mn("300"));
            }
        });
        EXPECT_EQ(ok, on);
        EXPECT_EQ(stayed, !on);
        if (on) {
            EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
            EXPECT_EQ(stored(QStringLiteral("PAID, PAYMENT, CACHE_PAY, E_PAY, EPAYMENT")),
                      (QStringList{"1", "8", "200.00", "300.00", "2"}));
        } else {
            EXPECT_EQ(messages, QStringList{QStringLiteral("Комбинированная оплата запрещена!")});
            EXPECT_EQ(stored(QStringLiteral("PAID")), QStringList{"0"});
        }
    }
}

// Bill 300 with gift cards worth 500: the advance part is 300 with the label, the panel is
// read-only and OK has the focus; OK asks whether to lose 200.00 (No by default, No stays).
TEST_F(PayCombo, GiftCardsAboveTheBill_AskBeforeLosingTheRest)
{
    open("300", "500");
    for (const bool yes : {false, true}) {
        messages.clear();
        defaults.clear();
        answerYes = yes;
        bool stayed = false;
        const bool ok = run([&](TfrmPayComboDlg* d) {
            EXPECT_EQ(field("AVANS_PAY")->AsMoney(), Mn("300"));
            EXPECT_EQ(field("RestPay")->AsMoney(), Money());
            EXPECT_TRUE(d->lbGiftCards->isVisible());
            EXPECT_EQ(d->lbGiftCards->text(), QStringLiteral("(подарочные карты)"));
            EXPECT_EQ(d->txtAVANS_PAY->text(), field("AVANS_PAY")->DisplayText());
            EXPECT_TRUE(d->edCACHE_IN->isReadOnly());
            EXPECT_TRUE(d->edE_PAY->isReadOnly());
            EXPECT_TRUE(IsReadOnly(d->lcEPayment));
            EXPECT_EQ(d->focusWidget(), d->btnOk);
            d->btnOk->click();
            stayed = d->isVisible();
        });
        EXPECT_EQ(ok, yes);
        EXPECT_EQ(stayed, !yes);
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages[0], QStringLiteral("Сумма чека меньше суммы подарочных карт. Сумма 200,00 будет потеряна. Продолжить?"));
        EXPECT_EQ(defaults[0], QMessageBox::No);
    }
    EXPECT_EQ(stored(QStringLiteral("PAID, PAYMENT, AVANS_PAY, CACHE_PAY, E_PAY")), (QStringList{"1", "7", "300.00", "0.00", "0.00"}));
}

// Bill 500 with an advance rest of 800 (cash and electronic parts at 0): the advance part is 500,
// nothing is left, the panel is read-only at show, OK gives payment kind 7. An advance of another
// node has no rest here.
TEST_F(PayCombo, AdvanceRest800_PaysTheWholeBill)
{
    open("500", nullptr, 8000000101LL);
    const bool ok = run([&](TfrmPayComboDlg* d) {
        EXPECT_EQ(field("AVANS_PAY")->AsMoney(), Mn("500"));
        EXPECT_EQ(field("RestPay")->AsMoney(), Money());
        EXPECT_EQ(d->txtAVANS_PAY->text(), field("AVANS_PAY")->DisplayText());
        EXPECT_FALSE(d->lbGiftCards->isVisible());
        EXPECT_TRUE(d->edCACHE_IN->isReadOnly());
        EXPECT_TRUE(d->edE_PAY->isReadOnly());
        EXPECT_EQ(d->focusWidget(), d->btnOk);
        d->btnOk->click();
    });
    EXPECT_TRUE(ok);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    EXPECT_EQ(stored(QStringLiteral("PAID, PAYMENT, AVANS_PAY, CACHE_PAY, E_PAY")), (QStringList{"1", "7", "500.00", "0.00", "0.00"}));

    db->execute(QStringLiteral("update BILLS set PAID=0, PAYMENT=1, AVANS_PAY=0 where DOC_ID=?"), {kPayDoc});
    open("500", nullptr, 8000000102LL);
    run([&](TfrmPayComboDlg* d) {
        EXPECT_EQ(field("AVANS_PAY")->AsMoney(), Money());
        EXPECT_EQ(field("RestPay")->AsMoney(), Mn("500"));
        EXPECT_EQ(d->focusWidget(), d->edCACHE_IN);
    });
}

// An advance part on a register that takes no advance payment is refused.
TEST_F(PayCombo, AdvancePartOnARegisterWithoutAdvances_Refused)
{
    KkmScript().Reports = KkmReports193;   // without repAvans
    CreateKKM(ScriptKkmDriver);
    open("300", "100");
    const bool ok = run([&](TfrmPayComboDlg* d) {
        EXPECT_EQ(field("AVANS_PAY")->AsMoney(), Mn("100"));
        type(d->edCACHE_IN, QStringLiteral("200"));
        d->btnOk->click();
        EXPECT_TRUE(d->isVisible());
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(messages, QStringList{QStringLiteral("ККМ не поддерживает оплату авансом!")});
    EXPECT_EQ(stored(QStringLiteral("PAID, AVANS_PAY")), (QStringList{"0", "0.00"}));
}

// An electronic amount without a payment kind: the required-field error names the lookup, and
// the lookup takes the focus; a kind of 1 or below is refused with its value.
TEST_F(PayCombo, ElectronicWithoutKind_RequiredFieldErrorOnTheLookup)
{
    // No electronic kind offered at registers: entering the edit fills the amount alone.
    db->execute(QStringLiteral("update PAYMENTS set ON_POS=0 where PAYMENT_ID>1"));
    dmMixPos->qrEPayments->CloseOpen();
    open();
    QWidget* focused = nullptr;
    bool ok = run([&](TfrmPayComboDlg* d) {
        d->edE_PAY->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(field("E_PAY")->AsMoney(), Mn("500"));
        EXPECT_TRUE(field("EPAYMENT")->IsNull());
        d->btnOk->click();
        focused = d->focusWidget();
        EXPECT_EQ(focused, d->lcEPayment);
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(messages, QStringList{QStringLiteral("Поле 'Электронное средство платежа' должно иметь значение")});

    messages.clear();
    db->execute(QStringLiteral("update BILLS set EPAYMENT=1 where DOC_ID=?"), {kPayDoc});
    open();
    ok = run([&](TfrmPayComboDlg* d) {
        d->edE_PAY->setFocus(Qt::TabFocusReason);
        d->btnOk->click();
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(messages, QStringList{QStringLiteral("Неправильное значение 1 поля \"Код электронного платежа\"")});
    EXPECT_EQ(stored(QStringLiteral("PAID")), QStringList{"0"});
}

// Entering the electronic edit fills the rest and the first kind; going back to the cash edit
// empties it again, unless the cashier typed another amount.
TEST_F(PayCombo, ElectronicAutoFill_AndItsUndo)
{
    open();
    const bool ok = run([&](TfrmPayComboDlg* d) {
        type(d->edCACHE_IN, QStringLiteral("200"));
        d->edE_PAY->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(field("E_PAY")->AsMoney(), Mn("300"));
        EXPECT_EQ(d->EPayAuto(), Mn("300"));
        EXPECT_EQ(field("EPAYMENT")->AsInteger(), 2);
        EXPECT_EQ(field("CACHE_PAY")->AsMoney(), Mn("200"));
        EXPECT_EQ(d->lbBankMode->text(), QStringLiteral("оффлайн"));
        EXPECT_EQ(d->lcEPayment->text(), QStringLiteral("КАРТА"));
        d->edCACHE_IN->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(field("E_PAY")->AsMoney(), Money());
        EXPECT_EQ(field("RestPay")->AsMoney(), Mn("300"));

        d->edE_PAY->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(field("E_PAY")->AsMoney(), Mn("300"));
        type(d->edE_PAY, QStringLiteral("250"));
        d->edCACHE_IN->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(field("E_PAY")->AsMoney(), Mn("250"));   // typed: stays
        EXPECT_EQ(field("RestPay")->AsMoney(), Mn("50"));
        d->btnCancel->click();
    });
    EXPECT_FALSE(ok);
}

// Down and Up move between the edits, Down from the electronic edit to the kind (its list drops
// down: two kinds), Left from the closed list back; Enter in the electronic edit runs OK.
TEST_F(PayCombo, ArrowKeysMoveAndEnterConfirms)
{
    open();
    const bool ok = run([&](TfrmPayComboDlg* d) {
        QTest::keyClick(d->edCACHE_IN, Qt::Key_Down);
        EXPECT_EQ(d->focusWidget(), d->edE_PAY);
        QTest::keyClick(d->edE_PAY, Qt::Key_Up);
        EXPECT_EQ(d->focusWidget(), d->edCACHE_IN);
        QTest::keyClick(d->edCACHE_IN, Qt::Key_Down);
        QTest::keyClick(d->edE_PAY, Qt::Key_Down);
        EXPECT_EQ(d->focusWidget(), d->lcEPayment);
        ASSERT_TRUE(kel::test::WaitFor([&] { return d->lcEPayment->DropDownForm() && d->lcEPayment->DropDownForm()->IsOpen(); }))
            << "Down never dropped the list of kinds down";
        // Closing the list with the certificate chosen puts the kind into the row.
        dmMixPos->qrEPayments->Last();
        d->lcEPayment->DropDownForm()->CloseUp(true);
        EXPECT_EQ(field("EPAYMENT")->AsInteger(), 7);
        EXPECT_EQ(d->lcEPayment->text(), QStringLiteral("СЕРТ"));
        d->lcEPayment->setFocus(Qt::PopupFocusReason);
        QTest::keyClick(d->lcEPayment, Qt::Key_Left);
        EXPECT_EQ(d->focusWidget(), d->edE_PAY);
        EXPECT_EQ(field("E_PAY")->AsMoney(), Mn("500"));
        QTest::keyClick(d->edE_PAY, Qt::Key_Return);
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(stored(QStringLiteral("PAID, PAYMENT, E_PAY, EPAYMENT, BANK_TRAN")), (QStringList{"1", "7", "500.00", "7", "<null>"}));
}

// The kinds' list has the keyboard whenever it is down, as a list grabbing it does on a display
// with a window manager: Tab into the kind box drops it, Down and Enter choose "СЕРТ"; F4 drops
// it again and typing "К" with the keypad's Enter chooses "КАРТА"; Alt+Down drops it and Esc
// closes the list alone. Every key goes to the dialog's window as the keyboard sends it.
TEST_F(PayCombo, KindListTakesTheCashiersKeysWhileItIsDown)
{
    open();
    const bool ok = run([&](TfrmPayComboDlg* d) {
        QWindow* keyboard = d->windowHandle();
        // The list down, the active popup, holding the focus.
        const auto down = [&](const char* how) {
            if (!kel::test::WaitFor([] { return QApplication::activePopupWidget() != nullptr; })) {
                ADD_FAILURE() << how << " never dropped the list of kinds down";
                return false;
            }
            QWidget* list = QApplication::activePopupWidget();
            EXPECT_EQ(list, static_cast<QWidget*>(d->lcEPayment->DropDownForm())) << how;
            EXPECT_EQ(list->windowType(), Qt::Popup) << how;
            const bool focused = list->isAncestorOf(QApplication::focusWidget());
            EXPECT_TRUE(focused) << how << ": the keyboard stayed with "
                                 << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
            return focused;
        };
        // The list closed by the key; one left down is closed so that the dialog can end.
        const auto closed = [&](const char* how) {
            if (kel::test::WaitFor([] { return QApplication::activePopupWidget() == nullptr; }))
                return true;
            ADD_FAILURE() << how << " never closed the list";
            if (TCustomDropDownFormEh* list = d->lcEPayment->DropDownForm())
                list->CloseUp(false);
            return false;
        };

        QTest::keyClick(keyboard, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(d->edE_PAY));
        EXPECT_EQ(d->lcEPayment->text(), QStringLiteral("КАРТА"));   // the first kind, filled in
        QTest::keyClick(keyboard, Qt::Key_Tab);
        ASSERT_EQ(d->focusWidget(), static_cast<QWidget*>(d->lcEPayment));
        if (!down("Tab into the kind box")) {
            closed("Esc");
            return;
        }
        QTest::keyClick(keyboard, Qt::Key_Down);
        QTest::keyClick(keyboard, Qt::Key_Return);
        ASSERT_TRUE(closed("Enter"));
        EXPECT_EQ(field("EPAYMENT")->AsInteger(), 7);
        EXPECT_EQ(d->lcEPayment->text(), QStringLiteral("СЕРТ"));
        EXPECT_EQ(d->lbBankMode->text(), QStringLiteral("оффлайн"));
        EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(d->lcEPayment));
        ASSERT_TRUE(d->isVisible());

        QTest::keyClick(keyboard, Qt::Key_F4);
        ASSERT_TRUE(down("F4"));
        QTest::sendKeyEvent(QTest::Click, keyboard, Qt::Key(0x041A), QStringLiteral("К"), Qt::NoModifier);
        QTest::keyClick(keyboard, Qt::Key_Enter, Qt::KeypadModifier);
        ASSERT_TRUE(closed("the keypad's Enter"));
        EXPECT_EQ(field("EPAYMENT")->AsInteger(), 2);
        EXPECT_EQ(d->lcEPayment->text(), QStringLiteral("КАРТА"));
        ASSERT_TRUE(d->isVisible());

        QTest::keyClick(keyboard, Qt::Key_Down, Qt::AltModifier);
        ASSERT_TRUE(down("Alt+Down"));
        QTest::keyClick(keyboard, Qt::Key_Down);
        QTest::keyClick(keyboard, Qt::Key_Escape);
        ASSERT_TRUE(closed("Esc"));
        ASSERT_TRUE(d->isVisible()) << "Esc in the list closed the dialog";
        EXPECT_EQ(field("EPAYMENT")->AsInteger(), 2);
        EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(d->lcEPayment));

        QTest::keyClick(keyboard, Qt::Key_Return, Qt::ControlModifier);
    });
    EXPECT_TRUE(ok) << messages.join(u'|').toStdString();
    EXPECT_EQ(stored(QStringLiteral("PAID, PAYMENT, E_PAY, EPAYMENT")), (QStringList{"1", "2", "500.00", "2"}));
}

// A bill paid by card (payment kind 2): the cash edit is read-only and the electronic edit has
// the focus (so it is filled in).
TEST_F(PayCombo, CardBill_CashReadOnlyAndFocusOnElectronic)
{
    open("500", nullptr, 0, 2);
    const bool ok = run([&](TfrmPayComboDlg* d) {
        EXPECT_TRUE(d->edCACHE_IN->isReadOnly());
        EXPECT_EQ(d->focusWidget(), d->edE_PAY);
        EXPECT_EQ(field("E_PAY")->AsMoney(), Mn("500"));
        QTest::keyClick(d->edE_PAY, Qt::Key_Up);   // the cash edit takes no focus
        EXPECT_EQ(d->focusWidget(), d->edE_PAY);
    });
    EXPECT_FALSE(ok);
}

// When the dialog may close: a table over the parts of bill 500.
TEST_F(PayCombo, CanClose_Table)
{
    open();
    struct Case { const char* input; const char* epay; const char* avans; bool can; };
    const Case cases[] = {
        {"500", "0", "0", true},
        {"499.99", "0", "0", false},
        {"0", "500", "0", true},
        {"0", "600", "0", false},     // overpaid electronically
        {"100", "450", "0", true},    // the cash beyond the rest is change
        {"100", "600", "0", false},   // overpaid with a cash or electronic part
        {"0", "0", "600", true},      // the advance alone exceeds the bill
    };
    run([&](TfrmPayComboDlg* d) {
        for (const Case& c : cases) {
            field("AVANS_PAY")->SetAsMoney(Mn(c.avans));
            field("CACHE_INPUT")->SetAsMoney(Mn(c.input));
            field("E_PAY")->SetAsMoney(Mn(c.epay));
            EXPECT_EQ(d->CanClose(), c.can) << c.input << " " << c.epay << " " << c.avans;
            EXPECT_EQ(d->btnOk->isEnabled(), c.can) << c.input << " " << c.epay << " " << c.avans;
        }
        // A part below 0 never reaches the row: the field refuses it and keeps what it had.
        field("AVANS_PAY")->SetAsMoney(Money());
        field("E_PAY")->SetAsMoney(Mn("100"));
        for (const char* name : {"E_PAY", "CACHE_INPUT"})
            EXPECT_ANY_THROW(field(name)->SetAsMoney(Mn("-1"))) << name;
        EXPECT_EQ(field("E_PAY")->AsMoney(), Mn("100"));
        EXPECT_EQ(field("CACHE_INPUT")->AsMoney(), Money());
        EXPECT_FALSE(d->CanClose());
        EXPECT_FALSE(d->btnOk->isEnabled());
    });
}

// A stored NULL electronic part keeps OK off.
TEST_F(PayCombo, NullElectronicPart_CannotClose)
{
    db->execute(QStringLiteral("update BILLS set E_PAY=null where DOC_ID=?"), {kPayDoc});
    open();
    run([&](TfrmPayComboDlg* d) {
        field("AVANS_PAY")->SetAsMoney(Mn("500"));
        EXPECT_TRUE(field("E_PAY")->IsNull());
        EXPECT_FALSE(d->CanClose());
        EXPECT_FALSE(d->btnOk->isEnabled());
    });
}

// The bank module offline: the label reads "оффлайн" and OK records the electronic part
// without a terminal call.
TEST_F(PayCombo, BankOffline_RecordsTheElectronicPartWithoutTerminal)
{
    MakeTerminalFolder(folder(), TTerminal::Arcus, {});
    db->execute(QStringLiteral("update POSES set BANK_TYPE=?, BANK_LIBPATH=?, BANK_OFFLINE=1 where POS_ID=2701"),
                {ArcusPayCards, folder()});
    bank->Init();
    ASSERT_TRUE(bank->Offline());
    open();
    const bool ok = run([&](TfrmPayComboDlg* d) {
        d->edE_PAY->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(d->lbBankMode->text(), QStringLiteral("оффлайн"));
        d->btnOk->click();
    });
    EXPECT_TRUE(ok);
    EXPECT_TRUE(requests().isEmpty());
    EXPECT_EQ(stored(QStringLiteral("PAID, PAYMENT, E_PAY, EPAYMENT, BANK_TRAN")), (QStringList{"1", "2", "500.00", "2", "<null>"}));
}

// Online: a kind through the bank reads "онлайн", one without the bank's API "оффлайн".
TEST_F(PayCombo, BankModeLabel_FollowsTheKind)
{
    online();
    open();
    run([&](TfrmPayComboDlg* d) {
        EXPECT_EQ(d->lbBankMode->text(), QString());
        d->edE_PAY->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(d->lbBankMode->text(), QStringLiteral("онлайн"));
        d->lcEPayment->SetKeyValue(7);
        EXPECT_EQ(d->lbBankMode->text(), QStringLiteral("оффлайн"));
        d->lcEPayment->SetKeyValue(2);
        EXPECT_EQ(d->lbBankMode->text(), QStringLiteral("онлайн"));
    });
    EXPECT_TRUE(requests().isEmpty());
}

// A card payment: the terminal takes the electronic part, the row is posted with the payment
// at once (the terminal's journal holds it already), and the dialog closes with OK.
TEST_F(PayCombo, CardPayment_ThroughTheTerminal)
{
    online();
    open();
    QStringList atPost;
    const auto rule = qrBill->BeforePost;
    qrBill->BeforePost = [&, rule](TDataSet& ds) {
        rule(ds);
        atPost << QStringLiteral("%1 %2 %3").arg(ds.FBN(u"PAID")->AsString(), ds.FBN(u"BANK_TRAN")->AsString(),
                                                   QString::number(bank->ApprovedPayment(kPayDoc).has_value()));
    };
    const bool ok = run([&](TfrmPayComboDlg* d) {
        d->edE_PAY->setFocus(Qt::TabFocusReason);
        QTest::keyClick(d->edE_PAY, Qt::Key_Return, Qt::ControlModifier);
    });
    EXPECT_TRUE(ok);
    ASSERT_EQ(requests().size(), 1);
    EXPECT_EQ(requests()[0]["amount"].toString(), QStringLiteral("50000"));
    const std::optional<TdmBank::TCardPayment> paid = bank->ApprovedPayment(kPayDoc);
    ASSERT_TRUE(paid.has_value());
    EXPECT_FALSE(paid->BankTran.isEmpty());
    ASSERT_EQ(atPost.size(), 1);
    EXPECT_EQ(atPost[0], QStringLiteral("True %1 1").arg(paid->BankTran));
    EXPECT_EQ(stored(QStringLiteral("PAID, PAYMENT, E_PAY, EPAYMENT, BANK_TRAN")),
              (QStringList{"1", "2", "500.00", "2", paid->BankTran}));
    EXPECT_TRUE(shownErrors.isEmpty()) << shownErrors.join(u'|').toStdString();
}

// The terminal refuses: the error is shown, the dialog stays open with the bill unchanged and
// the electronic part still editable; Cancel then has nothing to undo on the terminal.
TEST_F(PayCombo, CardRefused_DialogStaysAndCancelCallsNothing)
{
    online({{"default", QJsonObject{{"code", "005"}, {"message", "ОТКАЗ"}}}});
    open();
    const bool ok = run([&](TfrmPayComboDlg* d) {
        d->edE_PAY->setFocus(Qt::TabFocusReason);
        d->btnOk->click();
        EXPECT_TRUE(d->isVisible());
        EXPECT_FALSE(d->InPay());
        EXPECT_TRUE(d->btnCancel->isEnabled());
        EXPECT_FALSE(d->edE_PAY->isReadOnly());
        EXPECT_TRUE(field("BANK_TRAN")->IsNull());
        EXPECT_FALSE(field("PAID")->AsBoolean());
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(shownErrors.size(), 1);
    EXPECT_EQ(requests().size(), 1);
    EXPECT_EQ(stored(QStringLiteral("PAID, BANK_TRAN")), (QStringList{"0", "<null>"}));
}

// The row cannot be posted after the terminal took the money: the dialog stays open with the
// electronic part fixed. Cancel first cancels the payment on the terminal; a refused cancel
// keeps the dialog open (and OK posts without a second terminal call).
TEST_F(PayCombo, CancelAfterCard_CancelsOnTheTerminalFirst)
{
    for (const bool refuse : {false, true}) {
        SCOPED_TRACE(refuse);
        QDir(folder()).removeRecursively();
        shownErrors.clear();
        messages.clear();
        QJsonArray answers{QJsonObject{}};
        if (refuse)
            answers << QJsonObject{{"code", "005"}, {"message", "ОТКАЗ"}} << QJsonObject{{"code", "005"}, {"message", "ОТКАЗ"}};
        online({{"answers", answers}});
        open();
        int failPosts = 1;
        const auto rule = qrBill->BeforePost;
        qrBill->BeforePost = [&, rule](TDataSet& ds) {
            rule(ds);
            if (failPosts-- > 0)
                throw EWarning(QStringLiteral("Нет полномочий на продажу из отдела Рецептурный"));
        };
        bool stayedAfterCancel = false;
        const bool ok = run([&](TfrmPayComboDlg* d) {
            d->edE_PAY->setFocus(Qt::TabFocusReason);
            d->btnOk->click();
            EXPECT_TRUE(d->isVisible());
            EXPECT_TRUE(d->edE_PAY->isReadOnly());
            EXPECT_TRUE(IsReadOnly(d->lcEPayment));
            EXPECT_FALSE(field("BANK_TRAN")->IsNull());
            d->btnCancel->click();
            stayedAfterCancel = d->isVisible();
            if (stayedAfterCancel) {
                QTest::keyClick(d, Qt::Key_Escape);   // Esc takes the same road
                EXPECT_TRUE(d->isVisible());
                d->btnOk->click();
            }
        });
        EXPECT_EQ(stayedAfterCancel, refuse);
        EXPECT_EQ(messages.value(0), QStringLiteral("Нет полномочий на продажу из отдела Рецептурный"));
        const QList<QJsonObject> calls = requests();
        if (!refuse) {
            EXPECT_FALSE(ok);
            ASSERT_EQ(calls.size(), 2);
            EXPECT_EQ(calls[1]["operType"].toInt(), 8);   // the cancel of the payment
            EXPECT_FALSE(bank->ApprovedPayment(kPayDoc).has_value());
            EXPECT_EQ(stored(QStringLiteral("PAID, BANK_TRAN")), (QStringList{"0", "<null>"}));
            EXPECT_EQ(qrBill->State(), dsBrowse);
            EXPECT_TRUE(field("BANK_TRAN")->IsNull());
        } else {
            EXPECT_TRUE(ok);
            ASSERT_EQ(calls.size(), 3);   // the payment and two refused cancels; no second payment
            EXPECT_EQ(calls[1]["operType"].toInt(), 8);
            EXPECT_EQ(calls[2]["operType"].toInt(), 8);
            EXPECT_EQ(shownErrors.size(), 2);
            const std::optional<TdmBank::TCardPayment> paid = bank->ApprovedPayment(kPayDoc);
            ASSERT_TRUE(paid.has_value());
            EXPECT_EQ(stored(QStringLiteral("PAID, PAYMENT, BANK_TRAN")), (QStringList{"1", "2", paid->BankTran}));
        }
        db->execute(QStringLiteral("update BILLS set PAID=0, BANK_TRAN=null, PAYMENT=1, E_PAY=0, EPAYMENT=null where DOC_ID=?"),
                    {kPayDoc});
    }
}

