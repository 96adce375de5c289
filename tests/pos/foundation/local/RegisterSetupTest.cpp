// A new till set up as docs/administration.md's "Setting up a till" says, on the loopback server's
// copy of the demo pharmacy: the blank register file made by scripts/register-db from the server,
// the page's rows for register 102 and its cashier KASSIR1 run as the page gives them, and KelPos
// (its own start under the logon driver) started by that cashier, not SYSDBA, with -pos_id 102:
// the start sets the file up as register 102, the cashier opens a shift and sells a bill in cash
// onto the server, and the next start needs no switch.
#include "FbServer.h"
#include "LogonDriverRun.h"
#include "ProgramProcess.h"
#include "TestEnv.h"

#include "fb/Result.h"
#include "fb/Transaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

const QString kCashier = QStringLiteral("KASSIR1");
const QString kCashierPass = QStringLiteral("Kassa-102");

using Outcome = DriverRun;

class RegisterSetupTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        demo = new QString(kel::test::TestEnv::tempDir() + QStringLiteral("/register-setup"));
        QDir(*demo).removeRecursively();
        QDir().mkpath(*demo);
        QProcess build;
        build.setProcessChannelMode(QProcess::MergedChannels);
        build.start(QStringLiteral(KEL_MARKING_DEMODB), {*demo});
        built = build.waitForFinished(300000) && build.exitStatus() == QProcess::NormalExit && build.exitCode() == 0;
        log = new QString(QString::fromUtf8(build.readAll()));
    }
    static void TearDownTestSuite()
    {
        delete demo;
        delete log;
    }
    void SetUp() override { ASSERT_TRUE(built) << log->toStdString(); }

    static QString pharmacy() { return *demo + QStringLiteral("/pharmacy-demo.fdb"); }
    static QString onServer() { return kel::test::FbServer::instance().connectionString(pharmacy()); }

    // scripts/register-db as the page gives it, with the server's SYSDBA password.
    static Outcome makeBlankFile(const QString& target)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ISC_USER"), QStringLiteral("SYSDBA"));
        env.insert(QStringLiteral("ISC_PASSWORD"), kel::test::FbServer::instance().password());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("bash"), {QStringLiteral(KEL_SOURCE_DIR "/scripts/register-db"), onServer(), target});
        Outcome run;
        if (p.waitForFinished(300000) && p.exitStatus() == QProcess::NormalExit)
            run.exitCode = p.exitCode();
        run.out = QString::fromUtf8(p.readAll());
        return run;
    }

    // isql-fb on the server's database as SYSDBA, the statements as UTF-8 text.
    static QString isql(const QString& database, const QString& statements, bool* ok = nullptr)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        QStringList args{QStringLiteral("-q"), QStringLiteral("-bail"), QStringLiteral("-ch"), QStringLiteral("UTF8"),
                         QStringLiteral("-user"), QStringLiteral("SYSDBA")};
        if (database.contains(u':'))
            args << QStringLiteral("-password") << kel::test::FbServer::instance().password();
        p.start(QStringLiteral("isql-fb"), args << database);
        p.waitForStarted(10000);
        p.write((QStringLiteral("set list on;\n") + statements + QStringLiteral("\nquit;\n")).toUtf8());
        p.closeWriteChannel();
        const bool done = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (ok)
            *ok = done;
        return QString::fromUtf8(p.readAll());
    }
    static QString value(const QString& output, const QString& column)
    {
        const QRegularExpression re(QStringLiteral("^%1\\s+(\\S.*)$").arg(column), QRegularExpression::MultilineOption);
        const QRegularExpressionMatch m = re.match(output);
        return m.hasMatch() ? m.captured(1).trimmed() : QString();
    }

    // The page's statements for the register and its cashier: the example block, from its first
    // insert to its commit.
    static QString pageStatements()
    {
        QFile f(QStringLiteral(KEL_SOURCE_DIR "/docs/administration.md"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QString text = QString::fromUtf8(f.readAll());
        const qsizetype section = text.indexOf(QStringLiteral("## Setting up a till"));
        const qsizetype from = text.lastIndexOf(u'\n', text.indexOf(QStringLiteral("insert into NODES"), section)) + 1;
        const qsizetype to = text.indexOf(QStringLiteral("commit;"), from);
        if (section < 0 || from <= 0 || to < 0)
            return {};
        QStringList lines;
        for (const QString& line : text.mid(from, to + 7 - from).split(u'\n'))
            lines << line.trimmed();
        return lines.join(u'\n');
    }

    // The register folder of the page: the program (the driver in its place), KelDB.ini naming
    // the pharmacy database on the server, and DB/KelPos.fdb.
    static QString registerFolder() { return *demo + QStringLiteral("/kassa1"); }
    static QString installRegister()
    {
        const QString dir = registerFolder();
        QDir(dir).removeRecursively();
        QDir().mkpath(dir + QStringLiteral("/DB"));
        QFile::setPermissions(dir + QStringLiteral("/DB"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile ini(dir + QStringLiteral("/KelDB.ini"));
        EXPECT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write("[Db]\r\nPath=" + onServer().toUtf8() + "\r\n[Exe]\r\nExeSuffix=_setup\r\n");
        ini.close();
        // Under the program's own name, which names its log.
        const QString exe = dir + QStringLiteral("/KelPos");
        EXPECT_TRUE(QFile::copy(QStringLiteral(KELPOS_LOGON_DRIVER), exe));
        QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return exe;
    }
    static Outcome runProgram(const QString& exe, const QString& action, const QStringList& more = {})
    {
        return RunLogonDriver(exe, QStringList{action, QStringLiteral("-user"), kCashier, QStringLiteral("-pass"), kCashierPass} + more,
                              180000);
    }
    static QString programLog() { return KelPosLogOf(QStringLiteral("_setup")); }
    static QStringList linesStarting(const QString& out, const QString& label) { return LinesStarting(out, label); }

    static inline QString* demo = nullptr;
    static inline QString* log = nullptr;
    static inline bool built = false;
};

TEST_F(RegisterSetupTest, TheBlankFileIsTheServersCopyWithNoDocumentsAsNodeZero)
{
    const QString blank = *demo + QStringLiteral("/blank-register.fdb");
    QFile::remove(blank);
    const Outcome made = makeBlankFile(blank);
    ASSERT_EQ(made.exitCode, 0) << made.out.toStdString();
    EXPECT_EQ(QFile::permissions(blank), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

    const QString counts = QStringLiteral(
        "select (select count(*) from DOCS) as DOCS_LEFT, (select count(*) from BILLS) as BILLS_LEFT,\n"
        "  (select count(*) from DOCITEM) as LINES_LEFT, (select count(*) from KM_SMEN) as SHIFTS_LEFT,\n"
        "  (select count(*) from USERS) as USERS_LEFT, o.NODE_ID, o.ISKKM\n"
        "from ORGANIZATION o;");
    bool ok = false;
    const QString copy = isql(blank, counts, &ok);
    ASSERT_TRUE(ok) << copy.toStdString();
    for (const char* column : {"DOCS_LEFT", "BILLS_LEFT", "LINES_LEFT", "SHIFTS_LEFT", "NODE_ID", "ISKKM"})
        EXPECT_EQ(value(copy, QString::fromLatin1(column)), QStringLiteral("0")) << column << "\n" << copy.toStdString();
    // The dictionaries stay; the pharmacy's database itself is untouched.
    const QString source = isql(onServer(), counts, &ok);
    ASSERT_TRUE(ok) << source.toStdString();
    EXPECT_EQ(value(copy, QStringLiteral("USERS_LEFT")), value(source, QStringLiteral("USERS_LEFT")));
    EXPECT_NE(value(source, QStringLiteral("DOCS_LEFT")), QStringLiteral("0")) << source.toStdString();
    EXPECT_NE(value(source, QStringLiteral("NODE_ID")), QStringLiteral("0")) << source.toStdString();

    // An existing file is never overwritten.
    const QDateTime before = QFileInfo(blank).lastModified();
    const Outcome again = makeBlankFile(blank);
    EXPECT_NE(again.exitCode, 0) << again.out.toStdString();
    EXPECT_TRUE(again.out.contains(QStringLiteral("exists"))) << again.out.toStdString();
    EXPECT_EQ(QFileInfo(blank).lastModified(), before);
}

TEST_F(RegisterSetupTest, ACashierSellsOnANewTillSetUpAsThePageSays)
{
    // The blank file first: a cashier whose login the server gets later is unknown to it, as
    // every cashier added after a till was set up.
    const QString exe = installRegister();
    const QString file = registerFolder() + QStringLiteral("/DB/KelPos.fdb");
    const Outcome made = makeBlankFile(file);
    ASSERT_EQ(made.exitCode, 0) << made.out.toStdString();

    const QString statements = pageStatements();
    ASSERT_TRUE(statements.contains(QStringLiteral("KKMS"))) << statements.toStdString();
    bool ok = false;
    const QString rows = isql(onServer(), statements, &ok);
    ASSERT_TRUE(ok) << rows.toStdString();

    // The first start: the cashier logs on, the file becomes register 102, a shift is opened and
    // a bill sold in cash (the logon driver's walk through the cashier's keys).
    const Outcome first = runProgram(exe, QStringLiteral("keys"), {QStringLiteral("-pos_id"), QStringLiteral("102")});
    const QString startLog = programLog();
    EXPECT_EQ(first.exitCode, 0) << first.out.toStdString() << "\n" << startLog.toStdString();
    EXPECT_TRUE(first.out.split(u'\n').contains(QStringLiteral("start done"))) << first.out.toStdString();
    EXPECT_TRUE(linesStarting(first.out, QStringLiteral("walk: ")).isEmpty()) << first.out.toStdString();
    for (const QString& message : linesStarting(first.out, QStringLiteral("message: ")))
        EXPECT_TRUE(message.endsWith(u'?')) << message.toStdString() << "\n" << first.out.toStdString();
    EXPECT_TRUE(startLog.contains(QStringLiteral("Сотрудник KASSIR1 OK"))) << startLog.toStdString();
    EXPECT_TRUE(startLog.contains(QStringLiteral("Обнаружена новая кассовая база. POS_ID := 102"))) << startLog.toStdString();
    EXPECT_FALSE(startLog.contains(QStringLiteral("no permission"), Qt::CaseInsensitive)) << startLog.toStdString();

    // The sale is on the server, in a shift of register 102, by the cashier.
    const QString sold = isql(onServer(), QStringLiteral(
        "select count(*) as SOLD from DOCS d, BILLS b, KM_SMEN s\n"
        "where b.DOC_ID = d.DOC_ID and s.SMEN_ID = b.SMEN_ID and s.POS_ID = 102\n"
        "  and d.DOCTYPE = 40 and d.STATUS = 2;"), &ok);
    ASSERT_TRUE(ok) << sold.toStdString();
    EXPECT_GE(value(sold, QStringLiteral("SOLD")).toInt(), 1) << sold.toStdString();
    // The register's file gave the cashier's login its role.
    const QString role = isql(file, QStringLiteral("select count(*) as HELD from rdb$user_privileges "
                                                   "where rdb$user = 'KASSIR1' and rdb$relation_name = 'ADMROLE';"));
    EXPECT_EQ(value(role, QStringLiteral("HELD")), QStringLiteral("1")) << role.toStdString();

    // The next start needs no switch.
    const Outcome second = runProgram(exe, QStringLiteral("close"));
    EXPECT_EQ(second.exitCode, 0) << second.out.toStdString();
    EXPECT_TRUE(second.out.split(u'\n').contains(QStringLiteral("start done"))) << second.out.toStdString();
    EXPECT_TRUE(linesStarting(second.out, QStringLiteral("message: ")).isEmpty()) << second.out.toStdString();
}

} // namespace
