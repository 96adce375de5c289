/*
 * Checks a small expression language that is compiled from text and then evaluated with values
 * supplied by a callback. Ref plays that callback with fixed values, Eval runs both stages in one
 * go, and Show writes a result with its kind, so that tests compare kind as well as value. The
 * stages fail separately: Compile refuses malformed text with a position, while Evaluate raises
 * for values an operator cannot take or names the callback does not know. The last tests compare
 * single values and send seeded random text through both stages.
 */
#include "uiframework/highlight/Expression.h"
#include "FuzzSeed.h"

#include "foundation/db/Variants.h"

#include <QDate>
#include <QDateTime>
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

using namespace kel::pos;

namespace {

// The values references answer; "n" is Null, an unknown name raises like the check does.
QVariant Ref(const QString& name)
{
    // Lowering the name makes references case-insensitive here, so <Кол-во> finds "кол-во"; the
    // literals below must therefore be in lower case. The error at the end quotes the name as it
    // was passed in.
    const QString n = name.toLower();
    if (n == u"a") return 5;
    if (n == u"b") return 2;
    if (n == u"n") return QVariant();
    if (n == u"price") return VarFromMoney(kel::Money::fromDouble(100.5));   // 100.50
    if (n == u"qtty") return 3;
    if (n == u"s") return QStringLiteral("it's");
    if (n == u"d") return QDate(2024, 3, 5);
    if (n == u"t") return true;
    if (n == u"кол-во") return 7;
    throw Exception(QStringLiteral("Поле <%1> не найдено").arg(name));
}

QVariant Eval(const QString& text) { return Expression::Compile(text)->Evaluate(Ref); }

// The result's text with its kind: "null", "bool:true", "num:7", "text:ab".
QString Show(const QVariant& v)
{
    if (VarIsNull(v)) return QStringLiteral("null");
    // Bool and text are checked before the numeric test, so true or a text such as '12' cannot be
    // shown as a number.
    if (v.metaType().id() == QMetaType::Bool) return v.toBool() ? QStringLiteral("bool:true") : QStringLiteral("bool:false");
    if (v.metaType().id() == QMetaType::QString) return QStringLiteral("text:") + v.toString();
    // Money is shown through its double value, so 100.50 times 3 reads "num:301.5".
    if (VarIsNumeric(v)) return QStringLiteral("num:") + QString::number(VarToDouble(v));
    return QStringLiteral("other:") + VarToStr(v);
}

} // namespace

// Unary minus binds tighter than plus: with <a> = 5, "-<a> + 1" is -5 + 1 = -4, not -6. Equality
// with Null gives a definite answer, so "<n> = 5" is false, while the order comparison "<n> > 1"
// is Null. Text is converted to the other side's kind, so '100,50' with a decimal comma equals the
// price.
TEST(Expression, ValuesOfTheLanguagesForms)
{
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        // arithmetic, Pascal priorities, subtraction from the left, real division
        {"1 + 2 * 3", "num:7"},
        {"(1 + 2) * 3", "num:9"},
        {"10 - 4 - 3", "num:3"},
        {"7 / 2", "num:3.5"},
        {"-<a> + 1", "num:-4"},
        {"<price> * <qtty>", "num:301.5"},
        {"<price> - 0.5", "num:100"},
        {"<Кол-во> - <b>", "num:5"},
        {"'a' + 'b'", "text:ab"},
        {"'it''s'", "text:it's"},
        // Null spreads through arithmetic and order comparisons; "= null" tests for it
        {"<n> + 1", "null"},
        {"<n> * 0", "null"},
        {"<n> = null", "bool:true"},
        {"<a> = null", "bool:false"},
        {"<n> <> null", "bool:false"},
        {"<n> = 5", "bool:false"},
        {"<n> > 1", "null"},
        {"not (<n> > 1)", "null"},
        {"null", "null"},
        {"<>", "null"},   // an empty reference is Null
        // three-valued and / or
        {"(<n> > 1) or true", "bool:true"},
        {"(<n> > 1) and false", "bool:false"},
        {"(<n> > 1) and true", "null"},
        {"not <t>", "bool:false"},
        {"(<a> > 1) and (<b> < 2)", "bool:false"},
        {"(<a> > 1) or (<b> < 2)", "bool:true"},
        // comparisons of each kind
        {"'abc' < 'abd'", "bool:true"},
        {"<price> >= 100.5", "bool:true"},
        {"<price> > 100.5", "bool:false"},
        {"<price> = '100,50'", "bool:true"},
        {"<d> > '01.03.2024'", "bool:true"},
        {"<d> = '05.03.2024'", "bool:true"},
        {"<d> <= '2024-03-04'", "bool:false"},
        {"<s> = 'it''s'", "bool:true"},
        {"<a> <> <b>", "bool:true"},
        {"<t> = true", "bool:true"},
        // comments and blanks around
        {"{the price} <a> >= 5 // enough", "bool:true"},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        // An exception is turned into a failure of its own case, so one bad expression does not
        // hide the results of those after it.
        try {
            EXPECT_EQ(Show(Eval(text)), QString::fromUtf8(c.expected)) << c.text;
        } catch (const Exception& e) {
            ADD_FAILURE() << c.text << ": " << e.message().toStdString();
        }
    }
}

