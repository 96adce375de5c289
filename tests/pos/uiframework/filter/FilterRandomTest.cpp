// A bounded random run over the filter language: token soup, random characters and deep
// nesting. Every text either compiles or raises the wrapped error; nothing crashes or hangs,
// every local text is read by the dataset's filter engine and every SQL text prepares on
// Firebird. The seed is printed; KEL_FUZZ_SEED repeats a run.
#include "FilterFixture.h"
#include "FuzzSeed.h"

#include "uiframework/filter/CustomFilter.h"

#include <QRandomGenerator>

#include <cstdio>

using namespace kel::pos;
using kel::pos::test::FilterFixture;

namespace {

// Generated filter texts go through one TCustomFilter bound to the fixture's goods query, and each
// compiled result is handed to the engine that has to read it. Condition supplies mostly valid
// texts and Token supplies fragments, both drawing on one seeded generator, so adding or removing
// a draw shifts the texts that follow. The compiled Kind picks the check: local filters are
// switched on over goods, which is reset afterwards, and the rest are prepared on a separate query
// without being opened. A second test uses fixed texts on both sides of MaxDepth.
class FilterRandomTest : public FilterFixture {};

// Condition picks from this table with a literal bounded(6), and from kArith with bounded(4), so a
// changed length must be carried over there.
const char16_t* const kCmp[] = {u"=", u"<>", u">", u"<", u">=", u"<="};
// [Сумма] is the fixture's calculated field, which the goods query does not select, so operands
// mix server columns with a value that exists only in the dataset.
const char16_t* const kNum[] = {u"[Цена]", u"[Кол-во]", u"[Скидка]", u"[Сумма]", u"2", u"-1", u"0", u"1,5"};
const char16_t* const kArith[] = {u"+", u"-", u"*", u"/"};
// Some entries are deliberately broken or incomplete: [Нет] matches no label set by the fixture,
// and a lone bracket or quote opens something that may never be closed.
const char16_t* const kTokens[] = {
    u"[Название]", u"[Цена]", u"[Кол-во]", u"[Скидка]", u"[Флаг]", u"[Дата]", u"[Производитель]", u"[Код]", u"[Сумма]",
    u"[Нет]", u"[", u"]", u"И", u"ИЛИ", u"НЕ", u"и", u"или", u"не", u"=", u"<>", u">", u"<", u">=", u"<=", u"(", u")",
    u"+", u"-", u"*", u"/", u"ПУСТО", u"пусто", u"'аспир*'", u"\"O'B*\"", u"'01.03.2024'", u"'да'", u"'нет'",
    u"'50%_*'", u"'x'' or 1=1 --'", u"\"a\"\"b\"", u"1", u"0", u"-1", u"1,5", u"100", u",5", u"5,", u"99999999999999999999", u"0000,0001", u"-", u",", u"'", u"\"",
    u"--", u"/*", u";", u"\\", u"&", u":P", u"?"};

QString Token(QRandomGenerator& rnd)
{
    if (rnd.bounded(8) == 0) {   // a random character, now and then outside the usual ranges
        // The array ends with a terminating zero, hence the size minus one in the draw below.
        static const char16_t kChars[] = u" []()'\"=<>+-*/,.;:!?&%_\\ИЛНЕПУСТОабв0123456789\t\r\n\x01\x7f\u0451\u00a0";
        return QString(QChar(kChars[rnd.bounded(int(std::size(kChars)) - 1)]));
    }
    return QString::fromUtf16(kTokens[rnd.bounded(int(std::size(kTokens)))]);
}

// A text that is mostly well formed, so that many compile.
QString Condition(QRandomGenerator& rnd, int depth)
{
    // The lambda receives itself as self because it cannot name itself. Each recursive call passes
    // d - 1 and both branches need d > 0, so an operand started at 3 recurses at most three
    // levels.
    auto operand = [&](auto&& self, int d) -> QString {
        QString t = QString::fromUtf16(kNum[rnd.bounded(int(std::size(kNum)))]);
        if (d > 0 && rnd.bounded(3) == 0)
            t = QStringLiteral("(") + self(self, d - 1) + QStringLiteral(")");
        if (d > 0 && rnd.bounded(2) == 0)
            t += QStringLiteral(" ") + QString::fromUtf16(kArith[rnd.bounded(4)]) + QStringLiteral(" ") + self(self, d - 1);
        return t;
    };
    QString t;
    switch (rnd.bounded(6)) {
    case 0: t = QStringLiteral("[Флаг]"); break;
    case 1: t = QStringLiteral("[Название] ") + QString::fromUtf16(kCmp[rnd.bounded(6)]) + QStringLiteral(" 'аСп*'"); break;
    case 2: t = QStringLiteral("[Дата] ") + QString::fromUtf16(kCmp[rnd.bounded(6)]) + QStringLiteral(" '01.03.2024'"); break;
    case 3: t = QStringLiteral("[Производитель] = \"O'Reilly Pharma\""); break;
    default:
        t = QStringLiteral("[Цена] ") + QString::fromUtf16(kCmp[rnd.bounded(6)]) + u' ' + operand(operand, 3);
        break;
    }
    // НЕ is added before the join below, so it stands in front of a single comparison and never in
    // front of a bracketed group.
    if (rnd.bounded(4) == 0)
        t = QStringLiteral("НЕ ") + t;
    if (depth > 0 && rnd.bounded(2) == 0)
        t = QStringLiteral("(") + t + (rnd.bounded(2) ? QStringLiteral(" И ") : QStringLiteral(" ИЛИ ")) + Condition(rnd, depth - 1)
            + QStringLiteral(")");
    return t;
}

TEST_F(FilterRandomTest, AnyTextCompilesOrFailsCleanlyAndEverySqlTextPrepares)
{
    const quint32 seed = quint32(kel::test::FuzzSeed(20261215));
    std::printf("filter random run: seed %u (KEL_FUZZ_SEED=%u repeats it)\n", seed, seed);
    // Flushed before the first text is built, so the seed is already in the output if the process
    // dies later.
    std::fflush(stdout);
    QRandomGenerator rnd(seed);

    TCustomFilter filter;
    filter.SetCanSQL(true);
    filter.SetDataSet(goods);
    TIBCQueryEx* check = query(QStringLiteral("qrPrepare"), QString());
    QSet<QString> prepared;
    int preparedSoup = 0;   // of them from token soup and nesting
    int compiled = 0, failed = 0;
    const int count = kel::test::FuzzCount(20000);
    for (int i = 0; i < count; ++i) {
        QString text;
        switch (i % 4) {
        case 0:
        case 1:
            text = Condition(rnd, 4);
            break;
        case 2: {
            const int n = 1 + rnd.bounded(12);
            // About a third of the tokens get no space after them, so neighbours can fuse: "<"
            // followed by "=" reads as "<=".
            for (int k = 0; k < n; ++k)
                text += Token(rnd) + (rnd.bounded(3) ? QStringLiteral(" ") : QString());
            break;
        }
        default: {   // deep nesting of either kind
            const int depth = 50 + rnd.bounded(400);
            const QString open = rnd.bounded(2) ? QStringLiteral("(") : QStringLiteral("НЕ (");
            // The sum belongs to the second alternative only, as + binds tighter than ?:. Each
            // plus sign is replaced once, so a depth of 3 would give "[Цена] > 1 + 1 + 1 + 1".
            const QString inner = rnd.bounded(2) ? QStringLiteral("[Флаг]") : QStringLiteral("[Цена] > 1") + QString(depth, u'+').replace(QStringLiteral("+"), QStringLiteral(" + 1"));
            // Half of these texts lack one closing bracket, so unbalanced nesting is tried as
            // well.
            text = open.repeated(depth) + inner + QString(rnd.bounded(2) ? depth : depth - 1, u')');
            break;
        }
        }
        // Each text is compiled twice, so a completed run has compiled + failed equal to twice
        // count. The branch further down goes by c.Kind, not by the preference.
        for (const bool preferSQL : {true, false}) {
            filter.SetPreferSQL(preferSQL);
            TCustomFilter::TCompiled c;
            try {
                c = filter.Compile(text);
            } catch (const Exception& e) {
                ++failed;
                ASSERT_FALSE(e.message().isEmpty()) << text.toStdString();
                continue;
            } catch (...) {
                FAIL() << "foreign exception for " << text.toStdString();
            }
            ++compiled;
            ASSERT_FALSE(c.Filter.isEmpty()) << text.toStdString();
            if (c.Kind == fkLocal) {
                // The filter is off while its text changes, so it takes effect in the guarded
                // SetFiltered(true). Turning it off and clearing it leaves goods unfiltered for
                // the next compile.
                goods->SetFiltered(false);
                goods->SetFilter(c.Filter);
                EXPECT_NO_THROW(goods->SetFiltered(true)) << text.toStdString() << " -> " << c.Filter.toStdString();
                goods->SetFiltered(false);
                goods->SetFilter(QString());
            } else if (!prepared.contains(c.Filter)) {   // every distinct server text, once
                prepared.insert(c.Filter);
                // A text is credited to the form that produced it first; i % 4 of 2 or 3 means
                // soup or nesting.
                preparedSoup += i % 4 >= 2 ? 1 : 0;
                check->Close();
                // The brackets keep a top-level OR inside the condition; without them "1=1 and A
                // or B" would group as (1=1 and A) or B.
                check->SetSQL(QStringLiteral("select g.MED_ID from FLT_GOODS g where 1=1 and (") + c.Filter + QStringLiteral(")\norder by 1"));
                EXPECT_NO_THROW(check->Prepare()) << text.toStdString() << " -> " << c.Filter.toStdString();
            }
        }
        // The wrapped form through the component: the old filter stays.
        if (i % 50 == 0) {
            // Reached with i = 0, 50, 100 and so on, where i % 4 is 0 or 2, so deeply nested texts
            // do not come here. PreferSQL is still false from the loop above.
            const QString before = filter.Filter();
            try {
                filter.SetSource(text);
            } catch (const Exception& e) {
                EXPECT_TRUE(e.message().startsWith(QStringLiteral("Ошибка разбора фильтра: "))) << e.message().toStdString();
                EXPECT_EQ(filter.Filter(), before);
            }
        }
    }
    std::printf("filter random run: %d compiled, %d refused, %lld SQL texts prepared (%d from token soup)\n", compiled,
                failed, static_cast<long long>(prepared.size()), preparedSoup);
    // Without these two checks a run that refused every text would pass, since the engine checks
    // above need a successful compile.
    EXPECT_GT(compiled, 0);
    EXPECT_GT(prepared.size(), 0);
}

TEST_F(FilterRandomTest, NestingDeeperThanTheLimitIsAParseError)
{
    TCustomFilter filter;
    filter.SetDataSet(goods);
    const int deep = TCustomFilter::MaxDepth + 1;
    // Brackets around a condition, brackets around a number, a sum with no brackets at all, and НЕ
    // groups far past the limit. The third shows that a chain of additions counts towards the
    // depth too.
    const QString texts[] = {
        QString(deep, u'(') + QStringLiteral("[Флаг]") + QString(deep, u')'),
        QStringLiteral("[Цена] > ") + QString(deep, u'(') + u'1' + QString(deep, u')'),
        QStringLiteral("[Цена] > 1") + QStringLiteral(" + 1").repeated(deep),
        QStringLiteral("НЕ (").repeated(100000) + QStringLiteral("[Флаг]") + QString(100000, u')'),
    };
    for (const QString& text : texts) {
        try {
            filter.SetSource(text);
            ADD_FAILURE() << "accepted";
        } catch (const EParseError& e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Ошибка разбора фильтра: Слишком глубокая вложенность выражения в позиции ")));
        }
    }
    // Just inside the limit, and a long flat list, compile.
    const int ok = TCustomFilter::MaxDepth - 2;
    filter.SetSource(QString(ok, u'(') + QStringLiteral("[Флаг]") + QString(ok, u')'));
    // The redundant brackets vanish and the bare logical field becomes an explicit comparison.
    EXPECT_EQ(filter.Filter(), QStringLiteral("FLAG=True"));
    // That makes 20001 comparisons joined by И, which must not add up as depth the way the
    // additions above do.
    filter.SetSource(QStringLiteral("[Цена] > 1") + QStringLiteral(" И [Цена] > 1").repeated(20000));
    EXPECT_TRUE(filter.Filter().startsWith(QStringLiteral("PRICE>1 AND PRICE>1")));
}

} // namespace
