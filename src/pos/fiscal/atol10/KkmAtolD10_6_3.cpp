/*
 * Fixes the shared driver to edition e10_6_3 and leaves out the dialog.
 */
#include "KkmAtolD10_6_3.h"

namespace kel::pos {

TKkmAtolD10_6_3::TKkmAtolD10_6_3(QObject* AOwner) : TKkmAtolD10_7(AOwner, TAtolD10Edition::e10_6_3, ClassReports) {}

void TKkmAtolD10_6_3::ShowKKTParams() { TKkmBase::ShowKKTParams(); }

} // namespace kel::pos
