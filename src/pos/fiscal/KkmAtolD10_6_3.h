#pragma once
// ATOL registers through ATOL driver 10, interface edition 10.6.3 ("АТОЛ 10.6.3"): the 10.7
// driver without the line split and the settings dialog; every row one line (a drug sold in
// parts goes as one unit at its sum), item signs 1 and 4 for every row.
#include "KkmAtolD10_7.h"

namespace kel::pos {

class TKkmAtolD10_6_3 : public TKkmAtolD10_7 {
public:
    explicit TKkmAtolD10_6_3(QObject* AOwner);
    // The base's: this edition offers no settings dialog.
    void ShowKKTParams() override;
};

} // namespace kel::pos
