#pragma once
// The words typed to find a plan: a plan name passes when it holds every word as a piece of
// text, in any order, case ignored.
//   const QStringList words = SplitWords(QStringLiteral(" гр  Сев "));   // "гр", "сев"
//   ContainsAllWords(QStringLiteral("Северная группа"), words);        // true
#include <QString>
#include <QStringList>

namespace kel::shortage {

// Trimmed of blanks and control characters, lower-cased, split at runs of white space;
// distinct words in their first order. Empty for an empty or all-blank text.
QStringList SplitWords(const QString& text);
// True when every word occurs in the lower-cased name; true for no words.
bool ContainsAllWords(const QString& name, const QStringList& words);

} // namespace kel::shortage
