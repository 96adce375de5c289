#pragma once
// The KelPos demo's databases as scripts/demo-kelpos-db makes them (the marking demo's builder,
// then the demo's logins and rights), made once per test program in the test folder.
//   const DemoDatabases& demo = MadeDemo();   ASSERT_TRUE(demo.made) << demo.log.toStdString();
#include "TestEnv.h"

#include <QDir>
#include <QProcess>
#include <QString>

struct DemoDatabases {
    QString dir;
    bool made = false;
    QString log;   // the script's output

    QString pharmacy() const { return dir + QStringLiteral("/pharmacy-demo.fdb"); }
    QString registerFile() const { return dir + QStringLiteral("/register/DB/KelPos.fdb"); }
};

inline const DemoDatabases& MadeDemo()
{
    static const DemoDatabases demo = [] {
        DemoDatabases d;
        d.dir = kel::test::TestEnv::tempDir() + QStringLiteral("/demo-kelpos");
        QDir(d.dir).removeRecursively();
        QProcess setup;
        setup.setProcessChannelMode(QProcess::MergedChannels);
        setup.start(QStringLiteral("bash"), {QStringLiteral(KEL_SOURCE_DIR "/scripts/demo-kelpos-db"),
                                             QStringLiteral(KEL_MARKING_DEMODB), d.dir});
        d.made = setup.waitForFinished(300000) && setup.exitStatus() == QProcess::NormalExit && setup.exitCode() == 0;
        d.log = QString::fromUtf8(setup.readAll());
        return d;
    }();
    return demo;
}
