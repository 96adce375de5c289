/*
 * Turns a formula text into a tree of nodes once and computes that tree for whatever values a
 * callback supplies. Compile runs a recursive-descent parser that builds the nodes and notes the
 * referenced names; Evaluate walks the tree and asks the callback for each reference it reaches.
 * Arithmetic, comparison and logic each have their own rules for mixed types, and Null passes
 * through them mostly as a third outcome, not an error. Bad syntax and incompatible types throw
 * ExpressionError, so both steps can throw.
 */
#include "Expression.h"

#include "foundation/db/Variants.h"
#include "text/RuFormat.h"

#include <QDate>
#include <QDateTime>

#include <cmath>

namespace kel::pos {

namespace {

// Deeper trees are refused when they are parsed, so evaluation and destruction stay shallow.
constexpr int kMaxDepth = 200;

// Const and Ref are leaves, Neg and Not use only the first child, and the rest need both.
enum class Op { Const, Ref, Neg, Not, Add, Sub, Mul, Div, And, Or, Eq, Ne, Lt, Gt, Le, Ge };

enum class Kind { Null, Bool, Int, Money, Real, Text, Date, Other };

Kind KindOf(const QVariant& v)
{
    if (VarIsNull(v))
        return Kind::Null;
    // Null and money are recognised by the Variants helpers first; the switch on the meta type
    // handles what remains.
    if (VarIsMoney(v))
        return Kind::Money;
    switch (v.metaType().id()) {
    case QMetaType::Bool: return Kind::Bool;
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Short: case QMetaType::UShort: case QMetaType::Long: case QMetaType::ULong:
        return Kind::Int;
    case QMetaType::Double: case QMetaType::Float: return Kind::Real;
    case QMetaType::QString: return Kind::Text;
    case QMetaType::QDate: case QMetaType::QDateTime: return Kind::Date;
    default: return Kind::Other;
    }
}

bool IsNumber(Kind k) { return k == Kind::Int || k == Kind::Money || k == Kind::Real; }

std::optional<double> TextToNumber(const QString& s)
{
    return RuFormat::parseDouble(QStringView(s).trimmed());
}

// Reads a date in the RuFormat form, then in ISO form, then a date and a time parted by a blank. A
// date alone means midnight, so it compares as earlier than any later moment of the same day.
std::optional<QDateTime> TextToDate(const QString& s)
{
    const QString t = s.trimmed();
    QDate d = RuFormat::parseDate(t);
    if (!d.isValid())
        d = QDate::fromString(t, Qt::ISODate);
    if (d.isValid())
        return QDateTime(d, QTime(0, 0));
    // "05.03.2024 9:07:05"
    const qsizetype sp = t.indexOf(u' ');
    if (sp > 0) {
        const QDate date = RuFormat::parseDate(QStringView(t).left(sp));
        const QTime time = RuFormat::parseTime(QStringView(t).mid(sp + 1).trimmed());
        if (date.isValid() && time.isValid())
            return QDateTime(date, time);
    }
    return std::nullopt;
}

int Sign(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

[[noreturn]] void Incompatible()
{
    throw ExpressionError(QStringLiteral("Несовместимые типы"));
}

} // namespace

// Gives -1, 0 or 1, or nothing when the two cannot be compared. Eval handles Null before it calls
// this and turns an empty result into the incompatible types error. A Boolean compares only with a
// Boolean.
std::optional<int> CompareValues(const QVariant& a, const QVariant& b)
{
    const Kind ka = KindOf(a), kb = KindOf(b);
    if (ka == Kind::Null || kb == Kind::Null || ka == Kind::Other || kb == Kind::Other)
        return std::nullopt;
    if (IsNumber(ka) && IsNumber(kb))
        return Sign(VarCompare(a, b));
    // Two texts compare as texts even when both hold numbers: "10" comes before "9". Case counts.
    if (ka == Kind::Text && kb == Kind::Text)
        return Sign(QString::compare(a.toString(), b.toString(), Qt::CaseSensitive));
    if (ka == Kind::Bool && kb == Kind::Bool)
        return int(a.toBool()) - int(b.toBool());
    if (ka == Kind::Date && kb == Kind::Date)
        return Sign(VarCompare(a, b));
    // A text beside a number is read as a number, so "12" equals 12, while "abc" makes the pair
    // incomparable.
    if (ka == Kind::Text && IsNumber(kb)) {
        const auto n = TextToNumber(a.toString());
        return n ? std::optional<int>(Sign(VarCompare(*n, b))) : std::nullopt;
    }
    if (IsNumber(ka) && kb == Kind::Text) {
        const auto n = TextToNumber(b.toString());
        return n ? std::optional<int>(Sign(VarCompare(a, *n))) : std::nullopt;
    }
    if (ka == Kind::Text && kb == Kind::Date) {
        const auto d = TextToDate(a.toString());
        return d ? std::optional<int>(Sign(VarCompare(*d, b))) : std::nullopt;
    }
    if (ka == Kind::Date && kb == Kind::Text) {
        const auto d = TextToDate(b.toString());
        return d ? std::optional<int>(Sign(VarCompare(a, *d))) : std::nullopt;
    }
    return std::nullopt;
}

// Each node owns its children, so freeing the root frees the tree by recursion. The depth counts
// levels from the node down, 1 for a leaf.
struct Expression::Node {
    Op op = Op::Const;
    QVariant value;   // Const
    QString name;     // Ref
    std::unique_ptr<Node> a, b;
    int depth = 1;
};

namespace {

using NodePtr = std::unique_ptr<Expression::Node>;

// One method per level of precedence, each calling the next tighter one: relations, then + - or,
// then * / and, then signs, not and single values. Each method leaves the position just after what
// it consumed.
class Parser {
public:
    Parser(const QString& text, QStringList& refs) : s(text), refs(refs) {}

