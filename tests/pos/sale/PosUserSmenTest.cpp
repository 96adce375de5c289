// The shift operations of the sale module: a cashier shift opened with the counted start sum,
// closed with its summary rows, the register shift closed after the bank day, and the
// emulator's shift numbers over two shifts.
#include "PosShiftsFixture.h"

#include "DialogDriver.h"
#include "salewin/ChiefLogon.h"
#include "salewin/OpenUserSmen.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace kel::pos::test {
namespace {

// A test arms its dialog answers first and then calls pos, because the dialogs appear inside that
// call and the test gets no control back until they are answered.
class PosUserSmenTest : public PosShiftsFixture {
protected:
    // The senior cashier Сидорова confirms the next task asked.
    static void confirmChief()
    {
        // Armed anew before each close that needs a confirmation: the test that first refuses and
        // then accepts a failing bank day calls this once per attempt.
        OnDialog<TfrmChiefLogon>([](TfrmChiefLogon* d) {
            d->edUser->setText(QStringLiteral("CHIEF1"));
            d->edPass->setText(QStringLiteral("Zvezda-7"));
            d->btnOk->click();
        });
    }
    // The cashier counts startSum (empty: confirms the offered sum) in the opening dialog.
    void answerOpening(const QString& startSum, QString* offered = nullptr)
    {
        // startSum is copied into the handler, but offered is a bare pointer, so the caller's
        // string must live until the dialog has run. edCache is read before any typing and so
        // holds the sum as proposed.
        OnDialog<TfrmOpenUserSmen>([startSum, offered](TfrmOpenUserSmen* d) {
            if (offered)
                *offered = d->edCache->text();
            if (!startSum.isEmpty()) {
                // The sum goes in as key presses instead of setText, so the field's own key
                // handling takes part. The proposed text is deleted first, or the typed digits
                // would mix with it.
                d->edStartSum->setFocus();
                d->edStartSum->selectAll();
                QTest::keyClick(d->edStartSum, Qt::Key_Delete);
                QTest::keyClicks(d->edStartSum, startSum);
            }
            d->btnOk->click();
        });
    }
    void openUserSmen(const QString& startSum = {})
    {
        answerOpening(startSum);
        // Moving the clock first gives the opening a later time than whatever was stored before
        // it.
        clock.advance(1000);
        pos->OpenUserSmen();
    }
    // Stores a finished bill directly in the server database, past the sale module, so tests call
    // ReadSmen afterwards to bring it into the module's sums. The register shift's row must exist
    // already, because SMEN_ID is taken from pos. A usmen of 2 puts the bill into the same
    // register shift but another cashier shift.
    void addBill(qint64 docId, int type, const char* cache, const char* epay, int usmen = 1)
    {
        const Money c = M(cache), e = M(epay);
        clock.advance(1000);
        execServer(QStringLiteral("insert into DOCS (DOC_ID, DOCTYPE, SUBTYPE, DOCNO, CLOSEDATE, USER_ID, DEP_ID, STATUS) "
                                  "values (?, 40, ?, '1', ?, 21, 11, 2)"),
                   {(long long)docId, type, clock.now()});
        // PAY_SUM is derived from the two parts and EPAYMENT is set only with a card part: "100"
        // and "0" store 100 with EPAYMENT NULL, "0" and "200" store 200 with EPAYMENT 2.
        execServer(QStringLiteral("insert into BILLS (DOC_ID, SMEN_ID, USMEN, PAY_SUM, CACHE_PAY, E_PAY, AVANS_PAY, EPAYMENT) "
                                  "values (?, ?, ?, ?, ?, ?, 0, ?)"),
                   {(long long)docId, pos->SmenID(), usmen, c + e, c, e, e.isZero() ? kel::fb::Value(nullptr) : kel::fb::Value(2)});
    }
    // Cuts each recorded call at its first space, dropping the arguments, and keeps only the
    // operations asked for. Order and repeats survive, so a comparison also proves the sequence.
    QStringList kkmCalls(const QStringList& ops) const
    {
        QStringList out;
        for (const QString& c : KkmScript().Calls)
            if (ops.contains(c.section(u' ', 0, 0)))
                out << c.section(u' ', 0, 0);
        return out;
    }
};

// Start sums equal to, above and below the cash counted: no cash bill, a cash in of 100, a
// payout of 100.
struct StartSumCase { const char* name; const char* typed; int cashType; const char* drawer; };

class OpeningStartSumTest : public PosUserSmenTest, public ::testing::WithParamInterface<StartSumCase> {};

TEST_P(OpeningStartSumTest, MakesTheDifferenceACashBill)
{
    const StartSumCase& c = GetParam();
    KkmScript().CacheSum = M("500");   // the register's cash: no shift and no opening yet
    // Four shifts counted by the register make the coming one number 5, which SmenNo and the
    // stored SMENNO must both show.
    KkmScript().TotalSmenCount = 4;
    QString offered;
    answerOpening(QString::fromLatin1(c.typed), &offered);
    pos->OpenUserSmen();
    EXPECT_EQ(offered, QStringLiteral("500,00"));
    EXPECT_TRUE(pos->USmenOpen());
    EXPECT_EQ(pos->USmenNo(), 1);
    EXPECT_EQ(pos->USmenUserID(), kCashier);
    // Opening the cashier shift already creates the register shift's row, with an id and a number,
    // but without a start date; the register shift itself does not count as open yet.
    EXPECT_FALSE(pos->SmenOpen());
    EXPECT_NE(pos->SmenID(), 0);
    EXPECT_EQ(pos->SmenNo(), 5);
    EXPECT_EQ(pos->CacheSum().toString(2), QString::fromLatin1(c.drawer));
    // The opening is printed before the cash bill is registered, and with equal sums the register
    // gets no cash bill at all.
    const QStringList expectedCalls = c.cashType == 0
        ? QStringList{"PrintUSmenOpen"}
        : QStringList{"PrintUSmenOpen", "BeforeRegBill", "RegCache"};
    EXPECT_EQ(kkmCalls({"PrintUSmenOpen", "BeforeRegBill", "RegCache"}), expectedCalls);
    // The id is kept while the module is still connected; the checks after disconnect() look at
    // the databases through isql instead of the module.
    const int smenId = pos->SmenID();
    disconnect();

    // Each row becomes one text. In SQL a NULL joined with || makes the whole text NULL, so a
    // match also proves that none of these columns was left empty.
    const QString bills = QStringLiteral(
        "select d.SUBTYPE || '|' || d.DOCNO || '|' || b.BILLSMENNO || '|' || b.USMEN || '|' || b.CACHE_PAY || '|' || "
        "d.STATUS || '|' || d.USER_ID from DOCS d join BILLS b on b.DOC_ID = d.DOC_ID where b.SMEN_ID = %1 order by d.SUBTYPE")
                              .arg(smenId);
    // Rows come sorted by SUBTYPE, so the cash bill (43 or 44) precedes the opening (45). The
    // opening keeps the register's 500.00 whatever was typed: with 400 the rows are 44 with 100.00
    // and 45 with 500.00, which leaves 400.00 in the drawer.
    QStringList expected;
    // The cash bill, which the register numbers 0, is numbered in its shift.
    if (c.cashType)
        expected << QStringLiteral("%1|1|1|1|100.00|2|21").arg(c.cashType);
    expected << QStringLiteral("45|1|1|1|500.00|2|21");
    EXPECT_EQ(isqlServer(bills), expected);
    EXPECT_EQ(isqlLocal(bills), expected);   // copied into the register's local file
    // coalesce is needed here because the start date is expected to be NULL, and NULL would
    // swallow the whole joined text.
    EXPECT_EQ(isqlServer(QStringLiteral("select SMENNO || '|' || KKM_ID || '|' || coalesce(STARTDATE, 'none') "
                                        "from KM_SMEN where POS_ID = 2901")),
              QStringList{QStringLiteral("5|2|none")});
}

// An empty typed sum confirms the offered 500, and cashType 0 means that no cash bill is expected.
// The other two differ from 500 by 100 each way.
const StartSumCase kStartSums[] = {
    {"EqualToTheCash", "", 0, "500.00"},
    {"HundredMore", "600", 43, "600.00"},
    {"HundredLess", "400", 44, "400.00"},
};
// The case name becomes part of the test name, so it must be unique and consist of letters, digits
// and underscores only.
INSTANTIATE_TEST_SUITE_P(StartSum, OpeningStartSumTest, ::testing::ValuesIn(kStartSums),
                         [](const auto& info) { return std::string(info.param.name); });

// The second opening of a register shift offers the drawer's cash by the database, not the register's.
TEST_F(PosUserSmenTest, ASecondOpeningOffersTheDatabaseCashAndTheNextNumber)
{
    KkmScript().CacheSum = M("500");
    openUserSmen();
    // 500 from the opening plus this 250 in cash makes the 750 expected as the next offer.
    addBill(3100000000001, 40, "250", "0");
    pos->ReadSmen();
    confirmChief();
    clock.advance(1000);
    pos->CloseUserSmen();
    ASSERT_FALSE(pos->USmenOpen());
    // The register now reports a sum far from the database's, so an offer taken from the register
    // would show up as 1 instead of 750.
    KkmScript().CacheSum = M("1");
    QString offered;
    answerOpening(QString(), &offered);
    clock.advance(1000);
    pos->OpenUserSmen();
    EXPECT_EQ(offered, QStringLiteral("750,00"));
    EXPECT_EQ(pos->USmenNo(), 2);
    EXPECT_TRUE(pos->USmenOpen());
}

TEST_F(PosUserSmenTest, CancelledOpeningOrFailedPrintStoresNoOpening)
{
    // Cancelling must leave no trace: neither a register shift row nor a printed opening.
    OnDialog<TfrmOpenUserSmen>([](TfrmOpenUserSmen* d) { d->btnCancel->click(); });
    pos->OpenUserSmen();
    EXPECT_EQ(serverInt(QStringLiteral("select count(*) from KM_SMEN where POS_ID = 2901")), 0);
    EXPECT_EQ(KkmScript().CountOf(QStringLiteral("PrintUSmenOpen")), 0);

    // This time the dialog is confirmed and the print itself fails, so the error has to reach the
    // caller with no opening or cash bill stored.
    KkmScript().FailAt = QStringLiteral("PrintUSmenOpen");
    KkmScript().Fault = TKkmFault::NoLenta;
    answerOpening(QStringLiteral("700"));
    EXPECT_THROW(pos->OpenUserSmen(), EKkmNoLenta);
    EXPECT_FALSE(pos->USmenOpen());
    // The bill dataset must be back in browse state, with no half-made insert or edit left for the
    // next operation to stumble over.
    EXPECT_EQ(pos->qrMBill->State(), dsBrowse);
    EXPECT_EQ(serverInt(QStringLiteral("select count(*) from DOCS where SUBTYPE in (43, 44, 45)")), 0);
}

TEST_F(PosUserSmenTest, ClosingPrintsTheShiftsRowsWithTheEndSum)
{
    KkmScript().CacheSum = M("500");
    openUserSmen();
    // Cash revenue is 100 - 30 + 70 - 10 = 130, from types 40, 42, 47 and 48; card revenue is 200
    // - 15 = 185, from types 40 and 41. Types 43 and 44 get rows of their own, 50 in and 20 out.
    addBill(3100000000001, 40, "100", "0");
    addBill(3100000000002, 40, "0", "200");
    addBill(3100000000003, 42, "30", "0");
    addBill(3100000000004, 43, "50", "0");
    addBill(3100000000005, 44, "20", "0");
    addBill(3100000000006, 47, "70", "0");
    addBill(3100000000007, 48, "10", "0");
    addBill(3100000000008, 41, "0", "15");
    addBill(3100000000009, 40, "999", "0", 2);   // another cashier shift: not in the rows
    pos->ReadSmen();
    // The drawer is shared by the cashier shifts, so the 999 of shift 2 counts here and in the
    // printed end sum, 1659, though it is missing from the revenue rows.
    ASSERT_EQ(pos->CacheSum(), M("500") + M("100") - M("30") + M("50") - M("20") + M("70") - M("10") + M("999"));
    confirmChief();
    clock.advance(1000);
    pos->CloseUserSmen();
    EXPECT_EQ(KkmScript().USmenCloseRows, (QStringList{
        QStringLiteral("Выручка НАЛ|130.00"),
        QStringLiteral("Выручка КАРТА|185.00"),
        QStringLiteral("Внесения|50.00"),
        QStringLiteral("Изъятия|20.00"),
        QStringLiteral("Сумма на начало|500.00"),
        QStringLiteral("Сумма на конец|1659.00"),
    }));
    EXPECT_FALSE(pos->qrUSmenClose->Active());
    EXPECT_FALSE(pos->USmenOpen());
    // Closing keeps the cashier shift's number; it moves on only with the next opening.
    EXPECT_EQ(pos->USmenNo(), 1);
    const int smenId = pos->SmenID();
    disconnect();
    // The appended row is printed only; the close carries the drawer's cash and the senior cashier.
    EXPECT_EQ(isqlServer(QStringLiteral("select d.DOCNO || '|' || b.BILLSMENNO || '|' || b.USMEN || '|' || b.CACHE_PAY || '|' || b.CHIEF_ID "
                                        "from DOCS d join BILLS b on b.DOC_ID = d.DOC_ID where d.SUBTYPE = 46 and b.SMEN_ID = %1")
                             .arg(smenId)),
              QStringList{QStringLiteral("1|1|1|1659.00|23")});
    EXPECT_EQ(isqlLocal(QStringLiteral("select count(*) from DOCS where SUBTYPE = 46")), QStringList{QStringLiteral("1")});
}

TEST_F(PosUserSmenTest, AFailedClosePrintStoresNoClose)
{
    // The print fails after the senior cashier has confirmed. The shift must stay open, so that
    // closing can be tried again, and the summary dataset must be closed despite the exception.
    openUserSmen();
    KkmScript().FailAt = QStringLiteral("PrintUSmenClose");
    KkmScript().Fault = TKkmFault::ConnectLost;
    confirmChief();
    EXPECT_THROW(pos->CloseUserSmen(), EKkmConnectLost);
    EXPECT_TRUE(pos->USmenOpen());
    EXPECT_FALSE(pos->qrUSmenClose->Active());
    EXPECT_EQ(serverInt(QStringLiteral("select count(*) from DOCS where SUBTYPE = 46")), 0);
}

// A failing bank day close asks whether to go on: No leaves the shift open, Yes closes it.
TEST_F(PosUserSmenTest, AFailingBankDayCloseAsksBeforeTheZReport)
{
    useTerminal(TTerminal::Sber);
    terminalScript({{"default", QJsonObject{{"result", 4353}, {"code", "12"}, {"message", "НЕТ СВЯЗИ С БАНКОМ"}}}});
    // The register shift is inserted as already started an hour ago, and ReadSmen makes the module
    // pick it up. No cashier shift is opened, so CloseSmen can be called directly.
    execServer(QStringLiteral("insert into KM_SMEN (SMEN_ID, POS_ID, KKM_ID, SMENNO, STARTDATE) values (3001, 2901, 2, 7, ?)"),
               {clock.now().addSecs(-3600)});
    pos->ReadSmen();
    KkmScript().SmenSum = M("4321.5");
    const QString question = QStringLiteral("Операция \"Банк сверка итогов\" закончилась ошибкой: \r\n");
    const QString goOn = QStringLiteral("\r\nПродолжить операцию \"Закрытие касовой смены\"?");

    answer = QMessageBox::No;
    confirmChief();
    // Answering No ends the operation with EAbort before the register is told to close, so its
    // shift and the module's state stay as they were.
    EXPECT_THROW(pos->CloseSmen(), EAbort);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(question)) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].endsWith(goOn));
    EXPECT_EQ(KkmScript().CountOf(QStringLiteral("CloseSmen")), 0);
    EXPECT_TRUE(pos->SmenOpen());
    // Code and message are expected joined by a space. The compared text stops before the end of
    // the scripted message, so a shortened message passes as well.
    EXPECT_TRUE(messages[0].contains(QStringLiteral("12 НЕТ СВЯЗИ С БАНК")));
    EXPECT_TRUE(programLog().contains(QStringLiteral("12 НЕТ СВЯЗИ С БАНК")));   // logged with its class

    // Emptied so that the count below covers the second attempt alone.
    messages.clear();
    answer = QMessageBox::Yes;
    confirmChief();
    pos->CloseSmen();
    EXPECT_EQ(messages.size(), 1);
    EXPECT_EQ(KkmScript().CountOf(QStringLiteral("CloseSmen")), 1);
    EXPECT_FALSE(pos->SmenOpen());
    EXPECT_EQ(pos->SmenID(), 0);
    disconnect();
    // The register's shift sum, 4321.5, must reach the server's row and the local copy alike. Of
    // the close date only its presence is checked.
    EXPECT_EQ(isqlServer(QStringLiteral("select SMENSUM || '|' || iif(CLOSEDATE is null, 'open', 'closed') from KM_SMEN where SMEN_ID = 3001")),
              QStringList{QStringLiteral("4321.50|closed")});
    EXPECT_EQ(isqlLocal(QStringLiteral("select SMENSUM from KM_SMEN where SMEN_ID = 3001")), QStringList{QStringLiteral("4321.50")});
}

