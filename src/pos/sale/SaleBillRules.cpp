/*
 * Defines how the dataset of one sale bill is read, filled and checked, with the dataset itself
 * holding all the state. SetupSaleBillFields declares the fields and installs the other rules as
 * handlers, so after it the dataset runs them by itself. A change of the cash handed over or of
 * the electronic payment recomputes the cash part from RestPay, which is itself calculated from
 * the bill's amounts. Just before a post, the payment kind and the bonus limit are brought into
 * order.
 */
#include "SaleBillRules.h"

#include "foundation/KelConst.h"
#include "foundation/KelExcept.h"
#include "foundation/db/Variants.h"

#include <QStringList>

#include <algorithm>

namespace kel::pos {

// Lines and scores are each summed in their own subquery before the join: joined directly, 3 lines
// and 2 score rows would make 6 rows and inflate both sums. Outer joins and coalesce let a new
// bill without lines still appear, with sums of 0. The shift is an inner join, so a bill without
// its KM_SMEN row is not found.
QString SaleBillSQL()
{
    // One text line per line of the select.
    return QStringList{
        QStringLiteral("select d.DOC_ID, d.SUBTYPE as billtype, d.DOCNO as billno, d.CLOSEDATE,"),
        QStringLiteral("  d.DOCDATE as smendate, d.USER_ID, d.DEP_ID, d.REF_ID, s.POS_ID,"),
        QStringLiteral("  b.PAYMENT, b.SALETYPE, b.DISCOUNT, "),
        QStringLiteral("  b.CHIEF_ID, b.BILLSMENNO, b.USMEN, d.SENTDATE, d.PARTNER_ID as AGENT_ID, d.STATUS,"),
        QStringLiteral("  b.smen_id, s.smenno, s.kkm_id,"),
        QStringLiteral("  coalesce(di.rsum, 0) as rsum,"),
        QStringLiteral("  coalesce(di.DISCSUM, 0) as discsum,"),
        QStringLiteral("  coalesce(di.ASUM, 0) as asum,"),
        QStringLiteral("  coalesce(bs.SCORE, 0) as score,"),
        QStringLiteral("  b.prepaid, b.paid, b.packed,"),
        QStringLiteral("  coalesce(b.CACHE_INPUT, 0) as cache_input,"),
        QStringLiteral("  b.CACHE_PAY, b.E_PAY, b.AVANS_PAY, b.EPAYMENT,"),
        QStringLiteral("  b.BANK_TRAN, b.AVANS_ID,"),
        QStringLiteral("  b.BONUS_BEFORE, b.BONUS_ENABLE, b.BONUS_ACT, b.BONUS_LIMIT, "),
        QStringLiteral("  coalesce(b.BONUS_ADD, 0) as BONUS_ADD, "),
        QStringLiteral("  coalesce(b.BONUS_PAY, 0) as BONUS_PAY,"),
        QStringLiteral("  b.EADDR, b.EDS_ID,"),
        QStringLiteral("  b.DCARD, c.CARD_KIND, c.CARD_NUM, c.PHONE as CARD_PHONE,"),
        QStringLiteral("  b.FISC_NUM, b.FISC_SIGN, b.FISC_DATE,"),
        QStringLiteral("  b.RECIPE_ID, r.RECIPE_TYPE,"),
        QStringLiteral("  b.GIFT_PAY_SUM,"),
        QStringLiteral("  b.NO_DISCOUNT"),
        QStringLiteral("from DOCS d "),
        QStringLiteral("  inner join bills B on  d.doc_id=b.doc_id"),
        QStringLiteral("  inner join km_smen s on s.smen_id=b.smen_id"),
        QStringLiteral("  left outer join dis_card c on c.card_id=b.dcard"),
        QStringLiteral("  left outer join RECIPE r on r.RECIPE_ID=b.RECIPE_ID"),
        QStringLiteral("  left outer join ("),
        QStringLiteral("    select DOC_ID,"),
        QStringLiteral("      sum(RSUM) as rsum,"),
        QStringLiteral("      sum(DISCSUM) as discsum,"),
        QStringLiteral("      sum(ASUM) as asum"),
        QStringLiteral("    from docitem_v"),
        QStringLiteral("    group by doc_id) di on di.DOC_ID=d.DOC_ID"),
        QStringLiteral("  left outer join ("),
        QStringLiteral("    select DOC_ID,"),
        QStringLiteral("      sum(SCORE) as score"),
        QStringLiteral("    from bill_score"),
        QStringLiteral("    group by doc_id) bs on bs.DOC_ID=d.DOC_ID"),
        QStringLiteral("where d.doc_id=:doc_id  "),
    }.join(u'\n');
}

namespace {

// Reads a null amount as 0, so that one unfilled payment field does not spoil the sums.
Money MoneyOf(const TDataSet& ds, QStringView name)
{
    const TField* f = ds.FieldByName(name);
    return f->IsNull() ? Money() : f->AsMoney();
}

} // namespace

// Works only from the bill's own fields. For goods of 850 with 1000 handed over and 850 taken as
// cash, AllInput is 1000, ChangeSum 150 and RestPay 0.
void CalcSaleBillFields(TDataSet& bill)
{
    const Money asum = MoneyOf(bill, u"ASUM");
    const Money input = MoneyOf(bill, u"CACHE_INPUT");
    const Money cache = MoneyOf(bill, u"CACHE_PAY");
    const Money epay = MoneyOf(bill, u"E_PAY");
    const Money avans = MoneyOf(bill, u"AVANS_PAY");
    // The larger of the two is used because a bill may have a cash payment with no amount handed
    // over recorded; the cash paid then stands for it.
    bill.FBN(u"AllInput")->SetAsMoney(std::max(input, cache) + epay + avans);
    const Money change = input - cache;
    // Without a recorded input the difference is negative, and the change is then shown as 0.
    bill.FBN(u"ChangeSum")->SetAsMoney(change > Money() ? change : Money());
    bill.FBN(u"RestPay")->SetAsMoney(asum - cache - epay - avans);
    auto integer = [&bill](QStringView name) {
        const TField* f = bill.FieldByName(name);
        return f->IsNull() ? 0 : f->AsInteger();
    };
    // A balance of 100 with 20 added and 50 spent gives 70; null counts as 0.
    bill.FBN(u"BonusAfter")->SetAsInteger(integer(u"BONUS_BEFORE") + integer(u"BONUS_ADD") - integer(u"BONUS_PAY"));
    bill.FBN(u"ExtDiscount")->SetAsBoolean(!bill.FBN(u"EDS_ID")->IsNull());
    const TField* saleType = bill.FindField(u"SaleTypeName");
    const TField* eds = bill.FindField(u"EDSName");
    // Cut to the 80 characters FullDiscountName is declared with. The name is left unset when
    // either source field is missing from the dataset.
    if (saleType && eds)
        bill.FBN(u"FullDiscountName")->SetAsString((saleType->AsString() + u' ' + eds->AsString()).left(80));
}

// The bonus limit survives only when BONUS_ACT is set and the limit is above 0; in any other case
// it is stored as null. A missing payment kind becomes cash.
void SaleBillBeforePost(TDataSet& bill)
{
    TField* payment = bill.FBN(u"PAYMENT");
    if (payment->IsNull())
        payment->SetAsInteger(pmtCache);
    TField* limit = bill.FBN(u"BONUS_LIMIT");
    const TField* act = bill.FBN(u"BONUS_ACT");
    const bool keep = !act->IsNull() && act->AsInteger() != 0 && !limit->IsNull() && limit->AsInteger() > 0;
    if (!keep && !limit->IsNull())
        limit->Clear();
}

// Splits the payment after either amount changes: cash covers what the electronic payment and the
// advance leave, but no more than was handed over. For goods of 1000 with 300 paid electronically
// and 800 handed over, the rest is 700, so CACHE_PAY becomes 700 and the change 100. Bills other
// than sales keep their amounts.
void SaleBillPayInputChanged(TField& field)
{
    TDataSet& bill = *field.DataSet();
    if (bill.FBN(u"BILLTYPE")->AsInteger() != btSale)
        return;
    if (field.IsNull()) {
        // The change of the 0 written here runs the rule below.
        field.SetAsMoney(Money());
        return;
    }
    TField* cachePay = bill.FBN(u"CACHE_PAY");
    // The old cash has to be cleared first, as RestPay subtracts it. With 700 still in place the
    // rest would read 0 and the cash would be wiped out. CACHE_PAY has no change handler of its
    // own, so these writes do not come back here.
    cachePay->SetAsMoney(Money());
    const Money rest = MoneyOf(bill, u"RestPay");
    const Money input = MoneyOf(bill, u"CACHE_INPUT");
    // Both sides are held at 0 or above: an electronic payment larger than the bill makes the rest
    // negative, and cash must not follow it.
    cachePay->SetAsMoney(std::min(std::max(rest, Money()), std::max(input, Money())));
}

// The fields have to be added before the code below fetches them by name. The lists are not owned,
// and the lookups and the check of EPAYMENT keep using them for as long as the bill works.
void SetupSaleBillFields(TDataSet* bill, const TSaleBillLists& lists)
{
    const QString moneyFormat = QStringLiteral("#,##0.00");
    for (const char* name : {"RSUM", "DISCSUM", "ASUM", "CACHE_INPUT", "CACHE_PAY", "E_PAY", "AVANS_PAY", "GIFT_PAY_SUM"}) {
        TField* f = bill->AddField(QString::fromLatin1(name), ftBCD);
        f->SetDisplayFormat(moneyFormat);
        f->SetDefaultExpression(QStringLiteral("0"));
    }
    bill->AddField(QStringLiteral("DISCOUNT"), ftBCD)->SetDisplayFormat(QStringLiteral("#0.00%"));
    bill->FBN(u"DISCOUNT")->SetDefaultExpression(QStringLiteral("0"));
    for (const char* name : {"DEP_ID", "PAYMENT", "SALETYPE"})
        bill->AddField(QString::fromLatin1(name), ftInteger)->SetRequired(true);
    bill->FBN(u"SALETYPE")->SetDefaultExpression(QStringLiteral("1"));
    for (const char* name : {"STATUS", "BONUS_ACT"})
        bill->AddField(QString::fromLatin1(name), ftInteger)->SetDefaultExpression(QStringLiteral("0"));
    for (const char* name : {"PREPAID", "PAID", "PACKED", "NO_DISCOUNT"})
        bill->AddField(QString::fromLatin1(name), ftBoolean)->SetDefaultExpression(QStringLiteral("0"));

    // An amount handed over or paid electronically is never below 0; a refused amount is told
    // with both bounds.
    TField* input = bill->FBN(u"CACHE_INPUT");
    input->SetDisplayLabel(QStringLiteral("Наличные"));
    input->SetMinValue(VarFromMoney(Money()));
    input->SetMaxValue(VarFromMoney(kMaxPayInput));
    input->OnChange = SaleBillPayInputChanged;
    TField* epay = bill->FBN(u"E_PAY");
    epay->SetDisplayLabel(QStringLiteral("Электронные"));
    epay->SetMinValue(VarFromMoney(Money()));
    epay->SetMaxValue(VarFromMoney(kMaxPayInput));
    epay->OnChange = SaleBillPayInputChanged;

    TField* epayment = bill->AddField(QStringLiteral("EPAYMENT"), ftInteger);
    epayment->SetDisplayLabel(QStringLiteral("Код электронного платежа"));
    epayment->SetMinValue(2);
    epayment->SetMaxValue(10000);
    TDataSet* kinds = lists.EPayments;
    epayment->OnValidate = [kinds](TField& f) {
        // Null and codes up to 2 pass without the list. A higher code must be found in it, so
        // while the list is missing or closed, such codes are refused.
        if (f.IsNull() || f.AsInteger() <= 2)
            return;
        if (!kinds || !kinds->Active() || VarIsNull(kinds->Lookup(QStringLiteral("PAYMENT_ID"), f.AsInteger(), QStringLiteral("PAYMENT_ID"))))
            throw Exception(QStringLiteral("Поле \"%1\" имеет недопустимое значение %2").arg(f.DisplayLabel()).arg(f.AsInteger()));
    };
    TField* eds = bill->AddField(QStringLiteral("EDS_ID"), ftInteger);
    eds->SetMinValue(2);
    eds->SetMaxValue(10000);

    // Without the payments list the bill still works, only without the two name fields.
    if (lists.Payments) {
        bill->AddLookupField(QStringLiteral("PaymentName"), ftString, 10, lists.Payments, QStringLiteral("PAYMENT_ID"),
                             QStringLiteral("SHORT_NAME"), QStringLiteral("PAYMENT"))
            ->SetDisplayLabel(QStringLiteral("Средство платежа"));
        bill->AddLookupField(QStringLiteral("EPaymentName"), ftString, 10, lists.Payments, QStringLiteral("PAYMENT_ID"),
                             QStringLiteral("SHORT_NAME"), QStringLiteral("EPAYMENT"))
            ->SetDisplayLabel(QStringLiteral("Электронное средство платежа"));
    }

    for (const char* name : {"AllInput", "RestPay", "ChangeSum"})
        bill->AddCalcField(QString::fromLatin1(name), ftBCD)->SetDisplayFormat(moneyFormat);
    bill->AddCalcField(QStringLiteral("BonusAfter"), ftInteger);
    bill->AddCalcField(QStringLiteral("ExtDiscount"), ftBoolean);
    bill->AddCalcField(QStringLiteral("FullDiscountName"), ftString, 80);
    // Attached once the calculated fields exist, since the handler writes to them by name.
    bill->OnCalcFields = CalcSaleBillFields;
    bill->BeforePost = SaleBillBeforePost;
}

} // namespace kel::pos
