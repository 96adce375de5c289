/*
 * Asks for an amount of cash to take out of or put into the till, using a one-row in-memory table
 * with two edits bound to it. The constructor builds the table, sets the limits on the amount and
 * leaves an appended row open for input. OkClick closes the dialog with mrOk only when
 * PostCashRecord accepts that row, and Exec then reads the amount back from it. The till itself is
 * not changed here: the caller acts on the returned sum.
 */
#include "PutGetCache.h"

#include "CashSum.h"
#include "DialogError.h"
#include "foundation/KelConst.h"
#include "foundation/KelExcept.h"
#include "foundation/db/MemTable.h"
#include "foundation/db/Variants.h"
#include "foundation/logon/UserDM.h"

#include <QFormLayout>
#include <QLabel>

#include <memory>

namespace kel::pos {

TfrmPutGetCache::TfrmPutGetCache(bool doGet, Money cache, bool masked, QWidget* owner) : TfrmAnketa(owner)
{
    setObjectName(QStringLiteral("frmPutGetCache"));
    setWindowTitle(doGet ? QStringLiteral("Изъятие наличных") : QStringLiteral("Внесение наличных"));
    // Over the window it was opened from, not where it stood last.
    FNotRestore = true;
    QFont f = CPanel->font();
    f.setPixelSize(16);
    CPanel->setFont(f);

    tb = new TMemTable(this);
    tb->SetName(QStringLiteral("tb"));
    TField* cacheF = tb->AddField(QStringLiteral("CACHE"), ftBCD);
    cacheF->SetDisplayLabel(QStringLiteral("Сумма в кассе"));
    cacheF->SetDisplayFormat(QStringLiteral("#,##0.00"));
    TField* sum = tb->AddField(QStringLiteral("MSUM"), ftBCD);
    sum->SetDisplayLabel(doGet ? QStringLiteral("Изъять сумму") : QStringLiteral("Внести сумму"));
    sum->SetDisplayFormat(QStringLiteral("#,##0.00"));
    sum->SetRequired(true);
    // One hundredth of a unit, 0.01, is the least amount, so zero and negative sums are refused.
    const Money minSum = Money::fromRaw(Money::kOne / 100);
    // A withdrawal is limited to the cash passed in, a deposit to kMaxCashSum. With 100.00 in the
    // till, the masked check lets 100.00 be taken out and throws at 100.01.
    const Money maxSum = doGet ? cache : kMaxCashSum;
    if (masked) {
        cacheF->OnGetText = [](TField&, QString& text, bool) { text = MaskedText(); };
        // The field's own range error would print the till as its upper bound.
        sum->OnValidate = [minSum, maxSum](TField& fld) {
            const Money v = fld.AsMoney();
            if (v < minSum || v > maxSum)
                throw EDatabaseError(QStringLiteral("%1 не является допустимым значением для поля '%2'")
                                         .arg(fld.AsString(), fld.DisplayName()));
        };
    } else {
        sum->SetMinValue(VarFromMoney(minSum));
        sum->SetMaxValue(VarFromMoney(maxSum));
    }
    tb->Open();
    tb->Append();
    // The amount goes in before the field turns read-only; in the other order the assignment would
    // meet a read-only field.
    cacheF->SetAsMoney(cache);
    cacheF->SetReadOnly(true);

    ds = new TDataSource(this);
    ds->setObjectName(QStringLiteral("ds"));
    ds->SetDataSet(tb);
    auto* form = new QFormLayout(CPanel);
    edCache = AddCashEdit(form, CPanel, QStringLiteral("edCache"), ds, cacheF);
    edSum = AddCashEdit(form, CPanel, QStringLiteral("edSum"), ds, sum);
    lbCache = qobject_cast<QLabel*>(form->labelForField(edCache));
    lbSum = qobject_cast<QLabel*>(form->labelForField(edSum));
}

bool TfrmPutGetCache::CacheVisible() { return dmUsers && dmUsers->GetFullRight(tskCacheVisible); }

void TfrmPutGetCache::FormShow()
{
    TfrmAnketa::FormShow();
    FOpenedOver.Place(this);
    // The till field is read-only, so typing starts in the amount.
    edSum->setFocus(Qt::OtherFocusReason);
}

void TfrmPutGetCache::OkClick()
{
    if (PostCashRecord(tb, tb->FBN(u"MSUM")))
        SetModalResult(mrOk);
}

bool TfrmPutGetCache::Exec(bool doGet, Money cache, Money& sum)
{
    std::unique_ptr<TfrmPutGetCache> dlg(CreateForm<TfrmPutGetCache>(doGet, cache, !CacheVisible()));
    // On anything but OK the caller's sum keeps its old value.
    if (dlg->ShowModal() != mrOk)
        return false;
    sum = dlg->tb->FBN(u"MSUM")->AsMoney();
    return true;
}

} // namespace kel::pos
