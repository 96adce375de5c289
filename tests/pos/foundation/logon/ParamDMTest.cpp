/*
 * Builds TglParams against the fixture database and checks the global variables and accessors it
 * fills, then what its deletion and a missing connection leave behind. The globals are read
 * straight after the constructor, with no separate load call, so any change to the data has to
 * come before it. The same globals serve every test in the process, and values can carry over from
 * one test to the next.
 */
#include "foundation/logon/ParamDM.h"

#include "DictFixture.h"

#include <gtest/gtest.h>

namespace kel::pos::test {
namespace {

class ParamsTest : public DictFixture {};

TEST_F(ParamsTest, LoginThatIsNoEmployeeStillGetsTheRow)
{
    auto* params = new TglParams(owner.get());
    EXPECT_EQ(glUserID, 0);
    EXPECT_EQ(glUserName, QString());
    EXPECT_EQ(glPredID, 0);
    EXPECT_EQ(glNodeID, 1);
    EXPECT_EQ(glOfficeID, 9);
    EXPECT_FALSE(glIsOffice);
    EXPECT_EQ(params->PredName(), QStringLiteral("ООО \"Здоровье\""));
    EXPECT_EQ(params->INN(), QStringLiteral("6312000001"));
    EXPECT_EQ(params->AgentPrefix(), QStringLiteral("29"));
    EXPECT_EQ(params->ShortValidDate(), 90);
    EXPECT_EQ(params->PrintFormCreator(), 2);
    EXPECT_TRUE(params->CliOn());
    EXPECT_TRUE(params->ScoreOn());
    EXPECT_TRUE(params->StopExpired());
    EXPECT_TRUE(params->ComboPayOn());
    EXPECT_FALSE(params->AvansOn());
    EXPECT_TRUE(params->PosStartOffice());
    EXPECT_TRUE(params->TAG_MANUAL_INPUT());
    EXPECT_TRUE(params->ProAptekaOn());
    EXPECT_TRUE(params->AsnaMarketing());
    EXPECT_EQ(params->Field(u"ASNA_APT_ID")->AsString(), QStringLiteral("ASNA-42"));
    // An unknown field name gives a null pointer, so a caller unsure of the name must test the
    // result before using it.
    EXPECT_EQ(params->Field(u"NoSuchField"), nullptr);
}

TEST_F(ParamsTest, EmployeeLoginFillsTheGlobalsAndEndClearsTheTexts)
{
    // Ties employee 21 to the login the fixture connects with. Without this row the login matches
    // no employee and glUserID stays 0, as in the test above.
    exec(QStringLiteral("update USERS set USERDB = 'SYSDBA' where USER_ID = 21"));
    // With this column null ProAptekaOn turns false; the fixture's own data makes it true.
    exec(QStringLiteral("update INTEGRATION set PRO_INSTALL_POINT = null"));
    auto* params = new TglParams(owner.get());
    EXPECT_EQ(glUserID, 21);
    EXPECT_EQ(glUserName, QStringLiteral("Иванова Анна"));
    EXPECT_EQ(glUserLogin, QStringLiteral("SYSDBA"));
    EXPECT_FALSE(params->ProAptekaOn());
    delete params;
    EXPECT_EQ(glUserName, QString());
    EXPECT_EQ(glUserLogin, QString());
    EXPECT_EQ(glParams, nullptr);
}

TEST(ParamsOffline, WithoutConnectionTheDatabaseIsNotTouched)
{
    // An earlier test may have left 1 in glNodeID. Starting from 0 makes the check below show that
    // the constructor wrote nothing.
    glUserID = 0;
    glNodeID = 0;
    QObject owner;
    auto* params = new TglParams(&owner);
    EXPECT_FALSE(params->qrParams->Active());
    EXPECT_EQ(glNodeID, 0);
    EXPECT_FALSE(params->CliOn());
    EXPECT_EQ(params->PredName(), QString());
}

} // namespace
} // namespace kel::pos::test
