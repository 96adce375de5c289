// A library that only tells that it was loaded: its constructor appends a line to the file named
// by KEL_LOAD_MARKER. It exports none of the vendor's functions. Built as libfptr10.so, it stands
// for a library another user planted: a refusal of the loader must leave no mark.
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

__attribute__((constructor)) void MarkLoaded()
{
    const char* marker = std::getenv("KEL_LOAD_MARKER");
    if (!marker || !*marker)
        return;
    const int fd = ::open(marker, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    [[maybe_unused]] const ssize_t n = ::write(fd, "loaded\n", 7);
    ::close(fd);
}

} // namespace
