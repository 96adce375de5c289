/*
 * Gives each test its own pair of databases and the modules wired to them. SetUp builds the
 * databases from Areas(), points glLocalDB at the copied register file and then makes the modules
 * under one owner; TearDown destroys that owner before it restores the path and drops the server
 * database. Tests change data directly through exec and can read it back through a separate
 * isql-fb process.
 */
#pragma once
// A server database and a register folder with its local file (DB/KelPos.fdb, node 0, no
// documents), both made from testdb/, with the connection module on the server database as
// SYSDBA and the local and synchronisation modules made. The log goes to the test's data folder.
#include "foundation/KelExcept.h"
#include "foundation/Logger.h"
#include "foundation/MixFunc.h"
#include "foundation/db/Connect.h"
#include "foundation/local/LocalDM.h"
#include "foundation/local/SyncDM.h"

#include "TestDatabase.h"
#include "TestEnv.h"
#include "fb/Transaction.h"
#include "text/CodePage.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace kel::pos::test {

inline QStringList LocalAreas()
{
    return {QStringLiteral("00-organization"), QStringLiteral("12-pos-logon"), QStringLiteral("17-pos-local")};
}

// Runs statements through isql-fb (an independent reader) and returns its output (SET LIST ON).
inline QString Isql(const QString& database, const QString& statements)
{
    QProcess isql;
    isql.start(QStringLiteral("/usr/bin/isql-fb"), {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("UTF8"), QStringLiteral("-user"), QStringLiteral("SYSDBA"), database});
    // The text returned here matches no column, so IsqlValue gives an empty string and the
    // comparison in the test fails visibly.
    if (!isql.waitForStarted(10000))
        return QStringLiteral("<isql-fb did not start>");
    isql.write((QStringLiteral("set list on;\n") + statements + QStringLiteral("\nquit;\n")).toUtf8());
    // Closing the input lets isql-fb see the end of its script.
    isql.closeWriteChannel();
    isql.waitForFinished(30000);
    return QString::fromUtf8(isql.readAllStandardOutput()) + QString::fromUtf8(isql.readAllStandardError());
}

// The value isql-fb lists for a column ("NAME   value"); empty when absent.
inline QString IsqlValue(const QString& output, const QString& column)
{
    // Multiline mode lets the anchors match at each line, and the first match wins. The column
    // goes into the pattern unescaped, so pass a plain name: "N" finds 1 in the line "N   1".
    const QRegularExpression re(QStringLiteral("^%1\\s+(\\S.*)$").arg(column), QRegularExpression::MultilineOption);
    const auto m = re.match(output);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

class LocalFixture : public ::testing::Test {
protected:
    // The schema areas of both databases.
    virtual QStringList Areas() const { return LocalAreas(); }
    void SetUp() override
    {
        // Shared by the tests of one process, so each gets a fresh folder; QFile::copy below
        // refuses to overwrite an existing file.
        static std::atomic<int> counter{0};
        server = kel::test::TestDatabase::create(Areas());
        programDir = kel::test::TestEnv::tempDir() + QStringLiteral("/register-%1").arg(++counter);
        QDir().mkpath(programDir + QStringLiteral("/DB"));
        savedLocalDB = glLocalDB;
        glLocalDB = LocalDbFileName(programDir);
        {
            // The source is needed only until the copy exists, hence the inner scope.
            auto made = kel::test::TestDatabase::create(Areas());
            ASSERT_TRUE(QFile::copy(made->path(), glLocalDB));
        }
        execLocal(QStringLiteral("update ORGANIZATION set NODE_ID = 0, ISKKM = 0, SETGEN_ID = null"));

        TLogger::Reset();
        TLogger::SetProgramName(QStringLiteral("KelPos"));
        TLogger::SetConfig({}, {});
        // Removing earlier logs before Init means that log() returns only what the current test
        // wrote.
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/KEL")).removeRecursively();
        TLogger::Init(3, false);

        // The three modules are children of this object: the raw pointers below own nothing and
        // dangle once it is reset.
        owner = std::make_unique<QObject>();
        con = new TdmConnect(owner.get());
        con->Connect->SetServer(QString());
        con->Connect->SetDatabase(server->path());
        con->Connect->SetUsername(QStringLiteral("SYSDBA"));
        local = new TdmLocal(owner.get());
        sync = new TdmSync(owner.get());
        SetCmdLineArgs({QStringLiteral("KelPos")});
    }
    void TearDown() override
    {
        // Goes first, so that the modules are destroyed while both databases and the local path
        // are still in place.
        owner.reset();
        TLogger::Reset();
        SetCmdLineArgs({});
        glLocalDB = savedLocalDB;
        server.reset();
    }

    static void exec(const QString& path, const QString& sql)
    {
        // Uses its own attachment and commits at once, so transactions the modules start later see
        // the change.
        auto att = kel::fb::Attachment::attach(kel::fb::ConnectParams{path, QStringLiteral("SYSDBA")});
        kel::fb::Transaction tr(att);
        tr.execute(sql);
        tr.commit();
    }
    void execServer(const QString& sql) { exec(server->path(), sql); }
    void execLocal(const QString& sql) { exec(glLocalDB, sql); }

    QString log() const
    {
        QFile f(TLogger::GetLogFile());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    std::unique_ptr<kel::test::TestDatabase> server;
    QString programDir;
    QString savedLocalDB;
    std::unique_ptr<QObject> owner;
    TdmConnect* con = nullptr;
    TdmLocal* local = nullptr;
    TdmSync* sync = nullptr;
};

} // namespace kel::pos::test
