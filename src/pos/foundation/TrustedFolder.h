#pragma once
// Folders the program writes logs and data files into, under the trust rule TrustedFile.h states
// for libraries: every folder from "/" down owned by root or the user and not writable by group
// or others (a folder with the sticky bit excepted), links above the folder resolved. Another
// local user who can write any folder on the way could swap what lies below it. Each step is
// opened from the descriptor checked before it, so nothing can be swapped in between, and the
// file is then opened relative to the folder's descriptor and checked again with fstat.
//   QString why;
//   const int dir = OpenPrivateFolder(logDir, &why);          // -1: why names what was refused
//   const int fd = ::openat(dir, "x.log", O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
//   if (OpenedFileRefusal(fd, logDir + "x.log").isEmpty()) write(fd, ...);
// The reasons are Russian sentences naming the refused place, for a message or a log line.
#include <QString>

namespace kel::pos {

// Opens the folder dir (absolute) for the *at calls: dir and every folder above it pass the rule,
// the links above dir resolved, dir itself no link; missing folders are made (readable by the user
// only) when create is set. -1 with *why set when refused or missing.
int OpenTrustedFolder(const QString& dir, bool create, QString* why);

// The same for a folder of the user's own: missing folders are made readable by the user only;
// dir itself is no link, belongs to the user and is closed to group and others (an own folder
// open to them is closed first).
int OpenPrivateFolder(const QString& dir, QString* why);

// Empty when the opened file fd is a regular file of the user's with one name (no second hard
// link) and closed to group and others; an own file open to them is closed (0600) first.
// shown: the file's name for the reason.
QString OpenedFileRefusal(int fd, const QString& shown);

} // namespace kel::pos
