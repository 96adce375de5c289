#pragma once
// A sorted list of goods codes used as a record filter: a record passes when the dataset's own
// filter (kept in OldFilterEvent) lets it through and its MED_ID is in the list.
//   TMedList codes;  dmMedFilter()->GetFilter(codes, false);
//   ds->OnFilterRecord = TFilterRecordEvent([&](TDataSet& d, bool& a) { codes.OnFilter(d, a); });
#include "foundation/db/DataSet.h"

#include <QStringList>

namespace kel::pos {

class TMedList : public QStringList {
public:
    TFilterRecordEvent OldFilterEvent;
    bool OldFiltered = false;   // the dataset's filtering state before the list took over

    void OnFilter(TDataSet& dataSet, bool& accept) const;
};

} // namespace kel::pos
