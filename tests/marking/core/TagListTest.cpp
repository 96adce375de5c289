/*
 * Checks how the marking codes of one SID are queried, turned into display lines and counted,
 * depending on the schema version. The first tests take the steps one at a time: the query text,
 * the line, the state names, the extraction of a full code and the way back from a line to its
 * SGTIN. TagLoadTest then runs query and loading together on a real database whose columns are cut
 * down to the version under test. Full codes are collected in a map keyed by SGTIN, which the
 * caller owns and which decides the mark in a line.
 */
#include "marking/core/MainConnection.h"
#include "marking/core/TagList.h"

#include "MarkingTestDb.h"


#include <gtest/gtest.h>

using namespace kel::marking;
using kel::test::TestDatabase;

namespace {

const QString kSgtin = QStringLiteral("046021930107142PA4dRT8cWx1k");
// Must stay above kPlain, which is built from it when the constants are initialised.
const QString kCheck = QStringLiteral("yeRvlBcPo+BOT5hMR8DUDpBzKFwha2t6RMk3QzVkPLoB");
// 83 characters: "01" and 14 digits, "21" and 13 characters (31 so far), "91" and 4 (37), "92"
// (39), then the 44 of kCheck. kSgtin is the 14 digits and the 13 characters without their
// prefixes, 27 in all.
const QString kPlain = QStringLiteral("0104602193010714212PA4dRT8cWx1k91EE0692") + kCheck;

} // namespace

TEST(TagQuerySql, ColumnsFollowTheSchemaVersion)
{
    EXPECT_EQ(TagQuerySql(1645), QStringLiteral("SELECT SGTIN, SID, STATE, ERR_TEXT FROM TAG_STOCK WHERE SID=?"));
    EXPECT_EQ(TagQuerySql(0), TagQuerySql(1645));
    // Each loop takes the first version of a range and a later one. FULL_TAG comes before
    // BAD_STATE in the column list, not at the end.
    for (int v : {1646, 1771})
        EXPECT_EQ(TagQuerySql(v), QStringLiteral("SELECT SGTIN, SID, STATE, ERR_TEXT, BAD_STATE FROM TAG_STOCK WHERE SID=?"));
    for (int v : {1772, 2000})
        EXPECT_EQ(TagQuerySql(v),
                  QStringLiteral("SELECT SGTIN, SID, STATE, ERR_TEXT, FULL_TAG, BAD_STATE FROM TAG_STOCK WHERE SID=?"));
}

