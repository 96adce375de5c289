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

#include <csignal>

namespace {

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

class SaleWindowEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = kel::test::TestEnv::tempDir() + QStringLiteral("/salewin-end");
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
        ini.write("[Db]\r\nPath=" + QFile::encodeName(dir) + "/pharmacy.fdb\r\n[Exe]\r\nExeSuffix=_salewinend\r\n");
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
    QString dir, runtime, exe, output;
    std::unique_ptr<QProcess> program;
};

TEST_F(SaleWindowEndTest, SIGTERMWithAStoredBill_EndsWithStatus0AndLeavesTheBill)
{
    program = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir + QStringLiteral("/data"));
    env.insert(QStringLiteral("KEL_SCANBUS_CLOSE_FILE"), dir + QStringLiteral("/close-dialog"));
    program->setProcessEnvironment(env);
    program->setWorkingDirectory(dir);
    // The manual code dialog closes as soon as it shows.
    QFile close(dir + QStringLiteral("/close-dialog"));
    ASSERT_TRUE(close.open(QIODevice::WriteOnly));
    close.close();
    program->start(exe, {QStringLiteral("scan-bus"), QStringLiteral("-user"), QStringLiteral("SYSDBA"),
                         QStringLiteral("-pass"), QStringLiteral("kassa-1")});
    ASSERT_TRUE(program->waitForStarted(10000));
    ASSERT_TRUE(waitForOutput(QStringLiteral("scan-bus: shift open"))) << qPrintable(output);
    ASSERT_TRUE(waitForOutput(QStringLiteral("scan-bus: dialog closed"))) << qPrintable(output);

    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(kBusScript), busFolder(),
                                             QStringLiteral("2000000032214")});
    ASSERT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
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
                                                      "from DOCITEM i join DOCS d on d.DOC_ID = i.DOC_ID "
                                                      "where d.SUBTYPE = 40 and d.STATUS = 0 and d.DOCDATE = current_date")),
              QStringList{"0 200000003221 10"});
    // The log of the run ends with its finish block.
    const QString logDir = dir + QStringLiteral("/data/KEL/KelPos_salewinend/Log/");
    const QStringList logs = QDir(logDir).entryList({QStringLiteral("KelPos_*.log")}, QDir::Files);
    ASSERT_FALSE(logs.isEmpty()) << qPrintable(logDir);
    QFile log(logDir + logs.first());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = kel::fromCp1251(log.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Запрос завершения работы"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral(" finished successful"))) << qPrintable(text);
}

} // namespace
