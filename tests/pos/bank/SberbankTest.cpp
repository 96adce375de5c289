// The Sberbank back-end through the module, against the simulated Pilot_nt: what the library got
// (by the answer record's offsets), answer codes, slips, the emergency cancel and the day close.
#include "BankFixture.h"
#include "foundation/KelExcept.h"

using namespace kel::pos;
using namespace kel::pos::test;

namespace {

// Each test scripts the simulated terminal, drives the bank module through Init, Pay, AlertCancel
// or CloseDay, and then compares three sides: the requests the library recorded, the slips and
// calls that reached the printer, and what the cashier, the logs and the journal were given. start
// has to come before pay, since it puts the library in place and brings the module up. The script
// can be replaced later with script(), without another Init, to change the answers of a running
// module.
class Sberbank : public BankFixture {
protected:
    // Ends in an ASSERT that Init succeeded, so tests of a failing Init call useTerminal and Init
    // themselves. With no script the terminal gives its default answers.
    void start(const QJsonObject& s = {})
    {
        useTerminal(TTerminal::Sber, s);
        bank->Init();
        ASSERT_TRUE(bank->Active()) << messages.join(u'|').toStdString();
    }
    // Returns the transaction reference Pay leaves in its out parameter. The default document
    // number is the one the tests later look up with ApprovedPayment, so change them together.
    QString pay(int type, const char* sum, qint64 docId = 2700000010LL)
    {
        QString tran;
        bank->Pay(bill(type, M(sum), docId), tran);
        return tran;
    }
};

} // namespace

TEST_F(Sberbank, Pay_SendsKopecksTruncatedAndTakesTheSlip)
{
    start({{"default", QJsonObject{{"slip", QStringLiteral("СБЕРБАНК\u0001ОПЛАТА\r\nИТОГ")}}}});
    // 123.456 scales to 12345.6 kopecks and the fraction is cut, not rounded: 12345 is expected
    // below, where rounding would give 12346.
    EXPECT_EQ(pay(btSale, "123.456"), QString());   // no reference from this library
    const QList<QJsonObject> got = requests();
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0]["call"].toString(), QStringLiteral("card_authorize"));   // no track-2 data
    EXPECT_EQ(got[0]["TType"].toInt(), 1);
    EXPECT_EQ(got[0]["AMount"].toInt(), 12345);
    EXPECT_EQ(got[0]["Ctype"].toInt(), 0);
    EXPECT_TRUE(got[0]["checkClear"].toBool());
    EXPECT_EQ(bank->PrintLines(), QStringList{QStringLiteral("СБЕРБАНК ОПЛАТА\r\nИТОГ")});
    EXPECT_TRUE(payCardLog().contains(QStringLiteral("Операция выполнена")));
}

TEST_F(Sberbank, Pay_ControlCharactersOfTheSlipDropped)
{
    // Character 1 is a blank; a backspace line is no separator; other control characters go.
    start({{"default", QJsonObject{{"slip", QString::fromUtf16(u"СБЕРБАНК\u0001ОПЛАТА\r\n\u0008\r\nИТОГ\u001b\u0007\t1")}}}});
    pay(btSale, "5");
    // The backspace line stays as an empty line and the slip remains one list element, so it was
    // not cut into copies. In the last line the escape and bell characters vanish, while the tab
    // becomes one blank: "ИТОГ 1".
    EXPECT_EQ(bank->PrintLines(), QStringList{QStringLiteral("СБЕРБАНК ОПЛАТА\r\n\r\nИТОГ 1")});
}

TEST_F(Sberbank, Pay_OperationByBillType)
{
    start();
    struct Case {
        int type;
        int ttype;
    };
    // Raised before each payment, so the cases use 2700000101 to 2700000105. With a number of its
    // own per case, LastDocID can't match by being left over from the case before.
    qint64 doc = 2700000100LL;
    for (const Case& c : {Case{btSale, 1}, Case{btAvansPay, 1}, Case{btCancel, 3}, Case{btReturn, 3}, Case{btAvansBack, 3}}) {
        pay(c.type, "10", ++doc);
        EXPECT_EQ(requests().last()["TType"].toInt(), c.ttype) << c.type;
        EXPECT_EQ(bank->LastParams().LastBilType, c.type);
        EXPECT_EQ(bank->LastParams().LastDocID, doc);
    }
}

