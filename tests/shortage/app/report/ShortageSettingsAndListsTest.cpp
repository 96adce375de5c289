/*
 * Checks what the report needs before any computation: its stored settings, the reference lists
 * read from the database, and the connection file with the client library. Settings go through a
 * registry store backed by a file, where load also writes defaults that are absent and save joins
 * lists into one text. The reference lists are read from one fixture database shared by the suite,
 * each test with its own connection, so a test that changes a table has to put it back. Failures
 * in loading are expected as ReportError with the text meant for the user.
 */
#include "ShortageFixture.h"
#include "TestEnv.h"

#include "shortage/app/report/ClientLibrary.h"
#include "shortage/app/report/ReferenceLists.h"
#include "shortage/app/report/ReportError.h"
#include "shortage/app/report/ShortageSettings.h"
#include "deskdb/FirebirdDatabase.h"

#include "registry/RegStore.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace kel;
using namespace kel::shortage;

namespace {

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Counts across tests, so each one gets its own file, settings-1.reg, settings-2.reg and
        // so on, and starts without values stored by another.
        static int n = 0;
        store = std::make_unique<RegStore>(RegFile{kel::test::TestEnv::tempDir() + QStringLiteral("/settings-%1.reg").arg(++n)});
    }
    std::unique_ptr<RegStore> store;
};

// The first load does more than read: on an empty store it writes the defaults it used. The second
// object therefore has to get the same values from the store.
TEST_F(SettingsTest, FirstStartGetsTheDefaultsTheSecondStartReads)
{
    SettingsData first;
    first.load(*store);
    EXPECT_EQ(first.prefixes, (QStringList{QStringLiteral("Карантин"), QStringLiteral("яя")}));
    EXPECT_EQ(first.colors, 0);
    EXPECT_EQ(first.contract_prop_id, 1020);
    EXPECT_TRUE(first.selected_contracts.empty());
    EXPECT_TRUE(first.is_ignored(QStringLiteral("Карантин: возвраты")));
    EXPECT_EQ(store->readString(kRegistryKey, QStringLiteral("prefix_ignore")), QStringLiteral("Карантин\tяя"));

    SettingsData second;
    second.load(*store);
    EXPECT_EQ(second.prefixes, first.prefixes);
    EXPECT_EQ(second.colors, first.colors);
    EXPECT_EQ(second.contract_prop_id, first.contract_prop_id);
}

// The key exists here, but prefix_ignore does not. The absent prefixes alone are enough for the
// defaults to be used and written, contract_prop_id included.
TEST_F(SettingsTest, KeyWithoutPrefixesGetsTheDefaultsWritten)
{
    store->writeInt(kRegistryKey, QStringLiteral("Maximized"), 0);
    SettingsData s;
    s.load(*store);
    EXPECT_EQ(s.prefixes, (QStringList{QStringLiteral("Карантин"), QStringLiteral("яя")}));
    EXPECT_EQ(s.colors, 0);
    EXPECT_EQ(s.contract_prop_id, 1020);
    EXPECT_TRUE(s.selected_contracts.empty());
    EXPECT_EQ(store->readString(kRegistryKey, QStringLiteral("prefix_ignore")), QStringLiteral("Карантин\tяя"));
    EXPECT_EQ(store->readInt(kRegistryKey, QStringLiteral("contract_prop_id")), 1020);
}

// Empty parts between separators vanish, so the prefixes come out as two entries. Contract lines
// are also trimmed and collected in a set: "  Озон" and the later "Озон" become one. A colors
// value of 7 or -1 is out of range and reads as 0, while 2 is kept.
TEST_F(SettingsTest, StoredValuesAreReadWithTheirRules)
{
    store->writeString(kRegistryKey, QStringLiteral("prefix_ignore"), QStringLiteral("\tАрхив\t\tТест\t"));
    store->writeInt(kRegistryKey, QStringLiteral("contract_prop_id"), 77);
    store->writeString(kRegistryKey, QStringLiteral("selected_contracts"), QStringLiteral("  Озон\r\nВертекс\r\n\r\nОзон\r\n"));
    for (int colors : {7, -1, 2}) {
        store->writeInt(kRegistryKey, QStringLiteral("colors"), colors);
        SettingsData s;
        s.load(*store);
        EXPECT_EQ(s.prefixes, (QStringList{QStringLiteral("Архив"), QStringLiteral("Тест")}));
        EXPECT_EQ(s.colors, colors == 2 ? 2 : 0);
        EXPECT_EQ(s.contract_prop_id, 77);
        EXPECT_EQ(s.selected_contracts, (std::set<QString>{QStringLiteral("Вертекс"), QStringLiteral("Озон")}));
    }
}

