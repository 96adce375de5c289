/*
 * Checks how TdmExtDiscount creates the registered discount systems and shares out the register's
 * calls among them, using recording modules that log each hook and fail on demand. Tests prepare
 * sale types, registrations and the plan first, because the manager's constructor creates the
 * systems at once. Calls are then judged by the order of the log lines. The last test starts this
 * program again as a register that is killed while holding a bill, and checks that the next start
 * settles the rows it left.
 */
#include "DiscountDbFixture.h"

#include "foundation/KelExcept.h"
#include "receipt/KkmExtDiscount.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>

#include <cerrno>
#include <cstring>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

// RunChild copies these variables for the child; POSIX leaves the declaration to the program.
extern char** environ;

using namespace kel::pos;
using namespace kel::pos::test;

namespace {

class ExtDiscountManagerTest : public DiscountDbFixture {};

TEST_F(ExtDiscountManagerTest, Creation_RegisteredAndMarkedSystemsOnly_AbortSilent_ErrorShownOnce)
{
    // System 5 is registered below but has no row here, and system 3 has a row without the mark,
    // so the two ways of being left out are tested apart.
    SaleTypes({{3, 0}, {6, 1}, {7, 1}, {8, 1}});
    // Faults are keyed by system and hook name. An abort in Create drops the system silently, an
    // error drops it with a message.
    RecordingPlan().faults[{6, QStringLiteral("Create")}] = rfAbort;
    RecordingPlan().faults[{8, QStringLiteral("Create")}] = rfError;
    // System 5 would claim cards starting with 55, but it is never created; the card check below
    // relies on this.
    RecordingPlan().claimPrefix[5] = QStringLiteral("55");
    // The order of registration, not of the numbers, becomes the order of the manager's list.
    for (int id : {7, 5, 3, 6, 8, 7})
        RegisterRecordingExtDiscount(id);

    TdmExtDiscount manager(owner.get());

    struct Case { int id; bool active; };
    const Case cases[] = {
        {7, true},    // marked, created
        {5, false},   // no sale type
        {3, false},   // EXT_CALC 0
        {6, false},   // constructor's silent abort
        {8, false},   // constructor's error
    };
    for (const Case& c : cases)
        EXPECT_EQ(manager.FindByID(c.id) != nullptr, c.active) << c.id;
    // The number registered twice is created twice, in registration order; the first answers.
    ASSERT_EQ(manager.EDList().Count(), 2);
    EXPECT_EQ(manager.EDList().Items(0).ID, 7);
    EXPECT_EQ(manager.EDList().Items(1).ID, 7);
    EXPECT_EQ(manager.FindByID(7), manager.EDList().Items(0).Obj);
    EXPECT_EQ(manager.EDList().Items(0).ClassName, QStringLiteral("TRecordingExtDiscount"));
    // Only system 8 is reported: the abort of 6 and the systems without a mark give no message.
    EXPECT_EQ(shown, QStringList{QStringLiteral("Ошибка модуля в Create системы 8")});
    // The cards of a system never created are not recognised.
    int eds = -1;
    EXPECT_FALSE(manager.IsExtDiscount(QStringLiteral("5512"), eds));
    // When nobody claims the card the output number keeps the caller's value, here -1.
    EXPECT_EQ(eds, -1);
    // The constructor installs the manager in both places, the global pointer and the interface
    // that the fiscal side asks.
    EXPECT_EQ(dmExtDiscount, &manager);
    EXPECT_EQ(KkmExtDiscount(), &manager);
}

TEST_F(ExtDiscountManagerTest, WithoutConnection_NoSystem_ByIDRaises)
{
    SaleTypes({{7, 1}});
    RegisterRecordingExtDiscount(7);
    // Closed before the manager is made, so the sale types cannot be read and even a marked,
    // registered system is not created.
    con->Connect->Close();
    TdmExtDiscount manager(owner.get());
    EXPECT_EQ(manager.EDList().Count(), 0);
    const auto bill = MakeBill(100, 7);
    try {
        // The bill names system 7, and a bill hook must find its system: a missing one raises an
        // error and is not skipped.
        manager.BeforeBill(TBill(bill.get()));
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Внешняя дисконтная система ID=7 не активна"));
    }
}

TEST_F(ExtDiscountManagerTest, FirstClaimantWins_InListOrder)
{
    SaleTypes({{6, 1}, {7, 1}});
    RegisterRecordingExtDiscount(7);
    RegisterRecordingExtDiscount(6);
    // The prefixes overlap on purpose. Card 771 fits both and goes to 7, which was registered
    // first; 701 fits only the shorter prefix of 6; 601 fits neither.
    RecordingPlan().claimPrefix[7] = QStringLiteral("77");
    RecordingPlan().claimPrefix[6] = QStringLiteral("7");
    RecordingPlan().everyBill[6] = true;
    TdmExtDiscount manager(owner.get());

    struct Case { const char* card; bool claimed; int eds; };
    const Case cases[] = {{"771", true, 7}, {"701", true, 6}, {"601", false, 0}};
    for (const Case& c : cases) {
        int eds = 0;
        EXPECT_EQ(manager.IsExtDiscount(QString::fromLatin1(c.card), eds), c.claimed) << c.card;
        EXPECT_EQ(eds, c.eds) << c.card;
    }
    const auto bill = MakeBill(100, QVariant());
    int eds = 0;
    // The bill has no system of its own; 7 declines it and the search goes on to 6.
    EXPECT_TRUE(manager.ForEveryBill(TBill(bill.get()), eds));
    EXPECT_EQ(eds, 6);
}

TEST_F(ExtDiscountManagerTest, ConfirmBill_OwnSystemFirst_ThenEverySystem_AlsoWithoutSystem)
{
    SaleTypes({{6, 1}, {7, 1}});
    RegisterRecordingExtDiscount(7);
    RegisterRecordingExtDiscount(6);
    TdmExtDiscount manager(owner.get());
    const auto own = MakeBill(100, 6);
    const auto none = MakeBill(200, QVariant());
    manager.ConfirmBill(TBill(own.get()));
    manager.ConfirmBill(TBill(none.get()));
    manager.ConfirmDelay(true);
    QStringList calls = RecordingLog();
    // The constructor's Create lines are dropped, which leaves only the hooks called by this test.
    calls.removeIf([](const QString& l) { return l.contains(QStringLiteral(" Create ")); });
    // Bill 100 belongs to system 6, which confirms it before the round of SendEveryBill starts,
    // and then takes part in that round as well. Bill 200 has no system, so only the round is run.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("6 ConfirmBill 100 normal"), QStringLiteral("7 SendEveryBill 100 normal"),
                                  QStringLiteral("6 SendEveryBill 100 normal"), QStringLiteral("7 SendEveryBill 200 normal"),
                                  QStringLiteral("6 SendEveryBill 200 normal"), QStringLiteral("7 ConfirmDelay true normal"),
                                  QStringLiteral("6 ConfirmDelay true normal")}));
}