TEST(Expression, KeyWordsInAnyCase)
{
    // AND binds tighter than OR: NOT (5 > 1) is false, (2 = 2) AND TRUE is true, and false OR true
    // gives true. The comparisons need their brackets because the logical operators bind tighter
    // than they do.
    EXPECT_EQ(Show(Eval(QStringLiteral("NOT (<a> > 1) OR (<b> = 2) And TRUE"))), QStringLiteral("bool:true"));
    EXPECT_EQ(Show(Eval(QStringLiteral("<n> = NULL"))), QStringLiteral("bool:true"));
}

TEST(Expression, SyntaxErrorsNameThePosition)
{
    // Positions count from 1. Text that stops too early is reported one past its end, so the three
    // characters of "1 +" give 4, while an unclosed quote, reference or comment is reported where
    // it opens. Comparisons do not chain: in "1 < 2 < 3" the second sign, at 7, is already surplus
    // text.
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"1 +", "Синтаксическая ошибка в позиции 4: ожидается значение"},
        {"(1", "Синтаксическая ошибка в позиции 3: ожидается \")\""},
        {"1 1", "Синтаксическая ошибка в позиции 3: лишний текст после выражения"},
        {"<a> = 1; <b> = 2", "Синтаксическая ошибка в позиции 8: лишний текст после выражения"},
        {"1 < 2 < 3", "Синтаксическая ошибка в позиции 7: лишний текст после выражения"},
        {"<a", "Синтаксическая ошибка в позиции 1: не закрыта ссылка \"<\""},
        {"'abc", "Синтаксическая ошибка в позиции 1: не закрыта кавычка"},
        {"{open", "Синтаксическая ошибка в позиции 1: не закрыт комментарий"},
        {"", "Синтаксическая ошибка в позиции 1: ожидается значение"},
        {"1 = #", "Синтаксическая ошибка в позиции 5: неожиданный символ \"#\""},
        // nothing but the computation: no functions, procedures, variables or statements
        {"Get('Цена') > 1", "Синтаксическая ошибка в позиции 1: неизвестное имя \"Get\""},
        {"ShellExecute(0, 'open', 'rm')", "Синтаксическая ошибка в позиции 1: неизвестное имя \"ShellExecute\""},
        {"begin end.", "Синтаксическая ошибка в позиции 1: неизвестное имя \"begin\""},
        {"<a> > 1 end; begin DeleteFile('x')", "Синтаксическая ошибка в позиции 9: лишний текст после выражения"},
        {"x := 1", "Синтаксическая ошибка в позиции 1: неизвестное имя \"x\""},
    };
    for (const auto& c : cases) {
        try {
            // Nothing is evaluated here, so every one of these texts has to be refused by Compile
            // itself, before any value is asked for.
            Expression::Compile(QString::fromUtf8(c.text));
            ADD_FAILURE() << "compiled: " << c.text;
        } catch (const ExpressionError& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message)) << c.text;
        }
    }
}

