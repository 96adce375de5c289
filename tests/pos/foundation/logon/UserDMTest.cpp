/*
 * Checks how TdmUsers works out task, document and department rights, when it answers from its
 * cache, and how it looks up names and lists. Task and document questions without a user id are
 * answered for the employee in glUserID, so the tests set that global first. Answers already given
 * can outlive a change to the grants, and ClearRightCache must run before the new state shows. The
 * last tests cover static helpers for the administrator password setting and for SQL names and
 * texts, which need no database.
 */
#include "foundation/logon/UserDM.h"

#include "DictFixture.h"
#include "foundation/KelExcept.h"
#include "foundation/forms/FrmBase.h"
#include "foundation/logon/ParamDM.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kel::pos::test {
namespace {

// Puts employee 21 into glUserID before TdmUsers is built, because construction already works out
// the right behind glSaveFormProfileRight.
class RightsTest : public DictFixture {
protected:
    void SetUp() override
    {
        DictFixture::SetUp();
        glUserID = 21;   // Иванова, role "Кассиры"
        users = new TdmUsers(owner.get());
    }
    void TearDown() override
    {
        // The global outlives the fixture; without the reset a later test would start with
        // employee 21 still logged on.
        glUserID = 0;
        DictFixture::TearDown();
    }
    TdmUsers* users = nullptr;
};

// The minimum is taken over SHOWONLY, where 0 is full and 1 is view-only, so the wider grant wins.
// Task 401 has 1 for the user and 0 for the role: the minimum is 0, hence urFull. Task 402 has 1
// and 1, hence urPartial. With no row at all the answer is urNone.
TEST_F(RightsTest, GrantTable_MinimumOverUserAndRoleGrants)
{
    struct Case { int task; TUserRight right; };
    const Case cases[] = {
        {401, urFull},      // view-only to the user, full to the role
        {402, urPartial},   // view-only to both
        {403, urNone},      // no grant
        {404, urNone},      // granted to another employee only
    };
    for (const Case& c : cases)
        EXPECT_EQ(users->GetTaskRight(c.task), c.right) << c.task;
    EXPECT_TRUE(users->GetFullRight(401));
    EXPECT_FALSE(users->GetFullRight(402));
    // The second argument asks for a named employee instead of glUserID: 22 holds the grant on 404
    // that 21 lacks.
    EXPECT_EQ(users->GetTaskRight(404, 22), urFull);
}

TEST_F(RightsTest, AnswersForTheLoggedOnEmployeeAreCachedOthersAreNot)
{
    EXPECT_EQ(users->GetTaskRight(403), urNone);
    EXPECT_EQ(users->GetTaskRight(403, 22), urNone);
    // Both rows are written past TdmUsers, so its cache does not learn of them. Employee 21 keeps
    // the old answer until ClearRightCache, while 22 is read from the table each time.
    exec(QStringLiteral("insert into USERTASKS (USER_ID, TASK_ID, SHOWONLY) values (21, 403, 0)"));
    exec(QStringLiteral("insert into USERTASKS (USER_ID, TASK_ID, SHOWONLY) values (22, 403, 1)"));
    EXPECT_EQ(users->GetTaskRight(403), urNone);          // the cached "none"
    EXPECT_EQ(users->GetTaskRight(403, 22), urPartial);   // read again
    users->ClearRightCache();
    EXPECT_EQ(users->GetTaskRight(403), urFull);
}

TEST_F(RightsTest, TaskByNameDocumentRightsAndTheRefusal)
{
    EXPECT_EQ(users->GetTaskRight(QStringLiteral("Закрыть смену кассира"), pidPOS), urPartial);
    // A name not found in the given module restricts nothing and gives urFull, unlike a known task
    // without a grant, which gives urNone.
    EXPECT_EQ(users->GetTaskRight(QStringLiteral("Нет такой задачи"), pidPOS), urFull);
    EXPECT_EQ(users->GetTaskRight(QStringLiteral("Сохранение профилей форм"), pidPOS), urFull);   // module 1's task
    EXPECT_EQ(users->GetDocRight(40), urFull);    // no task
    EXPECT_EQ(users->GetDocRight(99), urFull);    // no row
    EXPECT_EQ(users->GetDocRight(46), urPartial);
    EXPECT_EQ(users->GetDocRight(42), urNone);
    // Document rights take the same optional user id as task rights: 42 is closed to employee 21
    // but full for 22.
    EXPECT_EQ(users->GetDocRight(42, 22), urFull);
    EXPECT_NO_THROW(users->CheckTaskRight(402, urPartial));
    // Caught by hand instead of with EXPECT_THROW, because the message is checked too: it must
    // show the task's name, not its number 402.
    try {
        users->CheckTaskRight(402, urFull);
        FAIL() << "no warning";
    } catch (const EWarning& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Нет полномочия \"Закрыть смену кассира\"."));
    }
}

TEST_F(RightsTest, ListsAndNames)
{
    EXPECT_EQ(users->TaskName(403), QStringLiteral("Закрыть смену"));
    EXPECT_EQ(users->TaskName(7), QString());
    EXPECT_EQ(users->GetUserName(22), QStringLiteral("Петров Олег"));
    EXPECT_EQ(users->GetUserName(10), QString());   // a role
    EXPECT_EQ(users->GetUserName(0), QString());
    EXPECT_TRUE(users->CategoryHidden(3));
    EXPECT_FALSE(users->CategoryHidden(4));
    EXPECT_EQ(users->qrUsers->RecordCount(), 2);
    EXPECT_EQ(users->qrRoles->RecordCount(), 2);
    EXPECT_EQ(users->qrUserTypes->RecordCount(), 3);
    users->qrUserTypes->First();
    EXPECT_EQ(users->qrUserTypes->FBN(u"TYPE_NAME")->AsString(), QStringLiteral("Пользователь"));
    EXPECT_TRUE(glSaveFormProfileRight);   // full on task 200 through the role
}

