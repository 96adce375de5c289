#pragma once
// The program's command line ("-name" or "/name" switches and their values) and the version
// stamp compiled into a program file.
//   QString user = FindCmdLineParam("user");         // "KelPos -user IVANOVA" gives "IVANOVA"
//   QString version = GetFileVersion(QCoreApplication::applicationFilePath());
#include <QString>
#include <QStringList>

namespace kel::pos {

QStringList CmdLineArgs();                    // the program's arguments, argument 0 first
void SetCmdLineArgs(const QStringList& args); // replaces them (tests)
// Position (from 1) of the first argument "-name" or "/name", any letter case; 0 when none.
int FindCmdLineSwitchN(const QString& name);
// The argument after the switch; empty when missing, last, or followed by another switch.
QString FindCmdLineParam(const QString& name);
// The version stamp compiled into a program file, "a.b.c.d"; empty when it has none.
QString GetFileVersion(const QString& fileName);

} // namespace kel::pos
