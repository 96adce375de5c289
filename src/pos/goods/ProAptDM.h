#pragma once
// The ProApteka marketing programme: which goods are in a current event of this pharmacy, in a
// current goods-of-the-day event, in the "Мое здоровье" list or in a current assortment plan, and
// four highlighting rules on those answers that any goods grid may use. Each answer comes from a
// cache read once, on its first question, and kept for the run; a read that failed is logged and
// read again at the next refresh (MarketingRetrySecs on). One module (dmProApt).
//   if (dmProApt->MedInEvents(medId, true)) ...          // goods of the day
//   dmProApt->AddPaintItems(&grid, items);               // the four rules when the programme is on
#include "RowGoodsField.h"

#include "foundation/db/IBCQueryEx.h"
#include "foundation/db/MemTable.h"
#include "uiframework/highlight/PaintItem.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>

#include <memory>

namespace kel::pos {

class TPaintGrid;
class TPaintItemList;

enum TInProAptekaKind { pakEvent = 0, pakDailyMed = 1, pakMyHealth = 2, pakAssort = 3 };

// A marketing goods list whose read failed is empty until this many seconds on the program's clock
// have passed; the next question after that reads it again (the colours' next refresh), so a
// failing statement never runs for every painted cell.
constexpr int MarketingRetrySecs = 60;

class TdmProApt : public QObject {
public:
    // Goods id to a Boolean, read from one dataset.
    class TMedCache {
    public:
        // Opens the dataset, adds every remaining row (the value field's Boolean, or true with
        // no value field) and closes it.
        void CreateDS(TDataSet* dataSet, const QString& medField, const QString& valueField = {});
        bool Contains(int medID) const { return FItems.contains(medID); }
        // The goods' value; false when it is not in the cache.
        bool Value(int medID) const { return FItems.value(medID, false); }
        int Count() const { return int(FItems.size()); }

    private:
        QHash<int, bool> FItems;
    };

    // The reference lists open when the connection is up; the rules' supplier is registered
    // with every grid's catalogue.
    explicit TdmProApt(QObject* owner = nullptr);
    ~TdmProApt() override;

    TIBCQueryEx* qrMedEvents;   // the goods of today's events of this pharmacy; DAILY_MED: type 60
    TIBCQueryEx* qrMyHealth;
    TIBCQueryEx* qrAssort;      // per category of a current plan, the best rated goods
    TIBCQueryEx* qrEventStates;
    TIBCQueryEx* qrEventTypes;
    TIBCQueryEx* qrBonusUnits;
    TIBCQueryEx* qrDeps;
    TIBCQueryEx* qrSuppliers;
    TMemTable* qrBonusFor;        // ID, NAME: 1 "Участнику", 2 "Провизору"
    TMemTable* qrClassifierType;  // ID, NAME: 1 "Объем закупки", 2 "Площадь торгового зала"

    // False for goods id 0; with onlyDailyMed the goods must be a goods of the day.
    bool MedInEvents(int medID, bool onlyDailyMed);
    bool MedInMyHealth(int medID);
    bool MedInAssort(int medID);
    // The four rules in kind order when the logon parameter ProAptekaOn is set; else nothing.
    void AddPaintItems(TPaintGrid* owner, TPaintItemList& items);

private:
    struct TCacheSlot {
        std::unique_ptr<TMedCache> Cache;
        QDateTime FailedAt;   // the read failed then: empty until it is read again
    };
    // Built on its first question, or again when its read failed and MarketingRetrySecs passed;
    // a read that fails leaves the cache empty and goes to the log.
    static TMedCache& Cache(TCacheSlot& slot, TDataSet* dataSet, const QString& valueField);

    TCacheSlot FEventCache, FMyHealthCache, FAssortCache;
};

extern TdmProApt* dmProApt;

// A rule of type 2 on one of the programme's answers for the row's goods (MED_ID); operator "="
// and value True always. Formulas name it <Др.ПроАптека ...>.
class TInProAptekaItem : public TPaintItem {
public:
    TInProAptekaItem(TPaintGrid* owner, TInProAptekaKind kind, TdmProApt* module = dmProApt);
    static std::unique_ptr<TInProAptekaItem> CreateNew(TPaintGrid* owner, TInProAptekaKind kind,
                                                       TdmProApt* module = dmProApt);

    TInProAptekaKind Kind() const { return FKind; }

    std::unique_ptr<TPaintItem> CreateClone() const override;
    bool IsTrue() override;
    QString GetAsString() override;
    void SetDefValues() override;
    void SetValues(const QString& op, const QString& strVal) override;
    QVariant GetCurrentValue() override;

protected:
    TInProAptekaItem(const TInProAptekaItem& source) = default;

private:
    TInProAptekaKind FKind;
    QPointer<TdmProApt> FModule;
    RowGoodsField FMed;
};

} // namespace kel::pos
