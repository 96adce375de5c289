/*
 * Decides by the environment which road the tests take to the simulated register, and switches the
 * component between them. One road installs the in-process factory; the other drops the factory
 * and writes an ini in the process's own temporary folder that names a library file. A transcript
 * recorded on the first road can be rewritten line by line into the calls the second one records.
 */
#include "Atol10Route.h"

#include "TestEnv.h"
#include "fiscal/atol10/FptrLib.h"
#include "fiscal/sim/atol10/FptrSim.h"

#include <QDir>
#include <QFile>

#include <stdexcept>

namespace kel::pos::test {

bool Atol10ThroughLibrary() { return qEnvironmentVariable("KEL_ATOL10_ROUTE") == u"library"; }

void UseAtol10Route()
{
    if (Atol10ThroughLibrary()) {
        UseFptrLibrary(Atol10SimLibrary());
    } else {
        SetFptrIniFile(QString());
        atol10sim::UseSimulatedRegister();
    }
}

void UseFptrLibrary(const QString& path)
{
    // Never in the working folder, which the programs run side by side share.
    if (kel::test::TestEnv::tempDir().isEmpty())
        throw std::logic_error("the library's test ini is written before the process has its own folder");
    const QString ini = QDir(kel::test::TestEnv::tempDir()).filePath(QStringLiteral("atol10-KelDB.ini"));
    QFile f(ini);
    // Truncate matters because the same ini is written again at each switch; a longer path from
    // before would otherwise leave its tail behind.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("the test ini cannot be written: " + ini.toStdString());
    f.write("[Atol10]\r\nLibrary=" + QFile::encodeName(path) + "\r\n");
    f.close();
    // A factory left in place would make the component instead of the library, so it goes before
    // the ini is set.
    SetFptrFactory({});
    SetFptrIniFile(ini);
}

QString Atol10SimLibrary() { return QStringLiteral(ATOL10SIM_LIB); }
QString Atol10LackingLibrary() { return QStringLiteral(ATOL10SIM_LACKING_LIB); }
QString Atol10NoDialogLibrary() { return QStringLiteral(ATOL10SIM_NODIALOG_LIB); }

QStringList AsThroughLibrary(QStringList transcript)
{
    for (QString& line : transcript) {
        if (line.startsWith(QStringLiteral("getParamStr(")))
            line.replace(0, int(qstrlen("getParamStr(")), QStringLiteral("getParamString("));
        else if (line.startsWith(QStringLiteral("setParamStrHex(")))
            line.replace(0, int(qstrlen("setParamStrHex(")), QStringLiteral("setParam("));
    }
    return transcript;
}

} // namespace kel::pos::test
