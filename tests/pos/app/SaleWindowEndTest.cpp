// The real program's end request with a stored bill: KelPos (under the scan bus driver) opens the
// cashier shift, a python3 script scans one in-store code over the bus, and the session's SIGTERM
// ends the program with status 0, without the close questions, the bill left in the database for
// the next start (read back by isql).
#include "Isql.h"
#include "ProgramProcess.h"
#include "TestDatabase.h"
#include "TestEnv.h"
#include "fb/Result.h"
#include "fb/Transaction.h"
#include "text/CodePage.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <QMap>

#include <csignal>
#include <sys/types.h>

#include "SaleWindowProgramFixture.h"

namespace {

class SaleWindowEndTest : public SaleWindowProgramFixture {
protected:
    void SetUp() override { Prepare(QStringLiteral("salewin-end"), "_salewinend"); }
    // The register driver of node 101 in both databases.
    void setDriver(const QString& driver)
    {
        for (const QString& db : {dir + QStringLiteral("/pharmacy.fdb"), dir + QStringLiteral("/DB/KelPos.fdb")})
            kel::test::isqlRowsUtf8(db, QStringLiteral("update POSES set KKM_DRIVER = '%1' where POS_ID = 101; commit").arg(driver));
    }
    // The scan-bus run (the manual code window closed at once) with a bill of one line, F9
    // pressed on it; back once `seen` is in the output.
    void sellOneLineAndPressF9(QMap<QString, QString> extra, const QString& seen)
    {
        QFile close(dir + QStringLiteral("/close-dialog"));
        ASSERT_TRUE(close.open(QIODevice::WriteOnly));
        close.close();
        const QString f9 = dir + QStringLiteral("/press-f9");
        extra.insert(QStringLiteral("KEL_SCANBUS_F9_FILE"), f9);
        start(QStringLiteral("scan-bus"), extra);
        ASSERT_TRUE(waitForOutput(QStringLiteral("scan-bus: shift open"))) << qPrintable(output);
        ASSERT_TRUE(waitForOutput(QStringLiteral("scan-bus: dialog closed"))) << qPrintable(output);
        scan(QStringLiteral("2000000032214"));
        ASSERT_TRUE(waitForOutput(QStringLiteral("scan-bus: lines 1"), 20000)) << qPrintable(output);
        QFile press(f9);
        ASSERT_TRUE(press.open(QIODevice::WriteOnly));
        press.close();
        ASSERT_TRUE(waitForOutput(seen, 30000)) << qPrintable(output);
    }

};

// The run's log tells the end request and ends with the finish block.
void ExpectEndRequestLogged(const QString& dir)
{
    const QString logDir = dir + QStringLiteral("/data/KEL/KelPos_salewinend/Log/");
    const QStringList logs = QDir(logDir).entryList({QStringLiteral("KelPos_*.log")}, QDir::Files);
    ASSERT_FALSE(logs.isEmpty()) << qPrintable(logDir);
    QFile log(logDir + logs.first());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Запрос завершения работы"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral(" finished successful"))) << qPrintable(text);
}

TEST_F(SaleWindowEndTest, SIGTERMWithAStoredBill_EndsWithStatus0AndLeavesTheBill)
{
    // The manual code dialog closes as soon as it shows.
    QFile close(dir + QStringLiteral("/close-dialog"));
    ASSERT_TRUE(close.open(QIODevice::WriteOnly));
    close.close();
    start(QStringLiteral("scan-bus"));
    ASSERT_TRUE(waitForOutput(QStringLiteral("scan-bus: shift open"))) << qPrintable(output);
    ASSERT_TRUE(waitForOutput(QStringLiteral("scan-bus: dialog closed"))) << qPrintable(output);

    scan(QStringLiteral("2000000032214"));
    ASSERT_TRUE(waitForOutput(QStringLiteral("scan-bus: lines 1"), 20000)) << qPrintable(output);

    program->terminate();
    ASSERT_TRUE(program->waitForFinished(20000));
    output += QString::fromUtf8(program->readAllStandardOutput());
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 0);
    // No close question ("Необходимо очистить текущий чек!") and no error on the way out.
    EXPECT_FALSE(output.contains(QStringLiteral("message: "))) << qPrintable(output);

