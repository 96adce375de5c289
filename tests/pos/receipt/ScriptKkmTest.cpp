// The scriptable register the sale module's tests drive: its call log, its answers, the errors it
// raises at a chosen call, and a registration process it kills at a chosen call, after which the
// bill in the database is whole or untouched.
#include "Printers.h"
#include "BillTables.h"
#include "FakeSaleModule.h"
#include "RegistrationChild.h"
#include "SaleDbFixture.h"
#include "ScriptKkm.h"
#include "TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this variable; runChild copies the environment from
// it.
extern char** environ;

using namespace kel;
using namespace kel::pos;
using namespace kel::pos::test;

namespace {

// Gives a test a blank script, no register left over from earlier, and empty in-memory bill and
// position tables. The register and the script are global to the process, so both ends of a test
// clean them.
class ScriptKkmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KkmScript().Reset();
        if (KkmCreated())
            delete &Kkm();
    }
    void TearDown() override
    {
        // The register goes here, while pos and the tables still exist; the fixture's members are
        // destroyed only after TearDown. The script is reset last, so it is blank for whatever
        // runs next.
        if (KkmCreated())
            delete &Kkm();
        KkmScript().Reset();
    }
    TFakeSaleModule pos;
    std::unique_ptr<TMemTable> bill = NewBillTable();
    std::unique_ptr<TMemTable> items = NewItemsTable();
};

TEST_F(ScriptKkmTest, AnswersWhatTheTestSetAndLogsEveryCall)
{
    TKkmScript& s = KkmScript();
    // The report set has to be in place before CreateKKM, because the register copies it in its
    // constructor.
    s.Reports = TKkmReports{repX, repAvans};
    s.IncomeSum = M("1000.5");
    s.CacheSum = M("250");
    s.TotalSmenCount = 41;
    s.SmenOpen = true;
    s.NextBillNo = 15;
    s.NextSmenBillNo = {{btPutSum, 4}};
    s.OFDOk = false;
    s.OFDText = QStringLiteral("3 документа ждут отправки в ОФД");
    s.SmenSum = M("12345.67");
    s.Fisc = {QStringLiteral("00042"), QStringLiteral("3141592653"), QDateTime(QDate(2024, 3, 5), QTime(12, 0, 7))};

    TKkmBase& k = CreateKKM(ScriptKkmDriver);
    EXPECT_EQ(k.ReportSet(), (TKkmReports{repX, repAvans}));
    EXPECT_EQ(k.ModelName(), QStringLiteral("Сценарий"));
    EXPECT_EQ(k.KkmNum(), QStringLiteral("SCRIPT00001"));
    EXPECT_EQ(k.FNSerial(), QStringLiteral("9999078900001234"));
    EXPECT_EQ(k.LineWidth(), 32);
    EXPECT_EQ(k.GetIncomeSum(), M("1000.5"));
    EXPECT_EQ(k.GetCacheSum(), M("250"));
    EXPECT_EQ(k.TotalSmenCount(), 41);
    EXPECT_TRUE(k.IsSmenOpen());
    EXPECT_EQ(k.GetNextBillNo(btPutSum), 15);
    EXPECT_EQ(k.GetNextSmenBillNo(btPutSum), 4);
    // btGetSum has no entry in NextSmenBillNo, so the answer is the default 1.
    EXPECT_EQ(k.GetNextSmenBillNo(btGetSum), 1);
    QString text;
    EXPECT_FALSE(k.CheckOFDStatus(text));
    EXPECT_EQ(text, QStringLiteral("3 документа ждут отправки в ОФД"));

    // The document number is larger than 32 bits can hold (4294967295 at most), so a narrowed id
    // would show up in the RegBill log line.
    AppendBill(*bill, {.DocID = 6000000003LL, .ASum = M("123.15")});
    AppendItem(*items, {});
    AppendItem(*items, {});
    k.BeforeRegBill(btSale);
    TFiscInfo fisc;
    k.RegBill(TBill(bill.get()), TBillItem(items.get()), fisc);
    EXPECT_EQ(fisc.FiscNum, QStringLiteral("00042"));
    EXPECT_EQ(fisc.FiscSign, QStringLiteral("3141592653"));
    EXPECT_EQ(fisc.FiscDate, QDateTime(QDate(2024, 3, 5), QTime(12, 0, 7)));
    k.AfterRegBill();
    Money smenSum;
    k.CloseSmen(smenSum);
    EXPECT_EQ(smenSum, M("12345.67"));
    k.PrintSlip({QStringLiteral("a"), QStringLiteral("b")}, true);

    // The comparison covers the whole log, so an extra or missing call fails too. ReportSet,
    // ModelName, KkmNum, FNSerial and LineWidth leave no line. The RegBill line reads: bill type
    // 40, document number, sum 123.15, two positions.
    EXPECT_EQ(s.Calls, (QStringList{QStringLiteral("Create"), QStringLiteral("GetIncomeSum"), QStringLiteral("GetCacheSum"),
                                    QStringLiteral("TotalSmenCount"), QStringLiteral("IsSmenOpen"),
                                    QStringLiteral("GetNextBillNo 43"), QStringLiteral("GetNextSmenBillNo 43"),
                                    QStringLiteral("GetNextSmenBillNo 44"), QStringLiteral("CheckOFDStatus"),
                                    QStringLiteral("BeforeRegBill 40"), QStringLiteral("RegBill 40 6000000003 123.15 2"),
                                    QStringLiteral("AfterRegBill"), QStringLiteral("CloseSmen"),
                                    QStringLiteral("PrintSlip 2 wrap")}));
    // Counts the lines with arguments 43 and 44 together, since CountOf looks at the name alone.
    EXPECT_EQ(s.CountOf(QStringLiteral("GetNextSmenBillNo")), 2);
}

