// Enter, the keypad's too, presses the button that has the focus in the sale's dialogs and in a
// record-edit dialog, as Space does: Tab or Shift+Tab to "Отмена" and Enter cancels, to "Ok" and
// Enter confirms; what the database holds afterwards tells which. Every key goes to the dialog's
// window as the keyboard sends it.
#include "RefundFixture.h"

#include "bank/BankCall.h"
#include "salewin/PayComboDlg.h"
#include "salewin/PayReturnDlg.h"
#include "salewin/PutGetCache.h"
#include "uiframework/anketa/AnketaDb.h"
#include "uiframework/dbctrls/DBEditsEh.h"

#include <QApplication>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

namespace kel::pos::test {
namespace {

constexpr qint64 kSaleBill = 8000000001;   // the open sale bill of testdb 29c: one line of 500.00

// A record-edit dialog of the plainest kind: a card's name and phone.
class TCardDlg : public TfrmAnketaDb {
public:
    TCardDlg() : TfrmAnketaDb(nullptr)
    {
        setObjectName(QStringLiteral("frmCardDlg"));
        auto* v = new QVBoxLayout(CPanel);
        for (auto [edit, name, field] : {std::tuple{&edName, "edName", "NAME"}, std::tuple{&edPhone, "edPhone", "PHONE"}}) {
            *edit = new TDBEditEh(CPanel);
            (*edit)->setObjectName(QString::fromLatin1(name));
            (*edit)->SetDataSource(dsData);
            (*edit)->SetDataField(QString::fromLatin1(field));
            v->addWidget(*edit);
        }
        // The designed active control: editing starts in the name.
        edName->setFocus();
    }
    QString FormKey() const override { return QStringLiteral("frmCardDlg"); }

    TDBEditEh* edName = nullptr;
    TDBEditEh* edPhone = nullptr;
};

QString OnOff(bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); }

enum class TDlg { Pay, PayByCard, Refund, CashIn, CashOut, Card };

class DialogEnter : public RefundFixture {
protected:
    QStringList Areas() const override { return RefundFixture::Areas() << QStringLiteral("23-pos-anketa"); }
    void TearDown() override
    {
        TfrmBankCall::SetCallWatcher({});
        RefundFixture::TearDown();
    }

    // What a cashier types into the focused field: its text replaced.
    static void typeIntoFocus(const QString& text)
    {
        auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_TRUE(edit) << "no field has the focus";
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        // A letter's key is its capital's code, as the keyboard of any layout gives it.
        for (const QChar ch : text)
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key(ch.toUpper().unicode()), QString(ch), Qt::NoModifier);
    }

    // Once the dialog of class T shows: typed (when given) into the field focused first, then
    // `move` pressed until `target` has the focus (at least once), then the key. The dialog
    // closed by that key is told through `closedByKey`; one the key left open is cancelled.
    template <class T>
    void drive(const QString& typed, Qt::Key move, bool toOk, Qt::Key key, Qt::KeyboardModifiers mods, bool& closedByKey)
    {
        closedByKey = false;
        OnDialog<T>([=, &closedByKey](T* d) {
            ASSERT_TRUE(QTest::qWaitForWindowActive(d));
            QWindow* keyboard = d->windowHandle();
            if (!typed.isEmpty())
                typeIntoFocus(typed);
            QPushButton* target = toOk ? d->btnOk : d->btnCancel;
            const Qt::KeyboardModifiers moveMods = move == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier;
            int presses = 0;
            do
                QTest::keyClick(keyboard, move, moveMods);
            while (QApplication::focusWidget() != target && ++presses < 10);
            ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(target)) << "the button never took the focus";
            QTest::keyClick(keyboard, key, mods);
            closedByKey = !d->isVisible();
        }, 500, [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = dynamic_cast<T*>(w); d && d->isVisible() && d->btnCancel->isEnabled())
                    d->btnCancel->click();
        });
    }

    qint64 cashBills(int subtype, const char* sum) const
    {
        return serverInt(QStringLiteral("select count(*) from DOCS d join BILLS b on b.DOC_ID = d.DOC_ID "
                                        "where d.SUBTYPE = ? and b.CACHE_PAY = ?"),
                         {subtype, M(sum)});
    }
    QString cardName() const
    {
        return serverTexts(QStringLiteral("select NAME from ANKETA_CARD where ID = 1")).value(0);
    }
};

