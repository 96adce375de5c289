/*
 * Supplies grids with highlighting rules that ask whether the goods of the current row belong to a
 * marketing set. The module's constructor registers a supplier, which adds one rule object per
 * table row to a grid's catalogue. When a rule is evaluated it takes the goods id from the row,
 * sets its query parameter if its set has not been read yet, and asks MedInCache. The sets live in
 * the module and are shared by the rules of all grids through the cache index, so a query does not
 * run per cell.
 */
#include "AsnaPaintDM.h"

#include "ProAptDM.h"
#include "clock/Clock.h"

#include "foundation/Logger.h"
#include "foundation/db/Variants.h"
#include "foundation/dict/DicList.h"
#include "foundation/logon/ParamDM.h"
#include "uiframework/highlight/PaintGrid.h"

namespace kel::pos {

TdmAsnaPaint* dmAsnaPaint = nullptr;

namespace {

// A row's position in the table is also its cache index, which AddPaintItems hands to the rule.
// Two rows therefore never share a goods set, even though the event rules share one query and the
// plan rules another.
struct RuleDesc {
    bool event;   // an event type, else a plan method
    int number;
    const char16_t* caption;
};

// In cache index order.
constexpr RuleDesc kRules[] = {
    {true, 16, u"АСНА УСТМ"},
    {true, 13, u"АСНА Маркетинг"},
    {true, 15, u"АСНА Товар дня"},
    {true, 10, u"АСНА Выкладка"},
    {true, 9, u"АСНА Бездефектурное наличие"},
    {false, 4, u"АСНА Приоритетная рекомендация"},
    {false, 3, u"АСНА Чистка кластера"},
    {false, 2, u"АСНА Поддержание текущих продаж"},
    {false, 1, u"АСНА Переключение покупателя на приоритетную позицию"},
};

} // namespace

// ---- TMedCache

quint64 TdmAsnaPaint::TMedCache::Key(qint64 medID, qint64 nodeID)
{
    // Goods 5 at node 2 gives 0x0000000200000005. The cast to 32 bits before widening keeps a
    // negative goods id from spilling its sign bits into the node half; both ids must fit into 32
    // bits to stay distinct.
    return (quint64(quint32(nodeID)) << 32) | quint64(quint32(medID));
}

void TdmAsnaPaint::TMedCache::CreateDS(TDataSet* dataSet)
{
    dataSet->Open();
    const TCloseAfter closer(dataSet);
    if (dataSet->FieldCount() == 0)
        return;
    // The goods id is taken by position, so it has to stay the first column of both queries.
    const TField* med = dataSet->Fields(0);
    const TField* node = dataSet->FindField(u"NODE_ID");
    FKeys.reserve(dataSet->RecordCount());
    for (int row = 0; row < dataSet->RecordCount(); ++row) {
        const QVariant id = dataSet->ValueAt(row, med);
        if (VarIsNull(id))
            continue;
        // A missing or Null node is stored as 0, the same value MedInCache uses for a node that is
        // not above 0. The event query has no node column and is asked with node 0, so the two
        // sides meet.
        const QVariant n = node ? dataSet->ValueAt(row, node) : QVariant();
        FKeys.insert(Key(id.toLongLong(), VarIsNull(n) ? 0 : n.toLongLong()));
    }
}

// ---- TdmAsnaPaint

TdmAsnaPaint::TdmAsnaPaint(QObject* owner) : QObject(owner)
{
    setObjectName(QStringLiteral("dmAsnaPaint"));
    // The first instance becomes the global one; a later instance leaves it alone, and the
    // destructor clears it only for its own object.
    if (!dmAsnaPaint)
        dmAsnaPaint = this;
    qrEventMeds = NewDicQuery(this, QStringLiteral("qrEventMeds"), {
        QStringLiteral("select distinct a.MED_ID"),
        QStringLiteral("from ASNA_EVENTS AE"),
        QStringLiteral("inner join ASNA_EVENT_MEDS AEM on AEM.EVENT_ID = AE.EVENT_ID+0"),
        QStringLiteral("inner join ASNA_MEDS AM on AM.ASNA_ID = AEM.ASNA_ID+0"),
        QStringLiteral("inner join MEDICINE md on md.MED_ID=am.MED_ID"),
        QStringLiteral("inner join medicine a on a.MED_ID in (md.MED_ID, md.ANALOG_ID)"),
        QStringLiteral("where AE.EVENT_TYPE = :ETYPE"),
        QStringLiteral("and current_date between AE.START_DATE and AE.END_DATE"),
        QStringLiteral("and extract(month from AEM.EVENT_MONTH) = extract(month from current_date)")});
    qrAssort = NewDicQuery(this, QStringLiteral("qrAssort"), {
        QStringLiteral("select distinct AM.MED_ID, AP.NODE_ID"),
        QStringLiteral("from ASNA_AP AP"),
        QStringLiteral("inner join ASNA_AP_ITEMS AI on AI.AP_ID = AP.AP_ID"),
        QStringLiteral("inner join ASNA_MEDS AM on AM.ASNA_ID = AI.ASNA_ID"),
        QStringLiteral("where AP.STATUS = 2"),
        QStringLiteral("and AI.CONFIRM = 2"),
        QStringLiteral("and AI.METOD_ID=:MID"),
        QStringLiteral("and ap.NODE_ID>0"),
        QStringLiteral("and am.MED_ID>0")});
    // The registered supplier can outlive the module, so it holds a guarded pointer and adds
    // nothing once the module is gone.
    TPaintGrid::RegistryPopulateAllAgent([self = QPointer<TdmAsnaPaint>(this)](TPaintGrid& grid, TPaintItemList& items) {
        if (self)
            self->AddPaintItems(&grid, items);
    });
}

TdmAsnaPaint::~TdmAsnaPaint()
{
    if (dmAsnaPaint == this)
        dmAsnaPaint = nullptr;
}

// Answers from memory except on the first question for an index, or when MarketingRetrySecs have
// passed since a failed read. A negative index is answered with false; a larger index than seen so
// far makes both vectors grow together.
bool TdmAsnaPaint::MedInCache(int index, qint64 medID, TDataSet* dataSet, qint64 nodeID)
{
    if (index < 0)
        return false;
    if (size_t(index) >= FCaches.size()) {
        FCaches.resize(size_t(index) + 1);
        FFailedAt.resize(size_t(index) + 1);
    }
    // These references are taken after the resize, which may move the elements.
    std::unique_ptr<TMedCache>& cache = FCaches[size_t(index)];
    QDateTime& failedAt = FFailedAt[size_t(index)];
    const bool retry = failedAt.isValid() && failedAt.secsTo(kel::Now()) >= MarketingRetrySecs;
    if (!cache || retry) {
        cache = std::make_unique<TMedCache>();
        // Cleared before the read, so a read that succeeds leaves no failure time behind and is
        // not repeated.
        failedAt = QDateTime();
        try {
            cache->CreateDS(dataSet);
        } catch (const std::exception& e) {
            // Empty until the next refresh: painting must not run the failing statement for every cell.
            *cache = TMedCache();
            failedAt = kel::Now();
            TLogger::LogExcept(e, QStringLiteral("АСНА: список товаров правила %1 не прочитан").arg(index));
        }
    }
    return cache->Contains(TMedCache::Key(medID, nodeID > 0 ? nodeID : 0));
}

void TdmAsnaPaint::AddPaintItems(TPaintGrid* owner, TPaintItemList& items)
{
    if (!glParams || !glParams->AsnaMarketing())
        return;
    for (int i = 0; i < int(std::size(kRules)); ++i) {
        const RuleDesc& r = kRules[i];
        const QString caption = QString::fromUtf16(r.caption);
        if (r.event)
            items.Add(std::make_unique<TInAsnaEventItem>(owner, caption, i, r.number, this));
        else
            items.Add(std::make_unique<TAsnaAssortItem>(owner, caption, i, r.number, this));
    }
}

// ---- the rules

AsnaMarketingRule::AsnaMarketingRule(TPaintGrid* owner, const QString& caption, const QString& id,
                                     TdmAsnaPaint* module)
    : TPaintItem(owner, caption, id, itEvent), FModule(module)
{
    // Named with its class because a virtual call from a constructor does not reach a derived
    // override anyway.
    AsnaMarketingRule::SetDefValues();
}

QString AsnaMarketingRule::GetAsString() { return QStringLiteral("Да"); }

void AsnaMarketingRule::SetDefValues()
{
    FBoolOp = QStringLiteral("=");
    FValue = true;
}

// Whatever operator and value are passed in, the rule stays "= True".
void AsnaMarketingRule::SetValues(const QString&, const QString&) { SetDefValues(); }

// The value compared is the rule's own answer, so IsTrue is the one place where a subclass
// decides.
QVariant AsnaMarketingRule::GetCurrentValue() { return IsTrue(); }

qint64 AsnaMarketingRule::RowMedID()
{
    if (!FModule || !HasCurrentRecord())
        return 0;
    const QVariant* med = FMed.Value(FOwner->DataSet());
    return med && !VarIsNull(*med) ? VarToInt64(*med) : 0;
}

TInAsnaEventItem::TInAsnaEventItem(TPaintGrid* owner, const QString& caption, int cacheIndex, int eventType,
                                   TdmAsnaPaint* module)
    : AsnaMarketingRule(owner, caption, QStringLiteral("ASNA_EVENT%1").arg(eventType), module),
      FCacheIndex(cacheIndex), FEventType(eventType)
{
}

std::unique_ptr<TPaintItem> TInAsnaEventItem::CreateClone() const
{
    return std::unique_ptr<TPaintItem>(new TInAsnaEventItem(*this));
}

bool TInAsnaEventItem::IsTrue()
{
    const qint64 med = RowMedID();
    if (med == 0)
        return false;
    // The event rules share this query, so the type is put in just before this rule's first read.
    // Once the set is there, the parameter plays no part in the lookup.
    if (!FModule->HasCache(FCacheIndex))
        FModule->qrEventMeds->ParamByName(u"ETYPE")->SetValue(FEventType);
    return FModule->MedInCache(FCacheIndex, med, FModule->qrEventMeds, 0);
}

TAsnaAssortItem::TAsnaAssortItem(TPaintGrid* owner, const QString& caption, int cacheIndex, int method,
                                 TdmAsnaPaint* module)
    : AsnaMarketingRule(owner, caption, QStringLiteral("ASNA_AP%1").arg(method), module),
      FCacheIndex(cacheIndex), FMethod(method)
{
}

std::unique_ptr<TPaintItem> TAsnaAssortItem::CreateClone() const
{
    return std::unique_ptr<TPaintItem>(new TAsnaAssortItem(*this));
}

bool TAsnaAssortItem::IsTrue()
{
    // The host's node wins over glNodeID. A node of 0 or below is looked up as 0, and since the
    // plan query returns only nodes above 0, nothing matches then.
    const QVariant param = FOwner->GetParamValue(QStringLiteral("NODE_ID"));
    qint64 node = glNodeID;
    if (!VarIsNull(param)) {
        bool ok = false;
        node = param.toLongLong(&ok);
        if (!ok)
            return false;   // not a node number: nothing to match
    }
    const qint64 med = RowMedID();
    if (med == 0)
        return false;
    if (!FModule->HasCache(FCacheIndex))
        FModule->qrAssort->ParamByName(u"MID")->SetValue(FMethod);
    return FModule->MedInCache(FCacheIndex, med, FModule->qrAssort, node);
}

} // namespace kel::pos