TEST_F(ScriptKkmTest, RaisesTheChosenErrorAtTheChosenCall)
{
    struct Case { TKkmFault fault; const char* cls; QString text; };
    const Case cases[] = {
        {TKkmFault::NoLenta, "EKkmNoLenta", errNoLenta},
        {TKkmFault::ConnectLost, "EKkmConnectLost", QStringLiteral("Потеряна связь с ККМ")},
        {TKkmFault::KkmError, "EKkmError", QStringLiteral("Ошибка ККМ")},
        {TKkmFault::Fatal, "EFatal", QStringLiteral("Неисправимая ошибка ККМ")},
    };
    AppendBill(*bill, {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cls);
        // Empties the call log as well. Otherwise the three RegBill calls of one round would carry
        // over, the next round would start counting at 4, and FailOnCall 2 would not be met.
        KkmScript().Reset();
        KkmScript().FailAt = QStringLiteral("RegBill");
        KkmScript().FailOnCall = 2;
        KkmScript().Fault = c.fault;
        KkmScript().Fisc.FiscNum = QStringLiteral("1");
        TKkmBase& k = CreateKKM(ScriptKkmDriver);
        TFiscInfo fisc;
        k.RegBill(TBill(bill.get()), TBillItem(), fisc);   // the first call goes through
        // Wipes the "1" that the first call returned, so that the check for empty fiscal data
        // below speaks for the refused call.
        fisc = TFiscInfo();
        try {
            k.RegBill(TBill(bill.get()), TBillItem(), fisc);
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_EQ(ExceptionClassName(e), QString::fromLatin1(c.cls));
            EXPECT_EQ(e.message(), c.text);
            // The three register errors can be caught as EKkmError; EFatal stands outside that
            // family, so a handler for register errors does not catch it.
            EXPECT_EQ(dynamic_cast<const EKkmError*>(&e) != nullptr, c.fault != TKkmFault::Fatal);
        }
        EXPECT_TRUE(fisc.FiscNum.isEmpty());   // a refused receipt returns no fiscal data
        // The refused call is logged all the same. The bill has the table's default number and a
        // zero sum, and the empty TBillItem gives 0 positions.
        EXPECT_EQ(KkmScript().Calls.last(), QStringLiteral("RegBill 40 3000000001 0.00 0"));
        k.RegBill(TBill(bill.get()), TBillItem(), fisc);   // and the third goes through again
        EXPECT_EQ(KkmScript().CountOf(QStringLiteral("RegBill")), 3);
    }

    // The error's text as the test wants it, and a failing constructor.
    KkmScript().Reset();
    // Reset put FailOnCall back to 1, so the first creation fails.
    KkmScript().FailAt = QStringLiteral("Create");
    KkmScript().Fault = TKkmFault::ConnectLost;
    KkmScript().FaultText = QStringLiteral("Нет связи с ККМ на /dev/ttyS0");
    try {
        CreateKKM(ScriptKkmDriver);
        ADD_FAILURE() << "no error";
    } catch (const EKkmConnectLost& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Нет связи с ККМ на /dev/ttyS0"));
    }
    // The loop above left its last register in place, so this also checks that a failed creation
    // does not leave the old one standing.
    EXPECT_FALSE(KkmCreated());
}

// ---- a registration killed at a chosen register call

