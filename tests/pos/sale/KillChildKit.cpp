/*
 * Runs the test program again as a child process that can be killed in the middle of a sale, and
 * lets the parent examine what was left behind. The child needs its folder set first, since its
 * settings, logs, register journal and record of shown messages go there. It then sets up the
 * scripted register, the message hooks and the data modules. The parent prepares a database,
 * starts the child, waits for it to end, and reads the tables through isql. Those outputs are
 * cached, so the cache is dropped whenever a child runs or statements are executed through this
 * kit.
 */
#include "KillChildKit.h"
#include "RegBillFixture.h"
#include "TestDatabase.h"
#include "TestEnv.h"

#include "../foundation/db/EmbeddedConnect.h"
#include "bank/BankCall.h"
#include "bank/BankDM.h"
#include "discount/DiscountErrors.h"
#include "discount/ExtDiscountManager.h"
#include "display/DisplayDM.h"
#include "foundation/AppGlobals.h"
#include "foundation/KelExcept.h"
#include "foundation/Logger.h"
#include "foundation/db/Connect.h"
#include "foundation/dict/DepsDM.h"
#include "foundation/dict/MedDM.h"
#include "foundation/dict/MixPosDM.h"
#include "foundation/dict/PartnersDM.h"
#include "foundation/dict/SaleDM.h"
#include "foundation/forms/FrmStorage.h"
#include "foundation/forms/MixFuncWin.h"
#include "foundation/local/LocalDM.h"
#include "foundation/local/ServerDM.h"
#include "foundation/local/SyncDM.h"
#include "foundation/logon/ParamDM.h"
#include "foundation/logon/UserDM.h"
#include "foundation/update/UpdatePosDM.h"
#include "sale/PosDM.h"
#include "salewin/SaleModuleDialogs.h"
#include "receipt/PosSaleHooks.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <fcntl.h>
#include <unistd.h>

namespace kel::pos::test {

// Returned by reference so that the child can set it at start. The helpers below build their paths
// from it at each use, so it must be set before the first of them is called.
QString& ChildFolder()
{
    static QString folder;
    return folder;
}

void AppendChildLine(const QString& file, const QString& line)
{
    // The file is opened and closed for each line, so the text has left the process before a kill
    // can strike. Data still in a QFile buffer would be lost.
    QFile f(ChildFolder() + u'/' + file);
    if (f.open(QIODevice::WriteOnly | QIODevice::Append))
        f.write((line + u'\n').toUtf8());
}

QString ChildExceptionText(std::exception_ptr e)
{
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return GetDisplayMessage(x);
    } catch (...) {
        return QStringLiteral("?");
    }
}

// SIGKILL can't be caught, so no destructor, buffer flush or rollback runs, much as in a sudden
// loss of the program.
void DieNow()
{
    ::kill(::getpid(), SIGKILL);
    // Keeps the function from returning to the sale code if the signal takes effect a moment
    // later.
    for (;;)
        ::pause();
}

void StartChildLog()
{
    glAppKey = QStringLiteral("KelPosTest");
    SetStorageRegFile(ChildFolder() + QStringLiteral("/settings.reg"));
    TLogger::Reset();
    TLogger::SetProgramName(QStringLiteral("KelPos"));
    TLogger::SetConfig({}, ChildFolder() + QStringLiteral("/logs"));
    TLogger::Init(3, false);
}