    NodePtr Parse()
    {
        NodePtr n = ParseExpression();
        SkipBlanks();
        if (p < s.size())
            Fail(QStringLiteral("лишний текст после выражения"));
        return n;
    }

private:
    // Both are references: the text and the list must outlive the parser.
    const QString& s;
    QStringList& refs;
    qsizetype p = 0;
    int nesting = 0;

    [[noreturn]] void Fail(const QString& what, qsizetype at = -1) const
    {
        // Positions are counted from 0 inside and from 1 in the message; without a given position
        // the current one is reported.
        throw ExpressionError(QStringLiteral("Синтаксическая ошибка в позиции %1: %2").arg((at < 0 ? p : at) + 1).arg(what));
    }

    void SkipBlanks()
    {
        for (;;) {
            while (p < s.size() && (s[p].isSpace() || s[p].unicode() < 32))
                ++p;
            if (p < s.size() && s[p] == u'{') {
                // The first closing brace ends the comment, so such comments do not nest. The loop
                // then starts over, since blanks or another comment may follow.
                const qsizetype end = s.indexOf(u'}', p + 1);
                if (end < 0)
                    Fail(QStringLiteral("не закрыт комментарий"));
                p = end + 1;
                continue;
            }
            if (p + 1 < s.size() && s[p] == u'/' && s[p + 1] == u'/') {
                while (p < s.size() && s[p] != u'\n' && s[p] != u'\r')
                    ++p;
                continue;
            }
            return;
        }
    }

    static bool IsWordStart(QChar c) { return c.isLetter() || c == u'_'; }
    static bool IsWordChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

    // The key word at the scan position (any case), without taking it.
    QString PeekWord()
    {
        // Blanks are skipped for good, so callers can step over the word by adding its length to
        // the position. The whole word is returned: "order" is not mistaken for "or".
        SkipBlanks();
        if (p >= s.size() || !IsWordStart(s[p]))
            return {};
        qsizetype e = p;
        while (e < s.size() && IsWordChar(s[e]))
            ++e;
        return s.mid(p, e - p).toLower();
    }

    NodePtr Make(Op op, NodePtr a, NodePtr b, qsizetype at)
    {
        auto n = std::make_unique<Expression::Node>();
        n->op = op;
        // A chain such as 1+1+1 grows one level to the left with each operator without nesting the
        // parser, so the limit has to be checked here as well as in NestGuard. 199 plus signs give
        // depth 200 and pass; one more is refused.
        n->depth = 1 + std::max(a ? a->depth : 0, b ? b->depth : 0);
        if (n->depth > kMaxDepth)
            Fail(QStringLiteral("выражение слишком сложное"), at);
        n->a = std::move(a);
        n->b = std::move(b);
        return n;
    }