// Each dialog once cancelled and once confirmed by Enter on its focused button; the card payment
// runs at the terminal with both buttons off until it is over.
TEST_F(DialogEnter, EnterPressesTheFocusedButton)
{
    startShift("500");
    online();
    TIBCQueryEx* qrCard = NewDicQuery(owner.get(), QStringLiteral("qrCard"),
                                      {QStringLiteral("select ID, NAME, PHONE from ANKETA_CARD where ID = 1")});
    qrCard->SetUpdatingTable(QStringLiteral("ANKETA_CARD"));
    qrCard->SetKeyFields(QStringLiteral("ID"));
    struct Case {
        const char* what;
        TDlg dialog;
        Qt::Key move;
        bool toOk;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
    };
    const Case cases[] = {
        // Cancelled: nothing stored.
        {"Оплата: Shift+Tab to Отмена, Enter", TDlg::Pay, Qt::Key_Backtab, false, Qt::Key_Return, Qt::NoModifier},
        {"Возврат оплаты: Tab to Отмена, the keypad's Enter", TDlg::Refund, Qt::Key_Tab, false, Qt::Key_Enter,
         Qt::KeypadModifier},
        {"Внесение наличных: Tab to Отмена, Enter", TDlg::CashIn, Qt::Key_Tab, false, Qt::Key_Return, Qt::NoModifier},
        {"Изъятие наличных: Shift+Tab to Отмена, the keypad's Enter", TDlg::CashOut, Qt::Key_Backtab, false,
         Qt::Key_Enter, Qt::KeypadModifier},
        {"the card: Shift+Tab to Отмена, Enter", TDlg::Card, Qt::Key_Backtab, false, Qt::Key_Return, Qt::NoModifier},
        // Confirmed: stored.
        {"Оплата by card: Shift+Tab to Ok, the keypad's Enter", TDlg::PayByCard, Qt::Key_Backtab, true, Qt::Key_Enter,
         Qt::KeypadModifier},
        {"Возврат оплаты: Shift+Tab back to Ok, Enter", TDlg::Refund, Qt::Key_Backtab, true, Qt::Key_Return,
         Qt::NoModifier},
        {"Внесение наличных: Tab to Ok, the keypad's Enter", TDlg::CashIn, Qt::Key_Tab, true, Qt::Key_Enter,
         Qt::KeypadModifier},
        {"Изъятие наличных: Tab to Ok, Enter", TDlg::CashOut, Qt::Key_Tab, true, Qt::Key_Return, Qt::NoModifier},
        {"the card: Tab to Ok, the keypad's Enter", TDlg::Card, Qt::Key_Tab, true, Qt::Key_Enter, Qt::KeypadModifier},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        shownErrors.clear();
        bool closedByKey = false;
        bool result = false;
        switch (c.dialog) {
        case TDlg::Pay:
        case TDlg::PayByCard: {
            // The card bill shows the electronic part filled in; the cash bill its cash field.
            execServer(QStringLiteral("update BILLS set PAYMENT = ? where DOC_ID = ?"),
                       {c.dialog == TDlg::PayByCard ? 2 : 1, kSaleBill});
            openBill(kSaleBill);
            QStringList during;
            TfrmBankCall::SetCallWatcher([&during](TfrmBankCall*) {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* d = dynamic_cast<TfrmPayComboDlg*>(w); d && d->isVisible())
                        during << QStringLiteral("Ok %1, Отмена %2, %3")
                                      .arg(OnOff(d->btnOk->isEnabled()), OnOff(d->btnCancel->isEnabled()),
                                           d->InPay() ? QStringLiteral("paying") : QStringLiteral("idle"));
            });
            drive<TfrmPayComboDlg>(c.dialog == TDlg::Pay ? QStringLiteral("500") : QString(), c.move, c.toOk, c.key,
                                   c.mods, closedByKey);
            result = TfrmPayComboDlg::Exec(TBill(qrBill));
            TfrmBankCall::SetCallWatcher({});
            const QStringList paid = stored(kSaleBill, QStringLiteral("b.PAID, b.BANK_TRAN"));
            ASSERT_EQ(paid.size(), 2);
            EXPECT_EQ(paid[0], c.toOk ? QStringLiteral("1") : QStringLiteral("0"));
            EXPECT_EQ(paid[1] != QStringLiteral("-"), c.toOk);
            EXPECT_EQ(terminalOps().size(), c.toOk ? 1 : 0) << terminalOps().join(u'|').toStdString();
            EXPECT_EQ(during, c.toOk ? QStringList{QStringLiteral("Ok off, Отмена off, paying")} : QStringList());
            break;
        }
        case TDlg::Refund:
            openBill(kReturnOfCash500);
            drive<TfrmPayReturnDlg>({}, c.move, c.toOk, c.key, c.mods, closedByKey);
            result = TfrmPayReturnDlg::Exec(qrBill);
            EXPECT_EQ(stored(kReturnOfCash500, QStringLiteral("b.PAID")), QStringList{c.toOk ? "1" : "0"});
            break;
        case TDlg::CashIn:
        case TDlg::CashOut: {
            const bool out = c.dialog == TDlg::CashOut;
            const Money before = pos->CacheSum();
            const char* sum = out ? "100" : "250";
            drive<TfrmPutGetCache>(QString::fromLatin1(sum), c.move, c.toOk, c.key, c.mods, closedByKey);
            clock.advance(1000);
            pos->PutGetCache(out, Money());
            result = cashBills(out ? 44 : 43, sum) == 1;
            EXPECT_EQ(pos->CacheSum(), c.toOk ? (out ? before - M(sum) : before + M(sum)) : before);
            break;
        }
        case TDlg::Card: {
            qrCard->Close();
            qrCard->Open();
            qrCard->Edit();
            TCardDlg dlg;
            drive<TCardDlg>(QStringLiteral("Сидорова"), c.move, c.toOk, c.key, c.mods, closedByKey);
            result = dlg.Exec(qrCard);
            EXPECT_EQ(cardName(), c.toOk ? QStringLiteral("Сидорова") : QStringLiteral("Иванова"));
            break;
        }
        }
        EXPECT_TRUE(closedByKey) << "the key left the dialog open";
        EXPECT_EQ(result, c.toOk);
        EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
        EXPECT_TRUE(shownErrors.isEmpty()) << shownErrors.join(u'|').toStdString();
    }
}

} // namespace
} // namespace kel::pos::test
