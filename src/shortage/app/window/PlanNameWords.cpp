/*
 * Turns a typed search text into distinct lower-case words and tests whether a name holds them
 * all; the name is lower-cased too, so both sides compare alike.
 */
#include "PlanNameWords.h"

#include <QRegularExpression>

namespace kel::shortage {

QStringList SplitWords(const QString& text)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin] <= QLatin1Char(' '))
        ++begin;
    while (end > begin && text[end - 1] <= QLatin1Char(' '))
        --end;
    QStringList words;
    if (begin == end)
        return words;
    // Lower-casing comes before the duplicate test, so "Гр гр" gives one word.
    for (const QString& w : text.mid(begin, end - begin).toLower().split(blanks, Qt::SkipEmptyParts))
        if (!words.contains(w))
            words << w;
    return words;
}

bool ContainsAllWords(const QString& name, const QStringList& words)
{
    if (words.isEmpty())
        return true;
    const QString lower = name.toLower();
    for (const QString& w : words)
        if (!lower.contains(w))
            return false;
    return true;
}

} // namespace kel::shortage
