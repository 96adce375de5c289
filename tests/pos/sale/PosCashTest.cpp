// Cash in and out and advances of the sale module: the service bills stored, printed, copied into
// the local file or deleted again, card payments taken and cancelled through the simulated
// terminal, and the drawer's cash after each.
#include "PosShiftsFixture.h"

#include "DialogDriver.h"
#include "salewin/AvansBackDlg.h"
#include "salewin/PutGetCache.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace kel::pos::test {
namespace {

constexpr qint64 kCashAvans = 2900000002001;    // 300 in cash, 100 used: rest 200
constexpr qint64 kCardAvans = 2900000003001;    // 250 by card (kind 2)
constexpr qint64 kOtherAvans = 2900000001001;   // taken in pharmacy 2

// Approves every operation with a reference of its own.
const QJsonObject kApproving{{"default", QJsonObject{{"rrn", "000000000555"}, {"auth", "AUTH55"}}}};

class PosCashTest : public PosShiftsFixture {
protected:
    // A started register shift with a cashier shift opened on 500 in cash.
    void startShift()
    {
        execServer(QStringLiteral("insert into KM_SMEN (SMEN_ID, POS_ID, KKM_ID, SMENNO, STARTDATE) values (3001, 2901, 2, 7, ?)"),
                   {clock.now().addSecs(-3600)});
        execServer(QStringLiteral("insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, CLOSEDATE, USER_ID, STATUS) "
                                  "values (3200000000001, 40, 45, '1', ?, 21, 2)"),
                   {clock.now().addSecs(-3500)});
        execServer(QStringLiteral("insert into BILLS (DOC_ID, SMEN_ID, USMEN, BILLSMENNO, PAY_SUM, CACHE_PAY) "
                                  "values (3200000000001, 3001, 1, 1, 500, 500)"));
        pos->ReadSmen();
        ASSERT_TRUE(pos->SmenOpen());
        ASSERT_EQ(pos->CacheSum(), M("500"));
    }
    static void typeSum(QLineEdit* e, const QString& text)
    {
        e->setFocus();
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Delete);
        QTest::keyClicks(e, text);
    }
    QString serviceBills(const QString& where = QStringLiteral("d.SUBTYPE in (43, 44, 47, 48) and b.SMEN_ID = 3001")) const
    {
        return QStringLiteral("select d.SUBTYPE || '|' || b.CACHE_PAY || '|' || b.E_PAY || '|' || coalesce(b.EPAYMENT, '-') || '|' || "
                              "coalesce(b.BANK_TRAN, '-') || '|' || coalesce(d.DEP_ID, '-') || '|' || coalesce(b.AVANS_ID, '-') || '|' || "
                              "b.SMEN_ID from DOCS d join BILLS b on b.DOC_ID = d.DOC_ID where %1 order by d.DOC_ID")
            .arg(where);
    }
    qint64 count(const QString& where) const
    {
        return serverInt(QStringLiteral("select count(*) from DOCS d join BILLS b on b.DOC_ID = d.DOC_ID where ") + where);
    }
    QStringList kkmOps() const
    {
        QStringList out;
        for (const QString& c : KkmScript().Calls) {
            const QString op = c.section(u' ', 0, 0);
            if (op != QLatin1String("Create") && op != QLatin1String("GetNextBillNo") && op != QLatin1String("GetNextSmenBillNo") && op != QLatin1String("TotalSmenCount")
                && op != QLatin1String("IsSmenOpen"))
                out << op;
        }
        return out;
    }
    // The terminal answers the calls after those it has had so far: the k-th next call gets answers[k].
    void nextTerminalAnswers(const QList<QJsonObject>& answers)
    {
        QJsonArray all;
        const qsizetype made = ReadJsonLines(QDir(terminalFolder()).filePath(QStringLiteral("requests.jsonl"))).size();
        for (qsizetype i = 0; i < made; ++i)
            all << QJsonObject{};
        for (const QJsonObject& a : answers)
            all << a;
        terminalScript({{"answers", all}, {"default", QJsonObject{}}});
    }
};