TEST_F(RightsTest, AdministratorWithoutEmployeeRowHoldsEveryRight)
{
    // The cache is cleared along with the change of glUserID, so no answer kept for employee 21
    // can stand in for the administrator's.
    glUserID = 0;
    users->ClearRightCache();
    EXPECT_TRUE(users->IsDbAdmin());
    // Grants play no part here: task 403, which employee 21 may not use, comes back full.
    EXPECT_EQ(users->GetTaskRight(403), urFull);
    EXPECT_EQ(users->GetTaskRight(123456), urFull);
}

// A login that is neither an employee nor the administrator.
class GuestRightsTest : public DictFixture {
protected:
    QString login() const override { return QStringLiteral("GUEST"); }
};

TEST_F(GuestRightsTest, LoginThatIsNoEmployeeHoldsNoRight)
{
    glUserID = 0;
    // Starts from the opposite value, so the false below shows that TdmUsers itself withdrew the
    // right.
    SetSaveFormProfileRight(true);
    auto* users = new TdmUsers(owner.get());
    EXPECT_FALSE(users->IsDbAdmin());
    EXPECT_EQ(users->GetTaskRight(401), urNone);
    EXPECT_EQ(users->GetTaskRight(123456), urNone);
    EXPECT_FALSE(glSaveFormProfileRight);
    EXPECT_THROW(users->CheckTaskRight(401, urPartial), EWarning);
}

// Connects as the cashier because the department rights are asked without setting glUserID; the
// login has to lead to employee 21, whose row is inserted below.
class CashierDepsTest : public DictFixture {
protected:
    QString login() const override { return QStringLiteral("CASHIER1"); }
};

TEST_F(CashierDepsTest, DepartmentRightsFromTheViewCachedForTheRun)
{
    auto* users = new TdmUsers(owner.get());
    EXPECT_EQ(users->GetDepRight(11), urFull);      // view-only to her, full to her role
    EXPECT_EQ(users->GetDepRight(13), urPartial);
    EXPECT_EQ(users->GetDepRight(12), urNone);
    // The earlier answer for department 12 was urNone and is kept, so this full grant shows only
    // after ClearRightCache.
    exec(QStringLiteral("insert into USERDEPS (USER_ID, DEP_ID, SHOWONLY) values (21, 12, 0)"));
    EXPECT_EQ(users->GetDepRight(12), urNone);      // cached
    users->ClearRightCache();
    EXPECT_EQ(users->GetDepRight(12), urFull);
}

TEST(UsersOffline, WithoutConnectionNothingOpensAndTheProfileRightStaysOff)
{
    // Sets a known value, since an earlier test may have left the flag true.
    SetSaveFormProfileRight(false);
    QObject owner;
    auto* users = new TdmUsers(&owner);
    EXPECT_FALSE(users->qrUsers->Active());
    EXPECT_FALSE(glSaveFormProfileRight);
}

TEST(AdminPassword, SettingWithTheBuiltInDefault)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("KelDB.ini"));
    EXPECT_EQ(TdmUsers::AdminPasswordSetting(ini), QStringLiteral("Windmoles"));   // no file
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Db]\r\nPath=/data/apteka.fdb\r\n");
    f.close();
    EXPECT_EQ(TdmUsers::AdminPasswordSetting(ini), QStringLiteral("Windmoles"));   // no key
    // WriteOnly empties the existing file, so the second text replaces the first instead of
    // following it.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The apostrophe must come back unchanged and the line end must not become part of the value.
    f.write("[Db]\r\nPath=/data/apteka.fdb\r\nAdminPassword=S3cret'x\r\n");
    f.close();
    EXPECT_EQ(TdmUsers::AdminPasswordSetting(ini), QStringLiteral("S3cret'x"));
}

// Firebird compares quoted identifiers case-sensitively, so the name is put in upper case before
// quoting to match a login created without quotes: cashier_1 becomes "CASHIER_1".
TEST(LoginNames, OnlyPlainIdentifiersQuotedInUpperCase)
{
    EXPECT_EQ(TdmUsers::LoginIdent(QStringLiteral("cashier_1")), QStringLiteral("\"CASHIER_1\""));
    EXPECT_EQ(TdmUsers::LoginIdent(QStringLiteral("A$b")), QStringLiteral("\"A$B\""));
    // Refused are an empty name, a leading digit, either kind of quote, blanks and semicolons,
    // letters outside Latin, and a name of 32 characters.
    for (const QString& bad : {QString(), QStringLiteral("1abc"), QStringLiteral("o'neil"), QStringLiteral("a\"b"),
                               QStringLiteral("x; drop user SYSDBA"), QStringLiteral("Иванова"),
                               QString(32, u'a')}) {
        try {
            TdmUsers::LoginIdent(bad);
            ADD_FAILURE() << bad.toStdString();
        } catch (const EUserError& e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Недопустимое имя пользователя базы данных")));
        }
    }
    // An apostrophe inside an SQL text literal is written twice, so it's becomes 'it''s'.
    EXPECT_EQ(TdmUsers::QuotedText(QStringLiteral("it's")), QStringLiteral("'it''s'"));
}

} // namespace
} // namespace kel::pos::test
