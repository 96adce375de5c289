#pragma once
// What the cash amount dialogs share: the largest amount they take, and the label and edit rows
// of their one-record forms.
#include "money/Money.h"

#include <QString>

class QFormLayout;
class QLineEdit;
class QWidget;

namespace kel::pos {

inline constexpr Money kMaxCashSum = Money::fromRaw(1000000000LL * Money::kOne);

// A row "caption: edit" with the edit named name.
QLineEdit* AddCashEdit(QFormLayout* form, QWidget* parent, const QString& name, const QString& caption);

class TDataSet;
class TField;
// The OK of a cash dialog: the amount is money with two decimals, so a third or fourth decimal
// typed is rounded off (half away from zero, within the field's limits) and the record posted;
// a refusal is shown and gives false, so that the dialog stays open.
bool PostCashRecord(TDataSet* record, TField* amount);

} // namespace kel::pos
