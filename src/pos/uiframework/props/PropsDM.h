#pragma once
// Goods properties (PROPS, MEDPROPS, PROPVALS): entries of the user filter, highlighting rules
// on the row's goods, the short property text of the status bars, and a run-long cache of
// values. One module for the program (dmProps), made in the start-up order.
//   dmProps->AddPropFilters(filter);             // from the filter's OnPrepare: [Св.Холод] ...
//   QVariant v = dmProps->GetPropValue(medId, 59, true);
#include "foundation/KelConst.h"
#include "foundation/db/IBCQueryEx.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

namespace kel::pos {

class TCustomFilter;
class TPaintGrid;
class TPaintItemList;

// PropType: ptBoolean (a flag, no value), ptNumber, ptString, ptDate (KelConst).
struct TPropDesc {
    int PropID = 0;
    int PropType = 0;
    QString PropName;
    QString Category;
    QString PropCode;
};

// Goods id and property id to the value (Null ones included).
using TPropValCache = QHash<QString, QVariant>;

class TdmProps : public QObject {
public:
    // qrProps opens when the main connection is up; it is attached to dictionary 22.
    explicit TdmProps(QObject* owner = nullptr);
    ~TdmProps() override;

    TIBCQueryEx* qrProps;
    TIBCQueryEx* qrPropValue;
    TIBCQueryEx* qrSBarProps;
    TIBCQueryEx* qrValList;
    TIBCQueryEx* qrItemText;

    // A filter entry per visible property. An empty medAlias is the SQL origin of the
    // filtered query's MED_ID, else "medicine.med_id".
    void AddPropFilters(TCustomFilter& filter, const QString& medAlias = {});
    // A highlighting rule per visible property, appended.
    void AddPropPaintItems(TPaintGrid* owner, TPaintItemList& items);
    bool GetPropDesc(int propID, TPropDesc& desc);
    QVariant GetPropValue(int medID, int propID, bool useCache);
    // Days before expiry from which the goods count as short-dated.
    int ShortValidDays(int medID);
    QString StatusBarItemText(qint64 iid);
    QString StatusBarProps(int medID);
    void ResetCache();
    void EnumProps(bool visible, const std::function<void(const TPropDesc&)>& proc);
    void FillValueList(int propID, QStringList& strings);
    // A user's value in the form the server stores; raises EUserError for a bad number or date.
    QString FmtSrvValue(int propID, const QString& sValue);
    QVariant GetValueForPrint(const QString& propCode, int medID);

private:
    bool EnsurePropsOpen();
    TPropDesc DescAt(int row) const;

    std::unique_ptr<TPropValCache> FCache;
    std::unique_ptr<QHash<int, QString>> FValueList;
    std::unique_ptr<QHash<QString, TPropDesc>> FPropByCodes;
    bool FProgSet = false;
};

extern TdmProps* dmProps;

} // namespace kel::pos
