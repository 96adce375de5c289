// The sale window's end of a bill over the sale module and the scriptable register: "Пробить чек"
// with its refusals and checks, a register failing after the payment, "Очистить чек" with the
// payment cancel, annulment and return bills made from a closed sale, and the reservation road.
#include "SaleWindowFixture.h"

#include "EventWait.h"

#include "foundation/KelConst.h"
#include "foundation/db/MixFuncSys.h"
#include "foundation/logon/UserDM.h"
#include "goods/ReserveBill.h"
#include "goods/ReserveChoice.h"
#include "receipt/PosSaleHooks.h"
#include "receipt/SaleDialogs.h"
#include "receipt/TagFunc.h"
#include "salewin/PayCancelDlg.h"
#include "salewin/PayComboDlg.h"
#include "salewin/PayReturnDlg.h"
#include "uiframework/grid/DBGridEh.h"

#include <QLineEdit>
#include <QTest>

namespace kel::pos::test {
namespace {

constexpr qint64 kPlainSale = 8200000101;    // 2 x 150.00 and 1 x 89.90
constexpr qint64 kMarkedOnly = 8200000102;   // one marked pack with its code
constexpr qint64 kMixed = 8200000103;        // plain and marked, 10 %
constexpr qint64 kGiftCard = 8200000104;     // a gift card and a plain line

const char* const kAscorbicEan = "4607000003220";      // single packs, 89.90
const char* const kAmoxicillinEan = "4607000003244";   // marked: the line waits for its code
const char* const kPlasterCode = "2000000032054";      // the sticking plaster's in-store code
// A marking code of Кагоцел in the pharmacy's stock as the scanner reads its symbol, and the
// code the bill keeps of it.
QString KagocelCode(const QString& serial)
{
    return QStringLiteral("0104603203000035") + QStringLiteral("21") + serial + TagGroupSeparator + QStringLiteral("91EE06")
           + TagGroupSeparator + QStringLiteral("92c2lnbmF0dXJl");
}
QString KagocelSgtin(const QString& serial) { return QStringLiteral("04603203000035") + serial; }

const QString kPaidWarning = QStringLiteral(
    "Внимание! Чек оплачен, но не пробит по кассе. Необходимо пробить чек повторно (F9), или отменить чек (F7) и "
    "вернуть деньги покупателю.\r\nПожалуйста не выключайте компьютер!");

class SaleWindowRegTest : public SaleWindowFixture {
protected:
    void SetUp() override
    {
        SaleWindowFixture::SetUp();
        if (HasFatalFailure())
            return;
        SetBeepHandler([](int, int) {});
        // The cashier sells by maker's barcodes, clears bills, makes returns and reserves bills
        // herself.
        grantTasks({423, 426, 404, 424});
        makeWindow();
        // The register shift opened a moment ago by the server's clock.
        clock.setNow(QDateTime::currentDateTime().addSecs(5));
    }
    void TearDown() override
    {
        RegisterSaleDialog(QString::fromLatin1(kPayCancelDlg), {});
        SetBeepHandler({});
        SaleWindowFixture::TearDown();
    }
    // The action as the cashier's key runs it: enabled states first.
    void press(QAction* a)
    {
        window->UpdateActions();
        ASSERT_TRUE(a->isEnabled()) << a->objectName().toStdString();
        a->trigger();
    }
    // The payment dialog takes `cash` in cash and is confirmed.
    static void payCash(const QString& cash)
    {
        OnDialog<TfrmPayComboDlg>([cash](TfrmPayComboDlg* d) {
            EXPECT_TRUE(QTest::qWaitForWindowActive(d));
            d->edCACHE_IN->setFocus(Qt::TabFocusReason);
            d->edCACHE_IN->selectAll();
            QTest::keyClick(d->edCACHE_IN, Qt::Key_Delete);
            QTest::keyClicks(d->edCACHE_IN, cash);
            d->btnOk->click();
        });
    }
    // The node's row with STOP_REG_BILL as register 3260 has it, or as 2901 has it.
    void stopRegBill(bool on)
    {
        pos->qrParams->Close();
        pos->qrParams->ParamByName(u"pos_id")->SetAsInteger(on ? 3260 : kPos);
        pos->qrParams->Open();
        ASSERT_EQ(pos->StopRegBill(), on);
    }
    // "STATUS PAID SUBTYPE" of the stored bill, or "none".
    QString billRow(qint64 docId) const
    {
        if (serverInt(QStringLiteral("select count(*) from DOCS where DOC_ID = ?"), {docId}) == 0)
            return QStringLiteral("none");
        return QStringLiteral("%1 %2 %3")
            .arg(serverInt(QStringLiteral("select STATUS from DOCS where DOC_ID = ?"), {docId}))
            .arg(serverInt(QStringLiteral("select coalesce(PAID, 0) from BILLS where DOC_ID = ?"), {docId}))
            .arg(serverInt(QStringLiteral("select SUBTYPE from DOCS where DOC_ID = ?"), {docId}));
    }
    // What the cashier saw: the silent cancels have no text.
    QStringList seen() const
    {
        QStringList r;
        for (const QString& s : shown)
            if (!s.isEmpty())
                r << s;
        return r;
    }
    // A pack scanned by its EAN-13, then `packs` typed as the line's whole packs.
    void sell(const char* ean, int packs = 1)
    {
        window->AddBarCode(QString::fromLatin1(ean), false);
        TDataSet* q = window->qrItems;
        ASSERT_FALSE(q->IsEmpty()) << ean;
        if (packs != 1) {
            q->Edit();
            q->FBN(u"IQTTY")->SetAsInteger(packs);
            q->Post();
            window->RefreshBill(0);
        }
    }
    int regBillCalls() const { return KkmScript().CountOf(QStringLiteral("RegBill")); }
    // "SGTIN" of each marking code row of a document, in line order.
    QStringList tags(qint64 doc) const
    {
        return serverTexts(QStringLiteral("select NUM || ' ' || SGTIN from DOCITEM_TAGS where DOC_ID = ? order by NUM"),
                           {(long long)doc});
    }
};

TEST_F(SaleWindowRegTest, F9_OnAnEmptyBillSaysSo)
{
    press(window->actRegBill);
    EXPECT_EQ(seen(), QStringList{"Пустой чек"});
    EXPECT_EQ(regBillCalls(), 0);
}

// STOP_REG_BILL: a sale bill offers the reservation (No: nothing happens; Yes: the reservation
// dialog, here cancelled), any other bill is refused.
TEST_F(SaleWindowRegTest, F9_WhereRegistrationIsSwitchedOff_OffersTheReservation)
{
    sell(kAscorbicEan);
    const qint64 doc = window->DocID();
    stopRegBill(true);
    answer = QMessageBox::No;
    press(window->actRegBill);
    EXPECT_EQ(messages, QStringList{"На этой кассе запрещено пробивать чеки!\r\nБронировать чек вместо пробития?"});
    EXPECT_TRUE(seen().isEmpty()) << seen().join(u'|').toStdString();

    answer = QMessageBox::Yes;
    bool reservationAsked = false;
    OnDialog<TfrmReserveBill>([&](TfrmReserveBill* d) {
        reservationAsked = d->qrReserve->FBN(u"BILL_ID")->AsLargeInt() == doc;
        d->btnCancel->click();
    });
    press(window->actRegBill);
    EXPECT_TRUE(reservationAsked);
    EXPECT_EQ(window->DocID(), doc);   // cancelled: the bill stays
    EXPECT_EQ(regBillCalls(), 0);
    EXPECT_TRUE(seen().isEmpty()) << seen().join(u'|').toStdString();

    // A return is refused outright.
    window->CheckBrowse();
    window->NewBill(btSale);
    window->CancelBill(btReturn, kPlainSale);
    ASSERT_EQ(window->Bill().BillType(), btReturn);
    messages.clear();
    press(window->actRegBill);
    EXPECT_EQ(seen(), QStringList{"На этой кассе запрещено пробивать чеки!"});
    EXPECT_TRUE(messages.isEmpty());
    stopRegBill(false);
}

// A marked line without its code stops the sale before anything is printed; the first line is
// current again.
TEST_F(SaleWindowRegTest, F9_AMarkedLineWithoutItsCodeIsRefusedBeforeThePrint)
{
    sell(kAscorbicEan);
    sell(kAmoxicillinEan);
    press(window->actRegBill);
    EXPECT_EQ(seen(), QStringList{"У маркированного товара не указан КИЗ"});
    EXPECT_EQ(regBillCalls(), 0);
    EXPECT_EQ(window->qrItems->FBN(u"IID")->AsLargeInt(), kAscorbic);
    EXPECT_FALSE(window->InRegBill());
    EXPECT_EQ(window->BillWarn(), QString());
}

// A sale paid in cash and registered: closed, "Пробит" until the pause ends.
TEST_F(SaleWindowRegTest, F9_PaysAndRegistersAndStartsTheNextBillPause)
{
    sell(kAscorbicEan, 2);
    const qint64 doc = window->DocID();
    payCash(QStringLiteral("200"));
    press(window->actRegBill);
    EXPECT_TRUE(seen().isEmpty()) << seen().join(u'|').toStdString();
    EXPECT_EQ(regBillCalls(), 1);
    EXPECT_EQ(window->DocStatus(), 2);
    EXPECT_TRUE(window->NextBillPauseRunning());
    EXPECT_FALSE(window->InRegBill());
    EXPECT_EQ(billRow(doc), QStringLiteral("2 1 40"));
    window->UpdateActions();
    EXPECT_FALSE(window->actRegBill->isEnabled());
}

// The register fails after the payment was taken: the warning line and its log line; F9 again
// registers without asking for the payment again, and the warning goes.
TEST_F(SaleWindowRegTest, F9_RegisterFailingAfterThePayment_WarnsAndTheNextF9Registers)
{
    sell(kAscorbicEan);
    const qint64 doc = window->DocID();
    KkmScript().FailAt = QStringLiteral("RegBill");
    KkmScript().Fault = TKkmFault::NoLenta;
    payCash(QStringLiteral("100"));
    press(window->actRegBill);
    ASSERT_EQ(seen().size(), 1);
    EXPECT_EQ(regBillCalls(), 1) << seen().join(u'|').toStdString();
    EXPECT_EQ(window->BillWarn(), kPaidWarning);
    EXPECT_EQ(window->DocStatus(), 0);
    EXPECT_FALSE(window->InRegBill());
    EXPECT_FALSE(window->NextBillPauseRunning());
    EXPECT_TRUE(programLog().contains(QStringLiteral("Предупреждение: Чек оплачен но не пробит"))) << qPrintable(programLog());
    EXPECT_EQ(billRow(doc), QStringLiteral("0 1 40"));

    KkmScript().FailAt.clear();
    bool paymentAsked = false;
    bool watchOver = false;
    OnDialog<TfrmPayComboDlg>([&](TfrmPayComboDlg* d) {
        paymentAsked = true;
        d->btnCancel->click();
    }, 20, [&] { watchOver = true; });
    shown.clear();
    press(window->actRegBill);
    ASSERT_TRUE(waitFor([&] { return watchOver; }, 10000));   // the watch for the payment dialog has given up
    EXPECT_TRUE(seen().isEmpty()) << seen().join(u'|').toStdString();
    EXPECT_FALSE(paymentAsked);
    EXPECT_EQ(window->DocStatus(), 2);
    EXPECT_EQ(window->BillWarn(), QString());
    EXPECT_EQ(billRow(doc), QStringLiteral("2 1 40"));
}

// F7 on a paid bill cancels its payment first through the cancel dialog: refused, the bill stays
// stored and paid; confirmed (the dialog takes the payment back), the bill is deleted.
TEST_F(SaleWindowRegTest, F7_OnAPaidBill_CancelsThePaymentFirst)
{
    sell(kAscorbicEan);
    const qint64 stored = window->DocID();
    KkmScript().FailAt = QStringLiteral("RegBill");
    KkmScript().Fault = TKkmFault::NoLenta;
    payCash(QStringLiteral("100"));
    press(window->actRegBill);
    KkmScript().FailAt.clear();
    const qint64 doc = window->DocID();
    EXPECT_EQ(stored, doc);
    ASSERT_EQ(billRow(doc), QStringLiteral("0 1 40")) << seen().join(u'|').toStdString();
    shown.clear();
    messages.clear();

    bool confirm = false;
    int opened = 0;
    RegisterSaleDialog(QString::fromLatin1(kPayCancelDlg), [&](QWidget*, TSaleDialogArgs& a) {
        ++opened;
        EXPECT_EQ(a.DocID, doc);
        if (!confirm)
            return false;
        a.Bill->Edit();
        a.Bill->FBN(u"CACHE_PAY")->SetAsInteger(0);
        a.Bill->FBN(u"CACHE_INPUT")->SetAsInteger(0);
        a.Bill->FBN(u"PAID")->SetAsBoolean(false);
        a.Bill->Post();
        return true;
    });
    press(window->actClearBill);
    EXPECT_EQ(messages, QStringList{"Очистить текущий чек?"});
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(seen().isEmpty()) << seen().join(u'|').toStdString();
    EXPECT_EQ(window->DocID(), doc);
    EXPECT_EQ(window->BillWarn(), kPaidWarning);

    confirm = true;
    press(window->actClearBill);
    EXPECT_EQ(opened, 2);
    EXPECT_TRUE(seen().isEmpty()) << seen().join(u'|').toStdString();
    EXPECT_EQ(window->DocID(), 0);
    EXPECT_EQ(window->BillWarn(), QString());
    EXPECT_EQ(billRow(doc), QStringLiteral("none"));
}

// The same with the register's own "Отмена оплаты": a bill paid in cash is made unpaid (no
// terminal), then deleted.
TEST_F(SaleWindowRegTest, F7_OnAPaidBill_OpensThePaymentCancelDialog)
{
    sell(kAscorbicEan);
    KkmScript().FailAt = QStringLiteral("RegBill");
    KkmScript().Fault = TKkmFault::NoLenta;
    payCash(QStringLiteral("100"));
    press(window->actRegBill);
    KkmScript().FailAt.clear();
    const qint64 doc = window->DocID();
    ASSERT_EQ(billRow(doc), QStringLiteral("0 1 40")) << seen().join(u'|').toStdString();
    shown.clear();
    messages.clear();

    RegisterRefundDialogs();
    QString title;
    OnDialog<TfrmPayCancelDlg>([&](TfrmPayCancelDlg* d) {
        title = d->windowTitle();
        d->btnOk->click();
    });
    press(window->actClearBill);
    EXPECT_EQ(title, QStringLiteral("Отмена оплаты"));
    EXPECT_EQ(messages, QStringList{"Очистить текущий чек?"});
    EXPECT_TRUE(seen().isEmpty()) << seen().join(u'|').toStdString();
    EXPECT_EQ(window->DocID(), 0);
    EXPECT_EQ(billRow(doc), QStringLiteral("none"));
    SaleHooks().PayReturnExec = nullptr;
    RegisterSaleDialog(QString::fromLatin1(kAvansRepDlg), {});
}

// F7 asks with No as the default; No keeps the bill; a bill holding only a card (no lines) goes
// without a question.
TEST_F(SaleWindowRegTest, F7_AsksAndNoKeepsTheBill)
{
    sell(kAscorbicEan);
    const qint64 doc = window->DocID();
    QMessageBox::StandardButton asked = QMessageBox::NoButton;
    SetMessageBoxHook([&](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons, QMessageBox::StandardButton def) {
        messages << text;
        asked = def;
        return QMessageBox::No;
    });
    press(window->actClearBill);
    EXPECT_EQ(messages, QStringList{"Очистить текущий чек?"});
    EXPECT_EQ(asked, QMessageBox::No);
    EXPECT_EQ(window->DocID(), doc);
    EXPECT_TRUE(seen().isEmpty()) << seen().join(u'|').toStdString();

    window->qrItems->Delete();
    window->RefreshBill(0);
    ASSERT_TRUE(window->qrItems->IsEmpty());
    messages.clear();
    press(window->actClearBill);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(window->DocID(), 0);
    EXPECT_EQ(billRow(doc), QStringLiteral("none"));
}

// Annulments and returns made from the closed sales of 32c: refusals leave a new sale bill, a
// made bill refers to its sale and holds what the database gave it.
TEST_F(SaleWindowRegTest, CancelBillTable)
{
    struct Case {
        const char* what;
        int type;
        qint64 refId;
        QMessageBox::StandardButton answer;
        const char* refusal;   // empty: made
        int lines;
        const char* asum;
    };
    const Case cases[] = {
        {"annulment of plain goods", btCancel, kPlainSale, QMessageBox::NoButton, "", 2, "389.90"},
        {"annulment with marked goods", btCancel, kMixed, QMessageBox::NoButton,
         "Чек нельзя аннулировать - есть маркированные товары", 0, ""},
        {"annulment with a gift card", btCancel, kGiftCard, QMessageBox::NoButton,
         "Чек нельзя аннулировать - есть подарочные карты", 0, ""},
        {"return of plain goods", btReturn, kPlainSale, QMessageBox::NoButton, "", 2, "389.90"},
        {"return of the mixed sale without marked goods", btReturn, kMixed, QMessageBox::No, "", 1, "135.00"},
        {"return of the mixed sale with them", btReturn, kMixed, QMessageBox::Yes, "", 2, "595.80"},
        {"return of marked goods only, No", btReturn, kMarkedOnly, QMessageBox::No,
         "Нельзя сделать возврат - в чеке только маркированные товары", 0, ""},
        {"return of marked goods only, Yes", btReturn, kMarkedOnly, QMessageBox::Yes, "", 1, "512.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window->NewBill(btSale);
        shown.clear();
        answer = c.answer;
        std::optional<QString> refused;
        try {
            window->CancelBill(c.type, c.refId);
            // The window reads a bill the database filled once the first post is over.
            EXPECT_TRUE(kel::test::DeliverPostedEvents());
        } catch (const EWarning& e) {
            refused = e.message();
        }
        if (*c.refusal) {
            ASSERT_TRUE(refused.has_value());
            EXPECT_EQ(*refused, QString::fromUtf8(c.refusal));
            EXPECT_EQ(window->Bill().BillType(), btSale);
            EXPECT_EQ(window->DocID(), 0);
            continue;
        }
        ASSERT_FALSE(refused.has_value()) << refused->toStdString();
        const qint64 doc = window->DocID();
        ASSERT_NE(doc, 0);
        EXPECT_EQ(window->Bill().BillType(), c.type);
        EXPECT_EQ(window->Bill().RefID(), c.refId);
        EXPECT_EQ(window->qrItems->RecordCount(), c.lines);
        EXPECT_EQ(window->Bill().ASum().toString(2), QString::fromLatin1(c.asum));
        EXPECT_EQ(serverInt(QStringLiteral("select REF_ID from DOCS where DOC_ID = ?"), {doc}), c.refId);
        // Clearing the unpaid annulment or return removes it from the database.
        window->ClearBill();
        EXPECT_EQ(serverInt(QStringLiteral("select count(*) from DOCS where DOC_ID = ?"), {doc}), 0);
    }
    EXPECT_TRUE(seen().isEmpty()) << seen().join(u'|').toStdString();
}

// A return that the database refuses (nothing left to return) is dropped: a new sale bill.
TEST_F(SaleWindowRegTest, CancelBill_AFailedReturnLeavesANewSaleBill)
{
    // The plain line of the mixed sale returned already; its marked line is left, but the cashier
    // does not return marked goods.
    execServer(QStringLiteral("insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCDATE, USER_ID, DEP_ID, REF_ID, STATUS) "
                              "values (8200000301, 40, 42, current_date, 21, 11, ?, 2)"),
               {kMixed});
    execServer(QStringLiteral("insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS) "
                              "select 8200000301, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS from DOCITEM "
                              "where DOC_ID = ? and NUM = 1"),
               {kMixed});
    answer = QMessageBox::No;
    const qint64 before = serverInt(QStringLiteral("select count(*) from DOCS where SUBTYPE = 42 and STATUS = 0"));
    try {
        window->CancelBill(btReturn, kMixed);
        ADD_FAILURE() << "made";
    } catch (const std::exception& e) {
        EXPECT_TRUE(ExceptionMessage(e).contains(QStringLiteral("В чеке продажи нет товаров для возврата")))
            << ExceptionMessage(e).toStdString();
    }
    EXPECT_EQ(window->Bill().BillType(), btSale);
    EXPECT_EQ(window->DocID(), 0);
    EXPECT_EQ(serverInt(QStringLiteral("select count(*) from DOCS where SUBTYPE = 42 and STATUS = 0")), before);
}

// A return line of marked non-medicine goods without a code asks instead of refusing; any answer
// but Yes cancels silently, Yes goes on to the register.
TEST_F(SaleWindowRegTest, F9_OnAReturnWithAnUncodedNonMedicineLine_Asks)
{
    execServer(QStringLiteral("update ITEMS set NO_MED_TAG = 1 where IID = 3000003251"));
    window->CancelBill(btReturn, kPlainSale);
    ASSERT_EQ(window->Bill().BillType(), btReturn);
    QStringList asked;
    QMessageBox::StandardButton reply = QMessageBox::No;
    SetMessageBoxHook([&](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons, QMessageBox::StandardButton def) {
        asked << text + (def == QMessageBox::No ? QStringLiteral(" [No]") : QString());
        return reply;
    });
    press(window->actRegBill);
    EXPECT_EQ(asked, QStringList{"У маркированного товара не указан КИЗ. Пробить чек возврата без КИЗа? [No]"});
    EXPECT_TRUE(seen().isEmpty()) << seen().join(u'|').toStdString();
    EXPECT_EQ(regBillCalls(), 0);
    EXPECT_EQ(window->qrItems->FBN(u"NUM")->AsInteger(), 1);   // the first line current again
}

// "Закрыть смену кассира" (Ctrl+End) beside a stored bill is refused, and the refusal leaves the
// bill as it was: a bill paid in cash whose print failed stays paid with its warning, an unpaid
// one keeps its lines. No other road deletes the paid one: a new bill and the window's close are
// refused too.
TEST_F(SaleWindowRegTest, CtrlEnd_BesideAStoredBill_RefusedAndTheBillStays)
{
    // Ctrl+End as the cashier presses it: refused, the bill current and stored as it was.
    const auto ctrlEnd = [&](qint64 doc, const QString& row, const QString& warning) {
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.data()));
        shown.clear();
        messages.clear();
        window->UpdateActions();
        ASSERT_TRUE(window->actCloseUserSmen->isEnabled());
        // The shift actions leave their refusals to the application's handler: here they come
        // out of the key's delivery.
        QString refused;
        try {
            QTest::keyClick(static_cast<QWidget*>(window.data()), Qt::Key_End, Qt::ControlModifier);
        } catch (const EUserError& e) {
            refused = e.message();
        }
        EXPECT_EQ(refused, QStringLiteral("Необходимо очистить текущий чек!"));
        EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
        EXPECT_TRUE(pos->USmenOpen());
        EXPECT_EQ(window->DocID(), doc);
        EXPECT_FALSE(window->qrItems->IsEmpty());
        EXPECT_EQ(billRow(doc), row);
        EXPECT_EQ(window->BillWarn(), warning);
    };

