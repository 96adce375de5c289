/*
 * Catches a driver's message boxes and shown errors in lists: the constructor installs two hooks
 * that capture this, and the destructor puts empty ones in their place.
 */
#include "DriverDialogs.h"

#include "fiscal/FiscalDriver.h"
#include "foundation/KelExcept.h"
#include "foundation/forms/MixFuncWin.h"

namespace kel::pos::test {

TDriverDialogs::TDriverDialogs()
{
    SetMessageBoxHook([this](QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons,
                             QMessageBox::StandardButton def) {
        const TAsked a{icon, text, buttons, def};
        asked << a;
        // The callback runs after the question is recorded and before the queue is read, so it can
        // still append the answer to this very question.
        if (onAsk)
            onAsk(a);
        if (!answers.isEmpty())
            return answers.takeFirst();
        if (buttons.testFlag(QMessageBox::Ok))
            return QMessageBox::Ok;
        return def != QMessageBox::NoButton ? def : QMessageBox::No;
    });
    SetKkmExceptionDisplay([this](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            shown << ExceptionMessage(ex);
        }
    });
}

TDriverDialogs::~TDriverDialogs()
{
    SetMessageBoxHook({});
    SetKkmExceptionDisplay({});
}

} // namespace kel::pos::test
