// The sale window's side actions, its panels, its exception handler and the back office.
#include "PosMainForm.h"

#include "foundation/KelExcept.h"
#include "foundation/Logger.h"
#include "uiframework/errordlg/ErrorDlg.h"

#include <QAction>
#include <QPointer>

namespace kel::pos {

void TfrmPosMain::AppEventsException(std::exception_ptr e)
{
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        const bool fatal = IsFatalException(ex);
        const bool closeApp = dynamic_cast<const ECloseApp*>(&ex) != nullptr;
        if (!FAbnormalClosing && !FClosed) {
            if (closeApp)
                TLogger::LogStr(QStringLiteral("Досрочное завершение: ") + ExceptionMessage(ex));
            else
                TLogger::LogExcept(ex);
            if (m_presenter)
                m_presenter(ex);
        }
        if (closeApp || fatal) {
            if (!FAbnormalClosing) {
                QPointer<TfrmPosMain> self(this);
                QMetaObject::invokeMethod(this, [self] { if (self) self->close(); }, Qt::QueuedConnection);
            }
            FAbnormalClosing = true;
            TLogger::LogAppFinish(!fatal);
        }
    } catch (...) {
        // Not a std::exception: nothing can be told about it but that it happened.
        AppEventsException(std::make_exception_ptr(Exception(QStringLiteral("Неизвестная ошибка"))));
    }
}

// Placeholders until the side area lands: the panels and the back office do nothing yet, the
// external-discount rules refuse.

void TfrmPosMain::ConnectSideActions() {}

void TfrmPosMain::TryStartOffice() {}

void TfrmPosMain::ShowDayMedsPanel(bool /*Visible*/) {}

bool TfrmPosMain::DayMedsPanelVisible() const { return false; }

void TfrmPosMain::ExtDiscountVisible(QAction* /*Action*/, int /*System*/)
{
    throw Exception(QStringLiteral("не готово"));
}

bool TfrmPosMain::ExtDiscountEnable(QAction* /*Action*/)
{
    throw Exception(QStringLiteral("не готово"));
}

void ShowExceptionDialog(const std::exception& e) { TfrmErrorDlg::ShowException(e); }

} // namespace kel::pos
