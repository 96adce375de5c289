#pragma once
// ATOL registers through ATOL driver 10, interface edition 10.5 ("АТОЛ 10"): the 10.7 driver
// without the line split and the settings dialog; every row one line (a drug sold in parts keeps
// its fractional quantity), item signs 1 and 4 for every row, the income from the register's
// revenue figure and the standard bonus block from the bill's figures.
#include "KkmAtolD10_7.h"

namespace kel::pos {

// The name a node gives this driver.
inline const QString KkmAliasAtolD10 = QStringLiteral("АТОЛ 10");

class TKkmAtolD10 : public TKkmAtolD10_7 {
public:
    static constexpr TKkmReports ClassReports = KkmReports961;
    explicit TKkmAtolD10(QObject* AOwner);
    // The base's: this edition offers no settings dialog.
    void ShowKKTParams() override;
};

} // namespace kel::pos
