/*
 * Keeps report variables in one flat list where position alone decides membership: an entry with a
 * leading blank opens a category, and what follows belongs to it until the next such entry.
 * Entries are found by name through IndexOf, and the extent of a category by scanning on to the
 * next header. Code that inserts or erases must keep a variable behind its own header, or it
 * silently changes category.
 */
#include "ReportVariables.h"

namespace kel::pos {

int TKelReportVariables::IndexOf(const QString& name) const
{
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].Name == name)
            return int(i);
    return -1;
}

QVariant TKelReportVariables::Variable(const QString& name) const
{
    const int i = IndexOf(name);
    return i < 0 ? QVariant() : FItems[std::size_t(i)].Value;
}

void TKelReportVariables::SetVariable(const QString& name, const QVariant& value)
{
    const int i = IndexOf(name);
    if (i >= 0)
        FItems[std::size_t(i)].Value = value;
    else
        FItems.push_back({name, value});
}

void TKelReportVariables::AddVariable(const QString& category, const QString& name, const QVariant& value)
{
    const int existing = IndexOf(name);
    // A variable already in this category keeps its place and only changes value; one found
    // elsewhere is erased first, so the name is not listed twice.
    if (existing >= 0 && CategoryOf(existing) == category) {
        FItems[std::size_t(existing)].Value = value;
        return;
    }
    if (existing >= 0)
        FItems.erase(FItems.begin() + existing);
    if (category.isEmpty()) {
        // Top-level variables stand before the first category.
        auto it = FItems.begin();
        while (it != FItems.end() && !it->IsCategory())
            ++it;
        FItems.insert(it, {name, value});
        return;
    }
    // Looked up after the erase, which may have shifted the header: moving X into B in the list X,
    // " B", Y erases index 0, finds " B" at 0 and inserts X at 2, behind Y.
    int cat = IndexOf(u' ' + category);
    if (cat < 0) {
        FItems.push_back({u' ' + category, QVariant()});
        FItems.push_back({name, value});
        return;
    }
    std::size_t end = std::size_t(cat) + 1;
    while (end < FItems.size() && !FItems[end].IsCategory())
        ++end;
    FItems.insert(FItems.begin() + std::ptrdiff_t(end), {name, value});
}

void TKelReportVariables::DeleteVariable(const QString& name)
{
    const int i = IndexOf(name);
    // A header is not deleted here, since without it its variables would fall to the category
    // before.
    if (i >= 0 && !FItems[std::size_t(i)].IsCategory())
        FItems.erase(FItems.begin() + i);
}

void TKelReportVariables::DeleteCategory(const QString& category)
{
    const int cat = IndexOf(u' ' + category);
    if (cat < 0)
        return;
    std::size_t end = std::size_t(cat) + 1;
    while (end < FItems.size() && !FItems[end].IsCategory())
        ++end;
    FItems.erase(FItems.begin() + cat, FItems.begin() + std::ptrdiff_t(end));
}

void TKelReportVariables::Clear()
{
    FItems.clear();
}

QStringList TKelReportVariables::Categories() const
{
    QStringList out;
    for (const TItem& it : FItems)
        if (it.IsCategory())
            out << it.Name.mid(1);
    return out;
}

QStringList TKelReportVariables::VariablesOf(const QString& category) const
{
    QStringList out;
    QString current;
    for (const TItem& it : FItems) {
        if (it.IsCategory())
            current = it.Name.mid(1);
        else if (current == category)
            out << it.Name;
    }
    return out;
}

QString TKelReportVariables::CategoryOf(int index) const
{
    if (index < 0 || index >= Count())
        return {};
    // Walks back to the nearest header: in the list " A", X index 1 gives "A", while index 0, the
    // header itself, gives an empty text.
    for (int i = index; i >= 0; --i)
        if (FItems[std::size_t(i)].IsCategory())
            return i == index ? QString() : FItems[std::size_t(i)].Name.mid(1);
    return {};
}

} // namespace kel::pos
