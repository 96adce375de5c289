#pragma once
// The first, straightforward display formatting, kept for the tests to compare against.
#include "money/Money.h"

#include <QDateTime>
#include <QString>
#include <QStringView>

namespace kel::pos::reference {

QString FormatFloat(QStringView format, Money value);
QString FormatFloat(QStringView format, double value);
QString FormatDateTime(QStringView format, const QDateTime& value);

} // namespace kel::pos::reference
