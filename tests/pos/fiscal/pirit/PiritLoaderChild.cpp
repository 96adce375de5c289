// The Pirit binding in a process of its own, for the program's own folder as the library's place:
//   <child> [folder]
// loads PiritLib.so as the driver does with that folder (none: the program's folder). Prints
// "loaded" and ends with 0, or prints the error's text and ends with 3.
#include "fiscal/pirit/PiritLib.h"
#include "foundation/KelExcept.h"

#include <QCoreApplication>

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    try {
        kel::pos::TPiritLib lib(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString());
        std::printf("loaded\n");
        return 0;
    } catch (const std::exception& e) {
        std::printf("%s\n", kel::pos::ExceptionMessage(e).toUtf8().constData());
        return 3;
    }
}
