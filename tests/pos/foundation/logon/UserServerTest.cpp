/*
 * Runs CreateAlterUser and DropUser against a live Firebird server and judges the outcome by
 * trying to log on with the login concerned. TdmUsers works from the settings held in TdmConnect,
 * which the fixture fills in but does not open, and from the password given to SetAdminPassword.
 * Logins belong to the server rather than to the test's database file, so tests that create one
 * also drop it.
 */
#include "foundation/logon/UserDM.h"

#include "FbServer.h"
#include "fb/Error.h"
#include "fb/Transaction.h"
#include "foundation/KelExcept.h"
#include "foundation/db/Connect.h"
#include "foundation/logon/ParamDM.h"

#include <gtest/gtest.h>

namespace kel::pos::test {
namespace {

// A server database with the role new logins get, and the program's connection settings for it.
class UserServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto& srv = kel::test::FbServer::instance();
        path = srv.newDatabasePath(QStringLiteral("users"));
        {
            // The inner block ends the transaction and the attachment before the program's own
            // objects are set up. The role must be committed by then, because other connections
            // cannot see it earlier.
            auto att = kel::fb::Attachment::create(srv.params(path));
            kel::fb::Transaction tr(att);
            tr.execute(QStringLiteral("create role ADMROLE"));
            tr.commit();
        }
        owner = std::make_unique<QObject>();
        con = new TdmConnect(owner.get());
        con->Connect->SetServer(QStringLiteral("127.0.0.1"));
        con->Connect->SetPort(QString::number(srv.port()));
        con->Connect->SetDatabase(path);
        con->Connect->SetUsername(QStringLiteral("SYSDBA"));
        con->Connect->SetPassword(srv.password());
        // The lists are not needed here: the module is made before the connection opens, and
        // the login management only takes the connection's settings.
        users = new TdmUsers(owner.get());
        users->SetAdminPassword(srv.password());
    }
    void TearDown() override { owner.reset(); }

    // Every attach error counts as a refusal, not just a wrong password. A false result therefore
    // says most beside a true one for the same login.
    bool canLogOn(const QString& user, const QString& password)
    {
        try {
            auto att = kel::fb::Attachment::attach(kel::test::FbServer::instance().params(path, user, password));
            att.detach();
            return true;
        } catch (const kel::fb::Error&) {
            return false;
        }
    }
    // Firebird records role membership as privilege M, with the role's name in RDB$RELATION_NAME;
    // trim removes the padding of that fixed-length column. The user is compared as stored, so
    // pass it in upper case. No membership gives an empty string, and of several roles only the
    // first row is returned.
    QString roleOf(const QString& user)
    {
        auto att = kel::fb::Attachment::attach(kel::test::FbServer::instance().params(path));
        kel::fb::Transaction tr(att);
        auto res = tr.query(QStringLiteral("select trim(RDB$RELATION_NAME) from RDB$USER_PRIVILEGES "
                                           "where RDB$USER = ? and RDB$PRIVILEGE = 'M'"), {user});
        return res.empty() ? QString() : res[0][0].asString();
    }

    QString path;
    // Both raw pointers below are created with this object as their owner, and the tests never
    // delete them directly.
    std::unique_ptr<QObject> owner;
    TdmConnect* con = nullptr;
    TdmUsers* users = nullptr;
};

TEST_F(UserServerTest, CreateAlterAndDropLogin_PasswordWithQuotesAndColons)
{
    // Holds both kinds of quote and a colon, characters that could end or split the password on
    // its way to the server.
    const QString pass = QStringLiteral("it's:a \"pw\"");
    users->CreateAlterUser(QStringLiteral("kel_cashier"), pass);
    EXPECT_TRUE(canLogOn(QStringLiteral("KEL_CASHIER"), pass));
    // This is the part before the apostrophe; its refusal shows that the password was not cut off
    // there.
    EXPECT_FALSE(canLogOn(QStringLiteral("KEL_CASHIER"), QStringLiteral("it")));
    EXPECT_EQ(roleOf(QStringLiteral("KEL_CASHIER")), QStringLiteral("ADMROLE"));

    // A second call in the same run opens the administrator connection again; alter changes it.
    users->CreateAlterUser(QStringLiteral("KEL_CASHIER"), QStringLiteral("new'one"));
    EXPECT_TRUE(canLogOn(QStringLiteral("KEL_CASHIER"), QStringLiteral("new'one")));

    users->DropUser(QStringLiteral("kel_cashier"));
    EXPECT_FALSE(canLogOn(QStringLiteral("KEL_CASHIER"), QStringLiteral("new'one")));
}

