// The KelPos demo's databases as scripts/demo-kelpos-db makes them: the employees' names read
// back as written, the cashier's rights cover every flow the README names except removing a line,
// which the senior cashier confirms with his own login.
#include "Isql.h"
#include "TestEnv.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

class DemoKelPos : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QString(kel::test::TestEnv::tempDir() + QStringLiteral("/demo-kelpos"));
        QDir(*dir).removeRecursively();
        QProcess setup;
        setup.setProcessChannelMode(QProcess::MergedChannels);
        setup.start(QStringLiteral("bash"), {QStringLiteral(KEL_SOURCE_DIR "/scripts/demo-kelpos-db"),
                                             QStringLiteral(KEL_MARKING_DEMODB), *dir});
        finished = setup.waitForFinished(300000) && setup.exitStatus() == QProcess::NormalExit && setup.exitCode() == 0;
        log = new QString(QString::fromUtf8(setup.readAll()));
    }
    static void TearDownTestSuite()
    {
        delete dir;
        delete log;
    }
    void SetUp() override { ASSERT_TRUE(finished) << log->toStdString(); }
    static QString pharmacy() { return *dir + QStringLiteral("/pharmacy-demo.fdb"); }
    static QString registerFile() { return *dir + QStringLiteral("/register/DB/KelPos.fdb"); }
    // The right the program reads (the least SHOWONLY of the employee's and his group's rows):
    // "full", "partial" or "none".
    static QString right(int user, int task)
    {
        const QStringList rows = kel::test::isqlRowsUtf8(
            pharmacy(), QStringLiteral("select coalesce(iif(min(t.SHOWONLY) = 0, 'full', 'partial'), 'none') "
                                       "from USERS u, USERTASKS t where u.USER_ID = %1 "
                                       "and t.USER_ID in (u.USER_ID, u.ROLE_ID) and t.TASK_ID = %2")
                            .arg(user)
                            .arg(task));
        return rows.value(0);
    }

    static inline QString* dir = nullptr;
    static inline QString* log = nullptr;
    static inline bool finished = false;
};

TEST_F(DemoKelPos, NamesReadBackAsWritten)
{
    for (const QString& db : {pharmacy(), registerFile()}) {
        EXPECT_EQ(kel::test::isqlRowsUtf8(db, QStringLiteral("select USER_NAME from USERS where USERDB = 'SYSDBA'")),
                  QStringList{QStringLiteral("Администратор")})
            << db.toStdString();
        EXPECT_EQ(kel::test::isqlRowsUtf8(db, QStringLiteral("select USER_NAME || '|' || PASSWRD || '|' || LOCKED "
                                                             "from USERS where USERDB = 'CHIEF1'")),
                  QStringList{QStringLiteral("Сидорова Мария|Zvezda-7|0")})
            << db.toStdString();
    }
    EXPECT_EQ(kel::test::isqlRowsUtf8(registerFile(), QStringLiteral("select NODE_ID || '|' || ISKKM from ORGANIZATION")),
              QStringList{QStringLiteral("101|1")});
}

TEST_F(DemoKelPos, TheCashierMayDoEveryFlowTheSeniorConfirmsTheLineRemoval)
{
    // Every flow of the README at full right for the cashier, and for the senior cashier what he
    // confirms.
    struct Case {
        int task;
        const char* what;
        bool senior;
    };
    const Case cases[] = {
        {401, "open the cashier shift", true},
        {402, "close the cashier shift", true},
        {403, "close the register shift", true},
        {404, "return", true},
        {405, "cash in", true},
        {429, "cash out", true},
        {415, "the sums and the X report", true},
        {426, "clear a bill", true},
        {423, "goods by the maker's barcode", false},
        {422, "goods from the stock list", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(right(99, c.task), QStringLiteral("full")) << c.what;
        if (c.senior) {
            EXPECT_EQ(right(23, c.task), QStringLiteral("full")) << c.what;
        }
    }
    // Removing a line: not the cashier's own right, so the senior cashier confirms it.
    EXPECT_NE(right(99, 427), QStringLiteral("full"));
    EXPECT_EQ(right(23, 427), QStringLiteral("full"));
    // The cashier sells from department 11 at full right; register 101 starts with no open shift.
    EXPECT_EQ(kel::test::isqlRowsUtf8(pharmacy(), QStringLiteral("select count(*) from USERDEPS "
                                                                 "where USER_ID = 99 and DEP_ID = 11 and SHOWONLY = 0")),
              QStringList{QStringLiteral("1")});
    EXPECT_EQ(kel::test::isqlRowsUtf8(pharmacy(), QStringLiteral("select count(*) from KM_SMEN "
                                                                 "where POS_ID = 101 and CLOSEDATE is null")),
              QStringList{QStringLiteral("0")});
}

} // namespace