TEST(BuildTagLine, JoinsCodeMarksStateDefectAndError)
{
    const StateNames names = MakeStateNames();
    // Only kSgtin has a full code here, so only its line gets the mark; the others get three
    // blanks in its place.
    const FullTagMap tags{{kSgtin, kPlain}};
    const QString other = QStringLiteral("04607017590213AR000000001aa");
    struct Case {
        TagRow row;
        int sysverno;
        QString line;
    };
    // A line is the SGTIN, a blank, the three-character mark, the state name, a blank, the defect
    // word if any, and the error text. With an unknown state the name is empty, which leaves 1 + 3
    // + 1 = 5 blanks. The defect flag "1" shows at 1646 but is ignored at 1645.
    const Case cases[] = {
        {{kSgtin, QStringLiteral("A"), {}, {}}, 1772, kSgtin + QStringLiteral(" кх принят ")},
        {{other, QStringLiteral("F"), {}, {}}, 1772, other + QStringLiteral("    продан полностью ")},
        {{other, QStringLiteral("P"), QStringLiteral("Вскрыта"), QStringLiteral("1")}, 1646,
         other + QStringLiteral("    частично продан БРАК Вскрыта")},
        {{other, QStringLiteral("P"), QStringLiteral("Вскрыта"), QStringLiteral("1")}, 1645,
         other + QStringLiteral("    частично продан Вскрыта")},
        {{other, QStringLiteral("X"), {}, {}}, 1700, other + QStringLiteral("     ")},   // unknown letter: no name
        {{other, QStringLiteral("T"), {}, QString()}, 1700, other + QStringLiteral("    заявлен на отгрузку ")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BuildTagLine(c.row, c.sysverno, names, tags), c.line);
}

TEST(StateNames, HoldsTheSevenStates)
{
    const StateNames names = MakeStateNames();
    EXPECT_EQ(names.size(), 7u);
    EXPECT_EQ(names.at(QStringLiteral("N")), QStringLiteral("новый"));
    EXPECT_EQ(names.at(QStringLiteral("O")), QStringLiteral("заявка на поставку"));
    EXPECT_EQ(names.at(QStringLiteral("R")), QStringLiteral("отказ"));
    // These two states make up the gone-out count and are the ones left out when sold codes are
    // hidden. An empty state is not gone out.
    for (const char* s : {"F", "T"})
        EXPECT_TRUE(IsGoneOut(QString::fromLatin1(s)));
    for (const char* s : {"N", "O", "A", "R", "P", ""})
        EXPECT_FALSE(IsGoneOut(QString::fromLatin1(s)));
}

TEST(StoreFullTag, TakesOnlyTheStoredFullCodeForm)
{
    const QString gs = QStringLiteral("[GS]");
    // Cuts at 31 and 37 put the literal text "[GS]" after the serial part and after the "91" part.
    // StoreFullTag has to drop both to arrive at kPlain again.
    const QString stored = kPlain.left(31) + gs + kPlain.mid(31, 6) + gs + kPlain.mid(37);
    FullTagMap tags;
    StoreFullTag(stored, tags);
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags.at(kSgtin), kPlain);

    const QString rejected[] = {
        kPlain.left(31) + QChar(0x1D) + kPlain.mid(31, 6) + QChar(0x1D) + kPlain.mid(37),   // real separators
        stored.left(stored.size() - 1),                                                     // 43 after "92"
        stored + QLatin1Char('A'),                                                          // 45 after "92"
        kPlain.left(31) + QStringLiteral("[gs]") + kPlain.mid(31),
        QString(),
    };
    for (const QString& text : rejected) {
        // A new map for each text, because tags already holds an entry and would hide a wrong
        // acceptance.
        FullTagMap none;
        StoreFullTag(text, none);
        EXPECT_TRUE(none.empty()) << text.toStdString();
    }
    // A later full code of the same SGTIN replaces the earlier one.
    const QString newer = kPlain.left(39) + QString(44, QLatin1Char('B'));
    // This code has no "[GS]" at all and is still accepted, so the separators are optional; only
    // the wrong forms above are refused.
    StoreFullTag(newer, tags);
    EXPECT_EQ(tags.at(kSgtin), newer);
}

TEST(SgtinOfLine, IsTheTextUpToTheFirstBlank)
{
    EXPECT_EQ(SgtinOfLine(kSgtin + QStringLiteral(" кх принят ")), kSgtin);
    // Without a blank the result is empty, not the whole text. Lines from BuildTagLine have a
    // blank right after the SGTIN.
    EXPECT_EQ(SgtinOfLine(kSgtin), QString());
    EXPECT_EQ(SgtinOfLine(QString()), QString());
}

namespace {

struct VersionCase {
    int sysverno;
    QStringList dropped;   // the columns a database of that version does not have yet
};

class TagLoadTest : public ::testing::TestWithParam<VersionCase> {
protected:
    void SetUp() override
    {
        db = TestDatabase::create(test::markingAreas());
        // With the columns really gone, a query that names one too early fails instead of passing
        // unnoticed.
        for (const QString& column : GetParam().dropped)
            test::executeOn(db->path(), QStringLiteral("alter table TAG_STOCK drop ") + column);
    }
    // Opens a new connection for each call and returns the lines and counts by value; full codes
    // go into the caller's map, so pass an empty one to count them.
    TagListLoad load(const QString& sid, bool hide_sold, FullTagMap& tags)
    {
        MainConnection c(db->path(), MainCredentials{});
        c.connect();
        TagListLoad result;
        LoadTagList(c.OpenQuery(TagQuerySql(GetParam().sysverno), {sid}), GetParam().sysverno, hide_sold,
                    MakeStateNames(), result, tags);
        return result;
    }
    std::unique_ptr<TestDatabase> db;
};

} // namespace

