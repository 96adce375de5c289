/*
 * Holds scheme rows in memory and converts their visibility flags to one comma-joined string of
 * hidden names and back.
 */
#include "PatternList.h"

#include <QStringList>

namespace kel::pos {

TPatternDesc* TPatternList::Add()
{
    FItems.push_back(std::make_unique<TPatternDesc>());
    return FItems.back().get();
}

int TPatternList::IndexOf(const QString& name) const
{
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i]->PatternName == name)
            return int(i);
    return -1;
}

TPatternDesc* TPatternList::Find(const QString& name) const
{
    const int i = IndexOf(name);
    return i < 0 ? nullptr : FItems[std::size_t(i)].get();
}

QString TPatternList::Invisibles() const
{
    QStringList names;
    for (const auto& d : FItems)
        if (!d->Visible)
            names << d->PatternName;
    return names.join(QLatin1Char(','));
}

// Overwrites the flag of each row: for rows A, B and C, "A,C" hides A and C and shows B. Words
// that match no row have no effect.
void TPatternList::SetInvisibles(const QString& names)
{
    const QStringList hidden = names.split(QLatin1Char(','));
    for (const auto& d : FItems)
        d->Visible = !hidden.contains(d->PatternName);
}

} // namespace kel::pos
