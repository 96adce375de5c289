// A library loaded under the trust rule in a process of its own, for what only a fresh process
// shows (the dynamic loader reads LD_LIBRARY_PATH once, at the start):
//   <child> <library path>
// Prints "loaded" and ends with 0, or prints the refusal or the loader's error and ends with 3;
// 2 for wrong arguments.
#include "foundation/TrustedLibrary.h"

#include <QCoreApplication>

#include <cstdio>

#include <dlfcn.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const kel::pos::TOpenedLibrary lib = kel::pos::OpenTrustedLibrary(QString::fromLocal8Bit(argv[1]));
    if (!lib.Handle) {
        std::printf("%s\n", lib.Error().toUtf8().constData());
        return 3;
    }
    ::dlclose(lib.Handle);
    std::printf("loaded\n");
    return 0;
}