TEST_F(ExtDiscountManagerTest, ShiftClose_EveryModuleSettles_TheFirstRefusalRaisedAfterTheLast)
{
    SaleTypes({{6, 1}, {7, 1}});
    RegisterRecordingExtDiscount(7);
    RegisterRecordingExtDiscount(6);
    TdmExtDiscount manager(owner.get());
    const struct { TRecordingFault fault; const char* name; } cases[] = {{rfAbort, "declined"}, {rfRest, "failed"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log grows through both cases; the lines from this position on belong to the current
        // one.
        const qsizetype before = RecordingLog().size();
        RecordingPlan().faults.clear();
        // The fault sits in system 7, the first in the list, so the line of system 6 proves that
        // the round went on after the failure.
        RecordingPlan().faults[{7, QStringLiteral("ConfirmDelay")}] = c.fault;
        EXPECT_ANY_THROW(manager.ConfirmDelay(true));
        EXPECT_EQ(RecordingLog().mid(before),
                  (QStringList{QStringLiteral("7 ConfirmDelay true normal"), QStringLiteral("6 ConfirmDelay true normal")}));
    }
    RecordingPlan().faults.clear();
}

TEST_F(ExtDiscountManagerTest, ExtraSlipAndOwnBonusPrint_ByBillSystem_NullOrInactiveIsFalse)
{
    SaleTypes({{7, 1}});
    RegisterRecordingExtDiscount(7);
    RecordingPlan().extraSlip[7] = true;
    RecordingPlan().bonusLines[7] = {QStringLiteral("БАЛЛЫ"), QStringLiteral(" НАЧИСЛЕНО =5")};
    TdmExtDiscount manager(owner.get());

    struct Case { QVariant eds; bool answer; };
    // These two questions answer false for a bill with no system or an inactive one, whereas the
    // bill hooks raise an error for an inactive system.
    const Case cases[] = {{7, true}, {QVariant(), false}, {5, false}};
    for (const Case& c : cases) {
        const auto bill = MakeBill(100, c.eds);
        QStringList lines;
        EXPECT_EQ(manager.IsExtraSlip(TBill(bill.get())), c.answer) << c.eds.toString().toStdString();
        EXPECT_EQ(manager.OwnBonusPrint(TBill(bill.get()), lines), c.answer) << c.eds.toString().toStdString();
        // On a false answer the caller's list stays empty; on a true one it holds both scripted
        // lines.
        EXPECT_EQ(lines.size(), c.answer ? 2 : 0);
        // The fiscal base asks the same through its interface.
        EXPECT_EQ(KkmExtDiscount()->IsExtraSlip(TBill(bill.get())), c.answer);
    }
}

TEST_F(ExtDiscountManagerTest, Failures_PassedOnUnchanged_CursorRestored)
{
    SaleTypes({{7, 1}});
    RegisterRecordingExtDiscount(7);
    TdmExtDiscount manager(owner.get());
    const auto bill = MakeBill(100, 7);
    const TBill b(bill.get());

    // The calls are stored as functions that capture the manager, the card and the bill by
    // reference, so all three must outlive the loop.
    struct Case { const char* hook; TRecordingFault fault; std::function<void()> call; };
    TCardInfo card;
    card.CardNum = QStringLiteral("700");
    const Case cases[] = {
        {"ValidateCard", rfRest, [&] { manager.ValidateCard(card, 7); }},
        {"CalcDiscount", rfError, [&] { manager.CalcDiscount(7, 100); }},
        {"BeforeBill", rfAbort, [&] { manager.BeforeBill(b); }},
        {"AbortBill", rfRest, [&] { manager.AbortBill(b); }},
        {"ConfirmBill", rfError, [&] { manager.ConfirmBill(b); }},
        {"ConfirmDelay", rfAbort, [&] { manager.ConfirmDelay(true); }},
    };
    for (const Case& c : cases) {
        const QString hook = QString::fromLatin1(c.hook);
        // One fault at a time, so that an error can come only from the hook under test.
        RecordingPlan().faults.clear();
        RecordingPlan().faults[{7, hook}] = c.fault;
        try {
            c.call();
            // This records the failure without leaving the test, so the remaining hooks are still
            // tried.
            ADD_FAILURE() << c.hook << ": no error";
        } catch (const ERESTException& e) {
            // Handlers are tried in order, the special kinds before the plain Exception. Comparing
            // the fault inside the handler that was entered proves that the manager did not turn
            // one kind into another.
            EXPECT_EQ(c.fault, rfRest) << c.hook;
            EXPECT_EQ(e.message(), QStringLiteral("Сервис недоступен (12029) в %1 системы 7").arg(hook));
        } catch (const EAbort& e) {
            EXPECT_EQ(c.fault, rfAbort) << c.hook;
            EXPECT_EQ(e.message(), QStringLiteral("%1 системы 7").arg(hook));
        } catch (const Exception& e) {
            EXPECT_EQ(c.fault, rfError) << c.hook;
            EXPECT_EQ(e.message(), QStringLiteral("Ошибка модуля в %1 системы 7").arg(hook));
        }
        // An override cursor still set here would leave the hourglass on the screen after an
        // error.
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << c.hook;
    }
    // The service calls ran under the hourglass, the bill hooks without it.
    const QStringList log = RecordingLog();
    // The last word of a log line is the cursor at the time of the call. All these calls failed,
    // so a module writes its line before it raises the fault.
    EXPECT_TRUE(log.contains(QStringLiteral("7 ValidateCard 700 wait")));
    EXPECT_TRUE(log.contains(QStringLiteral("7 CalcDiscount 100 wait")));
    EXPECT_TRUE(log.contains(QStringLiteral("7 BeforeBill 100 normal")));
    // A card checked without a fault comes back filled.
    RecordingPlan().faults.clear();
    manager.ValidateCard(card, 7);
    EXPECT_EQ(card.FIO, QStringLiteral("Система 7"));
    // A bill of an inactive system is refused with the manager's text; ShowDlg of one does nothing.
    const auto other = MakeBill(101, 5);
    // Bill 101 names system 5, which was never created.
    EXPECT_THROW(manager.AbortBill(TBill(other.get())), Exception);
    manager.ShowDlg(5, 101);
    manager.ShowDlg(7, 101);
    // If ShowDlg for system 5 had raised an error the test would have stopped; the last line
    // belongs to system 7.
    EXPECT_EQ(RecordingLog().last(), QStringLiteral("7 ShowDlg 101 normal"));
}

// ---------------------------------------------------------------- kill rule

struct ChildRun {
    // True only for a death by SIGKILL; a normal exit or a failed start leaves it false.
    bool killed = false;
    QStringList log;
};

// Runs this same program again in its child mode and waits for its end. The database and the log
// are passed by path, so both processes work on the same files.
ChildRun RunChild(const QString& database, const QString& log, qint64 docId)
{
    const QByteArray exe = QFile::encodeName(QCoreApplication::applicationFilePath());
    // The pointers collected below lead into this array, so it must live until the spawn. Its five
    // entries are the number of arguments the child insists on.
    const QByteArray args[] = {exe, "--discount-child", QFile::encodeName(database), QFile::encodeName(log),
                               QByteArray::number(docId)};
    std::vector<char*> argv;
    for (const QByteArray& a : args)
        argv.push_back(const_cast<char*>(a.constData()));
    // The argument list, like the environment below, has to end with a null pointer.
    argv.push_back(nullptr);
    // The child's private folders go inside this process's, which are removed at its end.
    static int run = 0;
    const QString dir = kel::test::TestEnv::tempDir() + QStringLiteral("/discount-child-%1").arg(++run);
    QDir().mkpath(dir);
    std::vector<QByteArray> envStore;
    // The inherited KEL_TEST_TMP is left out, 13 being the length of the name with its equals
    // sign, so that the value added afterwards is the only one.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "KEL_TEST_TMP=", 13) != 0)
            envStore.emplace_back(*e);
    envStore.push_back("KEL_TEST_TMP=" + QFile::encodeName(dir));
    std::vector<char*> envp;
    for (QByteArray& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    ChildRun r;
    // posix_spawn returns its error number directly, so any value but 0 means that no child was
    // started and there is nothing to wait for.
    if (posix_spawn(&pid, exe.constData(), nullptr, nullptr, argv.data(), envp.data()) != 0) {
        ADD_FAILURE() << "posix_spawn";
        return r;
    }
    int status = 0;
    // A signal can interrupt the wait, which is then repeated. On another error status keeps its
    // 0, which reads as a normal exit and not as a kill.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    return r;
}

TEST_F(ExtDiscountManagerTest, KilledWhileHoldingBill_NextStartFindsSystemAndBonusClass_SettlesByBillState)
{
    SaleTypes({{7, 1}});
    // The URL must not be empty, or Init would keep the base in place of the recording client.
    exec(QStringLiteral("update or insert into INTEGRATION (ID, BONUS_SYSTEM, BONUS_URL) values (1, 'KEL', 'http://127.0.0.1:9/') matching (ID)"));

    struct Case { const char* name; const char* after; const char* action; };
    // Each case sets what became of the bill after the crash. Status 2 means the rows are
    // confirmed, a deleted document means they are cancelled, and a bill left at status 0 keeps
    // them waiting.
    const Case cases[] = {
        {"closed", "update DOCS set STATUS=2 where DOC_ID=?", "confirm"},
        {"gone", "delete from DOCS where DOC_ID=?", "cancel"},
        {"open", nullptr, "wait"},
    };
    // The number is beyond 32 bits, whose unsigned limit is 4294967295, so a module that shortened
    // it would not find its bill. Each case takes the next one.
    qint64 docId = 5'000'000'100;
    for (const Case& c : cases) {
        ++docId;
        // This process lets go of its register connection while the child works on the database,
        // and opens it again only after the child is dead.
        con->Connect->Close();
        const ChildRun child = RunChild(db->path(), RecordingPlan().log, docId);
        ASSERT_TRUE(child.killed) << c.name;
        // The discount row carries the document number twice, the bonus row has 0 in the second
        // place. Both were committed before the kill; the exact match also requires a creation
        // time.
        EXPECT_TRUE(QueueRows().contains(QStringLiteral("%1/%1 REC7 op1 pos7").arg(docId))) << c.name;
        EXPECT_TRUE(QueueRows().contains(QStringLiteral("%1/0 RECBONUS op40 pos7").arg(docId))) << c.name;
        if (c.after)
            exec(QString::fromLatin1(c.after), {docId});

        // The next start: the same registrations, a new manager and bonus module.
        con->Connect->Open();
        // Without clearing, the second pass would register system 7 twice, and the manager would
        // create it twice.
        ClearExtDiscountRegistry();
        ClearBonusRegistry();
        RegisterRecordingExtDiscount(7);
        RegisterRecordingBonus();
        // The owner is the parent, but both modules are deleted at the end of the pass so that the
        // next one starts without them.
        auto* manager = new TdmExtDiscount(owner.get());
        TdmBonusBase::Init(owner.get());
        ASSERT_NE(manager->FindByID(7), nullptr);
        EXPECT_STREQ(manager->FindByID(7)->metaObject()->className(), "kel::pos::test::TRecordingExtDiscount");
        ASSERT_NE(dmBonus, nullptr);
        EXPECT_STREQ(dmBonus->metaObject()->className(), "kel::pos::test::TRecordingBonus");
        // The two queues are settled separately: this call handles the bonus row, ConfirmDelay the
        // row of the discount system.
        dmBonus->CheckQueue(false);
        manager->ConfirmDelay(false);
        const QStringList log = RecordingLog();
        EXPECT_TRUE(log.contains(QStringLiteral("RECBONUS %1 %2").arg(QString::fromLatin1(c.action)).arg(docId))) << c.name;
        EXPECT_TRUE(log.contains(QStringLiteral("REC7 %1 %2").arg(QString::fromLatin1(c.action)).arg(docId))) << c.name;
        const bool waits = QStringLiteral("wait") == QString::fromLatin1(c.action);
        // A held bill has two rows, one from each module. Both stay while it waits, and both are
        // gone once it is confirmed or cancelled.
        EXPECT_EQ(QueueRows().filter(QString::number(docId)).size(), waits ? 2 : 0) << c.name;
        // Init keeps a module that already exists, so it has to go before the next pass.
        delete dmBonus;
        delete manager;
    }
}

} // namespace