// A refusal shows its text once and then leaves by EAbort, whose message is just "Abort", so the
// text is not carried up a second time. The two cases refuse for different reasons: the first by
// code 05 alone, the second by result 2 although its code is 00.
TEST_F(Sberbank, RefusalCodes_ShownOnceAndAbortSilently)
{
    struct Case {
        QJsonObject answer;
        QString text;
    };
    start();
    for (const Case& c : {Case{QJsonObject{{"code", "05"}, {"message", "ОТКАЗ"}}, QStringLiteral("Ошибка проведения операции : 05 ОТКАЗ")},
                          Case{QJsonObject{{"result", 2}, {"code", "00"}, {"message", "НЕТ СВЯЗИ"}},
                               QStringLiteral("Ошибка проведения операции : 00 НЕТ СВЯЗИ")}}) {
        // Both cases run on one module, so the count of one shown error holds only if the list is
        // emptied for each.
        shownErrors.clear();
        script({{"default", c.answer}});
        try {
            pay(btSale, "50");
            FAIL() << "no abort";
        } catch (const EAbort& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Abort"));
        }
        ASSERT_EQ(shownErrors.size(), 1);
        EXPECT_EQ(shownErrors[0], c.text + QStringLiteral("\r\nМОДУЛЬ ПЛАТЕЖНЫХ КАРТ"));
        // A refused payment leaves no trace in the stored journal or in the module's own view of
        // it; an entry here would make a later start treat it as a payment to settle.
        EXPECT_TRUE(journal().isEmpty());
        EXPECT_TRUE(bank->Journal().Entries().empty());
        // The text starts with "Ошибка": logged as it is.
        EXPECT_TRUE(payCardLog().contains(c.text + QStringLiteral("\r\n")));
        EXPECT_FALSE(payCardLog().contains(QStringLiteral("Ошибка : ") + c.text));
    }
}

// Once the bank has approved, the lack of a slip can't undo the payment. So it is journalled and
// found by ApprovedPayment, the notice goes to messages instead of the error list, and PrintSlip
// sends nothing to the printer.
TEST_F(Sberbank, EmptySlip_ApprovedPaymentStandsWithAWarning)
{
    start({{"default", QJsonObject{{"slip", QJsonValue()}}}});
    pay(btSale, "70");
    EXPECT_TRUE(shownErrors.isEmpty());
    EXPECT_EQ(journal().size(), 1);
    EXPECT_TRUE(messages.contains(QStringLiteral("Ошибка проведения операции : Чек пустой")));
    EXPECT_EQ(bank->LastParams().LastDocID, 2700000010LL);
    ASSERT_TRUE(bank->ApprovedPayment(2700000010LL).has_value());
    bank->PrintSlip(bill(btSale, M("70")));
    EXPECT_TRUE(KkmScript().Slips.isEmpty());
}

// The cancel takes its sum from the last payment, not from the caller: 99.99 goes out as operation
// 3 with 9999 kopecks.
TEST_F(Sberbank, AlertCancel_RefundsTheLastSumOnceOnly)
{
    start();
    pay(btSale, "99.99");
    bank->AlertCancel();
    ASSERT_EQ(requests().size(), 2);
    EXPECT_EQ(requests()[1]["TType"].toInt(), 3);
    EXPECT_EQ(requests()[1]["AMount"].toInt(), 9999);
    ASSERT_EQ(KkmScript().Slips.size(), 1);
    EXPECT_TRUE(payCardLog().contains(QStringLiteral("Чек аварийной отмены напечатан")));
    // The sum is right-aligned to 15 characters, so 99,99 has ten blanks of padding after the one
    // that follows the word.
    EXPECT_TRUE(payCardLog().contains(QStringLiteral("Аварийная отмена : Чек № 2700000010 тип \"Продажа\" сумма           99,99")));
    // A second one would refund the sum again.
    EXPECT_THROW(bank->AlertCancel(), EPayCardError);
    // Still the payment and its one cancel: the second attempt was turned down before the library
    // was called.
    EXPECT_EQ(requests().size(), 2);
    // After a new payment it is allowed again.
    pay(btSale, "5", 2700000011LL);
    bank->AlertCancel();
    EXPECT_EQ(requests().size(), 4);
}

// The last operation was itself a refund, so there is no payment to take back. The single request
// is that refund, which shows the module refused by itself and did not ask the terminal.
TEST_F(Sberbank, AlertCancel_AfterARefundRefusedWithoutCall)
{
    start();
    pay(btReturn, "20");
    try {
        bank->AlertCancel();
        FAIL() << "no abort";
    } catch (const EAbort&) {
    }
    ASSERT_EQ(shownErrors.size(), 1);
    EXPECT_TRUE(shownErrors[0].startsWith(QStringLiteral("Аварийная отмена операции \"Возврат/Отмена\" не предусмотрена.")));
    EXPECT_EQ(requests().size(), 1);
}

