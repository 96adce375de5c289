/*
 * Keeps a non-owning pointer to the current sale window; NeedSaleWindow throws where SaleWindow
 * would return null.
 */
#include "SaleWindow.h"

#include "foundation/KelExcept.h"

namespace kel::pos {

namespace {
ISaleWindow* g_saleWindow = nullptr;
}

ISaleWindow* SaleWindow() { return g_saleWindow; }
void SetSaleWindow(ISaleWindow* window) { g_saleWindow = window; }

ISaleWindow& NeedSaleWindow()
{
    if (!g_saleWindow)
        throw Exception(QStringLiteral("Окно продажи не создано"));
    return *g_saleWindow;
}

} // namespace kel::pos
