/*
 * Gives the sale's dialogs one way to report a caught exception and carry on, and a Post that
 * answers with true or false instead of throwing.
 */
#include "DialogError.h"

#include "foundation/KelApplication.h"
#include "foundation/KelExcept.h"
#include "foundation/db/DataSet.h"
#include "foundation/forms/MixFuncWin.h"

namespace kel::pos {

void ShowDialogError(std::exception_ptr e)
{
    // An empty pointer must not reach rethrow_exception, which requires a real exception.
    if (!e)
        return;
    if (KelApplication* app = KelApplication::instance()) {
        app->handleException(e);
        return;
    }
    try {
        // Rethrowing recovers the type: EAbort ends silently, an empty message shows no box.
        std::rethrow_exception(e);
    } catch (const EAbort&) {
    } catch (const std::exception& ex) {
        const QString text = GetDisplayMessage(ex);
        if (!text.isEmpty())
            MessageBox(QMessageBox::Warning, text, QMessageBox::Ok);
    } catch (...) {
    }
}

bool PostOrShowError(TDataSet* record)
{
    try {
        record->Post();
        return true;
    } catch (...) {
        ShowDialogError(std::current_exception());
        return false;
    }
}

} // namespace kel::pos
