#include "LocalFixture.h"

namespace kel::pos::test {
namespace {

class LocalDMTest : public LocalFixture {
protected:
    // The local file lets only the role read its organisation row.
    void roleOnly() { execLocal(QStringLiteral("revoke select on ORGANIZATION from public")); }
    QString currentUserAndRole()
    {
        TIBCQuery q;
        q.SetConnection(local->dbLocal);
        q.SetSQL(QStringLiteral("select current_user, current_role from rdb$database"));
        q.Open();
        return q.Fields(0)->AsString().trimmed() + u'/' + q.Fields(1)->AsString().trimmed();
    }
};

TEST_F(LocalDMTest, UserWithoutTheRoleIsGrantedItOnceThenWorksUnderOwnName)
{
    roleOnly();
    con->Connect->SetUsername(QStringLiteral("cashier1"));
    con->Connect->SetRole(QStringLiteral("ADMROLE"));

    local->OpenDB();
    ASSERT_TRUE(local->dbLocal->Connected());
    EXPECT_EQ(local->dbLocal->Username(), QStringLiteral("cashier1"));
    EXPECT_EQ(currentUserAndRole(), QStringLiteral("CASHIER1/ADMROLE"));
    local->qrPred->Open();   // the test read works now
    EXPECT_FALSE(local->qrPred->IsEmpty());
    local->qrPred->Close();
    local->dbLocal->Close();

    // The grant is stored in the file: the next opening needs no administrator.
    const QString grants = Isql(glLocalDB, QStringLiteral("select count(*) as N from rdb$user_privileges "
                                                          "where rdb$user = 'CASHIER1' and rdb$relation_name = 'ADMROLE';"));
    EXPECT_EQ(IsqlValue(grants, QStringLiteral("N")), QStringLiteral("1")) << grants.toStdString();
    local->OpenDB();
    EXPECT_EQ(currentUserAndRole(), QStringLiteral("CASHIER1/ADMROLE"));
}

// Everyone may read the organisation row (the test read passes), yet the login lacks the role
// every other table of the register needs: the role is granted all the same.
TEST_F(LocalDMTest, LoginWithoutTheRoleIsGrantedItThoughTheTestReadPasses)
{
    con->Connect->SetUsername(QStringLiteral("cashier1"));
    con->Connect->SetRole(QStringLiteral("ADMROLE"));

    local->OpenDB();
    EXPECT_EQ(currentUserAndRole(), QStringLiteral("CASHIER1/ADMROLE"));
    local->dbLocal->Close();
    const QString grants = Isql(glLocalDB, QStringLiteral("select count(*) as N from rdb$user_privileges "
                                                          "where rdb$user = 'CASHIER1' and rdb$relation_name = 'ADMROLE';"));
    EXPECT_EQ(IsqlValue(grants, QStringLiteral("N")), QStringLiteral("1")) << grants.toStdString();
}

TEST_F(LocalDMTest, SysdbaWorksWithoutARoleAndIsGrantedNothing)
{
    local->OpenDB();
    EXPECT_EQ(currentUserAndRole(), QStringLiteral("SYSDBA/NONE"));
    local->dbLocal->Close();
    const QString grants = Isql(glLocalDB, QStringLiteral("select count(*) as N from rdb$user_privileges "
                                                          "where rdb$user = 'SYSDBA' and rdb$relation_name = 'ADMROLE';"));
    EXPECT_EQ(IsqlValue(grants, QStringLiteral("N")), QStringLiteral("0")) << grants.toStdString();
}

// A right the file's role lacks cannot be mended by the program: the refusal says in Russian what
// is missing in which file and what the administrator does; the engine's text stays behind it.
TEST_F(LocalDMTest, ARightTheFileRefusesIsNamedInRussianWithTheFileAndTheRemedy)
{
    execLocal(QStringLiteral("revoke all on DOCS from ADMROLE"));
    execLocal(QStringLiteral("revoke select on DOCS from public"));
    con->Connect->SetUsername(QStringLiteral("cashier1"));
    con->Connect->SetRole(QStringLiteral("ADMROLE"));
    local->OpenDB();
    try {
        local->dbLocal->Run([&] { return local->trReadLocal->Handle().query(QStringLiteral("select * from DOCS")); });
        FAIL() << "the read was not refused";
    } catch (const EFbError& e) {
        EXPECT_EQ(GetDisplayMessage(e), QStringLiteral("Сотруднику CASHIER1 не дано право на чтение таблицы DOCS в "
                                                       "кассовой БД %1.\r\n").arg(glLocalDB) + SLocalRightRemedy);
        EXPECT_TRUE(GetOriginalMessage(e).contains(QStringLiteral("no permission for SELECT access to TABLE DOCS")))
            << GetOriginalMessage(e).toStdString();
    }
}

TEST_F(LocalDMTest, ARoleTheFileCannotGiveIsNamedInRussian)
{
    execLocal(QStringLiteral("drop role ADMROLE"));
    con->Connect->SetUsername(QStringLiteral("cashier1"));
    con->Connect->SetRole(QStringLiteral("ADMROLE"));
    try {
        local->OpenDB();
        FAIL() << "the grant did not fail";
    } catch (const EFbError& e) {
        EXPECT_EQ(GetDisplayMessage(e), QStringLiteral("Сотруднику CASHIER1 не удалось дать роль ADMROLE в кассовой БД "
                                                       "%1.\r\n").arg(glLocalDB) + SLocalRightRemedy);
    }
    EXPECT_TRUE(local->dbLocal->Connected());
    EXPECT_EQ(local->dbLocal->Username(), QStringLiteral("cashier1"));
}

TEST_F(LocalDMTest, FailedGrantReachesTheCallerAndTheConnectionIsReopenedAsTheUser)
{
    roleOnly();
    // No plain identifier: the grant refuses the name before any statement.
    con->Connect->SetUsername(QStringLiteral("кассир"));
    EXPECT_THROW(local->OpenDB(), EUserError);
    EXPECT_TRUE(local->dbLocal->Connected());
    EXPECT_EQ(local->dbLocal->Username(), QStringLiteral("кассир"));
}

TEST_F(LocalDMTest, OtherErrorsOfTheTestReadReachTheCaller)
{
    execLocal(QStringLiteral("drop table ORGANIZATION"));
    EXPECT_THROW(local->OpenDB(), EFbError);
}

TEST_F(LocalDMTest, OfflineWorkLeavesTheSecondConnectionClosed)
{
    con->Connect->SetDatabase(glLocalDB);
    ASSERT_TRUE(con->IsLocal());
    local->OpenDB();
    EXPECT_FALSE(local->dbLocal->Connected());
}

TEST_F(LocalDMTest, TheFolderAndTheFileAreTheUsersOwn)
{
    QFile::setPermissions(programDir + QStringLiteral("/DB"), QFileDevice::Permissions(0x7755));
    QFile::setPermissions(glLocalDB, QFileDevice::Permissions(0x6644));
    local->OpenDB();
    EXPECT_EQ(QFile::permissions(programDir + QStringLiteral("/DB")),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    EXPECT_EQ(QFile::permissions(glLocalDB), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

TEST(LocalDbPath, IsDbKelPosFdbInTheProgramFolder)
{
    EXPECT_EQ(LocalDbFileName(QStringLiteral("/opt/kelpos")), QStringLiteral("/opt/kelpos/DB/KelPos.fdb"));
}

} // namespace
} // namespace kel::pos::test
