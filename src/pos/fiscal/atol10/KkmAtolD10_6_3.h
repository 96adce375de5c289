#pragma once
// ATOL registers through ATOL driver 10, interface edition 10.6.3 ("АТОЛ 10.6.3"): the 10.7
// driver without the line split and the settings dialog; every row one line (a drug sold in
// parts goes as one unit at its sum), item signs 1 and 4 for every row.
#include "KkmAtolD10_7.h"

namespace kel::pos {

// The name a node gives this driver.
inline const QString KkmAliasAtolD10_6_3 = QStringLiteral("АТОЛ 10.6.3");

class TKkmAtolD10_6_3 : public TKkmAtolD10_7 {
public:
    static constexpr TKkmReports ClassReports = KkmReports961;
    explicit TKkmAtolD10_6_3(QObject* AOwner);
    // The base's: this edition offers no settings dialog.
    void ShowKKTParams() override;
};

} // namespace kel::pos
