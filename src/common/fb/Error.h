#pragma once
// The one exception type of the Firebird layer: what the server said, untranslated.
//   try { tr.execute(sql); } catch (const kel::fb::Error& e) { if (e.iscCode() == isc::uniqueKey) ... }
#include <QString>
#include <QStringList>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace kel::fb {

// Firebird error numbers the programs test for.
namespace isc {
constexpr std::intptr_t deadlock = 335544336;
constexpr std::intptr_t dbfileError = 335544344;
constexpr std::intptr_t lockConflict = 335544345;
constexpr std::intptr_t foreignKey = 335544466;
constexpr std::intptr_t loginRefused = 335544472;
constexpr std::intptr_t userException = 335544517;
constexpr std::intptr_t shutdown = 335544528;
constexpr std::intptr_t uniqueKey = 335544665;
constexpr std::intptr_t networkError = 335544721;
constexpr std::intptr_t connectionShutdown = 335544856;
constexpr std::intptr_t connectionLost = 335544741; // isc_lost_db_connection
constexpr std::intptr_t updateConflict = 335544451;
} // namespace isc

class Error : public std::runtime_error {
public:
    // lines: the status vector's texts, one per line; codes: every error number it holds, in order.
    Error(QStringList lines, std::vector<std::intptr_t> codes, int sqlCode, QString sqlState);
    explicit Error(const QString& clientMessage); // an error of the layer itself (no ISC code)

    std::intptr_t iscCode() const { return m_codes.empty() ? 0 : m_codes.front(); }
    const std::vector<std::intptr_t>& codes() const { return m_codes; }
    bool hasCode(std::intptr_t code) const;
    int sqlCode() const { return m_sqlCode; }
    const QString& sqlState() const { return m_sqlState; }
    const QStringList& lines() const { return m_lines; }
    QString text(const QString& separator = QStringLiteral("\n")) const { return m_lines.join(separator); }

private:
    QStringList m_lines;
    std::vector<std::intptr_t> m_codes;
    int m_sqlCode = 0;
    QString m_sqlState;
};

} // namespace kel::fb
