// "Оплата" with a figure its field refuses (above 10000000), typed as a cashier does and refused
// by a real box answered with Enter: the figure never stands as if taken. While it is typed the
// row keeps the amount accepted before it; after the box the edit shows that amount selected, and
// the change and OK follow only what is accepted.
#include "EventWait.h"
#include "PayComboFixture.h"
#include "foundation/db/DataSource.h"
#include "salewin/DialogError.h"

#include <QApplication>
#include <QMessageBox>

using namespace kel::pos;
using kel::Money;
using namespace kel::pos::test;

namespace {

const QString kRefused = QStringLiteral("99999999 не является допустимым значением для поля '%1'. "
                                        "Допустимый диапазон от 0 до 10000000");

class PayComboRefused : public PayComboFixture {
public:
    void SetUp() override
    {
        PayComboFixture::SetUp();
        // Real boxes; a refusal of the data layer is shown as the program's handler shows it.
        SetMessageBoxHook({});
        SetDataErrorHandler([](std::exception_ptr e) { ShowDialogError(e); });
    }
    void TearDown() override
    {
        SetDataErrorHandler({});
        PayComboFixture::TearDown();
    }

    // The next box is answered with Enter, given to the box's own focus.
    void answerNextBox()
    {
        OnDialog<QMessageBox>([this](QMessageBox* box) {
            EXPECT_TRUE(kel::test::WaitFor([box] { return box->isActiveWindow(); }));
            boxes << box->text();
            QWidget* key = QApplication::focusWidget() && QApplication::focusWidget()->window() == box
                               ? QApplication::focusWidget()
                               : box;
            QTest::keyClick(key, Qt::Key_Return);
        });
    }
    // The box closed, the window manager gives the activation back (offscreen the test does).
    static void backIn(TfrmPayComboDlg* d, QWidget* edit)
    {
        d->activateWindow();
        ASSERT_TRUE(kel::test::WaitFor([d] { return d->isActiveWindow(); }));
        ASSERT_EQ(QApplication::focusWidget(), edit);
    }
    static void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        QTest::keyClick(QApplication::focusWidget(), key, mods);
    }
    // The figures the dialog shows are the row's.
    void expectShownFromRow(TfrmPayComboDlg* d)
    {
        EXPECT_EQ(d->txtChangeSum->text(), field("ChangeSum")->DisplayText());
        EXPECT_EQ(d->txtRestPay->text(), field("RestPay")->DisplayText());
    }

    QStringList boxes;
};

} // namespace

// Bill 2207,70; Ctrl+A; 99999999; Enter; Enter on the box: the cash field holds the amount it had,
// selected, nothing is paid and OK stays off; the amount typed next replaces it and pays.
TEST_F(PayComboRefused, ARefusedCashFigureGivesWayToTheAcceptedAmount)
{
    open("2207.70");
    const bool ok = run([&](TfrmPayComboDlg* d) {
        ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(d->edCACHE_IN));
        const Money before = field("CACHE_INPUT")->AsMoney();
        press(Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("99999999"));
        // Typed, not taken: the row keeps what it had, so no change shows and OK stays off.
        EXPECT_EQ(d->edCACHE_IN->text(), QStringLiteral("99999999"));
        EXPECT_EQ(field("CACHE_INPUT")->AsMoney(), before);
        EXPECT_EQ(field("ChangeSum")->AsMoney(), Money());
        EXPECT_EQ(field("RestPay")->AsMoney(), Mn("2207.70"));
        expectShownFromRow(d);
        EXPECT_FALSE(d->btnOk->isEnabled());
        EXPECT_FALSE(d->actOk->isEnabled());

        answerNextBox();
        press(Qt::Key_Return);
        ASSERT_EQ(boxes, QStringList{kRefused.arg(QStringLiteral("Наличные"))});
        ASSERT_NO_FATAL_FAILURE(backIn(d, d->edCACHE_IN));
        EXPECT_EQ(d->edCACHE_IN->text(), field("CACHE_INPUT")->Text());
        EXPECT_EQ(field("CACHE_INPUT")->AsMoney(), before);
        EXPECT_EQ(d->edCACHE_IN->selectedText(), d->edCACHE_IN->text());
        EXPECT_FALSE(d->edCACHE_IN->DataLink().IsModified());
        EXPECT_EQ(field("ChangeSum")->AsMoney(), Money());
        expectShownFromRow(d);
        EXPECT_FALSE(d->btnOk->isEnabled());
        EXPECT_FALSE(d->actOk->isEnabled());

        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("2500"));
        EXPECT_EQ(d->edCACHE_IN->text(), QStringLiteral("2500"));
        EXPECT_EQ(field("ChangeSum")->AsMoney(), Mn("292.30"));
        expectShownFromRow(d);
        EXPECT_TRUE(d->btnOk->isEnabled());
        press(Qt::Key_Return);
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(boxes.size(), 1);
    EXPECT_EQ(stored(QStringLiteral("PAID, PAYMENT, CACHE_INPUT, CACHE_PAY")), (QStringList{"1", "1", "2500.00", "2207.70"}));
}

