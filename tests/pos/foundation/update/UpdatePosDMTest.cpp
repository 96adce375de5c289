#include "UpdateFixture.h"

#include "foundation/logon/StartProgress.h"
#include "foundation/update/UpdatePosDM.h"

#include <sys/stat.h>

namespace kel::pos::test {
namespace {

struct ProgressRecord : IStartProgress {
    void ProgressStart(int maxCount, const QString& caption) override
    {
        starts << QStringLiteral("%1:%2").arg(maxCount).arg(caption);
    }
    void ProgressStep() override { ++steps; }
    QStringList starts;
    int steps = 0;
};

// Keeps the bytes of the local file at the moment the connection is opened again.
class WatchedUpdatePos : public TdmUpdatePos {
public:
    QByteArray atReopen;
    bool reopened = false;

protected:
    void ReopenLocal() override
    {
        QFile f(glLocalDB);
        if (f.open(QIODevice::ReadOnly))
            atReopen = f.readAll();
        reopened = true;
        TdmUpdatePos::ReopenLocal();
    }
};

const QString k1701 = QStringLiteral(
    "-- a table with a Cyrillic value\n"
    "create table T1701 (ID integer not null primary key, NAME varchar(20));\n"
    "insert into T1701 (ID, NAME) values (1, 'один');\n"
    "update ORGANIZATION set SYSVERNO = 1701;\n"
    "commit;\n");
const QString k1702 = QStringLiteral(
    "CONNECT 'server:/data/pharmacy.fdb' user 'SYSDBA' password 'masterkey';\r\n"
    "alter table T1701 add N2 integer;\r\n"
    "update ORGANIZATION set SYSVERNO = 1702;\r\n"
    "quit;\r\n");
const QString k1703 = QStringLiteral(
    "set term ^ ;\n"
    "create procedure P1703 returns (R integer) as begin R = 3; suspend; end^\n"
    "set term ; ^\n"
    "update T1701 set N2 = 2 where ID = 1;\n"
    "update ORGANIZATION set SYSVERNO = 1703;\n");

class UpdatePosDMTest : public UpdateFixture {
protected:
    void SetUp() override
    {
        UpdateFixture::SetUp();
        setSysVerNo(1703);
        local->OpenDB();
        SetStartProgress(&progress);
    }
    void TearDown() override
    {
        SetStartProgress(nullptr);
        UpdateFixture::TearDown();
    }
    void storeScript(int num, const QString& text)
    {
        auto att = kel::fb::Attachment::attach(kel::fb::ConnectParams{server->path(), QStringLiteral("SYSDBA")});
        kel::fb::Transaction tr(att);
        tr.execute(QStringLiteral("insert into UPD_SCRIPT (NUM, SCRIPT_TEXT) values (?, ?)"), {num, text.toUtf8()});
        tr.commit();
    }
    static qulonglong inode(const QString& file)
    {
        struct stat st {};
        return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? qulonglong(st.st_ino) : 0;
    }
    QStringList copies() const
    {
        return QDir(programDir + QStringLiteral("/DB")).entryList({QStringLiteral("*.fdb_*")}, QDir::Files);
    }
    QString localSysVerNo()
    {
        local->dbLocal->Close();
        return IsqlValue(Isql(glLocalDB, QStringLiteral("select SYSVERNO from ORGANIZATION;")), QStringLiteral("SYSVERNO"));
    }
    ProgressRecord progress;
};

TEST_F(UpdatePosDMTest, ThreeScriptsBringTheLocalFileToTheServersVersion)
{
    storeScript(1701, k1701);
    storeScript(1702, k1702);
    storeScript(1703, k1703);
    storeScript(1704, QStringLiteral("this is not run;"));
    WatchedUpdatePos up;
    up.TryUpdate(programDir);

    EXPECT_TRUE(local->dbLocal->Connected());
    EXPECT_EQ(local->dbLocal->Username(), QStringLiteral("SYSDBA"));
    EXPECT_EQ(local->dbLocal->Database(), glLocalDB);
    EXPECT_EQ(progress.starts, QStringList{QStringLiteral("3:Обновление кассовой БД ...\r\nНе выключайте компьютер!")});
    EXPECT_EQ(progress.steps, 3);
    EXPECT_TRUE(copies().isEmpty()) << copies().join(u' ').toStdString();
    EXPECT_EQ(QFile::permissions(glLocalDB), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    EXPECT_TRUE(log().contains(QStringLiteral("Обновление кассовой БД с версии 1700 до 1703 ...")));
    EXPECT_TRUE(log().contains(QStringLiteral("Обновление кассовой БД завершено")));

    local->dbLocal->Close();
    const QString out = Isql(glLocalDB, QStringLiteral("select SYSVERNO from ORGANIZATION;\n"
                                                       "select NAME, N2 from T1701;\n"
                                                       "select R from P1703;"));
    EXPECT_EQ(IsqlValue(out, QStringLiteral("SYSVERNO")), QStringLiteral("1703")) << out.toStdString();
    EXPECT_EQ(IsqlValue(out, QStringLiteral("NAME")), QStringLiteral("один"));
    EXPECT_EQ(IsqlValue(out, QStringLiteral("N2")), QStringLiteral("2"));
    EXPECT_EQ(IsqlValue(out, QStringLiteral("R")), QStringLiteral("3"));
}

TEST_F(UpdatePosDMTest, AMissingScriptIsReportedBeforeAnyFileChanges)
{
    storeScript(1701, k1701);
    storeScript(1703, k1703);
    const qulonglong before = inode(glLocalDB);
    WatchedUpdatePos up;
    try {
        up.TryUpdate(programDir);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Номерной скрипт 1702 не найден"));
    }
    EXPECT_FALSE(up.reopened);
    EXPECT_TRUE(local->dbLocal->Connected());
    EXPECT_EQ(inode(glLocalDB), before);
    EXPECT_TRUE(copies().isEmpty());
    EXPECT_EQ(progress.steps, 0);
    EXPECT_EQ(localSysVerNo(), QStringLiteral("1700"));
}

TEST_F(UpdatePosDMTest, AFailingScriptBringsBackTheFileAsFound)
{
    storeScript(1701, k1701);
    storeScript(1702, QStringLiteral("alter table T1701 add N2 integer;\nalter table NOPE add X integer;\n"));
    storeScript(1703, k1703);
    // As TryUpdate hands over: the local connection is closed first, so the file is as found.
    local->dbLocal->Close();
    QFile f(glLocalDB);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray asFound = f.readAll();
    f.close();

    WatchedUpdatePos up;
    try {
        up.ApplyScripts(1700, 1703);
        FAIL() << "no error";
    } catch (const EFbError& e) {
        const QString display = GetDisplayMessage(e);
        EXPECT_TRUE(display.startsWith(QStringLiteral("Ошибка обновления кассовой БД. Скрипт 1702.\r\n"))) << display.toStdString();
        EXPECT_TRUE(GetOriginalMessage(e).endsWith(QStringLiteral("\r\nSQL: alter table NOPE add X integer")))
            << GetOriginalMessage(e).toStdString();
    }
    ASSERT_TRUE(up.reopened);
    EXPECT_TRUE(up.atReopen == asFound) << "the file differs from the one found";
    EXPECT_TRUE(copies().isEmpty()) << copies().join(u' ').toStdString();
    EXPECT_TRUE(local->dbLocal->Connected());
    EXPECT_EQ(local->dbLocal->Database(), glLocalDB);
    EXPECT_EQ(progress.steps, 1);
    EXPECT_EQ(localSysVerNo(), QStringLiteral("1700"));
}

TEST_F(UpdatePosDMTest, ABackupThatCannotBeMadeChangesNothing)
{
    storeScript(1701, k1701);
    storeScript(1702, k1702);
    storeScript(1703, k1703);
    // A folder where the backup copy goes: the copy fails.
    QDir().mkpath(programDir + QStringLiteral("/DB/KelPos.fdb_old"));
    const qulonglong before = inode(glLocalDB);
    WatchedUpdatePos up;
    try {
        up.TryUpdate(programDir);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Ошибка копирования файла ") + glLocalDB)) << e.message().toStdString();
    }
    EXPECT_TRUE(up.reopened);
    EXPECT_TRUE(local->dbLocal->Connected());
    EXPECT_EQ(local->dbLocal->Database(), glLocalDB);
    EXPECT_EQ(inode(glLocalDB), before);
    EXPECT_FALSE(QFile::exists(programDir + QStringLiteral("/DB/KelPos.fdb_new")));
    EXPECT_EQ(localSysVerNo(), QStringLiteral("1700"));
}

TEST_F(UpdatePosDMTest, AServerOlderThanTheLocalFileIsRefused)
{
    setSysVerNo(1699);
    WatchedUpdatePos up;
    try {
        up.TryUpdate(programDir);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Версия серверной базы 1699 меньше версии кассовой базы 1700."));
    }
    EXPECT_FALSE(up.reopened);
    EXPECT_TRUE(copies().isEmpty());
}

TEST_F(UpdatePosDMTest, EqualVersionsReplaceOnlyTheLibraryOfTheUdfFolder)
{
    setSysVerNo(1700);
    const QString udf = programDir + QStringLiteral("/udf");
    QDir().mkpath(udf);
    writeFile(programDir + QStringLiteral("/KelDB.ini"), QStringLiteral("[Update]\nPublicKey=%1\n").arg(publicKey).toLatin1(),
              QFile::ReadOwner | QFile::WriteOwner);
    writeFile(udf + QStringLiteral("/KelUdf7.so"), FakeBinary(QStringLiteral("7.0.0.1")), QFile::ReadOwner | QFile::WriteOwner);
    const QByteArray newer = FakeBinary(QStringLiteral("7.0.0.2"), "newer");
    storeSigned(QStringLiteral("KelUdf7.so"), newer, QStringLiteral("7.0.0.2"));
    WatchedUpdatePos up;
    up.TryUpdate(programDir);
    EXPECT_EQ(readFile(udf + QStringLiteral("/KelUdf7.so")), newer);
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u'\n').toStdString();
    EXPECT_FALSE(up.reopened);
    EXPECT_TRUE(progress.starts.isEmpty());
}

TEST_F(UpdatePosDMTest, OfflineWorkTouchesNeitherLibraryNorSchema)
{
    storeScript(1701, k1701);
    storeScript(1702, k1702);
    storeScript(1703, k1703);
    const QString udf = programDir + QStringLiteral("/udf");
    QDir().mkpath(udf);
    const QByteArray lib = FakeBinary(QStringLiteral("7.0.0.1"));
    writeFile(udf + QStringLiteral("/KelUdf7.so"), lib, QFile::ReadOwner | QFile::WriteOwner);
    storeSigned(QStringLiteral("KelUdf7.so"), FakeBinary(QStringLiteral("7.0.0.2")), QStringLiteral("7.0.0.2"));
    local->dbLocal->Close();
    con->Connect->Close();
    con->Connect->SetDatabase(glLocalDB);
    con->Connect->Open();
    ASSERT_TRUE(con->IsLocal());
    const qulonglong before = inode(glLocalDB);

    WatchedUpdatePos up;
    up.TryUpdate(programDir);
    EXPECT_EQ(readFile(udf + QStringLiteral("/KelUdf7.so")), lib);
    EXPECT_FALSE(local->dbLocal->Connected());
    EXPECT_EQ(inode(glLocalDB), before);
    EXPECT_TRUE(progress.starts.isEmpty());
    con->Connect->Close();
    EXPECT_EQ(localSysVerNo(), QStringLiteral("1700"));
}

TEST(UpdatePosBadCmds, ConnectAndQuitLinesBecomeComments)
{
    struct Case {
        QString in, out;
    };
    const Case cases[] = {
        {"CONNECT 'a.fdb' user 'SYSDBA';\nselect 1 from rdb$database;",
         "/* CONNECT 'a.fdb' user 'SYSDBA'; */\nselect 1 from rdb$database;"},
        {"connect 'a.fdb';\r\nQUIT;\r\n", "/* connect 'a.fdb'; */\r\n/* QUIT; */\r\n"},
        {"reconnect;\nconnection_test;\n  connect 'x';", "reconnect;\nconnection_test;\n  connect 'x';"},
        {"connectx;\nquit ;", "connectx;\nquit ;"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TdmUpdatePos::BadCmds(c.in), c.out) << c.in.toStdString();
}

} // namespace
} // namespace kel::pos::test
