// "Возврат оплаты", "Отмена оплаты" and "Авансы" over the sale module: the refund's presets for
// each way a sale was paid, the drawer check before any terminal call, card refunds and
// annulments at the simulated terminal with their references, a post failing after the terminal
// (Cancel off, OK retries the post), the payment cancel in cash and by card (the emergency cancel
// only for the bank's last operation, else by reference), a refused cancel, and the advance
// list's filters (against isql), its action's enabled states and questions.
#include "RefundFixture.h"

#include "EventWait.h"
#include "foundation/db/MixFuncSys.h"
#include "foundation/logon/ParamDM.h"
#include "foundation/scanner/DmScanner.h"
#include "receipt/PosSaleHooks.h"
#include "receipt/SaleDialogs.h"
#include "salewin/AvansBackDlg.h"
#include "salewin/AvansRep.h"
#include "salewin/PayCancelDlg.h"
#include "salewin/PayReturnDlg.h"
#include "uiframework/highlight/PaintGrid.h"
#include "uiframework/highlight/PaintItem.h"

#include <QAction>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace kel::pos::test {
namespace {

QColor CaptionColor(QLabel* l) { return l->palette().color(QPalette::WindowText); }

class Refund : public RefundFixture {
protected:
    // Registrations a test made go with it.
    void TearDown() override
    {
        SaleHooks().PayReturnExec = nullptr;
        RegisterSaleDialog(QString::fromLatin1(kPayCancelDlg), {});
        RegisterSaleDialog(QString::fromLatin1(kAvansRepDlg), {});
        RefundFixture::TearDown();
    }
    // The refund dialog over the open bill: steps on it, then Cancel when they leave it open.
    bool runReturn(qint64 docId, const std::function<void(TfrmPayReturnDlg*)>& steps)
    {
        openBill(docId);
        OnDialog<TfrmPayReturnDlg>([steps](TfrmPayReturnDlg* d) {
            EXPECT_TRUE(QTest::qWaitForWindowActive(d));
            steps(d);
            if (d->isVisible() && d->btnCancel->isEnabled())
                d->btnCancel->click();
        });
        return TfrmPayReturnDlg::Exec(qrBill);
    }
    bool runCancel(const std::function<void(TfrmPayCancelDlg*)>& steps)
    {
        OnDialog<TfrmPayCancelDlg>([steps](TfrmPayCancelDlg* d) {
            EXPECT_TRUE(QTest::qWaitForWindowActive(d));
            steps(d);
            if (d->isVisible() && d->btnCancel->isEnabled())
                d->btnCancel->click();
        });
        return TfrmPayCancelDlg::Exec(qrBill);
    }
    // "Отмена оплаты" on the stored bill refused, the dialog kept open: what the cashier was told.
    QString refusedCancel(qint64 docId)
    {
        openBill(docId);
        messages.clear();
        shownErrors.clear();
        bool keptOpen = false;
        EXPECT_FALSE(runCancel([&](TfrmPayCancelDlg* d) {
            d->btnOk->click();
            keptOpen = d->isVisible();
        }));
        EXPECT_TRUE(keptOpen);
        return (messages + shownErrors).join(u'|');
    }
    void offline()
    {
        execServer(QStringLiteral("update POSES set BANK_TYPE = 'InPas', BANK_OFFLINE = 1 where POS_ID = 2901"));
        bank->Init();
        ASSERT_TRUE(bank->Offline());
    }
    // The open sale bill of testdb 29c paid as given (cash, card part, its kind).
    void paidSaleBill(const char* cash, const char* card)
    {
        execServer(QStringLiteral("update BILLS set PAID = 1, CACHE_INPUT = ?, CACHE_PAY = ?, E_PAY = ?, EPAYMENT = ?, "
                                  "PAYMENT = ?, BANK_TRAN = null where DOC_ID = 8000000001"),
                   {M(cash), M(cash), M(card), M(card) > Money() ? kel::fb::Value(2) : kel::fb::Value(),
                    M(card) > Money() ? (M(cash) > Money() ? 8 : 2) : 1});
        openBill(8000000001);
    }
    // The bill's card part paid at the terminal as the payment dialog does it.
    QString payAtTerminal(TDataSet* ds)
    {
        TBill b(ds);
        QString tran = b.BankTran();
        bank->Pay(b, tran);
        ds->Edit();
        b.SetBankTran(tran);
        ds->FBN(u"PAID")->SetAsBoolean(true);
        ds->Post();
        return tran;
    }
};

TEST_F(Refund, Look_CaptionsColoursFocusAndTheOkAction)
{
    offline();
    QStringList seen;
    runReturn(kReturnOfCard, [&](TfrmPayReturnDlg* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Возврат оплаты"));
        struct Case { QLabel* label; const char* text; QColor color; };
        for (const Case& c : {Case{d->lbASUM, "ИТОГО", QColor(0, 0, 255)}, Case{d->lbCache, "НАЛИЧНЫЕ", QColor(0, 128, 0)},
                              Case{d->lbEPay, "ЭЛЕКТРОННЫЕ", QColor(0, 0, 128)}, Case{d->lbAvans, "АВАНС", QColor(128, 0, 0)}}) {
            EXPECT_EQ(c.label->text(), QString::fromUtf8(c.text));
            EXPECT_EQ(CaptionColor(c.label), c.color) << c.text;
        }
        for (auto* e : {d->edASUM, d->edCache, d->edEPay, d->edAvans, d->edEPaymentName})
            EXPECT_TRUE(e->isReadOnly()) << e->objectName().toStdString();
        seen << d->edASUM->text() << d->edEPay->text() << d->edEPaymentName->text() << d->lbBankMode->text();
        EXPECT_EQ(d->actOk->text(), QStringLiteral("Ok"));
        EXPECT_EQ(d->actOk->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Return));
        EXPECT_TRUE(d->actOkShortCut->shortcuts().isEmpty());
        EXPECT_EQ(d->focusWidget(), d->btnOk);
    });
    EXPECT_EQ(seen, (QStringList{"300,00", "300,00", "КАРТА", "оффлайн"}));

