#pragma once
// What the loyalty modules, the bonus dialog and the docked panels call on the sale window:
// cards added to and removed from the current bill, and the bill read again. The main sale
// window implements it and makes itself the one window at its creation; tests put a recorder
// in its place.
//   class TfrmPosMain : public TfrmBase, public ISaleWindow { ... };   SetSaleWindow(this);
//   NeedSaleWindow().InternalRefreshBill();   // inside a calculation or a bill hook
#include "Bill.h"

#include <QString>

namespace kel::pos {

class TDataSet;

class ISaleWindow {
public:
    virtual ~ISaleWindow() = default;
    // Adds the card to the current sale bill (external and bonus cards with their balance);
    // with ShowDlg and a card not marked offline the card's system shows its own dialog.
    virtual void AddCard(TCardInfo& Card, bool ShowDlg) = 0;
    // Removes the card with that number from the current bill's cards.
    virtual void DeleteCard(const QString& CardNum) = 0;
    // Reads the bill again, lets its external system recalculate it, reads the lines keeping
    // line ItemNum (0: the current one) and updates the customer display.
    virtual void RefreshBill(int ItemNum) = 0;
    // Reads bill and lines again without a recalculation: for callers inside an external
    // calculation or a bill hook.
    virtual void InternalRefreshBill() = 0;

    // Adds the goods party IID to the bill through the stock choice window (a docked panel or
    // the goods of the day hand it over); nothing when adding goods is not allowed now.
    virtual void AltChoice(qint64 IID) = 0;
    // Goods may be added to the current bill now (the panels enable their add actions by it).
    virtual bool CanAddItem() = 0;
    // The user may take goods from the stock list into the bill (full right on the stock choice).
    virtual bool StockChoiceRight() = 0;
    // The department of the current bill; 0 when there is no bill.
    virtual int BillDepID() = 0;
    // Annuls (BillType 41) or returns (42) the sale DocID: a new bill of that type takes the
    // sale's lines and goes to the refund.
    virtual void CancelBill(int BillType, qint64 DocID) = 0;
    // The current bill's row as the window holds it (the loyalty windows edit its bonus fields
    // and post them); null when the window has none.
    virtual TDataSet* BillDataSet() { return nullptr; }
};

// The current sale window; null until one is set. Setting null removes it.
ISaleWindow* SaleWindow();
void SetSaleWindow(ISaleWindow* window);
// The sale window, or the error "Окно продажи не создано" when there is none.
ISaleWindow& NeedSaleWindow();

} // namespace kel::pos
