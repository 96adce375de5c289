#pragma once
// "Предзаказ": a client's pre-order with its lines, new from the price list's basket or shown
// once recorded. A new order takes the client's name and telephone (or "Без клиента"), the
// department and, when the organisation and the fiscal register allow advances, an advance with
// its payment kind. OK registers the advance on the fiscal register first, then writes the
// order and its lines in one transaction and prints the order twice. Once the advance is
// registered it stays the order's: the advance, its payment kind and "Без клиента" are fixed,
// and a retry after a failed write records the order with it and registers none.
//   TfrmCliOrderPosDlg::NewOrderProc(basket);          // true: recorded
//   TfrmCliOrderPosDlg::ShowOrderProc(ordId);          // read-only, with "Печать"
#include "uiframework/anketa/AnketaDb.h"

#include "foundation/db/IBCQueryEx.h"

class QLabel;

namespace kel::pos {

class TDBCheckBoxEh;
class TDBComboBoxEh;
class TDBEditEh;
class TDBGridEh;
class TDBLookupComboboxEh;
class TDBNumberEditEh;

class TfrmCliOrderPosDlg : public TfrmAnketaDb {
    Q_OBJECT
public:
    explicit TfrmCliOrderPosDlg(QWidget* owner = nullptr);
    ~TfrmCliOrderPosDlg() override;

    QString FormKey() const override { return QStringLiteral("frmCliOrderPosDlg"); }

    // A new order of the basket's rows; true when it was recorded.
    bool NewOrder(TDataSet* Basket);
    // The recorded order OrdID, read-only.
    void ShowOrder(qint64 OrdID);

    // The dialog (owned by the application, freed after) for the basket.
    static bool NewOrderProc(TDataSet* Basket);
    static void ShowOrderProc(qint64 OrdID);

    TIBCQueryEx* qrOrder;      // the order, posted through PR_CLI_NEW_ORD
    TIBCQueryEx* qrItems;      // its lines, cached, posted through PR_CLI_NEW_ITEM
    TIBCQueryEx* qrPayments;   // cash and the register's payment kinds
    TDataSource* dsItems;
    TDBEditEh* edFIO;               // "ФИО клиента"
    TDBEditEh* edPHONE;             // "Телефон", (999)000-0000, digits stored
    TDBComboBoxEh* cbCOMMENT;       // "Примечание"
    TDBNumberEditEh* edPRESUM;      // "Аванс"
    TDBLookupComboboxEh* lcPAYMENT; // "Средство платежа"
    TDBLookupComboboxEh* lcDEP;     // "Отдел"
    TDBCheckBoxEh* cbNO_CLIENT;     // "Без клиента"
    TDBGridEh* grItems;
    QAction* actPrint;              // "Печать", F9

    // The order is only shown (ShowOrder): OK just closes.
    bool ShowOnly() const { return FShowOnly; }
    // The advance registered for this order (0: none yet).
    qint64 RegisteredAvans() const { return FAvansID; }
    // Advances can be taken: the organisation's switch and the register's advance receipt.
    bool AvansAllowed() const;
    void UpdatePrintAction();
    void actPrintExecute();

protected:
    void FormCreate() override;
    void OkClick() override;

private:
    void SaveOrder();
    void OpenItems(const QVariant& ordId);
    void FillItems(TDataSet* Basket);
    void RestoreAfterFailure(const QVariantList& orderValues);
    void UpdateControls();
    QVariantList OrderValues() const;

    bool FShowOnly = false;
    qint64 FAvansID = 0;
    TDataSet* FBasket = nullptr;
};

} // namespace kel::pos
