// The module itself: settings read by Init, what an offline or unset node does, the operation
// chosen by bill type, the slip printed only for the last paid bill, and the log.
#include "BankFixture.h"
#include "foundation/KelExcept.h"
#include "foundation/ReceiptText.h"

using namespace kel::pos;
using namespace kel::pos::test;

namespace {

// The module is driven through its public operations, with its settings taken from the register's
// row in POSES. Init has to follow each change of that row, since the settings take effect there.
// After that, Pay chooses the terminal operation by bill type, remembers the bill as the last one
// and keeps its slip lines until PrintSlip is called for the same document. The checks look at
// four outlets: requests to the terminal, slips on the printer, messages to the cashier and the
// payment card log.
class BankDM : public BankFixture {};

} // namespace

TEST_F(BankDM, Init_SettingsTable)
{
    // The library folder is made once, up front; the cases differ only in the POSES columns, which
    // the loop writes itself.
    MakeTerminalFolder(folder(), TTerminal::Sber, {});
    struct Case {
        QString type;
        QVariant offline;
        QVariant currency;
        QVariant timeout;
        bool active;
        bool warned;
        int currencyId;
        int timeoutMs;
    };
    // A currency of null or 0 falls back to 810. Time-outs are stored in seconds and kept in
    // milliseconds, so 30 becomes 30000, and null becomes 0. The currency and time-outs are read
    // even when no back-end is made.
    const std::vector<Case> cases{
        {SBRFPayCards, 1, 643, 30, false, false, 643, 30000},          // bank-offline: no back-end, no warning
        {QString(), 0, QVariant(), QVariant(), false, false, 810, 0},  // no bank type
        {QStringLiteral("inpas"), 0, 0, 60, false, true, 810, 60000},  // a spelling none of the three
        {SBRFPayCards, QVariant(), 0, 60, true, false, 810, 60000},    // null offline counts as online
        {SBRFPayCards, 0, QVariant(), 5, true, false, 810, 5000},
    };
    for (const Case& c : cases) {
        messages.clear();
        // An empty type or a null variant is bound as a default Value, so the column has no value
        // at all, which is a different case from 0.
        db->execute(QStringLiteral("update POSES set BANK_TYPE=?, BANK_OFFLINE=?, BANK_CURR_ID=?, BANK_TIMEOUT=?, "
                                   "BANK_TIMEOUT_CLDAY=90, BANK_LIBPATH=? where POS_ID=2701"),
                    {c.type.isEmpty() ? kel::fb::Value() : kel::fb::Value(c.type),
                     c.offline.isNull() ? kel::fb::Value() : kel::fb::Value(c.offline.toInt()),
                     c.currency.isNull() ? kel::fb::Value() : kel::fb::Value(c.currency.toInt()),
                     c.timeout.isNull() ? kel::fb::Value() : kel::fb::Value(c.timeout.toInt()), folder()});
        bank->Init();
        EXPECT_EQ(bank->Active(), c.active) << c.type.toStdString();
        // A null variant converts to 0, so the row with a null offline flag is expected to be
        // online.
        EXPECT_EQ(bank->Offline(), c.offline.toInt() == 1);
        EXPECT_EQ(!messages.isEmpty(), c.warned) << messages.join(u'|').toStdString();
        EXPECT_EQ(bank->Params().CurrencyID, c.currencyId);
        EXPECT_EQ(bank->Params().TimeOut, c.timeoutMs);
        EXPECT_EQ(bank->Params().TimeOutClD, 90000);
        // These are the values for "no operation yet", and they must hold after each Init,
        // including one that ends without a back-end.
        EXPECT_EQ(bank->LastParams().LastDocID, -1);
        EXPECT_EQ(bank->LastParams().LastBilType, -2);
        EXPECT_EQ(bank->LastParams().LastOperType, -1);
        if (c.warned) {
            EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Ошибка инициализации модуля взаимодействия с банковским ПО (inpas) : \r\n")));
            EXPECT_EQ(buttonsShown.last(), QMessageBox::StandardButtons(QMessageBox::Close));
            EXPECT_EQ(icons.last(), QMessageBox::Warning);
            // A bank type that gave no back-end makes Pay raise EWarning, so the bill cannot pass
            // as paid; an offline node returns quietly instead.
            EXPECT_THROW(
                {
                    QString t;
                    bank->Pay(bill(btSale, M("1")), t);
                },
                EWarning);
        }
    }
}