TEST_F(UserServerTest, NameWithAQuoteIsRefusedAndNothingIsCreated)
{
    // The text before the quote is a valid name by itself. The logon check for X at the end shows
    // that no login was made from that part.
    const QString name = QStringLiteral("x\" password 'p'; --");
    try {
        users->CreateAlterUser(name, QStringLiteral("p"));
        FAIL() << "no refusal";
    } catch (const EUserError& e) {
        EXPECT_TRUE(e.message().contains(name));
    }
    EXPECT_THROW(users->DropUser(QStringLiteral("o'neil")), EUserError);
    EXPECT_FALSE(canLogOn(QStringLiteral("X"), QStringLiteral("p")));
}

TEST_F(UserServerTest, WrongAdministratorPasswordFailsAndTheNextCallWorks)
{
    // Replaces the password from SetUp with one the server does not accept. The setter works on
    // the existing TdmUsers, and the next call uses the new value.
    users->SetAdminPassword(QStringLiteral("Windmoles"));
    // The exception type is left open; what matters is that the failed connection does not block
    // the call after it.
    EXPECT_ANY_THROW(users->CreateAlterUser(QStringLiteral("kel_second"), QStringLiteral("pw")));
    users->SetAdminPassword(kel::test::FbServer::instance().password());
    users->CreateAlterUser(QStringLiteral("kel_second"), QStringLiteral("pw"));
    EXPECT_TRUE(canLogOn(QStringLiteral("KEL_SECOND"), QStringLiteral("pw")));
    users->DropUser(QStringLiteral("kel_second"));
}

TEST_F(UserServerTest, TheServerAdministratorAndTheProgramsOwnLoginAreRefusedNothingChanged)
{
    auto& srv = kel::test::FbServer::instance();
    // Has to be created while the settings still name SYSDBA: once they name this login,
    // CreateAlterUser refuses it.
    users->CreateAlterUser(QStringLiteral("kel_owner"), QStringLiteral("owner-pw"));
    // Written in mixed case so that the comparison with the program's own login must ignore case.
    con->Connect->SetUsername(QStringLiteral("Kel_Owner"));   // the login the program runs under
    struct Case {
        const char* name;
        const char* says;
    } cases[] = {
        {"sysdba", "SYSDBA"}, {"SYSDBA", "SYSDBA"}, {"SysDba", "SYSDBA"},
        {"kel_owner", "KEL_OWNER"}, {"KEL_OWNER", "KEL_OWNER"},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        // Each of the five spellings is tried with both calls, 0 for create or alter and 1 for
        // drop, which makes ten refusals.
        for (int drop : {0, 1}) {
            try {
                drop ? users->DropUser(name) : users->CreateAlterUser(name, QStringLiteral("changed"));
                ADD_FAILURE() << c.name << " accepted, drop " << drop;
            } catch (const EUserError& e) {
                // The message names the login in upper case however it was typed, so SysDba is
                // reported as SYSDBA.
                EXPECT_TRUE(e.message().contains(QLatin1String(c.says))) << qPrintable(e.message());
                EXPECT_TRUE(e.message().contains(QStringLiteral("нельзя изменить или удалить"))) << qPrintable(e.message());
            }
        }
    }
    // Both still log on with their own passwords.
    EXPECT_TRUE(canLogOn(QStringLiteral("SYSDBA"), srv.password()));
    // This is the password the loop tried to set, so its refusal shows that the attempts had no
    // effect on the server.
    EXPECT_FALSE(canLogOn(QStringLiteral("SYSDBA"), QStringLiteral("changed")));
    EXPECT_TRUE(canLogOn(QStringLiteral("KEL_OWNER"), QStringLiteral("owner-pw")));
    // Another login is still managed.
    users->CreateAlterUser(QStringLiteral("kel_other"), QStringLiteral("pw"));
    EXPECT_TRUE(canLogOn(QStringLiteral("KEL_OTHER"), QStringLiteral("pw")));
    users->DropUser(QStringLiteral("kel_other"));
    // The settings must stop naming kel_owner first, otherwise the drop below would be refused and
    // the login would stay on the server.
    con->Connect->SetUsername(QStringLiteral("SYSDBA"));
    users->DropUser(QStringLiteral("kel_owner"));
}

} // namespace
} // namespace kel::pos::test
