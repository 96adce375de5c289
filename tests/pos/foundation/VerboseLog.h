#pragma once
// KelPos's verbose log switched on for one test, as "-log_verbose" does, in a fresh log folder;
// text() reads what was written so far. The logger and the command line are reset at the end.
//   VerboseLog log;  sync->SyncAll();  const QString text = log.text();
#include "foundation/Logger.h"
#include "foundation/MixFunc.h"
#include "text/CodePage.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <optional>

namespace kel::pos::test {

class VerboseLog {
public:
    VerboseLog()
    {
        TLogger::Reset();
        TLogger::SetProgramName(QStringLiteral("KelPos"));
        TLogger::SetConfig({}, {});
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/KEL"))
            .removeRecursively();
        SetCmdLineArgs({QStringLiteral("KelPos"), QStringLiteral("-log_verbose")});
        TLogger::Init(3, false);
    }
    ~VerboseLog()
    {
        TLogger::Reset();
        SetCmdLineArgs({});
    }
    VerboseLog(const VerboseLog&) = delete;
    VerboseLog& operator=(const VerboseLog&) = delete;

    // The log file's text; none when it cannot be read.
    std::optional<QString> text() const
    {
        QFile file(TLogger::GetLogFile());
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return QString::fromUtf8(file.readAll());
    }
};

} // namespace kel::pos::test