    // A cash refund has no kind and no bank mode; the cancel dialog shows the same panel.
    seen.clear();
    runReturn(kReturnOfCash500, [&](TfrmPayReturnDlg* d) { seen << d->edCache->text() << d->lbBankMode->text(); });
    EXPECT_EQ(seen, (QStringList{"500,00", ""}));
    paidSaleBill("500", "0");
    runCancel([&](TfrmPayCancelDlg* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Отмена оплаты"));
        EXPECT_EQ(d->lbAvans->text(), QStringLiteral("АВАНС"));
        EXPECT_EQ(d->focusWidget(), d->btnOk);
    });
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
}

// What the refund is made to repay, as the sale was paid; Cancel undoes every preset.
TEST_F(Refund, Presets_RepayAsTheSaleWasPaid)
{
    offline();
    struct Case {
        const char* name;
        qint64 doc;
        const char* cache;
        const char* epay;
        int epayment;       // 0: null
        const char* avans;
        qint64 avansId;     // 0: null
        QString tran;
    };
    const Case cases[] = {
        {"return of a card sale", kReturnOfCard, "0", "300", 2, "0", 0, {}},
        {"return of cash 100 and card 200", kReturnOfCombined, "100", "200", 2, "0", 0, {}},
        {"annulment of cash 100 and card 200", kAnnulOfCombined, "100", "200", 2, "0", 0, kCombinedTran},
        {"return of a sale from a cash advance", kReturnOfCashAvans, "300", "0", 0, "0", 0, {}},
        {"return of a sale from a card advance", kReturnOfCardAvans, "0", "300", 2, "0", 0, {}},
        {"return of a cash sale", kReturnOfCash500, "500", "0", 0, "0", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool shown = false;
        const bool ok = runReturn(c.doc, [&](TfrmPayReturnDlg*) {
            shown = true;
            EXPECT_EQ(field("CACHE_PAY")->AsMoney(), M(c.cache));
            EXPECT_EQ(field("E_PAY")->AsMoney(), M(c.epay));
            EXPECT_EQ(field("EPAYMENT")->IsNull() ? 0 : field("EPAYMENT")->AsInteger(), c.epayment);
            EXPECT_EQ(field("AVANS_PAY")->AsMoney(), M(c.avans));
            EXPECT_EQ(field("AVANS_ID")->IsNull() ? 0 : field("AVANS_ID")->AsLargeInt(), c.avansId);
            EXPECT_EQ(field("BANK_TRAN")->IsNull() ? QString() : field("BANK_TRAN")->AsString(), c.tran);
        });
        EXPECT_TRUE(shown);
        EXPECT_FALSE(ok);
        EXPECT_EQ(qrBill->State(), dsBrowse);
        EXPECT_EQ(field("CACHE_PAY")->AsMoney(), Money());
        EXPECT_EQ(field("E_PAY")->AsMoney(), Money());
        EXPECT_TRUE(field("EPAYMENT")->IsNull());
        EXPECT_EQ(stored(c.doc, QStringLiteral("b.PAID, b.CACHE_PAY, b.E_PAY")), (QStringList{"0", "0.00", "0.00"}));
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
}

// A keyboard-wedge scan with "Возврат оплаты" open and Ok focused: the refund window takes no
// scans, so the scan is read whole and refused with a beep; its Enter does not press Ok and
// nothing is paid back.
TEST_F(Refund, AWedgeScanInTheRefundWindowIsRefusedAndPressesNoOk)
{
    offline();
    TdmScanner scanner;
    ASSERT_EQ(scanner.Mode(), smKeyboard);
    int beeps = 0;
    SetBeepHandler([&](int, int) { ++beeps; });
    bool stillOpen = false;
    const bool ok = runReturn(kReturnOfCash500, [&](TfrmPayReturnDlg* d) {
        ASSERT_EQ(QApplication::focusWidget(), d->btnOk);
        for (QChar c : QStringLiteral("2000000032054")) {
            QCoreApplication::postEvent(d->btnOk, new QKeyEvent(QEvent::KeyPress, c.unicode(), Qt::NoModifier, QString(c)));
            QCoreApplication::postEvent(d->btnOk, new QKeyEvent(QEvent::KeyRelease, c.unicode(), Qt::NoModifier, QString(c)));
        }
        QCoreApplication::postEvent(d->btnOk, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")));
        QCoreApplication::postEvent(d->btnOk, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")));
        QTest::keyClick(d->btnOk, Qt::Key_Insert);
        EXPECT_TRUE(kel::test::DeliverPostedEvents());
        stillOpen = d->isVisible();
    });
    SetBeepHandler({});
    EXPECT_TRUE(stillOpen) << "the scan's Enter pressed Ok";
    EXPECT_FALSE(ok);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(stored(kReturnOfCash500, QStringLiteral("b.PAID, b.CACHE_PAY")), (QStringList{"0", "0.00"}));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
}

// A sale of 2 059,70 paid 1 000 in cash and 1 059,70 by card: a return gives back to the card
// at most what the card paid less what earlier paid refunds of the sale gave back to it (an
// unpaid or deleted refund gives back nothing), the rest in cash; the terminal refunds only the
// card part, and the bill is stored with both parts.
TEST_F(Refund, MixedSale_CardGetsBackAtMostItsPartTheRestGoesBackInCash)
{
    // The sale, its return (one line at the returned sum) and earlier refunds of it as given.
    const qint64 sale = 3500000016001;
    const qint64 ret = 3500000016002;
    const auto bill = [this](qint64 doc, int subtype, int status, qint64 ref, const char* cash, const char* card, bool paid) {
        execServer(QStringLiteral("insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, DOCDATE, CLOSEDATE, USER_ID, DEP_ID, "
                                  "STATUS, REF_ID) values (?, 40, ?, '31', '2025-05-05', ?, 21, 11, ?, ?)"),
                   {doc, subtype, status == 2 ? kel::fb::Value(QDateTime(QDate(2025, 5, 5), QTime(12, 0))) : kel::fb::Value(),
                    status, ref ? kel::fb::Value(ref) : kel::fb::Value()});
        execServer(QStringLiteral("insert into BILLS (DOC_ID, SMEN_ID, USMEN, BILLSMENNO, PAYMENT, EPAYMENT, SALETYPE, DISCOUNT, "
                                  "PREPAID, PAID, CACHE_PAY, E_PAY, AVANS_PAY) values (?, 2801, 1, 31, 1, ?, 1, 0, 0, ?, ?, ?, 0)"),
                   {doc, M(card) > Money() ? kel::fb::Value(2) : kel::fb::Value(), paid ? 1 : 0, M(cash), M(card)});
    };
    const auto line = [this](qint64 doc, const char* price) {
        execServer(QStringLiteral("insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS) "
                                  "values (?, 1, 3000000002, 1, 1, ?, ?, 0)"),
                   {doc, M(price), M(price)});
    };
    struct Earlier { int status; const char* card; bool paid; };
    struct Case {
        const char* name;
        std::vector<Earlier> earlier;
        const char* returned;
        const char* total;       // as the dialog shows it, " " for the group separator
        const char* cash;
        const char* card;
        const char* kind;
        const char* stored;      // PAID|PAYMENT|CACHE_PAY|E_PAY|EPAYMENT
        const char* terminal;    // the refund at the terminal; null: none
    };
    const Case cases[] = {
        {"returned whole", {}, "2059.70", "2 059,70", "1 000,00", "1 059,70", "КАРТА", "1|8|1000.00|1059.70|2", "refund 105970"},
        {"after a paid refund of 500 to the card (an unpaid and a deleted one do not count)",
         {{2, "500", true}, {0, "300", false}, {3, "200", true}},
         "1559.70", "1 559,70", "1 000,00", "559,70", "КАРТА", "1|8|1000.00|559.70|2", "refund 55970"},
        {"after refunds that gave the card back all it paid", {{2, "1059.70", true}},
         "1000", "1 000,00", "1 000,00", "0,00", "", "1|1|1000.00|0.00|-", nullptr},
    };
    const auto shown = [](const char* text) { return QString::fromUtf8(text).replace(u' ', QChar(0x00A0)); };
    startShift("1500");
    online();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        execServer(QStringLiteral("delete from DOCITEM where DOC_ID between 3500000016001 and 3500000016099"));
        execServer(QStringLiteral("delete from BILLS where DOC_ID between 3500000016001 and 3500000016099"));
        execServer(QStringLiteral("delete from DOCS where DOC_ID between 3500000016001 and 3500000016099"));
        bill(sale, 40, 2, 0, "1000", "1059.70", true);
        line(sale, "2059.70");
        qint64 doc = 3500000016010;
        for (const Earlier& e : c.earlier)
            bill(++doc, 42, e.status, sale, "0", e.card, e.paid);
        bill(ret, 42, 0, sale, "0", "0", false);
        line(ret, c.returned);
        const int before = int(terminalJournal().size());
        QStringList seen;
        const bool ok = runReturn(ret, [&](TfrmPayReturnDlg* d) {
            seen << d->edASUM->text() << d->edCache->text() << d->edEPay->text() << d->edEPaymentName->text();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return, Qt::ControlModifier);
        });
        EXPECT_TRUE(ok) << messages.join(u'|').toStdString();
        EXPECT_EQ(seen, (QStringList{shown(c.total), shown(c.cash), shown(c.card), QString::fromUtf8(c.kind)}));
        EXPECT_EQ(stored(ret, QStringLiteral("b.PAID, b.PAYMENT, b.CACHE_PAY, b.E_PAY, b.EPAYMENT")).join(u'|'),
                  QString::fromLatin1(c.stored));
        const QList<QJsonObject> journal = terminalJournal();
        if (!c.terminal) {
            EXPECT_EQ(int(journal.size()), before);
            continue;
        }
        ASSERT_EQ(int(journal.size()), before + 1);
        EXPECT_EQ(QStringLiteral("%1 %2").arg(journal.last()["op"].toString()).arg(journal.last()["amount"].toVariant().toLongLong()),
                  QString::fromLatin1(c.terminal));
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
}

TEST_F(Refund, MissingSale_NamedAndTheRowLeftAlone)
{
    execServer(QStringLiteral("update DOCS set REF_ID = 3500000099999 where DOC_ID = ?"), {kReturnOfCard});
    openBill(kReturnOfCard);
    try {
        TfrmPayReturnDlg::Exec(qrBill);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Чек продажи 3500000099999 не найден"));
    }
    EXPECT_EQ(qrBill->State(), dsBrowse);
}

// Cash above the drawer is refused before the terminal is called; the dialog stays open.
TEST_F(Refund, CashAboveTheDrawer_RefusedBeforeAnyTerminalCall)
{
    struct Case { const char* name; qint64 doc; const char* drawer; };
    for (const Case& c : {Case{"annulment: cash 100 of it, 50 in the drawer", kAnnulOfCombined, "50"},
                          Case{"cash return of 500, 300 in the drawer", kReturnOfCash500, "300"}}) {
        SCOPED_TRACE(c.name);
        if (c.doc == kReturnOfCash500) {
            TearDown();
            SetUp();
            messages.clear();
        }
        startShift(c.drawer);
        online();
        const int requestsBefore = int(terminalRequests().size());
        bool keptOpen = false;
        const bool ok = runReturn(c.doc, [&](TfrmPayReturnDlg* d) {
            d->btnOk->click();
            keptOpen = d->isVisible();
        });
        EXPECT_FALSE(ok);
        EXPECT_TRUE(keptOpen);
        EXPECT_EQ(messages, QStringList{QStringLiteral("Сумма возврата наличными превышает наличность в кассе")});
        EXPECT_EQ(int(terminalRequests().size()), requestsBefore);
        EXPECT_TRUE(terminalJournal().isEmpty());
        EXPECT_EQ(stored(c.doc, QStringLiteral("b.PAID")), QStringList{"0"});
    }
}

// OK: the card part refunded (a return) or cancelled by the sale's reference (an annulment),
// the reference the terminal gave kept on the bill, the bill posted paid with its payment kind.
TEST_F(Refund, Ok_RefundsAtTheTerminalAndKeepsTheReference)
{
    startShift("500");
    online();
    struct Case { const char* name; qint64 doc; const char* op; const char* rrnIn; const char* payment; const char* parts; };
    const Case cases[] = {
        {"card return", kReturnOfCard, "refund 30000", "", "2", "0.00|300.00|2"},
        {"annulment of a combined sale", kAnnulOfCombined, "cancel 20000", "000000001101", "8", "100.00|200.00|2"},
        {"return from a card advance", kReturnOfCardAvans, "refund 30000", "", "2", "0.00|300.00|2"},
        {"return from a cash advance", kReturnOfCashAvans, nullptr, "", "1", "300.00|0.00|-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = int(terminalJournal().size());
        const bool ok = runReturn(c.doc, [](TfrmPayReturnDlg* d) { d->btnOk->click(); });
        EXPECT_TRUE(ok);
        EXPECT_EQ(qrBill->State(), dsBrowse);
        const QList<QJsonObject> journal = terminalJournal();
        const QStringList row = stored(c.doc, QStringLiteral("b.PAID, b.PAYMENT, b.CACHE_PAY, b.E_PAY, b.EPAYMENT, b.BANK_TRAN"));
        ASSERT_EQ(row.size(), 6);
        EXPECT_EQ(row.mid(0, 2), (QStringList{"1", QString::fromLatin1(c.payment)}));
        EXPECT_EQ(row.mid(2, 3).join(u'|'), QString::fromLatin1(c.parts));
        if (!c.op) {
            EXPECT_EQ(int(journal.size()), before);
            EXPECT_EQ(row[5], QStringLiteral("-"));
            continue;
        }
        ASSERT_EQ(int(journal.size()), before + 1);
        const QJsonObject& op = journal.last();
        EXPECT_EQ(QStringLiteral("%1 %2").arg(op["op"].toString()).arg(op["amount"].toVariant().toLongLong()),
                  QString::fromLatin1(c.op));
        EXPECT_TRUE(op["rrnIn"].toString().startsWith(QString::fromLatin1(c.rrnIn))) << op["rrnIn"].toString().toStdString();
        // The refund's own reference, not the sale's.
        EXPECT_TRUE(row[5].startsWith(op["rrn"].toString())) << row[5].toStdString();
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
}

// The terminal refuses the refund (or its link is lost): the dialog stays open with Cancel,
// nothing is posted; Cancel undoes the presets.
TEST_F(Refund, TerminalRefusesTheRefund_DialogOpenNothingPosted)
{
    startShift("500");
    online();
    terminalScript({{"default", QJsonObject{{"status", 3}, {"message", "Нет связи"}}}});
    bool keptOpen = false;
    bool cancelOn = false;
    const bool ok = runReturn(kReturnOfCard, [&](TfrmPayReturnDlg* d) {
        d->btnOk->click();
        keptOpen = d->isVisible();
        cancelOn = d->btnCancel->isEnabled();
    });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(keptOpen);
    EXPECT_TRUE(cancelOn);
    EXPECT_FALSE(shownErrors.isEmpty());
    EXPECT_TRUE(terminalJournal().isEmpty());
    EXPECT_EQ(qrBill->State(), dsBrowse);
    EXPECT_EQ(stored(kReturnOfCard, QStringLiteral("b.PAID, b.E_PAY, b.BANK_TRAN")), (QStringList{"0", "0.00", "-"}));
}

// The store fails after the terminal refunded: Cancel, Esc and the close box are refused, the
// next OK only posts (no second refund).
TEST_F(Refund, PostFailingAfterTheTerminal_CancelOffAndOkRetriesThePost)
{
    startShift("500");
    online();
    execServer(QStringLiteral("create exception E_TEST_REFUSE 'Запись чека отклонена'"));
    execServer(QStringLiteral("create table TEST_REFUSE (ID integer not null primary key)"));
    execServer(QStringLiteral("insert into TEST_REFUSE values (1)"));
    execServer(QStringLiteral("create trigger TEST_REFUSE_BILLS for BILLS before update as begin "
                              "if (new.PAID = 1 and exists(select 1 from TEST_REFUSE)) then exception E_TEST_REFUSE; end"));
    struct State { bool open; bool cancelOn; int journal; };
    std::vector<State> states;
    const bool ok = runReturn(kReturnOfCard, [&](TfrmPayReturnDlg* d) {
        d->btnOk->click();
        states.push_back({d->isVisible(), d->btnCancel->isEnabled(), int(terminalJournal().size())});
        QTest::keyClick(d, Qt::Key_Escape);
        d->close();
        states.push_back({d->isVisible(), d->btnCancel->isEnabled(), int(terminalJournal().size())});
        d->btnOk->click();   // refused again: still no second refund
        states.push_back({d->isVisible(), d->btnCancel->isEnabled(), int(terminalJournal().size())});
        execServer(QStringLiteral("delete from TEST_REFUSE"));
        d->btnOk->click();
    });
    EXPECT_TRUE(ok);
    ASSERT_EQ(states.size(), 3u);
    for (const State& s : states) {
        EXPECT_TRUE(s.open);
        EXPECT_FALSE(s.cancelOn);
        EXPECT_EQ(s.journal, 1);
    }
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_TRUE(messages[0].contains(QStringLiteral("Запись чека отклонена"))) << messages[0].toStdString();
    const QList<QJsonObject> journal = terminalJournal();
    ASSERT_EQ(journal.size(), 1);
    EXPECT_EQ(journal[0]["op"].toString(), QStringLiteral("refund"));
    const QStringList row = stored(kReturnOfCard, QStringLiteral("b.PAID, b.BANK_TRAN"));
    ASSERT_EQ(row.size(), 2);
    EXPECT_EQ(row[0], QStringLiteral("1"));
    EXPECT_TRUE(row[1].startsWith(journal[0]["rrn"].toString()));
}

// Registration calls the refund through its hook once the dialogs are registered.
TEST_F(Refund, Registration_FillsTheHooksAndDialogNames)
{
    SaleHooks().PayReturnExec = nullptr;
    RegisterSaleDialog(QString::fromLatin1(kPayCancelDlg), {});
    RegisterSaleDialog(QString::fromLatin1(kAvansRepDlg), {});
    RegisterRefundDialogs();
    EXPECT_TRUE(bool(SaleHooks().PayReturnExec));
    EXPECT_TRUE(SaleDialogRegistered(QString::fromLatin1(kPayCancelDlg)));
    EXPECT_TRUE(SaleDialogRegistered(QString::fromLatin1(kAvansRepDlg)));
    offline();
    openBill(kReturnOfCash500);
    startShift("1000");
    OnDialog<TfrmPayReturnDlg>([](TfrmPayReturnDlg* d) { d->btnOk->click(); });
    EXPECT_TRUE(SaleHooks().PayReturnExec(qrBill));
    EXPECT_EQ(stored(kReturnOfCash500, QStringLiteral("b.PAID, b.PAYMENT, b.CACHE_PAY")), (QStringList{"1", "1", "500.00"}));
}

// ---- "Отмена оплаты"

TEST_F(Refund, Cancel_CashOnlyNeedsNoTerminalAndZeroesEveryPart)
{
    online();
    paidSaleBill("500", "0");
    execServer(QStringLiteral("update BILLS set CACHE_INPUT = 1000 where DOC_ID = 8000000001"));
    openBill(8000000001);
    const int requestsBefore = int(terminalRequests().size());
    EXPECT_TRUE(runCancel([](TfrmPayCancelDlg* d) { d->btnOk->click(); }));
    EXPECT_EQ(int(terminalRequests().size()), requestsBefore);
    EXPECT_TRUE(terminalJournal().isEmpty());
    disconnect();
    EXPECT_EQ(isqlBill(8000000001, QStringLiteral("b.PAID, b.CACHE_PAY, b.CACHE_INPUT, b.E_PAY, b.EPAYMENT, b.BANK_TRAN")),
              QStringList{QStringLiteral("0|0.00|0.00|0.00|-|-")});
}

// The bank's last operation is this bill's payment: the emergency cancel gives it back.
TEST_F(Refund, Cancel_LastOperationOfTheBank_EmergencyCancel)
{
    online();
    paidSaleBill("0", "500");
    const QString tran = payAtTerminal(qrBill);
    ASSERT_TRUE(bank->ApprovedPayment(8000000001).has_value());
    EXPECT_TRUE(runCancel([](TfrmPayCancelDlg* d) {
        EXPECT_EQ(d->lbBankMode->text(), QStringLiteral("онлайн"));
        d->btnOk->click();
    }));
    QStringList ops;
    for (const QJsonObject& o : terminalJournal())
        ops << o["op"].toString();
    EXPECT_EQ(ops, (QStringList{"pay", "alertCancel"}));
    EXPECT_FALSE(bank->ApprovedPayment(8000000001).has_value());
    EXPECT_EQ(stored(8000000001, QStringLiteral("b.PAID, b.E_PAY, b.EPAYMENT, b.BANK_TRAN")), (QStringList{"0", "0.00", "-", "-"}));
}

// Another bill's card operation came after this payment: the payment is cancelled by its own
// reference and the other one stays.
TEST_F(Refund, Cancel_AnotherOperationSince_CancelledByReference)
{
    online();
    execServer(QStringLiteral("insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCDATE, USER_ID, DEP_ID, STATUS) "
                              "values (3500000090001, 40, 40, '2026-12-14', 21, 11, 0)"));
    execServer(QStringLiteral("insert into BILLS (DOC_ID, SMEN_ID, USMEN, PAYMENT, SALETYPE, DISCOUNT, PREPAID, PAID, CACHE_PAY, "
                              "E_PAY, AVANS_PAY, EPAYMENT) values (3500000090001, 2961, 1, 2, 1, 0, 0, 0, 0, 200, 0, 2)"));
    execServer(QStringLiteral("insert into DOCITEM (DOC_ID, NUM, IID, QTTY, DIVISOR, EPRICE, RPRICE, NDS) "
                              "values (3500000090001, 1, 3000000002, 1, 1, 200, 200, 0)"));
    paidSaleBill("0", "500");
    const QString tran = payAtTerminal(qrBill);
    TIBCQueryEx* other = NewDicQuery(owner.get(), QStringLiteral("qrOther"), {SaleBillSQL()});
    SetupSaleBillFields(other, {dmSale->qrPayments, dmMixPos->qrEPayments});
    other->OpenWP({3500000090001LL});
    other->SetUpdateProcName(QStringLiteral("PR_KM_BILL"));
    payAtTerminal(other);

    EXPECT_TRUE(runCancel([](TfrmPayCancelDlg* d) { d->btnOk->click(); }));
    const QList<QJsonObject> journal = terminalJournal();
    ASSERT_EQ(journal.size(), 3);
    EXPECT_EQ(journal[2]["op"].toString(), QStringLiteral("cancel"));
    EXPECT_EQ(journal[2]["amount"].toVariant().toLongLong(), 50000);
    EXPECT_EQ(journal[2]["rrnIn"].toString(), journal[0]["rrn"].toString());
    EXPECT_FALSE(bank->ApprovedPayment(8000000001).has_value());
    const auto still = bank->ApprovedPayment(3500000090001);
    ASSERT_TRUE(still.has_value());
    EXPECT_EQ(still->Sum, M("200"));
    EXPECT_EQ(stored(8000000001, QStringLiteral("b.PAID")), QStringList{"0"});
    EXPECT_EQ(stored(3500000090001, QStringLiteral("b.PAID, b.E_PAY")), (QStringList{"1", "200.00"}));
}

// The terminal refuses the cancel: the dialog stays open, the bill paid; the sale module's
// payment cancel then stops and nothing is deleted.
TEST_F(Refund, Cancel_Refused_BillStaysPaidAndClearingDeletesNothing)
{
    online();
    paidSaleBill("0", "500");
    const QString tran = payAtTerminal(qrBill);
    terminalScript({{"default", QJsonObject{{"status", 2}}}});
    bool keptOpen = false;
    bool cancelOn = false;
    EXPECT_FALSE(runCancel([&](TfrmPayCancelDlg* d) {
        d->btnOk->click();
        keptOpen = d->isVisible();
        cancelOn = d->btnCancel->isEnabled();
    }));
    EXPECT_TRUE(keptOpen);
    EXPECT_TRUE(cancelOn);
    EXPECT_FALSE(shownErrors.isEmpty());
    EXPECT_TRUE(bank->ApprovedPayment(8000000001).has_value());
    EXPECT_EQ(qrBill->State(), dsBrowse);
    EXPECT_EQ(text("BANK_TRAN"), tran);
    EXPECT_EQ(stored(8000000001, QStringLiteral("b.PAID, b.E_PAY, b.BANK_TRAN")), (QStringList{"1", "500.00", tran}));

    RegisterRefundDialogs();
    OnDialog<TfrmPayCancelDlg>([](TfrmPayCancelDlg* d) {
        d->btnOk->click();
        if (d->isVisible())
            d->btnCancel->click();
    });
    EXPECT_THROW(pos->CancelPay(TBill(qrBill)), EAbort);
    EXPECT_EQ(serverInt(QStringLiteral("select count(*) from DOCS where DOC_ID = 8000000001")), 1);
    EXPECT_EQ(stored(8000000001, QStringLiteral("b.PAID")), QStringList{"1"});
}

// "Отмена оплаты" on a paid return whose card refund the terminal approved: the refund is
// charged back by its own reference before the bill is made unpaid; while the terminal refuses
// that, the dialog stays open and the bill paid.
TEST_F(Refund, Cancel_OfARefundedReturn_ChargesTheRefundBackFirst)
{
    startShift("500");
    online();
    ASSERT_TRUE(runReturn(kReturnOfCard, [](TfrmPayReturnDlg* d) { d->btnOk->click(); }));
    ASSERT_TRUE(bank->ApprovedRefund(kReturnOfCard).has_value());
    const QString refundRrn = terminalJournal().last()["rrn"].toString();
    openBill(kReturnOfCard);
    ASSERT_TRUE(field("PAID")->AsBoolean());

    terminalScript({{"default", QJsonObject{{"status", 2}}}});
    bool keptOpen = false;
    EXPECT_FALSE(runCancel([&](TfrmPayCancelDlg* d) {
        d->btnOk->click();
        keptOpen = d->isVisible();
    }));
    EXPECT_TRUE(keptOpen);
    EXPECT_TRUE(bank->ApprovedRefund(kReturnOfCard).has_value());
    EXPECT_EQ(stored(kReturnOfCard, QStringLiteral("b.PAID, b.E_PAY")), (QStringList{"1", "300.00"}));

    terminalScript(kApproveAll);
    EXPECT_TRUE(runCancel([](TfrmPayCancelDlg* d) { d->btnOk->click(); }));
    const QList<QJsonObject> journal = terminalJournal();
    ASSERT_FALSE(journal.isEmpty());
    EXPECT_EQ(journal.last()["op"].toString(), QStringLiteral("cancel"));
    EXPECT_EQ(journal.last()["amount"].toVariant().toLongLong(), 30000);
    EXPECT_EQ(journal.last()["rrnIn"].toString(), refundRrn);
    EXPECT_FALSE(bank->ApprovedRefund(kReturnOfCard).has_value());
    EXPECT_EQ(stored(kReturnOfCard, QStringLiteral("b.PAID, b.E_PAY, b.BANK_TRAN")), (QStringList{"0", "0.00", "-"}));
}

// A refund the Sberbank terminal made gives no reference, and a cancel there would be one more
// refund: "Отмена оплаты" on the return is refused without asking the terminal, no empty
// reference named, and the bill stays paid.
TEST_F(Refund, Cancel_OfAReturnRefundedOnSberbank_RefusedWithoutTheTerminal)
{
    startShift("500");
    useTerminal(TTerminal::Sber, kApproveAll);
    ASSERT_TRUE(runReturn(kReturnOfCard, [](TfrmPayReturnDlg* d) { d->btnOk->click(); }));
    ASSERT_EQ(terminalOps(), QStringList{QStringLiteral("refund 30000 ")});
    const QString said = refusedCancel(kReturnOfCard);
    EXPECT_TRUE(said.contains(QStringLiteral("Оплата чека возвращена на карту покупателя, отменить этот возврат нельзя.")))
        << said.toStdString();
    EXPECT_EQ(terminalOps(), QStringList{QStringLiteral("refund 30000 ")});
    EXPECT_EQ(stored(kReturnOfCard, QStringLiteral("b.PAID, b.E_PAY")), (QStringList{"1", "300.00"}));
}

// An annulment gave the card payment back by cancelling the sale's own operation: nothing can
// undo that, so "Отмена оплаты" is refused naming the refund, and the bill stays paid.
TEST_F(Refund, Cancel_OfAnAnnulmentPaidBackToTheCard_RefusedNamingTheRefund)
{
    startShift("500");
    online();
    ASSERT_TRUE(runReturn(kAnnulOfCombined, [](TfrmPayReturnDlg* d) { d->btnOk->click(); }));
    const int opsBefore = int(terminalJournal().size());
    openBill(kAnnulOfCombined);
    const QString tran = text("BANK_TRAN");
    const QString said = refusedCancel(kAnnulOfCombined);
    EXPECT_TRUE(said.contains(QStringLiteral("отменить этот возврат нельзя"))) << said.toStdString();
    EXPECT_TRUE(said.contains(tran)) << said.toStdString();
    EXPECT_EQ(int(terminalJournal().size()), opsBefore);
    EXPECT_EQ(stored(kAnnulOfCombined, QStringLiteral("b.PAID, b.E_PAY")), (QStringList{"1", "200.00"}));
}

// ---- "Авансы"

class AvansRepTest : public RefundFixture {
protected:
    TfrmAvansRep* open()
    {
        auto* w = CreateForm<TfrmAvansRep>();
        window = w;
        w->show();
        if (!w->qrMain->Active())
            w->RefreshRep();
        return w;
    }
    void TearDown() override
    {
        delete window.data();
        RefundFixture::TearDown();
    }
    void setParams(TfrmAvansRep* w, const QDate& from, bool onlyRest)
    {
        w->edSDATE->setDate(from);
        // As the cashier clicks it.
        if (w->cbONLY_REST->isChecked() != onlyRest)
            w->cbONLY_REST->click();
        w->RefreshRep();
        ASSERT_EQ(w->Params->FBN(u"SDATE")->AsDateTime().date(), from);
        ASSERT_EQ(w->Params->FBN(u"ONLY_REST")->AsBoolean(), onlyRest);
    }
    static QStringList Docs(TDataSet* ds)
    {
        QStringList ids;
        for (ds->First(); !ds->Eof(); ds->Next())
            ids << ds->FBN(u"DOC_ID")->AsString();
        return ids;
    }
    bool go(TfrmAvansRep* w, qint64 doc)
    {
        const bool found = w->qrMain->Locate(QStringLiteral("DOC_ID"), QVariant::fromValue<qlonglong>(doc));
        w->UpdateActions();
        return found;
    }
    QPointer<TfrmAvansRep> window;
};

TEST_F(AvansRepTest, DefaultsColumnsAndActions)
{
    TfrmAvansRep* w = open();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Авансы"));
    EXPECT_EQ(w->Params->FBN(u"SDATE")->AsDateTime().date(), clock.now().date().addDays(-10));
    EXPECT_TRUE(w->Params->FBN(u"ONLY_REST")->AsBoolean());
    EXPECT_EQ(w->cbONLY_REST->text(), QStringLiteral("Остаток больше нуля"));
    EXPECT_EQ(w->actAvansBack->text(), QStringLiteral("Возврат аванса"));
    EXPECT_EQ(w->actAvansBack->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Return));
    EXPECT_EQ(w->actQuit->shortcut(), QKeySequence(Qt::Key_Escape));
    QStringList titles;
    for (TGridColumn* c : w->Grid()->Columns().InPlaceOrder())
        if (c->Visible())
            titles << c->Title();
    EXPECT_EQ(titles, (QStringList{"Аванс ИД", "Дата закрытия", "Сумма аванса", "Остаток аванса", "Предзаказ ИД", "Бронь ИД",
                                   "ФИО клиента", "Телефон", "В работе?", "Отдел"}));
    setParams(w, QDate(2025, 6, 1), false);
    ASSERT_TRUE(go(w, 3500000001001));
    EXPECT_EQ(w->qrMain->FBN(u"DepName")->AsString(), QStringLiteral("Торговый зал"));
    EXPECT_EQ(w->qrMain->FBN(u"FIO")->AsString(), QStringLiteral("Смирнова Ольга"));
}

// An advance with a rest in blue text; one whose pre-order is no longer in work on the
// information background.
TEST_F(AvansRepTest, DefaultHighlighting_RestBlueIdleOrderOnInfoBackground)
{
    TfrmAvansRep* w = open();
    setParams(w, QDate(2025, 6, 1), false);
    const TPaintItemList& rules = w->frGrid->PaintGrid->DefItems();
    QStringList texts;
    for (int i = 0; i < rules.Count(); ++i) {
        TPaintItem* r = rules.Items(i);
        texts << r->ItemID() + u' ' + r->BoolOp() + u' ' + QString::number(quint32(r->FontColor()), 16) + u'/'
                     + QString::number(quint32(r->BackColor()), 16);
    }
    EXPECT_EQ(texts, (QStringList{QStringLiteral("AVANS_REST > ff0000/ff000005"),
                                  QStringLiteral("WAITING = ff000008/ff000018")}));
    ASSERT_EQ(rules.Count(), 2);
    // Which rows each rule takes: a rest, an order no longer in work (none: no order at all).
    struct Case { qint64 doc; bool rest; bool idle; };
    for (const Case& c : {Case{3500000001001, true, false}, Case{3500000002001, false, true}, Case{3500000003001, true, false}}) {
        ASSERT_TRUE(go(w, c.doc));
        EXPECT_EQ(rules.Items(0)->IsTrue(), c.rest) << c.doc;
        EXPECT_EQ(rules.Items(1)->IsTrue(), c.idle) << c.doc;
    }
}

// The list against the same rows isql reads: from the date on, and only with a rest while checked.
TEST_F(AvansRepTest, DateAndRestFilters_AgreeWithIsql)
{
    TfrmAvansRep* w = open();
    struct Case { QDate from; bool onlyRest; QStringList in; QStringList out; };
    const Case cases[] = {
        {QDate(2025, 6, 1), true, {"3500000001001", "3500000003001"}, {"3500000002001", "3500000004001"}},
        {QDate(2025, 6, 1), false, {"3500000001001", "3500000002001", "3500000003001"}, {"3500000004001"}},
        {QDate(2025, 5, 15), true, {"3500000001001", "3500000004001"}, {"3500000002001", "3500000005001"}},
        {QDate(2025, 5, 15), false, {"3500000002001", "3500000004001"}, {"3500000005001", "3500000006001"}},
    };
    std::vector<QStringList> lists;
    for (const Case& c : cases) {
        setParams(w, c.from, c.onlyRest);
        const QStringList docs = Docs(w->qrMain);
        for (const QString& id : c.in)
            EXPECT_TRUE(docs.contains(id)) << id.toStdString();
        for (const QString& id : c.out)
            EXPECT_FALSE(docs.contains(id)) << id.toStdString();
        lists.push_back(docs);
    }
    delete window.data();
    disconnect();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const QStringList expected = isqlServer(
            QStringLiteral("select d.DOC_ID from DOCS d where d.SUBTYPE = 47 and d.STATUS = 2 and d.CLOSEDATE >= '%1'%2 "
                           "order by d.CLOSEDATE desc")
                .arg(c.from.toString(QStringLiteral("yyyy-MM-dd")),
                     c.onlyRest ? QStringLiteral(" and (select AVANS_REST from PR_AVANS_REST(d.DOC_ID)) > 0") : QString()));
        EXPECT_EQ(lists[i], expected) << i;
    }
}

// "Возврат аванса": a rest, this pharmacy's node and the task held fully.
TEST_F(AvansRepTest, ReturnAction_EnabledForARestHereWithTheFullRight)
{
    glUserID = 23;   // Сидорова: the advance-return task fully
    TfrmAvansRep* w = open();
    setParams(w, QDate(2025, 6, 1), false);
    struct Case { qint64 doc; bool enabled; };
    for (const Case& c : {Case{3500000001001, true}, Case{3500000002001, false}, Case{3500000003001, false}}) {
        ASSERT_TRUE(go(w, c.doc)) << c.doc;
        EXPECT_EQ(w->actAvansBack->isEnabled(), c.enabled) << c.doc;
    }
}

TEST_F(AvansRepTest, ReturnAction_OffForTheRightToLookOnly)
{
    TfrmAvansRep* w = open();   // Иванова: the task only to look
    setParams(w, QDate(2025, 6, 1), true);
    ASSERT_TRUE(go(w, 3500000001001));
    EXPECT_FALSE(w->actAvansBack->isEnabled());
}

// A pre-order still in work asks its own question; No stops; Yes returns the advance through the
// sale module and the row is read again.
TEST_F(AvansRepTest, ReturnAction_AsksWaitingQuestionAndReturns)
{
    glUserID = 23;
    startShift("500");
    TfrmAvansRep* w = open();
    setParams(w, QDate(2025, 5, 15), false);
    answer = QMessageBox::No;
    ASSERT_TRUE(go(w, 3500000001001));
    w->actAvansBack->trigger();
    ASSERT_EQ(messages.size(), 1) << messages.join(u'|').toStdString();
    EXPECT_EQ(messages[0], QStringLiteral("Вернуть аванс по предзаказу, работа с которым не завершена?"));
    EXPECT_EQ(defaults[0], QMessageBox::No);
    EXPECT_EQ(serverInt(QStringLiteral("select count(*) from DOCS where SUBTYPE = 48 and STATUS = 2")), 0);

    answer = QMessageBox::Yes;
    ASSERT_TRUE(go(w, 3500000004001));
    QStringList shown;
    OnDialog<TfrmAvansBackDlg>([&](TfrmAvansBackDlg* d) {
        shown << d->windowTitle() << d->edCache->text();
        d->btnOk->click();
    });
    clock.advance(1000);
    w->actAvansBack->trigger();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[1], QStringLiteral("Вернуть аванс?"));
    EXPECT_EQ(defaults[1], QMessageBox::No);
    EXPECT_EQ(shown, (QStringList{"Возврат аванса", "100,00"}));
    // Read again: no rest left, the action off.
    ASSERT_TRUE(go(w, 3500000004001));
    EXPECT_EQ(w->qrMain->FBN(u"AVANS_REST")->AsMoney(), Money());
    EXPECT_FALSE(w->actAvansBack->isEnabled());
    EXPECT_EQ(pos->CacheSum(), M("400"));
    delete window.data();
    disconnect();
    EXPECT_EQ(isqlServer(QStringLiteral("select b.CACHE_PAY || '|' || b.AVANS_ID from DOCS d join BILLS b on b.DOC_ID = d.DOC_ID "
                                        "where d.SUBTYPE = 48 and d.STATUS = 2")),
              QStringList{QStringLiteral("100.00|3500000004001")});
}

} // namespace
} // namespace kel::pos::test
