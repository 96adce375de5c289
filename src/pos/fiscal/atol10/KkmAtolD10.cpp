/*
 * Fixes the shared driver to edition e10_5 and its report set.
 */
#include "KkmAtolD10.h"

namespace kel::pos {

TKkmAtolD10::TKkmAtolD10(QObject* AOwner) : TKkmAtolD10_7(AOwner, TAtolD10Edition::e10_5, ClassReports) {}

void TKkmAtolD10::ShowKKTParams() { TKkmBase::ShowKKTParams(); }

} // namespace kel::pos