    // Paid in cash, the register failing at the print.
    sell(kAscorbicEan);
    const qint64 paid = window->DocID();
    KkmScript().FailAt = QStringLiteral("RegBill");
    KkmScript().Fault = TKkmFault::NoLenta;
    payCash(QStringLiteral("100"));
    press(window->actRegBill);
    KkmScript().FailAt.clear();
    ASSERT_EQ(billRow(paid), QStringLiteral("0 1 40")) << seen().join(u'|').toStdString();
    ctrlEnd(paid, QStringLiteral("0 1 40"), kPaidWarning);

    // A new bill by any other road: refused, the paid bill stays current and stored.
    try {
        window->NewBill(btSale);
        ADD_FAILURE() << "the paid bill was dropped";
    } catch (const EUserError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Чек оплачен, но не пробит: его нельзя удалить. Пробейте чек (F9) "
                                              "или отмените оплату (F7)."));
    }
    EXPECT_EQ(window->DocID(), paid);
    EXPECT_EQ(billRow(paid), QStringLiteral("0 1 40"));
    // The window's close: refused.
    shown.clear();
    window->close();
    EXPECT_FALSE(window->Closed());
    EXPECT_EQ(seen(), QStringList{"Необходимо очистить текущий чек!"});
    EXPECT_EQ(billRow(paid), QStringLiteral("0 1 40"));

    // Registered at last; then an unpaid bill with a line is kept by the refusal too.
    shown.clear();
    press(window->actRegBill);
    ASSERT_EQ(billRow(paid), QStringLiteral("2 1 40")) << seen().join(u'|').toStdString();
    window->FinishNextBillPause();
    ASSERT_EQ(window->DocID(), 0);
    sell(kAscorbicEan);
    const qint64 unpaid = window->DocID();
    ctrlEnd(unpaid, QStringLiteral("0 0 40"), QString());
}

