#pragma once
// The ProApteka marketing programme: which goods are in a current event of this pharmacy, in a
// current goods-of-the-day event, in the "Мое здоровье" list or in a current assortment plan, and
// four highlighting rules on those answers that any goods grid may use. Each answer comes from a
// cache read once, on its first question, and kept for the run. One module (dmProApt).
//   if (dmProApt->MedInEvents(medId, true)) ...          // goods of the day
//   dmProApt->AddPaintItems(&grid, items);               // the four rules when the programme is on
#include "RowGoodsField.h"

#include "foundation/db/IBCQueryEx.h"
#include "foundation/db/MemTable.h"
#include "uiframework/highlight/PaintItem.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <memory>

namespace kel::pos {

class TPaintGrid;
class TPaintItemList;

enum TInProAptekaKind { pakEvent = 0, pakDailyMed = 1, pakMyHealth = 2, pakAssort = 3 };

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
    // A read that fails leaves the cache empty for the run; the failure goes to the log.
    static void BuildCache(std::unique_ptr<TMedCache>& cache, TDataSet* dataSet, const QString& valueField);

    std::unique_ptr<TMedCache> FEventCache, FMyHealthCache, FAssortCache;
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