TEST_F(PosUserSmenTest, ABankDayCloseThatWorksAsksNothing)
{
    useTerminal(TTerminal::Sber, {{"default", QJsonObject{{"slip", QStringLiteral("СВЕРКА ИТОГОВ")}}}});
    execServer(QStringLiteral("insert into KM_SMEN (SMEN_ID, POS_ID, KKM_ID, SMENNO, STARTDATE) values (3001, 2901, 2, 7, ?)"),
               {clock.now().addSecs(-3600)});
    pos->ReadSmen();
    confirmChief();
    pos->CloseSmen();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
    // The bank's slip has to be printed before the register shift is closed.
    EXPECT_EQ(kkmCalls({"PrintSlip", "CloseSmen"}), (QStringList{"PrintSlip", "CloseSmen"}));
    EXPECT_FALSE(pos->SmenOpen());
}

// The emulator numbers the not-yet-started shift row as its own: two shifts get 1 and 2.
TEST_F(PosUserSmenTest, EmulatorShiftNumbersOverTwoShifts)
{
    // Replaces the scripted register by the emulator, whose own shift counter is what this test
    // follows.
    CreateKKM(TestKkmDriver);
    for (int shift = 1; shift <= 2; ++shift) {
        SCOPED_TRACE(shift);
        openUserSmen();
        EXPECT_EQ(pos->SmenNo(), shift);
        // The counter holds closed shifts only: it is 0 throughout the first shift and becomes 1
        // after its close, so the current number is the counter plus one.
        EXPECT_EQ(Kkm().TotalSmenCount() + 1, shift);   // what a bill of the shift is numbered
        qint64 avans = 0;
        clock.advance(1000);
        // This document is what starts the register shift. The number given to the row at the
        // cashier's opening must not change by it.
        pos->RegAvans(M("100"), 1, 11, avans);           // the shift's first fiscal document
        EXPECT_TRUE(pos->SmenOpen());
        EXPECT_EQ(pos->SmenNo(), shift);
        EXPECT_EQ(Kkm().TotalSmenCount() + 1, shift);
        // The cashier shift is closed before the register shift, and each of the two closes needs
        // a confirmation of its own.
        confirmChief();
        clock.advance(1000);
        pos->CloseUserSmen();
        confirmChief();
        clock.advance(1000);
        pos->CloseSmen();
        EXPECT_EQ(Kkm().TotalSmenCount(), shift);
    }
    disconnect();
    EXPECT_EQ(isqlServer(QStringLiteral("select SMENNO || '|' || iif(STARTDATE is null, '-', 'started') || '|' || "
                                        "iif(CLOSEDATE is null, '-', 'closed') from KM_SMEN where POS_ID = 2901 order by SMEN_ID")),
              (QStringList{QStringLiteral("1|started|closed"), QStringLiteral("2|started|closed")}));
}

} // namespace
} // namespace kel::pos::test
