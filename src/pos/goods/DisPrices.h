#pragma once
// "Скидки по дисконтным картам": the prices of the master row's party by discount card type in
// the master's department, with the price without a card when a discount applies without any;
// only the card types that are cheaper than both the retail price and the no-card price.
#include "DockGridBase.h"

namespace kel::pos {

class TdfDisPrices : public TfrmDockGridBase {
    Q_OBJECT
public:
    explicit TdfDisPrices(QWidget* owner = nullptr);
};

} // namespace kel::pos