    const QString db = dir + QStringLiteral("/pharmacy.fdb");
    EXPECT_EQ(kel::test::isqlRows(db, QStringLiteral("select d.STATUS || ' ' || i.IID || ' ' || i.QTTY "
                                                      "from DOCITEM_V i join DOCS d on d.DOC_ID = i.DOC_ID "
                                                      "where d.SUBTYPE = 40 and d.STATUS = 0 and d.DOCDATE = current_date")),
              QStringList{"0 200000003221 10"});
    // The log of the run ends with its finish block.
    ExpectEndRequestLogged(dir);
}


// SIGTERM while a window waits for the cashier: the program ends at once (no one closes the
// window first) with status 0 and its finish block in the log.
void ExpectPromptEnd(QProcess& program, QString& output, const QString& dir)
{
    QElapsedTimer ending;
    ending.start();
    program.terminate();
    // The end request is read every few milliseconds; a window the end waited for would hold
    // the program for as long as it stays open.
    EXPECT_TRUE(program.waitForFinished(10000)) << "still running after " << ending.elapsed() << " ms";
    if (program.state() != QProcess::NotRunning)
        return;
    output += QString::fromUtf8(program.readAllStandardOutput());
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_FALSE(output.contains(QStringLiteral("message: "))) << qPrintable(output);
    ExpectEndRequestLogged(dir);
}

// "Оплата" open on a bill of one line (F9, nothing typed): SIGTERM ends the program as the
// cashier's Esc would leave the payment, the bill unpaid in the database for the next start.
TEST_F(SaleWindowEndTest, SIGTERMWhileThePaymentWindowWaits_EndsAtOnceWithStatus0_TheBillStaysUnpaid)
{
    sellOneLineAndPressF9({}, QStringLiteral("TfrmPayComboDlg/Оплата"));
    if (HasFatalFailure())
        return;

    ExpectPromptEnd(*program, output, dir);
    EXPECT_EQ(kel::test::isqlRows(dir + QStringLiteral("/pharmacy.fdb"),
                                  QStringLiteral("select d.STATUS || ' ' || coalesce(b.PAID, 0) || ' ' || i.IID || ' ' || i.QTTY "
                                                 "from DOCS d join BILLS b on b.DOC_ID = d.DOC_ID "
                                                 "join DOCITEM_V i on i.DOC_ID = d.DOC_ID "
                                                 "where d.SUBTYPE = 40 and d.DOCDATE = current_date")),
              QStringList{"0 0 200000003221 10"});
}

// The manual code window ("scan-bus" opens it with F1) open, no bill yet: SIGTERM ends the
// program at once with status 0.
TEST_F(SaleWindowEndTest, SIGTERMWhileAModalWindowIsOpen_EndsAtOnceWithStatus0)
{
    start(QStringLiteral("scan-bus"));
    ASSERT_TRUE(waitForOutput(QStringLiteral("scan-bus: dialog shown"))) << qPrintable(output);
    ExpectPromptEnd(*program, output, dir);
    EXPECT_FALSE(output.contains(QStringLiteral("scan-bus: lines 1"))) << qPrintable(output);
}


