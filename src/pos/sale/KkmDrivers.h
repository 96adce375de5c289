#pragma once
// The fiscal-register drivers the sale core knows by name: each driver registers its class under
// its alias at program start and offers the reports its constructor puts in ReportSet.
//   if (KkmDriverReportSet(node.KKM_DRIVER)->Contains(repAvans)) ...
#include "KkmBase.h"

#include <QString>

#include <array>
#include <optional>

namespace kel::pos {

inline const QString KkmAliasAtol = QStringLiteral("АТОЛ");
inline const QString KkmAliasAtol105 = QStringLiteral("АТОЛ 1.05");
inline const QString KkmAliasStrihFRK = QStringLiteral("ШТРИХ-ФРК");
inline const QString KkmAliasStrihOnline = QStringLiteral("ШТРИХ-ОНЛАЙН");
inline const QString KkmAliasStrih105 = QStringLiteral("ШТРИХ 1.05");
inline const QString KkmAliasPirit = QStringLiteral("ПИРИТ");
inline const QString KkmAliasAtolD10 = QStringLiteral("АТОЛ 10");
inline const QString KkmAliasAtolD10_6_3 = QStringLiteral("АТОЛ 10.6.3");
inline const QString KkmAliasAtolD10_7 = QStringLiteral("АТОЛ 10.7");

// {repX, repCliOrder, repItemInfo}
inline constexpr TKkmReports KkmReports193 = TKkmReports::FromValue(193);
// {repX, repCliOrder, repItemInfo, repCorrectBill, repAvans}
inline constexpr TKkmReports KkmReports961 = TKkmReports::FromValue(961);
// {repX, repCliOrder, repItemInfo, repCorrectBill, repAvans, repShowKKTParams}
inline constexpr TKkmReports KkmReports1985 = TKkmReports::FromValue(1985);
// The emulator's {repX, repCliOrder, repAvans}
inline constexpr TKkmReports KkmReportsEmulator = TKkmReports::FromValue(577);

struct TKkmDriverInfo {
    const char* ClassName;
    const QString* Alias;
    TKkmReports ReportSet;
};

inline const std::array<TKkmDriverInfo, 10> KkmDriverList = {{
    {"TKkmBase", &TestKkmDriver, KkmReportsEmulator},
    {"TKkmAtol", &KkmAliasAtol, KkmReports193},
    {"TKkmAtol105", &KkmAliasAtol105, KkmReports961},
    {"TKkmStrihFRK", &KkmAliasStrihFRK, KkmReports193},
    {"TKkmStrihOnline", &KkmAliasStrihOnline, KkmReports193},
    {"TKkmStrih105", &KkmAliasStrih105, KkmReports961},
    {"TKkmPirit", &KkmAliasPirit, KkmReports961},
    {"TKkmAtolD10", &KkmAliasAtolD10, KkmReports961},
    {"TKkmAtolD10_6_3", &KkmAliasAtolD10_6_3, KkmReports961},
    {"TKkmAtolD10_7", &KkmAliasAtolD10_7, KkmReports1985},
}};

// The report set the driver of that alias offers; none for an alias not in the list.
inline std::optional<TKkmReports> KkmDriverReportSet(const QString& alias)
{
    for (const TKkmDriverInfo& d : KkmDriverList)
        if (d.Alias->compare(alias, Qt::CaseInsensitive) == 0)
            return d.ReportSet;
    return std::nullopt;
}

} // namespace kel::pos
