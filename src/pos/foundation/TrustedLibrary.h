#pragma once
// A library loaded by path, with the libraries it brings in. The named file passes CheckTrustedFile
// (TrustedFile.h); then the libraries it needs (its ELF dynamic section read as the loader reads
// it, from its address up to DT_NULL, as memory holds it once the loadable segments are mapped one
// after another, a later mapping of a page over an earlier one: DT_NEEDED, and a filter's
// DT_AUXILIARY and DT_FILTER, looked for the way the system's loader looks: DT_RPATH of it and of
// the libraries that brought it in and of the program, LD_LIBRARY_PATH as the process started with
// it, DT_RUNPATH, /etc/ld.so.cache, the system's library folders; $ORIGIN and $PLATFORM expanded
// where the loader expands them) are judged before any of their code can run, one level after
// another. A library already in the process is taken as it is, as the loader takes it, and so is a
// name the loader surely holds a library for in this load; any other need is searched on its own
// path. Every folder the loader searches up to the one it finds a library in, with its glibc-hwcaps
// folder and the subfolders the loader opens there (its own level names: nothing in the folder is
// listed, glibc-hwcaps judged before them) and older hardware subfolders, must be closed to
// everyone but root and the user (CheckClosedFolder: the sticky bit is no exception there, another
// user's name in it would be found first), and every file it could find there passes
// CheckSearchedFile (a missing one only where nobody else can make it); a file the user cannot open,
// or any place under a folder the user cannot search, the loader passes over, and so does the judge. In the system's part of the search every folder
// and every cache entry of that name is judged. A relative search path (the current folder), $LIB
// or a '$' the loader leaves as written is refused: what it names cannot be judged; so is a library
// of this machine past the bounds of what is read of it (program headers, dynamic section, string
// table).
//   const TOpenedLibrary lib = OpenTrustedLibrary(path);
//   if (!lib.Handle) throw Exception(lib.Error());   // "библиотека libusb-1.0.so.0 (её требует …) ищется в папке …: …"
//   auto f = ::dlsym(lib.Handle, "openPort");
#include "TrustedFile.h"

#include <QString>
#include <QStringList>

namespace kel::pos {

// The file as CheckTrustedFile judges it, then every library the loader would bring in with it.
TTrustedFile CheckTrustedLibrary(const QString& path);

struct TOpenedLibrary {
    void* Handle = nullptr;   // dlopen's handle of File.RealPath; null when refused or not loaded
    TTrustedFile File;        // the judgement; its Refusal empty when the loader was asked
    QString LoadError;        // the system loader's reason when it failed (dlerror)
    QString Error() const { return File.Refusal.isEmpty() ? LoadError : File.Refusal; }
};

// CheckTrustedLibrary, then dlopen of the path judged (RTLD_NOW | RTLD_LOCAL). The caller owns the
// handle (dlclose).
TOpenedLibrary OpenTrustedLibrary(const QString& path);

// The system's library folders, in order: those of /etc/ld.so.conf and the files it includes,
// then /lib64, /usr/lib64, /lib, /usr/lib; each once, missing ones too.
QStringList SystemLibraryFolders();

} // namespace kel::pos
