// The program's module table: one fixed creation order, and a module whose creation fails
// leaves the order going on.
#include "PosModules.h"
#include "foundation/KelExcept.h"

#include <QObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kel::pos;

namespace {

// Compares the module table with a literal list of instance names, then runs the creation loop on
// a small table made here, whose functions record their calls in g_created. That second table
// holds a null create function and a throwing one; the call record, the handler's messages and the
// owner's children together show what the loop did with them.
TEST(PosModulesTest, CreationOrder_OneTableInTheFixedOrder)
{
    const char* expected[] = {"dmImages", "frmPosMain", "dmConnect", "dmLogon", "glParams", "dmUsers",
                              "dmDeps", "dmSale", "dmPartners", "dmMed", "dmProps", "dmMixPos", "dmMix",
                              "dmPos", "dmBank", "dmDisCard", "Display", "dmLocal", "dmSync", "dmServer",
                              "dmUpdatePos", "dmExtDiscount", "dmProApt", "dmAsnaPaint", "dmRecipe"};
    const auto modules = PosModules();
    // ASSERT, not EXPECT: with a longer table the loop below would read past the end of expected.
    ASSERT_EQ(modules.size(), std::size(expected));
    for (size_t i = 0; i < modules.size(); ++i)
        EXPECT_STREQ(modules[i].instance, expected[i]) << i;
    EXPECT_TRUE(modules[1].create != nullptr);  // the main window is there from the start
}

std::vector<std::string> g_created;
QObject* okModule(QObject* owner)
{
    // The number is the record's size before the push, so a failed call counts too: ok0, failed,
    // ok2.
    g_created.push_back("ok" + std::to_string(g_created.size()));
    return new QObject(owner);
}
QObject* failingModule(QObject*)
{
    g_created.push_back("failed");
    throw ECloseAppSilent(QStringLiteral("Отказ сотрудника от входа"));
}

TEST(PosModulesTest, AFailingModule_GoesToTheHandlerAndTheOrderGoesOn)
{
    g_created.clear();
    const PosModule table[] = {{"a", "TA", &okModule}, {"b", "TB", nullptr}, {"logon", "TL", &failingModule},
                               {"c", "TC", &okModule}};
    QObject owner;
    QStringList errors;
    CreatePosModules(table, &owner, [&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            errors << ExceptionMessage(ex);
        }
    });
    EXPECT_EQ(g_created, (std::vector<std::string>{"ok0", "failed", "ok2"}));
    EXPECT_EQ(errors, QStringList{QStringLiteral("Отказ сотрудника от входа")});
    // Neither b (no create function) nor logon (threw) leaves a child; the size must hold before
    // indexing.
    ASSERT_EQ(owner.children().size(), 2);
    EXPECT_EQ(owner.children()[0]->objectName(), QStringLiteral("a"));
    EXPECT_EQ(owner.children()[1]->objectName(), QStringLiteral("c"));
}

} // namespace