TEST_F(PosCashTest, PayoutAmountIsLimitedByTheDrawerInTheDialog)
{
    startShift();
    bool refusedKeptOpen = false;
    OnDialog<TfrmPutGetCache>([&](TfrmPutGetCache* d) {
        typeSum(d->edSum, QStringLiteral("500,01"));
        d->btnOk->click();
        refusedKeptOpen = d->isVisible();
        typeSum(d->edSum, QStringLiteral("500"));
        d->btnOk->click();
    });
    clock.advance(1000);
    pos->PutGetCache(true, Money());
    EXPECT_TRUE(refusedKeptOpen);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("'Изъять сумму'"))) << messages[0].toStdString();
    EXPECT_EQ(pos->CacheSum(), Money());
    EXPECT_EQ(pos->GetBillTotal(44).Count, 1);
    EXPECT_EQ(kkmOps(), (QStringList{"BeforeRegBill", "RegCache"}));
    disconnect();
    EXPECT_EQ(isqlServer(serviceBills()), QStringList{QStringLiteral("44|500.00|0.00|-|-|-|-|3001")});
    EXPECT_EQ(isqlLocal(serviceBills()), QStringList{QStringLiteral("44|500.00|0.00|-|-|-|-|3001")});
}

TEST_F(PosCashTest, CancelledDialogStoresNothingAndAGivenSumAsksNothing)
{
    startShift();
    OnDialog<TfrmPutGetCache>([](TfrmPutGetCache* d) { d->btnCancel->click(); });
    pos->PutGetCache(false, Money());
    EXPECT_EQ(count(QStringLiteral("d.SUBTYPE = 43")), 0);
    EXPECT_TRUE(kkmOps().isEmpty());
    // The cashier-shift opening passes its difference: no dialog.
    clock.advance(1000);
    pos->PutGetCache(false, M("123.45"));
    EXPECT_EQ(pos->CacheSum(), M("623.45"));
    EXPECT_EQ(pos->GetBillTotal(43).Sum, M("123.45"));
    EXPECT_EQ(count(QStringLiteral("d.SUBTYPE = 43 and b.CACHE_PAY = 123.45 and d.STATUS = 2")), 1);
}

// A print failure deletes the stored bill again and leaves the totals; after a fatal error the
// bill stays for the next start to compare.
TEST_F(PosCashTest, AFailedCashPrintDeletesTheBillButAFatalOneKeepsIt)
{
    startShift();
    KkmScript().FailAt = QStringLiteral("RegCache");
    KkmScript().Fault = TKkmFault::KkmError;
    EXPECT_THROW(pos->PutGetCache(false, M("100")), EKkmError);
    EXPECT_EQ(count(QStringLiteral("d.SUBTYPE = 43")), 0);
    EXPECT_EQ(pos->CacheSum(), M("500"));
    EXPECT_EQ(pos->GetBillTotal(43).Count, 0);

    KkmScript().Calls.clear();
    KkmScript().Fault = TKkmFault::Fatal;
    EXPECT_THROW(pos->PutGetCache(true, M("50")), EFatal);
    EXPECT_EQ(count(QStringLiteral("d.SUBTYPE = 44 and b.CACHE_PAY = 50")), 1);
}

// The first cash operation of a shift marks the database shift open once the register has opened its own.
TEST_F(PosCashTest, FirstCashOperationStartsTheDatabaseShiftTheRegisterOpened)
{
    execServer(QStringLiteral("insert into KM_SMEN (SMEN_ID, POS_ID, KKM_ID, SMENNO) values (3001, 2901, 2, 8)"));
    pos->ReadSmen();
    ASSERT_FALSE(pos->SmenOpen());
    KkmScript().SmenOpen = true;
    KkmScript().TotalSmenCount = 7;
    pos->PutGetCache(false, M("10"));
    EXPECT_TRUE(pos->SmenOpen());
    EXPECT_EQ(pos->SmenID(), 3001);
    EXPECT_EQ(pos->SmenNo(), 8);
    EXPECT_EQ(serverInt(QStringLiteral("select count(*) from KM_SMEN where SMEN_ID = 3001 and STARTDATE is not null")), 1);
}

