#pragma once
// "Электронный чек": the buyer's phone number or e-mail address to which the register sends the
// electronic receipt of the current bill. OK leaves the typed text in the bill row, in edit state,
// for the sale window to post; the sale window clears the address again on Cancel.
//   if (!TfrmEAddress::Exec(qrBill)) ...
#include "foundation/forms/FrmBase.h"

namespace kel::pos {

class TDataSet;
class TDataSource;
class TDBEditEh;

class TfrmEAddress : public TfrmAnketa {
    Q_OBJECT
public:
    explicit TfrmEAddress(TDataSet* bill, QWidget* owner = nullptr);
    ~TfrmEAddress() override;
    static bool Exec(TDataSet* bill, QWidget* owner = nullptr);

    TDataSource* dsBill;
    TDBEditEh* edEAddress;   // "Электронный адрес: телефон или email", EADDR

protected:
    void FormShow() override;
    void OkClick() override;

private:
    TDataSet* FBill;
};

// Makes "TfrmEAddress" known to the sale window.
void RegisterEAddressDialog();

} // namespace kel::pos