// Where registration is switched off and the cashier lacks "Бронировать чек", F9 does not offer
// the reservation: it says why and nothing is reserved; the reservation's own key, its enabled
// state not updated yet, is refused by the same rule.
TEST_F(SaleWindowRegTest, F9_WhereRegistrationIsSwitchedOff_TheReservationKeepsItsRight)
{
    execServer(QStringLiteral("delete from USERTASKS where USER_ID = 21 and TASK_ID = 424"));
    dmUsers->ClearRightCache();
    makeWindow();
    sell(kAscorbicEan);
    const qint64 doc = window->DocID();
    window->UpdateActions();
    EXPECT_FALSE(window->actReserveBill->isEnabled());
    stopRegBill(true);
    bool reservationOpened = false;
    bool watchOver = false;
    OnDialog<TfrmReserveBill>([&](TfrmReserveBill* d) {
        reservationOpened = true;
        d->btnCancel->click();
    }, 20, [&] { watchOver = true; });
    press(window->actRegBill);
    window->actReserveBill->setEnabled(true);
    window->actReserveBill->trigger();
    ASSERT_TRUE(waitFor([&] { return watchOver; }, 10000));   // the watch for the reservation dialog has given up
    EXPECT_FALSE(reservationOpened);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    EXPECT_EQ(seen(), (QStringList{"На этой кассе запрещено пробивать чеки!\r\nБронировать чек нельзя: "
                                   "Нет полномочий на операцию \"Бронировать чек\".",
                                   "Нет полномочий на операцию \"Бронировать чек\""}));
    EXPECT_EQ(window->DocID(), doc);
    EXPECT_EQ(billRow(doc), QStringLiteral("0 0 40"));
    EXPECT_EQ(regBillCalls(), 0);
    stopRegBill(false);
}

