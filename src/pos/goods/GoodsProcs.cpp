/*
 * Defines the procedure variables, each empty until a module assigns it; callers must test first,
 * since calling an empty std::function throws.
 */
#include "GoodsProcs.h"

namespace kel::pos {

std::function<void(QWidget*, const QString&)> NetStockProc;
std::function<void(QWidget*)> CliPriceListProc;
std::function<bool(QWidget*, int, const QString&, qint64&)> DeficitProc;
std::function<void(QWidget*)> CliOrdersProc;
std::function<void(QWidget*)> UserPlansProc;
std::function<void(QWidget*)> UserScoreProc;
std::function<bool(QWidget*, int, qint64)> CompPriceProc;
std::function<IDayMedsPanel*(QWidget*)> DayMedsPanelProc;

} // namespace kel::pos
