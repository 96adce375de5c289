#pragma once
// The remembered goods-code list of the list windows: kept in MED_FILTER (rows per connection)
// and in the clipboard, one code per line, so that it can travel between windows and programs.
//   dmMedFilter()->SetFilter({"101", "102"});      // stored, and on the clipboard
//   TMedList codes;  dmMedFilter()->GetFilter(codes, true);   // the codes of the analogues
#include "foundation/db/IBCQueryEx.h"

#include <QObject>
#include <QStringList>

namespace kel::pos {

class TdmMedFilter : public QObject {
public:
    explicit TdmMedFilter(QObject* owner = nullptr);

    TIBCQueryEx* qrClear;   // write transaction, no automatic commit
    TIBCQueryEx* qrAdd;
    TIBCQueryEx* qrGet;     // the goods of the analogue groups of the stored codes

    // Replaces the stored list by medList (each item an integer code) and puts it on the
    // clipboard; after a failure the previous list stays.
    void SetFilter(const QStringList& medList);
    // The codes on the clipboard, or with useAnalog every good of their analogue groups; sorted.
    // A clipboard text other than the one this module put there is checked and stored first.
    void GetFilter(QStringList& medList, bool useAnalog);

private:
    QString FLastBuff;   // the clipboard text this module itself last put there
};

// Made on first use, owned by the application; kept until the program ends.
TdmMedFilter* dmMedFilter();

} // namespace kel::pos