TEST_F(PosCashTest, CashAdvanceIsStoredPrintedAndCountedInTheDrawer)
{
    startShift();
    qint64 avansId = 0;
    clock.advance(1000);
    pos->RegAvans(M("150.5"), 1, 12, avansId);
    EXPECT_GT(avansId, qint64(1) << 31);
    EXPECT_EQ(avansId % 1000, 1);   // the node's number ends the id
    EXPECT_EQ(kkmOps(), (QStringList{"BeforeRegBill", "RegAvans", "AfterRegBill"}));
    // Read again after the advance: the drawer holds its cash.
    EXPECT_EQ(pos->CacheSum(), M("650.5"));
    EXPECT_EQ(pos->GetBillTotal(47).Count, 1);
    EXPECT_EQ(pos->GetAvansRest(avansId), M("150.5"));
    disconnect();
    const QString sel = serviceBills(QStringLiteral("d.DOC_ID = %1").arg(avansId));
    EXPECT_EQ(isqlServer(sel), QStringList{QStringLiteral("47|150.50|0.00|-|-|12|-|3001")});
    EXPECT_EQ(isqlLocal(sel), QStringList{QStringLiteral("47|150.50|0.00|-|-|12|-|3001")});
}

TEST_F(PosCashTest, ARegisterWithoutAdvancesRefusesBothWays)
{
    startShift();
    KkmScript().Reports = KkmReports193;
    CreateKKM(ScriptKkmDriver);
    qint64 avansId = 0;
    for (int way = 0; way < 2; ++way) {
        try {
            if (way == 0)
                pos->RegAvans(M("10"), 1, 11, avansId);
            else
                pos->BackAvans(kCashAvans);
            ADD_FAILURE() << "no refusal";
        } catch (const EUserError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("ККМ не поддерживает чеки аванса!"));
        }
    }
    EXPECT_EQ(avansId, 0);
    EXPECT_EQ(count(QStringLiteral("d.SUBTYPE in (47, 48) and b.SMEN_ID = 3001")), 0);
}

TEST_F(PosCashTest, CardAdvanceIsPaidAtTheTerminalWithItsSlip)
{
    startShift();
    useTerminal(TTerminal::Sber, kApproving);
    qint64 avansId = 0;
    clock.advance(1000);
    pos->RegAvans(M("250"), 2, 11, avansId);
    const auto paid = bank->ApprovedPayment(avansId);
    ASSERT_TRUE(paid.has_value());
    EXPECT_EQ(paid->Sum, M("250"));
    EXPECT_EQ(kkmOps(), (QStringList{"BeforeRegBill", "PrintSlip", "RegAvans", "AfterRegBill"}));
    EXPECT_EQ(pos->CacheSum(), M("500"));
    const QString tran = paid->BankTran.isEmpty() ? QStringLiteral("-") : paid->BankTran;
    disconnect();
    EXPECT_EQ(isqlServer(serviceBills(QStringLiteral("d.DOC_ID = %1").arg(avansId))),
              QStringList{QStringLiteral("47|0.00|250.00|2|%1|11|-|3001").arg(tran)});
}

// The receipt of a card advance fails: the payment is cancelled at once and no advance is left.
TEST_F(PosCashTest, CardAdvanceWhosePrintFailsIsCancelledAndLeavesNoBill)
{
    startShift();
    useTerminal(TTerminal::Sber, kApproving);
    KkmScript().FailAt = QStringLiteral("RegAvans");
    KkmScript().Fault = TKkmFault::NoLenta;
    qint64 avansId = 0;
    EXPECT_THROW(pos->RegAvans(M("250"), 2, 11, avansId), EKkmNoLenta);
    ASSERT_NE(avansId, 0);
    EXPECT_FALSE(bank->ApprovedPayment(avansId).has_value());
    const QList<QJsonObject> ops = terminalJournal();
    ASSERT_EQ(ops.size(), 2);
    EXPECT_EQ(ops[0]["op"].toString(), QStringLiteral("pay"));
    EXPECT_NE(ops[1]["op"].toString(), QStringLiteral("pay"));
    EXPECT_EQ(count(QStringLiteral("d.SUBTYPE = 47 and b.SMEN_ID = 3001")), 0);
    EXPECT_EQ(pos->CacheSum(), M("500"));
}

