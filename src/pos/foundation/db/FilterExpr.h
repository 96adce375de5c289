#pragma once
// The dataset's own filter language (TDataSet::SetFilter): the texts the filter language of the
// grids generates for local filters, and the ones modules write by hand.
//   NAME = 'АСПИР*' AND NOT PRICE IS NULL
//   UPPER(NAME)='АСПИР*' OR (QTTY > 1,5 AND FLAG = True)
// Field names bare or in [brackets]; 'text' with '' for an apostrophe; numbers with "." or
// ","; = <> < > <= >= with Null equal only to Null and below everything; a text constant
// holding "*" compared with = or <> matches "*" as any run of characters; LIKE with "%" and
// "_"; IS [NOT] NULL; IN (...); + - * /; UPPER, LOWER, TRIM; True, False, NULL.
#include <QString>
#include <QVariant>

#include <memory>

namespace kel::pos {

class TDataSet;

class TFilterExpr {
public:
    // Parses the text; a syntax error or an unknown field raises EDatabaseError with the
    // position. Fields are found by name in the dataset each time the expression runs.
    TFilterExpr(const QString& text, const TDataSet& dataSet, bool caseInsensitive, bool partialCompare);
    ~TFilterExpr();
    // The current record of the dataset (as its fields read) passes.
    bool Accept(const TDataSet& dataSet) const;

    struct Node;

private:
    std::unique_ptr<Node> FRoot;
    bool FCaseInsensitive;
    bool FPartialCompare;
};

} // namespace kel::pos
