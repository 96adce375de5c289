/*
 * Loads suppliers and agents as two name-sorted lists over the same PARTNERS table, told apart by
 * PARTNERTYPE. Without a connection at construction both stay closed and nothing is registered.
 */
#include "PartnersDM.h"

#include "foundation/KelConst.h"
#include "foundation/db/Connect.h"

namespace kel::pos {

TdmPartners* dmPartners = nullptr;

TdmPartners::TdmPartners(QObject* owner) : QObject(owner)
{
    setObjectName(QStringLiteral("dmPartners"));
    if (!dmPartners)
        dmPartners = this;
    qrSuppliers = NewDicQuery(this, QStringLiteral("qrSuppliers"), {
        QStringLiteral("select p.PARTNER_ID, p.PARTNER_NAME"), QStringLiteral("from PARTNERS p"),
        QStringLiteral("where p.PARTNERTYPE=2"), QStringLiteral("order by 2")});
    qrAgents = NewDicQuery(this, QStringLiteral("qrAgents"), {
        QStringLiteral("select p.PARTNER_ID, p.PARTNER_NAME"), QStringLiteral("from PARTNERS p"),
        QStringLiteral("where p.PARTNERTYPE=5"), QStringLiteral("order by 2")});
    if (!dmConnect || !dmConnect->Connected())
        return;
    qrSuppliers->Open();
    qrAgents->Open();
    // Registered under dcSupplier only after opening, so the early return above leaves the shared
    // dictionary list without this entry. Agents are not registered.
    DicList()->AddRef(dcSupplier, qrSuppliers);
}

TdmPartners::~TdmPartners()
{
    if (dmPartners == this)
        dmPartners = nullptr;
}

} // namespace kel::pos