// The bill cannot be stored after the terminal took the money: the payment is cancelled.
TEST_F(PosCashTest, CardAdvanceWhosePostFailsIsCancelled)
{
    startShift();
    useTerminal(TTerminal::Sber, kApproving);
    // Another document already holds the id the advance takes next.
    const qint64 next = (serverInt(QStringLiteral("select gen_id(DOC_GN, 0) from RDB$DATABASE")) + 1) * 1000 + 1;
    execServer(QStringLiteral("insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, STATUS) values (?, 40, 40, 0)"), {(long long)next});
    qint64 avansId = 0;
    EXPECT_ANY_THROW(pos->RegAvans(M("75"), 2, 11, avansId));
    EXPECT_EQ(avansId, 0);
    EXPECT_FALSE(bank->ApprovedPayment(next).has_value());
    ASSERT_EQ(terminalJournal().size(), 2);
    EXPECT_EQ(pos->qrMBill->State(), dsBrowse);
    EXPECT_EQ(count(QStringLiteral("d.SUBTYPE = 47 and b.SMEN_ID = 3001")), 0);
    EXPECT_EQ(KkmScript().CountOf(QStringLiteral("RegAvans")), 0);
}

// The cancel is refused too: the bill that holds the payment stays, and the message says so.
TEST_F(PosCashTest, CardAdvanceWhoseCancelIsRefusedKeepsItsBill)
{
    startShift();
    useTerminal(TTerminal::Sber, kApproving);
    nextTerminalAnswers({QJsonObject{}, QJsonObject{{"result", 4353}, {"code", "12"}, {"message", "ОТКАЗ"}}});
    KkmScript().FailAt = QStringLiteral("RegAvans");
    KkmScript().Fault = TKkmFault::KkmError;
    KkmScript().FaultText = QStringLiteral("Ошибка печати");
    qint64 avansId = 0;
    try {
        pos->RegAvans(M("90"), 2, 11, avansId);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Ошибка печати\r\nОперация по карте не отменена, чек %1 сохранен").arg(avansId)))
            << e.message().toStdString();
    }
    EXPECT_TRUE(bank->ApprovedPayment(avansId).has_value());
    EXPECT_EQ(count(QStringLiteral("d.DOC_ID = %1").arg(avansId)), 1);
}

TEST_F(PosCashTest, CashAdvanceReturnedThroughTheDialog)
{
    startShift();
    QStringList shown;
    OnDialog<TfrmAvansBackDlg>([&](TfrmAvansBackDlg* d) {
        shown << d->windowTitle() << d->lbCache->text() << d->edCache->text() << d->edEPay->text() << d->lbBankMode->text()
              << d->btnOk->text() << d->actOk->shortcut().toString();
        shown << QString::number(d->focusWidget() == d->btnOk);
        shown << QString::number(d->actOkShortCut->shortcuts().isEmpty());
        d->btnOk->click();
    });
    clock.advance(1000);
    pos->BackAvans(kCashAvans);
    EXPECT_EQ(shown, (QStringList{"Возврат аванса", "НАЛИЧНЫЕ", "200,00", "0,00", "", "Ok", "Ctrl+Return", "1", "1"}));
    EXPECT_EQ(kkmOps(), (QStringList{"BeforeRegBill", "RegAvans", "AfterRegBill"}));
    EXPECT_EQ(pos->CacheSum(), M("300"));   // read again: the return left the drawer
    EXPECT_EQ(pos->GetAvansRest(kCashAvans), Money());
    disconnect();
    EXPECT_EQ(isqlServer(serviceBills(QStringLiteral("d.SUBTYPE = 48"))),
              QStringList{QStringLiteral("48|200.00|0.00|-|-|11|%1|3001").arg(kCashAvans)});
    EXPECT_EQ(isqlLocal(serviceBills(QStringLiteral("d.SUBTYPE = 48"))),
              QStringList{QStringLiteral("48|200.00|0.00|-|-|11|%1|3001").arg(kCashAvans)});
}

