#include "AppRestart.h"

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

bool RunPendingRestart()
{
    if (!pending())
        return false;
    const Restart r = *pending();
    pending().reset();
    return QProcess::startDetached(r.program, r.arguments);
}

} // namespace kel::pos
