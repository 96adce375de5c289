#pragma once
// A driver test's own log: started afresh in the test's data folder, read back as text.
//   StartFreshLog();  ...  EXPECT_TRUE(FreshLogText().contains("..."));  TLogger::Reset();
#include "foundation/Logger.h"
#include "text/CodePage.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>

namespace kel::pos::test {

inline void StartFreshLog()
{
    TLogger::Reset();
    TLogger::SetProgramName(QStringLiteral("KelPos"));
    TLogger::SetConfig({}, {});
    QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/KEL")).removeRecursively();
    TLogger::Init(3, false);
}

inline QString FreshLogText()
{
    QFile f(TLogger::GetLogFile());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace kel::pos::test