    // simple [relation simple]: Pascal allows one comparison per level.
    NodePtr ParseExpression()
    {
        // Since "and" binds tighter than a relation, <A> > 1 and <B> > 2 reads as <A> > (1 and
        // <B>) with "> 2" left over, which Parse refuses. Comparisons joined by and / or need
        // brackets.
        NodePtr left = ParseSimple();
        SkipBlanks();
        const qsizetype at = p;
        Op op;
        // The two-character signs are tried first, or "<=" would be taken as "<" and leave the "="
        // behind. Here "<" is a comparison; where a value is expected, ParseFactor takes it as the
        // start of a reference.
        if (s.mid(p, 2) == u"<>") { op = Op::Ne; p += 2; }
        else if (s.mid(p, 2) == u"<=") { op = Op::Le; p += 2; }
        else if (s.mid(p, 2) == u">=") { op = Op::Ge; p += 2; }
        else if (p < s.size() && s[p] == u'=') { op = Op::Eq; ++p; }
        else if (p < s.size() && s[p] == u'<') { op = Op::Lt; ++p; }
        else if (p < s.size() && s[p] == u'>') { op = Op::Gt; ++p; }
        else return left;
        NodePtr right = ParseSimple();
        return Make(op, std::move(left), std::move(right), at);
    }

    NodePtr ParseSimple()
    {
        NodePtr left = ParseTerm();
        for (;;) {
            SkipBlanks();
            const qsizetype at = p;
            Op op;
            if (p < s.size() && s[p] == u'+') { op = Op::Add; ++p; }
            else if (p < s.size() && s[p] == u'-') { op = Op::Sub; ++p; }
            else if (PeekWord() == u"or") { op = Op::Or; p += 2; }
            else return left;
            NodePtr right = ParseTerm();
            // The result becomes the left side of the next operator, so 10-3-2 is (10-3)-2 = 5.
            left = Make(op, std::move(left), std::move(right), at);
        }
    }

    NodePtr ParseTerm()
    {
        NodePtr left = ParseFactor();
        for (;;) {
            SkipBlanks();
            const qsizetype at = p;
            Op op;
            if (p < s.size() && s[p] == u'*') { op = Op::Mul; ++p; }
            else if (p < s.size() && s[p] == u'/' && !(p + 1 < s.size() && s[p + 1] == u'/')) { op = Op::Div; ++p; }
            else if (PeekWord() == u"and") { op = Op::And; p += 3; }
            else return left;
            NodePtr right = ParseFactor();
            left = Make(op, std::move(left), std::move(right), at);
        }
    }

    // Counts the ParseFactor calls under way. Brackets and the plus sign create no nodes, so the
    // depth check in Make cannot see them, and without this count a long run of "(" could exhaust
    // the stack. 199 brackets around a value pass, 200 do not.
    struct NestGuard {
        Parser& pr;
        explicit NestGuard(Parser& parser, qsizetype at) : pr(parser)
        {
            if (++pr.nesting > kMaxDepth)
                pr.Fail(QStringLiteral("слишком глубокая вложенность"), at);
        }
        ~NestGuard() { --pr.nesting; }
    };

    NodePtr Constant(const QVariant& v)
    {
        auto n = std::make_unique<Expression::Node>();
        n->value = v;
        return n;
    }

