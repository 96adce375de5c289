/*
 * Parses a filter text once into a tree of nodes, then tests a dataset's records against that tree
 * one at a time. The constructor runs Parser, a recursive descent where each level of precedence
 * has its method and calls the next tighter one; a bad text throws EDatabaseError there. Accept
 * hands the tree to Evaluator, where truth answers yes or no and eval gives a value that may be
 * Null. Field pointers, operator numbers and split patterns are kept in the nodes after first use,
 * so a tree serves one dataset.
 */
#include "FilterExpr.h"

#include "DataSet.h"
#include "Variants.h"
#include "foundation/KelExcept.h"

#include <QRegularExpression>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace kel::pos {

// A node with one operand (Not, Neg, IsNull, Func) keeps it in left; In has its tested value in
// left and the items in list; the other operators use left and right. A Const with an empty value
// stands for NULL.
struct TFilterExpr::Node {
    enum Kind { Const, FieldRef, Not, Neg, And, Or, Cmp, Arith, IsNull, Like, In, Func } kind;
    QVariant value;              // Const
    QString name;                // FieldRef: field name; Func: function name
    // Looked up by name at first use and kept, so the dataset has to keep the same field object
    // for as long as the expression is used.
    mutable TField* field = nullptr;
    QString op;                  // Cmp: = <> < > <= >=; Arith: + - * /
    bool negate = false;         // IsNull, Like, In
    std::unique_ptr<Node> left, right;
    std::vector<std::unique_ptr<Node>> list;   // In

    // Learnt at the first row and kept, so that each row compares without converting again.
    struct TRowCache {
        int op = -1;                   // Cmp: the operator's place in kCmpOps
        int pattern = -1;              // Cmp: 1 when the right side is a text constant with "*"
        QStringList parts;             // the pattern split at "*"
        qsizetype prefix = -1;         // the length of parts[0] when the pattern is "text*"
        int money = -1;                // Cmp: 1 when the right side is an exact number, as money
        Money moneyConst;
        int upperField = -1;           // Func: 1 for UPPER of a field
    };
    // Written during a const Accept and without a lock, so one expression is for one thread at a
    // time.
    mutable TRowCache cache;
};

namespace {

using Node = TFilterExpr::Node;

class Parser {
public:
    Parser(const QString& text, const TDataSet& ds) : s(text), ds(ds) {}

    std::unique_ptr<Node> parse()
    {
        auto n = parseOr();
        skipBlanks();
        // Whatever is left after a complete expression is an error: "A = 1 B" is refused at B,
        // position 7 counted from 1.
        if (pos < s.size())
            fail(QStringLiteral("Неправильный символ %1 в позиции %2 фильтра").arg(s[pos]).arg(pos + 1));
        return n;
    }

private:
    // Only references are held: the parser lives no longer than the constructor call, and the
    // nodes copy the names and texts they need.
    const QString& s;
    const TDataSet& ds;
    qsizetype pos = 0;
    // Above zero while the items of an IN list are read. It is a count and not a flag because a
    // bracketed item may hold another IN.
    int inList = 0;

    [[noreturn]] void fail(const QString& msg) const
    {
        throw EDatabaseError(msg + QStringLiteral("\r\nФильтр: ") + s);
    }

    void skipBlanks()
    {
        // Line breaks, tabs and other control characters count as blanks too.
        while (pos < s.size() && s[pos].unicode() <= 32)
            ++pos;
    }

    static bool identStart(QChar c) { return c.isLetter() || c == u'_'; }
    // A point is part of a name, so T.PRICE is read as one word; a name cannot begin with a point,
    // a digit or "$".
    static bool identChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'.'; }

    // The next word, not consumed.
    QString peekWord()
    {
        // The word stays unread, but the blanks before it are passed for good; acceptWord relies
        // on this when it adds the word's length to pos.
        skipBlanks();
        qsizetype p = pos;
        if (p >= s.size() || !identStart(s[p]))
            return {};
        while (p < s.size() && identChar(s[p]))
            ++p;
        return s.mid(pos, p - pos).toUpper();
    }

    bool acceptWord(const char* w)
    {
        // The whole word is compared, in any letter case, so a field named ORDERS is not taken for
        // OR.
        if (peekWord() == QLatin1String(w)) {
            pos += qsizetype(std::strlen(w));
            return true;
        }
        return false;
    }

