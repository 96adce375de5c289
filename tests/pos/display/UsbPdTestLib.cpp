// A stand-in for the display vendor's USB library with its three calls: each call is written
// as one line to the file USBPD_TEST_LOG names ("open", "write <hex bytes>", "close");
// USBPD_TEST_OPEN_RC, when set, is what OpenUSBpd returns.
#include <cstdio>
#include <cstdlib>

namespace {

void Log(const char* what, const char* buffer = nullptr, int length = 0)
{
    const char* path = std::getenv("USBPD_TEST_LOG");
    if (!path)
        return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fputs(what, f);
        for (int i = 0; i < length; ++i)
            std::fprintf(f, "%s%02X", i == 0 ? " " : "", static_cast<unsigned char>(buffer[i]));
        std::fputc('\n', f);
        std::fclose(f);
    }
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int OpenUSBpd()
{
    Log("open");
    const char* rc = std::getenv("USBPD_TEST_OPEN_RC");
    return rc ? std::atoi(rc) : 0;
}

__attribute__((visibility("default"))) void CloseUSBpd() { Log("close"); }

__attribute__((visibility("default"))) int WritePD(const char* buffer, int length)
{
    Log("write", buffer, length);
    return 0;
}

}