// A missing or mistyped value does not stop the start: each keeps its default.
TEST_F(SettingsTest, MissingOrMistypedValuesKeepTheirDefaults)
{
    // Stored prefixes keep load off the first-start path, which would write a proper
    // contract_prop_id over the mistyped one.
    store->writeString(kRegistryKey, QStringLiteral("prefix_ignore"), QStringLiteral("яя"));
    store->writeBinary(kRegistryKey, QStringLiteral("contract_prop_id"), QByteArray("\x01\x02", 2));
    SettingsData s;
    // Preset to values other than the usual 0 and 1020, which shows that load leaves the member as
    // it was instead of resetting it.
    s.colors = 3;
    s.contract_prop_id = 5;
    ASSERT_NO_THROW(s.load(*store));
    EXPECT_EQ(s.colors, 3);
    EXPECT_EQ(s.contract_prop_id, 5);
    EXPECT_EQ(s.prefixes, QStringList{QStringLiteral("яя")});
}

TEST_F(SettingsTest, SaveWritesEveryValueInItsStoredForm)
{
    SettingsData s;
    s.prefixes = {QStringLiteral("Карантин"), QStringLiteral("Z")};
    s.colors = 2;
    s.contract_prop_id = 1020;
    s.selected_contracts = {QStringLiteral("Яблоко"), QStringLiteral("Апельсин")};
    s.save(*store);
    EXPECT_EQ(store->readString(kRegistryKey, QStringLiteral("prefix_ignore")), QStringLiteral("Карантин\tZ"));
    // The set yields its texts in sorted order, so Апельсин comes first although it was given
    // second; no separator follows the last one.
    EXPECT_EQ(store->readString(kRegistryKey, QStringLiteral("selected_contracts")), QStringLiteral("Апельсин\r\nЯблоко"));
    SettingsData back;
    back.load(*store);
    EXPECT_EQ(back.prefixes, s.prefixes);
    EXPECT_EQ(back.colors, 2);
    EXPECT_EQ(back.selected_contracts, s.selected_contracts);
}

// A prefix counts only at the start of a name and regardless of case: "ЯЯ старый план" is ignored
// through "яя", but "Аптека Карантин" is not.
TEST(SettingsTextTest, IgnoredPrefixesAndSplitting)
{
    SettingsData s;
    s.prefixes = SplitNonEmpty(SettingsData::default_prefix_text(), QStringLiteral("\t"));
    struct Case {
        const char* name;
        bool ignored;
    };
    const Case cases[] = {
        {"ЯЯ старый план", true}, {"карантин: возвраты", true}, {"Аптека Карантин", false}, {"Я план", false}, {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s.is_ignored(QString::fromUtf8(c.name)), c.ignored) << c.name;
    EXPECT_EQ(SplitNonEmpty(QStringLiteral("a\r\n\r\nb\r\n"), QStringLiteral("\r\n")), (QStringList{u"a"_qs, u"b"_qs}));
    EXPECT_EQ(JoinTexts({}, QStringLiteral("\t")), QString());
    EXPECT_EQ(JoinTexts({u"a"_qs, u"b"_qs}, QStringLiteral("\t")), QStringLiteral("a\tb"));
}

// ---- Reference lists against the hand-built pharmacy

class ReferenceListsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { db_ = kel::shortage::test::fixture_database().release(); }
    static void TearDownTestSuite() { delete db_; }
    void SetUp() override
    {
        wrapper.set_database(db_->path(), 2);
        ASSERT_TRUE(wrapper.connect());
    }
    // Replaces the ORGANIZATION row. The commit is needed because load_node_info reads through
    // another connection, which cannot see uncommitted rows.
    void setNode(const char* node, const char* office)
    {
        fb::Transaction tr(db_->attach());
        tr.execute(QStringLiteral("delete from ORGANIZATION"));
        tr.execute(QStringLiteral("insert into ORGANIZATION (PRED_ID, NODE_ID, SYSVERNO, OFFICE_ID) values (0, ?, 1, ?)"),
                   {QString::fromUtf8(node).toInt(), node[0] == 'x' ? fb::Value() : fb::Value(QString::fromUtf8(office).toInt())});
        tr.commit();
    }

    static kel::test::TestDatabase* db_;
    FirebirdDatabase wrapper;
};
kel::test::TestDatabase* ReferenceListsTest::db_ = nullptr;

