// The Arcus back-end through the module, against the simulated ArcCom: the record's fields as
// the library read them by offset, references, slips from check.txt and the library folder.
#include "BankFixture.h"
#include "foundation/KelExcept.h"

#include <sys/stat.h>

using namespace kel::pos;
using namespace kel::pos::test;

namespace {

// Each test scripts the simulated terminal library's answer, sends an operation through the
// payment module and compares what the library received with what the module returned, printed,
// journalled or showed. The start helper must run before the first operation, because it writes
// the terminal settings and then lets Init load the back-end from them. The pay helper sends one
// bill and hands back the reference, which later steps use for cancelling or looking up the
// payment. Slip text takes a separate path: the library leaves it in check.txt, the module holds
// it as print lines, and PrintSlip passes it to the receipt printer.
class Arcus : public BankFixture {
protected:
    void start(const QJsonObject& s = {})
    {
        useTerminal(TTerminal::Arcus, s);
        bank->Init();
        ASSERT_TRUE(bank->Active()) << messages.join(u'|').toStdString();
    }
    // The given reference goes in twice, inside the bill and as the in/out argument, and what Pay
    // leaves in the argument is returned. The fixed default document ID lets a test look the
    // payment up afterwards with ApprovedPayment.
    QString pay(int type, const char* sum, const QString& tran = {}, qint64 docId = 2700000010LL)
    {
        QString t = tran;
        bank->Pay(bill(type, M(sum), docId, tran), t);
        return t;
    }
    QString checkFile() const { return QDir(folder()).filePath(QStringLiteral("check.txt")); }
};

} // namespace

TEST_F(Arcus, Pay_FieldsReferenceAndSlipTwice)
{
    start({{"default", QJsonObject{{"rrn", "1234567890123"}, {"auth", "AB12CD"}, {"slip", "АРКУС\r\nОПЛАТА 10,00\r\n"}}}});
    // 10.005 is 1000.5 hundredths and the library must get 1000, so the half is not rounded up.
    // The reference returned is the rrn and the authorisation code joined by '#'.
    EXPECT_EQ(pay(btSale, "10.005"), QStringLiteral("1234567890123#AB12CD"));
    const QJsonObject got = requests().last();
    EXPECT_EQ(got["operType"].toInt(), 1);
    EXPECT_EQ(got["amount"].toString(), QStringLiteral("1000"));
    EXPECT_EQ(got["currency"].toString(), QStringLiteral("810"));
    EXPECT_EQ(got["rrn"].toString(), QString());
    EXPECT_TRUE(got["restZero"].toBool());
    const QStringList slip{QStringLiteral("АРКУС"), QStringLiteral("ОПЛАТА 10,00")};
    // Two copies of the two-line slip with a single backspace line between them make 2 + 1 + 2 = 5
    // lines, the size checked after printing.
    EXPECT_EQ(bank->PrintLines(), slip + QStringList{QString(QChar(8))} + slip);
    bank->PrintSlip(bill(btSale, M("10.005")));
    ASSERT_EQ(KkmScript().Slips.size(), 1);
    EXPECT_EQ(KkmScript().Slips[0].size(), 5);
    // Printing uses the lines up, so the same slip cannot come out again.
    EXPECT_TRUE(bank->PrintLines().isEmpty());
}

TEST_F(Arcus, RefundAndAnnulment_GoAsCancelWithTheSaleReference)
{
    start();
    struct Case {
        int type;
        QString tran;
        QString rrn;
    };
    // Only the part before '#' is sent, cut to 13 characters: the 15 digits 123456789012345 become
    // 1234567890123, while a 12-digit reference passes whole, with or without a '#'. A return
    // without a reference is still sent, with an empty rrn.
    for (const Case& c : {Case{btReturn, QStringLiteral("123456789012345#AUTH"), QStringLiteral("1234567890123")},
                          Case{btCancel, QStringLiteral("000000000007#A00007"), QStringLiteral("000000000007")},
                          Case{btReturn, QString(), QString()},
                          Case{btAvansBack, QStringLiteral("000000000009"), QStringLiteral("000000000009")}}) {
        pay(c.type, "25", c.tran);
        EXPECT_EQ(requests().last()["operType"].toInt(), 8) << c.type;
        EXPECT_EQ(requests().last()["rrn"].toString(), c.rrn);
    }
}

TEST_F(Arcus, ResponseCodeOtherThan000_Fails)
{
    start({{"default", QJsonObject{{"code", "001"}, {"message", "ОТКАЗ"}}}});
    // The refusal is shown to the cashier once with its code and text, and the caller then gets
    // EAbort rather than the error itself. No journal entry may remain for a refused payment.
    EXPECT_THROW(pay(btSale, "5"), EAbort);
    ASSERT_EQ(shownErrors.size(), 1);
    EXPECT_EQ(shownErrors[0], QStringLiteral("Ошибка проведения операции : 001 ОТКАЗ"));
    EXPECT_EQ(shownClasses[0], QStringLiteral("Exception"));
    EXPECT_TRUE(journal().isEmpty());
}