struct ChildResult {
    // A child ends either by a signal or by an exit, so at most one of signal and exitCode is
    // meaningful. After a failed spawn the defaults stay: not signaled, exit code -1.
    bool signaled = false;
    int signal = 0;
    int exitCode = -1;
    QStringList calls;
    QString err;
};

// Runs this test program as the registration child against the database.
ChildResult runChild(const QString& database, qint64 docId, const QString& failAt, const QString& fault, const QString& tag)
{
    // The tag gives a run its own folder. The child appends to its call log, so two runs sharing a
    // tag would mix their calls.
    const QString dir = kel::test::TestEnv::tempDir() + QStringLiteral("/child-") + tag;
    QDir().mkpath(dir);
    const QString log = dir + QStringLiteral("/calls.log");
    const QString errFile = dir + QStringLiteral("/stderr.txt");

    const QByteArray exe = QFile::encodeName(QCoreApplication::applicationFilePath());
    // These byte arrays own the text that argv points into and must live until posix_spawn
    // returns. With the program name there are seven, the count the child insists on; an empty
    // failAt still takes its place.
    const QByteArray args[] = {exe, RegistrationChildSwitch, QFile::encodeName(database), QByteArray::number(docId),
                               failAt.toUtf8(), fault.toUtf8(), QFile::encodeName(log)};
    std::vector<char*> argv;
    for (const QByteArray& a : args)
        argv.push_back(const_cast<char*>(a.constData()));
    argv.push_back(nullptr);
    // The child's private folders go inside this process's, which are removed at its end.
    std::vector<QByteArray> envStore;
    // 13 is the length of "KEL_TEST_TMP=". The inherited entry is left out so that the child sees
    // a single value, the one added below.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "KEL_TEST_TMP=", 13) != 0)
            envStore.emplace_back(*e);
    envStore.push_back("KEL_TEST_TMP=" + QFile::encodeName(dir));
    std::vector<char*> envp;
    for (QByteArray& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 2 is the child's stderr, where it writes the class and text of an error. Standard
    // output stays shared with this process.
    posix_spawn_file_actions_addopen(&actions, 2, QFile::encodeName(errFile).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    ChildResult r;
    // posix_spawn returns the error number itself, so rc is reported and errno is not consulted.
    const int rc = posix_spawn(&pid, exe.constData(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        ADD_FAILURE() << "posix_spawn: " << rc;
        return r;
    }
    int status = 0;
    // A signal to this process can interrupt the wait; it is then repeated, so that status is
    // filled in before it is read.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.signaled = WIFSIGNALED(status);
    r.signal = r.signaled ? WTERMSIG(status) : 0;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    QFile f(log);
    // A child that stopped before opening the log leaves calls empty. Skipping empty parts drops
    // the piece after the last line break, which would otherwise count as one more call.
    if (f.open(QIODevice::ReadOnly))
        r.calls = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    QFile e(errFile);
    if (e.open(QIODevice::ReadOnly))
        r.err = QString::fromUtf8(e.readAll());
    return r;
}

class RegistrationKillTest : public SaleDbFixture {
protected:
    // These tests read the bill with plain SQL, so the dictionary modules are not created.
    bool withDictionaries() const override { return false; }

    // The default status -1 equals neither the open nor the closed one, so a bill that is not
    // found fails the status checks.
    struct Stored {
        int status = -1;
        QString fiscNum, fiscSign;
        QDateTime fiscDate;
        bool fiscNull = true;
    };
    Stored stored(qint64 docId)
    {
        // A new attachment reads what the child committed, independently of the connection module,
        // which is closed by then.
        auto att = kel::fb::Attachment::attach(db->params());
        kel::fb::Transaction tr(att, kel::fb::TxOptions::readCommittedReadOnly());
        const auto rows = tr.query(QStringLiteral("select d.STATUS, b.FISC_NUM, b.FISC_SIGN, b.FISC_DATE "
                                                  "from DOCS d join BILLS b on b.DOC_ID = d.DOC_ID where d.DOC_ID = ?"),
                                   {docId});
        Stored s;
        if (rows.size() != 1)
            return s;
        s.status = rows[0][0].asInt();
        // True only when the three fields are null together; a half-saved set of fiscal data
        // counts as not null.
        s.fiscNull = rows[0][1].isNull() && rows[0][2].isNull() && rows[0][3].isNull();
        s.fiscNum = rows[0][1].asString();
        s.fiscSign = rows[0][2].asString();
        s.fiscDate = rows[0][3].isNull() ? QDateTime() : rows[0][3].asDateTime();
        tr.commit();
        return s;
    }
};

// The full log of a registration that succeeds. The test cases compare against its first lines.
const QStringList kRoad = {QStringLiteral("Create"), QStringLiteral("BeforeRegBill 40"),
                           QStringLiteral("RegBill 40 6000000003 500.00 1"), QStringLiteral("AfterRegBill")};

TEST_F(RegistrationKillTest, KilledAtAChosenCallTheBillIsWholeOrUntouched)
{
    struct Case { const char* failAt; int roadLength; bool closed; };
    // roadLength includes the fatal call, because a call is logged before its fault: a kill in
    // RegBill leaves Create, BeforeRegBill and RegBill, so 3.
    const Case cases[] = {
        {"Create", 1, false},
        {"BeforeRegBill", 2, false},
        {"RegBill", 3, false},           // the register died while printing: nothing saved
        {"AfterRegBill", 4, true},       // after the save: the bill is closed with its fiscal data
    };
    // The child opens the same embedded database, so the connection module lets go of it first.
    // exec still works because it goes through db.
    disconnect();
    const qint64 doc = 6000000003LL;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failAt);
        // Puts the bill back to open with no fiscal data, so that the result of a round comes from
        // its own child.
        exec(QStringLiteral("update DOCS set STATUS = 0 where DOC_ID = ?"), {doc});
        exec(QStringLiteral("update BILLS set FISC_NUM = null, FISC_SIGN = null, FISC_DATE = null where DOC_ID = ?"), {doc});
        const ChildResult r = runChild(db->path(), doc, QString::fromLatin1(c.failAt), QStringLiteral("Kill"),
                                       QString::fromLatin1(c.failAt));
        EXPECT_TRUE(r.signaled) << "exit " << r.exitCode << " " << r.err.toStdString();
        EXPECT_EQ(r.signal, SIGKILL);
        // An exact match also shows that nothing was called after the kill.
        EXPECT_EQ(r.calls, kRoad.mid(0, c.roadLength));
        const Stored s = stored(doc);
        if (c.closed) {
            EXPECT_EQ(s.status, dsClose);
            EXPECT_EQ(s.fiscNum, QStringLiteral("00042"));
            EXPECT_EQ(s.fiscSign, QStringLiteral("3141592653"));
            EXPECT_EQ(s.fiscDate, QDateTime(QDate(2024, 3, 5), QTime(12, 0, 7)));
        } else {
            EXPECT_EQ(s.status, dsNew);
            EXPECT_TRUE(s.fiscNull);
        }
    }
}

TEST_F(RegistrationKillTest, WithoutAFaultTheBillIsClosedAndAnErrorLeavesItOpen)
{
    disconnect();
    const qint64 doc = 6000000003LL;
    // With an empty call name and the fault "None" the child runs through to AfterRegBill.
    const ChildResult ok = runChild(db->path(), doc, {}, QStringLiteral("None"), QStringLiteral("ok"));
    EXPECT_FALSE(ok.signaled);
    EXPECT_EQ(ok.exitCode, 0) << ok.err.toStdString();
    EXPECT_EQ(ok.calls, kRoad);
    const Stored closed = stored(doc);
    EXPECT_EQ(closed.status, dsClose);
    EXPECT_EQ(closed.fiscNum, QStringLiteral("00042"));

    // The first run closed the bill; without this reset its status and fiscal data would be taken
    // for the second run's.
    exec(QStringLiteral("update DOCS set STATUS = 0 where DOC_ID = ?"), {doc});
    exec(QStringLiteral("update BILLS set FISC_NUM = null, FISC_SIGN = null, FISC_DATE = null where DOC_ID = ?"), {doc});
    const ChildResult paperOut = runChild(db->path(), doc, QStringLiteral("RegBill"), QStringLiteral("NoLenta"),
                                          QStringLiteral("nolenta"));
    EXPECT_FALSE(paperOut.signaled);
    // Exit code 3 means a step raised; the text check below shows that it was the paper error and
    // not, say, a failed connection.
    EXPECT_EQ(paperOut.exitCode, 3);
    EXPECT_TRUE(paperOut.err.contains(QStringLiteral("EKkmNoLenta: Отсутствует чековая лента."))) << paperOut.err.toStdString();
    // The error leaves registerBill at RegBill, before the write transaction starts, so
    // AfterRegBill is not logged and the bill stays open.
    EXPECT_EQ(paperOut.calls, kRoad.mid(0, 3));
    const Stored open = stored(doc);
    EXPECT_EQ(open.status, dsNew);
    EXPECT_TRUE(open.fiscNull);
}

} // namespace
