// The real program on the scan bus: KelPos (under its test driver) serves "TfrmPosMain" in the
// user's bus folder; KelShowDataMatrix's look-up sees the manual barcode dialog only while it is
// shown; a python3 script types an in-store EAN-13 code and an 85-character marking code into
// the window, and isql reads the bill's lines and code afterwards.
#include "Isql.h"
#include "ProgramProcess.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "fb/Result.h"
#include "fb/Transaction.h"
#include "marking/forms/CodeEntry.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

#include "SaleWindowProgramFixture.h"

namespace {

// The code KelShowDataMatrix builds for Кагоцел's pack SER0000000001 (group separators as 0x1D).
QString MarkingCode()
{
    const QChar gs(0x1D);
    return QStringLiteral("010460320300003521SER0000000001") + gs + QStringLiteral("91EE06") + gs
           + QStringLiteral("92dGhpcyBpcyBhIHRlc3Qgc2lnbmF0dXJlIG9mIDQ0IGNo");
}

class SaleWindowBusTest : public SaleWindowProgramFixture {
protected:
    void SetUp() override { Prepare(QStringLiteral("salewin-bus"), "_scanbus"); }
    bool hasDialog() const
    {
        return kel::marking::ScanBusTargets(busFolder()).hasWindow(QStringLiteral("TfrmBarCodeDlg"),
                                                                 QStringLiteral("Ручной ввод штрих-кода"));
    }
};

TEST_F(SaleWindowBusTest, TheDialogIsSeenWhileShown_CodesTypedOverTheBusBecomeTheBillsLines)
{
    program = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("KEL_SCANBUS_CLOSE_FILE"), dir + QStringLiteral("/close-dialog"));
    program->setProcessEnvironment(env);
    program->setWorkingDirectory(dir);
    program->start(exe, {QStringLiteral("scan-bus"), QStringLiteral("-user"), QStringLiteral("SYSDBA"),
                         QStringLiteral("-pass"), QStringLiteral("kassa-1")});
    ASSERT_TRUE(program->waitForStarted(10000));
    ASSERT_TRUE(waitForOutput(QStringLiteral("scan-bus: shift open"))) << qPrintable(output);
    ASSERT_TRUE(waitForOutput(QStringLiteral("scan-bus: dialog shown"))) << qPrintable(output);
    EXPECT_TRUE(hasDialog());
    EXPECT_TRUE(kel::marking::ScanBusTargets(busFolder()).hasWindow(QStringLiteral("TfrmPosMain"), QString()));
    QFile close(dir + QStringLiteral("/close-dialog"));
    ASSERT_TRUE(close.open(QIODevice::WriteOnly));
    close.close();
    ASSERT_TRUE(waitForOutput(QStringLiteral("scan-bus: dialog closed"))) << qPrintable(output);
    EXPECT_FALSE(hasDialog());

    QProcess python;
    QString code = MarkingCode();
    ASSERT_EQ(code.size(), 85);
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(kBusScript), busFolder(),
                                             QStringLiteral("2000000032214"), code.replace(QChar(0x1D), QStringLiteral("<GS>"))});
    ASSERT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    EXPECT_TRUE(waitForOutput(QStringLiteral("scan-bus: lines 2"), 20000)) << qPrintable(output);
    EXPECT_FALSE(output.contains(QStringLiteral("message: "))) << qPrintable(output);

    // What was written is committed: the program may die here.
    program->kill();
    ASSERT_TRUE(program->waitForFinished(10000));
    const QString db = dir + QStringLiteral("/pharmacy.fdb");
    EXPECT_EQ(kel::test::isqlRows(db, QStringLiteral("select i.IID || ' ' || i.QTTY || ' ' || coalesce(t.SGTIN, '-') "
                                                      "from DOCITEM_V i join DOCS d on d.DOC_ID = i.DOC_ID "
                                                      "left join DOCITEM_TAGS t on t.DOC_ID = i.DOC_ID and t.NUM = i.NUM "
                                                      "where d.STATUS = 0 and d.SUBTYPE = 40 and d.DOCDATE = current_date "
                                                      "order by i.NUM")),
              (QStringList{"200000003221 10 -", "200000003223 1 04603203000035SER0000000001"}));
}

