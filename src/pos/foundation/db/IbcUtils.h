#pragma once
// Small field-metadata functions over the queries.
//   TField* f = FieldByIndex(qr, 2);               // the second column of the select list
//   TField* g = FieldByOrigin(qr, "a.MED_NAME");    // by table alias and column
//   QString calc = TableCalcFields("GOODS", dmConnect->trRead);   // "SUMM;TOTAL"
#include "IBCQuery.h"

namespace kel::pos {

// The field at that position of the select list (from 1); the query is prepared when closed.
TField* FieldByIndex(TIBCQuery* query, int index);
// The field whose origin (table alias, ".", column) equals origin without regard to case.
TField* FieldByOrigin(TIBCQuery* query, const QString& origin);
// The first word of the field's table alias (the table's name when it has none), ".", its
// column; empty for calculated and lookup fields and for expressions.
QString FieldOrigin(const TField* field);
// The names of the table's computed columns joined by ";", read through that transaction.
QString TableCalcFields(const QString& tableName, TIBCTransaction* transaction);

} // namespace kel::pos
