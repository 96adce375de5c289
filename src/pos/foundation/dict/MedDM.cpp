/*
 * Holds the lookup queries that describe goods: vendors, countries, kinds, names, groups,
 * distributors, brands and trade kinds. All work happens in the constructor: it builds the
 * queries, opens them if the connection is up, and attaches each to its dictionary. The connection
 * and the registered dictionaries must therefore be in place before an instance is made.
 */
#include "MedDM.h"

#include "foundation/KelConst.h"
#include "foundation/db/Connect.h"

namespace kel::pos {

TdmMed* dmMed = nullptr;

TdmMed::TdmMed(QObject* owner) : QObject(owner)
{
    setObjectName(QStringLiteral("dmMed"));
    if (!dmMed)
        dmMed = this;
    // An inner join: a vendor whose country_id matches no country does not appear in the list.
    qrVendor = NewDicQuery(this, QStringLiteral("qrVendor"), {
        QStringLiteral("select v.*, c.country_name"), QStringLiteral("from vendor v, country c"),
        QStringLiteral("where c.country_id=v.country_id"), QStringLiteral("order by v.vendor_name")});
    qrCountry = NewDicQuery(this, QStringLiteral("qrCountry"), {
        QStringLiteral("select c.*"), QStringLiteral("from country c"), QStringLiteral("order by c.country_name")});
    qrMedKind = NewDicQuery(this, QStringLiteral("qrMedKind"), {
        QStringLiteral("select k.*"), QStringLiteral("from medkind k"), QStringLiteral("order by k.kind_name")});
    qrMNN = NewDicQuery(this, QStringLiteral("qrMNN"), {
        QStringLiteral("select i.*"), QStringLiteral("from internames i"), QStringLiteral("order by i.inter_name")});
    qrPharmgroup = NewDicQuery(this, QStringLiteral("qrPharmgroup"), {
        QStringLiteral("select p.*"), QStringLiteral("from pharmgroup p"), QStringLiteral("order by p.pharm_name")});
    qrDistrib = NewDicQuery(this, QStringLiteral("qrDistrib"), {
        QStringLiteral("select d.*"), QStringLiteral("from distributor d"), QStringLiteral("order by d.distributor_name")});
    qrBrand = NewDicQuery(this, QStringLiteral("qrBrand"), {
        QStringLiteral("select b.*"), QStringLiteral("from brand b"), QStringLiteral("order by b.brand_name")});
    // full_name is the path from root to leaf: root "Care" and leaf "Soap" give "Care\Soap".
    // Without a root, coalesce leaves "\Soap", and the trim removes the leading backslash. Rows
    // sort by ROOT_NAME, then TK_NAME, by column position.
    qrTradeKindLeaf = NewDicQuery(this, QStringLiteral("qrTradeKindLeaf"), {
        QStringLiteral("select t.TK_ID, t.TK_NAME, r.TK_NAME as ROOT_NAME, t.ROOT_ID,"),
        QStringLiteral("trim(leading '\\' from coalesce(r.TK_NAME, '')||'\\'||t.TK_NAME) as full_name"),
        QStringLiteral("from TRADEKIND t"),
        QStringLiteral("left outer join TRADEKIND r on r.TK_ID=t.ROOT_ID"),
        QStringLiteral("where t.ISROOT=0"),
        QStringLiteral("order by 3, 2")});

    // Offline the queries stay closed and unattached, so a dictionary refresh will not try to open
    // them.
    if (!dmConnect || !dmConnect->Connected())
        return;
    for (TIBCQueryEx* q : {qrVendor, qrCountry, qrMedKind, qrMNN, qrPharmgroup, qrDistrib, qrBrand, qrTradeKindLeaf})
        q->Open();
    // Has to follow Open, because captions are set only on fields that already exist.
    SetDisplayLabels(qrVendor, {{"VENDOR_ID", "Код"}, {"VENDOR_NAME", "Производитель"}, {"COUNTRY_NAME", "Страна"}});

    // Each id must have been registered by now, or its query is silently left out of later
    // refreshes.
    DicList()->AddRef(dcCountry, qrCountry);
    DicList()->AddRef(dcVendor, qrVendor);
    DicList()->AddRef(dcMedKind, qrMedKind);
    DicList()->AddRef(dcPharmgroup, qrPharmgroup);
    DicList()->AddRef(dcMNN, qrMNN);
    DicList()->AddRef(dcBrand, qrBrand);
    DicList()->AddRef(dcTradKind, qrTradeKindLeaf);
    DicList()->AddRef(dcDistrib, qrDistrib);
}

TdmMed::~TdmMed()
{
    // Cleared only by the instance it points to, so destroying another one leaves the global
    // usable.
    if (dmMed == this)
        dmMed = nullptr;
}

} // namespace kel::pos
