#pragma once
// "Чек коррекции": the data of a correction receipt (a fiscal document that corrects the shift's
// takings without goods), handed to the current register. Nothing is written to the database:
// the register's own journal keeps the document.
//   if (TfrmCorrectBill::Exec()) ...   // true when the register took it
#include "foundation/forms/FrmBase.h"
#include "money/Money.h"
#include "receipt/Bill.h"

#include <QDate>

namespace kel::pos {

class TDataSource;
class TDBEditEh;
class TDBNumberEditEh;
class TDBMemoEh;
class TDBDateTimeEditEh;
class TDBLookupComboboxEh;
class TMemTable;

// The VAT included in Sum at the rate NDS percent: Sum * NDS / (100 + NDS), rounded once to
// kopecks with halves away from zero; 0 for a rate below 1 (0 % and "Без НДС", -1).
Money CorrectNDSSum(Money Sum, int NDS);
// The first VAT choice: 18 % before 1 January 2019, 20 % from that day.
int CorrectBaseNDS(const QDate& Today);

class TfrmCorrectBill : public TfrmAnketa {
    Q_OBJECT
public:
    explicit TfrmCorrectBill(QWidget* owner = nullptr);
    ~TfrmCorrectBill() override;
    // Shows the dialog modally; true when the register took the correction.
    static bool Exec(QWidget* owner = nullptr);

    TMemTable* qrBill;     // the one record, local only
    TDataSource* dsBill;
    // The choice lists (ID, NAME) of the keyed fields.
    TMemTable* qrSigns;
    TMemTable* qrInitiators;
    TMemTable* qrNDS;
    TMemTable* qrPayments;
    TMemTable* qrTaxSystems;   // the departments module's list, or a copy of it when none is made

    TDBLookupComboboxEh* cbCorrectSign;   // "Тип чека"
    TDBLookupComboboxEh* cbInitiator;     // "Инициатор"
    TDBLookupComboboxEh* cbTaxSystem;     // "Система налогообложения"
    TDBLookupComboboxEh* cbNDS;           // "НДС %"
    TDBNumberEditEh* edNDSSum;            // "Сумма НДС"
    TDBNumberEditEh* edCorrectSum;        // "Сумма коррекции"
    TDBLookupComboboxEh* cbPayment;       // "Средство платежа"
    TDBMemoEh* edReason;                  // "Причина коррекции"
    TDBEditEh* edRefDoc;                  // "Номер документа основания"
    TDBDateTimeEditEh* edRefDate;         // "Дата документа основания"

    TCorrectBill FBill;

protected:
    void FormShow() override;
    void OkClick() override;

private:
    void Recalc();
    // The VAT sum was typed by the user: a change of the rate alone keeps it.
    bool FNDSTyped = false;
    bool FCalculating = false;
};

// Makes "TfrmCorrectBill" known to the sale window.
void RegisterCorrectBillDialog();

} // namespace kel::pos
