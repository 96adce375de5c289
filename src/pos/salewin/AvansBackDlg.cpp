#include "AvansBackDlg.h"

namespace kel::pos {

} // namespace kel::pos