// Actions guarded by their task's right check it when they run, whatever enabled them.
TEST_F(SaleWindowRegTest, GuardedActions_CheckTheirRightWhenRun)
{
    int task = 9102;
    for (const char* name : {"Скидка из списка", "Чек коррекции", "Настройки ККТ"})
        execServer(QStringLiteral("update or insert into TASKS (TASK_ID, TASK_NAME, MODULE_ID) values (?, ?, 2) "
                                  "matching (TASK_ID)"),
                   {task++, QString::fromUtf8(name)});
    dmUsers->ClearRightCache();
    makeWindow();
    sell(kAscorbicEan);
    for (QAction* a : {window->actSaleType, window->actCorrectBill, window->actShowKKTParams}) {
        SCOPED_TRACE(a->text().toStdString());
        window->UpdateActions();
        EXPECT_FALSE(a->isEnabled());
        shown.clear();
        a->setEnabled(true);   // a state the window has not updated yet
        a->trigger();
        EXPECT_EQ(seen(), QStringList{QStringLiteral("Нет полномочий на операцию \"%1\"").arg(a->text())});
    }
    EXPECT_EQ(KkmScript().CountOf(QStringLiteral("ShowKKTParams")), 0);
    EXPECT_EQ(KkmScript().CountOf(QStringLiteral("RegCorrectBill")), 0);
}