TEST(Expression, DeepNestingAndLongChainsAreRefusedNotOverflowed)
{
    // Brackets and repeated "not" nest 5000 levels deep; without a limit, a recursive parser could
    // exhaust the stack, which no catch block can handle.
    const QString deep = QString(5000, u'(') + u'1' + QString(5000, u')');
    EXPECT_THROW(Expression::Compile(deep), ExpressionError);
    QString nots;
    for (int i = 0; i < 5000; ++i)
        nots += QStringLiteral("not ");
    EXPECT_THROW(Expression::Compile(nots + QStringLiteral("true")), ExpressionError);
    // This text has no nesting at all, only 100000 additions in a row, and still has to be
    // refused: operators joined from the left can form a tree as deep as the chain is long.
    QString chain = QStringLiteral("1");
    for (int i = 0; i < 100000; ++i)
        chain += QStringLiteral("+1");
    EXPECT_THROW(Expression::Compile(chain), ExpressionError);
    // What a person writes is far inside the limits.
    EXPECT_EQ(Show(Eval(QString(50, u'(') + u'1' + QString(50, u')'))), QStringLiteral("num:1"));
}

TEST(Expression, RunTimeErrorsAndCallbackFailuresRaise)
{
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"1 / 0", "Деление на ноль"},
        {"<a> / (<b> - 2)", "Деление на ноль"},
        {"'a' * 2", "Несовместимые типы"},
        {"not 1", "Несовместимые типы"},
        {"<a> > 1 and <b>", "Несовместимые типы"},   // Pascal: <a> > (1 and <b>)
        {"<t> + 1", "Несовместимые типы"},
        {"<d> = 5", "Несовместимые типы"},
        {"'abc' > 1", "Несовместимые типы"},
        {"<Цена> > 1", "Поле <Цена> не найдено"},
    };
    for (const auto& c : cases) {
        // Compiling stays outside the try block because these texts are well formed, even "1 / 0";
        // the error belongs to Evaluate. In "<a> / (<b> - 2)" the divisor is 2 - 2 = 0, known only
        // once the references are answered.
        std::unique_ptr<Expression> e = Expression::Compile(QString::fromUtf8(c.text));
        try {
            e->Evaluate(Ref);
            ADD_FAILURE() << "evaluated: " << c.text;
        } catch (const Exception& ex) {
            EXPECT_EQ(ex.message(), QString::fromUtf8(c.message)) << c.text;
        }
    }
}

TEST(Expression, AndOrStopAtTheDecidingSide)
{
    // The right side is not asked when the left decides: a guard protects a division.
    EXPECT_EQ(Show(Eval(QStringLiteral("(<b> = 0) and (10 / <b> > 1)"))), QStringLiteral("bool:false"));
    // Ref does not know <Нет> and would raise for it, so getting a result at all shows that the
    // right side was left alone: <b> is 2, and the left side is already true.
    EXPECT_EQ(Show(Eval(QStringLiteral("(<b> <> 0) or (<Нет> > 1)"))), QStringLiteral("bool:true"));
}

TEST(Expression, CompiledOnceEvaluatedPerRowWithReferencesListed)
{
    std::unique_ptr<Expression> e = Expression::Compile(QStringLiteral("(<Цена> * <Кол-во> > 100) or (<цена> = null)"));
    // Each reference is listed once, in order of first appearance and with its first spelling;
    // <цена> counts as the same name as <Цена>.
    EXPECT_EQ(e->References(), QStringList({QStringLiteral("Цена"), QStringLiteral("Кол-во")}));
    // 50 * 3 = 150 exceeds 100, so the first row is true. 10 * 3 = 30 does not, and 10 is not
    // Null: false. A Null price makes the left side Null, but "= null" is true and decides. A Null
    // quantity leaves Null or false, which is Null.
    struct Row {
        QVariant price, qtty;
        const char* expected;
    } rows[] = {
        {50, 3, "bool:true"},
        {10, 3, "bool:false"},
        {QVariant(), 3, "bool:true"},
        {10, QVariant(), "null"},
    };
    for (const auto& r : rows) {
        int calls = 0;
        const QVariant v = e->Evaluate([&](const QString& name) {
            ++calls;
            return name.compare(u"Кол-во", Qt::CaseInsensitive) == 0 ? r.qtty : r.price;
        });
        EXPECT_EQ(Show(v), QString::fromUtf8(r.expected)) << r.expected;
        // The product asks for both price and quantity even if one is Null; the right side may ask
        // for the price once more, so only the lower bound is fixed.
        EXPECT_GE(calls, 2);
    }
}

