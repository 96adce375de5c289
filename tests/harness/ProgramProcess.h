#pragma once
// A program run by a test as its users run it: a copy in a folder of its own, offscreen, ended
// by a signal the way a session or Ctrl+C ends it.
//   auto p = kel::test::startProgram(exe, {}, workDir);
//   ASSERT_TRUE(kel::test::waitForEngineLoaded(p->processId()));
//   kel::test::expectCleanEndOn(*p, SIGTERM);
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace kel::test {

// Copies the file into dir (made when missing), executable by its owner; returns the copy's path.
QString installCopy(const QString& file, const QString& dir);

// Started with QT_QPA_PLATFORM=offscreen in workDir (the folder of the program when empty);
// the environment is the test's own (private XDG folders, Firebird root), with `path` in front
// of PATH when given.
std::unique_ptr<QProcess> startProgram(const QString& program, const QStringList& arguments = {},
                                       const QString& workDir = {}, const QString& path = {});

// True once the process has loaded the embedded Firebird engine and a handler catches SIGTERM:
// the engine has chained its own, which would shut it down on that signal if nothing refused it.
bool waitForEngineLoaded(qint64 pid, int limitMs = 30000);

// Sends the signal and expects a normal end with exit status 0 within limitMs.
void expectCleanEndOn(QProcess& process, int signal, int limitMs = 5000);

// A storm of the end signals: SIGTERM, SIGHUP and SIGINT in turn, without pause, until the
// process has ended (they race each other and the program's own end); expects a normal end with
// exit status 0 within limitMs. Returns the number of signals sent.
long expectCleanEndOnStorm(QProcess& process, int limitMs = 10000);

// Expects a normal end with exit status 0 within limitMs (a crash at exit fails it).
void expectCleanEnd(QProcess& process, int limitMs = 30000);

// A program on the embedded engine, started in its own folder: once the engine is loaded it
// must still end cleanly on the signal, the normal way.
void expectCleanEndOnceTheEngineIsLoaded(const QString& program, int signal);

} // namespace kel::test
