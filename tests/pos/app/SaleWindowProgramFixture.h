#pragma once
// The real KelPos under its scan-bus test driver, in a register folder of its own: the pharmacy
// database and the register's file made from testdb/ (the administrator's login a cashier of
// department 11, the register's last shift closed), KelDB.ini, and a private runtime folder
// holding the scan bus. A python3 script sends scans over the bus.
//   class MyTest : public SaleWindowProgramFixture { void SetUp() override { Prepare("x", "_x"); } };
#include "TestDatabase.h"
#include "TestEnv.h"
#include "fb/Result.h"
#include "fb/Transaction.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// Sends each argument as one scan (Insert, the characters, Enter) to the first TfrmPosMain
// endpoint of the folder, as the bus's documented frames.
inline const char* kBusScript = R"PY(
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

class SaleWindowProgramFixture : public ::testing::Test {
protected:
    // Makes the register folder `name` under the test folder; the program runs with ExeSuffix.
    void Prepare(const QString& name, const QByteArray& exeSuffix)
    {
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
        Install(name, exeSuffix, server->path(), local->path());
    }
    // The register folder `name` over copies of a pharmacy database (pharmacy.fdb) and a
    // register's own file (DB/KelPos.fdb), with the scan-bus driver as its KelPos.
    void Install(const QString& name, const QByteArray& exeSuffix, const QString& pharmacy, const QString& registerFile)
    {
        dir = kel::test::TestEnv::tempDir() + QStringLiteral("/") + name;
        QDir(dir).removeRecursively();
        QDir().mkpath(dir + QStringLiteral("/DB"));
        // The bus's sockets live in the runtime folder: a short path of its own, since a socket's
        // path is limited to 107 bytes and the test folder (also TMPDIR) may lie deep.
        runtimeDir = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/kelrt-XXXXXX"));
        ASSERT_TRUE(runtimeDir->isValid());
        runtime = runtimeDir->path();
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        exe = dir + QStringLiteral("/KelPos");
        ASSERT_TRUE(QFile::copy(QStringLiteral(KELPOS_BUS_DRIVER), exe));
        QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ASSERT_TRUE(QFile::copy(registerFile, dir + QStringLiteral("/DB/KelPos.fdb")));
        ASSERT_TRUE(QFile::copy(pharmacy, dir + QStringLiteral("/pharmacy.fdb")));
        QFile ini(dir + QStringLiteral("/KelDB.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write("[Db]\r\nPath=" + QFile::encodeName(dir) + "/pharmacy.fdb\r\n[Exe]\r\nExeSuffix=" + exeSuffix + "\r\n");
    }
    void TearDown() override
    {
        if (program && program->state() != QProcess::NotRunning) {
            program->kill();
            program->waitForFinished(5000);
        }
    }

    // Starts the program under the driver with the action and extra environment (the manual code
    // dialog closed once the file close-dialog of the folder appears).
    void start(const QString& action, const QMap<QString, QString>& extra = {})
    {
        output.clear();
        program = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir + QStringLiteral("/data"));
        env.insert(QStringLiteral("KEL_SCANBUS_CLOSE_FILE"), dir + QStringLiteral("/close-dialog"));
        for (auto it = extra.begin(); it != extra.end(); ++it)
            env.insert(it.key(), it.value());
        program->setProcessEnvironment(env);
        program->setWorkingDirectory(dir);
        program->start(exe, {action, QStringLiteral("-user"), QStringLiteral("SYSDBA"), QStringLiteral("-pass"),
                             QStringLiteral("kassa-1")});
        ASSERT_TRUE(program->waitForStarted(10000));
    }
    // One scan over the bus (a python3 script).
    void scan(const QString& code)
    {
        QProcess python;
        python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(kBusScript), busFolder(), code});
        ASSERT_TRUE(python.waitForFinished(30000));
        EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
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
    std::unique_ptr<QTemporaryDir> runtimeDir;
    std::unique_ptr<QProcess> program;
};
