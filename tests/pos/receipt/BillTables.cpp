/*
 * Builds in-memory tables with the columns of a bill's header and lines, so a test can feed the
 * receipt model without a database. NewBillTable and NewItemsTable lay out the columns and return
 * an open, empty table that the caller owns; AppendBill and AppendItem then copy one row structure
 * into it between Append and Post. Nothing is calculated on the way: totals, discounts and
 * quantities go in as the test gives them. Optional columns are looked up before they are written,
 * so one append function serves tables of either shape. NewCorrectBillTable does both steps in one
 * call.
 */
#include "BillTables.h"

#include "foundation/db/Variants.h"

#include <stdexcept>

namespace kel::pos::test {

// A literal that does not parse throws with its text in the message, so a typing slip in a test
// shows up at once and does not become a zero amount.
Money M(const char* text)
{
    const auto m = Money::parse(QString::fromLatin1(text));
    if (!m)
        throw std::invalid_argument(std::string("not an amount: ") + text);
    return *m;
}

// All columns are added before Open, which fixes the layout that AppendBill relies on. A column
// that AppendBill writes with set or setMoney must be declared here under the same name.
std::unique_ptr<TMemTable> NewBillTable(bool withGiftPay)
{
    auto t = std::make_unique<TMemTable>();
    t->setObjectName(QStringLiteral("qrBill"));
    t->AddField(QStringLiteral("DOC_ID"), ftLargeint);
    t->AddField(QStringLiteral("BILLTYPE"), ftInteger);
    t->AddField(QStringLiteral("BILLNO"), ftString, 20);
    t->AddField(QStringLiteral("BILLSMENNO"), ftInteger);
    t->AddField(QStringLiteral("STATUS"), ftInteger);
    t->AddField(QStringLiteral("CLOSEDATE"), ftDateTime);
    t->AddField(QStringLiteral("UserName"), ftString, 40);
    t->AddField(QStringLiteral("DEP_ID"), ftInteger);
    t->AddField(QStringLiteral("REF_ID"), ftLargeint);
    // DISCOUNT is a percentage, yet it shares the money type, so 7.5 is held as exactly as an
    // amount.
    for (const char* money : {"ASUM", "RSUM", "DISCSUM", "DISCOUNT", "CACHE_PAY", "E_PAY", "AVANS_PAY", "RestPay",
                              "CACHE_INPUT", "ChangeSum"})
        t->AddField(QString::fromLatin1(money), ftBCD);
    t->AddField(QStringLiteral("PAID"), ftBoolean);
    t->AddField(QStringLiteral("PREPAID"), ftBoolean);
    t->AddField(QStringLiteral("EPAYMENT"), ftInteger);
    t->AddField(QStringLiteral("PAYMENT"), ftInteger);
    t->AddField(QStringLiteral("AVANS_ID"), ftLargeint);
    t->AddField(QStringLiteral("EDS_ID"), ftInteger);
    t->AddField(QStringLiteral("BANK_TRAN"), ftString, 60);
    t->AddField(QStringLiteral("EADDR"), ftString, 100);
    t->AddField(QStringLiteral("DCARD"), ftLargeint);
    t->AddField(QStringLiteral("CARD_NUM"), ftString, 40);
    t->AddField(QStringLiteral("CARD_KIND"), ftInteger);
    t->AddField(QStringLiteral("CARD_PHONE"), ftString, 20);
    for (const char* bonus : {"BONUS_BEFORE", "BONUS_ADD", "BONUS_PAY", "BonusAfter"})
        t->AddField(QString::fromLatin1(bonus), ftInteger);
    t->AddField(QStringLiteral("FISC_NUM"), ftString, 20);
    t->AddField(QStringLiteral("FISC_SIGN"), ftString, 20);
    t->AddField(QStringLiteral("FISC_DATE"), ftDateTime);
    // Leaving the column out is different from leaving it null: a test can have no column, a null
    // value or an amount.
    if (withGiftPay)
        t->AddField(QStringLiteral("GIFT_PAY_SUM"), ftBCD);
    t->Open();
    return t;
}

// The caller chooses whether NKMI_CODE exists, so the model can be tried on a lines table that
// lacks it.
std::unique_ptr<TMemTable> NewItemsTable(bool withNkmi)
{
    auto t = std::make_unique<TMemTable>();
    t->setObjectName(QStringLiteral("qrItems"));
    t->AddField(QStringLiteral("MED_ID"), ftInteger);
    t->AddField(QStringLiteral("MED_NAME"), ftString, 250);
    // The quantity in packs is fractional and so uses the decimal type, while QTTY counts whole
    // parts: 3 parts with a divisor of 10 go with 0.3 here.
    t->AddField(QStringLiteral("FLOATQTTY"), ftBCD);
    t->AddField(QStringLiteral("QTTY"), ftInteger);
    t->AddField(QStringLiteral("DIVISOR"), ftInteger);
    for (const char* money : {"EPRICE", "NDS", "RSUM", "ASUM", "DISCSUM", "NDSSUM", "BONSUM"})
        t->AddField(QString::fromLatin1(money), ftBCD);
    t->AddField(QStringLiteral("SGTIN"), ftString, 27);
    t->AddField(QStringLiteral("HAS_TAGS"), ftBoolean);
    if (withNkmi)
        t->AddField(QStringLiteral("NKMI_CODE"), ftString, 200);
    t->AddField(QStringLiteral("KIND_ID"), ftInteger);
    t->Open();
    return t;
}

namespace {
// For columns that both table shapes have. The field is used without a test for presence, so
// optional columns go through FindField instead.
void set(TDataSet& t, const char* name, const QVariant& v) { t.FBN(QString::fromLatin1(name))->SetValue(v); }
// Passes the amount as Money, without a detour through a variant.
void setMoney(TDataSet& t, const char* name, Money m) { t.FBN(QString::fromLatin1(name))->SetAsMoney(m); }
// The sale window's lookup and calculated fields, which other bill datasets lack.
void setIfPresent(TDataSet& t, const char* name, const QVariant& v)
{
    if (TField* f = t.FindField(QString::fromLatin1(name)))
        f->SetValue(v);
}
} // namespace

// The row is open for editing from Append to Post, and the fields have to be set between the two.
// An empty QVariant in the row structure is handed on as null, which is how a bill without a card
// or a reference is described.
void AppendBill(TMemTable& t, const TBillRow& r, const QVariant& giftPay)
{
    t.Append();
    set(t, "DOC_ID", QVariant::fromValue<qlonglong>(r.DocID));
    set(t, "BILLTYPE", r.BillType);
    set(t, "BILLNO", r.BillNo);
    set(t, "BILLSMENNO", r.BillSmenNo);
    set(t, "STATUS", r.Status);
    set(t, "CLOSEDATE", r.CloseDate.isValid() ? QVariant(r.CloseDate) : QVariant());
    setIfPresent(t, "UserName", r.UserName);
    set(t, "DEP_ID", r.DepID);
    set(t, "REF_ID", r.RefID);
    setMoney(t, "ASUM", r.ASum);
    setMoney(t, "RSUM", r.RSum);
    setMoney(t, "DISCSUM", r.DiscSum);
    setMoney(t, "DISCOUNT", r.Discount);
    setMoney(t, "CACHE_PAY", r.CachePay);
    setMoney(t, "E_PAY", r.EPay);
    setMoney(t, "AVANS_PAY", r.AvansPay);
    // The optional setter takes a variant, so the amount is converted first.
    setIfPresent(t, "RestPay", VarFromMoney(r.RestPay));
    setMoney(t, "CACHE_INPUT", r.CacheInput);
    setIfPresent(t, "ChangeSum", VarFromMoney(r.ChangeSum));
    set(t, "PAID", r.Paid);
    set(t, "PREPAID", r.Prepaid);
    set(t, "EPAYMENT", r.EPayment);
    set(t, "PAYMENT", r.Payment);
    set(t, "AVANS_ID", r.AvansID);
    set(t, "EDS_ID", r.EDS_ID);
    set(t, "BANK_TRAN", r.BankTran);
    set(t, "EADDR", r.EAddr);
    set(t, "DCARD", r.DCard);
    set(t, "CARD_NUM", r.CardNum);
    set(t, "CARD_KIND", r.CardKind);
    set(t, "CARD_PHONE", r.CardPhone);
    set(t, "BONUS_BEFORE", r.BonusBefore);
    set(t, "BONUS_ADD", r.BonusAdd);
    set(t, "BONUS_PAY", r.BonusPay);
    setIfPresent(t, "BonusAfter", r.BonusAfter);
    // The giftPay argument counts only when the table was made with the column. By default it is
    // an empty variant, which leaves the column null.
    if (TField* f = t.FindField(u"GIFT_PAY_SUM"))
        f->SetValue(giftPay);
    t.Post();
}

// The amounts are not checked against each other. A row left at its defaults has one part but
// FloatQtty 0, so a test that reads the quantity in packs must set it as well.
void AppendItem(TMemTable& t, const TItemRow& r)
{
    t.Append();
    set(t, "MED_ID", r.MedID);
    set(t, "MED_NAME", r.MedName);
    setMoney(t, "FLOATQTTY", r.FloatQtty);
    set(t, "QTTY", r.Qtty);
    set(t, "DIVISOR", r.Divisor);
    setMoney(t, "EPRICE", r.Price);
    setMoney(t, "NDS", r.NDS);
    setMoney(t, "RSUM", r.RSum);
    setMoney(t, "ASUM", r.ASum);
    setMoney(t, "DISCSUM", r.DiscSum);
    setMoney(t, "NDSSUM", r.NDSSum);
    setMoney(t, "BONSUM", r.BonSum);
    set(t, "SGTIN", r.SGTIN);
    set(t, "HAS_TAGS", r.HasTags);
    // A code given for a table made without this column is dropped silently.
    if (TField* f = t.FindField(u"NKMI_CODE"))
        f->SetValue(r.NkmiCode);
    set(t, "KIND_ID", r.KindID);
    t.Post();
}

// Unlike the bill tables, this one has neither an object name nor optional columns, and its single
// row comes straight from the arguments.
std::unique_ptr<TMemTable> NewCorrectBillTable(int sign, int initiator, int taxSystem, int nds, Money ndsSum,
                                               Money sum, int payment, const QString& reason,
                                               const QString& refDoc, const QDate& refDate)
{
    auto t = std::make_unique<TMemTable>();
    t->AddField(QStringLiteral("CORRECT_SIGN"), ftInteger);
    t->AddField(QStringLiteral("INITIATOR"), ftInteger);
    t->AddField(QStringLiteral("TAX_SYSTEM"), ftInteger);
    t->AddField(QStringLiteral("NDS"), ftInteger);
    t->AddField(QStringLiteral("NDS_SUM"), ftBCD);
    t->AddField(QStringLiteral("CORRECT_SUM"), ftBCD);
    t->AddField(QStringLiteral("PAYMENT"), ftInteger);
    t->AddField(QStringLiteral("REASON"), ftString, 250);
    t->AddField(QStringLiteral("REF_DOC"), ftString, 60);
    t->AddField(QStringLiteral("REF_DATE"), ftDate);
    t->Open();
    // The values are matched to the columns by position, so their order must follow the AddField
    // calls above. Both amounts are wrapped as variants because the list mixes types.
    t->AppendRecord({sign, initiator, taxSystem, nds, VarFromMoney(ndsSum), VarFromMoney(sum), payment, reason, refDoc,
                     refDate});
    // Puts the cursor on the one row, so the caller can read the fields straight away.
    t->First();
    return t;
}

} // namespace kel::pos::test
