#pragma once
// Whether a file may be loaded into this program as code (a vendor's library): nobody but root
// and this program's user can have put it there or can swap it before it is loaded. The path is
// walked from "/" one name at a time, every link followed where it leads: each folder on the way
// and the file itself owned by root or the user, none writable by group or others (a folder
// with the sticky bit excepted: there others may add names but not take ours away); a link met
// in such a sticky folder owned by root or the user too; the file has no second name (a hard
// link another user made of a root's file in a sticky folder would pass every other test). The
// caller loads RealPath, the file the check judged, never the name it was given. A library also
// brings in the libraries it needs: TrustedLibrary.h judges those too.
//   const TTrustedFile f = CheckTrustedFile(QStringLiteral("/opt/atol/libfptr10.so"));
//   if (!f.Refusal.isEmpty()) throw ...(f.Refusal);   // "папка /opt/atol доступна для записи ..."
//   ::dlopen(QFile::encodeName(f.RealPath), RTLD_NOW);
#include <QString>

struct stat;

namespace kel::pos {

struct TTrustedFile {
    QString RealPath;   // the file with every link resolved, when the walk reached it
    QString Refusal;    // empty when the file may be loaded; otherwise why not, in Russian, naming the path
    bool Missing = false;   // refused because a name on the way (or the file) does not exist
    // Refused because a folder on the way, judged, is closed to this program's user (EACCES): the
    // user can open nothing below it, the loader passes over a place there, and only root or the
    // folder's owner, the user, can open it up.
    bool Unsearchable = false;
};

TTrustedFile CheckTrustedFile(const QString& path);

// A file the loader opens where it is, if it is there (a name it searches for, or a path a library
// names): judged as CheckTrustedFile when there. A missing one (a name on the way, or a link's
// target) passes, Missing set, only where nobody but root and the user can make it: the folder it
// would be made in is closed to others, the sticky bit no exception; else the refusal names both.
// RealPath: the file, or the first missing name, with every link resolved.
TTrustedFile CheckSearchedFile(const QString& path);

// The file's own part of the rule, for a file already opened by the path the walk judged:
// a regular file of root or the user, writable by no one else, with no second name.
// Empty when it passes; else why not, naming the path.
QString FileRefusal(const QString& path, const struct stat& st);

// A folder nobody but root and the user can add a name to: the walk above, and the folder itself
// owned by root or the user and writable by no one else, the sticky bit no exception. A missing
// folder passes (Missing set) when nobody else can make it: the folder above it is closed so.
// RealPath: the folder (or the first missing one) with every link resolved.
TTrustedFile CheckClosedFolder(const QString& path);

} // namespace kel::pos
