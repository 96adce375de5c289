#include "PayComboDlg.h"

namespace kel::pos {

} // namespace kel::pos
