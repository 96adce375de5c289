/*
 * Catches exceptions that leave event handlers or guarded calls and passes them to the installed
 * handler. Until there is one, or while it is already running, they go to the log and stderr
 * instead, and those that would end the run set the exit status. Key events are also noted on
 * their way to the receiver.
 */
#include "KelApplication.h"

#include "KelExcept.h"
#include "Logger.h"
#include "MixFunc.h"

#include <QKeyEvent>

#include <cstdio>

namespace kel::pos {

KelApplication::KelApplication(int& argc, char** argv) : QApplication(argc, argv) {}

KelApplication::~KelApplication() = default;

// The cast gives null when there is no application object or it is of another class, so callers
// must be ready for that.
KelApplication* KelApplication::instance() { return dynamic_cast<KelApplication*>(QCoreApplication::instance()); }

namespace {
// Where an exception goes when there is no handler yet, or the handler itself failed.
void fallbackHandler(const std::exception_ptr& e)
{
    // Logging comes first and covers every exception; the text on stderr is left out for EAbort
    // and for an empty message.
    TLogger::LogExcept(e);
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        const QString text = GetDisplayMessage(ex);
        if (!text.isEmpty() && !dynamic_cast<const EAbort*>(&ex))
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    } catch (...) {
    }
}
} // namespace

void KelApplication::noteEndingException(const std::exception& e)
{
    const bool silentClose = dynamic_cast<const ECloseAppSilent*>(&e) != nullptr;
    const bool close = dynamic_cast<const ECloseApp*>(&e) != nullptr;
    // A status already set is kept. ECloseAppSilent does not count as a close here, so it leaves
    // the status alone unless IsFatalException accepts it.
    if ((IsFatalException(e) || (close && !silentClose)) && m_exitStatus == 0)
        m_exitStatus = 1;
}

void KelApplication::handleException(std::exception_ptr e)
{
    if (!e)
        return;
    // An exception arriving while the handler runs, for instance from an event loop it opened,
    // must not enter the handler a second time.
    if (m_inHandler || !m_handler) {
        // No window to end the run yet: what would end it still sets the status.
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            noteEndingException(ex);
        } catch (...) {
        }
        fallbackHandler(e);
        return;
    }
    m_inHandler = true;
    try {
        m_handler(e);
    } catch (...) {
        fallbackHandler(std::current_exception());
    }
    // Reached after a failing handler too, since everything it throws is caught above; otherwise
    // all later exceptions would bypass the handler.
    m_inHandler = false;
}

bool KelApplication::guarded(const std::function<void()>& f)
{
    try {
        f();
        return true;
    } catch (...) {
        handleException(std::current_exception());
        return false;
    }
}

bool KelApplication::notify(QObject* receiver, QEvent* event)
{
    const auto type = event->type();
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        // A held key repeats both events: the repeated presses are noted, the repeated releases
        // are not.
        if (!key->isAutoRepeat() || type == QEvent::KeyPress)
            NoteKeyEvent(type, key->key(), key->text(), key->modifiers());
    }
    // Qt does not support exceptions passing through its event loop, so they are stopped here and
    // the event is reported as not handled.
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        handleException(std::current_exception());
        return false;
    }
}

} // namespace kel::pos
