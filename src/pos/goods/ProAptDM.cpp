/*
 * Answers whether a goods id belongs to one of the marketing programme's lists and turns those
 * answers into highlighting rules for grids. The constructor only prepares the three goods
 * statements; a rule's IsTrue takes the goods id of the current row and asks the module, which
 * fills the matching cache slot when needed and then answers from memory. A failed read is kept as
 * an empty list with its time, so the rules stay false until the retry interval has passed. Grids
 * get the rules through an agent registered in the constructor, and both the agent and the rules
 * hold guarded pointers because they may outlive the module.
 */
#include "ProAptDM.h"

#include "clock/Clock.h"

#include "foundation/KelExcept.h"
#include "foundation/Logger.h"
#include "foundation/db/Connect.h"
#include "foundation/db/Variants.h"
#include "foundation/dict/DicList.h"
#include "foundation/logon/ParamDM.h"
#include "uiframework/highlight/PaintGrid.h"

namespace kel::pos {

// Set by the first module constructed and cleared only by that same one; a second instance neither
// replaces nor resets it.
TdmProApt* dmProApt = nullptr;

namespace {

bool Connected() { return dmConnect && dmConnect->Connected(); }

struct KindDesc {
    const char16_t* id;
    const char16_t* caption;
};

// Indexed directly by TInProAptekaKind, so the rows must keep the enum's order: pakMyHealth = 2
// picks the third row.
constexpr KindDesc kKinds[] = {
    {u"InProApteka", u"ПроАптека"},
    {u"ProAptekaDailyMed", u"ПроАптека Товар дня"},
    {u"ProAptekaMyHealth", u"ПроАптека Мое здоровье"},
    {u"ProAptekaAssort", u"ПроАптека АП"},
};

// Builds an open in-memory table with the rows in the order given; the owner deletes it.
TMemTable* NewFixedList(QObject* owner, const QString& name, std::initializer_list<std::pair<int, const char16_t*>> rows)
{
    auto* t = new TMemTable(owner);
    t->setObjectName(name);
    t->AddField(QStringLiteral("ID"), ftInteger);
    t->AddField(QStringLiteral("NAME"), ftString, 100);
    t->Open();
    for (const auto& [id, text] : rows)
        t->AppendRecord({id, QString::fromUtf16(text)});
    t->First();
    return t;
}

} // namespace

// ---- TMedCache

void TdmProApt::TMedCache::CreateDS(TDataSet* dataSet, const QString& medField, const QString& valueField)
{
    dataSet->Open();
    // Declared right after Open, so the dataset is closed on every way out, also when a field
    // lookup or a row read throws.
    const TCloseAfter closer(dataSet);
    const TField* med = dataSet->FBN(medField);
    const TField* value = valueField.isEmpty() ? nullptr : dataSet->FBN(valueField);
    // Reading starts at the cursor, not at the top, and a negative row number counts as 0.
    const int from = std::max(dataSet->CurrentRow(), 0);
    for (int row = from; row < dataSet->RecordCount(); ++row) {
        const QVariant id = dataSet->ValueAt(row, med);
        if (VarIsNull(id))
            continue;
        // A repeated id overwrites its earlier value, so the last row wins; a statement that
        // supplies a value field should give one row per goods.
        FItems.insert(id.toInt(), value ? VarToBool(dataSet->ValueAt(row, value)) : true);
    }
}

// ---- TdmProApt

TdmProApt::TdmProApt(QObject* owner) : QObject(owner)
{
    setObjectName(QStringLiteral("dmProApt"));
    if (!dmProApt)
        dmProApt = this;
    // Grouping leaves one row per goods, and max makes DAILY_MED 1 when at least one of its events
    // is of type 60: flags 0 and 1 from two events give 1. Both end dates count as inside the
    // event.
    qrMedEvents = NewDicQuery(this, QStringLiteral("qrMedEvents"), {
        QStringLiteral("select ex.MED_ID, max(iif(e.EVENT_TYPE=60, 1, 0)) as daily_med"),
        QStringLiteral("from PRO_EVENTS e, PRO_EVENT_MEDS em, EXT_MEDICINE ex,"),
        QStringLiteral("PRO_EVENT_DEPS ed, PRO_DEPARTMENT pd, ORGANIZATION o"),
        QStringLiteral("where current_date between e.START_DATE and e.END_DATE and e.IS_DELETED=0"),
        QStringLiteral("and em.EVENT_ID=e.EVENT_ID"),
        QStringLiteral("and ex.CODETYPE=5044 and ex.EXT_CODE=em.EXT_CODE and not ex.MED_ID is null"),
        QStringLiteral("and ed.EVENT_ID=e.EVENT_ID"),
        QStringLiteral("and pd.EXT_ID=ed.EXT_DEP_ID and not pd.NODE_ID is null"),
        QStringLiteral("and pd.NODE_ID=o.NODE_ID"),
        QStringLiteral("group by 1")});
    qrMyHealth = NewDicQuery(this, QStringLiteral("qrMyHealth"), {
        QStringLiteral("select distinct ex.MED_ID"),
        QStringLiteral("from PRO_MEDS pm, EXT_MEDICINE ex"),
        QStringLiteral("where pm.MY_HEALTH=1"),
        QStringLiteral("and ex.CODETYPE=5044 and ex.EXT_CODE=pm.EXT_CODE and not ex.MED_ID is null")});
    // The subquery finds the lowest RATING within each category, so low numbers rank best, and
    // ties all stay: ratings 1, 1 and 3 keep the first two goods.
    qrAssort = NewDicQuery(this, QStringLiteral("qrAssort"), {
        QStringLiteral("select distinct EX.MED_ID"),
        QStringLiteral("from PRO_AP A"),
        QStringLiteral("inner join PRO_AP_CATEGORY AC on AC.AP_ID = A.AP_ID"),
        QStringLiteral("inner join PRO_CATEGORY_MEDS CM on CM.CAT_ID = AC.CAT_ID"),
        QStringLiteral("inner join PRO_MEDS PM on PM.ICODE = CM.ICODE"),
        QStringLiteral("inner join EXT_MEDICINE EX on EX.EXT_CODE = PM.EXT_CODE and"),
        QStringLiteral("EX.CODETYPE = 5044"),
        QStringLiteral("where current_date between A.START_DATE and A.END_DATE and"),
        QStringLiteral("PM.ICODE_ACTUAL is null and"),
        QStringLiteral("EX.MED_ID is not null and"),
        QStringLiteral("CM.RATING = (select min(CR.RATING)"),
        QStringLiteral("from PRO_CATEGORY_MEDS CR"),
        QStringLiteral("where CR.CAT_ID = CM.CAT_ID)")});
    qrEventStates = NewDicQuery(this, QStringLiteral("qrEventStates"),
                                {QStringLiteral("select * from PRO_EVENT_STATES"), QStringLiteral("order by ID")});
    qrEventTypes = NewDicQuery(this, QStringLiteral("qrEventTypes"),
                               {QStringLiteral("select * from PRO_EVENT_TYPES"), QStringLiteral("order by ID")});
    qrBonusUnits = NewDicQuery(this, QStringLiteral("qrBonusUnits"),
                               {QStringLiteral("select * from PRO_BONUS_UNITS"), QStringLiteral("order by ID")});
    qrDeps = NewDicQuery(this, QStringLiteral("qrDeps"),
                         {QStringLiteral("select * from PRO_DEPARTMENT"), QStringLiteral("order by EXT_ID")});
    qrSuppliers = NewDicQuery(this, QStringLiteral("qrSuppliers"),
                              {QStringLiteral("select * from PRO_SUPPLIER"), QStringLiteral("order by EXT_ID")});
    qrBonusFor = NewFixedList(this, QStringLiteral("qrBonusFor"), {{1, u"Участнику"}, {2, u"Провизору"}});
    qrClassifierType = NewFixedList(this, QStringLiteral("qrClassifierType"),
                                    {{1, u"Объем закупки"}, {2, u"Площадь торгового зала"}});

    // The three goods lists are read into their caches on the first question, not here.
    if (Connected())
        for (TIBCQueryEx* q : {qrEventStates, qrEventTypes, qrBonusUnits, qrDeps, qrSuppliers})
            q->Open();

    // The destructor does not withdraw this registration, so the agent holds a guarded pointer and
    // adds nothing once the module is gone.
    TPaintGrid::RegistryPopulateAllAgent([self = QPointer<TdmProApt>(this)](TPaintGrid& grid, TPaintItemList& items) {
        if (self)
            self->AddPaintItems(&grid, items);
    });
}

TdmProApt::~TdmProApt()
{
    if (dmProApt == this)
        dmProApt = nullptr;
}

// The returned reference points into the slot and ends with the next rebuild, so callers use it at
// once and do not store it.
TdmProApt::TMedCache& TdmProApt::Cache(TCacheSlot& slot, TDataSet* dataSet, const QString& valueField)
{
    // Without a recorded failure there is no retry. After a failure at 12:00:00 a question at
    // 12:00:59 still gets the empty list, and one at 12:01:00 reads again.
    const bool retry = slot.FailedAt.isValid() && slot.FailedAt.secsTo(kel::Now()) >= MarketingRetrySecs;
    if (slot.Cache && !retry)
        return *slot.Cache;
    slot.Cache = std::make_unique<TMedCache>();
    // Cleared before the read, so a successful one leaves no failure time and its cache is never
    // rebuilt.
    slot.FailedAt = QDateTime();
    try {
        slot.Cache->CreateDS(dataSet, QStringLiteral("MED_ID"), valueField);
    } catch (const std::exception& e) {
        // Empty until the next refresh: painting must not run the failing statement for every cell.
        *slot.Cache = TMedCache();
        // Taken after the failed attempt, so the time a slow failure took does not shorten the
        // wait.
        slot.FailedAt = kel::Now();
        TLogger::LogExcept(e, QStringLiteral("ПроАптека: список товаров %1 не прочитан").arg(dataSet->objectName()));
    }
    return *slot.Cache;
}

// Id 0 is answered before the cache is touched and so never starts a read. Contains has to come
// before Value, which gives false both for goods outside all events and for goods in an ordinary
// event: with DAILY_MED 0 the answer is true for any event but false for goods of the day.
bool TdmProApt::MedInEvents(int medID, bool onlyDailyMed)
{
    if (medID == 0)
        return false;
    const TMedCache& cache = Cache(FEventCache, qrMedEvents, QStringLiteral("DAILY_MED"));
    if (!cache.Contains(medID))
        return false;
    return !onlyDailyMed || cache.Value(medID);
}

bool TdmProApt::MedInMyHealth(int medID)
{
    if (medID == 0)
        return false;
    // No value field is passed, so membership alone is the answer.
    return Cache(FMyHealthCache, qrMyHealth, {}).Contains(medID);
}

bool TdmProApt::MedInAssort(int medID)
{
    if (medID == 0)
        return false;
    return Cache(FAssortCache, qrAssort, {}).Contains(medID);
}

void TdmProApt::AddPaintItems(TPaintGrid* owner, TPaintItemList& items)
{
    // Tested on each call, not at registration, so the parameter's current state decides what a
    // grid is offered.
    if (!glParams || !glParams->ProAptekaOn())
        return;
    for (const TInProAptekaKind kind : {pakEvent, pakDailyMed, pakMyHealth, pakAssort})
        items.Add(TInProAptekaItem::CreateNew(owner, kind, this));
}

// ---- TInProAptekaItem

TInProAptekaItem::TInProAptekaItem(TPaintGrid* owner, TInProAptekaKind kind, TdmProApt* module)
    : TPaintItem(owner, QString::fromUtf16(kKinds[kind].caption), QString::fromUtf16(kKinds[kind].id), itEvent),
      FKind(kind), FModule(module)
{
}

std::unique_ptr<TInProAptekaItem> TInProAptekaItem::CreateNew(TPaintGrid* owner, TInProAptekaKind kind,
                                                              TdmProApt* module)
{
    auto item = std::make_unique<TInProAptekaItem>(owner, kind, module);
    item->SetDefValues();
    return item;
}

std::unique_ptr<TPaintItem> TInProAptekaItem::CreateClone() const
{
    // Plain new, because the copy constructor is protected and std::make_unique could not reach
    // it. The copy refers to the same module.
    return std::unique_ptr<TPaintItem>(new TInProAptekaItem(*this));
}

// False without a module, a current record or a goods id; otherwise the kind selects the module's
// question. The first such question may run a statement, later ones are hash lookups.
bool TInProAptekaItem::IsTrue()
{
    if (!FModule || !HasCurrentRecord())
        return false;
    const QVariant* med = FMed.Value(FOwner->DataSet());
    if (!med || VarIsNull(*med))
        return false;
    // Narrowed to int because the caches are keyed by int.
    const int id = int(VarToInt64(*med));
    switch (FKind) {
    case pakEvent: return FModule->MedInEvents(id, false);
    case pakDailyMed: return FModule->MedInEvents(id, true);
    case pakMyHealth: return FModule->MedInMyHealth(id);
    case pakAssort: return FModule->MedInAssort(id);
    }
    // Reached only with a kind outside the four.
    return false;
}

QString TInProAptekaItem::GetAsString() { return QStringLiteral("Да"); }

void TInProAptekaItem::SetDefValues()
{
    FBoolOp = QStringLiteral("=");
    FValue = true;
}

// Both arguments are ignored, so the rule cannot be set to anything but "=" and True.
void TInProAptekaItem::SetValues(const QString&, const QString&) { SetDefValues(); }

// The value to compare is the rule's own answer, which matches FValue when the goods are in the
// list.
QVariant TInProAptekaItem::GetCurrentValue() { return IsTrue(); }

} // namespace kel::pos
