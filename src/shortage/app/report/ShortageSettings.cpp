#include "ShortageSettings.h"

#include "ReportData.h"
#include "ReportError.h"

#include "registry/RegStore.h"
#include "deskdb/FirebirdDatabase.h"

#include <QRegularExpression>

namespace kel::shortage {

namespace {

const QString kPrefixIgnore = QStringLiteral("prefix_ignore");
const QString kColors = QStringLiteral("colors");
const QString kContractPropId = QStringLiteral("contract_prop_id");
const QString kSelectedContracts = QStringLiteral("selected_contracts");
const QString kTab = QStringLiteral("\t");
const QString kCrLf = QStringLiteral("\r\n");

} // namespace

QStringList SplitNonEmpty(const QString& text, const QString& separator)
{
    if (separator.isEmpty())
        return text.isEmpty() ? QStringList() : QStringList{text};
    return text.split(QRegularExpression(separator), Qt::SkipEmptyParts);
}

QString JoinTexts(const QStringList& texts, const QString& separator) { return texts.join(separator); }

QString SettingsData::default_prefix_text() { return QStringLiteral("Карантин\tяя"); }

void SettingsData::load(RegStore& store)
{
    // The first start (no key yet) gets the defaults as a key holding only the window
    // placement does, so the plan list reads the same from the first start on.
    if (!store.valueExists(kRegistryKey, kPrefixIgnore)) {
        bool written = store.writeString(kRegistryKey, kPrefixIgnore, default_prefix_text());
        written = store.writeInt(kRegistryKey, kColors, colors) && written;
        written = store.writeInt(kRegistryKey, kContractPropId, kDefaultContractPropId) && written;
        if (!written) {
            // A store that cannot be written still gives this run the defaults.
            prefixes = SplitNonEmpty(default_prefix_text(), kTab);
            contract_prop_id = kDefaultContractPropId;
            if (static_cast<std::uint32_t>(colors) > 3)
                colors = 0;
            selected_contracts.clear();
            return;
        }
    }
    prefixes = SplitNonEmpty(store.readString(kRegistryKey, kPrefixIgnore), kTab);
    // A missing or mistyped value keeps the record's own, rather than stopping the start.
    colors = store.readInt(kRegistryKey, kColors, colors);
    contract_prop_id = store.readInt(kRegistryKey, kContractPropId, contract_prop_id);
    if (static_cast<std::uint32_t>(colors) > 3)
        colors = 0;
    if (store.valueExists(kRegistryKey, kSelectedContracts))
        set_selected_contracts(store.readString(kRegistryKey, kSelectedContracts));
    else
        selected_contracts.clear();
}

void SettingsData::save(RegStore& store) const
{
    // A store that could not save says so; the caller must not take the settings as saved.
    bool saved = store.writeString(kRegistryKey, kPrefixIgnore, JoinTexts(prefixes, kTab));
    saved = store.writeInt(kRegistryKey, kColors, colors) && saved;
    saved = store.writeInt(kRegistryKey, kContractPropId, contract_prop_id) && saved;
    saved = store.writeString(kRegistryKey, kSelectedContracts, selected_contracts_text()) && saved;
    if (!saved)
        throw ReportError(store.lastError());
}

bool SettingsData::is_ignored(const QString& plan_name) const
{
    const QString name = plan_name.toLower();
    for (const QString& prefix : prefixes) {
        const QString p = prefix.toLower();
        if (!p.isEmpty() && name.startsWith(p))
            return true;
    }
    return false;
}

void SettingsData::load_contracts(FirebirdDatabase& db)
{
    contracts.clear();
    contract_prop_name.clear();
    if (contract_prop_id < 1)
        return;
    if (!db.connect())
        throw ReportError(db.last_error);
    contract_prop_name = db.select_value(QStringLiteral("select prop_name from props where prop_id=?"), {contract_prop_id});
    if (db.select(QStringLiteral("select val_str from propvals where prop_id=? order by val_str"), {contract_prop_id}))
        for (; !db.eof(); db.next())
            contracts.insert(db.field(0).asString());
}

QString SettingsData::selected_contracts_text() const
{
    QString text;
    for (const QString& c : selected_contracts)
        text += c + kCrLf;
    return trim_controls(text);
}

void SettingsData::set_selected_contracts(const QString& text)
{
    selected_contracts.clear();
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    // An empty line is no contract: it would file every good without one under "C".
    for (const QString& line : trim_controls(text).split(lineBreak, Qt::SkipEmptyParts))
        selected_contracts.insert(line);
}

} // namespace kel::shortage