// Where the refused figure stood before and how the cashier leaves it: the accepted amount comes
// back in the edit (the one Enter took, the rest filled in), selected, and OK follows it.
TEST_F(PayComboRefused, TheAcceptedAmountIsTheOneEnteredOrTakenLast)
{
    struct Case {
        const char* what;
        std::function<void(PayComboRefused&, TfrmPayComboDlg*)> before;   // steps up to the figure
        const char* edit;
        const char* label;
        Qt::Key leave;          // the key that writes the figure
        const char* accepted;   // the amount shown afterwards
        bool ok;                // OK enabled afterwards
    };
    const Case cases[] = {
        {"cash after an amount Enter took (and the warning it gave)",
         [](PayComboRefused& t, TfrmPayComboDlg*) {
             QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("2100"));
             t.answerNextBox();
             press(Qt::Key_Return);
         },
         "edCACHE_IN", "Наличные", Qt::Key_Return, "2100", false},
        {"cash left with the Down arrow",
         [](PayComboRefused&, TfrmPayComboDlg*) {}, "edCACHE_IN", "Наличные", Qt::Key_Down, "0", false},
        {"the electronic part over the rest filled in",
         [](PayComboRefused&, TfrmPayComboDlg*) { press(Qt::Key_Down); }, "edE_PAY", "Электронные", Qt::Key_Return,
         "2207.70", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        open("2207.70");
        const bool ok = run([&](TfrmPayComboDlg* d) {
            auto* edit = d->findChild<TDBEditEh*>(QString::fromLatin1(c.edit));
            ASSERT_NE(edit, nullptr);
            c.before(*this, d);
            if (!boxes.isEmpty()) {
                ASSERT_NO_FATAL_FAILURE(backIn(d, d->edCACHE_IN));
            }
            ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(edit));
            const qsizetype seen = boxes.size();
            press(Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(edit, QStringLiteral("99999999"));
            EXPECT_FALSE(d->btnOk->isEnabled());
            answerNextBox();
            press(c.leave);
            ASSERT_EQ(boxes.size(), seen + 1);
            EXPECT_EQ(boxes.last(), kRefused.arg(QString::fromUtf8(c.label)));
            ASSERT_NO_FATAL_FAILURE(backIn(d, edit));
            EXPECT_EQ(edit->Field()->AsMoney(), Mn(c.accepted));
            EXPECT_EQ(edit->text(), edit->Field()->Text());
            EXPECT_EQ(edit->selectedText(), edit->text());
            expectShownFromRow(d);
            EXPECT_EQ(d->btnOk->isEnabled(), c.ok);
        });
        EXPECT_FALSE(ok);
        EXPECT_EQ(stored(QStringLiteral("PAID")), QStringList{"0"});
    }
}
