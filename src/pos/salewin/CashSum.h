#pragma once
// What the cash amount dialogs share: the largest amount they take, and the label and edit rows
// of their one-record forms.
#include "money/Money.h"

#include <QString>

class QFormLayout;
class QWidget;

namespace kel::pos {

inline constexpr Money kMaxCashSum = Money::fromRaw(1000000000LL * Money::kOne);

class TDataSet;
class TDataSource;
class TDBEditEh;
class TField;

// A row "field's label: edit" with the edit named name, bound to the field through source.
// Each change is written at once, so that what is computed from the field follows the typing;
// an edit whose field the user cannot change is read-only, looks so and is left out of the Tab
// order.
TDBEditEh* AddCashEdit(QFormLayout* form, QWidget* parent, const QString& name, TDataSource* source, TField* field);

// The OK of a cash dialog: the amount is money with two decimals, so a third or fourth decimal
// typed is rounded off (half away from zero, within the field's limits) and the record posted;
// a refusal is shown and gives false, so that the dialog stays open.
bool PostCashRecord(TDataSet* record, TField* amount);

} // namespace kel::pos
