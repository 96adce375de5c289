#pragma once
// Readable values in the failure messages of the receipt model's tests.
#include "money/Money.h"

#include <QString>
#include <QStringList>

#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '{' << l.join(QStringLiteral(" | ")).toStdString() << '}'; }

namespace kel {
inline void PrintTo(Money m, std::ostream* os) { *os << m.toString().toStdString(); }
} // namespace kel
