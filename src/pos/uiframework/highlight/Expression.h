#pragma once
// The formula language of the highlighting rules, evaluated by our own small engine: one
// expression, nothing else can run. Forms: references <name> (answered by a callback),
// and / or / not, = <> < > <= >=, + - * /, 'text' ('' is an apostrophe), numbers, null, true,
// false, round brackets, { } and // comments. Priorities as in Pascal: not and unary minus,
// then * / and, then + - or, then one comparison. Null spreads through arithmetic and order
// comparisons, "= null" tests for it, and / or follow three-valued logic.
//   auto e = Expression::Compile("(<Цена> > 100) and <Др.Дефектура>");   // raises ExpressionError
//   QVariant r = e->Evaluate([&](const QString& name) { return valueOf(name); });
#include "foundation/KelExcept.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace kel::pos {

// A formula that does not parse, or a value the computation cannot take.
class ExpressionError : public Exception {
    using Exception::Exception;
};

class Expression {
public:
    using GetFn = std::function<QVariant(const QString& name)>;
    struct Node;

    ~Expression();
    Expression(const Expression&) = delete;
    Expression& operator=(const Expression&) = delete;

    // Raises ExpressionError with the position (from 1) of the fault.
    static std::unique_ptr<Expression> Compile(const QString& text);
    // The value, Null included. Raises ExpressionError for values the operators cannot take;
    // whatever get raises passes through.
    QVariant Evaluate(const GetFn& get) const;
    // The reference names in order of their first appearance.
    const QStringList& References() const { return FRefs; }

private:
    Expression() = default;
    std::unique_ptr<Node> FRoot;
    QStringList FRefs;
};

// Order of two non-Null values of compatible kinds (numbers, texts, dates, truth values; a
// text against a number or a date when it converts); no value when they cannot be compared.
std::optional<int> CompareValues(const QVariant& a, const QVariant& b);

} // namespace kel::pos
