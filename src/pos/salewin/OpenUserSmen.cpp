/*
 * Runs a modal dialog over a one-row in-memory table. The constructor appends the row with the
 * cashier and the till's cash, the edits write the start sum into it, and a calculated field keeps
 * the difference up to date. OK posts the row through PostCashRecord and ends the dialog only when
 * that succeeds. Exec then reads the difference while the dialog still lives.
 */
#include "OpenUserSmen.h"

#include "CashSum.h"
#include "DialogError.h"
#include "foundation/db/MemTable.h"
#include "foundation/db/Variants.h"

#include <QFormLayout>
#include <QLabel>
#include <QPointer>

#include <memory>

namespace kel::pos {

TfrmOpenUserSmen::TfrmOpenUserSmen(const QString& userName, Money cache, QWidget* owner) : TfrmAnketa(owner)
{
    setObjectName(QStringLiteral("frmOpenUserSmen"));
    setWindowTitle(QStringLiteral("Открыть смену кассира"));
    // Over the window it was opened from, not where it stood last.
    FNotRestore = true;
    QFont f = CPanel->font();
    f.setPixelSize(16);
    CPanel->setFont(f);

    tb = new TMemTable(this);
    tb->SetName(QStringLiteral("tb"));
    TField* user = tb->AddField(QStringLiteral("USER_NAME"), ftString, 40);
    user->SetDisplayLabel(QStringLiteral("Кассир"));
    TField* cacheF = tb->AddField(QStringLiteral("CACHE"), ftBCD);
    cacheF->SetDisplayLabel(QStringLiteral("Остаток по кассе"));
    cacheF->SetDisplayFormat(QStringLiteral("#,##0.00"));
    cacheF->SetEditFormat(QStringLiteral("0.00"));
    TField* start = tb->AddField(QStringLiteral("START_SUM"), ftBCD);
    start->SetDisplayLabel(QStringLiteral("Сумма на начало смены"));
    start->SetDisplayFormat(QStringLiteral("#,##0.00"));
    start->SetEditFormat(QStringLiteral("0.00"));
    start->SetRequired(true);
    // A negative start sum would withdraw more than the till holds.
    start->SetMinValue(VarFromMoney(Money()));
    start->SetMaxValue(VarFromMoney(kMaxCashSum));
    TField* delta = tb->AddCalcField(QStringLiteral("Delta"), ftBCD);
    delta->SetDisplayLabel(QStringLiteral("Внесение/изъятие"));
    delta->SetDisplayFormat(QStringLiteral("#,##0.00"));
    delta->SetEditFormat(QStringLiteral("0.00"));
    // With 1500.00 in the till, a start sum of 1000.00 gives -500.00 and one of 2000.00 gives
    // 500.00. An emptied start sum leaves Delta null instead of showing the whole till as a
    // withdrawal.
    tb->OnCalcFields = [](TDataSet& ds) {
        TField* s = ds.FBN(u"START_SUM");
        TField* d = ds.FBN(u"Delta");
        if (s->IsNull())
            d->Clear();
        else
            d->SetAsMoney(s->AsMoney() - ds.FBN(u"CACHE")->AsMoney());
    };
    tb->Open();
    tb->Append();
    user->SetAsString(userName);
    cacheF->SetAsMoney(cache);
    start->SetAsMoney(cache);   // confirming at once gives no deposit or withdrawal
    // Locked only after the values are in, because the assignments above go through the same two
    // fields.
    user->SetReadOnly(true);
    cacheF->SetReadOnly(true);

    ds = new TDataSource(this);
    ds->setObjectName(QStringLiteral("ds"));
    ds->SetDataSet(tb);
    auto* form = new QFormLayout(CPanel);
    edUserName = AddCashEdit(form, CPanel, QStringLiteral("edUserName"), ds, user);
    edCache = AddCashEdit(form, CPanel, QStringLiteral("edCache"), ds, cacheF);
    edStartSum = AddCashEdit(form, CPanel, QStringLiteral("edStartSum"), ds, start);
    edDelta = AddCashEdit(form, CPanel, QStringLiteral("edDelta"), ds, delta);
}

Money TfrmOpenUserSmen::Delta() const { return tb->FBN(u"Delta")->AsMoney(); }

void TfrmOpenUserSmen::FormShow()
{
    TfrmAnketa::FormShow();
    FOpenedOver.Place(this);
    // The suggested sum is selected, so the first digit typed replaces it.
    edStartSum->setFocus(Qt::OtherFocusReason);
    edStartSum->selectAll();
}

void TfrmOpenUserSmen::OkClick()
{
    // On false no modal result is set here, so the cashier can correct the sum and press OK again.
    if (PostCashRecord(tb, tb->FBN(u"START_SUM")))
        SetModalResult(mrOk);
}

bool TfrmOpenUserSmen::Exec(const QString& userName, Money cache, Money& delta)
{
    auto* dlg = CreateForm<TfrmOpenUserSmen>(userName, cache);
    std::unique_ptr<TfrmOpenUserSmen> owner(dlg);
    const bool ok = dlg->ShowModal() == mrOk;
    // Without OK the caller's delta keeps the value it had.
    if (ok)
        delta = dlg->Delta();
    return ok;
}

} // namespace kel::pos
