#include "LocalFixture.h"

#include <functional>
#include <vector>

namespace kel::pos::test {
namespace {

const QString kGrantTheRight = QStringLiteral("Администратору: дать роли ADMROLE недостающее право в кассовой БД от имени SYSDBA");
const QString kCheckBeforeReplacing = QStringLiteral(
    ". Заменять кассовую БД пустой (scripts/register-db) можно, только проверив, что в ней нет чеков, "
    "не переданных на сервер: при замене они будут потеряны.");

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
        // This file keeps no bills (no bill tables): whether it holds unsent ones is to be checked.
        EXPECT_EQ(GetDisplayMessage(e), QStringLiteral("Сотруднику CASHIER1 не дано право на чтение таблицы DOCS в "
                                                       "кассовой БД %1.\r\n").arg(glLocalDB)
                                            + kGrantTheRight + kCheckBeforeReplacing);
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
                                                       "%1.\r\n").arg(glLocalDB)
                                            + kGrantTheRight + kCheckBeforeReplacing);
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

// A register's file with its bills (shifts, documents with their sent mark) as register 102's.
class LocalRefusalTest : public LocalDMTest {
protected:
    QStringList Areas() const override { return LocalAreas() << QStringLiteral("18b-pos-sync-bills"); }
    void addBill(qint64 docId, int posId, bool sent)
    {
        execLocal(QStringLiteral("update or insert into KM_SMEN (SMEN_ID, POS_ID) values (%1, %1) matching (SMEN_ID)").arg(posId));
        execLocal(QStringLiteral("insert into DOCS (DOC_ID, DOCTYPE, SENTDATE) values (%1, 40, %2)")
                      .arg(docId)
                      .arg(sent ? QStringLiteral("current_timestamp") : QStringLiteral("null")));
        execLocal(QStringLiteral("insert into BILLS (DOC_ID, SMEN_ID) values (%1, %2)").arg(docId).arg(posId));
    }
    // The file as the offline logon opens it: the login and the role asked, no grant made.
    QString refusal()
    {
        local->dbLocal->Close();
        local->dbLocal->SetServer(QString());
        local->dbLocal->SetDatabase(glLocalDB);
        local->dbLocal->SetUsername(QStringLiteral("cashier1"));
        local->dbLocal->SetRole(QStringLiteral("ADMROLE"));
        local->dbLocal->Open();
        try {
            local->dbLocal->Run([&] { return local->trReadLocal->Handle().query(QStringLiteral("select * from DOCS")); });
        } catch (const EFbError& e) {
            local->dbLocal->Close();
            return GetDisplayMessage(e);
        }
        local->dbLocal->Close();
        return QStringLiteral("<not refused>");
    }
};

// What the refusal tells: a login the file does not give the role is told so, with the remedy
// that loses nothing; a right the role lacks is to be granted, and replacing the file is advised
// only when it holds no bill of its register the server lacks. Unsent bills of another register
// are no bills of this one: the upload would not send them.
TEST_F(LocalRefusalTest, TheRefusalNamesTheMissingRoleAndAdvisesNoReplacementThatLosesBills)
{
    execLocal(QStringLiteral("update ORGANIZATION set NODE_ID = 102"));
    execLocal(QStringLiteral("revoke all on DOCS from ADMROLE"));
    execLocal(QStringLiteral("revoke select on DOCS from public"));
    const QString right = QStringLiteral("Сотруднику CASHIER1 не дано право на чтение таблицы DOCS в кассовой БД %1.\r\n").arg(glLocalDB)
                          + kGrantTheRight;
    const QString noRole = QStringLiteral("Сотруднику CASHIER1 не дана роль ADMROLE в кассовой БД %1, поэтому ему не дано право "
                                          "на чтение таблицы DOCS.\r\nАдминистратору: запустить кассу один раз на сервере (роль "
                                          "дается каждому сотруднику, скопированному в кассовую БД), или дать роль в кассовой БД "
                                          "от имени SYSDBA: grant ADMROLE to CASHIER1.")
                               .arg(glLocalDB);
    const QString replaceable = QStringLiteral(", или заменить кассовую БД пустой, сделанной командой scripts/register-db из БД "
                                               "аптеки (роль ADMROLE в ней имеет все права): чеков, не переданных на сервер, в "
                                               "ней нет.");
    struct Case {
        const char* what;
        bool role;
        std::function<void()> bills;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"no role, no bills", false, [] {}, noRole},
        {"no role, unsent bills", false, [&] { addBill(1102, 102, false); }, noRole},
        {"the role, unsent bills", true, [&] { addBill(2102, 102, false); },
         right + QStringLiteral(". Не заменять кассовую БД: чеков, не переданных на сервер, в ней 2, при замене они будут потеряны.")},
        {"the role, bills all sent", true,
         [&] {
             execLocal(QStringLiteral("update DOCS set SENTDATE = current_timestamp"));
             addBill(3005, 5, false);   // another register's
             addBill(4102, 102, true);
         },
         right + replaceable},
        {"the role, no bill tables", true, [&] { execLocal(QStringLiteral("drop table BILLS")); }, right + kCheckBeforeReplacing},
    };
    bool granted = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.role && !granted) {
            execLocal(QStringLiteral("grant ADMROLE to CASHIER1"));
            granted = true;
        }
        c.bills();
        EXPECT_EQ(refusal(), c.expected);
    }
}

TEST(LocalDbPath, IsDbKelPosFdbInTheProgramFolder)
{
    EXPECT_EQ(LocalDbFileName(QStringLiteral("/opt/kelpos")), QStringLiteral("/opt/kelpos/DB/KelPos.fdb"));
}

} // namespace
} // namespace kel::pos::test
