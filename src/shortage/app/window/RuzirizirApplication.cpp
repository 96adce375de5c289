/*
 * Runs every event delivery inside a try block, so an exception from a handler becomes a modal
 * critical message box and the event loop carries on.
 */
#include "RuzirizirApplication.h"

#include "shortage/app/report/ReportError.h"

#include <QMessageBox>

namespace kel::shortage {

RuzirizirApplication::RuzirizirApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("ruzirizir"));
}

bool RuzirizirApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowException(&e);
    } catch (...) {
        ShowException(nullptr);
    }
    // Reached only after an exception; false tells the sender that the event was not handled.
    return false;
}

void RuzirizirApplication::ShowException(const std::exception* e)
{
    QMessageBox box(QMessageBox::Critical, applicationName(), e ? error_text(*e) : QString(), QMessageBox::Ok,
                    activeWindow());
    box.exec();
}

} // namespace kel::shortage
