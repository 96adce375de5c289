#pragma once
// "Ввод цены конкурента": a competitor's price of the goods of one bill line, posted through
// PR_KM_BILL_COMP_PRICE. A price needs the competitor's name; an empty price is posted as it is.
//   if (TfrmCompPriceDlg::Exec(num, docId)) saleWindow->RefreshBill(0);
#include "uiframework/anketa/AnketaDb.h"

namespace kel::pos {

class TIBCQueryEx;
class TDBEditEh;
class TDBNumberEditEh;

class TfrmCompPriceDlg : public TfrmAnketaDb {
    Q_OBJECT
public:
    explicit TfrmCompPriceDlg(QWidget* owner = nullptr);
    ~TfrmCompPriceDlg() override;

    // Opens the line Num of the bill DocID with its competitor price in edit and runs the dialog;
    // true on OK (posted). The dialog is freed.
    static bool Exec(int Num, qint64 DocID);

    TIBCQueryEx* qrCompPrice;
    TDBEditEh* edMED_NAME;        // "Товар"
    TDBEditEh* edVendorName;      // "Производитель"
    TDBEditEh* edCountryName;     // "Страна"
    TDBNumberEditEh* edRPRICE;    // "Цена наша"
    TDBNumberEditEh* edCOMP_PRICE;   // "Цена конкурента"
    TDBEditEh* edCOMPETITOR;      // "Конкурент"

protected:
    void FormCreate() override;
};

} // namespace kel::pos