TEST_P(TagLoadTest, LoadsTheCodesOfASidOnEveryNode)
{
    const int v = GetParam().sysverno;
    FullTagMap tags;
    // The query filters by SID alone, so node 2 counts as well: 3 + 1 + 1 = 5 in stock and 2 + 1 =
    // 3 gone out, which makes 8 lines.
    const TagListLoad all = load(QStringLiteral("2000000011"), false, tags);
    // 3 accepted and 1 partly sold on node 1, 1 accepted on node 2; 2 sold in full and 1 shipped.
    EXPECT_EQ(all.in_stock, 5);
    EXPECT_EQ(all.gone_out, 3);
    EXPECT_EQ(all.statusText(), QStringLiteral("Остаток: 5, Выбыл: 3"));
    ASSERT_EQ(all.lines.size(), 8);
    EXPECT_TRUE(all.lines.join(QLatin1Char('\n')).contains(QStringLiteral("046021930107149WH1kYA5jDe8s ")));

    // The stored full code (with "[GS]") is taken from 1772 on; the one with real separators never.
    EXPECT_EQ(tags.size(), v >= 1772 ? 1u : 0u);
    // Both variants are three characters wide, so the state names line up.
    const QString mark = v >= 1772 ? QStringLiteral("кх ") : QStringLiteral("   ");
    EXPECT_TRUE(all.lines.contains(kSgtin + QLatin1Char(' ') + mark + QStringLiteral("принят ")));
    EXPECT_TRUE(all.lines.contains(QStringLiteral("046021930107143QB5eSU9dXy2m    принят ")));   // BAD_STATE ''
    const QString partly = QStringLiteral("046021930107147UF9iWY3hBc6q    частично продан ")
                           + (v >= 1646 ? QStringLiteral("БРАК ") : QString()) + QStringLiteral("Вскрыта упаковка");
    EXPECT_TRUE(all.lines.contains(partly)) << all.lines.join(QLatin1Char('\n')).toStdString();

    // Hiding the sold codes lists fewer lines and counts the same.
    FullTagMap again;
    const TagListLoad hidden = load(QStringLiteral("2000000011"), true, again);
    // 8 lines less the 3 gone out; the counts are taken before a row is hidden.
    EXPECT_EQ(hidden.lines.size(), 5);
    EXPECT_EQ(hidden.statusText(), all.statusText());
    EXPECT_FALSE(hidden.lines.join(QLatin1Char('\n')).contains(QStringLiteral("продан полностью")));
    EXPECT_FALSE(hidden.lines.join(QLatin1Char('\n')).contains(QStringLiteral("заявлен на отгрузку")));
    EXPECT_EQ(again.size(), tags.size());   // full codes are taken from hidden rows too
}

TEST_P(TagLoadTest, SidWithoutCodesGivesAnEmptyList)
{
    FullTagMap tags;
    // A party without codes is no error: the list is empty and the status text still shows both
    // zeros.
    const TagListLoad none = load(QStringLiteral("2000000071"), false, tags);
    EXPECT_TRUE(none.lines.isEmpty());
    EXPECT_EQ(none.statusText(), QStringLiteral("Остаток: 0, Выбыл: 0"));
}

// The versions lie on both sides of the two changes: BAD_STATE appears at 1646 and FULL_TAG at
// 1772. The last argument builds names such as Version1645, since test names may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(SchemaVersions, TagLoadTest,
                         ::testing::Values(VersionCase{1645, {QStringLiteral("FULL_TAG"), QStringLiteral("BAD_STATE")}},
                                           VersionCase{1646, {QStringLiteral("FULL_TAG")}},
                                           VersionCase{1771, {QStringLiteral("FULL_TAG")}},
                                           VersionCase{1772, {}}),
                         [](const auto& info) { return QStringLiteral("Version%1").arg(info.param.sysverno).toStdString(); });