TEST_F(PosCashTest, AdvanceReturnRefusedForAnotherPharmacyOrNoRestAndCancelledDialog)
{
    startShift();
    struct Case { qint64 id; const char* text; };
    const Case cases[] = {
        {kOtherAvans, "Аванс 2900000001001 принят в другом аптечном узле и возвращается только там."},
        {2900000099001, "Чек выплаты аванса 2900000099001 не найден или уже использован!"},
    };
    for (const Case& c : cases) {
        try {
            pos->BackAvans(c.id);
            ADD_FAILURE() << "no refusal";
        } catch (const EWarning& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.text));
        }
    }
    EXPECT_FALSE(pos->qrAvansRest->Active());
    OnDialog<TfrmAvansBackDlg>([](TfrmAvansBackDlg* d) { d->btnCancel->click(); });
    pos->BackAvans(kCashAvans);
    EXPECT_EQ(pos->qrMBill->State(), dsBrowse);
    EXPECT_EQ(kkmOps(), QStringList{"BeforeRegBill"});
    EXPECT_EQ(count(QStringLiteral("d.SUBTYPE = 48")), 0);
    EXPECT_EQ(pos->GetAvansRest(kCashAvans), M("200"));
}

// A bank-offline node returns a card advance without the terminal: the kind shows "оффлайн".
TEST_F(PosCashTest, CardAdvanceReturnOnABankOfflineNodeNeedsNoTerminal)
{
    startShift();
    execServer(QStringLiteral("update POSES set BANK_TYPE = 'СБРФ', BANK_OFFLINE = 1 where POS_ID = 2901"));
    bank->Init();
    ASSERT_TRUE(bank->Offline());
    QString mode;
    OnDialog<TfrmAvansBackDlg>([&](TfrmAvansBackDlg* d) {
        mode = d->lbBankMode->text();
        d->btnOk->click();
    });
    clock.advance(1000);
    pos->BackAvans(kCardAvans);
    EXPECT_EQ(mode, QStringLiteral("оффлайн"));
    EXPECT_TRUE(shownErrors.isEmpty());
    EXPECT_EQ(count(QStringLiteral("d.SUBTYPE = 48 and b.E_PAY = 250 and b.EPAYMENT = 2 and b.BANK_TRAN is null")), 1);
    EXPECT_EQ(pos->GetAvansRest(kCardAvans), Money());
}

// A card advance is refunded through the terminal; the return's print fails: the refund is
// cancelled at once and the return deleted.
TEST_F(PosCashTest, CardAdvanceReturnRefundsAndAFailedPrintCancelsIt)
{
    startShift();
    useTerminal(TTerminal::InPas);
    QString mode;
    OnDialog<TfrmAvansBackDlg>([&](TfrmAvansBackDlg* d) {
        mode = d->lbBankMode->text() + u'|' + d->edEPay->text() + u'|' + d->edEPaymentName->text();
        d->btnOk->click();
    });
    KkmScript().FailAt = QStringLiteral("RegAvans");
    KkmScript().Fault = TKkmFault::NoLenta;
    EXPECT_THROW(pos->BackAvans(kCardAvans), EKkmNoLenta) << shownErrors.join(u'\n').toStdString();
    EXPECT_EQ(mode, QStringLiteral("онлайн|250,00|КАРТА"));
    const QList<QJsonObject> ops = terminalJournal();
    ASSERT_EQ(ops.size(), 2);
    EXPECT_EQ(ops[0]["op"].toString(), QStringLiteral("refund"));
    EXPECT_NE(ops[1]["op"].toString(), QStringLiteral("refund"));
    EXPECT_EQ(count(QStringLiteral("d.SUBTYPE = 48")), 0);
    EXPECT_EQ(pos->GetAvansRest(kCardAvans), M("250"));

    // Printed this time: the refund stands with its reference on the return.
    KkmScript().FailAt.clear();
    OnDialog<TfrmAvansBackDlg>([](TfrmAvansBackDlg* d) { d->btnOk->click(); });
    clock.advance(1000);
    pos->BackAvans(kCardAvans);
    EXPECT_EQ(terminalJournal().size(), 3);
    EXPECT_EQ(count(QStringLiteral("d.SUBTYPE = 48 and b.E_PAY = 250 and b.EPAYMENT = 2 and b.BANK_TRAN is not null")), 1);
    EXPECT_EQ(pos->GetAvansRest(kCardAvans), Money());
}

