#pragma once
// A formula rule (type 3): colours a row when the formula in its value is true. The formula
// compiles once, on the first evaluation; a formula that does not compile, a run-time error and
// a Null or non-Boolean result all make the rule false, never an exception.
//   auto* f = grid->CreateCustomItem(nullptr);   f->SetValues("", "<Цена> > 100");
#include "PaintItem.h"

namespace kel::pos {

class Expression;

class TExprItem : public TPaintItem {
public:
    explicit TExprItem(TPaintGrid* owner);
    ~TExprItem() override;

    std::unique_ptr<TPaintItem> CreateClone() const override;
    bool IsTrue() override;

    // For tests and the dialog: whether the first evaluation compiled the formula.
    bool Compiled() const { return FCompiled; }
    bool CompileFailed() const { return FCompiled && !FExpr; }

protected:
    // A copy carries the formula, never the compiled form: it compiles afresh.
    TExprItem(const TExprItem& source);

private:
    std::unique_ptr<Expression> FExpr;
    bool FCompiled = false;
};

} // namespace kel::pos
