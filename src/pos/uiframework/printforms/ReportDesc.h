#pragma once
// What the print manager knows of one stored print form, its ".dsc" descriptor file written
// beside an exported template, and the list of a window's forms with its hidden names.
//   TReportDesc d;  d.LoadFromFile("/tmp/Накладная.dsc");   // RepName, FullName, SortFields, Creator
//   list.SetInvisibles("Чек;Опись");  list.Invisibles() == "Чек,Опись"
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace kel::pos {

// A text file's lines: UTF-8 or UTF-16 when it starts with a byte-order mark, else the Windows
// Cyrillic code page the descriptor and sort files were written in. "Файл <name> не найден"
// when it cannot be read.
QStringList ReadAnsiTextFile(const QString& fileName);

class TReportDesc {
public:
    QString RepName;      // relative to the window folder; may hold "\" for sub-folders
    QString FullName;     // as stored in REP_NAME
    QString SortFields;   // the sort text of the window's sort component
    int Creator = 0;
    bool Visible = true;

    // One "name=value" line each, in the Windows Cyrillic code page.
    void SaveToFile(const QString& fileName) const;
    // RepName and FullName must be there ("Не найден параметр <name>"); SortFields may be
    // missing; a missing or non-numeric Creator reads as 1.
    void LoadFromFile(const QString& fileName);
    static QString FileExt() { return QStringLiteral(".dsc"); }
};

class TReportList {
public:
    int Count() const { return int(FItems.size()); }
    TReportDesc* Items(int i) const { return FItems[std::size_t(i)].get(); }
    TReportDesc* Add();
    void Clear() { FItems.clear(); }
    // Exact comparison; null when absent.
    TReportDesc* Find(const QString& repName) const;
    // The hidden forms' names joined by ",".
    QString Invisibles() const;
    // Every form is visible exactly when its name is not among the names (split at "," or ";").
    void SetInvisibles(const QString& names);

private:
    std::vector<std::unique_ptr<TReportDesc>> FItems;
};

} // namespace kel::pos
