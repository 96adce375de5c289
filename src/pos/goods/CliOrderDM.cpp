/*
 * Builds the lookup data shared by the pre-order windows: an in-memory table of statuses and two
 * read-only queries. TryCreate makes the module on demand, and the constructor publishes it
 * through dmCliOrder. Without a database connection the status table is still filled, but both
 * queries stay closed, so users must check that a list is active.
 */
#include "CliOrderDM.h"

#include "foundation/db/Connect.h"
#include "foundation/dict/DicList.h"

#include <QCoreApplication>

namespace kel::pos {

TdmCliOrder* dmCliOrder = nullptr;
std::function<bool(TDataSet* Basket)> NewCliOrderProc;

TdmCliOrder::TdmCliOrder(QObject* owner) : QObject(owner)
{
    setObjectName(QStringLiteral("dmCliOrder"));
    // The first instance takes the global pointer; a later one leaves it alone, and the destructor
    // clears it just for the instance that holds it.
    if (!dmCliOrder)
        dmCliOrder = this;

    qrCliStatus = new TMemTable(this);
    qrCliStatus->setObjectName(QStringLiteral("qrCliStatus"));
    qrCliStatus->AddField(QStringLiteral("SID"), ftString, 1)->SetDisplayLabel(QStringLiteral("Код"));
    qrCliStatus->AddField(QStringLiteral("NAME"), ftString, 10)->SetDisplayLabel(QStringLiteral("Статус"));
    qrCliStatus->AddField(QStringLiteral("ID"), ftInteger);
    qrCliStatus->Open();
    const std::pair<const char*, const char*> statuses[] = {
        {"N", "Новый"}, {"O", "Заказан"}, {"R", "Бронь"}, {"F", "Выдан"}, {"D", "Аннулирован"}};
    int id = 0;
    for (const auto& [sid, name] : statuses)
        qrCliStatus->AppendRecord({QString::fromLatin1(sid), QString::fromUtf8(name), id++});
    // Indexing by ID keeps the statuses in the order of the array above, not in alphabetical order
    // of their codes.
    qrCliStatus->SetIndexFieldNames(QStringLiteral("ID"));
    qrCliStatus->First();

    qrPListSupplier = NewDicQuery(this, QStringLiteral("qrPListSupplier"), {
        QStringLiteral("select p.PLID, p.PL_NAME"), QStringLiteral("from PLIST p"),
        QStringLiteral("where p.PL_KIND=1"), QStringLiteral("order by 2")});
    qrPListSupplier->SetReadOnly(true);

    // The register is never an office: it always passes isoffice 0.
    qrOrderDeps = NewDicQuery(this, QStringLiteral("qrOrderDeps"), {
        QStringLiteral("select d.DEP_ID, d.DEP_NAME"),
        QStringLiteral("from DEPARTMENT d"),
        QStringLiteral("  inner join USERDEPS_V ud on ud.DEP_ID=d.DEP_ID"),
        QStringLiteral("  cross join ORGANIZATION o"),
        QStringLiteral("where d.FINISHED=0 and d.SERVICE_DEP=0"),
        QStringLiteral("  and (:isoffice=1 or d.NODE_ID=o.NODE_ID or d.NODE_ID=o.KM_SNODE_ID)"),
        QStringLiteral("order by d.DEP_NAME")});
    qrOrderDeps->SetReadOnly(true);

    if (!dmConnect || !dmConnect->Connected())
        return;
    qrPListSupplier->Open();
    qrOrderDeps->Prepare();
    qrOrderDeps->ParamByName(u"isoffice")->SetValue(0);
    qrOrderDeps->Open();
}

TdmCliOrder::~TdmCliOrder()
{
    if (dmCliOrder == this)
        dmCliOrder = nullptr;
}

void TdmCliOrder::TryCreate()
{
    // The result of new needs no storing: the constructor sets dmCliOrder itself and the
    // application object owns the instance.
    if (!dmCliOrder)
        new TdmCliOrder(QCoreApplication::instance());
}

} // namespace kel::pos