TEST(CompareValues, IncompatibleKindsGiveNoOrder)
{
    EXPECT_EQ(CompareValues(5, VarFromMoney(kel::Money::fromUnits(5))), 0);
    // The text is compared as a number: 12 is greater than 5, whereas as text "12" would sort
    // before "5".
    EXPECT_EQ(CompareValues(QStringLiteral("12"), 5), 1);
    EXPECT_EQ(CompareValues(QDate(2024, 1, 1), QStringLiteral("01.01.2024")), 0);
    EXPECT_FALSE(CompareValues(QStringLiteral("abc"), 5).has_value());
    // An empty result means the kinds cannot be ordered, which differs from "not equal": true is
    // not taken as 1, a date is not taken as a number, and Null has no order with anything.
    EXPECT_FALSE(CompareValues(true, 1).has_value());
    EXPECT_FALSE(CompareValues(QDate(2024, 1, 1), 5).has_value());
    EXPECT_FALSE(CompareValues(QVariant(), 5).has_value());
}

TEST(Expression, RandomTextNeverCrashesOnlyCompilesOrRefuses)
{
    // Seeded and bounded; the seed is printed so a failure can be repeated (KEL_FUZZ_SEED).
    const unsigned seed = unsigned(kel::test::FuzzSeed(20261215) & 0xFFFFFFF);
    std::printf("random formula seed %u (KEL_FUZZ_SEED=%u repeats it)\n", seed, seed);
    std::mt19937 rnd(seed);
    // Whole tokens are mixed with lone openers such as "<", "'" and "{", and with 1e400, which is
    // beyond the range of a double.
    const QStringList pieces = {
        QStringLiteral("<a>"), QStringLiteral("<n>"), QStringLiteral("<s>"), QStringLiteral("<d>"), QStringLiteral("<t>"),
        QStringLiteral("<Цена>"), QStringLiteral("<"), QStringLiteral(">"), QStringLiteral("="), QStringLiteral("<>"),
        QStringLiteral("<="), QStringLiteral(">="), QStringLiteral("+"), QStringLiteral("-"), QStringLiteral("*"),
        QStringLiteral("/"), QStringLiteral("and"), QStringLiteral("or"), QStringLiteral("not"), QStringLiteral("null"),
        QStringLiteral("("), QStringLiteral(")"), QStringLiteral("'x'"), QStringLiteral("'"), QStringLiteral("0"),
        QStringLiteral("12.5"), QStringLiteral("1e400"), QStringLiteral(" "), QStringLiteral("{c}"), QStringLiteral("{"),
        QStringLiteral("//"), QStringLiteral("\n"), QStringLiteral("true"), QStringLiteral("x"), QStringLiteral(";"),
    };
    // Counts the texts that got past Compile; were all of them refused, the loop would pass
    // without ever reaching Evaluate.
    int compiled = 0;
    const int count = kel::test::FuzzCount(20000);
    for (int i = 0; i < count; ++i) {
        QString text;
        const int n = int(rnd() % 12) + 1;
        for (int k = 0; k < n; ++k) {
            if (rnd() % 10 == 0)
                text += QChar(char16_t(rnd() % 0x500));   // any character, controls and Cyrillic included
            else
                text += pieces[int(rnd() % pieces.size())];
        }
        // About one text in fifty gets up to 399 extra opening brackets, to combine deep nesting
        // with random content.
        if (rnd() % 50 == 0)
            text = QString(int(rnd() % 400), u'(') + text;
        std::unique_ptr<Expression> e;
        try {
            e = Expression::Compile(text);
        } catch (const ExpressionError&) {
            // ExpressionError is the only exception expected from Compile; another type would
            // escape the loop and fail the test.
            continue;
        }
        ++compiled;
        try {
            e->Evaluate(Ref);
        } catch (const Exception&) {
            // a value the operators cannot take, or a name Ref does not know
        }
    }
    EXPECT_GT(compiled, 0);
}
