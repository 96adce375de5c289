#pragma once
// "Товары плана": the goods of the employee sales plan on the master's current row, with the
// bonus for one sold piece.
#include "DockGridBase.h"

namespace kel::pos {

class TdfUserPlansMed : public TfrmDockGridBase {
    Q_OBJECT
public:
    explicit TdfUserPlansMed(QWidget* owner = nullptr);
};

} // namespace kel::pos
