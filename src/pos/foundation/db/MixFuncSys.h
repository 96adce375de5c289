#pragma once
// The files-and-system part of the shared helpers: beeps, files that raise with the system's
// reason, the computer's name and starting other programs.
//   Beep(true);                                           // the error beep
//   CopyFileExcept(src, dst);                             // raises "Ошибка копирования файла ..."
//   RunExtProcess(office, {"-r_notify", "-user", user}, rp_NoWait);
// Programs start with an argument list, never through a shell line.
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace kel::pos {

inline constexpr int glBeepErrFreq = 370;       // hertz
inline constexpr int glBeepErrDuration = 500;   // milliseconds
inline constexpr int glBeepWarnFreq = 270;
inline constexpr int glBeepWarnDuration = 300;

inline constexpr int rp_Normal = 0;
inline constexpr int rp_High = 1;
inline constexpr int rp_NoWait = 0;
inline constexpr int rp_Wait = 1;

// The error beep (isError) or the warning beep. The desktop's bell has no pitch: the
// frequency and duration reach only a handler set for tests.
void Beep(bool isError);
using TBeepHandler = std::function<void(int frequency, int durationMs)>;
void SetBeepHandler(TBeepHandler handler);   // an empty handler restores the desktop's bell

// Empty stays empty; otherwise the folder ending with "/".
QString NormalDir(const QString& dir);
// Adds the names (without folder) of the files in dir matching the wildcard mask, without
// sub-folders and names already in list; the mask matches without regard to case.
void CreateFileList(const QString& dir, const QString& mask, QStringList& list);
// "<system text> [<code>]" of the last system error.
QString LastErrorMessage();
// Copies, overwriting to; raises "Ошибка копирования файла <from> в <to>.\r\n<reason>".
void CopyFileExcept(const QString& from, const QString& to);
// Moves, replacing dest and copying across file systems; raises "Ошибка переименования файла
// <source> в <dest>:\r\n<reason>.".
void MoveFileExcept(const QString& source, const QString& dest);
// Raises "Ошибка удаления файла <name> : <reason>.".
void DeleteFileExcept(const QString& name);
// MoveFileExcept that returns success instead of raising.
bool MoveFile(const QString& source, const QString& dest);
bool IsVistaOrGreater();   // always true here: no system this runs on predates it
QString GetComputerName();

// Starts program with params. Without wait returns at once; with wait and waitMinutes 0 waits
// until the program ends; with wait and waitMinutes > 0 waits at most that long and then ends
// the program. While waiting, events other than user input are processed. A failure to start
// raises "Ошибка запуска модуля <program> : <system text> [<code>]" (e.g. "... [2]" for no file).
void RunExtProcess(const QString& program, const QStringList& params, int wait = rp_NoWait,
                   int highPriority = rp_Normal, int waitMinutes = 0);
// The same with the limit in milliseconds (0: none); returns the exit code when it waited.
int RunExtProcessFor(const QString& program, const QStringList& params, bool wait, bool highPriority,
                     std::chrono::milliseconds limit);

} // namespace kel::pos