// Killed (SIGKILL) in F9 while the register prints the paid receipt, then started again on the
// same databases: the start names the paid unregistered bill and its cash to give back and
// removes it (no receipt, nothing half-made); the cashier shift is still open and the window starts
// on a new empty bill.
TEST_F(SaleWindowEndTest, KilledInTheRegistersCall_TheNextStartKeepsTheShiftAndNoHalfBill)
{
    const QString f9 = dir + QStringLiteral("/press-f9");
    const QString db = dir + QStringLiteral("/pharmacy.fdb");
    setDriver(QStringLiteral("Эмулятор (стоп)"));
    sellOneLineAndPressF9({{QStringLiteral("KEL_SCANBUS_PAY_CASH"), QStringLiteral("1000")}},
                          QStringLiteral("scan-bus: register call"));
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(output.contains(QStringLiteral("scan-bus: pay dialog"))) << qPrintable(output);
    ::kill(pid_t(program->processId()), SIGKILL);
    ASSERT_TRUE(program->waitForFinished(10000));
    EXPECT_EQ(program->exitStatus(), QProcess::CrashExit);
    // The killed program left its paid bill open, with its line.
    const QStringList open = kel::test::isqlRows(db, QStringLiteral("select d.DOC_ID || ' ' || b.PAID || ' ' || i.IID from DOCS d "
                                                                    "join BILLS b on b.DOC_ID = d.DOC_ID "
                                                                    "join DOCITEM i on i.DOC_ID = d.DOC_ID "
                                                                    "where d.SUBTYPE = 40 and d.STATUS = 0 and d.DOCDATE = current_date"));
    ASSERT_EQ(open.size(), 1) << qPrintable(open.join(u'|'));
    const QString killed = open.first().section(u' ', 0, 0);
    EXPECT_EQ(open.first().section(u' ', 1), QStringLiteral("1 200000003221")) << qPrintable(open.first());
    // The register's own file took its copy of the paid bill before the register's call.
    const QString localFile = dir + QStringLiteral("/DB/KelPos.fdb");
    EXPECT_EQ(kel::test::isqlRows(localFile, QStringLiteral("select b.PAID from BILLS b where b.DOC_ID = %1").arg(killed)),
              QStringList{QStringLiteral("1")});

    // Started again on the register's own emulator.
    setDriver(QStringLiteral("Эмулятор"));
    QFile::remove(f9);
    start(QStringLiteral("scan-bus-state"));
    ASSERT_TRUE(waitForOutput(QStringLiteral("scan-bus: state"))) << qPrintable(output)
                                                                  << program->readAllStandardError().toStdString();
    const QString state = output.mid(output.indexOf(QStringLiteral("scan-bus: state"))).section(u'\n', 0, 0).trimmed();
    EXPECT_TRUE(state.startsWith(QStringLiteral("scan-bus: state shift 1 doc 0 "))) << qPrintable(output);
    EXPECT_TRUE(state.endsWith(QStringLiteral(" lines 0"))) << qPrintable(output);
    // The start tells the cashier of the paid unregistered bill and that its money goes back.
    EXPECT_TRUE(output.contains(QStringLiteral("message: Найдены незакрытые оплаченные чеки:"))) << qPrintable(output);
    EXPECT_TRUE(output.contains(QStringLiteral("Чек ИД %1 (Продажа) оплачен, но не зарегистрирован").arg(killed)))
        << qPrintable(output);
    EXPECT_TRUE(output.contains(QStringLiteral("наличными 50,00"))) << qPrintable(output);
    EXPECT_TRUE(output.contains(QStringLiteral("Чеки будут удалены, верните покупателю оплату."))) << qPrintable(output);
    EXPECT_EQ(output.count(QStringLiteral("message: ")), 1) << qPrintable(output);
    program->terminate();
    ASSERT_TRUE(program->waitForFinished(20000));
    EXPECT_EQ(program->exitCode(), 0);
    // No receipt and no half-made bill of the killed sale; no bill of the day registered.
    EXPECT_EQ(kel::test::isqlRows(db, QStringLiteral("select count(*) from DOCS where DOC_ID = %1").arg(killed)),
              QStringList{QStringLiteral("0")});
    EXPECT_EQ(kel::test::isqlRows(db, QStringLiteral("select count(*) from DOCS where SUBTYPE = 40 and STATUS = 2 "
                                                     "and DOCDATE = current_date")),
              QStringList{QStringLiteral("0")});
    // Nor a copy of it in the register's own file, where an offline start would show it paid again.
    EXPECT_EQ(kel::test::isqlRows(localFile, QStringLiteral("select count(*) from DOCS where DOC_ID = %1").arg(killed)),
              QStringList{QStringLiteral("0")});
}

} // namespace
