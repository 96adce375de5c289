/*
 * Shows a caught exception through the application's handler, or in a warning box when there is no
 * application object.
 */
#include "DialogError.h"

#include "foundation/KelApplication.h"
#include "foundation/KelExcept.h"
#include "foundation/forms/MixFuncWin.h"

namespace kel::pos {

void ShowDialogError(std::exception_ptr e)
{
    if (!e)
        return;
    if (KelApplication* app = KelApplication::instance()) {
        app->handleException(e);
        return;
    }
    try {
        // Rethrown only to sort it by type: an EAbort, an empty message or an unknown type ends
        // silently, and nothing escapes to the caller.
        std::rethrow_exception(e);
    } catch (const EAbort&) {
    } catch (const std::exception& ex) {
        const QString text = GetDisplayMessage(ex);
        if (!text.isEmpty())
            MessageBox(QMessageBox::Warning, text, QMessageBox::Ok);
    } catch (...) {
    }
}

} // namespace kel::pos
