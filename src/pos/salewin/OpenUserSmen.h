#pragma once
// The cashier-shift opening dialog: shows the cash left in the till, asks the sum the shift
// starts with and returns the difference the sale module deposits (positive) or withdraws
// (negative).
//   Money delta;  if (TfrmOpenUserSmen::Exec(userName, dmPos->Cache(), delta)) ...
#include "DialogPlace.h"
#include "foundation/forms/FrmBase.h"
#include "money/Money.h"
#include "uiframework/dbctrls/DBEditsEh.h"

class QLabel;

namespace kel::pos {

class TMemTable;

class TfrmOpenUserSmen : public TfrmAnketa {
    Q_OBJECT
public:
    TfrmOpenUserSmen(const QString& userName, Money cache, QWidget* owner = nullptr);

    // True on OK with delta = START_SUM - CACHE; the dialog is freed when it closes.
    static bool Exec(const QString& userName, Money cache, Money& delta);
    Money Delta() const;

    TMemTable* tb;
    TDataSource* ds;   // the edits' source: tb
    TDBEditEh* edUserName;
    TDBEditEh* edCache;
    TDBEditEh* edStartSum;
    TDBEditEh* edDelta;

protected:
    void OkClick() override;
    void FormShow() override;

private:
    TOpenedOver FOpenedOver;
};

} // namespace kel::pos
