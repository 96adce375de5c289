#pragma once
// "Дисконтная карта": the card dialog of the card module, over dmDisCard->qrCard. A new card
// takes its number (typed or scanned) and the number of the card it replaces; a shown card
// keeps both. OK posts the row and saves it through the module; a refused save keeps the dialog
// open with what was typed.
//   RegisterDisCardDialogs();   // the program's start: the card dialog and the sale-type picker
#include "uiframework/anketa/AnketaDb.h"

class QAction;
class QGroupBox;
class QToolButton;

namespace kel::pos {

class TdmDisCard;
class TDBEditEh;
class TDBDateTimeEditEh;
class TDBCheckBoxEh;
class TDBComboBoxEh;
class TDBLookupComboboxEh;

class TfrmDisCardEdit : public TfrmAnketaDb {
    Q_OBJECT
public:
    explicit TfrmDisCardEdit(QWidget* owner = nullptr);
    ~TfrmDisCardEdit() override;

    // The dialog over the module's card row; freed on close. True when confirmed.
    static bool Exec(TdmDisCard& Module);

    // A code the scanner read: while a new card is entered it goes into LAST_NUM when that edit
    // has the focus, else into CARD_NUM; otherwise nothing.
    void TakeScannedCode(const QString& Code);

    QGroupBox* gbCustomer;   // "Покупатель"
    QGroupBox* gbStat;       // "Статистика"
    TDBEditEh* edCARD_ID;
    TDBEditEh* edCARD_NUM;
    TDBEditEh* edLAST_NUM;
    QToolButton* btnCopy;
    TDBLookupComboboxEh* cbCardType;
    TDBLookupComboboxEh* cbCardKind;
    TDBEditEh* edDISCOUNT;
    TDBDateTimeEditEh* edENDDATE;
    TDBDateTimeEditEh* edCREATEDATE;
    TDBEditEh* edFIO;
    TDBEditEh* edPHONE;
    TDBEditEh* edEMAIL;
    TDBEditEh* edADDR;
    TDBDateTimeEditEh* edBIRTHDAY;
    TDBComboBoxEh* cbSEX;
    TDBEditEh* edCUSTOMER_ID;
    TDBCheckBoxEh* chSPAM_ON;
    TDBEditEh* edOLDSUM;
    TDBEditEh* edCARD_SUM;
    TDBEditEh* edNEXT_BOUND_SUM;
    TDBEditEh* edNEXT_DISCOUNT;
    QAction* actScanner;     // Insert
    QAction* actCopy;        // "Копировать"

protected:
    void FormShow() override;
    void OkClick() override;

private:
    void UpdateActions();
    void actScannerExecute();
    void actCopyExecute();
    bool NewCard() const;

    TdmDisCard* FModule = nullptr;
};

// The card dialog (the card module's) and "Выбор скидки из списка" (the sale window's) become
// known to the program.
void RegisterDisCardDialogs();

} // namespace kel::pos
