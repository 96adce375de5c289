// A library that only tells that it was loaded: its constructor appends its mark (KEL_MARK, built
// in) as a line to the file KEL_LOAD_MARKER names. It exports none of a vendor's functions, so
// built as libfptr10.so, PiritLib.so or USBPD.so it stands for a library another user planted: a
// refusal must leave no mark. Built with KEL_NEEDS_NEIGHBOUR it needs libkelneighbour.so (this
// file built with KEL_NEIGHBOUR), whose constructor marks first. Built with KEL_ROOM it carries a
// megabyte of writable data starting "KELROOM!", room for a test to write ELF structures into.
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#ifndef KEL_MARK
#define KEL_MARK "loaded"
#endif

#if defined(KEL_NEIGHBOUR)
extern "C" __attribute__((visibility("default"))) int KelNeighbour() { return 1; }
#elif defined(KEL_NEEDS_NEIGHBOUR)
extern "C" int KelNeighbour();
#endif

#if defined(KEL_ROOM)
extern "C" {
__attribute__((visibility("default"), used)) alignas(64) char KelRoom[1152 * 1024] = {'K', 'E', 'L', 'R', 'O', 'O', 'M', '!'};
}
#endif

namespace {

__attribute__((constructor)) void MarkLoaded()
{
#if defined(KEL_NEEDS_NEIGHBOUR)
    if (KelNeighbour() != 1)
        return;
#endif
    const char* marker = std::getenv("KEL_LOAD_MARKER");
    if (!marker || !*marker)
        return;
    const int fd = ::open(marker, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    static const char mark[] = KEL_MARK "\n";
    [[maybe_unused]] const ssize_t n = ::write(fd, mark, std::strlen(mark));
    ::close(fd);
}

} // namespace
