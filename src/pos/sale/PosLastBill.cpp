#include "PosDM.h"

namespace kel::pos {

} // namespace kel::pos
