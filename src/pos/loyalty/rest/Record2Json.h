#pragma once
// The current record of a dataset as the text of one JSON object, for services that take a
// whole table row as their message (the InSystems owner record).
//   QString body = Record2Json(*tbClient, false);   // {"Id": "77", "Name": "Анна", "Gender": 2}
// Fields in field order; a null field is left out. Integers are written as decimal integers,
// booleans as true/false, floats and exact decimals with a point whatever the locale (exact
// decimals exactly, floats as the shortest text that reads back), dates and times in ISO 8601
// with milliseconds: local values carry the local offset from UTC ("+03:00"), UTC values end in
// "Z". Texts are quoted with a backslash before every quote and backslash; characters below
// code 32 (line breaks, tabs) are left out.
#include <QString>

namespace kel::pos {

class TDataSet;
class TField;

QString Record2Json(const TDataSet& dataSet, bool isUtc);

// One field's JSON value by its data type (the field must not be null).
QString FieldJsonValue(const TField& field, bool isUtc);
// A text as a JSON string by the rule above, quotes included.
QString Record2JsonQuote(const QString& text);

} // namespace kel::pos
