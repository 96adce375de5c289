// A new till set up as docs/administration.md's "Setting up a till" says, on the loopback server's
// copy of the demo pharmacy: the blank register file made by scripts/register-db from the server,
// the page's rows for register 102 and its cashier KASSIR1 run as the page gives them, and KelPos
// (its own start under the logon driver) started by that cashier, not SYSDBA, with -pos_id 102:
// the start sets the file up as register 102, the cashier opens a shift and sells a bill in cash
// onto the server, and the next start needs no switch. With the server down the same till starts
// offline on its own file and sells, on its first day or after it sold on the server; the offline
// bill goes up at the next start beside the server's. Each case works on a pharmacy database of
// its own and makes the cashier's login anew, so the cases run in any order and again in the same
// process.
#include "FbServer.h"
#include "LogonDriverRun.h"
#include "ProgramProcess.h"
#include "TestEnv.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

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
    // A pharmacy database of this case's own (a copy of the demo's, which stays as built), the
    // cashier's login not yet on the server, and a program folder name of its own (its log and
    // engine root are new).
    void SetUp() override
    {
        ASSERT_TRUE(built) << log->toStdString();
        ++run;
        current = *demo + QStringLiteral("/pharmacy-%1.fdb").arg(run);
        QFile::remove(current);
        ASSERT_TRUE(QFile::copy(*demo + QStringLiteral("/pharmacy-demo.fdb"), current));
        bool ok = false;
        const QString dropped = isql(onServer(), QStringLiteral(
            "set term ^;\n"
            "execute block as begin\n"
            "  if (exists(select 1 from sec$users where sec$user_name = 'KASSIR1')) then\n"
            "    execute statement 'drop user KASSIR1';\n"
            "  if (exists(select 1 from sec$users where sec$user_name = 'KASSIR3')) then\n"
            "    execute statement 'drop user KASSIR3';\n"
            "end^\n"
            "set term ;^\n"
            "commit;"), &ok);
        ASSERT_TRUE(ok) << dropped.toStdString();
    }

    static QString onServer() { return kel::test::FbServer::instance().connectionString(current); }

    static Outcome runScript(const QStringList& arguments, const QString& pathFirst = {}, const QString& workingDir = {})
    {
        QProcess p;
        p.setWorkingDirectory(workingDir);
        p.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ISC_USER"), QStringLiteral("SYSDBA"));
        env.insert(QStringLiteral("ISC_PASSWORD"), kel::test::FbServer::instance().password());
        if (!pathFirst.isEmpty())
            env.insert(QStringLiteral("PATH"), pathFirst + u':' + env.value(QStringLiteral("PATH")));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("bash"), QStringList{QStringLiteral(KEL_SOURCE_DIR "/scripts/register-db")} + arguments);
        Outcome run;
        if (p.waitForFinished(300000) && p.exitStatus() == QProcess::NormalExit)
            run.exitCode = p.exitCode();
        run.out = QString::fromUtf8(p.readAll());
        return run;
    }
    // scripts/register-db as the page gives it, with the server's SYSDBA password.
    static Outcome makeBlankFile(const QString& target, const QString& pathFirst = {})
    {
        return runScript({onServer(), target}, pathFirst);
    }

    // isql-fb as SYSDBA, the statements as UTF-8 text.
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

    static QString page()
    {
        QFile f(QStringLiteral(KEL_SOURCE_DIR "/docs/administration.md"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // The page's statements for the register and its cashier: the example block, from its first
    // insert to its commit.
    static QString pageStatements()
    {
        const QString text = page();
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
    // The page's statement that configures the marking-code stock for the registers: the indented
    // block from its "update or insert into KM_SYNCTABLES" to its commit.
    static QString pageTagStockStatement()
    {
        const QString text = page();
        const qsizetype at = text.indexOf(QStringLiteral("update or insert into KM_SYNCTABLES"));
        const qsizetype to = at < 0 ? -1 : text.indexOf(QStringLiteral("commit;"), at);
        if (to < 0)
            return {};
        QStringList lines;
        for (const QString& line : text.mid(at, to + 7 - at).split(u'\n'))
            lines << line.trimmed();
        return lines.join(u'\n');
    }
    // The page's command that grants a right in the register's own file: the indented block
    // from the line that runs isql-fb on DB/KelPos.fdb to the end of its input.
    static QString pageGrantCommand()
    {
        const QString text = page();
        const qsizetype section = text.indexOf(QStringLiteral("## Setting up a till"));
        const qsizetype at = text.indexOf(QStringLiteral("isql-fb -bail -user SYSDBA /opt/kel/kassa1/DB/KelPos.fdb <<"), section);
        if (section < 0 || at < 0)
            return {};
        const qsizetype from = text.lastIndexOf(u'\n', at) + 1;
        QStringList lines;
        qsizetype pos = from;
        while (pos < text.size()) {
            const qsizetype end = text.indexOf(u'\n', pos);
            const QString line = text.mid(pos, (end < 0 ? text.size() : end) - pos);
            if (!line.startsWith(QStringLiteral("         ")))
                break;
            lines << line.trimmed();
            pos = end < 0 ? text.size() : end + 1;
        }
        return lines.join(u'\n') + u'\n';
    }

    // The register folder of the page: the program (the driver in its place), KelDB.ini naming
    // the pharmacy database on the server, and DB/KelPos.fdb.
    static QString registerFolder() { return *demo + QStringLiteral("/kassa1"); }
    static QString registerFile() { return registerFolder() + QStringLiteral("/DB/KelPos.fdb"); }
    static QString suffix() { return QStringLiteral("_setup%1").arg(run); }
    static QString installRegister()
    {
        const QString dir = registerFolder();
        QDir(dir).removeRecursively();
        QDir().mkpath(dir + QStringLiteral("/DB"));
        QFile::setPermissions(dir + QStringLiteral("/DB"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile ini(dir + QStringLiteral("/KelDB.ini"));
        EXPECT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write("[Db]\r\nPath=" + onServer().toUtf8() + "\r\n[Exe]\r\nExeSuffix=" + suffix().toUtf8() + "\r\n");
        ini.close();
        // Under the program's own name, which names its log.
        const QString exe = dir + QStringLiteral("/KelPos");
        EXPECT_TRUE(QFile::copy(QStringLiteral(KELPOS_LOGON_DRIVER), exe));
        QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return exe;
    }
    static Outcome runProgram(const QString& exe, const QString& action, const QStringList& more = {},
                              const QString& user = kCashier, const QString& pass = kCashierPass)
    {
        return RunLogonDriver(exe, QStringList{action, QStringLiteral("-user"), user, QStringLiteral("-pass"), pass} + more, 180000);
    }
    // The same started by the administrator, SYSDBA on the server.
    static Outcome runProgramAsAdministrator(const QString& exe, const QString& action)
    {
        return RunLogonDriver(exe, {action, QStringLiteral("-user"), QStringLiteral("SYSDBA"), QStringLiteral("-pass"),
                                    kel::test::FbServer::instance().password()},
                              180000);
    }
    // The same with the server out of reach: the cashier says Yes to working offline and logs on
    // in the window again.
    static Outcome runOffline(const QString& exe, const QString& action, const QString& user = kCashier,
                              const QString& pass = kCashierPass)
    {
        qputenv("KEL_LOGON_OFFLINE", "1");
        Outcome out = runProgram(exe, action, {}, user, pass);
        qunsetenv("KEL_LOGON_OFFLINE");
        return out;
    }
    // A till set up in the page's order: the rows of step 1 (and more statements after them), the
    // blank file of step 4, the first start by the cashier with -pos_id 102, which ran to its end.
    void setUpTill(QString& exe, Outcome& first, const QString& more = {})
    {
        bool ok = false;
        const QString rows = isql(onServer(), pageStatements() + more, &ok);
        ASSERT_TRUE(ok) << rows.toStdString();
        exe = installRegister();
        const Outcome made = makeBlankFile(registerFile());
        ASSERT_EQ(made.exitCode, 0) << made.out.toStdString();
        first = runProgram(exe, QStringLiteral("close"), {QStringLiteral("-pos_id"), QStringLiteral("102")});
        ASSERT_EQ(first.exitCode, 0) << first.out.toStdString();
    }
    // A start on the server that ran to its end.
    static void expectStartedOnServer(const Outcome& run)
    {
        ASSERT_EQ(run.exitCode, 0) << run.out.toStdString();
        ASSERT_TRUE(run.out.split(u'\n').contains(QStringLiteral("start done"))) << run.out.toStdString();
    }
    // An offline start's messages after its first, which is the offline question.
    static QStringList messagesAfterGoingOffline(const Outcome& offline)
    {
        const QStringList messages = LinesStarting(offline.out, QStringLiteral("message: "));
        EXPECT_EQ(messages.value(0), QStringLiteral("Серверная БД в данный момент недоступна. Запустить программу в автономном режиме?"))
            << offline.out.toStdString();
        return messages.mid(1);
    }
    static QString programLog() { return KelPosLogOf(suffix()); }
    static QStringList linesStarting(const QString& out, const QString& label) { return LinesStarting(out, label); }

    // The start ran to the sale window, the walk through the cashier's keys with it, nothing
    // refused on the way (the walk's own questions only, and offline the one whether the
    // computer's time is right, which a register with no bill of its own yet asks).
    static void expectSoldByKeys(const Outcome& run, const char* what)
    {
        SCOPED_TRACE(what);
        EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << "\n" << programLog().toStdString();
        EXPECT_TRUE(run.out.split(u'\n').contains(QStringLiteral("start done"))) << run.out.toStdString();
        EXPECT_TRUE(linesStarting(run.out, QStringLiteral("walk: ")).isEmpty()) << run.out.toStdString();
        for (const QString& message : linesStarting(run.out, QStringLiteral("message: ")))
            EXPECT_TRUE(message.endsWith(u'?') || message.contains(QStringLiteral("Подтвердите текущее время компьютера")))
                << message.toStdString() << "\n" << run.out.toStdString();
    }
    // Registered sale bills of register 102 in a database (a bill's type is its SUBTYPE: the
    // shift's and the cash's own bills are not counted), "DOC_ID/DOC_NODE", in the order of the ids.
    static QStringList soldBillIds(const QString& database, const QString& extra = {})
    {
        bool ok = false;
        const QString sold = isql(database, QStringLiteral(
            "select d.DOC_ID || '/' || coalesce(cast(d.DOC_NODE as varchar(11)), '') as SOLD_ID from DOCS d, BILLS b, KM_SMEN s\n"
            "where b.DOC_ID = d.DOC_ID and s.SMEN_ID = b.SMEN_ID and s.POS_ID = 102\n"
            "  and d.DOCTYPE = 40 and d.SUBTYPE = 40 and d.STATUS = 2%1\n"
            "order by d.DOC_ID;").arg(extra), &ok);
        EXPECT_TRUE(ok) << sold.toStdString();
        QStringList ids;
        const QRegularExpression re(QStringLiteral("^SOLD_ID\\s+(\\S+)$"), QRegularExpression::MultilineOption);
        for (auto it = re.globalMatch(sold); it.hasNext();)
            ids << it.next().captured(1);
        return ids;
    }
    static int soldBills(const QString& database, const QString& extra = {})
    {
        return int(soldBillIds(database, extra).size());
    }

    static inline QString* demo = nullptr;
    static inline QString* log = nullptr;
    static inline bool built = false;
    static inline int run = 0;
    static inline QString current;
};

// The server is started again at the end of a case that stopped it, whatever the case met.
struct ServerBack {
    ~ServerBack()
    {
        if (!kel::test::FbServer::instance().running())
            kel::test::FbServer::instance().resume();
    }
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
        "  (select count(*) from USERS) as USERS_LEFT, o.NODE_ID, o.ISKKM, o.KM_SNODE_ID\n"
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
    // The file names the pharmacy it is a register of: the server's own node.
    EXPECT_EQ(value(copy, QStringLiteral("KM_SNODE_ID")), value(source, QStringLiteral("NODE_ID"))) << copy.toStdString();

    // An existing file is never overwritten.
    const QDateTime before = QFileInfo(blank).lastModified();
    const Outcome again = makeBlankFile(blank);
    EXPECT_NE(again.exitCode, 0) << again.out.toStdString();
    EXPECT_TRUE(again.out.contains(QStringLiteral("exists"))) << again.out.toStdString();
    EXPECT_EQ(QFileInfo(blank).lastModified(), before);
}

// What another user of the target folder puts at the target name while the copy is made (gbak
// runs for seconds: a hook in front of it plants the name after the script's own start checks)
// is left as it is: a link to a folder is not followed, that folder keeps its mode and gets no
// file, a file keeps its content; the run says so and fails, and leaves no file of its own.
TEST_F(RegisterSetupTest, ANameThatAppearsWhileTheBlankFileIsMadeIsLeftAsItIs)
{
    const QString root = *demo + QStringLiteral("/race-%1").arg(run);
    QDir(root).removeRecursively();
    const QString target = root + QStringLiteral("/DB");
    const QString victim = root + QStringLiteral("/victim");
    const QString hooks = root + QStringLiteral("/hooks");
    for (const QString& dir : {target, victim, hooks})
        ASSERT_TRUE(QDir().mkpath(dir));
    ASSERT_TRUE(QFile::setPermissions(victim, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                                  | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    {
        QFile marker(victim + QStringLiteral("/marker"));
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        marker.write("kept\n");
    }
    const QString planted = root + QStringLiteral("/planted");
    const QString appeared = QStringLiteral("register-db: %1/KelPos.fdb appeared while the copy was made").arg(target);
    struct Case {
        const char* name;
        QString plant;   // shell command run by the hook; $1 is the target name
        std::function<void(const QString& at)> check;
        QString says = {};   // the refusal; the name's appearing when empty
    } cases[] = {
        {"a link to a folder", QStringLiteral("ln -s '%1' \"$1\"").arg(victim),
         [&](const QString& at) {
             EXPECT_EQ(QFileInfo(at).symLinkTarget(), victim);
             EXPECT_EQ(QDir(victim).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                       QStringList{QStringLiteral("marker")});
             struct stat st {};
             ASSERT_EQ(::lstat(QFile::encodeName(victim).constData(), &st), 0);
             EXPECT_EQ(st.st_mode & 07777, 0755u);
         }},
        {"a file", QStringLiteral("printf 'theirs\\n' > \"$1\""),
         [&](const QString& at) {
             QFile f(at);
             ASSERT_TRUE(f.open(QIODevice::ReadOnly));
             EXPECT_EQ(f.readAll(), QByteArray("theirs\n"));
         }},
        // The run's temporary file swapped for another's before it is named: the name placed is
        // not the copy, the run says so and fails, and their file holds nothing of the copy.
        {"the temporary file swapped",
         QStringLiteral("for t in \"${1%/*}\"/.KelPos.fdb.*.tmp; do rm -f \"$t\"; printf 'theirs\\n' > \"$t\"; done"),
         [&](const QString& at) {
             QFile f(at);
             if (f.open(QIODevice::ReadOnly))
                 EXPECT_EQ(f.readAll(), QByteArray("theirs\n"));
         },
         QStringLiteral("register-db: the temporary file in %1 was replaced meanwhile").arg(target)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString at = target + QStringLiteral("/KelPos.fdb");
        QFile::remove(at);
        QFile::remove(planted);
        // The hook plants once, at the first gbak, and notes that it did.
        QFile hook(hooks + QStringLiteral("/gbak"));
        ASSERT_TRUE(hook.open(QIODevice::WriteOnly | QIODevice::Truncate));
        hook.write(QStringLiteral("#!/bin/bash\n"
                                  "if [ ! -e '%1' ]; then\n"
                                  "  set -- '%2' \"$@\"\n"
                                  "  %3\n"
                                  "  touch '%1'\n"
                                  "  shift\n"
                                  "fi\n"
                                  "exec /usr/bin/gbak \"$@\"\n")
                       .arg(planted, at, c.plant)
                       .toUtf8());
        hook.close();
        ASSERT_TRUE(QFile::setPermissions(hook.fileName(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        const Outcome made = makeBlankFile(at, hooks);
        ASSERT_TRUE(QFileInfo::exists(planted)) << made.out.toStdString();
        EXPECT_EQ(made.exitCode, 1) << made.out.toStdString();
        EXPECT_TRUE(made.out.contains(c.says.isEmpty() ? appeared : c.says)) << made.out.toStdString();
        EXPECT_FALSE(made.out.contains(QStringLiteral("register-db: made"))) << made.out.toStdString();
        c.check(at);
        // Nothing of the run's own is left in the folder: what is there besides the name is theirs.
        for (const QString& entry : QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
            if (entry == QStringLiteral("KelPos.fdb"))
                continue;
            QFile f(target + u'/' + entry);
            EXPECT_TRUE(f.open(QIODevice::ReadOnly) && f.readAll() == "theirs\n") << entry.toStdString();
        }
        QFile::remove(at);
        for (const QString& entry : QDir(target).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(target + u'/' + entry);
    }
}

// Every refusal is the script's own line, and one that needs no copy comes before the copy; a
// name beginning with "-" is a name like any other.
TEST_F(RegisterSetupTest, TheBlankFileScriptRefusesInItsOwnWordsBeforeTheCopy)
{
    const QString root = *demo + QStringLiteral("/refusals-%1").arg(run);
    QDir(root).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(root));
    {
        QFile existing(root + QStringLiteral("/taken.fdb"));
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("taken\n");
    }
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/nowhere"), root + QStringLiteral("/dangling.fdb")));
    struct Case {
        const char* name;
        QString target;
        QString says;
    } cases[] = {
        {"an existing file", root + QStringLiteral("/taken.fdb"), QStringLiteral("register-db: %1/taken.fdb exists; name a new file").arg(root)},
        {"a link to nothing", root + QStringLiteral("/dangling.fdb"),
         QStringLiteral("register-db: %1/dangling.fdb exists; name a new file").arg(root)},
        {"no folder", root + QStringLiteral("/none/KelPos.fdb"), QStringLiteral("register-db: no folder %1/none").arg(root)},
        {"a folder for a file", root + u'/', QStringLiteral("register-db: %1/ names a folder; name a new file").arg(root)},
        // A folder that takes no file, whoever asks.
        {"a folder nobody may write", QStringLiteral("/proc/KelPos.fdb"), QStringLiteral("register-db: cannot write in the folder /proc: ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome made = makeBlankFile(c.target);
        EXPECT_EQ(made.exitCode, 1) << made.out.toStdString();
        EXPECT_TRUE(made.out.startsWith(c.says)) << made.out.toStdString();
        EXPECT_FALSE(made.out.contains(QStringLiteral("copying"))) << made.out.toStdString();
    }
    QFile taken(root + QStringLiteral("/taken.fdb"));
    ASSERT_TRUE(taken.open(QIODevice::ReadOnly));
    EXPECT_EQ(taken.readAll(), QByteArray("taken\n"));
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/dangling.fdb")).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/nowhere")));

    // "-blank.fdb" in the folder the script runs in.
    const Outcome made = runScript({onServer(), QStringLiteral("-blank.fdb")}, {}, root);
    EXPECT_EQ(made.exitCode, 0) << made.out.toStdString();
    EXPECT_TRUE(made.out.contains(QStringLiteral("register-db: made -blank.fdb (node 0, no documents)"))) << made.out.toStdString();
    EXPECT_EQ(QFile::permissions(root + QStringLiteral("/-blank.fdb")),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

// A copy that fails is refused with what the tool said, in a sentence of the script's own.
TEST_F(RegisterSetupTest, ACopyThatFailsIsRefusedWithWhatGbakSaid)
{
    const QString root = *demo + QStringLiteral("/gbak-%1").arg(run);
    QDir(root).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(root));
    const QString missing = root + QStringLiteral("/no-such-pharmacy.fdb");
    const Outcome made = runScript({missing, root + QStringLiteral("/KelPos.fdb")});
    EXPECT_EQ(made.exitCode, 1) << made.out.toStdString();
    // What gbak said follows the script's own words.
    const QStringList refusal = linesStarting(made.out, QStringLiteral("register-db: gbak could not read %1: ").arg(missing));
    ASSERT_EQ(refusal.size(), 1) << made.out.toStdString();
    EXPECT_TRUE(refusal.first().contains(QStringLiteral("No such file or directory"))) << refusal.first().toStdString();
    EXPECT_TRUE(refusal.first().endsWith(QStringLiteral("; nothing was made"))) << refusal.first().toStdString();
    EXPECT_FALSE(refusal.first().contains(QStringLiteral("exit status"))) << refusal.first().toStdString();
    EXPECT_FALSE(made.out.contains(QStringLiteral("gbak: ERROR"))) << made.out.toStdString();
    EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

TEST_F(RegisterSetupTest, ACashierSellsOnANewTillSetUpAsThePageSays)
{
    // The blank file first: a cashier whose login the server gets later is unknown to it, as
    // every cashier added after a till was set up.
    const QString exe = installRegister();
    const QString file = registerFile();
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
    expectSoldByKeys(first, "the first start");
    EXPECT_TRUE(startLog.contains(QStringLiteral("Сотрудник KASSIR1 OK"))) << startLog.toStdString();
    EXPECT_TRUE(startLog.contains(QStringLiteral("Обнаружена новая кассовая база. POS_ID := 102"))) << startLog.toStdString();
    EXPECT_FALSE(startLog.contains(QStringLiteral("no permission"), Qt::CaseInsensitive)) << startLog.toStdString();

    // The sale is on the server, in a shift of register 102, by the cashier.
    EXPECT_GE(soldBills(onServer()), 1);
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

// The page's order on a pharmacy whose database does not yet grant the role the generators'
// right: the rows of step 1 (with the page's grant), the blank file of step 4, the first start.
// Then, on the till's first day, the server goes down: the cashier says Yes to working offline,
// logs on on the register's own file and sells; the bill goes up at the next start on the
// server. A register file that names another pharmacy is refused offline, both pharmacies named.
TEST_F(RegisterSetupTest, ATillSetUpAsThePageSaysSellsOfflineWhenTheServerIsDown)
{
    bool ok = false;
    const QString revoked = isql(onServer(), QStringLiteral("revoke ALTER ANY SEQUENCE from ADMROLE;\ncommit;"), &ok);
    ASSERT_TRUE(ok) << revoked.toStdString();
    QString exe;
    Outcome first;
    ASSERT_NO_FATAL_FAILURE(setUpTill(exe, first));
    EXPECT_TRUE(linesStarting(first.out, QStringLiteral("message: ")).isEmpty()) << first.out.toStdString();
    EXPECT_TRUE(programLog().contains(QStringLiteral("Обнаружена новая кассовая база. POS_ID := 102"))) << programLog().toStdString();

    {
        ServerBack back;
        kel::test::FbServer::instance().kill();
        const Outcome offline = runOffline(exe, QStringLiteral("keys"));
        expectSoldByKeys(offline, "offline");
        EXPECT_EQ(linesStarting(offline.out, QStringLiteral("message: ")).value(0),
                  QStringLiteral("Серверная БД в данный момент недоступна. Запустить программу в автономном режиме?"))
            << offline.out.toStdString();
        const QString offlineLog = programLog();
        EXPECT_TRUE(offlineLog.contains(QStringLiteral("Подключание к локальной БД "))) << offlineLog.toStdString();
        EXPECT_TRUE(offlineLog.contains(QStringLiteral("Код кассового узла POS_ID 102"))) << offlineLog.toStdString();
        // Sold into the register's own file, not yet sent.
        EXPECT_EQ(soldBills(registerFile(), QStringLiteral(" and d.SENTDATE is null")), 1);
    }

    // Back on the server, the offline bill goes up.
    const Outcome again = runProgram(exe, QStringLiteral("close"));
    EXPECT_EQ(again.exitCode, 0) << again.out.toStdString();
    EXPECT_TRUE(linesStarting(again.out, QStringLiteral("message: ")).isEmpty()) << again.out.toStdString();
    EXPECT_EQ(soldBills(onServer()), 1);

    // A register file that names another pharmacy.
    const QString other = isql(registerFile(), QStringLiteral("update ORGANIZATION set KM_SNODE_ID = 2;\ncommit;"), &ok);
    ASSERT_TRUE(ok) << other.toStdString();
    ServerBack back;
    kel::test::FbServer::instance().kill();
    const Outcome refused = runOffline(exe, QStringLiteral("close"));
    EXPECT_NE(refused.exitCode, 0) << refused.out.toStdString();
    EXPECT_FALSE(refused.out.split(u'\n').contains(QStringLiteral("start done"))) << refused.out.toStdString();
    EXPECT_TRUE(linesStarting(refused.out, QStringLiteral("message: "))
                    .value(1)
                    .startsWith(QStringLiteral("Кассовый узел 102 принадлежит другой аптеке 1: кассовая БД относится к аптеке 2.")))
        << refused.out.toStdString();
}

// The road of a till that sold on the server before the server went down: the page's set-up, the
// first start sells in cash on the server (the closed bill is copied into the register's own
// file), then with the server down the same till starts offline and sells into its own file, the
// bill's id ending in the register's node, never one the copied bill holds; back on the server
// the offline bill goes up and the server holds both bills, apart.
TEST_F(RegisterSetupTest, ATillThatSoldOnTheServerSellsOfflineAndBothBillsGoUp)
{
    bool ok = false;
    const QString rows = isql(onServer(), pageStatements(), &ok);
    ASSERT_TRUE(ok) << rows.toStdString();
    const QString pharmacy = value(isql(onServer(), QStringLiteral("select NODE_ID as PHARMACY from ORGANIZATION;")),
                                   QStringLiteral("PHARMACY"));
    ASSERT_FALSE(pharmacy.isEmpty());
    const QString exe = installRegister();
    const Outcome made = makeBlankFile(registerFile());
    ASSERT_EQ(made.exitCode, 0) << made.out.toStdString();

    const Outcome first = runProgram(exe, QStringLiteral("keys"), {QStringLiteral("-pos_id"), QStringLiteral("102")});
    expectSoldByKeys(first, "on the server");
    const QStringList online = soldBillIds(onServer());
    ASSERT_EQ(online.size(), 1) << online.join(u' ').toStdString();
    EXPECT_TRUE(online[0].endsWith(u'/' + pharmacy)) << online[0].toStdString();
    EXPECT_EQ(soldBillIds(registerFile()), online);

    QString offlineId;
    {
        ServerBack back;
        kel::test::FbServer::instance().kill();
        const Outcome offline = runOffline(exe, QStringLiteral("keys"));
        expectSoldByKeys(offline, "offline");
        EXPECT_TRUE(programLog().contains(QStringLiteral("Подключание к локальной БД "))) << programLog().toStdString();
        const QStringList unsent = soldBillIds(registerFile(), QStringLiteral(" and d.SENTDATE is null"));
        ASSERT_EQ(unsent.size(), 1) << unsent.join(u' ').toStdString();
        offlineId = unsent[0];
        EXPECT_TRUE(offlineId.endsWith(QStringLiteral("102/102"))) << offlineId.toStdString();
        EXPECT_EQ(soldBillIds(registerFile()).size(), 2);
    }

    // Back on the server, the offline bill goes up beside the one sold there.
    const Outcome again = runProgram(exe, QStringLiteral("close"));
    EXPECT_EQ(again.exitCode, 0) << again.out.toStdString();
    EXPECT_TRUE(linesStarting(again.out, QStringLiteral("message: ")).isEmpty()) << again.out.toStdString();
    QStringList both = online;
    both << offlineId;
    both.sort();
    QStringList onServerNow = soldBillIds(onServer());
    onServerNow.sort();
    EXPECT_EQ(onServerNow, both);
    EXPECT_TRUE(soldBillIds(registerFile(), QStringLiteral(" and d.SENTDATE is null")).isEmpty());
}

// A register file made before the pharmacy granted the generators' right refuses the first start
// a right; the page's command, run as the till's user while KelPos is closed, grants it in the
// file through the register's own lock folder, and the start then sets the file up.
TEST_F(RegisterSetupTest, ARightTheRegistersFileLacksIsGrantedByThePagesCommandAsTheTillsUser)
{
    bool ok = false;
    const QString revoked = isql(onServer(), QStringLiteral("revoke ALTER ANY SEQUENCE from ADMROLE;\ncommit;"), &ok);
    ASSERT_TRUE(ok) << revoked.toStdString();
    const QString exe = installRegister();
    const Outcome made = makeBlankFile(registerFile());
    ASSERT_EQ(made.exitCode, 0) << made.out.toStdString();
    const QString rows = isql(onServer(), pageStatements(), &ok);
    ASSERT_TRUE(ok) << rows.toStdString();

    const Outcome refused = runProgram(exe, QStringLiteral("close"), {QStringLiteral("-pos_id"), QStringLiteral("102")});
    EXPECT_NE(refused.exitCode, 0) << refused.out.toStdString();
    EXPECT_TRUE(refused.out.contains(QStringLiteral("message: Сотруднику KASSIR1 не дано право на "))) << refused.out.toStdString();
    EXPECT_TRUE(refused.out.contains(QStringLiteral("в кассовой БД"))) << refused.out.toStdString();

    // The page's command, with this till's folders in place of the page's.
    QString command = pageGrantCommand();
    ASSERT_TRUE(command.startsWith(QStringLiteral("FIREBIRD_LOCK=$HOME/.local/share/KEL/KelPos/engine/lock ")))
        << "the command must name the register's own lock folder:\n" << command.toStdString();
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString lock = data + QStringLiteral("/KEL/KelPos") + suffix() + QStringLiteral("/engine/lock");
    command.replace(QStringLiteral("$HOME/.local/share/KEL/KelPos/engine/lock"), lock);
    command.replace(QStringLiteral("/opt/kel/kassa1"), registerFolder());
    ASSERT_TRUE(QFileInfo(lock).isDir()) << lock.toStdString();

    // Run as root, the till's user is another one: it owns the register's folder and the
    // program's data folder, and the folders above them let it pass. The engine's default
    // environment (no private root of the test's).
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"FIREBIRD", "FIREBIRD_LOCK", "FIREBIRD_TMP", "LD_PRELOAD", "ISC_USER", "ISC_PASSWORD"})
        env.remove(QString::fromLatin1(name));
    QStringList program{QStringLiteral("bash"), QStringLiteral("-c"), command};
    std::vector<std::pair<QString, mode_t>> opened;   // folders opened for passing, and their modes
    std::vector<QString> given;                        // what the till's user was given
    // Only the test's own folders are opened for passing: above them others must pass already.
    bool asAnother = ::geteuid() == 0;
    for (QString dir = QFileInfo(kel::test::TestEnv::tempDir()).absolutePath(); asAnother && dir != QStringLiteral("/");
         dir = QFileInfo(dir).absolutePath()) {
        struct stat st {};
        asAnother = ::stat(QFile::encodeName(dir).constData(), &st) == 0 && (st.st_mode & S_IXOTH) != 0;
    }
    if (asAnother) {
        const uid_t till = 65534;
        const auto chownTree = [](const QString& top, uid_t uid) {
            ::lchown(QFile::encodeName(top).constData(), uid, uid);
            QDirIterator it(top, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                            QDirIterator::Subdirectories);
            while (it.hasNext())
                ::lchown(QFile::encodeName(it.next()).constData(), uid, uid);
        };
        for (const QString& top : {registerFolder() + QStringLiteral("/DB"), lock}) {
            chownTree(top, till);
            given.push_back(top);
        }
        for (const QString& path : {registerFolder() + QStringLiteral("/DB"), lock}) {
            for (QString dir = QFileInfo(path).absolutePath(); dir.startsWith(kel::test::TestEnv::tempDir());
                 dir = QFileInfo(dir).absolutePath()) {
                struct stat st {};
                if (::stat(QFile::encodeName(dir).constData(), &st) == 0 && (st.st_mode & S_IXOTH) == 0) {
                    opened.emplace_back(dir, st.st_mode & 07777);
                    ::chmod(QFile::encodeName(dir).constData(), (st.st_mode & 07777) | S_IXOTH);
                }
            }
        }
        program = QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                              QStringLiteral("--clear-groups"), QStringLiteral("--")}
                  + program;
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(QStringLiteral("/"));
    p.start(program.takeFirst(), program);
    const bool ran = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit;
    const QString out = QString::fromUtf8(p.readAll());
    // Everything back as it was, for root's next start.
    for (const QString& top : given) {
        ::lchown(QFile::encodeName(top).constData(), 0, 0);
        QDirIterator it(top, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            ::lchown(QFile::encodeName(it.next()).constData(), 0, 0);
    }
    for (auto it = opened.rbegin(); it != opened.rend(); ++it)
        ::chmod(QFile::encodeName(it->first).constData(), it->second);
    ASSERT_TRUE(ran) << out.toStdString();
    ASSERT_EQ(p.exitCode(), 0) << command.toStdString() << "\n" << out.toStdString();

    const Outcome first = runProgram(exe, QStringLiteral("keys"), {QStringLiteral("-pos_id"), QStringLiteral("102")});
    expectSoldByKeys(first, "the start after the grant");
    EXPECT_TRUE(programLog().contains(QStringLiteral("Обнаружена новая кассовая база. POS_ID := 102"))) << programLog().toStdString();
}

// A cashier locked on the server is refused offline once one start on the server (here the
// administrator's: the locked cashier is refused there) copied the employees' dictionary into the
// till's file; unlocked, the same road lets him in again.
TEST_F(RegisterSetupTest, ALockOnTheServerReachesTheTillsFileAtItsNextStartThere)
{
    QString exe;
    Outcome first;
    // Changes of two other employees logged after the cashier's (each by his tasks; the log keeps
    // one row an employee): the cashier's own log row is then below the mark the first start
    // leaves, which stops short of the newest change, so only a change logged for him brings him
    // again.
    ASSERT_NO_FATAL_FAILURE(setUpTill(exe, first, QStringLiteral(
        "\nupdate or insert into USERS (USER_ID, USER_NAME, USERDB, USERTYPE) values (99, 'Администратор', 'SYSDBA', 1) "
        "matching (USER_ID);\n"
        "update or insert into USERS (USER_ID, USER_NAME, USERTYPE) values (98, 'Кассир на замену', 1) matching (USER_ID);\n"
        "update or insert into USERTASKS (USER_ID, TASK_ID, SHOWONLY) values (99, 401, 0) matching (USER_ID, TASK_ID);\n"
        "update or insert into USERTASKS (USER_ID, TASK_ID, SHOWONLY) values (98, 401, 0) matching (USER_ID, TASK_ID);\n"
        "commit;")));
    struct Step {
        const char* what;
        int locked;
    };
    for (const Step& step : {Step{"locked", 1}, Step{"unlocked", 0}}) {
        SCOPED_TRACE(step.what);
        bool ok = false;
        const QString changed = isql(onServer(), QStringLiteral("update USERS set LOCKED = %1 where USERDB = 'KASSIR1';\ncommit;")
                                                     .arg(step.locked), &ok);
        ASSERT_TRUE(ok) << changed.toStdString();
        ASSERT_NO_FATAL_FAILURE(expectStartedOnServer(runProgramAsAdministrator(exe, QStringLiteral("close"))));

        ServerBack back;
        kel::test::FbServer::instance().kill();
        const Outcome offline = runOffline(exe, QStringLiteral("close"));
        const QStringList messages = messagesAfterGoingOffline(offline);
        if (step.locked) {
            EXPECT_EQ(messages.value(0), QStringLiteral("Сотрудник KASSIR1 блокирован или незарегистрирован в БД. "
                                                        "Попробуйте войти под другим именем."))
                << offline.out.toStdString();
            EXPECT_FALSE(offline.out.split(u'\n').contains(QStringLiteral("start done"))) << offline.out.toStdString();
        } else {
            EXPECT_TRUE(offline.out.split(u'\n').contains(QStringLiteral("start done"))) << offline.out.toStdString();
            EXPECT_EQ(offline.exitCode, 0) << offline.out.toStdString();
            EXPECT_TRUE(programLog().contains(QStringLiteral("Сотрудник KASSIR1 OK"))) << programLog().toStdString();
        }
    }
}

// A cashier added on the server after the till's file was made, as the page's step 1 adds one
// (login, role, USERS, USERDEPS, USERTASKS), reaches the file with one start of the till on the
// server under another cashier, and with the server down logs on offline and the start runs.
TEST_F(RegisterSetupTest, ACashierAddedLaterLogsOnOfflineAfterOneStartOfAnotherOnTheServer)
{
    QString exe;
    Outcome first;
    ASSERT_NO_FATAL_FAILURE(setUpTill(exe, first));
    bool ok = false;
    const QString added = isql(onServer(), QStringLiteral(
        "create user KASSIR3 password 'Kassa-103';\n"
        "grant ADMROLE to KASSIR3;\n"
        "insert into USERS (USER_ID, USER_NAME, USERDB, USERTYPE, ROLE_ID, PASSWRD, LOCKED)\n"
        "  values (303, 'Смирнова Вера', 'KASSIR3', 1, null, 'Kassa-103', 0);\n"
        "insert into USERDEPS (USER_ID, DEP_ID, SHOWONLY) values (303, 11, 0);\n"
        "insert into USERTASKS (USER_ID, TASK_ID, SHOWONLY) select 303, TASK_ID, SHOWONLY from USERTASKS where USER_ID = 301;\n"
        "commit;"), &ok);
    ASSERT_TRUE(ok) << added.toStdString();
    ASSERT_NO_FATAL_FAILURE(expectStartedOnServer(runProgram(exe, QStringLiteral("close"))));

    ServerBack back;
    kel::test::FbServer::instance().kill();
    const Outcome offline = runOffline(exe, QStringLiteral("close"), QStringLiteral("KASSIR3"), QStringLiteral("Kassa-103"));
    for (const QString& message : messagesAfterGoingOffline(offline))
        EXPECT_TRUE(message.contains(QStringLiteral("Подтвердите текущее время компьютера"))) << offline.out.toStdString();
    EXPECT_TRUE(offline.out.split(u'\n').contains(QStringLiteral("start done"))) << offline.out.toStdString();
    EXPECT_EQ(offline.exitCode, 0) << offline.out.toStdString();
    EXPECT_TRUE(programLog().contains(QStringLiteral("Сотрудник KASSIR3 OK"))) << programLog().toStdString();
}

// A marking code the pharmacy received after the till's file was made (a pack of a party its
// department stocks) reaches the file with one start of the till on the server once the pharmacy
// lists the marking-code stock as the page says, and with the server down a scan sells it.
TEST_F(RegisterSetupTest, AMarkingCodeReceivedLaterSellsOfflineAfterOneStartOnTheServer)
{
    const QString configure = pageTagStockStatement();
    ASSERT_FALSE(configure.isEmpty()) << "the page's KM_SYNCTABLES statement";
    bool ok = false;
    // The page's statement is what configures the pharmacy here.
    QString out = isql(onServer(), QStringLiteral("delete from KM_SYNCTABLES where TABLE_NAME = 'TAG_STOCK';\ncommit;\n") + configure, &ok);
    ASSERT_TRUE(ok) << out.toStdString();
    QString exe;
    Outcome first;
    ASSERT_NO_FATAL_FAILURE(setUpTill(exe, first));
    const QString sgtin = QStringLiteral("04603203000035SER0000000020");
    out = isql(onServer(), QStringLiteral("insert into TAG_STOCK (NODE_ID, SGTIN, SID, STATE) values (1, '%1', 200000003223, 'A');\n"
                                          "commit;").arg(sgtin), &ok);
    ASSERT_TRUE(ok) << out.toStdString();
    ASSERT_NO_FATAL_FAILURE(expectStartedOnServer(runProgram(exe, QStringLiteral("close"))));

    ServerBack back;
    kel::test::FbServer::instance().kill();
    // The pack's code as the scanner reads it off the pack.
    const QChar gs(0x1D);
    qputenv("KEL_LOGON_TAG", (QStringLiteral("0104603203000035") + QStringLiteral("21SER0000000020") + gs + QStringLiteral("91EE06") + gs
                              + QStringLiteral("92dGhpcyBpcyBhIHRlc3Qgc2lnbmF0dXJlIG9mIDQ0IGNo"))
                                 .toUtf8());
    const Outcome offline = runOffline(exe, QStringLiteral("tag"));
    qunsetenv("KEL_LOGON_TAG");
    for (const QString& message : messagesAfterGoingOffline(offline))
        EXPECT_TRUE(message.endsWith(u'?') || message.contains(QStringLiteral("Подтвердите текущее время компьютера")))
            << message.toStdString() << "\n" << offline.out.toStdString();
    EXPECT_EQ(linesStarting(offline.out, QStringLiteral("tag: ")), (QStringList{"lines 1", "sold"})) << offline.out.toStdString();
    EXPECT_EQ(offline.exitCode, 0) << offline.out.toStdString();
    // Sold in the register's own file with that code, waiting for the server.
    const QString sold = isql(registerFile(), QStringLiteral(
        "select count(*) as SOLD from DOCS d, DOCITEM_TAGS t\n"
        "where t.DOC_ID = d.DOC_ID and t.SGTIN = '%1' and d.STATUS = 2 and d.SENTDATE is null;").arg(sgtin), &ok);
    ASSERT_TRUE(ok) << sold.toStdString();
    EXPECT_EQ(value(sold, QStringLiteral("SOLD")), QStringLiteral("1")) << sold.toStdString();
}

// The page's step that puts the blank file in the register folder takes any name the script
// makes as a file, one beginning with "-" among them.
TEST(RegisterSetupPage, TheInstallStepTakesADashLedBlankFileAsAFile)
{
    QFile f(QStringLiteral(KEL_SOURCE_DIR "/docs/administration.md"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QString line;
    for (const QString& l : QString::fromUtf8(f.readAll()).split(u'\n'))
        if (l.trimmed().startsWith(QStringLiteral("install ")) && l.contains(QStringLiteral("blank-register.fdb")))
            line = l.trimmed();
    ASSERT_FALSE(line.isEmpty());
    const QString root = kel::test::TestEnv::tempDir() + QStringLiteral("/install-step");
    QDir(root).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/kassa1/DB")));
    QFile blank(root + QStringLiteral("/-x"));
    ASSERT_TRUE(blank.open(QIODevice::WriteOnly));
    blank.write("blank\n");
    blank.close();
    // As the register's own user here: no owner to hand it to.
    line.replace(QStringLiteral("-o kassa -g kassa "), QString())
        .replace(QStringLiteral("blank-register.fdb"), QStringLiteral("-x"))
        .replace(QStringLiteral("/opt/kel/kassa1"), root + QStringLiteral("/kassa1"));
    QProcess p;
    p.setWorkingDirectory(root);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("bash"), {QStringLiteral("-c"), line});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << line.toStdString() << "\n" << p.readAll().toStdString();
    QFile placed(root + QStringLiteral("/kassa1/DB/KelPos.fdb"));
    ASSERT_TRUE(placed.open(QIODevice::ReadOnly)) << line.toStdString();
    EXPECT_EQ(placed.readAll(), QByteArray("blank\n"));
    EXPECT_EQ(placed.permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

} // namespace