TEST_F(Sberbank, AlertCancel_EmptySlipStandsAsDone)
{
    // The answers are used in order: the empty object leaves the payment at the defaults, and the
    // null slip meets the cancel.
    start({{"answers", QJsonArray{QJsonObject{}, QJsonObject{{"slip", QJsonValue()}}}}});
    pay(btSale, "10");
    bank->AlertCancel();
    EXPECT_TRUE(messages.contains(QStringLiteral("ОШИБКА формирования слипа чека. Слип пустой.")));
    EXPECT_TRUE(KkmScript().Slips.isEmpty());
    EXPECT_TRUE(payCardLog().contains(QStringLiteral("Операция выполнена")));
    // The refund went through even without a slip, so the document must no longer count as paid.
    EXPECT_FALSE(bank->ApprovedPayment(2700000010LL).has_value());
}

// Init does not throw on these failures: it leaves the module inactive and reports one message,
// which also goes to the program log. One case lacks an exported function, the other loads but
// finds no pin pad.
TEST_F(Sberbank, Init_Refusals)
{
    struct Case {
        TTerminal terminal;
        QJsonObject script;
        QString text;
    };
    for (const Case& c : {Case{TTerminal::SberNoCloseDay, {}, QStringLiteral("Ошибка определения интерфейса close_day в библиотеке Pilot_nt.so (")},
                          Case{TTerminal::Sber, {{"pinpad", 1}}, QStringLiteral("ПинПад не найден")}}) {
        messages.clear();
        useTerminal(c.terminal, c.script);
        bank->Init();
        EXPECT_FALSE(bank->Active());
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Ошибка инициализации модуля взаимодействия с банковским ПО (СБРФ) : \r\n")));
        EXPECT_TRUE(messages[0].contains(c.text)) << messages[0].toStdString();
        EXPECT_TRUE(programLog().contains(c.text));
    }
}

TEST_F(Sberbank, Init_MissingExportNamesThePathAloneAndLogsTheLoadersText)
{
    useTerminal(TTerminal::SberNoCloseDay);
    bank->Init();
    ASSERT_EQ(messages.size(), 1);
    // Built the way the module shows it, with native separators, because the whole sentence is
    // compared. The bracket followed directly by the module line proves that no loader text stands
    // between them.
    const QString path = QDir::toNativeSeparators(QDir(folder()).filePath(QStringLiteral("Pilot_nt.so")));
    // The path closes the sentence; the loader's words are kept for the log.
    EXPECT_TRUE(messages[0].contains(QStringLiteral("Ошибка определения интерфейса close_day в библиотеке Pilot_nt.so (") + path
                                     + QStringLiteral(")\r\nМОДУЛЬ ПЛАТЕЖНЫХ КАРТ")))
        << messages[0].toStdString();
    EXPECT_FALSE(messages[0].contains(EXCEPT_ORIGINAL_HEADER));
    EXPECT_TRUE(programLog().contains(EXCEPT_ORIGINAL_HEADER));
}

// The day close prints its report as one slip and also logs the text on lines of its own.
TEST_F(Sberbank, CloseDay_PrintsTheReportAndLogsIt)
{
    start({{"default", QJsonObject{{"slip", QStringLiteral("СВЕРКА ИТОГОВ\r\nИТОГО 0")}}}});
    bank->CloseDay();
    EXPECT_EQ(requests().last()["call"].toString(), QStringLiteral("close_day"));
    EXPECT_EQ(requests().last()["TType"].toInt(), 7);
    ASSERT_EQ(KkmScript().Slips.size(), 1);
    EXPECT_EQ(KkmScript().Slips[0], QStringList{QStringLiteral("СВЕРКА ИТОГОВ\r\nИТОГО 0")});
    EXPECT_TRUE(KkmScript().Calls.contains(QStringLiteral("PrintSlip 1 wrap")));
    const QString log = payCardLog();
    EXPECT_TRUE(log.contains(QStringLiteral("Закрытие дня")));
    EXPECT_TRUE(log.contains(QStringLiteral("\r\nСВЕРКА ИТОГОВ\r\n")));
    EXPECT_TRUE(log.contains(QStringLiteral("Чек напечатан")));

    // Here an empty slip is an error, unlike after a payment: the report is what the day close has
    // to deliver, and the exception carries the answer code.
    script({{"default", QJsonObject{{"slip", QJsonValue()}}}});
    try {
        bank->CloseDay();
        FAIL() << "no error";
    } catch (const EPayCardError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Ошибка проведения операции : Чек пустой. Ответ :00")));
    }
}
