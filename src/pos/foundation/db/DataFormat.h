#pragma once
// The display formats fields carry, in the notation the stored layouts use
// ("#,##0.00", "#0.00%", "dd.mm.yyyy hh:nn"), rendered with the Russian conventions fixed at
// start: decimal comma, no-break space between thousands, "." between date parts. A format
// text is taken apart once and kept (per thread, the last few), so a grid pays per cell only
// for writing the value.
//   FormatFloat(u"#,##0.00", Money::fromRaw(12345000)) == "1 234,50"
//   FormatDateTime(u"dd.mm.yyyy hh:nn", dt)
#include "money/Money.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace kel::pos {

// A format's sections "positive;negative;zero", split at the ";" outside quoted text.
QStringList SplitFormatSections(QStringView format);

// Sections "positive;negative;zero"; "0" and "#" digit places, the first "." the decimal
// point, "," anywhere in the integer part turns on thousands groups, text in quotes and any
// other character is copied. "%" is copied as it stands (the value is not multiplied).
// Rounding is half away from zero, exact for money.
QString FormatFloat(QStringView format, Money value);
QString FormatFloat(QStringView format, double value);
// d dd ddd dddd m mm mmm mmmm yy yyyy h hh n nn s ss z zzz, "/" the date separator ".",
// ":" the time separator, "c" the short date and long time, text in quotes copied; "m" right
// after an hour means minutes.
QString FormatDateTime(QStringView format, const QDateTime& value);
// The plain decimal text of an integer, as QString::number gives it.
QString IntToStr(qint64 value);

} // namespace kel::pos