TEST_F(BankDM, Offline_EveryOperationDoesNothing)
{
    useTerminal(TTerminal::Sber);
    // The flag is set after the terminal settings and before Init, which is where it is read.
    db->execute(QStringLiteral("update POSES set BANK_OFFLINE=1 where POS_ID=2701"));
    bank->Init();
    ASSERT_TRUE(bank->Offline());
    // A recognisable value shows that Pay leaves the caller's reference untouched, neither
    // clearing nor replacing it.
    QString tran = QStringLiteral("keep");
    bank->Pay(bill(btSale, M("10")), tran);
    EXPECT_EQ(tran, QStringLiteral("keep"));
    bank->AlertCancel();
    bank->CloseDay();
    bank->PrintSlip(bill(btSale, M("10")));
    EXPECT_TRUE(requests().isEmpty());
    EXPECT_TRUE(KkmScript().Slips.isEmpty());
    // The call list is checked as well as the slips, so even an attempt to print would be noticed.
    EXPECT_TRUE(KkmScript().Calls.filter(QStringLiteral("PrintSlip")).isEmpty());
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(BankDM, Pay_UnsupportedBillTypeRaisesWithoutCall)
{
    useTerminal(TTerminal::Sber);
    bank->Init();
    // The type is rejected before the terminal is called and before the journal gets an entry.
    // Unlike a refusal by the terminal, which reaches the caller as EAbort, this error arrives as
    // EPayCardError with its own text.
    for (int type : {btPutSum, btGetSum, btUSmenOpen}) {
        QString tran;
        try {
            bank->Pay(bill(type, M("10")), tran);
            FAIL() << "no error";
        } catch (const EPayCardError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Тип операции не поддерживается : %1\r\nМОДУЛЬ ПЛАТЕЖНЫХ КАРТ").arg(type));
        }
        EXPECT_TRUE(payCardLog().contains(QStringLiteral("Ошибка : Тип операции не поддерживается : %1").arg(type)));
    }
    EXPECT_TRUE(requests().isEmpty());
    EXPECT_TRUE(bank->Journal().Entries().empty());
}

TEST_F(BankDM, Pay_LogsTheBillLine)
{
    useTerminal(TTerminal::Sber);
    bank->Init();
    QString tran;
    bank->Pay(bill(btSale, M("1234.5"), 2700000077LL), tran);
    const QString log = payCardLog();
    EXPECT_TRUE(log.contains(QString(78, u'=') + QStringLiteral("\r\n")));
    // The sum is written with a decimal comma, two decimals and no thousands separator, and is
    // padded with spaces on the left: 1234.5 gives 1234,50.
    EXPECT_TRUE(log.contains(QStringLiteral("Чек ИД 2700000077 тип \"Продажа\" сумма         1234,50 ...")));
    EXPECT_EQ(bank->LastParams().LastSum, M("1234.5"));
    EXPECT_EQ(bank->LastParams().LastOperType, otPay);
}

TEST_F(BankDM, PrintSlip_OnlyForTheLastPaidBill)
{
    useTerminal(TTerminal::Sber, {{"default", QJsonObject{{"slip", "СЛИП"}}}});
    bank->Init();
    QString tran;
    bank->Pay(bill(btSale, M("10"), 2700000020LL), tran);
    // The document number decides: bill 21 was not the last one paid, so nothing is printed and
    // the lines stay waiting for bill 20.
    bank->PrintSlip(bill(btSale, M("10"), 2700000021LL));
    EXPECT_TRUE(KkmScript().Slips.isEmpty());
    EXPECT_EQ(bank->PrintLines(), QStringList{QStringLiteral("СЛИП")});
    bank->PrintSlip(bill(btSale, M("10"), 2700000020LL));
    ASSERT_EQ(KkmScript().Slips.size(), 1);
    EXPECT_EQ(KkmScript().Calls.last(), QStringLiteral("PrintSlip 1 wrap"));
    EXPECT_TRUE(bank->PrintLines().isEmpty());
    const QString log = payCardLog();
    EXPECT_TRUE(log.contains(QStringLiteral("Печать слипа чека")));
    EXPECT_TRUE(log.contains(QString(78, u'-') + QStringLiteral("\r\nСЛИП\r\n") + QString(78, u'-')));
    // The lines were used up by the first print, so a repeated call for the right bill adds no
    // second slip.
    bank->PrintSlip(bill(btSale, M("10"), 2700000020LL));
    EXPECT_EQ(KkmScript().Slips.size(), 1);
}

// A slip is bounded, its copies together: at most SlipMaxLines lines and SlipMaxChars characters
// of what the terminal library gave, then a line saying the rest was dropped. One 4 MB line no
// longer becomes a hundred thousand printed lines, nor a hundred thousand short lines a roll of
// paper; the start of the slip is what is kept.
TEST_F(BankDM, ASlipBeyondItsBoundIsCutWithALineSayingSo)
{
    // Each sample breaks a different bound. This single line is far over 40000 characters, while
    // the first 1000 short lines, "СТРОКА 0" to "СТРОКА 999", hold only 9890 characters, so there
    // the line count is what cuts.
    const QString oneLongLine(4 * 1024 * 1024, u'Ж');
    QStringList shortLines;
    for (int i = 0; i < 100000; ++i)
        shortLines << QStringLiteral("СТРОКА %1").arg(i);
    struct Case {
        const char* name;
        TTerminal terminal;
        QString slip;
        bool closeDay;
    };
    const Case cases[] = {
        {"a 4 MB line, payment", TTerminal::Sber, oneLongLine, false},
        {"100,000 short lines, payment", TTerminal::Sber, shortLines.join(QStringLiteral("\r\n")), false},
        {"a 4 MB line, day close", TTerminal::Sber, oneLongLine, true},
        {"a 4 MB check.txt, payment", TTerminal::Arcus, oneLongLine, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useTerminal(c.terminal, {{"default", QJsonObject{{"slip", c.slip}}}});
        bank->Init();
        ASSERT_TRUE(bank->Active());
        // The printer script keeps its slips from one case to the next; without clearing them the
        // size check below would count earlier cases too.
        KkmScript().Slips.clear();
        if (c.closeDay) {
            bank->CloseDay();
        } else {
            QString tran;
            bank->Pay(bill(btSale, M("10"), 2700000030LL), tran);
            bank->PrintSlip(bill(btSale, M("10"), 2700000030LL));
        }
        ASSERT_EQ(KkmScript().Slips.size(), 1);
        const QStringList printed = KkmScript().Slips.last();
        ASSERT_FALSE(printed.isEmpty());
        // The notice is the last thing printed, and it counts towards both bounds checked below.
        EXPECT_EQ(printed.last(), SlipCutLine());
        EXPECT_EQ(printed.last(), QStringLiteral("*** Остаток слипа не напечатан: слип длиннее 1000 строк или 40000 символов ***"));
        EXPECT_TRUE(printed.first().startsWith(c.slip.left(6))) << printed.first().left(40).toStdString();
        // A printed entry may hold line breaks of its own, so the slip is joined and split again
        // to count real lines. Wrapped to 32 characters, the limit is 1000 + 40000 / 32 = 2250
        // lines: one for each line, plus one for every full 32 characters.
        const QString text = printed.join(QStringLiteral("\r\n"));
        const QStringList lines = QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(u'\n');
        EXPECT_LE(lines.size(), SlipMaxLines);
        qsizetype chars = 0;
        for (const QString& line : lines)
            chars += line.size();
        EXPECT_LE(chars, SlipMaxChars);
        // On the narrowest paper (32 characters) the slip stays within a bounded length.
        EXPECT_LE(WrapTextToFrame(text, 32).size(), SlipMaxLines + SlipMaxChars / 32);
    }
    // The module's log, which holds each slip and the day's report, holds them as printed.
    EXPECT_LT(QFileInfo(bank->Logger()->LogFile()).size(), 1024 * 1024);
}

TEST_F(BankDM, AlertCancel_SlipNotPrintedIsReportedAndTheCancelStands)
{
    useTerminal(TTerminal::Sber);
    bank->Init();
    QString tran;
    bank->Pay(bill(btSale, M("10")), tran);
    // The printer fault is set only after the sale, so it strikes the slip of the cancellation.
    KkmScript().FailAt = QStringLiteral("PrintSlip");
    KkmScript().Fault = TKkmFault::NoLenta;
    bank->AlertCancel();
    EXPECT_TRUE(messages.contains(QStringLiteral("Оплата по банку отменена. \rВНИМАНИЕ! Слип чека НЕ НАПЕЧАТАН!")));
    EXPECT_TRUE(payCardLog().contains(QStringLiteral("Операция выполнена")));
    // The cancelled bill no longer counts as an approved payment, although its slip was not
    // printed; a failed print must not bring the payment back.
    EXPECT_FALSE(bank->ApprovedPayment(2700000010LL).has_value());
}
