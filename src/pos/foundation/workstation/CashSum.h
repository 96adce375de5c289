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

} // namespace kel::pos
