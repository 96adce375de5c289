#pragma once
// "Выбор скидки из списка": the listed discounts this register may put on a bill (retail, and
// the fixed discounts above 10 for every register or this one); the chosen SALETYPE_ID goes
// into the bill's SALETYPE.
//   TfrmSaleTypeChoice::Choose(qrBill);
#include "uiframework/choice/ChoiceBaseForm.h"

namespace kel::pos {

class TfrmSaleTypeChoice : public TfrmChoiceBase {
    Q_OBJECT
public:
    explicit TfrmSaleTypeChoice(QWidget* owner = nullptr);
    ~TfrmSaleTypeChoice() override;

    // A new window over the register's list (pos_id: the register node), freed when closed;
    // true when a row was chosen into the bill.
    static bool Choose(TDataSet* Bill);

private:
    void SetupFields();
};

} // namespace kel::pos
