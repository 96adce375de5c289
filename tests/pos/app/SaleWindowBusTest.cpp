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

namespace {

// The code KelShowDataMatrix builds for Кагоцел's pack SER0000000001 (group separators as 0x1D).
QString MarkingCode()
{
    const QChar gs(0x1D);
    return QStringLiteral("010460320300003521SER0000000001") + gs + QStringLiteral("91EE06") + gs
           + QStringLiteral("92dGhpcyBpcyBhIHRlc3Qgc2lnbmF0dXJlIG9mIDQ0IGNo");
}

// Sends each argument as one scan (Insert, the characters, Enter) to the first TfrmPosMain
// endpoint of the folder, as the bus's documented frames.
const char* kBusScript = R"PY(
import glob, json, os, socket, sys
folder = sys.argv[1]
ends = sorted(p for p in glob.glob(os.path.join(folder, "TfrmPosMain*")))
if not ends:
    sys.exit("no endpoint")
for code in sys.argv[2:]:
    code = code.replace("<GS>", "\x1d")
    msgs = [["down", 45], ["up", 45]] + [["char", ord(c)] for c in code] + [["down", 13], ["up", 13]]
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(ends[0])
    s.sendall((json.dumps({"op": "keys", "msgs": msgs}) + "\n").encode())
    answer = s.makefile().readline()
    if json.loads(answer) != {"ok": True}:
        sys.exit("answer: " + answer)
    s.close()
print("sent", len(sys.argv) - 2)
)PY";

class SaleWindowBusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = kel::test::TestEnv::tempDir() + QStringLiteral("/salewin-bus");
        QDir(dir).removeRecursively();
        QDir().mkpath(dir + QStringLiteral("/DB"));
        runtime = dir + QStringLiteral("/run");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        exe = dir + QStringLiteral("/KelPos");
        ASSERT_TRUE(QFile::copy(QStringLiteral(KELPOS_BUS_DRIVER), exe));
        QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        auto server = kel::test::TestDatabase::create();
        auto local = kel::test::TestDatabase::create();
        for (const auto* db : {server.get(), local.get()}) {
            auto att = db->attach();
            kel::fb::Transaction tr(att);
            // The administrator's login is a cashier of department 11 here.
            tr.execute(QStringLiteral("update or insert into USERS (USER_ID, USER_NAME, USERDB, USERTYPE) "
                                      "values (99, 'Администратор', 'SYSDBA', 1) matching (USER_ID)"));
            tr.execute(QStringLiteral("update or insert into USERDEPS (USER_ID, DEP_ID, SHOWONLY) values (99, 11, 0) matching (USER_ID, DEP_ID)"));
            for (int task : {401, 402, 403, 405, 416, 422, 427, 254})
                tr.execute(QStringLiteral("update or insert into USERTASKS (USER_ID, TASK_ID, SHOWONLY) values (99, ?, 0) "
                                          "matching (USER_ID, TASK_ID)"),
                           {task});
            tr.execute(QStringLiteral("update KM_SMEN set CLOSEDATE = '2024-03-05 20:00:00' where POS_ID = 101 and CLOSEDATE is null"));
            tr.commit();
            att.detach();
        }
        {
            auto att = local->attach();
            kel::fb::Transaction tr(att);
            tr.execute(QStringLiteral("update ORGANIZATION set NODE_ID = 101, ISKKM = 1, SETGEN_ID = 101"));
            tr.commit();
            att.detach();
        }
        ASSERT_TRUE(QFile::copy(local->path(), dir + QStringLiteral("/DB/KelPos.fdb")));
        ASSERT_TRUE(QFile::copy(server->path(), dir + QStringLiteral("/pharmacy.fdb")));
        QFile ini(dir + QStringLiteral("/KelDB.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write("[Db]\r\nPath=" + QFile::encodeName(dir) + "/pharmacy.fdb\r\n[Exe]\r\nExeSuffix=_scanbus\r\n");
    }
    void TearDown() override
    {
        if (program && program->state() != QProcess::NotRunning) {
            program->kill();
            program->waitForFinished(5000);
        }
    }

    // Reads the driver's output until the line appears; false after the time-out.
    bool waitForOutput(const QString& line, int ms = 60000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            program->waitForReadyRead(100);
            output += QString::fromUtf8(program->readAllStandardOutput());
            if (output.contains(line))
                return true;
            if (program->state() == QProcess::NotRunning)
                return false;
        }
        return false;
    }
    QString busFolder() const { return runtime + QStringLiteral("/kel-scanbus"); }
    bool hasDialog() const
    {
        return kel::marking::ScanBusTargets(busFolder()).hasWindow(QStringLiteral("TfrmBarCodeDlg"),
                                                                 QStringLiteral("Ручной ввод штрих-кода"));
    }

    QString dir, runtime, exe, output;
    std::unique_ptr<QProcess> program;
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
                                                      "from DOCITEM i join DOCS d on d.DOC_ID = i.DOC_ID "
                                                      "left join DOCITEM_TAGS t on t.DOC_ID = i.DOC_ID and t.NUM = i.NUM "
                                                      "where d.STATUS = 0 and d.SUBTYPE = 40 and d.DOCDATE = current_date "
                                                      "order by i.NUM")),
              (QStringList{"200000003221 10 -", "200000003223 1 04603203000035SER0000000001"}));
}

// The demo sale on the real program: the cashier shift opened, a marked pack's code (as
// KelShowDataMatrix builds it) and an in-store code scanned over the bus, F9 paid in cash,
// registered by KelPos's emulator (the sold code's row copied into the register's own file on the
// way); the window goes on to a new bill. isql: the bill closed with both lines and the pack's code.
TEST_F(SaleWindowBusTest, DemoSale_MarkedAndInStoreGoodsPaidInCash)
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
    env.insert(QStringLiteral("KEL_SCANBUS_PAY_CASH"), QStringLiteral("1000"));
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
    // Registered, the pause over: a new empty bill.
    const QString before = output;
    output.clear();
    ASSERT_TRUE(waitForOutput(QStringLiteral("scan-bus: lines 0"), 30000)) << qPrintable(before + output);
    output = before + output;
    EXPECT_FALSE(output.contains(QStringLiteral("message: "))) << qPrintable(output);
    program->terminate();
    ASSERT_TRUE(program->waitForFinished(20000)) << qPrintable(output + QString::fromUtf8(program->readAll()))
                                                 << program->readAllStandardError().toStdString();
    EXPECT_EQ(program->exitCode(), 0);

    const QString db = dir + QStringLiteral("/pharmacy.fdb");
    EXPECT_EQ(kel::test::isqlRows(db, QStringLiteral("select d.STATUS || ' ' || i.IID || ' ' || i.QTTY || ' ' || coalesce(t.SGTIN, '-') "
                                                      "from DOCITEM i join DOCS d on d.DOC_ID = i.DOC_ID "
                                                      "left join DOCITEM_TAGS t on t.DOC_ID = i.DOC_ID and t.NUM = i.NUM "
                                                      "where d.SUBTYPE = 40 and d.DOCDATE = current_date order by i.NUM")),
              (QStringList{"2 200000003223 1 04603203000035SER0000000001", "2 200000003221 10 -"}));
}

} // namespace
