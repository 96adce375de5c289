#pragma once
// The user's settings of ruzirizir as one copyable record, kept in the program's RegStore
// under "SOFTWARE\KEL\Ruzirizir" beside the window placement.
//   SettingsData s;  s.load(store);  if (s.is_ignored(plan_name)) skip();
#include <QString>
#include <QStringList>

#include <cstdint>
#include <set>

namespace kel {
class RegStore;
}

namespace kel::deskdb {
class FirebirdDatabase;
}

namespace kel::shortage {

using deskdb::FirebirdDatabase;

inline const QString kRegistryKey = QStringLiteral("SOFTWARE\\KEL\\Ruzirizir");

// The pieces between separators, empties dropped ("\tA\t\tB\t" at TAB gives A, B).
QStringList SplitNonEmpty(const QString& text, const QString& separator);
QString JoinTexts(const QStringList& texts, const QString& separator);

struct SettingsData {
    QString database_path;                 // from keldb.ini, not stored
    QStringList prefixes;                  // plan-name prefixes to leave out; never an empty text
    std::int32_t colors = 0;               // colour theme 0..3
    std::int32_t contract_prop_id = 0;     // goods property holding the contract; < 1: none
    QString contract_prop_name;            // filled by load_contracts
    std::set<QString> contracts;           // every value of that property
    std::set<QString> selected_contracts;  // the contracts the user singled out

    static constexpr std::int32_t kDefaultContractPropId = 1020;
    static QString default_prefix_text();  // "Карантин" TAB "яя"

    // Reads the record; a store without "prefix_ignore" (the first start included) gets the
    // defaults written first. A value that is absent or of another type keeps the record's own value.
    void load(RegStore& store);
    void save(RegStore& store) const;
    bool is_ignored(const QString& plan_name) const;
    // Refills contract_prop_name and contracts; raises the connection's error when the
    // database cannot be reached.
    void load_contracts(FirebirdDatabase& db);
    QString selected_contracts_text() const;
    void set_selected_contracts(const QString& text);
};

} // namespace kel::shortage
