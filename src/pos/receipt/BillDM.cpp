/*
 * Loads one stored bill through two parameterised queries, a header row and its lines, and adds
 * dictionary names and a computed change sum. The constructor writes the SQL, marks both queries
 * read-only, attaches the lookup fields, hooks the event handlers and last wraps the queries in
 * the receipt model's records. OpenBill then supplies only the document id to both queries, and
 * the AfterOpen handlers set how the columns are shown. The dictionary modules are global and must
 * exist before this module is constructed.
 */
#include "BillDM.h"

#include "foundation/KelConst.h"
#include "foundation/KelExcept.h"
#include "foundation/MixFunc.h"
#include "foundation/dict/DepsDM.h"
#include "foundation/dict/MedDM.h"
#include "foundation/dict/MixPosDM.h"
#include "foundation/dict/PartnersDM.h"
#include "foundation/dict/SaleDM.h"
#include "foundation/logon/UserDM.h"

namespace kel::pos {

namespace {

// Turns a null global module into a "not initialised" exception carrying its name, so the result
// can be dereferenced without a further check.
template <class T> T* Need(T* module, const char* name)
{
    if (!module)
        throw Exception(SGlobalNotInit.arg(QString::fromLatin1(name)));
    return module;
}

} // namespace

TdmBill::TdmBill(QObject* owner) : QObject(owner)
{
    setObjectName(QStringLiteral("dmBill"));
    // The inner joins yield no row for a document without its bill or register shift, while the
    // left joins keep a bill that has no card, recipe or lines. Lines and scores are summed per
    // document inside subqueries before joining; joined directly, they would repeat the header
    // once per line. The coalesced sums read 0 for a bill with no lines.
    qrBill = NewDicQuery(this, QStringLiteral("qrBill"), {
        QStringLiteral("select d.DOC_ID, d.SUBTYPE as billtype, d.DOCNO as billno, d.CLOSEDATE, d.DOCDATE as smendate,"),
        QStringLiteral("  d.USER_ID, d.DEP_ID, d.REF_ID, s.POS_ID, b.PAYMENT, b.SALETYPE, b.DISCOUNT, b.CHIEF_ID,"),
        QStringLiteral("  b.BILLSMENNO, b.USMEN, d.SENTDATE, d.PARTNER_ID as AGENT_ID, d.STATUS,"),
        QStringLiteral("  b.smen_id, s.smenno, s.kkm_id,"),
        QStringLiteral("  coalesce(di.rsum, 0) as rsum, coalesce(di.discsum, 0) as discsum, coalesce(di.asum, 0) as asum,"),
        QStringLiteral("  coalesce(bs.SCORE, 0) as score,"),
        QStringLiteral("  b.prepaid, b.paid, coalesce(b.CACHE_INPUT, 0) as cache_input, b.CACHE_PAY, b.E_PAY, b.AVANS_PAY,"),
        QStringLiteral("  b.EPAYMENT, b.BANK_TRAN, b.AVANS_ID,"),
        QStringLiteral("  b.BONUS_BEFORE, b.BONUS_ENABLE, b.BONUS_ACT, b.BONUS_LIMIT,"),
        QStringLiteral("  coalesce(b.BONUS_ADD, 0) as BONUS_ADD, coalesce(b.BONUS_PAY, 0) as BONUS_PAY,"),
        QStringLiteral("  b.EADDR, b.EDS_ID, b.DCARD, c.CARD_KIND, c.CARD_NUM, c.PHONE as CARD_PHONE,"),
        QStringLiteral("  b.FISC_NUM, b.FISC_SIGN, b.FISC_DATE, b.RECIPE_ID, r.RECIPE_TYPE"),
        QStringLiteral("from DOCS d"),
        QStringLiteral("  inner join bills b on b.DOC_ID=d.DOC_ID"),
        QStringLiteral("  inner join km_smen s on s.SMEN_ID=b.SMEN_ID"),
        QStringLiteral("  left join dis_card c on c.card_id=b.dcard"),
        QStringLiteral("  left join RECIPE r on r.RECIPE_ID=b.RECIPE_ID"),
        QStringLiteral("  left join (select v.DOC_ID, sum(v.RSUM) as rsum, sum(v.DISCSUM) as discsum,"),
        QStringLiteral("      sum(v.ASUM) as asum, sum(v.SCORE) as score"),
        QStringLiteral("    from docitem_v v group by v.DOC_ID) di on di.DOC_ID=d.DOC_ID"),
        QStringLiteral("  left join (select x.DOC_ID, sum(x.SCORE) as score"),
        QStringLiteral("    from bill_score x group by x.DOC_ID) bs on bs.DOC_ID=d.DOC_ID"),
        QStringLiteral("where d.doc_id=:doc_id")});
    // A line needs its item, batch and medicine to appear; score, tags and properties are
    // optional. DISCOUNT is the discount's percentage of RSUM, so 15.00 off 200.00 gives 7.50, and
    // nullif makes it Null instead of a division by zero when RSUM is 0. The final ordering keeps
    // the lines in the bill's own numbering.
    qrItems = NewDicQuery(this, QStringLiteral("qrItems"), {
        QStringLiteral("select bi.DOC_ID, bi.NUM, bi.IID, MD.MED_ID, MD.MED_NAME, MD.VENDOR_ID, MD.KIND_ID, MD.TK_ID,"),
        QStringLiteral("  MD.POS_INFO, MD.INTER_ID, bi.QTTY, bi.IQTTY, bi.RQTTY, bi.FLOATQTTY, i.DIVISOR, i.HAS_TAGS,"),
        QStringLiteral("  dt.SGTIN, bi.EPRICE, bi.RPRICE, bi.LPRICE, bi.NDS, i.VALID_DATE,"),
        QStringLiteral("  coalesce(oi.sqtty, 0) as sqtty, bi.PLACE_ID,"),
        QStringLiteral("  bi.RSUM, bi.DISCSUM, bi.BONSUM, bi.ASUM, bi.NDSSUM, bi.RATESUM, bi.DIS_MATRIX_ID, s.SCORE,"),
        QStringLiteral("  cast(bi.EPRICE/i.DIVISOR as numeric(15,2)) as DIVPRICE,"),
        QStringLiteral("  cast(bi.DISCSUM * 100/nullif(bi.RSUM, 0) as numeric(15,2)) as DISCOUNT,"),
        QStringLiteral("  p.PARTNER_ID as supplier_id, nmt.NO_MED_TAG, nkmi.VAL_STR as NKMI_CODE"),
        QStringLiteral("from DOCITEM_V bi"),
        QStringLiteral("  inner join Items i on i.IID=bi.IID"),
        QStringLiteral("  inner join PARTIES p on p.PART_ID=i.PART_ID"),
        QStringLiteral("  inner join Medicine MD on MD.MED_ID=i.MED_ID"),
        QStringLiteral("  left join BILL_SCORE s on s.DOC_ID=bi.DOC_ID and s.NUM=bi.NUM"),
        QStringLiteral("  left join DOCITEM_TAGS dt on dt.DOC_ID=bi.DOC_ID and dt.NUM=bi.NUM"),
        QStringLiteral("  left join KM_ONE_BILL_ITEM oi on oi.NUM=bi.NUM"),
        QStringLiteral("  left join pr_no_med_tag(i.IID) nmt on 1=1"),
        QStringLiteral("  left join MEDPROPS nkmi on nkmi.MED_ID=MD.MED_ID and nkmi.PROP_ID=34"),
        QStringLiteral("where bi.DOC_ID=:doc_id"),
        QStringLiteral("order by bi.NUM")});
    qrBill->SetReadOnly(true);
    qrItems->SetReadOnly(true);

    // All six modules are checked before the first lookup is added, and the first one absent ends
    // construction with an exception naming it.
    auto* mixPos = Need(dmMixPos, "dmMixPos");
    auto* users = Need(dmUsers, "dmUsers");
    auto* deps = Need(dmDeps, "dmDeps");
    auto* sale = Need(dmSale, "dmSale");
    auto* partners = Need(dmPartners, "dmPartners");
    auto* med = Need(dmMed, "dmMed");

    // The size argument also picks the type: a positive size makes a string field of that length,
    // 0 makes an integer field, as for KKMNO. The last argument is the key column in the query
    // itself, the two before it belong to the dictionary.
    const auto lookup = [](TIBCQueryEx* q, const char* name, int size, TDataSet* source, const char* sourceKey,
                           const char* sourceResult, const char* key) {
        q->AddLookupField(QString::fromLatin1(name), size > 0 ? ftString : ftInteger, size, source,
                          QString::fromLatin1(sourceKey), QString::fromLatin1(sourceResult), QString::fromLatin1(key));
    };
    lookup(qrBill, "BillTypeName", 100, mixPos->qrBillTypes, "DOCTYPE", "TYPE_NAME", "BILLTYPE");
    lookup(qrBill, "UserName", 40, users->qrUsers, "USER_ID", "USER_NAME", "USER_ID");
    // The user dictionary is looked up twice on the same row, by USER_ID for UserName and by
    // CHIEF_ID here; PAYMENT and EPAYMENT share the payments dictionary in the same way.
    lookup(qrBill, "ChiefName", 40, users->qrUsers, "USER_ID", "USER_NAME", "CHIEF_ID");
    lookup(qrBill, "DepName", 100, deps->qrDeps, "DEP_ID", "DEP_NAME", "DEP_ID");
    lookup(qrBill, "PaymentName", 10, sale->qrPayments, "PAYMENT_ID", "SHORT_NAME", "PAYMENT");
    lookup(qrBill, "EPaymentName", 10, sale->qrPayments, "PAYMENT_ID", "SHORT_NAME", "EPAYMENT");
    lookup(qrBill, "SaleTypeName", 40, sale->qrSaleTypes, "SALETYPE_ID", "SALETYPE_NAME", "SALETYPE");
    lookup(qrBill, "AgentName", 250, partners->qrAgents, "PARTNER_ID", "PARTNER_NAME", "AGENT_ID");
    lookup(qrBill, "KKMNO", 0, sale->qrKkms, "KKM_ID", "KKMNO", "KKM_ID");
    // No column of the SELECT supplies this field; qrBillCalcFields fills it from CACHE_INPUT and
    // CACHE_PAY, so both must stay in the query.
    qrBill->AddCalcField(QStringLiteral("ChangeSum"), ftBCD);
    lookup(qrItems, "VendorName", 60, med->qrVendor, "VENDOR_ID", "VENDOR_NAME", "VENDOR_ID");
    lookup(qrItems, "PlaceName", 60, deps->qrPlaces, "PLACE_ID", "PLACE_NAME", "PLACE_ID");

    qrBill->OnCalcFields = [this](TDataSet& ds) { qrBillCalcFields(ds); };
    qrBill->AfterOpen = &TdmBill::qrBillAfterOpen;
    qrItems->AfterOpen = &TdmBill::qrItemsAfterOpen;

    // The records hold just the dataset pointers, so they are made once and show whichever bill
    // OpenBill loads later.
    Bill = TBill::Create(qrBill);
    Items = TBillItem::Create(qrItems);
}

TdmBill::~TdmBill() = default;

void TdmBill::OpenBill(qint64 DocID)
{
    // Both queries are closed before either is reopened, so the new header never stands beside the
    // previous bill's lines, even if opening the header fails.
    qrBill->Close();
    qrItems->Close();
    qrBill->OpenWP({DocID});
    qrItems->OpenWP({DocID});
}

void TdmBill::qrBillCalcFields(TDataSet& ds)
{
    // Change is the cash handed over less the cash part of the payment, held at 0 or above:
    // 1000.00 against 850.00 gives 150.00. When no input was recorded the query supplies 0, and
    // the resulting -850.00 becomes 0.
    const Money change = ds.FBN(u"CACHE_INPUT")->AsMoney() - ds.FBN(u"CACHE_PAY")->AsMoney();
    ds.FBN(u"ChangeSum")->SetAsMoney(change > Money() ? change : Money());
}

void TdmBill::qrBillAfterOpen(TDataSet& ds)
{
    // The general money format goes first and DISCOUNT is set after it; in the other order the
    // loop would overwrite the percent format if that column is BCD too.
    for (TField* f : ds.FieldList())
        if (f->DataType() == ftBCD)
            f->SetDisplayFormat(QStringLiteral("#,##0.00"));
    ds.FBN(u"DISCOUNT")->SetDisplayFormat(QStringLiteral("#0.00%"));
}

void TdmBill::qrItemsAfterOpen(TDataSet& ds)
{
    ds.FBN(u"FLOATQTTY")->SetDisplayFormat(QStringLiteral("#,##0.###"));
    // The text of a quantity depends on two columns, so the handler reads DIVISOR through the
    // field's own dataset, on the same row, and needs no captured state.
    ds.FBN(u"QTTY")->OnGetText = [](TField& f, QString& text, bool) {
        text = FieldQttyGetText(f.Value(), f.DataSet()->FBN(u"DIVISOR")->Value());
    };
}

} // namespace kel::pos
