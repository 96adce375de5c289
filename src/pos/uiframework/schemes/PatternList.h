#pragma once
// The setting schemes of one folder as the manager lists them: the name below the folder
// ("Дисплей\Основная"), the level that created the row and whether the user shows it.
//   list.SetInvisibles("Старая,Тест");   list.Find("Старая")->Visible == false
#include <QString>

#include <memory>
#include <vector>

namespace kel::pos {

struct TPatternDesc {
    QString PatternName;
    int Creator = 0;
    bool Visible = true;
};

class TPatternList {
public:
    int Count() const { return int(FItems.size()); }
    TPatternDesc* Items(int i) const { return FItems[std::size_t(i)].get(); }
    TPatternDesc* Add();
    void Clear() { FItems.clear(); }
    // Exact comparison; null when none.
    TPatternDesc* Find(const QString& name) const;
    int IndexOf(const QString& name) const;

    // Names of the hidden schemes joined by ","; writing shows exactly the schemes whose
    // names are not among the ","-separated words.
    QString Invisibles() const;
    void SetInvisibles(const QString& names);

private:
    std::vector<std::unique_ptr<TPatternDesc>> FItems;
};

} // namespace kel::pos
