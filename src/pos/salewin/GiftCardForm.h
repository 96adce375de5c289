#pragma once
// What the two gift-card windows of a bill share: the list of the bill's cards in a grid frame,
// "Удалить карту" (Ctrl+Del, on the tool bar) asking first, the scanner action (Insert,
// subscribed to the scanner module), Esc closing with Cancel, and the modal loop. The window
// decides what a scanned code does (AddGiftCard) and how a card row goes (DeleteCard).
#include "foundation/forms/FrmBase.h"
#include "money/Money.h"

class QToolBar;
class QVBoxLayout;

namespace kel::pos {

class TfrGridEx;
class TIBCQueryEx;
class IDisCardModule;

class TGiftCardForm : public TfrmBase {
    Q_OBJECT
public:
    explicit TGiftCardForm(QWidget* owner = nullptr);
    ~TGiftCardForm() override;

    int ShowModal();
    int ModalResult() const { return FModal.Result(); }
    void SetModalResult(int r) { FModal.SetResult(this, r); }

    // A code from the scanner (or typed): the window's own handling; errors go to the caller.
    virtual void AddGiftCard(const QString& Code) = 0;
    // The card with that number made current; false when it is not in the list.
    bool LocateCard(const QString& GiftNum);
    // The sum of the listed cards' values.
    Money CardsSum() const;
    qint64 DocID() const { return FDocID; }
    void UpdateActions();

    QToolBar* ToolBar;
    TIBCQueryEx* qrCards;
    TfrGridEx* frCards;
    QAction* actDeleteCard;   // "Удалить карту", Ctrl+Del
    QAction* actScanner;      // Insert
    QAction* actClose;        // Esc

protected:
    // The list query on the main connection: read through the reading transaction, written
    // through the writing one (committed at once).
    static void Connect(TIBCQueryEx* query);
    // The card module's face value of a gift barcode, or the warning that the code is none.
    static Money GiftValue(const QString& Code);
    // Deletes the current card row (after the question); the window reopens what depends on it.
    virtual void DeleteCard();
    void closeEvent(QCloseEvent* e) override;
    // Whether the window may close now (the payment window asks about a lost rest).
    virtual bool CanClose() { return true; }

    QVBoxLayout* ClientLayout;
    qint64 FDocID = 0;
    QString FGiftNum;

private:
    void ScannerExecute();
    TModalLoop FModal;
};

} // namespace kel::pos