    NodePtr ParseFactor()
    {
        SkipBlanks();
        const qsizetype at = p;
        NestGuard guard(*this, at);
        if (p >= s.size())
            Fail(QStringLiteral("ожидается значение"));
        const QChar c = s[p];
        if (c == u'(') {
            ++p;
            NodePtr n = ParseExpression();
            SkipBlanks();
            if (p >= s.size() || s[p] != u')')
                Fail(QStringLiteral("ожидается \")\""));
            ++p;
            return n;
        }
        if (c == u'-' || c == u'+') {
            ++p;
            // A sign applies to the next factor only: -2*3 is (-2)*3. A plus is dropped without
            // any type check.
            NodePtr n = ParseFactor();
            return c == u'-' ? Make(Op::Neg, std::move(n), nullptr, at) : std::move(n);
        }
        if (c == u'<') {
            const qsizetype end = s.indexOf(u'>', p + 1);
            if (end < 0)
                Fail(QStringLiteral("не закрыта ссылка \"<\""));
            auto n = std::make_unique<Expression::Node>();
            n->op = Op::Ref;
            // The name is everything up to the first ">", blanks included. The list holds it once
            // whatever its case, while the node keeps its own spelling. "<>" in this place gives
            // an empty name, which evaluates to Null.
            n->name = s.mid(p + 1, end - p - 1);
            if (!refs.contains(n->name, Qt::CaseInsensitive))
                refs.append(n->name);
            p = end + 1;
            return n;
        }
        if (c == u'\'') {
            QString text;
            ++p;
            for (;;) {
                if (p >= s.size() || s[p] == u'\n' || s[p] == u'\r')
                    Fail(QStringLiteral("не закрыта кавычка"), at);
                if (s[p] == u'\'') {
                    // A doubled quote stands for one: 'it''s' yields it's. Braces and slashes
                    // inside the quotes are plain text, because blanks and comments are not
                    // skipped here.
                    if (p + 1 < s.size() && s[p + 1] == u'\'') {
                        text += u'\'';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                text += s[p++];
            }
            return Constant(text);
        }
        if (c.isDigit())
            return ParseNumber();
        if (IsWordStart(c)) {
            const QString w = PeekWord();
            if (w == u"not") {
                p += 3;
                // Takes one factor, so not <A> = <B> means (not <A>) = <B>; brackets are needed to
                // negate a comparison.
                return Make(Op::Not, ParseFactor(), nullptr, at);
            }
            if (w == u"null") { p += 4; return Constant(QVariant()); }
            if (w == u"true") { p += 4; return Constant(true); }
            if (w == u"false") { p += 5; return Constant(false); }
            Fail(QStringLiteral("неизвестное имя \"%1\"").arg(s.mid(p, w.size())));
        }
        Fail(QStringLiteral("неожиданный символ \"%1\"").arg(c));
    }

    NodePtr ParseNumber()
    {
        const qsizetype start = p;
        while (p < s.size() && s[p].isDigit())
            ++p;
        bool real = false;
        // The dot counts only with a digit after it: "5." reads as 5, and the dot is then refused
        // as surplus text.
        if (p + 1 < s.size() && s[p] == u'.' && s[p + 1].isDigit()) {
            real = true;
            ++p;
            while (p < s.size() && s[p].isDigit())
                ++p;
        }
        if (p < s.size() && (s[p] == u'e' || s[p] == u'E')) {
            qsizetype e = p + 1;
            if (e < s.size() && (s[e] == u'+' || s[e] == u'-'))
                ++e;
            // An exponent needs a digit too, so the position moves only once one is found; 1.5e3
            // is 1500.
            if (e < s.size() && s[e].isDigit()) {
                real = true;
                p = e;
                while (p < s.size() && s[p].isDigit())
                    ++p;
            }
        }
        const QString text = s.mid(start, p - start);
        // A whole number too large for 64 bits, such as 9223372036854775808, goes on to be read as
        // a real.
        if (!real) {
            bool ok = false;
            const qlonglong v = text.toLongLong(&ok);
            if (ok)
                return Constant(QVariant::fromValue(v));
        }
        bool ok = false;
        const double d = text.toDouble(&ok);
        if (!ok || !std::isfinite(d))
            Fail(QStringLiteral("неверное число"), start);
        return Constant(d);
    }
};

// A text taking part in arithmetic counts as the number it holds.
QVariant AsNumber(const QVariant& v)
{
    const Kind k = KindOf(v);
    if (IsNumber(k))
        return v;
    if (k == Kind::Text)
        if (const auto n = TextToNumber(v.toString()))
            return *n;
    Incompatible();
}

QVariant Arith(Op op, const QVariant& l, const QVariant& r)
{
    // Null is settled before the types are looked at, so Null + True is Null and not an error.
    if (VarIsNull(l) || VarIsNull(r))
        return {};
    // Only + on two texts joins them: '2' + '3' is '23', but '2' + 3 is 5 and '2' * '3' is 6.
    if (op == Op::Add && KindOf(l) == Kind::Text && KindOf(r) == Kind::Text)
        return l.toString() + r.toString();
    const QVariant a = AsNumber(l), b = AsNumber(r);
    const Kind ka = KindOf(a), kb = KindOf(b);
    if (op == Op::Div) {
        const double d = VarToDouble(b);
        if (d == 0)
            throw ExpressionError(QStringLiteral("Деление на ноль"));
        // Division yields a real even for whole numbers: 7 / 2 is 3.5.
        return VarToDouble(a) / d;
    }
    if (ka == Kind::Int && kb == Kind::Int) {
        const qint64 x = a.toLongLong(), y = b.toLongLong();
        qint64 res = 0;
        const bool overflow = op == Op::Add ? __builtin_add_overflow(x, y, &res)
                            : op == Op::Sub ? __builtin_sub_overflow(x, y, &res)
                                            : __builtin_mul_overflow(x, y, &res);
        // On overflow the whole-number result is dropped and the operation is repeated in reals at
        // the end.
        if (!overflow)
            return QVariant::fromValue<qlonglong>(res);
    } else if (ka != Kind::Real && kb != Kind::Real && op != Op::Mul) {
        // Reached with money on at least one side and no real; sums and differences stay money.
        // Products skip this branch and are computed as reals.
        try {
            const Money x = VarToMoney(a), y = VarToMoney(b);
            return VarFromMoney(op == Op::Add ? x + y : x - y);
        } catch (const std::exception&) {
            // beyond the money range: computed as reals below
        }
    }
    const double x = VarToDouble(a), y = VarToDouble(b);
    return op == Op::Add ? x + y : op == Op::Sub ? x - y : x * y;
}

// Null, or a truth value; anything else cannot take part in and / or / not.
std::optional<bool> Truth(const QVariant& v)
{
    const Kind k = KindOf(v);
    if (k == Kind::Null)
        return std::nullopt;
    // Numbers are not taken as truth values here: 1 and True throws.
    if (k != Kind::Bool)
        Incompatible();
    return v.toBool();
}

// Recurses once per level of the tree, which kMaxDepth bounds. Null works as "unknown" in the
// logical operators.
QVariant Eval(const Expression::Node& n, const Expression::GetFn& get)
{
    switch (n.op) {
    case Op::Const: return n.value;
    case Op::Ref: return n.name.isEmpty() ? QVariant() : get(n.name);
    case Op::Neg: {
        const QVariant v = Eval(*n.a, get);
        if (VarIsNull(v))
            return {};
        // Negation is 0 - v and so follows Arith: money stays money, the text '5' gives -5, and
        // the smallest 64-bit integer turns into a real.
        return Arith(Op::Sub, QVariant::fromValue<qlonglong>(0), v);
    }
    case Op::Not: {
        const auto t = Truth(Eval(*n.a, get));
        return t ? QVariant(!*t) : QVariant();
    }
    case Op::And: {
        const auto l = Truth(Eval(*n.a, get));
        // A false left side decides the result and the right one is not evaluated, so (<A> <> 0)
        // and (10 / <A> > 1) does not divide when <A> is 0. With Null on the left the right side
        // still matters: Null and False is False, Null and True is Null.
        if (l && !*l)
            return false;
        const auto r = Truth(Eval(*n.b, get));
        if (r && !*r)
            return false;
        return l && r ? QVariant(true) : QVariant();
    }
    case Op::Or: {
        const auto l = Truth(Eval(*n.a, get));
        // The mirror of And: Null or True is True, Null or False is Null.
        if (l && *l)
            return true;
        const auto r = Truth(Eval(*n.b, get));
        if (r && *r)
            return true;
        return l && r ? QVariant(false) : QVariant();
    }
    case Op::Add: case Op::Sub: case Op::Mul: case Op::Div:
        // C++ does not fix which argument is evaluated first, so the callback must not rely on the
        // order of its calls.
        return Arith(n.op, Eval(*n.a, get), Eval(*n.b, get));
    case Op::Eq: case Op::Ne: {
        const QVariant l = Eval(*n.a, get), r = Eval(*n.b, get);
        bool eq;
        // Equality gives a plain truth value even for Null, so <A> = null works as a test: Null =
        // Null is True, Null = 5 is False and Null <> 5 is True.
        if (VarIsNull(l) || VarIsNull(r)) {
            eq = VarIsNull(l) && VarIsNull(r);
        } else {
            const auto c = CompareValues(l, r);
            if (!c)
                Incompatible();
            eq = *c == 0;
        }
        return n.op == Op::Eq ? eq : !eq;
    }
    case Op::Lt: case Op::Gt: case Op::Le: case Op::Ge: {
        const QVariant l = Eval(*n.a, get), r = Eval(*n.b, get);
        // Ordering against Null is unknown, unlike equality, so the result is Null.
        if (VarIsNull(l) || VarIsNull(r))
            return {};
        const auto c = CompareValues(l, r);
        if (!c)
            Incompatible();
        switch (n.op) {
        case Op::Lt: return *c < 0;
        case Op::Gt: return *c > 0;
        case Op::Le: return *c <= 0;
        default: return *c >= 0;
        }
    }
    }
    return {};
}

} // namespace

// Defined here because the node type is complete only in this file, and deleting the tree needs
// it.
Expression::~Expression() = default;

std::unique_ptr<Expression> Expression::Compile(const QString& text)
{
    std::unique_ptr<Expression> e(new Expression);
    // The parser writes the names straight into the new object. If parsing throws, the unique_ptr
    // frees the partly filled object and the error goes on to the caller.
    Parser parser(text, e->FRefs);
    e->FRoot = parser.Parse();
    return e;
}

QVariant Expression::Evaluate(const GetFn& get) const
{
    // Evaluation leaves the tree unchanged, so one compiled expression can be computed again with
    // other values.
    return Eval(*FRoot, get);
}

} // namespace kel::pos
