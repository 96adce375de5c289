/*
 * Narrows a dataset's existing filter to goods whose code is in the list.
 */
#include "MedList.h"

#include <algorithm>

namespace kel::pos {

void TMedList::OnFilter(TDataSet& dataSet, bool& accept) const
{
    if (OldFilterEvent)
        OldFilterEvent(dataSet, accept);
    // The list must be in ascending string order, as GetFilter leaves it.
    if (accept)
        accept = std::binary_search(begin(), end(), dataSet.FBN(u"MED_ID")->AsString());
}

} // namespace kel::pos
