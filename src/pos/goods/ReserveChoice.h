#pragma once
// "Забронированные товары": the reservations of the register's departments within the
// organisation's reservation period, one row per reserved line. The cashier sells one (the sale
// window copies its DOC_ID into the bill's REF_ID) or releases one made at this register.
//   auto* w = CreateForm<TfrmReserveChoice>();  if (w->ChoiceOne(qrBill, "REF_ID=DOC_ID")) ...
#include "uiframework/choice/ChoiceBaseForm.h"

#include "foundation/db/IBCQuery.h"

namespace kel::pos {

class TfrmReserveChoice : public TfrmChoiceBase {
    Q_OBJECT
public:
    explicit TfrmReserveChoice(QWidget* owner = nullptr);
    ~TfrmReserveChoice() override;

    QString FormKey() const override { return QStringLiteral("frmReserveChoice"); }

    TIBCStoredProc* spFreeReserve;   // PR_RESERVE_FREE(:DOC_ID)
    QAction* actFreeReserve;         // "Снять бронь", Ctrl+D
    QMenu* miReserve;

    // The current row is a reservation made at this register ("Бронь кассы").
    bool IsOwn() const;
    // The user holds full right on reservations.
    bool ReserveRight() const;
    // Raises the warning when the current row cannot be sold.
    void CheckCanSell();
    void UpdateFreeAction();

protected:
    void FormShow() override;
    void actChooseExecute();
    void actFreeReserveExecute();

private:
    void CalcFields(TDataSet& ds);
};

} // namespace kel::pos
