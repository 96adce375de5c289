#pragma once
// The cash deposit or withdrawal dialog: the cash in the till (masked for a user without full
// right on seeing it) and the amount to put in or take out.
//   Money sum;  if (TfrmPutGetCache::Exec(true, dmPos->Cache(), sum)) dmPos->GetCache(sum);
#include "DialogPlace.h"
#include "foundation/forms/FrmBase.h"
#include "money/Money.h"
#include "uiframework/dbctrls/DBEditsEh.h"

class QLabel;

namespace kel::pos {

class TMemTable;

class TfrmPutGetCache : public TfrmAnketa {
    Q_OBJECT
public:
    // masked: the till amount is shown as asterisks only, and no message names it.
    TfrmPutGetCache(bool doGet, Money cache, bool masked, QWidget* owner = nullptr);

    // True on OK with sum = the amount entered. The till is masked unless the logged-on user
    // holds full right on task 415 (no users module: masked). The dialog is freed before it
    // returns.
    static bool Exec(bool doGet, Money cache, Money& sum);
    static bool CacheVisible();
    static QString MaskedText() { return QStringLiteral("******"); }

    TMemTable* tb;
    TDataSource* ds;   // the edits' source: tb
    QLabel* lbCache;
    QLabel* lbSum;
    TDBEditEh* edCache;
    TDBEditEh* edSum;

protected:
    void OkClick() override;
    void FormShow() override;

private:
    TOpenedOver FOpenedOver;
};

} // namespace kel::pos
