// The KelPos demo's databases as scripts/demo-kelpos-db makes them: the script says what it makes
// before the minute it takes, the employees' names read back as written, the cashier's rights
// cover every flow the README names and every key of the cashier's guide except removing a line,
// which the senior cashier confirms with his own login.
#include "DemoDatabases.h"
#include "Isql.h"

#include <gtest/gtest.h>

namespace {

class DemoKelPos : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(MadeDemo().made) << MadeDemo().log.toStdString(); }
    static QString pharmacy() { return MadeDemo().pharmacy(); }
    static QString registerFile() { return MadeDemo().registerFile(); }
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
};

// The builder prints nothing for about a minute: the script says so before it starts.
TEST_F(DemoKelPos, TheScriptSaysItMakesTheDatabasesBeforeTheWork)
{
    EXPECT_TRUE(MadeDemo().log.startsWith(
        QStringLiteral("demo: making the demo pharmacy's databases in %1 (about a minute)\n").arg(MadeDemo().dir)))
        << MadeDemo().log.toStdString();
}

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
    // Register 101 of the demo pharmacy (node 1), which its offline start checks.
    EXPECT_EQ(kel::test::isqlRowsUtf8(registerFile(), QStringLiteral("select NODE_ID || '|' || ISKKM || '|' || KM_SNODE_ID "
                                                                     "from ORGANIZATION")),
              QStringList{QStringLiteral("101|1|1")});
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
        {424, "reserve a bill (Ctrl+F9)", false},
        {410, "attach a prescription (Ctrl+T)", false},
        {430, "a competitor's price (Ctrl+K)", false},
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
