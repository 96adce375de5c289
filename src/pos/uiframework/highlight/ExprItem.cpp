/*
 * Decides whether a formula rule holds by compiling its text on demand and evaluating it with
 * values fetched from the owner grid.
 */
#include "ExprItem.h"

#include "Expression.h"
#include "PaintGrid.h"

#include "foundation/db/Variants.h"

namespace kel::pos {

TExprItem::TExprItem(TPaintGrid* owner) : TPaintItem(owner, QString(), QString(), itExpr) {}

TExprItem::TExprItem(const TExprItem& source) : TPaintItem(source) {}

// Defined here because unique_ptr can delete an Expression only where that class is complete.
TExprItem::~TExprItem() = default;

std::unique_ptr<TPaintItem> TExprItem::CreateClone() const
{
    return std::unique_ptr<TPaintItem>(new TExprItem(*this));
}

bool TExprItem::IsTrue()
{
    const QString formula = GetAsString();
    if (formula.trimmed().isEmpty())
        return false;
    if (!FCompiled) {
        // Set before compiling, so a formula that throws is not compiled again on each later call.
        FCompiled = true;
        try {
            FExpr = Expression::Compile(formula);
        } catch (const std::exception&) {
            return false;   // stays false for good
        }
    }
    if (!FExpr)
        return false;
    try {
        const QVariant v = FExpr->Evaluate([this](const QString& name) { return FOwner->ScriptGet(name); });
        if (VarIsNull(v))
            return false;
        if (v.metaType().id() == QMetaType::Bool)
            return v.toBool();
        // 0 is false; -1 and 0.5 are true.
        if (VarIsNumeric(v))
            return VarToDouble(v) != 0;   // a number converts as a script's Boolean would
        // The text " True " counts as true, while "1" as text does not.
        if (v.metaType().id() == QMetaType::QString)
            return v.toString().trimmed().compare(u"true", Qt::CaseInsensitive) == 0;
        return false;
    } catch (...) {
        return false;
    }
}

} // namespace kel::pos
