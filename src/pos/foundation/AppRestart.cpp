/*
 * Keeps at most one restart request in a function-local static, which a later request replaces,
 * and launches it as a detached process. RequestRestart only records the program and its
 * arguments; nothing starts until RunPendingRestart is called.
 */
#include "AppRestart.h"

#include "Logger.h"

#include <QProcess>

#include <optional>

namespace kel::pos {

namespace {
struct Restart {
    QString program;
    QStringList arguments;
};
std::optional<Restart>& pending()
{
    static std::optional<Restart> r;
    return r;
}
} // namespace

void RequestRestart(const QString& program, const QStringList& arguments)
{
    pending() = Restart{program, arguments};
}

bool RestartRequested() { return pending().has_value(); }

void CancelRestart() { pending().reset(); }

bool RunPendingRestart()
{
    if (!pending())
        return false;
    const Restart r = *pending();
    // The request is dropped before the start is tried, so after a failed start a second call
    // returns false without trying or logging again.
    pending().reset();
    QProcess process;
    process.setProgram(r.program);
    process.setArguments(r.arguments);
    if (process.startDetached())
        return true;
    const QStringList commandLine = QStringList{r.program} + r.arguments;
    TLogger::LogStr(QStringLiteral("Ошибка запуска процесса ") + commandLine.join(u' ') + QStringLiteral(": ")
                    + process.errorString());
    return false;
}

} // namespace kel::pos
