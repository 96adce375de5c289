// The logins the cashier's guide names, on the databases scripts/demo-kelpos-db makes, through
// the program's own start: each logs on and the start completes with no right refused; every key
// of the guide's key tables is enabled for the login the table names. A right the server refuses
// at start is one Russian message naming it, the server's text in its details, and the program
// ends.
#include "LogonDriverRun.h"
#include "ProgramProcess.h"
#include "TestEnv.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QKeySequence>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

struct Login {
    QString name;
    QString password;
};

class LogonDemoTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        demo = new QString(kel::test::TestEnv::tempDir() + QStringLiteral("/logon-demo"));
        QDir(*demo).removeRecursively();
        QProcess setup;
        setup.setProcessChannelMode(QProcess::MergedChannels);
        setup.start(QStringLiteral("bash"), {QStringLiteral(KEL_SOURCE_DIR "/scripts/demo-kelpos-db"),
                                             QStringLiteral(KEL_MARKING_DEMODB), *demo});
        built = setup.waitForFinished(300000) && setup.exitStatus() == QProcess::NormalExit && setup.exitCode() == 0;
        log = new QString(QString::fromUtf8(setup.readAll()));
    }
    static void TearDownTestSuite()
    {
        delete demo;
        delete log;
    }
    void SetUp() override { ASSERT_TRUE(built) << log->toStdString(); }

    // The logins of the guide's table of the demo's logins: the name, and the password when the
    // guide gives one (else any: the embedded engine checks none).
    static QList<Login> guideLogins()
    {
        QFile f(QStringLiteral(KEL_SOURCE_DIR "/docs/cashier-guide.md"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QString text = QString::fromUtf8(f.readAll());
        const qsizetype from = text.indexOf(QStringLiteral("## The demo register and its logins"));
        const qsizetype to = text.indexOf(QStringLiteral("\n## "), from + 1);
        static const QRegularExpression row(QStringLiteral("^\\| `([^`]+)` \\| ([^|]*)\\|"),
                                            QRegularExpression::MultilineOption);
        static const QRegularExpression quoted(QStringLiteral("^`([^`]+)`"));
        QList<Login> logins;
        for (auto it = row.globalMatch(text.mid(from, to - from)); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const QRegularExpressionMatch pass = quoted.match(m.captured(2).trimmed());
            logins.append({m.captured(1), pass.hasMatch() ? pass.captured(1) : QStringLiteral("kassa-1")});
        }
        return logins;
    }

    // The rows of the guide's key tables: each key a row lists (as QKeySequence's portable text,
    // "Num+" for the keypad; Up and Down as they are) and the login the row names for them, none
    // for a key the demo does not offer.
    struct GuideKey {
        QString key;
        QString login;
        QString row;
    };
    static QList<GuideKey> guideKeys()
    {
        QFile f(QStringLiteral(KEL_SOURCE_DIR "/docs/cashier-guide.md"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QString text = QString::fromUtf8(f.readAll());
        QList<GuideKey> keys;
        for (const QString& section : {QStringLiteral("## Shifts and cash"), QStringLiteral("## The sale window")}) {
            const qsizetype from = text.indexOf(section);
            const qsizetype to = text.indexOf(QStringLiteral("\n## "), from + 1);
            static const QRegularExpression row(QStringLiteral("^\\| ([^|]+) \\| [^|]+ \\| ([^|]*)\\|$"),
                                                QRegularExpression::MultilineOption);
            static const QRegularExpression login(QStringLiteral("`([^`]+)`"));
            for (auto it = row.globalMatch(text.mid(from, to - from)); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                QString cell = m.captured(1).trimmed();
                if (cell == QLatin1String("key") || cell.startsWith(u'-'))
                    continue;
                const QRegularExpressionMatch who = login.match(m.captured(2));
                QString prefix;
                if (cell.startsWith(QLatin1String("keypad "))) {
                    prefix = QStringLiteral("Num+");
                    cell = cell.mid(7);
                }
                for (QString k : cell.split(QRegularExpression(QStringLiteral(" / |, ")), Qt::SkipEmptyParts)) {
                    k = prefix + k.trimmed().replace(QChar(0x2212), u'-');
                    // As the window's actions name it ("Ctrl+Delete" is "Ctrl+Del").
                    const QKeySequence seq = QKeySequence::fromString(k, QKeySequence::PortableText);
                    if (!seq.isEmpty())
                        k = seq.toString(QKeySequence::PortableText);
                    keys.append({k, who.hasMatch() ? who.captured(1) : QString(), m.captured(0)});
                }
            }
        }
        return keys;
    }

    // A register's folder of its own: the driver as KelPos, KelDB.ini naming a copy of the demo's
    // pharmacy database, and a copy of the register's own file. Returns the driver.
    static QString installRegister(const QString& suffix)
    {
        const QString dir = kel::test::TestEnv::tempDir() + QStringLiteral("/logon-demo-register") + suffix;
        QDir(dir).removeRecursively();
        QDir().mkpath(dir + QStringLiteral("/DB"));
        EXPECT_TRUE(QFile::copy(*demo + QStringLiteral("/pharmacy-demo.fdb"), dir + QStringLiteral("/pharmacy-demo.fdb")));
        EXPECT_TRUE(QFile::copy(*demo + QStringLiteral("/register/DB/KelPos.fdb"), dir + QStringLiteral("/DB/KelPos.fdb")));
        QFile ini(dir + QStringLiteral("/KelDB.ini"));
        EXPECT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write("[Db]\r\nPath=" + QFile::encodeName(dir) + "/pharmacy-demo.fdb\r\n[Exe]\r\nExeSuffix="
                  + suffix.toLatin1() + "\r\n");
        ini.close();
        const QString exe = dir + QStringLiteral("/KelPos");
        EXPECT_TRUE(QFile::copy(QStringLiteral(KELPOS_LOGON_DRIVER), exe));
        QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return exe;
    }
    // The number N one select of isql gives; -1 when it gives none.
    static int count(const QString& database, const QString& select)
    {
        QProcess isql;
        isql.setProcessChannelMode(QProcess::MergedChannels);
        isql.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"), database});
        if (!isql.waitForStarted(10000))
            return -1;
        isql.write("set list on;\n" + select.toUtf8() + "\n");
        isql.closeWriteChannel();
        if (!isql.waitForFinished(60000))
            return -1;
        static const QRegularExpression n(QStringLiteral("\\bN\\s+(\\d+)"));
        const QRegularExpressionMatch m = n.match(QString::fromUtf8(isql.readAll()));
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }
    // Registered sales in a database not yet sent to the server, read by isql.
    static int unsentSales(const QString& database)
    {
        return count(database, QStringLiteral("select count(*) as N from DOCS d join BILLS b on b.DOC_ID = d.DOC_ID\n"
                                              "where d.DOCTYPE = 40 and d.SUBTYPE = 40 and d.STATUS = 2 and d.SENTDATE is null;"));
    }
    static void execute(const QString& database, const QString& sql)
    {
        QProcess isql;
        isql.setProcessChannelMode(QProcess::MergedChannels);
        isql.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"), database});
        ASSERT_TRUE(isql.waitForStarted(10000));
        isql.write(sql.toUtf8() + "\ncommit;\n");
        isql.closeWriteChannel();
        ASSERT_TRUE(isql.waitForFinished(60000));
        ASSERT_EQ(isql.exitCode(), 0) << isql.readAll().toStdString();
    }
    // The login the README names for the demo offline: "log on as `NAME` with the password `PASS`"
    // in its paragraph of --offline.
    static Login readmeOfflineLogin()
    {
        static const QRegularExpression login(QStringLiteral("log on as `([^`]+)` with\\s+the\\s+password\\s+`([^`]+)`"));
        const QRegularExpressionMatch m = login.match(readmeOffline());
        return m.hasMatch() ? Login{m.captured(1), m.captured(2)} : Login{};
    }
    // The README's paragraph of --offline, its line breaks as blanks.
    static QString readmeOffline()
    {
        QFile f(QStringLiteral(KEL_SOURCE_DIR "/README.md"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QString text = QString::fromUtf8(f.readAll());
        const qsizetype from = text.indexOf(QStringLiteral("KelPos offline: `--offline`"));
        const qsizetype to = text.indexOf(QStringLiteral("\n\n"), from);
        return from < 0 ? QString() : text.mid(from, to - from).simplified();
    }
    // The register folder with its pharmacy database out of reach, as `--offline` leaves it.
    static QString installOfflineRegister(const QString& suffix)
    {
        const QString exe = installRegister(suffix);
        EXPECT_TRUE(QFile::remove(QFileInfo(exe).absolutePath() + QStringLiteral("/pharmacy-demo.fdb")));
        return exe;
    }
    // The driver's start answered as a cashier going offline does.
    static DriverRun runOffline(const QString& exe, const Login& login, const QString& action)
    {
        qputenv("KEL_LOGON_OFFLINE", "1");
        const DriverRun run = runProgram(exe, login, action);
        qunsetenv("KEL_LOGON_OFFLINE");
        return run;
    }
    static QString logOf(const QString& suffix) { return KelPosLogOf(suffix); }
    using Run = DriverRun;
    static Run runProgram(const QString& exe, const Login& login, const QString& action = QStringLiteral("close"))
    {
        return RunLogonDriver(exe, {action, QStringLiteral("-user"), login.name, QStringLiteral("-pass"), login.password});
    }
    static QStringList linesStarting(const QString& out, const QString& label) { return LinesStarting(out, label); }

    static inline QString* demo = nullptr;
    static inline QString* log = nullptr;
    static inline bool built = false;
};

TEST_F(LogonDemoTest, EveryLoginOfTheGuideLogsOnAndTheStartCompletesWithNoRightRefused)
{
    const QList<Login> logins = guideLogins();
    ASSERT_GE(logins.size(), 2);
    for (const Login& login : logins) {
        const QString suffix = QStringLiteral("_demo_") + login.name.toLower();
        const Run run = runProgram(installRegister(suffix), login);
        const QString programLog = logOf(suffix);
        EXPECT_TRUE(linesStarting(run.out, QStringLiteral("message: ")).isEmpty()) << login.name.toStdString() << "\n"
                                                                                    << run.out.toStdString();
        EXPECT_TRUE(run.out.split(u'\n').contains(QStringLiteral("start done"))) << login.name.toStdString() << "\n"
                                                                         << run.out.toStdString();
        EXPECT_EQ(run.exitCode, 0) << login.name.toStdString();
        EXPECT_TRUE(programLog.contains(QStringLiteral("Сотрудник %1 OK").arg(login.name))) << qPrintable(programLog);
        EXPECT_FALSE(programLog.contains(QStringLiteral("no permission"), Qt::CaseInsensitive)) << qPrintable(programLog);
    }
}

// Every key the guide's key tables list works in the demo for the login the table names: in the
// sale window walked through the cashier's keys (shift opened, cash put in, two lines, a line
// removed with the senior cashier's confirmation, the bill paid and registered, the shift closed)
// each key is enabled at some point, and no step is refused.
TEST_F(LogonDemoTest, EveryKeyOfTheGuideIsEnabledForTheLoginItNames)
{
    const QList<GuideKey> keys = guideKeys();
    ASSERT_GE(keys.size(), 20);
    const QList<Login> logins = guideLogins();
    QSet<QString> named;
    for (const GuideKey& k : keys)
        if (!k.login.isEmpty())
            named.insert(k.login);
    ASSERT_FALSE(named.isEmpty());
    for (const QString& name : named) {
        SCOPED_TRACE(name.toStdString());
        const auto login = std::find_if(logins.begin(), logins.end(), [&](const Login& l) { return l.name == name; });
        ASSERT_NE(login, logins.end()) << "a login the guide's logins table lacks";
        const QString suffix = QStringLiteral("_keys_") + name.toLower();
        qputenv("KEL_LOGON_CHIEF", "CHIEF1/Zvezda-7");
        const Run run = runProgram(installRegister(suffix), *login, QStringLiteral("keys"));
        EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
        EXPECT_TRUE(linesStarting(run.out, QStringLiteral("walk: ")).isEmpty()) << run.out.toStdString();
        // The walk's own questions only: nothing refused on the way.
        for (const QString& message : linesStarting(run.out, QStringLiteral("message: ")))
            EXPECT_TRUE(message.endsWith(u'?')) << message.toStdString() << "\n" << run.out.toStdString();
        QSet<QString> enabled;
        for (const QString& line : run.out.split(u'\n'))
            if (line.startsWith(QLatin1String("keys ")))
                for (const QString& k : line.section(QStringLiteral(": "), 1).split(u'|', Qt::SkipEmptyParts))
                    enabled.insert(k);
        ASSERT_EQ(run.out.count(QStringLiteral("keys ")), 5) << run.out.toStdString();
        for (const GuideKey& k : keys)
            if (k.login == name) {
                EXPECT_TRUE(enabled.contains(k.key)) << k.key.toStdString() << " of " << k.row.toStdString() << "\n"
                                                     << run.out.toStdString();
            }
    }
}

// The demo's register 101 with its pharmacy database out of reach: Yes to working offline, the
// senior cashier logs on on the register's own file with his password, and the start reaches the
// sale window: the file names the demo pharmacy as its own.
TEST_F(LogonDemoTest, TheDemoRegisterStartsOfflineOnItsOwnFile)
{
    const QString suffix = QStringLiteral("_demo_offline");
    const QString exe = installOfflineRegister(suffix);
    const Run run = runOffline(exe, {QStringLiteral("CHIEF1"), QStringLiteral("Zvezda-7")}, QStringLiteral("close"));

    const QStringList messages = linesStarting(run.out, QStringLiteral("message: "));
    ASSERT_FALSE(messages.isEmpty()) << run.out.toStdString();
    EXPECT_EQ(messages.first(), QStringLiteral("Серверная БД в данный момент недоступна. Запустить программу в автономном режиме?"));
    // Then at most the question whether the computer's time is right (the demo's last bill is old).
    for (const QString& message : messages.mid(1))
        EXPECT_TRUE(message.contains(QStringLiteral("Подтвердите текущее время компьютера"))) << message.toStdString();
    EXPECT_TRUE(run.out.split(u'\n').contains(QStringLiteral("start done"))) << run.out.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
    const QString programLog = logOf(suffix);
    EXPECT_TRUE(programLog.contains(QStringLiteral("Подключание к локальной БД "))) << qPrintable(programLog);
    EXPECT_TRUE(programLog.contains(QStringLiteral("Сотрудник CHIEF1 OK"))) << qPrintable(programLog);
    EXPECT_TRUE(programLog.contains(QStringLiteral("Код кассового узла POS_ID 101"))) << qPrintable(programLog);
}

// The demo as the README tries it offline, no login on the command line: the logon window names
// the pharmacy's database first, and the login the README names is typed there; then the offline
// question, the window again naming the register's own file, the same login; then the question
// whether the computer's time is right, at the start and again at the shift's opening, as the
// README says. The login sells through the cashier's keys (a shift opened, cash put in, two
// lines, one removed with the senior cashier's confirmation, the bill paid in cash and
// registered, the shift closed); the bill is in the register's own file, waiting for the server.
TEST_F(LogonDemoTest, TheLoginTheReadmeNamesSellsOfflineOnTheDemoRegistersFile)
{
    const Login login = readmeOfflineLogin();
    ASSERT_FALSE(login.name.isEmpty()) << "the README's offline login";
    // The README names both questions the cashier meets.
    for (const QString& asked : {QStringLiteral("\"Серверная БД в данный момент недоступна. Запустить программу в автономном режиме?\""),
                                 QStringLiteral("\"Дата/время последнего чека … отличается от текущего времени компьютера более чем на "
                                                "сутки. Подтвердите текущее время компьютера …\"")})
        EXPECT_TRUE(readmeOffline().contains(asked)) << asked.toStdString() << "\n" << readmeOffline().toStdString();
    const QString suffix = QStringLiteral("_demo_offline_sale");
    const QString exe = installOfflineRegister(suffix);
    const QString folder = QFileInfo(exe).absolutePath();
    const QString file = folder + QStringLiteral("/DB/KelPos.fdb");
    const int soldBefore = unsentSales(file);
    qputenv("KEL_LOGON_CHIEF", "CHIEF1/Zvezda-7");
    qputenv("KEL_LOGON_OFFLINE", "1");
    qputenv("KEL_LOGON_TYPE", (login.name + u'/' + login.password).toUtf8());
    const Run run = RunLogonDriver(exe, {QStringLiteral("keys")});
    qunsetenv("KEL_LOGON_TYPE");
    qunsetenv("KEL_LOGON_OFFLINE");

    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
    EXPECT_TRUE(run.out.split(u'\n').contains(QStringLiteral("start done"))) << run.out.toStdString();
    EXPECT_TRUE(linesStarting(run.out, QStringLiteral("walk: ")).isEmpty()) << run.out.toStdString();
    // What the cashier meets in order, the walk's own questions (a line's removal, the payment's)
    // aside: they come after the sale window's first key.
    QStringList met;
    for (const QString& line : run.out.split(u'\n')) {
        if (line.startsWith(QLatin1String("keys ")))
            break;
        if (line.startsWith(QLatin1String("logon: ")) || line.startsWith(QLatin1String("message: ")))
            met << line;
    }
    const QString timeAsked = QStringLiteral("message: Дата/время последнего чека ");
    const QString timeText = QStringLiteral(" отличается от текущего времени компьютера более чем на сутки. | Подтвердите текущее время "
                                            "компьютера ");
    ASSERT_EQ(met.size(), 4) << run.out.toStdString();
    EXPECT_EQ(met[0], QStringLiteral("logon: ") + folder + QStringLiteral("/pharmacy-demo.fdb"));
    EXPECT_EQ(met[1], QStringLiteral("message: Серверная БД в данный момент недоступна. Запустить программу в автономном режиме?"));
    EXPECT_EQ(met[2], QStringLiteral("logon: ") + file);
    EXPECT_TRUE(met[3].startsWith(timeAsked) && met[3].contains(timeText)) << met[3].toStdString();
    // Asked once more at the shift's opening (Ctrl+Home), and by nothing else.
    const QStringList messages = linesStarting(run.out, QStringLiteral("message: "));
    EXPECT_EQ(messages.filter(QStringLiteral("Подтвердите текущее время компьютера")).size(), 2) << run.out.toStdString();
    for (const QString& message : messages.mid(1))
        EXPECT_TRUE(message.endsWith(u'?') || (QStringLiteral("message: ") + message).startsWith(timeAsked))
            << message.toStdString() << "\n" << run.out.toStdString();
    const QString programLog = logOf(suffix);
    EXPECT_TRUE(programLog.contains(QStringLiteral("Подключание к локальной БД "))) << qPrintable(programLog);
    EXPECT_TRUE(programLog.contains(QStringLiteral("Сотрудник %1 OK").arg(login.name))) << qPrintable(programLog);
    EXPECT_EQ(unsentSales(file), soldBefore + 1);
}

// Offline a right the register's own file refuses is told in the administration page's form:
// the file named, and what the administrator does.
TEST_F(LogonDemoTest, ARightTheRegistersFileRefusesOfflineNamesTheFileAndTheRemedy)
{
    const QString suffix = QStringLiteral("_demo_offline_refused");
    const QString exe = installOfflineRegister(suffix);
    const QString file = QFileInfo(exe).absolutePath() + QStringLiteral("/DB/KelPos.fdb");
    execute(file, QStringLiteral("revoke execute on procedure PR_NODE_FIRM_ID from ADMROLE;"));
    // The register's bills the server lacks (as the upload would send them), read by isql.
    const int unsent = count(file, QStringLiteral("select count(*) as N from DOCS d, BILLS b, KM_SMEN s, ORGANIZATION o "
                                                  "where d.SENTDATE is null and b.DOC_ID = d.DOC_ID and s.SMEN_ID = b.SMEN_ID "
                                                  "and s.POS_ID = o.NODE_ID;"));
    ASSERT_GE(unsent, 0);
    const Run run = runOffline(exe, {QStringLiteral("CHIEF1"), QStringLiteral("Zvezda-7")}, QStringLiteral("close"));

    const QStringList messages = linesStarting(run.out, QStringLiteral("message: "));
    ASSERT_EQ(messages.size(), 2) << run.out.toStdString();
    // Replacing the file is offered only when it holds none of them.
    EXPECT_TRUE(messages[1].startsWith(
        QStringLiteral("Сотруднику CHIEF1 не дано право на выполнение процедуры PR_NODE_FIRM_ID в кассовой БД %1. | "
                       "Администратору: дать роли ADMROLE недостающее право в кассовой БД от имени SYSDBA")
            .arg(file)
        + (unsent > 0 ? QStringLiteral(". Не заменять кассовую БД: чеков, не переданных на сервер, в ней %1, при замене они "
                                       "будут потеряны.").arg(unsent)
                      : QStringLiteral(", или заменить кассовую БД пустой, сделанной командой scripts/register-db из БД аптеки "
                                       "(роль ADMROLE в ней имеет все права): чеков, не переданных на сервер, в ней нет."))))
        << messages[1].toStdString();
    EXPECT_TRUE(linesStarting(run.out, QStringLiteral("details: "))
                    .value(0)
                    .contains(QStringLiteral("no permission for EXECUTE access to PROCEDURE PR_NODE_FIRM_ID")))
        << run.out.toStdString();
    EXPECT_FALSE(run.out.split(u'\n').contains(QStringLiteral("start done"))) << run.out.toStdString();
    EXPECT_NE(run.exitCode, 0) << run.out.toStdString();
}

// The guide's sale window names both card questions F9 may ask before "Оплата", in the words the
// register shows (sums as it formats them), and says what each answer does.
TEST(CashierGuide, NamesTheCardQuestionsF9MayAskBeforeThePayment)
{
    QFile f(QStringLiteral(KEL_SOURCE_DIR "/docs/cashier-guide.md"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    const qsizetype from = text.indexOf(QStringLiteral("## The sale window"));
    ASSERT_GE(from, 0);
    const QString section = text.mid(from, text.indexOf(QStringLiteral("\n## "), from + 1) - from).simplified();
    static const QRegularExpression newCard(QStringLiteral(
        "\"Покупатель может получить дисконтную карту если увеличит сумму чека до \\d+,\\d\\d \\(\\+\\d+,\\d\\d\\)\\. +Увеличить "
        "сумму\\?\""));
    EXPECT_TRUE(newCard.match(section).hasMatch()) << section.toStdString();
    EXPECT_TRUE(section.contains(QStringLiteral("\"Покупатель близок к следующему порогу скидки …\""))) << section.toStdString();
    EXPECT_TRUE(section.contains(QStringLiteral("before \"Оплата\""))) << section.toStdString();
}

TEST_F(LogonDemoTest, ARightRefusedAtStartIsOneRussianMessageNamingItAndTheProgramEnds)
{
    const QString suffix = QStringLiteral("_demo_refused");
    const QString exe = installRegister(suffix);
    execute(QFileInfo(exe).absolutePath() + QStringLiteral("/pharmacy-demo.fdb"),
            QStringLiteral("revoke execute on procedure PR_NODE_FIRM_ID from ADMROLE;"));
    const Run run = runProgram(exe, {QStringLiteral("CHIEF1"), QStringLiteral("Zvezda-7")});

    const QStringList messages = linesStarting(run.out, QStringLiteral("message: "));
    ASSERT_EQ(messages.size(), 1) << run.out.toStdString();
    EXPECT_TRUE(messages.first().startsWith(
        QStringLiteral("Сотруднику CHIEF1 не дано право на выполнение процедуры PR_NODE_FIRM_ID в базе данных.")))
        << messages.first().toStdString();
    const QStringList details = linesStarting(run.out, QStringLiteral("details: "));
    ASSERT_EQ(details.size(), 1) << run.out.toStdString();
    EXPECT_TRUE(details.first().contains(QStringLiteral("no permission for EXECUTE access to PROCEDURE PR_NODE_FIRM_ID")))
        << details.first().toStdString();
    EXPECT_FALSE(run.out.split(u'\n').contains(QStringLiteral("start done"))) << run.out.toStdString();
    EXPECT_NE(run.exitCode, 0) << run.out.toStdString();
}

} // namespace