void ScriptRegisterFromJournal(const QString& server, int posId, const QString& kkmNum, const TFiscInfo& fisc)
{
    TKkmScript& s = KkmScript();
    s.Reset();
    s.KkmNum = kkmNum;
    s.Fisc = fisc;
    int printed = 0;
    QFile journal(ChildFolder() + QStringLiteral("/kkm.log"));
    if (journal.open(QIODevice::ReadOnly))
        for (const QByteArray& line : journal.readAll().split('\n'))
            if (line.startsWith("RegBill "))
                ++printed;
    // The scripted register lives only in memory, so a restarted child rebuilds its bill counter
    // from the journal. Three RegBill lines give 103.
    s.NextBillNo = 100 + printed;
    auto att = kel::fb::Attachment::attach(kel::fb::ConnectParams{server, QStringLiteral("SYSDBA")});
    kel::fb::Transaction tr(att);
    for (const auto& r : tr.query(QStringLiteral("select first 1 SMENNO, iif(CLOSEDATE is null and STARTDATE is not null, 1, 0) "
                                                 "from KM_SMEN where POS_ID=? order by SMEN_ID desc"), {posId})) {
        s.SmenOpen = r[1].asInt() == 1;
        // The count covers closed shifts only. If the latest shift is number 5, it is 4 while that
        // shift is open and 5 once it is closed. With no shift at all the values from Reset stay.
        s.TotalSmenCount = s.SmenOpen ? r[0].asInt() - 1 : r[0].asInt();
    }
    tr.commit();
    att.detach();
    // Opened for appending, since the earlier lines are the register's memory for the next start.
    // O_CLOEXEC keeps the descriptor from programs this process starts.
    s.LogFd = ::open(QFile::encodeName(ChildFolder() + QStringLiteral("/kkm.log")).constData(),
                     O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

void InstallShownPresenters(const QString& dieInBox)
{
    SetMessageBoxHook([dieInBox](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons buttons,
                                 QMessageBox::StandardButton) {
        AppendChildLine(QStringLiteral("shown.log"), QStringLiteral("box: ") + QString(text).replace(u'\n', u' '));
        // The text is logged before the process dies, so the parent can see which box was reached.
        // The empty check is needed because startsWith holds for an empty string, which would kill
        // the child at the first box.
        if (!dieInBox.isEmpty() && text.startsWith(dieInBox))
            DieNow();
        // Nobody is there to answer, so a question gets Yes and a plain message gets Ok.
        return (buttons & QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
    });
    SetSaleErrorPresenter([](std::exception_ptr e) {
        AppendChildLine(QStringLiteral("shown.log"), QStringLiteral("error: ") + ChildExceptionText(e));
    });
    SetDiscountErrorPresenter([](const std::exception& e) {
        AppendChildLine(QStringLiteral("shown.log"), QStringLiteral("loyalty error: ") + GetDisplayMessage(e));
    });
    TfrmBankCall::SetErrorDisplay([](std::exception_ptr e) {
        AppendChildLine(QStringLiteral("shown.log"), QStringLiteral("bank error: ") + ChildExceptionText(e));
    });
}

void MakeRegisterModules(QObject* owner, const QString& server, const QString& local)
{
    RegisterSaleModuleDialogs();
    // Set before the connection and the modules are made, so that they find the local database
    // path from the start.
    glLocalDB = local;
    OpenEmbeddedConnect(owner, server);
    new TglParams(owner);
    glUserID = 21;
    new TdmUsers(owner);
    new TdmDeps(owner);
    new TdmSale(owner);
    new TdmPartners(owner);
    new TdmMed(owner);
    new TdmMixPos(owner);
    new TdmPos(owner);
    new TdmBank(owner);
    new TDisplay(owner);
    new TdmLocal(owner);
    new TdmSync(owner);
    new TdmServer(owner);
    new TdmUpdatePos(owner);
    new TdmExtDiscount(owner);
}

// The first call prepares a database with forced writes off and keeps a copy as the template, and
// later calls start from that copy. Pages already handed to the operating system outlive a killed
// process, so the kill tests can do without waiting for the disk.
std::unique_ptr<kel::test::TestDatabase> KillTestDatabase()
{
    static QString made;   // the template's path; "-" when gfix could not make it
    auto db = kel::test::TestDatabase::create();
    if (made.isEmpty()) {
        QProcess gfix;
        gfix.setProcessChannelMode(QProcess::ForwardedChannels);
        gfix.start(QStringLiteral("/usr/bin/gfix"), {QStringLiteral("-write"), QStringLiteral("async"), QStringLiteral("-user"),
                                                     QStringLiteral("SYSDBA"), db->path()});
        const QString path = kel::test::TestEnv::tempDir() + QStringLiteral("/kill-template.fdb");
        if (gfix.waitForFinished(60000) && gfix.exitStatus() == QProcess::NormalExit && gfix.exitCode() == 0
            && QFile::copy(db->path(), path)) {
            made = path;
        } else {
            std::fprintf(stderr, "gfix could not turn forced writes off: the kill tests write through to the disk\n");
            // The dash stops further attempts. Later calls then return the database just as it was
            // created.
            made = QStringLiteral("-");
        }
        return db;
    }
    // QFile::copy doesn't overwrite an existing file, so the new database has to be removed before
    // the template takes its place.
    if (made != u"-" && (!QFile::remove(db->path()) || !QFile::copy(made, db->path())))
        throw std::runtime_error("cannot copy the kill tests' template database");
    QFile::setPermissions(db->path(), QFile::ReadOwner | QFile::WriteOwner);
    return db;
}

void ExecuteAll(const QString& database, const std::vector<TSetupSql>& statements)
{
    // Outputs read earlier may no longer match the tables once these statements have run.
    ForgetReads();
    auto att = kel::fb::Attachment::attach(kel::fb::ConnectParams{database, QStringLiteral("SYSDBA")});
    kel::fb::Transaction tr(att);
    // The statements share one transaction. If one throws, the commit is not reached and none of
    // them takes effect.
    for (const TSetupSql& s : statements)
        tr.execute(s.Text, s.Params);
    tr.commit();
    att.detach();
}

QString Isql(const QString& database, const QString& statements)
{
    QProcess isql;
    isql.start(QStringLiteral("/usr/bin/isql-fb"), {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("UTF8"),
                                                    QStringLiteral("-user"), QStringLiteral("SYSDBA"), database});
    if (!isql.waitForStarted(10000))
        return QStringLiteral("<isql-fb did not start>");
    // List mode prints each column as its name and value on a line of its own, which is the form
    // IsqlValue looks for.
    isql.write((QStringLiteral("set list on;\n") + statements + QStringLiteral("\nquit;\n")).toUtf8());
    isql.closeWriteChannel();
    isql.waitForFinished(30000);
    return QString::fromUtf8(isql.readAllStandardOutput()) + QString::fromUtf8(isql.readAllStandardError());
}

namespace {

// The statements read so far, and their outputs for the database's current state.
struct TIsqlReads {
    QString Database;
    // Kept in order of first use, as a statement's position is also the number in its mark line.
    QStringList Known;
    QHash<QString, QString> Out;
};

TIsqlReads& Reads()
{
    static TIsqlReads reads;
    return reads;
}

} // namespace

// Only the outputs go, while the known statements stay. The next read can then fetch them together
// in one isql run instead of starting a process for each.
void ForgetReads() { Reads().Out.clear(); }

QString IsqlRead(const QString& database, const QString& statements)
{
    TIsqlReads& r = Reads();
    if (r.Database != database) {
        r.Database = database;
        r.Out.clear();
    }
    if (!r.Known.contains(statements))
        r.Known << statements;
    // A miss runs all the known statements, not just the one asked for, and so fills the cache for
    // those that follow.
    if (!r.Out.contains(statements)) {
        // Each statement's output follows a mark line of its own number.
        QString script;
        for (qsizetype i = 0; i < r.Known.size(); ++i)
            script += QStringLiteral("select %1 as KEL_READ_MARK from RDB$DATABASE;\n").arg(i) + r.Known[i] + u'\n';
        const QString out = Isql(database, script);
        static const QRegularExpression mark(QStringLiteral("^KEL_READ_MARK\\s+(\\d+)\\s*$"),
                                             QRegularExpression::MultilineOption);
        r.Out.clear();
        qsizetype index = -1, from = 0;
        for (auto it = mark.globalMatch(out); it.hasNext();) {
            const auto m = it.next();
            // A mark ends the output of the statement before it, so the text between two marks is
            // stored under the earlier number. At the first mark there is nothing to store yet.
            if (index >= 0 && index < r.Known.size())
                r.Out.insert(r.Known[index], out.mid(from, m.capturedStart() - from));
            index = m.captured(1).toLongLong();
            from = m.capturedEnd();
        }
        // No mark follows the last statement, so its output runs to the end of the text.
        if (index >= 0 && index < r.Known.size())
            r.Out.insert(r.Known[index], out.mid(from));
        // Isql-fb that did not run, or stopped before the statement: its whole output, read again
        // next time.
        if (!r.Out.contains(statements)) {
            r.Out.clear();
            return out;
        }
    }
    return r.Out.value(statements);
}

QString IsqlValue(const QString& output, const QString& column)
{
    // Multiline matching ties the column name to the start of a line, and the first such line
    // wins. A line such as "SMENNO 5" gives "5", while a column that isn't found gives an empty
    // string.
    const QRegularExpression re(QStringLiteral("^%1\\s+(\\S.*)$").arg(column), QRegularExpression::MultilineOption);
    const auto m = re.match(output);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

QStringList Lines(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

QString RunKillChild(const QStringList& args, QProcess** running, const QProcessEnvironment& env)
{
    ForgetReads();
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setProcessEnvironment(env);
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&p, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    // The loop is the timer's context object, so the timer does nothing if the loop is gone before
    // the two minutes are up.
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    p.start(QCoreApplication::applicationFilePath(), args);
    // Lets code that runs inside the event loop reach the process. The pointer is valid only until
    // the wait ends and is then set back to null.
    if (running)
        *running = &p;
    // If the start has already failed, its signal came before the loop was running, and entering
    // the loop now would wait for the full timeout.
    if (p.state() != QProcess::NotRunning)
        loop.exec();
    if (running)
        *running = nullptr;
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
        return QStringLiteral("timeout");
    }
    // Ending by a signal counts as a crash exit, so a child that went through DieNow is reported
    // as killed.
    if (p.exitStatus() == QProcess::CrashExit)
        return QStringLiteral("killed");
    return QStringLiteral("exit %1").arg(p.exitCode());
}

void TChildSaleWindow::AddCard(TCardInfo& card, bool)
{
    AppendChildLine(QStringLiteral("shown.log"), QStringLiteral("card ") + card.CardNum);
}

void TChildSaleWindow::DeleteCard(const QString& num)
{
    AppendChildLine(QStringLiteral("shown.log"), QStringLiteral("card off ") + num);
}

void TChildSaleWindow::InternalRefreshBill()
{
    // A refresh can be asked for before a bill is open, and then there is nothing to read again.
    if (!bill || !bill->qrBill->Active())
        return;
    bill->qrBill->CloseOpen();
    bill->qrItems->CloseOpen();
}

bool BillExists(const QString& server, qint64 docId)
{
    // A separate attachment sees only committed rows, so a document left in an unfinished
    // transaction counts as absent.
    auto att = kel::fb::Attachment::attach(kel::fb::ConnectParams{server, QStringLiteral("SYSDBA")});
    kel::fb::Transaction tr(att);
    bool found = false;
    for (const auto& r : tr.query(QStringLiteral("select 1 from DOCS where DOC_ID = ?"), {(long long)docId})) {
        (void)r;
        found = true;
    }
    tr.commit();
    att.detach();
    return found;
}

} // namespace kel::pos::test