// A terminal that cannot cancel a refund (Sberbank): the return that holds the refund stays and
// the message says so.
TEST_F(PosCashTest, CardAdvanceReturnWhoseCancelIsRefusedKeepsTheReturn)
{
    startShift();
    useTerminal(TTerminal::Sber, kApproving);
    OnDialog<TfrmAvansBackDlg>([](TfrmAvansBackDlg* d) { d->btnOk->click(); });
    KkmScript().FailAt = QStringLiteral("RegAvans");
    KkmScript().Fault = TKkmFault::NoLenta;
    try {
        pos->BackAvans(kCardAvans);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Отсутствует чековая лента.\r\nОперация по карте не отменена, чек ")))
            << e.message().toStdString();
    }
    EXPECT_EQ(shownErrors.size(), 1);
    EXPECT_EQ(terminalJournal().size(), 1);
    EXPECT_EQ(count(QStringLiteral("d.SUBTYPE = 48 and b.AVANS_ID = %1").arg(kCardAvans)), 1);
    EXPECT_EQ(pos->GetAvansRest(kCardAvans), Money());
}

// A refund the terminal made whose bill cannot be stored stands: Cancel, Esc and the close box
// are refused, and OK again only stores the return (no second refund, nothing charged back).
TEST_F(PosCashTest, AdvanceReturnWhoseStoreFailsKeepsTheRefundAndOkRetriesTheStore)
{
    for (const TTerminal terminal : {TTerminal::InPas, TTerminal::Sber}) {
        SCOPED_TRACE(TerminalBankType(terminal).toStdString());
        if (terminal == TTerminal::Sber) {
            TearDown();
            SetUp();
        }
        startShift();
        useTerminal(terminal);
        // The first store of a return fails (the return's id is taken before the terminal call,
        // so the failure is made by the database once; a sequence is outside the transaction).
        execServer(QStringLiteral("create sequence G_TEST_STORE_FAILS"));
        execServer(QStringLiteral("create exception E_TEST_STORE_FAILS 'Запись чека отклонена'"));
        execServer(QStringLiteral("create trigger TEST_STORE_FAILS for DOCS before insert as begin "
                                  "if (new.SUBTYPE = 48 and gen_id(G_TEST_STORE_FAILS, 1) = 1) then exception E_TEST_STORE_FAILS; end"));
        int journalAfterFirst = -1;
        bool keptOpen = false;
        bool cancelOn = true;
        bool leftByEscOrClose = true;
        OnDialog<TfrmAvansBackDlg>([&](TfrmAvansBackDlg* d) {
            d->btnOk->click();
            journalAfterFirst = int(terminalJournal().size());
            keptOpen = d->isVisible();
            cancelOn = d->btnCancel->isEnabled();
            QTest::keyClick(d, Qt::Key_Escape);
            d->close();
            leftByEscOrClose = !d->isVisible();
            d->btnOk->click();
        });
        clock.advance(1000);
        pos->BackAvans(kCardAvans);
        EXPECT_TRUE(keptOpen);
        EXPECT_FALSE(cancelOn);
        EXPECT_FALSE(leftByEscOrClose);
        EXPECT_EQ(journalAfterFirst, 1);
        const QList<QJsonObject> ops = terminalJournal();
        ASSERT_EQ(ops.size(), 1);
        EXPECT_EQ(ops[0]["op"].toString(), QStringLiteral("refund"));
        EXPECT_TRUE(messages.join(u'|').contains(QStringLiteral("Запись чека отклонена"))) << messages.join(u'|').toStdString();
        // Stored once, with the refund's reference where the terminal gives one.
        EXPECT_EQ(count(QStringLiteral("d.SUBTYPE = 48 and b.E_PAY = 250 and b.AVANS_ID = %1").arg(kCardAvans)), 1);
        if (terminal == TTerminal::InPas) {
            EXPECT_EQ(count(QStringLiteral("d.SUBTYPE = 48 and b.BANK_TRAN is not null and b.AVANS_ID = %1").arg(kCardAvans)),
                      1);
        }
        EXPECT_EQ(pos->GetAvansRest(kCardAvans), Money());
    }
}

} // namespace
} // namespace kel::pos::test