    bool acceptChar(QChar c)
    {
        skipBlanks();
        if (pos < s.size() && s[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    }

    std::unique_ptr<Node> make(Node::Kind k)
    {
        auto n = std::make_unique<Node>();
        n->kind = k;
        return n;
    }

    std::unique_ptr<Node> parseOr()
    {
        auto left = parseAnd();
        // Operands are read by parseAnd, so AND binds tighter: A OR B AND C means A OR (B AND C).
        // A longer chain groups from the left.
        while (acceptWord("OR")) {
            auto n = make(Node::Or);
            n->left = std::move(left);
            n->right = parseAnd();
            left = std::move(n);
        }
        return left;
    }

    std::unique_ptr<Node> parseAnd()
    {
        auto left = parseNot();
        while (acceptWord("AND")) {
            auto n = make(Node::And);
            n->left = std::move(left);
            n->right = parseNot();
            left = std::move(n);
        }
        return left;
    }

    std::unique_ptr<Node> parseNot()
    {
        if (acceptWord("NOT")) {
            auto n = make(Node::Not);
            // NOT covers the whole comparison after it: NOT A = 1 means NOT (A = 1). Calling
            // itself lets NOT NOT A nest.
            n->left = parseNot();
            return n;
        }
        return parseComparison();
    }

    std::unique_ptr<Node> parseComparison()
    {
        auto left = parseAdditive();
        skipBlanks();
        // Two-character operators come first: were "<" tried before "<=", "A <= 5" would be cut
        // after "<" and fail at "=".
        static const char* const ops[] = {"<>", ">=", "<=", "=", "<", ">"};
        for (const char* op : ops) {
            const QLatin1String o(op);
            if (QStringView(s).mid(pos).startsWith(o)) {
                pos += o.size();
                auto n = make(Node::Cmp);
                n->op = o;
                n->left = std::move(left);
                // The right side stops at the next comparison sign, so comparisons do not chain:
                // in "A = B = C" the second "=" is left over and parse refuses it.
                n->right = parseAdditive();
                return n;
            }
        }
        if (acceptWord("IS")) {
            auto n = make(Node::IsNull);
            n->negate = acceptWord("NOT");
            if (!acceptWord("NULL"))
                fail(QStringLiteral("Ожидается NULL в позиции %1 фильтра").arg(pos + 1));
            n->left = std::move(left);
            return n;
        }
        bool negate = false;
        // A NOT at this place belongs to LIKE or IN. When neither follows, the position goes back,
        // so that the error points at the NOT itself.
        const qsizetype save = pos;
        if (acceptWord("NOT"))
            negate = true;
        if (acceptWord("LIKE")) {
            auto n = make(Node::Like);
            n->negate = negate;
            n->left = std::move(left);
            n->right = parseAdditive();
            return n;
        }
        if (acceptWord("IN")) {
            auto n = make(Node::In);
            n->negate = negate;
            n->left = std::move(left);
            if (!acceptChar(u'('))
                fail(QStringLiteral("Ожидается ( в позиции %1 фильтра").arg(pos + 1));
            // Inside the list a comma separates items: "IN (1,5)" holds 1 and 5, while "A > 1,5"
            // compares with 1.5.
            ++inList;
            do {
                // One item is the minimum: "IN ()" fails at the closing bracket.
                n->list.push_back(parseAdditive());
            } while (acceptChar(u','));
            --inList;
            if (!acceptChar(u')'))
                fail(QStringLiteral("Ожидается закрывающая скобка ) в позиции %1 фильтра").arg(pos + 1));
            return n;
        }
        pos = save;
        return left;
    }

    std::unique_ptr<Node> parseAdditive()
    {
        auto left = parseTerm();
        // A loop and not a recursion, so that equal operators group from the left: 10 - 4 - 3
        // gives 3, not 9.
        for (;;) {
            skipBlanks();
            if (pos < s.size() && (s[pos] == u'+' || s[pos] == u'-')) {
                auto n = make(Node::Arith);
                n->op = s[pos++];
                n->left = std::move(left);
                n->right = parseTerm();
                left = std::move(n);
            } else {
                return left;
            }
        }
    }

    std::unique_ptr<Node> parseTerm()
    {
        auto left = parseFactor();
        for (;;) {
            skipBlanks();
            // One level below plus and minus, so 2 + 3 * 4 gives 14; grouping from the left makes
            // 12 / 2 * 3 give 18.
            if (pos < s.size() && (s[pos] == u'*' || s[pos] == u'/')) {
                auto n = make(Node::Arith);
                n->op = s[pos++];
                n->left = std::move(left);
                n->right = parseFactor();
                left = std::move(n);
            } else {
                return left;
            }
        }
    }

    std::unique_ptr<Node> parseFactor()
    {
        skipBlanks();
        if (pos >= s.size())
            fail(QStringLiteral("Неожиданный конец текста фильтра"));
        const QChar c = s[pos];
        if (c == u'(') {
            ++pos;
            // Starts again at the loosest level, so brackets may hold a whole condition as well as
            // a sum.
            auto n = parseOr();
            if (!acceptChar(u')'))
                fail(QStringLiteral("Ожидается закрывающая скобка ) в позиции %1 фильтра").arg(pos + 1));
            return n;
        }
        if (c == u'-') {
            // The minus takes one factor: -A * B is (-A) * B. A "-5" therefore is a Neg node over
            // a constant, and the shortcuts compare has for constants do not apply to it.
            ++pos;
            auto n = make(Node::Neg);
            n->left = parseFactor();
            return n;
        }
        // The text ends at the kind of quote it began with, so the other kind may stand inside
        // freely. The same quote is written twice: 'it''s' is read as it's.
        if (c == u'\'' || c == u'"') {
            QString text;
            ++pos;
            for (;;) {
                if (pos >= s.size())
                    fail(QStringLiteral("Неожиданный конец текста фильтра"));
                if (s[pos] == c) {
                    if (pos + 1 < s.size() && s[pos + 1] == c) {
                        text += c;
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                text += s[pos++];
            }
            auto n = make(Node::Const);
            n->value = text;
            return n;
        }
        if (c.isDigit() || c == u'.') {
            const qsizetype start = pos;
            // One decimal sign is taken, and only with a digit after it: ".5" is 0.5, while
            // "1.2.3" is read as 1.2 and the rest is refused later.
            bool point = false;
            while (pos < s.size()) {
                const QChar d = s[pos];
                if (d.isDigit()) {
                    ++pos;
                } else if (!point && (d == u'.' || (d == u',' && inList == 0)) && pos + 1 < s.size() && s[pos + 1].isDigit()) {
                    point = true;
                    ++pos;
                } else {
                    break;
                }
            }
            QString text = s.mid(start, pos - start);
            text.replace(u',', u'.');
            auto n = make(Node::Const);
            if (!point) {
                bool ok = false;
                // Whole numbers stay integers, which lets compare treat them exactly; one too
                // large for 64 bits goes on as a double.
                const qlonglong v = text.toLongLong(&ok);
                if (ok) {
                    n->value = QVariant::fromValue(v);
                    return n;
                }
            }
            bool ok = false;
            const double d = text.toDouble(&ok);
            if (!ok)
                fail(QStringLiteral("Неправильная числовая константа %1").arg(text));
            n->value = d;
            return n;
        }
        // Brackets admit names with blanks or other characters that identChar would stop at. No
        // keyword is looked for here, so [NULL] means a field of that name.
        if (c == u'[') {
            const qsizetype end = s.indexOf(u']', pos + 1);
            if (end < 0)
                fail(QStringLiteral("Неожиданный конец текста фильтра"));
            auto n = fieldNode(s.mid(pos + 1, end - pos - 1).trimmed());
            pos = end + 1;
            return n;
        }
        if (identStart(c)) {
            const qsizetype start = pos;
            while (pos < s.size() && identChar(s[pos]))
                ++pos;
            const QString word = s.mid(start, pos - start);
            const QString up = word.toUpper();
            if (up == u"TRUE" || up == u"FALSE") {
                auto n = make(Node::Const);
                n->value = up == u"TRUE";
                return n;
            }
            // A constant without a value is Null to the evaluator.
            if (up == u"NULL")
                return make(Node::Const);
            skipBlanks();
            // The opening bracket decides, so a field that happens to be called TRIM can still be
            // used by its plain name.
            if ((up == u"UPPER" || up == u"LOWER" || up == u"TRIM") && pos < s.size() && s[pos] == u'(') {
                ++pos;
                auto n = make(Node::Func);
                n->name = up;
                n->left = parseOr();
                if (!acceptChar(u')'))
                    fail(QStringLiteral("Ожидается закрывающая скобка ) в позиции %1 фильтра").arg(pos + 1));
                return n;
            }
            return fieldNode(word);
        }
        fail(QStringLiteral("Неправильный символ %1 в позиции %2 фильтра").arg(c).arg(pos + 1));
    }

    std::unique_ptr<Node> fieldNode(const QString& name)
    {
        // Checked while parsing, so a wrong name fails when the filter is built and not at the
        // first record. Only the name is stored; the evaluator finds the field.
        if (!ds.FindField(name))
            fail(QStringLiteral("Поле '%1' не найдено").arg(name));
        auto n = make(Node::FieldRef);
        n->name = name;
        return n;
    }
};

QRegularExpression likeRegex(const QString& pattern, bool caseInsensitive)
{
    QString rx;
    // Characters other than "%" and "_" are escaped, so a point in the pattern matches a point and
    // nothing else.
    for (const QChar c : pattern) {
        if (c == u'%')
            rx += QStringLiteral(".*");
        else if (c == u'_')
            rx += u'.';
        else
            rx += QRegularExpression::escape(QString(c));
    }
    // Anchored at both ends, since the pattern has to cover the whole text; the dot option lets
    // "%" and "_" match line breaks too.
    return QRegularExpression(QRegularExpression::anchoredPattern(rx),
                              (caseInsensitive ? QRegularExpression::CaseInsensitiveOption : QRegularExpression::NoPatternOption)
                                  | QRegularExpression::DotMatchesEverythingOption);
}

// text starts with part, character codes compared as they are.
bool startsWithExact(QStringView text, QStringView part)
{
    // The length test comes first and keeps memcmp within the text.
    return text.size() >= part.size() && std::memcmp(text.utf16(), part.utf16(), std::size_t(part.size()) * sizeof(char16_t)) == 0;
}

// "*" as any run of characters, the rest compared exactly; parts: the pattern split at "*".
bool starMatchParts(QStringView text, const QStringList& parts, Qt::CaseSensitivity cs)
{
    if (parts.size() == 1)
        return text.compare(parts[0], cs) == 0;
    // Where the part of the text not matched yet begins. Middle parts take their first occurrence,
    // which leaves the most text for the parts after them.
    qsizetype at = 0;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QStringView part = parts[i];
        if (i == 0) {
            if (cs == Qt::CaseSensitive ? !startsWithExact(text, part) : !text.startsWith(part, cs))
                return false;
            at = part.size();
        } else if (i == parts.size() - 1) {
            if (part.isEmpty())
                return true;
            // The length test keeps the last part from overlapping what is already matched:
            // "ab*bc" must not accept "abc", where one character is left after "ab".
            return text.size() - at >= part.size() && text.endsWith(part, cs);
        } else if (!part.isEmpty()) {
            const qsizetype f = text.indexOf(part, at, cs);
            if (f < 0)
                return false;
            at = f + part.size();
        }
    }
    return true;
}

// A character whose upper case is more than one character, or half of a pair: UPPER of a text
// holding one is left to QString.
bool upperNeedsWholeText(char16_t c)
{
    // QString makes "SS" of "ß", for example, while upperInto writes exactly one character for
    // each one it reads.
    return c == 0xDF || c == 0x149 || c == 0x1F0 || c == 0x390 || c == 0x3B0 || c == 0x587 || (c >= 0x1E96 && c <= 0x1E9A)
        || (c >= 0x1F50 && c <= 0x1FFC) || (c >= 0xFB00 && c <= 0xFB17) || QChar::isSurrogate(c);
}

// UPPER of a text's first count characters into a buffer kept between rows: no allocation once
// it is large enough. UPPER maps character by character, so the start of the upper-cased text is
// the upper case of the text's start. False when a character needs QString's own conversion.
bool upperInto(QStringView text, qsizetype count, std::u16string& buffer, QStringView& upper)
{
    // The buffer only grows, so characters of an earlier, longer text may remain behind the new
    // one; the view made at the end carries the true length.
    if (qsizetype(buffer.size()) < count)
        buffer.resize(std::size_t(count));
    char16_t* out = buffer.data();
    const char16_t* in = text.utf16();
    for (qsizetype i = 0; i < count; ++i) {
        const char16_t c = in[i];
        if (c < 0x80) {
            out[i] = c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
        } else if (c >= 0x400 && c <= 0x42F) {   // Ѐ..Я: capitals already
            out[i] = c;
        } else if (c >= 0x430 && c <= 0x44F) {   // а..я
            out[i] = char16_t(c - 0x20);
        } else if (c >= 0x450 && c <= 0x45F) {   // ѐ..џ (ё among them)
            out[i] = char16_t(c - 0x50);
        } else {
            if (upperNeedsWholeText(c))
                return false;
            out[i] = char16_t(QChar::toUpper(char32_t(c)));
        }
    }
    // The view points into the buffer and holds only until the next call that uses the same
    // buffer.
    upper = QStringView(out, count);
    return true;
}


// An operator's place here is its number in ordered, and compare takes 0 and 1 as the two that
// allow a pattern, so a new order has to be carried into both.
constexpr std::array<char16_t const*, 6> kCmpOps = {u"=", u"<>", u"<", u">", u"<=", u">="};

} // namespace

TFilterExpr::TFilterExpr(const QString& text, const TDataSet& dataSet, bool caseInsensitive, bool partialCompare)
    : FCaseInsensitive(caseInsensitive), FPartialCompare(partialCompare)
{
    Parser p(text, dataSet);
    FRoot = p.parse();
}

// Placed in this file because Node, which has to be complete to be freed, is defined here.
TFilterExpr::~TFilterExpr() = default;

namespace {

struct Evaluator {
    const TDataSet& ds;
    bool ci;
    bool partial;
    std::u16string& scratch;   // UPPER's text, reused row after row
    mutable QStringView upper;  // what upperOfField made of the row's text, in scratch

    // A field's stored value where it is kept; anything else evaluated into tmp.
    const QVariant& operand(const Node& n, QVariant& tmp) const
    {
        // The result may refer to the field, to the node or to tmp, so the caller keeps tmp alive
        // while using it. Fields and constants are read without copying a QVariant.
        if (n.kind == Node::FieldRef) {
            if (!n.field)
                n.field = ds.FieldByName(n.name);
            return n.field->ValueRef();
        }
        if (n.kind == Node::Const)
            return n.value;
        tmp = eval(n);
        return tmp;
    }

    // Conditions whose value is never Null: their truth is their value.
    static bool alwaysBool(const Node& n)
    {
        // Field, constant, NOT, minus, arithmetic and function nodes are left out, as each of them
        // can give Null.
        return n.kind == Node::And || n.kind == Node::Or || n.kind == Node::Cmp || n.kind == Node::IsNull
            || n.kind == Node::Like || n.kind == Node::In;
    }

    QVariant eval(const Node& n) const
    {
        switch (n.kind) {
        case Node::Const: return n.value;
        case Node::FieldRef:
            if (!n.field)
                n.field = ds.FieldByName(n.name);
            return n.field->Value();
        case Node::Not: {
            const QVariant v = eval(*n.left);
            // NOT of Null stays Null, which truth takes as not holding: with FLAG Null, neither
            // "FLAG" nor "NOT FLAG" accepts the record.
            return VarIsNull(v) ? QVariant() : QVariant(!VarToBool(v));
        }
        case Node::Neg: {
            const QVariant v = eval(*n.left);
            if (VarIsNull(v))
                return {};
            // The kind of number is kept: money stays money, an exact number becomes a 64-bit
            // integer, the rest a double.
            if (VarIsMoney(v))
                return VarFromMoney(-v.value<Money>());
            if (VarIsExactNumeric(v))
                return QVariant::fromValue<qlonglong>(-VarToInt64(v));
            return -VarToDouble(v);
        }
        // A Null side counts as false here, so the result is a plain yes or no. With FLAG Null,
        // "NOT (FLAG AND A = 1)" holds although "NOT FLAG" does not.
        case Node::And: return truth(*n.left) && truth(*n.right);
        case Node::Or: return truth(*n.left) || truth(*n.right);
        case Node::IsNull: return isNull(n);
        case Node::Cmp: return compare(n);
        case Node::Like: {
            const QVariant a = eval(*n.left), b = eval(*n.right);
            // Comes before negate is applied, so NOT LIKE does not hold for a Null either.
            if (VarIsNull(a) || VarIsNull(b))
                return false;
            return likeRegex(VarToStr(b), ci).match(VarToStr(a)).hasMatch() != n.negate;
        }
        case Node::In: {
            const QVariant a = eval(*n.left);
            bool found = false;
            // A Null value matches no item, not even NULL. IN is then false and NOT IN true, which
            // differs from NOT LIKE above.
            for (const auto& item : n.list)
                if (VarCompare(a, eval(*item), ci) == 0 && !VarIsNull(a)) {
                    found = true;
                    break;
                }
            return found != n.negate;
        }
        case Node::Arith: return arith(n);
        case Node::Func: {
            const QVariant v = eval(*n.left);
            if (VarIsNull(v))
                return {};
            const QString t = VarToStr(v);
            if (n.name == u"UPPER")
                return t.toUpper();
            if (n.name == u"LOWER")
                return t.toLower();
            // Only TRIM is left: the parser builds function nodes for three names.
            return t.trimmed();
        }
        }
        return {};
    }

    // The condition holds: its value is true (Null is not). Conditions of a truth value are
    // tested without a value made for them.
    bool truth(const Node& n) const
    {
        switch (n.kind) {
        // The right side is evaluated only when the left has not settled the answer, here and for
        // OR.
        case Node::And: return truth(*n.left) && truth(*n.right);
        case Node::Or: return truth(*n.left) || truth(*n.right);
        case Node::Cmp: return compare(n);
        case Node::IsNull: return isNull(n);
        case Node::Not:
            // Turning the answer round is right only for a side that cannot be Null. Others go on
            // to eval, where NOT of Null stays Null and the record is refused.
            if (alwaysBool(*n.left))
                return !truth(*n.left);
            break;
        default: break;
        }
        const QVariant v = eval(n);
        return !VarIsNull(v) && VarToBool(v);
    }

    bool isNull(const Node& n) const
    {
        QVariant tmp;
        return VarIsNull(operand(*n.left, tmp)) != n.negate;
    }

    // The field's text under UPPER read where it is stored, its first prefix characters when
    // prefix is not negative (enough for a pattern that only starts with a text); false when
    // it is not a plain text.
    bool upperOfField(const Node& f, bool& isNull, qsizetype prefix) const
    {
        // The node's shape does not change, so it is tested at the first record and the answer
        // kept for the others.
        Node::TRowCache& k = f.cache;
        if (k.upperField < 0)
            k.upperField = f.kind == Node::Func && f.name == u"UPPER" && f.left && f.left->kind == Node::FieldRef ? 1 : 0;
        if (k.upperField == 0)
            return false;
        QVariant tmp;
        const QVariant& v = operand(*f.left, tmp);
        // For a Null the method returns true with isNull set and leaves upper alone, so the caller
        // has to look at isNull first.
        isNull = VarIsNull(v);
        if (isNull)
            return true;
        // The cast below needs a stored QString; a number or date under UPPER goes back to the
        // caller to be evaluated in full.
        if (v.metaType().id() != QMetaType::QString)
            return false;
        const QString& text = *static_cast<const QString*>(v.constData());
        // For the pattern "AB*" and the text "abcdef" only "AB" is produced. A text shorter than
        // the prefix is converted whole and then fails the match.
        return upperInto(text, prefix >= 0 && prefix < text.size() ? prefix : text.size(), scratch, upper);
    }

    static int ordered(int c, int op)
    {
        // c is the sign of a comparison: 3 against 5 gives -1, for which "<>", "<" and "<=" hold.
        switch (op) {
        case 0: return c == 0;
        case 1: return c != 0;
        case 2: return c < 0;
        case 3: return c > 0;
        case 4: return c <= 0;
        default: return c >= 0;
        }
    }

    bool compare(const Node& n) const
    {
        Node::TRowCache& k = n.cache;
        if (k.op < 0) {
            k.op = 5;
            for (std::size_t i = 0; i < kCmpOps.size(); ++i)
                if (n.op == QStringView(kCmpOps[i]))
                    k.op = int(i);
            // Only a constant is the same for every record and can be prepared ahead; with
            // anything else on the right b stays empty and no shortcut is set.
            const QVariant b = n.right->kind == Node::Const ? n.right->value : QVariant();
            // A text constant with "*" on the right of = or <> is a pattern.
            k.pattern = partial && k.op <= 1 && n.right->kind == Node::Const && b.metaType().id() == QMetaType::QString
                    && b.toString().contains(u'*')
                ? 1 : 0;
            if (k.pattern) {
                // "AB*" splits into "AB" and an empty text, giving prefix 2. "A*B" has a tail and
                // gets -1. A lone "*" gets 0 and matches whatever is not Null.
                k.parts = b.toString().split(u'*');
                // "text*": only the start of the value is compared.
                k.prefix = k.parts.size() == 2 && k.parts[1].isEmpty() ? k.parts[0].size() : -1;
            }
            // An exact number on the right of a money field compares as money, in its integer.
            k.money = 0;
            if (n.right->kind == Node::Const && !VarIsNull(b) && VarIsExactNumeric(b)) {
                // When the number cannot be turned into money, k.money stays 0 and the comparison
                // goes through VarCompare.
                try {
                    k.moneyConst = VarToMoney(b);
                    k.money = 1;
                } catch (const std::exception&) {
                }
            }
        }
        if (k.pattern) {
            const Qt::CaseSensitivity cs = ci ? Qt::CaseInsensitive : Qt::CaseSensitive;
            bool isNull = false, m;
            if (upperOfField(*n.left, isNull, k.prefix)) {
                m = !isNull && starMatchParts(upper, k.parts, cs);
            } else {
                // Reached when the left side is not UPPER of a stored text, or holds a character
                // that upperInto leaves to QString.
                const QVariant a = eval(*n.left);
                m = !VarIsNull(a) && starMatchParts(VarToStr(a), k.parts, cs);
            }
            // A Null matches no pattern, so "<>" accepts it: NAME <> 'AB*' holds for a Null NAME.
            return k.op == 0 ? m : !m;
        }
        QVariant tmpA, tmpB;
        const QVariant& a = operand(*n.left, tmpA);
        // Only the right side was prepared, so the type on the left is tested for each record.
        if (k.money && VarIsMoney(a)) {
            // Both raw integers are in Money's own unit, so they compare without conversion or
            // rounding.
            const std::int64_t x = static_cast<const Money*>(a.constData())->raw(), y = k.moneyConst.raw();
            return bool(ordered(x < y ? -1 : (x > y ? 1 : 0), k.op));
        }
        return bool(ordered(VarCompare(a, operand(*n.right, tmpB), ci), k.op));
    }

    QVariant arith(const Node& n) const
    {
        // Two temporaries, because both sides may be computed and both references are in use at
        // once.
        QVariant tmpA, tmpB;
        const QVariant& a = operand(*n.left, tmpA);
        const QVariant& b = operand(*n.right, tmpB);
        if (VarIsNull(a) || VarIsNull(b))
            return {};
        const QChar op = n.op[0];
        // Tested before the numbers, so one text side is enough to join: '5' + 1 gives "51", not
        // 6.
        if (op == u'+' && (a.metaType().id() == QMetaType::QString || b.metaType().id() == QMetaType::QString))
            return VarToStr(a) + VarToStr(b);
        // Exact numbers are worked out as Money, so even 2 * 3 from two integers comes back as
        // money. Division is kept out and done in doubles: 7 / 2 gives 3.5.
        if (op != u'/' && VarIsExactNumeric(a) && VarIsExactNumeric(b)) {
            const Money x = VarToMoney(a), y = VarToMoney(b);
            if (op == u'+')
                return VarFromMoney(x + y);
            if (op == u'-')
                return VarFromMoney(x - y);
            return VarFromMoney(x * y);
        }
        const double x = VarToDouble(a), y = VarToDouble(b);
        switch (op.unicode()) {
        case u'+': return x + y;
        case u'-': return x - y;
        case u'*': return x * y;
        // Division by zero gives Null instead of an infinity or a failure in the middle of
        // filtering.
        default: return y == 0 ? QVariant() : QVariant(x / y);
        }
    }
};

} // namespace

bool TFilterExpr::Accept(const TDataSet& dataSet) const
{
    // One buffer for each thread, kept between calls, so that upper-casing stops allocating once
    // it has grown to the longest text.
    thread_local std::u16string scratch;
    const Evaluator e{dataSet, FCaseInsensitive, FPartialCompare, scratch};
    // The record judged is the one whose values the fields give at this moment, so the dataset has
    // to stand on it before the call.
    return e.truth(*FRoot);
}

} // namespace kel::pos
