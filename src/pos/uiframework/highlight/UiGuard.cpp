/*
 * Runs one UI action and tells the caller by the result whether it finished, so a caller can react
 * to a refusal, for instance by reopening an editor.
 */
#include "UiGuard.h"

#include "foundation/KelApplication.h"
#include "foundation/KelExcept.h"
#include "foundation/forms/MixFuncWin.h"

namespace kel::pos {

bool RunUiAction(const std::function<void()>& f)
{
    try {
        f();
        return true;
    } catch (const EAbort&) {
        return false;
    } catch (...) {
        if (KelApplication* app = KelApplication::instance()) {
            app->handleException(std::current_exception());
            return false;
        }
        // Thrown again to learn its type, as the catch-all above gives no object to read a message
        // from.
        try {
            throw;
        } catch (const Exception& e) {
            MessageBox(QMessageBox::Warning, e.message(), QMessageBox::Ok);
        } catch (const std::exception& e) {
            MessageBox(QMessageBox::Warning, QString::fromLocal8Bit(e.what()), QMessageBox::Ok);
        }
        return false;
    }
}

} // namespace kel::pos
