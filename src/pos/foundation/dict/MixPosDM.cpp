/*
 * Prepares the receipt types, payment choices and document states as lookup sources. The queries
 * and the in-memory table are created in any case, but opened and filled only when dmConnect is
 * connected at construction.
 */
#include "MixPosDM.h"

#include "foundation/db/Connect.h"

namespace kel::pos {

TdmMixPos* dmMixPos = nullptr;

TdmMixPos::TdmMixPos(QObject* owner) : QObject(owner)
{
    setObjectName(QStringLiteral("dmMixPos"));
    if (!dmMixPos)
        dmMixPos = this;
    // The IN test matches type 40 itself and the types whose BASETYPE is 40. LABEL replaces
    // TYPE_NAME where it is not null.
    qrBillTypes = NewDicQuery(this, QStringLiteral("qrBillTypes"), {
        QStringLiteral("select dt.DOCTYPE, coalesce(dt.LABEL, dt.TYPE_NAME) as TYPE_NAME"),
        QStringLiteral("from DOCTYPES dt"), QStringLiteral("where 40 in (dt.DOCTYPE, dt.BASETYPE)"),
        QStringLiteral("order by 1")});
    // PAYMENT_ID>1 leaves out cash, which is 1; ON_POS=1 keeps the kinds enabled for registers.
    qrEPayments = NewDicQuery(this, QStringLiteral("qrEPayments"), {
        QStringLiteral("select p.PAYMENT_ID, p.PAYMENT_NAME, p.SHORT_NAME"), QStringLiteral("from PAYMENTS p"),
        QStringLiteral("where p.PAYMENT_ID>1 and p.ON_POS=1"), QStringLiteral("order by 1")});
    qrBillPayments = NewDicQuery(this, QStringLiteral("qrBillPayments"), {
        QStringLiteral("select p.PAYMENT_ID, p.PAYMENT_NAME, p.SHORT_NAME"), QStringLiteral("from PAYMENTS p"),
        QStringLiteral("where p.PAYMENT_ID in (1, 2)"), QStringLiteral("order by 1")});
    qrDocStatus = new TMemTable(this);
    qrDocStatus->setObjectName(QStringLiteral("qrDocStatus"));
    qrDocStatus->AddField(QStringLiteral("ID"), ftInteger);
    qrDocStatus->AddField(QStringLiteral("NAME"), ftString, 40);

    if (!dmConnect || !dmConnect->Connected())
        return;
    qrBillTypes->Open();
    qrEPayments->Open();
    qrBillPayments->Open();
    qrDocStatus->Open();
    const std::pair<int, const char*> states[] = {{0, "Новый"}, {1, "Коррекция"}, {2, "Закрыт"}, {3, "Удален"}};
    for (const auto& [id, name] : states)
        qrDocStatus->AppendRecord({id, QString::fromUtf8(name)});
    // Appending moves the cursor, so the list is put back on its first state.
    qrDocStatus->First();
}

TdmMixPos::~TdmMixPos()
{
    // Only the instance that the global points to clears it, so destroying a second one leaves
    // dmPartners' counterpart here, dmMixPos, intact.
    if (dmMixPos == this)
        dmMixPos = nullptr;
}

} // namespace kel::pos
