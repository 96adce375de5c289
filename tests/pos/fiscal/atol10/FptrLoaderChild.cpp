// The ATOL driver 10 loader in a process of its own, for what only a fresh process shows (the
// dynamic loader reads LD_LIBRARY_PATH once, at the start):
//   <child> <ini file>
// loads the library the way the register does with the ini given. Prints "loaded: <path>" and
// ends with 0, or prints the start error's text and ends with 3; 2 for wrong arguments.
#include "fiscal/atol10/FptrLib.h"
#include "foundation/KelExcept.h"

#include <QCoreApplication>

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    kel::pos::SetFptrIniFile(QString::fromLocal8Bit(argv[1]));
    try {
        const kel::pos::TFptrExports& lib = kel::pos::LoadFptrLib();
        std::printf("loaded: %s\n", lib.Path.toUtf8().constData());
        return 0;
    } catch (const std::exception& e) {
        std::printf("%s\n", kel::pos::ExceptionMessage(e).toUtf8().constData());
        return 3;
    }
}
