// The display vendor's USB library loaded in a process of its own, for the program's own folder
// as the library's place: loads USBPD.so as the display does. Prints "loaded" and ends with 0, or
// prints the error's text and ends with 3.
#include "display/DisplayDM.h"

#include <QCoreApplication>

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    try {
        const auto lib = kel::pos::TUsbPdLib::BesideProgram();
        std::printf("loaded\n");
        return 0;
    } catch (const std::exception& e) {
        std::printf("%s\n", kel::pos::ExceptionMessage(e).toUtf8().constData());
        return 3;
    }
}
