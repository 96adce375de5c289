#pragma once
// The ASNA association's marketing in the grids: nine highlighting rules, five for goods in a
// current event of a type (with their analogue goods), four for goods in a confirmed item of an
// approved assortment plan of this pharmacy node, by method. Each rule's goods set is read once,
// on its first question, and kept for the run; a read that failed is logged and read again at the
// next refresh (MarketingRetrySecs on, ProAptDM.h). One module (dmAsnaPaint).
//   dmAsnaPaint->AddPaintItems(&grid, items);    // the nine rules when ASNA marketing is on
//   bool in = dmAsnaPaint->MedInCache(5, medId, dmAsnaPaint->qrAssort, glNodeID);
#include "RowGoodsField.h"

#include "foundation/db/IBCQueryEx.h"
#include "uiframework/highlight/PaintItem.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <memory>
#include <vector>

namespace kel::pos {

class TPaintGrid;
class TPaintItemList;

class TdmAsnaPaint : public QObject {
public:
    // A set of 64-bit keys: the goods id in the low half, the row's NODE_ID in the high half
    // (0 when the dataset has no such column).
    class TMedCache {
    public:
        // Opens the dataset, reads every row and closes it.
        void CreateDS(TDataSet* dataSet);
        bool Contains(quint64 key) const { return FKeys.contains(key); }
        int Count() const { return int(FKeys.size()); }
        static quint64 Key(qint64 medID, qint64 nodeID);

    private:
        QSet<quint64> FKeys;
    };

    // Registers the rules' supplier with every grid's catalogue.
    explicit TdmAsnaPaint(QObject* owner = nullptr);
    ~TdmAsnaPaint() override;

    TIBCQueryEx* qrEventMeds;   // ETYPE: the goods (and analogues) of today's events of a type
    TIBCQueryEx* qrAssort;      // MID: goods and node of confirmed plan items of a method

    // Cache index is built from dataSet (its parameter as set now) when missing, then the key
    // of medID and nodeID (0 when nodeID is not above 0) is looked up. A read that fails leaves
    // the cache empty until MarketingRetrySecs passed; the failure goes to the log.
    bool MedInCache(int index, qint64 medID, TDataSet* dataSet, qint64 nodeID);
    // Whether cache index was built already (its dataset's parameter no longer matters).
    bool HasCache(int index) const { return index >= 0 && size_t(index) < FCaches.size() && FCaches[size_t(index)]; }
    // The nine rules in table order when the logon parameter AsnaMarketing is set; else nothing.
    void AddPaintItems(TPaintGrid* owner, TPaintItemList& items);

private:
    std::vector<std::unique_ptr<TMedCache>> FCaches;
    std::vector<QDateTime> FFailedAt;   // per cache index: when its read failed, else null
};

extern TdmAsnaPaint* dmAsnaPaint;

// The rules of the module: type 2, operator "=" and value True always.
class AsnaMarketingRule : public TPaintItem {
public:
    std::unique_ptr<TPaintItem> CreateClone() const override = 0;
    QString GetAsString() override;
    void SetDefValues() override;
    void SetValues(const QString& op, const QString& strVal) override;
    QVariant GetCurrentValue() override;

protected:
    AsnaMarketingRule(TPaintGrid* owner, const QString& caption, const QString& id, TdmAsnaPaint* module);
    AsnaMarketingRule(const AsnaMarketingRule& source) = default;
    // The row's goods id; 0 when the dataset has no current record, no MED_ID or a Null one.
    qint64 RowMedID();

    QPointer<TdmAsnaPaint> FModule;
    RowGoodsField FMed;
};

// Goods in a current event of a type; ItemID "ASNA_EVENT" + the type.
class TInAsnaEventItem : public AsnaMarketingRule {
public:
    TInAsnaEventItem(TPaintGrid* owner, const QString& caption, int cacheIndex, int eventType,
                     TdmAsnaPaint* module = dmAsnaPaint);
    int CacheIndex() const { return FCacheIndex; }
    int EventType() const { return FEventType; }

    std::unique_ptr<TPaintItem> CreateClone() const override;
    bool IsTrue() override;

protected:
    TInAsnaEventItem(const TInAsnaEventItem& source) = default;

private:
    int FCacheIndex, FEventType;
};

// Goods in a confirmed plan item of a method at the grid's node; ItemID "ASNA_AP" + the method.
class TAsnaAssortItem : public AsnaMarketingRule {
public:
    TAsnaAssortItem(TPaintGrid* owner, const QString& caption, int cacheIndex, int method,
                    TdmAsnaPaint* module = dmAsnaPaint);
    int CacheIndex() const { return FCacheIndex; }
    int Method() const { return FMethod; }

    std::unique_ptr<TPaintItem> CreateClone() const override;
    // The node is the grid host's NODE_ID parameter when it is not Null, else this installation's.
    bool IsTrue() override;

protected:
    TAsnaAssortItem(const TAsnaAssortItem& source) = default;

private:
    int FCacheIndex, FMethod;
};

} // namespace kel::pos