// The return action: a stored bill must be cleared first; its enabled state follows the shifts
// only.
TEST_F(SaleWindowRegTest, ReturnAction_NeedsAnEmptyBill)
{
    sell(kAscorbicEan);
    press(window->actRetBill);
    EXPECT_EQ(seen(), QStringList{"Необходимо очистить текущий чек!"});
}

} // namespace
// Ctrl+F9 puts a bill with a marked line aside with its marking code; Ctrl+R and Enter take it
// back with the code (in the same window and in the window of a new start), so F9 sells it; no
// code row is left of the held bill, and the code goes with the lines wherever they go.
TEST_F(SaleWindowRegTest, CtrlF9_ThenCtrlR_TheHeldBillComesBackWithItsMarkingCodes)
{
    // The register sells from department 11; no other reservation is listed.
    execServer(QStringLiteral("update or insert into KM_DEPS (POS_ID, DEP_ID) values (2901, 11) matching (POS_ID, DEP_ID)"));
    execServer(QStringLiteral("update DOCS set STATUS = 3 where DOCTYPE = 17"));
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "after a new start" : "in the same window");
        shown.clear();
        // Each round sells a code of its own.
        const QString serial = restart ? QStringLiteral("SER0000000004") : QStringLiteral("SER0000000003");
        const QString sgtin = KagocelSgtin(serial);
        sell(kPlasterCode);
        window->AddBarCode(KagocelCode(serial), false);
        ASSERT_TRUE(seen().isEmpty()) << seen().join(u'|').toStdString();
        const qint64 held = window->DocID();
        ASSERT_EQ(tags(held), QStringList{QStringLiteral("2 ") + sgtin});

        // "Бронировать чек" from the keyboard only: the client's name, Tab, the phone, Tab,
        // Enter in the last field.
        bool typed = false;
        OnDialog<TfrmReserveBill>([&](TfrmReserveBill* d) {
            EXPECT_TRUE(waitFor([d] { return d->isActiveWindow() && QApplication::focusWidget(); }));
            typed = QApplication::focusWidget() == d->edFIO;
            const auto focus = [d]() -> QWidget* { return QApplication::focusWidget() ? QApplication::focusWidget() : d; };
            typeKeys(focus(), QStringLiteral("Петрова Анна"));
            QTest::keyClick(focus(), Qt::Key_Tab);
            typeKeys(focus(), QStringLiteral("+79275550011"));
            QTest::keyClick(focus(), Qt::Key_Tab);
            QTest::keyClick(focus(), Qt::Key_Return);
            // A dialog Enter did not confirm is closed, so that the test goes on.
            if (d->isVisible())
                d->btnCancel->click();
        });
        key(Qt::Key_F9, Qt::ControlModifier);
        EXPECT_TRUE(typed) << "the cursor was not in the client's name";
        ASSERT_TRUE(waitFor([this] { return window->DocID() == 0; })) << seen().join(u'|').toStdString();
        const qint64 reserve = serverInt(QStringLiteral("select max(r.DOC_ID) from RESERVE r join DOCS d on d.DOC_ID = r.DOC_ID "
                                                        "where d.STATUS = 2 and r.FIO = 'Петрова Анна' and r.PHONE = '+79275550011'"));
        ASSERT_GT(reserve, 0);
        // The reservation holds the goods with the code; nothing of the held bill is left.
        EXPECT_EQ(serverCount(QStringLiteral("DOCITEM"), reserve), 2);
        EXPECT_EQ(tags(reserve), QStringList{QStringLiteral("2 ") + sgtin});
        for (const char* table : {"DOCS", "BILLS", "DOCITEM", "DOCITEM_TAGS", "BILL_SCORE", "BILL_CARDS"})
            EXPECT_EQ(serverCount(QString::fromLatin1(table), held), 0) << table;

        if (restart)
            makeWindow();

        // "Брони": Enter takes the reservation into the new bill.
        bool chosen = false;
        OnDialog<TfrmReserveChoice>([&](TfrmReserveChoice* d) {
            EXPECT_TRUE(waitFor([d] { return d->isActiveWindow() && d->qrMain->Active(); }));
            chosen = d->qrMain->RecordCount() == 2 && d->qrMain->FBN(u"DOC_ID")->AsLargeInt() == reserve;
            QTest::keyClick(d->Grid()->View(), Qt::Key_Return);
            if (d->isVisible())
                QTest::keyClick(d->Grid()->View(), Qt::Key_Escape);
        });
        key(Qt::Key_R, Qt::ControlModifier);
        ASSERT_TRUE(chosen) << seen().join(u'|').toStdString();
        ASSERT_TRUE(waitFor([this] { return window->DocID() != 0 && window->qrItems->RecordCount() == 2; }))
            << seen().join(u'|').toStdString();
        const qint64 sale = window->DocID();
        QStringList codes;
        TDataSet* items = window->qrItems;
        for (items->First(); !items->Eof(); items->Next())
            codes << items->FBN(u"SGTIN")->AsString();
        EXPECT_EQ(codes, (QStringList{QString(), sgtin}));
        EXPECT_EQ(tags(sale), QStringList{QStringLiteral("2 ") + sgtin});
        EXPECT_TRUE(tags(reserve).isEmpty());

        // F9 sells it: no line waits for a code.
        payCash(QStringLiteral("1000"));
        key(Qt::Key_F9);
        EXPECT_TRUE(seen().isEmpty()) << seen().join(u'|').toStdString();
        EXPECT_EQ(billRow(sale), QStringLiteral("2 1 40"));
        EXPECT_EQ(tags(sale), QStringList{QStringLiteral("2 ") + sgtin});
        ASSERT_TRUE(waitFor([this] { return !window->NextBillPauseRunning(); }, 10000));
    }
}

} // namespace kel::pos::test