// NODE_ID is checked first: with both ids 0 the message names NODE_ID, and OFFICE_ID is reported
// only once the node is valid. A negative id is refused like 0.
TEST_F(ReferenceListsTest, NodeInfoChecksBothIdsInOrder)
{
    ReportData data;
    load_node_info(wrapper, data);
    EXPECT_EQ(data.node_id, QStringLiteral("1"));
    EXPECT_EQ(data.office_id, QStringLiteral("1"));
    EXPECT_EQ(data.node_name, QStringLiteral("Аптека на Садовой"));

    struct Case {
        const char* node;
        const char* office;
        const char* message;
    };
    const Case cases[] = {
        {"0", "0", "Ошибка получения параметра NODE_ID из таблицы ORGANIZATION"},
        {"1", "0", "Ошибка получения параметра OFFICE_ID из таблицы ORGANIZATION"},
        {"1", "-4", "Ошибка получения параметра OFFICE_ID из таблицы ORGANIZATION"},
    };
    for (const Case& c : cases) {
        setNode(c.node, c.office);
        ASSERT_TRUE(wrapper.connect());
        try {
            load_node_info(wrapper, data);
            ADD_FAILURE() << c.node << "/" << c.office;
        } catch (const ReportError& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
        }
    }
    // The database is shared by the suite, so later tests must find the valid ids again.
    setNode("1", "1");
}

TEST_F(ReferenceListsTest, KindsAndCategoriesWithTheirSearch)
{
    ReportData data;
    const auto kinds = load_med_kinds(wrapper, data);
    ASSERT_EQ(kinds.size(), 2u);   // the locked kind is left out
    EXPECT_EQ(kinds[0].text, QStringLiteral("БАД"));
    EXPECT_EQ(data.kind_search_names.at(1), QStringLiteral("лекарства"));

    load_trade_kinds(wrapper, data);
    ASSERT_EQ(data.trade_kinds.size(), 4u);   // three and the unlisted entry 0
    const TradeKind& calcium = data.trade_kinds.at(11);
    EXPECT_EQ(calcium.tk_name, QStringLiteral("Простуда\\Кальция р-ры/р-р"));
    // The search text is the lower-case name followed by the written-out forms of its
    // abbreviations: р-ры gives растворы, each р-р gives раствор. That is why "раствор каль" finds
    // this entry below, with its words in any order.
    EXPECT_EQ(calcium.search_text, QStringLiteral("простуда\\кальция р-ры/р-р растворы раствор раствор"));
    EXPECT_FALSE(calcium.isroot);
    EXPECT_TRUE(data.trade_kinds.at(1).isroot);
    EXPECT_FALSE(data.trade_kinds.at(0).checked);

    auto names = [](const std::vector<ListItem>& items) {
        QStringList n;
        for (const auto& i : items)
            n << i.text;
        return n;
    };
    EXPECT_EQ(names(filter_trade_kinds(data.trade_kinds, QStringLiteral("раствор каль"), false)),
              QStringList{calcium.tk_name});
    EXPECT_EQ(names(filter_trade_kinds(data.trade_kinds, QStringLiteral("  р-р  "), false)), QStringList{calcium.tk_name});
    EXPECT_EQ(names(filter_trade_kinds(data.trade_kinds, QStringLiteral("средства"), false)),
              QStringList{QStringLiteral("Простуда\\Ср-ва д/горла")});
    EXPECT_EQ(names(filter_trade_kinds(data.trade_kinds, QString(), true)), QStringList{QStringLiteral("Простуда")});
    EXPECT_EQ(filter_trade_kinds(data.trade_kinds, QString(), false).size(), 3u);

    // The caption is "-" while everything is checked and "2 из 3" after one of three is unchecked.
    // Entry 0 is left out of the count, as it is unchecked from the start. With true only root
    // categories count, and the single root is still checked.
    EXPECT_EQ(trade_kind_caption(data.trade_kinds, false), QStringLiteral("-"));
    data.trade_kinds[12].checked = false;
    EXPECT_EQ(trade_kind_caption(data.trade_kinds, false), QStringLiteral("2 из 3"));
    EXPECT_EQ(trade_kind_caption(data.trade_kinds, true), QStringLiteral("-"));
    EXPECT_EQ(checked_caption(24, 25), QStringLiteral("24 из 25"));
    EXPECT_EQ(checked_caption(0, 0), QStringLiteral("-"));
}