// The demo sale on the real program: the cashier shift opened, a marked pack's code (as
// KelShowDataMatrix builds it) and an in-store code scanned over the bus, F9 paid part by card (the
// register's node has no terminal: a stand-alone one took it) and the rest in cash, registered by
// KelPos's emulator (the sold code's row copied into the register's own file on the way); the
// window goes on to a new bill, then the cashier shift and the register shift are closed.
// isql: the bill closed with both lines, the pack's code and both payment parts; no shift left open.
TEST_F(SaleWindowBusTest, DemoSale_MarkedAndInStoreGoodsPaidByCardAndCash_ShiftsClosed)
{
    QFile close(dir + QStringLiteral("/close-dialog"));
    ASSERT_TRUE(close.open(QIODevice::WriteOnly));
    close.close();
    const QString f9 = dir + QStringLiteral("/press-f9");
    program = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("KEL_SCANBUS_CLOSE_FILE"), dir + QStringLiteral("/close-dialog"));
    env.insert(QStringLiteral("KEL_SCANBUS_PAY_CASH"), QStringLiteral("rest"));
    env.insert(QStringLiteral("KEL_SCANBUS_PAY_CARD"), QStringLiteral("100"));
    env.insert(QStringLiteral("KEL_SCANBUS_CLOSE_SHIFTS"), QStringLiteral("1"));
    env.insert(QStringLiteral("KEL_SCANBUS_F9_FILE"), f9);
    program->setProcessEnvironment(env);
    program->setWorkingDirectory(dir);
    program->start(exe, {QStringLiteral("scan-bus"), QStringLiteral("-user"), QStringLiteral("SYSDBA"),
                         QStringLiteral("-pass"), QStringLiteral("kassa-1")});
    ASSERT_TRUE(program->waitForStarted(10000));
    ASSERT_TRUE(waitForOutput(QStringLiteral("scan-bus: shift open"))) << qPrintable(output);
    ASSERT_TRUE(waitForOutput(QStringLiteral("scan-bus: dialog closed"))) << qPrintable(output);

    QProcess python;
    QString code = MarkingCode();
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(kBusScript), busFolder(),
                                             code.replace(QChar(0x1D), QStringLiteral("<GS>")), QStringLiteral("2000000032214")});
    ASSERT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    ASSERT_TRUE(waitForOutput(QStringLiteral("scan-bus: lines 2"), 20000)) << qPrintable(output);
    QFile press(f9);
    ASSERT_TRUE(press.open(QIODevice::WriteOnly));
    press.close();
    ASSERT_TRUE(waitForOutput(QStringLiteral("scan-bus: pay dialog"), 20000)) << qPrintable(output);
    // Registered, the pause over: a new empty bill, then both shifts closed.
    const QString before = output;
    output.clear();
    ASSERT_TRUE(waitForOutput(QStringLiteral("scan-bus: shifts closed user 1 register 1"), 30000)) << qPrintable(before + output);
    output = before + output;
    // The only messages are the two closing questions (answered Yes, their default).
    QStringList messages;
    for (const QString& line : output.split(u'\n'))
        if (line.startsWith(QStringLiteral("message: ")))
            messages << line.trimmed();
    EXPECT_EQ(messages, (QStringList{"message: Закрыть смену кассира?", "message: Закрыть кассовую смену?"})) << qPrintable(output);
    EXPECT_TRUE(output.contains(QStringLiteral("scan-bus: pay sum 330.00 cash 230,00 card 100"))) << qPrintable(output);
    program->terminate();
    ASSERT_TRUE(program->waitForFinished(20000)) << qPrintable(output + QString::fromUtf8(program->readAll()))
                                                 << program->readAllStandardError().toStdString();
    EXPECT_EQ(program->exitCode(), 0);

    const QString db = dir + QStringLiteral("/pharmacy.fdb");
    EXPECT_EQ(kel::test::isqlRows(db, QStringLiteral("select d.STATUS || ' ' || i.IID || ' ' || i.QTTY || ' ' || coalesce(t.SGTIN, '-') "
                                                      "from DOCITEM_V i join DOCS d on d.DOC_ID = i.DOC_ID "
                                                      "left join DOCITEM_TAGS t on t.DOC_ID = i.DOC_ID and t.NUM = i.NUM "
                                                      "where d.SUBTYPE = 40 and d.DOCDATE = current_date order by i.NUM")),
              (QStringList{"2 200000003223 1 04603203000035SER0000000001", "2 200000003221 10 -"}));
    // Both parts of the payment: 100 by card of a non-cash kind, the rest in cash, nothing left.
    EXPECT_EQ(kel::test::isqlRows(db, QStringLiteral("select iif(b.E_PAY = 100, 'card 100', 'card ' || b.E_PAY) || ' '"
                                                      " || iif(b.EPAYMENT > 1, 'kind ok', 'kind ' || coalesce(b.EPAYMENT, -1)) || ' '"
                                                      " || iif(b.CACHE_PAY + b.E_PAY = (select sum(i.ASUM) from DOCITEM_V i where i.DOC_ID = b.DOC_ID), 'sum ok',"
                                                      " 'sum ' || b.CACHE_PAY || '+' || b.E_PAY) "
                                                      "from BILLS b join DOCS d on d.DOC_ID = b.DOC_ID "
                                                      "where d.SUBTYPE = 40 and d.DOCDATE = current_date and d.STATUS = 2")),
              (QStringList{"card 100 kind ok sum ok"}));
    // Today's register shift, opened by the sale, is closed; none is left open.
    EXPECT_EQ(kel::test::isqlRows(db, QStringLiteral("select sum(iif(CLOSEDATE is null, 1, 0)) || ' ' || sum(iif(CLOSEDATE >= current_date, 1, 0)) "
                                                      "from KM_SMEN where POS_ID = 101")),
              (QStringList{"0 1"}));
}

} // namespace
