/*
 * Starts the program log, receives the exceptions the application object hands over and ends the
 * run. Exceptions are logged and presented until FAbnormalClosing is set; ECloseApp or a fatal
 * error sets it and queues the window's close. closeEvent then quits the event loop. The flag also
 * decides who writes the log's finish entry: AppEventsException on an abnormal end, closeEvent on
 * a normal one.
 */
#include "PosMainForm.h"

#include "foundation/KelApplication.h"
#include "foundation/KelExcept.h"
#include "foundation/Logger.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QPointer>

namespace kel::pos {

TfrmPosMain* frmPosMain = nullptr;

TfrmPosMain::TfrmPosMain(QWidget* parent) : QMainWindow(parent), m_presenter(&ShowExceptionDialog)
{
    setObjectName(QStringLiteral("frmPosMain"));
    setWindowTitle(QStringLiteral("Zorvel Касса"));
    frmPosMain = this;
    if (auto* app = KelApplication::instance())
        app->setExceptionHandler([this](std::exception_ptr e) { AppEventsException(e); });

    TLogger::Init(3, false);
    TLogger::LogAppStart(true);
}

TfrmPosMain::~TfrmPosMain()
{
    if (frmPosMain == this)
        frmPosMain = nullptr;
    // The handler captured this window, so it must not outlive it.
    if (auto* app = KelApplication::instance())
        app->setExceptionHandler({});
}

void TfrmPosMain::AppEventsException(std::exception_ptr e)
{
    try {
        // Rethrowing is the way to get a typed exception out of an exception_ptr.
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        const bool fatal = IsFatalException(ex);
        const bool closeApp = dynamic_cast<const ECloseApp*>(&ex) != nullptr;
        if (!FAbnormalClosing) {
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
                // The close is queued so that it runs from the event loop after this handler has
                // returned; the QPointer covers a window deleted before then.
                QMetaObject::invokeMethod(this, [self] { if (self) self->close(); }, Qt::QueuedConnection);
            }
            FAbnormalClosing = true;
            // A non-fatal ECloseApp finishes the log with true, a fatal error with false.
            TLogger::LogAppFinish(!fatal);
        }
    } catch (...) {
        // Not a std::exception: nothing can be told about it but that it happened.
        AppEventsException(std::make_exception_ptr(Exception(QStringLiteral("Неизвестная ошибка"))));
    }
}

void TfrmPosMain::closeEvent(QCloseEvent* event)
{
    if (!FAbnormalClosing)
        TLogger::LogAppFinish(true);
    event->accept();
    QCoreApplication::quit();
}

void ShowExceptionDialog(const std::exception& e)
{
    QString text = GetDisplayMessage(e);
    // The test comes before the closing notice is added; after it, the text of a fatal error could
    // no longer be empty.
    if (text.isEmpty() || dynamic_cast<const ECloseAppSilent*>(&e))
        return;
    if (IsFatalException(e))
        text += QStringLiteral("\r\n\r\nПрограмма будет завершена!");
    const bool warning = dynamic_cast<const EWarning*>(&e) || IsDbWarning(e);
    QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::Critical,
                    warning ? QStringLiteral("Предупреждение") : QStringLiteral("Ошибка"), text, QMessageBox::Ok);
    const QString message = ExceptionMessage(e);
    const QString original = GetOriginalMessage(message);
    if (original != message)
        box.setDetailedText(original);
    box.exec();
}

} // namespace kel::pos