TEST_F(Arcus, StaleCheckFile_NeverPrintedForANewOperation)
{
    start({{"default", QJsonObject{{"noCheck", true}}}});
    {
        // The old file is planted after Init, so it has to be gone by the time the payment reaches
        // the library; clearing it only at Init would not pass.
        QFile f(checkFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("OLD SLIP\r\n");
    }
    const QString tran = pay(btSale, "15");
    EXPECT_FALSE(requests().last()["staleCheck"].toBool());
    EXPECT_FALSE(tran.isEmpty());
    EXPECT_TRUE(shownErrors.isEmpty());
    // A missing slip does not undo an approved payment: there is a message instead of an error,
    // nothing is printed, and the payment stays on record with its reference.
    EXPECT_TRUE(messages.contains(QStringLiteral("Не найден файл чека ") + checkFile()));
    bank->PrintSlip(bill(btSale, M("15")));
    EXPECT_TRUE(KkmScript().Slips.isEmpty());
    EXPECT_EQ(bank->ApprovedPayment(2700000010LL)->BankTran, tran);
}

TEST_F(Arcus, AlertCancel_CancelsTheLastPaymentByItsReference)
{
    start();
    const QString tran = pay(btSale, "42.5");
    // AlertCancel takes no arguments, so the sum and the reference come from the remembered last
    // payment: 42.5 goes out as 4250, with the part of the reference before '#'.
    bank->AlertCancel();
    const QJsonObject got = requests().last();
    EXPECT_EQ(got["operType"].toInt(), 8);
    EXPECT_EQ(got["amount"].toString(), QStringLiteral("4250"));
    EXPECT_EQ(got["rrn"].toString(), tran.section(u'#', 0, 0));
    EXPECT_EQ(bank->LastParams().LastBankTran, tran);   // left as it was
}

TEST_F(Arcus, Init_FolderOthersMayWriteIsRefused)
{
    // The start helper is not used here because it requires an active back-end, and this Init has
    // to end without one.
    useTerminal(TTerminal::Arcus);
    ::chmod(QFile::encodeName(folder()).constData(), 0777);
    bank->Init();
    ::chmod(QFile::encodeName(folder()).constData(), 0700);
    EXPECT_FALSE(bank->Active());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("Ошибка загрузки библиотеки ArcCom.so (") + folder()));
    EXPECT_TRUE(messages[0].contains(QStringLiteral("для записи")));
}

TEST_F(Arcus, Pay_ControlBytesOfTheSlipFileNeverCutOrReachThePrinter)
{
    // A line that is one backspace is no copy separator: the slip is not cut early; BEL and ESC
    // never reach the printer.
    start({{"default", QJsonObject{{"slip", QString::fromUtf16(u"АРКУС\r\n\u0008\r\nОПЛ\u0007АТА\u001b 10,00\r\n")}}}});
    pay(btSale, "10");
    // The backspace line turns into an empty line and keeps its place, while BEL and ESC vanish
    // from inside their line.
    const QStringList slip{QStringLiteral("АРКУС"), QString(), QStringLiteral("ОПЛАТА 10,00")};
    EXPECT_EQ(bank->PrintLines(), slip + QStringList{QString(QChar(8))} + slip);
    bank->PrintSlip(bill(btSale, M("10")));
    ASSERT_EQ(KkmScript().Slips.size(), 1);
    // The one backspace left is the separator the module itself put between the copies.
    EXPECT_EQ(KkmScript().Slips[0].count(QString(QChar(8))), 1);
}

TEST_F(Arcus, CloseDay_OneCopyOfTheReport)
{
    start({{"default", QJsonObject{{"slip", "СВЕРКА\r\nИТОГ 0\r\n"}}}});
    bank->CloseDay();
    EXPECT_EQ(requests().last()["operType"].toInt(), 7);
    ASSERT_EQ(KkmScript().Slips.size(), 1);
    EXPECT_EQ(KkmScript().Slips[0], (QStringList{QStringLiteral("СВЕРКА"), QStringLiteral("ИТОГ 0")}));
    // The new script takes effect without another Init. A day close without its report file raises
    // an error, whereas a payment without its slip only gives a message.
    script({{"default", QJsonObject{{"noCheck", true}}}});
    try {
        bank->CloseDay();
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Не найден файл отчета сверки итогов ") + checkFile());
    }
}
