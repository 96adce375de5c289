#pragma once
// The variables a report prints by name, in categories. An entry whose name begins with a blank
// is a category; the variables after it belong to it until the next category. A value is
// printed as it is: a text with line breaks prints line by line, Null prints empty.
//   vars.SetVariable(" Должности", {});  vars.AddVariable(u"Должности", "ДЛЖ Провизор", "");
//   vars.SetVariable("Период", "01.12.2026 - 31.12.2026");
#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

namespace kel::pos {

class TKelReportVariables {
public:
    struct TItem {
        QString Name;   // with the leading blank for a category
        QVariant Value;
        bool IsCategory() const { return Name.startsWith(u' '); }
    };

    TKelReportVariables() = default;
    virtual ~TKelReportVariables() = default;
    TKelReportVariables(const TKelReportVariables&) = default;
    TKelReportVariables& operator=(const TKelReportVariables&) = default;

    int Count() const { return int(FItems.size()); }
    const TItem& Items(int index) const { return FItems.at(std::size_t(index)); }
    const std::vector<TItem>& ItemList() const { return FItems; }
    int IndexOf(const QString& name) const;   // exact name; -1 when absent
    bool Contains(const QString& name) const { return IndexOf(name) >= 0; }
    QVariant Variable(const QString& name) const;   // Null when absent

    // Sets the value of the entry of that name, adding it at the end when absent (a name with a
    // leading blank adds a category).
    virtual void SetVariable(const QString& name, const QVariant& value);
    // Adds (or sets) a variable at the end of a category (given without the blank), creating the
    // category at the end when absent.
    void AddVariable(const QString& category, const QString& name, const QVariant& value);
    void DeleteVariable(const QString& name);
    // Removes a category (without the blank) and its variables.
    void DeleteCategory(const QString& category);
    virtual void Clear();

    // Categories without their blank, in order.
    QStringList Categories() const;
    // The variables of a category (without the blank); an empty category: those before the
    // first category.
    QStringList VariablesOf(const QString& category) const;
    // The category of the entry at index (without the blank); empty at top level.
    QString CategoryOf(int index) const;

private:
    std::vector<TItem> FItems;
};

} // namespace kel::pos