TEST_F(ReferenceListsTest, ContractsOfThePropertyAndTheirErrors)
{
    SettingsData s;
    s.load_contracts(wrapper);   // no property: nothing, no database needed
    EXPECT_TRUE(s.contracts.empty());
    s.contract_prop_id = 1020;
    s.load_contracts(wrapper);
    EXPECT_EQ(s.contract_prop_name, QStringLiteral("Контракт"));
    EXPECT_EQ(s.contracts, (std::set<QString>{QStringLiteral("Вертекс-7"), QStringLiteral("Озон-2025")}));
    // An unknown property must clear the list and the name left from 1020, not keep them.
    s.contract_prop_id = 999;
    s.load_contracts(wrapper);
    EXPECT_TRUE(s.contracts.empty());
    EXPECT_EQ(s.contract_prop_name, QString());

    // This wrapper is never connected by the test, so the failure arises inside load_contracts.
    // The message has to be the wrapper's last_error, and the check for a non-empty text keeps two
    // empty strings from passing as equal.
    FirebirdDatabase nowhere;
    nowhere.set_database(kel::test::TestEnv::tempDir() + QStringLiteral("/missing.fdb"), 2);
    s.contract_prop_id = 1020;
    try {
        s.load_contracts(nowhere);
        ADD_FAILURE() << "no error";
    } catch (const ReportError& e) {
        EXPECT_FALSE(e.message().isEmpty());
        EXPECT_EQ(e.message(), nowhere.last_error);
    }
}

TEST(ClientLibraryTest, ConnectionFileAndLibraryChecks)
{
    const QString dir = kel::test::TestEnv::tempDir();
    auto write = [&](const char* name, const QByteArray& bytes) {
        // The QFile is local, so it is closed and its bytes are on disk when the lambda returns,
        // before the path reaches ReadDatabasePath.
        QFile f(dir + QLatin1Char('/') + QString::fromLatin1(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    EXPECT_EQ(ReadDatabasePath(write("a.ini", "[db]\r\npath=srv/3050:/data/apteka.fdb\r\n")), QStringLiteral("srv/3050:/data/apteka.fdb"));
    EXPECT_EQ(ReadDatabasePath(write("b.ini", "[DB]\r\nUser=x\r\n")), QString());
    EXPECT_EQ(ReadDatabasePath(dir + QStringLiteral("/none.ini")), QString());

    struct Case {
        const char* path;
        bool embedded;
    };
    // A host part makes a path a server path, with or without a port or as an inet URL. An empty
    // path has no host and counts as embedded.
    const Case cases[] = {{"/data/a.fdb", true},       {"a.fdb", true},          {"localhost:/data/a.fdb", false},
                          {"srv/3051:/data/a.fdb", false}, {"inet://srv/a.fdb", false}, {"", true}};
    for (const Case& c : cases)
        EXPECT_EQ(IsEmbeddedPath(QString::fromLatin1(c.path)), c.embedded) << c.path;

    // Needs a Firebird client library on the machine that runs the test. A local file also
    // requires the engine, while a server path, as in the last check, does not.
    const auto status = EnsureClientLibrary(QStringLiteral("/data/a.fdb"));
    EXPECT_TRUE(status.ok()) << status.message.toStdString();
    EXPECT_TRUE(status.library_path.contains(QStringLiteral("libfbclient"))) << status.library_path.toStdString();
    EXPECT_TRUE(status.engine_needed);
    EXPECT_FALSE(status.engine_path.isEmpty());
    EXPECT_FALSE(EnsureClientLibrary(QStringLiteral("srv:/a.fdb")).engine_needed);
}

} // namespace
